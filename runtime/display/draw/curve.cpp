/*
 * Shapes and queries motion paths. Each PathSegment holds a point together with the straight line
 * or circular arc from it to the next point. curve_update_lengths rebuilds those shapes after
 * points are inserted: runs of points of nonzero kind become arcs whose tangents join, and kind-0
 * points start straight segments. It then sums the lengths. The queries read the stored shapes and
 * total as they stand, so an insert shows only after the next update. CurveWalk is a prepared copy
 * of the pieces, with reciprocals for quick fraction-to-point lookups and an optional table of one
 * point per unit of distance. Segments are read, written and byte-swapped as fixed-size records,
 * and angles and fractions are 16.16 values.
 */
#include "runtime/display/draw/curve.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"
#include "runtime/display/draw/hit_test.h"
#include "runtime/store/swap.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

// Below this, in 16.16 radians, a segment's turn is too small to draw as an arc.
constexpr Fixed kStraightTurn = 3428;

// Whether a value fits the 16-bit fields of a segment.
bool fits16(int64_t value) { return value >= INT16_MIN && value <= INT16_MAX; }

// num / den (den > 0) to the nearest integer, halves away from zero.
int64_t round_div(int64_t num, int64_t den)
{
    // The magnitude is rounded and the sign put back: 7/2 gives 4, and -7/2 gives -4.
    return num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den);
}

// A negative stored length counts as 0.
int32_t segment_length(const PathSegment& segment) { return std::max<int32_t>(0, segment.length); }

// Negative values become 0, and a distance past 16 bits is stored as 32767.
int16_t saturate16(int64_t value) { return int16_t(std::clamp<int64_t>(value, 0, INT16_MAX)); }

// The point at angle a of a circle.
Point circle_point(int64_t centre_x, int64_t centre_y, int64_t radius, Fixed angle)
{
    // The cosine is the sine a quarter turn on; both are 16.16, so each product is divided by
    // 65536 and rounded.
    int64_t cosine = fix_sin(clamp32(int64_t(angle) + kFixedQuarterTurn));
    int64_t sine = fix_sin(angle);
    return Point { clamp32(centre_x + round_div(radius * cosine, 65536)),
        clamp32(centre_y + round_div(radius * sine, 65536)) };
}

Point arc_point(const PathSegment& s, Fixed angle)
{
    return circle_point(s.centre_x, s.centre_y, s.radius, angle);
}

// The point at the 16.16 fraction f of an arc or a straight segment (0 < f < 1).
Point arc_point_at(
    int64_t centre_x, int64_t centre_y, int64_t radius, Fixed start, Fixed sweep, Fixed f)
{
    // The angle is start plus f times sweep: f of 32768, a half, over a sweep of a quarter turn
    // lands an eighth of a turn past start.
    return circle_point(centre_x, centre_y, radius, clamp32(int64_t(start) + fix_mul(f, sweep)));
}

Point straight_point_at(int64_t x, int64_t y, int64_t dx, int64_t dy, int64_t f)
{
    // f is 16.16: from (0,0) with dx 10, an f of 32768 gives x 5.
    return Point { clamp32(x + round_div(dx * f, 65536)), clamp32(y + round_div(dy * f, 65536)) };
}

void make_straight(PathSegment& s, const PathSegment& next)
{
    // A straight segment keeps no arc data; its length is the distance to the next point,
    // saturated to 16 bits.
    s.straight = 1;
    s.centre_x = s.centre_y = s.radius = 0;
    s.start = s.sweep = 0;
    s.length = saturate16(dist_points(s.x, s.y, next.x, next.y));
}

