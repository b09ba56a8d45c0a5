/*
 * Tests the answer-line edit control, used for game answers and a dialog name field. It keeps its
 * text as Johab codes and composes Hangul from keys through the platform IME. It posts commands to
 * its parent for Enter, Esc, a blank, a full line and lost focus, and it scrolls a long line so
 * the caret stays in the field. The AnswerLine fixture makes a focused control with id 1001. Its
 * helpers send keys and read the text back as CP949, so expectations are written as CP949 bytes. A
 * pure game_edit_view test checks the scrolling arithmetic, and the last tests drive the about box
 * through a script.
 */
#include "platform/controls/ctl_static.h"
#include "platform/window/caret.h"
#include "platform/window/message.h"
#include "platform/window/timer.h"
#include "tutor_window_test.h"
#include "typing/controls/game_edit.h"
#include "typing/data/johab.h"
#include "typing/dialogs/options_dialog.h"

#include <cctype>

namespace {

class AnswerLine : public TutorWindowTest {
protected:
    plat::WindowHandle edit;

    void SetUp() override
    {
        TutorWindowTest::SetUp();
        edit = plat::create_window_ex(0, kGameEditClass, "", plat::WS_CHILD | plat::WS_VISIBLE, 264,
            428, 110, 29, host, 1001, {}, nullptr);
        ASSERT_TRUE(edit);
        plat::set_focus(edit);
        run_for(0);
    }
    // The window text is Johab; converting it to CP949 lets expectations use CP949 bytes.
    std::string text_cp949()
    {
        char buffer[300] = {};
        plat::get_window_text(edit, buffer, sizeof buffer);
        return johab_to_wansung(buffer);
    }
    void type(const char* input) // '\x01' is Backspace, '\x02' composes 김
    {
        // Each input is handled with run_for(0) before the next, so composition and commands
        // arrive in typing order.
        for (const char* p = input; *p; ++p) {
            if (*p == '\x01') {
                plat::input_key(plat::VK_BACK, true);
                plat::input_key(plat::VK_BACK, false);
            } else if (*p == '\x02') {
                plat::ime_compose_text("\xEA\xB9\x80");
            } else {
                // Only CR and 27 become key presses; every other byte goes in as a character.
                uint32_t vk = *p == '\r' ? uint32_t(plat::VK_RETURN)
                    : *p == 27           ? uint32_t(plat::VK_ESCAPE)
                                         : 0u;
                if (vk) {
                    plat::input_key(vk, true);
                    plat::input_key(vk, false);
                } else {
                    plat::input_char(uint8_t(*p));
                }
            }
            run_for(0);
        }
    }
};

TEST_F(AnswerLine, KeysAndCompositionMakeTheAnswer)
{
    static const struct {
        const char* name;
        const char* input;
        std::string text;
        std::vector<std::string> posted;
    } kCases[] = {
        { "letters", "ab", "ab", {} },
        { "backspace", "ab\x01", "a", {} },
        { "backspace on nothing", "\x01", "", {} },
        { "a composed syllable", "\x02", "\xB1\xE8", {} },
        { "syllable then letter", "\x02x", "\xB1\xE8x", {} },
        { "Enter", "a\r", "a", { "1 0" } },
        { "Esc", "\x1b", "", { "2 0" } },
        { "a blank is an answer", "a ", "a", { "1001 1" } },
    };
    // Each row starts from a cleared line and an empty command list. Enter and Esc post ids 1 and
    // 2 with code 0. A blank posts 1001 with code 1 and is not added to the text.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        plat::send_message(edit, kMsgGameEditClear, 0, 0);
        commands.clear();
        type(row.input);
        EXPECT_EQ(text_cp949(), row.text);
        EXPECT_EQ(commands, row.posted);
    }
}

// r l a leaves 김 being composed; the text is then replaced and d u d g m l typed.
TEST_F(AnswerLine, ReplacingTheTextEndsTheSyllableBeingComposedThere)
{
    // Letters are sent as upper-case virtual keys, so the IME composes them instead of taking them
    // as characters.
    auto keys = [](const char* letters) {
        for (const char* p = letters; *p; ++p) {
            plat::input_key(uint32_t(std::toupper(*p)), true);
            plat::input_key(uint32_t(std::toupper(*p)), false);
        }
    };
    static const struct {
        const char* name;
        uint32_t message;
    } kCases[] = { { "set", plat::WM_SETTEXT }, { "cleared", kMsgGameEditClear } };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        plat::send_message(edit, kMsgGameEditClear, 0, 0);
        keys("rla");
        run_for(0);
        ASSERT_EQ(text_cp949(), "\xB1\xE8"); // 김, still composing
        // Both an empty WM_SETTEXT and a clear must end the pending syllable; otherwise the next
        // keys would extend 김.
        plat::send_message(edit, row.message, 0, plat::LParam(""));
        keys("dudgml");
        run_for(0);
        EXPECT_EQ(text_cp949(), "\xBF\xB5\xC8\xF1"); // 영희 alone
    }
}

