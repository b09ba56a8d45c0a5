// Pictures of files drawn through the bitmap cache: what each request draws, caches, fetches
// and charges; the cache's pixels against plain drawing in every mode; clipping; silhouettes;
// the clipped and offset entry points; the trace lines.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/mapping.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/engine/piece/piece_session.h"
#include "tests/display/pig_fixture.h"
#include "tests/platform/gdi_test_support.h"
#include "tests/runtime/rec_store_fixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

using namespace gditest;

// photo.bmp is red on its left half and green on its right; blue is what kThree's rectangle is
// filled with, and the clipped test looks for it.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

std::string hex_of(const std::vector<uint8_t>& bytes)
{
    // Two upper-case digits per byte, high nibble first: {0x0A, 0xFF} gives "0AFF". This lets a
    // damaged stream go into a record through a hex line.
    static const char* kDigits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes)
        out += kDigits[b >> 4], out += kDigits[b & 15];
    return out;
}

// Each test gets a record store whose DCs, picture tables and bitmap cache start fresh, plus four
// 8 x 8 BMPs in the host folder for the pictures to name.
class PigCacheTest : public rectest::RecStoreTest {
protected:
    void SetUp() override
    {
        RecStoreTest::SetUp();
        plat::dc_reset();
        pig_tables_init();
        // The tables and cache are set up before any draw, and a failed cache start aborts SetUp.
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
        // 8 x 8: red left half, green right half; a 1-bit diagonal; its left-half mask.
        pigtest::write_bmp(host("photo.bmp"), 8, 8, 24, {},
            [](int32_t x, int32_t) { return x < 4 ? kRed : kGreen; });
        pigtest::write_bmp(host("mono.bmp"), 8, 8, 1, { 0xFFFFFF, 0x000000 },
            [](int32_t x, int32_t y) { return uint32_t(x == y || x == 7 - y); });
        pigtest::write_bmp(host("mask.bmp"), 8, 8, 1, { 0, 0xFFFFFF },
            [](int32_t x, int32_t y) { return uint32_t(x < 5 && y > 1); });
        // Each pixel takes index (x + y) % 3, so only the first three table colours appear.
        pigtest::write_bmp(host("pal8.bmp"), 8, 8, 8, { 0xFFFFFF, 0xFF0000, 0x0000FF, 0 },
            [](int32_t x, int32_t y) { return uint32_t((x + y) % 3); });
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. It also removes the cache's "bmcache" listener on
        // piece_closing and clears any media handler a test lent.
        bmcache_reset();
        bus_forget(BusEvent::piece_closing, "bmcache");
        pig_draw_set_media_handler(nullptr);
        pig_tables_free();
        plat::dc_reset();
        RecStoreTest::TearDown();
    }

    // Opens slot 1 on a file of picture records: number -> `pic` lines, plus record 7, the
    // photo as an image record.
    void open_pictures(const std::vector<std::pair<int, std::string>>& pictures)
    {
        // Record 7 holds the photo as an image record; every other picture becomes a raw record of
        // its pic lines, closed by end.
        std::string description = "kind PCRS\nrecord 7 53 raw pic dib \"photo.bmp\"\n";
        for (const auto& [number, lines] : pictures)
            description += "record " + std::to_string(number) + " 52 raw\n" + lines + "\nend\n";
        PieceDescription piece;
        std::string error;
        // The description is parsed against the host folder so that image names resolve, then
        // built into a file image in memory and opened as slot 1; a failure ends only this helper.
        ASSERT_TRUE(pm_parse(description, host(""), piece, error)) << error;
        std::vector<uint8_t> file;
        ASSERT_TRUE(pm_build(piece, 0, file, error)) << error;
        ASSERT_EQ(open(1, memory(file)), 0);
    }

    // Draws record number of slot 1 through the cache. A null DC draws nothing; budget, when
    // given, is lowered by whatever the call charges; routine clips each element.
    static int cached(int number, plat::DcHandle dc, int16_t flags, int64_t* budget = nullptr,
        PigRectRoutine routine = nullptr)
    {
        PigRecordDrawRequest request;
        request.record = rec_make_id(1, uint32_t(number));
        request.dc = dc;
        request.flags = flags;
        request.budget = budget;
        request.rect_routine = routine;
        return pig_draw_record(&request);
    }

