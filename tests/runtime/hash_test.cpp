/*
 * Tests the runtime's string hashes, its prime table sizing, a slot-array hash table and a symbol
 * table kept in one movable memory block. The hash table stores only 16-bit values in its slots
 * and asks a caller callback whether a slot's value belongs to a key, so the tests keep the key
 * strings in a Names list indexed by that value. Symbol tables give out consecutive numbers from
 * 1, grow their block as entries are added, rebucket when given a way to name their keys, and can
 * be detached to a block and adopted again once its header and chains pass checks. Several tests
 * make every lock move its block, which shows that both tables keep their blocks locked and their
 * addresses current.
 */
#include "hex_fixture.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/hash.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

class HashTest : public testing::Test {
protected:
    void SetUp() override { plat::memory_reset(); }
    void TearDown() override { plat::memory_reset(); }
};

// Copies the bytes into a new movable block; a failed write marks the test as failed but the block
// is still returned, and the caller must free it or hand it to a table.
MemHandle block_of(const std::vector<uint8_t>& bytes)
{
    MemHandle block = mem_alloc(bytes.size(), kMemMovable);
    EXPECT_TRUE(mem_write_at(block, bytes.data(), bytes.size(), 0));
    return block;
}

TEST_F(HashTest, StringHashes)
{
    struct Case {
        const char* text;
        uint32_t exact;
        uint32_t nocase;
    };
    // The exact and folded hashes differ only where an upper-case letter is folded, as with "ABC"
    // against "abc"; the empty string hashes to 0.
    static const Case kCases[] = {
        { "", 0, 0 }, { "abc", 0x62610063, 0x62610063 }, { "ABC", 0x42410043, 0x62610063 },
        { "\xE9", 0xFFFFFFE9, 0xFFFFFFE9 },
        { "A\xC9", 0xBEFFFFC9, 0x9EFFFFC9 }, // the high byte is sign-extended
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hash_string(c.text), c.exact);
        EXPECT_EQ(hash_string_nocase(c.text), c.nocase);
    }
}

// The hashes by their byte-wise definition, against which the word-wise ones are checked.
uint32_t hash_by_bytes(const std::string& text, bool fold)
{
    // Each byte rotates the hash right by 8 bits and is then XORed in, sign-extended. For "abc":
    // 0x61, then 0x61000000 ^ 0x62 = 0x61000062, then 0x62610000 ^ 0x63 = 0x62610063.
    uint32_t h = 0;
    for (char c : text) {
        // Only A to Z fold, so bytes above 0x7F keep their sign extension in the folded hash too.
        if (fold && c >= 'A' && c <= 'Z')
            c = char(c + ('a' - 'A'));
        // A byte such as 0xC9 becomes int8_t -55, which widens to 0xFFFFFFC9; this gives the
        // 0xBEFFFFC9 of "A\xC9" after 0x41 is rotated to 0x41000000.
        h = (h >> 8 | h << 24) ^ uint32_t(int32_t(int8_t(c)));
    }
    return h;
}

TEST_F(HashTest, StringHashesAgreeWithTheByteWiseDefinitionAtEveryLength)
{
    // Bytes at the edges of the folded range and of the sign extension, so that every lane,
    // tail and parity case of the word-wise hashing meets them.
    static const char kBytes[] = "AZaz@[`{09_\x7F\x80\x81\xC1\xE1\xFF";
    // A fixed seed makes every failing length and sample reproducible.
    std::mt19937 random(11);
    for (size_t length = 0; length <= 40; length++) {
        for (int sample = 0; sample < 50; sample++) {
            std::string text;
            for (size_t i = 0; i < length; i++)
                text.push_back(kBytes[random() % (sizeof kBytes - 1)]);
            SCOPED_TRACE(testing::Message() << "length " << length << " sample " << sample);
            ASSERT_EQ(hash_string(text.c_str()), hash_by_bytes(text, false));
            ASSERT_EQ(hash_string_nocase(text.c_str()), hash_by_bytes(text, true));
        }
    }
    // A null string hashes to 0, the same as an empty one.
    EXPECT_EQ(hash_string(nullptr), 0u);
}