TEST_F(AnswerLine, TheLineHoldsAtMost128CodesAndTellsWhenFull)
{
    std::string letters(130, 'w');
    type(letters.c_str());
    // Of 130 keys, only 128 are kept, and the first command marks the full line with the same 1001
    // 1.
    EXPECT_EQ(text_cp949(), std::string(128, 'w'));
    EXPECT_EQ(commands.front(), "1001 1");
    plat::set_window_text(edit, std::string(200, 'q').c_str());
    // Setting the text is cut to 128 codes as well.
    EXPECT_EQ(text_cp949(), std::string(128, 'q'));
    char small[6];
    // A 6-byte buffer gets 5 characters plus the terminator, and the call returns 5.
    EXPECT_EQ(plat::get_window_text(edit, small, sizeof small), 5);
}

// What a field shows of a long line: the user dialog's name field is 100 wide, the game's answer
// line 110; the text starts one half cell (10) in, a byte is 10 wide, the caret 2. Past the
// right edge the line moves by whole characters and only as far as the caret needs.
TEST(AnswerLineView, TheCaretStaysInTheFieldAndTheFirstCharacterShowsWhole)
{
    // The caret sits at 10 + 10 * (shown bytes before it). The view moves right by whole
    // characters while that exceeds width - 10. For example, 9 letters at width 100 give 10 + 90 =
    // 100, so first becomes 1 and the caret is at 90. Korean: 5 syllables are 10 + 100 = 110;
    // dropping one 20-wide syllable gives 90. With 4 syllables and x, dropping one syllable leaves
    // 10 + 70 = 80. Backspace moves first back from 3 to 2 while the field can still be filled.
    static const struct {
        const char* name;
        int32_t width;
        const char* text; // CP949
        size_t caret; // in characters
        size_t first_before;
        size_t first;
        int32_t caret_x;
    } kCases[] = {
        { "empty", 100, "", 0, 0, 0, 10 },
        { "a short name", 100, "Kim", 3, 0, 0, 40 },
        { "eight letters fill the field", 100, "Christop", 8, 0, 0, 90 },
        { "the ninth moves the line one letter", 100, "Christoph", 9, 0, 1, 90 },
        { "a long name shows its end", 100, "Christopher", 11, 0, 3, 90 },
        { "Backspace brings the beginning back", 100, "Christophe", 10, 3, 2, 90 },
        { "the answer line is 10 wider", 110, "Christopher", 11, 0, 2, 100 },
        { "korean by whole syllables", 100, "\xB1\xE8\xBF\xB5\xC8\xF1\xC3\xB6\xBC\xF6", 5, 0, 1,
            90 }, // 김영희철수
        { "a syllable is never cut at the left edge", 100, "\xB1\xE8\xBF\xB5\xC8\xF1\xC3\xB6x", 5,
            0, 1, 80 }, // 김영희철x
        { "the caret at the start shows the start", 100, "Christopher", 0, 3, 0, 10 },
        { "a caret in view keeps the view", 100, "Christopher", 6, 3, 3, 40 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // CP949 goes to Johab and then to codes, so a Hangul syllable becomes one code that is 20
        // wide.
        std::vector<uint16_t> codes = dbcs_to_codes(wansung_to_johab(c.text));
        GameEditView view = game_edit_view(c.width, codes, c.caret, c.first_before);
        EXPECT_EQ(view.first, c.first);
        EXPECT_EQ(view.caret_x, c.caret_x);
    }
}

// Typed as the learner types, the last letters and the caret show in the name field.
TEST_F(AnswerLine, ALongNameScrollsInTheNameField)
{
    // A second control, 100 wide, with id 3203.
    plat::WindowHandle name = plat::create_window_ex(0, kGameEditClass, "",
        plat::WS_CHILD | plat::WS_VISIBLE, 402, 289, 100, 20, host, 3203, {}, nullptr);
    ASSERT_TRUE(name);
    plat::set_focus(name);
    run_for(0);
    auto caret = [] {
        plat::Point at;
        plat::get_caret_pos(at);
        return at.x;
    };
    auto pixels = [&] {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < 20; ++y) {
            for (int32_t x = 0; x < 100; ++x)
                out.push_back(window_pixel(name, x, y));
        }
        return out;
    };
    // Nine letters put the caret at 90, as in the view cases.
    for (const char* p = "Christoph"; *p; ++p)
        plat::input_char(uint8_t(*p));
    run_for(0);
    std::vector<uint32_t> before = pixels();
    EXPECT_EQ(caret(), 90);
    plat::input_char('e');
    plat::input_char('r');
    run_for(0);
    EXPECT_NE(pixels(), before);
    EXPECT_EQ(caret(), 90);
    for (char key : { 'R', 'L', 'A' }) { // 김, still being composed at the end of the line
        plat::input_key(uint32_t(key), true);
        plat::input_key(uint32_t(key), false);
    }
    run_for(0);
    char text[50] = {};
    plat::get_window_text(name, text, sizeof text);
    EXPECT_EQ(johab_to_wansung(text), "Christopher\xB1\xE8");
    EXPECT_EQ(caret(), 90);
    // The syllable occupies x 70 to 89, just before the caret at 90; a pixel equal to 0 counts as
    // ink.
    bool syllable_inked = false;
    for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 70; x < 90; ++x)
            syllable_inked = syllable_inked || window_pixel(name, x, y) == 0;
    }
    EXPECT_TRUE(syllable_inked) << "the syllable shows before the caret";
    // Replacing the text with a short one resets the view: 10 + 3 * 10 = 40.
    plat::set_window_text(name, "Lee");
    run_for(0);
    EXPECT_EQ(caret(), 40) << "a short text shows from its start";
    plat::get_window_text(name, text, sizeof text);
    EXPECT_STREQ(text, "Lee");
}

