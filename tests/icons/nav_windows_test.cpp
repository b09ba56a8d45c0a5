// The Find Word and Recent Pages windows driven through the dialog kit over a small book: their
// texts from the piece, a search filling the list by title, pausing, going to a page, the two
// layouts, the remembered place, the page history's list with its limit, closing on Suspend,
// and the keys of a learner without a mouse through the program's own loop.
#include "platform/backend/script.h"
#include "platform/controls/dialog.h"
#include "platform/kernel/clock.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/app/app_dispatch.h"
#include "runtime/base/stem.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/display/fonts/font.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/engine/navigate/page_history.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/nodes/node_title.h"
#include "runtime/ui/dialogs/dlg_kit.h"
#include "runtime/ui/text/nav_windows.h"
#include "runtime/ui/windows/win_util.h"
#include "runtime/ui/windows/winlist.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tests/platform/window_test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace enginetest;
using namespace plat;
using Lines = std::vector<std::string>;

// Pages in the order searched: Veg, Pears, Fruit; "pear" is a keyword of Pears and of Fruit,
// and in the texts twice in Pears and once in Fruit.
constexpr const char* kBook = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
%TOP%
    icon framework "Book" {
        icon display "Veg" {
            keywords "leek"
        }
        icon display "Pears" {
            keywords "pear" "pear tree"
        }
        icon display "Fruit" {
            keywords "apple" "pear"
        }
    }
    icon navigate "Finder" {
        navigate find search keywords
    }
    icon navigate "Reader" {
        navigate find search texts context
    }
    icon navigate "Seen" {
        navigate recent
    }
    icon navigate "Preset" {
        navigate find "\"pe\" ^ \"ar\"" search keywords
    }
    icon navigate "AtOnce" {
        navigate find "\"pe\" ^ \"ar\"" search keywords at-once
    }
}
)P";

// The texts the pictures would hold, and the virtual time reading one takes.
const std::map<std::string, std::string> kTexts = {
    { "Veg", "Leeks grow" },
    { "Pears", "One pear and a pear" },
    { "Fruit", "A pear a day" },
};
uint32_t g_read_ms = 0;

int fake_texts(IconId icon, std::vector<std::string>& out)
{
    plat::clock_advance(g_read_ms);
    char title[410] = {};
    (void)node_title(icon, title, sizeof title);
    auto found = kTexts.find(title);
    if (found != kTexts.end())
        out.push_back(found->second);
    return 1;
}
const FindHooks kHooks { fake_texts };

class NavWindowsTest : public EngineTest {
protected:
    WindowHandle stage;

