/*
 * Builds and runs the floating controller window for the video player. It registers the
 * controller's class and the custom button class, creates a topmost tool window with nine child
 * buttons, places it on the screen, and turns each button's command into speed, play, step or stop
 * requests to the player. The window's handle lives in video_config().controller: opening checks
 * it so that a second window is not made, and closing clears it before destroying the window.
 * controller_proc handles destruction, caption clicks, button commands and the system close, and
 * hands every other message to windoid_window_proc.
 */
#include "runtime/icons/video/video_controller.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/error.h"
#include "platform/window/cursor.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "runtime/base/mem.h"
#include "runtime/base/str_edit.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/nodes/node_group.h"
#include "runtime/plugins/video/video_dev.h"
#include "runtime/ui/buttons/btn_controls.h"
#include "runtime/ui/windows/winlist.h"

#include <algorithm>

namespace {

constexpr const char* kClassName = "vdo_wind_class";
constexpr uint32_t kStrTitle = 6716;
constexpr StrTableDefault kTexts[] = { { kStrTitle, "Controller" } };
constexpr int32_t kButtonWidth = 24;
constexpr int32_t kButtonHeight = 22;
constexpr int32_t kButtonStep = 23; // neighbours overlap by a pixel
constexpr int32_t kClientWidth = 208;
constexpr int32_t kClientHeight = 21;
// The window is created here and then moved to where video_controller_place puts it.
constexpr int32_t kFirstPlace = 100;
// The standard buttons the nine show.
constexpr int32_t kStandardButtons[kVideoControllerButtons]
    = { 15, 17, 16, 18, 19, 20, 23, 21, 22 };
constexpr int kFastSpeed = 5;
constexpr int kSlowSpeed = 1;

// Keyboard focus goes back to the presentation window after any click on the controller, so keys
// keep reaching the presentation; this does nothing when there is no presentation window.
void give_focus_back()
{
    if (screen_window())
        (void)plat::set_focus(screen_window());
}

plat::LResult controller_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_DESTROY:
        // The stored handle is cleared only when it is this window; video_controller_close has
        // already cleared it before destroying.
        if (video_config().controller == window)
            video_config().controller = {};
        win_list_remove(window);
        break;
    // The default caption handling (moving the window) runs first, and only then is focus
    // returned; answering 1 skips the second default call at the end.
    case plat::WM_NCLBUTTONDOWN:
        (void)windoid_window_proc(window, message, wparam, lparam);
        give_focus_back();
        return 1;
    case plat::WM_COMMAND: {
        // Ids 1 to 9 are the child ids given to the buttons at creation; other commands are
        // ignored but still return focus.
        int id = plat::loword(wparam);
        if (id >= 1 && id <= kVideoControllerButtons)
            video_controller_command(id);
        give_focus_back();
        return 0;
    }
    case plat::WM_SYSCOMMAND:
        // Masking with 0xFFF0 follows the platform's system-command convention. Closing ends the
        // whole current video, which also closes this controller, instead of only destroying the
        // window.
        if ((wparam & 0xFFF0) == plat::SC_CLOSE) {
            video_close_current();
            return 0;
        }
        break;
    default: break;
    }
    return windoid_window_proc(window, message, wparam, lparam);
}

bool register_classes()
{
    plat::WindowClass c;
    c.style = plat::CS_DBLCLKS;
    c.proc = controller_proc;
    c.cursor = plat::load_cursor({}, plat::ResourceId(plat::IDC_ARROW));
    c.background = plat::GdiObject(uint32_t(plat::COLOR_WINDOW + 1));
    c.class_name = kClassName;
    // A class that is already registered counts as success, so reopening after a close works; any
    // other failure, or a failed button class, makes opening do nothing.
    if (plat::register_class(c) == 0 && plat::get_last_error() != plat::ERROR_CLASS_ALREADY_EXISTS)
        return false;
    return btn_register_window_class() == 1;
}

// The frames of the current icon: first (the start frame, not negative) and last (command 16
// limited by the end frame).
void frame_range(int32_t& low, int32_t& high)
{
    IconId icon = video_current_icon();
    int32_t first = icon ? std::max(icon_eval_property_int(icon, kPropVideoStartFrame, 0), 0) : 0;
    int32_t last = video_last_frame();
    // Sorting the two frames keeps commands sensible when the end lies below the start: start 500
    // and last 200 give low 200 and high 500.
    low = std::min(first, last);
    high = std::max(first, last);
}

void play(int speed, int32_t target, bool backwards)
{
    // The speed is stored so that a later Play function uses the same speed; the normal-speed flag
    // is set only at kVideoNormalSpeed.
    video_config().speed = int16_t(speed);
    (void)video_player_command(VDO_SPEED, speed);
    VdoPlay record { target, speed == kVideoNormalSpeed ? 1 : 0, backwards ? 1 : 0 };
    (void)video_player_command(VDO_PLAY, reinterpret_cast<intptr_t>(&record));
}

} // namespace

