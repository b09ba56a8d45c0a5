/*
 * Drives resource dialog 300 of the "test_dialogs" module, whose window is titled "Navigation",
 * with simulated keys and scripted answers, and checks focus movement, button presses and how
 * modal runs start and end. Most tests use manager_dialog as the dialog procedure. It records each
 * BN_CLICKED id, and the text of field 10 at that moment, in globals that SetUp resets, and it
 * ends the dialog when the flags ask for it. Modeless tests open the dialog with open_dialog and
 * send input through keys and chars, which drain the queue with pump_dialog before the test reads
 * the focus. Modal tests load a script with start_script before dialog_box_param, so the run gets
 * input while it is inside its own loop.
 */
#include "control_test_support.h"
#include "platform/backend/end_request.h"
#include "platform/backend/headless.h"
#include "platform/controls/dlg_order.h"
#include "platform/controls/dlgmgr.h"
#include "platform/kernel/internal_error.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace wintest;

// Ids of the buttons that reported BN_CLICKED, in order; tests compare the whole list, so it is
// cleared before each run.
std::vector<int> g_commands;
std::string g_name_at_command; // the text of field 10 when a button acted
// When set, a click on OK, Cancel or button 4 ends the dialog with that id as its result; modal
// tests need this so their run can finish.
bool g_end_on_command = false;
// When set, the dialog ends inside WM_INITDIALOG with result 77, before it could be shown.
bool g_end_at_once = false;
bool g_cancel_ignored = false; // as a box whose Cancel is hidden
int g_default_id = 0; // named at the start when not 0
// Set at WM_INITDIALOG from the window that the init parameter names; modal tests pass the owner's
// id so they can see that the owner was disabled while the dialog lived.
bool g_owner_enabled_inside = true;

LResult manager_dialog(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_INITDIALOG:
        g_owner_enabled_inside = is_window_enabled(WindowHandle(uint32_t(lparam)));
        if (g_end_at_once)
            end_dialog(dialog, 77);
        // DM_SETDEFID makes g_default_id the default button, which is the button an end request
        // presses when Cancel is ignored.
        if (g_default_id)
            send_message(dialog, DM_SETDEFID, WParam(g_default_id), 0);
        return 1;
    case WM_COMMAND: {
        int id = int(loword(wparam));
        // Other notification codes are dropped, so only clicks are recorded.
        if (hiword(wparam) != BN_CLICKED)
            return 0;
        g_commands.push_back(id);
        // Read at click time so a test can tell whether a syllable still being composed had
        // already reached the field when the button acted.
        g_name_at_command = code_page_to_utf8(CP_ACP, controls_text(get_dlg_item(dialog, 10)));
        // Clicks on radio 13 or on 16 are recorded but never end the dialog.
        bool push_button = id == IDOK || id == IDCANCEL || id == 4;
        // With g_cancel_ignored a Cancel click is recorded but the dialog stays open, so an end
        // request has to fall back to the default button.
        if (g_end_on_command && push_button && !(g_cancel_ignored && id == IDCANCEL))
            end_dialog(dialog, id);
        return 1;
    }
    default: return 0;
    }
}

// Loads the fixtures module and holds the modeless dialog that open_dialog creates; SetUp clears
// the globals manager_dialog reads, so each test starts with no recorded commands and no ending
// flags.
class DialogManagerTest : public ScriptedControlTest {
protected:
    ModuleHandle fixtures;
    WindowHandle dialog;

    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        g_commands.clear();
        g_end_on_command = false;
        g_end_at_once = false;
        g_cancel_ignored = false;
        g_default_id = 0;
        fixtures = get_resource_module("test_dialogs");
        ASSERT_TRUE(fixtures);
    }
    void open_dialog()
    {
        dialog = create_dialog_param(fixtures, 300, host, manager_dialog, 0);
        ASSERT_TRUE(dialog);
        show_window(dialog, SW_SHOW);
        // Draining the queue lets creation and showing finish, so the focus is already on field 10
        // when the test looks.
        pump_dialog();
    }
    // A modeless dialog's loop: the dialog keys first.
    void pump_dialog()
    {
        Msg msg;
        // Stops when the queue is empty; the guard caps the loop at 10000 messages in case
        // handlers keep posting.
        for (int guard = 0; guard < 10000 && peek_message(msg, PM_REMOVE); guard++) {
            if (!is_dialog_message(dialog, msg)) {
                translate_message(msg);
                dispatch_message(msg);
            }
        }
    }
    void keys(const std::string& combination)
    {
        std::vector<uint32_t> vks;
        // The parsed keys are pressed in order and released in reverse, as a held chord would be.
        ASSERT_TRUE(keyboard_parse_combination(combination, vks));
        for (uint32_t vk : vks)
            input_key(vk, true);
        for (auto it = vks.rbegin(); it != vks.rend(); ++it)
            input_key(*it, false);
        pump_dialog();
    }
    int focus_id() { return get_dlg_ctrl_id(get_focus()); }
    void chars(const std::string& text)
    {
        // Each byte goes in as one character, so the text must be single-byte.
        for (char c : text)
            input_char(uint8_t(c));
        pump_dialog();
    }
};