TEST_F(HashTest, TableSizesArePrimes)
{
    struct Case {
        uint32_t n;
        uint32_t prime_below;
    };
    // hash_prime_below gives a prime next to n: 12 gives 13, 512 gives 509 and 3 gives 3. For 2,
    // and for 0x20000, it gives 0.
    static const Case kPrimes[] = { { 12, 13 }, { 256, 257 }, { 512, 509 }, { 3, 3 }, { 2, 0 },
        { 0x1FFFF, 131071 }, { 0x20000, 0 } };
    for (const Case& c : kPrimes) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(hash_prime_below(c.n), c.prime_below);
    }
    // hash_table_size gives at least 11 slots and at most 0x1FFFF-sized results; 200000 keys get
    // 0, which a caller must treat as a refusal.
    static const Case kSizes[] = { { 0, 11 }, { 9, 11 }, { 10, 13 }, { 50, 67 }, { 100, 131 },
        { 328, 433 }, { 200000, 0 } };
    for (const Case& c : kSizes) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(hash_table_size(c.n), c.prime_below);
    }
    // Two bytes for each slot, the size of one uint16_t value.
    EXPECT_EQ(hash_slot_bytes(13), 26u);
}

// Keys live with the caller: the value is an index into this list, from 1.
struct Names {
    // Index 0 holds a placeholder so that real keys start at value 1, because a hash table slot
    // holding 0 counts as empty.
    std::vector<std::string> names { "" };
};

int match_name(const char* key, uint16_t value, void* user)
{
    const auto* names = static_cast<const Names*>(user);
    // A value past the list is rejected before it is used as an index, so a stray slot value
    // cannot read out of range.
    return value < names->names.size() && names->names[value] == key;
}

TEST_F(HashTest, CollidingKeysTakeDifferentSlots)
{
    HashTable table;
    // Asking for 9 keys gives 11 slots, matching hash_table_size(9).
    ASSERT_EQ(hash_create(table, 9), 1);
    ASSERT_EQ(table.slot_count, 11u);
    // Two keys with the same start slot.
    Names names;
    std::string first = "k0";
    std::string second;
    // Searches k1, k2, ... for the first key whose hash modulo 11 equals that of "k0", which gives
    // a guaranteed collision on the start slot.
    for (int i = 1; second.empty(); i++) {
        std::string candidate = "k" + std::to_string(i);
        if (hash_string(candidate.c_str()) % 11 == hash_string(first.c_str()) % 11)
            second = candidate;
    }
    names.names = { "", first, second };
    EXPECT_EQ(hash_insert(table, first.c_str(), 1), 1);
    EXPECT_EQ(hash_insert(table, second.c_str(), 2), 1);
    // Each key is found through match_name, so the second key must have been placed past the first
    // one's slot and still be reached.
    EXPECT_EQ(hash_find(table, first.c_str(), match_name, &names), 1);
    EXPECT_EQ(hash_find(table, second.c_str(), match_name, &names), 2);
    EXPECT_EQ(hash_find(table, "absent", match_name, &names), 0);
    EXPECT_EQ(hash_insert(table, "zero", 0), 0); // 0 marks an empty slot
    hash_free(table);
}

// Asked about every candidate, it accepts the first one it sees.
int accept_any(const char*, uint16_t, void*) { return 1; }

TEST_F(HashTest, OnlySlotsWhoseKeyHashesAlikeAreOffered)
{
    HashTable table;
    ASSERT_EQ(hash_create(table, 9), 1);
    // Two keys that start at the same slot with hashes that differ in their top byte.
    std::string first = "k0", second;
    for (int i = 1; second.empty(); i++) {
        std::string candidate = "k" + std::to_string(i);
        uint32_t a = hash_string(first.c_str()), b = hash_string(candidate.c_str());
        // Besides the same start slot, the top bytes of the two hashes must differ, because that
        // byte is what tells the table to skip a slot without asking the callback.
        if (a % 11 == b % 11 && (a >> 24) != (b >> 24))
            second = candidate;
    }
    EXPECT_TRUE(hash_insert(table, first.c_str(), 1));
    // accept_any would accept any slot it is asked about, so the 0 here shows the slot holding
    // "k0" was never offered for the colliding key.
    EXPECT_EQ(hash_find(table, second.c_str(), accept_any, nullptr), 0);
    EXPECT_EQ(hash_find(table, first.c_str(), accept_any, nullptr), 1);
    // A table cloned from its stored slots knows no hashes: every slot is offered.
    MemHandle stored = mem_duplicate(table.slots);
    HashTable clone;
    ASSERT_EQ(hash_clone(clone, stored, mem_size(stored)), 1);
    // With no hashes to filter on, the clone offers the slot of "k0" and accept_any takes it.
    EXPECT_EQ(hash_find(clone, second.c_str(), accept_any, nullptr), 1);
    hash_free(clone);
    hash_free(table);
    mem_free(stored);
}

