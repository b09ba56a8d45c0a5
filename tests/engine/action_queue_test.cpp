// The kernel action queue: entry bytes, push order around the cursor, growth, and slot 20's
// stored state with the checks a restore makes.
#include "engine_fixture.h"
#include "platform/kernel/byte_io.h"
#include "runtime/engine/kernel/action_queue.h"

namespace enginetest {
namespace {

// Builds an entry from an op and an icon only. The icon serves as a tag, since drain() returns
// icons and the tests compare them to check take order.
KernelAction act(uint32_t op, uint32_t icon = 0)
{
    KernelAction action;
    action.op = op;
    action.icon = icon;
    return action;
}

// Takes entries until exec_queue_take answers 0, returning their icons in take order; the queue is
// empty afterwards.
std::vector<uint32_t> drain()
{
    std::vector<uint32_t> out;
    KernelAction action;
    while (exec_queue_take(&action))
        out.push_back(action.icon);
    return out;
}

class QueueTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Each test starts from an empty queue, whatever the test before it left.
        exec_queue_reset_all();
    }
    void TearDown() override
    {
        // Clears the cap that PlanThatDoesNotFitQueuesNothing sets with exec_queue_set_limit(3),
        // so it does not reach later tests.
        exec_queue_set_limit(0);
        EngineTest::TearDown();
    }
};

TEST(KernelActionBytes, EncodesEighteenBytesLittleEndian)
{
    // Fields go op, icon, state, second, flags; the first four take four bytes each and flags two,
    // so 4 * 4 + 2 = 18.
    KernelAction action { 11, 0x00010203, 4, 0x00010009, 0x0302 };
    uint8_t bytes[kKernelActionSize];
    kaction_encode(action, bytes);
    // Each value is stored low byte first: icon 0x00010203 becomes 3, 2, 1, 0, and flags 0x0302
    // becomes 2, 3.
    const uint8_t expected[kKernelActionSize]
        = { 11, 0, 0, 0, 3, 2, 1, 0, 4, 0, 0, 0, 9, 0, 1, 0, 2, 3 };
    EXPECT_EQ(
        std::vector<uint8_t>(bytes, bytes + 18), std::vector<uint8_t>(expected, expected + 18));
    // Decoding the same bytes must give every field back, so encode and decode agree on one
    // layout.
    KernelAction back = kaction_decode(bytes);
    EXPECT_EQ(back.op, 11u);
    EXPECT_EQ(back.icon, 0x00010203u);
    EXPECT_EQ(back.state, 4u);
    EXPECT_EQ(back.second, 0x00010009u);
    EXPECT_EQ(back.flags, 0x0302);
}

TEST_F(QueueTest, PushedEntriesRunInPushOrderAndKeepPutsNewOnesFirst)
{
    // 18 is the entry size in bytes, matching kKernelActionSize; the second argument chooses
    // whether waiting entries are kept across the reset.
    exec_queue_reset(18, 0);
    for (uint32_t i = 1; i <= 3; i++)
        ASSERT_EQ(exec_queue_push(act(kActGoTo, i)), 1);
    KernelAction first;
    // Entry 1 is taken, leaving 2 and 3 waiting when the run is paused.
    ASSERT_EQ(exec_queue_take(&first), 1);
    EXPECT_EQ(first.icon, 1u);
    // A pane paused the run: the new plan runs before the two entries that wait.
    exec_queue_reset(18, 1);
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 10)));
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 11)));
    // 10 and 11 come out in push order, ahead of 2 and 3.
    EXPECT_EQ(drain(), (std::vector<uint32_t> { 10, 11, 2, 3 }));
    // Without keep the queue starts empty.
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 5)));
    exec_queue_reset(18, 0);
    EXPECT_EQ(exec_queue_count(), 0);
}

