// Typed fields over records of any slot (here the learner's records without a file) and the
// packed element blocks.
#include "runtime/engine/vars/fields.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace enginetest {
namespace {

// The one record number the field tests write, chosen so it is neither 0, which puts refuse, nor
// 40 or 99, which the tests use as records never written.
constexpr uint16_t kRecord = 7;
// Builds a record id in kRecordsSlot; the default gives the test record, and passing 0, 40 or 99
// makes the id of a record that puts skip or that does not exist.
RecordId id(uint16_t number = kRecord) { return rec_make_id(kRecordsSlot, number); }

class FieldsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Each test starts with the learner's records open and empty, with no file behind them.
        ASSERT_EQ(urec_open(nullptr, 1), 0);
    }
    void TearDown() override
    {
        // Records are closed before the base fixture tears down, the reverse of SetUp.
        urec_close();
        EngineTest::TearDown();
    }
    static std::string record_hex(uint16_t number = kRecord)
    {
        std::vector<uint8_t> bytes;
        // A failed read gives "none", so a deleted record can be told apart from one that holds no
        // bytes.
        if (urec_read(number, bytes) != 0)
            return "none";
        return to_hex(bytes.data(), bytes.size());
    }
    static void put_text(uint16_t tag, const char* text, uint32_t size)
    {
        // The size is given rather than taken from strlen, so a test decides whether the stored
        // NUL is part of the field: "name" with 5 keeps it, "open" with 4 drops it.
        ASSERT_EQ(fg_put_field(id(), kFieldGroupType, tag, text, size), 0);
    }
};

TEST_F(FieldsTest, FieldsAreWrittenAsATagListByteForByte)
{
    put_text(3, "abc", 3);
    // Written after tag 3, this field must come second, so the list keeps write order rather than
    // tag order.
    put_text(1, "\x34\x12", 2);
    // {tag, length, data padded to even} per field, then tag 0.
    EXPECT_EQ(record_hex(), "03000300616263000100020034120000");
    RecordDirEntry entry;
    // A found record makes rec_lookup return 1, and its directory entry keeps the type given to
    // the put.
    ASSERT_EQ(rec_lookup(id(), entry, nullptr), 1);
    EXPECT_EQ(entry.type, kFieldGroupType);
}

TEST_F(FieldsTest, ReadsOfTheEdgeCases)
{
    uint8_t twenty[20];
    std::fill(std::begin(twenty), std::end(twenty), 0xAB);
    // Twenty bytes, longer than the 16-byte buffer read below.
    ASSERT_EQ(fg_put_field(id(), kFieldGroupType, 5, twenty, sizeof twenty), 0);
    put_text(6, "name", 5);
    put_text(8, "open", 4); // a text without its NUL

    uint8_t buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 0xFF);
    EXPECT_EQ(fg_get_block(id(), 5, buffer, sizeof buffer), 0u); // too long: nothing copied
    // The buffer was filled with 0xFF first, so this proves a refused read zeroes the whole buffer
    // instead of leaving it as it was.
    EXPECT_EQ(std::count(std::begin(buffer), std::end(buffer), 0), 16);
    EXPECT_EQ(fg_field_size(id(), 5), 20u);
    EXPECT_EQ(fg_field_size(id(), 9), 0u);
    EXPECT_EQ(fg_field_size(id(99), 5), 0u);

    char text[8];
    EXPECT_EQ(fg_get_str(id(), 6, text, sizeof text), 4u);
    EXPECT_STREQ(text, "name");
    // A 3-byte buffer holds two characters and the NUL, and the count returned is the characters
    // kept, not the field's length.
    EXPECT_EQ(fg_get_str(id(), 6, text, 3), 2u); // cut to the buffer
    EXPECT_STREQ(text, "na");
    // Stored without its NUL, the field is still handed back terminated.
    EXPECT_EQ(fg_get_str(id(), 8, text, sizeof text), 4u);
    EXPECT_STREQ(text, "open");
    EXPECT_EQ(fg_get_str(id(), 9, text, sizeof text), 0u);
    EXPECT_STREQ(text, "");

    // The handle copies the stored field, NUL included, hence size 5; the caller frees it, and a
    // missing tag gives a null handle.
    MemHandle copy = fg_get_hand_g(id(), 6);
    ASSERT_TRUE(copy);
    EXPECT_EQ(mem_size(copy), 5u);
    mem_free(copy);
    EXPECT_FALSE(fg_get_hand_g(id(), 9));
}

TEST_F(FieldsTest, AMissingRecordLeavesNoErrorBehind)
{
    // The error word is preset so the check below proves a read of a missing record resets it to
    // 0.
    rec_set_error_word(77);
    uint8_t buffer[4] = { 1, 2, 3, 4 };
    EXPECT_EQ(fg_get_block(id(40), 1, buffer, sizeof buffer), 0u);
    EXPECT_EQ(rec_error_word(), 0);
    EXPECT_EQ(to_hex(buffer, 4), "00000000");
    // The callback is never reached on a missing record, and the walk returns 0.
    EXPECT_EQ(fg_for_each_field(
                  id(40), [](uint16_t, uint8_t*, uint32_t, void*, int*) { return 1; }, nullptr),
        0);
}

