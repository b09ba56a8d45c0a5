/*
 * Tests two helpers that read a packed device-independent bitmap, a single byte block holding a
 * header, a colour table and pixel rows. One helper builds a palette from the colour table; the
 * other builds a bitmap that can be blitted. Each case makes its block with packed_dib from a
 * TestDib of header size, width, height, bit count, colours-used count, table and row bytes, so
 * broken blocks are made by shortening a part. The fixture resets the platform DC layer before and
 * after each test.
 */
#include "platform/gdi/blit.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/rop.h"
#include "test_util.h"
#include "typing/data/dib.h"

namespace {

class Dib : public ::testing::Test {
protected:
    void SetUp() override { plat::dc_reset(); }
    void TearDown() override { plat::dc_reset(); }
};

// Gives each index a distinct colour; for example, i = 1 gives 0x010203 ^ 0x804020 = 0x814223.
std::vector<uint32_t> ramp(size_t count)
{
    std::vector<uint32_t> colours(count);
    for (size_t i = 0; i < count; ++i)
        colours[i] = uint32_t(0x010203 * i) ^ 0x804020;
    return colours;
}

TEST_F(Dib, PaletteHoldsTheTableItsHeaderDescribes)
{
    struct PaletteCase {
        const char* name;
        TestDib dib;
        size_t entries; // 0: no palette
    };
    // Four bytes is one padded row of a 1x1 image at each of these depths.
    std::vector<uint8_t> row4(4), row8(4), row24(4);
    // A colours-used count of 0 means 2 to the bit count, capped at 256. A 24-bit block has no
    // table unless colours-used is set. A table shorter than it claims, or a header of a size the
    // helper does not handle, gives no palette.
    const PaletteCase kCases[] = {
        { "1 bit: two colours", { 40, 1, 1, 1, 0, ramp(2), row4 }, 2 },
        { "4 bits: sixteen", { 40, 1, 1, 4, 0, ramp(16), row4 }, 16 },
        { "4 bits, five colours used", { 40, 1, 1, 4, 5, ramp(5), row4 }, 5 },
        { "8 bits: 256", { 40, 1, 1, 8, 0, ramp(256), row8 }, 256 },
        { "core header with 3-byte entries", { 12, 1, 1, 8, 0, ramp(256), row8 }, 256 },
        { "24 bits without a table", { 40, 1, 1, 24, 0, {}, row24 }, 0 },
        { "24 bits, 300 colours used: a palette holds 256", { 40, 1, 1, 24, 300, ramp(300), row24 },
            256 },
        { "a table cut by the block's end", { 40, 1, 1, 8, 0, ramp(100), {} }, 0 },
        { "a header of an unknown size", { 20, 1, 1, 8, 0, ramp(256), row8 }, 0 },
    };
    for (const PaletteCase& c : kCases) {
        SCOPED_TRACE(c.name);
        plat::GdiObject palette = dib_palette_create(packed_dib(c.dib));
        // A palette must exist exactly when entries are expected.
        ASSERT_EQ(bool(palette), c.entries > 0);
        if (!palette)
            continue;
        // Room for 300 entries, so a palette larger than 256 would show in the returned count.
        std::vector<plat::PaletteEntry> entries(300);
        ASSERT_EQ(plat::get_palette_entries(palette, 0, 300, entries.data()), c.entries);
        for (size_t i = 0; i < c.entries; ++i) {
            uint32_t colour = c.dib.table[i];
            // Table colours are 0xRRGGBB, split into red, green, blue with flags 0.
            plat::PaletteEntry want { uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour),
                0 };
            ASSERT_EQ(entries[i], want) << i;
        }
        plat::delete_object(palette);
    }
}

TEST_F(Dib, BitmapsHoldTheDibsColours)
{
    static const uint32_t kColours[] = { 0xFF0000, 0x00FF00, 0x0000FF, 0x808000, 0x102030 };
    // Colour indexes run diagonally; for example, (3, 1) gives (3 + 2) % 5 = 0.
    auto index = [](int x, int y) { return uint32_t((x + 2 * y) % 5); };
    auto colour = [&](int x, int y) { return kColours[index(x, y)]; };
    struct BitmapCase {
        const char* name;
        TestDib dib;
    };
    std::vector<uint32_t> table(std::begin(kColours), std::end(kColours));
    std::vector<uint32_t> table16 = table;
    // The core-header case has colours-used 0, so its table must hold the full 2^4 = 16 entries.
    table16.resize(16);
    const BitmapCase kCases[] = {
        { "4 bits, five colours used", { 40, 7, 3, 4, 5, table, dib_rows(7, 3, 4, index) } },
        { "core header", { 12, 7, 3, 4, 0, table16, dib_rows(7, 3, 4, index) } },
        { "24 bits", { 40, 7, 3, 24, 0, {}, dib_rows(7, 3, 24, colour) } },
    };
    for (const BitmapCase& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> dib = packed_dib(c.dib);
        plat::GdiObject palette = dib_palette_create(dib);
        plat::GdiObject bitmap = dib_to_bitmap(dib, palette);
        ASSERT_TRUE(bitmap);
        // A white 7x3 canvas receives the bitmap through a memory DC, and then each pixel is
        // compared.
        Canvas canvas(7, 3, 0xFFFFFF);
        plat::DcHandle memory = plat::create_compatible_dc(plat::DcHandle {});
        plat::GdiObject previous = plat::select_object(memory, bitmap);
        plat::bit_blt(canvas.dc, 0, 0, 7, 3, memory, 0, 0, plat::SRCCOPY);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 7; ++x)
                EXPECT_EQ(canvas.at(x, y), kColours[index(x, y)]) << x << ", " << y;
        }
        // The old object is selected back before the DC and the bitmap are deleted, so the bitmap
        // is no longer selected when it is freed.
        plat::select_object(memory, previous);
        plat::delete_dc(memory);
        plat::delete_object(bitmap);
        // The 24-bit case has no table, so no palette was made.
        if (palette)
            plat::delete_object(palette);
    }

    TestDib cut { 40, 7, 3, 4, 5, table, dib_rows(7, 3, 4, index) };
    cut.bits.pop_back(); // the top row lacks a byte
    // Rows shorter than width, height and depth need must give no bitmap.
    EXPECT_FALSE(dib_to_bitmap(packed_dib(cut), plat::GdiObject {}));
    // Ten bytes cannot hold any header size the palette test accepts.
    EXPECT_FALSE(dib_to_bitmap(std::vector<uint8_t>(10, 0), plat::GdiObject {}));
}

} // namespace
