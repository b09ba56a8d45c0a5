// The wildcard matcher and the word functions shared by the string functions and the
// text-answer judging.
#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/calc/text/judge_text.h"
#include "tests/runtime/text_scope.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct MatchRow {
    const char* name;
    const char* text;
    const char* pattern;
    JudgeCase ignore_case;
    JudgePunct skip_punct;
    JudgeLongest longest;
    int end; // bytes of text matched, -1 for none
};

static const MatchRow kMatchRows[] = {
    { "plain", "abc", "abc", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd, 3 },
    { "a prefix matches its length", "abcdef", "abc", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeFirstEnd, 3 },
    { "case differs", "Abc", "abc", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd, -1 },
    { "case ignored", "Abc", "abc", kJudgeIgnoreCase, kJudgeKeepPunct, kJudgeFirstEnd, 3 },
    { "question mark", "abc", "a?c", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd, 3 },
    { "the match starts at the text's start", "abcde", "b*", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeFirstEnd, -1 },
    { "star then a letter, first end", "bcdxd", "b*d", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeFirstEnd, 3 },
    { "star then a letter, longest", "bcdxd", "b*d", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeLongestEnd, 5 },
    { "stars run together", "abc", "a***c", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd, 3 },
    { "a lone star matches the empty text", "", "*", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeFirstEnd, 0 },
    { "escaped star is literal", "a*", "a\\*", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd,
        2 },
    { "escaped star needs a star", "ab", "a\\*", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd,
        -1 },
    { "backslash at the pattern's end", "a", "a\\", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeFirstEnd, -1 },
    { "punctuation skipped", "a,b", "ab", kJudgeMatchCase, kJudgeSkipPunct, kJudgeFirstEnd, 3 },
    { "punctuation kept", "a,b", "ab", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd, -1 },
    { "escaped star after skipped punctuation stays literal", "~x", "\\*x", kJudgeMatchCase,
        kJudgeSkipPunct, kJudgeFirstEnd, -1 },
    { "escaped star after skipped punctuation matches a star", "~*x", "\\*x", kJudgeMatchCase,
        kJudgeSkipPunct, kJudgeFirstEnd, 3 },
    { "text too short", "ab", "abc", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd, -1 },
    // Signs 0x20 apart are not letters of one case.
    { "brackets are not braces", "{", "[", kJudgeIgnoreCase, kJudgeKeepPunct, kJudgeFirstEnd, -1 },
    { "at is not a grave accent", "`a", "@a", kJudgeIgnoreCase, kJudgeKeepPunct, kJudgeFirstEnd,
        -1 },
    { "case ignored past a star", "xyZ", "*z", kJudgeIgnoreCase, kJudgeKeepPunct, kJudgeFirstEnd,
        3 },
    // Stars inside stars: each inner star's tries must not mix with the outer's.
    { "nested stars, first end", "axbxcy", "*x*y", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd,
        6 },
    { "nested stars, longest", "abxbxcbc", "a*b*c", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeLongestEnd, 8 },
    { "nested stars, an inner one fails", "abxbx", "a*b*c", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeLongestEnd, -1 },
    { "nested stars, first end of three", "a1b2c3b4c", "a*b*c*", kJudgeMatchCase, kJudgeKeepPunct,
        kJudgeFirstEnd, 9 },
};

TEST(JudgeText, WildcardRows)
{
    for (const MatchRow& row : kMatchRows) {
        SCOPED_TRACE(row.name);
        const char* end = row.text + std::strlen(row.text);
        const char* m = judge_wildcard_match(
            row.text, end, row.pattern, row.ignore_case, row.skip_punct, row.longest);
        EXPECT_EQ(m ? int(m - row.text) : -1, row.end);
    }
}

// A lone trailing star answers the text's end, as the matcher's callers rely on.
TEST(JudgeText, TrailingStarReachesTheEnd)
{
    const char* text = "abcde";
    EXPECT_EQ(judge_wildcard_match(
                  text + 1, text + 5, "b*", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd),
        text + 5);
}

// Many stars against a long text that almost matches: remembered star results keep it to
// stars x characters steps instead of trying every split.
TEST(JudgeText, ManyStarsAgainstALongText)
{
    std::string text(30000, 'a');
    std::string pattern;
    for (int i = 0; i < 40; ++i)
        pattern += "*a";
    pattern += "*b";
    WildcardMatcher matcher(text.c_str(), text.c_str() + text.size(), pattern.c_str(),
        kJudgeMatchCase, kJudgeKeepPunct, kJudgeLongestEnd);
    EXPECT_EQ(matcher.match_at(text.c_str()), nullptr);
    EXPECT_EQ(
        matcher.match_at(text.c_str() + 100), nullptr); // the remembered answers serve other starts
    text.back() = 'b';
    EXPECT_EQ(judge_wildcard_match(text.c_str(), text.c_str() + text.size(), pattern.c_str(),
                  kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd),
        text.c_str() + text.size());
}

