// Dictionaries: puts and gets of every type, growth, the order by key address, values inline
// and in blocks, objects and their references, and running out of memory.
#include "runtime/pkernel/qov_dict.h"
#include "tests/pkernel/pkernel_fixture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

// Each test gets a dictionary built on the fixture's failing allocator and symbol table; TearDown
// releases it unless the test already did and set dict to null.
struct DictTest : DictFixture {
    IQovDict* dict = nullptr;

    void SetUp() override
    {
        DictFixture::SetUp();
        ASSERT_EQ(plugin_dict_create(&allocator.iface, symbols, 0, &dict), QOV_OK);
    }
    void TearDown() override
    {
        if (dict)
            dict->vtbl->Release(dict);
        DictFixture::TearDown();
    }

    QovResult put(int32_t type, const void* data, uint32_t size, const char* key)
    {
        return dict->vtbl->Put(dict, type, data, size, key);
    }
    QovResult get(int32_t type, void* buffer, uint32_t size, const char* key)
    {
        return dict->vtbl->Get(dict, type, buffer, size, key);
    }
    PluginDict* self() { return plugin_dict_of(dict); }
    // Keys are kept as interned symbol pointers, so an entry is found by comparing the interned
    // pointer; a key never interned gives null from the lookup and so no match.
    const PluginDictEntry* entry(const char* key)
    {
        const char* interned = qov_symbols_lookup(symbols, key);
        for (int32_t i = 0; i < self()->count; i++) {
            if (self()->entries[i].key == interned)
                return &self()->entries[i];
        }
        return nullptr;
    }
};

// Source bytes for every non-text case; 16 bytes cover the largest, GUID and WORD128.
const uint8_t kBytes[16] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 };

struct PutCase {
    const char* name;
    int32_t type;
    const void* data;
    // 0 asks for the type's own size, e.g. a date given size 0 stores 8 bytes.
    uint32_t size; // as given to Put
    QovResult put;
    uint32_t stored; // the size Get needs
    // In every case here, values of 4 bytes or fewer stay inline and larger ones go into a block.
    bool in_block;
};

// Text stores up to and including its NUL: "abcdef" with size 0 stores 7, "abc" with size 10
// stores 4, and size 6 cuts off the NUL and fails.
const PutCase kPutCases[] = {
    { "date, size 0, takes 8 bytes", QOV_TYPE_DATE, kBytes, 0, QOV_OK, 8, true },
    { "date of 4 bytes", QOV_TYPE_DATE, kBytes, 4, QOV_E_BAD_SIZE, 0, false },
    { "integer inline", QOV_TYPE_INT32, kBytes, 4, QOV_OK, 4, false },
    { "integer of 8 bytes", QOV_TYPE_INT32, kBytes, 8, QOV_E_BAD_SIZE, 0, false },
    { "32-bit value", QOV_TYPE_WORD32, kBytes, 0, QOV_OK, 4, false },
    { "byte", QOV_TYPE_BYTE, kBytes, 1, QOV_OK, 1, false },
    { "GUID", QOV_TYPE_GUID, kBytes, 0, QOV_OK, 16, true },
    { "block of 3 bytes inline", QOV_TYPE_BLOCK, kBytes, 3, QOV_OK, 3, false },
    { "block of 5 bytes", QOV_TYPE_BLOCK, kBytes, 5, QOV_OK, 5, true },
    { "block of no bytes", QOV_TYPE_BLOCK, kBytes, 0, QOV_E_BAD_SIZE, 0, false },
    { "block past 65535", QOV_TYPE_BLOCK, kBytes, 65536, QOV_E_BAD_SIZE, 0, false },
    { "text, size 0: with its NUL", QOV_TYPE_TEXT, "abcdef", 0, QOV_OK, 7, true },
    { "text with room to spare", QOV_TYPE_TEXT, "abc", 10, QOV_OK, 4, false },
    { "text cut short of its NUL", QOV_TYPE_TEXT, "abcdef", 6, QOV_E_BAD_SIZE, 0, false },
    { "8-byte value", QOV_TYPE_WORD64, kBytes, 8, QOV_OK, 8, true },
    { "other 8-byte value", QOV_TYPE_WORD64_B, kBytes, 0, QOV_OK, 8, true },
    { "16-byte value", QOV_TYPE_WORD128, kBytes, 16, QOV_OK, 16, true },
    { "type 0", 0, kBytes, 4, QOV_E_WRONG_TYPE, 0, false },
    { "type 13", 13, kBytes, 4, QOV_E_WRONG_TYPE, 0, false },
};

