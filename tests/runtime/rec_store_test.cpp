#include "platform/kernel/byte_io.h"
#include "rec_store_fixture.h"
#include "tests/invariant_skip.h"

#include <filesystem>
#include <fstream>

using namespace rectest;

namespace {

// Every record in these tests lives in slot 1.
constexpr RecordId id1(uint32_t number) { return rec_make_id(1, number); }

// Record 1 is two little-endian u32 values, 7 and 9, then 300 zero bytes: 8 + 300 = 308 bytes, so
// 16 hex digits followed by 600 zeros.
const std::string kRecord1Hex = "0700000009000000" + std::string(600, '0');

TEST_F(RecStoreTest, LoadsUnpacksAndConvertsEveryRecord)
{
    // Each row rewrites piece.v5r, opens it, reads one record and closes it again, so the rows do
    // not share cached records.
    static const struct {
        const char* name;
        const char* description;
        uint32_t kind;
        uint32_t number;
        std::string hex;
    } kRows[] = {
        { "packed", kPieceDescription, kKindPiece, 1, kRecord1Hex },
        { "raw", kPieceDescription, kKindPiece, 2, text_hex("hello") },
        { "other byte order", kPieceDescription, kKindPiece, 3, "0100000002000000" },
        { "number skipped in a packaged file", kPieceDescription, kKindPiece, 4, "" },
        { "raw special type", kPieceDescription, kKindPiece, 5, text_hex("five") },
        { "past the last", kPieceDescription, kKindPiece, 6, "absent" },
        { "editable", kRecordsDescription, kKindRecords, 2,
            "0100000002000000" + std::string(400, '0') },
        { "editable gap", kRecordsDescription, kKindRecords, 3, "absent" },
        { "editable, other order",
            "kind WSTU\norder big\nrecord 8 2 zlib\nu32 3 4\nzeros 50\nend\n", kKindRecords, 8,
            "0300000004000000" + std::string(100, '0') },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        make_file("piece.v5r", row.description);
        ASSERT_EQ(open(1, disk("piece.v5r"), 0, row.kind), 0);
        EXPECT_EQ(hex(id1(row.number)), row.hex);
        // A successful or absent read must leave the error word at zero.
        EXPECT_EQ(rec_error_word(), 0);
        EXPECT_EQ(rec_close_file(1), 0);
    }
}

TEST_F(RecStoreTest, AReleasedRecordIsServedFromTheCache)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    MemHandle first = rec_get(id1(2));
    ASSERT_TRUE(first);
    EXPECT_EQ(rec_get(id1(2)), first);
    EXPECT_EQ(cached(id1(2))->uses, 2u);
    // "hello" is counted once, at 5 bytes, although it has been fetched twice.
    EXPECT_EQ(rec_loaded_bytes(), 5);
    // A discard is refused (0) while the record has users.
    EXPECT_EQ(rec_discard(id1(2)), 0); // in use
    rec_release(id1(2), kReleaseOne);
    rec_release(id1(2), kReleaseOne);
    EXPECT_EQ(rec_lru_count(), 1u);
    // Peek returns nothing once the use count is zero, even though the block is still cached in
    // the LRU.
    EXPECT_EQ(rec_peek(id1(2)), MemHandle {}); // nobody uses it

