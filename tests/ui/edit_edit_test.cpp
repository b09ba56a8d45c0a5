// Editing: the key table, typing single- and double-byte text, the mouse, the selection on
// screen against a fresh drawing, the caret, activation, the clipboard and hit information.
#include "platform/backend/backend.h"
#include "platform/ime/ime.h"
#include "platform/kernel/memory.h"
#include "platform/window/caret.h"
#include "platform/window/clipboard.h"
#include "platform/window/defproc.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "tests/runtime/text_scope.h"
#include "tests/ui/edit_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace edittest {
namespace {

using gditest::Canvas;

// Adds to the shared edit fixture a way to set the selection together with its anchors, and
// clipboard helpers bound to the fixture's owner window.
class EditEditTest : public OwnedEditTest {
protected:
    // Sets the range through edit_set_selection first and only then writes the anchors into the
    // locked EditField, so the anchors the next key sees are the ones given here. The anchors are
    // narrowed to int16_t, and the pointer is used only between mem_lock and mem_unlock.
    void select(int32_t start, int32_t end, int32_t anchor_start, int32_t anchor_end)
    {
        edit_set_selection(field, {}, start, end);
        EditField* f = static_cast<EditField*>(mem_lock(field));
        f->anchor_start = int16_t(anchor_start);
        f->anchor_end = int16_t(anchor_end);
        mem_unlock(field);
    }
    void put_clipboard(const std::string& bytes) { edittest::put_clipboard(owner, bytes); }
    std::string get_clipboard() { return edittest::get_clipboard(owner); }
};

// Walks the 240 by 240 area row by row, which is the size of every canvas in this file, and
// reports the first pixel that differs.
testing::AssertionResult same_pixels(const Canvas& a, const Canvas& b)
{
    for (int32_t y = 0; y < 240; y++)
        for (int32_t x = 0; x < 240; x++)
            if (a.at(x, y) != b.at(x, y))
                return testing::AssertionFailure() << "differ at " << x << "," << y;
    return testing::AssertionSuccess();
}

// Short names so a row can combine modifiers with a key by OR, as in S | C | kEditKeyLeft.
constexpr int32_t S = kEditKeyShift, C = kEditKeyCtrl;

TEST_F(EditEditTest, KeysMoveSelectAndDelete)
{
    // One key press: the code page, the text, the layout width, the selection with its anchors,
    // the key, and then the expected text, the selection, and whether edit_key_down reported a
    // change.
    struct Row {
        const char* name;
        uint32_t code_page;
        const char* text;
        int32_t width; // of the layout; 0 keeps 200
        int32_t start, end, anchor_start, anchor_end;
        int32_t key;
        const char* after;
        int32_t new_start, new_end;
        bool changed;
    };
    // Example from the rows: in "one two  three", o n e are 0 to 2, the blank is 3, two is 4 to 6
    // and the blanks are 7 and 8, so Ctrl+Right from 4 lands on 9. On "abc\rabc\rabc" the second
    // line starts at 4, so Down from 1 gives 5 and Up from 6 gives 2. Only rows that alter the
    // text expect changed to be true.
    const Row rows[] = {
        { "Left before the selection start", 1252, "abcdef", 0, 2, 5, 2, 2, kEditKeyLeft, "abcdef",
            1, 1, false },
        { "Right after the selection end", 1252, "abcdef", 0, 2, 5, 2, 2, kEditKeyRight, "abcdef",
            6, 6, false },
        { "Left at 0 stays", 1252, "abc", 0, 0, 0, 0, 0, kEditKeyLeft, "abc", 0, 0, false },
        { "Right at the end stays", 1252, "abc", 0, 3, 3, 3, 3, kEditKeyRight, "abc", 3, 3, false },
        { "Shift+Right from a caret", 1252, "abcdef", 0, 2, 2, 0, 0, S | kEditKeyRight, "abcdef", 2,
            3, false },
        { "Shift+Left moves the end when the start is anchored", 1252, "abcdef", 0, 2, 5, 2, 2,
            S | kEditKeyLeft, "abcdef", 2, 4, false },
        { "Shift+Left moves the start when the end is anchored", 1252, "abcdef", 0, 2, 5, 5, 5,
            S | kEditKeyLeft, "abcdef", 1, 5, false },
        { "Shift+Right moves the start when the end is anchored", 1252, "abcdef", 0, 2, 5, 5, 5,
            S | kEditKeyRight, "abcdef", 3, 5, false },
        { "Shift+Left over the anchor swaps the ends", 1252, "abcdef", 0, 2, 3, 2, 2,
            S | C | kEditKeyLeft, "abcdef", 0, 2, false },
        { "Ctrl+Right to the next word", 1252, "one two  three", 0, 0, 0, 0, 0, C | kEditKeyRight,
            "one two  three", 4, 4, false },
        { "Ctrl+Right past two blanks", 1252, "one two  three", 0, 4, 4, 4, 4, C | kEditKeyRight,
            "one two  three", 9, 9, false },
        { "Ctrl+Right in the last word: the end", 1252, "one two  three", 0, 10, 10, 10, 10,
            C | kEditKeyRight, "one two  three", 14, 14, false },
        { "Ctrl+Left passes blanks first", 1252, "one two  three", 0, 9, 9, 9, 9, C | kEditKeyLeft,
            "one two  three", 4, 4, false },
        { "Ctrl+Left inside a word", 1252, "one two  three", 0, 12, 12, 12, 12, C | kEditKeyLeft,
            "one two  three", 9, 9, false },
        { "Up on the first line stays", 1252, "abc\rabc\rabc", 0, 1, 1, 1, 1, kEditKeyUp,
            "abc\rabc\rabc", 1, 1, false },
        { "Down to the next line", 1252, "abc\rabc\rabc", 0, 1, 1, 1, 1, kEditKeyDown,
            "abc\rabc\rabc", 5, 5, false },
        { "Up to the line above", 1252, "abc\rabc\rabc", 0, 6, 6, 6, 6, kEditKeyUp, "abc\rabc\rabc",
            2, 2, false },
        { "Down on the last line stays", 1252, "abc\rabc\rabc", 0, 9, 9, 9, 9, kEditKeyDown,
            "abc\rabc\rabc", 9, 9, false },
        { "Shift+Down extends", 1252, "abc\rabc\rabc", 0, 1, 1, 1, 1, S | kEditKeyDown,
            "abc\rabc\rabc", 1, 5, false },
        { "Home to the line start", 1252, "abc\rabc", 0, 6, 6, 6, 6, kEditKeyHome, "abc\rabc", 4, 4,
            false },
        { "Ctrl+Home to the text start", 1252, "abc\rabc", 0, 6, 6, 6, 6, C | kEditKeyHome,
            "abc\rabc", 0, 0, false },
        { "Shift+Home selects back to the line start", 1252, "abc\rabc", 0, 6, 6, 6, 6,
            S | kEditKeyHome, "abc\rabc", 4, 6, false },
        { "End before the CR", 1252, "abc\rabc", 0, 1, 1, 1, 1, kEditKeyEnd, "abc\rabc", 3, 3,
            false },
        { "End on the last line: the text end", 1252, "abc\rabc", 0, 5, 5, 5, 5, kEditKeyEnd,
            "abc\rabc", 7, 7, false },
        { "End on a wrapped line: before its blank", 1252, "aaaa bbbb", 45, 1, 1, 1, 1, kEditKeyEnd,
            "aaaa bbbb", 4, 4, false },
        { "Ctrl+End to the text end", 1252, "abc\rabc", 0, 1, 1, 1, 1, C | kEditKeyEnd, "abc\rabc",
            7, 7, false },
        { "Page Down without a scroll bar keeps the caret", 1252, "abc\rabc", 0, 1, 1, 1, 1,
            kEditKeyPageDown, "abc\rabc", 1, 1, false },
        { "Shift+Page Up without a scroll bar", 1252, "abc\rabc", 0, 5, 5, 5, 5, S | kEditKeyPageUp,
            "abc\rabc", 5, 5, false },
        { "Backspace at 0", 1252, "abc", 0, 0, 0, 0, 0, kEditKeyBackspace, "abc", 0, 0, false },
        { "Backspace", 1252, "abc", 0, 2, 2, 2, 2, kEditKeyBackspace, "ac", 1, 1, true },
        { "Ctrl+Backspace is Backspace", 1252, "abc", 0, 2, 2, 2, 2, C | kEditKeyBackspace, "ac", 1,
            1, true },
        { "Backspace deletes the selection", 1252, "abcdef", 0, 1, 4, 1, 1, kEditKeyBackspace,
            "aef", 1, 1, true },
        { "Delete at the end", 1252, "abc", 0, 3, 3, 3, 3, kEditKeyDelete, "abc", 3, 3, false },
        { "Delete", 1252, "abc", 0, 0, 0, 0, 0, kEditKeyDelete, "bc", 0, 0, true },
        { "Shift+Delete deletes the selection", 1252, "abcdef", 0, 2, 4, 2, 2, S | kEditKeyDelete,
            "abef", 2, 2, true },
        { "Backspace over a double-byte character", 949,
            "a\xB0\xA1"
            "b",
            0, 3, 3, 3, 3, kEditKeyBackspace, "ab", 1, 1, true },
        { "Delete over a double-byte character", 949,
            "a\xB0\xA1"
            "b",
            0, 1, 1, 1, 1, kEditKeyDelete, "ab", 1, 1, true },
        { "Left over a double-byte character", 949,
            "a\xB0\xA1"
            "b",
            0, 3, 3, 3, 3, kEditKeyLeft,
            "a\xB0\xA1"
            "b",
            1, 1, false },
        { "Shift+Right over a double-byte character", 949,
            "a\xB0\xA1"
            "b",
            0, 1, 1, 1, 1, S | kEditKeyRight,
            "a\xB0\xA1"
            "b",
            1, 3, false },
        { "a character code is not a key", 1252, "abc", 0, 1, 1, 1, 1, 'x', "abc", 1, 1, false },
        { "F1 is not handled", 1252, "abc", 0, 1, 1, 1, 1, kEditKeyVirtual | 0x70, "abc", 1, 1,
            false },
    };
    // Every row rebuilds the text, the width and the layout, so no row depends on the one before
    // it.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The double-byte rows run under code page 949, where 0xB0 followed by 0xA1 is one
        // two-byte character, so keys step over both bytes at once.
        TextScope scope(row.code_page, row.code_page == 949 ? "K" : "E");
        set(row.text);
        // A width of 0 means the default of 200. The wrap row uses 45 so that "aaaa bbbb" breaks
        // after the blank, and End on the first line then stops at 4, before the blank.
        set_width(row.width ? row.width : 200);
        layout();
        select(row.start, row.end, row.anchor_start, row.anchor_end);
        // edit_key_down returns true only when the text changed. Moves and selection changes
        // return false.
        EXPECT_EQ(edit_key_down(field, {}, row.key), row.changed);
        EXPECT_EQ(text(), row.after);
        EXPECT_EQ(selection(), std::make_pair(row.new_start, row.new_end));
        // edit_check_invariants returns nullptr while the field is consistent, and otherwise
        // returns the rule that was broken.
        EXPECT_EQ(edit_check_invariants(field), nullptr);
    }
}