TEST_F(DialogManagerTest, TabWalksTheTabStopsThatCanTakeTheFocus)
{
    open_dialog();
    // Field 10 is the first tab stop, so it has the focus on opening.
    ASSERT_EQ(focus_id(), 10);
    std::vector<int> order;
    // Six Tabs from field 10 come back to it: 13, 16, 1, 2, 4, then round to 10.
    for (int i = 0; i < 6; i++) {
        keys("Tab");
        order.push_back(focus_id());
    }
    // The hidden and the disabled button are passed by; Tab wraps round.
    EXPECT_EQ(order, (std::vector<int> { 13, 16, 1, 2, 4, 10 }));
    keys("Shift+Tab");
    EXPECT_EQ(focus_id(), 4);
    // With no start control, forward gives the first tab stop (10) and backward gives the last one
    // (4).
    EXPECT_EQ(get_next_dlg_tab_item(dialog, {}, false), get_dlg_item(dialog, 10));
    EXPECT_EQ(get_next_dlg_tab_item(dialog, {}, true), get_dlg_item(dialog, 4));
    EXPECT_EQ(is_dlg_button_checked(dialog, 13),
        1u); // an automatic radio button reached by the keys is checked
}

TEST_F(DialogManagerTest, ArrowsMoveWithinAGroupAndCheckItsRadioButtons)
{
    open_dialog();
    dialog_set_focus(dialog, get_dlg_item(dialog, 13));
    std::vector<int> order;
    // From 13: Down to 14, Down to 15, Down wraps to 13, Up wraps to 15; each stop checks the
    // button it lands on, so 15 ends checked and 13 does not.
    for (const char* key : { "Down", "Down", "Down", "Up" }) {
        keys(key);
        order.push_back(focus_id());
    }
    EXPECT_EQ(order, (std::vector<int> { 14, 15, 13, 15 }));
    EXPECT_EQ(is_dlg_button_checked(dialog, 15), 1u);
    EXPECT_EQ(is_dlg_button_checked(dialog, 13), 0u);
    keys("Tab");
    keys("Shift+Tab"); // back into the group: to its checked button
    EXPECT_EQ(focus_id(), 15);
    // 16 is alone in its group, so the next group item from it is itself.
    EXPECT_EQ(
        get_next_dlg_group_item(dialog, get_dlg_item(dialog, 16), false), get_dlg_item(dialog, 16));
}

