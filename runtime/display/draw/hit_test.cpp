/*
 * Implements the shape hit tests and the distance and projection helpers of motion paths. An
 * unfilled rectangle or ellipse is tested twice: once against the shape grown by the test
 * rectangle, then against a copy shrunk by the test size plus the pen, so only a band around the
 * outline hits. A line reduces to a slope comparison along its longer axis. A polygon tests each
 * edge as a line and then, when closed, counts crossings of a horizontal ray. Differences and
 * products are widened to 64 bits before use.
 */
#include "runtime/display/draw/hit_test.h"

#include "runtime/base/fix.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

// The rectangle with dx added to left and taken from right, dy likewise (negative: grows).
static Rect shrink(const Rect& r, int64_t dx, int64_t dy)
{
    return Rect { clamp32(r.left + dx), clamp32(r.top + dy), clamp32(r.right - dx),
        clamp32(r.bottom - dy) };
}

static int64_t width_of(const Rect& r) { return int64_t(r.right) - r.left; }
static int64_t height_of(const Rect& r) { return int64_t(r.bottom) - r.top; }
static Point center_of(const Rect& r)
{
    return Point { clamp32((int64_t(r.left) + r.right) / 2),
        clamp32((int64_t(r.top) + r.bottom) / 2) };
}

bool rect_intersects(const Rect& a, const Rect& b)
{
    // The sum is taken in 64 bits so two large edges cannot wrap round to 0.
    if (int64_t(b.top) + b.bottom == 0)
        return true;
    // Equal edges count as meeting, so a test rectangle that only touches b still hits.
    return a.bottom >= b.top && a.top <= b.bottom && a.right >= b.left && b.right >= a.left;
}

bool hit_framed_rect(const Rect& test, const Rect& rect, Point pen, bool filled)
{
    if (!rect_intersects(test, rect))
        return false;
    if (filled)
        return true;
    // Only a band along the outline hits. Rect (0,0,100,100), test 4 wide, pen 1 gives inner
    // (5,5,95,95): a test at x 0..4 misses inner and hits, one at 48..52 touches inner and misses.
    // A rect narrower than the band shrinks upside down, meets no test and hits wherever the outer
    // one did.
    Rect inner = shrink(rect, width_of(test) + pen.x, height_of(test) + pen.y);
    return !rect_intersects(test, inner);
}

// Halves the offset and the half-axis together until both fit in 9 bits (an upside-down
// rectangle's half-axis is negative).
static void scale_down(int64_t& offset, int64_t& radius)
{
    // Afterwards both magnitudes are at most 256, so each four-factor product in
    // hit_point_in_ellipse stays under 2^32; halving both keeps their ratio up to rounding.
    while (std::llabs(offset) > 256 || std::llabs(radius) > 256) {
        offset /= 2;
        radius /= 2;
    }
}

bool hit_point_in_ellipse(int32_t x, int32_t y, const Rect& rect)
{
    int64_t cx = (int64_t(rect.left) + rect.right) / 2, cy = (int64_t(rect.top) + rect.bottom) / 2;
    int64_t rx = width_of(rect) / 2, ry = height_of(rect) / 2;
    int64_t dx = x - cx, dy = y - cy;
    scale_down(dx, rx);
    scale_down(dy, ry);
    // dx²/rx² + dy²/ry² <= 1 multiplied through by rx²·ry². Rect (0,0,100,50): centre (50,25),
    // radii 50 and 25; point (90,25) gives 1,562,500 >= 1,000,000, inside.
    return rx * rx * ry * ry >= dx * dx * ry * ry + rx * rx * dy * dy;
}

bool hit_ellipse(const Rect& test, const Rect& rect, Point pen, bool filled)
{
    Point c = center_of(test);
    // Growing the ellipse by the test size lets the test centre stand for the whole test
    // rectangle.
    Rect outer = shrink(rect, -width_of(test), -height_of(test));
    if (!hit_point_in_ellipse(c.x, c.y, outer))
        return false;
    if (filled)
        return true;
    Rect inner = shrink(rect, width_of(test) + pen.x, height_of(test) + pen.y);
    return !hit_point_in_ellipse(c.x, c.y, inner);
}

// 16.16 slope from a to b; 0 for a vertical step.
static int64_t slope(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return bx == ax ? 0 : (by - ay) * 65536 / (bx - ax);
}

bool hit_line(const Rect& test, Point p, Point q, Point pen)
{
    // The reach on each side of the line: the test width plus half the pen width; the pen height
    // is not used.
    int64_t k = width_of(test) + pen.x / 2;
    Rect span = rect_from_points(p.x, p.y, q.x, q.y);
    if (!rect_intersects(test, shrink(span, -k, -k)))
        return false;
    Point c = center_of(test);
    // Steeper than wide: x and y are swapped so x runs along the longer side and the slope stays
    // finite.
    if (height_of(span) > width_of(span)) {
        std::swap(p.x, p.y);
        std::swap(q.x, q.y);
        std::swap(c.x, c.y);
    }
    int64_t s = slope(p.x, p.y, q.x, q.y);
    int64_t s1 = slope(p.x, p.y - k, c.x, c.y);
    int64_t s2 = slope(p.x, p.y + k, c.x, c.y);
    // The line hits when its slope lies between the slopes from k above and k below p to the
    // centre. p (0,0), q (100,0), centre (50,3), k 4: s1 9175, s2 -1310, s 0 lies between, hit;
    // centre (50,6) gives 13107 and 2621, miss.
    return (s < s2) != (s < s1);
}