TEST_F(HashTest, AFullTableEndsEverySearch)
{
    HashTable table;
    // 5 keys still give the minimum of 11 slots, which the eleven inserts below fill exactly.
    ASSERT_EQ(hash_create(table, 5), 1);
    Names names;
    for (uint16_t i = 1; i <= 11; i++) {
        names.names.push_back("name" + std::to_string(i));
        ASSERT_EQ(hash_insert(table, names.names[i].c_str(), i), 1);
    }
    // The twelfth insert finds no free slot and returns 0 instead of overwriting a slot.
    EXPECT_EQ(hash_insert(table, "one more", 12), 0);
    // A missing key on a full table must end after one pass over the slots and return 0 instead of
    // looping.
    EXPECT_EQ(hash_find(table, "absent", match_name, &names), 0);
    EXPECT_EQ(hash_find(table, "name7", match_name, &names), 7);
    hash_free(table);
}

TEST_F(HashTest, CloneOfAStoredBlock)
{
    struct Case {
        const char* name;
        const char* hex;
        size_t size; // 0: the bytes' size
        int result;
    };
    // A clone accepts any slot count above two, prime or not, and takes the count from the size it
    // is given: the odd nine bytes give four slots and ignore the last byte.
    static const Case kCases[] = {
        { "three empty slots", "000000000000", 0, 1 },
        { "full and not prime", "0100 0100 0100 0100", 0, 1 },
        { "two slots", "00000000", 0, 0 },
        { "size beyond the block", "000000000000", 10, 0 },
        { "odd size", "0000000000000000FF", 0, 1 },
    };
    Names names;
    names.names = { "", "a" };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = from_hex(c.hex);
        MemHandle stored = block_of(bytes);
        HashTable table;
        // A size of 0 in a case means the block's own size; when the given size is larger than the
        // block, the clone is refused.
        EXPECT_EQ(hash_clone(table, stored, c.size ? c.size : bytes.size()), c.result);
        if (c.result) {
            // Six bytes give three slots: the count is the size divided by two and rounded down.
            EXPECT_EQ(table.slot_count, bytes.size() / 2);
            EXPECT_EQ(hash_find(table, "b", match_name, &names), 0); // ends on a full table
        }
        hash_free(table);
        mem_free(stored);
    }
}

// Keeps only the lock-count bits of the block's flags.
uint32_t lock_count(MemHandle block) { return plat::global_flags(block) & plat::GMEM_LOCKCOUNT; }

// The table keeps its slots locked and their address at hand while they may not be purged.
// With every lock of an unlocked block moving it, an address kept across an unlock would be
// read after it was freed.
TEST_F(HashTest, SlotsStayLockedUnlessPurgeable)
{
    // Every lock of an unlocked block now moves it, so an address that went stale would show up as
    // a wrong lookup.
    plat::memory_set_move_on_lock(true);
    HashTable table;
    ASSERT_EQ(hash_create(table, 20), 1);
    Names names;
    for (uint16_t i = 1; i <= 20; i++) {
        names.names.push_back("name" + std::to_string(i));
        ASSERT_EQ(hash_insert(table, names.names[i].c_str(), i), 1);
    }
    // After creation and inserts the slots hold exactly one lock.
    EXPECT_EQ(lock_count(table.slots), 1u);
    auto all_found = [&] {
        for (uint16_t i = 1; i <= 20; i++)
            if (hash_find(table, names.names[i].c_str(), match_name, &names) != i)
                return false;
        return hash_find(table, "name21", match_name, &names) == 0;
    };
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // Making the table purgeable unlocks the slots and returns 0; making it unpurgeable again
        // locks them and returns 1.
        EXPECT_EQ(hash_set_purgeable(table, 1), 0);
        EXPECT_EQ(lock_count(table.slots), 0u);
        EXPECT_TRUE(all_found());
        EXPECT_EQ(hash_set_purgeable(table, 0), 1);
        EXPECT_EQ(lock_count(table.slots), 1u); // locked again, and moved by it
        EXPECT_TRUE(all_found());
    }
    // Asking for unpurgeable twice returns 0 and leaves the lock count at 1.
    EXPECT_EQ(hash_set_purgeable(table, 0), 0);
    EXPECT_EQ(lock_count(table.slots), 1u); // not twice
    MemHandle stored = mem_duplicate(table.slots);
    HashTable clone;
    ASSERT_EQ(hash_clone(clone, stored, mem_size(stored)), 1);
    // A clone's slots are locked once, as the slots of a created table are.
    EXPECT_EQ(lock_count(clone.slots), 1u);
    EXPECT_EQ(hash_find(clone, "name7", match_name, &names), 7);
    hash_free(clone);
    hash_free(table);
    mem_free(stored);
    // Every block made in this test has been freed by now, including the duplicate.
    EXPECT_EQ(plat::memory_block_count(), 0u);
}

