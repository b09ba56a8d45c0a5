// Hit testing pictures: shapes with their pen and fill, pies and arcs never, images by mode
// over their pixels (every depth and run-length form), masks and the hit mask of images held
// in records.
#include "platform/gdi/bmp.h"
#include "runtime/display/picture/pig_hit.h"
#include "tests/display/pig_fixture.h"
#include "tests/runtime/rec_store_fixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using pigtest::Block;
using pigtest::picture;

// Checked-in fixture BMPs. PixelsOfEveryDepthAndForm reads them twice: directly through bmp_colors
// and through picture() for embedding.
const std::string kBmpFolder = STORVEL_SOURCE_DIR "/tests/platform/fixtures/bmp";

// Puts the bytes in a Block and hit-tests the point against a square reaching 2 units to each
// side. For example, (30, 30) is tested with {28, 28, 32, 32}. slot and flags go through
// unchanged, and the raw result code comes back.
int hit(
    const std::vector<uint8_t>& bytes, int32_t x, int32_t y, int32_t flags = 0, int32_t slot = 0)
{
    // The Block lives only for this call, so its handle is never kept past the return.
    Block block(bytes);
    Rect test { x - 2, y - 2, x + 2, y + 2 };
    return pig_hit_test(block.handle, slot, x, y, &test, flags);
}

