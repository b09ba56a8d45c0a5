/*
 * Checks device contexts of windows and of memory canvases: how window styles, visibility and
 * parents limit where drawing lands, how brushes and DC handles are freed or refused, and how a
 * DC's saved state, mapping modes and clip regions behave. The first fixture builds a 400 x 300
 * top window before each test, so child windows can be laid out under it. The second fixture works
 * on Canvas bitmaps from the gdi test support, and then on the headless screen started at several
 * depths. Pixels are compared as 0x00RRGGBB, while drawing calls take COLORREFs built by rgb or
 * ref.
 */
#include "platform/gdi/dc.h"
#include "platform/kernel/error.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

// Pixels are read back as 0x00RRGGBB, so these equal what rgb(255, 0, 0) and rgb(0, 255, 0) fill
// with.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

class DcTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Every test's windows hang under this top window, and the pump follows creation so that
        // later draws and reads see it settled.
        top = make_top("T", Rect { 0, 0, 400, 300 });
        pump();
    }
    WindowHandle top;
};

TEST_F(DcTest, ClipChildrenKeepsAParentFromDrawingOverItsChildren)
{
    // Each case pairs a parent style with the pixel the child must show after the parent has
    // filled over it.
    struct ClipCase {
        const char* name;
        uint32_t parent_style;
        uint32_t child_pixel;
    };
    const ClipCase cases[] = {
        { "parent clips its children", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, kGreen },
        { "parent draws over them", WS_CHILD | WS_VISIBLE, kRed },
    };
    // The parent is destroyed at the end of each case, so both cases start from the same bare top
    // window.
    for (const ClipCase& c : cases) {
        SCOPED_TRACE(c.name);
        WindowHandle parent = make_child("P", top, Rect { 10, 10, 210, 110 }, 1, c.parent_style);
        WindowHandle child = make_child("C", parent, Rect { 10, 10, 60, 60 }, 2);
        pump();
        // The child is filled first and the parent second. Only WS_CLIPCHILDREN keeps the red fill
        // out of the child's area, so (5, 5) stays green in the first case and turns red in the
        // second.
        fill_client(child, rgb(0, 255, 0));
        fill_client(parent, rgb(255, 0, 0));
        EXPECT_EQ(client_pixel(child, 5, 5), c.child_pixel);
        // Parent point (100, 80) lies outside the child's 10..60 box, so it is red whatever the
        // style.
        EXPECT_EQ(client_pixel(parent, 100, 80), kRed);
        destroy_window(parent);
    }
}

