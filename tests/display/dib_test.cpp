// Packed DIBs over the platform's BMP fixtures of every depth: the header arithmetic, damaged
// blocks refused, drawing as the platform draws the file, conversion from bitmaps (run-length
// compressed, one row shorter, past 64 KB), colour tables as palettes, and the two masks.
#include "platform/gdi/bmp.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/memory.h"
#include "runtime/display/draw/dib.h"
#include "runtime/display/draw/dib_mask.h"
#include "tests/platform/gdi_test_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace gditest;

// Red and blue are equal and green is zero, so the value reads the same in either byte order.
constexpr uint32_t kMagenta = 0xFF00FF; // the same as RGB and as a COLORREF

// A BITMAPINFOHEADER.
std::vector<uint8_t> header(int32_t width, int32_t height, uint16_t bits,
    uint32_t compression = BI_RGB, uint32_t size_image = 0, uint32_t clr_used = 0,
    uint32_t size = 40)
{
    std::vector<uint8_t> bytes(40, 0);
    DibHeader h;
    h.width = width;
    h.height = height;
    h.bit_count = bits;
    h.compression = compression;
    h.size_image = size_image;
    h.clr_used = clr_used;
    // The size word at offset 0 is overwritten after the header is written. This lets a row claim
    // a 12-byte core header or a 124-byte longer one while only 40 bytes exist; callers append
    // whatever such a header would be followed by.
    dib_write_header(h, bytes.data());
    store_u32le(bytes.data(), size);
    return bytes;
}

// Takes the left side by value and appends the right, so blocks are built as header + table + bits
// in one expression.
std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

PackedDib block_of(const std::vector<uint8_t>& bytes)
{
    // Copies the bytes into a fresh memory block, which the caller releases with mem_free.
    return mem_alloc_copy(bytes.data(), bytes.size());
}

std::vector<uint8_t> bytes_of(PackedDib block)
{
    // Copies the block's whole allocated size, so any slack past the data shows up in size
    // comparisons.
    const uint8_t* p = static_cast<const uint8_t*>(mem_lock(block));
    std::vector<uint8_t> out(p, p + mem_size(block));
    mem_unlock(block);
    return out;
}

// A BMP fixture of the platform's tests, and the same picture as a packed DIB with a 40-byte
// header (longer headers cut; their masks follow it).
struct Fixture {
    // The raw file, the platform's parse of it, and the picture rebuilt as a packed DIB behind a
    // 40-byte header.
    std::vector<uint8_t> file;
    BmpFile bmp;
    std::vector<uint8_t> packed;

