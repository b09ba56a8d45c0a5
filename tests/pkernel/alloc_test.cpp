// The kernel allocator: sizes and placement of blocks, the direct threshold, merging, the
// hint, forwarding, and a model run of random programs.
#include "platform/kernel/memory.h"
#include "runtime/pkernel/qov_alloc.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>

// Defined in the C plug-in file, these report sizeof and offsetof as a C compiler lays the
// structures out, so HeaderLayoutIsTheSameInC can compare them with the C++ view.
extern "C" size_t c_plugin_instance_header_size(void);
extern "C" size_t c_plugin_class_info_size(void);
extern "C" size_t c_plugin_ref_count_offset(void);

namespace {

void* alloc(IQovAllocator* allocator, uint32_t size)
{
    return allocator->vtbl->Alloc(allocator, size);
}

void release(IQovAllocator* allocator) { allocator->vtbl->Release(allocator); }

// True for size 0. Used to check that blocks come back cleared, including blocks the tests filled
// with a pattern before freeing them.
bool zeroed(const void* data, size_t size)
{
    auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) {
        if (bytes[i] != 0)
            return false;
    }
    return true;
}

// One allocation, checked for alignment, header word and ownership. A chunk block in use shows its
// whole size negated in its header; a freed one shows the size positive, as a later test checks.
struct SizeCase {
    const char* name;
    uint32_t chunk_size; // 0: the context's settings
    uint32_t threshold;
    uint32_t size;
    int32_t header; // the block's header word; 0 for a direct block
    bool owned;
};

// A chunk block is the size plus a 4-byte header, rounded up to 16. So 12+4=16 fits the smallest
// block, 13+4=17 takes 32, and 4088+4=4092 takes 4096. In the last case a 272-byte chunk keeps 16
// bytes of its own, so 236+4=240 leaves exactly one 16-byte block. That block stays free rather
// than being folded in, hence -240 and not -256.
const SizeCase kSizeCases[] = {
    { "Alloc(0) is a whole block", 0, 0, 0, -16, true },
    { "Alloc(1) is the smallest block", 0, 0, 1, -16, true },
    { "12 bytes still fit the smallest block", 0, 0, 12, -16, true },
    { "13 bytes take the next size", 0, 0, 13, -32, true },
    { "4088 comes from a chunk", 0, 0, 4088, -4096, true },
    { "4089 goes to the system", 0, 0, 4089, 0, false },
    { "symbol tables: 248 from a chunk", kQovSymbolChunkSize, kQovSymbolDirectThreshold, 248, -256,
        true },
    { "symbol tables: 249 to the system", kQovSymbolChunkSize, kQovSymbolDirectThreshold, 249, 0,
        false },
    { "one smallest block over stays free", 272, 244, 236, -240, true },
};

TEST(QovAllocator, BlockSizesAndPlaces)
{
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        IQovAllocator* allocator = qov_allocator_create(c.chunk_size, c.threshold, nullptr, 0);
        ASSERT_NE(allocator, nullptr);
        void* block = alloc(allocator, c.size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
        EXPECT_EQ(qov_block_header(block), c.header);
        EXPECT_EQ(qov_allocator_owns(allocator, block), c.owned);
        EXPECT_TRUE(zeroed(block, c.size));
        release(allocator);
    }
}

TEST(QovAllocator, RefusedSettingsAndSizes)
{
    EXPECT_EQ(qov_allocator_create(256, 256, nullptr, 0), nullptr); // threshold past the chunk
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    ASSERT_NE(allocator, nullptr);
    // Sizes near 2^32 do not wrap into small blocks; the system refuses them, and no chunk
    // block shorter than asked stands in.
    for (uint32_t size : { 0xFFFFFFFFu, 0xFFFFFFFCu, 0xFFFFFFF0u, 0x80000000u }) {
        SCOPED_TRACE(size);
        // Adding the 4-byte header in 32 bits would wrap: 0xFFFFFFFC + 4 is 0 and 0xFFFFFFFF + 4
        // is 3, both small enough for the smallest block.
        EXPECT_EQ(alloc(allocator, size), nullptr);
    }
    release(allocator);
}

TEST(QovAllocator, RefusedDirectBlockFallsBackOnlyWhenAChunkHoldsIt)
{
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    ASSERT_NE(alloc(allocator, 16), nullptr); // the first chunk
    // Capping the system at what is already allocated makes every further system request fail,
    // while the first chunk stays in place.
    plat::memory_set_limit(plat::memory_total_allocated());
    void* fallback = alloc(allocator, 5000); // the system refuses; the chunk serves it
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(qov_allocator_owns(allocator, fallback));
    // 5000 + 4 = 5004, which rounds up to 5008, so the fallback is an ordinary chunk block and not
    // a direct one.
    EXPECT_EQ(qov_block_header(fallback), -5008);
    EXPECT_EQ(alloc(allocator, 100000), nullptr); // longer than any chunk block
    plat::memory_set_limit(0);
    release(allocator);
}