// Each test gets freshly initialised picture tables and its own temporary folder. Rows that need
// images write their BMPs into that folder.
class PigHitTest : public testing::Test {
protected:
    std::string folder;
    void SetUp() override
    {
        pig_tables_init();
        // mkdtemp overwrites the trailing XXXXXX in the buffer itself, so after the call pattern
        // holds the created directory's path. A failure stops the test in SetUp.
        std::string pattern = (std::filesystem::temp_directory_path() / "pig_hit_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override
    {
        pig_tables_free();
        // Removes the folder together with every BMP the test wrote into it.
        std::filesystem::remove_all(folder);
    }
};

// Each row prepends a 200 x 200 header and expects 13 for a hit and 0 for a miss. Filled interiors
// hit, but an unfilled shape hits only on its frame. The box corner of an oval misses, while a
// rounded rectangle's corner at (11, 11) hits. With flags 1, embedded text stops hitting. The last
// row shows an unfilled frame still hitting after line-off.
TEST_F(PigHitTest, Shapes)
{
    static const struct {
        const char* name;
        const char* lines;
        int32_t x, y, flags;
        int result;
    } kRows[] = {
        { "inside a filled rectangle", "pic rect 10 10 50 50", 30, 30, 0, 13 },
        { "inside an unfilled rectangle", "pic fill-off\npic rect 10 10 50 50", 30, 30, 0, 0 },
        { "on an unfilled rectangle's frame", "pic fill-off\npic rect 10 10 50 50", 10, 30, 0, 13 },
        { "outside", "pic rect 10 10 50 50", 70, 30, 0, 0 },
        { "a rounded rectangle in its corner", "pic round-rect 10 10 50 50 30 30", 11, 11, 0, 13 },
        { "inside a filled oval", "pic oval 10 10 50 50", 30, 30, 0, 13 },
        { "beside an oval, inside its box", "pic oval 10 10 50 50", 13, 13, 0, 0 },
        { "inside an unfilled oval", "pic fill-off\npic oval 10 10 50 50", 30, 30, 0, 0 },
        { "a pie is never hit", "pic pie 10 10 50 50 50 30 30 10", 30, 30, 0, 0 },
        { "an arc is never hit", "pic arc 10 10 50 50 50 30 30 10", 45, 17, 0, 0 },
        { "a wide line tested where its pen moves it", "pic pen 5 5\npic line 10 10 10 100", 19,
            109, 0, 13 },
        { "not at its stored start", "pic pen 5 5\npic line 10 10 10 100", 3, 3, 0, 0 },
        { "inside a filled polygon", "pic polygon 0 0 60 60 5 5 55 5 30 55", 30, 20, 0, 13 },
        { "inside an unfilled polygon", "pic fill-off\npic polygon 0 0 60 60 5 5 55 5 30 55", 30,
            20, 0, 0 },
        { "embedded text", "pic text 10 10 50 50 \"\"", 30, 30, 0, 13 },
        { "embedded text with the caller's flag", "pic text 10 10 50 50 \"\"", 30, 30, 1, 0 },
        { "line off: no pen", "pic line-off\npic fill-off\npic rect 10 10 50 50", 10, 30, 0, 13 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // flags is 0 in every row except the embedded-text row that passes the caller's flag 1.
        EXPECT_EQ(hit(picture(std::string("pic header 0 0 200 200\n") + row.lines), row.x, row.y,
                      row.flags),
            row.result);
    }
    // The raw record has opcode 8 and a length of 2, too small to step past its own opcode and
    // length. The run cannot advance, and the hit test reports an overrun instead of a miss.
    EXPECT_EQ(hit(picture("pic header 0 0 10 10\npic raw \"\\x08\\0\\x02\\0\\0\\0\""), 1, 1),
        kPigOverrun);
    Rect test {};
    // A null handle fails with kPigNoPicture before any picture is read.
    EXPECT_EQ(pig_hit_test(MemHandle {}, 0, 0, 0, &test, 0), kPigNoPicture);
}

// Both images are 8 x 8 and drawn at 0 0 8 8. Over white, modes 2 and 7 miss, while mode 4 and
// mode 0 without a mask hit. In mode 2 a point hits only when the 3 x 3 pixels around it hold a
// black one. At (5, 4) the window spans x 4..6 and takes in the dot at (4, 4), giving 13. At (6,
// 4) it spans x 5..7 and gives 0.
TEST_F(PigHitTest, ImagesByMode)
{
    std::string white = folder + "/white.bmp", dot = folder + "/dot.bmp";
    // The callback gives each pixel's colour as 0xRRGGBB, so this image is white everywhere.
    pigtest::write_bmp(white, 8, 8, 24, {}, [](int32_t, int32_t) { return 0xFFFFFFu; });
    pigtest::write_bmp(
        dot, 8, 8, 24, {}, [](int32_t x, int32_t y) { return x == 4 && y == 4 ? 0u : 0xFFFFFFu; });
    static const struct {
        const char* name;
        const char* file;
        int mode;
        int32_t x, y;
        int result;
    } kRows[] = {
        { "a white image in mode 2", "white.bmp", 2, 4, 4, 0 },
        { "a white image in mode 4", "white.bmp", 4, 1, 1, 13 },
        { "a white image in mode 0 without a mask", "white.bmp", 0, 6, 6, 13 },
        { "a white image in mode 7", "white.bmp", 7, 4, 4, 0 },
        { "beside a black pixel", "dot.bmp", 2, 5, 4, 13 },
        { "two pixels beside it", "dot.bmp", 2, 6, 4, 0 },
        { "outside the destination", "dot.bmp", 4, 20, 20, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The header is 16 x 16, so (20, 20) lies outside the 8 x 8 destination and misses even in
        // mode 4.
        std::string lines = "pic header 0 0 16 16\npic mode " + std::to_string(row.mode)
            + "\npic image 0 0 8 8 0 0 8 8 \"" + row.file + "\"";
        EXPECT_EQ(hit(picture(lines, folder), row.x, row.y), row.result);
    }
}

// The BMP's colours, y from the top.
std::vector<uint32_t> bmp_colors(const std::string& path)
{
    // Reads the whole file. bmp_read then splits it into format, info and bits for dib_open.
    std::vector<uint8_t> file;
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    plat::BmpFile parts;
    EXPECT_TRUE(plat::bmp_read(file, parts));
    plat::DibImage image;
    EXPECT_TRUE(plat::dib_open(
        parts.info, parts.bits, plat::DIB_RGB_COLORS, {}, 0, parts.format.height, image));
    // width * height is multiplied as int32_t before the cast. The fixtures here are 9 x 5.
    std::vector<uint32_t> out(size_t(parts.format.width * parts.format.height));
    for (int32_t y = 0; y < parts.format.height; y++)
        plat::dib_read_row(
            image, y, 0, parts.format.width, out.data() + size_t(y * parts.format.width), nullptr);
    return out;
}

// mono1 is also stored re-encoded in the two run-length forms named after the file. For every
// depth and form, all 45 pixels of a 9 x 5 mode-2 picture must hit exactly when the 3 x 3
// neighbourhood, cut to the image, holds a non-white pixel.
TEST_F(PigHitTest, PixelsOfEveryDepthAndForm)
{
    static const struct {
        const char* file;
        const char* form;
    } kRows[] = {
        { "mono1.bmp", "" },
        { "mono1.bmp", "mono-rle4" },
        { "mono1.bmp", "mono-rle8" },
        { "pal4.bmp", "" },
        { "pal8.bmp", "" },
        { "rle8.bmp", "" },
        { "rgb24.bmp", "" },
        { "rgb32.bmp", "" },
        { "rgb555.bmp", "" },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.form);
        std::vector<uint32_t> colors = bmp_colors(kBmpFolder + "/" + row.file);
        std::vector<uint8_t> bytes
            = picture(std::string("pic header 0 0 9 5\npic mode 2\npic image 0 0 9 5 0 0 9 5 \"")
                    + row.file + "\" " + row.form,
                kBmpFolder);
        Block block(bytes);
        int wrong = 0;
        for (int32_t y = 0; y < 5; y++)
            for (int32_t x = 0; x < 9; x++) {
                bool dark = false;
                // The neighbourhood is clamped to the image. (0, 0) looks at x 0..1 and y 0..1,
                // and (8, 4) looks at x 7..8 and y 3..4.
                for (int32_t v = std::max(0, y - 1); v <= std::min(4, y + 1); v++)
                    for (int32_t u = std::max(0, x - 1); u <= std::min(8, x + 1); u++)
                        dark = dark || colors[size_t(v * 9 + u)] != 0xFFFFFF;
                Rect test { x - 2, y - 2, x + 2, y + 2 };
                // Mismatches are counted, not asserted one by one, so each form reports one
                // failure at most.
                wrong += pig_hit_test(block.handle, 0, x, y, &test, 0) != (dark ? kPigHit : 0);
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The image is white everywhere. The 1-bit mask has value 1 in columns 0 and 1 and 0 elsewhere.
// With no mode line the picture runs in mode 0, where the mask alone decides: (1, 2) hits and (6,
// 2) misses. Without a mask, ImagesByMode shows mode 0 hitting everywhere.
TEST_F(PigHitTest, AStreamMaskDecidesModeZero)
{
    std::string image = folder + "/white.bmp", mask = folder + "/mask.bmp";
    pigtest::write_bmp(image, 8, 4, 24, {}, [](int32_t, int32_t) { return 0xFFFFFFu; });
    pigtest::write_bmp(
        mask, 8, 4, 1, { 0, 0xFFFFFF }, [](int32_t x, int32_t) { return uint32_t(x < 2); });
    std::vector<uint8_t> bytes = picture(
        "pic header 0 0 8 4\npic image 0 0 8 4 0 0 8 4 \"white.bmp\" \"mask.bmp\"", folder);
    EXPECT_EQ(hit(bytes, 1, 2), kPigHit);
    EXPECT_EQ(hit(bytes, 6, 2), 0);
}

// Images held in records of the file, with a hit mask in the stream record.
class PigHitRecordTest : public rectest::RecStoreTest {
protected:
    void SetUp() override
    {
        RecStoreTest::SetUp();
        pig_tables_init();
    }
    void TearDown() override
    {
        pig_tables_free();
        RecStoreTest::TearDown();
    }
};

// Record 7 holds white.bmp as a DIB, and record 3 is the picture drawing it three times. The first
// draw, at y 0..4, is in mode 0 with mask.bmp as its hit mask. The second, at y 10..14, is in mode
// 2. The third, at y 20..24, names record 9, which the piece does not hold.
TEST_F(PigHitRecordTest, TheHitMaskDecidesFirst)
{
    std::string white = host("white.bmp"), mask = host("mask.bmp");
    pigtest::write_bmp(white, 8, 4, 24, {}, [](int32_t, int32_t) { return 0xFFFFFFu; });
    pigtest::write_bmp(
        mask, 8, 4, 1, { 0, 0xFFFFFF }, [](int32_t x, int32_t) { return uint32_t(x < 2); });
    std::string description
        = "kind PCRS\n"
          "record 7 53 raw pic dib \"white.bmp\"\n"
          "record 3 52 raw\n"
          "pic header 0 0 8 4\npic image-record 7 0 0 8 4 0 0 8 4 -1 0 \"mask.bmp\" 0 0 8 4\n"
          "pic mode 2\npic image-record 7 0 0 8 4 0 10 8 14 -1 0\n"
          "pic image-record 9 0 0 8 4 0 20 8 24 -1 0\n"
          "end\n";
    PieceDescription piece;
    std::string error;
    // Quoted file names are resolved against the host folder. The built piece is then opened from
    // memory as file 1, so rec_make_id(1, 3) names the picture record.
    ASSERT_TRUE(pm_parse(description, host(""), piece, error)) << error;
    std::vector<uint8_t> file;
    ASSERT_TRUE(pm_build(piece, 0, file, error)) << error;
    ASSERT_EQ(open(1, memory(file)), 0);
    MemHandle block = rec_get(rec_make_id(1, 3));
    ASSERT_TRUE(block);
    static const struct {
        const char* name;
        int32_t x, y;
        int result;
    } kRows[] = {
        { "mode 0 inside the hit mask", 1, 2, 13 },
        { "mode 0 outside the hit mask", 6, 2, 0 },
        { "mode 2 over white pixels", 3, 12, 0 },
        { "a missing image record", 3, 22, 15 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        Rect test { row.x - 2, row.y - 2, row.x + 2, row.y + 2 };
        EXPECT_EQ(pig_hit_test(block, 1, row.x, row.y, &test, 0), row.result);
    }
    // Releases the one reference taken by rec_get.
    rec_release(rec_make_id(1, 3), kReleaseOne);
}

} // namespace
