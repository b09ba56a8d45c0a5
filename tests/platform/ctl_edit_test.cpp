/*
 * Tests a single-line edit control through messages, simulated keys and mouse input, the
 * clipboard, and the pure scroll function edit_scroll_to_caret. The fixture's make_edit creates
 * the field with id 50, focuses it and drains pending notes, so each test sees only the notes its
 * own actions cause. Table-driven tests build a fresh field for each row and destroy it
 * afterwards. Tests that switch the active code page also check two-byte characters, and the
 * position tests compare the field's reported positions with widths measured prefix by prefix in
 * the field's own font.
 */
#include "control_test_support.h"
#include "platform/controls/ctl_edit.h"
#include "platform/text/text.h"
#include "platform/window/message.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace wintest;

class EditTest : public ControlTest {
protected:
    WindowHandle edit;

    // Every note in this file begins with the id 50 given here; taking the notes at the end drops
    // those caused by creating and focusing the field.
    WindowHandle make_edit(uint32_t style = 0, const char* text = "")
    {
        edit = control(
            kEditClass, text, WS_BORDER | ES_AUTOHSCROLL | style, Rect { 10, 10, 210, 34 }, 50);
        set_focus(edit);
        take_notes();
        return edit;
    }
    // EM_GETSEL writes the start and end through the two pointers passed as the message
    // parameters.
    std::pair<uint32_t, uint32_t> selection()
    {
        uint32_t start = 0;
        uint32_t end = 0;
        send_message(
            edit, EM_GETSEL, reinterpret_cast<WParam>(&start), reinterpret_cast<LParam>(&end));
        return { start, end };
    }
    // Stores the text with its terminating zero in a moveable block as CF_TEXT, opening the
    // clipboard against the host and closing it again so the field can open it itself.
    void put_on_clipboard(const char* text)
    {
        open_clipboard(host);
        empty_clipboard();
        GlobalHandle block = global_alloc(GMEM_MOVEABLE, strlen(text) + 1);
        std::memcpy(global_lock(block), text, strlen(text) + 1);
        global_unlock(block);
        set_clipboard_data(CF_TEXT, block);
        close_clipboard();
    }
    // Gives an empty string when there is no CF_TEXT block to lock.
    std::string clipboard()
    {
        open_clipboard(host);
        const char* bytes = static_cast<const char*>(global_lock(get_clipboard_data(CF_TEXT)));
        std::string text = bytes ? bytes : "";
        global_unlock(get_clipboard_data(CF_TEXT));
        close_clipboard();
        return text;
    }
};

// One keystroke case: the field starts with text and selection start..end, gets keys, and must end
// with text after and selection after_start..after_end.
struct KeyCase {
    const char* name;
    const char* text;
    uint32_t start, end; // the selection before (the caret is at end)
    const char* keys; // one key combination, or a text to type after '='
    const char* after;
    uint32_t after_start, after_end;
};

// In the first row "hello" is selected and "bye" is typed over it, leaving "bye world" with the
// caret after the three typed bytes, at 3.
static const KeyCase kKeyCases[] = {
    { "typing replaces the selection", "hello world", 0, 5, "=bye", "bye world", 3, 3 },
    { "backspace deletes before the caret", "abc", 2, 2, "Backspace", "ac", 1, 1 },
    { "backspace at the start does nothing", "abc", 0, 0, "Backspace", "abc", 0, 0 },
    { "delete deletes after the caret", "abc", 1, 1, "Delete", "ac", 1, 1 },
    { "delete at the end does nothing", "abc", 3, 3, "Delete", "abc", 3, 3 },
    { "delete removes the selection", "abcdef", 1, 4, "Delete", "aef", 1, 1 },
    { "left collapses a selection to its start", "abcdef", 1, 4, "Left", "abcdef", 1, 1 },
    { "right collapses a selection to its end", "abcdef", 1, 4, "Right", "abcdef", 4, 4 },
    { "shift+right extends", "abcdef", 2, 2, "Shift+Right", "abcdef", 2, 3 },
    { "shift+left from the anchor selects back", "abcdef", 2, 2, "Shift+Left", "abcdef", 1, 2 },
    { "ctrl+right goes to the next word", "one two three", 1, 1, "Ctrl+Right", "one two three", 4,
        4 },
    { "ctrl+left goes to the word start", "one two three", 9, 9, "Ctrl+Left", "one two three", 8,
        8 },
    { "shift+end selects to the end", "abcdef", 2, 2, "Shift+End", "abcdef", 2, 6 },
    { "home goes to the start", "abcdef", 4, 4, "Home", "abcdef", 0, 0 },
    { "ctrl+a selects all", "abcdef", 2, 2, "Ctrl+A", "abcdef", 0, 6 },
    { "enter and tab are not text", "ab", 2, 2, "=\t", "ab", 2, 2 },
};

