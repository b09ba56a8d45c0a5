// The host's state is one record of plain values: one main window a run.
#include "typing/screens/screen_host.h"

#include "platform/kernel/log.h"
#include "platform/window/focus.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "typing/controls/banner.h"
#include "typing/input/tutor_ime.h"
#include "typing/practice/save_report.h"

#include <string>

// Tracks the main window, the intro and the one open screen, each screen being a child made over
// the main window and closed back to the menu. screen_open closes any open screen before making
// the next, so at most one is tracked. screen_close restores focus, the banner and the main
// window's Hangul mode saved at open, then shows pending save reports. screen_host_start must come
// before screen_open, as it supplies the instance windows are made with.
static struct {
    plat::ModuleHandle instance;
    plat::WindowHandle main;
    plat::WindowHandle intro;
    plat::WindowHandle screen;
    uint16_t screen_id = 0;
    bool hangul_mode = false; // of the main window, kept while a screen is open
} s_host;

plat::WindowHandle main_window() { return s_host.main; }
plat::WindowHandle screen_current() { return s_host.screen; }
uint16_t screen_current_id() { return s_host.screen_id; }
plat::WindowHandle screen_intro() { return s_host.intro; }
void screen_intro_set(plat::WindowHandle intro) { s_host.intro = intro; }

void screen_host_start(plat::WindowHandle main, plat::ModuleHandle instance)
{
    s_host.main = main;
    s_host.instance = instance;
}

void screen_host_end()
{
    if (s_host.screen)
        plat::destroy_window(s_host.screen);
    s_host.screen = {};
    s_host.main = {};
}

void screen_host_reset() { s_host = {}; }

void shell_intro_gone(plat::WindowHandle intro)
{
    if (s_host.intro == intro)
        s_host.intro = {};
}

plat::WindowHandle screen_open(plat::WindowHandle main, uint16_t identifier, const char* class_name)
{
    // Closing first lets screen_close put back the main window's Hangul mode before it is read
    // again for the new screen.
    if (s_host.screen)
        screen_close(s_host.screen);
    s_host.hangul_mode = ime_hangul_mode_get(main);
    plat::WindowHandle screen = plat::create_window_ex(0, class_name, "",
        plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPCHILDREN, 0, 0, kMainWidth, kMainHeight,
        main, 0, s_host.instance, nullptr);
    // On failure nothing is recorded, and the banner and focus are left as they are.
    if (!screen)
        return {};
    s_host.screen = screen;
    s_host.screen_id = identifier;
    plat::Rect client;
    plat::get_client_rect(main, client);
    // Made at 640 by 480, then sized to the main window's client area so the two always match.
    plat::move_window(screen, 0, 0, client.width(), client.height(), true);
    banner_show(false);
    plat::set_focus(screen);
    plat::log_event(std::string("screen open ") + class_name + " " + std::to_string(identifier));
    return screen;
}

int screen_close(plat::WindowHandle screen)
{
    // The class name is read before destroy_window, while the handle still names a window; it only
    // feeds the log line.
    char class_name[64] = {};
    plat::get_class_name(screen, class_name, sizeof class_name);
    s_host.screen_id = 0;
    plat::destroy_window(screen);
    // screen_id is zeroed whatever window is closed, but screen only when the closed window is the
    // tracked one.
    if (s_host.screen == screen)
        s_host.screen = {};
    plat::log_event(std::string("screen close ") + class_name);
    // After screen_host_end main is null, so nothing is restored onto a window that is going away.
    if (s_host.main) {
        plat::set_focus(s_host.main);
        banner_show(true);
        ime_hangul_mode_set(s_host.main, s_host.hangul_mode);
        save_report_show(); // what the screen could not write as it closed
    }
    return 1;
}
