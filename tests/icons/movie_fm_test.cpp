// The frame-sequence renderer over hand-built movies: decoding spans (key frames, seeks, the wrap
// frame), the display modes pixel by pixel on a 32-bit plane, and damaged records.
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "runtime/icons/movies/movie_fm.h"
#include "tests/display/bmp_write.h"
#include "tools/piecemaker/records/pm_movie.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

constexpr int32_t kW = 4, kH = 3;
constexpr uint32_t kStage = 0x00808000; // teal, COLORREF
// The one colour table: index -> COLORREF.
const uint32_t kColours[8]
    = { 0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0x808080, 0xFF00FF };
enum : uint8_t { kBlack, kWhiteIx, kRed, kGreen, kBlue, kYellow, kGrey, kMagenta };

struct FrameSpec {
    Rect rect;
    uint8_t fill; // every pixel of the rectangle
    bool key = false;
    bool rle = false;
    // A pixel of another index at the rectangle's top-left (0xFF: none).
    uint8_t corner = 0xFF;
    // The stored mask lets the stage show at that pixel.
    bool mask_corner = true;
};

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// Rows bottom-up, padded to four bytes; or RLE8 runs with end-of-line and end-of-bitmap codes.
std::vector<uint8_t> frame_bits(const FrameSpec& f, bool rle, bool mask)
{
    int32_t w = f.rect.width(), h = f.rect.height();
    std::vector<uint8_t> out;
    for (int32_t y = h - 1; y >= 0; y--) {
        std::vector<uint8_t> row(size_t(w), mask ? 1 : f.fill);
        if (y == 0 && f.corner != 0xFF && !(mask && !f.mask_corner))
            row[0] = mask ? 0 : f.corner;
        if (!rle) {
            row.resize((size_t(w) + 3) & ~size_t(3));
            out.insert(out.end(), row.begin(), row.end());
            continue;
        }
        for (uint8_t v : row)
            out.insert(out.end(), { 1, v });
        out.insert(out.end(), { 0, 0 });
    }
    if (rle)
        out.insert(out.end(), { 0, 1 });
    return out;
}

// A movie of kW x kH: property 28, record 1, and chunk n + 2 holding frame n's bits (and mask).
struct Movie {
    std::vector<uint8_t> header = std::vector<uint8_t>(kMovieHeaderSize);
    std::vector<std::vector<uint8_t>> chunks;
    size_t frame_table = kMovieDataHeaderSize;
};

Movie build(const std::vector<FrameSpec>& frames, bool wrap)
{
    Movie m;
    int32_t count = int32_t(frames.size()) - (wrap ? 1 : 0);
    put16(m.header, 0, 4098);
    put32(m.header, 2, uint32_t(count));
    put16(m.header, 16, kW);
    put16(m.header, 18, kH);
    put16(m.header, 20, wrap ? 1 : 0);
    put16(m.header, 34, 4);
    size_t info = m.frame_table + frames.size() * kMovieFrameEntrySize;
    size_t tables = info + plat::kBitmapInfoHeaderSize;
    std::vector<uint8_t> data(tables + 32);
    put16(data, 4, 1);
    put16(data, 6, 32);
    put32(data, 8, uint32_t(m.frame_table));
    put32(data, 16, uint32_t(info));
    put32(data, 20, uint32_t(tables));
    plat::DibHeader h;
    h.width = kW;
    h.height = kH;
    h.bit_count = 8;
    plat::dib_write_header(h, data.data() + info);
    for (int i = 0; i < 8; i++) {
        data[tables + size_t(i) * 4] = uint8_t(kColours[i] >> 16);
        data[tables + size_t(i) * 4 + 1] = uint8_t(kColours[i] >> 8);
        data[tables + size_t(i) * 4 + 2] = uint8_t(kColours[i]);
    }
    m.chunks.push_back(data);
    for (size_t n = 0; n < frames.size(); n++) {
        const FrameSpec& f = frames[n];
        std::vector<uint8_t> image = frame_bits(f, f.rle, false);
        std::vector<uint8_t> mask = frame_bits(f, false, true);
        size_t e = m.frame_table + n * kMovieFrameEntrySize;
        std::vector<uint8_t>& d = m.chunks[0];
        put16(d, e, (f.rle ? kMovieFrameRle : 0) | (f.key ? kMovieFrameKey : 0));
        put16(d, e + 2, uint32_t(f.rect.left));
        put16(d, e + 4, uint32_t(f.rect.top));
        put16(d, e + 6, uint32_t(f.rect.right));
        put16(d, e + 8, uint32_t(f.rect.bottom));
        put16(d, e + 10, 0);
        put16(d, e + 12, uint32_t(n + 2));
        put32(d, e + 14, 0);
        put32(d, e + 18, uint32_t(image.size()));
        put16(d, e + 22, uint32_t(n + 2));
        put32(d, e + 24, uint32_t(image.size()));
        put32(d, e + 28, uint32_t(mask.size()));
        image.insert(image.end(), mask.begin(), mask.end());
        m.chunks.push_back(image);
    }
    return m;
}

