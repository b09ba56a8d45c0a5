// Hit tests of shapes and the geometry beside them: rows of pointer positions against
// rectangles, ellipses, lines and polygons, including points far away (64-bit arithmetic).
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/draw/hit_test.h"

#include <gtest/gtest.h>

namespace {

// The test rectangle callers build around the pointer.
static Rect around(int32_t x, int32_t y) { return Rect { x - 2, y - 2, x + 2, y + 2 }; }

// Each test walks a static table of named rows, tagging failures with SCOPED_TRACE, and compares a
// hit or geometry function's answer with the row's expected value. Before a pointer position
// reaches a shape function, around turns it into a small test box, and every shape here uses a 1
// by 1 pen. Several rows put the pointer or the shape hundreds of thousands of pixels away, where
// squares and products pass 32 bits, so those rows pass only if the functions compute in 64 bits.
TEST(HitTest, RectIntersects)
{
    // Touching edges count as meeting: in the second row a ends at x 10 and b starts at x 10. The
    // last row's b has top -4 and bottom 4, which sum to 0, and it is expected to meet a rectangle
    // at 100..110 that it lies far from.
    static const struct {
        const char* name;
        Rect a, b;
        bool meets;
    } kRows[] = {
        { "overlapping", { 0, 0, 10, 10 }, { 5, 5, 15, 15 }, true },
        { "touching edges count", { 0, 0, 10, 10 }, { 10, 0, 20, 10 }, true },
        { "apart", { 0, 0, 10, 10 }, { 11, 0, 20, 10 }, false },
        { "b with top + bottom 0 meets anything", { 100, 100, 110, 110 }, { 5, -4, 9, 4 }, true },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rect_intersects(row.a, row.b), row.meets);
    }
}

TEST(HitTest, FramedRectsAndEllipses)
{
    static const struct {
        const char* name;
        Point at;
        bool filled;
        bool rect_hit, ellipse_hit;
    } kRows[] = {
        { "centre, filled", { 50, 50 }, true, true, true },
        { "centre, frame only", { 50, 50 }, false, false, false },
        { "on the left edge", { 20, 50 }, false, true, true },
        { "corner: the ellipse misses", { 21, 21 }, true, true, false },
        { "1000 pixels to the left", { -950, 50 }, true, false, false },
        { "far below", { 50, 2000000000 }, true, false, false },
    };
    // Both shapes share this 60 by 60 box, so the ellipse has centre (50, 50) and radius 30. The
    // corner row's box reaches (21, 21), 29 from the centre on each axis, and 2 × (29/30)² ≈ 1.87
    // is over 1, so only the rectangle's frame is hit. At the centre only a fill can hit, because
    // the frame is 28 pixels away.
    Rect shape { 20, 20, 80, 80 };
    Point pen { 1, 1 };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Rect t = around(row.at.x, row.at.y);
        EXPECT_EQ(hit_framed_rect(t, shape, pen, row.filled), row.rect_hit);
        EXPECT_EQ(hit_ellipse(t, shape, pen, row.filled), row.ellipse_hit);
    }
}

// With radius 100000, an offset of 99000 squares to 9.8e9, which is past 32 bits, and (0.99)² ≈
// 0.98 is inside. The point (80000, 80000) gives 0.64 + 0.64 = 1.28, which is outside. The
// upside-down rows swap the corners and expect the same answers.
TEST(HitTest, PointInEllipseScalesLargeOffsets)
{
    static const struct {
        const char* name;
        Point at;
        Rect ellipse;
        bool inside;
    } kRows[] = {
        { "1000 left of a 20 x 20 ellipse", { -990, 10 }, { 0, 0, 20, 20 }, false },
        { "centre of a huge ellipse", { 0, 0 }, { -100000, -100000, 100000, 100000 }, true },
        { "inside a huge ellipse near its edge", { 99000, 0 }, { -100000, -100000, 100000, 100000 },
            true },
        { "outside a huge ellipse's corner", { 80000, 80000 }, { -100000, -100000, 100000, 100000 },
            false },
        { "centre of a huge upside-down ellipse", { 0, 0 }, { 100000, 100000, -100000, -100000 },
            true },
        { "outside a huge upside-down ellipse's corner", { 80000, 80000 },
            { 100000, 100000, -100000, -100000 }, false },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hit_point_in_ellipse(row.at.x, row.at.y, row.ellipse), row.inside);
    }
}