// Shift+Right from caret 3 extends the selection to 3-4 with 3 as the anchor. The first Shift+Left
// returns it to 3-3, and the second crosses the anchor, giving 2-3.
TEST_F(EditEditTest, ShiftRightThenShiftLeftTwiceSelectsTheCharacterBefore)
{
    set("abcdef");
    layout();
    select(3, 3, 3, 3);
    for (int32_t key : { S | kEditKeyRight, S | kEditKeyLeft, S | kEditKeyLeft })
        edit_key_down(field, {}, key);
    EXPECT_EQ(selection(), std::make_pair(2, 3));
}

TEST_F(EditEditTest, TypedBytes)
{
    set("ab");
    layout();
    // With the caret at 1, each byte that is taken goes in before "b" and the caret moves past it,
    // so the expected texts build on one another.
    select(1, 1, 1, 1);
    struct Row {
        uint8_t byte;
        bool taken;
        const char* after;
    };
    // Control bytes 1, 27 and 127 are refused and leave the text alone. Tab and CR are taken, and
    // 0xE9 under the default code page is a single-byte character.
    const Row rows[] = {
        { 1, false, "ab" },
        { 27, false, "ab" },
        { 127, false, "ab" },
        { '\t', true, "a\tb" },
        { '\r', true, "a\t\rb" },
        { 'x', true, "a\t\rxb" },
        { 0xE9, true,
            "a\t\rx\xE9"
            "b" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.byte));
        EXPECT_EQ(edit_type_char(field, {}, row.byte), row.taken);
        EXPECT_EQ(text(), row.after);
    }
    // A typed character replaces the selection.
    select(0, 3, 0, 0);
    // The range 0-3 covers "a\t\r", so Z replaces those three bytes and the caret ends just after
    // it at 1.
    EXPECT_TRUE(edit_type_char(field, {}, 'Z'));
    EXPECT_EQ(text(),
        "Zx\xE9"
        "b");
    EXPECT_EQ(selection(), std::make_pair(1, 1));
}