TEST_F(DialogManagerTest, EnterPressesTheDefaultOrTheFocusedPushButtonAndEscCancels)
{
    open_dialog();
    // With field 10 focused, Enter presses the default OK and Escape sends IDCANCEL; once button 4
    // is focused, Enter presses 4.
    keys("Enter");
    keys("Escape");
    dialog_set_focus(dialog, get_dlg_item(dialog, 4));
    keys("Enter");
    EXPECT_EQ(g_commands, (std::vector<int> { IDOK, IDCANCEL, 4 }));
    // While a push button has the focus it looks the default one.
    EXPECT_TRUE(send_message(get_dlg_item(dialog, 4), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
    // Button 1 stops reporting as default while 4 has the focus, and becomes default again once
    // the focus moves to the field.
    EXPECT_TRUE(send_message(get_dlg_item(dialog, 1), WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON);
    dialog_set_focus(dialog, get_dlg_item(dialog, 10));
    EXPECT_TRUE(send_message(get_dlg_item(dialog, 1), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON);
    // With OK disabled, Enter from field 10 adds nothing, so the list stays at three.
    enable_window(get_dlg_item(dialog, 1), false);
    keys("Enter"); // a disabled default does nothing
    EXPECT_EQ(g_commands.size(), 3u);
}

// A key the dialog acts on while a syllable is being composed in the field waits until the
// syllable is in the field.
TEST_F(DialogManagerTest, ASyllableBeingComposedIsInItsFieldBeforeTheDialogActs)
{
    if (!set_active_code_page(CP_KOREAN))
        GTEST_SKIP() << "code page 949 not available";
    static const struct {
        const char* key;
        std::vector<int> commands;
        int focus_after;
    } cases[] = {
        { "Enter", { IDOK }, 10 }, { "Escape", { IDCANCEL }, 10 },
        { "Tab", { 13 }, 13 }, // the radio button the focus reaches is checked
    };
    open_dialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        g_commands.clear();
        g_name_at_command.clear();
        dialog_set_focus(dialog, get_dlg_item(dialog, 10));
        set_dlg_item_text(dialog, 10, "");
        // A, N, N type plain letters; Hangul switches the input mode, and the next three keys
        // build one syllable that is still being composed when c.key arrives.
        for (const char* k : { "A", "N", "N", "Hangul", "G", "K", "S" })
            keys(k);
        keys(c.key);
        // Switching the mode back lets the next case start in plain input.
        keys("Hangul");
        EXPECT_EQ(g_commands, c.commands);
        // For Tab the syllable is committed and the focus moves to radio 13, whose click is the
        // only command.
        EXPECT_EQ(focus_id(), c.focus_after);
        EXPECT_EQ(code_page_to_utf8(CP_ACP, controls_text(get_dlg_item(dialog, 10))), "ann한");
        if (!c.commands.empty()) {
            EXPECT_EQ(g_name_at_command, "ann한") << "the button acted on the whole name";
        }
    }
}

TEST_F(DialogManagerTest, MnemonicsPressButtonsAndLabelsLeadToTheirField)
{
    open_dialog();
    dialog_set_focus(dialog, get_dlg_item(dialog, 1));
    // From button 1, Alt+N is a label's mnemonic, and the focus goes to field 10 after the label.
    keys("Alt+N");
    EXPECT_EQ(focus_id(), 10);
    chars("k"); // typed into the field
    EXPECT_EQ(text_of(get_dlg_item(dialog, 10)), "k");
    // Alt+K clicks and focuses 16; because 16 takes no characters, the plain k after it acts as
    // the same mnemonic, clicks 16 again and unchecks it, which gives {16, 16, 4} once Alt+L has
    // pressed 4.
    keys("Alt+K");
    EXPECT_EQ(is_dlg_button_checked(dialog, 16), 1u);
    EXPECT_EQ(focus_id(), 16);
    chars("k"); // a plain letter where the focus takes none
    EXPECT_EQ(is_dlg_button_checked(dialog, 16), 0u);
    keys("Alt+L");
    EXPECT_EQ(g_commands, (std::vector<int> { 16, 16, 4 }));
}

TEST_F(DialogManagerTest, AModalRunDisablesTheOwnerAndEndsWithTheResult)
{
    // Four Tabs from field 10 reach 13, 16, 1 and 2, so Enter presses Cancel; landing on radio 13
    // already recorded a click, which gives {13, IDCANCEL}.
    start_script("key Tab\nkey Tab\nkey Tab\nkey Tab\nkey Enter\n");
    g_end_on_command = true;
    intptr_t result = dialog_box_param(fixtures, 300, host, manager_dialog, LParam(host.id));
    EXPECT_EQ(result, IDCANCEL); // Enter on the focused push button
    EXPECT_EQ(g_commands, (std::vector<int> { 13, IDCANCEL }));
    EXPECT_FALSE(g_owner_enabled_inside);
    EXPECT_TRUE(is_window_enabled(host));
    // After the run the dialog window is gone, and host is enabled and active again.
    EXPECT_FALSE(find_window(nullptr, "Navigation"));
    EXPECT_EQ(get_active_window(), host);
}

// A modal run over a dialog disables it; when the run ends the control that had the focus in
// it has the focus again, not the first one.
TEST_F(DialogManagerTest, TheOwnersFocusedControlHasTheFocusAgainAfterAModalRun)
{
    open_dialog();
    keys("Tab");
    ASSERT_EQ(focus_id(), 13);
    // The nested modal dialog is owned by the modeless one, and Esc ends it with IDCANCEL.
    start_script("key Esc\n");
    g_end_on_command = true;
    EXPECT_EQ(dialog_box_param(fixtures, 300, dialog, manager_dialog, LParam(dialog.id)), IDCANCEL);
    // Pumping lets the reactivation messages reach the modeless dialog before the focus is read.
    pump_dialog();
    EXPECT_EQ(get_active_window(), dialog);
    EXPECT_EQ(focus_id(), 13);
}

TEST_F(DialogManagerTest, TheScriptAnswersTheModalDialogOnTop)
{
    start_script("answer later\nanswer Nothing\n");
    g_end_on_command = true;
    // "answer later" presses button 4 and ends the run with 4.
    EXPECT_EQ(dialog_box_param(fixtures, 300, host, manager_dialog, LParam(host.id)), 4);
    g_commands.clear();
    // This script waits, names a button that does not exist, which only logs a script error, and
    // then answers Cancel.
    start_script("wait 10\nanswer Nothing\nwait 10\nanswer CANCEL\n");
    EXPECT_EQ(dialog_box_param(fixtures, 300, host, manager_dialog, LParam(host.id)), IDCANCEL);
    std::vector<std::string> lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                  "script error \"answer Nothing: no such button enabled in \\\"Navigation\\\"\""),
        lines.end());
}

// The program asked to end closes the modal dialog first; one that ignores its close is
// answered by its default button, as Enter would, and one without a usable default is left to
// the program's quit.
TEST_F(DialogManagerTest, AnEndRequestClosesTheDialogOrPressesItsDefaultButton)
{
    // Per case: whether Cancel is ignored, which button is made default (0 sends no DM_SETDEFID),
    // the run's result, and the clicks that are recorded.
    static const struct {
        const char* name;
        bool cancel_ignored;
        int default_id;
        intptr_t result;
        std::vector<int> commands;
    } kCases[] = {
        { "Cancel closes it", false, 0, IDCANCEL, { IDCANCEL } },
        { "OK is the default", true, 0, IDOK, { IDCANCEL, IDOK } },
        { "Later is the default", true, 4, 4, { IDCANCEL, 4 } },
        { "the default is disabled", true, 12, 0, { IDCANCEL } },
        { "the default is hidden", true, 11, 0, { IDCANCEL } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        g_commands.clear();
        g_end_on_command = true;
        g_cancel_ignored = c.cancel_ignored;
        g_default_id = c.default_id;
        // An empty script gives no input, so the run can end only through the end request made
        // just before it.
        start_script("");
        backend_request_end();
        EXPECT_EQ(dialog_box_param(fixtures, 300, host, manager_dialog, LParam(host.id)), c.result);
        // In "OK is the default" the ignored Cancel leaves the dialog open, so OK is pressed as
        // Enter would press it and the result is IDOK; with the disabled 12 or the hidden 11 as
        // default nothing is pressed and the run returns 0.
        EXPECT_EQ(g_commands, c.commands);
        EXPECT_FALSE(find_window(nullptr, "Navigation"));
        message_queue_reset(); // the quit that ended a run without an answer
    }
}

TEST_F(DialogManagerTest, ADialogEndedAtItsStartNeverShows)
{
    start_script("");
    g_end_at_once = true;
    // No log line names the dialog, so it was never shown.
    EXPECT_EQ(dialog_box_param(fixtures, 300, host, manager_dialog, LParam(host.id)), 77);
    for (const std::string& line : log_lines())
        EXPECT_EQ(line.find("Navigation"), std::string::npos) << line;
    // Template 999 is not in the module, so the run returns -1, and host must stay enabled.
    EXPECT_EQ(dialog_box_param(fixtures, 999, host, manager_dialog, 0), -1);
    EXPECT_TRUE(is_window_enabled(host));
}

TEST_F(DialogManagerTest, AVisibleTemplateEndedAtItsStartIsNeverShownNorFocused)
{
    DialogTemplate t;
    ASSERT_TRUE(read_dialog_template(find_resource(fixtures, RT_DIALOG, 300), t));
    // Forcing WS_VISIBLE shows that the run itself holds back showing a dialog that ended during
    // WM_INITDIALOG.
    t.style |= WS_VISIBLE;
    // Captureless lambdas convert to plain dialog procedures, so their state is kept in statics
    // that are cleared before use.
    static std::vector<uint32_t> s_after_end;
    s_after_end.clear();
    auto proc = [](WindowHandle dialog, uint32_t message, WParam, LParam) -> LResult {
        if (message == WM_INITDIALOG) {
            end_dialog(dialog, 77);
            return 1;
        }
        DialogInfo* info = dialog_info(dialog);
        // A show, activate or command message that arrives after end_dialog means the dialog was
        // shown or focused after it had ended.
        if (info && info->ended
            && (message == WM_SHOWWINDOW || message == WM_ACTIVATE || message == WM_COMMAND))
            s_after_end.push_back(message);
        return 0;
    };
    start_script("");
    EXPECT_EQ(dlgmgr_run_modal(fixtures, t, host, proc, 0, ModalScope::owner), 77);
    EXPECT_TRUE(s_after_end.empty());
    for (const std::string& line : log_lines())
        EXPECT_EQ(line.find("Navigation"), std::string::npos) << line;
    EXPECT_TRUE(is_window_enabled(host));
}

TEST_F(DialogManagerTest, AnInternalErrorInsideTheRunClosesTheDialogOnItsWayOut)
{
    constexpr uint32_t kFail = WM_USER + 1;
    auto proc = [](WindowHandle dialog, uint32_t message, WParam, LParam) -> LResult {
        if (message == WM_INITDIALOG) {
            // Posting the failure makes it happen inside the running loop, not during creation.
            post_message(dialog, kFail, 0, 0);
            return 1;
        }
        if (message == kFail)
            raise_internal_error("dlgtest", 1);
        return 0;
    };
    start_script("");
    // The error leaves dialog_box_param as an exception; the dialog must still be destroyed and
    // host enabled again.
    EXPECT_THROW(dialog_box_param(fixtures, 300, host, proc, 0), InternalError);
    EXPECT_FALSE(find_window(nullptr, "Navigation"));
    EXPECT_TRUE(is_window_enabled(host));
    // The next run is the only one on the stack: the script answers it, not a stale dialog.
    start_script("answer CANCEL\n");
    g_end_on_command = true;
    EXPECT_EQ(dialog_box_param(fixtures, 300, host, manager_dialog, LParam(host.id)), IDCANCEL);
}

TEST_F(DialogManagerTest, ATaskModalRunDisablesEveryWindowOfTheProgram)
{
    // A second top-level window of the program, not the dialog's owner.
    WindowHandle other = make_top("Other");
    start_script("answer OK\n");
    g_end_on_command = true;
    DialogTemplate t;
    ASSERT_TRUE(read_dialog_template(find_resource(fixtures, RT_DIALOG, 300), t));
    static WindowHandle s_other;
    static bool s_other_enabled = true;
    s_other = other;
    auto proc = [](WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam) -> LResult {
        if (message == WM_INITDIALOG)
            s_other_enabled = is_window_enabled(s_other);
        return manager_dialog(dialog, message, wparam, lparam);
    };
    // No owner is given, but the init parameter is still host's id, so both other and host are
    // checked: disabled inside the task-scope run and enabled after it.
    EXPECT_EQ(dlgmgr_run_modal(fixtures, t, {}, proc, LParam(host.id), ModalScope::task), IDOK);
    EXPECT_FALSE(s_other_enabled);
    EXPECT_FALSE(g_owner_enabled_inside);
    EXPECT_TRUE(is_window_enabled(other));
    EXPECT_TRUE(is_window_enabled(host));
}

} // namespace