    static int plain(int number, plat::DcHandle dc, PigRectRoutine routine = nullptr)
    {
        RecordId id = rec_make_id(1, uint32_t(number));
        MemHandle block = rec_get(id);
        EXPECT_TRUE(block);
        PigDrawRequest request;
        request.dc = dc;
        request.picture = block;
        request.file_slot = 1;
        request.rect_routine = routine;
        int result = pig_draw(&request);
        rec_release(id, kReleaseOne);
        return result;
    }
};

// Pixels that differ between two canvases of one size.
int differing(const Canvas& a, const Canvas& b)
{
    // Walks a's plane and counts mismatched pixels, so b must be at least as large; 0 means the
    // canvases are identical.
    PixelPlane p = a.plane();
    int n = 0;
    for (int32_t y = 0; y < p.height; y++)
        for (int32_t x = 0; x < p.width; x++)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

enum class Ground { white, black, pattern };
void paint_ground(Canvas& canvas, Ground ground)
{
    // White leaves the canvas as it was made, and black fills it with BLACKNESS. Pattern tiles 2 x
    // 2 cells: since x + y is always even, it is 0 or 2 modulo 4, giving blue at (0, 0) and (2, 2)
    // and red at (2, 0) and (0, 2).
    PixelPlane p = canvas.plane();
    if (ground == Ground::black)
        pat_blt(canvas.dc, 0, 0, p.width, p.height, BLACKNESS);
    if (ground != Ground::pattern)
        return;
    for (int32_t y = 0; y < p.height; y += 2)
        for (int32_t x = 0; x < p.width; x += 2) {
            GdiObject brush = create_solid_brush(ref((x + y) % 4 ? kRed : kBlue));
            fill_rect(canvas.dc, Rect { x, y, x + 2, y + 2 }, brush);
            delete_object(brush);
        }
}

// kSingle96 stretches record 7's 8 x 8 image to 16 x 16, and kSingle101 does the same with the
// file inline. kThree, 48 wide, puts the inline image at 0..16, record 7 at 16..32 and a
// blue-filled rectangle at 32..48.
const char* kSingle96 = "pic header 0 0 16 16\npic image-record 7 0 0 8 8 0 0 16 16 -1 0";
const char* kSingle101 = "pic header 0 0 16 16\npic image 0 0 8 8 0 0 16 16 \"photo.bmp\"";
const char* kThree = "pic header 0 0 48 16\npic image 0 0 8 8 0 0 16 16 \"photo.bmp\"\n"
                     "pic image-record 7 0 0 8 8 16 0 32 16 -1 0\npic fill-color 0 0 255\n"
                     "pic rect 32 0 48 16";

TEST_F(PigCacheTest, RequestsAgainstResultEntriesFetchesAndPixels)
{
    std::string colors = "pic colors";
    // 257 entries is one more than a table holds, so record 6 ends in kPigTooManyColors and its
    // row expects a canvas left white.
    for (int i = 0; i < 257; i++)
        colors += " 0 0 " + std::to_string(i % 256);
    std::vector<uint8_t> damaged = pigtest::picture("pic header 0 0 16 16\npic rect 0 0 8 8");
    // Dropping the last four bytes makes record 8 report kPigOverrun, and its row still expects
    // the cached draw to match a plain draw of the same cut bytes.
    damaged.resize(damaged.size() - 4);
    open_pictures({ { 3, kSingle96 }, { 4, kSingle101 }, { 5, kThree },
        { 6, "pic header 0 0 16 16\n" + colors + "\npic image 0 0 8 8 0 0 16 16 \"pal8.bmp\"" },
        { 8, "hex " + hex_of(damaged) } });
    static const struct {
        const char* name;
        int record;
        int16_t flags;
        bool dc;
        bool discard_between; // the system discards the cache's bitmaps before the second draw
        int draws;
        int result; // of the last draw
        int entries; // in the cache after it
        int loads; // records read from the file by the last draw
        bool drawn; // the canvas shows what plain drawing shows (else it stays white)
    } kRows[] = {
        { "a single image kept: the second draw is a blit, its record not fetched", 3,
            kPigCacheKeep, true, false, 2, 0, 1, 0, true },
        { "a single in-stream image kept", 4, kPigCacheKeep, true, false, 2, 0, 1, 0, true },
        { "not kept: drawn plainly, nothing cached", 3, 0, true, false, 1, 0, 0, 2, true },
        { "no DC, not kept: records fetched and released, nothing drawn or cached", 3, 0, false,
            false, 1, 0, 0, 2, false },
        { "no DC, kept: the cache is filled ahead", 3, kPigCacheKeep, false, false, 1, 0, 1, 2,
            false },
        { "three elements: each image its own entry, no whole entry", 5, kPigCacheKeep, true, false,
            2, 0, 2, 0, true },
        { "a discarded entry is made again", 3, kPigCacheKeep, true, true, 2, 0, 1, 1, true },
        { "257 colours", 6, kPigCacheKeep, true, false, 1, kPigTooManyColors, 0, 1, false },
        { "a damaged stream", 8, kPigCacheKeep, true, false, 1, kPigOverrun, 0, 1, true },
        { "a record that does not exist draws nothing", 9, kPigCacheKeep, true, false, 1, 0, 0, 0,
            false },
    };
    // The rows run in order against one open file; each row sets up its own cache and record
    // state.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row starts with an empty cache and records 3..8 discarded, so the load count covers
        // only this row's reads.
        bmcache_flush();
        for (int number : { 3, 4, 5, 6, 7, 8 })
            rec_discard(rec_make_id(1, uint32_t(number)));
        Canvas canvas(48, 16), expected(48, 16);
        plat::set_window_org_ex(canvas.dc, 0, 0, nullptr);
        uint64_t loads = 0;
        int result = -1;
        // Each draw repaints the canvas white, and only the last draw's loads are kept. Example: a
        // kept single image is a blit the second time, with 0 loads; an unkept one reads the
        // picture and record 7, giving 2 loads.
        for (int i = 0; i < row.draws; i++) {
            if (i > 0 && row.discard_between)
                plat::gdi_discard_bitmaps();
            pat_blt(canvas.dc, 0, 0, 48, 16, WHITENESS);
            loads = rec_load_count();
            result = cached(row.record, row.dc ? canvas.dc : plat::DcHandle {}, row.flags);
            loads = rec_load_count() - loads;
        }
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(bmcache_count(), row.entries);
        EXPECT_EQ(loads, uint64_t(row.loads));
        Point origin {};
        plat::get_window_org_ex(canvas.dc, origin);
        EXPECT_EQ(origin.x, 0);
        EXPECT_EQ(origin.y, 0);
        // plain's result is dropped because the damaged row fails there too; the pixels are what
        // is compared.
        if (row.drawn)
            (void)plain(row.record, expected.dc);
        EXPECT_EQ(differing(canvas, expected), 0);
        // Every record the run held went back.
        for (int number : { 3, 4, 5, 6, 7, 8 })
            EXPECT_FALSE(rec_peek(rec_make_id(1, uint32_t(number))));
    }
}