TEST_F(HashTest, KeysWhoseHashesCollideAreBothFound)
{
    // Characters four apart share a lane of the hash: trading them keeps the hash.
    const std::string first = "key1abc2", second = "key2abc1";
    // The hash rotates 8 bits for each character, so the characters at positions 3 and 7 are XORed
    // into the same byte lane, and swapping them leaves the hash unchanged.
    ASSERT_EQ(hash_string(first.c_str()), hash_string(second.c_str()));
    HashTable table;
    ASSERT_EQ(hash_create(table, 9), 1);
    Names names;
    names.names = { "", first, second };
    EXPECT_EQ(hash_insert(table, first.c_str(), 1), 1);
    EXPECT_EQ(hash_insert(table, second.c_str(), 2), 1);
    // Both values are stored despite equal hashes; match_name tells them apart.
    EXPECT_EQ(hash_find(table, second.c_str(), match_name, &names), 2);
    EXPECT_EQ(hash_find(table, first.c_str(), match_name, &names), 1);
    hash_free(table);
}

TEST_F(HashTest, PurgedTableIsRebuiltByItsUser)
{
    HashTable table;
    EXPECT_TRUE(hash_create(table, 20));
    Names names;
    names.names = { "", "x" };
    EXPECT_TRUE(hash_insert(table, "x", 1));
    EXPECT_EQ(hash_set_purgeable(table, 1), 0);
    EXPECT_EQ(hash_is_purged(table), 0);
    // Compacting memory purges the now purgeable slots.
    plat::global_compact(0);
    EXPECT_EQ(hash_is_purged(table), 1);
    // Once purged, lookups find nothing and inserts fail, and the table must be rebuilt by its
    // user; hash_free still has to be called.
    EXPECT_EQ(hash_find(table, "x", match_name, &names), 0);
    EXPECT_EQ(hash_insert(table, "x", 1), 0);
    hash_free(table);
}

// --- SymbolTable ---------------------------------------------------------------------------

int match_index(const char* key, const uint8_t* value, int32_t, void* user)
{
    uint32_t index;
    // The stored value bytes are copied out because they need not be aligned for a uint32_t.
    std::memcpy(&index, value, 4);
    const auto* names = static_cast<const Names*>(user);
    return index < names->names.size() && names->names[index] == key;
}

class SymbolTableTest : public HashTest {
protected:
    void SetUp() override
    {
        HashTest::SetUp();
        // A value size of 4 bytes and 512 gives 509 buckets, the value of hash_prime_below(512).
        hash_symtab_init(table, 4, 512, &names, match_index);
    }
    void TearDown() override
    {
        hash_symtab_free(table);
        HashTest::TearDown();
    }
    // The new index is the size of the list before the push, so names[index] is this name and
    // match_index can recognise it later; a successful add returns 0.
    uint32_t add(const std::string& name)
    {
        uint32_t index = uint32_t(names.names.size());
        names.names.push_back(name);
        uint32_t number = 0;
        EXPECT_EQ(hash_symtab_add(table, name.c_str(), &index, 1, &number), 0);
        return number;
    }
    uint32_t capacity() const
    {
        // Reads the little-endian word at byte offset 8 of the block's header, the capacity in
        // entries.
        return plat::load_u32le(static_cast<const uint8_t*>(mem_address(table.block)) + 8);
    }
    Names names;
    SymbolTable table;
};

