// The symbol table: interning, buckets, values and the number index.
#include "runtime/pkernel/qov_symbols.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Each test gets a fresh table from SetUp, freed in TearDown; the ASSERT in SetUp stops the test
// if creation fails.
struct SymbolsTest : ::testing::Test {
    QovSymbolTable* table = nullptr;
    void SetUp() override { ASSERT_EQ(qov_symbols_create(&table), QOV_OK); }
    void TearDown() override { qov_symbols_free(table); }
};

TEST_F(SymbolsTest, InternGivesOneKeyPerText)
{
    const char* key = qov_symbols_intern(table, "ClassID");
    ASSERT_NE(key, nullptr);
    EXPECT_STREQ(key, "ClassID");
    std::string copy = "ClassID";
    EXPECT_EQ(qov_symbols_intern(table, copy.c_str()), key);
    EXPECT_EQ(qov_symbols_intern(table, key), key); // a key of the table comes back as it is
    // Inside a key but not at its start: the text there is another key.
    const char* inner = qov_symbols_intern(table, key + 5);
    EXPECT_STREQ(inner, "ID");
    // The tail "ID" of the key becomes a key of its own with its own storage, so intern never
    // returns a pointer into the middle of another key.
    EXPECT_NE(inner, key + 5);
    EXPECT_EQ(qov_symbols_lookup(table, "Missing"), nullptr);
    // The count is 2, for "ClassID" and "ID": the repeated interns added nothing, and lookup of a
    // missing text does not intern it.
    EXPECT_EQ(table->count, 2u);
}

TEST_F(SymbolsTest, KeysAreAtMost260BytesWithTheirNul)
{
    // 259 characters plus the NUL make 260 bytes, the largest key accepted; 260 characters would
    // need 261 bytes, and intern gives null.
    std::string longest(259, 'k');
    EXPECT_NE(qov_symbols_intern(table, longest.c_str()), nullptr);
    std::string too_long(260, 'k');
    EXPECT_EQ(qov_symbols_intern(table, too_long.c_str()), nullptr);
    // The empty text is a key like any other, and interning it twice gives the same pointer.
    EXPECT_EQ(qov_symbols_intern(table, ""), qov_symbols_intern(table, ""));
}

TEST_F(SymbolsTest, TextsOfOneBucketStayApart)
{
    // The first pair of two-letter texts that share a bucket.
    std::string first, second;
    // The search runs over every character from 'A' to 'z', including the punctuation between the
    // two cases, and stops at the first two-letter text that qov_symbols_bucket puts with "AA" for
    // the argument 3.
    for (char a = 'A'; a <= 'z' && second.empty(); a++) {
        for (char b = 'A'; b <= 'z' && second.empty(); b++) {
            std::string text { a, b };
            if (text != "AA" && qov_symbols_bucket(text.c_str(), 3) == qov_symbols_bucket("AA", 3))
                second = text;
        }
    }
    first = "AA";
    ASSERT_FALSE(second.empty());
    const char* one = qov_symbols_intern(table, first.c_str());
    const char* two = qov_symbols_intern(table, second.c_str());
    // Texts that share a bucket must still get separate keys, and interning either one again must
    // find its own key.
    EXPECT_NE(one, two);
    EXPECT_EQ(qov_symbols_intern(table, first.c_str()), one);
    EXPECT_EQ(qov_symbols_intern(table, second.c_str()), two);
    EXPECT_STREQ(two, second.c_str());
}

TEST_F(SymbolsTest, TheNumberIndexIsRebuiltAfterAChange)
{
    const char* names[] = { "alpha", "beta", "gamma" };
    // Numbers 1, 2 and 3 go to alpha, beta and gamma; the length passed counts the NUL, so "alpha"
    // gives 5 + 1 = 6.
    for (intptr_t n = 1; n <= 3; n++)
        ASSERT_EQ(qov_symbols_set_value(table, names[n - 1], uint32_t(strlen(names[n - 1]) + 1), n),
            QOV_OK);
    EXPECT_STREQ(qov_symbols_for_number(table, 2), "beta");
    EXPECT_NE(table->number_index, nullptr);
    const char* delta = qov_symbols_intern(table, "delta");
    EXPECT_EQ(table->number_index, nullptr); // a new symbol drops the index
    ASSERT_EQ(qov_symbols_set_value(table, delta, 6, 4), QOV_OK);
    EXPECT_EQ(qov_symbols_for_number(table, 4), delta);
    // beta's value becomes 0, so looking up number 2 misses once the index is rebuilt.
    ASSERT_EQ(qov_symbols_set_value(table, "beta", 5, 0), QOV_OK); // beta gives up its number
    EXPECT_EQ(qov_symbols_for_number(table, 2), nullptr);
    // Zero, a negative number, the unassigned 5 and a number beyond 32 bits all miss.
    for (intptr_t number : { intptr_t(0), intptr_t(-1), intptr_t(5), intptr_t(1) << 40 })
        EXPECT_EQ(qov_symbols_for_number(table, number), nullptr);
    EXPECT_EQ(qov_symbols_find(table, "gamma", 6)->value, 3);
}

TEST_F(SymbolsTest, SetValueRefusesBytesThatAreNoKey)
{
    // The bytes must end in a NUL within 260 bytes: "abc" with length 3 has no NUL, and length 0
    // holds none.
    EXPECT_EQ(qov_symbols_set_value(table, "abc", 3, 1), QOV_E_INVALID_ARGUMENT); // no NUL
    EXPECT_EQ(qov_symbols_set_value(table, "", 0, 1), QOV_E_INVALID_ARGUMENT);
    std::string too_long(261, '\0');
    EXPECT_EQ(qov_symbols_set_value(table, too_long.data(), 261, 1), QOV_E_INVALID_ARGUMENT);
    // None of the refused calls interned anything.
    EXPECT_EQ(table->count, 0u);
}

} // namespace
