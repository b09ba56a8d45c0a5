// The bitmap cache: a sorted table of prepared bitmaps, least recently used by the platform
// clock, discarded bitmaps dropped first, lookups that lend the bitmaps to two DCs, and the
// memory budget it shares with the record store.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/clock.h"
#include "runtime/display/draw/bmcache.h"
#include "runtime/engine/piece/piece_session.h"
#include "tests/runtime/rec_store_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using plat::DcHandle;
using plat::GdiObject;

// A 32-bit bitmap of 4 x 4 pixels holds 64 bytes.
constexpr int64_t kBitmapBytes = 64;

// A 4 x 4, 32-bit bitmap of kBitmapBytes. A discardable one is dropped by the next
// plat::gdi_discard_bitmaps.
GdiObject new_bitmap(bool discardable = false)
{
    return plat::bitmap_create(4, 4, 32, discardable);
}

// The key is left at its default: bmcache_insert takes the key from its own argument.
BitmapCacheEntry entry_of(int16_t variant, bool with_mask = false, bool discardable = false)
{
    BitmapCacheEntry entry;
    entry.variant = variant;
    entry.image = new_bitmap(discardable);
    entry.mask = with_mask ? new_bitmap() : GdiObject {};
    return entry;
}

// An object type of 0 marks a deleted handle. The tests use this to tell which bitmaps the cache
// freed.
bool deleted(GdiObject bitmap) { return plat::get_object_type(bitmap) == 0; }

// The table as "key.variant" names in order.
std::string names()
{
    std::string text;
    for (int i = 0; i < bmcache_count(); i++) {
        const BitmapCacheEntry* e = bmcache_at(i);
        text += (i ? " " : "") + std::to_string(e->key) + "." + std::to_string(e->variant);
    }
    return text;
}

// Every case starts with no GDI objects, a virtual clock at 1000 and a cache of 40.
void start_cache()
{
    // Clearing the GDI objects keeps deleted() from seeing handles left by an earlier test. The
    // tests move the clock only with clock_advance: a lookup after advancing 500 reads tick 1500.
    plat::dc_reset();
    plat::clock_use_virtual(1000, 0);
    ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
}
// Undoes what bmcache_init registered, namely the "bmcache" piece_closing listener and the
// RecBitmapCache provider, so the next test's init starts from neither.
void stop_cache()
{
    bmcache_reset();
    bus_forget(BusEvent::piece_closing, "bmcache");
    provider_install<RecBitmapCache>(nullptr);
    plat::clock_reset();
    plat::dc_reset();
}

class BmcacheTest : public testing::Test {
protected:
    void SetUp() override { start_cache(); }
    void TearDown() override { stop_cache(); }
    // Inserts one entry per name (key, variant), the clock moving 10 ms before each.
    void fill(const std::vector<std::pair<int32_t, int16_t>>& entries)
    {
        // Each insert gets a tick 10 ms after the last, so the first pair filled is the least
        // recently used.
        for (auto [key, variant] : entries) {
            plat::clock_advance(10);
            ASSERT_TRUE(bmcache_insert(key, entry_of(variant)));
        }
    }
};

TEST_F(BmcacheTest, EntriesStaySortedAndANameTakenAgainReplacesItsBitmaps)
{
    fill({ { 5, 0 }, { 2, 1 }, { 5, 2 }, { 2, 0 }, { 9, 0 }, { -3, 4 } });
    // Inserted out of order, the table still reads sorted by key and then by variant, with
    // negative keys first.
    EXPECT_EQ(names(), "-3.4 2.0 2.1 5.0 5.2 9.0");
    EXPECT_EQ(bmcache_total_bytes(), 6 * kBitmapBytes);

    // Place 3 holds 5.0 in the sorted table.
    GdiObject old_image = bmcache_at(3)->image;
    // With a mask the entry holds two bitmaps: its bytes become 128, and the total goes from 6 *
    // 64 to 7 * 64.
    BitmapCacheEntry again = entry_of(0, true);
    // The caller bytes read 1, 2, 3 and so on, so data[40] holds 41 if the insert copied them.
    for (size_t i = 0; i < kBmcacheCallerBytes; i++)
        again.data[i] = uint8_t(i + 1);
    again.key = 77; // the key passed decides
    ASSERT_TRUE(bmcache_insert(5, again));
    EXPECT_EQ(names(), "-3.4 2.0 2.1 5.0 5.2 9.0");
    EXPECT_TRUE(deleted(old_image));
    EXPECT_EQ(bmcache_total_bytes(), 7 * kBitmapBytes);
    EXPECT_EQ(bmcache_at(3)->bytes, 2 * kBitmapBytes);
    EXPECT_EQ(bmcache_at(3)->data[40], 41);

    // The same bitmaps handed back are kept, not deleted under the caller.
    BitmapCacheEntry same = *bmcache_at(3);
    // The total stays at 7 * 64: the entry's bytes are replaced, not added again.
    ASSERT_TRUE(bmcache_insert(5, same));
    EXPECT_FALSE(deleted(same.image));
    EXPECT_FALSE(deleted(same.mask));
    EXPECT_EQ(bmcache_total_bytes(), 7 * kBitmapBytes);

    BitmapCacheEntry no_image;
    // An entry without an image is refused and the table keeps its six entries.
    EXPECT_FALSE(bmcache_insert(4, no_image));
    EXPECT_EQ(bmcache_count(), 6);
}