TEST_F(EditEditTest, ADoubleByteCharacterTypedAsTwoMessagesIsInsertedOnce)
{
    TextScope korean(949, "K");
    // A second field with the same rectangles and slot, so a keystroke can go somewhere else
    // between a lead byte and its trail byte.
    EditHandle other = edit_create(kLayout, kDisplay, kSlot, {});
    // The lead byte is accepted, so the call returns true, but nothing is inserted until the trail
    // byte arrives.
    EXPECT_TRUE(edit_type_char(field, {}, 0xB0));
    EXPECT_EQ(text(), "");
    EXPECT_TRUE(edit_type_char(field, {}, 0xA1));
    EXPECT_EQ(text(), "\xB0\xA1");
    // The pair is two bytes, so the caret lands at 2.
    EXPECT_EQ(selection(), std::make_pair(2, 2));
    // A lead byte does not wait across fields: another field's character clears it.
    EXPECT_TRUE(edit_type_char(field, {}, 0xB0));
    EXPECT_TRUE(edit_type_char(other, {}, 'x'));
    // The pending 0xB0 was dropped when the other field took 'x', so only 'y' is added here.
    EXPECT_TRUE(edit_type_char(field, {}, 'y'));
    EXPECT_EQ(text(), "\xB0\xA1y");
    EXPECT_EQ(edit_text_length(other), 1);
    edit_destroy(other);
}

