// The English stemmer over the runtime's own irregular forms: the rules' examples and every
// irregular form as rows, and the two resources read back whole and in the order the lookup
// needs.
#include "platform/kernel/codepage.h"
#include "runtime/base/stem.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

class StemTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(stem_init(), 1); }
    void TearDown() override { stem_term(); }
    static std::string stem(const char* word)
    {
        char out[kStemRoom];
        std::memset(out, 'x', sizeof out);
        stem_word(out, word);
        return out;
    }
};

TEST_F(StemTest, RulesAndTheirEdges)
{
    static const struct {
        const char* word;
        const char* stem;
    } kRows[] = {
        { "running", "run" },
        { "hopping", "hop" },
        { "hoping", "hope" },
        { "cried", "cry" },
        { "dying", "die" },
        { "boxes", "box" },
        { "leaves", "leaf" },
        { "children", "child" },
        { "went", "go" },
        { "agreed", "agreed" },
        { "tell", "tel" },
        { "Cats", "cat" },
        { "dog's", "dog" },
        { "is", "is" },
        { "bus's", "bus" }, // short words stay
        { "churches", "church" },
        { "wishes", "wish" },
        { "passes", "pass" },
        { "buzzes", "buzz" },
        { "ponies", "pony" },
        { "glass", "glass" },
        { "fizzing", "fizz" },
        { "sing", "sing" },
        { "bring", "bring" }, // no vowel before -ing: kept
        { "tying", "tie" },
        { "making", "make" },
        { "cooking", "cook" },
        { "stopped", "stop" },
        { "added", "add" },
        { "carried", "carry" },
        { "lived", "lif" },
        { "hated", "hate" },
        { "moves", "move" },
        { "fixing", "fix" },
        { "snowing", "snow" },
        { "seen", "see" },
        { "ridden", "ride" }, // under rid and ride: ride
        { "", "" },
        { "a", "a" },
    };
    for (const auto& row : kRows)
        EXPECT_EQ(stem(row.word), row.stem) << row.word;
    // A long word is cut to the buffer.
    EXPECT_EQ(stem(std::string(100, 'k').c_str()), std::string(kStemRoom - 1, 'k'));
}

// Every row of the forms resource is found again by the lookup: the table is sorted as the
// system comparison sorts, its counts are those of the source, and each form gives its stem.
TEST_F(StemTest, EveryIrregularFormRoundTrips)
{
    ASSERT_EQ(stem_form_count(), 330u);
    ASSERT_EQ(stem_count(), 237u);
    char previous[17] = {};
    size_t found = 0;
    for (size_t n = 0; n < stem_form_count(); n++) {
        char form[17], base[17];
        stem_form_at(n, form);
        SCOPED_TRACE(form);
        EXPECT_LE(plat::lstrcmp(previous, form), 0);
        std::strcpy(previous, form);
        found += stem_irregular(form, base, sizeof base);
        if (std::string(form) == "ridden") {
            EXPECT_STREQ(base, "ride");
        }
    }
    EXPECT_EQ(found, 330u);
    // The words that do reach the lookup (no regular ending, more than three letters).
    static const struct {
        const char* form;
        const char* stem;
    } kIrregular[] = { { "children", "child" }, { "women", "woman" }, { "thought", "think" },
        { "swum", "swim" }, { "spoken", "speak" }, { "mice", "mouse" }, { "geese", "goose" },
        { "teeth", "tooth" }, { "understood", "understand" }, { "were", "be" } };
    for (const auto& row : kIrregular)
        EXPECT_EQ(stem(row.form), row.stem) << row.form;
    char none[17];
    EXPECT_EQ(stem_irregular("walk", none, sizeof none), 0);
    EXPECT_EQ(stem_irregular("zzzz", none, sizeof none), 0);
    EXPECT_EQ(stem_irregular("", none, sizeof none), 0);
}

} // namespace
