// Text answers: alternatives, words, wildcards and the options, in a Western and a Korean code
// page, and the matched-word set kept across tries.
#include "platform/kernel/codepage.h"
#include "runtime/engine/respond/answer_match.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/var.h"
#include "tests/engine/engine_fixture.h"
#include "tests/runtime/text_scope.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kCase = kAnswerIgnoreCase;
constexpr uint8_t kPunct = kAnswerIgnorePunct;
constexpr uint8_t kSpaces = kAnswerIgnoreSpaces;
constexpr uint8_t kSurplus = kAnswerIgnoreSurplus;
constexpr uint8_t kOrder = kAnswerIgnoreOrder;
constexpr uint8_t kIncr = kAnswerIncremental;

struct AnswerCase {
    const char* name;
    std::string pattern; // UTF-8; converted to the code page
    uint8_t options;
    int min_words;
    int first_try;
    std::vector<std::string> typed; // one text per try; the last try's answer is checked
    int want_1252;
    int want_949;
};

// Runs every try with one set, as the judging store keeps it between tries.
int run(const AnswerCase& c, uint32_t code_page)
{
    IdSet set = idset_new();
    std::string pattern = plat::utf8_to_code_page(code_page, c.pattern);
    int result = 0;
    int tries = c.first_try;
    for (const std::string& typed : c.typed) {
        std::string text = plat::utf8_to_code_page(code_page, typed);
        result = answer_match_pattern(pattern.c_str(), c.options, c.min_words, tries++,
            text.c_str(), (c.options & kIncr) ? set : IdSet {});
        // A repeated call on a fresh set answers the same.
        if (!(c.options & kIncr)) {
            EXPECT_EQ(result,
                answer_match_pattern(
                    pattern.c_str(), c.options, c.min_words, tries - 1, text.c_str(), IdSet {}))
                << c.name;
        }
    }
    idset_free(set);
    return result;
}

std::vector<AnswerCase> cases()
{
    std::string long_word(407, 'x');
    std::string forty_words;
    for (int i = 1; i <= 40; i++)
        forty_words += (i > 1 ? " w" : "w") + std::to_string(i);
    return {
        { "first alternative", "yes|y", 0, 0, 1, { "yes" }, 1, 1 },
        { "second alternative", "yes|y", 0, 0, 1, { "y" }, 1, 1 },
        { "capitals differ", "yes|y", 0, 0, 1, { "Yes" }, 0, 0 },
        { "capitals ignored", "yes|y", kCase, 0, 1, { "Yes" }, 1, 1 },
        { "order kept", "red apple", 0, 0, 1, { "apple red" }, 0, 0 },
        { "order ignored", "red apple", kOrder, 0, 1, { "apple red" }, 1, 1 },
        { "surplus word", "red apple", 0, 0, 1, { "a red apple" }, 0, 0 },
        { "surplus ignored", "red apple", kSurplus, 0, 1, { "a red apple" }, 1, 1 },
        { "lone star, one word", "*", 0, 0, 1, { "pear" }, 1, 1 },
        { "lone star, two words", "*", 0, 0, 1, { "two pears" }, 0, 0 },
        { "lone star, surplus ignored", "*", kSurplus, 0, 1, { "two pears" }, 1, 1 },
        { "lone star, nothing typed", "*", 0, 0, 1, { "" }, 0, 0 },
        { "empty alternative, nothing typed", "yes|", 0, 0, 1, { "" }, 1, 1 },
        { "empty alternative, a word", "yes|", 0, 0, 1, { "no" }, 0, 0 },
        { "empty alternative, surplus", "yes|", kSurplus, 0, 1, { "no" }, 1, 1 },
        { "question mark", "a?c", 0, 0, 1, { "abc" }, 1, 1 },
        { "try 1 alternative on try 1", "#1first|#2second", 0, 0, 1, { "first" }, 1, 1 },
        { "try 2 alternative on try 1", "#1first|#2second", 0, 0, 1, { "second" }, 0, 0 },
        { "try 2 alternative on try 2", "#1first|#2second", 0, 0, 2, { "second" }, 1, 1 },
        { "only the first digit counts", "#12x", 0, 0, 1, { "x" }, 1, 1 },
        { "hash without digit dropped", "#x", 0, 0, 1, { "x" }, 1, 1 },
        { "leading spaces skipped", "no|  #1x", 0, 0, 1, { "x" }, 1, 1 },
        { "a second mark is literal", "~~x", kSurplus, 0, 1, { "~x" }, 0, 0 },
        { "negative, word absent", "~stop", kSurplus, 0, 1, { "go on" }, 1, 1 },
        { "negative, word present", "~stop", kSurplus, 0, 1, { "please stop now" }, 0, 0 },
        { "negative without surplus", "~stop", 0, 0, 1, { "go" }, 0, 0 },
        { "negative, nothing typed", "~stop", 0, 0, 1, { "" }, 1, 1 },
        { "minimum words reached", "one two three", 0, 2, 1, { "two three" }, 1, 1 },
        { "minimum words, order kept", "one two three", 0, 2, 1, { "three two" }, 0, 0 },
        { "minimum words, order ignored", "one two three", kOrder, 2, 1, { "three two" }, 1, 1 },
        { "negative minimum always reached", "one two", 0, -1, 1, { "" }, 1, 1 },
        { "one backslash is cleaned away", "a\\*b", 0, 0, 1, { "axxb" }, 1, 1 },
        { "two backslashes give a literal star", "a\\\\*b", 0, 0, 1, { "a*b" }, 1, 1 },
        { "literal star is no wildcard", "a\\\\*b", 0, 0, 1, { "axxb" }, 0, 0 },
        { "escaped bar", "a\\\\|b", 0, 0, 1, { "a|b" }, 1, 1 },
        { "comment", "yes -- or anything", 0, 0, 1, { "yes" }, 1, 1 },
        { "comment is no answer", "yes -- or", 0, 0, 1, { "yes or" }, 0, 0 },
        { "pattern cut at 409 bytes", long_word + " ab", 0, 0, 1, { long_word + " a" }, 1, 1 },
        { "cut word is gone", long_word + " ab", 0, 0, 1, { long_word + " ab" }, 0, 0 },
        { "all spaces ignored", "redapple", kSpaces, 0, 1, { " red  apple " }, 1, 1 },
        { "spaces count", "redapple", 0, 0, 1, { "red apple" }, 0, 0 },
        { "punctuation ignored", "yes", kPunct, 0, 1, { "yes!" }, 1, 1 },
        { "punctuation word ignored", "yes", kPunct, 0, 1, { "yes !" }, 1, 1 },
        { "punctuation counts", "yes", 0, 0, 1, { "yes!" }, 0, 0 },
        { "incremental across tries", "red apple", kIncr, 0, 1, { "red", "apple" }, 1, 1 },
        { "no memory without incremental", "red apple", 0, 0, 1, { "red", "apple" }, 0, 0 },
        { "incremental, order kept per try", "red apple", kIncr, 0, 1, { "apple", "red" }, 1, 1 },
        // Without a caller's set the call keeps its own: a pattern word still fits once.
        { "a pattern word fits once", "red apple", kOrder, 0, 1, { "red red" }, 0, 0 },
        { "forty words", forty_words, kOrder, 0, 1, { forty_words }, 1, 1 },
        { "forty words, the first again", forty_words, kOrder, 0, 1, { forty_words + " w1" }, 0,
            0 },
        { "Hangul answer", "사과 배", kCase, 0, 1, { "사과 배" }, 1, 1 },
        { "Hangul order kept", "사과 배", 0, 0, 1, { "배 사과" }, 0, 0 },
        // A Korean word ends where the character class changes.
        { "double-byte word ends", "사과 apple", 0, 0, 1, { "사과apple" }, 0, 1 },
        // The same rule splits a star from the Korean syllable before it.
        { "double-byte word ends split a star", "사*", 0, 0, 1, { "사과" }, 1, 0 },
    };
}