TEST_F(FieldsTest, PutsResizeAndDeletes)
{
    put_text(2, "abc", 3);
    uint32_t before = rec_size(id(), kSizeUnpacked);
    put_text(2, "abcde", 5);
    // Three bytes pad to 4 and five pad to 6, so replacing the field grows the unpacked record by
    // 2.
    EXPECT_EQ(rec_size(id(), kSizeUnpacked), before + 2); // 4 padded to 6
    // Record 0 and tag 0 both return 0 yet store nothing, as the size check on tag 0 confirms.
    EXPECT_EQ(fg_put_field(id(0), kFieldGroupType, 2, "x", 1), 0); // record 0: nothing
    EXPECT_EQ(fg_put_field(id(), kFieldGroupType, 0, "x", 1), 0); // tag 0: nothing
    EXPECT_EQ(fg_field_size(id(), 0), 0u);
    put_text(3, "z", 1);
    EXPECT_EQ(fg_put_field(id(), kFieldGroupType, 3, nullptr, 0), 0); // size 0 deletes
    EXPECT_EQ(fg_field_size(id(), 3), 0u);
    // Removing the only field left removes the record itself, so the raw read fails.
    EXPECT_EQ(fg_delete_field(id(), 2), 0); // the last field: the record goes
    EXPECT_EQ(record_hex(), "none");
}

TEST_F(FieldsTest, DamagedRecordsAreNotWalkedOrWritten)
{
    static const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kDamaged[] = {
        { "length past the end", { 5, 0, 10, 0, 1, 2 } },
        { "no terminator", { 5, 0, 2, 0, 1, 2 } },
        { "half a tag", { 5 } },
    };
    for (const auto& row : kDamaged) {
        SCOPED_TRACE(row.name);
        // Raw bytes go in through urec_write, which does not check the tag list.
        ASSERT_EQ(urec_write(kRecord, row.bytes.data(), row.bytes.size()), 0);
        uint8_t buffer[2];
        EXPECT_EQ(fg_get_block(id(), 5, buffer, sizeof buffer), 0u);
        // Puts and deletes refuse with kErrFileDamaged instead of rewriting over the damaged list.
        EXPECT_EQ(fg_put_field(id(), kFieldGroupType, 6, "ab", 2), kErrFileDamaged);
        EXPECT_EQ(fg_delete_field(id(), 5), kErrFileDamaged);
        int error = 0;
        // The optional last argument receives the error, while the walk itself returns 0 as for a
        // missing record.
        EXPECT_EQ(
            fg_for_each_field(
                id(), [](uint16_t, uint8_t*, uint32_t, void*, int*) { return 1; }, nullptr, &error),
            0);
        EXPECT_EQ(error, kErrFileDamaged);
        EXPECT_EQ(fg_lock_field(id(), 5, nullptr), nullptr);
    }
}

TEST_F(FieldsTest, LocksAndWalksWriteBackWhatChanged)
{
    put_text(4, "abcd", 4);
    put_text(9, "wxyz", 4);
    uint32_t size = 0;
    uint8_t* data = fg_lock_field(id(), 9, &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(size, 4u);
    data[0] = 'W';
    // The third argument 1 marks the locked bytes as changed so they are written back; 'W' shows
    // up in the read below.
    fg_unlock_field(id(), 9, 1, data);
    char text[8];
    fg_get_str(id(), 9, text, sizeof text);
    EXPECT_STREQ(text, "Wxyz");

    std::vector<uint16_t> seen;
    uint16_t stopped = fg_for_each_field(
        id(),
        [](uint16_t tag, uint8_t* bytes, uint32_t, void* user, int* changed) {
            static_cast<std::vector<uint16_t>*>(user)->push_back(tag);
            bytes[1] = 'B';
            *changed = 1;
            // Returning 1 goes on to the next field and 0 stops the walk, which then returns the
            // stopped tag: tag 4 goes on, tag 9 stops, so 9 comes back and both edits, flagged
            // through changed, are written.
            return tag == 4 ? 1 : 0;
        },
        &seen);
    EXPECT_EQ(stopped, 9);
    EXPECT_EQ(seen, (std::vector<uint16_t> { 4, 9 }));
    fg_get_str(id(), 4, text, sizeof text);
    EXPECT_STREQ(text, "aBcd");
    fg_get_str(id(), 9, text, sizeof text);
    EXPECT_STREQ(text, "WByz");
}

// Group fields are walked past their 2-byte prefix; a field too short for one is skipped.
TEST_F(FieldsTest, GroupWalkSkipsThePrefixAndShortFields)
{
    put_text(2, "..ab", 4);
    put_text(3, "x", 1);
    put_text(5, "..", 2);
    put_text(7, "..stop", 6);
    put_text(8, "..never", 7);
    std::vector<std::string> seen;
    uint16_t stopped = rec_group_for_each(
        id(),
        [](uint16_t tag, const uint8_t* data, uint32_t length, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(tag) + ":"
                + std::string(reinterpret_cast<const char*>(data), length));
            // Same rule as the field walk: 1 goes on, 0 stops. Tag 3's single byte is skipped, tag
            // 5's bare prefix comes through with length 0, and tag 8 is never reached.
            return tag == 7 ? 0 : 1;
        },
        &seen);
    EXPECT_EQ(stopped, 7);
    EXPECT_EQ(seen, (std::vector<std::string> { "2:ab", "5:", "7:stop" }));
    EXPECT_EQ(rec_group_for_each(
                  id(40), [](uint16_t, const uint8_t*, uint32_t, void*) { return 0; }, nullptr),
        0);
}

