/*
 * Exercises the global memory API, in which global_alloc hands out GlobalHandle ids, global_lock
 * pins a block and returns its address, and global_unlock releases the pin. global_realloc,
 * global_discard, global_compact and global_free then change, drop or retire the bytes behind an
 * id. Every test runs between two memory_reset calls. Tests fill blocks with a known byte pattern
 * through counting_block and check it with holds_counting_bytes, proving that moves, resizes and
 * revivals keep contents. When STORVEL_MOVING_MEMORY is set, further tests cover a mode in which
 * unlocked movable blocks move whenever other blocks are allocated, resized, freed or discarded.
 */
#include "platform/kernel/error.h"
#include "platform/kernel/memory.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace plat;

namespace {

class MemoryTest : public testing::Test {
protected:
    // Resetting on both sides keeps blocks left by a failed test from skewing the next test's
    // counts and totals.
    void SetUp() override { memory_reset(); }
    void TearDown() override { memory_reset(); }

    // A locked-and-unlocked block holding bytes 0, 1, 2 ... so moves can be checked.
    static GlobalHandle counting_block(uint32_t flags, size_t size)
    {
        GlobalHandle block = global_alloc(flags, size);
        auto* bytes = static_cast<uint8_t*>(global_lock(block));
        // Byte i holds i*7 cut to 8 bits, so byte 40 holds 280-256=24; a copy shifted by even one
        // byte fails the check.
        for (size_t i = 0; i < size; i++)
            bytes[i] = uint8_t(i * 7);
        // The unlock leaves the lock count at 0, so later calls are free to move or discard the
        // block.
        global_unlock(block);
        return block;
    }

    static bool holds_counting_bytes(GlobalHandle block, size_t size)
    {
        auto* bytes = static_cast<uint8_t*>(global_lock(block));
        bool same = bytes != nullptr;
        // A null address from a discarded or invalid block makes the result false without reading;
        // the loop stops at the first mismatch.
        for (size_t i = 0; same && i < size; i++)
            same = bytes[i] == uint8_t(i * 7);
        global_unlock(block);
        return same;
    }
};

struct AllocCase {
    const char* name;
    uint32_t flags;
    size_t size;
    bool succeeds;
    uint32_t expected_flags; // global_flags of the new block
};

// The zero-size movable case comes back already discarded, with no bytes, while a zero-size fixed
// block is live; kGlobalMaxBlockSize+1 and SIZE_MAX must both be refused, SIZE_MAX without the
// size overflowing into a small request.
static const AllocCase kAllocCases[] = {
    { "movable 0 bytes is born discarded", GMEM_MOVEABLE, 0, true, GMEM_DISCARDED },
    { "fixed 0 bytes is a live block", GMEM_FIXED, 0, true, 0 },
    { "zeroed movable", GHND, 100, true, 0 },
    { "discardable reports the bit", GMEM_MOVEABLE | GMEM_DISCARDABLE, 8, true, GMEM_DISCARDABLE },
    { "above 64 KB", GMEM_MOVEABLE, 300000, true, 0 },
    { "past the largest block", GMEM_MOVEABLE, kGlobalMaxBlockSize + 1, false, 0 },
    { "size_t maximum", GMEM_FIXED, SIZE_MAX, false, 0 },
};

TEST_F(MemoryTest, AllocationFlagsAndSizes)
{
    for (const AllocCase& c : kAllocCases) {
        SCOPED_TRACE(c.name);
        GlobalHandle block = global_alloc(c.flags, c.size);
        if (!c.succeeds) {
            EXPECT_FALSE(block);
            // A refused allocation gives a null handle and ERROR_NOT_ENOUGH_MEMORY.
            EXPECT_EQ(get_last_error(), ERROR_NOT_ENOUGH_MEMORY);
            continue;
        }
        ASSERT_TRUE(block);
        EXPECT_EQ(global_flags(block), c.expected_flags);
        bool discarded = (c.expected_flags & GMEM_DISCARDED) != 0;
        // A discarded block reports size 0 and a null address on lock; any other block reports
        // exactly the requested size.
        EXPECT_EQ(global_size(block), discarded ? 0 : c.size);
        EXPECT_EQ(global_lock(block) == nullptr, discarded);
        global_unlock(block);
        global_free(block);
    }
    // Block count and total back at 0 show that frees release everything and that refused
    // allocations left nothing counted.
    EXPECT_EQ(memory_block_count(), 0u);
    EXPECT_EQ(memory_total_allocated(), 0u);
}

TEST_F(MemoryTest, ZeroInitOnlyWhenAsked)
{
    GlobalHandle zeroed = global_alloc(GHND, 64);
    GlobalHandle raw = global_alloc(GMEM_MOVEABLE, 64);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(std::memcmp(global_lock(zeroed), zeros.data(), 64), 0);
    EXPECT_NE(std::memcmp(global_lock(raw), zeros.data(), 64), 0);
}

TEST_F(MemoryTest, LockCountsAndUnlockResults)
{
    GlobalHandle block = global_alloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 16);
    void* first = global_lock(block);
    void* second = global_lock(block);
    EXPECT_EQ(first, second);
    // The low byte of the flags carries the lock count, here 2, next to the GMEM_DISCARDABLE bit.
    EXPECT_EQ(global_flags(block), GMEM_DISCARDABLE | 2u);