TEST_F(EditEditTest, MouseClicksShiftClicksDoubleClicksAndDrags)
{
    set("alpha beta gamma delta");
    layout();
    int32_t y = edit_line(field, 0).top + 3;
    auto x_at = [&](int32_t position) { return caret_x(position) + 1; };
    edit_mouse_down(field, {}, x_at(2), y, kEditPlace, kEditByCharacter);
    EXPECT_EQ(selection(), std::make_pair(2, 2));
    // For selection 6-16 the middle is 11: extending at 8, left of 11, moves the start, and
    // extending at 13 moves the end.
    edit_set_selection(field, {}, 6, 16);
    // Before the middle (11) the start moves; after it the end.
    edit_mouse_down(field, {}, x_at(8), y, kEditExtend, kEditByCharacter);
    EXPECT_EQ(selection(), std::make_pair(8, 16));
    edit_set_selection(field, {}, 6, 16);
    edit_mouse_down(field, {}, x_at(13), y, kEditExtend, kEditByCharacter);
    EXPECT_EQ(selection(), std::make_pair(6, 13));
    // A double click selects the word; a drag then extends by whole words either way.
    edit_mouse_down(field, {}, x_at(7), y, kEditPlace, kEditByWord);
    EXPECT_EQ(selection(), std::make_pair(6, 10));
    edit_mouse_drag(field, {}, x_at(13), y);
    EXPECT_EQ(selection(), std::make_pair(6, 16));
    edit_mouse_drag(field, {}, x_at(2), y);
    EXPECT_EQ(selection(), std::make_pair(0, 10));
}