    // The file changes behind the store's back: the cached record does not.
    RecordDirEntry entry;
    // The directory entry gives the record's file offset, so the raw bytes of record 2 can be
    // overwritten in place on disk.
    ASSERT_EQ(rec_lookup(id1(2), entry, nullptr), 1);
    {
        std::fstream file(host("piece.v5r"), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(entry.offset);
        file.write("HELLO", 5);
    }
    // A fresh get returns the cached block, not the new disk bytes, and takes the entry off the
    // LRU.
    EXPECT_EQ(rec_get(id1(2)), first);
    EXPECT_EQ(rec_lru_count(), 0u);
    EXPECT_EQ(rec_peek(id1(2)), first);
    rec_release(id1(2), kReleaseAll);
    // With every use released the discard succeeds and the loaded-byte count drops to zero, so the
    // next read goes to the file and sees "HELLO".
    EXPECT_EQ(rec_discard(id1(2)), 1);
    EXPECT_EQ(rec_loaded_bytes(), 0);
    EXPECT_EQ(hex(id1(2)), text_hex("HELLO"));
}

// A release without its get is the caller's fault: the debug build stops there.
TEST_F(RecStoreTest, ReleasingARecordNobodyUsesIsAnInvariant)
{
    SKIP_WITHOUT_INVARIANTS();
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    ASSERT_TRUE(rec_get(id1(2)));
    rec_release(id1(2), kReleaseOne);
    EXPECT_EQ(rec_lru_count(), 1u);
    // The threadsafe death-test style runs the statement in a freshly started copy of the test
    // binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second release has no matching get: the use count is already zero.
    EXPECT_DEATH(rec_release(id1(2), kReleaseOne), "invariant failed: e->uses > 0");
}

TEST_F(RecStoreTest, WithALimitOfZeroOneReleasedRecordStays)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    // With a limit of zero the cache keeps only the most recently released record; reading record
    // 2 pushes record 1 out.
    rec_set_cache_limit(0);
    EXPECT_EQ(hex(id1(1)), kRecord1Hex);
    EXPECT_NE(cached(id1(1)), nullptr);
    EXPECT_EQ(hex(id1(2)), text_hex("hello"));
    EXPECT_EQ(cached(id1(1)), nullptr);
    EXPECT_NE(cached(id1(2)), nullptr);
}

TEST_F(RecStoreTest, ADiscardedBlockIsLoadedAgain)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    EXPECT_EQ(hex(id1(1)), kRecord1Hex);
    plat::global_compact(1); // the system takes the purgeable block
    // The cache entry survives with its block purged, and the next read unpacks the 308 bytes
    // again while counting them only once.
    ASSERT_TRUE(mem_is_purged(cached(id1(1))->block));
    EXPECT_EQ(hex(id1(1)), kRecord1Hex);
    EXPECT_EQ(rec_loaded_bytes(), 308);
}

TEST_F(RecStoreTest, TakingGivesTheCallerABlockOfItsOwn)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    MemHandle held = rec_get(id1(2));
    MemHandle copy = rec_take(id1(2));
    ASSERT_TRUE(copy);
    // With another user holding the cached block, take hands back a separate copy and leaves the
    // use count at 1.
    EXPECT_NE(copy, held); // another user has it
    EXPECT_EQ(cached(id1(2))->uses, 1u);
    EXPECT_EQ(block_hex(copy, 5), text_hex("hello"));
    mem_free(copy);
    rec_release(id1(2), kReleaseOne);

    MemHandle own = rec_take(id1(2));
    // With no other user, take gives away the cached block itself and drops the entry, so the
    // loaded-byte count goes to zero and freeing the block is the caller's job.
    EXPECT_EQ(own, held); // nobody else: the cached block itself
    EXPECT_EQ(cached(id1(2)), nullptr);
    EXPECT_EQ(rec_loaded_bytes(), 0);
    mem_free(own);
}

TEST_F(RecStoreTest, ReplacingTheBlockOfARecordInUse)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    MemHandle other = block_of("other");
    // Replacing is refused while the record is not loaded, and again while two users hold it; it
    // succeeds only with exactly one user.
    EXPECT_EQ(rec_replace_handle(id1(2), other), 0); // not loaded
    MemHandle loaded = rec_get(id1(2));
    rec_get(id1(2));
    EXPECT_EQ(rec_replace_handle(id1(2), other), 0); // two users
    rec_release(id1(2), kReleaseOne);
    EXPECT_EQ(rec_replace_handle(id1(2), other), 1);
    EXPECT_EQ(rec_get(id1(2)), other);
    // The replaced block is no longer the cache's, so the test frees it.
    mem_free(loaded);
}