    EXPECT_TRUE(global_unlock(block)); // still locked once
    // Seeding an unrelated code shows that the unlock reaching zero writes ERROR_SUCCESS itself,
    // so a caller can tell "now unlocked" from a failure by the error.
    set_last_error(ERROR_INVALID_FUNCTION);
    EXPECT_FALSE(global_unlock(block));
    EXPECT_EQ(get_last_error(), ERROR_SUCCESS); // reached 0: not a failure
    EXPECT_FALSE(global_unlock(block));
    // Unlocking at a count of 0 is the real failure and reports ERROR_NOT_LOCKED.
    EXPECT_EQ(get_last_error(), ERROR_NOT_LOCKED);
    EXPECT_EQ(global_flags(block), GMEM_DISCARDABLE);
}

TEST_F(MemoryTest, LockCountInFlagsIsCappedAtOneByte)
{
    GlobalHandle block = global_alloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 4);
    for (int i = 0; i < 300; i++)
        global_lock(block);
    // 300 locks exceed 255, yet the reported count stops at 0xFF.
    EXPECT_EQ(global_flags(block), GMEM_DISCARDABLE | 0xFFu); // no spill into the flag bits
}

TEST_F(MemoryTest, MoveOnLockMovesUnlockedMovableBlocksAndKeepsBytes)
{
    // With move-on-lock set, a lock that takes the count from 0 to 1 on a movable block gives new
    // bytes.
    memory_set_move_on_lock(true);
    GlobalHandle movable = counting_block(GMEM_MOVEABLE, 5000);
    GlobalHandle fixed = counting_block(GMEM_FIXED, 100);

    void* before = global_lock(movable);
    void* nested = global_lock(movable); // already pinned: must not move under its locker
    EXPECT_EQ(before, nested);
    global_unlock(movable);
    global_unlock(movable);

    // Both unlocks brought the count back to 0, so this lock is a first lock and moves the block.
    void* after = global_lock(movable);
    EXPECT_NE(after, before);
    EXPECT_FALSE(global_handle(before)); // the old address belongs to no block
    EXPECT_EQ(global_handle(after), movable);
    global_unlock(movable);
    EXPECT_TRUE(holds_counting_bytes(movable, 5000));

    // A fixed block keeps its address across relocks even with move-on-lock set.
    void* fixed_before = global_lock(fixed);
    global_unlock(fixed);
    EXPECT_EQ(global_lock(fixed), fixed_before);
    EXPECT_TRUE(holds_counting_bytes(fixed, 100));
}