TEST_F(SymbolTableTest, NumbersAreConsecutiveAndFoundAgain)
{
    EXPECT_EQ(add("alpha"), 1u);
    EXPECT_EQ(add("beta"), 2u);
    uint32_t number = 0;
    uint32_t index = 99;
    // A repeated key gives back its old number 1, and the value 99 passed here does not add a new
    // symbol.
    EXPECT_EQ(hash_symtab_add(table, "alpha", &index, 1, &number), 0);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(hash_symtab_find(table, "beta", 1, &number), 1);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(hash_symtab_find(table, "gamma", 1, &number), 0);
    int32_t size = 0;
    // hash_symtab_has reports the value size, 4; number 3 was never given out and number 0 is
    // never given out.
    EXPECT_EQ(hash_symtab_has(table, 2, &size), 1);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(hash_symtab_has(table, 3, &size), 0);
    EXPECT_EQ(hash_symtab_has(table, 0, &size), 0);
    uint32_t value = 0;
    EXPECT_EQ(hash_symtab_value(table, 2, &value, &size), 1);
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(table.bucket_count, 509);
}

TEST_F(SymbolTableTest, CapacityRules)
{
    SymbolTable small;
    // 256 gives 257 buckets, hash_prime_below(256), and the first add leaves a capacity of 512.
    hash_symtab_init(small, 0, 256, nullptr, nullptr);
    uint32_t number = 0;
    ASSERT_EQ(hash_symtab_add(small, "a", nullptr, 1, &number), 0);
    EXPECT_EQ(small.bucket_count, 257);
    EXPECT_EQ(plat::load_u32le(static_cast<const uint8_t*>(mem_address(small.block)) + 8), 512u);
    std::string same_bucket;
    for (int i = 0; same_bucket.empty(); i++) {
        std::string key = "b" + std::to_string(i);
        // Searches b0, b1, ... for a key landing in the bucket of "a".
        if (hash_symtab_bucket(small, key.c_str(), 1) == hash_symtab_bucket(small, "a", 1))
            same_bucket = key;
    }
    EXPECT_EQ(hash_symtab_add(small, same_bucket.c_str(), nullptr, 1, &number), 0);
    EXPECT_EQ(number, 1u); // no callback: the first used entry of the chain matches
    hash_symtab_free(small);
}

TEST_F(SymbolTableTest, TheFourthCollisionGrowsTheBlockByHalf)
{
    // "seed" is the first entry in its bucket; the loop below adds only keys that land in that
    // same bucket.
    add("seed");
    uint32_t bucket = hash_symtab_bucket(table, "seed", 1);
    for (int i = 0, collisions = 0; collisions < 4; i++) {
        std::string key = "c" + std::to_string(i);
        if (hash_symtab_bucket(table, key.c_str(), 1) != bucket)
            continue;
        add(key);
        collisions++;
        // The first three collisions fit in 512 entries; the fourth grows the capacity by half, to
        // 768.
        EXPECT_EQ(capacity(), collisions < 4 ? 512u : 768u) << collisions;
    }
    for (size_t i = 1; i < names.names.size(); i++) {
        uint32_t number = 0;
        EXPECT_EQ(hash_symtab_find(table, names.names[i].c_str(), 1, &number), 1);
        EXPECT_EQ(number, i);
    }
}

// Turns a stored value back into its key, so that the table can hash its keys again when it
// changes its bucket count.
const char* key_of_index(const uint8_t* value, int32_t, void* user)
{
    uint32_t index;
    std::memcpy(&index, value, 4);
    return static_cast<const Names*>(user)->names[index].c_str();
}

