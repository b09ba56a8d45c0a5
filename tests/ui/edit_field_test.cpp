// The edit field model: insertion, deletion and replacement with their rules for runs, marks,
// the selection and the layout state; the invariants hold after every operation.
#include "platform/kernel/memory.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_field.h"
#include "tests/runtime/text_scope.h"

#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs written "first/style" with "h" for hidden, e.g. "0/3 4/5h".
std::vector<EditRun> parse_runs(const std::string& text)
{
    std::vector<EditRun> runs;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        EditRun run;
        // stoi reads the leading digits and stops at '/', giving first. The style is read after
        // the slash, where stoi stops at 'h'. A trailing h marks the run hidden.
        run.first = int16_t(std::stoi(item));
        run.style = int16_t(std::stoi(item.substr(item.find('/') + 1)));
        run.flags = item.back() == 'h' ? kEditRunHidden : 0;
        runs.push_back(run);
    }
    return runs;
}

// Marks written "start-end", all of kind 5.
std::vector<EditMark> parse_marks(const std::string& text)
{
    std::vector<EditMark> marks;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        marks.push_back(EditMark { int16_t(std::stoi(item)),
            int16_t(std::stoi(item.substr(item.find('-') + 1))), 0, kMarkNumbered });
    return marks;
}

// A field in slot 1 with its text and runs given; every address moves on each lock, so a
// pointer kept across an operation reads freed memory under the sanitizer.
class EditFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Move-on-lock is turned on before the field is created, so every lock in a test moves the
        // block. TearDown turns it off again for other tests.
        plat::memory_set_move_on_lock(true);
        // Layout rectangle 10,20 to 210,32000 and display rectangle 10,20 to 210,220 in slot 1.
        // The new-field test expects its first line at these coordinates.
        field = edit_create(Rect { 10, 20, 210, 32000 }, Rect { 10, 20, 210, 220 }, 1, {});
        ASSERT_TRUE(field);
    }
    void TearDown() override
    {
        edit_destroy(field);
        plat::memory_set_move_on_lock(false);
    }
    void set_text(const std::string& text)
    {
        // Replaces the whole text by selecting all of it and replacing the selection, then
        // collapses the caret to 0.
        edit_set_selection(field, {}, 0, edit_text_length(field));
        edit_replace_selection(field, text.data(), int32_t(text.size()));
        edit_set_selection(field, {}, 0, 0);
        check();
    }
    // Text, runs and marks in the forms above.
    void set_field(const std::string& text, const std::string& runs, const std::string& marks = "")
    {
        set_text(text);
        std::vector<EditRun> table = parse_runs(runs);
        // edit_set_runs returns 0 when it accepts the table. A refused table gives 5000, as tested
        // below.
        ASSERT_EQ(edit_set_runs(field, table.data(), int32_t(table.size())), 0);
        // Marks are added in the order the string lists them, so their numbers 1, 2, … follow that
        // order.
        for (const EditMark& mark : parse_marks(marks))
            edit_add_mark(field, mark);
        check();
    }
    std::string runs()
    {
        std::string out;
        for (int32_t i = 0; i < edit_run_count(field); i++) {
            EditRun run = edit_run(field, i);
            // Formats the runs in the same "first/style" form that parse_runs reads, so expected
            // values can be compared as strings.
            out += (i ? " " : "") + std::to_string(run.first) + "/" + std::to_string(run.style)
                + (run.flags & kEditRunHidden ? "h" : "");
        }
        return out;
    }
    std::string marks()
    {
        std::string out;
        EditMark mark {};
        // Marks are numbered from 1. The loop stops at the first number edit_get_mark rejects.
        for (int32_t n = 1; edit_get_mark(field, n, &mark); n++)
            out += (n > 1 ? " " : "") + std::to_string(mark.start) + "-" + std::to_string(mark.end);
        return out;
    }
    std::string selection()
    {
        int32_t start = 0, end = 0;
        edit_get_selection(field, &start, &end);
        return std::to_string(start) + "-" + std::to_string(end);
    }
    // The stored text, hidden characters included.
    std::string text()
    {
        // Reads the stored bytes directly, so hidden placeholder characters appear, unlike in
        // edit_shown_text.
        EditAccess f(field);
        return std::string(f->text_ptr, size_t(f->length));
    }
    void check()
    {
        const char* broken = edit_check_invariants(field);
        EXPECT_EQ(broken, nullptr) << broken;
    }
    EditHandle field {};
};