TEST_F(EditEditTest, TheScreenMatchesAFreshDrawingAfterEverySelectionChange)
{
    // Several lines, a wrapped one, and a display that clips the last line in half.
    set("first line\rsecond line that wraps here\rthird\rfourth");
    set_width(120);
    layout();
    Rect display { kDisplay.left, kDisplay.top, kDisplay.right, edit_line(field, 3).top + 6 };
    edit_set_display_rect(field, display);
    // screen is drawn once and afterwards changes only through the calls that receive screen.dc.
    // After each step it must equal a fresh drawing with the current selection inverted, so every
    // incremental update has to leave exactly that highlight.
    Canvas screen(240, 240);
    edit_draw(field, screen.dc, nullptr);
    edit_set_active(field, screen.dc, true);
    int32_t y1 = edit_line(field, 1).top + 3;
    const std::function<void()> steps[] = {
        [&] { edit_set_selection(field, screen.dc, 3, 20); },
        [&] { edit_set_selection(field, screen.dc, 5, 14); },
        [&] { edit_set_selection(field, screen.dc, 14, 40); },
        [&] { edit_key_down(field, screen.dc, S | kEditKeyDown); },
        [&] { edit_key_down(field, screen.dc, S | C | kEditKeyEnd); },
        [&] { edit_mouse_down(field, screen.dc, caret_x(15), y1, kEditPlace, kEditByWord); },
        [&] { edit_mouse_drag(field, screen.dc, 15, edit_line(field, 0).top + 2); },
        [&] { edit_set_selection(field, screen.dc, 30, 2); },
        [&] { edit_key_down(field, screen.dc, kEditKeyRight); },
    };
    int step = 0;
    for (const auto& change : steps) {
        SCOPED_TRACE(step++);
        change();
        auto [start, end] = selection();
        Canvas fresh(240, 240);
        edit_draw(field, fresh.dc, nullptr);
        edit_invert_range(field, fresh.dc, start, end);
        ASSERT_TRUE(same_pixels(screen, fresh));
    }
    // Deactivating takes the highlight away.
    edit_set_selection(field, screen.dc, 3, 20);
    // After deactivation, screen must match a plain drawing with no inversion, even though the
    // selection 3-20 remains.
    edit_set_active(field, screen.dc, false);
    Canvas plain(240, 240);
    edit_draw(field, plain.dc, nullptr);
    EXPECT_TRUE(same_pixels(screen, plain));
}

