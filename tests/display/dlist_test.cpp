// Display lists: the block byte for byte, walking, ids, inserting, moving with its damage,
// purging, the walks that carry rectangle lists, and growth past 64 KB.
#include "runtime/display/screen/refresh_paint.h"
#include "tests/display/display_fixture.h"
#include "tests/invariant_skip.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

using namespace disptest;

class DlistTest : public DisplayTest {
protected:
    // Default-constructed empty; it has no block until the first append.
    DisplayList list;
    void TearDown() override
    {
        // The list is freed before the base teardown resets the display modules.
        dlist_free(list);
        DisplayTest::TearDown();
    }
};

TEST_F(DlistTest, BlockLayoutOfOneRecordAndOfAnEmptiedList)
{
    EXPECT_EQ(ids_of(list), std::vector<uint32_t> {}); // never used: no block at all
    uint32_t id = append(list, kDobjKindBase, kDobjVisible, Rect { 1, 2, 3, 4 }, 60);
    // Ids start at 1 because setup resets the display lists.
    ASSERT_EQ(id, 1u);
    // Two leading zero bytes, the 60-byte record, a 2-byte trailer repeating its length, and a
    // zero terminator word: 2 + 60 + 2 + 2 = 66.
    ASSERT_EQ(list.used, 4u + 60 + 2);
    std::vector<uint8_t> bytes = block_bytes(list);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(plat::load_u16le(&bytes[2]), 60); // the record starts at offset 2
    EXPECT_EQ(plat::load_u32le(&bytes[2 + kDobjId]), id); // stamped
    EXPECT_EQ(plat::load_u16le(&bytes[62]), 60); // its trailer
    EXPECT_EQ(plat::load_u16le(&bytes[64]), 0); // the terminator

    dlist_lock(list);
    uint8_t* first = dlist_first(list);
    EXPECT_EQ(first, dlist_last(list));
    EXPECT_EQ(dlist_prev(first), nullptr);
    EXPECT_EQ(dlist_next(first), nullptr);
    dobj_set_flags(first, kDobjDeleted);
    dlist_unlock(list);
    // The purge needs the list unlocked, so it runs after dlist_unlock. Purging the only record
    // leaves just the 4 framing bytes.
    EXPECT_TRUE(dlist_purge_deleted(list, DlistWalk::forward));
    EXPECT_EQ(list.used, 4u);
    EXPECT_EQ(block_bytes(list), (std::vector<uint8_t> { 0, 0, 0, 0 }));
}

TEST_F(DlistTest, OddLengthIsEvenedInTheCallersRecordAndThePadIsZero)
{
    std::vector<uint8_t> record = make_record(51, kDobjKindBase, 0, Rect {});
    // make_record gives a 51-byte vector, so 0xEE lands at index 51, the pad position, yet the pad
    // must still be copied as 0.
    record.push_back(0xEE); // the byte past the caller's length must not be copied
    record[50] = 0x77;
    ASSERT_NE(dlist_append(list, record.data()), 0u);
    // The caller's own length word is rewritten to the even length.
    EXPECT_EQ(plat::load_u16le(record.data()), 52);
    std::vector<uint8_t> bytes = block_bytes(list);
    EXPECT_EQ(list.used, 4u + 52 + 2);
    EXPECT_EQ(plat::load_u16le(&bytes[2]), 52);
    EXPECT_EQ(bytes[2 + 50], 0x77);
    EXPECT_EQ(bytes[2 + 51], 0);
    EXPECT_EQ(plat::load_u16le(&bytes[2 + 52]), 52);
}