// Hands out the movie's chunks and counts what is held, and which were asked for.
class Chunks : public MovieChunkSource {
public:
    explicit Chunks(const Movie& movie)
        : m_chunks(movie.chunks)
    {
    }
    std::span<const uint8_t> chunk_get(int32_t n) override
    {
        if (n < 1 || size_t(n) > m_chunks.size())
            return {};
        held[n]++;
        asked.push_back(n);
        return m_chunks[size_t(n) - 1];
    }
    void chunk_release(int32_t n) override { held[n]--; }
    bool balanced() const
    {
        for (auto [n, count] : held)
            if (count != 0)
                return false;
        return true;
    }
    std::vector<std::vector<uint8_t>>& chunks() { return m_chunks; }
    std::map<int32_t, int> held;
    std::vector<int32_t> asked;

private:
    std::vector<std::vector<uint8_t>> m_chunks;
};

// An 8 x 6 stage of one colour, the movie drawn at (2, 1).
class MovieFmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<uint32_t> pixels(8 * 6, 0x008080); // BGRX of kStage
        m_plane = plat::create_bitmap(8, 6, 1, 32, pixels.data(), pixels.size() * 4);
        m_dc = plat::create_compatible_dc(plat::DcHandle());
        m_old = plat::select_object(m_dc, m_plane);
    }
    void TearDown() override
    {
        plat::select_object(m_dc, m_old);
        plat::delete_dc(m_dc);
        plat::delete_object(m_plane);
    }
    bool open(MovieFm& fm, const Movie& movie, Chunks& chunks, int32_t mode, bool black_key = false)
    {
        MovieFmSetup setup;
        setup.display_mode = mode;
        setup.black_key = black_key;
        setup.dc = m_dc;
        return movie_fm_open(fm, movie.header, chunks, setup);
    }
    void draw(const MovieFm& fm) { movie_fm_blit(fm, m_dc, { 2, 1 }, { 0, 0, 8, 6 }); }
    // The movie's pixel (x, y) as drawn.
    uint32_t at(int32_t x, int32_t y) { return plat::get_pixel(m_dc, x + 2, y + 1) & 0xFFFFFF; }

    plat::GdiObject m_plane, m_old;
    plat::DcHandle m_dc;
};

const Rect kWhole { 0, 0, kW, kH };