TEST_F(EditFieldTest, NewFieldHoldsOneRunAndOneEmptyLine)
{
    EXPECT_EQ(edit_text_length(field), 0);
    ASSERT_EQ(edit_run_count(field), 1);
    // A new field has one run of style 2, its whole layout pending, and draw mode 4.
    EXPECT_EQ(edit_run(field, 0).style, 2);
    EXPECT_EQ(edit_line_count(field), 1);
    EXPECT_EQ(edit_line(field, 0).top, 20);
    EXPECT_EQ(edit_line(field, 0).x, 10);
    EXPECT_EQ(edit_layout_state(field), kEditLayoutAll);
    EXPECT_EQ(edit_draw_mode(field), 4);
    check();
}

struct EditCase {
    const char* name;
    const char* text;
    const char* runs;
    const char* marks;
    int32_t from, to; // the selection, or the replaced range
    const char* bytes; // inserted or put in place
    const char* want_text;
    const char* want_runs;
    const char* want_marks;
    const char* want_selection;
};

// Example: inserting "XY" at 3 in "abcdef" with runs 0/3 3/4 puts the text into style 3, so the
// run at 3 moves to 5. At a paragraph start ("ab\rcd" at 3) the text joins the paragraph's run,
// which stays at 3. Marks "3-5 0-3 5-6" at that paragraph start become 3-7 0-3 7-8. Mid-line,
// marks 3-5 and 1-3 become 5-7 and 1-5.
static const EditCase kInsertCases[] = {
    { "mid-line text takes the run before", "abcdef", "0/3 3/4", "", 3, 3, "XY", "abcXYdef",
        "0/3 5/4", "", "5-5" },
    { "paragraph start takes the paragraph's run", "ab\rcd", "0/3 3/4", "", 3, 3, "X", "ab\rXcd",
        "0/3 3/4", "", "4-4" },
    { "start of the text keeps the first run", "abc", "0/3 1/4", "", 0, 0, "X", "Xabc", "0/3 2/4",
        "", "1-1" },
    { "marks at a paragraph start keep their start", "ab\rcdef", "0/3", "3-5 0-3 5-6", 3, 3, "XY",
        "ab\rXYcdef", "0/3", "3-7 0-3 7-8", "5-5" },
    { "marks mid-line move when they start at the caret", "abcdef", "0/3", "3-5 1-3 0-0", 3, 3,
        "XY", "abcXYdef", "0/3", "5-7 1-5 0-0", "5-5" },
    { "a selection is replaced", "abcdef", "0/3 2/4 4/5", "", 1, 5, "Z", "aZf", "0/3 2/5", "",
        "2-2" },
};

TEST_F(EditFieldTest, InsertionShiftsRunsAndMarksByTheParagraphRule)
{
    for (const EditCase& c : kInsertCases) {
        SCOPED_TRACE(c.name);
        auto unescape = [](std::string s) {
            for (size_t at; (at = s.find("\\r")) != std::string::npos;)
                s.replace(at, 2, "\r");
            return s;
        };
        set_field(unescape(c.text), c.runs, c.marks);
        edit_set_selection(field, {}, c.from, c.to);
        edit_replace_selection(field, c.bytes, int32_t(std::strlen(c.bytes)));
        check();
        EXPECT_EQ(text(), unescape(c.want_text));
        EXPECT_EQ(runs(), c.want_runs);
        EXPECT_EQ(marks(), c.want_marks);
        EXPECT_EQ(selection(), c.want_selection);
        // Marks are cleared between cases because the next set_field adds only its own. Runs are
        // replaced by edit_set_runs.
        while (edit_mark_count(field))
            edit_remove_mark(field, 1);
    }
}