TEST_F(EditEditTest, OneCaretOnlyWhileActiveWithAnEmptySelection)
{
    set("abc\rdef");
    layout();
    plat::Point at {};
    edit_set_selection(field, {}, 5, 5);
    // While the field is inactive, edit_update_caret leaves no caret, so get_caret_pos fails.
    edit_update_caret(field, {});
    EXPECT_FALSE(plat::get_caret_pos(at)) << "an inactive field has no caret";
    edit_set_active(field, {}, true);
    ASSERT_TRUE(plat::get_caret_pos(at));
    Rect r;
    // The caret sits at the top-left corner of position 5's rectangle.
    edit_position_rect(field, 5, &r, 0);
    EXPECT_EQ(at.x, r.left);
    EXPECT_EQ(at.y, r.top);
    edit_set_selection(field, {}, 4, 6);
    edit_update_caret(field, {});
    EXPECT_FALSE(plat::get_caret_pos(at)) << "a selection has no caret";
    // A caret outside the display rectangle is clipped away.
    edit_set_display_rect(
        field, Rect { kDisplay.left, kDisplay.top, kDisplay.right, edit_line(field, 1).top });
    edit_set_selection(field, {}, 5, 5);
    edit_update_caret(field, {});
    EXPECT_FALSE(plat::get_caret_pos(at));
    edit_set_selection(field, {}, 1, 1);
    edit_update_caret(field, {});
    EXPECT_TRUE(plat::get_caret_pos(at));
    // Deactivating removes the caret even with an empty selection in view.
    edit_set_active(field, {}, false);
    EXPECT_FALSE(plat::get_caret_pos(at));
}

TEST_F(EditEditTest, ActivationSwitchesTheInputMethodInDoubleByteText)
{
    TextScope korean(949, "K");
    // Under code page 949 the result of winnls_enable_ime shows whether edit_set_active left the
    // input method on or off.
    edit_set_active(field, {}, true);
    EXPECT_TRUE(plat::winnls_enable_ime({}, true)) << "on while active";
    edit_set_active(field, {}, false);
    EXPECT_FALSE(plat::winnls_enable_ime({}, true)) << "off after";
}

TEST_F(EditEditTest, CopyAndPasteConvertLineEnds)
{
    set("one\rtwo");
    // 0-7 covers all of "one\rtwo". Copying writes each CR as CR LF, so 7 bytes become 8 on the
    // clipboard.
    select(0, 7, 0, 0);
    EXPECT_TRUE(edit_copy(field));
    EXPECT_EQ(get_clipboard(), "one\r\ntwo");
    select(1, 1, 1, 1);
    // An empty selection copies nothing: edit_copy returns false and the clipboard keeps the
    // earlier text.
    EXPECT_FALSE(edit_copy(field)) << "nothing to copy";
    EXPECT_EQ(get_clipboard(), "one\r\ntwo");

    // Pasting turns each CR LF pair into a CR and keeps a lone LF, so the 6 bytes "a\r\nb\nc"
    // become 5 in the field.
    put_clipboard("a\r\nb\nc");
    select(0, 7, 0, 0);
    EXPECT_TRUE(edit_paste(field));
    EXPECT_EQ(text(), "a\rb\nc") << "CR LF becomes CR, a lone LF stays";
    select(0, 3, 0, 0);
    EXPECT_TRUE(edit_copy(field));
    EXPECT_EQ(get_clipboard(), "a\r\nb");

    // Without text on the clipboard, or while someone else holds it open, nothing changes.
    ASSERT_TRUE(plat::open_clipboard(owner));
    plat::empty_clipboard();
    plat::close_clipboard();
    select(0, 3, 0, 0);
    EXPECT_FALSE(edit_paste(field));
    EXPECT_EQ(text(), "a\rb\nc");
    put_clipboard("zz");
    // While the clipboard is held open with a null owner, both paste and copy fail until it is
    // closed.
    ASSERT_TRUE(plat::open_clipboard({}));
    EXPECT_FALSE(edit_paste(field));
    EXPECT_FALSE(edit_copy(field));
    plat::close_clipboard();
    EXPECT_EQ(text(), "a\rb\nc");
}

