/*
 * Checks the tool hot areas on the test host. The icontool strip holds seventeen 55-pixel tools in
 * its lit half and then the same tools in its pressed half. The tests cover clicks that post a
 * command, lit and pressed looks, mouse capture, tracking across windows, lookup through a live
 * area list, and window dragging by hit test.
 */
#include "platform/window/message.h"
#include "tutor_window_test.h"
#include "typing/controls/bmp_button.h"

namespace {

constexpr int kTools = 17;
constexpr uint32_t kLit = 3; // green
constexpr uint32_t kPressed = 4; // blue

class HotAreas : public TutorWindowTest {
protected:
    void SetUp() override
    {
        TutorWindowTest::SetUp();
        use_archive({ test_picture("icontool.bmp", 2 * kTools * 55, 55,
            [](int x, int) { return x < kTools * 55 ? kLit : kPressed; }) });
        // The build fails because only the tool strip is in the archive, yet the tools are still
        // usable once the host takes the menu list.
        ASSERT_FALSE(hot_area_build()); // the menu and tab strips are missing
        host_areas = kMenuAreas;
    }
};

enum class Step { down, up, move_on, move_off };

// Each row starts with the pointer off the tool at (300, 300). "901 0" is posted only when the
// press and the release both land on the tool. A second press cancels the first, and capture is
// always given back.
TEST_F(HotAreas, AClickPostsTheAreaOnlyWhenReleasedOnIt)
{
    static const struct {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> posted;
    } kCases[] = {
        { "click", { Step::down, Step::up }, { "901 0" } },
        { "press, move off, release", { Step::down, Step::move_off, Step::up }, {} },
        { "press off, move on, release", { Step::move_off, Step::down, Step::move_on, Step::up },
            { "901 0" } },
        { "a second press gives the press up", { Step::down, Step::down, Step::up }, {} },
        { "release without a press", { Step::up }, {} },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        commands.clear();
        mouse(plat::WM_MOUSEMOVE, 300, 300);
        for (Step step : row.steps) {
            bool on = step != Step::move_off;
            // (60, 440) lies inside tool 901's rect of (40, 419)–(95, 474). (300, 300) lies
            // outside every tool.
            int32_t x = on ? 60 : 300, y = on ? 440 : 300;
            if (step == Step::down)
                mouse(plat::WM_LBUTTONDOWN, x, y);
            else if (step == Step::up)
                mouse(plat::WM_LBUTTONUP, x, y);
            else
                mouse(plat::WM_MOUSEMOVE, x, y);
        }
        EXPECT_EQ(commands, row.posted);
        EXPECT_NE(plat::get_capture(), host);
    }
}

// Pixel (45, 425) is inside tool 901. Pressing captures the mouse, and moving off drops the
// current area to -1 and clears the look.
TEST_F(HotAreas, TheAreaLightsUnderTheMouseAndShowsItsPressedLook)
{
    mouse(plat::WM_MOUSEMOVE, 60, 440);
    EXPECT_EQ(window_pixel(host, 45, 425), kTestColours[kLit]);
    EXPECT_EQ(hot_area_current(), hot_area_find(60, 440, kMenuAreas));
    mouse(plat::WM_LBUTTONDOWN, 60, 440);
    EXPECT_EQ(window_pixel(host, 45, 425), kTestColours[kPressed]);
    EXPECT_EQ(plat::get_capture(), host);
    mouse(plat::WM_MOUSEMOVE, 300, 300);
    EXPECT_EQ(hot_area_current(), -1);
    EXPECT_EQ(window_pixel(host, 45, 425), 0xFFFFFFu); // the host's background again
    mouse(plat::WM_LBUTTONUP, 300, 300);
}

// The tool 901 at (40, 419) lit, then the pointer goes straight to a place whose own window
// the host never hears from.
TEST_F(HotAreas, TheLitAreaGoesDarkWhenThePointerLeavesForAnotherWindow)
{
    // A face of the user dialog, say: it tells the host nothing.
    plat::WindowHandle child = plat::create_window_ex(0, kBmpButtonClass, "",
        plat::WS_CHILD | plat::WS_VISIBLE, 100, 419, 100, 55, host, 1, {}, nullptr);
    static const struct {
        const char* name;
        int32_t x, y; // host client coordinates
    } kCases[] = {
        { "onto a child beside it", 120, 440 },
        { "off the window", 800, 600 },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        mouse(plat::WM_MOUSEMOVE, 60, 440);
        ASSERT_EQ(window_pixel(host, 45, 425), kTestColours[kLit]);
        mouse(plat::WM_MOUSEMOVE, row.x, row.y);
        EXPECT_EQ(window_pixel(host, 45, 425), 0xFFFFFFu);
    }
    plat::destroy_window(child);
}

// A second window of areas, as a dialog over the host: the tracker follows the mouse there
// and back.
TEST_F(HotAreas, ThePressAndTheLookFollowTheMouseFromWindowToWindow)
{
    // A second window of the host class, placed at x 700 so that it sits clear of the host's
    // tools.
    plat::WindowHandle dialog = plat::create_window_ex(0, "TutorHost", "",
        plat::WS_POPUP | plat::WS_VISIBLE, 700, 0, 300, 200, host, 0, {}, nullptr);
    run_for(0);
    auto to_dialog = [&](uint32_t message, int32_t x, int32_t y) {
        plat::send_message(
            dialog, message, plat::MK_LBUTTON, plat::make_lparam(uint32_t(x), uint32_t(y)));
    };
    // Released on the tool, it shows its lit look while the command runs, not its pressed one.
    mouse(plat::WM_LBUTTONDOWN, 60, 440);
    mouse(plat::WM_LBUTTONUP, 60, 440);
    EXPECT_EQ(window_pixel(host, 45, 425), kTestColours[kLit]);
    // The dialog takes the mouse: the host's tool goes back to its background.
    to_dialog(plat::WM_MOUSEMOVE, 10, 10);
    run_for(0);
    EXPECT_EQ(window_pixel(host, 45, 425), 0xFFFFFFu);
    // A press the dialog got without its release (the release ended it) takes no click away.
    to_dialog(plat::WM_LBUTTONDOWN, 10, 10);
    plat::destroy_window(dialog);
    commands.clear();
    mouse(plat::WM_LBUTTONDOWN, 60, 440);
    mouse(plat::WM_LBUTTONUP, 60, 440);
    EXPECT_EQ(commands, (std::vector<std::string> { "901 0" }));
}

// (41, 420) is inside a place that several areas share. The list passed in decides which id is
// found: 901, 3101, 904, or none for statistics.
TEST_F(HotAreas, AreasThatShareAPlaceAreToldApartByTheLiveList)
{
    static const struct {
        const char* name;
        std::span<const uint16_t> list;
        uint16_t expected;
    } kCases[] = {
        { "menu screen", kMenuAreas, 901 },
        { "long text", kLongTextAreas, 3101 },
        { "user dialog", kUserDialogAreas, 904 },
        { "statistics", kStatisticsAreas, 0 },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        int index = hot_area_find(41, 420, row.list);
        const HotArea* expected = row.expected ? hot_area_by_id(row.expected) : nullptr;
        // When nothing is found the check reads nullptr against the expected value, so it passes
        // only for a row that expects no area.
        EXPECT_EQ(index < 0 ? nullptr : expected, expected);
        if (index >= 0) {
            EXPECT_EQ(hot_area_by_id(row.expected)->rect, (plat::Rect { 40, 419, 95, 474 }));
        }
    }
}

// The button is held while WM_NCHITTEST runs. The host answers HTCAPTION only on a screen wider
// than 640 and only off every tool; otherwise it answers HTCLIENT.
TEST_F(HotAreas, TheBackgroundDragsTheWindowOnlyOnAScreenWiderThan640)
{
    static const struct {
        const char* name;
        int32_t screen_width;
        int32_t x, y;
        plat::LResult expected;
    } kCases[] = {
        { "wide screen, background", 1024, 300, 300, plat::HTCAPTION },
        { "wide screen, on a tool", 1024, 60, 440, plat::HTCLIENT },
        { "640 pixels, background", 640, 300, 300, plat::HTCLIENT },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        start_script("", plat::Size { row.screen_width, 768 });
        plat::Point at { row.x, row.y };
        plat::client_to_screen(host, at);
        plat::input_mouse_button(plat::MouseButton::left, true, at);
        plat::LResult hit = plat::send_message(
            host, plat::WM_NCHITTEST, 0, plat::make_lparam(uint32_t(at.x), uint32_t(at.y)));
        EXPECT_EQ(hit, row.expected);
        plat::input_mouse_button(plat::MouseButton::left, false, at);
        run_for(0);
    }
}

} // namespace
