/*
 * Checks logical palettes on their own, palette colours drawn through a DC, and how nearest
 * colours depend on bitmap depth. Colours are written as 0xRRGGBB and wrapped with ref,
 * palette_index or palette_rgb. Canvas gives a DC over a small bitmap whose pixels at() returns in
 * that same 0xRRGGBB form.
 */
#include "gdi_test_support.h"
#include "platform/gdi/palette.h"

namespace {

using namespace gditest;

class PaletteTest : public GdiTest { };

TEST_F(PaletteTest, LogicalPalettesKeepAndFindTheirEntries)
{
    // Entries 1 and 2 have the same colour and differ only in their flag, which makes the
    // tie-break in the nearest-index check observable.
    const PaletteEntry entries[]
        = { { 0, 0, 0, 0 }, { 200, 0, 0, 0 }, { 200, 0, 0, PC_NOCOLLAPSE }, { 0, 0, 250, 0 } };
    GdiObject palette = create_palette(entries, 4);
    PaletteEntry out[8] = {};
    // With a null buffer the call returns the palette's entry count instead of copying anything.
    EXPECT_EQ(get_palette_entries(palette, 0, 0, nullptr), 4u);
    // Asking for 8 entries from index 2 of a 4-entry palette copies only the 2 that exist and
    // returns that count.
    EXPECT_EQ(get_palette_entries(palette, 2, 8, out), 2u);
    EXPECT_EQ(out[0], entries[2]);
    EXPECT_EQ(get_nearest_palette_index(palette, ref(0xFF0000)), 1u); // the first of two equals
    EXPECT_EQ(get_nearest_palette_index(palette, ref(0x0000FF)), 3u);
    // A palette-index colour names its slot directly, so index 2 comes back even though entry 1
    // has the same colour.
    EXPECT_EQ(get_nearest_palette_index(palette, palette_index(2)), 2u);
    const PaletteEntry green { 0, 255, 0, 0 };
    // Only slot 3 exists from index 3 onward, so one entry of the requested 5 is written.
    EXPECT_EQ(set_palette_entries(palette, 3, 5, &green), 1u);
    EXPECT_EQ(get_nearest_palette_index(palette, ref(0x00F000)), 3u);
    ASSERT_TRUE(resize_palette(palette, 6));
    EXPECT_EQ(get_palette_entries(palette, 5, 1, out), 1u);
    // Growing the palette from 4 to 6 entries fills the new slots with zeroed entries.
    EXPECT_EQ(out[0], (PaletteEntry {}));
    EXPECT_FALSE(resize_palette(palette, 0));
    EXPECT_EQ(create_palette(entries, 0), GdiObject {});
    // A brush is not a palette, so asking it for a nearest index fails with CLR_INVALID.
    EXPECT_EQ(get_nearest_palette_index(get_stock_object(WHITE_BRUSH), 0), CLR_INVALID);
    EXPECT_EQ(set_palette_entries(get_stock_object(DEFAULT_PALETTE), 0, 1, &green),
        0u); // stock: unchanged
    delete_object(palette);
}

TEST_F(PaletteTest, DcsLookUpPaletteColoursInTheirPalette)
{
    Canvas canvas(4, 1);
    const PaletteEntry entries[] = { { 10, 20, 30, 0 }, { 0, 128, 255, 0 } };
    GdiObject palette = create_palette(entries, 2);
    // Selecting a palette returns the one it replaces, which on a fresh DC is the stock default
    // palette.
    EXPECT_EQ(select_palette(canvas.dc, palette, false), get_stock_object(DEFAULT_PALETTE));
    EXPECT_EQ(realize_palette(canvas.dc), 0u); // a true-colour screen maps nothing
    GdiObject indexed = create_solid_brush(palette_index(1));
    GdiObject past_end = create_solid_brush(palette_index(7));
    GdiObject relative = create_solid_brush(palette_rgb(1, 2, 3));
    fill_rect(canvas.dc, Rect { 0, 0, 1, 1 }, indexed);
    fill_rect(canvas.dc, Rect { 1, 0, 2, 1 }, past_end);
    fill_rect(canvas.dc, Rect { 2, 0, 3, 1 }, relative);
    // Index 1 is { 0, 128, 255 }, which reads back as 0x0080FF. Index 7 lies past the 2 entries
    // and gives black. The palette-relative RGB is drawn as its own colour on this true-colour
    // canvas.
    EXPECT_EQ(canvas.at(0, 0), 0x0080FFu);
    EXPECT_EQ(canvas.at(1, 0), kBlack);
    EXPECT_EQ(canvas.at(2, 0), 0x010203u);
    // Entry 0 is { 10, 20, 30 }, which is 0x0A141E.
    EXPECT_EQ(get_nearest_color(canvas.dc, palette_index(0)), ref(0x0A141E));
    // Reselecting the default palette hands back the logical palette, which is why it can be
    // deleted below.
    EXPECT_EQ(select_palette(canvas.dc, get_stock_object(DEFAULT_PALETTE), true), palette);
    EXPECT_EQ(get_system_palette_use(canvas.dc), SYSPAL_STATIC);
    EXPECT_EQ(set_system_palette_use(canvas.dc, SYSPAL_NOSTATIC), SYSPAL_STATIC);
    EXPECT_EQ(get_system_palette_entries(canvas.dc, 0, 1, nullptr), 0u);
    for (GdiObject object : { indexed, past_end, relative, palette })
        delete_object(object);
}

TEST_F(PaletteTest, NearestColoursDependOnTheBitmapsFormat)
{
    struct NearestCase {
        int bits;
        uint32_t asked, answer;
    };
    // At 16 bits the expected values fit 5 bits per channel, with the top bits repeated below. For
    // example, 0x34 keeps 00110, which is 6, and expands to 6 << 3 | 6 >> 2 = 0x31. The two 1-bit
    // cases put the threshold between 0x7F7F7F and 0x808080.
    static const NearestCase cases[] = {
        { 32, 0x123456, 0x123456 },
        { 24, 0x123456, 0x123456 },
        { 16, 0x123456, 0x103152 },
        { 8, 0xF0F0F0, 0xFFFBF0 },
        { 4, 0x700000, 0x800000 },
        { 1, 0x808080, kWhite },
        { 1, 0x7F7F7F, kBlack },
    };
    for (const NearestCase& c : cases) {
        SCOPED_TRACE(c.bits);
        // Each case gets its own single-pixel canvas at that depth, and SCOPED_TRACE names the
        // depth in any failure.
        Canvas canvas(1, 1, c.bits);
        EXPECT_EQ(get_nearest_color(canvas.dc, ref(c.asked)), ref(c.answer));
    }
}

} // namespace