// The arc from s to next for the turn d (tangent - chord, normalised about 0); false when it
// cannot be stored (a turn of half a circle, or a radius, centre or length past 16 bits).
bool make_arc(PathSegment& s, const PathSegment& next, Fixed d)
{
    int64_t sine_d = fix_sin(d);
    // A zero sine, for a turn of 0 or of half a turn, gives no finite radius.
    if (sine_d == 0)
        return false;
    int64_t chord = dist_points(s.x, s.y, next.x, next.y);
    // sine_d is 16.16, so chord times 32768 over sine_d is chord / (2 sin d); its sign picks the
    // side of the tangent on which the centre lies.
    int64_t a = chord * 32768 / sine_d; // signed radius
    int64_t radius = std::llabs(a);
    // The centre lies at distance a from the start point, at right angles to the tangent: x gains
    // a sin t, and y loses a cos t.
    int64_t centre_x = s.x + round_div(a * fix_sin(s.tangent), 65536);
    int64_t centre_y
        = s.y - round_div(a * fix_sin(clamp32(int64_t(s.tangent) + kFixedQuarterTurn)), 65536);
    // The arc sweeps twice the turn, in the opposite sense.
    int64_t sweep = -2 * int64_t(d);
    if (sweep > kFixedFullTurn - 2 && sweep != kFixedFullTurn)
        sweep -= 2 * int64_t(kFixedFullTurn);
    else if (sweep < -kFixedFullTurn)
        sweep += 2 * int64_t(kFixedFullTurn);
    // Arc length is the radius times the sweep in radians: radius 100 with a sweep of 65536, one
    // radian, gives 100.
    int64_t length = round_div(radius * std::llabs(sweep), 65536);
    // Any field past 16 bits rejects the arc before s is touched, and the caller then makes the
    // segment straight.
    if (radius > INT16_MAX || !fits16(centre_x) || !fits16(centre_y) || length > INT16_MAX)
        return false;
    s.straight = 0;
    s.radius = int16_t(radius);
    s.centre_x = int16_t(centre_x);
    s.centre_y = int16_t(centre_y);
    // The start angle points from the centre to the start point, a quarter turn off the tangent on
    // the side that a's sign picks.
    s.start = clamp32(int64_t(s.tangent) + (a > 0 ? kFixedQuarterTurn : -kFixedQuarterTurn));
    s.sweep = clamp32(sweep);
    s.length = int16_t(length);
    return true;
}

// The run's start tangent from its chord angles: a weighted alternating sum taken from the
// last chord backwards.
Fixed start_tangent(const std::vector<Fixed>& chords)
{
    int64_t n = int64_t(chords.size());
    if (n < 2)
        return chords.empty() ? 0 : chords[0];
    int64_t sum = 0;
    int64_t sign = n % 2 ? 1 : -1;
    for (int64_t k = 0; k < n; k++, sign = -sign)
        sum += sign * (4 * k + 2) * (chords[size_t(n - 1 - k)] >> 6);
    return clamp32(sum / n * 32);
}

// Turns the points first..last into arcs whose tangents join.
void smooth_run(std::vector<PathSegment>& points, size_t first, size_t last)
{
    size_t n = last - first;
    std::vector<Fixed> chords(n);
    // Each chord angle is unwound to within half a turn of the tangent the curve reaches at
    // its start, running on from the first chord.
    Fixed running = 0;
    for (size_t k = 0; k < n; k++) {
        const PathSegment& a = points[first + k];
        const PathSegment& b = points[first + k + 1];
        // For the second chord the starting tangent counts as the first chord, so the reference is
        // that chord; every later reference is 2 times the previous chord minus the previous
        // reference.
        Fixed reference = k == 0 ? 0 : clamp32(2 * int64_t(chords[k - 1]) - running);
        chords[k] = fix_angle_normalize(fix_angle_of_points(a.x, a.y, b.x, b.y), reference);
        running = k == 0 ? chords[0] : reference;
    }
    points[first].tangent = start_tangent(chords);
    // Each tangent mirrors the one before it about their chord, t(k) = 2c(k-1) - t(k-1): an arc
    // that leaves at t across chord c arrives at 2c - t, so neighbouring arcs share their tangent.
    for (size_t k = 1; k <= n; k++)
        points[first + k].tangent
            = clamp32(2 * int64_t(chords[k - 1]) - points[first + k - 1].tangent);
    for (size_t k = 0; k < n; k++) {
        PathSegment& s = points[first + k];
        const PathSegment& next = points[first + k + 1];
        s.chord = chords[k];
        Fixed d = fix_angle_normalize(clamp32(int64_t(s.tangent) - s.chord), 0);
        // A turn within kStraightTurn of 0, or an arc that cannot be stored, becomes a straight
        // segment.
        if ((d >= -kStraightTurn && d <= kStraightTurn) || !make_arc(s, next, d))
            make_straight(s, next);
    }
}

