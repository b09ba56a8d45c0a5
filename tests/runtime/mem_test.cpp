/*
 * Exercises the handle-based block allocator over the platform memory layer. It covers minimum
 * sizes, the 65504 cap of mem_resize against an uncapped mem_realloc, writes that resize, byte
 * comparison, in-place byte replacement, purging under a memory limit, locked blocks, best-fit
 * allocation, the memory budget and the once-decided MMX setting. Limits set with
 * plat::memory_set_limit and the block counts it reports are cleared on both sides of every test.
 * Two helpers turn text into a block and a block back into bytes, so results are compared as plain
 * vectors and strings.
 */
#include "runtime/base/mem.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

class MemTest : public testing::Test {
protected:
    // Resets run both before and after each test, so a limit or a decided MMX flag left by one
    // test never reaches the next.
    void SetUp() override
    {
        plat::memory_reset();
        mem_reset();
    }
    void TearDown() override
    {
        plat::memory_reset();
        mem_reset();
    }
};

// A handle whose address is null yields an empty vector instead of reading through a null pointer.
std::vector<uint8_t> bytes_of(MemHandle block)
{
    auto* p = static_cast<const uint8_t*>(mem_address(block));
    return p ? std::vector<uint8_t>(p, p + mem_size(block)) : std::vector<uint8_t> {};
}

// The text's NUL is not copied, so block_of("abc") is a 3-byte block.
MemHandle block_of(const std::string& text) { return mem_alloc_copy(text.data(), text.size()); }

TEST_F(MemTest, SizesAreRaisedToTheirMinimum)
{
    // With kMemMovableZero, both mem_alloc and mem_resize raise small sizes to 8 bytes. The
    // mem_set_size and mem_alloc_copy routes raise an empty size to only 1 byte, and the empty
    // handle reports 0.
    MemHandle block = mem_alloc(0, kMemMovableZero);
    EXPECT_EQ(mem_size(block), 8u);
    // Resizing to 3 reports success with 1 yet leaves the size at 8, so the minimum holds for
    // resizing too.
    EXPECT_EQ(mem_resize(block, 3, 0), 1);
    EXPECT_EQ(mem_size(block), 8u);
    // mem_set_size can hand back a different handle, so its result replaces the old one.
    block = mem_set_size(block, 0, kMemMovable);
    EXPECT_EQ(mem_size(block), 1u);
    EXPECT_EQ(mem_size(mem_alloc_copy("", 0)), 1u);
    EXPECT_EQ(mem_size(MemHandle {}), 0u);
}

TEST_F(MemTest, ResizeStopsAt65504ButReallocDoesNot)
{
    MemHandle block = mem_alloc(16, kMemMovableZero);
    // 65504 is the largest size mem_resize accepts; one byte more returns 0 and leaves the block
    // at its previous size.
    EXPECT_EQ(mem_resize(block, 65504, 0), 1);
    EXPECT_EQ(mem_size(block), 65504u);
    EXPECT_EQ(mem_resize(block, 65505, 0), 0);
    EXPECT_EQ(mem_size(block), 65504u);
    EXPECT_EQ(mem_resize(MemHandle {}, 16, 0), 0);

    // mem_realloc has no such cap and returns the same handle, while a negative size or the empty
    // handle returns an empty handle.
    EXPECT_EQ(mem_realloc(block, 300000, 0), block);
    EXPECT_EQ(mem_size(block), 300000u);
    EXPECT_EQ(static_cast<uint8_t*>(mem_address(block))[299999], 0); // flags 0 zero-fill
    EXPECT_FALSE(mem_realloc(block, -1, 0));
    EXPECT_FALSE(mem_realloc(MemHandle {}, 10, 0));
}

TEST_F(MemTest, SetSizeKeepsTheContentsWhenGrowing)
{
    MemHandle block = block_of("keep me");
    // Growing to 100000 bytes keeps the first seven bytes; given the empty handle, mem_set_size
    // allocates a fresh block of the asked size instead.
    block = mem_set_size(block, 100000, kMemMovable);
    ASSERT_TRUE(block);
    EXPECT_EQ(std::memcmp(mem_address(block), "keep me", 7), 0);
    MemHandle fresh = mem_set_size(MemHandle {}, 5, kMemMovableZero);
    EXPECT_EQ(mem_size(fresh), 5u);
}