TEST_F(QueueTest, CursorFollowsTheCountWhenEntriesWereTaken)
{
    exec_queue_reset(18, 0);
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 1)));
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 2)));
    exec_queue_reset(18, 1); // cursor 2
    KernelAction taken;
    // After both takes no entry waits, while the cursor still reads 2.
    ASSERT_TRUE(exec_queue_take(&taken));
    ASSERT_TRUE(exec_queue_take(&taken));
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 7))); // cursor was past the count
    // The push pulls the cursor back to the count instead of leaving it past the entries, so 7 is
    // the only entry drained.
    EXPECT_EQ(exec_queue_cursor(), 0);
    EXPECT_EQ(drain(), (std::vector<uint32_t> { 7 }));
}

TEST_F(QueueTest, GrowsFiftyEntriesAtATimeAndKeepsOrder)
{
    exec_queue_reset(18, 0);
    std::vector<uint32_t> expected;
    for (uint32_t i = 1; i <= 120; i++) {
        ASSERT_EQ(exec_queue_push(act(kActGoTo, i)), 1);
        expected.push_back(i);
    }
    // Capacity is counted in bytes and grows by 50 entries at a time. 120 entries need three steps
    // (50, 100, 150), so the capacity is 150 * 18 = 2700 bytes.
    EXPECT_EQ(exec_queue_capacity(), 150u * 18u);
    EXPECT_EQ(drain(), expected);
}

TEST_F(QueueTest, PlanThatDoesNotFitQueuesNothing)
{
    exec_queue_set_limit(3);
    exec_queue_reset(18, 0);
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, 1)));
    std::vector<KernelAction> plan { act(kActExitIcon, 2), act(kActExitIcon, 3), act(kActGoTo, 4) };
    // With one entry queued, a plan of three would make four, which the cap of 3 refuses. The
    // whole plan is refused, leaving the count at 1, while the plan cut to two makes three and is
    // accepted.
    EXPECT_EQ(exec_queue_push_plan(plan), 0);
    EXPECT_EQ(exec_queue_count(), 1);
    plan.pop_back();
    EXPECT_EQ(exec_queue_push_plan(plan), 1);
    EXPECT_EQ(drain(), (std::vector<uint32_t> { 1, 2, 3 }));
}

TEST_F(QueueTest, SlotStateSavesAndRestoresTheWaitingEntries)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    const IconId one = piece_icon("One"), two = piece_icon("Two"), three = piece_icon("Three");
    exec_queue_reset(18, 0);
    ASSERT_TRUE(exec_queue_push(act(kActExitIcon, one)));
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, two)));
    ASSERT_TRUE(exec_queue_push(act(kActContinueAfter, three)));
    // The reset that keeps entries sets the cursor to 3, the count; the saved state records this
    // at offset 12.
    exec_queue_reset(18, 1);
    uint8_t state[kQueueSavedSize] = {};
    ModuleMessage save;
    save.message = kModSave;
    save.size = int16_t(kQueueSavedSize);
    save.state = state;
    ASSERT_EQ(action_queue_module(&save), 0);
    // The saved layout is: offset 4 the capacity in bytes, 8 the count, 12 the cursor, 16 a
    // two-byte id of the record holding the entries, 18 the entry size. The capacity is still the
    // first 50-entry block, 900 bytes.
    EXPECT_EQ(plat::load_u32le(state), 0u);
    EXPECT_EQ(plat::load_u32le(state + 4), 50u * 18u);
    EXPECT_EQ(plat::load_u32le(state + 8), 3u);
    EXPECT_EQ(plat::load_u32le(state + 12), 3u);
    EXPECT_NE(plat::load_u16le(state + 16), 0);
    EXPECT_EQ(plat::load_u32le(state + 18), 18u);

    // Emptying the queue first means everything drained afterwards comes from the restore.
    exec_queue_reset(18, 0);
    ModuleMessage restore = save;
    restore.message = kModRestore;
    ASSERT_EQ(action_queue_module(&restore), 0);
    EXPECT_EQ(exec_queue_capacity(), 3u * 18u); // taken from the block
    EXPECT_EQ(exec_queue_cursor(), 3);
    EXPECT_EQ(drain(), (std::vector<uint32_t> { one, two, three }));
}