void rebuild(MotionPath& path)
{
    std::vector<PathSegment>& points = path.segments;
    // With fewer than two points there is no segment to shape.
    if (points.size() < 2)
        return;
    size_t run_first = 0;
    bool run_open = false;
    for (size_t i = 0; i + 1 < points.size(); i++) {
        PathSegment& s = points[i];
        // A kind-0 point closes any open run at itself, then starts a straight segment of its own.
        if (s.kind == 0) {
            if (run_open)
                smooth_run(points, run_first, i);
            run_open = false;
            s.tangent = 0;
            s.chord = 0;
            make_straight(s, points[i + 1]);
        } else if (!run_open) {
            run_open = true;
            // A run begins one point back, so smooth_run rewrites the straight segment just made
            // for that point and the curve starts there.
            run_first = i == 0 ? 0 : i - 1;
        }
    }
    // A run still open at the end reaches the last point; the last point starts no segment itself,
    // it only ends the one before it.
    if (run_open)
        smooth_run(points, run_first, points.size() - 1);
}

// The last point is left out, since it starts no segment.
int64_t total_of(const std::vector<PathSegment>& points)
{
    int64_t total = 0;
    for (size_t i = 0; i + 1 < points.size(); i++)
        total += segment_length(points[i]);
    return total;
}

// The nearest point of segment s (to next) to p, and where it lies.
int nearest_on_segment(const PathSegment& s, const PathSegment& next, Point p, Point& out)
{
    // A straight segment or an arc of radius 0 is measured as the line between the two points.
    if (s.straight || s.radius == 0) {
        Point foot = point_project_on_line(s.x, s.y, next.x, next.y, p.x, p.y);
        // The foot counts as on the segment inside the points' bounding box grown by one unit on
        // each side.
        int32_t left = std::min(s.x, next.x) - 1, right = std::max(s.x, next.x) + 1;
        int32_t top = std::min(s.y, next.y) - 1, bottom = std::max(s.y, next.y) + 1;
        if (foot.x >= left && foot.x <= right && foot.y >= top && foot.y <= bottom) {
            out = foot;
            return kCurveOn;
        }
        // Otherwise the nearer end wins, and a tie goes to next as kCurvePast.
        bool start_nearer = dist_points_squared(s.x, s.y, p.x, p.y, nullptr)
            < dist_points_squared(next.x, next.y, p.x, p.y, nullptr);
        out = start_nearer ? Point { s.x, s.y } : Point { next.x, next.y };
        return start_nearer ? kCurveBefore : kCurvePast;
    }
    // The angle to p is unwound about the arc's middle, so an offset from start that lies within
    // the sweep puts p's direction on the arc.
    Fixed middle = clamp32(int64_t(s.start) + s.sweep / 2);
    Fixed angle
        = fix_angle_normalize(fix_angle_of_points(s.centre_x, s.centre_y, p.x, p.y), middle);
    int64_t offset = int64_t(angle) - s.start;
    bool inside
        = s.sweep >= 0 ? offset >= 0 && offset <= s.sweep : offset <= 0 && offset >= s.sweep;
    if (inside) {
        out = arc_point(s, angle);
        return kCurveOn;
    }
    // Outside the sweep, p lies before the arc when its offset has the opposite sign to the sweep.
    bool before = (offset < 0) != (s.sweep < 0);
    out = arc_point(s, before ? s.start : clamp32(int64_t(s.start) + s.sweep));
    return before ? kCurveBefore : kCurvePast;
}

Point point_of(const PathSegment& s) { return Point { s.x, s.y }; }

// A record is kPathSegmentSize bytes, laid out as curve_segment_fields describes.
void read_segment(const uint8_t* p, PathSegment& s)
{
    (void)plat::read_fields(curve_segment_fields, p, kPathSegmentSize, s);
}

void write_segment(const PathSegment& s, uint8_t* p)
{
    (void)plat::write_fields(curve_segment_fields, s, p, kPathSegmentSize);
}

// Points and the centre go as 32-bit pairs: the other order keeps y before x.
const uint8_t kSegmentDescriptor[] = { kSwapU32, kSwapU16, kSwapU16, kSwapU32, kSwapU32, kSwapU32,
    kSwapU16, kSwapU32, kSwapU32, kSwapU16, kSwapEnd };

// The hook ignores its id and last argument and swaps the whole block as segment records.
int swap_hook(uint16_t, uint8_t* data, size_t length, int) { return curve_swap(data, length); }

} // namespace

void curve_init(MotionPath& path) { path = MotionPath {}; }

void curve_free(MotionPath& path) { path = MotionPath {}; }