TEST_F(DictTest, PutsAndGetsOfEveryType)
{
    for (const PutCase& c : kPutCases) {
        SCOPED_TRACE(c.name);
        // The case name is also the key, so each case has its own entry.
        ASSERT_EQ(put(c.type, c.data, c.size, c.name), c.put);
        if (c.put != QOV_OK) {
            // A refused put leaves no entry behind.
            EXPECT_EQ(entry(c.name), nullptr);
            continue;
        }
        const PluginDictEntry* stored = entry(c.name);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(plugin_dict_entry_in_block(*stored), c.in_block);
        EXPECT_EQ(stored->use_count, 1);
        if (c.in_block) {
            // Block values come from the allocator the fixture wraps.
            EXPECT_TRUE(qov_allocator_owns(allocator.inner, stored->value.pointer));
        }
        uint8_t buffer[32] = {};
        // A buffer one byte short of the stored size is refused, e.g. 7 bytes for a date.
        EXPECT_EQ(get(c.type, buffer, c.stored - 1, c.name), QOV_E_BAD_SIZE);
        EXPECT_EQ(get(c.type, buffer, sizeof(buffer), c.name), QOV_OK);
        EXPECT_EQ(std::memcmp(buffer, c.data, c.stored), 0);
        int32_t type = 0;
        uint32_t size = 0;
        // GetInfo reports the put type and the stored size, not the size given to Put.
        EXPECT_EQ(dict->vtbl->GetInfo(dict, &type, &size, c.name), QOV_OK);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.stored);
    }
}