// Example: deleting 1-4 (3 bytes) from "abcdefgh" turns mark 2-6 into 1-3, because the start
// cannot go below 1. It leaves 0-1, moves 6-8 to 3-5, and collapses 3-4 to 1-1. Of runs 0/3 2/4
// 3/5 5/6, the run at 2 lies inside and is removed, and the rest become 1/5 and 2/6.
static const EditCase kDeleteCases[] = {
    { "a whole run goes and its neighbours join", "aaBBcc", "0/3 2/4 4/3", "", 2, 4, "", "aacc",
        "0/3", "", "2-2" },
    { "the last run goes", "aaBB", "0/3 2/4", "", 2, 4, "", "aa", "0/3", "", "2-2" },
    { "the first run goes and the next starts at 0", "aaBB", "0/3 2/4", "", 0, 2, "", "BB", "0/4",
        "", "0-0" },
    { "runs inside the range close up", "abcdef", "0/3 2/4 3/5 5/6", "", 1, 4, "", "aef",
        "0/3 1/5 2/6", "", "1-1" },
    { "marks move down, not below the start", "abcdefgh", "0/3", "2-6 0-1 6-8 3-4", 1, 4, "",
        "aefgh", "0/3", "1-3 0-1 3-5 1-1", "1-1" },
    { "an empty selection deletes nothing", "abc", "0/3 1/4", "", 1, 1, "", "abc", "0/3 1/4", "",
        "1-1" },
};

TEST_F(EditFieldTest, DeletionMovesRunsAndMarksAndMergesRuns)
{
    for (const EditCase& c : kDeleteCases) {
        SCOPED_TRACE(c.name);
        set_field(c.text, c.runs, c.marks);
        edit_set_selection(field, {}, c.from, c.to);
        edit_delete_selection(field);
        check();
        EXPECT_EQ(text(), c.want_text);
        EXPECT_EQ(runs(), c.want_runs);
        EXPECT_EQ(marks(), c.want_marks);
        EXPECT_EQ(selection(), c.want_selection);
        while (edit_mark_count(field))
            edit_remove_mark(field, 1);
    }
}

// Example: replacing mark 2-4 with "12345" adds 3 bytes, so run 4/3 moves to 7, mark 4-6 moves to
// 7-9, and mark 1 grows to 2-7. Shrinking 2-6 to "x" (minus 3) drops run 4/6 and clamps mark 3-5
// to 3-3. It moves the selection end 7 to 4 and sets its start 5, which was inside the range, to
// 2.
static const EditCase kReplaceCases[] = {
    { "a value grows", "ab12cd", "0/3 2/5 4/3", "2-4 4-6", 0, 0, "12345", "ab12345cd",
        "0/3 2/5 7/3", "2-7 7-9", "0-0" },
    { "an emptied value leaves a hidden brace", "ab12cd", "0/3 2/5 4/3", "2-4", 4, 6, "", "ab{cd",
        "0/3 2/5h 3/3", "2-3", "3-5" },
    { "a refilled value shows again", "ab{cd", "0/3 2/5h 3/3", "2-3", 0, 0, "7", "ab7cd",
        "0/3 2/5 3/3", "2-3", "0-0" },
    // Marks and runs inside a shrinking range stay on the new text.
    { "a shrinking range clamps marks and runs", "ab1234cd", "0/3 2/5 4/6 6/3", "2-6 3-5", 5, 7,
        "x", "abxcd", "0/3 2/5 3/3", "2-3 3-3", "2-4" },
};