TEST_F(RecStoreTest, ADamagedRecordFailsAndIsNotCached)
{
    std::vector<uint8_t> bytes = piece_bytes(kPieceDescription);
    write_file("piece.v5r", bytes);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    RecordDirEntry entry;
    ASSERT_EQ(rec_lookup(id1(1), entry, nullptr), 1);
    (void)rec_close_file(1);
    // Flipping byte 4 of record 1's stored bytes (it is zlib-packed) makes its unpacking fail.
    bytes[entry.offset + 4] ^= 0xFF;
    write_file("piece.v5r", bytes);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    // The failed get returns nothing, sets 5000, and caches nothing; a later good read of record 2
    // resets the error word to 0.
    EXPECT_EQ(rec_get(id1(1)), MemHandle {});
    EXPECT_EQ(rec_error_word(), 5000);
    EXPECT_EQ(cached(id1(1)), nullptr);
    EXPECT_EQ(hex(id1(2)), text_hex("hello"));
    EXPECT_EQ(rec_error_word(), 0);
}

// Found by the fuzzer: a record whose bytes lie in the header would change at every flush.
TEST_F(RecStoreTest, ARecordInsideTheHeadersIsDamage)
{
    std::vector<uint8_t> bytes = piece_bytes(kRecordsDescription);
    // The u32 at byte 52 is taken as the directory's position; the u32 at directory + 24 is
    // overwritten with 45, which the test treats as record 1's offset.
    uint32_t directory = plat::load_u32le(bytes.data() + 32 + 20);
    plat::store_u32le(bytes.data() + directory + 24, 45); // record 1 at 45, inside the header
    write_file("records.dat", bytes);
    // The check happens at open time: a writable open is refused with 5000.
    EXPECT_EQ(open(1, disk("records.dat"), kRecOpenWritable, kKindRecords), 5000);
}

TEST_F(RecStoreTest, AUseCountDoesNotWrap)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    // 300 uses are more than a single byte could count.
    for (int n = 0; n < 300; n++)
        ASSERT_TRUE(rec_get(id1(2)));
    for (int n = 0; n < 299; n++)
        rec_release(id1(2), kReleaseOne);
    // One use is still outstanding after 299 releases, so the record stays off the LRU and a purge
    // frees nothing.
    EXPECT_EQ(rec_lru_count(), 0u);
    EXPECT_EQ(rec_purge_all(), 0u);
    EXPECT_EQ(block_hex(rec_peek(id1(2)), 5), text_hex("hello"));
}

// Stands in for the plug-in asset cache and the bitmap cache, which share the budget.
struct OtherCaches {
    static inline int64_t asset_bytes = 0;
    static inline uint32_t asset_tick = 0xFFFFFFFF;
    static inline uint32_t bitmap_lru = 0xFFFFFFFF;
    static inline std::string purged;
    struct Assets final : RecAssetCache {
        int64_t total_bytes() override { return asset_bytes; }
        uint32_t oldest_tick() override { return asset_tick; }
        // Each purge logs the request and claims to have freed exactly the bytes asked for.
        int64_t purge(int64_t bytes) override
        {
            purged += "asset " + std::to_string(bytes);
            return bytes;
        }
    };
    struct Bitmaps final : RecBitmapCache {
        uint32_t oldest_tick() override { return bitmap_lru; }
        int64_t purge(int64_t bytes) override
        {
            purged += "bitmap " + std::to_string(bytes);
            return bytes;
        }
    };
    // Function-local statics keep the providers alive after the test function returns.
    static void install()
    {
        static Assets assets;
        static Bitmaps bitmaps;
        provider_install<RecAssetCache>(&assets);
        provider_install<RecBitmapCache>(&bitmaps);
    }
};