TEST_F(EditTest, KeysEditAndMoveAsInAnyField)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        make_edit(0, c.text);
        // EM_SETSEL takes the start and end directly as its two parameters.
        send_message(edit, EM_SETSEL, c.start, c.end);
        if (c.keys[0] == '=')
            type(c.keys + 1);
        else
            press(c.keys);
        EXPECT_EQ(text_of(edit), c.after);
        EXPECT_EQ(selection(), std::make_pair(c.after_start, c.after_end));
        // Destroying the field keeps each case from inheriting the text, selection or undo state
        // of the previous one.
        destroy_window(edit);
    }
}

TEST_F(EditTest, EachChangeIsAnnouncedUpdateFirst)
{
    make_edit();
    type("ab");
    // Each typed character gives two notes in the same order; setting the text from the program
    // gives one such pair.
    EXPECT_EQ(
        take_notes(), (std::vector<std::string> { "50 1024", "50 768", "50 1024", "50 768" }));
    set_window_text(edit, "new");
    EXPECT_EQ(take_notes(), (std::vector<std::string> { "50 1024", "50 768" }));
    EXPECT_EQ(send_message(edit, EM_GETMODIFY, 0, 0), 0); // text set by the program is not a change
    press("Left"); // moving changes nothing
    EXPECT_TRUE(take_notes().empty());
}