TEST_F(BmcacheTest, AFullCacheEvictsExactlyOneEntryDiscardedFirst)
{
    static const struct {
        const char* name;
        bool advance; // the clock moves between inserts
        int used; // an entry looked up again (-1: none)
        int discarded; // an entry whose bitmap the system discarded (-1: none)
        // The key whose entry goes, and whose image is deleted, when a full table takes one more
        // entry.
        int evicted;
    } kRows[] = {
        { "the least recently used", true, -1, -1, 0 },
        { "a use makes it recent", true, 0, -1, 1 },
        { "equal ticks: the first", false, -1, -1, 0 },
        { "discarded before the oldest", true, -1, 17, 17 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Each row starts from an empty table of kBmcacheStartEntries; init also flushes the row
        // before.
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
        std::vector<GdiObject> images;
        // Keys 0 to 39 go in ascending order, so each key is also its place, and bmcache_at(key)
        // is its entry.
        for (int key = 0; key < kBmcacheStartEntries; key++) {
            if (row.advance)
                plat::clock_advance(10);
            ASSERT_TRUE(bmcache_insert(key, entry_of(0, false, key == row.discarded)));
            images.push_back(bmcache_at(key)->image);
        }
        // The lookup, made 10 ms after the last insert, makes key 0 the newest, so key 1 becomes
        // the least recently used.
        if (row.used >= 0) {
            plat::clock_advance(10);
            // One DC serves as both image and mask DC. Releasing at once leaves nothing lent that
            // eviction would skip.
            DcHandle dc = plat::create_compatible_dc(DcHandle {});
            BitmapCacheEntry lent;
            ASSERT_TRUE(bmcache_lookup(row.used, 0, dc, dc, lent));
            bmcache_release(lent, dc, dc);
            plat::delete_dc(dc);
        }
        plat::gdi_discard_bitmaps();
        // A 41st entry in a full table keeps the count at 40, with one entry gone. With equal
        // ticks of 1000, the tie falls to key 0, first in the table.
        ASSERT_TRUE(bmcache_insert(100, entry_of(0)));
        EXPECT_EQ(bmcache_count(), kBmcacheStartEntries);
        for (int key = 0; key < kBmcacheStartEntries; key++) {
            BitmapCacheEntry found;
            DcHandle dc = plat::create_compatible_dc(DcHandle {});
            // Every found entry is released again, so no entry stays lent for the next row.
            bool present = bmcache_lookup(key, 0, dc, dc, found);
            if (present)
                bmcache_release(found, dc, dc);
            plat::delete_dc(dc);
            EXPECT_EQ(present, key != row.evicted) << key;
            EXPECT_EQ(deleted(images[size_t(key)]), key == row.evicted) << key;
        }
    }
}

TEST_F(BmcacheTest, PurgingDropsDiscardedEntriesThenTheOldest)
{
    // An empty cache reports size -1 and a tick of all ones.
    ASSERT_EQ(bmcache_lru_size(), -1);
    ASSERT_EQ(bmcache_lru_tick(), 0xFFFFFFFFu);
    fill({ { 1, 0 }, { 2, 0 } });
    plat::clock_advance(10);
    // Key 3 holds an image and a mask, 128 bytes. Only the image is discardable, yet the purge
    // below frees both.
    ASSERT_TRUE(bmcache_insert(3, entry_of(0, true, true))); // image discardable
    fill({ { 4, 0 } });
    EXPECT_EQ(bmcache_lru_size(), kBitmapBytes);
    // The least recently used entry is key 1, inserted at 1000 + 10.
    EXPECT_EQ(bmcache_lru_tick(), 1010u);

    // purge(0) frees only discarded entries, and none is discarded yet.
    EXPECT_EQ(bmcache_purge(0), 0); // nothing discarded yet
    plat::gdi_discard_bitmaps();
    EXPECT_EQ(bmcache_purge(0), 2 * kBitmapBytes);
    EXPECT_EQ(names(), "1.0 2.0 4.0");
    // Asking for 65 bytes frees key 1 (64 bytes), which is not enough, so key 2 goes too: 128
    // bytes.
    EXPECT_EQ(bmcache_purge(kBitmapBytes + 1), 2 * kBitmapBytes); // whole entries, oldest first
    EXPECT_EQ(names(), "4.0");
    EXPECT_EQ(bmcache_total_bytes(), kBitmapBytes);
    EXPECT_EQ(bmcache_drop_discarded(), 0);
    // The rest is freed. Purging an empty cache then returns 0.
    EXPECT_EQ(bmcache_purge(1 << 20), kBitmapBytes);
    EXPECT_EQ(bmcache_count(), 0);
    EXPECT_EQ(bmcache_purge(1), 0);
}

TEST_F(BmcacheTest, RemoveAndPromoteWorkOnAKeysVariants)
{
    enum class Op { remove, promote };
    static const struct {
        const char* name;
        Op op;
        std::vector<std::pair<int32_t, int16_t>> entries;
        // remove(7) takes every variant of key 7 only when 7.0 is present. promote(7) drops 7.0
        // and renames the next variant of 7 to 0: 7.3 becomes 7.0.
        const char* after;
    } kRows[] = {
        { "remove: only variants 1 and 2", Op::remove, { { 7, 1 }, { 7, 2 }, { 8, 0 } },
            "7.1 7.2 8.0" },
        { "remove: variant 0 takes the others", Op::remove,
            { { 6, 0 }, { 7, 0 }, { 7, 1 }, { 7, 5 }, { 8, 0 } }, "6.0 8.0" },
        { "remove: absent", Op::remove, { { 6, 0 } }, "6.0" },
        { "promote: the next variant becomes 0", Op::promote,
            { { 7, 0 }, { 7, 3 }, { 7, 4 }, { 8, 0 } }, "7.0 7.4 8.0" },
        { "promote: another key keeps its variant", Op::promote, { { 7, 0 }, { 8, 1 } }, "8.1" },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(bmcache_init(kBmcacheStartEntries));
        fill(row.entries);
        // The entry at place 1 before the operation. In the first promote row it is 7.3, whose
        // image must end up in the new 7.0.
        GdiObject next = bmcache_count() > 1 ? bmcache_at(1)->image : GdiObject {};
        if (row.op == Op::remove)
            bmcache_remove(7);
        else
            bmcache_promote(7);
        EXPECT_EQ(names(), row.after);
        // Checked only when key 7 still leads; in the last row no other variant of 7 exists.
        if (row.op == Op::promote && bmcache_at(0)->key == 7) {
            EXPECT_EQ(bmcache_at(0)->image, next);
        }
        // Removed entries' bytes leave the total, which stays 64 per entry.
        EXPECT_EQ(bmcache_total_bytes(), bmcache_count() * kBitmapBytes);
    }
}

TEST_F(BmcacheTest, LookupsLendBothBitmapsAndReleaseTakesThemBack)
{
    DcHandle image_dc = plat::create_compatible_dc(DcHandle {});
    DcHandle mask_dc = plat::create_compatible_dc(DcHandle {});
    // The bitmaps the fresh DCs hold beforehand, which a release must restore.
    GdiObject image_before = plat::get_current_object(image_dc, plat::OBJ_BITMAP);
    GdiObject mask_before = plat::get_current_object(mask_dc, plat::OBJ_BITMAP);
    BitmapCacheEntry with_mask = entry_of(2, true);
    with_mask.data[0] = 0x5A;
    ASSERT_TRUE(bmcache_insert(11, with_mask));
    plat::clock_advance(500);

    BitmapCacheEntry lent;
    ASSERT_TRUE(bmcache_lookup(11, 2, image_dc, mask_dc, lent));
    EXPECT_EQ(plat::get_current_object(image_dc, plat::OBJ_BITMAP), with_mask.image);
    EXPECT_EQ(plat::get_current_object(mask_dc, plat::OBJ_BITMAP), with_mask.mask);
    EXPECT_EQ(lent.data[0], 0x5A);
    EXPECT_EQ(lent.tick, 1500u);
    // A purge of everything frees nothing while the entry is lent.
    EXPECT_EQ(bmcache_purge(1 << 20), 0); // lent bitmaps are neither discarded nor evicted
    bmcache_release(lent, image_dc, mask_dc);
    EXPECT_EQ(plat::get_current_object(image_dc, plat::OBJ_BITMAP), image_before);
    EXPECT_EQ(plat::get_current_object(mask_dc, plat::OBJ_BITMAP), mask_before);

    // The mask is held elsewhere: nothing stays selected.
    DcHandle holder = plat::create_compatible_dc(DcHandle {});
    // With the mask selected into another DC, the lookup fails and also leaves the image DC as it
    // was.
    GdiObject holder_before = plat::select_object(holder, with_mask.mask);
    EXPECT_FALSE(bmcache_lookup(11, 2, image_dc, mask_dc, lent));
    EXPECT_EQ(plat::get_current_object(image_dc, plat::OBJ_BITMAP), image_before);
    plat::select_object(holder, holder_before);

    // A wrong variant and a wrong key each miss.
    EXPECT_FALSE(bmcache_lookup(11, 0, image_dc, mask_dc, lent));
    EXPECT_FALSE(bmcache_lookup(12, 2, image_dc, mask_dc, lent));
    for (DcHandle dc : { image_dc, mask_dc, holder })
        plat::delete_dc(dc);
}

TEST_F(BmcacheTest, LookupsAndReleasesFindTheirEntryAfterTheTableShifts)
{
    DcHandle image_dc = plat::create_compatible_dc(DcHandle {});
    DcHandle mask_dc = plat::create_compatible_dc(DcHandle {});
    fill({ { 7, 1 }, { 7, 2 }, { 7, 3 }, { 9, 1 } });
    // Finds an entry by key and variant through the table, not through lookup.
    auto image_of = [](int32_t key, int16_t variant) {
        for (int i = 0; i < bmcache_count(); i++)
            if (bmcache_at(i)->key == key && bmcache_at(i)->variant == variant)
                return bmcache_at(i)->image;
        return GdiObject {};
    };
    // Looks up and releases at once; an empty handle means the lookup missed.
    auto lent_image = [&](int32_t key, int16_t variant) {
        BitmapCacheEntry lent;
        if (!bmcache_lookup(key, variant, image_dc, mask_dc, lent))
            return GdiObject {};
        bmcache_release(lent, image_dc, mask_dc);
        return lent.image;
    };
    EXPECT_EQ(lent_image(7, 2), image_of(7, 2));
    // An entry in front moves every place by one: the places looked up last now hold others.
    fill({ { 5, 0 } });
    EXPECT_EQ(lent_image(7, 2), image_of(7, 2));
    EXPECT_EQ(lent_image(7, 3), image_of(7, 3));
    EXPECT_EQ(lent_image(7, 4), GdiObject {}); // absent, though its neighbours were just used
    EXPECT_EQ(lent_image(9, 1), image_of(9, 1));

    // A release after the table shifted back takes back the entry it lent, not its neighbour.
    BitmapCacheEntry lent;
    ASSERT_TRUE(bmcache_lookup(7, 3, image_dc, mask_dc, lent));
    // Removing 5 moves the table back while 7.3 is still lent. The release must find 7.3 by key,
    // so the purge below can free all four entries, 4 * 64.
    bmcache_remove_every(5);
    bmcache_release(lent, image_dc, mask_dc);
    EXPECT_EQ(bmcache_purge(1 << 20), 4 * kBitmapBytes); // nothing is left lent
    EXPECT_EQ(bmcache_count(), 0);
    for (DcHandle dc : { image_dc, mask_dc })
        plat::delete_dc(dc);
}

TEST_F(BmcacheTest, InitFlushesFirstAndZeroEntriesTurnTheCacheOff)
{
    fill({ { 1, 0 }, { 2, 0 } });
    GdiObject first = bmcache_at(0)->image;
    // Resizing to 3 entries flushes first, deleting the bitmaps held.
    ASSERT_TRUE(bmcache_init(3));
    EXPECT_TRUE(deleted(first));
    EXPECT_EQ(bmcache_count(), 0);
    EXPECT_EQ(bmcache_total_bytes(), 0);
    // Four inserts into three places: 1.0, the oldest, is evicted.
    fill({ { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 } });
    EXPECT_EQ(names(), "2.0 3.0 4.0");

    static const struct {
        int entries;
        bool answer, enabled;
    } kRows[] = { { 0, true, false }, { -5, true, false }, { kBmcacheMaxEntries + 1, false, false },
        { 1, true, true } };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.entries);
        EXPECT_EQ(bmcache_init(row.entries), row.answer);
        EXPECT_EQ(bmcache_enabled(), row.enabled);
        BitmapCacheEntry entry = entry_of(0);
        EXPECT_EQ(bmcache_insert(1, entry), row.enabled);
        // A disabled cache refuses the entry, so the test deletes its image itself.
        if (!row.enabled)
            plat::delete_object(entry.image);
        DcHandle dc = plat::create_compatible_dc(DcHandle {});
        BitmapCacheEntry found;
        EXPECT_EQ(bmcache_lookup(1, 0, dc, dc, found), row.enabled);
        plat::delete_dc(dc);
    }
}