    void SetUp() override
    {
        EngineTest::SetUp();
        clock_use_virtual(1000, 0);
        g_read_ms = 0;
        stage = disptest::open_fresh_stage("NavStage", 640, 480);
        ASSERT_TRUE(stage);
        // A desktop whose script has ended closes its windows once the queue is empty: this
        // one keeps going while keys are pumped.
        std::vector<ScriptCommand> keep_going;
        std::string error;
        ASSERT_TRUE(script_parse("wait 3600000\n", keep_going, error)) << error;
        script_start(keep_going);
        win_set_presentation_window(stage);
        win_list_init();
        ASSERT_EQ(dlg_register_classes(), 1);
        ASSERT_EQ(stem_init(), 1);
        sysvar_build_table();
        engine_sysvar_set_hooks(true); // LastSearchString is kept with the variables
        font_init();
        find_set_hooks(&kHooks);
        nav_windows_install(true);
    }
    void TearDown() override
    {
        nav_windows_close();
        nav_windows_install(false);
        find_reset();
        engine_sysvar_set_hooks(false);
        sysvar_reset_table();
        stem_term();
        dlg_reset();
        win_list_reset();
        EngineTest::TearDown();
        win_set_presentation_window({});
        disptest::close_fresh_stage(stage);
        clock_use_real();
    }
    void open(const std::string& top = "")
    {
        std::string text = kBook;
        text.replace(text.find("%TOP%"), 5, top);
        ASSERT_EQ(open_piece_file(text), 0);
        walk();
    }
    int32_t go(const char* title)
    {
        NavRequest request;
        EXPECT_EQ(nav_request_from_icon(piece_icon(title), request), 1);
        return nav_go(request);
    }
    static std::string text(WindowHandle dialog, int item)
    {
        char buffer[256] = {};
        dlg_item_get_text(dialog, item, buffer, sizeof buffer);
        return buffer;
    }
    static std::string title(WindowHandle dialog)
    {
        char buffer[256] = {};
        get_window_text(dialog, buffer, sizeof buffer);
        return buffer;
    }
    static Lines lines(WindowHandle dialog, int item)
    {
        Lines out;
        for (int32_t line = 1;; line++) {
            IconId page = IconId(dlg_list_item_data(dialog, item, line));
            if (!page)
                return out;
            char buffer[410] = {};
            (void)node_title(page, buffer, sizeof buffer);
            out.push_back(buffer);
        }
    }
    // A press of the button (through the kit's notification, as a click gives it).
    static void press(WindowHandle dialog, int item)
    {
        send_message(dialog, WM_COMMAND, make_wparam(uint32_t(item), 0),
            LParam(get_dlg_item(dialog, item).id));
    }
    static void double_click(WindowHandle dialog, int item, int32_t line)
    {
        dlg_list_select(dialog, item, line);
        send_message(dialog, WM_COMMAND, make_wparam(uint32_t(item), 2),
            LParam(get_dlg_item(dialog, item).id));
    }
    static void key(WindowHandle target, uint32_t virtual_key)
    {
        Msg msg;
        msg.hwnd = target;
        msg.message = WM_KEYDOWN;
        msg.wparam = virtual_key;
        EXPECT_TRUE(dlg_take_message(msg));
    }
    // Keys as the learner presses them, through the program's own loop.
    static void keys(const std::string& combination)
    {
        ASSERT_TRUE(wintest::queue_combination(combination)) << combination;
        Msg msg;
        for (int guard = 0; guard < 1000 && peek_message(msg, PM_REMOVE); guard++)
            app_dispatch_message(msg);
    }
    static int focus_item() { return int(get_dlg_ctrl_id(get_focus())); }
    std::string at_page() { return where().substr(0, where().find(' ')); }
};

TEST_F(NavWindowsTest, TextsComeFromThePieceOrTheDefaults)
{
    struct Row {
        const char* what;
        const char* top;
        const char* title;
        std::vector<std::pair<int, const char*>> items;
    };
    static const Row kRows[] = {
        { "defaults (the labels keep the template's texts)", "", "Find",
            { { kFindItemWordLabel, "Word/Phrase:" }, { kFindItemPagesLabel, "Pages:" },
                { kFindItemFind, "Find" }, { kFindItemGo, "Go to Page" },
                { kFindItemPause, "Pause" }, { kFindItemCancel, "Cancel" } } },
        { "the piece's own",
            "    prop 43 textz \"Seek\"\n    prop 44 textz \"Term:\"\n"
            "    prop 45 textz \"Page:\"\n    prop 46 textz \"Go\"\n"
            "    prop 47 textz \"&Open the page\"\n    prop 48 textz \"Close\"\n"
            "    prop 57 textz \"Hold\"\n",
            "Seek",
            { { kFindItemWordLabel, "Term:" }, { kFindItemPagesLabel, "Page:" },
                { kFindItemFind, "Go" }, { kFindItemGo, "&Open the page" },
                { kFindItemPause, "Hold" }, { kFindItemCancel, "Close" } } },
    };
    std::vector<int32_t> go_widths;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        open(row.top);
        EXPECT_EQ(go("Finder"), 1);
        WindowHandle dialog = find_window();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(title(dialog), row.title);
        for (const auto& [item, expected] : row.items)
            EXPECT_EQ(text(dialog, item), expected) << item;
        EXPECT_FALSE(is_window_enabled(get_dlg_item(dialog, kFindItemPause)));
        // A button widened for its text pushes the next one along its row.
        Rect go_button = dlg_item_rect(dialog, kFindItemGo);
        EXPECT_LE(go_button.right, dlg_item_rect(dialog, kFindItemPause).left);
        go_widths.push_back(go_button.width());
        // Opening activates the window with the keys in its edit field; the rest stays enabled.
        EXPECT_EQ(dlg_active_modeless(), dialog);
        EXPECT_EQ(get_focus(), get_dlg_item(dialog, kFindItemText));
        EXPECT_TRUE(is_window_enabled(stage));
        nav_windows_close();
        piece_close(0);
    }
    EXPECT_GT(go_widths[1], go_widths[0]);
    // The texts without a control of their own.
    static const std::pair<int, const char*> kOthers[]
        = { { 42, "Recent Pages" }, { 49, "File not Loaded" }, { 58, "Resume" } };
    open();
    for (const auto& [property, expected] : kOthers) {
        std::string out;
        EXPECT_FALSE(nav_window_text(property, out));
        EXPECT_EQ(out, expected);
    }
}

