/*
 * Exercises IdSet, a growable memory block holding a count followed by 16-bit values, and its
 * idset32 twin, which stores 32-bit values behind a four-byte header. Positions are 1-based and
 * capacity grows in 128-byte buckets. Count, byte size and contains answer 0 for an empty handle.
 * Stored sets are checked two ways, by loading from a byte reader into a new block and by
 * attaching to a block holding exactly the stored bytes, and both ways must give the same result.
 * Platform memory is reset around every test so sizes measured in one test are not disturbed by
 * blocks left from another.
 */
#include "hex_fixture.h"
#include "runtime/base/errcode.h"
#include "runtime/base/idset.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

class IdSetTest : public testing::Test {
protected:
    void SetUp() override { plat::memory_reset(); }
    void TearDown() override { plat::memory_reset(); }
};

// Reads positions 1 through the count, so the vector shows the set in stored order, not sorted.
std::vector<uint32_t> values_of(IdSet set)
{
    std::vector<uint32_t> out;
    for (int32_t n = 1; n <= idset_count(set); n++)
        out.push_back(idset_get(set, n));
    return out;
}

std::vector<uint32_t> values32_of(IdSet set)
{
    std::vector<uint32_t> out;
    for (int32_t n = 1; n <= idset32_count(set); n++)
        out.push_back(idset32_get(set, n));
    return out;
}

// Inserting at INT32_MAX appends past the last position, so the set keeps the order given here.
IdSet set_of(std::initializer_list<uint16_t> values)
{
    IdSet set = idset_new();
    for (uint16_t v : values)
        EXPECT_TRUE(idset_insert_at(set, INT32_MAX, v));
    return set;
}

// A new set is one 128-byte bucket: 2 count bytes plus 63 two-byte values fill it exactly, and the
// 64th value takes a second bucket.
TEST_F(IdSetTest, AddGrowsOnePerBucket)
{
    IdSet set = idset_new();
    EXPECT_EQ(mem_size(set), 128u);
    EXPECT_EQ(idset_add(set, 5), 1);
    EXPECT_EQ(idset_add(set, 5), 1); // present: count unchanged
    EXPECT_EQ(idset_count(set), 1);
    // 5 is already present, so the loop adds values from 100 until 63 are held.
    for (uint16_t v = 100; idset_count(set) < 63; v++)
        EXPECT_TRUE(idset_add(set, v));
    EXPECT_EQ(mem_size(set), 128u); // 2 + 2 * 63 = 128
    EXPECT_TRUE(idset_add(set, 1));
    EXPECT_EQ(mem_size(set), 256u);
    EXPECT_EQ(idset_byte_size(set), 2 + 2 * 64);
    // A null handle reads as an empty set.
    EXPECT_EQ(idset_count(IdSet {}), 0);
    EXPECT_EQ(idset_byte_size(IdSet {}), 0);
    EXPECT_EQ(idset_contains(IdSet {}, 1), 0);
}

TEST_F(IdSetTest, InsertRemoveAndGet)
{
    IdSet set = set_of({ 1, 2, 3 });
    // A position past the end appends and position 0 is refused, while position 1 puts the value
    // first.
    EXPECT_EQ(idset_insert_at(set, 10, 9), 1);
    EXPECT_EQ(idset_insert_at(set, 0, 9), 0);
    EXPECT_EQ(idset_insert_at(set, 1, 7), 1);
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 7, 1, 2, 3, 9 }));
    // Positions outside 1..count read as 0.
    EXPECT_EQ(idset_get(set, 0), 0);
    EXPECT_EQ(idset_get(set, 6), 0);
    EXPECT_EQ(idset_remove(set, 2), 1);
    EXPECT_EQ(idset_remove(set, 2), 0);
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 7, 1, 3, 9 }));
    // Values of the other set that are absent here, like 42, are ignored; removing a set from
    // itself empties it but keeps its first bucket.
    IdSet other = set_of({ 9, 7, 42 });
    idset_remove_all(set, other);
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 1, 3 }));
    idset_remove_all(set, set);
    EXPECT_EQ(idset_count(set), 0);
    EXPECT_EQ(mem_size(set), 128u);
}