TEST_F(PigCacheTest, BudgetsChargeRecordsAndEntries)
{
    open_pictures({ { 3, kSingle96 }, { 4, kSingle101 } });
    int64_t picture = rec_size(rec_make_id(1, 3), kSizeUnpacked);
    int64_t image = rec_size(rec_make_id(1, 7), kSizeUnpacked);
    int64_t entry = pig_cache_entry_bytes(16, 16, false);
    EXPECT_EQ(entry, 16 * 16 * 4); // the headless screen's 32 bits
    constexpr int16_t kBoth = kPigCacheCharge | kPigCacheKeep;
    // Budgets and charges as sums of the picture record (P), the image record (I) and the
    // entry (E): bits 1, 2 and 4.
    static const struct {
        const char* name;
        int record;
        int16_t flags;
        bool warm; // drawn into the cache before, without charge
        int given; // the parts the budget holds
        int64_t short_by; // less this
        int result;
        int taken; // the parts taken
    } kRows[] = {
        { "record and entry charged; the cached image record is refunded", 3, kBoth, false, 7, 0, 0,
            5 },
        { "a budget smaller than the picture record", 3, kBoth, false, 1, 1, kPigBudgetExhausted,
            0 },
        { "a budget smaller than the entry: 20, the entry takes nothing", 3, kBoth, false, 7, 1,
            kPigBudgetExhausted, 3 },
        { "not kept: the image record is charged and stays charged", 3, kPigCacheCharge, false, 3,
            0, 0, 3 },
        { "a hit without a DC takes the entry's bytes", 4, kPigCacheCharge, true, 4, 0, 0, 4 },
        { "a hit without a DC and too small a budget", 4, kPigCacheCharge, true, 4, 1,
            kPigBudgetExhausted, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        bmcache_flush();
        if (row.warm) {
            // Warming fills the cache with no DC and no budget, so nothing of it is charged.
            ASSERT_EQ(cached(row.record, plat::DcHandle {}, kPigCacheKeep), 0);
        }
        // Discarding after the warm-up makes the charged draw load these records again.
        for (int number : { 3, 4, 7 })
            rec_discard(rec_make_id(1, uint32_t(number)));
        auto sum = [&](int parts) {
            return (parts & 1 ? picture : 0) + (parts & 2 ? image : 0) + (parts & 4 ? entry : 0);
        };
        int64_t given = sum(row.given) - row.short_by;
        int64_t budget = given;
        EXPECT_EQ(cached(row.record, plat::DcHandle {}, row.flags, &budget), row.result);
        // The call lowers *budget by what it charges, so given - budget is the amount taken.
        EXPECT_EQ(given - budget, sum(row.taken));
    }
}

TEST_F(PigCacheTest, TheCacheDrawsWhatPlainDrawingDraws)
{
    // Every mode, monochrome and colour images with and without a mask; stretched to twice
    // their size.
    std::vector<std::pair<int, std::string>> pictures;
    std::vector<std::string> names;
    // There are twenty pictures: each image, with and without mask.bmp, in modes 0 to 4, with a
    // two-colour table and fill and back colours set, each stretched from 8 x 8 to 16 x 16.
    for (const char* image : { "mono.bmp", "photo.bmp" })
        for (bool mask : { false, true })
            for (int mode : { 0, 1, 2, 3, 4 }) {
                std::string lines = "pic header 0 0 16 16\npic colors 255 255 255 0 0 0\n"
                                    "pic fill-color 0 0 255\npic fill-back 0 255 0\npic mode "
                    + std::to_string(mode) + "\npic image 0 0 8 8 0 0 16 16 \"" + image + "\""
                    + (mask ? " \"mask.bmp\"" : "");
                // Numbering starts at 10, and the number is taken before the push, so no picture
                // clashes with record 7.
                pictures.emplace_back(int(10 + pictures.size()), lines);
                names.push_back(
                    std::string(image) + (mask ? " masked" : "") + " mode " + std::to_string(mode));
            }
    // The white-entry-0 road of mode 1 and 3 for 1-bit images needs a table without white.
    for (int mode : { 1, 3 }) {
        pictures.emplace_back(int(10 + pictures.size()),
            "pic header 0 0 16 16\npic colors 0 0 0 255 0 0\npic mode " + std::to_string(mode)
                + "\npic image 0 0 8 8 0 0 16 16 \"mono.bmp\"");
        names.push_back("mono.bmp, entry 0 black, mode " + std::to_string(mode));
    }
    open_pictures(pictures);
    // Each picture is drawn on each ground plainly and then twice through the cache, once making
    // the entry and once hitting it. Both must match the plain draw pixel for pixel, however the
    // mode combines with the ground.
    for (size_t i = 0; i < pictures.size(); i++)
        for (Ground ground : { Ground::white, Ground::black, Ground::pattern }) {
            SCOPED_TRACE(names[i] + " on ground " + std::to_string(int(ground)));
            Canvas expected(16, 16), first(16, 16), hit(16, 16);
            for (Canvas* c : { &expected, &first, &hit })
                paint_ground(*c, ground);
            ASSERT_EQ(plain(pictures[i].first, expected.dc), 0);
            ASSERT_EQ(cached(pictures[i].first, first.dc, kPigCacheKeep), 0);
            ASSERT_EQ(cached(pictures[i].first, hit.dc, kPigCacheKeep), 0);
            EXPECT_EQ(differing(first, expected), 0);
            EXPECT_EQ(differing(hit, expected), 0);
        }
}

// Set by the test before each draw that passes clip_routine.
Rect g_clip;
// Intersects the element's rectangle with g_clip and returns nonzero only if the result is
// non-empty. {0, 0, 16, 16} against {6, 0, 16, 16} gives {6, 0, 16, 16}; against {30, 30, 40, 40},
// left 30 passes right 16 and 0 comes back, so nothing is drawn. The second argument is ignored.
int clip_routine(const Rect* element, uint32_t, Rect* out)
{
    out->left = std::max(element->left, g_clip.left);
    out->top = std::max(element->top, g_clip.top);
    out->right = std::min(element->right, g_clip.right);
    out->bottom = std::min(element->bottom, g_clip.bottom);
    return out->left < out->right && out->top < out->bottom;
}

TEST_F(PigCacheTest, TheRectangleRoutineClipsAnEntryAsItClipsTheImage)
{
    // Record 3 scales 8 to 16, a factor of 2, and record 4 scales 8 to 20, a factor of 2.5, so the
    // clips cut through both whole and fractional stretches.
    open_pictures({ { 3, kSingle96 },
        { 4, "pic header 0 0 20 20\npic image 0 0 8 8 0 0 20 20 \"photo.bmp\"" } });
    for (int number : { 3, 4 })
        for (Rect clip : { Rect { 6, 0, 16, 16 }, Rect { 0, 3, 9, 11 }, Rect { 30, 30, 40, 40 } }) {
            SCOPED_TRACE(number);
            g_clip = clip;
            Canvas expected(20, 20), first(20, 20), hit(20, 20);
            ASSERT_EQ(plain(number, expected.dc, clip_routine), 0);
            ASSERT_EQ(cached(number, first.dc, kPigCacheKeep, nullptr, clip_routine), 0);
            ASSERT_EQ(cached(number, hit.dc, kPigCacheKeep, nullptr, clip_routine), 0);
            EXPECT_EQ(differing(first, expected), 0);
            EXPECT_EQ(differing(hit, expected), 0);
        }
}

TEST_F(PigCacheTest, ClippedRecordDrawingGivesThePixelsOfClippedDrawing)
{
    open_pictures({ { 5, kThree } });
    // Source and destination are both 36 x 12, so the part 4..40 by 2..14 of kThree is moved to
    // start at (10, 20).
    Rect source { 4, 2, 40, 14 }, destination { 10, 20, 46, 32 };
    Canvas expected(64, 40), drawn(64, 40);
    MemHandle block = rec_get(rec_make_id(1, 5));
    PigDrawRequest plain_request;
    ASSERT_EQ(pig_draw_clipped(expected.dc, block, 1, &source, &destination, &plain_request), 0);
    rec_release(rec_make_id(1, 5), kReleaseOne);
    // The first pass makes the entries and the second draws from them; both must give the plain
    // clipped pixels.
    for (int i = 0; i < 2; i++) {
        PigRecordDrawRequest request;
        request.flags = kPigCacheKeep;
        ASSERT_EQ(
            pig_draw_record_clipped(drawn.dc, rec_make_id(1, 5), &source, &destination, &request),
            0);
        EXPECT_FALSE(request.rect_routine);
        EXPECT_EQ(differing(drawn, expected), 0);
    }
    // The source reaches 32..40, inside the blue rectangle, so the match is not between two blank
    // canvases.
    EXPECT_GT(expected.count(kBlue), 0);
}

TEST_F(PigCacheTest, ARecordLandsWhereTheDcsWindowOriginPutsIt)
{
    // A capture of an object moves the origin to the object's place: the picture must land
    // there, on the first run, from an entry and from a whole cached picture alike.
    open_pictures({ { 5, kThree }, { 6, kSingle101 } });
    for (int number : { 5, 6 }) {
        SCOPED_TRACE(number);
        Canvas expected(48, 16);
        ASSERT_EQ(plain(number, expected.dc), 0);
        // Run 0 makes the cached form and run 1 draws from it; both must honour the origin and
        // leave it as set.
        for (int run = 0; run < 2; run++) {
            Canvas moved(48, 16);
            // With window origin (-8, -4), logical (0, 0) lands at device (8, 4), so device (x, y)
            // is checked against expected (x - 8, y - 4) wherever the shifted picture shows.
            plat::set_window_org_ex(moved.dc, -8, -4, nullptr);
            ASSERT_EQ(cached(number, moved.dc, kPigCacheKeep), 0);
            int wrong = 0, painted = 0;
            for (int32_t y = 4; y < 16; y++)
                for (int32_t x = 8; x < 48; x++) {
                    wrong += moved.at(x, y) != expected.at(x - 8, y - 4);
                    painted += moved.at(x, y) != kWhite;
                }
            EXPECT_EQ(wrong, 0) << "run " << run;
            EXPECT_GT(painted, 0) << "run " << run;
            Point origin {};
            plat::get_window_org_ex(moved.dc, origin);
            EXPECT_EQ(origin.x, -8);
            EXPECT_EQ(origin.y, -4);
        }
    }
}

// A caller that never ran start-up (a tool, a test of another part) still draws: the tables
// are built on first use, for cached drawing and silhouettes alike.
TEST_F(PigCacheTest, DrawingWorksBeforeStartUpBuiltTheTables)
{
    open_pictures({ { 5, kThree } });
    Canvas expected(48, 16), cached_canvas(48, 16), silhouette(48, 16);
    ASSERT_EQ(plain(5, expected.dc), 0);
    // For each flag value, the tables are freed and the cache rebuilt empty before the draw, so
    // this draw has to build the tables itself.
    for (int16_t flags : { int16_t(0), int16_t(kPigCacheKeep) }) {
        SCOPED_TRACE(flags);
        pig_tables_free();
        bmcache_reset();
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
        Canvas drawn(48, 16);
        ASSERT_EQ(cached(5, drawn.dc, flags), 0);
        EXPECT_EQ(differing(drawn, expected), 0);
    }
    // The tables are freed again, so pig_draw_offset builds them too; the rectangle 0..4 covers
    // (1, 1), which must come out black.
    pig_tables_free();
    pigtest::Block square(pigtest::picture("pic header 0 0 24 16\npic rect 0 0 4 4"));
    ASSERT_EQ(pig_draw_offset(silhouette.dc, square.handle, 0, 0, 0, 0), 0);
    EXPECT_EQ(silhouette.at(1, 1), kBlack);
}

TEST_F(PigCacheTest, RunsAfterAResetOfTheDcsDrawAsBefore)
{
    open_pictures({ { 5, kThree } });
    int entries = 0;
    // Each round ends in a cache reset and a DC reset, so rounds 1 and 2 run on DCs made after the
    // reset.
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        {
            Canvas expected(48, 16), drawn(48, 16);
            ASSERT_EQ(plain(5, expected.dc), 0);
            ASSERT_EQ(cached(5, drawn.dc, kPigCacheKeep), 0); // made
            EXPECT_EQ(differing(drawn, expected), 0);
            // Entries are made on every round (a stale DC would make none and draw plainly).
            if (round == 0)
                entries = bmcache_count();
            EXPECT_GT(entries, 0);
            EXPECT_EQ(bmcache_count(), entries);
            Canvas again(48, 16);
            ASSERT_EQ(cached(5, again.dc, kPigCacheKeep), 0); // from the entries
            EXPECT_EQ(differing(again, expected), 0);
        }
        bmcache_reset();
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
        plat::dc_reset(); // the tables stay: the DCs they kept are gone
    }
}

