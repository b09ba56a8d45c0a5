// Motion paths: rebuilding corners, smooth runs and arcs, and the queries on the result
// (nearest, constrain, fraction at a point, point at a fraction), against values worked out by
// hand; paths whose arcs cannot be stored; the byte-order conversion of the stored records.
#include "runtime/base/errcode.h"
#include "runtime/display/draw/curve.h"
#include "runtime/store/rec_types.h"
#include "runtime/store/swap.h"
#include "tests/runtime/hex_fixture.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace {

struct Vertex {
    int16_t x, y, kind;
};

MotionPath make_path(std::initializer_list<Vertex> vertices)
{
    MotionPath path;
    curve_init(path);
    int index = 1;
    for (const Vertex& v : vertices)
        EXPECT_TRUE(curve_insert_point(path, index++, v.x, v.y, v.kind));
    EXPECT_TRUE(curve_update_lengths(path));
    return path;
}

bool near(Point a, Point b, int within)
{
    return std::abs(a.x - b.x) <= within && std::abs(a.y - b.y) <= within;
}

// The point where segment s ends, by its own geometry.
Point segment_end(const MotionPath& path, size_t s)
{
    const PathSegment& seg = path.segments[s];
    if (seg.straight)
        return curve_point(path, int(s + 2));
    // The last point of the arc is the point at the path's fraction where the segment ends.
    int32_t before = 0;
    for (size_t i = 0; i <= s; i++)
        before += path.segments[i].length;
    return curve_point_at(path, Fixed((int64_t(before) << 16) / path.total_length));
}