// Enter runs Find: the hits by page title, each page once, "100%" and Pause disabled at the end;
// Go to Page enters the chosen page; a blank text does nothing.
TEST_F(NavWindowsTest, FindListsThePagesByTitleAndGoesToOne)
{
    open();
    ASSERT_EQ(at_page(), "Veg");
    ASSERT_EQ(go("Finder"), 1);
    WindowHandle dialog = find_window();
    ASSERT_TRUE(dialog);
    dlg_item_set_text(dialog, kFindItemText, "pear");
    key(get_dlg_item(dialog, kFindItemText), VK_RETURN);
    EXPECT_EQ(lines(dialog, kFindItemList), (Lines { "Fruit", "Pears" }));
    EXPECT_EQ(nav_found_count(), 2u);
    EXPECT_EQ(text(dialog, kFindItemProgress), "100%");
    EXPECT_FALSE(is_window_enabled(get_dlg_item(dialog, kFindItemPause)));
    EXPECT_EQ(dlg_list_selection(dialog, kFindItemList), 1);

    dlg_list_select(dialog, kFindItemList, 2);
    press(dialog, kFindItemGo);
    walk();
    EXPECT_EQ(at_page(), "Pears");
    EXPECT_EQ(find_window(), dialog) << "the window stays without the piece's option";

    // Blanks change nothing.
    dlg_item_set_text(dialog, kFindItemText, "   ");
    press(dialog, kFindItemFind);
    EXPECT_EQ(lines(dialog, kFindItemList), (Lines { "Fruit", "Pears" }));

    // Cancel closes it and remembers where it was.
    Rect was;
    dlg_window_rect(dialog, was);
    press(dialog, kFindItemCancel);
    EXPECT_FALSE(find_window());
    EXPECT_FALSE(is_window(dialog));
    Rect kept;
    EXPECT_EQ(nav_dialog_rect_get(kNavDialogFind, kept), 1);
    EXPECT_EQ(kept, was);

    // It opens there again; made larger, the list grows and the buttons follow its lower edge;
    // it does not shrink below its layout.
    ASSERT_EQ(go("Finder"), 1);
    dialog = find_window();
    Rect again;
    dlg_window_rect(dialog, again);
    EXPECT_EQ(again, was);
    Rect list = dlg_item_rect(dialog, kFindItemList), button = dlg_item_rect(dialog, kFindItemGo);
    set_window_pos(dialog, {}, 0, 0, was.width() + 60, was.height() + 40,
        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Rect grown = dlg_item_rect(dialog, kFindItemList);
    EXPECT_EQ(grown.width(), list.width() + 60);
    EXPECT_EQ(grown.height(), list.height() + 40);
    EXPECT_EQ(dlg_item_rect(dialog, kFindItemGo).top, button.top + 40);
    set_window_pos(dialog, {}, 0, 0, 20, 20, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Rect small;
    dlg_window_rect(dialog, small);
    EXPECT_EQ(small.width(), was.width());
    EXPECT_EQ(small.height(), was.height());
}

// Without a mouse: Tab walks a window's word field, its pages and its enabled buttons (Pause is
// off once a search has ended) round to the start, Shift+Tab the other way.
TEST_F(NavWindowsTest, TabWalksEachWindowsControlsThroughTheProgramsLoop)
{
    struct Row {
        const char* icon;
        int first; // the focus once the window is open and a search has run
        std::vector<int> tab; // the focus after each Tab
        std::vector<int> shift_tab; // then after each Shift+Tab
    };
    static const Row kRows[] = {
        { "Finder", kFindItemText,
            { kFindItemList, kFindItemFind, kFindItemGo, kFindItemCancel, kFindItemText },
            { kFindItemCancel, kFindItemGo, kFindItemFind, kFindItemList, kFindItemText } },
        { "Reader", kFindItemText,
            { kFindItemList, kFindItemFind, kFindItemGo, kFindItemCancel, kFindItemText },
            { kFindItemCancel, kFindItemGo, kFindItemFind, kFindItemList, kFindItemText } },
        { "Seen", kRecentItemList, { kRecentItemList }, { kRecentItemList } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.icon);
        open();
        nav_go_page(piece_icon("Pears"), false, false); // a line for Recent Pages
        walk();
        ASSERT_EQ(go(row.icon), 1);
        WindowHandle dialog = dlg_active_modeless();
        ASSERT_TRUE(dialog);
        if (dialog == find_window()) {
            dlg_item_set_text(dialog, kFindItemText, "pear");
            keys("Enter");
            ASSERT_FALSE(lines(dialog, kFindItemList).empty());
        }
        EXPECT_EQ(focus_item(), row.first);
        std::vector<int> seen;
        for (size_t i = 0; i < row.tab.size(); i++) {
            keys("Tab");
            seen.push_back(focus_item());
        }
        EXPECT_EQ(seen, row.tab);
        seen.clear();
        for (size_t i = 0; i < row.shift_tab.size(); i++) {
            keys("Shift+Tab");
            seen.push_back(focus_item());
        }
        EXPECT_EQ(seen, row.shift_tab);
        nav_windows_close();
        piece_close(0);
    }
}

// Every page found is reached from the keyboard: Tab to the pages, Down to the line, Tab to Go
// to Page and Enter.
TEST_F(NavWindowsTest, EveryFoundPageIsReachedFromTheKeyboard)
{
    static const char* const kPages[] = { "Fruit", "Pears" };
    for (size_t line = 0; line < std::size(kPages); line++) {
        SCOPED_TRACE(kPages[line]);
        open();
        ASSERT_EQ(go("Finder"), 1);
        WindowHandle dialog = find_window();
        ASSERT_TRUE(dialog);
        dlg_item_set_text(dialog, kFindItemText, "pear");
        keys("Enter");
        keys("Tab");
        for (size_t down = 0; down < line; down++)
            keys("Down");
        keys("Tab");
        keys("Tab");
        keys("Enter");
        walk();
        EXPECT_EQ(at_page(), kPages[line]);
        nav_windows_close();
        piece_close(0);
    }
}

// With the piece's option 0x2020204 Go to Page closes the window and the found-word highlight
// (on through 0x2080410) stays; without it closing switches the highlight off.
TEST_F(NavWindowsTest, ClosingAfterGoingKeepsTheHighlightOnlyWithTheOption)
{
    struct Row {
        const char* top;
        bool closes, highlight_after;
    };
    static const Row kRows[] = {
        { "    attr 0x2080410 1\n    attr 0x2020204 1\n", true, true },
        { "    attr 0x2080410 1\n", false, false },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.top);
        open(row.top);
        ASSERT_EQ(go("Finder"), 1);
        WindowHandle dialog = find_window();
        dlg_item_set_text(dialog, kFindItemText, "pear");
        press(dialog, kFindItemFind);
        EXPECT_TRUE(find_highlight_on());
        dlg_list_select(dialog, kFindItemList, 1);
        press(dialog, kFindItemGo);
        walk();
        EXPECT_EQ(at_page(), "Fruit");
        EXPECT_EQ(is_window(dialog), !row.closes);
        if (!row.closes)
            press(dialog, kFindItemCancel);
        EXPECT_EQ(find_highlight_on(), row.highlight_after);
        piece_close(0);
    }
}

// Layout 101 (context texts, texts searched with details) lists a page once per hit and closes
// layout 100 when it opens.
TEST_F(NavWindowsTest, TheContextLayoutListsEveryHitAndReplacesTheOther)
{
    open();
    ASSERT_EQ(go("Finder"), 1);
    WindowHandle plain = find_window();
    ASSERT_EQ(go("Reader"), 1);
    WindowHandle context = find_window();
    EXPECT_FALSE(is_window(plain));
    ASSERT_TRUE(context);
    EXPECT_EQ(dlg_kind(context), kNavDialogFindContext);
    EXPECT_EQ(text(context, kFindItemWordLabel), "Word:");
    dlg_item_set_text(context, kFindItemText, "pear");
    press(context, kFindItemFind);
    EXPECT_EQ(lines(context, kFindItemList), (Lines { "Fruit", "Pears", "Pears" }));
    // Opening it again keeps the window and its list.
    ASSERT_EQ(go("Reader"), 1);
    EXPECT_EQ(find_window(), context);
    EXPECT_EQ(lines(context, kFindItemList).size(), 3u);
}

// The Navigate icon's text (property 1046, evaluated) fills the search text; with at-once the
// search runs as the window opens.
TEST_F(NavWindowsTest, APresetTextSearchesAtOnceWhenAsked)
{
    struct Row {
        const char* icon;
        Lines lines;
    };
    static const Row kRows[] = {
        { "Preset", {} },
        { "AtOnce", { "Fruit", "Pears" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.icon);
        open();
        ASSERT_EQ(go(row.icon), 1);
        WindowHandle dialog = find_window();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(text(dialog, kFindItemText), "pear");
        EXPECT_EQ(lines(dialog, kFindItemList), row.lines);
        nav_windows_close();
        piece_close(0);
    }
}

// With the request's scope option the search stays in the navigating icon's Framework.
TEST_F(NavWindowsTest, TheScopeOptionKeepsTheSearchInItsFramework)
{
    open("    icon framework \"Shelf\" {\n        icon display \"Jam\" {\n"
         "            keywords \"pear\"\n        }\n    }\n");
    struct Row {
        int16_t scope;
        Lines lines;
    };
    static const Row kRows[] = {
        { 0, { "Fruit", "Jam", "Pears" } },
        { 1, { "Fruit", "Pears" } },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.scope);
        NavRequest request;
        request.kind = kNavFind;
        request.icon = request.property_icon = piece_icon("Veg");
        request.mode = 1; // keywords
        request.scope = row.scope;
        WindowHandle dialog = find_window_open(request);
        ASSERT_TRUE(dialog);
        dlg_item_set_text(dialog, kFindItemText, "pear");
        press(dialog, kFindItemFind);
        EXPECT_EQ(lines(dialog, kFindItemList), row.lines);
        nav_windows_close();
    }
}

// A search that outlasts its first slice goes on from the scheduler; Pause and Resume toggle
// it and the button's text, the list fills as hits come and the progress grows.
TEST_F(NavWindowsTest, PauseAndResumeABackgroundSearch)
{
    open();
    ASSERT_EQ(go("Reader"), 1);
    WindowHandle dialog = find_window();
    g_read_ms = 1000; // the first slice of 2000 ms ends after Pears: 4 of 10 icons
    dlg_item_set_text(dialog, kFindItemText, "pear");
    press(dialog, kFindItemFind);
    ASSERT_TRUE(find_running());
    EXPECT_EQ(lines(dialog, kFindItemList), (Lines { "Pears", "Pears" }));
    std::string first = text(dialog, kFindItemProgress);
    EXPECT_EQ(first, "40%");
    EXPECT_TRUE(is_window_enabled(get_dlg_item(dialog, kFindItemPause)));
    EXPECT_EQ(text(dialog, kFindItemPause), "Pause");

    press(dialog, kFindItemPause);
    EXPECT_TRUE(find_paused());
    EXPECT_EQ(text(dialog, kFindItemPause), "Resume");
    (void)sched_tick(0xFFFF);
    EXPECT_EQ(text(dialog, kFindItemProgress), first);
    press(dialog, kFindItemPause);
    EXPECT_FALSE(find_paused());
    EXPECT_EQ(text(dialog, kFindItemPause), "Pause");
    for (int tick = 0; tick < 20 && find_running(); tick++)
        (void)sched_tick(0xFFFF);
    EXPECT_FALSE(find_running());
    EXPECT_EQ(lines(dialog, kFindItemList), (Lines { "Fruit", "Pears", "Pears" }));
    EXPECT_EQ(text(dialog, kFindItemProgress), "100%");
    EXPECT_FALSE(is_window_enabled(get_dlg_item(dialog, kFindItemPause)));

    // Closing the window ends a search still going on.
    press(dialog, kFindItemFind);
    ASSERT_TRUE(find_running());
    press(dialog, kFindItemCancel);
    EXPECT_FALSE(find_running());
}

// Recent Pages: the most recent pages first up to the piece's limit (0x4050002), refreshed as
// pages are entered; a page chosen there is entered without joining the history again.
TEST_F(NavWindowsTest, RecentPagesListsTheHistoryWithinItsLimit)
{
    open("    attr 0x4050002 2\n");
    for (const char* page : { "Pears", "Fruit" }) {
        nav_go_page(piece_icon(page), false, false);
        walk();
    }
    ASSERT_EQ(go("Seen"), 1);
    WindowHandle dialog = recent_window();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(title(dialog), "Recent Pages");
    EXPECT_EQ(dlg_active_modeless(), dialog);
    EXPECT_EQ(lines(dialog, kRecentItemList), (Lines { "Fruit", "Pears" }));

    nav_go_page(piece_icon("Veg"), false, false);
    walk();
    EXPECT_EQ(lines(dialog, kRecentItemList), (Lines { "Veg", "Fruit" }));

    double_click(dialog, kRecentItemList, 2);
    walk();
    EXPECT_EQ(at_page(), "Fruit");
    EXPECT_EQ(hist_get_recent(1), piece_icon("Veg")) << "not recorded again";
    EXPECT_EQ(lines(dialog, kRecentItemList), (Lines { "Veg", "Fruit" }));

    // Opening it again brings the same window up; Suspend closes every window.
    ASSERT_EQ(go("Seen"), 1);
    EXPECT_EQ(recent_window(), dialog);
    ASSERT_EQ(go("Finder"), 1);
    WindowHandle find = find_window();
    ModuleMessage suspend;
    suspend.message = kModSuspend;
    EXPECT_EQ(nav_module_message(&suspend), 0);
    EXPECT_FALSE(is_window(dialog));
    EXPECT_FALSE(is_window(find));
    EXPECT_FALSE(recent_window());
    EXPECT_FALSE(find_window());
}

// The text objects' view of the last search: found pages only while the highlight is on, the
// query's terms in an icon's texts, and the piece's colour.
TEST_F(NavWindowsTest, TextObjectsSeeTheLastSearch)
{
    open("    attr 0x2080410 1\n    prop 60 u32 0x123456\n");
    std::vector<TextFoundPage> pages;
    EXPECT_FALSE(nav_text_found_pages(pages));
    FindParams params;
    params.text = "pear";
    params.details = true;
    ASSERT_EQ(find_run(params), 3);
    ASSERT_TRUE(nav_text_found_pages(pages));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].icon, piece_icon("Pears"));
    EXPECT_EQ(pages[1].text_index, 0);
    EXPECT_EQ(pages[1].from, 15);
    EXPECT_EQ(pages[1].to, 18); // the last character
    EXPECT_EQ(pages[0].kind, kFoundInText);

    std::string query;
    ASSERT_TRUE(nav_text_search_string(query));
    EXPECT_EQ(query, "pear");
    std::vector<TextQueryTerm> terms;
    EXPECT_TRUE(nav_text_query_terms(piece_icon("Fruit"), "day | pear | kiwi", terms));
    ASSERT_EQ(terms.size(), 2u);
    EXPECT_EQ(terms[0].offset, 0);
    EXPECT_EQ(terms[0].length, 3);
    EXPECT_EQ(terms[1].offset, 6);
    EXPECT_FALSE(nav_text_query_terms(piece_icon("Veg"), "pear", terms));
    EXPECT_EQ(find_highlight_colour(), 0x123456u);
    piece_close(0);
    open();
    EXPECT_EQ(find_highlight_colour(), 0xFF00u);
}

} // namespace