    explicit Fixture(const std::string& name)
    {
        std::ifstream in(
            STORVEL_SOURCE_DIR "/tests/platform/fixtures/bmp/" + name, std::ios::binary);
        // Reads the whole file; a missing file leaves it empty, and bmp_read's failure is then
        // reported with the fixture's name.
        file.assign(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(bmp_read(file, bmp)) << name;
        const DibFormat& f = bmp.format;
        // The header keeps the file's width, height, depth, compression, image size and colour
        // count, but its size word is always 40.
        packed = header(f.header.width, f.header.height, f.header.bit_count, f.header.compression,
            f.header.size_image, f.header.clr_used);
        // With bit fields the masks are written as little-endian words right after the header.
        // Otherwise the colour table is copied from table_offset up to info_size, dropping any
        // longer header that came before it.
        if (f.header.compression == BI_BITFIELDS) {
            for (uint32_t mask : f.masks) {
                uint8_t word[4];
                store_u32le(word, mask);
                packed.insert(packed.end(), word, word + 4);
            }
        } else {
            packed.insert(packed.end(), bmp.info.begin() + std::ptrdiff_t(f.table_offset),
                bmp.info.begin() + std::ptrdiff_t(f.info_size));
        }
        // The bits follow at once, so dib_bits_offset of the packed block is header plus table.
        packed.insert(packed.end(), bmp.bits.begin(), bmp.bits.end());
    }
    int32_t width() const { return bmp.format.width; }
    int32_t height() const { return bmp.format.height; }
    // The picture drawn straight from the file by the platform.
    void draw_file(Canvas& canvas) const
    {
        // The reference picture: the file's own info block and bits, drawn 1:1 over the whole
        // picture.
        stretch_dib_bits(canvas.dc, 0, 0, width(), height(), 0, 0, width(), height(), bmp.bits,
            bmp.info, DIB_RGB_COLORS, SRCCOPY);
    }
};

// Every BMP fixture our packed DIBs can hold (core headers are not BITMAPINFOHEADERs).
const char* const kFixtures[] = { "mono1.bmp", "pal4.bmp", "pal8.bmp", "rle8.bmp", "rgb555.bmp",
    "rgb565.bmp", "rgb24.bmp", "rgb32.bmp", "argb32.bmp" };

// Compares only the width × height corner; pixels beyond it are ignored.
bool same_pixels(const Canvas& a, const Canvas& b, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            if (a.at(x, y) != b.at(x, y))
                return false;
    return true;
}

// The DIB drawn 1:1 at the canvas's top-left.
bool draw(Canvas& canvas, PackedDib dib, int32_t width, int32_t height)
{
    // Equal source and destination rectangles, so nothing is stretched.
    return dib_draw(
        canvas.dc, dib, Rect { 0, 0, width, height }, Rect { 0, 0, width, height }, SRCCOPY);
}

class DibTest : public GdiTest {
protected:
    // The memory module is reset after the base teardown, so each test starts without blocks left
    // by an earlier one.
    void TearDown() override
    {
        GdiTest::TearDown();
        memory_reset();
    }
};

TEST_F(DibTest, HeaderArithmetic)
{
    // Worked rows: 8×4 at 4 bits is 4 bytes a row, 16 in all, with a 64-byte table, so bits start
    // at 40+64=104. A count of 20 is capped at 16 and a count of 7 at 1 bit at 2. At 24 bits any
    // count is ignored and 3 pixels take 9 bytes padded to 12. RLE8 with no size gives 72, above
    // the 48 its rows take plain. A negative height counts as its magnitude. A 124-byte header
    // with 2 colours puts bits at 124+8=132.
    static const struct {
        const char* name;
        std::vector<uint8_t> header;
        uint32_t colors, table;
        // 64-bit because "past 4 GB" needs 65536 × 3 × 65536 = 0x300000000 bytes.
        uint64_t image, offset;
    } kRows[] = {
        { "4 bits, no count", header(8, 4, 4), 16, 64, 16, 104 },
        { "4 bits, count 20 is too many", header(8, 4, 4, BI_RGB, 0, 20), 16, 64, 16, 104 },
        { "4 bits, count 5", header(8, 4, 4, BI_RGB, 0, 5), 5, 20, 16, 60 },
        { "8 bits, no count", header(8, 4, 8), 256, 1024, 32, 1064 },
        { "1 bit, count 7", header(8, 4, 1, BI_RGB, 0, 7), 2, 8, 16, 48 },
        { "24 bits have no table", header(3, 2, 24, BI_RGB, 0, 9), 0, 0, 24, 40 },
        { "bit fields are 12 bytes", header(3, 2, 16, BI_BITFIELDS), 0, 12, 16, 52 },
        { "run-length, estimated", header(10, 4, 8, BI_RLE8), 256, 1024, 72, 1064 },
        { "size given", header(10, 4, 8, BI_RLE8, 33), 256, 1024, 33, 1064 },
        { "top-down", header(3, -2, 24), 0, 0, 24, 40 },
        { "past 4 GB", header(0x10000, 0x10000, 24), 0, 0, 0x300000000ull, 40 },
        { "a longer header", header(3, 2, 8, BI_RGB, 0, 2, 124), 2, 8, 8, 132 },
        { "too short", std::vector<uint8_t>(39, 0), 0, 0, 0, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dib_color_count(row.header), row.colors);
        EXPECT_EQ(dib_color_table_bytes(row.header), row.table);
        EXPECT_EQ(dib_image_size(row.header), row.image);
        EXPECT_EQ(dib_bits_offset(row.header), row.offset);
    }
}

TEST_F(DibTest, DamagedBlocksAreRefusedByEveryReader)
{
    // A two-entry table, black then white, so these rows fail on their damage and not on a missing
    // table.
    const std::vector<uint8_t> two_colors = { 0, 0, 0, 0, 255, 255, 255, 0 };
    static const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool parts; // a stream damaged inside passes the size checks
    } kRows[] = {
        { "too short for a header", std::vector<uint8_t>(20, 0), false },
        { "core header", header(4, 4, 24, BI_RGB, 0, 0, 12) + std::vector<uint8_t>(64, 0), false },
        { "table past the end", header(4, 4, 8) + std::vector<uint8_t>(10, 0), false },
        { "rows past the end", header(4, 4, 24) + std::vector<uint8_t>(47, 0), false },
        { "size below the rows", header(4, 4, 24, BI_RGB, 8) + std::vector<uint8_t>(48, 0), false },
        { "run-length size past the end",
            header(4, 4, 8, BI_RLE8, 100, 2) + two_colors + std::vector<uint8_t>(10, 0), false },
        { "a depth nothing draws", header(4, 4, 2) + std::vector<uint8_t>(96, 0), false },
        { "wider than any picture",
            header(0x7FFFFFFF, 1, 1) + two_colors + std::vector<uint8_t>(64, 0), false },
        { "run-length stream without its end",
            header(4, 4, 8, BI_RLE8, 2, 2) + two_colors + std::vector<uint8_t> { 2, 1 }, true },
    };
    // Every row goes to each reader in turn: dib_parts, drawing, both mask builders and the keyed
    // monochrome bitmap.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        DibParts parts;
        EXPECT_EQ(dib_parts(row.bytes, parts), row.parts);
        PackedDib dib = block_of(row.bytes);
        Canvas canvas(4, 4);
        // A refused draw leaves all 16 pixels of the 4×4 canvas white.
        EXPECT_FALSE(draw(canvas, dib, 4, 4));
        EXPECT_EQ(canvas.count(kWhite), 16);
        mem_free(dib);
        std::span<const uint8_t> bytes(row.bytes);
        // The claimed bits offset is clamped to the block's length so first() and subspan() stay
        // inside the span. For "table past the end", 40+1024=1064 is clamped to the block's 50
        // bytes, which leaves the bits empty.
        size_t info_size = std::min<size_t>(bytes.size(), size_t(dib_bits_offset(bytes)));
        // Starts non-null so that EXPECT_FALSE below proves the refusal cleared it.
        PackedDib mask { 1 };
        EXPECT_EQ(dib_color_mask(bytes.first(info_size), bytes.subspan(info_size), mask, kMagenta,
                      DibMaskTable::keep),
            8);
        EXPECT_FALSE(mask);
        EXPECT_EQ(
            dib_matte_mask(bytes.first(info_size), bytes.subspan(info_size), mask, kMagenta, 0), 8);
        EXPECT_FALSE(dib_mono_keyed(bytes.first(info_size), bytes.subspan(info_size), kMagenta));
    }
}