TEST_F(MovieFmTest, KeyFramesAndSeeksDecodeTheSpan)
{
    Movie movie = build(
        {
            { kWhole, kRed },
            { { 1, 1, 3, 2 }, kGreen },
            { kWhole, kBlue, true },
            { { 0, 0, 1, 1 }, kYellow, false, true },
        },
        false);
    Chunks chunks(movie);
    MovieFm fm;
    ASSERT_TRUE(open(fm, movie, chunks, kMovieModeCopy));
    EXPECT_EQ(movie_fm_span(fm, 1), 0);
    ASSERT_TRUE(movie_fm_decode(fm, 1, nullptr));
    draw(fm);
    EXPECT_EQ(at(0, 0), kColours[kRed]);
    EXPECT_EQ(at(1, 1), kColours[kGreen]);
    EXPECT_EQ(at(3, 2), kColours[kRed]);
    EXPECT_EQ(plat::get_pixel(m_dc, 1, 1) & 0xFFFFFF, kStage); // beside the object
    // Forward past a key frame: from the key frame, not from after the last decoded.
    EXPECT_EQ(movie_fm_span(fm, 3), 2);
    EXPECT_EQ(movie_fm_frame_rect(fm, 3), kWhole);
    ASSERT_TRUE(movie_fm_decode(fm, 3, nullptr));
    draw(fm);
    EXPECT_EQ(at(0, 0), kColours[kYellow]);
    EXPECT_EQ(at(1, 1), kColours[kBlue]);
    // Backwards: past no key frame from the start, else from the key frame.
    EXPECT_EQ(movie_fm_span(fm, 2), 2);
    EXPECT_EQ(movie_fm_span(fm, 1), 0);
    EXPECT_EQ(movie_fm_span(fm, 3), -1); // shown already
    ASSERT_TRUE(movie_fm_decode(fm, 1, nullptr));
    draw(fm);
    EXPECT_EQ(at(0, 0), kColours[kRed]);
    EXPECT_EQ(at(2, 1), kColours[kGreen]);
    movie_fm_release(fm);
    EXPECT_TRUE(chunks.balanced());
}

TEST_F(MovieFmTest, AWrappingMovieGoesOnThroughItsWrapFrame)
{
    // Frame 3 leads from frame 2 back to frame 0.
    Movie movie = build(
        {
            { kWhole, kRed },
            { { 0, 0, 2, 1 }, kGreen },
            { { 2, 1, 4, 3 }, kBlue },
            { kWhole, kRed },
        },
        true);
    Chunks chunks(movie);
    MovieFm fm;
    ASSERT_TRUE(open(fm, movie, chunks, kMovieModeCopy));
    ASSERT_TRUE(movie_fm_decode(fm, 2, nullptr));
    EXPECT_EQ(movie_fm_span(fm, 0), 3);
    chunks.asked.clear();
    ASSERT_TRUE(movie_fm_decode(fm, 0, nullptr));
    EXPECT_EQ(chunks.asked, (std::vector<int32_t> { 5 })); // the wrap frame's chunk only
    draw(fm);
    EXPECT_EQ(at(3, 2), kColours[kRed]);
    chunks.asked.clear();
    ASSERT_TRUE(movie_fm_decode(fm, 1, nullptr));
    EXPECT_EQ(chunks.asked, (std::vector<int32_t> { 3 })); // on into frame 1, not from frame 0
    // Wrapping round from a later frame: on to the end, through the wrap frame, into frame 1.
    ASSERT_TRUE(movie_fm_decode(fm, 2, nullptr));
    chunks.asked.clear();
    ASSERT_TRUE(movie_fm_decode(fm, 1, nullptr));
    EXPECT_EQ(chunks.asked, (std::vector<int32_t> { 5, 3 }));
    draw(fm);
    EXPECT_EQ(at(0, 0), kColours[kGreen]);
    EXPECT_EQ(at(3, 2), kColours[kRed]);
    // The next frame's chunk is fetched ahead, round the wrap, and let go.
    chunks.asked.clear();
    movie_fm_prepare_frame(fm, 1);
    movie_fm_prepare_frame(fm, 3);
    EXPECT_EQ(chunks.asked, (std::vector<int32_t> { 4, 3 }));
    movie_fm_release(fm);
    EXPECT_TRUE(chunks.balanced());
}