TEST_F(MemoryTest, ReallocWhileUnlockedKeepsContents)
{
    GlobalHandle block = counting_block(GMEM_MOVEABLE, 1000);
    // Growing from 1000 to 200000 with GMEM_ZEROINIT keeps the same handle and the first 1000
    // bytes, and zero-fills bytes 1000 through 199999, both ends checked below.
    EXPECT_EQ(global_realloc(block, 200000, GMEM_ZEROINIT), block);
    EXPECT_EQ(global_size(block), 200000u);
    EXPECT_TRUE(holds_counting_bytes(block, 1000));
    auto* bytes = static_cast<uint8_t*>(global_lock(block));
    EXPECT_EQ(bytes[1000], 0);
    EXPECT_EQ(bytes[199999], 0);
    global_unlock(block);

    EXPECT_EQ(global_realloc(block, 10, 0), block);
    EXPECT_EQ(global_size(block), 10u);
    EXPECT_TRUE(holds_counting_bytes(block, 10));
    // The only block is now 10 bytes, so the running total tracks shrinks too.
    EXPECT_EQ(memory_total_allocated(), 10u);
}

struct LockedReallocCase {
    const char* name;
    uint32_t alloc_flags;
    // Whether the block is left locked during the resize.
    bool locked;
    size_t new_size;
    uint32_t realloc_flags;
    bool succeeds;
    // Whether the block's address after the resize must equal its locked address.
    bool same_address;
};

// Each case starts from a 60-byte counting block, which the allocator holds in 64 bytes (four
// 16-byte units); so 40 and 64 fit where it stands, while 100000 needs new bytes and is allowed
// only with GMEM_MOVEABLE.
static const LockedReallocCase kLockedReallocCases[] = {
    // A locker holds the address: without GMEM_MOVEABLE the block may not leave it.
    { "locked grows past its bytes", GMEM_MOVEABLE, true, 100000, 0, false, true },
    { "locked shrinks in place", GMEM_MOVEABLE, true, 40, 0, true, true },
    { "locked grows into its slack", GMEM_MOVEABLE, true, 64, 0, true, true }, // bytes come in 16s
    { "locked may move when asked", GMEM_MOVEABLE, true, 100000, GMEM_MOVEABLE, true, false },
    { "fixed cannot move", GMEM_FIXED, false, 100000, 0, false, true },
    { "fixed moves when asked", GMEM_FIXED, false, 100000, GMEM_MOVEABLE, true, false },
};

TEST_F(MemoryTest, ReallocOfLockedAndFixedBlocks)
{
    for (const LockedReallocCase& c : kLockedReallocCases) {
        SCOPED_TRACE(c.name);
        GlobalHandle block = counting_block(c.alloc_flags, 60);
        // The address is taken by a lock in every case and released only for the unlocked ones, so
        // it is the address a locker would rely on.
        void* address = global_lock(block);
        if (!c.locked)
            global_unlock(block);
        GlobalHandle result = global_realloc(block, c.new_size, c.realloc_flags);
        EXPECT_EQ(bool(result), c.succeeds);
        // A refused resize must leave the old 60 bytes in place.
        EXPECT_EQ(global_size(block), c.succeeds ? c.new_size : 60u);
        EXPECT_EQ(global_address(block) == address, c.same_address);
        // The lock count survives the resize, whether or not the block moved.
        EXPECT_EQ(global_flags(block) & GMEM_LOCKCOUNT, c.locked ? 1u : 0u);
        // The pattern is checked up to the smaller size: 40 bytes after the shrink, 60 after any
        // growth or refusal.
        EXPECT_TRUE(holds_counting_bytes(block, c.new_size < 60 ? c.new_size : 60));
        global_free(block);
    }
}

TEST_F(MemoryTest, ModifyChangesFlagsOnly)
{
    GlobalHandle block = counting_block(GMEM_FIXED, 32);
    // With GMEM_MODIFY the size argument is ignored and only the flags change, making the fixed
    // block movable and discardable.
    EXPECT_EQ(global_realloc(block, 0, GMEM_MODIFY | GMEM_MOVEABLE | GMEM_DISCARDABLE), block);
    EXPECT_EQ(global_size(block), 32u);
    EXPECT_EQ(global_flags(block), GMEM_DISCARDABLE);
    EXPECT_EQ(global_discard(block), block); // now movable, so it can be discarded
    // Modifying without GMEM_DISCARDABLE clears that bit while the block stays discarded.
    EXPECT_EQ(global_realloc(block, 0, GMEM_MODIFY), block);
    EXPECT_EQ(global_flags(block), GMEM_DISCARDED);
}

