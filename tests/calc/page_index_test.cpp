// Word-index entries: the word hash, both stored forms written and read back, hand-checked bytes
// of a one-word coded entry, and damaged entries answering that they cannot be read.
#include "runtime/base/stem.h"
#include "runtime/text/page_index.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

class PageIndexTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(stem_init(), 1); }
    void TearDown() override { stem_term(); }
};

TEST_F(PageIndexTest, OneCharacterWordsHashToTheirCodeAndSeedAgainstTheFirstValue)
{
    for (const char* word : { "a", "z", "7", "\xE9" })
        for (uint8_t seed : { 0, 1, 2 })
            EXPECT_EQ(page_index_hash8(word, seed), uint8_t((uint8_t(word[0]) + seed) ^ 0x35))
                << word;
    // Stemmed and lower-cased first.
    EXPECT_EQ(page_index_hash("Leeks"), page_index_hash("leek"));
    EXPECT_EQ(page_index_hash("went"), page_index_hash("go"));
    EXPECT_EQ(page_index_hash("a"), 158353u); // 0x565754 mod 500009
}

TEST_F(PageIndexTest, AOneWordCodedEntryByteForByte)
{
    // n 1: M 346580, Q 2, k 19; bucket bits 10, the count bit 0, then 158353 in 19 bits.
    EXPECT_EQ(page_index_encode({ page_index_hash("a") }, false),
        (Bytes { 1, 0, 0, 0, 1, 0x89, 0xAA, 0x44 }));
    EXPECT_EQ(page_index_encode({}, false), (Bytes { 0, 0 }));
}

TEST_F(PageIndexTest, BothFormsHoldWhatWasWrittenAndNothingElse)
{
    std::mt19937 random(7);
    for (size_t count : { 1, 2, 7, 100, 5000 }) {
        std::set<uint32_t> distinct;
        while (distinct.size() < count)
            distinct.insert(random() % kIndexModulus);
        std::vector<uint32_t> hashes(distinct.begin(), distinct.end());
        hashes.push_back(hashes.front()); // a repeat counts once
        for (bool bitmap : { false, true }) {
            SCOPED_TRACE(std::to_string(count) + (bitmap ? " bitmap" : " coded"));
            Bytes entry = page_index_encode(hashes, bitmap);
            EXPECT_EQ(bool(entry[2] & 0x80), bitmap);
            EXPECT_EQ(size_t(entry[3] << 8 | entry[4]), count);
            for (uint32_t h : hashes)
                ASSERT_EQ(page_index_entry_has(entry.data(), entry.size(), h), 1) << h;
            for (uint32_t h : { 0u, 1u, 250000u, kIndexModulus - 1 })
                if (std::find(hashes.begin(), hashes.end(), h) == hashes.end()) {
                    EXPECT_EQ(page_index_entry_has(entry.data(), entry.size(), h), 0) << h;
                }
        }
    }
    // Enough words make the coded form longer than the bitmap: the bitmap is written.
    std::vector<uint32_t> many;
    for (uint32_t h = 0; h < 200000; h++)
        many.push_back(h * 2);
    EXPECT_TRUE(page_index_encode(many, false)[2] & 0x80);
}

TEST_F(PageIndexTest, DamagedEntriesCannotBeRead)
{
    Bytes one = page_index_encode({ 158353 }, false);
    Bytes short_coded(one.begin(), one.end() - 1);
    Bytes big_count = one;
    big_count[2] = 0x7F; // a count whose bits the entry does not have
    Bytes bitmap = page_index_encode({ 5 }, true);
    Bytes short_bitmap(bitmap.begin(), bitmap.begin() + 100);
    Bytes groups_past_n = { 1, 0, 0, 0, 1, 0xBF, 0xFF, 0xFF }; // a count group that never ends
    struct Row {
        const char* what;
        Bytes entry;
        uint32_t hash;
        int answer;
    };
    const Row kRows[] = {
        { "no words", { 0, 0 }, 158353, 0 },
        { "a count of 0", { 1, 0, 0, 0, 0 }, 158353, 0 },
        { "one byte", { 1 }, 158353, -1 },
        { "a header cut short", { 1, 0, 0 }, 158353, -1 },
        { "a coded entry cut short", short_coded, 158353, -1 },
        { "a count past its bits", big_count, 158353, -1 },
        { "a bitmap cut short", short_bitmap, 5, -1 },
        { "groups past their bits", groups_past_n, 158353, -1 },
        { "a hash past the modulus", one, kIndexModulus, 0 },
    };
    for (const Row& row : kRows)
        EXPECT_EQ(page_index_entry_has(row.entry.data(), row.entry.size(), row.hash), row.answer)
            << row.what;
}

} // namespace