TEST_F(DibTest, FixturesOfEveryDepthDrawAsThePlatformDrawsTheFile)
{
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        // Fixture is rebuilt per name, so each depth gets its own packed block and reference
        // drawing.
        Fixture fixture(name);
        int32_t w = fixture.width(), h = fixture.height();
        Canvas expected(w, h), drawn(w, h);
        fixture.draw_file(expected);
        PackedDib dib = block_of(fixture.packed);
        EXPECT_TRUE(draw(drawn, dib, w, h));
        EXPECT_TRUE(same_pixels(expected, drawn, w, h));

        // A part of the picture, in image coordinates; the source is cut at the picture's edge.
        Canvas part(4, 4);
        // The source runs from three columns inside the right edge to five past it and spans rows
        // 1 to 3. Only its three columns inside the picture are expected, landing 1:1 in the 3×3
        // destination; pixel (3,3), outside that destination, stays white.
        EXPECT_TRUE(
            dib_draw(part.dc, dib, Rect { w - 3, 1, w + 5, 4 }, Rect { 0, 0, 3, 3 }, SRCCOPY));
        for (int32_t y = 0; y < 3; y++)
            for (int32_t x = 0; x < 3; x++)
                EXPECT_EQ(part.at(x, y), expected.at(w - 3 + x, 1 + y)) << x << "," << y;
        EXPECT_EQ(part.at(3, 3), kWhite);
        mem_free(dib);
    }
}