TEST_F(RecStoreTest, TheBudgetPurgesRecordsFirstThenTheOlderOtherCache)
{
    make_file("piece.v5r", kPieceDescription);
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    OtherCaches::install();
    // Adds 320 bytes to the budget.
    mem_budget_add(320);
    EXPECT_EQ(hex(id1(2)), text_hex("hello"));
    EXPECT_EQ(hex(id1(5)), text_hex("five"));
    EXPECT_EQ(hex(id1(1)), kRecord1Hex); // 5 + 4 + 308 bytes fit in 320
    EXPECT_EQ(rec_lru_count(), 3u);
    // 317 + 8 = 325 is over 320, so the least recently used record, record 2 (5 bytes), is purged,
    // leaving 320; the other caches are not asked.
    EXPECT_EQ(hex(id1(3)), "0100000002000000"); // 8 more: the oldest make room
    EXPECT_EQ(cached(id1(2)), nullptr);
    EXPECT_NE(cached(id1(1)), nullptr);
    EXPECT_EQ(OtherCaches::purged, "");

    static const struct {
        uint32_t asset_tick;
        uint32_t bitmap_lru;
        const char* purged;
    } kRows[] = {
        { 5, 9, "asset 988" }, // the assets were used longer ago
        { 9, 5, "bitmap 988" }, { 0xFFFFFFFF, 0xFFFFFFFF, "bitmap 988" }, // both empty
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.purged);
        // All records are purged first, so the 988-byte excess (1000 + 308 − 320) can only come
        // from the other caches.
        rec_purge_all();
        OtherCaches::asset_bytes = 1000;
        OtherCaches::asset_tick = row.asset_tick;
        OtherCaches::bitmap_lru = row.bitmap_lru;
        OtherCaches::purged.clear();
        EXPECT_EQ(hex(id1(1)), kRecord1Hex); // 1000 + 308 bytes: 988 over, no record to free
        EXPECT_EQ(OtherCaches::purged, row.purged);
    }
    // The static state is reset so later tests see empty other caches.
    OtherCaches::asset_bytes = 0;
    OtherCaches::purged.clear();
}