TEST_F(DictTest, GetsOfMissingKeysAndOtherTypes)
{
    int32_t value = 7;
    ASSERT_EQ(put(QOV_TYPE_INT32, &value, 0, "Count"), QOV_OK);
    // A get under another type fails instead of converting.
    EXPECT_EQ(get(QOV_TYPE_WORD32, &value, 4, "Count"), QOV_E_WRONG_TYPE);
    EXPECT_EQ(get(QOV_TYPE_INT32, &value, 4, "Missing"), QOV_E_KEY_NOT_FOUND);
    EXPECT_EQ(qov_symbols_lookup(symbols, "Missing"), nullptr); // a get adds no symbol
    EXPECT_EQ(dict->vtbl->Remove(dict, "Missing"), QOV_E_KEY_NOT_FOUND);
    EXPECT_EQ(dict->vtbl->GetInfo(dict, nullptr, nullptr, "Missing"), QOV_E_KEY_NOT_FOUND);
    // A 260-character key fails with QOV_E_OUT_OF_MEMORY on both put and get.
    std::string too_long(260, 'x');
    EXPECT_EQ(put(QOV_TYPE_INT32, &value, 0, too_long.c_str()), QOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(get(QOV_TYPE_INT32, &value, 4, too_long.c_str()), QOV_E_OUT_OF_MEMORY);
    const char* key = nullptr;
    // Entries are read by index: with one entry only 0 is valid, and it yields the same interned
    // pointer InternKey returns.
    EXPECT_EQ(dict->vtbl->GetEntryInfo(dict, 1, nullptr, nullptr, &key), QOV_E_KEY_NOT_FOUND);
    EXPECT_EQ(dict->vtbl->GetEntryInfo(dict, -1, nullptr, nullptr, &key), QOV_E_KEY_NOT_FOUND);
    EXPECT_EQ(dict->vtbl->GetEntryInfo(dict, 0, nullptr, nullptr, &key), QOV_OK);
    EXPECT_EQ(key, dict->vtbl->InternKey(dict, "Count"));
}

TEST_F(DictTest, GrowsByFourAndReserves)
{
    for (int i = 0; i < 5; i++) {
        int32_t value = i;
        ASSERT_EQ(put(QOV_TYPE_INT32, &value, 0, std::to_string(i).c_str()), QOV_OK);
        // Capacity is 4 for the first four puts and 8 at the fifth: it grows by four.
        EXPECT_EQ(self()->capacity, i < 4 ? 4 : 8);
    }
    // A reserve below capacity changes nothing, 32768 is refused, and 20 sets the capacity to
    // exactly 20.
    EXPECT_EQ(dict->vtbl->Reserve(dict, 3), QOV_OK);
    EXPECT_EQ(self()->capacity, 8);
    EXPECT_EQ(dict->vtbl->Reserve(dict, 32768), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(dict->vtbl->Reserve(dict, 20), QOV_OK);
    EXPECT_EQ(self()->capacity, 20);
    int32_t count = 0;
    EXPECT_EQ(dict->vtbl->Count(dict, &count), QOV_OK);
    EXPECT_EQ(count, 5);
    int32_t value = 0;
    EXPECT_EQ(get(QOV_TYPE_INT32, &value, 4, "3"), QOV_OK);
    EXPECT_EQ(value, 3);
}

// Order is by the address of the interned key, not by its text.
bool sorted_by_key_address(const PluginDict* self)
{
    return std::is_sorted(self->entries, self->entries + self->count,
        [](const PluginDictEntry& a, const PluginDictEntry& b) { return a.key < b.key; });
}

TEST_F(DictTest, EntriesStayInKeyAddressOrderAndSortAfterShuffling)
{
    // A fixed seed makes the keys repeatable; keys drawn from 0 to 999 may repeat, and a repeated
    // key is replaced, so the count can stay under 40.
    std::mt19937 random(5);
    for (int i = 0; i < 40; i++) {
        int32_t value = i;
        ASSERT_EQ(put(QOV_TYPE_INT32, &value, 0, ("key" + std::to_string(random() % 1000)).c_str()),
            QOV_OK);
        ASSERT_TRUE(sorted_by_key_address(self()));
    }
    // Shuffling the entry array directly breaks the order; plugin_dict_sort restores it and every
    // key is still found.
    std::shuffle(self()->entries, self()->entries + self()->count, random);
    plugin_dict_sort(dict);
    EXPECT_TRUE(sorted_by_key_address(self()));
    for (int32_t i = 0; i < self()->count; i++) {
        int32_t type = 0;
        EXPECT_EQ(dict->vtbl->GetInfo(dict, &type, nullptr, self()->entries[i].key), QOV_OK);
    }
}

TEST_F(DictTest, ObjectsAreCountedThroughTheirLife)
{
    CountedObject object;
    IQovUnknown* pointer = &object.iface;
    // Size 0 takes the pointer's size; storing the object adds a reference, 1 to 2.
    ASSERT_EQ(put(QOV_TYPE_OBJECT, &pointer, 0, "_rt_SavedInstance"), QOV_OK);
    EXPECT_EQ(object.refs, 2u);
    // Entries holding objects are never cacheable.
    EXPECT_FALSE(plugin_dict_entry_cacheable(*entry("_rt_SavedInstance")));
    IQovUnknown* read = nullptr;
    EXPECT_EQ(get(QOV_TYPE_OBJECT, &read, sizeof(read), "_rt_SavedInstance"), QOV_OK);
    EXPECT_EQ(read, pointer);
    EXPECT_EQ(object.refs, 2u); // a get adds no reference
    int32_t value = 1;
    ASSERT_EQ(put(QOV_TYPE_INT32, &value, 0, "_rt_SavedInstance"), QOV_OK); // replaced whole
    EXPECT_EQ(object.refs, 1u);
    ASSERT_EQ(put(QOV_TYPE_OBJECT, &pointer, sizeof(pointer), "Object"), QOV_OK);
    // A size of 4 is refused and takes no reference, so refs stays 2 after the good put above.
    ASSERT_EQ(put(QOV_TYPE_OBJECT, &pointer, 4, "Short"), QOV_E_BAD_SIZE);
    EXPECT_EQ(object.refs, 2u);
    // drop_type releases each object value (2 to 1) but keeps the entry, whose size reads back as
    // 0.
    plugin_dict_drop_type(dict, QOV_TYPE_OBJECT);
    EXPECT_EQ(object.refs, 1u);
    uint32_t size = 1;
    EXPECT_EQ(dict->vtbl->GetInfo(dict, nullptr, &size, "Object"), QOV_OK);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(put(QOV_TYPE_OBJECT, &pointer, 0, "Kept"), QOV_OK);
    dict->vtbl->Release(dict); // the dropped value is skipped, the kept one released
    dict = nullptr;
    EXPECT_EQ(object.refs, 1u);
    // Three releases: the replaced "_rt_SavedInstance", the drop, and "Kept" when the dictionary
    // went.
    EXPECT_EQ(object.releases, 3);
}

TEST_F(DictTest, SubDictionariesBelongToTheirParent)
{
    IQovDict* sub = nullptr;
    ASSERT_EQ(dict->vtbl->NewSubDict(dict, &sub, "Nested"), QOV_OK);
    // The parent's entry holds the only reference; the test's sub pointer adds none.
    EXPECT_EQ(plugin_dict_of(sub)->ref_count, 1u);
    int32_t value = 9;
    ASSERT_EQ(sub->vtbl->Put(sub, QOV_TYPE_INT32, &value, 0, "Inner"), QOV_OK);
    IQovDict* read = nullptr;
    EXPECT_EQ(get(QOV_TYPE_DICT, &read, sizeof(read), "Nested"), QOV_OK);
    EXPECT_EQ(read, sub);
    CountedObject object;
    IQovUnknown* not_a_dict = &object.iface;
    // An object that is not a dictionary is refused as a dictionary value and keeps no reference.
    EXPECT_EQ(put(QOV_TYPE_DICT, &not_a_dict, 0, "Bad"), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(object.refs, 1u);
    // Removing the entry destroys the sub-dictionary, so its methods now answer QOV_E_DESTROYED.
    ASSERT_EQ(dict->vtbl->Remove(dict, "Nested"), QOV_OK);
    int32_t count = 0;
    EXPECT_EQ(sub->vtbl->Count(sub, &count), QOV_E_DESTROYED); // its block is not reused yet
}

TEST_F(DictTest, QueryInterfaceAndCopyingValuesOut)
{
    void* out = nullptr;
    EXPECT_EQ(dict->vtbl->QueryInterface(dict, &QOV_IID_DICT, &out), QOV_OK);
    EXPECT_EQ(out, dict);
    EXPECT_EQ(dict->vtbl->QueryInterface(dict, &QOV_IID_UNKNOWN, &out), QOV_OK);
    // Each successful QueryInterface added one, so the count goes 3 to 2 to 1.
    EXPECT_EQ(dict->vtbl->Release(dict), 2u);
    EXPECT_EQ(dict->vtbl->Release(dict), 1u);
    EXPECT_EQ(dict->vtbl->QueryInterface(dict, &QOV_IID_ALLOCATOR, &out), QOV_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(put(QOV_TYPE_BLOCK, kBytes, 12, "PlexaClassInfo"), QOV_OK);
    void* block = nullptr;
    uint32_t size = 0;
    // plugin_dict_get copies the value into memory from the given allocator; the caller frees it
    // with that allocator.
    ASSERT_EQ(plugin_dict_get(dict, "PlexaClassInfo", allocator.inner, &block, &size), QOV_OK);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(std::memcmp(block, kBytes, 12), 0);
    allocator.inner->vtbl->Free(allocator.inner, block);
    // A missing key leaves block null.
    EXPECT_EQ(plugin_dict_get(dict, "Absent", allocator.inner, &block, &size), QOV_E_KEY_NOT_FOUND);
    EXPECT_EQ(block, nullptr);
}

TEST_F(DictTest, RunningOutOfMemoryLeavesTheDictionaryAsItWas)
{
    CountedObject object;
    IQovUnknown* pointer = &object.iface;
    // Four entries fill the starting capacity of 4, so a fifth needs the array to grow.
    for (int i = 0; i < 4; i++)
        ASSERT_EQ(put(QOV_TYPE_OBJECT, &pointer, 0, std::to_string(i).c_str()), QOV_OK);
    // With allow at 0, every allocation from here on fails.
    allocator.allow = 0;
    EXPECT_EQ(put(QOV_TYPE_OBJECT, &pointer, 0, "grows"), QOV_E_OUT_OF_MEMORY);
    // 1 held by the test plus one for each of the four stored entries.
    EXPECT_EQ(object.refs, 5u); // the new entry's reference went back
    // Replacing "0" with a GUID needs a block; when that fails the old object entry stays.
    EXPECT_EQ(put(QOV_TYPE_GUID, kBytes, 0, "0"), QOV_E_OUT_OF_MEMORY); // its block
    EXPECT_EQ(self()->count, 4);
    EXPECT_EQ(object.refs, 5u); // the old entry stays
    IQovDict* sub = nullptr;
    EXPECT_EQ(dict->vtbl->NewSubDict(dict, &sub, "sub"), QOV_E_OUT_OF_MEMORY);
    EXPECT_EQ(sub, nullptr);
    allocator.allow = -1;
    // The dictionary goes while the object it holds still lives.
    dict->vtbl->Release(dict);
    dict = nullptr;
    // The four entries' references went back with the dictionary.
    EXPECT_EQ(object.refs, 1u);
}

} // namespace