TEST_F(MemTest, SetSizeFailureFreesTheOldBlock)
{
    // With the limit below the new size, mem_set_size returns the empty handle and frees the old
    // 64-byte block as well. No block is left, so the old handle must not be used after a failure.
    MemHandle block = mem_alloc(64, kMemMovable);
    plat::memory_set_limit(1000);
    EXPECT_FALSE(mem_set_size(block, 5000, kMemMovable));
    EXPECT_EQ(plat::memory_block_count(), 0u);
}

TEST_F(MemTest, WriteAtSizesTheBlockToItsEnd)
{
    // mem_write_at sets the size to position plus length: 65533 + 2 cuts a 70000-byte block to
    // 65535. An end past 65535 returns 0 and leaves the block as it was.
    MemHandle block = mem_alloc(70000, kMemMovable);
    EXPECT_EQ(mem_write_at(block, "ab", 2, 65533), 1); // ends at 65535: the block is cut there
    EXPECT_EQ(mem_size(block), 65535u);
    EXPECT_EQ(static_cast<char*>(mem_address(block))[65534], 'b');
    EXPECT_EQ(mem_write_at(block, "abc", 3, 65533), 0); // ends at 65536
    EXPECT_EQ(mem_size(block), 65535u);
    EXPECT_EQ(mem_write_at(block, "x", 1, size_t(-1)), 0); // no wrap-around
    EXPECT_EQ(mem_write_at(MemHandle {}, "x", 1, 0), 0);

    MemHandle small = block_of("abc");
    EXPECT_EQ(mem_write_at(small, "z", 1, 6), 1); // the gap is zero
    EXPECT_EQ(bytes_of(small), (std::vector<uint8_t> { 'a', 'b', 'c', 0, 0, 0, 'z' }));
    // A zero-length write at position 0 sizes the block to 0, which the minimum raises to 1 byte.
    EXPECT_EQ(mem_write_at(small, nullptr, 0, 0), 1);
    EXPECT_EQ(mem_size(small), 1u);
}

TEST_F(MemTest, ResizeWriteAtGrowsPastTheLimitKeepingTheStart)
{
    MemHandle block = block_of("head");
    // Unlike mem_write_at, this grows past 65535 and may move the block, so the handle is
    // reassigned. 100000 + 4 gives 100004 bytes, with the start kept and the gap zeroed.
    block = mem_resize_write_at(block, "tail", 4, 100000);
    ASSERT_TRUE(block);
    EXPECT_EQ(mem_size(block), 100004u);
    EXPECT_EQ(std::memcmp(mem_address(block), "head", 4), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(mem_address(block)) + 100000, "tail", 4), 0);
    EXPECT_EQ(static_cast<char*>(mem_address(block))[5000], 0);
}