TEST_F(DlistTest, RecordsNoListCanHoldAreRefused)
{
    static const struct {
        const char* name;
        uint16_t length;
    } kCases[] = {
        { "shorter than the header", 10 },
        { "odd 65535 would need 65536", 65535 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> record = make_record(c.length, kDobjKindBase, 0, Rect {});
        // Widened to 65536 so reading the claimed length stays inside the buffer. 10 is below the
        // header size, and 65535 would even up to 65536, which no 16-bit length holds.
        record.resize(65536);
        EXPECT_EQ(dlist_append(list, record.data()), 0u);
        EXPECT_EQ(list.used, 0u);
        EXPECT_FALSE(list.block);
    }
}

TEST_F(DlistTest, WalkingNeedsALock)
{
    append(list, kDobjKindBase, 0, Rect {});
    append(list, kDobjKindBase, 0, Rect {});
    EXPECT_EQ(dlist_first(list), nullptr); // records exist, but the list is not locked
    EXPECT_EQ(dlist_last(list), nullptr);
    ASSERT_NE(dlist_lock(list), nullptr);
    // Locks nest: a second lock returns the same base, and each unlock returns the count still
    // held.
    EXPECT_EQ(dlist_lock(list), list.base);
    EXPECT_EQ(dlist_unlock(list), 1);
    uint8_t* first = dlist_first(list);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dlist_next(first), dlist_last(list));
    EXPECT_EQ(dlist_prev(dlist_last(list)), first);
    EXPECT_EQ(dlist_unlock(list), 0);
    // The base is cleared once the last lock is released.
    EXPECT_EQ(list.base, nullptr);
}

// An unlock without its lock is the caller's fault: the debug build stops there.
TEST_F(DlistTest, UnlockingTwiceIsAnInvariant)
{
    SKIP_WITHOUT_INVARIANTS();
    append(list, kDobjKindBase, 0, Rect {});
    ASSERT_NE(dlist_lock(list), nullptr);
    EXPECT_EQ(dlist_unlock(list), 0);
    // Threadsafe style re-runs the test binary for the dying child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        (void)dlist_unlock(list), "invariant failed: list.lock_count > 0 \\|\\| !list.block");
    // The death happened in the child, so this process's count is still 0.
    EXPECT_EQ(list.lock_count, 0);
}

TEST_F(DlistTest, OneCounterServesEveryList)
{
    DisplayList other;
    // Ids come from one counter shared by all lists, so they interleave across list and other.
    uint32_t a = append(list, kDobjKindBase, 0, Rect {});
    uint32_t b = append(other, kDobjKindBase, 0, Rect {});
    uint32_t c = append(list, kDobjKindBase, 0, Rect {});
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    dlist_set_next_id(500);
    EXPECT_EQ(append(other, kDobjKindBase, 0, Rect {}), 500u);
    EXPECT_EQ(dlist_next_id(), 501u);
    dlist_free(other);
}

TEST_F(DlistTest, AppendWhileLockedRefreshesTheAddress)
{
    append(list, kDobjKindBase, 0, Rect {});
    // With blocks moving on lock, the append's growth relocates the locked block, and list.base
    // must follow it for the find below to work.
    plat::memory_set_move_on_lock(true);
    dlist_lock(list);
    uint32_t id = append(list, kDobjKindBase, 0, Rect { 5, 5, 6, 6 });
    EXPECT_EQ(list.base, mem_address(list.block));
    uint8_t* found = dlist_find_top(list, id);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(dobj_rect(found, kDobjBounds), (Rect { 5, 5, 6, 6 }));
    dlist_unlock(list);
    plat::memory_set_move_on_lock(false);
}

TEST_F(DlistTest, GrowsPastSixtyFourKilobytes)
{
    constexpr int kCount = 2000;
    uint32_t last = 0;
    for (int i = 0; i < kCount; i++)
        last = append(list, kDobjKindBase, 0, Rect { i, 0, i + 1, 1 }, 100);
    ASSERT_NE(last, 0u);
    // 2000 records of 100 bytes plus a 2-byte trailer, plus 4 framing bytes, is 204 004 bytes.
    EXPECT_EQ(list.used, 4u + kCount * 102u);
    dlist_lock(list);
    uint8_t* found = dlist_find_top(list, last);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(dobj_rect(found, kDobjBounds).left, kCount - 1);
    dlist_unlock(list);
}

