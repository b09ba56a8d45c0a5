#include "platform/controls/ctl_combo.h"
#include "platform/controls/ctl_edit.h"
#include "platform/controls/ctl_listbox.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/text/font.h"
#include "platform/window/message.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/files/util.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "runtime/ui/dialogs/filedlg.h"
#include "runtime/ui/windows/win_util.h"
#include "runtime/ui/windows/winlist.h"
#include "tests/runtime/box_fixture.h"

#include <map>
#include <string>
#include <vector>

namespace {

using namespace plat;

// The kind the fixture registers `record` for; other tests use 101 and 102 as kinds with their own
// handler or none.
constexpr DialogKind kTestKind = 100;

// Stand-ins for control classes of templates the program does not ship: a tab control that
// keeps its pages and the current one, and a selector whose words the kit reads.
struct TabState {
    std::vector<std::string> calls;
    // Current page, read back by one message and changed by another, so a test can set it to
    // imitate a page the user chose.
    int32_t page = 0;
};
// Global because a window procedure has no context to reach the fixture; SetUp resets it for each
// test.
TabState g_tab;

// Records the pages added and shown, and returns the stored page when asked. Every other message
// goes to the default procedure.
LResult custtab_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case 1028:
        // A zero lparam marks the page as "off" in the log, as the second page is in the tab
        // test's expected calls.
        g_tab.calls.push_back("add " + std::to_string(wparam) + (lparam ? "" : " off"));
        return 1;
    case 1031: g_tab.calls.push_back("done"); return 1;
    case 1032: return g_tab.page;
    case 1033:
        // Setting the page also logs a "show", so the tab test sees each page that was made
        // current.
        g_tab.page = int32_t(wparam);
        g_tab.calls.push_back("show " + std::to_string(wparam));
        return 1;
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

class DlgKitTest : public BoxTest {
protected:
    // The kind handler is a plain function with no context, so `record` reaches the running
    // fixture through this pointer. SetUp sets it and TearDown clears it.
    static inline DlgKitTest* s_test = nullptr;
    std::vector<std::string> events;
    // Maps an event number to the value `record` returns for it; an event with no entry gets
    // dlg_default_event's answer.
    std::map<int, int32_t> answers; // events answered so instead of by default
    // Only events in this list are written to `events`. A test replaces it to watch others, as the
    // creation test does.
    std::vector<int> logged { 0, 3, 4, 9, 10, 22, 24, 25, 26, 27, 30, 52, 58, 64, 73 };