TEST_F(DibTest, DrawingOutsideTheClipSucceedsAndAnEmptySourceFails)
{
    Fixture fixture("pal8.bmp");
    PackedDib dib = block_of(fixture.packed);
    Canvas canvas(9, 5);
    // A destination wholly outside the 9×5 canvas still reports success.
    EXPECT_TRUE(
        dib_draw(canvas.dc, dib, Rect { 0, 0, 9, 5 }, Rect { 100, 100, 109, 105 }, SRCCOPY));
    // A source starting at column 9, at the picture's right edge, is empty once cut, so the draw
    // fails and paints nothing; all 45 = 9 × 5 pixels stay white.
    EXPECT_FALSE(dib_draw(canvas.dc, dib, Rect { 9, 0, 12, 5 }, Rect { 0, 0, 3, 5 }, SRCCOPY));
    EXPECT_EQ(canvas.count(kWhite), 45);
    mem_free(dib);
}

TEST_F(DibTest, BitmapsConvertAtEveryDepthAndDrawBackTheSame)
{
    Fixture many("pal8.bmp");
    // The palette from pal8's colour table, handed to the 8-bit rows so their pixels map back
    // exactly.
    GdiObject many_palette = dib_palette(many.packed);
    ASSERT_TRUE(many_palette);
    static const struct {
        const char* name;
        int bits;
        uint32_t flags;
        bool with_palette;
        uint16_t bit_count;
        uint32_t compression;
        int32_t rows;
        // In these rows, flag 0x8000 gives one row fewer (4 of 5), and flag 2 at 8 bits gives
        // BI_RLE8 while flag 1 at 4 bits gives BI_RLE4. Flag 1 at 1 bit stays BI_RGB. Bits 0 and
        // 32 both give 24, 3 gives 4, and 6 gives 8.
        bool exact; // draws back the same pixels
    } kRows[] = {
        { "own depth", 0, 0, false, 24, BI_RGB, 5, true },
        { "32 asked", 32, 0, false, 24, BI_RGB, 5, true },
        { "8 bits through the picture's palette", 8, 0, true, 8, BI_RGB, 5, true },
        { "8 bits run-length", 8, 2, true, 8, BI_RLE8, 5, true },
        { "6 asked gives 8", 6, 0x8000, true, 8, BI_RGB, 4, true },
        { "4 bits", 3, 0, false, 4, BI_RGB, 5, false },
        { "4 bits run-length", 4, 1, false, 4, BI_RLE4, 5, false },
        { "1 bit", 1, 0, false, 1, BI_RGB, 5, false },
        { "1 bit: compression is for 4 and 8", 1, 1, false, 1, BI_RGB, 5, false },
        { "one row shorter", 0, 0x8000, false, 24, BI_RGB, 4, true },
    };
    // A 9×5 bitmap with pal8 drawn on it is the source for every row.
    Canvas source(9, 5);
    many.draw_file(source);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        PackedDib dib = dib_from_bitmap(
            source.bitmap, row.flags, row.bits, row.with_palette ? many_palette : GdiObject {});
        ASSERT_TRUE(dib);
        std::vector<uint8_t> bytes = bytes_of(dib);
        DibParts parts;
        ASSERT_TRUE(dib_parts(bytes, parts));
        EXPECT_EQ(parts.header.bit_count, row.bit_count);
        EXPECT_EQ(parts.header.compression, row.compression);
        EXPECT_EQ(parts.header.height, row.rows);
        // The header's image size must match the data exactly, including the true stream length
        // when compressed.
        EXPECT_EQ(bytes.size(),
            dib_bits_offset(bytes) + dib_image_size(bytes)); // no slack, nothing short
        Canvas back(9, 5);
        EXPECT_TRUE(draw(back, dib, 9, row.rows));
        if (row.exact) {
            EXPECT_TRUE(same_pixels(source, back, 9, row.rows)); // the top rows when shorter
        }
        // Compressed results are checked against the plain conversion at the same depth. Masking
        // with 0x8000 keeps only the shorter-row flag, and the whole 9×5 canvas must match,
        // inexact depths included.
        if (row.compression != BI_RGB) {
            PackedDib plain = dib_from_bitmap(source.bitmap, row.flags & 0x8000, row.bits,
                row.with_palette ? many_palette : GdiObject {});
            Canvas plain_back(9, 5);
            EXPECT_TRUE(draw(plain_back, plain, 9, row.rows));
            EXPECT_TRUE(same_pixels(plain_back, back, 9, 5));
            mem_free(plain);
        }
        mem_free(dib);
    }
    delete_object(many_palette);
}

