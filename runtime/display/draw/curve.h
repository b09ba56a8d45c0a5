// Motion paths: a polyline of corner and smooth points along which objects move or are
// dragged. Runs of smooth points become circular arcs whose tangents join without a kink,
// the rest straight segments. Positions on a path are 16.16 fractions of its length.
//
// The stored form is one 32-byte record per point, as curve_segment_sync names it (little-endian;
// the last point's segment fields unused).
// Angles are 16.16 radians of fix_angle_of_points; the point at angle a of a circle is
// (cx + r cos a, cy + r sin a), so that an arc runs from its point to the next one.
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/base/fix.h"
#include "runtime/base/rect.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr size_t kPathSegmentSize = 32;

struct PathSegment {
    int16_t x = 0;
    int16_t y = 0;
    int16_t kind = 0; // 0 corner, else smooth
    int16_t straight = 0; // 1: straight to the next point; 0: an arc
    Fixed tangent = 0;
    Fixed chord = 0;
    int16_t centre_x = 0;
    int16_t centre_y = 0;
    int16_t radius = 0;
    Fixed start = 0;
    Fixed sweep = 0;
    int16_t length = 0; // pixels; a stored negative length counts 0
};

// A point's stored record, field by field.
inline constexpr auto curve_segment_fields = [](auto& s, auto& segment) {
    s.u16le(segment.x);
    s.u16le(segment.y);
    s.u16le(segment.kind);
    s.u16le(segment.straight);
    s.u32le(segment.tangent);
    s.u32le(segment.chord);
    s.u16le(segment.centre_x);
    s.u16le(segment.centre_y);
    s.u16le(segment.radius);
    s.u32le(segment.start);
    s.u32le(segment.sweep);
    s.u16le(segment.length);
};
static_assert(plat::fields_size<PathSegment>(curve_segment_fields) == kPathSegmentSize);

struct MotionPath {
    std::vector<PathSegment> segments; // one per point
    int32_t total_length = 0;
    bool changed = false;
};

// Where a point found on a segment or by dragging lies.
enum CurveAnswer : int { kCurveBefore = 0, kCurveOn = 1, kCurvePast = 2 };

void curve_init(MotionPath& path);
void curve_free(MotionPath& path);
// The records after curve_update_lengths, 32 bytes per point; empty for an empty path.
std::vector<uint8_t> curve_copy_segments(MotionPath& path);
// Takes the records (a length not a multiple of 32 is refused: false, path unchanged); the
// total is the sum of the stored lengths; the changed flag is cleared.
bool curve_set_segments(MotionPath& path, std::span<const uint8_t> records);
// Byte-order conversion of the records in the swap module's direction: 0, or 5000 when the
// length is not a multiple of 32 (nothing converted).
[[nodiscard]] int curve_swap(uint8_t* records, size_t bytes);
// index 1..points + 1; later points move up; the changed flag is set.
bool curve_insert_point(MotionPath& path, int index, int16_t x, int16_t y, int16_t kind);
// The point of the 1-based index, (0, 0) out of range.
Point curve_point(const MotionPath& path, int index);
// 1-based segment of the path's point nearest (x, y), the point in out; 0 without points.
int curve_nearest(const MotionPath& path, int32_t x, int32_t y, Point& out);
// Dragging along the path from segment *segment: kCurveBefore at the start, kCurveOn, or
// kCurvePast at the end; *segment follows the walk.
int curve_constrain(const MotionPath& path, int32_t x, int32_t y, int& segment, Point& out);
// 16.16 fraction of the length at (x, y) on the 1-based segment (0 counts as 1).
Fixed curve_param_at(const MotionPath& path, int32_t x, int32_t y, int segment);
// The point at the 16.16 fraction of the length.
Point curve_point_at(const MotionPath& path, Fixed fraction);
// Rebuilds tangents, arcs and lengths when the changed flag is set.
bool curve_update_lengths(MotionPath& path);

// A path made ready for many curve_point_at questions in a row, as a motion step asks one per
// moving object: the segments that have a length, each with its place along the path and its
// length's reciprocal, and the one found last (objects mostly stay on it from step to step).
// The points are curve_point_at's, bit for bit. Prepare it again after the path changes.
struct CurveWalk {
    struct Piece {
        int64_t from = 0; // along the path
        int32_t length = 0; // > 0
        uint64_t reciprocal = 0; // 2^46 / length + 1: local * 65536 / length by a multiply
        bool straight = false;
        int32_t x = 0, y = 0; // where the segment starts
        int32_t dx = 0, dy = 0; // straight: to the next point
        int32_t centre_x = 0, centre_y = 0, radius = 0; // an arc
        Fixed start = 0, sweep = 0;
    };
    std::vector<Piece> pieces;
    size_t points = 0;
    int32_t total = 0; // the path's total length, 0 for a negative one
    Point first, last;
    size_t hint = 0; // the piece found last
};
void curve_walk_prepare(const MotionPath& path, CurveWalk& walk);
Point curve_walk_point_at(CurveWalk& walk, Fixed fraction);

// Every point a fraction can reach is the point at a whole distance along the path: a table of
// them, out[d] for 0 <= d <= total, makes a step a lookup. Empty for a path longer than
// kCurveTableLimit. The key names the walk's path: walks with equal keys give equal tables.
constexpr int32_t kCurveTableLimit = 65535;
void curve_walk_table(CurveWalk& walk, std::vector<Point>& out);
std::vector<int64_t> curve_walk_key(const CurveWalk& walk);
// curve_walk_point_at through the table (the walk answers what the table does not hold).
Point curve_table_point_at(CurveWalk& walk, const std::vector<Point>& table, Fixed fraction);
// The whole distance whose point both give for the fraction: equal distances, equal points.
// -1 stands for the first point, which a fraction of 0 and every distance below 0 give.
int64_t curve_walk_distance(const CurveWalk& walk, Fixed fraction);

// Lends curve_swap to the record store for property 15 (on) or takes it back.
void curve_lend_converter(bool on);