TEST_F(EditEditTest, PasteFillsAFullFieldOnlyToItsLimitOnACharacterBoundary)
{
    TextScope korean(949, "K");
    set(std::string(32760, 'x'));
    select(32760, 32760, 0, 0);
    // Six bytes of room: the third syllable would need a seventh.
    put_clipboard("a\xB0\xA1\xB0\xA1\xB0\xA1");
    EXPECT_TRUE(edit_paste(field));
    // "a" and two syllables make 5 bytes. A third syllable would need 7, so it is dropped whole,
    // and the paste still reports success.
    EXPECT_EQ(text().substr(32760), "a\xB0\xA1\xB0\xA1");
}

TEST_F(EditEditTest, HitInformation)
{
    set("one two\rthree four five six seven");
    set_width(100);
    layout();
    // At width 100 the second paragraph wraps, which gives at least three lines.
    ASSERT_GE(edit_line_count(field), 3);
    auto at = [&](int32_t position) { return std::make_pair(caret_x(position) + 1, 0); };
    // Row: line and paragraph are the 1-based values edit_hit_info should return. A line of -1
    // stands for the wrapped line, computed from the layout. Rows that miss expect 0, 0 and an
    // empty word.
    struct Row {
        const char* name;
        int32_t position; // -1: right of the first line's end
        bool hit;
        int32_t line, paragraph;
        const char* word;
    };
    // Positions in "one two\rthree four five six seven": CR is at 7, "three" starts at 8, and
    // "six" spans 24 to 27, so 25 falls inside it.
    const Row rows[] = {
        { "first word", 1, true, 1, 1, "one" },
        { "on the blank", 3, true, 1, 1, " " },
        { "after the CR", 9, true, 2, 2, "three" },
        { "a wrapped line", 25, true, -1, 2, "six" },
        { "right of a line's end", -1, false, 0, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A position of -1 uses the end of "one two" at 7 and a click 30 pixels to its right.
        int32_t p = row.position < 0 ? 7 : row.position;
        int32_t x = row.position < 0 ? caret_x(7) + 30 : at(p).first;
        int32_t y = edit_line(field, edit_line_of_position(field, p)).top + 2;
        // Outputs start as junk so the test can see that edit_hit_info writes them even on a miss.
        int32_t line = 9, paragraph = 9;
        char word[410] = "junk";
        EXPECT_EQ(edit_hit_info(field, {}, x, y, &line, &paragraph, word, sizeof word), row.hit);
        // edit_line_of_position counts from 0 while the hit line counts from 1, hence the +1.
        int32_t wrapped = edit_line_of_position(field, p) + 1;
        EXPECT_EQ(line, row.line < 0 ? wrapped : row.line);
        if (row.line < 0) {
            EXPECT_GE(wrapped, 3);
        }
        EXPECT_EQ(paragraph, row.paragraph);
        EXPECT_STREQ(word, row.word);
    }
    int32_t line = 0, paragraph = 0;
    char word[8];
    // A click five pixels left of the display misses.
    EXPECT_FALSE(edit_hit_info(
        field, {}, kDisplay.left - 5, kDisplay.top + 2, &line, &paragraph, word, sizeof word));
}

TEST_F(EditEditTest, AHitWordKeepsAtMost409BytesOnACharacterBoundary)
{
    TextScope korean(949, "K");
    std::string syllables;
    for (int i = 0; i < 300; i++)
        syllables += "\xB0\xA1";
    set(syllables, { { 0, kKorean } });
    // A width of 30000 keeps all 600 bytes on one line.
    set_width(30000);
    edit_set_display_rect(field, Rect { kDisplay.left, kDisplay.top, 30000, kDisplay.bottom });
    layout();
    int32_t line = 0, paragraph = 0;
    char word[410];
    ASSERT_TRUE(edit_hit_info(field, {}, caret_x(3) + 1, edit_line(field, 0).top + 2, &line,
        &paragraph, word, sizeof word));
    // The word may keep at most 409 bytes. Byte 409 would split the 205th syllable, so 204 whole
    // syllables, 408 bytes, stay before the NUL.
    EXPECT_EQ(std::string(word).size(), 408u) << "whole characters";
}

} // namespace
} // namespace edittest