TEST_F(DibTest, LargeBitmapsGetTheirWholeSize)
{
    Canvas big(640, 480);
    big.use(0, ref(0x123456));
    rectangle(big.dc, 100, 100, 300, 200);
    PackedDib dib = dib_from_bitmap(big.bitmap, 0, 8, GdiObject {});
    ASSERT_TRUE(dib);
    // 40 header + 1024 table + 640 × 480 one-byte pixels (640 already a multiple of 4) = 308 264
    // bytes, far past 64 KB.
    EXPECT_EQ(mem_size(dib), 40u + 1024 + 640 * 480);
    Canvas back(640, 480);
    EXPECT_TRUE(draw(back, dib, 640, 480));
    EXPECT_EQ(back.at(0, 0), kWhite);
    EXPECT_EQ(back.at(150, 150), back.at(298, 198)); // without a pen the fill stops one short
    EXPECT_NE(back.at(150, 150), kWhite);
    mem_free(dib);
}

TEST_F(DibTest, ADcGivesItsBitmapAndKeepsIt)
{
    Fixture fixture("rgb24.bmp");
    Canvas canvas(9, 5);
    fixture.draw_file(canvas);
    PackedDib from_dc = dib_from_dc(canvas.dc);
    PackedDib from_bitmap = dib_from_bitmap(canvas.bitmap, 0, 0, GdiObject {});
    ASSERT_TRUE(from_dc);
    EXPECT_EQ(bytes_of(from_dc), bytes_of(from_bitmap));
    // Taking the DIB leaves the DC's bitmap selected.
    EXPECT_EQ(get_current_object(canvas.dc, OBJ_BITMAP), canvas.bitmap);
    mem_free(from_dc);
    mem_free(from_bitmap);

    EXPECT_FALSE(dib_from_dc(DcHandle {}));
    EXPECT_FALSE(dib_from_bitmap(GdiObject {}, 0, 0, GdiObject {}));
    Canvas one_row(9, 1);
    // One row, made one row shorter, would leave no rows, so the conversion is refused.
    EXPECT_FALSE(dib_from_bitmap(one_row.bitmap, 0x8000, 0, GdiObject {}));
}