// +1, -1 or 0: which side of p0->p1 the point p2 lies on, with the collinear cases ordered.
static int orientation(Point p0, Point p1, Point p2)
{
    int64_t d1x = int64_t(p1.x) - p0.x, d1y = int64_t(p1.y) - p0.y;
    int64_t d2x = int64_t(p2.x) - p0.x, d2y = int64_t(p2.y) - p0.y;
    if (d1x * d2y > d1y * d2x)
        return 1;
    if (d1x * d2y < d1y * d2x)
        return -1;
    // Collinear from here: horizontal pairs order by the sign of d2x.
    if (d1y == 0 && d2y == 0)
        return d2x > 0 ? 1 : (d2x < 0 ? -1 : 0);
    // p2 on the far side of p0 from p1.
    if (d1x * d2x < 0 || d1y * d2y < 0)
        return -1;
    // p2 beyond p1; 0 means p2 lies on the segment from p0 to p1.
    if (d1x * d1x + d1y * d1y < d2x * d2x + d2y * d2y)
        return 1;
    return 0;
}

static bool segments_cross(Point a, Point b, Point c, Point d)
{
    // A product of 0 means an endpoint touches the other segment, which counts as a crossing.
    return orientation(a, b, c) * orientation(a, b, d) <= 0
        && orientation(c, d, a) * orientation(c, d, b) <= 0;
}

// Odd crossings of the ray from c to x = 0x7FFF, walking round from the lowest point.
static bool inside_by_ray(int count, const Point* points, Point c)
{
    // The walk starts at the lowest vertex (leftmost on ties).
    int start = 0;
    for (int i = 1; i < count; i++)
        if (points[i].y < points[start].y
            || (points[i].y == points[start].y && points[i].x < points[start].x))
            start = i;
    Point far { 0x7FFF, c.y };
    int crossings = 0;
    for (int n = 0; n < count; n++) {
        Point a = points[(start + n) % count], b = points[(start + n + 1) % count];
        if (a == b)
            continue;
        // An edge starting on the ray is skipped so a vertex on the ray is counted once, by the
        // edge that ends there.
        bool through_start = a.y == c.y && a.x >= c.x;
        if (!through_start && segments_cross(c, far, a, b))
            crossings++;
    }
    return crossings % 2 == 1;
}

bool hit_test_polygon(const Rect& test, int count, const Point* points, const Rect& bounds,
    Point pen, bool closed, int* edge_index)
{
    // An empty or null list, or a test outside the bounds, never hits.
    if (count <= 0 || !points || !rect_intersects(test, bounds))
        return false;
    for (int i = 0; i < count; i++) {
        // An open polygon has no edge from the last point back to the first.
        if (i == count - 1 && !closed)
            break;
        Point a = points[i], b = points[(i + 1) % count];
        if (a == b)
            continue;
        if (hit_line(test, a, b, pen)) {
            if (edge_index)
                *edge_index = i;
            return true;
        }
    }
    // Inside counts only when no edge was hit and the polygon is closed.
    return closed && inside_by_ray(count, points, center_of(test));
}

int64_t dist_points_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int64_t* dx_squared)
{
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    if (dx_squared)
        *dx_squared = dx * dx;
    return dx * dx + dy * dy;
}

int32_t dist_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    int64_t squared = dist_points_squared(x1, y1, x2, y2, nullptr);
    if (squared <= INT32_MAX)
        return fix_isqrt(int32_t(squared));
    // Points farther apart than 46340: the same root, taken wider.
    int64_t root = int64_t(std::sqrt(double(squared)));
    while (root * root > squared)
        root--;
    while ((root + 1) * (root + 1) <= squared)
        root++;
    return clamp32(root);
}

Point point_project_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x, int32_t y)
{
    if (y1 == y2)
        return Point { x, y1 };
    if (x1 == x2)
        return Point { x1, y };
    // Both axis-parallel cases return above, so m and h = 1/m are finite and nonzero.
    double m = (double(y2) - y1) / (double(x2) - x1);
    double h = 1 / m;
    // Where the line y = y1 + m(x - x1) meets the perpendicular through (x, y) of slope -h. Line
    // (0,0)-(10,10), point (10,0): fx = 10/2 = 5, fy = 5.
    double fx = (h * x + m * x1 + (double(y) - y1)) / (m + h);
    double fy = y1 + m * (fx - x1);
    auto to_int
        = [](double v) { return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX))); };
    return Point { to_int(fx), to_int(fy) };
}