// Texts and patterns around the sizes the matcher keeps in place before it goes to the heap
// (star numbers, remembered answers, tried positions): every size answers alike, and a matcher
// kept for many starts agrees with a fresh one at each.
TEST(JudgeText, StarsAnswerAlikeAtEverySize)
{
    for (size_t length = 1; length <= 140; length += 3) {
        SCOPED_TRACE(length);
        std::string text(length, 'a');
        text += 'b';
        std::string pattern = "a";
        for (size_t i = 0; i < length / 8; ++i)
            pattern += "?";
        pattern += "*a*b";
        const char* begin = text.c_str();
        const char* end = begin + text.size();
        bool fits = length >= length / 8 + 2;
        const char* whole = judge_wildcard_match(
            begin, end, pattern.c_str(), kJudgeMatchCase, kJudgeKeepPunct, kJudgeLongestEnd);
        EXPECT_EQ(whole, fits ? end : nullptr);
        WildcardMatcher kept(begin, end, pattern.c_str(), pattern.size(), kJudgeMatchCase,
            kJudgeKeepPunct, kJudgeFirstEnd);
        for (const char* start = begin; start < end; ++start)
            EXPECT_EQ(kept.match_at(start),
                judge_wildcard_match(
                    start, end, pattern.c_str(), kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd));
    }
}

TEST(JudgeText, WordsAndCounts)
{
    static const struct {
        const char* text;
        int count;
    } kRows[] = { { "", 0 }, { "   ", 0 }, { "one", 1 }, { " one  two\tthree\r\nfour ", 4 },
        { "a,b c", 2 } };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(judge_word_count(row.text), row.count);
    }
    const char* text = "  red apple";
    size_t length = 0;
    const char* w = judge_next_word(text, text + std::strlen(text), &length);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w, length), "red");
    w = judge_next_word(w + length, text + std::strlen(text), &length);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::string(w, length), "apple");
    EXPECT_EQ(judge_next_word(w + length, text + std::strlen(text), &length), nullptr);
}

TEST(JudgeText, BlanksAndPunctuation)
{
    EXPECT_TRUE(judge_is_space(" "));
    EXPECT_TRUE(judge_is_space("\t"));
    EXPECT_FALSE(judge_is_space("a"));
    EXPECT_TRUE(judge_is_punct("!"));
    EXPECT_TRUE(judge_is_punct("\xBF")); // inverted question mark of the Western code page
    EXPECT_FALSE(judge_is_punct("\xE9"));
    EXPECT_FALSE(judge_is_punct("a"));
    EXPECT_TRUE(judge_all_punct("?!.", 3));
    EXPECT_FALSE(judge_all_punct("?a", 2));
}