// Records appended one by one (a calculation's shapes): the block grows by half again when it
// must, so the list is copied a few times in all, not once per record; the bytes past the list
// are no part of it.
TEST_F(DlistTest, AppendingOneByOneGrowsTheBlockInFewSteps)
{
    constexpr int kCount = 2000;
    int growths = 0;
    for (int i = 0; i < kCount; i++) {
        size_t before = list.block ? mem_size(list.block) : 0;
        ASSERT_NE(append(list, kDobjKindBase, 0, Rect { i, 0, i + 1, 1 }, 100), 0u);
        growths += mem_size(list.block) != before ? 1 : 0;
    }
    // Growing by half each time reaches 2000 times a one-record block in about 19 steps (1.5^19 ≈
    // 2217), within this bound; growing per record would take 2000 steps.
    EXPECT_LE(growths, 25);
    EXPECT_EQ(list.used, 4u + kCount * 102u);
    EXPECT_EQ(ids_of(list).size(), size_t(kCount));
    // The block may be larger than the list; only list.used counts.
    EXPECT_GE(mem_size(list.block), size_t(list.used));
}

// A group record: the header, then its member list's 16-byte header.
static std::vector<uint8_t> make_group(DisplayList& members)
{
    // The group's member list descriptor is stored just after the record header.
    std::vector<uint8_t> group
        = make_record(kDobjHeaderSize + kDlistHeaderSize, kDobjKindGroup, 0, Rect {});
    dlist_store(members, group.data() + kDobjHeaderSize);
    return group;
}

TEST_F(DlistTest, FindSearchesGroupMembersButInsertOnlyTheTopLevel)
{
    DisplayList members;
    uint32_t member = append(members, kDobjKindBase, 0, Rect { 7, 7, 8, 8 });
    std::vector<uint8_t> group = make_group(members);
    uint32_t group_id = dlist_append(list, group.data());
    uint32_t top = append(list, kDobjKindBase, 0, Rect {});

    dlist_lock(list);
    // dlist_find_top sees only the top level, while dlist_find descends into the group and leaves
    // the member list unlocked.
    EXPECT_EQ(dlist_find_top(list, member), nullptr);
    uint8_t* found = dlist_find(list, member);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(dobj_rect(found, kDobjBounds), (Rect { 7, 7, 8, 8 }));
    EXPECT_EQ(members.lock_count, 0);
    dlist_unlock(list);

    uint32_t appended = append(list, kDobjKindBase, 0, Rect {}); // target a member: appended
    std::vector<uint8_t> record = make_record(60, kDobjKindBase, 0, Rect {});
    // The member's id is not on the top level, so this record is appended at the end; the next
    // insert lands just before top.
    uint32_t before_member = dlist_insert_before(list, member, record.data());
    uint32_t before_top = dlist_insert_before(list, top, record.data());
    EXPECT_EQ(ids_of(list),
        (std::vector<uint32_t> { group_id, before_top, top, appended, before_member }));
    dlist_free(members);
}

TEST_F(DlistTest, MoveWithNothingBetweenOverlappingSendsNoDamage)
{
    uint32_t a
        = append(list, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 0, 0, 10, 10 });
    uint32_t b = append(
        list, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 100, 100, 110, 110 });
    uint32_t c
        = append(list, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 200, 0, 210, 10 });
    screen.sent.clear();
    // Target 0 moves a to the front, the end of the back-to-front order. b and c are far from a's
    // bounds, so only bounds queries are sent and no refresh is needed.
    EXPECT_EQ(dlist_move_before(list, a, 0), a);

    for (const Sent& s : screen.sent)
        EXPECT_TRUE(s.message == kMsgGetBounds) << s.message;
    EXPECT_FALSE(screen_refresh_needed());
    std::vector<uint32_t> ids = ids_of(list);
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[1], b);
    EXPECT_EQ(ids[2], c);
    EXPECT_EQ(ids[3], a); // moved to the front, keeping its id
    uint32_t placeholder = ids[0];
    // The record left in a's old place is a deleted, invisible base record with a new, higher id,
    // and the purge removes it.
    EXPECT_GT(placeholder, c);
    dlist_lock(list);
    uint8_t* left = dlist_first(list);
    EXPECT_EQ(dobj_kind(left), kDobjKindBase);
    EXPECT_EQ(dobj_flags(left) & (kDobjDeleted | kDobjVisible), kDobjDeleted);
    EXPECT_EQ(dobj_kind(dlist_last(list)), kRecordingKind);
    dlist_unlock(list);
    EXPECT_TRUE(dlist_purge_deleted(list, DlistWalk::forward));
    EXPECT_EQ(ids_of(list), (std::vector<uint32_t> { b, c, a }));
}