TEST_F(QueueTest, RestoreRefusesStatesThatDoNotFitTheBlock)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    exec_queue_reset(18, 0);
    ASSERT_TRUE(exec_queue_push(act(kActExitIcon, piece_icon("One"))));
    ASSERT_TRUE(exec_queue_push(act(kActGoTo, piece_icon("Two"))));
    uint8_t good[kQueueSavedSize] = {};
    ModuleMessage save;
    save.message = kModSave;
    save.size = int16_t(kQueueSavedSize);
    save.state = good;
    // The good state counts two entries; each row below breaks one field of a copy of it.
    ASSERT_EQ(action_queue_module(&save), 0);
    // A row stores value as a 32-bit little-endian number at offset and restores with size as the
    // message size. 22 bytes reach the entry size at offsets 18 to 21, so 21 is short.
    struct Row {
        const char* name;
        size_t offset;
        uint32_t value;
        int16_t size;
    };
    // Count 3 and count 1 both disagree with the two entries the block record holds, and cursor 3
    // passes that count of 2.
    static const Row rows[] = {
        { "short state", 0, 0, 21 },
        { "entry size 16", 18, 16, 22 },
        { "count beyond the block", 8, 3, 22 },
        { "count short of the block", 8, 1, 22 },
        { "cursor past the count", 12, 3, 22 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint8_t state[kQueueSavedSize];
        std::copy(good, good + kQueueSavedSize, state);
        // The short-state row has offset 0 and value 0, so nothing is stored and only its size of
        // 21 is wrong.
        if (row.offset || row.value)
            plat::store_u32le(state + row.offset, row.value);
        ModuleMessage restore;
        restore.message = kModRestore;
        restore.size = row.size;
        restore.state = state;
        EXPECT_EQ(action_queue_module(&restore), kErrStateSize);
    }
    // Entries that a damaged file could hand over: each would send the kernel astray.
    struct Entry {
        const char* name;
        KernelAction action;
    };
    const Entry entries[] = {
        { "unknown op", { 14, piece_icon("One"), 0, 0, 0 } },
        { "icon outside the piece", { kActExitIcon, 0x7FFF0001, 0, 0, 0 } },
        { "second icon not a node",
            { kActTransferFrame, piece_icon("One"), 0, node_make_icon(uint32_t(piece_slot()), 999),
                0 } },
        { "common ancestor outside the piece",
            { kActEnterContainer, piece_icon("Group"), 0x7FFF0001, piece_icon("Two"), 0 } },
        { "state no kernel state", { kActGoTo, piece_icon("One"), 11, 0, 0 } },
    };
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        uint8_t bytes[2 * kKernelActionSize];
        // The first entry is valid, so a refusal can only come from the second.
        kaction_encode(act(kActGoTo, piece_icon("One")), bytes);
        kaction_encode(entry.action, bytes + kKernelActionSize);
        // Rewrites the saved block record in place with 36 bytes, matching the two entries the
        // state counts, so the state itself is untouched. Each pass overwrites the bad entry from
        // the pass before.
        ASSERT_EQ(urec_write(plat::load_u16le(good + 16), bytes, sizeof bytes), 0);
        uint8_t state[kQueueSavedSize];
        std::copy(good, good + kQueueSavedSize, state);
        ModuleMessage restore;
        restore.message = kModRestore;
        restore.size = int16_t(kQueueSavedSize);
        restore.state = state;
        EXPECT_EQ(action_queue_module(&restore), kErrStateSize);
    }
    // A missing block record.
    uint8_t state[kQueueSavedSize];
    std::copy(good, good + kQueueSavedSize, state);
    // Record id 999 replaces the saved one, so the restore cannot read its block. This failure
    // answers kErrOutOfMemory rather than kErrStateSize.
    plat::store_u16le(state + 16, 999);
    ModuleMessage restore;
    restore.message = kModRestore;
    restore.size = int16_t(kQueueSavedSize);
    restore.state = state;
    EXPECT_EQ(action_queue_module(&restore), kErrOutOfMemory);
}

} // namespace
} // namespace enginetest