TEST_F(IdSetTest, ForEachStopsAndGivesThePosition)
{
    struct Case {
        const char* name;
        int direction;
        uint16_t stop_at;
        int32_t result;
        std::vector<uint32_t> seen;
    };
    // Direction 0 walks from the last value back, 1 from the first. A visitor returning 0 stops
    // the walk, and the result is the stopped value's stored position, so 6 gives 2 either way,
    // while a full walk gives 0.
    static const Case kCases[] = {
        { "backwards", 0, 6, 2, { 7, 6 } },
        { "forwards", 1, 6, 2, { 5, 6 } },
        { "runs through", 1, 99, 0, { 5, 6, 7 } },
    };
    IdSet set = set_of({ 5, 6, 7 });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        struct Walk {
            uint16_t stop_at;
            std::vector<uint32_t> seen;
        } walk { c.stop_at, {} };
        auto visit = [](uint32_t value, void* user) {
            auto* w = static_cast<Walk*>(user);
            w->seen.push_back(value);
            return value == w->stop_at ? 0 : 1;
        };
        EXPECT_EQ(idset_for_each(set, c.direction, visit, &walk), c.result);
        EXPECT_EQ(walk.seen, c.seen);
    }
}

TEST_F(IdSetTest, SortIsSignedWithoutACompare)
{
    // Without a compare the values sort as signed 16-bit numbers, so 0x8000 (-32768) and 0xFFFF
    // (-1) come before 1 and 0x7FFF; a compare on the unsigned values gives their plain order.
    IdSet set = set_of({ 0x0001, 0x8000, 0x7FFF, 0xFFFF });
    idset_sort(set, nullptr);
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 0x8000, 0xFFFF, 0x0001, 0x7FFF }));
    idset_sort(set, [](uint16_t a, uint16_t b) { return int(a) - int(b); });
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 0x0001, 0x7FFF, 0x8000, 0xFFFF }));
}

TEST_F(IdSetTest, SortedOperations)
{
    // Mode 0 finds a value in the sorted set and gives its position or 0. Mode 1 inserts in order
    // and answers 1 even when the value is already there, without adding a second copy. Mode 2
    // takes the value out.
    IdSet set = set_of({ 10, 20, 30 });
    EXPECT_EQ(idset_sorted_op(set, 0, 20, nullptr), 2);
    EXPECT_EQ(idset_sorted_op(set, 0, 25, nullptr), 0);
    EXPECT_EQ(idset_sorted_op(set, 1, 25, nullptr), 1);
    EXPECT_EQ(idset_sorted_op(set, 1, 5, nullptr), 1);
    EXPECT_EQ(idset_sorted_op(set, 1, 20, nullptr), 1);
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 5, 10, 20, 25, 30 }));
    EXPECT_EQ(idset_sorted_op(set, 2, 20, nullptr), 0);
    EXPECT_EQ(values_of(set), (std::vector<uint32_t> { 5, 10, 25, 30 }));
    IdSet empty = idset_new();
    EXPECT_EQ(idset_sorted_op(empty, 0, 1, nullptr), 0);
}

TEST_F(IdSetTest, FullSetRefusesAndStaysUnchanged)
{
    IdSet set = idset_new();
    for (int32_t v = 1; v <= kIdSetMaxCount; v++)
        ASSERT_EQ(idset_insert_at(set, INT32_MAX, uint16_t(v)), 1);
    // The full set fills 65408 bytes, 511 buckets; further adds and inserts fail and leave the
    // count and the first value as they were.
    EXPECT_EQ(mem_size(set), 65408u);
    EXPECT_EQ(idset_add(set, 0xFFFF), 0);
    EXPECT_EQ(idset_insert_at(set, 1, 0xFFFF), 0);
    EXPECT_EQ(idset_count(set), kIdSetMaxCount);
    EXPECT_EQ(idset_get(set, 1), 1);
}

TEST_F(IdSetTest, Set32RaisesTheCountWithZeros)
{
    IdSet set = idset_new();
    // Setting position 5 of an empty set fills positions 1 to 4 with zeros, so its byte size is 4
    // + 4 * 5 = 24.
    EXPECT_EQ(idset32_set(set, 5, 0xDEADBEEF), 1);
    EXPECT_EQ(values32_of(set), (std::vector<uint32_t> { 0, 0, 0, 0, 0xDEADBEEF }));
    EXPECT_EQ(idset32_set(set, 0, 1), 0);
    EXPECT_EQ(idset32_byte_size(set), 24);
    EXPECT_EQ(idset32_add(set, 0x12345678), 1);
    EXPECT_EQ(idset32_insert_at(set, 1, 77), 1);
    EXPECT_EQ(idset32_contains(set, 0x12345678), 1);
    // Removing 0 takes out only the first zero, the one just after 77.
    EXPECT_EQ(idset32_remove(set, 0), 1);
    EXPECT_EQ(values32_of(set), (std::vector<uint32_t> { 77, 0, 0, 0, 0xDEADBEEF, 0x12345678 }));
    auto stop_at_big = [](uint32_t value, void*) { return value > 0xFFFF ? 0 : 1; };
    // Walking forwards stops at 0xDEADBEEF, the first value above 0xFFFF, which sits at position
    // 5.
    EXPECT_EQ(idset32_for_each(set, 1, stop_at_big, nullptr), 5);
    // 31 four-byte values plus the header fill one bucket; the 32nd value grows the block to two.
    for (int32_t n = 1; idset32_count(set) < 31; n++)
        EXPECT_TRUE(idset32_add(set, 1000 + uint32_t(n)));
    EXPECT_EQ(mem_size(set), 128u); // 4 + 4 * 31
    EXPECT_TRUE(idset32_add(set, 1));
    EXPECT_EQ(mem_size(set), 256u);
}