TEST_F(EditFieldTest, RangeReplacementMovesWhatFollowsAndClampsWhatWasInside)
{
    // from/to of the selection are the selection before; the range is the first mark's.
    for (const EditCase& c : kReplaceCases) {
        SCOPED_TRACE(c.name);
        set_field(c.text, c.runs, c.marks);
        edit_set_selection(field, {}, c.from, c.to);
        EditMark mark {};
        ASSERT_TRUE(edit_get_mark(field, 1, &mark));
        // The range given to edit_replace_range is the first mark's start and end, read just
        // above.
        edit_replace_range(field, c.bytes, mark.start, mark.end);
        check();
        EXPECT_EQ(text(), c.want_text);
        EXPECT_EQ(runs(), c.want_runs);
        EXPECT_EQ(marks(), c.want_marks);
        EXPECT_EQ(selection(), c.want_selection);
        while (edit_mark_count(field))
            edit_remove_mark(field, 1);
    }
}

// An emptied value keeps one hidden character, a run of its own in the value's style, that no
// copy of the text holds; a value given again shows as a run of its own, and the text around it
// and a neighbouring placeholder keep what they were.
static const struct PlaceholderCase {
    const char* name;
    const char* text;
    const char* runs;
    const char* marks;
    int mark; // the mark whose range is replaced (from 1)
    const char* bytes;
    const char* want_stored;
    const char* want_runs;
    const char* want_shown;
} kPlaceholderCases[] = {
    { "a value in a run of its own", "ab12cd", "0/3 2/5 4/3", "2-4", 1, "", "ab{cd", "0/3 2/5h 3/3",
        "abcd" },
    { "a value inside the text's one run", "a 12 b", "0/3", "2-4", 1, "", "a { b", "0/3 2/3h 3/3",
        "a  b" },
    { "a value at the text's end", "ab12", "0/3", "2-4", 1, "", "ab{", "0/3 2/3h", "ab" },
    { "a value at the text's start", "12ab", "0/3", "0-2", 1, "", "{ab", "0/3h 1/3", "ab" },
    { "a placeholder given a value shows it", "a { b", "0/3 2/3h 3/3", "2-3", 1, "42", "a 42 b",
        "0/3", "a 42 b" },
    { "the first of two placeholders", "{{", "0/3h", "0-1 1-2", 1, "x", "x{", "0/3 1/3h", "x" },
    { "the second of two placeholders", "{{", "0/3h", "0-1 1-2", 2, "y", "{y", "0/3h 1/3", "y" },
};

// Example: emptying 2-4 of "a 12 b" splits the single style-3 run into 0/3 2/3h 3/3 around a
// stored "{", and the shown text is "a  b" with two blanks. Giving mark 2 of "{{" the value "y"
// leaves the first placeholder hidden, with runs 0/3h 1/3.
TEST_F(EditFieldTest, AnEmptiedValueIsAHiddenCharacterThatNoCopyHolds)
{
    for (const PlaceholderCase& c : kPlaceholderCases) {
        SCOPED_TRACE(c.name);
        set_field(c.text, c.runs, c.marks);
        EditMark mark {};
        ASSERT_TRUE(edit_get_mark(field, c.mark, &mark));
        edit_replace_range(field, c.bytes, mark.start, mark.end);
        check();
        EXPECT_EQ(text(), c.want_stored);
        EXPECT_EQ(runs(), c.want_runs);
        // edit_shown_text leaves hidden characters out, so only visible text is compared here.
        EXPECT_EQ(edit_shown_text(field, 0, edit_text_length(field)), c.want_shown);
        while (edit_mark_count(field))
            edit_remove_mark(field, 1);
    }
}

