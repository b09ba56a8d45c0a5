/*
 * Exercises the GDI object layer, with the GdiTest fixture resetting all DCs and objects before
 * and after each case. Stock objects survive delete_object. A deleted pen or brush stays in use
 * while a DC, or a state saved with save_dc, still selects it. A bitmap may be held by only one DC
 * at a time. The cases also cover compatible and discardable bitmaps and the descriptions
 * get_object fills in. gdi_find with GdiLookup::pending is non-null while such a deleted object is
 * still held, and null once its last holder lets go.
 */
#include "gdi_test_support.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/error.h"

namespace {

using namespace gditest;

// Adds nothing to GdiTest, so every case here gets its dc_reset on SetUp and TearDown.
class GdiObjectTest : public GdiTest { };

TEST_F(GdiObjectTest, StockObjectsStayWhenDeleted)
{
    struct StockCase {
        int index;
        int type;
    };
    static const StockCase cases[] = { { WHITE_BRUSH, OBJ_BRUSH }, { NULL_BRUSH, OBJ_BRUSH },
        { BLACK_PEN, OBJ_PEN }, { NULL_PEN, OBJ_PEN }, { DEFAULT_PALETTE, OBJ_PAL },
        { SYSTEM_FONT, OBJ_FONT }, { DEFAULT_GUI_FONT, OBJ_FONT } };
    // Each stock object reports a successful delete yet stays alive: its type is unchanged and
    // get_stock_object still returns the same handle.
    for (const StockCase& c : cases) {
        SCOPED_TRACE(c.index);
        GdiObject stock = get_stock_object(c.index);
        EXPECT_TRUE(delete_object(stock));
        EXPECT_EQ(get_object_type(stock), c.type);
        EXPECT_EQ(get_stock_object(c.index), stock);
    }
    // An index with no stock object yields the null handle rather than failing some other way.
    EXPECT_EQ(get_stock_object(9), GdiObject {});
    uint16_t entries = 0;
    // On a palette, get_object fills a 16-bit entry count; the default palette holds 20 entries.
    ASSERT_TRUE(get_object(get_stock_object(DEFAULT_PALETTE), entries));
    EXPECT_EQ(entries, 20);
}

TEST_F(GdiObjectTest, ASelectedPenOrBrushOutlivesItsDeletion)
{
    // A 4x4, 32-bit canvas painted white, so any red pixel can only come from the pen.
    Canvas canvas(4, 4);
    GdiObject red = create_pen(PS_SOLID, 1, ref(0xFF0000));
    // select_object returns the pen it replaced, which on a fresh memory DC is the stock black
    // pen.
    GdiObject original = select_object(canvas.dc, red);
    EXPECT_EQ(original, get_stock_object(BLACK_PEN));
    EXPECT_TRUE(delete_object(red));
    EXPECT_EQ(get_object_type(red), 0); // gone for the program ...
    // The deleted handle can no longer be selected, and the failed call leaves red selected, as
    // the line drawn next shows.
    EXPECT_EQ(select_object(canvas.dc, red), GdiObject {});
    move_to_ex(canvas.dc, 0, 0, nullptr);
    line_to(canvas.dc, 4, 0);
    EXPECT_EQ(canvas.at(2, 0), 0xFF0000u); // ... still drawn with by the DC holding it
    // Putting the original pen back returns the deleted red pen's handle, and that release is what
    // frees it.
    EXPECT_EQ(select_object(canvas.dc, original), red);
    EXPECT_EQ(gdi_find(red, GdiLookup::pending), nullptr); // freed when let go

    // A saved state holds its objects too.
    GdiObject blue = create_solid_brush(ref(0x0000FF));
    select_object(canvas.dc, blue);
    // save_dc returns the level that restore_dc takes; the saved state keeps its own reference to
    // blue.
    int level = save_dc(canvas.dc);
    select_object(canvas.dc, get_stock_object(BLACK_BRUSH));
    EXPECT_TRUE(delete_object(blue));
    // The current brush is black, but the saved state still holds blue, so the deletion is only
    // pending.
    EXPECT_NE(gdi_find(blue, GdiLookup::pending), nullptr);
    // Restoring makes blue the current brush again, though the program's handle to it is gone.
    EXPECT_TRUE(restore_dc(canvas.dc, level));
    EXPECT_EQ(fill_rect(canvas.dc, Rect { 0, 1, 4, 2 }, blue), 0); // the program's handle is gone
    // PATCOPY paints with the DC's current brush, which is still blue, so the row comes out blue
    // where fill_rect, given the handle, refused.
    pat_blt(canvas.dc, 0, 1, 4, 1, PATCOPY);
    EXPECT_EQ(canvas.at(0, 1), 0x0000FFu);
    // Replacing the brush drops the last hold on blue, which frees it.
    select_object(canvas.dc, get_stock_object(WHITE_BRUSH));
    EXPECT_EQ(gdi_find(blue, GdiLookup::pending), nullptr);
}

TEST_F(GdiObjectTest, ABitmapBelongsToOneDcAndCannotBeDeletedThere)
{
    // Two memory DCs made from the null DC handle, each starting with its own default bitmap.
    DcHandle first = create_compatible_dc(DcHandle {}), second = create_compatible_dc(DcHandle {});
    GdiObject bitmap = create_bitmap(8, 8, 1, 32, nullptr, 0);
    // The default bitmap a new memory DC holds comes back here and must be put back before the DC
    // lets go of bitmap.
    GdiObject default_bitmap = select_object(first, bitmap);
    EXPECT_EQ(get_object_type(default_bitmap), OBJ_BITMAP);
    // bitmap is already in first, so second cannot select it and delete_object refuses while it
    // stays selected.
    EXPECT_EQ(select_object(second, bitmap), GdiObject {});
    EXPECT_FALSE(delete_object(bitmap));
    EXPECT_EQ(select_object(first, default_bitmap), bitmap);
    // Once first has let it go, second can take it.
    EXPECT_NE(select_object(second, bitmap), GdiObject {});
    delete_dc(second); // letting go of everything it held
    EXPECT_TRUE(delete_object(bitmap));
    EXPECT_EQ(select_object(first, get_stock_object(DEFAULT_PALETTE)),
        GdiObject {}); // palettes need select_palette
    delete_dc(first);
}

TEST_F(GdiObjectTest, CompatibleBitmapsTakeTheDevicesFormat)
{
    DcHandle display = get_dc(WindowHandle {});
    DcHandle memory = create_compatible_dc(display);
    BitmapInfo info;
    // From the 32-bit display, a 9-pixel row is 9 x 4 = 36 bytes.
    GdiObject colour = create_compatible_bitmap(display, 9, 3);
    GdiObject mono
        = create_compatible_bitmap(memory, 9, 3); // a new memory DC holds a monochrome bitmap
    // A zero width does not fail; the result is a 1x1 bitmap, as checked below.
    GdiObject empty = create_compatible_bitmap(display, 0, 3);
    ASSERT_TRUE(get_object(colour, info));
    EXPECT_EQ(info.bits_pixel, 32);
    EXPECT_EQ(info.width_bytes, 36);
    ASSERT_TRUE(get_object(mono, info));
    EXPECT_EQ(info.bits_pixel, 1);
    EXPECT_EQ(info.width_bytes, 2);
    ASSERT_TRUE(get_object(empty, info));
    EXPECT_EQ((Rect { 0, 0, info.width, info.height }), (Rect { 0, 0, 1, 1 }));
    GdiObject eight = create_bitmap(4, 2, 1, 8, nullptr, 0);
    select_object(memory, eight);
    // A compatible bitmap follows the format of the bitmap currently selected, here the 8-bit one,
    // not the display's.
    GdiObject like_eight = create_compatible_bitmap(memory, 2, 2);
    ASSERT_TRUE(get_object(like_eight, info));
    EXPECT_EQ(info.bits_pixel, 8);
    EXPECT_EQ(create_bitmap(4, 2, 3, 3, nullptr, 0), GdiObject {}); // planes x bits = 9
    // A depth of 7 bits per pixel is refused.
    EXPECT_EQ(create_bitmap(4, 2, 1, 7, nullptr, 0), GdiObject {});
    EXPECT_EQ(create_bitmap(4, 2, 1, 8, "abc", 3), GdiObject {}); // fewer bits than rows

    // GetBitmapBits and SetBitmapBits use rows padded to 2 bytes.
    const uint8_t rows[] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    // like_eight is 2x2 at 8 bits, so each row is 2 bytes, already a multiple of 2; only 4 of the
    // 8 bytes are taken, and 4 come back.
    EXPECT_EQ(set_bitmap_bits(like_eight, sizeof rows, rows), 4u);
    uint8_t back[8] = {};
    EXPECT_EQ(get_bitmap_bits(like_eight, sizeof back, back), 4u);
    // back[3] is the second pixel of the second row, the fourth byte written.
    EXPECT_EQ(back[3], 4);
    delete_dc(memory);
    release_dc(WindowHandle {}, display);
}

TEST_F(GdiObjectTest, DiscardedBitmapsCanNoLongerBeSelected)
{
    DcHandle display = get_dc(WindowHandle {});
    DcHandle memory = create_compatible_dc(display);
    GdiObject held = create_discardable_bitmap(display, 4, 4);
    GdiObject idle = create_discardable_bitmap(display, 4, 4);
    GdiObject kept = create_compatible_bitmap(display, 4, 4);
    GdiObject old = select_object(memory, held);
    // The purge drops discardable bitmaps no DC holds: idle can no longer be selected and yields
    // no bits, while held, selected at the time, stays usable.
    gdi_discard_bitmaps();
    EXPECT_EQ(select_object(memory, idle), GdiObject {});
    EXPECT_EQ(select_object(memory, kept), held);
    EXPECT_NE(select_object(memory, held), GdiObject {}); // it was held while the purge ran
    uint8_t bits[64];
    EXPECT_EQ(get_bitmap_bits(idle, sizeof bits, bits), 0u);
    select_object(memory, old);
    delete_dc(memory);
    release_dc(WindowHandle {}, display);
}

TEST_F(GdiObjectTest, PensAndBrushesDescribeThemselves)
{
    LogPen pen;
    GdiObject wide = create_pen(PS_SOLID, 5, ref(0x123456));
    ASSERT_TRUE(get_object(wide, pen));
    EXPECT_EQ(pen.width.x, 5);
    EXPECT_EQ(pen.color, ref(0x123456));
    // An unknown pen style yields the null handle and sets ERROR_INVALID_PARAMETER.
    EXPECT_EQ(create_pen(9, 1, 0), GdiObject {});
    EXPECT_EQ(get_last_error(), ERROR_INVALID_PARAMETER);
    LogBrush brush;
    GdiObject hollow = create_brush_indirect(LogBrush { BS_NULL, 0, 0 });
    ASSERT_TRUE(get_object(hollow, brush));
    EXPECT_EQ(brush.style, BS_NULL);
    // get_object refuses to fill a pen description from a brush.
    EXPECT_FALSE(get_object(hollow, pen));
    // A pen is not a bitmap, so no pattern brush can be made from it; a BS_PATTERN brush given a
    // real bitmap's id can be.
    EXPECT_EQ(create_pattern_brush(wide), GdiObject {});
    EXPECT_EQ(get_object_type(create_brush_indirect(
                  LogBrush { BS_PATTERN, 0, create_bitmap(8, 8, 1, 1, nullptr, 0).id })),
        OBJ_BRUSH);
    // A handle value that names no object fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(delete_object(GdiObject(12345)));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
}

} // namespace