TEST_F(DibTest, ColorTablesBecomePalettes)
{
    Fixture fixture("pal4.bmp");
    std::span<const uint8_t> info(fixture.packed);
    uint32_t count = dib_color_count(info);
    ASSERT_GT(count, 2u);
    GdiObject palette = dib_palette(info);
    ASSERT_TRUE(palette);
    std::vector<PaletteEntry> entries(count);
    ASSERT_EQ(get_palette_entries(palette, 0, count, entries.data()), count);
    for (uint32_t i = 0; i < count; i++) {
        // The packed header is 40 bytes, so quads start there. Each quad is blue, green, red,
        // reserved, hence the reversed order in the entry.
        const uint8_t* quad = info.data() + 40 + 4 * i;
        EXPECT_EQ(entries[i], (PaletteEntry { quad[2], quad[1], quad[0], 0 })) << i;
    }

    // Prefilled with 0xEE so entries the call does not write stay recognisable; map[count] proves
    // only count entries were written.
    std::vector<uint8_t> map(256, 0xEE);
    EXPECT_EQ(dib_map_to_palette(info, map, palette), count);
    for (uint32_t i = 0; i < count; i++) // the first of duplicate colours answers
        EXPECT_EQ(entries[map[i]], entries[i]) << i;
    EXPECT_EQ(map[count], 0xEE);
    EXPECT_EQ(dib_map_to_palette(info, map, GdiObject {}), 0u);
    // Thirty bytes, shorter than a header, map nothing.
    EXPECT_EQ(dib_map_to_palette(info.first(30), map, palette), 0u);
    delete_object(palette);

    EXPECT_FALSE(dib_palette(Fixture("rgb24.bmp").packed));
    // Forty-one bytes, a header and one byte of a cut table, give no palette.
    EXPECT_FALSE(dib_palette(info.first(41)));

    uint8_t quad[4];
    // 0x00332211 as a colour has red 0x11 in its low byte, so the quad reads blue 0x33, green
    // 0x22, red 0x11, 0.
    dib_rgbquad(0x00332211, quad);
    EXPECT_EQ(std::vector<uint8_t>(quad, quad + 4), (std::vector<uint8_t> { 0x33, 0x22, 0x11, 0 }));
}

// The mask's pixels drawn: '#' black, '.' white.
std::string mask_text(PackedDib mask, int32_t width, int32_t height)
{
    Canvas canvas(width, height);
    // Blackened first, unlike the white a fresh canvas starts with, so a pixel the mask leaves
    // undrawn reads '#'.
    pat_blt(canvas.dc, 0, 0, width, height, BLACKNESS);
    EXPECT_TRUE(draw(canvas, mask, width, height));
    std::string text;
    for (int32_t y = 0; y < height; y++)
        text += canvas.row(y, 0, width) + (y + 1 < height ? "/" : "");
    return text;
}

TEST_F(DibTest, ColorMasksMarkTheKeyAtEveryDepth)
{
    for (const char* name : kFixtures) {
        SCOPED_TRACE(name);
        Fixture fixture(name);
        int32_t w = fixture.width(), h = fixture.height();
        Canvas picture(w, h);
        fixture.draw_file(picture);
        uint32_t key = picture.at(3, 2); // as the picture shows it: 16-bit colours widened
        std::string keyed;
        for (int32_t y = 0; y < h; y++) {
            for (int32_t x = 0; x < w; x++)
                keyed += picture.at(x, y) == key ? '#' : '.';
            keyed += y + 1 < h ? "/" : "";
        }
        // At least one pixel differs from the key, so the mask cannot be uniform.
        ASSERT_NE(keyed.find('.'), std::string::npos);
        DibParts parts;
        ASSERT_TRUE(dib_parts(fixture.packed, parts));
        PackedDib mask;
        // The first mask uses the key with its 0x02000000 bit set and keeps the table. It must
        // return 0, carry a two-colour table, and show black exactly where the picture shows the
        // key.
        ASSERT_EQ(
            dib_color_mask(parts.info, parts.bits, mask, ref(key) | 0x02000000, DibMaskTable::keep),
            0);
        EXPECT_EQ(dib_color_count(bytes_of(mask)), 2u);
        EXPECT_EQ(mask_text(mask, w, h), keyed);
        mem_free(mask);

        // With the table inverted, the same key gives the opposite picture: the key white, the
        // rest black.
        ASSERT_EQ(dib_color_mask(parts.info, parts.bits, mask, ref(key), DibMaskTable::invert), 0);
        std::string inverted = keyed;
        for (char& c : inverted)
            c = c == '#' ? '.' : c == '.' ? '#' : c;
        EXPECT_EQ(mask_text(mask, w, h), inverted);
        mem_free(mask);
    }
}