// Every copy of the text leaves hidden runs out: a buffer, a block, a string with each byte's
// place in the field.
TEST_F(EditFieldTest, CopiesLeaveHiddenRunsOut)
{
    // Hidden one-byte runs sit at 2 and 5 of "ab{cd{".
    set_field("ab{cd{", "0/3 2/3h 3/3 5/3h");
    char buffer[8];
    EXPECT_EQ(edit_copy_text_range(field, 0, 6, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(edit_copy_text_range(field, 1, 4, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "bc");
    // Size 4 leaves room for three bytes and the NUL. Skipping the hidden byte at 2 lets "c" fit
    // as the third.
    EXPECT_EQ(edit_copy_text_range(field, 0, 6, buffer, 4), 3); // the room ends after the hole
    EXPECT_STREQ(buffer, "abc");
    MemHandle block = edit_text_range(field, 0, 6);
    ASSERT_TRUE(block);
    EXPECT_STREQ(static_cast<const char*>(mem_lock(block)), "abcd");
    mem_unlock(block);
    mem_free(block);
    std::vector<int32_t> places;
    EXPECT_EQ(edit_shown_text(field, 0, 6, &places), "abcd");
    // places maps each shown byte to its position in the field, skipping the hidden 2. A range
    // holding only a hidden byte gives no text and no places.
    EXPECT_EQ(places, (std::vector<int32_t> { 0, 1, 3, 4 }));
    EXPECT_EQ(edit_shown_text(field, 2, 3, &places), "");
    EXPECT_TRUE(places.empty());
}

TEST_F(EditFieldTest, TextIsCutAt32766BytesOnACharacterBoundary)
{
    set_text(std::string(32760, 'a'));
    edit_set_selection(field, {}, 32760, 32760);
    // 32760 plus 10 bytes passes the limit, so only six bytes go in and the length stops at 32766.
    edit_insert_text(field, "0123456789", 10);
    EXPECT_EQ(edit_text_length(field), 32766);
    EXPECT_EQ(text().substr(32760), "012345");
    check();

    TextScope korean(949, "K");
    const char hangul[] = "a\xB0\xA1\xB0\xA1"; // "a" and two syllables
    // 32763 bytes leave room for three: "a" and one two-byte syllable fit, and the second syllable
    // would be split.
    set_text(std::string(32763, 'a'));
    edit_set_selection(field, {}, 32763, 32763);
    edit_insert_text(field, hangul, 5);
    EXPECT_EQ(edit_text_length(field), 32766); // "a" and one syllable; the second would be split
    EXPECT_EQ(text().substr(32763), std::string(hangul, 3));
    check();
    // A range replacement is cut the same way.
    EXPECT_GE(edit_replace_range(field, "\xB0\xA1\xB0\xA1", 0, 1), 0);
    EXPECT_EQ(edit_text_length(field), 32766 - 1 + 0);
    check();
}

TEST_F(EditFieldTest, CopiesStopAtTheBufferAndAtCharacterBoundaries)
{
    TextScope korean(949, "K");
    set_text("ab\xB0\xA1"
             "c");
    char buffer[8];
    static const struct {
        const char* name;
        int32_t from, to;
        size_t size;
        const char* want;
    } kCases[] = {
        { "whole text", 0, 5, 8,
            "ab\xB0\xA1"
            "c" },
        { "a syllable that would be split stays out", 0, 5, 4, "ab" },
        { "the range is clamped to the text", -5, 99, 6,
            "ab\xB0\xA1"
            "c" },
        { "a reversed range is empty", 4, 2, 8, "" },
        { "room for the NUL only", 0, 5, 1, "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(edit_copy_text_range(field, c.from, c.to, buffer, c.size),
            int32_t(std::strlen(c.want)));
        EXPECT_STREQ(buffer, c.want);
        // For sizes below 8 the last byte of the buffer stays 'x', so nothing is written past the
        // given size.
        EXPECT_EQ(buffer[sizeof buffer - 1], c.size == 8 ? buffer[sizeof buffer - 1] : 'x');
    }
    // The block for 1-3 holds exactly bytes 1 and 2, including the lead byte 0xB0.
    MemHandle block = edit_text_range(field, 1, 3);
    ASSERT_TRUE(block);
    EXPECT_STREQ(static_cast<const char*>(mem_lock(block)), "b\xB0");
    mem_unlock(block);
    mem_free(block);
}

TEST_F(EditFieldTest, MarksAreNumberedFromOneAndHighlightsComeAndGo)
{
    set_text("hello world");
    EditMark mark {};
    EXPECT_FALSE(edit_get_mark(field, 0, &mark));
    // Number 0 is rejected. The first mark added gets number 1.
    EXPECT_EQ(edit_add_mark(field, EditMark { 0, 5, 7, kMarkNumbered }), 1);
    EXPECT_EQ(
        edit_add_mark(field, EditMark { 9, 40, 8, kMarkNumbered }), 2); // clamped into the text
    EXPECT_FALSE(edit_get_mark(field, 3, &mark));
    ASSERT_TRUE(edit_get_mark(field, 2, &mark));
    EXPECT_EQ(mark.end, 11);
    edit_set_hot_mark(field, 2, 4, kEditHotAdd, 0xFF);
    // 6-99 is clamped to 6-11, while 11-20 has nothing left after clamping and adds no highlight.
    // marks() lists highlights after the numbered marks.
    edit_set_hot_mark(field, 6, 99, kEditHotAdd, 0xFF);
    edit_set_hot_mark(field, 11, 20, kEditHotAdd, 0xFF); // nothing left of the range
    EXPECT_EQ(marks(), "0-5 9-11 2-4 6-11");
    // Removal takes every highlight inside the range, adjacent ones included.
    edit_set_hot_mark(field, 0, 11, kEditHotRemove, 0);
    EXPECT_EQ(marks(), "0-5 9-11");
    // After the highlights go, removing mark 1 leaves 9-11 as the only mark, now listed first.
    edit_remove_mark(field, 1);
    EXPECT_EQ(marks(), "9-11");
    check();
}

TEST_F(EditFieldTest, EmbeddedExpressionsReachTheFieldThroughItsId)
{
    set_field("a 12 b", "0/3 2/5 4/3", "2-4");
    // The embed table reaches the field through embed.field. Its get_mark returns nonzero for mark
    // 1 and 0 for a mark that does not exist.
    EmbedText embed = edit_embed_text(field);
    EditMark mark {};
    ASSERT_NE(embed.edit_get_mark(embed.field, 1, mark), 0);
    EXPECT_EQ(mark.start, 2);
    EXPECT_EQ(embed.edit_get_mark(embed.field, 2, mark), 0);
    // "3.5" replaces "12", one byte longer, so mark 2-4 becomes 2-5.
    embed.edit_replace_range(embed.field, "3.5", mark.start, mark.end);
    EXPECT_EQ(text(), "a 3.5 b");
    EXPECT_EQ(marks(), "2-5");
    EXPECT_EQ(embed.edit_number_format_at(embed.field, 2), 0u); // style 5 has no table here
    check();
}

TEST_F(EditFieldTest, BadRunTablesAreRefusedAndTheOldOneKept)
{
    set_field("abcdef", "0/3 2/4");
    static const struct {
        const char* name;
        const char* runs;
    } kCases[] = {
        { "not from 0", "1/3" },
        { "out of order", "0/3 4/4 2/5" },
        { "twice at one place", "0/3 2/4 2/5" },
        { "past the text", "0/3 6/4" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<EditRun> table = parse_runs(c.runs);
        // Each refused table returns 5000 and leaves the earlier runs 0/3 2/4 in place. "past the
        // text" is refused because a run starting at 6 equals the text length.
        EXPECT_EQ(edit_set_runs(field, table.data(), int32_t(table.size())), 5000);
        EXPECT_EQ(runs(), "0/3 2/4");
    }
    // A null table with zero runs is refused the same way.
    EXPECT_EQ(edit_set_runs(field, nullptr, 0), 5000);
}

} // namespace