TEST_F(MemTest, CompareOrdersByBytesThenLength)
{
    struct Case {
        const char* name;
        const char* a; // null: no block
        const char* b;
        int expected;
    };
    // Bytes compare as unsigned values, so a high byte sorts above 'z'. When one block is a prefix
    // of the other, the shorter is lower. An empty handle is below any block and equal to another
    // empty handle.
    static const Case kCases[] = {
        { "prefix is lower", "abc", "abcd", -1 },
        { "longer is higher", "abcd", "abc", 1 },
        { "equal", "abc", "abc", 0 },
        { "unsigned bytes", "\xE9", "z", 1 },
        { "both null", nullptr, nullptr, 0 },
        { "only b null", "a", nullptr, 1 },
        { "only a null", nullptr, "a", -1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A null text gives the empty handle, not a zero-length block.
        MemHandle a = c.a ? block_of(c.a) : MemHandle {};
        MemHandle b = c.b ? block_of(c.b) : MemHandle {};
        EXPECT_EQ(mem_compare(a, b), c.expected);
    }
}

TEST_F(MemTest, ReplaceBytes)
{
    struct Case {
        const char* name;
        const char* initial;
        int64_t size, position, old_length;
        const char* replacement; // null: zeros
        int64_t new_length;
        int64_t result;
        std::string expected;
    };
    // Each row replaces old_length bytes at position with new_length bytes and returns position +
    // new_length, such as 1 + 3 = 4 for grow. A size of -1 means the whole block. A position past
    // the size moves to the end: 10 in a 3-byte block inserts at 3 and returns 5. An old_length
    // reaching past the end is cut to what remains.
    static const Case kCases[] = {
        { "same length", "abcdef", -1, 1, 2, "XY", 2, 3, "aXYdef" },
        { "grow", "abcdef", -1, 1, 1, "XYZ", 3, 4, "aXYZcdef" },
        { "shrink", "abcdef", -1, 1, 3, "X", 1, 2, "aXef" },
        { "insert at start", "abc", -1, 0, 0, "XY", 2, 2, "XYabc" },
        { "position past the end appends", "abc", -1, 10, 0, "XY", 2, 5, "abcXY" },
        { "old length past the end is cut", "abcdef", -1, 4, 100, "X", 1, 5, "abcdX" },
        { "zeros", "abc", -1, 1, 1, nullptr, 2, 3, std::string("a\0\0c", 4) },
        { "within a shorter size", "abcdef", 3, 1, 1, "XY", 2, 3, "aXYc" }, // the rest is spare
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MemHandle block = block_of(c.initial);
        EXPECT_EQ(util_replace_bytes(
                      block, c.size, c.position, c.old_length, c.replacement, c.new_length),
            c.result);
        std::vector<uint8_t> got = bytes_of(block);
        // Only the expected prefix is compared, because bytes beyond the used size may stay in the
        // block.
        EXPECT_EQ(std::string(got.begin(), got.end()).substr(0, c.expected.size()), c.expected);
    }
}

TEST_F(MemTest, ReplaceBytesClears190Bytes)
{
    MemHandle block = mem_alloc(1, kMemMovable); // 8 bytes of fill pattern
    // Inserting 190 zero bytes into a used size of 0 returns 190 and grows the 8-byte block to
    // 198, with the 8 old bytes after the zeros.
    ASSERT_EQ(util_replace_bytes(block, 0, 0, 0, nullptr, 190), 190);
    std::vector<uint8_t> got = bytes_of(block);
    ASSERT_EQ(got.size(), 198u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 190), std::vector<uint8_t>(190, 0));
    // The empty handle makes util_replace_bytes return -1.
    EXPECT_EQ(util_replace_bytes(MemHandle {}, -1, 0, 0, "x", 1), -1);
}

TEST_F(MemTest, ReplaceBytesFailureLeavesTheBlock)
{
    MemHandle block = block_of("abc");
    // Only 8 more bytes may be allocated, so inserting 1000 fails with -1. Unlike mem_set_size,
    // the block keeps its bytes and size.
    plat::memory_set_limit(plat::memory_total_allocated() + 8);
    EXPECT_EQ(util_replace_bytes(block, -1, 1, 0, nullptr, 1000), -1);
    std::vector<uint8_t> got = bytes_of(block);
    EXPECT_EQ(std::string(got.begin(), got.end()), "abc");
}

TEST_F(MemTest, PurgeableBlocksGoUnderPressure)
{
    MemHandle block = mem_alloc(1000, kMemMovable);
    // mem_set_purgeable returns the previous state: 0 the first time, 1 when set again, and 0 for
    // the empty handle.
    EXPECT_EQ(mem_set_purgeable(block, 1), 0);
    EXPECT_EQ(mem_set_purgeable(block, 1), 1);
    EXPECT_EQ(mem_set_purgeable(MemHandle {}, 1), 0);
    // Under a 1500-byte limit, the second 1000-byte block fits only by purging the first, which
    // then reports size 0 and cannot be duplicated.
    plat::memory_set_limit(1500);
    EXPECT_TRUE(mem_alloc(1000, kMemMovable));
    EXPECT_EQ(mem_is_purged(block), 1);
    EXPECT_EQ(mem_size(block), 0u);
    EXPECT_FALSE(mem_duplicate(block));
}

TEST_F(MemTest, DuplicateAndLockedForms)
{
    MemHandle block = block_of("data");
    MemHandle copy = mem_duplicate(block);
    EXPECT_EQ(mem_compare(block, copy), 0);
    // The duplicate is a separate block with equal bytes.
    EXPECT_NE(copy, block);
    EXPECT_FALSE(mem_duplicate(MemHandle {}));

    auto* locked = static_cast<char*>(mem_alloc_copy_locked("xyz", 3));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(std::string(locked, 3), "xyz");
    size_t blocks = plat::memory_block_count();
    mem_free_locked(locked + 1); // any byte inside names the block
    EXPECT_EQ(plat::memory_block_count(), blocks - 1);
    // mem_free returns the empty handle, so a caller can clear its handle by assigning the result.
    EXPECT_EQ(mem_free(block), MemHandle {});
}

