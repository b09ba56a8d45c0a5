/*
 * Drives an owner window's menu bar and system menu through a headless script of keys, clicks and
 * moves, and checks both what the owner's procedure heard and what the menu code logged. Each test
 * feeds its input through run, which starts the script and pumps get_message until it stops
 * returning a positive value. owner_proc records WM_INITMENU, WM_INITMENUPOPUP, WM_COMMAND and
 * WM_SYSCOMMAND into the fixture's heard vector through the static s_heard pointer. Click points
 * are derived from the same layout functions the menus draw with, so they follow any change in
 * metrics. In the table-driven tests, heard is cleared and log_close called between cases.
 */
#include "control_test_support.h"
#include "platform/backend/end_request.h"
#include "platform/controls/menu_draw.h"
#include "platform/controls/menu_track.h"
#include "platform/window/menu.h"
#include "platform/window/message_loop.h"
#include "platform/window/nonclient.h"

#include <algorithm>

namespace {

using namespace wintest;

// Command identifiers the owner hears in WM_COMMAND; the tables expect them in decimal, so
// choosing Open shows up as "command 101".
constexpr uint32_t kOpen = 101;
constexpr uint32_t kExit = 102;
constexpr uint32_t kOne = 111;
constexpr uint32_t kCopy = 201;
constexpr uint32_t kPaste = 202;
constexpr uint32_t kAbout = 301;

// A window with the bar File (Open, a separator, Recent > One, Exit), Edit (Copy grayed,
// Paste) and Help (About), driven by a headless script; its procedure writes down what the
// menus told it.
class MenuTrackTest : public ScriptedControlTest {
protected:
    // Points at the running fixture's heard between SetUp and TearDown; owner_proc is a static
    // window procedure and reaches the log only through this pointer, falling back to
    // def_window_proc while it is null.
    static inline std::vector<std::string>* s_heard = nullptr;
    // The script's end closes the window as its close box would: that is not the menus' doing.
    static inline uint32_t s_script_over = 0;
    // The pull-down that opens as this count reaches 0 asks the program's end, as a signal would.
    static inline int s_end_at_pull_down = 0;
    // The top-level window that owns bar; it is created visible with the bar as its menu and given
    // the focus so the script's keys reach it.
    WindowHandle owner;
    MenuHandle bar;
    std::vector<std::string> heard;

    void SetUp() override
    {
        ScriptedControlTest::SetUp();
        // menu_reset runs before the class is registered and the bar is built, so no menu state
        // from an earlier test carries over; s_heard is set before create_window_ex so messages
        // sent during creation are already recorded.
        menu_reset();
        s_heard = &heard;
        WindowClass owner_class;
        owner_class.proc = owner_proc;
        owner_class.class_name = "MenuOwner";
        // As in Win32, a class background given as a system colour index plus one.
        owner_class.background = GdiObject(uint32_t(COLOR_WINDOW + 1));
        ASSERT_NE(register_class(owner_class), 0);
        // The bar must exist before the window, because its id is passed as the menu argument of
        // create_window_ex.
        bar = make_bar();
        owner = create_window_ex(0, "MenuOwner", "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
            100, 400, 300, {}, bar.id, {}, nullptr);
        ASSERT_TRUE(owner);
        set_focus(owner);
    }
    void TearDown() override
    {
        // Cleared first, so no message sent while the base class tears down writes into heard.
        s_heard = nullptr;
        menu_reset();
        ScriptedControlTest::TearDown();
    }

    // Submenus are built before the bar because MF_POPUP items take a submenu's id; the separator
    // has id 0 and no text, and "&" marks each mnemonic (F, E, H on the bar, X for Exit, R then O
    // for Recent > One). Copy is added grayed so the tables can check that choosing it sends
    // nothing.
    static MenuHandle make_bar()
    {
        MenuHandle recent = create_popup_menu();
        append_menu(recent, MF_STRING, kOne, "&One");
        MenuHandle file = create_popup_menu();
        append_menu(file, MF_STRING, kOpen, "&Open\tCtrl+O");
        append_menu(file, MF_SEPARATOR, 0, nullptr);
        append_menu(file, MF_POPUP, recent.id, "&Recent");
        append_menu(file, MF_STRING, kExit, "E&xit");
        MenuHandle edit = create_popup_menu();
        append_menu(edit, MF_GRAYED, kCopy, "&Copy");
        append_menu(edit, MF_STRING, kPaste, "&Paste");
        MenuHandle help = create_popup_menu();
        append_menu(help, MF_STRING, kAbout, "&About");
        MenuHandle menu = create_menu();
        append_menu(menu, MF_POPUP, file.id, "&File");
        append_menu(menu, MF_POPUP, edit.id, "&Edit");
        append_menu(menu, MF_POPUP, help.id, "&Help");
        return menu;
    }