TEST_F(IdSetTest, StoredSetsAreCheckedAgainstTheirBlock)
{
    struct Case {
        const char* name;
        bool wide;
        const char* hex;
        int result;
        std::vector<uint32_t> values;
    };
    // Counts are little-endian. Bytes after the last value are ignored. A count needing more bytes
    // than there are, a negative count, a missing count or a count above the limit marks the file
    // damaged. Wide sets also need two bytes after the count before their values.
    static const Case kCases[] = {
        { "empty", false, "0000", kErrOk, {} },
        { "two values", false, "0200 0500 0700", kErrOk, { 5, 7 } },
        { "trailing bytes", false, "0100 0500 0000", kErrOk, { 5 } },
        { "count past the end", false, "0300 0500 0700", kErrFileDamaged, {} },
        { "negative count", false, "FFFF", kErrFileDamaged, {} },
        { "no count", false, "01", kErrFileDamaged, {} },
        { "count above the limit", false, "C07F", kErrFileDamaged, {} },
        { "wide", true, "0100 0000 78563412", kErrOk, { 0x12345678 } },
        { "wide short", true, "0200 0000 78563412", kErrFileDamaged, {} },
        { "wide without pad", true, "0000", kErrFileDamaged, {} },
        { "wide above the limit", true, "E03F 0000", kErrFileDamaged, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = from_hex(c.hex);
        IdSet loaded;
        int result = c.wide ? idset32_load(plat::ByteReader(bytes.data(), bytes.size()), &loaded)
                            : idset_load(plat::ByteReader(bytes.data(), bytes.size()), &loaded);
        EXPECT_EQ(result, c.result);
        if (result == kErrOk) {
            EXPECT_EQ(c.wide ? values32_of(loaded) : values_of(loaded), c.values);
            // A loaded set is sized up to whole 128-byte buckets.
            EXPECT_EQ(mem_size(loaded) % 128, 0u);
        } else {
            // On failure the loaded handle is left empty.
            EXPECT_FALSE(loaded);
        }
        MemHandle record = mem_alloc(bytes.size(), kMemMovable);
        EXPECT_TRUE(
            mem_write_at(record, bytes.data(), bytes.size(), 0)); // exactly the stored bytes
        EXPECT_EQ(c.wide ? idset32_attach(record) : idset_attach(record), c.result);
        mem_free(record);
        idset_free(loaded);
    }
}

TEST_F(IdSetTest, UncheckedBlocksAreReadWithinTheirBytes)
{
    IdSet set = mem_alloc(8, kMemMovableZero);
    uint8_t lying[2] = { 0xFF, 0x7F }; // 32767 values claimed in 8 bytes
    EXPECT_TRUE(mem_write_at(set, lying, 2, 0));
    EXPECT_TRUE(mem_resize(set, 8, kMemZeroInit));
    // Unchecked reads are clamped to the block: (8 - 2) / 2 = 3 values, so position 4 reads 0, and
    // read as a wide set (8 - 4) / 4 = 1 value.
    EXPECT_EQ(idset_count(set), 3);
    EXPECT_EQ(idset_get(set, 4), 0);
    EXPECT_EQ(idset32_count(set), 1);
}

TEST_F(IdSetTest, LoadedRecordGrowsWhenAdded)
{
    std::vector<uint8_t> bytes = from_hex("0100 0500");
    MemHandle record = mem_alloc(bytes.size(), kMemMovable);
    EXPECT_TRUE(mem_write_at(record, bytes.data(), bytes.size(), 0));
    ASSERT_EQ(idset_attach(record), kErrOk);
    // The attached 4-byte record grows to a full bucket on its first add.
    EXPECT_EQ(idset_add(record, 6), 1);
    EXPECT_EQ(mem_size(record), 128u);
    EXPECT_EQ(values_of(record), (std::vector<uint32_t> { 5, 6 }));
    IdSet copy = idset_clone(record);
    EXPECT_EQ(values_of(copy), (std::vector<uint32_t> { 5, 6 }));
    // Locking the clone gives back the same handle.
    EXPECT_EQ(idset_lock(copy), copy);
}

} // namespace