TEST(Curve, RebuildingGivesTheLengthsAndShapesWorkedOutByHand)
{
    static const struct {
        const char* name;
        std::vector<Vertex> points;
        std::vector<int16_t> straight; // per segment
        std::vector<int16_t> lengths;
        int32_t total;
    } kRows[] = {
        { "three corners: two straight segments", { { 0, 0, 0 }, { 30, 40, 0 }, { 30, 100, 0 } },
            { 1, 1 }, { 50, 60 }, 110 },
        // Chords at -45 and +45 degrees: a start tangent of -103008 (about straight up) and
        // arcs of radius 99 about (99, 100), each about a quarter turn: sweeps of 103074 and
        // 102810, so 99 x sweep / 65536 = 155.7 and 155.3.
        { "a smooth middle point: two arcs", { { 0, 100, 0 }, { 100, 0, 1 }, { 200, 100, 0 } },
            { 0, 0 }, { 156, 155 }, 311 },
        { "three collinear smooth points stay straight",
            { { 0, 0, 1 }, { 50, 0, 1 }, { 100, 0, 1 } }, { 1, 1 }, { 50, 50 }, 100 },
        // A turn of 0.053 rad over 30000 px needs a radius of about 281000: too wide to store.
        { "an arc past a 16-bit radius is straight",
            { { -30000, 0, 0 }, { 0, 0, 1 }, { 30000, 3210, 0 } }, { 1, 1 }, { 30000, 30171 },
            60171 },
        // Going back the way it came: chords 0 and pi give a start tangent of -102912, so two
        // half circles of radius 49 (the sine's table makes 100 x 32768 / sin a hair short
        // of 50): 49 x 205824 / 65536 = 153.9.
        { "a smooth point that turns back: two half circles",
            { { 0, 0, 0 }, { 100, 0, 1 }, { 0, 0, 0 } }, { 0, 0 }, { 154, 154 }, 308 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        MotionPath path;
        int index = 1;
        for (const Vertex& v : row.points)
            ASSERT_TRUE(curve_insert_point(path, index++, v.x, v.y, v.kind));
        EXPECT_TRUE(path.changed);
        ASSERT_TRUE(curve_update_lengths(path));
        EXPECT_FALSE(path.changed);
        for (size_t s = 0; s < row.lengths.size(); s++) {
            EXPECT_EQ(path.segments[s].straight, row.straight[s]) << "segment " << s;
            EXPECT_EQ(path.segments[s].length, row.lengths[s]) << "segment " << s;
            // Every segment, straight or arc, ends at the next point.
            EXPECT_TRUE(near(segment_end(path, s), curve_point(path, int(s + 2)), 1))
                << "segment " << s;
        }
        EXPECT_EQ(path.total_length, row.total);
    }
}

TEST(Curve, ArcsOfASmoothRunJoinWithOneTangent)
{
    MotionPath path = make_path({ { 0, 100, 0 }, { 100, 0, 1 }, { 200, 100, 0 } });
    const PathSegment& first = path.segments[0];
    const PathSegment& second = path.segments[1];
    EXPECT_EQ(first.tangent, -103008);
    EXPECT_EQ(first.chord, -51471);
    EXPECT_EQ(second.chord, 51471);
    // The tangent at the middle point continues the first arc: 2 x chord - tangent.
    EXPECT_EQ(second.tangent, 2 * first.chord - first.tangent);
    EXPECT_EQ(first.radius, 99);
    EXPECT_EQ(first.centre_x, 99);
    EXPECT_EQ(first.centre_y, 100);
    EXPECT_EQ(first.start, first.tangent - kFixedQuarterTurn); // a negative signed radius
    // Halfway along, the top of the arch.
    EXPECT_TRUE(near(curve_point_at(path, 0x8000), Point { 100, 0 }, 1));
    // A quarter along: on the circle, between the first two points.
    Point quarter = curve_point_at(path, 0x4000);
    int64_t dx = quarter.x - 99, dy = quarter.y - 100;
    EXPECT_NEAR(double(dx * dx + dy * dy), 99.0 * 99.0, 2 * 99.0 + 1);
    EXPECT_LT(quarter.x, 100);
    EXPECT_LT(quarter.y, 100);
}

TEST(Curve, PointAtAFractionRoundsAndWalksTheSegments)
{
    MotionPath corners = make_path({ { 0, 0, 0 }, { 30, 40, 0 }, { 30, 100, 0 } });
    MotionPath line = make_path({ { 0, 0, 0 }, { 100, 50, 0 } }); // length 111
    MotionPath long_path = make_path({ { 0, 0, 0 }, { 30000, 0, 0 }, { 30000, 30000, 0 } });
    MotionPath empty;
    MotionPath single = make_path({ { 7, 9, 0 } });
    static const struct {
        const char* name;
        const MotionPath* path;
        Fixed fraction;
        Point expected;
    } kRows[] = {
        // e = 55: 5 px into the second segment of 60: 40 + round(60 x 5461 / 65536).
        { "half of two corners", &corners, 0x8000, { 30, 45 } },
        { "the whole path is the last point", &corners, 0x10000, { 30, 100 } },
        { "fraction 0 is the first point", &corners, 0, { 0, 0 } },
        { "past the end is the last point", &corners, 0x18000, { 30, 100 } },
        // e = round(55.5) = 56, f = 33062: (round(50.45), round(25.22)).
        { "half of a two-point line", &line, 0x8000, { 50, 25 } },
        // 0xC000 x 60000 passes 32 bits: e = 45000, 15000 into the second segment.
        { "three quarters of 60000 px", &long_path, 0xC000, { 30000, 15000 } },
        { "no points", &empty, 0x8000, { 0, 0 } },
        { "one point", &single, 0x8000, { 7, 9 } },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Point got = curve_point_at(*row.path, row.fraction);
        EXPECT_EQ(got.x, row.expected.x);
        EXPECT_EQ(got.y, row.expected.y);
    }
}

// The walk a motion step uses answers exactly as curve_point_at, whatever order the fractions
// come in (it remembers the segment found last).
TEST(Curve, AWalkGivesThePointsOfPointAtBitForBit)
{
    MotionPath smooth = make_path({ { 20, 20, 0 }, { 120, 60, 1 }, { 220, 20, 1 }, { 320, 80, 1 },
        { 420, 30, 1 }, { 560, 120, 1 }, { 500, 260, 1 }, { 380, 300, 1 }, { 260, 420, 1 },
        { 140, 340, 1 }, { 60, 440, 1 }, { 30, 300, 1 } });
    MotionPath sharp = make_path({ { 0, 0, 0 }, { 10, 300, 1 }, { 20, 0, 1 }, { 400, 10, 1 },
        { 390, 20, 0 }, { 100, 100, 1 } });
    // A repeated point: a segment of no length between two others.
    MotionPath repeated
        = make_path({ { 0, 0, 0 }, { 100, 0, 0 }, { 100, 0, 0 }, { 100, 80, 1 }, { 0, 90, 1 } });
    // The longest segment a record holds: every distance along it is asked below.
    MotionPath longest = make_path({ { 0, 0, 0 }, { 32767, 0, 0 } });
    MotionPath far = make_path({ { 0, 0, 0 }, { 30000, 0, 0 }, { 30000, 30000, 0 } });
    MotionPath damaged = make_path({ { 0, 100, 0 }, { 100, 0, 1 }, { 200, 100, 0 } });
    std::vector<uint8_t> bytes = curve_copy_segments(damaged);
    bytes[kPathSegmentSize + 30] = uint8_t(-40); // the second segment claims -40 px
    bytes[kPathSegmentSize + 31] = 0xFF;
    ASSERT_TRUE(curve_set_segments(damaged, bytes));
    MotionPath longer_total = smooth, shorter_total = smooth, negative_total = smooth;
    longer_total.total_length += 500;
    shorter_total.total_length /= 3;
    negative_total.total_length = -20;
    MotionPath empty, single = make_path({ { 7, 9, 0 } });
    static const struct {
        const char* name;
        const MotionPath* path;
    } kRows[] = {
        { "a smooth run of twelve points", &smooth },
        { "sharp turns and a corner", &sharp },
        { "a repeated point", &repeated },
        { "the longest segment", &longest },
        { "60000 px", &far },
        { "a stored negative length", &damaged },
        { "a total past the segments", &longer_total },
        { "a total short of them", &shorter_total },
        { "a negative total", &negative_total },
        { "no points", &empty },
        { "one point", &single },
    };
    std::vector<Fixed> fractions
        = { INT32_MIN, -65536, -1, 0, 1, 2, 65535, 65536, 65537, INT32_MAX };
    for (Fixed f = -4096; f <= 0x14000; f++)
        fractions.push_back(f);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Where each segment ends, and one either side.
        std::vector<Fixed> asked = fractions;
        int64_t before = 0;
        for (const PathSegment& s : row.path->segments) {
            before += std::max<int16_t>(0, s.length);
            if (row.path->total_length > 0)
                for (int64_t d = -1; d <= 1; d++)
                    asked.push_back(Fixed((before << 16) / row.path->total_length + d));
        }
        CurveWalk walk, table_walk;
        curve_walk_prepare(*row.path, walk);
        curve_walk_prepare(*row.path, table_walk);
        std::vector<Point> table;
        curve_walk_table(table_walk, table);
        if (row.path->segments.size() >= 2 && row.path->total_length > 0) {
            EXPECT_EQ(table.size(), size_t(row.path->total_length) + 1);
        }
        int mismatches = 0;
        auto ask = [&](Fixed f) {
            Point want = curve_point_at(*row.path, f);
            Point got = curve_walk_point_at(walk, f);
            Point looked_up = curve_table_point_at(table_walk, table, f);
            if ((got.x != want.x || got.y != want.y) && ++mismatches <= 5)
                ADD_FAILURE() << "fraction " << f << ": " << got.x << "," << got.y << " not "
                              << want.x << "," << want.y;
            if ((looked_up.x != want.x || looked_up.y != want.y) && ++mismatches <= 5)
                ADD_FAILURE() << "fraction " << f << " by the table: " << looked_up.x << ","
                              << looked_up.y << " not " << want.x << "," << want.y;
        };
        for (Fixed f : asked)
            ask(f); // onwards
        for (size_t i = asked.size(); i-- > 0;)
            ask(asked[i]); // back
        for (size_t i = 0, n = asked.size(); i < n; i++)
            ask(asked[i * 7919 % n]); // jumping about
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(Curve, NearestConstrainAndParam)
{
    MotionPath corners = make_path({ { 0, 0, 0 }, { 100, 0, 0 }, { 100, 100, 0 } });
    static const struct {
        const char* name;
        Point at;
        int from_segment;
        int nearest_segment;
        Point nearest;
        int answer; // of the constrained drag
        int segment_after;
        Point constrained;
    } kRows[] = {
        { "above the first segment", { 40, -20 }, 1, 1, { 40, 0 }, kCurveOn, 1, { 40, 0 } },
        { "right of the second", { 130, 60 }, 1, 2, { 100, 60 }, kCurveOn, 2, { 100, 60 } },
        { "before the start", { -50, -5 }, 2, 1, { 0, 0 }, kCurveBefore, 1, { 0, 0 } },
        // The first segment's line passes below the point: its foot is on the segment.
        { "below the end, dragged on the first segment", { 100, 300 }, 1, 2, { 100, 100 }, kCurveOn,
            1, { 100, 0 } },
        { "beyond the end stops at the last point", { 100, 300 }, 2, 2, { 100, 100 }, kCurvePast, 2,
            { 100, 100 } },
        // Outside the corner: past the first segment's end and before the second's start.
        { "outside the corner turns back", { 140, -40 }, 1, 1, { 100, 0 }, kCurveOn, 2,
            { 100, 0 } },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Point nearest;
        EXPECT_EQ(curve_nearest(corners, row.at.x, row.at.y, nearest), row.nearest_segment);
        EXPECT_EQ(nearest.x, row.nearest.x);
        EXPECT_EQ(nearest.y, row.nearest.y);
        int segment = row.from_segment;
        Point constrained;
        EXPECT_EQ(curve_constrain(corners, row.at.x, row.at.y, segment, constrained), row.answer);
        EXPECT_EQ(segment, row.segment_after);
        EXPECT_EQ(constrained.x, row.constrained.x);
        EXPECT_EQ(constrained.y, row.constrained.y);
    }
    // Empty and one-point paths.
    MotionPath empty;
    Point out;
    EXPECT_EQ(curve_nearest(empty, 5, 6, out), 0);
    EXPECT_EQ(out.x, 5);
    int segment = 9;
    EXPECT_EQ(curve_constrain(empty, 5, 6, segment, out), kCurvePast);
    EXPECT_EQ(segment, 1);

    // Fractions: 150 of 200 along; segment 0 counts as 1; out of range or a short path is 1.0.
    EXPECT_EQ(curve_param_at(corners, 100, 50, 2), 0xC000);
    EXPECT_EQ(curve_param_at(corners, 50, 0, 0), 0x4000);
    EXPECT_EQ(curve_param_at(corners, 50, 0, 3), kFixedOne);
    EXPECT_EQ(curve_param_at(empty, 50, 0, 1), kFixedOne);
    // 50000 px along does not fit 16 bits.
    MotionPath long_path = make_path({ { 0, 0, 0 }, { 30000, 0, 0 }, { 30000, 30000, 0 } });
    EXPECT_EQ(curve_param_at(long_path, 30000, 20000, 2), Fixed((50000LL << 16) / 60000));
    // On an arc: the top of the arch is half of the path.
    MotionPath arch = make_path({ { 0, 100, 0 }, { 100, 0, 1 }, { 200, 100, 0 } });
    EXPECT_NEAR(curve_param_at(arch, 100, 0, 2), 0x8000, 0x200);
    EXPECT_NE(curve_nearest(arch, 100, -30, out), 0); // the arcs meet at the top
    EXPECT_TRUE(near(out, Point { 100, 1 }, 1));
}

TEST(Curve, StoredRecordsComeBackAndNegativeLengthsCountZero)
{
    MotionPath arch = make_path({ { 0, 100, 0 }, { 100, 0, 1 }, { 200, 100, 0 } });
    std::vector<uint8_t> bytes = curve_copy_segments(arch);
    ASSERT_EQ(bytes.size(), 3 * kPathSegmentSize);
    MotionPath back;
    ASSERT_TRUE(curve_set_segments(back, bytes));
    EXPECT_EQ(back.total_length, arch.total_length);
    EXPECT_EQ(curve_copy_segments(back), bytes);
    Point a = curve_point_at(arch, 0x5000), b = curve_point_at(back, 0x5000);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.y, b.y);

    // A damaged record: the second segment claims -40 px.
    bytes[kPathSegmentSize + 30] = uint8_t(-40);
    bytes[kPathSegmentSize + 31] = 0xFF;
    ASSERT_TRUE(curve_set_segments(back, bytes));
    EXPECT_EQ(back.total_length, arch.segments[0].length);
    Point end = curve_point_at(back, kFixedOne);
    EXPECT_EQ(end.x, 200);

    std::vector<uint8_t> odd(33);
    EXPECT_FALSE(curve_set_segments(back, odd));
    MotionPath empty;
    EXPECT_TRUE(curve_copy_segments(empty).empty());
}

// A point's record, each field a distinct value: paths are stored in pieces and saved stages, so
// no field may move, widen or change its byte order, and the record is written back as read.
TEST(Curve, EachFieldOfAPointKeepsItsStoredPlace)
{
    using Get = int32_t (*)(const PathSegment&);
    static const struct {
        const char* field;
        const char* bytes;
        int32_t value;
        Get get;
    } kLayout[] = {
        { "x", "0201", 0x0102, [](const PathSegment& s) -> int32_t { return s.x; } },
        { "y", "fcff", -4, [](const PathSegment& s) -> int32_t { return s.y; } },
        { "kind", "0605", 0x0506, [](const PathSegment& s) -> int32_t { return s.kind; } },
        { "straight", "0807", 0x0708, [](const PathSegment& s) -> int32_t { return s.straight; } },
        { "tangent", "0c0b0a09", 0x090a0b0c,
            [](const PathSegment& s) -> int32_t { return s.tangent; } },
        { "chord", "f0ffffff", -16, [](const PathSegment& s) -> int32_t { return s.chord; } },
        { "centre x", "1211", 0x1112, [](const PathSegment& s) -> int32_t { return s.centre_x; } },
        { "centre y", "1413", 0x1314, [](const PathSegment& s) -> int32_t { return s.centre_y; } },
        { "radius", "1615", 0x1516, [](const PathSegment& s) -> int32_t { return s.radius; } },
        { "start", "1a191817", 0x1718191a,
            [](const PathSegment& s) -> int32_t { return s.start; } },
        { "sweep", "1e1d1c1b", 0x1b1c1d1e,
            [](const PathSegment& s) -> int32_t { return s.sweep; } },
        { "length", "2021", 0x2120, [](const PathSegment& s) -> int32_t { return s.length; } },
    };
    std::vector<uint8_t> record;
    for (const auto& row : kLayout)
        for (uint8_t byte : from_hex(row.bytes))
            record.push_back(byte);
    ASSERT_EQ(record.size(), kPathSegmentSize);
    MotionPath path;
    ASSERT_TRUE(curve_set_segments(path, record));
    ASSERT_EQ(path.segments.size(), 1u);
    for (const auto& row : kLayout) {
        SCOPED_TRACE(row.field);
        EXPECT_EQ(row.get(path.segments[0]), row.value);
    }
    EXPECT_EQ(curve_copy_segments(path), record);
}

TEST(Curve, SwapTurnsABigEndianRecordNative)
{
    // One record as the other byte order stores it: points and the centre y before x.
    const uint8_t foreign[32] = {
        0x00, 0x14, 0x00, 0x0A, // y 20, x 10
        0x00, 0x01, // kind 1
        0x00, 0x00, // arc
        0xFF, 0xFE, 0x6D, 0xE0, // tangent -102944
        0x00, 0x00, 0xC9, 0x0F, // chord 51471
        0x00, 0x64, 0x00, 0x63, // centre y 100, x 99
        0x00, 0x63, // radius 99
        0xFF, 0xFC, 0xDB, 0xC0, // start -205888
        0x00, 0x01, 0x92, 0x20, // sweep 102944
        0x00, 0x9C, // length 156
    };
    std::vector<uint8_t> bytes(foreign, foreign + 32);
    {
        SwapScope scope(1);
        ASSERT_EQ(curve_swap(bytes.data(), bytes.size()), kErrOk);
    }
    MotionPath path;
    ASSERT_TRUE(curve_set_segments(path, bytes));
    const PathSegment& s = path.segments[0];
    EXPECT_EQ(s.x, 10);
    EXPECT_EQ(s.y, 20);
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.straight, 0);
    EXPECT_EQ(s.tangent, -102944);
    EXPECT_EQ(s.chord, 51471);
    EXPECT_EQ(s.centre_x, 99);
    EXPECT_EQ(s.centre_y, 100);
    EXPECT_EQ(s.radius, 99);
    EXPECT_EQ(s.start, -205888);
    EXPECT_EQ(s.sweep, 102944);
    EXPECT_EQ(s.length, 156);
    {
        SwapScope scope(0); // and back to the other order
        ASSERT_EQ(curve_swap(bytes.data(), bytes.size()), kErrOk);
    }
    EXPECT_EQ(bytes, std::vector<uint8_t>(foreign, foreign + 32));

    // A length that is not whole records is damage, and nothing is touched.
    std::vector<uint8_t> odd(foreign, foreign + 32);
    odd.push_back(0);
    SwapScope scope(1);
    EXPECT_EQ(curve_swap(odd.data(), odd.size()), kErrFileDamaged);
    EXPECT_TRUE(std::equal(foreign, foreign + 32, odd.begin()));
    // The record store reaches it through property 15's hook once it is lent.
    EXPECT_EQ(swap_call_hook(kSwapHookMotionPath, 15, bytes.data(), bytes.size()), kErrNoConverter);
    curve_lend_converter(true);
    EXPECT_EQ(swap_call_hook(kSwapHookMotionPath, 15, bytes.data(), bytes.size()), kErrOk);
    EXPECT_EQ(bytes[0], 10); // x low byte first
    curve_lend_converter(false);
}

} // namespace