    static LResult owner_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
    {
        // Once the tick reaches s_script_over, SC_CLOSE is answered 0 before anything is recorded,
        // so the close that ends the script never appears in heard. An SC_CLOSE chosen earlier,
        // from the system menu or by a double click, is recorded. The 0xFFF0 mask drops the low
        // four bits that Win32 leaves to the system.
        if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_CLOSE
            && get_tick_count() >= s_script_over)
            return 0;
        // The countdown runs before the s_heard check and only while it is positive; the pull-down
        // that brings it to zero calls backend_request_end. With a count of 2 and Alt+F then R,
        // File opens at 1 and Recent triggers the end.
        if (message == WM_INITMENUPOPUP && s_end_at_pull_down > 0 && --s_end_at_pull_down == 0)
            backend_request_end();
        if (!s_heard)
            return def_window_proc(window, message, wparam, lparam);
        switch (message) {
        case WM_INITMENU: s_heard->push_back("init"); break;
        case WM_INITMENUPOPUP:
            // For WM_INITMENUPOPUP, the low word of lparam is the item's position in its parent
            // and a nonzero high word marks the system menu; Alt+Space therefore gives "init popup
            // 0 system".
            s_heard->push_back("init popup " + std::to_string(loword(uintptr_t(lparam)))
                + (hiword(uintptr_t(lparam)) ? " system" : ""));
            break;
        // The command id comes in the low word of wparam; returning 0 keeps def_window_proc from
        // seeing it.
        case WM_COMMAND: s_heard->push_back("command " + std::to_string(loword(wparam))); return 0;
        case WM_SYSCOMMAND:
            // SC_KEYMENU and SC_MOUSEMENU are not recorded and are left to def_window_proc, as the
            // requests that begin menu tracking.
            if ((wparam & 0xFFF0) == SC_KEYMENU || (wparam & 0xFFF0) == SC_MOUSEMENU)
                break;
            // Other system commands are recorded as their masked value in decimal, for example
            // SC_CLOSE as 61536. The suffix " in a menu" is added while menu_tracking() still
            // reports an open menu; the end-request test counts that suffix.
            s_heard->push_back("system command " + std::to_string(wparam & 0xFFF0)
                + (menu_tracking() ? " in a menu" : ""));
            return 0;
        default: break;
        }
        return def_window_proc(window, message, wparam, lparam);
    }

    // Runs the program's loop until the script is over.
    void run(const std::string& script)
    {
        // The leading wait lets the window settle before the first input. s_script_over is set to
        // 1000 ms after the start, which is no later than the end of the trailing wait, so the
        // close that ends the script is swallowed by owner_proc.
        start_script("wait 10\n" + script + "wait 1000\n");
        s_script_over = get_tick_count() + 1000;
        Msg msg;
        // get_message returns 0 on WM_QUIT and -1 on failure, and either ends the loop;
        // translate_message turns key presses into character messages, as a program's loop would.
        while (get_message(msg) > 0) {
            translate_message(msg);
            dispatch_message(msg);
        }
    }

    // The screen point in the middle of the bar item at position.
    Point bar_item(int position) const
    {
        // The bar rectangle and its layout are relative to the window, so adding the window
        // rectangle's top-left gives a screen point; at() throws if position is past the last
        // title.
        Rect area = nonclient_menu_bar_rect(owner);
        Rect item = menu_draw_bar_layout(bar, area).at(size_t(position));
        Rect frame;
        get_window_rect(owner, frame);
        return Point { frame.left + (item.left + item.right) / 2,
            frame.top + (item.top + item.bottom) / 2 };
    }

    // The screen point of a pull-down item under the bar item (the pull-down opens at its left
    // end, below the bar).
    Point pull_down_item(int bar_position, int position) const
    {
        Rect area = nonclient_menu_bar_rect(owner);
        Rect item = menu_draw_bar_layout(bar, area).at(size_t(bar_position));
        MenuItemInfo info;
        // info.popup is the bar item's submenu, and its rows are laid out relative to the
        // pull-down's own top-left.
        menu_item_at(bar, bar_position, info);
        PopupLayout layout = menu_draw_popup_layout(info.popup);
        Rect frame;
        get_window_rect(owner, frame);
        const Rect& row = layout.items.at(size_t(position));
        // The x is 10 pixels into the row rather than its middle; the y adds the row's middle to
        // the bar item's bottom, where the pull-down opens.
        return Point { frame.left + item.left + row.left + 10,
            frame.top + item.bottom + (row.top + row.bottom) / 2 };
    }