TEST_F(FieldsTest, LearnerRecordWrappersNameSlot23)
{
    // Three bytes, so the NUL is stored, and the getter below returns that stored size of 3.
    ASSERT_EQ(urec_put_field(kRecord, 3, "hi", 3), 0);
    char text[4] = {};
    EXPECT_EQ(urec_get_field(kRecord, 3, text, sizeof text), 3u);
    EXPECT_STREQ(text, "hi");
    uint32_t size = 0;
    uint8_t* data = urec_lock_field(kRecord, 3, &size);
    ASSERT_NE(data, nullptr);
    // Unlocking by id() works on a lock taken through the wrapper, so both name the same record; 0
    // means nothing is written back.
    fg_unlock_field(id(), 3, 0, data);
    int count = 0;
    urec_for_each_field(
        kRecord,
        [](uint16_t, uint8_t*, uint32_t, void* user, int*) {
            // Counts the call and returns 1 so the walk goes on; one field gives one call.
            return ++*static_cast<int*>(user), 1;
        },
        &count);
    EXPECT_EQ(count, 1);
}

std::string packed_hex(MemHandle block)
{
    return to_hex(static_cast<const uint8_t*>(mem_address(block)), mem_size(block));
}

TEST(PackedBlockTest, ElementsArePaddedToEvenAndMoveTheOthers)
{
    MemHandle block = var_packed_new(2);
    ASSERT_TRUE(block);
    // An empty block of two elements is three 32-bit offsets, all 12: the first offset is the
    // table's own length, and each element runs to the next offset.
    EXPECT_EQ(packed_hex(block), "0c0000000c0000000c000000");
    // A put may hand back a different handle, so each result replaces the one held.
    block = var_packed_put(block, 1, "xy", 2);
    block = var_packed_put(block, 0, "abc", 3);
    ASSERT_TRUE(block);
    // offsets {12, 16, 18}, then "abc" and its zero filler, then "xy".
    EXPECT_EQ(packed_hex(block).substr(0, 36), "0c0000001000000012000000616263007879");
    MemHandle got = var_packed_get(block, 0);
    ASSERT_TRUE(got);
    EXPECT_EQ(packed_hex(got), "61626300");
    mem_free(got);
    // A null put of size 0 empties the element: its get gives a null handle, the other element is
    // still whole, and the count stays 2.
    block = var_packed_put(block, 0, nullptr, 0);
    ASSERT_TRUE(block);
    EXPECT_FALSE(var_packed_get(block, 0));
    got = var_packed_get(block, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(packed_hex(got), "7879");
    mem_free(got);
    EXPECT_EQ(var_packed_count(block), 2u);
    mem_free(block);
}

TEST(PackedBlockTest, RefusesIndexesPastTheCountAndDamagedTables)
{
    static const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t index;
    } kRefused[] = {
        { "index past the count", { 8, 0, 0, 0, 8, 0, 0, 0 }, 1 },
        { "table past the block", { 16, 0, 0, 0, 8, 0, 0, 0 }, 0 },
        { "offsets going back", { 12, 0, 0, 0, 14, 0, 0, 0, 12, 0, 0, 0, 1, 2 }, 0 },
        { "offset past the block", { 8, 0, 0, 0, 40, 0, 0, 0 }, 0 },
        { "table not in words", { 6, 0, 0, 0, 6, 0 }, 0 },
    };
    for (const auto& row : kRefused) {
        SCOPED_TRACE(row.name);
        MemHandle block = mem_alloc_copy(row.bytes.data(), row.bytes.size());
        std::string before = packed_hex(block);
        EXPECT_FALSE(var_packed_put(block, row.index, "ab", 2));
        EXPECT_FALSE(var_packed_get(block, row.index));
        // A refused put returns null and leaves the block's bytes untouched.
        EXPECT_EQ(packed_hex(block), before);
        mem_free(block);
    }
}

} // namespace
} // namespace enginetest
