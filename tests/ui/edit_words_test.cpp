// Word ends and starts, and where double-byte text may break: by word characters, by
// character classes, and by the break classes of string-table entries 7792-7797.
#include "runtime/calc/text/edit_words.h"
#include "runtime/ui/edit/edit_layout.h"
#include "tests/runtime/text_scope.h"
#include "tests/ui/edit_fixture.h"

#include <gtest/gtest.h>
#include <string>

namespace edittest {
namespace {

// Each row calls either edit_word_start or edit_word_break over the whole string. For "hello
// world" from 5, with no rules, the break skips both blanks and the following word and reaches 12.
// With kWordStopAfterBlanks it stops at 7, right after the blanks.
TEST(EditWords, WordEndsAndStarts)
{
    static const struct {
        const char* name;
        const char* text;
        uint32_t rules;
        bool start; // edit_word_start, else edit_word_break
        int32_t position;
        int32_t want;
    } kRows[] = {
        { "end of a word", "hello world", 0, false, 0, 5 },
        { "end with the blanks after it", "hello  world", kWordTrailingBlanks, false, 0, 7 },
        { "leading blanks, then the word", "hello  world", 0, false, 5, 12 },
        { "leading blanks alone", "hello  world", kWordStopAfterBlanks, false, 5, 7 },
        { "never past the end", "hello", 0, false, 5, 5 },
        { "start of the word before a blank", "hello world", 0, true, 6, 0 },
        { "start of the word that ends here", "hello world", 0, true, 11, 6 },
        { "start from inside a word", "hello world", kWordStartAtChar, true, 8, 6 },
        { "a blank answers itself", "hello world", kWordStartAtChar, true, 5, 5 },
        { "a blank after a blank answers the one before", "ab  cd", kWordStartAtChar, true, 3, 2 },
        { "only blanks before: the lower bound", "   ab", 0, true, 3, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The end is the string's length, so in the row "never past the end" the position 5 in
        // "hello" already equals the end and must come back unchanged.
        int32_t end = int32_t(std::strlen(row.text));
        // The final 0 is the lower bound for edit_word_start; in "   ab" from 3 there are only
        // blanks before the position, so the result is that bound.
        int32_t got = row.start ? edit_word_start(row.rules, row.text, row.position, end, 0)
                                : edit_word_break(row.rules, row.text, row.position, end);
        EXPECT_EQ(got, row.want);
    }
}

// edit_break_classes_load keeps the loaded classes after it returns, so each test here resets them
// in TearDown; without that, a later test would start with this test's classes.
class EditBreakTest : public testing::Test {
protected:
    void TearDown() override { edit_break_classes_reset(); }
};

// Each row loads either the test_ui module's classes or none, then asks whether a line may break
// between a and b under the row's rules. Rows using rules 0 show that loaded classes have no
// effect without kWordBreakClasses: the recorded pair that stays together then breaks. Rows using
// kWordByClass load no classes.
TEST_F(EditBreakTest, DoubleByteBreaksByWordCharactersClassesAndBreakClasses)
{
    // The TextScope lasts for the whole test, so every row's double-byte pairs are judged in the
    // same setting.
    TextScope korean(949, "K");
    static const struct {
        const char* name;
        const char* a;
        const char* b;
        uint32_t rules;
        bool with_classes; // the test module's entries 7792-7797 loaded
        bool want;
    } kRows[] = {
        { "between syllables", "\xB0\xA1", "\xB4\xD9", kWordBreakClasses, true, true }, // 가 다
        { "between single-byte letters, never", "a", "b", 0, false, false },
        { "a recorded pair stays together", "\xB0\xA1", "\xB3\xAA", kWordBreakClasses, true,
            false }, // 가 나
        { "the pair the other way round breaks", "\xB3\xAA", "\xB0\xA1", kWordBreakClasses, true,
            true },
        { "the pair without the classes' rule", "\xB0\xA1", "\xB3\xAA", 0, true, true },
        { "a bracket may not end a line", "(", "\xB0\xA1", kWordBreakClasses, true, false },
        { "the bracket without classes", "(", "\xB0\xA1", kWordBreakClasses, false, true },
        { "a closing mark may not begin a line", "\xB0\xA1", "\xA1\xB9", kWordBreakClasses, true,
            false }, // 」
        { "a wide digit keeps its percent", "\xA3\xB1", "%", kWordBreakClasses, true, false },
        { "a dollar keeps its wide digit", "$", "\xA3\xB1", kWordBreakClasses, true, false },
        { "the wide digit alone breaks", "\xA3\xB1", "%", kWordBreakClasses, false, true },
        { "by class: letters and digits together", "a", "1", kWordByClass, false, false },
        { "by class: a letter and a syllable apart", "a", "\xB0\xA1", kWordByClass, false, true },
    };
    plat::ModuleHandle module = plat::get_resource_module("test_ui");
    // If the module were missing, the rows with with_classes set would silently test nothing, so
    // the test stops here instead.
    ASSERT_TRUE(module);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The classes are loaded again for every row, and an empty handle replaces whatever the
        // previous row loaded, so the result does not depend on row order.
        if (row.with_classes)
            edit_break_classes_load(module);
        else
            edit_break_classes_load(plat::ModuleHandle {}); // the program's table has none
        EXPECT_EQ(edit_break_allowed(row.rules, row.a, row.b), row.want);
    }
}

using EditBreakLayoutTest = EditTest;

// The text is 12 copies of one recorded pair, each character two bytes wide, so each pair is four
// bytes. Lines may break only between pairs, never inside one, so every line must start at a
// multiple of 4.
TEST_F(EditBreakLayoutTest, APairOfTheBreakClassesNeverEndsALine)
{
    TextScope korean(949, "K");
    edit_break_classes_load(plat::get_resource_module("test_ui"));
    std::string text;
    for (int i = 0; i < 12; i++)
        text += "\xB0\xA1\xB3\xAA"; // 가나
    set(text, { { 0, kKorean } });
    // The width fits three characters, which is six bytes, but not two whole pairs. Without the
    // classes the first line would end at byte 6, in the middle of a pair, and 6 % 4 would fail
    // the check.
    set_width(width(kKorean, "\xB0\xA1\xB3\xAA\xB0\xA1"));
    layout();
    std::vector<int32_t> starts = line_starts();
    EXPECT_GT(starts.size(), 3u);
    for (int32_t start : starts)
        EXPECT_EQ(start % 4, 0) << start;
    // This fixture is EditTest rather than EditBreakTest, whose TearDown resets the classes, so
    // the reset is done here by hand.
    edit_break_classes_reset();
}

} // namespace
} // namespace edittest