// -1 means note_media never ran; otherwise it holds the style mode of the stream it was last
// given.
int g_media_mode = -1;
int g_media_calls = 0;
// A media handler that draws nothing and records only the style mode and the call count.
int note_media(PigStream* s)
{
    g_media_mode = s->style->mode;
    g_media_calls++;
    return 0;
}

TEST_F(PigCacheTest, SilhouettesPaintTheInversionOfEveryElement)
{
    // What a silhouette of the element must give: the same element drawn plainly in mode 2 in
    // black, line on (off for an OLE object's rectangle).
    static const struct {
        const char* name;
        const char* element;
        const char* inverted; // null: the element itself, drawn plainly in mode 2
    } kRows[] = {
        { "rectangle", "pic rect 2 2 20 12", nullptr },
        { "oval", "pic oval 1 1 21 13", nullptr },
        { "round rectangle", "pic round-rect 2 2 20 12 6 6", nullptr },
        { "line", "pic pen 3 3\npic line 1 1 20 12", nullptr },
        { "pie", "pic pie 0 0 20 14 20 7 10 0", nullptr },
        { "polygon", "pic polygon 0 0 20 14 0 0 20 0 10 14", nullptr },
        { "text element", "pic text 3 3 18 10 \"\"", "pic rect 3 3 18 10" },
        { "mono image: its pixels that are not entry 0",
            "pic colors 255 255 255 0 0 0\npic image 0 0 8 8 4 2 12 10 \"mono.bmp\"",
            "pic colors 255 255 255 0 0 0\npic mode 2\npic image 0 0 8 8 4 2 12 10 \"mono.bmp\"" },
        { "masked image: its mask", "pic image 0 0 8 8 4 2 12 10 \"photo.bmp\" \"mask.bmp\"",
            "pic colors 255 255 255 0 0 0\npic mode 2\npic image 0 0 8 8 4 2 12 10 \"mask.bmp\"" },
    };
    // Each element is drawn in modes 0..4 on a white and a patterned ground, with red fill, fill
    // off and green lines set first, so the silhouette must match whatever the colours and mode.
    for (const auto& row : kRows)
        for (int mode : { 0, 1, 2, 3, 4 })
            for (Ground ground : { Ground::white, Ground::pattern }) {
                SCOPED_TRACE(std::string(row.name) + " mode " + std::to_string(mode));
                std::string head = "pic header 0 0 24 16\n";
                std::string shape = head
                    + "pic fill-color 255 0 0\npic fill-off\npic line-color 0 255 0\npic mode "
                    + std::to_string(mode) + "\n" + row.element;
                std::string want
                    = head + "pic mode 2\n" + (row.inverted ? row.inverted : row.element);
                // host("") lets the image lines find the BMPs written in SetUp.
                pigtest::Block picture(pigtest::picture(shape, host("")));
                pigtest::Block inverted(pigtest::picture(want, host("")));
                Canvas drawn(24, 16), expected(24, 16);
                paint_ground(drawn, ground);
                paint_ground(expected, ground);
                PigDrawRequest request;
                request.dc = expected.dc;
                request.picture = inverted.handle;
                ASSERT_EQ(pig_draw(&request), 0);
                // The silhouette call must leave pig_background_color as it found it.
                uint32_t background = pig_background_color();
                ASSERT_EQ(pig_draw_offset(drawn.dc, picture.handle, 0, 0, 0, 0), 0);
                EXPECT_EQ(pig_background_color(), background);
                EXPECT_EQ(differing(drawn, expected), 0);
            }
}