TEST_F(SymbolTableTest, BucketsFollowTheSymbolCountWhenTheTableCanNameItsKeys)
{
    hash_symtab_set_rebucketing(table, key_of_index, 1);
    for (int i = 0; i < 3000; i++)
        ASSERT_EQ(add("key" + std::to_string(i)), uint32_t(i + 1));
    // With a way to name keys, the bucket count grows past the symbol count, and every number and
    // value must survive the rehash.
    EXPECT_GE(table.bucket_count, 3000);
    for (size_t i = 1; i < names.names.size(); i++) {
        uint32_t number = 0;
        ASSERT_EQ(hash_symtab_find(table, names.names[i].c_str(), 1, &number), 1) << i;
        EXPECT_EQ(number, i);
        uint32_t value = 0;
        EXPECT_TRUE(hash_symtab_value(table, uint32_t(i), &value, nullptr));
        EXPECT_EQ(value, i);
    }
    // Without a way to name the keys the buckets stay as they were made.
    SymbolTable fixed;
    Names other;
    hash_symtab_init(fixed, 4, 512, &other, match_index);
    for (uint32_t i = 1; i <= 3000; i++) {
        other.names.push_back("key" + std::to_string(i));
        uint32_t number = 0;
        // The value is i, the index of the name just pushed, since other starts with its
        // placeholder at index 0.
        EXPECT_EQ(hash_symtab_add(fixed, other.names.back().c_str(), &i, 1, &number), 0);
    }
    EXPECT_EQ(fixed.bucket_count, 509);
    hash_symtab_free(fixed);
}