TEST_F(DlistTest, MovePastAnOverlappingObjectUpdatesTheCopyAndDamagesTheOldPlace)
{
    static const struct {
        const char* name;
        int32_t answer_32;
        int old_message;
    } kCases[] = {
        { "old place damaged", 0, kMsgDamage },
        { "object asks for an update", 1, -1 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case starts on a fresh list; ids keep counting.
        dlist_free(list);
        screen.answer_32 = c.answer_32;
        uint32_t a
            = append(list, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 0, 0, 50, 50 });
        append(list, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 40, 40, 60, 60 });
        screen.sent.clear();
        // a overlaps the second record at 40..50. The moved copy is sent an update. The old place
        // is asked whether it wants an update, and it is damaged only when the answer is 0.
        ASSERT_EQ(dlist_move_before(list, a, 0), a);
        std::vector<int> to_copy, to_old;
        std::vector<uint32_t> ids = ids_of(list);
        for (const Sent& s : screen.sent) {
            if (s.message == kMsgGetBounds)
                continue;
            // During the move the copy still carries the new id, the old record the moved one.
            (s.id == a ? to_old : to_copy).push_back(s.message);
        }
        EXPECT_EQ(to_copy, std::vector<int> { kMsgUpdate });
        std::vector<int> expected_old { kMsgWantsUpdate };
        if (c.old_message >= 0)
            expected_old.push_back(c.old_message);
        EXPECT_EQ(to_old, expected_old);
        dlist_lock(list);
        uint8_t* placeholder = dlist_first(list);
        // The placeholder keeps no update or damage list, while the front record's update list
        // holds a's old bounds.
        EXPECT_EQ(dobj_list_word(placeholder, kDobjUpdate), 0);
        EXPECT_EQ(dobj_list_word(placeholder, kDobjDamage), 0);
        EXPECT_EQ(screen.rects(dobj_list_word(dlist_last(list), kDobjUpdate)),
            (std::vector<Rect> { { 0, 0, 50, 50 } }));
        dlist_unlock(list);
        EXPECT_EQ(ids.back(), a);
    }
}

TEST_F(DlistTest, PurgeIsRefusedWhileLockedAndAsksEachRecordOnce)
{
    uint32_t a = append(list, kRecordingKind, kDobjDeleted, Rect {});
    uint32_t b = append(list, kRecordingKind, kDobjDeleted, Rect {});
    uint32_t c = append(list, kRecordingKind, 0, Rect {});
    dlist_lock(list);
    // A locked list refuses the purge and sends nothing.
    EXPECT_FALSE(dlist_purge_deleted(list, DlistWalk::forward));
    dlist_unlock(list);
    EXPECT_EQ(ids_of(list).size(), 3u);
    EXPECT_TRUE(screen.sent.empty());

    // Each record gets kMsgBeforePurge in turn, and deleted ones are then sent kMsgDestroy.
    EXPECT_TRUE(dlist_purge_deleted(list, DlistWalk::forward));
    EXPECT_EQ(screen.sent,
        (std::vector<Sent> { { a, kMsgBeforePurge }, { a, kMsgDestroy }, { b, kMsgBeforePurge },
            { b, kMsgDestroy }, { c, kMsgBeforePurge } }));
    EXPECT_EQ(ids_of(list), std::vector<uint32_t> { c });
    // With nothing left to delete the purge returns false.
    EXPECT_FALSE(dlist_purge_deleted(list, DlistWalk::backward));
}