// Shapes and lengths are brought up to date first, so the bytes hold what the points now describe.
std::vector<uint8_t> curve_copy_segments(MotionPath& path)
{
    curve_update_lengths(path);
    std::vector<uint8_t> bytes(path.segments.size() * kPathSegmentSize);
    for (size_t i = 0; i < path.segments.size(); i++)
        write_segment(path.segments[i], bytes.data() + i * kPathSegmentSize);
    return bytes;
}

bool curve_set_segments(MotionPath& path, std::span<const uint8_t> records)
{
    // The bytes must be whole records, no more than UINT16_MAX of them; otherwise path is left as
    // it was.
    if (records.size() % kPathSegmentSize != 0 || records.size() / kPathSegmentSize > UINT16_MAX)
        return false;
    MotionPath taken;
    taken.segments.resize(records.size() / kPathSegmentSize);
    for (size_t i = 0; i < taken.segments.size(); i++)
        read_segment(records.data() + i * kPathSegmentSize, taken.segments[i]);
    taken.total_length = clamp32(total_of(taken.segments));
    // path is replaced only after every record has been read; the total is summed from the stored
    // lengths.
    path = std::move(taken);
    return true;
}

int curve_swap(uint8_t* records, size_t bytes)
{
    // A block that is not whole records is reported as damaged before anything is swapped.
    if (bytes % kPathSegmentSize != 0)
        return kErrFileDamaged;
    return swap_records(records, bytes, kSegmentDescriptor, bytes / kPathSegmentSize);
}

bool curve_insert_point(MotionPath& path, int index, int16_t x, int16_t y, int16_t kind)
{
    // index is 1-based and may be one past the last point, which appends; changed makes the next
    // update rebuild the shapes.
    if (index < 1 || size_t(index) > path.segments.size() + 1 || path.segments.size() >= UINT16_MAX)
        return false;
    PathSegment point;
    point.x = x;
    point.y = y;
    point.kind = kind;
    path.segments.insert(path.segments.begin() + (index - 1), point);
    path.changed = true;
    return true;
}

Point curve_point(const MotionPath& path, int index)
{
    // index is 1-based; out of range gives (0,0).
    if (index < 1 || size_t(index) > path.segments.size())
        return Point { 0, 0 };
    return point_of(path.segments[size_t(index - 1)]);
}

// Returns the 1-based number of the segment holding the nearest point, 1 for a single point, and 0
// for an empty path, with out set to p then.
int curve_nearest(const MotionPath& path, int32_t x, int32_t y, Point& out)
{
    const std::vector<PathSegment>& points = path.segments;
    Point p { x, y };
    if (points.empty()) {
        out = p;
        return 0;
    }
    if (points.size() == 1) {
        out = point_of(points[0]);
        return 1;
    }
    // Every segment competes however far away: no distance bound leaves the answer empty.
    int64_t best = std::numeric_limits<int64_t>::max();
    int found = 1;
    out = point_of(points[0]);
    for (size_t i = 0; i + 1 < points.size(); i++) {
        Point candidate;
        nearest_on_segment(points[i], points[i + 1], p, candidate);
        int64_t distance = dist_points_squared(candidate.x, candidate.y, x, y, nullptr);
        // Only a strictly smaller distance replaces the best, so ties keep the earlier segment.
        if (distance < best) {
            best = distance;
            found = int(i + 1);
            out = candidate;
        }
    }
    return found;
}

int curve_constrain(const MotionPath& path, int32_t x, int32_t y, int& segment, Point& out)
{
    const std::vector<PathSegment>& points = path.segments;
    Point p { x, y };
    if (points.size() < 2) {
        out = p;
        segment = 1;
        return kCurvePast;
    }
    int last = int(points.size()) - 1;
    // segment is in and out: the walk starts there, clamped to 1 through points - 1, moves one
    // segment toward p at a time, and leaves segment where it stopped.
    segment = std::clamp(segment, 1, last);
    int previous = kCurveOn;
    for (;;) {
        const PathSegment& s = points[size_t(segment - 1)];
        int answer = nearest_on_segment(s, points[size_t(segment)], p, out);
        if (answer == kCurveOn)
            return kCurveOn;
        if ((answer == kCurvePast && previous == kCurveBefore)
            || (answer == kCurveBefore && previous == kCurvePast))
            return kCurveOn; // turned back: the corner between the two segments
        if (answer == kCurvePast) {
            if (segment == last) {
                out = point_of(points[size_t(last)]);
                return kCurvePast;
            }
            segment++;
        } else {
            if (segment == 1) {
                out = point_of(points[0]);
                return kCurveBefore;
            }
            segment--;
        }
        previous = answer;
    }
}