// Every single-byte character continues a word; double-byte ones only under Japanese rules,
// and there only the wide letters, signs, space and digits.
TEST(JudgeText, WordCharacters)
{
    static const struct {
        const char* name;
        uint32_t code_page;
        const char* language;
        const char* character;
        int want;
    } kCases[] = {
        { "a letter", 1252, "E", "a", 1 },
        { "a space is a byte like any other", 1252, "E", " ", 1 },
        { "an accented letter", 1252, "E", "\xE9", 1 },
        { "a Korean syllable", 949, "K", "\xB0\xA1", 0 },
        { "a wide letter outside Japanese rules", 949, "K", "\xA3\xC1", 0 },
        { "a wide letter under Japanese rules", 932, "J", "\x82\x60", 1 },
        { "a wide digit under Japanese rules", 932, "J", "\x82\x4F", 1 },
        { "a kanji under Japanese rules", 932, "J", "\x88\x9F", 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TextScope scope(c.code_page, c.language);
        EXPECT_EQ(judge_is_word_char(c.character), c.want);
    }
}

// In code page 949 a double-byte character is one character: "?" takes it whole, the matcher
// never ends inside it, and a full-width space and full-width signs keep their single-byte
// classes.
TEST(JudgeText, DoubleByteCharacters)
{
    ASSERT_TRUE(plat::set_active_code_page(949));
    str_init_from_entry(nullptr);
    std::string text = plat::utf8_to_code_page(949, "가나다");
    const char* end = text.c_str() + text.size();
    EXPECT_EQ(judge_wildcard_match(
                  text.c_str(), end, "??", kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd),
        text.c_str() + 4);
    std::string pattern = plat::utf8_to_code_page(949, "*다");
    EXPECT_EQ(judge_wildcard_match(text.c_str(), end, pattern.c_str(), kJudgeMatchCase,
                  kJudgeKeepPunct, kJudgeFirstEnd),
        end);
    std::string wide_space = plat::utf8_to_code_page(949, "\xE3\x80\x80"); // U+3000
    std::string wide_bang = plat::utf8_to_code_page(949, "\xEF\xBC\x81"); // U+FF01
    EXPECT_TRUE(judge_is_space(wide_space.c_str()));
    EXPECT_TRUE(judge_is_punct(wide_bang.c_str()));
    EXPECT_FALSE(judge_is_punct(text.c_str()));
    std::string words = plat::utf8_to_code_page(949, "가나　다");
    EXPECT_EQ(judge_word_count(words.c_str()), 2);
    plat::codepage_reset();
    str_reset();
}

// The comment rule of titles and answer patterns: cut at an unescaped "--", escapes dropped.
TEST(JudgeText, CommentRule)
{
    static const struct {
        const char* text;
        const char* cleaned;
    } kRows[] = {
        { "Page one -- the first", "Page one " },
        { "--all comment", "" },
        { "no comment", "no comment" },
        { "a\\-\\-b", "a--b" }, // escaped dashes stay
        { "a\\--b", "a--b" }, // the escape takes the first dash: no "--" is left
        { "a\\---b", "a-" }, // the escape takes one dash, the other two start the comment
        { "x\\\\y", "x\\y" }, // a doubled backslash leaves one
        { "a-b - c", "a-b - c" },
        { "end\\", "end" }, // a trailing backslash escapes nothing
        { "", "" },
    };
    for (const auto& row : kRows)
        EXPECT_EQ(judge_strip_comment(row.text), row.cleaned) << row.text;
    // A double-byte character whose second byte is a backslash is kept whole.
    ASSERT_TRUE(plat::set_active_code_page(932));
    str_init_from_entry(nullptr);
    std::string so = plat::utf8_to_code_page(932, "\xE3\x82\xBD"); // U+30BD, 0x83 0x5C
    ASSERT_EQ(so.size(), 2u);
    EXPECT_EQ(judge_strip_comment((so + "-x--y").c_str()), so + "-x");
    plat::codepage_reset();
    str_reset();
}

// The find functions' helpers: escaped characters are passed over, removal never touches a
// trail byte, and whole words follow the boundary rule of each code page.
TEST(JudgeText, FindHelpers)
{
    {
        TextScope scope(1252, "E");
        static const struct {
            const char* text;
            char character;
            int want; // offset, or -1
        } kFinds[] = {
            { "a|b", '|', 1 },
            { "a\\|b|c", '|', 4 },
            { "a\\|", '|', -1 },
            { "abc\\", '|', -1 },
            { "", '|', -1 },
        };
        for (const auto& c : kFinds) {
            const char* found = judge_find_char(c.text, c.character);
            EXPECT_EQ(found ? int(found - c.text) : -1, c.want) << c.text;
        }
        char text[] = " a b  c ";
        judge_remove_char(text, ' ');
        EXPECT_STREQ(text, "abc");
        static const struct {
            const char* text;
            int start, end;
            int want;
        } kWords[] = {
            { "cat", 0, 3, 1 }, { "cats", 0, 3, 0 }, { "cat, dog", 0, 3, 1 }, { "a cat", 2, 5, 1 },
            { "cat", 1, 1, 0 }, // empty
        };
        for (const auto& c : kWords)
            EXPECT_EQ(judge_is_whole_word(c.text, c.text + c.start, c.text + c.end), c.want)
                << c.text << " " << c.start;
        EXPECT_TRUE(judge_is_boundary_char(""));
        EXPECT_TRUE(judge_is_boundary_char("!"));
        EXPECT_FALSE(judge_is_boundary_char("x"));
    }
    {
        TextScope scope(949, "K");
        // 0x41 ("A") is the trail byte of this syllable: never found, never removed.
        std::string syllable = "\x81\x41";
        std::string text = syllable + "A";
        const char* found = judge_find_char(text.c_str(), 'A');
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found - text.c_str(), 2);
        judge_remove_char(text.data(), 'A');
        EXPECT_EQ(std::string(text.c_str()), syllable);
        EXPECT_TRUE(judge_is_boundary_char(syllable.c_str()));
        // Hangul next to Latin letters is a whole word; Hangul inside Hangul is not.
        std::string mixed = plat::utf8_to_code_page(949, "abc사과def");
        EXPECT_TRUE(judge_is_whole_word(mixed.c_str(), mixed.c_str() + 3, mixed.c_str() + 7));
        std::string korean = plat::utf8_to_code_page(949, "가사과나");
        EXPECT_FALSE(judge_is_whole_word(korean.c_str(), korean.c_str() + 2, korean.c_str() + 6));
    }
}

} // namespace
