/*
 * Tests bit-block transfers. On memory canvases it covers plain and clipped copies,
 * multi-rectangle copies, copies within one bitmap, monochrome and colour conversion, all 256 ROP3
 * codes, pattern brushes, stretch modes and mirroring, pattern fills, and clip regions. On windows
 * it checks that window DCs draw inside the client area and report changes to the display backend.
 * paint_numbered gives every pixel a value from its coordinates, so numbered(x, y) tells which
 * source pixel a copied pixel came from.
 */
#include "gdi_test_support.h"
#include "platform/backend/backend.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/mapping.h"
#include "platform/gdi/region.h"
#include "platform/gdi/rop.h"
#include "platform/gdi/shape.h"
#include "window_test_support.h"

#include <iterator>
#include <memory>

namespace {

using namespace gditest;

class BlitTest : public GdiTest { };

// Pixel x of row y gets a colour of its own.
void paint_numbered(Canvas& canvas, int32_t width, int32_t height)
{
    // x + 1 goes in the 0x010000 byte and y + 1 in the 0x000100 byte, so (2, 3) gives 0x030400;
    // the +1 keeps (0, 0) from being black. The two fields stay apart while x and y are below 255,
    // and the largest canvas painted here has 100 rows.
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            set_pixel(canvas.dc, x, y, ref(uint32_t(0x010000 * (x + 1) + 0x000100 * (y + 1))));
}

// Gives the same value paint_numbered writes, for use in expectations.
uint32_t numbered(int32_t x, int32_t y)
{
    return uint32_t(0x010000 * (x + 1) + 0x000100 * (y + 1));
}

TEST_F(BlitTest, CopiesLandExactlyAndStopAtTheSourcesEdges)
{
    Canvas source(8, 8), dest(16, 16);
    paint_numbered(source, 8, 8);
    // The 8 by 8 source lands on columns and rows 4 to 11; the pixels just outside on every side
    // stay white.
    ASSERT_TRUE(bit_blt(dest.dc, 4, 4, 8, 8, source.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dest.at(4, 4), numbered(0, 0));
    EXPECT_EQ(dest.at(11, 11), numbered(7, 7));
    EXPECT_EQ(dest.at(3, 4), kWhite);
    EXPECT_EQ(dest.at(12, 11), kWhite);
    EXPECT_EQ(dest.at(11, 12), kWhite);

    // Half the source rectangle lies outside the source: that half of the target stays.
    Canvas partial(16, 16);
    // The source rectangle spans columns 4 to 11 and rows -4 to 3. Only source columns 4 to 7 and
    // rows 0 to 3 exist, so only target columns 0 to 3 and rows 4 to 7 are written: (0, 4) takes
    // source (4, 0).
    bit_blt(partial.dc, 0, 0, 8, 8, source.dc, 4, -4, SRCCOPY);
    EXPECT_EQ(partial.at(0, 4), numbered(4, 0));
    EXPECT_EQ(partial.at(3, 7), numbered(7, 3));
    EXPECT_EQ(partial.at(4, 4), kWhite);
    EXPECT_EQ(partial.at(0, 3), kWhite);
}

// Plain copies between unclipped 32-bit bitmaps take a short road; with a clip that covers the
// whole bitmap the same copy takes the general one. Both must leave the same pixels, wherever
// the rectangles reach past either bitmap.
TEST_F(BlitTest, PlainCopiesAgreeWithTheGeneralRoad)
{
    struct Copy {
        int32_t x, y, width, height, sx, sy;
    };
    // Each row lists the target's x, y, width and height, then the source's x and y. The copies
    // reach past the target on each side, start the source at negative or far positions, copy a
    // single column, have zero width, or are larger than both bitmaps.
    static const Copy kCopies[] = {
        { 2, 3, 5, 4, 1, 1 },
        { -3, -2, 8, 8, 0, 0 },
        { 5, 5, 8, 8, 0, 0 },
        { 0, 0, 8, 8, -3, 4 },
        { 0, 0, 8, 8, 6, 6 },
        { 7, 0, 1, 8, 0, 7 },
        { 0, 0, 0, 5, 0, 0 },
        { 0, 0, 20, 20, -10, -10 },
    };
    Canvas source(8, 8);
    paint_numbered(source, 8, 8);
    for (const Copy& c : kCopies) {
        SCOPED_TRACE(std::to_string(c.x) + " " + std::to_string(c.y) + " " + std::to_string(c.sx));
        // The 10 by 9 targets are larger than the 8 by 8 source, so copies also run past the
        // source's edge.
        Canvas plain(10, 9), general(10, 9);
        // The region covers the whole 10 by 9 target, so selecting it clips nothing but sends the
        // second copy down the general road.
        GdiObject whole = create_rect_rgn(0, 0, 10, 9);
        ASSERT_NE(select_clip_rgn(general.dc, whole), 0);
        delete_object(whole);
        bit_blt(plain.dc, c.x, c.y, c.width, c.height, source.dc, c.sx, c.sy, SRCCOPY);
        bit_blt(general.dc, c.x, c.y, c.width, c.height, source.dc, c.sx, c.sy, SRCCOPY);
        for (int32_t y = 0; y < 9; y++)
            for (int32_t x = 0; x < 10; x++)
                ASSERT_EQ(plain.value(x, y), general.value(x, y)) << x << "," << y;
    }
}

// One call copying many rectangles between the same two DCs must leave what a bit_blt of each
// would, on the plain road and on the general one (a clip, a moved origin), with rectangles
// empty or reaching past either bitmap.
TEST_F(BlitTest, ManyRectanglesCopyAsOneCopyEachWould)
{
    // Rectangles are left, top, right, bottom. Some reach past both bitmaps, such as 6, 5, 12, 11,
    // and some start outside, such as -4, -1, 2, 3.
    static const Rect kRects[] = { { 0, 0, 3, 2 }, { 3, 0, 3, 4 }, { 6, 5, 12, 11 },
        { -4, -1, 2, 3 }, { 2, 6, 5, 9 }, { 5, 2, 7, 3 } };
    enum class Setup { plain, clipped, moved_origin };
    static const Setup kSetups[] = { Setup::plain, Setup::clipped, Setup::moved_origin };
    Canvas source(8, 8);
    paint_numbered(source, 8, 8);
    for (Setup setup : kSetups) {
        SCOPED_TRACE(int(setup));
        Canvas each(10, 9), many(10, 9);
        for (Canvas* canvas : { &each, &many }) {
            if (setup == Setup::clipped) {
                GdiObject part = create_rect_rgn(1, 1, 9, 7);
                ASSERT_NE(select_clip_rgn(canvas->dc, part), 0);
                delete_object(part);
            } else if (setup == Setup::moved_origin) {
                // Both canvases get the same window origin, so logical (x, y) lands at device (x -
                // 1, y + 1) on each.
                set_window_org_ex(canvas->dc, 1, -1, nullptr);
            }
        }
        // Each rectangle is read from and written to the same coordinates, which is what
        // copy_rects is compared against.
        for (const Rect& r : kRects)
            bit_blt(
                each.dc, r.left, r.top, r.width(), r.height(), source.dc, r.left, r.top, SRCCOPY);
        ASSERT_TRUE(copy_rects(many.dc, source.dc, kRects, std::size(kRects)));
        // An empty list succeeds and changes nothing.
        ASSERT_TRUE(copy_rects(many.dc, source.dc, nullptr, 0));
        for (int32_t y = 0; y < 9; y++)
            for (int32_t x = 0; x < 10; x++)
                ASSERT_EQ(each.value(x, y), many.value(x, y)) << x << "," << y;
    }
    // A null target DC makes copy_rects fail.
    EXPECT_FALSE(copy_rects(DcHandle {}, source.dc, kRects, 1));
}

TEST_F(BlitTest, OverlappingCopiesWithinOneBitmapReadTheOldPixels)
{
    struct Scroll {
        const char* name;
        int32_t dx, dy;
    };
    static const Scroll cases[]
        = { { "right", 1, 0 }, { "left", -1, 0 }, { "down", 0, 1 }, { "up", 0, -1 } };
    for (const Scroll& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(8, 8);
        paint_numbered(canvas, 8, 8);
        // The 6 by 6 block at (1, 1) moves one pixel onto itself. Row 3 must show the values from
        // before the move, which needs the copy to run away from the overlap; otherwise the first
        // copied pixel would repeat along the row.
        bit_blt(canvas.dc, 1 + c.dx, 1 + c.dy, 6, 6, canvas.dc, 1, 1, SRCCOPY);
        for (int32_t i = 1; i < 7; i++)
            EXPECT_EQ(canvas.at(i + c.dx, 3 + c.dy), numbered(i, 3)) << i;
    }
}

TEST_F(BlitTest, MonochromeAndColourConvertByTextAndBackgroundColours)
{
    // Monochrome to colour: 1 bits take the target's background colour, 0 bits its text colour.
    const uint8_t bits[] = { 0xA0, 0x00 };
    GdiObject mono_bits = create_bitmap(8, 1, 1, 1, bits, sizeof bits);
    DcHandle mono = create_compatible_dc(DcHandle {});
    GdiObject old = select_object(mono, mono_bits);
    Canvas colour(8, 1);
    set_text_color(colour.dc, ref(0xFF0000));
    set_bk_color(colour.dc, ref(0x0000FF));
    bit_blt(colour.dc, 0, 0, 8, 1, mono, 0, 0, SRCCOPY);
    EXPECT_EQ(colour.at(0, 0), 0x0000FFu);
    EXPECT_EQ(colour.at(1, 0), 0xFF0000u);
    EXPECT_EQ(colour.at(2, 0), 0x0000FFu);

    // Colour to monochrome: pixels of the source's background colour become 1, the rest 0.
    set_pixel(colour.dc, 3, 0, ref(0x00FF00));
    set_bk_color(colour.dc, ref(0x00FF00));
    Canvas back(8, 1, 1);
    bit_blt(back.dc, 0, 0, 8, 1, colour.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(back.row(0, 0, 8, kWhite), "...#....");

    // Monochrome to monochrome copies bits whatever the colours.
    set_text_color(back.dc, ref(0x00FF00));
    set_bk_color(back.dc, ref(0xFF0000));
    bit_blt(back.dc, 0, 0, 8, 1, mono, 0, 0, SRCCOPY);
    // The bits of 0xA0 land as they are, pixels 0 and 2, despite the text and background colours
    // just set.
    EXPECT_EQ(back.row(0, 0, 8, kWhite), "#.#.....");
    select_object(mono, old);
    delete_dc(mono);
    delete_object(mono_bits);
}

TEST_F(BlitTest, EveryRop3CodeCombinesPatternSourceAndDestination)
{
    // Between them the three values hold every combination of pattern, source and
    // destination bits, so each code's whole truth table shows.
    const uint32_t p = 0xF0CC33, s = 0xCCAA0F, d = 0xAAF055;
    Canvas source(1, 1);
    set_pixel(source.dc, 0, 0, ref(s));
    for (uint32_t index = 0; index < 256; index++) {
        Canvas dest(1, 1);
        set_pixel(dest.dc, 0, 0, ref(d));
        delete_object(select_object(dest.dc, create_solid_brush(ref(p))));
        // The ROP3 code sits in bits 16 to 23 of the raster operation, and the low word is left 0.
        // rop3_apply works out the expected pixel from the same code, and the mask keeps the 24
        // colour bits.
        ASSERT_TRUE(bit_blt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, index << 16));
        EXPECT_EQ(dest.at(0, 0), rop3_apply(uint8_t(index), p, s, d) & 0xFFFFFF)
            << std::hex << index;
    }
}

TEST_F(BlitTest, PatternSelectTakesTheSourceWhereThePatternIsSet)
{
    // The 0xCA0749 code of dissolve effects with an AA 55 checkerboard brush.
    uint8_t bits[16];
    // Even rows are 0xAA and odd rows 0x55, each followed by a pad byte, so 8 rows take 16 bytes.
    for (int i = 0; i < 8; i++)
        bits[i * 2] = (i & 1) ? 0x55 : 0xAA, bits[i * 2 + 1] = 0;
    GdiObject checker = create_bitmap(8, 8, 1, 1, bits, sizeof bits);
    Canvas source(8, 8), dest(8, 8);
    // The source is all black. Code 0xCA takes the source where the pattern bit is set and keeps
    // the white destination elsewhere.
    pat_blt(source.dc, 0, 0, 8, 8, BLACKNESS);
    delete_object(select_object(dest.dc, create_pattern_brush(checker)));
    ASSERT_TRUE(bit_blt(dest.dc, 0, 0, 8, 8, source.dc, 0, 0, 0x00CA0749));
    EXPECT_EQ(dest.row(0, 0, 8), "#.#.#.#.");
    EXPECT_EQ(dest.row(1, 0, 8), ".#.#.#.#");
    // Off the origin, the brush stays aligned to the plane's pixels, row by row.
    Canvas wide_source(16, 8), wide(16, 8);
    pat_blt(wide_source.dc, 0, 0, 16, 8, BLACKNESS);
    delete_object(select_object(wide.dc, create_pattern_brush(checker)));
    // The blit starts at (3, 5), but the pattern is indexed by the plane's own rows and columns
    // modulo 8. Row 5 therefore follows pattern row 5 and row 6 pattern row 6, while rows 4 and 7,
    // outside the blit, stay white.
    ASSERT_TRUE(bit_blt(wide.dc, 3, 5, 8, 2, wide_source.dc, 3, 5, 0x00CA0749));
    EXPECT_EQ(wide.row(4, 0, 16), "................");
    EXPECT_EQ(wide.row(5, 0, 16), "...#.#.#.#......");
    EXPECT_EQ(wide.row(6, 0, 16), "....#.#.#.#.....");
    EXPECT_EQ(wide.row(7, 0, 16), "................");
    delete_object(checker);
}

TEST_F(BlitTest, StretchModesDecideWhatShrinkingKeeps)
{
    struct ShrinkCase {
        int mode;
        uint32_t kept;
    };
    // Shrinking 4 by 4 to 1 by 1: BLACKONWHITE keeps the single black pixel, and the other modes
    // end up white.
    static const ShrinkCase cases[] = { { BLACKONWHITE, kBlack }, { WHITEONBLACK, kWhite },
        { COLORONCOLOR, kWhite }, { HALFTONE, kWhite } };
    Canvas source(4, 4);
    set_pixel(source.dc, 2, 2, 0); // one black pixel among white ones
    for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(c.mode);
        Canvas dest(1, 1);
        // The target starts opposite to the colour expected, so a pass cannot come from a pixel
        // the stretch left untouched.
        pat_blt(dest.dc, 0, 0, 1, 1, c.kept == kBlack ? WHITENESS : BLACKNESS);
        set_stretch_blt_mode(dest.dc, c.mode);
        stretch_blt(dest.dc, 0, 0, 1, 1, source.dc, 0, 0, 4, 4, SRCCOPY);
        EXPECT_EQ(dest.at(0, 0), c.kept);
    }
}

TEST_F(BlitTest, StretchingRepeatsPixelsAndOppositeSignsMirror)
{
    Canvas source(3, 100), dest(6, 300);
    paint_numbered(source, 3, 100);
    // Width doubles and height triples, so target x reads source x / 2 and target y reads source y
    // / 3. For example, (2, 0) reads column 1, and row 150 reads row 50.
    stretch_blt(dest.dc, 0, 0, 6, 300, source.dc, 0, 0, 3, 100, SRCCOPY);
    EXPECT_EQ(dest.at(0, 0), numbered(0, 0));
    EXPECT_EQ(dest.at(1, 0), numbered(0, 0));
    EXPECT_EQ(dest.at(2, 0), numbered(1, 0));
    EXPECT_EQ(dest.at(5, 299), numbered(2, 99));
    EXPECT_EQ(dest.at(0, 150), numbered(0, 50)); // the lower half starts at source row 50
    EXPECT_EQ(dest.at(0, 149), numbered(0, 49));

    Canvas mirrored(3, 1);
    // A negative target width from x = 3 writes columns 2 down to 0, mirroring the row. A negative
    // source height from row 3 reads rows 2 down to 0, turning the column upside down.
    stretch_blt(mirrored.dc, 3, 0, -3, 1, source.dc, 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(mirrored.at(0, 0), numbered(2, 0));
    EXPECT_EQ(mirrored.at(2, 0), numbered(0, 0));
    Canvas upside_down(1, 3);
    stretch_blt(upside_down.dc, 0, 0, 1, 3, source.dc, 0, 3, 1, -3, SRCCOPY);
    EXPECT_EQ(upside_down.at(0, 0), numbered(0, 2));
    EXPECT_EQ(upside_down.at(0, 2), numbered(0, 0));
}

TEST_F(BlitTest, PatternBlitsAndRectangleCallsPaintTheirRectangleOnly)
{
    struct PatCase {
        const char* name;
        int bits;
        uint32_t rop;
        uint32_t result;
    };
    // Canvases start white. DSTINVERT turns white to black, and PATINVERT with the red brush gives
    // 0xFF0000 XOR 0xFFFFFF = 0x00FFFF. The same effects are checked at 8, 4, 1 and 16 bits per
    // pixel.
    static const PatCase cases[] = {
        { "DSTINVERT", 32, DSTINVERT, kBlack },
        { "PATINVERT with red", 32, PATINVERT, 0x00FFFF },
        { "PATCOPY with red", 32, PATCOPY, 0xFF0000 },
        { "BLACKNESS on 8 bits", 8, BLACKNESS, kBlack },
        { "BLACKNESS on 1 bit", 1, BLACKNESS, kBlack },
        { "DSTINVERT on 4 bits", 4, DSTINVERT, kBlack },
        { "PATCOPY on 16 bits", 16, PATCOPY, 0xFF0000 },
    };
    for (const PatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 6, c.bits);
        EXPECT_EQ(canvas.at(5, 5), kWhite);
        delete_object(select_object(canvas.dc, create_solid_brush(ref(0xFF0000))));
        // The 4 by 4 rectangle from (1, 1) covers columns and rows 1 to 4, so (4, 4) is inside and
        // (5, 4) is outside.
        ASSERT_TRUE(pat_blt(canvas.dc, 1, 1, 4, 4, c.rop));
        EXPECT_EQ(canvas.at(1, 1), c.result);
        EXPECT_EQ(canvas.at(4, 4), c.result);
        EXPECT_EQ(canvas.at(5, 4), kWhite);
        EXPECT_EQ(canvas.at(0, 0), kWhite);
    }
    Canvas canvas(6, 6);
    // SRCCOPY needs a source, so pat_blt refuses it.
    EXPECT_FALSE(pat_blt(canvas.dc, 0, 0, 6, 6, SRCCOPY));
    // frame_rect draws a one-pixel border on columns and rows 1 to 4 and leaves the inside
    // untouched.
    EXPECT_EQ(frame_rect(canvas.dc, Rect { 1, 1, 5, 5 }, get_stock_object(BLACK_BRUSH)), 1);
    EXPECT_EQ(canvas.row(1, 0, 6), ".####.");
    EXPECT_EQ(canvas.row(2, 0, 6), ".#..#.");
    EXPECT_EQ(canvas.row(4, 0, 6), ".####.");
    EXPECT_TRUE(invert_rect(canvas.dc, Rect { 0, 2, 6, 3 }));
    // Inverting row 2 turns ".#..#." into "#.##.#".
    EXPECT_EQ(canvas.row(2, 0, 6), "#.##.#");
}

TEST_F(BlitTest, ClipRegionsLimitEveryBlit)
{
    Canvas source(8, 8), dest(8, 8);
    pat_blt(source.dc, 0, 0, 8, 8, BLACKNESS);
    GdiObject region = create_rect_rgn(2, 0, 4, 8);
    GdiObject other = create_rect_rgn(6, 0, 7, 8);
    // The union covers columns 2, 3 and 6, which is not one rectangle, so selecting it reports
    // COMPLEXREGION.
    combine_rgn(region, region, other, RGN_OR);
    EXPECT_EQ(select_clip_rgn(dest.dc, region), COMPLEXREGION);
    bit_blt(dest.dc, 0, 0, 8, 8, source.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(dest.row(5, 0, 8), "..##..#.");
    delete_object(region);
    delete_object(other);
}

class WindowBlitTest : public wintest::WindowTest { };

TEST_F(WindowBlitTest, WindowDcsDrawAtTheClientAreaInsideTheVisibleArea)
{
    // WS_CLIPCHILDREN keeps the child's area out of what the top window's DC can paint.
    WindowHandle top = make_top(
        "T", Rect { 0, 0, 200, 150 }, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
    WindowHandle child = make_child("C", top, Rect { 20, 20, 60, 60 }, 1);
    pump();
    fill_client(top, rgb(255, 255, 255));
    fill_client(child, rgb(0, 255, 0));
    DcHandle memory = create_compatible_dc(DcHandle {});
    DcHandle screen = get_dc(WindowHandle {});
    GdiObject bitmap
        = create_compatible_bitmap(screen, 100, 100); // the memory DC's own would be monochrome
    release_dc(WindowHandle {}, screen);
    GdiObject old = select_object(memory, bitmap);
    pat_blt(memory, 0, 0, 100, 100, BLACKNESS);
    DcHandle dc = get_dc(top);
    // The 100 by 100 block lands on client columns and rows 10 to 109, as the four probes that
    // follow check.
    ASSERT_TRUE(bit_blt(dc, 10, 10, 100, 100, memory, 0, 0, SRCCOPY));
    release_dc(top, dc);
    EXPECT_EQ(client_pixel(top, 10, 10), 0u);
    EXPECT_EQ(client_pixel(top, 109, 109), 0u);
    EXPECT_EQ(client_pixel(top, 110, 109), 0xFFFFFFu);
    EXPECT_EQ(client_pixel(top, 9, 10), 0xFFFFFFu);
    EXPECT_EQ(client_pixel(child, 5, 5), 0x00FF00u); // the child is clipped out

    // And back: a window DC as the source.
    pat_blt(memory, 0, 0, 100, 100, WHITENESS);
    dc = get_dc(child);
    // The child's client area is 40 by 40, so the green fills memory pixels 0 to 39 and (40, 40)
    // stays white.
    bit_blt(memory, 0, 0, 40, 40, dc, 0, 0, SRCCOPY);
    release_dc(child, dc);
    EXPECT_EQ(get_pixel(memory, 39, 39), ref(0x00FF00));
    EXPECT_EQ(get_pixel(memory, 40, 40), ref(kWhite));
    select_object(memory, old);
    delete_dc(memory);
    delete_object(bitmap);
}

// Stands in for a display: keeps what the window layer says changed.
class ChangeRecorder : public Backend {
public:
    const char* name() const override { return "recorder"; }
    Size screen_size() const override { return Size { 1024, 768 }; }
    int screen_bits_per_pixel() const override { return 32; }
    void window_changed(WindowHandle, WindowChange) override { }
    // Keeps each window and rectangle the window layer reports; every other notification is
    // ignored.
    void surface_changed(WindowHandle window, const Rect& rect) override
    {
        changes.push_back({ window, rect });
    }
    void cursor_changed(CursorHandle) override { }
    void cursor_moved(Point) override { }
    bool wait(uint32_t) override { return false; }
    void poll() override { }
    std::vector<std::pair<WindowHandle, Rect>> changes;
};

TEST_F(WindowBlitTest, DrawingOnAWindowTellsTheDisplayWhatChanged)
{
    WindowHandle top = make_top("T", Rect { 0, 0, 200, 150 });
    WindowHandle child = make_child("C", top, Rect { 20, 30, 60, 60 }, 1);
    pump();
    auto owned = std::make_unique<ChangeRecorder>();
    ChangeRecorder* recorder = owned.get();
    // backend_set takes ownership, and the raw pointer is kept to read the records afterwards.
    backend_set(std::move(owned));
    DcHandle dc = get_dc(child);
    DcTarget target;
    // dc_target gives the DC's origin on the surface it draws into, which turns the child's
    // coordinates into the reported rectangle.
    ASSERT_TRUE(dc_target(dc, target));
    pat_blt(dc, 2, 3, 5, 4, BLACKNESS);
    move_to_ex(dc, 0, 0, nullptr);
    line_to(dc, 0, 0); // draws nothing, so reports nothing
    release_dc(child, dc);
    ASSERT_EQ(recorder->changes.size(), 1u);
    // The change is reported for the top window, not the child. The 5 by 4 fill at (2, 3) becomes
    // the origin plus (2, 3) to the origin plus (7, 7).
    EXPECT_EQ(recorder->changes[0].first, top);
    Rect expected { target.origin.x + 2, target.origin.y + 3, target.origin.x + 7,
        target.origin.y + 7 };
    EXPECT_EQ(recorder->changes[0].second, expected);
    EXPECT_EQ(client_pixel(child, 6, 6), 0u);
}

} // namespace