TEST_F(RecStoreTest, OpeningCreatesOnlyWhatIsMissing)
{
    make_file("piece.v5r", kPieceDescription);
    // Slots 0 and 26 are refused with 8.
    EXPECT_EQ(open(0, disk("piece.v5r")), 8);
    EXPECT_EQ(open(26, disk("piece.v5r")), 8);
    // Asking for the records kind on a piece file fails with 5004, sets the error word, and leaves
    // slot 1 empty.
    EXPECT_EQ(open(1, disk("piece.v5r"), 0, kKindRecords), 5004);
    EXPECT_EQ(rec_error_word(), 5004);
    EXPECT_EQ(rec_slot(1), nullptr);

    // A read-only open of a missing file fails with 2, even when empty files are accepted, and
    // creates nothing.
    EXPECT_EQ(open(1, disk("absent.dat"), 0, kKindRecords, kRecAcceptEmpty), 2);
    EXPECT_FALSE(std::filesystem::exists(host("absent.dat")));
    // Writable: made, and deleted again when it cannot be set up.
    EXPECT_EQ(open(1, disk("new.dat"), kRecOpenWritable, kKindRecords, kRecRefuseEmpty), 5000);
    EXPECT_FALSE(std::filesystem::exists(host("new.dat")));
    EXPECT_EQ(open(1, disk("new.dat"), kRecOpenWritable, kKindRecords, kRecAcceptEmpty), 0);
    EXPECT_TRUE(std::filesystem::exists(host("new.dat")));
    EXPECT_EQ(rec_file_record_count(1), 0);
    EXPECT_EQ(rec_close_file(1), 0);

    // A file that exists but cannot be opened now (another handle shares nothing) is refused,
    // never made anew.
    make_file("held.dat", kRecordsDescription);
    std::vector<uint8_t> before = read_file("held.dat");
    plat::FileHandle holder = plat::create_file(
        "T:\\held.dat", plat::GENERIC_READ, 0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(holder);
    // The holder was opened with a share mode of 0, so the writable open fails with 32 and the
    // file's bytes are untouched.
    EXPECT_EQ(open(1, disk("held.dat"), kRecOpenWritable, kKindRecords, kRecAcceptEmpty), 32);
    EXPECT_EQ(read_file("held.dat"), before);
    plat::close_handle(holder);
    EXPECT_EQ(open(1, disk("held.dat"), 0, kKindRecords), 0);
    EXPECT_EQ(hex(id1(4)), text_hex("fourth"));
}

TEST_F(RecStoreTest, ClosingAnUnflushedFileKeepsItsBytesAndTime)
{
    make_file("records.dat", kRecordsDescription);
    std::vector<uint8_t> before = read_file("records.dat");
    // Whole seconds: the platform keeps times in 100-nanosecond units.
    std::filesystem::file_time_type old_time = std::chrono::floor<std::chrono::seconds>(
        std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    std::filesystem::last_write_time(host("records.dat"), old_time);

    ASSERT_EQ(
        open(1, disk("records.dat"), kRecOpenWritable | kRecOpenWriteThrough, kKindRecords), 0);
    MemHandle block = block_of("written through");
    ASSERT_EQ(rec_put(id1(9), -2, block, 15), 0);
    rec_release(id1(9), kReleaseOne);
    // Write-through has already grown the file on disk before any flush.
    EXPECT_GT(read_file("records.dat").size(), before.size());
    EXPECT_EQ(rec_close_file(1), 0);
    // Closing without a flush restores both the old bytes and the old modification time.
    EXPECT_EQ(read_file("records.dat"), before);
    EXPECT_EQ(std::filesystem::last_write_time(host("records.dat")), old_time);

    // A flushed file keeps its new time.
    ASSERT_EQ(open(1, disk("records.dat"), kRecOpenWritable, kKindRecords), 0);
    ASSERT_EQ(rec_put(id1(9), -2, block_of("flushed"), 7), 0);
    ASSERT_EQ(rec_flush(1, 0), 0);
    EXPECT_EQ(rec_close_file(1), 0);
    EXPECT_NE(std::filesystem::last_write_time(host("records.dat")), old_time);
}

TEST_F(RecStoreTest, SlotQueries)
{
    make_file("piece.v5r", kPieceDescription);
    FileSpec* piece = disk("piece.v5r");
    // Before the slot is opened, its file end is −1 and the match query returns 2.
    EXPECT_EQ(rec_file_end(1), -1);
    EXPECT_EQ(rec_file_matches(piece, 1, piece), 2);
    ASSERT_EQ(open(1, piece, 0, kKindPiece), 0);
    EXPECT_TRUE(rec_file_handle(1));
    EXPECT_EQ(rec_file_end(1), int64_t(read_file("piece.v5r").size()));
    EXPECT_EQ(rec_file_record_count(1), 5);
    EXPECT_GT(rec_file_free_space(1), 0);
    // Once the slot is open, the same read-only file gives 0 and a different file gives 2; the
    // writable file in slot 23 gives 1.
    EXPECT_EQ(rec_file_matches(piece, 1, piece), 0);
    EXPECT_EQ(rec_file_matches(piece, 1, disk("other.v5r")), 2);
    EXPECT_EQ(rec_size(id1(1), kSizeUnpacked), 308u);
    // Record 1 is zlib-packed, so its stored size is below its 308 unpacked bytes; record 9 does
    // not exist and reports 0.
    EXPECT_LT(rec_size(id1(1), kSizeStored), 308u);
    EXPECT_EQ(rec_size(id1(9), kSizeUnpacked), 0u);
    EXPECT_EQ(rec_is_available(id1(1)), 1);
    EXPECT_EQ(rec_request(id1(1)), 1);

    make_file("records.dat", kRecordsDescription);
    FileSpec* records = disk("records.dat");
    ASSERT_EQ(open(23, records, kRecOpenWritable, kKindRecords), 0);
    EXPECT_EQ(rec_file_matches(records, 23, records), 1);
    // A slot opened with no file has no free space to report (−1) and matches no file (2).
    ASSERT_EQ(open(2, nullptr, kRecOpenWritable | kRecOpenNoLaterWrite, kKindAny), 0);
    EXPECT_EQ(rec_file_free_space(2), -1);
    EXPECT_EQ(rec_file_matches(records, 2, records), 2);
}

} // namespace