TEST_F(MemoryTest, DiscardKeepsTheHandleAndReallocRevivesIt)
{
    GlobalHandle block = counting_block(GMEM_MOVEABLE | GMEM_DISCARDABLE, 500);
    global_lock(block);
    EXPECT_FALSE(global_discard(block)); // a locker still uses the bytes
    EXPECT_EQ(global_size(block), 500u);
    global_unlock(block);

    EXPECT_EQ(global_discard(block), block);
    EXPECT_EQ(global_size(block), 0u);
    // A discarded block keeps its handle and its discardable bit, and adds GMEM_DISCARDED.
    EXPECT_EQ(global_flags(block), GMEM_DISCARDABLE | GMEM_DISCARDED);
    EXPECT_EQ(global_lock(block), nullptr);
    // ERROR_DISCARDED, unlike ERROR_INVALID_HANDLE, tells the caller that the handle is still good
    // and only needs a resize.
    EXPECT_EQ(get_last_error(), ERROR_DISCARDED);
    EXPECT_EQ(memory_total_allocated(), 0u);

    // Resizing a discarded block to a nonzero size gives it fresh bytes under the same handle and
    // drops GMEM_DISCARDED.
    EXPECT_EQ(global_realloc(block, 30, GMEM_ZEROINIT), block);
    EXPECT_EQ(global_flags(block), GMEM_DISCARDABLE);
    auto* bytes = static_cast<uint8_t*>(global_lock(block));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 0);
}

TEST_F(MemoryTest, CompactDiscardsUnlockedDiscardableBlocksOnly)
{
    GlobalHandle purgeable = counting_block(GMEM_MOVEABLE | GMEM_DISCARDABLE, 1000);
    GlobalHandle pinned = counting_block(GMEM_MOVEABLE | GMEM_DISCARDABLE, 2000);
    GlobalHandle plain = counting_block(GMEM_MOVEABLE, 3000);
    global_lock(pinned);

    // Compacting returns the bytes it freed: only the unlocked discardable block's 1000, since the
    // 2000 are locked and the 3000 are not discardable.
    EXPECT_EQ(global_compact(SIZE_MAX), 1000u);
    EXPECT_EQ(global_flags(purgeable), GMEM_DISCARDABLE | GMEM_DISCARDED);
    EXPECT_EQ(global_size(pinned), 2000u);
    EXPECT_TRUE(holds_counting_bytes(plain, 3000));
    EXPECT_EQ(memory_total_allocated(), 5000u);
    // The total falls to 2000+3000=5000, but the discarded block still counts as a block because
    // its handle lives on.
    EXPECT_EQ(memory_block_count(), 3u);
}