TEST_F(MemTest, AllocBestHalvesDownToTheMinimum)
{
    plat::memory_set_limit(10000);
    // The request halves after each refusal without going below the minimum: 40000 and 20000
    // exceed the 10000 limit, and 10000 fits.
    MemHandle block = mem_alloc_best(1000, 40000);
    ASSERT_TRUE(block);
    EXPECT_EQ(mem_size(block), 10000u); // 40000 and 20000 were refused
    // The first block already holds the whole limit, so a 6000-byte minimum cannot be met and the
    // empty handle comes back.
    EXPECT_FALSE(mem_alloc_best(6000, 6000));
}

TEST_F(MemTest, BudgetIsPhysicalMinusThreeMegabytes)
{
    struct Case {
        const char* name;
        uint64_t physical;
        int64_t budget;
    };
    // The budget is physical memory less 3145728 bytes, clamped at 0 and at kMemBudgetCeiling. For
    // 64 MB that is 67108864 - 3145728 = 63963136.
    static const Case kCases[] = {
        { "64 MB", 64ull << 20, (64ll << 20) - 3145728 },
        { "below 3 MB", 1ull << 20, 0 },
        { "16 GB reaches the ceiling", 16ull << 30, kMemBudgetCeiling },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mem_budget_from_physical(c.physical), c.budget);
    }
    // mem_note_physical sets the budget from the running machine, so only a positive value is
    // expected. mem_budget_add returns the new budget and stops at 0 instead of going negative.
    mem_note_physical();
    EXPECT_GT(mem_budget(), 0);
    int64_t before = mem_budget();
    EXPECT_EQ(mem_budget_add(100), before + 100);
    EXPECT_EQ(mem_budget_add(INT64_MIN), 0);
}

// Settings keyed "section/key", read and written only through the two callbacks below.
std::map<std::string, std::string> g_settings;

// Falls back to default_value when the key is absent, copies at most size - 1 characters plus a
// NUL into out, and returns the length copied.
uint32_t read_setting(
    char* out, uint32_t size, const char* section, const char* key, const char* default_value)
{
    auto found = g_settings.find(std::string(section) + "/" + key);
    std::string value = found != g_settings.end() ? found->second : default_value;
    value = value.substr(0, size - 1);
    std::memcpy(out, value.c_str(), value.size() + 1);
    return uint32_t(value.size());
}

bool write_setting(const char* section, const char* key, const char* value)
{
    g_settings[std::string(section) + "/" + key] = value;
    return true;
}

TEST_F(MemTest, MmxSettingIsNormalisedAndDecidedOnce)
{
    struct Case {
        const char* name;
        const char* stored; // null: no key
        const char* written;
    };
    // The stored value is written back in a normal form. A missing key or "yes" becomes "1", while
    // "0" or "0ff" becomes "0", which also makes the answer 0.
    static const Case kCases[] = {
        { "no key", nullptr, "1" },
        { "yes", "yes", "1" },
        { "zero", "0", "0" },
        { "zero with more", "0ff", "0" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // mem_reset forgets the earlier decision, so each row decides afresh.
        mem_reset();
        g_settings.clear();
        if (c.stored)
            g_settings["MMXTechnology/MMXEnableCheck"] = c.stored;
        app_mmx_set_settings(read_setting, write_setting);
        int available = app_mmx_available();
        EXPECT_EQ(g_settings["MMXTechnology/MMXEnableCheck"], c.written);
        // Only rows written as "0" fix the answer; for "1" the returned value is not checked.
        if (c.written[0] == '0') {
            EXPECT_EQ(available, 0);
        }
        // Changing the stored value after the first call must not change the answer.
        g_settings["MMXTechnology/MMXEnableCheck"] = "0";
        EXPECT_EQ(app_mmx_available(), available); // kept, not read again
    }
}

TEST_F(MemTest, Clear190ClearsExactly190Bytes)
{
    // 0xFF guard bytes sit on both sides. Clearing from the second byte must zero indices 1 to
    // 190, return its argument and leave the first and last bytes untouched.
    std::vector<uint8_t> record(192, 0xFF);
    EXPECT_EQ(mem_clear_190(record.data() + 1), record.data() + 1);
    EXPECT_EQ(record[0], 0xFF);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(record[190], 0);
    EXPECT_EQ(record[191], 0xFF);
}

} // namespace