TEST(QovAllocator, FreedNeighboursAskedTogetherGiveTheFirstAddress)
{
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    auto* later = static_cast<uint8_t*>(alloc(allocator, 100)); // carved from the chunk's end
    auto* first = static_cast<uint8_t*>(alloc(allocator, 100));
    ASSERT_EQ(first + 112, later);
    allocator->vtbl->Free(allocator, first);
    // Whatever the order of the two frees, 220 + 4 = 224 = 2 × 112 only fits if the two freed
    // neighbours were merged into one run.
    allocator->vtbl->Free(allocator, later);
    EXPECT_EQ(alloc(allocator, 220), first);
    EXPECT_EQ(qov_block_header(first), -224);
    release(allocator);
}

TEST(QovAllocator, TheHintStaysAtItsAddressAndFreedBlocksComeBackZeroed)
{
    // With a 1024-byte chunk and threshold 1000, every request here stays in one chunk; 40 + 4 =
    // 44 rounds up to 48-byte blocks.
    IQovAllocator* allocator = qov_allocator_create(1024, 1000, nullptr, 0);
    auto* a = static_cast<uint8_t*>(alloc(allocator, 40));
    auto* b = static_cast<uint8_t*>(alloc(allocator, 40));
    auto* c = static_cast<uint8_t*>(alloc(allocator, 40));
    // Blocks come from the chunk's end downward. What is left at the chunk's start is 1024, less
    // the chunk's own 16 bytes and three 48-byte blocks, which is 864; its positive header marks
    // it free.
    EXPECT_EQ(b + 48, a);
    EXPECT_EQ(c + 48, b);
    // The free part is the chunk's first block, at the same place throughout.
    EXPECT_EQ(qov_block_header(c - (1024 - 16 - 3 * 48)), 1024 - 16 - 3 * 48);
    std::memset(b, 0xAB, 40);
    allocator->vtbl->Free(allocator, b);
    allocator->vtbl->Free(allocator, b); // a second free changes nothing
    EXPECT_EQ(qov_block_header(b), 48);
    auto* again = static_cast<uint8_t*>(alloc(allocator, 40));
    // b is free and lies just above, yet the request is served from the free run at the chunk's
    // start, right below c.
    EXPECT_EQ(again, c - 48); // the hint serves first
    // The rest of the hint exactly: taken whole, nothing over.
    auto* rest = static_cast<uint8_t*>(alloc(allocator, 1024 - 16 - 4 * 48 - 4));
    // 1024 - 16 - 4×48 = 816 and 812 + 4 = 816, so this request uses the hint to its last byte and
    // leaves no remainder.
    EXPECT_EQ(rest, again - (1024 - 16 - 4 * 48));
    EXPECT_EQ(qov_block_header(rest), -(1024 - 16 - 4 * 48));
    EXPECT_EQ(alloc(allocator, 40), b); // the walk finds the freed block
    // b was filled with 0xAB before it was freed, so a reused block must have been cleared on the
    // way back.
    EXPECT_TRUE(zeroed(b, 40));
    release(allocator);
}

TEST(QovAllocator, DirectBlocksGoBackAtRelease)
{
    size_t before = plat::memory_block_count();
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    void* kept = alloc(allocator, 10000);
    void* freed = alloc(allocator, 20000);
    ASSERT_TRUE(kept && freed);
    EXPECT_EQ(qov_block_header(kept), 0);
    // The freed direct block goes straight back to the system, so only the object, the kept block
    // and the chunk are counted below.
    allocator->vtbl->Free(allocator, freed);
    alloc(allocator, 10); // a chunk
    EXPECT_EQ(plat::memory_block_count(), before + 3); // the object, a direct block, a chunk
    release(allocator);
    EXPECT_EQ(plat::memory_block_count(), before);
}

// An outer allocator that counts what reaches it.
struct CountingAllocator {
    // iface must stay the first member, because counting() casts an IQovAllocator pointer back to
    // the whole struct.
    IQovAllocator iface;
    IQovAllocator* inner;
    // Starts at 1 for the test's own reference. Release only counts down and never frees, since
    // the struct lives on the stack.
    uint32_t refs = 1;
    int allocs = 0;
    int frees = 0;
};

CountingAllocator* counting(IQovAllocator* iface)
{
    return reinterpret_cast<CountingAllocator*>(iface);
}

// Entries in vtable order: QueryInterface, AddRef, Release, Alloc, Free. Alloc and Free count each
// call and forward it to inner.
const IQovAllocatorVtbl kCountingVtbl = {
    [](IQovAllocator*, const QovGuid*, void** out) -> QovResult {
        *out = nullptr;
        return QOV_E_NOT_FOUND; // a code of its own, to show it was asked
    },
    [](IQovAllocator* self) -> uint32_t { return ++counting(self)->refs; },
    [](IQovAllocator* self) -> uint32_t { return --counting(self)->refs; },
    [](IQovAllocator* self, uint32_t size) -> void* {
        counting(self)->allocs++;
        return counting(self)->inner->vtbl->Alloc(counting(self)->inner, size);
    },
    [](IQovAllocator* self, void* block) {
        counting(self)->frees++;
        counting(self)->inner->vtbl->Free(counting(self)->inner, block);
    },
};