    // Formats a point as the script's "x y" arguments.
    static std::string at(Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const std::string& line : heard) {
            // Matches both "command N" and "system command N", with or without " in a menu".
            if (line.find("command") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
    // The log's menu lines; pull-downs must never show as windows.
    std::vector<std::string> menu_log()
    {
        std::vector<std::string> out;
        for (const std::string& line : log_lines()) {
            // Lines starting with "menu " come from the menu code; a shown window with an empty
            // title is kept too, so a pull-down that shows as a window makes the comparison fail.
            if (line.rfind("menu ", 0) == 0 || line.find("window shown \"\"") != std::string::npos)
                out.push_back(line);
        }
        return out;
    }
};

// One keyboard scenario, with the lines expected from commands() and from menu_log().
struct KeyCase {
    const char* name;
    const char* script;
    std::vector<std::string> commands;
    std::vector<std::string> log;
};

// Each script line is one key. In "Down skips the separator", the first Down opens File at Open,
// the next passes the separator to Recent, and the third reaches Exit, giving command 102.
// Alt+Space then C picks Close, recorded as 61536. An unknown mnemonic logs nothing at all.
static const KeyCase kKeyCases[] = {
    { "Alt enters the bar, Down opens File at Open, Enter chooses it",
        "key Alt\nkey Down\nkey Enter\n", { "command 101" },
        { "menu opened \"File\"", "menu chose \"Open\"", "menu closed" } },
    { "F10 does the same", "key F10\nkey Enter\nkey Enter\n", { "command 101" },
        { "menu opened \"File\"", "menu chose \"Open\"", "menu closed" } },
    { "Down skips the separator", "key Alt\nkey Down\nkey Down\nkey Down\nkey Enter\n",
        { "command 102" }, { "menu opened \"File\"", "menu chose \"Exit\"", "menu closed" } },
    { "Right moves to the next pull-down", "key Alt\nkey Down\nkey Right\nkey Down\nkey Enter\n",
        { "command 202" },
        { "menu opened \"File\"", "menu opened \"Edit\"", "menu chose \"Paste\"", "menu closed" } },
    { "Left from the first wraps to the last", "key Alt\nkey Left\nkey Enter\nkey Enter\n",
        { "command 301" }, { "menu opened \"Help\"", "menu chose \"About\"", "menu closed" } },
    { "Alt and a mnemonic, then a mnemonic", "key Alt+F\nkey X\n", { "command 102" },
        { "menu opened \"File\"", "menu chose \"Exit\"", "menu closed" } },
    { "a further pull-down by mnemonics", "key Alt+F\nkey R\nkey O\n", { "command 111" },
        { "menu opened \"File\"", "menu opened \"Recent\"", "menu chose \"One\"", "menu closed" } },
    { "a grayed item is not chosen", "key Alt+E\nkey C\nkey Enter\nkey Escape\nkey Escape\n", {},
        { "menu opened \"Edit\"", "menu closed" } },
    { "Escape goes back to the bar, a second leaves it",
        "key Alt\nkey Down\nkey Escape\nkey Escape\nkey A\n", {},
        { "menu opened \"File\"", "menu closed" } },
    { "Alt+Space opens the system menu", "key Alt+Space\nkey C\n", { "system command 61536" },
        { "menu opened \"System\"", "menu chose \"Close\"", "menu closed" } },
    { "an unknown mnemonic opens nothing", "key Alt+Z\n", {}, {} },
};

TEST_F(MenuTrackTest, KeysMoveThroughTheBarAndChoose)
{
    // All cases share one fixture and window, so each must leave no menu tracking behind; heard is
    // cleared before and log_close called after each run.
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        run(c.script);
        EXPECT_FALSE(menu_tracking());
        EXPECT_EQ(commands(), c.commands);
        EXPECT_EQ(menu_log(), c.log);
        log_close();
    }
}

TEST_F(MenuTrackTest, TheOwnerHearsTheMenuMessagesInWin32Order)
{
    // Alt+F then X gives init, then init popup for bar position 0, then the command. The second
    // run shows the system flag, and Escape sends no command.
    run("key Alt+F\nkey X\n");
    std::vector<std::string> expected { "init", "init popup 0", "command 102" };
    EXPECT_EQ(heard, expected);
    heard.clear();
    log_close();
    run("key Alt+Space\nkey Escape\n");
    expected = { "init", "init popup 0 system" };
    EXPECT_EQ(heard, expected);
}

TEST_F(MenuTrackTest, ClicksOpenSwitchAndChoose)
{
    // The points are computed before run, from the window's place as it was created.
    run("click " + at(bar_item(0)) + "\nclick " + at(pull_down_item(0, 0)) + "\n");
    EXPECT_EQ(commands(), std::vector<std::string> { "command 101" });
    EXPECT_EQ(menu_log(),
        (std::vector<std::string> {
            "menu opened \"File\"", "menu chose \"Open\"", "menu closed" }));
    log_close();

    // Moving over another title while a pull-down is open switches to it.
    heard.clear();
    // With File open, moving over Edit switches pull-downs, and the click lands on Edit's row 1,
    // Paste.
    run("click " + at(bar_item(0)) + "\nmove " + at(bar_item(1)) + "\nclick "
        + at(pull_down_item(1, 1)) + "\n");
    EXPECT_EQ(commands(), std::vector<std::string> { "command 202" });
    EXPECT_EQ(menu_log(),
        (std::vector<std::string> { "menu opened \"File\"", "menu opened \"Edit\"",
            "menu chose \"Paste\"", "menu closed" }));
    log_close();

    // A click outside cancels; a click on a grayed item chooses nothing.
    heard.clear();
    // 900 700 lies outside the window, which covers 100..500 across and 100..400 down on screen.
    run("click " + at(bar_item(1)) + "\nclick " + at(pull_down_item(1, 0)) + "\nclick 900 700\n");
    EXPECT_EQ(commands(), std::vector<std::string> {});
    EXPECT_EQ(menu_log(), (std::vector<std::string> { "menu opened \"Edit\"", "menu closed" }));
}

TEST_F(MenuTrackTest, TheSystemBoxOpensTheSystemMenuAndADoubleClickCloses)
{
    // The system box rectangle is relative to the window; adding the window rectangle's top-left
    // gives its screen middle.
    Rect box = nonclient_system_box_rect(owner);
    Rect frame;
    get_window_rect(owner, frame);
    Point p { frame.left + (box.left + box.right) / 2, frame.top + (box.top + box.bottom) / 2 };
    // Restore, first, is greyed while the window is neither minimised nor maximised.
    run("click " + at(p) + "\nkey Down\nkey Enter\nkey Down\nkey Enter\n");
    // Choosing Move records SC_MOVE as 61456; the Down and Enter after it log no second menu, so
    // there is exactly one "menu closed".
    EXPECT_EQ(menu_log(),
        (std::vector<std::string> {
            "menu opened \"System\"", "menu chose \"Move\"", "menu closed" }));
    EXPECT_EQ(commands(), std::vector<std::string> { "system command 61456" });
    log_close();

    heard.clear();
    // A double click on the system box is recorded as SC_CLOSE, before the script's end.
    run("dblclick " + at(p) + "\n");
    EXPECT_EQ(commands(), std::vector<std::string> { "system command 61536" });
}

// The standard items of the system menu as it opens: "+" enabled, "-" greyed, in the order
// Restore, Move, Size, Minimize, Maximize, Close.
struct SystemMenuCase {
    const char* name;
    uint32_t style;
    int show; // 0: as made
    // Nonzero selects the NoClose class registered with CS_NOCLOSE.
    uint32_t class_style;
    // One character per item in menu order: '+' enabled, '-' greyed, ' ' the separator. "-++++ +"
    // reads as greyed Restore, then enabled Move, Size, Minimize and Maximize, the separator, and
    // enabled Close.
    const char* states;
};

// A maximised window can restore and minimise, but not move, size or maximise again. Without
// WS_THICKFRAME, WS_MINIMIZEBOX or WS_MAXIMIZEBOX, the matching items stay greyed.
static const SystemMenuCase kSystemMenuCases[] = {
    { "an overlapped window", WS_OVERLAPPEDWINDOW, 0, 0, "-++++ +" },
    { "maximised", WS_OVERLAPPEDWINDOW, SW_MAXIMIZE, 0, "+--+- +" },
    { "minimised", WS_OVERLAPPEDWINDOW, SW_MINIMIZE, 0, "+---+ +" },
    { "without a sizing frame or boxes", WS_CAPTION | WS_SYSMENU, 0, 0, "-+--- +" },
    { "with a minimise box only", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0, "-+-+- +" },
    { "a class without a close", WS_OVERLAPPEDWINDOW, 0, CS_NOCLOSE, "-++++ -" },
};

TEST_F(MenuTrackTest, TheSystemMenuGreysWhatTheWindowCannotDo)
{
    WindowClass no_close;
    no_close.style = CS_NOCLOSE;
    no_close.proc = def_window_proc;
    no_close.class_name = "NoClose";
    ASSERT_NE(register_class(no_close), 0);
    for (const SystemMenuCase& c : kSystemMenuCases) {
        SCOPED_TRACE(c.name);
        WindowHandle window = create_window_ex(0, c.class_style ? "NoClose" : "MenuOwner", "Other",
            c.style | WS_VISIBLE, 150, 150, 300, 200, {}, 0, {}, nullptr);
        ASSERT_TRUE(window);
        if (c.show)
            show_window(window, c.show);
        // false asks for the window's own system menu rather than a reverted copy.
        MenuHandle system = get_system_menu(window, false);
        // Every item greyed first: what the window can do is enabled again.
        for (int i = 0; i < get_menu_item_count(system); i++)
            enable_menu_item(system, uint32_t(i), uint32_t(MF_BYPOSITION) | MF_GRAYED);
        enable_menu_item(system, SC_CLOSE, MF_ENABLED); // Close is the program's otherwise
        // menu_init_system_popup sets the states from the window's style, class and show state,
        // over the all-greyed start.
        menu_init_system_popup(window, system);
        std::string states;
        for (int i = 0; i < get_menu_item_count(system); i++) {
            uint32_t state = get_menu_state(system, uint32_t(i), MF_BYPOSITION);
            // The separator test comes first, so a separator shows as ' ' whatever its grayed bit.
            states += (state & MF_SEPARATOR) ? ' ' : (state & MF_GRAYED) ? '-' : '+';
        }
        EXPECT_EQ(states, c.states);
        // Each case destroys its window, so the next get_system_menu starts from a new window.
        destroy_window(window);
    }
}

// An end asked from outside (a signal) while a menu is open: the menus close first, then the
// window hears its close, as from the close box, with no menu loop left around it.
struct EndInMenuCase {
    const char* name;
    const char* opening; // the script's steps that open the menus
    int pull_downs; // how many open before the end is asked
};

TEST_F(MenuTrackTest, AnEndRequestClosesTheMenusThenTheWindow)
{
    const std::string title = at(bar_item(0));
    // Eight pixels left of the File title's middle, still on that title, so the press is not
    // paired with the earlier click case into a double click.
    const std::string aside = at(Point { bar_item(0).x - 8, bar_item(0).y });
    const EndInMenuCase kCases[] = {
        { "opened by Alt+F", "key Alt+F\n", 1 },
        { "opened by a click", "click TITLE\n", 1 },
        { "a further pull-down open", "key Alt+F\nkey R\n", 2 },
        { "the system menu", "key Alt+Space\n", 1 },
        // Last, since the button stays down; away from the click's place, or it would be a
        // double click.
        { "the button still held on the title", "down ASIDE\n", 1 },
    };
    for (const EndInMenuCase& c : kCases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        std::string opening = c.opening;
        // Replaces the words TITLE and ASIDE in the steps by the computed points; 5 is their
        // length.
        if (size_t place = opening.find("TITLE"); place != std::string::npos)
            opening.replace(place, 5, title);
        if (size_t place = opening.find("ASIDE"); place != std::string::npos)
            opening.replace(place, 5, aside);
        // Set before run, so owner_proc asks the end at the c.pull_downs-th WM_INITMENUPOPUP, and
        // reset after, so later runs never ask it.
        s_end_at_pull_down = c.pull_downs;
        run(opening + "wait 100\n");
        s_end_at_pull_down = 0;
        EXPECT_FALSE(menu_tracking());
        ASSERT_FALSE(heard.empty());
        // The window must hear its close, and no close before it may be marked " in a menu", which
        // shows every menu closed first; the log must end with one "menu closed".
        auto close = std::find(heard.begin(), heard.end(), "system command 61536");
        ASSERT_NE(close, heard.end()) << "the window's close";
        EXPECT_EQ(std::count(heard.begin(), close, "system command 61536 in a menu"), 0);
        std::vector<std::string> log = menu_log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), "menu closed");
        EXPECT_EQ(std::count(log.begin(), log.end(), "menu closed"), 1);
        log_close();
    }
}

TEST_F(MenuTrackTest, AWindowWithoutABarIgnoresAltButOpensItsSystemMenu)
{
    // With the bar removed, Alt, F10 and typed letters log nothing, yet Alt+Space still opens the
    // system menu and Escape closes it.
    set_menu(owner, MenuHandle());
    run("key Alt\nkey F10\ntype a\n");
    EXPECT_EQ(menu_log(), std::vector<std::string> {});
    log_close();
    run("key Alt+Space\nkey Escape\n");
    EXPECT_EQ(menu_log(), (std::vector<std::string> { "menu opened \"System\"", "menu closed" }));
}

} // namespace