Fixed curve_param_at(const MotionPath& path, int32_t x, int32_t y, int segment)
{
    const std::vector<PathSegment>& points = path.segments;
    // The fraction of the whole length at (x, y), taken as lying on the given segment, where 0
    // counts as 1; kFixedOne when there is nothing to measure.
    if (points.size() < 2 || segment < 0 || size_t(segment) >= points.size()
        || path.total_length <= 0)
        return kFixedOne;
    size_t index = segment == 0 ? 0 : size_t(segment - 1);
    int64_t along = 0;
    for (size_t i = 0; i < index; i++)
        along += segment_length(points[i]);
    const PathSegment& s = points[index];
    if (s.straight || s.radius == 0) {
        // On a straight segment the distance from its start point counts, not a projection onto
        // the line.
        along += dist_points(s.x, s.y, x, y);
    } else {
        Fixed angle
            = fix_angle_normalize(fix_angle_of_points(s.centre_x, s.centre_y, x, y), s.start);
        along += round_div(std::llabs(int64_t(angle) - s.start) * s.radius, 65536);
    }
    // along shifted up 16 bits over the total: 50 of 200 gives 16384, a quarter.
    return clamp32((along << 16) / path.total_length);
}

Point curve_point_at(const MotionPath& path, Fixed fraction)
{
    const std::vector<PathSegment>& points = path.segments;
    if (points.empty())
        return Point { 0, 0 };
    // A fraction of 0 gives the first point, and a distance past every segment gives the last.
    if (points.size() == 1 || fraction == 0)
        return point_of(points[0]);
    // A fraction of 32768 of a total of 301 is 150.5, which rounds to 151.
    int64_t e = round_div(int64_t(fraction) * std::max(0, path.total_length), 65536);
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const PathSegment& s = points[i];
        int64_t length = segment_length(s);
        // A distance equal to a segment's length moves on to the next, so each segment covers the
        // distances from 0 up to, but not including, its length.
        if (e >= length) {
            e -= length;
            continue;
        }
        if (length == 0 || e <= 0)
            return point_of(s);
        // 0 < e < length <= 32767: the product fits 31 bits.
        int64_t f = int32_t(e) * 65536 / int32_t(length);
        if (s.straight || s.radius == 0) {
            const PathSegment& next = points[i + 1];
            return straight_point_at(s.x, s.y, int64_t(next.x) - s.x, int64_t(next.y) - s.y, f);
        }
        return arc_point_at(s.centre_x, s.centre_y, s.radius, s.start, s.sweep, Fixed(f));
    }
    return point_of(points.back());
}

void curve_walk_prepare(const MotionPath& path, CurveWalk& walk)
{
    const std::vector<PathSegment>& points = path.segments;
    walk = CurveWalk {};
    // The walk copies what it needs, so it has to be prepared again after the path changes;
    // segments of length 0 get no piece.
    walk.points = points.size();
    walk.total = std::max(0, path.total_length);
    if (points.empty())
        return;
    walk.first = point_of(points.front());
    walk.last = point_of(points.back());
    int64_t from = 0;
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const PathSegment& s = points[i];
        const PathSegment& next = points[i + 1];
        int32_t length = segment_length(s);
        if (length == 0)
            continue; // no fraction lands on it
        CurveWalk::Piece piece;
        piece.from = from;
        piece.length = length;
        // 2^46 over the length, plus one; multiplying by local and shifting down 30 bits gives
        // local times 65536 over length.
        piece.reciprocal = (uint64_t(1) << 46) / uint64_t(length) + 1;
        piece.straight = s.straight || s.radius == 0;
        piece.x = s.x;
        piece.y = s.y;
        piece.dx = int32_t(next.x) - s.x;
        piece.dy = int32_t(next.y) - s.y;
        piece.centre_x = s.centre_x;
        piece.centre_y = s.centre_y;
        piece.radius = s.radius;
        piece.start = s.start;
        piece.sweep = s.sweep;
        walk.pieces.push_back(piece);
        from += length;
    }
}