    void SetUp() override
    {
        BoxTest::SetUp();
        s_test = this;
        g_tab = TabState {};
        // Clears kit and window-list state left by an earlier test before the template module and
        // handlers are set again.
        dlg_reset();
        win_list_reset();
        win_list_init();
        win_set_presentation_window(host);
        screen_set_window(host);
        dlg_set_template_module(get_resource_module("test_ui_dlg"));
        // Registering the classes a second time must still return 1.
        ASSERT_EQ(dlg_register_classes(), 1);
        ASSERT_EQ(dlg_register_classes(), 1); // an existing class is accepted
        register_stand_in("custtab", custtab_proc, 0);
        register_stand_in("custbutt", def_window_proc, 0);
        // Six extra bytes give the selector three 16-bit words, at offsets 0, 2 and 4, which the
        // notification test fills.
        register_stand_in("cussel", def_window_proc, 6);
        dlg_set_kind_handler(kTestKind, record);
    }
    void TearDown() override
    {
        dlg_reset();
        win_list_reset();
        win_util_reset();
        win_set_presentation_window({});
        screen_release_planes();
        s_test = nullptr;
        BoxTest::TearDown();
    }
    static void register_stand_in(const char* name, WindowProc proc, int extra)
    {
        WindowClass c;
        c.proc = proc;
        c.class_name = name;
        c.window_extra = extra;
        // ASSERT inside a void helper only returns from the helper, so a failed registration still
        // lets SetUp go on.
        ASSERT_NE(register_class(c), 0);
    }
    static int32_t record(int event, DialogEvent& e)
    {
        DlgKitTest& t = *s_test;
        std::string line = std::to_string(event);
        // The item and code pair is appended only when one of them is nonzero, so events without
        // them log as the bare number, e.g. "22".
        if (e.item || e.code)
            line += " " + std::to_string(e.item) + " " + std::to_string(e.code);
        // Likewise a, b and value appear only if any is nonzero, e.g. "52 a0 b0 v1" for value 1
        // but plain "52" for all zero.
        if (e.a || e.b || e.value)
            line += " a" + std::to_string(e.a) + " b" + std::to_string(e.b) + " v"
                + std::to_string(e.value);
        if (std::find(t.logged.begin(), t.logged.end(), event) != t.logged.end())
            t.events.push_back(line);
        auto it = t.answers.find(event);
        // Handing unanswered events to dlg_default_event keeps the dialog's normal behaviour, so
        // only the events a test sets in `answers` change.
        return it != t.answers.end() ? it->second : dlg_default_event(event, e);
    }
    WindowHandle open(const Point* position = nullptr)
    {
        // The dialog's object is the fixture's own `events` vector, which the creation test finds
        // again through win_list_object.
        WindowHandle dialog = dlg_create_modeless(kTestKind, &events, position, 7);
        // Events raised while opening are dropped, so each test's expectations start after
        // creation.
        events.clear();
        return dialog;
    }
    WindowHandle item(WindowHandle dialog, int id) { return get_dlg_item(dialog, id); }
};

TEST_F(DlgKitTest, CreationSendsItsEventsInOrderAndPlacesTheDialogTopRight)
{
    ASSERT_TRUE(util_os_new_shell()); // the templates are the new shell's
    // Widens the logged set to see the creation sequence. The events are raised in a fixed order
    // that the expected vector checks one by one.
    logged = { 0, 1, 2, 5, 22, 26, 48, 54, 60, 64, 67 };
    WindowHandle dialog = dlg_create_modeless(kTestKind, &events, nullptr, 7);
    ASSERT_TRUE(dialog);
    Rect r;
    dlg_window_rect(dialog, r);
    // Event 0 carries the chosen position, a as the left edge and b as the top. The dialog sits 4
    // pixels below the client top, so b is 4 and a depends on the dialog's width.
    std::string placed = "0 a" + std::to_string(r.left) + " b4 v0";
    EXPECT_EQ(events,
        (std::vector<std::string> { "54", "48", "26", "1", placed, "2", "60 a0 b0 v100",
            "5 a0 b0 v100", "67 a0 b0 v100", "22", "64" }));
    EXPECT_EQ(dlg_kind(dialog), kTestKind);
    EXPECT_EQ(win_list_kind(dialog), kTestKind);
    EXPECT_EQ(win_list_object(dialog), &events);
    EXPECT_TRUE(is_window_visible(dialog));
    Rect client = win_presentation_client_rect();
    // With no position asked, the dialog is placed 4 pixels in from the client's right edge and 4
    // down from its top.
    EXPECT_EQ(r.right, client.right - 4);
    EXPECT_EQ(r.top, 4);
    // Event 26 answered 0: the windows below (the presentation window) are disabled until it
    // closes.
    EXPECT_FALSE(is_window_enabled(host));
    // Closing must enable the presentation window again and drop the dialog from the window list,
    // so its kind reads 0.
    dlg_close(dialog, IDCANCEL, true);
    EXPECT_FALSE(is_window(dialog));
    EXPECT_TRUE(is_window_enabled(host));
    EXPECT_EQ(win_list_kind(dialog), 0);
}

TEST_F(DlgKitTest, APositionIsKeptInsideTheClientArea)
{
    struct Case {
        const char* name;
        Point asked;
        bool right_edge, bottom_edge; // expected flush with the client's right or bottom
    };
    // Each asked point is checked against the client: a point whose dialog would cross an edge is
    // pulled back until that edge is flush; otherwise the point is kept.
    static const Case kCases[] = {
        { "inside stays", { 10, 20 }, false, false },
        { "past the right moves left", { 480, 20 }, true, false },
        { "past the bottom moves up", { 10, 390 }, false, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WindowHandle dialog = open(&c.asked);
        ASSERT_TRUE(dialog);
        Rect r;
        dlg_window_rect(dialog, r);
        Rect client = win_presentation_client_rect();
        // E.g. an asked x of 480 that would cross the right edge gives left = client.right -
        // width.
        EXPECT_EQ(r.left, c.right_edge ? client.right - r.width() : c.asked.x);
        EXPECT_EQ(r.top, c.bottom_edge ? client.bottom - r.height() : c.asked.y);
        dlg_close(dialog, IDCANCEL, true);
    }
}

TEST_F(DlgKitTest, AKindWithoutHandlerOrTemplateFailsWithMessage9)
{
    struct Case {
        const char* name;
        DialogKind kind;
        const char* box; // the message box's first line in the log
    };
    static const Case kCases[] = {
        { "no handler: event 2 answers 0", 101, "it could not be set up" },
        { "no template", 102, "its window could not be made" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The scripted answer dismisses the failure's message box, so the create call can return.
        start_script("wait 10\nanswer OK\n");
        // Both failures must leave nothing behind: no window, no list entry and the host still
        // enabled.
        EXPECT_FALSE(dlg_create_modeless(c.kind, nullptr, nullptr, 0));
        EXPECT_FALSE(win_list_find_kind(uint16_t(c.kind)));
        EXPECT_TRUE(is_window_enabled(host));
        // The box's text is read back from the log, joined into one string, and printed on
        // failure.
        std::vector<std::string> lines = log_lines();
        std::string all;
        for (const std::string& line : lines)
            all += line + "\n";
        EXPECT_NE(all.find(std::string("The dialog cannot be opened because ") + c.box),
            std::string::npos)
            << all;
        // Closing the log lets the next case start with a fresh one.
        log_close();
    }
}

// One command sent to the dialog, with the value event 27 answers and the lines `record` must log
// for it.
struct NotifyCase {
    const char* name;
    int item;
    uint32_t notification;
    // Menu and accelerator commands carry lparam 0 instead of the control's window.
    bool from_control; // false: a menu or accelerator command
    int32_t answer27;
    std::vector<std::string> expected;
};

TEST_F(DlgKitTest, ControlNotificationsBecomeEvent10WithTheClassesCodes)
{
    // Each class maps its own notification codes onto event 10's code, and codes it does not map
    // are dropped. Push buttons, and menu OK sent to the default push button, first ask event 27,
    // and a 0 answer drops the press.
    static const NotifyCase kCases[] = {
        { "check box 99 is taken as OK", 99, BN_CLICKED, true, 1, { "10 1 2" } },
        { "a push button asks 27 first", 2, BN_CLICKED, true, 1, { "27 2 2", "10 2 2" } },
        { "a push refused by 27 is dropped", 2, BN_CLICKED, true, 0, { "27 2 2" } },
        { "other button notifications are dropped", 2, 5, true, 1, {} },
        { "edit change", 10, 0x300, true, 1, { "10 10 4" } },
        { "edit focus", 10, 0x100, true, 1, { "10 10 5" } },
        { "edit focus lost", 10, 0x200, true, 1, { "10 10 6" } },
        { "97 only from sedit", 10, 97, true, 1, {} },
        { "combo selection", 11, CBN_SELCHANGE, true, 1, { "10 11 4" } },
        { "combo double click", 11, CBN_DBLCLK, true, 1, { "10 11 3" } },
        { "combo focus is remembered, not sent", 11, 3, true, 1, {} },
        { "list selection", 12, LBN_SELCHANGE, true, 1, { "10 12 4" } },
        { "list double click", 12, LBN_DBLCLK, true, 1, { "10 12 3" } },
        { "list focus", 12, LBN_SETFOCUS, true, 1, { "10 12 5" } },
        { "list focus lost", 12, LBN_KILLFOCUS, true, 1, { "10 12 6" } },
        { "custbutt click", 14, 1, true, 1, { "10 14 2" } },
        { "custbutt down", 14, 2, true, 1, { "10 14 11" } },
        { "custbutt move", 14, 3, true, 1, { "10 14 12" } },
        { "custbutt up", 14, 4, true, 1, { "10 14 10" } },
        { "cussel with its words", 16, 1026, true, 1, { "10 16 10 a-3 b9 v0" } },
        { "cussel key", 16, 1029, true, 1, { "10 16 13 a-3 b9 v97" } }, // the key code of A
        { "another class's 0 is a click", 17, 0, true, 1, { "10 17 2" } },
        { "another class's other codes are dropped", 17, 1, true, 1, {} },
        { "menu OK goes to the default push button", 1, 0, false, 1, { "27 4 2", "10 4 2" } },
        { "menu OK refused", 1, 0, false, 0, { "27 4 2" } },
        { "another menu id", 7, 0, false, 1, { "10 7 0" } },
    };
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    WindowHandle selector = item(dialog, 16);
    // The selector's words are stored as 16-bit values, so -3 is stored as 0xFFFD and comes back
    // as a-3 in the cussel cases.
    set_window_word(selector, 0, uint16_t(-3));
    set_window_word(selector, 2, 9);
    set_window_word(selector, 4, 'A');
    answers[10] = 0; // nothing closes here
    for (const NotifyCase& c : kCases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Set for every case so a refusal in one case cannot leak into the next.
        answers[27] = c.answer27;
        // The control's window handle is passed as lparam, as a real notification would carry it.
        LParam from = c.from_control ? LParam(item(dialog, c.item).id) : 0;
        send_message(dialog, WM_COMMAND, make_wparam(uint32_t(c.item), c.notification), from);
        EXPECT_EQ(events, c.expected);
    }
    dlg_close(dialog, IDCANCEL, true);
}

TEST_F(DlgKitTest, CloseBoxAndEnterEndTheDialogThroughItsButtons)
{
    // The close box: OK enabled asks 27 for item 1; OK disabled sends item 2 and closes.
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    answers[10] = 0;
    send_message(dialog, WM_CLOSE, 0, 0);
    EXPECT_EQ(events, (std::vector<std::string> { "27 1 2", "10 1 2" }));
    // With no answer for event 10 the default runs, which closes the dialog for item 2.
    answers.erase(10);
    events.clear();
    dlg_item_enable(dialog, IDOK, false);
    send_message(dialog, WM_CLOSE, 0, 0);
    // The dialog hears it is no longer active as it goes.
    EXPECT_EQ(
        events, (std::vector<std::string> { "10 2 2", "3 2 0", "9 2 0", "4 2 0", "26", "52" }));
    EXPECT_FALSE(is_window(dialog));

    // Enter presses the default push button, Later (4), which asks 27.
    dialog = open();
    ASSERT_TRUE(dialog);
    answers[10] = 0;
    // Focus on the edit field means Enter is not taken by a button under focus, so the dialog's
    // default push button handles it.
    set_focus(item(dialog, 10));
    events.clear();
    Msg enter;
    enter.hwnd = item(dialog, 10);
    enter.message = WM_KEYDOWN;
    enter.wparam = VK_RETURN;
    // is_dialog_message returns true because the dialog consumed the key.
    EXPECT_TRUE(is_dialog_message(dialog, enter));
    EXPECT_EQ(events, (std::vector<std::string> { "27 4 2", "10 4 2" }));
    // A plain close without the extra flag, on the OK result.
    dlg_close(dialog, IDOK, false);
}

TEST_F(DlgKitTest, MovesAndSizesAreNotReentered)
{
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    // Static because the capture-free handler below cannot reach a local.
    static int calls = 0;
    calls = 0;
    // Replaces `record` with a handler that moves the window again from inside events 25 and 23.
    dlg_set_kind_handler(kTestKind, [](int event, DialogEvent& e) -> int32_t {
        if (event == 25 || event == 23) {
            calls++;
            Rect r;
            get_window_rect(e.window, r);
            // This nested move would raise the move events again if the kit re-entered its
            // handler.
            set_window_pos(
                e.window, {}, r.left + 1, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return dlg_default_event(event, e);
    });
    Rect r;
    get_window_rect(dialog, r);
    set_window_pos(dialog, {}, r.left + 5, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // One call proves the move made inside the handler did not raise the events a second time.
    EXPECT_EQ(calls, 1);
    dlg_close(dialog, IDCANCEL, true);
}

TEST_F(DlgKitTest, TabPagesComeFromTheKindsResource)
{
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    // The pages were added at initialisation, then the default page (2) shown and announced.
    EXPECT_EQ(g_tab.calls,
        (std::vector<std::string> { "add 1", "add 2 off", "add 3", "done", "show 2", "show 2" }));
    EXPECT_EQ(g_tab.page, 2);
    // Another page chosen while one is current asks 27, then event 58 says old and new.
    g_tab.page = 3;
    send_message(dialog, WM_COMMAND, make_wparam(500, 1), LParam(item(dialog, 500).id));
    // 131075 is 2 × 65536 + 3: the old page 2 and the new page 3 packed into one value.
    EXPECT_EQ(events, (std::vector<std::string> { "27 500 2", "58 500 2 a0 b0 v131075" }));
    events.clear();
    // A refusal from 27 stops the change before event 58 is raised.
    answers[27] = 0;
    g_tab.page = 1;
    send_message(dialog, WM_COMMAND, make_wparam(500, 1), LParam(item(dialog, 500).id));
    EXPECT_EQ(events, (std::vector<std::string> { "27 500 2" }));
    dlg_close(dialog, IDCANCEL, true);
}

TEST_F(DlgKitTest, ItemFunctions)
{
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    Rect first = dlg_item_rect(dialog, 10);
    // A hidden item's rectangle is its shown one negated and turned, so left becomes -right and
    // top becomes -bottom.
    Rect mirrored { -first.right, -first.bottom, -first.left, -first.top };
    struct VisibleCase {
        const char* name;
        bool visible;
        Rect expected;
        bool enabled;
    };
    // Hiding or showing twice must not flip the rectangle again, and the item's enabled state
    // follows its visibility.
    const VisibleCase kVisible[] = {
        { "hidden", false, mirrored, false },
        { "hidden twice stays mirrored", false, mirrored, false },
        { "shown", true, first, true },
        { "shown twice stays", true, first, true },
    };
    for (const VisibleCase& c : kVisible) {
        SCOPED_TRACE(c.name);
        // Both trailing flags are true for every case.
        dlg_item_set_visible(dialog, 10, c.visible, true, true);
        Rect now = dlg_item_rect(dialog, 10);
        EXPECT_EQ(now.left, c.expected.left);
        EXPECT_EQ(now.top, c.expected.top);
        EXPECT_EQ(now.right, c.expected.right);
        EXPECT_EQ(now.bottom, c.expected.bottom);
        EXPECT_EQ(is_window_enabled(item(dialog, 10)), c.enabled);
        EXPECT_EQ(is_window_visible(item(dialog, 10)), c.visible);
    }

    // Lists by class: LB_ for list boxes, CB_ for combo boxes; lines are 1-based.
    for (int list : { 11, 12 }) {
        SCOPED_TRACE(list);
        EXPECT_EQ(dlg_list_add(dialog, list, "one", 11), 1);
        EXPECT_EQ(dlg_list_add(dialog, list, "two", 22), 2);
        EXPECT_EQ(dlg_list_item_data(dialog, list, 2), 22);
        // A line past the end answers 0, the same as no data.
        EXPECT_EQ(dlg_list_item_data(dialog, list, 9), 0);
        // 0 means no line is selected, since real lines start at 1.
        EXPECT_EQ(dlg_list_selection(dialog, list), 0);
        dlg_list_select(dialog, list, 2);
        EXPECT_EQ(dlg_list_selection(dialog, list), 2);
        dlg_list_clear(dialog, list);
        EXPECT_EQ(dlg_list_item_data(dialog, list, 1), 0);
    }
    // The combo must be empty after clearing.
    EXPECT_EQ(send_dlg_item_message(dialog, 11, CB_GETCOUNT, 0, 0), 0);
    // A multiple-selection list answers its one selected line, and 0 for two.
    for (const char* line : { "a", "b", "c" })
        dlg_list_add(dialog, 13, line, 0);
    send_dlg_item_message(dialog, 13, LB_SETSEL, 1, 2);
    EXPECT_EQ(dlg_list_selection(dialog, 13), 3);
    // Also selecting index 0 makes two lines selected, and the answer drops to 0.
    send_dlg_item_message(dialog, 13, LB_SETSEL, 1, 0);
    EXPECT_EQ(dlg_list_selection(dialog, 13), 0);

    // A missing item does nothing.
    EXPECT_EQ(dlg_list_add(dialog, 77, "x", 1), 0);
    // A missing item gives an empty rectangle.
    EXPECT_EQ(dlg_item_rect(dialog, 77).width(), 0);
    dlg_close(dialog, IDCANCEL, true);
}

TEST_F(DlgKitTest, OwnerDrawnLinesOverTheLimitAreDrawnWithLengthZero)
{
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    // Static so the capture-free handler can record what it is asked to draw.
    static std::vector<std::pair<int32_t, std::string>> drawn;
    drawn.clear();
    dlg_set_kind_handler(kTestKind, [](int event, DialogEvent& e) -> int32_t {
        // Event 10 with code 9 carries a draw record through the event's pointer.
        if (event == 10 && e.code == 9) {
            auto* record = reinterpret_cast<DialogDrawRecord*>(e.pointer);
            drawn.push_back({ record->length, std::string(record->text) });
        }
        // Answering 0 to every event 10 keeps the drawing to the handler; other events get their
        // defaults.
        return event == 10 ? 0 : dlg_default_event(event, e);
    });
    // A 300-character line is over the limit, so it must reach the handler with length 0 and empty
    // text.
    std::string long_line(300, 'x');
    dlg_list_add(dialog, 12, "short", 0);
    dlg_list_add(dialog, 12, long_line.c_str(), 0);
    for (uint32_t line = 0; line < 2; line++) {
        DrawItemStruct draw;
        draw.ctl_type = ODT_LISTBOX;
        draw.ctl_id = 12;
        // item_id is zero-based here: 0 is "short" and 1 the long line.
        draw.item_id = line;
        draw.item_action = ODA_DRAWENTIRE;
        draw.hwnd_item = item(dialog, 12);
        send_message(dialog, WM_DRAWITEM, 12, reinterpret_cast<LParam>(&draw));
    }
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], (std::pair<int32_t, std::string> { 5, "short" }));
    EXPECT_EQ(drawn[1], (std::pair<int32_t, std::string> { 0, "" }));
    dlg_close(dialog, IDCANCEL, true);
}

TEST_F(DlgKitTest, TheDialogFontFollowsTheCodePage)
{
    struct Case {
        uint32_t code_page;
        bool own_font;
    };
    // Only code page 949 gives the dialog a font of its own, 12 pixels high in the system font's
    // character set.
    static const Case kCases[] = { { 949, true }, { 932, false }, { 1252, false } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.code_page);
        ASSERT_TRUE(set_active_code_page(c.code_page));
        WindowHandle dialog = open();
        ASSERT_TRUE(dialog);
        // The item's font handle comes back as the result of WM_GETFONT.
        GdiObject font { uint32_t(send_message(item(dialog, 10), WM_GETFONT, 0, 0)) };
        LogFont log;
        ASSERT_TRUE(get_object(font, log));
        // A height of -12 marks the dialog's own font; the other code pages must not use it.
        EXPECT_EQ(log.height == -12, c.own_font);
        if (c.own_font) {
            LogFont system;
            ASSERT_TRUE(get_object(get_stock_object(SYSTEM_FONT), system));
            EXPECT_EQ(log.char_set, system.char_set);
        }
        dlg_close(dialog, IDCANCEL, true);
        // dlg_reset clears the kit, so the template module and the handler are set again before
        // the next case opens.
        dlg_reset();
        dlg_set_template_module(get_resource_module("test_ui_dlg"));
        dlg_set_kind_handler(kTestKind, record);
    }
    // Restores the code page the other tests expect.
    set_active_code_page(1252);
}

TEST_F(DlgKitTest, AnEtchedLineIsShadowThenHighlight)
{
    DcHandle dc = create_compatible_dc({});
    // An 8 by 8 bitmap filled black, so any pixel left 0 shows where nothing was drawn.
    GdiObject bitmap = create_compatible_bitmap(get_dc({}), 8, 8);
    select_object(dc, bitmap);
    fill_rect(dc, Rect { 0, 0, 8, 8 }, get_stock_object(BLACK_BRUSH));
    // With true the line runs down the rectangle's left: shadow at x 2, highlight at x 3, and x 4
    // left black.
    dlg_draw_etched_line(dc, Rect { 2, 1, 6, 7 }, true);
    // With false it runs across the top: shadow at y 0 and highlight at y 1, checked at x 5.
    dlg_draw_etched_line(dc, Rect { 0, 0, 8, 8 }, false);
    EXPECT_EQ(get_pixel(dc, 2, 4), get_sys_color(COLOR_BTNSHADOW));
    EXPECT_EQ(get_pixel(dc, 3, 4), get_sys_color(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(get_pixel(dc, 4, 4), 0u);
    EXPECT_EQ(get_pixel(dc, 5, 0), get_sys_color(COLOR_BTNSHADOW));
    EXPECT_EQ(get_pixel(dc, 5, 1), get_sys_color(COLOR_BTNHIGHLIGHT));
    delete_dc(dc);
    delete_object(bitmap);
}

} // namespace

namespace {

TEST_F(DlgKitTest, AToolDialogFollowsActivationTheApplicationAndWalksTabUnlessItsKindTakesIt)
{
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    // A modeless dialog of this kind carries the "Windoid" property set to 1.
    EXPECT_EQ(get_prop(dialog, "Windoid"), 1u);
    // Activation sets the kit's active modeless dialog and deactivation clears it; each raises 52,
    // with value 1 only on activation.
    send_message(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(dlg_active_modeless(), dialog);
    send_message(dialog, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(dlg_active_modeless());
    EXPECT_EQ(events, (std::vector<std::string> { "52 a0 b0 v1", "52" }));

    // Losing the application's activation hides the tool dialog, and getting it back shows it
    // again.
    send_message(dialog, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(is_window_visible(dialog));
    send_message(dialog, WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(is_window_visible(dialog));

    send_message(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
    set_focus(item(dialog, 99));
    Msg tab;
    tab.hwnd = item(dialog, 99);
    tab.message = WM_KEYDOWN;
    tab.wparam = VK_TAB;
    // The kit takes the Tab itself and moves focus from 99 to the next control, the edit field 10.
    EXPECT_TRUE(dlg_take_message(tab)); // event 68 answered 0: Tab walks the controls
    EXPECT_EQ(get_focus(), item(dialog, 10));
    answers[68] = 1; // the kind takes Tab itself: the loop dispatches it as a plain key
    tab.hwnd = item(dialog, 10);
    // When the kind answers 68 with 1, the kit declines the message and focus stays where it was.
    EXPECT_FALSE(dlg_take_message(tab));
    EXPECT_EQ(get_focus(), item(dialog, 10));
    dlg_close(dialog, IDCANCEL, true);
    // Closing also clears the active modeless dialog.
    EXPECT_FALSE(dlg_active_modeless());
}

} // namespace

namespace {

// A listed tool dialog of kind 101 beside the test kind: it hears of every opening and closing,
// and asks with event 26 to stay enabled.
TEST_F(DlgKitTest, ToolDialogsHearOfChangesAndMayStayEnabled)
{
    // Static so the capture-free handlers can append to it.
    static std::vector<std::string> heard;
    heard.clear();
    dlg_set_kind_handler(101, [](int event, DialogEvent& e) -> int32_t {
        if (event == 73)
            heard.push_back("73 v" + std::to_string(e.value));
        // Answering 26 with 2 asks the kit to leave this dialog enabled when others open.
        return event == 26 ? 2 : dlg_default_event(event, e);
    });
    WindowHandle tool = dlg_create_modeless(101, nullptr, nullptr, 0);
    ASSERT_TRUE(tool);
    // Opening the tool dialog alone leaves the host enabled, because the tool answered 26 with 2.
    EXPECT_TRUE(is_window_enabled(host)); // it answered 26 with 2 for itself too
    WindowHandle child = create_window_ex(
        0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, host, 0, {}, nullptr);
    // A plain child put in the window list under kind 102, so its handler is called when dialogs
    // open and close.
    win_list_add(child, 102, nullptr);
    dlg_set_kind_handler(102, [](int event, DialogEvent&) -> int32_t {
        if (event == 73)
            heard.push_back("child 73");
        return 0;
    });
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    // The test dialog still disables the host but leaves the tool enabled.
    EXPECT_FALSE(is_window_enabled(host));
    EXPECT_TRUE(is_window_enabled(tool));
    dlg_close(dialog, IDCANCEL, true);
    EXPECT_TRUE(is_window_enabled(host));
    // The listed child hears 73 once at the opening and once at the closing.
    EXPECT_EQ(heard, (std::vector<std::string> { "child 73", "child 73" }));
    dlg_close(tool, IDCANCEL, true);
}

} // namespace

namespace {

// A modal dialog with a procedure of its own is listed under its template while it shows.
TEST_F(DlgKitTest, AModalRunListsItsDialogWhileItShows)
{
    // Statics let the capture-free dialog procedure report back to the test.
    static uint16_t listed_kind = 0;
    static void* listed_object = nullptr;
    listed_kind = 0;
    auto proc = [](WindowHandle dialog, uint32_t message, WParam, LParam lparam) -> LResult {
        // Passes each message to the kit's tracking before the procedure handles it.
        dlg_track_window(dialog, message, lparam);
        if (message != WM_INITDIALOG)
            return 0;
        listed_kind = win_list_kind(dialog);
        listed_object = win_list_object(dialog);
        // Ending inside WM_INITDIALOG makes 5 the modal run's result without a message loop.
        end_dialog(dialog, 5);
        return 1;
    };
    // The run lists the dialog under its template id 3101 with the LParam as its object.
    EXPECT_EQ(dlg_run_modal(3101, {}, proc, LParam(&listed_kind)), 5);
    EXPECT_EQ(listed_kind, 3101);
    EXPECT_EQ(listed_object, &listed_kind);
    // Once the run returns, nothing of kind 3101 is listed.
    EXPECT_FALSE(win_list_find_kind(3101));
}

} // namespace

namespace {

// A file dialog is listed as kind 228 while it shows.
TEST_F(DlgKitTest, FileDialogsAreListedWhileTheyShow)
{
    static uint16_t kind_shown = 0;
    kind_shown = 0;
    // The script cancels the file dialog, so filedlg_run returns false.
    start_script("choose-file cancel\n");
    FileDialogSpec fspec;
    fspec.filter_text = "All files|*.*|";
    // The hook reads the dialog's listed kind when it initialises, while the dialog is showing.
    fspec.hook = [](WindowHandle dialog, uint32_t message, WParam, LParam) -> LResult {
        if (message == WM_INITDIALOG)
            kind_shown = win_list_kind(dialog);
        return 0;
    };
    EXPECT_FALSE(filedlg_run(fspec));
    EXPECT_EQ(kind_shown, kFileDialogKind);
    // After the dialog closes, its kind is no longer listed.
    EXPECT_FALSE(win_list_find_kind(kFileDialogKind));
}

} // namespace

namespace {

// What dlg_default_event answers for the events whose default is an answer, and the edit
// commands, which go to the focused field.
TEST_F(DlgKitTest, DefaultAnswersAndEditCommands)
{
    WindowHandle dialog = open();
    ASSERT_TRUE(dialog);
    struct Case {
        int event;
        int32_t answer;
    };
    // Each event and the answer dlg_default_event gives for it, for a dialog that has not asked to
    // stay enabled.
    static const Case kCases[] = {
        { 2, 1 },
        { 3, 1 },
        { 4, 0 },
        { 9, 0 },
        { 11, 1 },
        { 12, 1 },
        { 21, 1 },
        { 22, 0 },
        { 27, 1 },
        { 48, 0 },
        { 64, 0 },
        { 67, 1 },
        { 68, 0 },
        { 73, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.event);
        DialogEvent e;
        e.kind = kTestKind;
        e.window = dialog;
        EXPECT_EQ(dlg_default_event(c.event, e), c.answer);
    }
    // Events 12-21 answer 0 while the dialog asks to stay enabled.
    answers[26] = 2;
    DialogEvent e;
    e.kind = kTestKind;
    e.window = dialog;
    EXPECT_EQ(dlg_default_event(15, e), 0);
    // Removed at once so the edit commands below run under the normal answers.
    answers.erase(26);

    set_dlg_item_text(dialog, 10, "hello");
    set_focus(item(dialog, 10));
    // Starts with an empty selection so select-all can be seen to change it.
    send_dlg_item_message(dialog, 10, EM_SETSEL, 0, 0);
    // 46 selects all of the focused field's text: 0 to 5 for "hello".
    EXPECT_EQ(dlg_default_event(46, e), 1); // select all
    uint32_t from = 0, to = 0;
    send_dlg_item_message(dialog, 10, EM_GETSEL, WParam(&from), LParam(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 5u);
    // 44 clears the selected text, leaving the field empty.
    EXPECT_EQ(dlg_default_event(44, e), 1); // clear
    char text[16] = {};
    dlg_item_get_text(dialog, 10, text, sizeof text);
    EXPECT_STREQ(text, "");
    // A list box takes no select-all.
    set_focus(item(dialog, 12));
    // With a list box focused, 46 does nothing and answers 0.
    EXPECT_EQ(dlg_default_event(46, e), 0);
    dlg_close(dialog, IDCANCEL, true);
}

} // namespace