TEST_F(SymbolTableTest, DetachAndAdoptRoundTrip)
{
    for (int i = 0; i < 4000; i++)
        add("name" + std::to_string(i));
    MemHandle saved;
    size_t size = 0;
    // The detached block is larger than 65504 bytes after 4000 names.
    ASSERT_EQ(hash_symtab_detach(table, &saved, &size), 1);
    EXPECT_GT(size, 65504u);
    MemHandle none = kMemFailed;
    // Once detached, the table holds no block: a second detach returns 0, sets the handle to false
    // and the size to 0.
    EXPECT_EQ(hash_symtab_detach(table, &none, &size), 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(size, 0u);
    SymbolTable other;
    hash_symtab_init(other, 4, 512, &names, match_index);
    ASSERT_EQ(hash_symtab_adopt(other, saved, 4), 1);
    uint32_t number = 0;
    EXPECT_EQ(hash_symtab_find(other, "name1234", 1, &number), 1);
    // name0 got number 1, so name1234 has number 1235.
    EXPECT_EQ(number, 1235u);
    hash_symtab_free(other);
}

TEST_F(SymbolTableTest, SavedTablesAreChecked)
{
    // Value size 0, capacity 3, buckets 2; entries {flags, next, symbol, map}.
    static const char* const kHeader1 = "314D5953 02000000 03000000 02000000 01000000 00000000 ";
    // The two headers differ only in their second and fifth words; the cases below show the second
    // limiting which entry a chain may reach and the fifth giving how many symbols there are.
    static const char* const kHeader2 = "314D5953 03000000 03000000 02000000 02000000 00000000 ";
    struct Case {
        const char* name;
        std::string hex;
        int result;
    };
    // An entry with flags 0, no next entry, symbol 0 and map 0.
    const std::string empty_entry = "0000 00000000 00000000 00000000 ";
    // Flags 1 mark a used entry, and 3 a used entry that chains on to the entry in next; flags 2
    // without a used entry are refused. Chains may not point at themselves, at a bucket entry, or
    // at an entry the header does not allow. Every symbol below the count needs a map to a used
    // entry.
    const Case kCases[] = {
        { "one symbol",
            kHeader1 + std::string("0100 00000000 00000000 00000000 ") + empty_entry + empty_entry,
            1 },
        { "a chain",
            kHeader2
                + std::string("0300 02000000 00000000 00000000 0000 00000000 00000000 02000000 "
                              "0100 00000000 01000000 00000000"),
            1 },
        { "other byte order",
            "53594D31" + std::string(kHeader1).substr(8) + "0100 00000000 00000000 00000000 "
                + empty_entry + empty_entry,
            0 },
        { "entries past the block",
            kHeader1 + std::string("0100 00000000 00000000 00000000 ") + empty_entry, 0 },
        { "chain into itself",
            kHeader2
                + std::string("0300 02000000 00000000 00000000 0000 00000000 00000000 02000000 "
                              "0300 02000000 01000000 00000000"),
            0 },
        { "chain into a bucket",
            kHeader2
                + std::string("0300 01000000 00000000 00000000 0100 00000000 01000000 01000000 ")
                + empty_entry,
            0 },
        { "chain past next free",
            kHeader1 + std::string("0300 02000000 00000000 00000000 ") + empty_entry
                + "0100 00000000 00000000 00000000",
            0 },
        { "count above the entries",
            "314D5953 02000000 03000000 02000000 02000000 00000000 "
                + std::string("0100 00000000 00000000 00000000 ") + empty_entry + empty_entry,
            0 },
        { "map to an empty entry",
            kHeader1 + std::string("0100 00000000 00000000 01000000 ") + empty_entry + empty_entry,
            0 },
        { "symbol above the count",
            kHeader1 + std::string("0100 00000000 05000000 00000000 ") + empty_entry + empty_entry,
            0 },
        { "chained but empty",
            kHeader1
                + std::string("0100 00000000 00000000 00000000 0200 00000000 00000000 00000000 ")
                + empty_entry,
            0 },
        { "no buckets",
            "314D5953 00000000 03000000 00000000 00000000 00000000 " + empty_entry + empty_entry
                + empty_entry,
            0 },
        { "huge capacity", "314D5953 02000000 FFFFFFFF 02000000 00000000 00000000", 0 },
        { "huge value size", "314D5953 02000000 03000000 02000000 00000000 FFFFFFFF", 0 },
        { "short header", "314D5953 02000000", 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MemHandle block = block_of(from_hex(c.hex.c_str()));
        SymbolTable adopted;
        hash_symtab_init(adopted, 0, 256, nullptr, nullptr);
        // Each case adopts without a value size, unlike the adopts that pass 4.
        EXPECT_EQ(hash_symtab_adopt(adopted, block), c.result);
        if (c.result) {
            uint32_t number = 0;
            // An adopted block must accept more symbols, so its header and chains really are
            // usable.
            EXPECT_EQ(hash_symtab_add(adopted, "more", nullptr, 1, &number), 0);
            hash_symtab_free(adopted);
        } else {
            // A refused block stays with the caller, so it is freed here, and the table is left
            // without one.
            EXPECT_FALSE(adopted.block);
            mem_free(block);
        }
    }
}

// The table keeps its block locked, and its address at hand, while it holds the block; the
// address follows the block when it grows, and a detached block goes back unlocked.
TEST_F(SymbolTableTest, TheBlockIsLockedWhileTheTableHoldsIt)
{
    plat::memory_set_move_on_lock(true);
    for (int i = 0; i < 700; i++)
        add("name" + std::to_string(i)); // past the 512 entries: the block grows, locked
    EXPECT_GT(capacity(), 512u);
    EXPECT_EQ(lock_count(table.block), 1u);
    uint32_t number = 0;
    // The key is given with its length, 6, rather than through a NUL.
    EXPECT_EQ(hash_symtab_find_key(table, "name42", 6, 1, &number), 1);
    EXPECT_EQ(number, 43u);
    MemHandle saved;
    size_t size = 0;
    ASSERT_EQ(hash_symtab_detach(table, &saved, &size), 1);
    // A detached block is handed back with no locks on it.
    EXPECT_EQ(lock_count(saved), 0u);
    SymbolTable other;
    hash_symtab_init(other, 4, 512, &names, match_index);
    ASSERT_EQ(hash_symtab_adopt(other, saved, 4), 1);
    EXPECT_EQ(lock_count(saved), 1u); // and moved by the lock
    // Adopting the block the table already holds leaves the lock count at 1.
    ASSERT_EQ(hash_symtab_adopt(other, saved, 4), 1); // its own block again: not locked twice
    EXPECT_EQ(lock_count(saved), 1u);
    for (uint32_t i = 1; i < names.names.size(); i++) {
        ASSERT_EQ(hash_symtab_find(other, names.names[i].c_str(), 1, &number), 1) << i;
        EXPECT_EQ(number, i);
    }
    hash_symtab_free(other);
    // Freeing the table frees the adopted block, leaving no blocks behind.
    EXPECT_EQ(plat::memory_block_count(), 0u);
}

TEST_F(SymbolTableTest, AdoptKeepsItsOwnBlockOnRefusal)
{
    add("mine");
    MemHandle own = table.block;
    // A header whose first word has its bytes reversed and which is cut short is refused.
    MemHandle foreign = block_of(from_hex("53594D31 00000000"));
    EXPECT_EQ(hash_symtab_adopt(table, foreign), 0);
    // On refusal the table keeps its own block, and "mine" can still be found in it.
    EXPECT_EQ(table.block, own);
    uint32_t number = 0;
    EXPECT_EQ(hash_symtab_find(table, "mine", 1, &number), 1);
    mem_free(foreign);
}

} // namespace