struct ModeCase {
    const char* name;
    int32_t mode;
    bool black_key;
    uint8_t corner; // the odd pixel at (0, 0); the rest is red
    uint32_t at_corner, elsewhere; // expected
    bool mask_corner = true;
};

// The stage is teal (0x808000 as COLORREF); XNOR of teal and red is 0x7F7F00 ^ ... computed below.
constexpr uint32_t xnor(uint32_t a, uint32_t b) { return ~(a ^ b) & 0xFFFFFF; }

static const ModeCase kModeCases[] = {
    { "copy", kMovieModeCopy, false, kWhiteIx, 0xFFFFFF, 0x0000FF },
    { "white key shows the stage", kMovieModeKey, false, kWhiteIx, kStage, 0x0000FF },
    { "black key shows the stage", kMovieModeKey, true, kBlack, kStage, 0x0000FF },
    { "white key keeps black", kMovieModeKey, false, kBlack, 0x000000, 0x0000FF },
    // The stored mask marks the corner; the frame holds the key colour there.
    { "stored mask shows the stage", kMovieModeMasked, false, kWhiteIx, kStage, 0x0000FF },
    { "stored mask, black key", kMovieModeMasked, true, kBlack, kStage, 0x0000FF },
    { "stored mask keeps the key colour", kMovieModeMasked, false, kWhiteIx, 0xFFFFFF, 0x0000FF,
        false },
    { "others invert", 2, false, kGreen, xnor(kStage, 0x00FF00), xnor(kStage, 0x0000FF) },
};

TEST_F(MovieFmTest, DisplayModesPixelByPixel)
{
    for (const ModeCase& c : kModeCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        FrameSpec f { kWhole, kRed };
        f.corner = c.corner;
        f.mask_corner = c.mask_corner;
        Movie movie = build({ f }, false);
        Chunks chunks(movie);
        MovieFm fm;
        ASSERT_TRUE(open(fm, movie, chunks, c.mode, c.black_key));
        ASSERT_TRUE(movie_fm_decode(fm, 0, nullptr));
        draw(fm);
        EXPECT_EQ(at(0, 0), c.at_corner);
        EXPECT_EQ(at(1, 0), c.elsewhere);
        EXPECT_EQ(at(3, 2), c.elsewhere);
        movie_fm_release(fm);
        EXPECT_TRUE(chunks.balanced());
    }
}

// Damage in the header, record 1 or a frame entry: the open or the decode fails, nothing is read
// outside the bytes, and what was shown stays.
struct DamageCase {
    const char* name;
    int chunk; // 0 the header, else the chunk number
    size_t at;
    uint32_t value;
    int width; // 2 or 4 bytes
    bool opens;
};

constexpr size_t kEntry1 = kMovieDataHeaderSize + kMovieFrameEntrySize; // frame 1's entry

static const DamageCase kDamageCases[] = {
    { "another format", 0, 0, 8192, 2, false },
    { "no frames", 0, 2, 0, 4, false },
    { "negative count", 0, 2, 0x80000000, 4, false },
    { "count past the frame table", 0, 2, 1000, 4, false },
    { "no colour tables", 1, 4, 0, 2, false },
    { "colour table too large", 1, 6, 2048, 2, false },
    { "frame table past the record", 1, 8, 0xFFFFFFF0, 4, false },
    { "bitmap header past the record", 1, 16, 5000, 4, false },
    { "colour tables past the record", 1, 20, 0x7FFFFFFF, 4, false },
    { "right past the bitmap", 1, kEntry1 + 6, 5, 2, true },
    { "negative left", 1, kEntry1 + 2, 0xFFFF, 2, true },
    { "bottom above top", 1, kEntry1 + 4, 3, 2, true },
    { "colour table index", 1, kEntry1 + 10, 1, 2, true },
    { "image chunk missing", 1, kEntry1 + 12, 40, 2, true },
    { "image chunk 0", 1, kEntry1 + 12, 0, 2, true },
    { "image offset past the chunk", 1, kEntry1 + 14, 0xFFFFFFFF, 4, true },
    { "image size past the chunk", 1, kEntry1 + 18, 0x7FFFFFFF, 4, true },
    { "image shorter than its rows", 1, kEntry1 + 18, 2, 4, true },
};