TEST_F(DlistTest, BackwardPurgeWalksFromTheFront)
{
    uint32_t a = append(list, kRecordingKind, 0, Rect {});
    uint32_t b = append(list, kRecordingKind, kDobjDeleted, Rect {});
    uint32_t c = append(list, kRecordingKind, 0, Rect {});
    // Backward starts at the last appended record, c, and walks down to a.
    EXPECT_TRUE(dlist_purge_deleted(list, DlistWalk::backward));
    EXPECT_EQ(screen.sent,
        (std::vector<Sent> { { c, kMsgBeforePurge }, { b, kMsgBeforePurge }, { b, kMsgDestroy },
            { a, kMsgBeforePurge } }));
    EXPECT_EQ(ids_of(list), (std::vector<uint32_t> { a, c }));
}

TEST_F(DlistTest, BroadcastNeedsEveryMaskBitAndPlaneWalksShareOne)
{
    uint32_t bottom = append(list, kRecordingKind, kDobjPlaneBottom, Rect {});
    uint32_t both = append(list, kRecordingKind, kDobjPlaneBottom | kDobjPlaneMiddle, Rect {});
    uint32_t screen_plane = append(list, kRecordingKind, kDobjPlaneScreen, Rect {});
    // Broadcast needs every mask bit, so only the record with both planes answers; mask 0 reaches
    // all three.
    dlist_broadcast(list, kDobjPlaneBottom | kDobjPlaneMiddle, kMsgIdle, nullptr);
    EXPECT_EQ(screen.sent, (std::vector<Sent> { { both, kMsgIdle } }));
    screen.sent.clear();
    dlist_broadcast(list, 0, kMsgIdle, nullptr);
    EXPECT_EQ(screen.sent.size(), 3u);
    screen.sent.clear();
    RectList carried = rlist_add(0, Rect { 1, 1, 2, 2 });
    // Plane walks match any of the given bits, walk from the front, and return the rectangle list
    // they were handed.
    EXPECT_EQ(dlist_send_plane(list, kDobjPlaneMiddle | kDobjPlaneScreen, carried,
                  plat::DcHandle {}, kMsgAfterScreen),
        carried);
    EXPECT_EQ(screen.sent,
        (std::vector<Sent> { { screen_plane, kMsgAfterScreen }, { both, kMsgAfterScreen } }));
    (void)bottom;
}

// Records its messages and, after the first one once g_growing is set, adds a record to that list.
constexpr uint32_t kGrowingKind = 7;
DisplayList* g_growing = nullptr;
int32_t growing_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    int32_t answer = recording_handler(object, message, arg);
    // Exchanging the pointer to null makes the append happen once, on the first message after it
    // is set.
    if (DisplayList* grown
        = std::exchange(g_growing, nullptr)) // the block may move: object is stale
        append(*grown, kRecordingKind, kDobjPlaneBottom | kDobjVisible, Rect {});
    return answer;
}