TEST_F(BmcacheTest, ClosingAPieceFlushesTheCache)
{
    ASSERT_TRUE(bus_listens(BusEvent::piece_closing, "bmcache"));
    // Flushing an empty cache returns false.
    EXPECT_FALSE(bmcache_flush());
    fill({ { 1, 0 }, { 2, 0 } });
    GdiObject image = bmcache_at(0)->image;
    bus_post(BusEvent::piece_closing);
    EXPECT_EQ(bmcache_count(), 0);
    EXPECT_TRUE(deleted(image));
    // Freeing the cache removes both its listener and its provider.
    bmcache_free();
    EXPECT_FALSE(bus_listens(BusEvent::piece_closing, "bmcache"));
    EXPECT_FALSE(provider_installed<RecBitmapCache>());
}

// The record store's budget: loaded records and the cached bitmaps together.
class BmcacheBudgetTest : public rectest::RecStoreTest {
protected:
    void SetUp() override
    {
        RecStoreTest::SetUp();
        start_cache();
    }
    void TearDown() override
    {
        stop_cache();
        RecStoreTest::TearDown();
    }
};

TEST_F(BmcacheBudgetTest, LoadingPastTheBudgetFreesTheOldestBitmaps)
{
    make_file("piece.v5r", rectest::kPieceDescription);
    // The piece is opened as file 1, whose records are fetched below.
    ASSERT_EQ(open(1, disk("piece.v5r"), 0, kKindPiece), 0);
    std::vector<GdiObject> images;
    for (int key = 1; key <= 5; key++) {
        plat::clock_advance(10);
        ASSERT_TRUE(bmcache_insert(key, entry_of(0)));
        images.push_back(bmcache_at(key - 1)->image);
    }
    // The budget is 400 bytes against 320 of bitmaps.
    mem_budget_add(400);
    // 320 bytes of bitmaps and 5 of a record fit.
    ASSERT_TRUE(rec_get(rec_make_id(1, 2)));
    EXPECT_EQ(bmcache_count(), 5);
    // Record 1 unpacks to 308 bytes: 233 over, no record to free, so the four oldest go.
    ASSERT_TRUE(rec_get(rec_make_id(1, 1)));
    // 320 + 5 + 308 = 633 bytes, 233 over 400. Freeing 64 bytes at a time, oldest first, three
    // entries give 192 and four give 256, so keys 1 to 4 go and key 5 stays.
    EXPECT_EQ(bmcache_count(), 1);
    EXPECT_EQ(bmcache_at(0)->key, 5);
    // images[i] belongs to key i + 1, so the first four are deleted.
    for (size_t i = 0; i < images.size(); i++)
        EXPECT_EQ(deleted(images[i]), i < 4) << i;
    EXPECT_EQ(bmcache_total_bytes(), kBitmapBytes);
}

} // namespace
