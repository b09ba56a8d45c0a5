/*
 * Checks region arithmetic against sets of pixels: random regions combined in every mode must stay
 * banded and contain exactly the pixels that the mode's boolean rule gives. The single-rectangle
 * cut is compared with the same result reached by two band-walked differences. The Win32-style
 * object calls are checked for the kind codes, boxes, point and rectangle tests and error results
 * they return. Polygon and elliptic regions are checked against diamonds and a drawn ellipse.
 * Fixed seeds make every random round repeat on each run.
 */
#include "gdi_test_support.h"
#include "platform/gdi/region.h"
#include "platform/gdi/shape.h"

#include <random>

namespace {

using namespace gditest;

class RegionTest : public GdiTest { };

// Banded: sorted by top then left, one band's rectangles share top and bottom, bands and
// neighbours within a band neither overlap nor touch.
bool banded(const Region& region)
{
    const std::vector<Rect>& r = region.rects;
    for (size_t i = 0; i < r.size(); i++) {
        // An empty rectangle fails the check; a region with no rectangles passes.
        if (is_rect_empty(r[i]))
            return false;
        if (i == 0)
            continue;
        // A rectangle belongs to the previous one's band only when it shares its top.
        bool same_band = r[i].top == r[i - 1].top;
        // Within a band each rectangle must start right of the previous one's right edge, so
        // touching neighbours with equal edges fail, and the band stays sorted by left.
        if (same_band && (r[i].bottom != r[i - 1].bottom || r[i].left <= r[i - 1].right))
            return false;
        // A new band may start at the previous band's bottom but not above it; comparing with the
        // band's last rectangle is enough, since that whole band shares its bottom.
        if (!same_band && r[i].top < r[i - 1].bottom)
            return false;
    }
    return true;
}

TEST_F(RegionTest, CombiningAgreesWithSetsOfPixels)
{
    std::mt19937 random(11);
    auto random_region = [&]() {
        std::vector<Rect> rects;
        // Up to four rectangles, each 1 to 8 pixels wide and high, lying within 0..27 on both
        // axes; zero rectangles gives an empty region.
        for (int i = 0, n = int(random() % 5); i < n; i++) {
            int32_t x = int32_t(random() % 20), y = int32_t(random() % 20);
            rects.push_back(
                Rect { x, y, x + 1 + int32_t(random() % 8), y + 1 + int32_t(random() % 8) });
        }
        return region_from_rects(rects);
    };
    static const int modes[] = { RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
    for (int round = 0; round < 200; round++) {
        Region a = random_region(), b = random_region();
        for (int mode : modes) {
            Region c = region_combine(a, b, mode);
            // Each mode's result must be banded as well as hold the right pixels.
            ASSERT_TRUE(banded(c));
            // The grid from -1 to 29 covers every rectangle with a border outside, so pixels no
            // region holds are checked too.
            for (int32_t y = -1; y < 30; y++) {
                for (int32_t x = -1; x < 30; x++) {
                    bool in_a = region_contains(a, Point { x, y }),
                         in_b = region_contains(b, Point { x, y });
                    // RGN_COPY keeps a alone.
                    bool want = mode == RGN_AND ? in_a && in_b
                        : mode == RGN_OR        ? in_a || in_b
                        : mode == RGN_XOR       ? in_a != in_b
                        : mode == RGN_DIFF      ? in_a && !in_b
                                                : in_a;
                    ASSERT_EQ(region_contains(c, Point { x, y }), want)
                        << "mode " << mode << " at " << x << "," << y;
                }
            }
        }
    }
}

// Cutting to one rectangle takes a shorter way than the band walk of the other modes; it must
// give the same rectangles, bands joined again where the cut made them alike.
TEST_F(RegionTest, CuttingToOneRectangleGivesTheBandWalksRectangles)
{
    std::mt19937 random(5);
    for (int round = 0; round < 500; round++) {
        std::vector<Rect> rects;
        for (int i = 0, n = int(random() % 6); i < n; i++) {
            int32_t x = int32_t(random() % 20), y = int32_t(random() % 20);
            rects.push_back(
                Rect { x, y, x + 1 + int32_t(random() % 10), y + 1 + int32_t(random() % 10) });
        }
        Region a = region_from_rects(rects);
        // The cut starts anywhere from -2 to 21 and is 0 to 11 wide and high, so it may be empty,
        // cross an edge of a, or miss it.
        int32_t x = int32_t(random() % 24) - 2, y = int32_t(random() % 24) - 2;
        Region cut = region_from_rect(
            Rect { x, y, x + int32_t(random() % 12), y + int32_t(random() % 12) });
        // a less what a holds outside the cut is a meet cut, worked out by two DIFF band walks.
        Region walked = region_combine(a, region_combine(a, cut, RGN_DIFF), RGN_DIFF);
        // Both argument orders must match, whichever side the single rectangle is on.
        ASSERT_EQ(region_combine(a, cut, RGN_AND), walked) << "round " << round;
        ASSERT_EQ(region_combine(cut, a, RGN_AND), walked) << "round " << round;
    }
    // Two bands: x 0..4 over rows 0..2 and x 0..8 over rows 2..4.
    Region ell = region_combine(
        region_from_rect(Rect { 0, 0, 4, 2 }), region_from_rect(Rect { 0, 2, 8, 4 }), RGN_OR);
    // Cutting to 0..4 makes both bands span x 0..4, so they must join into one rectangle and the
    // region is simple.
    Region joined = region_combine(ell, region_from_rect(Rect { 0, 0, 4, 4 }), RGN_AND);
    EXPECT_EQ(joined.rects, (std::vector<Rect> { Rect { 0, 0, 4, 4 } }));
    EXPECT_EQ(region_kind(joined), SIMPLEREGION);
}

TEST_F(RegionTest, RegionObjectsAnswerLikeWin32)
{
    GdiObject a = create_rect_rgn(10, 10, 0, 0); // sides in any order
    GdiObject b = create_rect_rgn(5, 5, 15, 15);
    GdiObject c = create_rect_rgn(0, 0, 1, 1);
    Rect box;
    EXPECT_EQ(get_rgn_box(a, box), SIMPLEREGION);
    EXPECT_EQ(box, (Rect { 0, 0, 10, 10 }));
    EXPECT_TRUE(pt_in_region(a, 0, 0));
    EXPECT_TRUE(pt_in_region(a, 9, 9));
    EXPECT_FALSE(pt_in_region(a, 10, 5)); // right and bottom are outside
    EXPECT_FALSE(pt_in_region(a, 5, 10));
    // Sharing a single pixel, (9, 9), is enough for rect_in_region.
    EXPECT_TRUE(rect_in_region(a, Rect { 9, 9, 20, 20 }));
    // Starting at the excluded right edge, this rectangle shares no pixel with a.
    EXPECT_FALSE(rect_in_region(a, Rect { 10, 0, 20, 20 }));

    // The union of two overlapping squares needs several rectangles, so it is complex, and its box
    // spans both.
    EXPECT_EQ(combine_rgn(c, a, b, RGN_OR), COMPLEXREGION);
    EXPECT_EQ(get_rgn_box(c, box), COMPLEXREGION);
    EXPECT_EQ(box, (Rect { 0, 0, 15, 15 }));
    // Their meet is the single square 5..10.
    EXPECT_EQ(combine_rgn(c, a, b, RGN_AND), SIMPLEREGION);
    // Moved by -5 it becomes 0..5, which differs from a at 0..10 until a is reset to 0..5.
    EXPECT_EQ(offset_rgn(c, -5, -5), SIMPLEREGION);
    EXPECT_TRUE(equal_rgn(c, a) == false);
    set_rect_rgn(a, 0, 0, 5, 5);
    EXPECT_TRUE(equal_rgn(c, a));
    EXPECT_EQ(combine_rgn(c, a, a, RGN_DIFF), NULLREGION);
    // RGN_COPY reads only the first source, so a null second is accepted; RGN_OR needs both and
    // fails.
    EXPECT_EQ(combine_rgn(c, b, GdiObject {}, RGN_COPY), SIMPLEREGION);
    EXPECT_EQ(combine_rgn(c, b, GdiObject {}, RGN_OR), REGION_ERROR);
    // Mode 9 is none of the combine modes.
    EXPECT_EQ(combine_rgn(c, b, b, 9), REGION_ERROR);
    // A brush is not a region, so asking for its box fails.
    EXPECT_EQ(get_rgn_box(get_stock_object(WHITE_BRUSH), box), REGION_ERROR);
    // c holds b's 5..15, so moving it by 2^29 gives a left of 2^29 + 5.
    EXPECT_EQ(offset_rgn(c, 1 << 29, 0), SIMPLEREGION);
    get_rgn_box(c, box);
    EXPECT_EQ(box.left, (1 << 29) + 5);
    // Adding INT32_MAX carries both sides past the limit, and the rectangle left between them is
    // empty.
    EXPECT_EQ(offset_rgn(c, INT32_MAX, 0), NULLREGION); // cut at the limit, never wrapped round
    for (GdiObject r : { a, b, c })
        delete_object(r);
}

TEST_F(RegionTest, PolygonAndEllipseRegionsCoverWhatTheShapesFill)
{
    // The gauge's ring: a diamond of radius 10 less a diamond of radius 4.
    const Point outer[] = { { 20, 10 }, { 30, 20 }, { 20, 30 }, { 10, 20 } };
    const Point inner[] = { { 20, 16 }, { 24, 20 }, { 20, 24 }, { 16, 20 } };
    GdiObject ring = create_polygon_rgn(outer, 4, ALTERNATE);
    GdiObject hole = create_polygon_rgn(inner, 4, WINDING);
    // The ring is its own destination.
    combine_rgn(ring, ring, hole, RGN_DIFF);
    // (20, 12) lies 8 from the centre by |dx| + |dy|, inside the outer diamond and outside the
    // hole; (20, 20) is in the hole, and (12, 12), at 16, is outside both.
    EXPECT_TRUE(pt_in_region(ring, 20, 12));
    EXPECT_FALSE(pt_in_region(ring, 20, 20));
    EXPECT_FALSE(pt_in_region(ring, 12, 12));
    // Fill mode 7 is neither ALTERNATE nor WINDING, so no region is made and a null object comes
    // back.
    EXPECT_EQ(create_polygon_rgn(outer, 4, 7), GdiObject {});

    // An elliptic region holds the pixels an ellipse with a pen covers.
    GdiObject round = create_elliptic_rgn(0, 0, 10, 10);
    // The spare columns and rows past the ellipse's right and bottom at 10 check that the region
    // holds nothing left unpainted outside it.
    Canvas canvas(12, 12);
    canvas.use(1, kBlack);
    ellipse(canvas.dc, 0, 0, 10, 10);
    // Every pixel of the canvas must be in the region exactly when the ellipse painted it black.
    for (int32_t y = 0; y < 12; y++)
        for (int32_t x = 0; x < 12; x++)
            EXPECT_EQ(pt_in_region(round, x, y), canvas.at(x, y) == kBlack) << x << "," << y;
    for (GdiObject r : { ring, hole, round })
        delete_object(r);
}

} // namespace