TEST_F(MovieFmTest, DamageFailsWithoutReadingOutside)
{
    for (int mode : { kMovieModeCopy, kMovieModeKey, kMovieModeMasked }) {
        for (const DamageCase& c : kDamageCases) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            Movie movie = build({ { kWhole, kRed }, { { 1, 1, 3, 2 }, kGreen } }, false);
            std::vector<uint8_t>& bytes
                = c.chunk == 0 ? movie.header : movie.chunks[size_t(c.chunk) - 1];
            if (c.width == 2)
                put16(bytes, c.at, c.value);
            else
                put32(bytes, c.at, c.value);
            Chunks chunks(movie);
            MovieFm fm;
            ASSERT_EQ(open(fm, movie, chunks, mode), c.opens);
            if (c.opens) {
                ASSERT_TRUE(movie_fm_decode(fm, 0, nullptr));
                EXPECT_FALSE(movie_fm_decode(fm, 1, nullptr));
                draw(fm);
                EXPECT_EQ(at(1, 1), kColours[kRed]); // frame 0 stays
            }
            movie_fm_release(fm);
            EXPECT_TRUE(chunks.balanced());
        }
    }
}

// A mask chunk that is not there fails in mode 1 only.
TEST_F(MovieFmTest, MissingMaskFailsTheMaskedMode)
{
    Movie movie = build({ { kWhole, kRed } }, false);
    put16(movie.chunks[0], kMovieDataHeaderSize + 22, 9);
    for (int mode : { kMovieModeCopy, kMovieModeKey, kMovieModeMasked }) {
        Chunks chunks(movie);
        MovieFm fm;
        ASSERT_TRUE(open(fm, movie, chunks, mode));
        EXPECT_EQ(movie_fm_decode(fm, 0, nullptr), mode != kMovieModeMasked);
        movie_fm_release(fm);
    }
}

// On a palette screen the frames' colours go through the palette: the movie's stored index
// tables when they were made for the current palette, else each colour's nearest entry. A true
// colour screen takes the colours as they are.
TEST_F(MovieFmTest, APaletteScreenTakesStoredIndicesOnlyForTheirPalette)
{
    plat::HeadlessOptions options;
    options.screen = plat::Size { 64, 48 };
    options.bits_per_pixel = 8;
    std::string error;
    ASSERT_TRUE(plat::headless_start_with(options, {}, error)) << error;
    // The palette holds the movie's colours in reverse; the stored indices are wrong on purpose
    // (each colour names the entry of the next one), so the road taken shows.
    std::vector<plat::PaletteEntry> entries(8);
    for (size_t i = 0; i < 8; i++) {
        uint32_t c = kColours[7 - i];
        entries[i] = plat::PaletteEntry { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0 };
    }
    plat::GdiObject palette = plat::create_palette(entries.data(), 8);
    ASSERT_TRUE(palette);
    Movie movie = build({ { kWhole, kRed } }, false);
    std::vector<uint8_t>& data = movie.chunks[0];
    size_t indices = data.size();
    data.resize(indices + 16);
    for (size_t i = 0; i < 8; i++)
        put16(data, indices + i * 2, uint32_t(7 - (i + 1) % 8));
    put32(data, 26, 77);
    put32(data, 30, uint32_t(indices));
    static const struct {
        int depth;
        uint32_t palette_id;
        uint32_t shows;
    } kCases[] = {
        { 8, 77, kColours[kGreen] }, // stored for this palette
        { 8, 78, kColours[kRed] }, // another palette: the nearest entry
        { 32, 77, kColours[kRed] }, // true colour
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.depth) + " " + std::to_string(c.palette_id));
        ASSERT_TRUE(plat::headless_set_depth(c.depth));
        plat::DcHandle screen = plat::get_dc(plat::WindowHandle {});
        MovieFmSetup setup;
        setup.dc = screen;
        setup.palette = palette;
        setup.palette_id = c.palette_id;
        Chunks chunks(movie);
        MovieFm fm;
        bool opened = movie_fm_open(fm, movie.header, chunks, setup);
        plat::release_dc(plat::WindowHandle {}, screen);
        ASSERT_TRUE(opened);
        EXPECT_EQ(fm.palette_device, c.depth == 8);
        ASSERT_TRUE(movie_fm_decode(fm, 0, nullptr));
        draw(fm);
        EXPECT_EQ(at(1, 1), c.shows);
        movie_fm_release(fm);
        EXPECT_TRUE(chunks.balanced());
    }
    plat::delete_object(palette);
    plat::backend_set(nullptr);
}