TEST_F(MemoryTest, LimitPurgesBeforeRefusing)
{
    // Two 4000-byte blocks make 8000 of the 10000 allowed; a third needs 12000, which fits only
    // after the 4000 discardable bytes are purged.
    memory_set_limit(10000);
    GlobalHandle purgeable = global_alloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 4000);
    GlobalHandle kept = global_alloc(GMEM_MOVEABLE, 4000);

    GlobalHandle third = global_alloc(GMEM_MOVEABLE, 4000); // fits only once purged
    ASSERT_TRUE(third);
    EXPECT_EQ(global_flags(purgeable) & GMEM_DISCARDED, GMEM_DISCARDED);

    // Now nothing is discardable: another 4000, or growing kept to 8000, would reach 12000 and is
    // refused, leaving kept and the 8000 total unchanged.
    EXPECT_FALSE(global_alloc(GMEM_MOVEABLE, 4000));
    EXPECT_EQ(get_last_error(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_FALSE(global_realloc(kept, 8000, GMEM_MOVEABLE));
    EXPECT_EQ(global_size(kept), 4000u);
    EXPECT_EQ(memory_total_allocated(), 8000u);
}

TEST_F(MemoryTest, StaleAndForeignHandlesAreRefused)
{
    GlobalHandle block = global_alloc(GMEM_MOVEABLE, 8);
    GlobalHandle copy = block;
    // global_free returns a null handle on success and the handle itself on failure, as the
    // bad-handle loop shows.
    EXPECT_FALSE(global_free(block));
    GlobalHandle next = global_alloc(GMEM_MOVEABLE, 8);
    // The freed id must not come straight back, or the stale copy would reach the new block.
    EXPECT_NE(next, copy);

    // The freed copy, 0, all ones and a live id with its top bit flipped, so a near miss of a live
    // id is refused too.
    const GlobalHandle bad_handles[] = { copy, GlobalHandle { 0 }, GlobalHandle { 0xFFFFFFFF },
        GlobalHandle { next.id ^ 0x80000000u } };
    for (GlobalHandle bad : bad_handles) {
        SCOPED_TRACE(bad.id);
        set_last_error(0);
        EXPECT_EQ(global_lock(bad), nullptr);
        EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(global_unlock(bad));
        EXPECT_EQ(global_size(bad), 0u);
        // A bad handle reads as GMEM_INVALID_HANDLE from global_flags, not as 0, which would look
        // like a live unlocked block.
        EXPECT_EQ(global_flags(bad), GMEM_INVALID_HANDLE);
        EXPECT_FALSE(global_realloc(bad, 16, GMEM_MOVEABLE));
        EXPECT_EQ(global_free(bad), bad);
        EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
    }
    // None of the refused calls touched the live block.
    EXPECT_EQ(global_size(next), 8u);
}

// The one-look-up read answers what the two separate reads answer, last error included.
TEST_F(MemoryTest, AddressAndSizeInOneLookUpMatchTheSeparateReads)
{
    GlobalHandle live = counting_block(GMEM_MOVEABLE, 300);
    GlobalHandle fixed = counting_block(GMEM_FIXED, 12);
    GlobalHandle discarded = counting_block(GMEM_MOVEABLE | GMEM_DISCARDABLE, 40);
    global_discard(discarded);
    GlobalHandle empty = global_alloc(GMEM_MOVEABLE, 0);
    GlobalHandle freed = global_alloc(GMEM_MOVEABLE, 8);
    GlobalHandle stale = freed;
    global_free(freed);
    const GlobalHandle handles[] = { live, fixed, discarded, empty, stale, GlobalHandle { 0 } };
    for (GlobalHandle handle : handles) {
        SCOPED_TRACE(handle.id);
        set_last_error(0);
        void* address = global_address(handle);
        size_t size = global_size(handle);
        // The error is taken after both separate reads, so it is the code they leave together.
        uint32_t error = get_last_error();
        set_last_error(0);
        // The nonzero seed catches a call that returns without writing the size.
        size_t together = 12345;
        EXPECT_EQ(global_address_size(handle, together), address);
        EXPECT_EQ(together, size);
        EXPECT_EQ(get_last_error(), error);
    }
    size_t size = 0;
    EXPECT_NE(global_address_size(live, size), nullptr);
    EXPECT_EQ(size, 300u);
}

TEST_F(MemoryTest, FreedIdsAreNotHandedOutAgainSoon)
{
    std::vector<uint32_t> seen;
    for (int i = 0; i < 5000; i++) {
        GlobalHandle block = global_alloc(GMEM_MOVEABLE, 4);
        ASSERT_TRUE(block);
        seen.push_back(block.id);
        global_free(block);
    }
    std::sort(seen.begin(), seen.end());
    // After sorting, any repeated id would sit next to itself, so adjacent_find reaching the end
    // means the 5000 ids were all different.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST_F(MemoryTest, HandleFromAddressInsideTheBlock)
{
    GlobalHandle small = global_alloc(GMEM_MOVEABLE, 100);
    GlobalHandle large = global_alloc(GMEM_MOVEABLE, 70000);
    auto* large_bytes = static_cast<uint8_t*>(global_lock(large));
    auto* small_bytes = static_cast<uint8_t*>(global_lock(small));

    // A block is found from any address in its range, from its start to start+size-1, here also
    // above 64 KB.
    EXPECT_EQ(global_handle(large_bytes), large);
    EXPECT_EQ(global_handle(large_bytes + 69999), large);
    EXPECT_EQ(global_handle(small_bytes + 50), small);
    // small_bytes+100 is one past the 100 bytes, so it must not map to small.
    EXPECT_NE(global_handle(small_bytes + 100), small); // one past the end is not inside
    EXPECT_FALSE(global_handle(nullptr));
    int on_stack = 0;
    EXPECT_FALSE(global_handle(&on_stack));
    // An address outside every block gives a null handle and ERROR_INVALID_HANDLE.
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);

    global_free(small);
    // After the free, the old start maps to no block.
    EXPECT_FALSE(global_handle(small_bytes));
}

// Blocks come and go in an interleaved order, as interpreted code makes and drops its texts:
// every live block is still found by its start and by a byte inside, no freed one is.
TEST_F(MemoryTest, HandleFromAddressAfterManyFrees)
{
#if STORVEL_MOVING_MEMORY
    memory_set_move_always(false); // the kept starts would move
#endif
    std::vector<GlobalHandle> live;
    std::vector<uint8_t*> starts;
    std::vector<uint8_t*> freed;
    for (int round = 0; round < 3000; round++) {
        // Sizes run from 16 to 215, so start+15 always lies inside each block.
        GlobalHandle block = global_alloc(GMEM_MOVEABLE, 16 + round % 200);
        ASSERT_TRUE(block);
        auto* bytes = static_cast<uint8_t*>(global_lock(block));
        // The address is kept after the unlock, which holds only while no later call moves the
        // block.
        global_unlock(block);
        live.push_back(block);
        starts.push_back(bytes);
        if (round % 3 == 2) { // drop one from the middle
            // The victim index is (round*7) modulo the live count, so at round 2 with three blocks
            // it is 14%3=2, the newest; later rounds pick spread positions.
            size_t victim = (round * 7) % live.size();
            freed.push_back(starts[victim]);
            global_free(live[victim]);
            live.erase(live.begin() + long(victim));
            starts.erase(starts.begin() + long(victim));
        }
    }
    for (size_t i = 0; i < live.size(); i++) {
        ASSERT_EQ(global_handle(starts[i]), live[i]) << i;
        ASSERT_EQ(global_handle(starts[i] + 15), live[i]) << i;
    }
    // A freed address belongs to no block unless the bytes went to a live one since.
    for (uint8_t* gone : freed) {
        // The holder stays empty unless a live block's range now covers the freed address, since
        // later allocations may reuse those bytes.
        GlobalHandle holder {};
        for (size_t i = 0; i < live.size(); i++) {
            if (gone >= starts[i] && gone < starts[i] + global_size(live[i]))
                holder = live[i];
        }
        EXPECT_EQ(global_handle(gone), holder);
    }
}

#if STORVEL_MOVING_MEMORY
struct MovingCase {
    const char* name;
    void (*operation)(GlobalHandle other);
};

// Each operation acts only on other, so any move of the checked blocks is a side effect of an
// unrelated call.
static const MovingCase kMovingCases[] = {
    { "an allocation", [](GlobalHandle) { (void)global_alloc(GMEM_FIXED, 8); } },
    { "a resize of another block", [](GlobalHandle other) { global_realloc(other, 4, 0); } },
    { "a free of another block", [](GlobalHandle other) { global_free(other); } },
    { "a discard of another block", [](GlobalHandle other) { global_discard(other); } },
};

// An address read from an unlocked movable block is stale after any allocation, resize or
// free; a locked block waits for its unlock and a fixed one never moves.
TEST_F(MemoryTest, MovingModeMovesEveryUnlockedBlockWhoseAddressWentOut)
{
    for (const MovingCase& c : kMovingCases) {
        SCOPED_TRACE(c.name);
        GlobalHandle movable = counting_block(GMEM_MOVEABLE, 300);
        GlobalHandle locked = counting_block(GMEM_MOVEABLE, 40);
        GlobalHandle fixed = counting_block(GMEM_FIXED, 40);
        GlobalHandle other = global_alloc(GMEM_MOVEABLE, 16);
        // The addresses come from global_address rather than global_lock, leaving the movable and
        // fixed blocks unlocked.
        void* before = global_address(movable);
        void* pinned = global_lock(locked);
        void* fixed_before = global_address(fixed);

        c.operation(other);
        EXPECT_NE(global_address(movable), before);
        EXPECT_FALSE(global_handle(before)) << "the old bytes are freed";
        EXPECT_TRUE(holds_counting_bytes(movable, 300));
        EXPECT_EQ(global_address(locked), pinned);
        EXPECT_EQ(global_address(fixed), fixed_before);

        // Once unlocked, the next allocation and free must move the formerly locked block as well.
        global_unlock(locked);
        global_free(global_alloc(GMEM_FIXED, 8));
        EXPECT_NE(global_address(locked), pinned) << "moves once unlocked";
        EXPECT_TRUE(holds_counting_bytes(locked, 40));
        // Resetting inside the loop gives each case fresh blocks and no leftovers from the
        // previous operation.
        memory_reset();
    }
}

// A resize that may move a block moves it even when the new size fits its bytes, so a locker
// that resizes with GMEM_MOVEABLE must take the new address.
TEST_F(MemoryTest, MovingModeResizeThatMayMoveAlwaysMoves)
{
    GlobalHandle block = counting_block(GMEM_MOVEABLE, 60);
    void* address = global_lock(block);
    // The 64-byte size fits the block's 64 bytes, yet with GMEM_MOVEABLE in moving mode the block
    // still moves, even while locked.
    ASSERT_EQ(global_realloc(block, 64, GMEM_MOVEABLE), block);
    EXPECT_NE(global_address(block), address);
    EXPECT_TRUE(holds_counting_bytes(block, 60));
    void* pinned = global_address(block);
    ASSERT_EQ(global_realloc(block, 40, 0), block) << "a locked block without GMEM_MOVEABLE stays";
    EXPECT_EQ(global_address(block), pinned);
}

TEST_F(MemoryTest, MovingModeOffKeepsBlocksInPlace)
{
    memory_set_move_always(false);
    GlobalHandle block = counting_block(GMEM_MOVEABLE, 60);
    void* address = global_address(block);
    global_free(global_alloc(GMEM_MOVEABLE, 8));
    global_realloc(block, 64, GMEM_MOVEABLE);
    // With move-always off, neither an unrelated alloc-and-free nor a resize that fits moves the
    // block.
    EXPECT_EQ(global_address(block), address);
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(MemoryTest, MovingModeStaleReadIsCaughtByAddressSanitizer)
{
    GlobalHandle block = counting_block(GMEM_MOVEABLE, 64);
    // volatile keeps the read from being removed; the address is taken without a lock, so the next
    // alloc-and-free moves the block and frees the old bytes.
    auto* stale = static_cast<volatile uint8_t*>(global_address(block));
    global_free(global_alloc(GMEM_MOVEABLE, 8));
    EXPECT_DEATH((void)stale[3], "heap-use-after-free");
}
#endif
#endif

TEST_F(MemoryTest, TotalFollowsEveryChange)
{
    GlobalHandle a = global_alloc(GMEM_MOVEABLE, 1000);
    GlobalHandle b = global_alloc(GMEM_MOVEABLE | GMEM_DISCARDABLE, 500);
    // 1000+500 gives 1500; growing a to 4000 makes 4500; discarding b drops its 500 to 4000;
    // reviving b at 20 makes 4020.
    EXPECT_EQ(memory_total_allocated(), 1500u);
    global_realloc(a, 4000, GMEM_MOVEABLE);
    EXPECT_EQ(memory_total_allocated(), 4500u);
    global_discard(b);
    EXPECT_EQ(memory_total_allocated(), 4000u);
    global_realloc(b, 20, 0);
    EXPECT_EQ(memory_total_allocated(), 4020u);
    global_free(a);
    global_free(b);
    EXPECT_EQ(memory_total_allocated(), 0u);
}

} // namespace