// An 8-bit top-down picture from rows of text: 'k' the key colour, anything else white.
std::vector<uint8_t> keyed_picture(const std::vector<std::string>& rows)
{
    int32_t width = int32_t(rows[0].size()), height = int32_t(rows.size());
    // Negative height makes the rows top-down, in text order. Index 0 is white and index 1 is
    // magenta, matching kMagenta.
    std::vector<uint8_t> bytes = header(width, -height, 8, BI_RGB, 0, 2);
    std::vector<uint8_t> table = { 255, 255, 255, 0, 255, 0, 255, 0 };
    bytes = bytes + table;
    // Rows are padded to four bytes: width 6 gives 8, width 3 gives 4.
    size_t stride = size_t(width + 3) / 4 * 4;
    for (const std::string& row : rows) {
        std::vector<uint8_t> line(stride, 0);
        for (size_t x = 0; x < row.size(); x++)
            line[x] = row[x] == 'k';
        bytes = bytes + line;
    }
    return bytes;
}

TEST_F(DibTest, TheMatteRemovesOnlyTheKeyThatTouchesTheBorder)
{
    static const struct {
        const char* name;
        std::vector<std::string> rows;
        uint32_t polarity;
        // In the first row, the keys touching the border at top-left, bottom-left and bottom-right
        // become '.'. The 2×2 block inside stays '#', as does (1,3), which meets (0,4) only
        // diagonally. In the spreading row, (2,0) reaches (2,1), (3,1) and (3,2) through shared
        // sides.
        const char* matte; // '#' black; "" for no mask
    } kRows[] = {
        { "holes stay, diagonals do not join", { "kk....", "k..kk.", "...kk.", ".k....", "k...kk" },
            0, "..####/.#####/######/######/.###.." },
        { "white polarity", { "kk....", "k..kk.", "...kk.", ".k....", "k...kk" },
            kMattePolarityWhite, "##..../#...../....../....../#...##" },
        { "a key spreading from the border inward", { "..k...", "..kk..", "...k..", "......" }, 0,
            "##.###/##..##/###.##/######" },
        { "no key on the border", { "......", ".kk...", "......" }, 0, "" },
        { "no key at all", { "...", "..." }, 0, "" },
        { "one pixel", { "k" }, 0, "." },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> picture = keyed_picture(row.rows);
        DibParts parts;
        ASSERT_TRUE(dib_parts(picture, parts));
        // Starts non-null so the rows without a mask prove it is cleared; every row returns 0,
        // mask or not.
        PackedDib matte { 1 };
        ASSERT_EQ(dib_matte_mask(parts.info, parts.bits, matte, kMagenta, row.polarity), 0);
        if (*row.matte == 0) {
            EXPECT_FALSE(matte);
            continue;
        }
        ASSERT_TRUE(matte);
        EXPECT_EQ(
            mask_text(matte, int32_t(row.rows[0].size()), int32_t(row.rows.size())), row.matte);
        mem_free(matte);
    }
}

TEST_F(DibTest, TheKeyedMonochromeBitmapIsOneRowTaller)
{
    std::vector<uint8_t> picture = keyed_picture({ "k.k", ".k." });
    DibParts parts;
    ASSERT_TRUE(dib_parts(picture, parts));
    // Two picture rows give a bitmap three rows tall.
    GdiObject mono = dib_mono_keyed(parts.info, parts.bits, kMagenta);
    ASSERT_TRUE(mono);
    BitmapInfo info;
    ASSERT_TRUE(get_object(mono, info));
    EXPECT_EQ(info.bits_pixel, 1);
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 3);
    Canvas canvas(3, 3);
    // A memory DC holds the monochrome bitmap for the copy; its old object is restored before the
    // DC and bitmap are deleted.
    DcHandle source = create_compatible_dc(DcHandle {});
    GdiObject old = select_object(source, mono);
    bit_blt(canvas.dc, 0, 0, 3, 3, source, 0, 0, SRCCOPY);
    select_object(source, old);
    delete_dc(source);
    delete_object(mono);
    EXPECT_EQ(
        canvas.row(0, 0, 3) + "/" + canvas.row(1, 0, 3) + "/" + canvas.row(2, 0, 3), "#.#/.#./...");
}

} // namespace