TEST_F(DcTest, ClipSiblingsKeepsAWindowOutOfTheSiblingsInFront)
{
    WindowHandle front = make_child(
        "A", top, Rect { 10, 10, 110, 110 }, 1, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    WindowHandle back = make_child(
        "B", top, Rect { 60, 60, 160, 160 }, 2, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    pump();
    // A covers 10..110 and B covers 60..160 in the top window, so they overlap in 60..110 on both
    // axes.
    fill_client(front, rgb(0, 255, 0));
    fill_client(back, rgb(255, 0, 0)); // B is behind A: children are linked in creation order
    // Front's (90, 90) is (100, 100) in the top window, inside the overlap, so green here shows
    // that B's later fill was clipped out of A. Back's (80, 80) is (140, 140), past A's right edge
    // of 110, so it shows B's own red.
    EXPECT_EQ(client_pixel(front, 90, 90), kGreen);
    EXPECT_EQ(client_pixel(back, 80, 80), kRed);
}

TEST_F(DcTest, DrawingStaysInsideTheWindowAndItsParents)
{
    // The child reaches 50 pixels beyond the top window's right and bottom edges, so only what the
    // top client leaves after x 350 and y 200 can show.
    WindowHandle child = make_child("C", top, Rect { 350, 200, 450, 300 }, 1); // pokes out of T
    pump();
    fill_client(top, rgb(0, 255, 0));
    fill_client(child, rgb(255, 0, 0));
    Rect box;
    DcHandle dc = get_dc(child);
    EXPECT_EQ(get_clip_box(dc, box), SIMPLEREGION);
    release_dc(child, dc);
    Rect client;
    // The client size is read rather than assumed to be 400 x 300. The expected clip box, in the
    // child's own coordinates, is that client less the child's offset.
    get_client_rect(top, client);
    EXPECT_EQ(box, (Rect { 0, 0, client.right - 350, client.bottom - 200 }));
    // (349, 199) is just left of and above the child, so the child's red fill must not reach it.
    EXPECT_EQ(client_pixel(top, 349, 199), kGreen);
}

TEST_F(DcTest, ExtremeRectanglesFillWhatShowsWithoutOverflow)
{
    WindowHandle child = make_child("C", top, Rect { 10, 10, 60, 60 }, 1);
    pump();
    DcHandle dc = get_dc(child);
    // The widest possible rectangle is cut to the child's 50 x 50 client, and the fill still
    // reports success.
    EXPECT_EQ(fill_rect(dc, Rect { INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX },
                  get_stock_object(BLACK_BRUSH)),
        1);
    release_dc(child, dc);
    // Both corners of the 50 x 50 client turn black.
    EXPECT_EQ(client_pixel(child, 0, 0), 0u);
    EXPECT_EQ(client_pixel(child, 49, 49), 0u);
    EXPECT_EQ(client_pixel(top, 5, 5), 0xFFFFFFu); // the parent around it is untouched
    Rect everything { INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX };
    // Invalidating the same huge rectangle leaves an update region bounded by the client, 0, 0,
    // 50, 50. Validating it empties the region, so get_update_rect then reports nothing.
    invalidate_rect(child, &everything, true);
    Rect bounds;
    get_update_rect(child, &bounds, false);
    EXPECT_EQ(bounds, (Rect { 0, 0, 50, 50 }));
    validate_rect(child, &everything);
    EXPECT_FALSE(get_update_rect(child, nullptr, false));
    // The round trip through screen coordinates must give back the same extreme point.
    Point far { INT32_MAX, INT32_MIN };
    EXPECT_TRUE(client_to_screen(child, far)); // wraps like Win32 rather than overflowing
    EXPECT_TRUE(screen_to_client(child, far));
    EXPECT_EQ(far, (Point { INT32_MAX, INT32_MIN }));
}

TEST_F(DcTest, AHiddenWindowDrawsNothing)
{
    // The style is WS_CHILD without WS_VISIBLE and there is no pump, so the child stays hidden
    // over the area 10..60 of the top window.
    WindowHandle child = make_child("C", top, Rect { 10, 10, 60, 60 }, 1, WS_CHILD);
    fill_client(top, rgb(0, 255, 0));
    DcHandle dc = get_dc(child);
    Rect box;
    // A hidden window's DC has an empty clip, so the black fill leaves (20, 20) green, even though
    // that point lies inside the child's box.
    EXPECT_EQ(get_clip_box(dc, box), NULLREGION);
    fill_rect(dc, Rect { 0, 0, 50, 50 }, get_stock_object(BLACK_BRUSH));
    release_dc(child, dc);
    EXPECT_EQ(client_pixel(top, 20, 20), kGreen);
}

TEST_F(DcTest, BrushesStockObjectsAndSystemColours)
{
    // rgb(1, 2, 3) must come out as pixel 0x010203.
    GdiObject brush = create_solid_brush(rgb(1, 2, 3));
    uint32_t pixel = 0;
    ASSERT_TRUE(dc_brush_pixel(brush, pixel));
    EXPECT_EQ(pixel, 0x010203u); // COLORREF 0x00BBGGRR becomes 0x00RRGGBB
    // The first delete frees the brush. The second sees a dead handle, fails and sets
    // ERROR_INVALID_HANDLE.
    EXPECT_TRUE(delete_object(brush));
    EXPECT_FALSE(delete_object(brush));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);

    // The stock brush survives delete_object: the call reports success, yet the brush still yields
    // white.
    GdiObject white = get_stock_object(WHITE_BRUSH);
    EXPECT_TRUE(delete_object(white)); // answered true, yet it stays
    ASSERT_TRUE(dc_brush_pixel(white, pixel));
    EXPECT_EQ(pixel, 0xFFFFFFu);
    // NULL_BRUSH yields no pixel, and index 99 names no stock object.
    EXPECT_FALSE(dc_brush_pixel(get_stock_object(NULL_BRUSH), pixel));
    EXPECT_FALSE(get_stock_object(99));

    // A brush value of a system colour index plus one stands for that system colour, so it yields
    // the current active caption colour.
    ASSERT_TRUE(dc_brush_pixel(GdiObject(uint32_t(COLOR_ACTIVECAPTION + 1)), pixel));
    EXPECT_EQ(pixel, pixel_from_colorref(get_sys_color(COLOR_ACTIVECAPTION)));
    // The COLOR_BTNFACE brush yields light grey 0xC0C0C0.
    ASSERT_TRUE(dc_brush_pixel(get_sys_color_brush(COLOR_BTNFACE), pixel));
    EXPECT_EQ(pixel, 0xC0C0C0u);
    // A DC handle that was never handed out makes fill_rect fail with 0.
    EXPECT_EQ(fill_rect(DcHandle(12345), Rect { 0, 0, 1, 1 }, white), 0);
}

TEST_F(DcTest, ReleasingTwiceOrWithTheWrongWindowFails)
{
    // window_from_dc maps the DC back to the window it came from.
    DcHandle dc = get_dc(top);
    EXPECT_EQ(window_from_dc(dc), top);
    // A release through a window other than the owner fails and leaves the DC held. The right
    // release still returns 1, and a second release returns 0.
    EXPECT_EQ(release_dc(WindowHandle(1234567), dc), 0);
    EXPECT_EQ(release_dc(top, dc), 1);
    EXPECT_EQ(release_dc(top, dc), 0);
}

} // namespace