TEST_F(PigCacheTest, SilhouettesOfEmbeddedObjectsAndTheOffset)
{
    // 153 and 154 share 152's layout: the opcode alone tells them apart.
    auto element = [](uint16_t opcode) {
        std::vector<uint8_t> bytes
            = pigtest::picture("pic header 0 0 24 16\npic text 3 3 18 10 \"\"");
        bytes[kPigHeaderSize] = uint8_t(opcode), bytes[kPigHeaderSize + 1] = uint8_t(opcode >> 8);
        return bytes;
    };
    // Splices the mode element of a one-element picture in front of the first element, then adds
    // one to the element count and rewrites the total length so that the header matches the longer
    // stream.
    auto with_mode = [](std::vector<uint8_t> bytes, int mode) {
        std::vector<uint8_t> state
            = pigtest::picture("pic header 0 0 24 16\npic mode " + std::to_string(mode));
        bytes.insert(bytes.begin() + kPigHeaderSize, state.begin() + kPigHeaderSize, state.end());
        plat::store_u16le(bytes.data() + kPigHeaderCount,
            uint16_t(plat::load_u16le(bytes.data() + kPigHeaderCount) + 1));
        plat::store_u32le(bytes.data() + kPigHeaderLength, uint32_t(bytes.size()));
        return bytes;
    };
    static const struct {
        const char* name;
        uint16_t opcode;
        int mode;
        bool handler_lent;
        const char* inverted; // null: the handler draws
        int handler_mode;
    } kRows[] = {
        { "OLE object: its rectangle without the line", kPigOpOle, 0, true,
            "pic line-off\npic rect 3 3 18 10", -1 },
        { "media mode 0: the handler in mode 100", kPigOpMedia, 0, true, nullptr, 100 },
        { "media mode 1: the handler in mode 101", kPigOpMedia, 1, true, nullptr, 101 },
        { "media mode 3: the rectangle", kPigOpMedia, 3, true, "pic rect 3 3 18 10", -1 },
        { "media without a handler: the rectangle", kPigOpMedia, 0, false, "pic rect 3 3 18 10",
            -1 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The handler is lent or withdrawn per row, and the counters are cleared so each row sees
        // only its own calls.
        pig_draw_set_media_handler(row.handler_lent ? note_media : nullptr);
        g_media_mode = -1, g_media_calls = 0;
        pigtest::Block picture(with_mode(element(row.opcode), row.mode));
        Canvas drawn(24, 16), expected(24, 16);
        if (row.inverted) {
            pigtest::Block inverted(
                pigtest::picture(std::string("pic header 0 0 24 16\npic mode 2\n") + row.inverted));
            PigDrawRequest request;
            request.dc = expected.dc;
            request.picture = inverted.handle;
            ASSERT_EQ(pig_draw(&request), 0);
        }
        ASSERT_EQ(pig_draw_offset(drawn.dc, picture.handle, 0, 0, 0, 0), 0);
        EXPECT_EQ(differing(drawn, expected), 0);
        EXPECT_EQ(g_media_mode, row.handler_mode);
        // A handler that draws is called exactly once; a row drawn as a rectangle never calls it.
        EXPECT_EQ(g_media_calls, row.inverted ? 0 : 1);
    }

    // The offset moves the silhouette; the origin is as it was.
    pigtest::Block square(pigtest::picture("pic header 0 0 24 16\npic rect 0 0 4 4"));
    // The rectangle 0..4, moved by (10, 5), spans logical 10..14 by 5..9. With window origin (2,
    // 1) that is device 8..12 by 4..8, so (9, 5) is black and (7, 4) lies outside and stays white.
    Canvas canvas(24, 16);
    plat::set_window_org_ex(canvas.dc, 2, 1, nullptr);
    ASSERT_EQ(pig_draw_offset(canvas.dc, square.handle, 0, 0, 10, 5), 0);
    Point origin {};
    plat::get_window_org_ex(canvas.dc, origin);
    EXPECT_EQ(origin.x, 2);
    EXPECT_EQ(origin.y, 1);
    EXPECT_EQ(canvas.at(9, 5), kBlack);
    EXPECT_EQ(canvas.at(7, 4), kWhite);
}

TEST_F(PigCacheTest, TraceLinesNameTheEntries)
{
    open_pictures({ { 3, kSingle96 }, { 5, kThree } });
    std::string folder = host("trace");
    // The log goes under the host folder, and only the draw trace is switched on.
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(plat::log_open(folder + "/run.log"));
    trace_set(kTraceDraw);
    Canvas canvas(48, 16);
    // The first pass makes the cache's entries for records 3 and 5, and the second draws from
    // them.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(cached(3, canvas.dc, kPigCacheKeep), 0);
        ASSERT_EQ(cached(5, canvas.dc, kPigCacheKeep), 0);
    }
    trace_set(-1);
    plat::log_close();
    std::ifstream file(folder + "/run.log");
    std::vector<std::string> lines;
    // Only lines holding " draw cache " are kept, each cut from "draw cache" onward, so whatever
    // prefix the log writes does not matter.
    for (std::string line; std::getline(file, line);)
        if (line.find(" draw cache ") != std::string::npos)
            lines.push_back(line.substr(line.find("draw cache ")));
    // Record 3 gets a made entry and a whole line, and its second draw is a single hit with 0.
    // Record 5 makes two entries, 1 and 2, with no whole line, and each is hit on the second pass.
    std::vector<std::string> want = { "draw cache made 3 1 16 16", "draw cache whole 3",
        "draw cache made 5 1 16 16", "draw cache made 5 2 16 16", "draw cache hit 3 0",
        "draw cache hit 5 1", "draw cache hit 5 2" };
    EXPECT_EQ(lines, want);
}

} // namespace
