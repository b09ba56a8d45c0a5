#include "platform/window/message.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/windows/winlist.h"
#include "tests/platform/window_test_support.h"

#include <vector>

namespace {

using namespace wintest;

// The presentation window with three children, of which two are listed; and a tool window
// owned by it.
class WinListTest : public WindowTest {
protected:
    WindowHandle presentation, first, second, third;

    void SetUp() override
    {
        WindowTest::SetUp();
        win_list_reset();
        win_list_init();
        presentation = make_top("Piece");
        screen_set_window(presentation);
        first = make_child("A", presentation, Rect { 0, 0, 50, 50 }, 1);
        second = make_child("B", presentation, Rect { 60, 0, 110, 50 }, 2);
        third = make_child("C", presentation, Rect { 120, 0, 170, 50 }, 3);
        win_list_add(first, 228, &first);
        win_list_add(third, 1100, &third);
    }
    void TearDown() override
    {
        screen_release_planes();
        win_list_reset();
        WindowTest::TearDown();
    }
};

TEST_F(WinListTest, ListedWindowsAreFoundByWindowAndKind)
{
    EXPECT_EQ(win_list_kind(first), 228);
    EXPECT_EQ(win_list_object(third), &third);
    EXPECT_EQ(win_list_kind(second), 0);
    EXPECT_EQ(win_list_object(second), nullptr);
    EXPECT_EQ(win_list_find_kind(1100), third);
    EXPECT_FALSE(win_list_find_kind(5));
    win_list_remove(third);
    EXPECT_FALSE(win_list_find_kind(1100));
}

static int visit_all(WindowHandle window, uint16_t, void*, void* data)
{
    static_cast<std::vector<WindowHandle>*>(data)->push_back(window);
    return 1;
}

static int stop_at_228(WindowHandle, uint16_t kind, void*, void*) { return kind == 228 ? 0 : 1; }

TEST_F(WinListTest, TheWalkGoesFromTheBottomUpAndStopsWhereAsked)
{
    std::vector<WindowHandle> seen;
    EXPECT_FALSE(win_list_walk(visit_all, &seen));
    // A child is made at the bottom of its siblings, as in Win32: the last made is lowest.
    EXPECT_EQ(seen, (std::vector<WindowHandle> { third, first }));
    EXPECT_EQ(win_list_walk(stop_at_228, nullptr), first);
}

TEST_F(WinListTest, ToolWindowsKeepTheirOwnerDrawnActiveAndFollowTheApplication)
{
    WindowClass tool_class;
    tool_class.proc = windoid_window_proc;
    tool_class.class_name = "Windoid";
    ASSERT_NE(register_class(tool_class), 0);
    WindowHandle tool = create_window_ex(WS_EX_TOOLWINDOW, "Windoid", "Tools",
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 300, 300, 100, 80, presentation, 0, {},
        nullptr);
    ASSERT_TRUE(tool);
    EXPECT_TRUE(windoid_is(tool));
    EXPECT_EQ(get_prop(tool, "Active"), 1u);
    EXPECT_EQ(windoid_caption_height(), get_system_metrics(SM_CYSMCAPTION) - 1);
    EXPECT_EQ(windoid_frame_width(), 3);
    EXPECT_EQ(windoid_frame_height(), 4);

    // A deactivation in favour of the tool window ends there, whatever its id's high bits.
    LResult result = 0;
    EXPECT_TRUE(windoid_keeps_owner_active(presentation, 0, LParam(tool.id), result));
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(windoid_keeps_owner_active(presentation, 0, LParam(tool.id & 0xFFFF), result));
    EXPECT_FALSE(windoid_keeps_owner_active(presentation, 1, LParam(tool.id), result));
    EXPECT_FALSE(windoid_keeps_owner_active(presentation, 0, LParam(second.id), result));

    send_message(tool, WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(is_window_visible(tool));
    send_message(tool, WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(is_window_visible(tool));

    // "Hidden" keeps it hidden until it is shown.
    show_window(tool, SW_HIDE);
    set_prop(tool, "Hidden", 1);
    send_message(tool, WM_ACTIVATEAPP, 1, 0);
    EXPECT_FALSE(is_window_visible(tool));
    show_window(tool, SW_SHOWNOACTIVATE);
    EXPECT_EQ(get_prop(tool, "Hidden"), 0u);

    // With its owner minimised it stays hidden.
    send_message(tool, WM_ACTIVATEAPP, 0, 0);
    show_window(presentation, SW_MINIMIZE);
    send_message(tool, WM_ACTIVATEAPP, 1, 0);
    EXPECT_FALSE(is_window_visible(tool));

    send_message(tool, WM_NCACTIVATE, 0, 0);
    EXPECT_EQ(get_prop(tool, "Active"), 1u); // its own procedure keeps the caption's look
    LResult answer = 0;
    EXPECT_TRUE(windoid_nc_message(tool, WM_NCACTIVATE, 0, 0, answer));
    EXPECT_EQ(get_prop(tool, "Active"), 0u);
    destroy_window(tool);
    EXPECT_FALSE(windoid_is(tool));
}

// A window whose own procedure hands its non-client messages to the tool windows' handling,
// as the dialog kit's tool-window dialogs (Find Word, Recent Pages) do.
static LResult nc_handing_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    LResult result = 0;
    if (windoid_nc_message(window, message, wparam, lparam, result))
        return result;
    return windoid_window_proc(window, message, wparam, lparam);
}

// The tool window that has the keys shows the active caption and its owner the inactive one;
// given back, the owner's caption is active again and the tool window's inactive.
TEST_F(WinListTest, AToolWindowWithTheKeysShowsTheActiveCaption)
{
    struct Case {
        const char* name;
        const char* class_name;
        WindowProc proc;
    };
    static const Case kCases[] = {
        { "the tool windows' own procedure", "Windoid", windoid_window_proc },
        { "a procedure that hands on its non-client messages", "WoidDialog", nc_handing_proc },
    };
    const uint32_t active = pixel_from_colorref(get_sys_color(COLOR_ACTIVECAPTION));
    const uint32_t inactive = pixel_from_colorref(get_sys_color(COLOR_INACTIVECAPTION));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        WindowClass tool_class;
        tool_class.proc = c.proc;
        tool_class.class_name = c.class_name;
        ASSERT_NE(register_class(tool_class), 0);
        WindowHandle tool = create_window_ex(WS_EX_TOOLWINDOW, c.class_name, "Find",
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 300, 300, 100, 80, presentation, 0, {},
            nullptr);
        ASSERT_TRUE(tool);
        set_active_window(presentation);
        EXPECT_EQ(client_pixel(presentation, 150, -10), active);
        EXPECT_EQ(client_pixel(tool, 40, -6), inactive);
        set_active_window(tool);
        EXPECT_EQ(client_pixel(tool, 40, -6), active) << "the window with the keys";
        EXPECT_EQ(client_pixel(presentation, 150, -10), inactive) << "its owner";
        set_active_window(presentation);
        EXPECT_EQ(client_pixel(presentation, 150, -10), active);
        EXPECT_EQ(client_pixel(tool, 40, -6), inactive);
        destroy_window(tool);
    }
}

} // namespace