TEST(HitTest, Lines)
{
    // The point (50, 60) lies 10/√2 ≈ 7 pixels off the diagonal, more than the box's 2 plus the
    // pen. The steep line crosses y 50 at x 11, one pixel from (12, 50). The long line runs 100000
    // for a rise of 1, a ratio past 16 bits, and at x 50000 it sits at y 0.5, inside the box
    // around (50000, 1).
    static const struct {
        const char* name;
        Point p, q, at;
        bool hit;
    } kRows[] = {
        { "on a diagonal", { 0, 0 }, { 100, 100 }, { 50, 50 }, true },
        { "beside a diagonal", { 0, 0 }, { 100, 100 }, { 50, 60 }, false },
        { "near a steep line", { 10, 0 }, { 12, 100 }, { 12, 50 }, true },
        { "far from a steep line", { 10, 0 }, { 12, 100 }, { 30, 50 }, false },
        { "past the end", { 0, 50 }, { 100, 50 }, { 120, 50 }, false },
        { "long line, slope beyond 16 bits", { 0, 0 }, { 100000, 1 }, { 50000, 1 }, true },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(hit_line(around(row.at.x, row.at.y), row.p, row.q, Point { 1, 1 }), row.hit);
    }
}

TEST(HitTest, Polygons)
{
    // Edges are numbered from their first point: edge 0 runs (0,0)-(100,0), edge 1 is the
    // hypotenuse to (0,100), and edge 2 closes back to (0,0). The point (70, 70) has x + y = 140,
    // beyond the hypotenuse at 100.
    static const Point kTriangle[3] = { { 0, 0 }, { 100, 0 }, { 0, 100 } };
    Rect bounds { 0, 0, 100, 100 };
    static const struct {
        const char* name;
        Point at;
        // An open polyline has no closing edge and counts only points near its segments, so (20,
        // 20) inside the triangle misses.
        bool closed;
        bool hit;
        int edge;
    } kRows[] = {
        { "on the first edge", { 50, 0 }, true, true, 0 },
        { "on the closing edge", { 0, 50 }, true, true, 2 },
        { "inside, closed", { 20, 20 }, true, true, -1 },
        { "inside, open: only near segments", { 20, 20 }, false, false, -1 },
        { "on the hypotenuse of an open line", { 50, 50 }, false, true, 1 },
        { "outside, beyond the hypotenuse", { 70, 70 }, true, false, -1 },
        { "outside the bounds", { 200, 200 }, true, false, -1 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The edge is reset on each row, so one row's edge cannot carry into the next row's check.
        int edge = -1;
        EXPECT_EQ(hit_test_polygon(around(row.at.x, row.at.y), 3, kTriangle, bounds, Point { 1, 1 },
                      row.closed, &edge),
            row.hit);
        EXPECT_EQ(edge, row.edge);
    }
}

TEST(HitTest, Geometry)
{
    EXPECT_EQ(dist_points(0, 0, 3, 4), 5);
    EXPECT_EQ(dist_points(-100000, 0, 100000, 0), 200000); // the square passes 32 bits
    int64_t dx2 = 0;
    // From (1,1) to (4,5), dx 3 and dy 4 give 9 + 16 = 25, and the squared x difference, 9, comes
    // back through the pointer.
    EXPECT_EQ(dist_points_squared(1, 1, 4, 5, &dx2), 25);
    EXPECT_EQ(dx2, 9);
    static const struct {
        const char* name;
        int32_t x1, y1, x2, y2, x, y;
        Point foot;
    } kRows[] = {
        { "horizontal", 0, 5, 10, 5, 3, 9, { 3, 5 } },
        { "vertical", 4, 0, 4, 10, 9, 3, { 4, 3 } },
        { "diagonal", 0, 0, 10, 10, 10, 0, { 5, 5 } },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // This checks the foot of the perpendicular from (x, y): projecting (10, 0) onto the line
        // y = x lands at (5, 5).
        EXPECT_EQ(point_project_on_line(row.x1, row.y1, row.x2, row.y2, row.x, row.y), row.foot);
    }
    Rect r { 1, 2, 3, 4 };
    // The offset shifts both corners by (10, 20), and move_to then puts the top-left corner at (0,
    // 0) while keeping the 2 by 2 size.
    crect_offset(&r, 10, 20);
    EXPECT_EQ(r, (Rect { 11, 22, 13, 24 }));
    crect_move_to(&r, 0, 0);
    EXPECT_EQ(r, (Rect { 0, 0, 2, 2 }));
}

} // namespace