TEST_F(EditTest, TheLimitStopsTypingAndSaysSo)
{
    make_edit();
    EXPECT_EQ(send_message(edit, EM_GETLIMITTEXT, 0, 0), 32767); // a new field's
    send_message(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(
        send_message(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE); // 0 is no limit, not the first one
    // With a limit of 3 the fourth typed byte is refused, and the limit note is the last to
    // arrive.
    send_message(edit, EM_LIMITTEXT, 3, 0);
    type("abcd");
    EXPECT_EQ(text_of(edit), "abc");
    std::vector<std::string> seen_notes = take_notes();
    EXPECT_EQ(seen_notes.back(), "50 1281"); // EN_MAXTEXT
    EXPECT_EQ(send_message(edit, EM_GETLIMITTEXT, 0, 0), 3);
    put_on_clipboard("xyz");
    send_message(edit, EM_SETSEL, 1, 1);
    // Pasting into a full field adds nothing, even in the middle of the text.
    send_message(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(text_of(edit), "abc");
}

TEST_F(EditTest, UndoTakesBackTheLastChangeAndRedoesIt)
{
    make_edit(0, "start");
    send_message(edit, EM_SETSEL, 5, 5);
    // A new field has nothing to undo.
    EXPECT_EQ(send_message(edit, EM_CANUNDO, 0, 0), 0);
    type(" more");
    press("Ctrl+Z");
    EXPECT_EQ(text_of(edit), "start"); // the typing was one change
    // A second Ctrl+Z undoes the undo, putting the typed text back.
    press("Ctrl+Z");
    EXPECT_EQ(text_of(edit), "start more");
    send_message(edit, EM_EMPTYUNDOBUFFER, 0, 0);
    EXPECT_EQ(send_message(edit, EM_CANUNDO, 0, 0), 0);
}

TEST_F(EditTest, CutCopyAndPasteGoThroughTheClipboard)
{
    make_edit(0, "one two");
    send_message(edit, EM_SETSEL, 0, 3);
    press("Ctrl+C");
    EXPECT_EQ(clipboard(), "one");
    press("Ctrl+X");
    EXPECT_EQ(text_of(edit), " two");
    press("End");
    put_on_clipboard(" three\r\nfour");
    press("Ctrl+V");
    EXPECT_EQ(text_of(edit), " two three"); // a single line takes the first line only
    send_message(edit, EM_SETSEL, 0, 1);
    // Shift+Delete cuts the selected blank, as the clipboard and the text below show.
    press("Shift+Delete");
    EXPECT_EQ(clipboard(), " ");
    EXPECT_EQ(text_of(edit), "two three");
}

TEST_F(EditTest, PasswordsShowStarsAndNeverLeaveForTheClipboard)
{
    make_edit(ES_PASSWORD, "secret");
    EXPECT_EQ(send_message(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
    put_on_clipboard("before");
    // An end of -1 selects to the end of the text.
    send_message(edit, EM_SETSEL, 0, -1);
    press("Ctrl+C");
    EXPECT_EQ(clipboard(), "before");
    EXPECT_EQ(text_of(edit), "secret");
    // Clearing the password character with 0 also removes ES_PASSWORD from the style.
    send_message(edit, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_FALSE(get_window_long(edit, GWL_STYLE) & ES_PASSWORD);
    // A double-byte character shows one star, not one for each byte.
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    // The reference field holds two stars: the position after both must equal the position after
    // the two-byte character and the x in the password field.
    WindowHandle stars = control(kEditClass, "**", WS_BORDER, Rect { 10, 40, 210, 64 }, 51);
    destroy_window(edit);
    make_edit(ES_PASSWORD, "\xC7\xD1x");
    // Byte 3 is past both characters of the password text; offset 2 is past both stars.
    EXPECT_EQ(send_message(edit, EM_POSFROMCHAR, 3, 0), send_message(stars, EM_POSFROMCHAR, 2, 0));
}

struct StyleCase {
    const char* name;
    uint32_t style;
    const char* typed;
    const char* result;
};

static const StyleCase kStyleCases[] = {
    { "read-only takes nothing", ES_READONLY, "abc", "" },
    { "numbers only", ES_NUMBER, "a1b2", "12" },
    { "upper case", ES_UPPERCASE, "Mixed", "MIXED" },
    { "lower case", ES_LOWERCASE, "Mixed", "mixed" },
};

TEST_F(EditTest, StylesFilterWhatIsTyped)
{
    for (const StyleCase& c : kStyleCases) {
        SCOPED_TRACE(c.name);
        make_edit(c.style);
        type(c.typed);
        EXPECT_EQ(text_of(edit), c.result);
        destroy_window(edit);
    }
}

TEST_F(EditTest, DoubleByteCharactersArriveWholeAndStayWhole)
{
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    make_edit();
    input_char(0xC7); // 한, as two character messages
    // The lead byte alone is held back until its trail byte arrives, so nothing shows yet.
    pump();
    EXPECT_EQ(text_of(edit), "");
    input_char(0xD1);
    input_char('x');
    pump();
    EXPECT_EQ(text_of(edit), "\xC7\xD1x");
    press("Home");
    press("Shift+Right");
    // Shift+Right from the start takes both bytes of the first character at once.
    EXPECT_EQ(selection(), std::make_pair(0u, 2u));
    send_message(edit, EM_SETSEL, 1, 1); // inside the character: it goes to its start
    EXPECT_EQ(selection(), std::make_pair(0u, 0u));
    press("Delete");
    // Delete at 0 removes both bytes of the character and leaves only the x.
    EXPECT_EQ(text_of(edit), "x");
}

TEST_F(EditTest, ANumberFieldTurnsAwayDoubleByteCharacters)
{
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    make_edit(ES_NUMBER);
    // The two bytes of one character arrive between the digits, and the whole character is
    // refused, not just its lead byte.
    for (uint8_t byte : { uint8_t('1'), uint8_t(0xC7), uint8_t(0xD1), uint8_t('2') })
        input_char(byte);
    pump();
    EXPECT_EQ(text_of(edit), "12");
}

TEST_F(EditTest, ANewFontMovesTheFocusNowhere)
{
    make_edit(0, "text");
    // The last parameter, 1, asks for a redraw with the new font.
    send_message(edit, WM_SETFONT, WParam(get_stock_object(SYSTEM_FONT).id), 1);
    pump();
    EXPECT_TRUE(take_notes().empty()); // a dialog checking its fields on EN_KILLFOCUS hears nothing
    EXPECT_EQ(get_focus(), edit);
    send_message(edit, EM_SETSEL, 2, 2);
    pump();
    // A collapsed selection in the focused field shows the caret again after the font change.
    EXPECT_TRUE(caret_is_drawn());
}

TEST_F(EditTest, TheMousePlacesTheCaretAndSelectsWords)
{
    make_edit(0, "alpha beta gamma");
    // A click at x 1 lands before the first character.
    click(edit, 1, 10);
    EXPECT_EQ(selection(), std::make_pair(0u, 0u));
    // The clock advance keeps the next press apart in time from the last click.
    clock_advance(1000);
    // Character 7 is inside "beta", which spans 6..10; the double click selects that word without
    // the blank after it.
    int32_t beta_x = get_x_lparam(send_message(edit, EM_POSFROMCHAR, 7, 0));
    click(edit, beta_x, 10, true);
    EXPECT_EQ(selection(), std::make_pair(6u, 10u));
    clock_advance(1000);
    // Character 16 is the end of the text, so dragging from x 1 to there selects all of it.
    int32_t end_x = get_x_lparam(send_message(edit, EM_POSFROMCHAR, 16, 0));
    mouse_down(edit, 1, 10);
    mouse_move(edit, end_x, 10);
    mouse_up(edit, end_x, 10);
    EXPECT_EQ(selection(), std::make_pair(0u, 16u));
    EXPECT_EQ(
        uint32_t(loword(send_message(edit, EM_CHARFROMPOS, 0, make_lparam(uint32_t(beta_x), 5)))),
        7u);
}

TEST_F(EditTest, TheFocusBringsTheCaretAndTheSelectionShows)
{
    make_edit(0, "text");
    // Counts highlight-coloured pixels in row 8 across the first 40 client pixels, where the
    // selected text is drawn.
    auto highlighted = [&] {
        int count = 0;
        for (int32_t x = 0; x < 40; x++)
            count += client_pixel(edit, x, 8) == sys_pixel(COLOR_HIGHLIGHT);
        return count;
    };
    send_message(edit, EM_SETSEL, 0, 4);
    pump();
    EXPECT_GT(highlighted(), 5);
    // Moving the focus away hides both selection and caret and gives one note; returning it gives
    // one different note.
    set_focus(host);
    pump();
    EXPECT_EQ(highlighted(), 0); // hidden without the focus
    EXPECT_FALSE(caret_is_drawn());
    EXPECT_EQ(take_notes(), std::vector<std::string> { "50 512" });
    set_focus(edit);
    pump();
    EXPECT_EQ(take_notes(), std::vector<std::string> { "50 256" });
    send_message(edit, EM_SETSEL, 2, 2);
    pump();
    EXPECT_TRUE(caret_is_drawn());
}

TEST_F(EditTest, LongTextScrollsToKeepTheCaretInView)
{
    make_edit(0, "");
    std::string text(200, 'w');
    type(text);
    // The caret after the 200th character must lie inside the client area, so the line has
    // scrolled left.
    int32_t caret_x = get_x_lparam(send_message(edit, EM_POSFROMCHAR, 200, 0));
    Rect client;
    get_client_rect(edit, client);
    EXPECT_GE(caret_x, 0);
    EXPECT_LT(caret_x, client.right);
    press("Home");
    // Home scrolls back to the start, which sits at x 1.
    EXPECT_EQ(get_x_lparam(send_message(edit, EM_POSFROMCHAR, 0, 0)), 1);
}

// The sideways scroll of any one-line field, in pixels of its line.
TEST(EditScroll, TheCaretAndTheSyllableAfterItStayInView)
{
    // Each row gives the current scroll, the caret's x in the line, the width of the syllable
    // being composed after the caret, the line's width and the view's width, all in pixels.
    static const struct {
        const char* name;
        int32_t scroll, caret_x, span, line_width, view;
        int32_t expected;
    } kCases[] = {
        { "a line that fits stays put", 0, 50, 0, 80, 100, 0 },
        { "a caret inside the view keeps it", 40, 120, 0, 300, 100, 40 },
        { "past the right edge: a third further", 0, 150, 0, 300, 100, 83 },
        { "at the end of the line: no gap after it", 0, 150, 0, 150, 100, 50 },
        { "past the left edge: a third back", 200, 150, 0, 400, 100, 117 },
        { "near the start: back to the start", 50, 20, 0, 400, 100, 0 },
        { "a shorter line brings its beginning back", 100, 120, 0, 120, 100, 20 },
        { "the syllable composed after the caret shows", 0, 90, 20, 110, 100, 10 },
        { "a syllable wider than the view: the caret at the left edge", 0, 150, 300, 450, 100,
            150 },
        { "a view of no width still holds the caret", 0, 10, 0, 10, 0, 9 },
    };
    // With caret 150 past a 100-pixel view, scroll 83 puts the caret 67 pixels in, about a third
    // of the view short of the right edge; from 200 back, 117 puts it 33 in; at the line's end 150
    // − 100 gives 50; a 20-pixel syllable after caret 90 needs 10.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        int32_t scroll = edit_scroll_to_caret(c.scroll, c.caret_x, c.span, c.line_width, c.view);
        EXPECT_EQ(scroll, c.expected);
        // In every row the caret ends up within the view, where a view of no width counts as one
        // pixel, so caret 10 gives 9.
        EXPECT_LE(scroll, c.caret_x);
        EXPECT_LE(c.caret_x, scroll + std::max(1, c.view));
    }
}

TEST_F(EditTest, EveryWayTheCaretMovesKeepsItInView)
{
    make_edit(0, "");
    type(std::string(120, 'w'));
    Rect client;
    get_client_rect(edit, client);
    auto caret_shows = [&] {
        Point caret;
        get_caret_pos(caret);
        return caret.x >= 0 && caret.x < client.right;
    };
    EXPECT_TRUE(caret_shows()) << "typing";
    press("Home");
    EXPECT_TRUE(caret_shows()) << "Home";
    EXPECT_EQ(get_x_lparam(send_message(edit, EM_POSFROMCHAR, 0, 0)), 1);
    press("End");
    EXPECT_TRUE(caret_shows()) << "End";
    // Sixty presses of Left from the end of 120 characters leave the caret at 60.
    for (int i = 0; i < 60; i++)
        press("Left");
    EXPECT_TRUE(caret_shows()) << "Left";
    press("Shift+Home");
    EXPECT_TRUE(caret_shows()) << "a selection";
    EXPECT_EQ(selection(), (std::pair<uint32_t, uint32_t> { 0, 60 }));
    press("End");
    // Thirty Backspaces from the end leave 90 characters, so 90 is now the end of the line.
    for (int i = 0; i < 30; i++)
        press("Backspace");
    EXPECT_TRUE(caret_shows()) << "Backspace";
    EXPECT_EQ(get_x_lparam(send_message(edit, EM_POSFROMCHAR, 90, 0)), client.right - 2)
        << "the end of a shorter line at the right edge";
}

// The field's text in the active code page: UTF-8 letters then raw bytes (a lone lead byte).
static std::string field_text(const char* utf8, int repeat, const char* raw)
{
    // The UTF-8 is converted to the active code page once, then repeated.
    std::string one = utf8_to_code_page(get_active_code_page(), utf8);
    std::string text;
    for (int i = 0; i < repeat; i++)
        text += one;
    return text + raw;
}

// The start of every character of the text, and its end.
static std::vector<uint32_t> character_starts(const std::string& text)
{
    std::vector<uint32_t> starts;
    for (size_t at = 0;;
         at += is_dbcs_lead_byte(uint8_t(text[at])) && at + 1 < text.size() ? 2 : 1) {
        starts.push_back(uint32_t(at));
        // The end is pushed before returning, so the last entry is always text.size() and an empty
        // text gives just 0.
        if (at >= text.size())
            return starts;
    }
}

// Where each character boundary of the field shows, without the scroll: every prefix measured
// from the start of the line on its own, the slow way the fast one must agree with.
static std::vector<std::pair<uint32_t, int32_t>> widths_one_by_one(
    WindowHandle edit, const std::string& text)
{
    // A password character of 0 means the text is shown as it is.
    char password = char(send_message(edit, EM_GETPASSWORDCHAR, 0, 0));
    std::vector<uint32_t> starts = character_starts(text);
    // The stars number one per character: the starts minus the trailing end entry.
    std::string shown = password ? std::string(starts.size() - 1, password) : text;
    DcHandle dc = get_dc(edit);
    // The field's own font is selected so the widths match what the field draws.
    GdiObject old_font = controls_select_font(edit, dc);
    std::vector<std::pair<uint32_t, int32_t>> out;
    for (size_t count = 0; count < starts.size(); count++) {
        Size size;
        // With stars the prefix is count characters long; otherwise it runs to the byte where
        // character count starts.
        get_text_extent_point32(dc, shown.c_str(), int(password ? count : starts[count]), size);
        out.push_back({ starts[count], size.cx });
    }
    // The previous font goes back into the DC before the DC is released.
    select_object(dc, old_font);
    release_dc(edit, dc);
    return out;
}

// The boundary nearest to x (the first of two as near), the line starting at origin.
static uint32_t nearest(
    const std::vector<std::pair<uint32_t, int32_t>>& widths, int32_t origin, int32_t x)
{
    uint32_t best = 0;
    int32_t best_distance = INT32_MAX;
    for (const auto& [at, width] : widths) {
        // The strict comparison keeps the earlier of two equally near boundaries: with widths 0
        // and 10 from origin 0, x 5 gives the boundary at 0.
        if (std::abs(origin + width - x) < best_distance) {
            best = at;
            best_distance = std::abs(origin + width - x);
        }
    }
    return best;
}

struct PositionCase {
    const char* name;
    uint32_t code_page;
    const char* utf8; // repeated
    int repeat;
    const char* raw; // bytes after it
    uint8_t password;
    uint32_t caret; // set first, so that the line scrolls
};

// Larger than the length of any text here, so a caret set to it lands at the end of the text.
constexpr uint32_t kEnd = 0x7FFF;

static const PositionCase kPositionCases[] = {
    { "latin", CP_WESTERN, "The quick brown fox, 0123! ", 12, "", 0, 0 },
    { "latin scrolled to the end", CP_WESTERN, "Wide MW and thin il. ", 14, "", 0, kEnd },
    { "korean", CP_KOREAN, "다람쥐 헌 쳇바퀴에 타고파 ", 8, "", 0, 0 },
    { "korean scrolled to the middle", CP_KOREAN, "한글입력기", 40, "", 0, 101 },
    { "mixed with a lone lead byte at the end", CP_KOREAN, "Ann 안녕 x1 가나다abc ", 9, "\xB0", 0,
        kEnd },
    { "a lead byte before a blank pairs with it", CP_KOREAN, "ab", 1, "\xB0 cd \xB0 ef", 0, 0 },
    { "stars over korean", CP_KOREAN, "비밀 번호 pass", 10, "", '*', kEnd },
    { "a lead byte as the password character", CP_KOREAN, "가나다abc", 12, "", 0xB0, 0 },
    { "letters as trail bytes", CP_KOREAN, "갂a갃B 가", 20, "", 0, kEnd },
    { "shorter than the field, a lone lead byte last", CP_KOREAN, "가a", 2, "\xB0", 0, 0 },
    { "control characters among letters", CP_WESTERN, "a\x01\x02\x03 b\t", 30, "", 0, 100 },
    { "runs of lead bytes before letters", CP_KOREAN, "x", 1,
        "\xB0\xB0\xB0"
        "A\xB0\xB0"
        "A y\xB0\xB0\xB0\xB0 z",
        0, 0 },
};

TEST_F(EditTest, PositionsAreThoseOfMeasuringEachPrefix)
{
    for (const PositionCase& c : kPositionCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_active_code_page(c.code_page));
        std::string text = field_text(c.utf8, c.repeat, c.raw);
        make_edit(0, text.c_str());
        send_message(edit, EM_SETPASSWORDCHAR, c.password, 0);
        send_message(edit, EM_SETSEL, c.caret, c.caret);
        // From the text set: reading it back drops a lone lead byte at the end.
        std::vector<std::pair<uint32_t, int32_t>> widths = widths_one_by_one(edit, text);
        // The x of character 0 is the line's origin; it is negative once the line has scrolled
        // left.
        int32_t origin = get_x_lparam(send_message(edit, EM_POSFROMCHAR, 0, 0));
        if (c.caret != 0) {
            EXPECT_LT(origin, 0); // scrolled
        }
        // Each boundary must show at the origin plus the width of its prefix.
        for (const auto& [at, width] : widths)
            ASSERT_EQ(get_x_lparam(send_message(edit, EM_POSFROMCHAR, at, 0)), origin + width)
                << at;
        Rect client;
        get_client_rect(edit, client);
        // The probe runs 12 pixels past each side, so positions outside the client area also map
        // to the nearest boundary.
        for (int32_t x = -12; x < client.right + 12; x++) {
            uint32_t at
                = loword(send_message(edit, EM_CHARFROMPOS, 0, make_lparam(uint32_t(x), 5)));
            ASSERT_EQ(at, nearest(widths, origin, x)) << x;
        }
        // Clicks and drags, each from where the line stands after the last.
        for (int32_t x = 0; x < client.right; x += 13) {
            clock_advance(1000);
            int32_t from_x = client.right - 1 - x;
            uint32_t from
                = nearest(widths, get_x_lparam(send_message(edit, EM_POSFROMCHAR, 0, 0)), from_x);
            mouse_down(edit, from_x, 10);
            EXPECT_EQ(selection(), std::make_pair(from, from)) << from_x;
            uint32_t to
                = nearest(widths, get_x_lparam(send_message(edit, EM_POSFROMCHAR, 0, 0)), x);
            mouse_move(edit, x, 10);
            mouse_up(edit, x, 10);
            // The selection is ordered whichever way the drag went.
            EXPECT_EQ(selection(), std::make_pair(std::min(from, to), std::max(from, to))) << x;
        }
        destroy_window(edit);
        // The code page is reset so the next case starts only from its own.
        codepage_reset();
    }
}

// A selection set inside a character goes to its start, and Left steps back a whole one,
// wherever the last single-byte character before it is.
TEST_F(EditTest, EveryPlaceInsideACharacterMeansItsStart)
{
    for (const PositionCase& c : kPositionCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_active_code_page(c.code_page));
        std::string text = field_text(c.utf8, c.repeat, c.raw);
        make_edit(0, text.c_str());
        send_message(edit, EM_SETPASSWORDCHAR, c.password, 0);
        std::vector<uint32_t> starts = character_starts(text);
        // at runs one past the end, so offsets beyond the text are checked too.
        for (uint32_t at = 0; at <= text.size() + 1; at++) {
            // Gives the last start not above at: with starts 0, 2, 3 and at 1, upper_bound finds 2
            // and the one before it is 0; offsets past the text clamp to its end.
            uint32_t start = *std::prev(std::upper_bound(
                starts.begin(), starts.end(), std::min(at, uint32_t(text.size()))));
            send_message(edit, EM_SETSEL, at, at);
            ASSERT_EQ(selection(), std::make_pair(start, start)) << at;
        }
        for (size_t k = 1; k < starts.size(); k++) {
            send_message(edit, EM_SETSEL, starts[k], starts[k]);
            // The key message is sent directly: Left from each character start must land on the
            // previous start.
            send_message(edit, WM_KEYDOWN, VK_LEFT, 0);
            ASSERT_EQ(selection(), std::make_pair(starts[k - 1], starts[k - 1])) << starts[k];
        }
        destroy_window(edit);
        codepage_reset();
    }
}

struct WordCase {
    const char* name;
    const char* text; // in code page 949
    uint32_t at; // the caret for Ctrl+Left, the character double-clicked
    bool double_click;
    uint32_t start, end;
};

// Expected start and end are byte offsets; the Ctrl+Left rows expect a collapsed selection.
static const WordCase kWordCases[] = {
    { "ctrl+left over korean", "\xC7\xD1\xB1\xDB \xB4\xDC\xBE\xEE\xC0\xD4\xB4\xCF\xB4\xD9", 15,
        false, 5, 5 },
    { "ctrl+left over blanks", "\xC7\xD1\xB1\xDB  x", 6, false, 0, 0 },
    { "ctrl+left stops after a lead byte's blank", "ab \xB0 cd", 7, false, 5, 5 },
    { "ctrl+left from inside that pair", "ab \xB0 cd", 5, false, 3, 3 },
    { "double click selects a korean word", "\xC7\xD1 \xB4\xDC\xBE\xEE\xC0\xD4 x", 5, true, 3, 9 },
    { "double click on the first word", "\xB4\xDC\xBE\xEE abc", 2, true, 0, 4 },
};

TEST_F(EditTest, WordsEndAtBlanksAndNeverSplitACharacter)
{
    ASSERT_TRUE(set_active_code_page(CP_KOREAN));
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.name);
        make_edit(0, c.text);
        if (c.double_click) {
            clock_advance(1000);
            int32_t x = get_x_lparam(send_message(edit, EM_POSFROMCHAR, c.at, 0));
            // x + 1 puts the double click just inside the character at `at` rather than on its
            // left boundary.
            click(edit, x + 1, 10, true);
        } else {
            send_message(edit, EM_SETSEL, c.at, c.at);
            press("Ctrl+Left");
        }
        EXPECT_EQ(selection(), std::make_pair(c.start, c.end));
        destroy_window(edit);
    }
}

// The parent may destroy the field while it hears of it: the field touches nothing of itself after.
enum class EditAct { type, press, replace, set_text, enter, leave };

// One notification per row: destroy_on is set to its code, then act is what sets that notification
// off.
struct EditDestroyCase {
    const char* name;
    int code;
    EditAct act;
    const char* text;
};

static const EditDestroyCase kEditDestroyCases[] = {
    { "update", EN_UPDATE, EditAct::type, "a" },
    { "change", EN_CHANGE, EditAct::type, "a" },
    { "limit", EN_MAXTEXT, EditAct::type, "abcdef" },
    { "cut", EN_CHANGE, EditAct::press, "Ctrl+X" },
    { "undo", EN_CHANGE, EditAct::press, "Ctrl+Z" },
    { "replace", EN_CHANGE, EditAct::replace, "new" },
    { "set text", EN_CHANGE, EditAct::set_text, "other" },
    { "focus", EN_SETFOCUS, EditAct::enter, nullptr },
    { "focus lost", EN_KILLFOCUS, EditAct::leave, nullptr },
};

TEST_F(EditTest, AFieldDestroyedByItsParentWhileTellingIsLeftAlone)
{
    for (const EditDestroyCase& c : kEditDestroyCases) {
        SCOPED_TRACE(c.name);
        // With limit 5, typing x over the selected "te" leaves "xxt" and an undo step, and the
        // first character is then selected, so cut, undo and replace each have something to act
        // on; typing "abcdef" over one of three bytes fills the field after three.
        make_edit(0, "text");
        send_message(edit, EM_LIMITTEXT, 5, 0);
        send_message(edit, EM_SETSEL, 0, 2);
        type("x");
        send_message(edit, EM_SETSEL, 0, 1);
        // Names the notification on which the field is to be destroyed while it is still telling
        // its parent.
        destroy_on = c.code;
        switch (c.act) {
        case EditAct::type: type(c.text); break;
        case EditAct::press: press(c.text); break;
        case EditAct::replace:
            send_message(edit, EM_REPLACESEL, 1, reinterpret_cast<LParam>(c.text));
            break;
        case EditAct::set_text: set_window_text(edit, c.text); break;
        // The focus leaves and comes back, so the field announces getting the focus anew.
        case EditAct::enter:
            set_focus(host);
            set_focus(edit);
            break;
        case EditAct::leave: set_focus(host); break;
        }
        pump();
        // -1 turns destruction off before the next case builds its field.
        destroy_on = -1;
        EXPECT_FALSE(is_window(edit));
    }
}

} // namespace