#include "gdi_test_support.h"
#include "platform/backend/headless.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"

namespace {

using namespace gditest;

class DcStateTest : public GdiTest { };

TEST_F(DcStateTest, SaveAndRestoreBringBackEveryAttribute)
{
    // The state set before the first save is what restore_dc(dc, first) must bring back.
    Canvas canvas(8, 8);
    DcHandle dc = canvas.dc;
    set_text_color(dc, ref(0x112233));
    set_rop2(dc, R2_XORPEN);
    set_window_org_ex(dc, 3, 4, nullptr);
    intersect_clip_rect(dc, 3, 4, 5, 6);
    // Save levels count from 1, and each save pushes the DC's whole state.
    int first = save_dc(dc);
    EXPECT_EQ(first, 1);
    // set_text_color returns the previous colour, which confirms the value in force at the first
    // save.
    EXPECT_EQ(set_text_color(dc, ref(0x445566)), ref(0x112233));
    set_bk_mode(dc, TRANSPARENT);
    set_rop2(dc, R2_NOT);
    set_window_org_ex(dc, 0, 0, nullptr);
    // Selecting a null region removes the clip that the first saved state had.
    select_clip_rgn(dc, GdiObject {});
    EXPECT_EQ(save_dc(dc), 2);
    set_stretch_blt_mode(dc, COLORONCOLOR);
    // Restoring -1 pops only the newest save, level 2. The stretch mode set after that save
    // returns to the default BLACKONWHITE, while the text colour set before it stays 0x445566.
    EXPECT_TRUE(restore_dc(dc, -1));
    EXPECT_EQ(get_stretch_blt_mode(dc), BLACKONWHITE);
    EXPECT_EQ(get_text_color(dc), ref(0x445566));
    // Restoring level 1 brings back every attribute set before the first save, including the
    // window origin and the clip box in logical coordinates.
    EXPECT_TRUE(restore_dc(dc, first));
    EXPECT_EQ(get_text_color(dc), ref(0x112233));
    EXPECT_EQ(get_bk_mode(dc), OPAQUE);
    EXPECT_EQ(get_rop2(dc), R2_XORPEN);
    Point origin;
    get_window_org_ex(dc, origin);
    EXPECT_EQ(origin, (Point { 3, 4 }));
    Rect box;
    EXPECT_EQ(get_clip_box(dc, box), SIMPLEREGION);
    EXPECT_EQ(box, (Rect { 3, 4, 5, 6 }));
    EXPECT_FALSE(restore_dc(dc, 1)); // that level is gone
    // With both levels used up, a relative restore has nothing left to pop.
    EXPECT_FALSE(restore_dc(dc, -1));
    // Out-of-range values are refused with 0: ROP2 code 0 and background mode 3. An unknown DC
    // makes set_text_color return CLR_INVALID.
    EXPECT_EQ(set_rop2(dc, 0), 0);
    EXPECT_EQ(set_bk_mode(dc, 3), 0);
    EXPECT_EQ(set_text_color(DcHandle(99), 0), CLR_INVALID);
}

TEST_F(DcStateTest, MappingModesScaleAndRoundToTheNearestPixel)
{
    Canvas canvas(8, 8);
    DcHandle dc = canvas.dc;
    EXPECT_TRUE(set_window_ext_ex(dc, 3, 3, nullptr)); // ignored in MM_TEXT
    Size extent;
    get_window_ext_ex(dc, extent);
    // In MM_TEXT the window extent stays 1 x 1.
    EXPECT_EQ(extent, (Size { 1, 1 }));
    // set_map_mode returns the mode it replaces.
    EXPECT_EQ(set_map_mode(dc, MM_ANISOTROPIC), MM_TEXT);
    // From here, device = 10 + logical * 2 / extent, with x divided by 3 and y by -2, so y runs
    // up. For example, (3, 2) gives x = 10 + 6/3 = 12 and y = 10 - 2 = 8.
    set_window_ext_ex(dc, 3, -2, nullptr);
    set_viewport_ext_ex(dc, 2, 2, nullptr);
    set_viewport_org_ex(dc, 10, 10, nullptr);
    // A zero viewport extent is refused and the 2 x 2 extent stays, which the cases below rely on.
    EXPECT_FALSE(set_viewport_ext_ex(dc, 0, 1, nullptr));
    struct MapCase {
        Point logical, device;
    };
    // For (-1, 1), x is 10 - 2/3, which rounds to 9, and y is 10 - 1 = 9.
    static const MapCase cases[] = {
        { { 0, 0 }, { 10, 10 } }, { { 3, 2 }, { 12, 8 } }, // y runs up
        { { 1, 0 }, { 11, 10 } }, // 2/3 rounds to 1
        { { -1, 1 }, { 9, 9 } }, // halves round away from zero
        { { -2, 0 }, { 9, 10 } }, // -4/3 rounds to -1
    };
    for (const MapCase& c : cases) {
        Point p = c.logical;
        lp_to_dp(dc, &p, 1);
        EXPECT_EQ(p, c.device) << c.logical.x << "," << c.logical.y;
    }
    Point back { 12, 8 };
    // dp_to_lp inverts the mapping exactly for (12, 8).
    dp_to_lp(dc, &back, 1);
    EXPECT_EQ(back, (Point { 3, 2 }));
    Point far { INT32_MAX, INT32_MIN };
    // Scaling this point would leave 32 bits. Both coordinates come out as 1 << 28, with y
    // positive because the negative window extent flips INT32_MIN.
    lp_to_dp(dc, &far, 1);
    EXPECT_EQ(far, (Point { 1 << 28, 1 << 28 })); // kept within bounds, never wrapped
    // Going back to MM_TEXT resets the viewport extent to 1 x 1, and mode value 4 is refused with
    // 0.
    EXPECT_EQ(set_map_mode(dc, MM_TEXT), MM_ANISOTROPIC);
    get_viewport_ext_ex(dc, extent);
    EXPECT_EQ(extent, (Size { 1, 1 }));
    EXPECT_EQ(set_map_mode(dc, 4), 0);
}

// A solid fill through a clip of one rectangle takes a shorter way than other clips and paints;
// at every depth it must leave the pixels that a clip of two bands and a patterned paint leave.
TEST_F(DcStateTest, FillsThroughOneClipRectangleOrManyPaintTheSamePixels)
{
    // The whole comparison runs once at each listed depth.
    static const int kDepths[] = { 1, 4, 8, 16, 24, 32 };
    const Rect fill { 2, 3, 37, 17 };
    // Both clip rectangles lie inside the fill, so the fill's own edges never cut them.
    const Rect upper { 20, 4, 33, 9 }, corner { 5, 12, 8, 15 };
    uint8_t black_rows[16] = {}; // an 8 x 8 pattern of 0 bits: the text colour everywhere
    // The pattern is 8 x 8 at 1 bit per pixel, 2 bytes per row, all zero.
    GdiObject pattern_bitmap = create_bitmap(8, 8, 1, 1, black_rows, sizeof black_rows);
    for (int depth : kDepths) {
        SCOPED_TRACE(depth);
        Canvas by_rects(40, 20, depth), by_bands(40, 20, depth), patterned(40, 20, depth);
        GdiObject solid = create_solid_brush(ref(kBlack));
        GdiObject pattern = create_pattern_brush(pattern_bitmap);
        GdiObject bands = create_rect_rgn_indirect(upper);
        GdiObject part = create_rect_rgn_indirect(corner);
        // ORing corner into upper leaves a region of two separate pieces, which is reported as
        // COMPLEXREGION.
        EXPECT_EQ(combine_rgn(bands, bands, part, RGN_OR), COMPLEXREGION);
        EXPECT_EQ(select_clip_rgn(by_bands.dc, bands), COMPLEXREGION);
        EXPECT_EQ(select_clip_rgn(patterned.dc, bands), COMPLEXREGION);
        fill_rect(by_bands.dc, fill, solid);
        fill_rect(patterned.dc, fill, pattern);
        // by_rects gets the same pixels the slow way: one selected rectangle at a time and two
        // fills, with part reshaped and selected again for each.
        for (const Rect& one : { upper, corner }) {
            set_rect_rgn(part, one.left, one.top, one.right, one.bottom);
            EXPECT_EQ(select_clip_rgn(by_rects.dc, part), SIMPLEREGION);
            fill_rect(by_rects.dc, fill, solid);
        }
        // The expected pixel is black exactly inside upper or corner and white, the colour a fresh
        // canvas starts with, everywhere else. ASSERT stops at the first bad pixel.
        int inked = 0;
        for (int32_t y = 0; y < 20; y++) {
            for (int32_t x = 0; x < 40; x++) {
                uint32_t want
                    = pt_in_rect(upper, Point { x, y }) || pt_in_rect(corner, Point { x, y })
                    ? kBlack
                    : kWhite;
                inked += want == kBlack;
                ASSERT_EQ(by_rects.at(x, y), want) << x << "," << y;
                ASSERT_EQ(by_bands.at(x, y), want) << x << "," << y;
                ASSERT_EQ(patterned.at(x, y), want) << x << "," << y;
            }
        }
        // upper is 13 x 5 = 65 pixels and corner is 3 x 3 = 9, which makes 74 in all.
        EXPECT_EQ(inked, 13 * 5 + 3 * 3);
        delete_object(solid);
        delete_object(pattern);
        delete_object(bands);
        delete_object(part);
    }
    delete_object(pattern_bitmap);
}

TEST_F(DcStateTest, ClipCallsWorkInLogicalCoordinates)
{
    Canvas canvas(20, 20);
    DcHandle dc = canvas.dc;
    // With the window origin at (100, 100), logical (100, 100) is the canvas's top-left pixel, so
    // the 20 x 20 surface spans 100..120 logically.
    set_window_org_ex(dc, 100, 100, nullptr);
    Rect box;
    EXPECT_EQ(get_clip_box(dc, box), SIMPLEREGION);
    EXPECT_EQ(box, (Rect { 100, 100, 120, 120 }));
    // Excluding the band x 105..110 splits the clip into two pieces.
    EXPECT_EQ(exclude_clip_rect(dc, 105, 100, 110, 120), COMPLEXREGION);
    EXPECT_FALSE(pt_visible(dc, 107, 110));
    EXPECT_TRUE(pt_visible(dc, 104, 110));
    // Column 110 of the first rectangle lies outside the excluded band, so that rectangle is
    // partly visible. The second rectangle is exactly the band and is wholly hidden.
    EXPECT_TRUE(rect_visible(dc, Rect { 106, 100, 111, 101 }));
    EXPECT_FALSE(rect_visible(dc, Rect { 105, 100, 110, 120 }));
    // Intersecting with 100..108 x 100..105 keeps only the left piece, because 105..108 was
    // already excluded. The result is a single 5 x 5 box.
    EXPECT_EQ(intersect_clip_rect(dc, 100, 100, 108, 105), SIMPLEREGION);
    get_clip_box(dc, box);
    EXPECT_EQ(box, (Rect { 100, 100, 105, 105 }));
    // Moving the clip 10 logical units right puts it at 110..115 logically, which is device
    // 10..15.
    EXPECT_EQ(offset_clip_rgn(dc, 10, 0), SIMPLEREGION);
    GdiObject copy = create_rect_rgn(0, 0, 0, 0);
    EXPECT_EQ(get_clip_rgn(dc, copy), 1);
    Rect device;
    get_rgn_box(copy, device);
    EXPECT_EQ(device, (Rect { 10, 0, 15, 5 })); // clip regions are in device coordinates
    // The blit covers the whole surface, but only the 5 x 5 clip turns black.
    pat_blt(dc, 100, 100, 20, 20, BLACKNESS);
    EXPECT_EQ(canvas.count(kBlack), 25);
    // XOR of the clip with an equal region leaves nothing.
    EXPECT_EQ(ext_select_clip_rgn(dc, copy, RGN_XOR), NULLREGION);
    // A null region removes the clip: the box becomes the whole surface again, and get_clip_rgn
    // returns 0 for no clip region.
    EXPECT_EQ(select_clip_rgn(dc, GdiObject {}), SIMPLEREGION);
    EXPECT_EQ(get_clip_rgn(dc, copy), 0);
    // A pen is not a region and is refused.
    EXPECT_EQ(select_clip_rgn(dc, get_stock_object(BLACK_PEN)), REGION_ERROR);
    delete_object(copy);
}

TEST_F(DcStateTest, SelectingAClipRectangleIsSelectingItsRegion)
{
    // The rectangles are a box inside the 12 x 10 canvas, one that sticks past its edges, an empty
    // one and one wholly off it.
    static const Rect kRects[]
        = { { 3, 2, 9, 7 }, { -4, 5, 30, 40 }, { 6, 6, 6, 9 }, { 50, 50, 60, 60 } };
    for (const Rect& rect : kRects) {
        SCOPED_TRACE(testing::Message()
            << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom);
        Canvas by_region(12, 10), by_rect(12, 10);
        GdiObject region = create_rect_rgn_indirect(rect);
        select_clip_rgn(by_region.dc, region);
        ASSERT_TRUE(select_clip_rect(by_rect.dc, rect));
        GdiObject selected = create_rect_rgn(0, 0, 0, 0);
        EXPECT_EQ(get_clip_rgn(by_rect.dc, selected), 1);
        EXPECT_TRUE(equal_rgn(selected, region));
        Rect box_a, box_b;
        // The region type and the box must both agree.
        EXPECT_EQ(get_clip_box(by_rect.dc, box_b), get_clip_box(by_region.dc, box_a));
        EXPECT_EQ(box_b, box_a);
        // Painting both whole canvases black shows that the two clips let the same pixels through,
        // row by row.
        pat_blt(by_region.dc, 0, 0, 12, 10, BLACKNESS);
        pat_blt(by_rect.dc, 0, 0, 12, 10, BLACKNESS);
        for (int32_t y = 0; y < 10; y++)
            EXPECT_EQ(by_rect.row(y, 0, 12), by_region.row(y, 0, 12)) << y;
        delete_object(selected);
        delete_object(region);
    }
    // An unknown DC handle fails.
    EXPECT_FALSE(select_clip_rect(DcHandle(7), Rect { 0, 0, 1, 1 }));
}

// The one-look-up call selects what reading the window origin and selecting the moved rectangle
// selects, also over the rectangle a previous call left (its storage is reused) and after an
// empty one.
TEST_F(DcStateTest, SelectingAClipRectangleAtTheWindowOriginMovesItByTheOrigin)
{
    static const Point kOrigins[] = { { 0, 0 }, { 5, -3 }, { -20, 40 } };
    static const Rect kRects[]
        = { { 3, 2, 9, 7 }, { -4, 5, 30, 40 }, { 6, 6, 6, 9 }, { 1, 1, 4, 4 } };
    // One canvas per origin is reused across all rectangles, so each call replaces the clip the
    // previous rectangle left, the empty one included.
    for (const Point& origin : kOrigins) {
        Canvas at_origin(12, 10), moved(12, 10);
        set_window_org_ex(at_origin.dc, origin.x, origin.y, nullptr);
        for (const Rect& rect : kRects) {
            SCOPED_TRACE(testing::Message()
                << origin.x << "," << origin.y << " " << rect.left << "," << rect.top << ","
                << rect.right << "," << rect.bottom);
            ASSERT_TRUE(select_clip_rect_at_window_org(at_origin.dc, rect));
            // Moving the rectangle by minus the origin gives the device rectangle that plain
            // select_clip_rect needs for the same clip. For example, origin (5, -3) turns (3, 2,
            // 9, 7) into (-2, 5, 4, 10).
            Rect device = rect;
            offset_rect(device, -origin.x, -origin.y);
            ASSERT_TRUE(select_clip_rect(moved.dc, device));
            GdiObject a = create_rect_rgn(0, 0, 0, 0), b = create_rect_rgn(0, 0, 0, 0);
            EXPECT_EQ(get_clip_rgn(at_origin.dc, a), 1);
            EXPECT_EQ(get_clip_rgn(moved.dc, b), 1);
            EXPECT_TRUE(equal_rgn(a, b));
            delete_object(a);
            delete_object(b);
        }
    }
    EXPECT_FALSE(select_clip_rect_at_window_org(DcHandle(7), Rect { 0, 0, 1, 1 }));
}

TEST_F(DcStateTest, TheScreenAndInformationContextsDescribeATrueColourDisplay)
{
    // A null window gives the screen DC. The information context reports the same capabilities but
    // refuses drawing.
    DcHandle screen = get_dc(WindowHandle {});
    DcHandle info = create_ic("DISPLAY");
    ASSERT_TRUE(screen && info);
    struct CapsCase {
        int index;
        int value;
    };
    static const CapsCase cases[] = {
        { BITSPIXEL, 32 },
        { PLANES, 1 },
        { HORZRES, 1024 },
        { VERTRES, 768 },
        { NUMCOLORS, -1 },
        { SIZEPALETTE, 0 },
        { LOGPIXELSX, 96 },
        { TECHNOLOGY, DT_RASDISPLAY },
    };
    for (const CapsCase& c : cases) {
        EXPECT_EQ(get_device_caps(screen, c.index), c.value) << c.index;
        EXPECT_EQ(get_device_caps(info, c.index), c.value) << c.index;
    }
    // The display is not palette based and can stretch DIBs.
    EXPECT_EQ(get_device_caps(screen, RASTERCAPS) & RC_PALETTE, 0);
    EXPECT_NE(get_device_caps(screen, RASTERCAPS) & RC_STRETCHDIB, 0);
    EXPECT_TRUE(pat_blt(screen, 0, 0, 10, 10, BLACKNESS)); // shows nothing, fails nothing
    // Drawing on an information context fails, and the screen DC yields no pixel to read.
    EXPECT_FALSE(pat_blt(info, 0, 0, 10, 10, BLACKNESS));
    EXPECT_EQ(get_pixel(screen, 0, 0), CLR_INVALID);
    // A PRINTER DC cannot be created.
    EXPECT_EQ(create_dc("PRINTER"), DcHandle {});
    // An information context is deleted, not released, so releasing it fails with 0. The screen DC
    // releases with 1 and afterwards answers 0 for BITSPIXEL.
    EXPECT_EQ(release_dc(WindowHandle {}, info), 0);
    EXPECT_TRUE(delete_dc(info));
    EXPECT_EQ(release_dc(WindowHandle {}, screen), 1);
    EXPECT_EQ(get_device_caps(screen, BITSPIXEL), 0);
}

// The depth of the headless screen decides what the screen reports about colours: at 8 bits
// it is a palette device with the static colours at the ends of its system palette.
struct DepthCase {
    int bits;
    bool palette;
    // size_palette is both SIZEPALETTE and the number of system palette entries read back.
    // reserved is NUMRESERVED, colours is NUMCOLORS and resolution is COLORRES.
    int size_palette, reserved, colours, resolution;
};
// Only the 8-bit row is a palette device, with 256 entries, 20 reserved, NUMCOLORS 20 and COLORRES
// 18. The 1 and 4 bit rows report 2 and 16 colours, and the deeper rows -1.
static const DepthCase kDepthCases[] = {
    { 1, false, 0, 0, 2, 24 },
    { 4, false, 0, 0, 16, 24 },
    { 8, true, 256, 20, 20, 18 },
    { 16, false, 0, 0, -1, 24 },
    { 32, false, 0, 0, -1, 24 },
};

TEST(DeviceCaps, ShallowScreensReportTheirColoursAndEightBitsIsAPaletteDevice)
{
    // Each depth starts its own headless backend and drops it with backend_set(nullptr) before the
    // next, so no screen state carries over.
    for (const DepthCase& c : kDepthCases) {
        SCOPED_TRACE(c.bits);
        HeadlessOptions options;
        options.bits_per_pixel = c.bits;
        std::string error;
        ASSERT_TRUE(headless_start_with(options, {}, error)) << error;
        DcHandle screen = get_dc(WindowHandle {});
        EXPECT_EQ(get_device_caps(screen, RASTERCAPS) & RC_PALETTE, c.palette ? RC_PALETTE : 0);
        EXPECT_EQ(get_device_caps(screen, SIZEPALETTE), c.size_palette);
        EXPECT_EQ(get_device_caps(screen, NUMRESERVED), c.reserved);
        EXPECT_EQ(get_device_caps(screen, NUMCOLORS), c.colours);
        EXPECT_EQ(get_device_caps(screen, COLORRES), c.resolution);
        std::vector<PaletteEntry> system(256);
        // A screen that is not palette based returns no entries.
        uint32_t got = get_system_palette_entries(screen, 0, 256, system.data());
        EXPECT_EQ(got, uint32_t(c.size_palette));
        if (c.palette) {
            EXPECT_EQ(system[0], (PaletteEntry { 0, 0, 0, 0 })); // black first
            EXPECT_EQ(system[1], (PaletteEntry { 128, 0, 0, 0 })); // dark red
            EXPECT_EQ(system[128], (PaletteEntry { 0, 0, 0, 0 })); // nothing realised here
            EXPECT_EQ(system[255], (PaletteEntry { 255, 255, 255, 0 })); // white last
        }
        release_dc(WindowHandle {}, screen);
        backend_set(nullptr);
    }
    clock_use_real();
}

} // namespace