// The point at whole distance e of a walk of two points or more, for a fraction that is not 0.
static Point walk_point_at_distance(CurveWalk& walk, int64_t e)
{
    if (e < 0)
        return walk.first;
    const std::vector<CurveWalk::Piece>& pieces = walk.pieces;
    if (pieces.empty() || e >= pieces.back().from + pieces.back().length)
        return walk.last;
    // The piece found last is tried first, then the one after it; otherwise upper_bound on from
    // finds the last piece that starts at or before e.
    size_t k = walk.hint < pieces.size() ? walk.hint : 0;
    if (e < pieces[k].from || e >= pieces[k].from + pieces[k].length) {
        if (k + 1 < pieces.size() && e >= pieces[k + 1].from
            && e < pieces[k + 1].from + pieces[k + 1].length)
            k++; // moved on to the next one
        else
            k = size_t(std::upper_bound(pieces.begin(), pieces.end(), e,
                           [](int64_t at, const CurveWalk::Piece& p) { return at < p.from; })
                - pieces.begin() - 1);
        walk.hint = k;
    }
    const CurveWalk::Piece& p = pieces[k];
    int64_t local = e - p.from;
    // Distance 0 within a piece is exactly that piece's start point.
    if (local == 0)
        return Point { p.x, p.y };
    // local * 65536 / length exactly: local * length < 2^30 keeps the reciprocal's error
    // below one step of the quotient.
    int64_t f = int64_t((uint64_t(local) * p.reciprocal) >> 30);
    if (p.straight)
        return straight_point_at(p.x, p.y, p.dx, p.dy, f);
    return arc_point_at(p.centre_x, p.centre_y, p.radius, p.start, p.sweep, Fixed(f));
}

Point curve_walk_point_at(CurveWalk& walk, Fixed fraction)
{
    if (walk.points == 0)
        return Point { 0, 0 };
    // This follows the same first-point rules as curve_point_at.
    if (walk.points == 1 || fraction == 0)
        return walk.first;
    return walk_point_at_distance(walk, round_div(int64_t(fraction) * walk.total, 65536));
}

void curve_walk_table(CurveWalk& walk, std::vector<Point>& out)
{
    out.clear();
    // One point for each whole distance from 0 to total, so a total of 300 gives 301 points; the
    // table stays empty with fewer than two points or a total past kCurveTableLimit.
    if (walk.points < 2 || walk.total > kCurveTableLimit)
        return;
    out.resize(size_t(walk.total) + 1);
    for (int64_t e = 0; e <= walk.total; e++)
        out[size_t(e)] = walk_point_at_distance(walk, e);
}

std::vector<int64_t> curve_walk_key(const CurveWalk& walk)
{
    // Every field of the walk except hint goes into one flat list, so walks with the same pieces
    // give equal keys.
    std::vector<int64_t> key { int64_t(walk.points), walk.total, walk.first.x, walk.first.y,
        walk.last.x, walk.last.y };
    for (const CurveWalk::Piece& p : walk.pieces)
        key.insert(key.end(),
            { p.from, p.length, int64_t(p.reciprocal), p.straight, p.x, p.y, p.dx, p.dy, p.centre_x,
                p.centre_y, p.radius, p.start, p.sweep });
    return key;
}

Point curve_table_point_at(CurveWalk& walk, const std::vector<Point>& table, Fixed fraction)
{
    if (walk.points < 2 || fraction == 0)
        return curve_walk_point_at(walk, fraction);
    int64_t e = round_div(int64_t(fraction) * walk.total, 65536);
    // A distance outside the table, or any distance when the table is empty, is computed from the
    // pieces instead.
    if (e >= 0 && e < int64_t(table.size()))
        return table[size_t(e)];
    return walk_point_at_distance(walk, e);
}

int64_t curve_walk_distance(const CurveWalk& walk, Fixed fraction)
{
    // -1 where the point is the first one by rule: fewer than two points, a fraction of 0, or a
    // negative distance.
    if (walk.points < 2 || fraction == 0)
        return -1;
    return std::max<int64_t>(round_div(int64_t(fraction) * walk.total, 65536), -1);
}

bool curve_update_lengths(MotionPath& path)
{
    // Nothing happens unless changed is set, as curve_insert_point does; the answer is always
    // true.
    if (!path.changed)
        return true;
    path.changed = false;
    rebuild(path);
    path.total_length = clamp32(total_of(path.segments));
    return true;
}

// on installs the motion-path swap hook, and off removes it.
void curve_lend_converter(bool on) { swap_set_hook(kSwapHookMotionPath, on ? swap_hook : nullptr); }