TEST(QovAllocator, AnOuterAllocatorIsForwardedTo)
{
    CountingAllocator outer { { &kCountingVtbl }, qov_allocator_create(0, 0, nullptr, 0) };
    IQovAllocator* allocator = qov_allocator_create(0, 0, &outer.iface, 7);
    // Creating with an outer allocator takes a reference on it, so refs goes from 1 to 2.
    EXPECT_EQ(outer.refs, 2u);
    void* block = alloc(allocator, 30);
    allocator->vtbl->Free(allocator, block);
    EXPECT_EQ(outer.allocs, 1);
    EXPECT_EQ(outer.frees, 1);
    // QOV_E_NOT_FOUND comes only from the outer vtable, so getting it back shows the query was
    // forwarded.
    void* out = &outer;
    EXPECT_EQ(
        allocator->vtbl->QueryInterface(allocator, &QOV_IID_ALLOCATOR, &out), QOV_E_NOT_FOUND);
    release(allocator);
    // Releasing the allocator gives back the reference it took on the outer one.
    EXPECT_EQ(outer.refs, 1u);
    release(outer.inner);
}

TEST(QovAllocator, QueryInterfaceWithoutOuterAndOwns)
{
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    // out starts non-null so the test can see the failed query overwrite it with null.
    void* out = allocator;
    EXPECT_EQ(
        allocator->vtbl->QueryInterface(allocator, &QOV_IID_ALLOCATOR, &out), QOV_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    int local = 0;
    void* block = alloc(allocator, 8);
    EXPECT_TRUE(qov_allocator_owns(allocator, block));
    EXPECT_FALSE(qov_allocator_owns(allocator, &local));
    IQovAllocator* other = qov_allocator_create(0, 0, nullptr, 0);
    // Ownership is per allocator: another allocator does not claim a block it did not hand out.
    EXPECT_FALSE(qov_allocator_owns(other, block));
    release(other);
    release(allocator);
}

TEST(QovAllocator, HeaderLayoutIsTheSameInC)
{
    EXPECT_EQ(c_plugin_instance_header_size(), sizeof(QovInstanceHeader));
    // Six pointer-sized words, so the check holds for 32- and 64-bit builds alike.
    EXPECT_EQ(sizeof(QovInstanceHeader), 6 * sizeof(void*));
    EXPECT_EQ(c_plugin_ref_count_offset(), offsetof(QovInstanceHeader, ref_count));
    EXPECT_EQ(c_plugin_class_info_size(), 40u);
    EXPECT_EQ(sizeof(QovClassInfo), 40u);
}

// Random programs of Alloc and Free checked against a model of the live blocks: no two
// overlap, each comes zeroed and aligned, and a block lies in a chunk exactly when its size
// is below the direct threshold.
TEST(QovAllocator, RandomProgramsKeepBlocksApart)
{
    struct Settings {
        uint32_t chunk_size, threshold;
    };
    for (Settings settings : { Settings { 0, 0 }, Settings { 512, 128 }, Settings { 4096, 256 } }) {
        SCOPED_TRACE(settings.chunk_size);
        // Seeded from the settings, so each configuration replays the same program every run.
        std::mt19937 random(settings.chunk_size + 1);
        IQovAllocator* allocator
            = qov_allocator_create(settings.chunk_size, settings.threshold, nullptr, 0);
        uint32_t threshold = settings.threshold ? settings.threshold : kQovContextDirectThreshold;
        // Live blocks by address, each with the size asked for; the ordering lets each new block
        // be checked against its neighbours only.
        std::map<uint8_t*, uint32_t> live;
        for (int step = 0; step < 4000; step++) {
            if (!live.empty() && random() % 3 == 0) {
                auto victim = live.begin();
                std::advance(victim, random() % live.size());
                // Scribbling over the block before Free means a later block reusing this memory
                // fails the zeroed check unless it was cleared.
                std::memset(victim->first, 0x5A, victim->second);
                allocator->vtbl->Free(allocator, victim->first);
                live.erase(victim);
                continue;
            }
            // One request in eight ranges up to twice the threshold, so both chunk and direct
            // blocks occur; the rest stay small.
            uint32_t size = random() % 8 == 0 ? random() % (2 * threshold) : random() % 200;
            auto* block = static_cast<uint8_t*>(alloc(allocator, size));
            ASSERT_NE(block, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
            ASSERT_TRUE(zeroed(block, size));
            // The size rounded up to 4, plus the 4-byte header, must be below the threshold. With
            // threshold 128, size 120 gives 124 and stays in a chunk, while 121 gives 128 and goes
            // to the system.
            ASSERT_EQ(qov_allocator_owns(allocator, block), (size + 3) / 4 * 4 + 4 < threshold);
            // after is the first live block at or above the new address. The new block must end by
            // its start, and the block before it must end by the new block's start.
            auto after = live.lower_bound(block);
            if (after != live.end()) {
                ASSERT_LE(block + size, after->first);
            }
            if (after != live.begin()) {
                auto before = std::prev(after);
                ASSERT_LE(before->first + before->second, block);
            }
            std::memset(block, 0xC3, size);
            live[block] = size;
        }
        release(allocator);
    }
}

} // namespace