plat::Point video_controller_place(IconId icon, int32_t width, int32_t height)
{
    plat::Point at { 0, 0 };
    uint16_t x = 0, y = 0;
    bool placed = video_icon_pair(icon, kPropVideoControllerAt, x, y);
    if (placed)
        at = { int16_t(x), int16_t(y) };
    else if (screen_window()) {
        plat::Rect stage;
        (void)plat::get_window_rect(screen_window(), stage);
        // Without a stored position, the controller's bottom edge lines up with the presentation
        // window's bottom edge at its left side.
        at = { stage.left, stage.bottom - height };
    }
    int32_t screen_width = plat::get_system_metrics(plat::SM_CXSCREEN);
    int32_t screen_height = plat::get_system_metrics(plat::SM_CYSCREEN);
    // The clamp uses min before max, so a controller wider than the screen ends up at 0. For
    // example, a screen 640 wide, a width of 214 and x 600 give 426.
    at.x = std::max(std::min(at.x, screen_width - width), 0);
    at.y = std::max(std::min(at.y, screen_height - height), 0);
    return at;
}

void video_controller_open(IconId icon)
{
    VideoConfig& c = video_config();
    // Only one controller is made: an open one makes this call do nothing.
    if (c.controller || !register_classes())
        return;
    c.current = icon;
    // The outer size adds the frame on both sides and the caption to the 208 by 21 client area.
    int32_t width = kClientWidth + 2 * windoid_frame_width();
    int32_t height = kClientHeight + windoid_caption_height() + 2 * windoid_frame_height();
    // Owning the controller by the root ancestor of the presentation window keeps it above that
    // window.
    plat::WindowHandle owner = screen_window() ? plat::get_ancestor(screen_window(), plat::GA_ROOT)
                                               : plat::WindowHandle {};
    std::string title = str_load_text(kStrTitle, 64, kTexts);
    plat::WindowHandle window = plat::create_window_ex(
        plat::WS_EX_WINDOWEDGE | plat::WS_EX_TOOLWINDOW | plat::WS_EX_TOPMOST, kClassName,
        title.c_str(), plat::WS_POPUP | plat::WS_CAPTION | plat::WS_SYSMENU, kFirstPlace,
        kFirstPlace, width, height, owner, 0, {}, nullptr);
    if (!window)
        return;
    c.controller = window;
    // Buttons sit 23 pixels apart at (id - 1) * 23, so button 9 starts at 184 and ends at 208, the
    // client width.
    for (int id = 1; id <= kVideoControllerButtons; ++id) {
        plat::WindowHandle button = plat::create_window_ex(0, kCustomButtonClass, "",
            plat::WS_CHILD | plat::WS_VISIBLE, (id - 1) * kButtonStep, 0, kButtonWidth,
            kButtonHeight, window, uint32_t(id), {}, nullptr);
        (void)plat::send_message(
            button, kCustbuttSetNumber, plat::WParam(kStandardButtons[id - 1]), 0);
    }
    win_list_add(window, kWinListVideoController, nullptr);
    screen_flush();
    plat::Point at = video_controller_place(icon, width, height);
    (void)plat::set_window_pos(
        window, {}, at.x, at.y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
    (void)plat::show_window(window, plat::SW_SHOWNORMAL);
    give_focus_back();
}

void video_controller_close()
{
    VideoConfig& c = video_config();
    // The handle is cleared first, so WM_DESTROY finds no match and any reentry sees no
    // controller.
    plat::WindowHandle window = c.controller;
    c.controller = {};
    if (window)
        (void)plat::destroy_window(window);
}

void video_controller_command(int button)
{
    int32_t low = 0, high = 0;
    // The range is read again for each command, so it follows the current icon's start and end
    // frames as they are now.
    frame_range(low, high);
    switch (button) {
    // Buttons 1 to 3 play backwards to the low frame, and buttons 7 to 9 play forwards to the high
    // frame, at fast, normal and slow speed.
    case 1: play(kFastSpeed, low, true); break;
    case 2: play(kVideoNormalSpeed, low, true); break;
    case 3: play(kSlowSpeed, low, true); break;
    case 4:
        // Stepping is refused at the ends of the range: back only above low, forward only below
        // high.
        if (low < video_current_frame())
            (void)video_player_command(VDO_STEP_BACKWARD, 0);
        break;
    case 5: (void)video_player_command(VDO_STOP, 0); break;
    case 6:
        if (video_current_frame() < high)
            (void)video_player_command(VDO_STEP_FORWARD, 0);
        break;
    case 7: play(kSlowSpeed, high, false); break;
    case 8: play(kVideoNormalSpeed, high, false); break;
    case 9: play(kFastSpeed, high, false); break;
    default: break;
    }
}