TEST(AnswerMatch, CasesInBothCodePages)
{
    for (const AnswerCase& c : cases()) {
        {
            TextScope scope(1252, "E");
            EXPECT_EQ(run(c, 1252), c.want_1252) << c.name << " (1252)";
        }
        {
            TextScope scope(949, "K");
            EXPECT_EQ(run(c, 949), c.want_949) << c.name << " (949)";
        }
    }
}

// Matched words are stored as alternative << 10 | word, with 6 bits for the alternative, so
// the 65th alternative shares its values with the first.
TEST(AnswerMatch, AlternativesPast63ShareSetValues)
{
    EXPECT_EQ(answer_set_value(2, 3), (2 << 10) | 3);
    EXPECT_EQ(answer_set_value(65, 1), answer_set_value(1, 1));
    std::string pattern = "apple";
    for (int i = 2; i <= 64; i++)
        pattern += "|w" + std::to_string(i);
    pattern += "|pear";
    ASSERT_LE(pattern.size(), kAnswerPatternMax);
    IdSet set = idset_new();
    EXPECT_EQ(answer_match_pattern(pattern.c_str(), kIncr, 0, 1, "apple", set), 1);
    EXPECT_TRUE(idset_contains(set, answer_set_value(1, 1)));
    // "pear" is word 1 of alternative 65: its value is taken, so nothing new matches.
    EXPECT_EQ(answer_match_pattern(pattern.c_str(), kIncr, 0, 2, "pear", set), 0);
    EXPECT_EQ(answer_match_pattern(pattern.c_str(), kIncr, 0, 2, "pear", IdSet {}), 1);
    idset_free(set);
}

} // namespace

namespace enginetest {
namespace {

constexpr const char* kFruitPiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Q" {
        icon calc "red apple" response text {
            answer incremental
        }
    }
}
)";

// Through the response kinds: the words matched on one try are kept in the judging store and
// still count after the records are saved and the piece opened again.
TEST_F(EngineTest, IncrementalWordsSurviveASaveAndResume)
{
    ASSERT_EQ(open_piece_file(kFruitPiece), 0);
    IconId q = piece_icon("Q");
    ResponseEvent typed;
    typed.kind = kRespTextEntry;
    exec_set_current(q, kStateWaiting);
    ASSERT_EQ(var_set_icon_text(node_icon_number(q), "red"), 1);
    EXPECT_FALSE(judge_match_event(typed, nullptr));
    IdSet words = judge_get_incremental(piece_icon("red apple"));
    ASSERT_TRUE(words);
    EXPECT_EQ(idset_count(words), 1);
    EXPECT_TRUE(idset_contains(words, answer_set_value(1, 1)));
    idset_free(words);
    close_piece();
    judge_reset(); // forgets the store
    ASSERT_EQ(reopen(), 0);
    q = piece_icon("Q");
    words = judge_get_incremental(piece_icon("red apple"));
    ASSERT_TRUE(words);
    EXPECT_EQ(idset_count(words), 1);
    idset_free(words);
    exec_set_current(q, kStateWaiting);
    ASSERT_EQ(var_set_icon_text(node_icon_number(q), "apple"), 1);
    EXPECT_TRUE(judge_match_event(typed, nullptr));
}

} // namespace
} // namespace enginetest