// The piece maker's palette-id: the index tables name each colour's entry in the palette made
// of the whole movie's colours (ascending RGB), not its place in the frame's own table.
TEST_F(MovieFmTest, APaletteIdStoresTheEntriesOfThePaletteOfTheMoviesColours)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("movie-palette-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const uint32_t kBlueRef = 0xFF0000, kGreenRef = 0x00FF00, kRedRef = 0x0000FF; // COLORREFs
    disptest::write_bmp(
        (folder / "a.bmp").string(), kW, kH, [&](int32_t, int32_t) { return kBlueRef; });
    disptest::write_bmp((folder / "b.bmp").string(), kW, kH,
        [&](int32_t x, int32_t) { return x < 2 ? kGreenRef : kRedRef; });
    PmMovieOptions options;
    options.palette_id = 4242;
    PmMovie built;
    std::string error;
    size_t failed = 0;
    ASSERT_TRUE(pm_movie_build(
        { { (folder / "a.bmp").string(), "", false }, { (folder / "b.bmp").string(), "", false } },
        options, built, error, failed))
        << error;
    std::filesystem::remove_all(folder);
    Movie movie;
    movie.header = built.header;
    movie.chunks = built.chunks;

    plat::HeadlessOptions screen;
    screen.screen = plat::Size { 64, 48 };
    screen.bits_per_pixel = 8;
    ASSERT_TRUE(plat::headless_start_with(screen, {}, error)) << error;
    std::vector<plat::PaletteEntry> entries; // blue, green, red: ascending RGB
    for (uint32_t c : { kBlueRef, kGreenRef, kRedRef })
        entries.push_back(plat::PaletteEntry { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0 });
    plat::GdiObject palette = plat::create_palette(entries.data(), 3);
    ASSERT_TRUE(palette);
    plat::DcHandle dc = plat::get_dc(plat::WindowHandle {});
    MovieFmSetup setup;
    setup.dc = dc;
    setup.palette = palette;
    setup.palette_id = 4242;
    Chunks chunks(movie);
    MovieFm fm;
    bool opened = movie_fm_open(fm, movie.header, chunks, setup);
    plat::release_dc(plat::WindowHandle {}, dc);
    ASSERT_TRUE(opened);
    EXPECT_EQ(fm.palette_id, 4242u) << "the stored tables are taken";
    ASSERT_TRUE(movie_fm_decode(fm, 1, nullptr));
    draw(fm);
    EXPECT_EQ(at(0, 0), kGreenRef);
    EXPECT_EQ(at(3, 2), kRedRef);
    movie_fm_release(fm);
    EXPECT_TRUE(chunks.balanced());
    plat::delete_object(palette);
    plat::backend_set(nullptr);
}

} // namespace