TEST_F(AnswerLine, LosingTheFocusTellsTheParent)
{
    // Moving the focus to the host must post 1001 with code 2.
    plat::set_focus(host);
    run_for(0);
    EXPECT_EQ(commands, (std::vector<std::string> { "1001 2" }));
}

TEST_F(AnswerLine, TheAboutBoxEndsOnItsButton)
{
    // Waits 50, then answers the box by pressing the button with the given caption.
    start_script("wait 50\nanswer \xED\x99\x95\xEC\x9D\xB8\n"); // 확인
    about_box_run(host);
    // The host must be enabled again once the modal box ends.
    EXPECT_TRUE(plat::is_window_enabled(host));
    // The run log must name the box's caption.
    std::vector<uint8_t> log = read_host_file(path("run.log"));
    std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("\xEB\xB7\x94\xEB\xA0\x8C\xED\x83\x80\xEC\x9E\x90\xEA\xB5\x90\xEC\x82\xAC"),
        std::string::npos)
        << text; // the caption
}

// The icon static of the open about box holds the program's icon.
static uint32_t s_about_icon = 0;

// Runs once, because it kills its own timer first. It finds the about box by its caption converted
// to code page 949. It then asks each child for STM_GETICON and keeps the largest value, so any
// non-zero icon survives.
static void look_at_about_box(plat::WindowHandle host, uint32_t, uintptr_t id, uint32_t)
{
    plat::kill_timer(host, id);
    std::string caption = plat::utf8_to_code_page(949, "뷔렌타자교사 정보");
    plat::WindowHandle about = plat::find_window(nullptr, caption.c_str());
    plat::enum_child_windows(
        about,
        [](plat::WindowHandle child, plat::LParam) {
            uint32_t icon = uint32_t(plat::send_message(child, plat::STM_GETICON, 0, 0));
            s_about_icon = std::max(s_about_icon, icon);
            return true;
        },
        0);
}

TEST_F(AnswerLine, TheAboutBoxShowsTheProgramsIcon)
{
    s_about_icon = 0;
    // The timer fires at 20, before the scripted Enter at 100 closes the box.
    start_script("wait 100\nkey Enter\n");
    plat::set_timer(host, 77, 20, look_at_about_box);
    about_box_run(host);
    EXPECT_NE(s_about_icon, 0u);
}

} // namespace