TEST_F(DlistTest, WalksThroughKeptOffsetsMeetWhatRecordByRecordWalksMeet)
{
    dobj_register_kind(kGrowingKind, growing_handler);
    // What each walk sends, walked record by record and through kept offsets.
    // A record of another plane among them is passed over, by offsets and record by record.
    struct Kept {
        uint32_t kind;
        uint16_t plane;
    };
    static const Kept kRecords[] = { { kRecordingKind, kDobjPlaneBottom },
        { kGrowingKind, kDobjPlaneBottom }, { kRecordingKind, kDobjPlaneMiddle },
        { kRecordingKind, kDobjPlaneBottom }, { kRecordingKind, kDobjPlaneBottom } };
    // Ids restart at 1 in each walk, so the middle-plane record, third appended, is always 3.
    uint32_t middle = 3;
    auto walks = [this](bool keep, bool grow) {
        dlist_free(list);
        dlist_set_next_id(1);
        for (const Kept& record : kRecords)
            append(list, record.kind, uint16_t(record.plane | kDobjVisible), Rect {});
        screen.sent.clear();
        if (keep)
            dlist_keep_order(list);
        dlist_lock(list);
        dlist_draw_plane(list, kDobjPlaneBottom, 0, plat::DcHandle {});
        // Adding a record moves the block under a backward walk; it goes on by offsets.
        g_growing = grow ? &list : nullptr;
        dlist_send_plane(list, kDobjPlaneBottom, 0, plat::DcHandle {}, kMsgIdle);
        dlist_send_plane(list, kDobjPlaneBottom, 0, plat::DcHandle {}, kMsgIdle);
        dlist_unlock(list);
        dlist_drop_order();
        return screen.sent;
    };
    for (bool grow : { false, true }) {
        SCOPED_TRACE(grow ? "a record added mid-walk" : "the list unchanged");
        std::vector<Sent> plain = walks(false, grow);
        EXPECT_EQ(walks(true, grow), plain);
        // Drawing reaches the four bottom records and so does the first send. When growing, record
        // 2 appends record 6 during that backward walk, behind its position, so only the second
        // send reaches five: 4 + 4 + 5.
        EXPECT_EQ(plain.size(), grow ? 4u + 4 + 5 : 4u + 4 + 4);
        for (const Sent& sent : plain)
            EXPECT_NE(sent.id, middle);
    }
}

// Records cut out and one added between two walks of a refresh can leave the list as long as
// before at the same address: the kept offsets must not outlive the cut.
TEST_F(DlistTest, KeptOffsetsAreRetakenAfterAPurgeLeavesTheListAsLongAsBefore)
{
    append(list, kRecordingKind, kDobjPlaneBottom | kDobjDeleted, Rect {});
    append(list, kRecordingKind, kDobjPlaneBottom | kDobjDeleted, Rect {});
    uint32_t c = append(list, kRecordingKind, kDobjPlaneBottom | kDobjVisible, Rect {});
    uint32_t d = append(list, kRecordingKind, kDobjPlaneBottom | kDobjVisible, Rect {}, 100);
    dlist_keep_order(list);
    dlist_send_plane(list, kDobjPlaneBottom, 0, plat::DcHandle {}, kMsgIdle);
    uint32_t used = list.used;
    ASSERT_TRUE(dlist_purge_deleted(list, DlistWalk::forward));
    // a and b took 62 bytes each with their trailers. e, at 122 bytes plus its trailer, takes back
    // the same 124, so used returns to its old value.
    uint32_t e = append(list, kRecordingKind, kDobjPlaneBottom | kDobjVisible, Rect {}, 122);
    ASSERT_EQ(list.used, used);
    screen.sent.clear();
    dlist_lock(list);
    dlist_draw_plane(list, kDobjPlaneBottom, 0, plat::DcHandle {});
    dlist_unlock(list);
    dlist_drop_order();
    EXPECT_EQ(
        screen.sent, (std::vector<Sent> { { c, kMsgDraw }, { d, kMsgDraw }, { e, kMsgDraw } }));
}

TEST_F(DlistTest, CollectDamageJoinsEveryObjectsDamageFrontToBack)
{
    append(list, kRecordingKind, kDobjPlaneBottom | kDobjVisible, Rect { 0, 0, 10, 10 });
    append(list, kRecordingKind, kDobjPlaneBottom | kDobjVisible, Rect { 600, 400, 700, 500 });
    dlist_broadcast(list, 0, kMsgDamage, nullptr);
    RectList collected = dlist_collect_damage(list, kDobjPlaneBottom, 0);
    // The second object's bounds are cut to the 640×480 stage. Collection runs front to back, so
    // its damage comes first, and every object's damage word is cleared.
    EXPECT_EQ(
        screen.rects(collected), (std::vector<Rect> { { 600, 400, 640, 480 }, { 0, 0, 10, 10 } }));
    dlist_lock(list);
    for (uint8_t* r = dlist_first(list); r; r = dlist_next(r))
        EXPECT_EQ(dobj_list_word(r, kDobjDamage), 0);
    dlist_unlock(list);
}

} // namespace
