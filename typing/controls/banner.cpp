// The banner is a subclassed static; its state lives while its window does (one a run).
#include "typing/controls/banner.h"

#include "platform/controls/ctl_static.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/image.h"
#include "platform/kernel/geometry.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "typing/controls/click_guard.h"
#include "typing/draw/tutor_draw.h"

#include <array>

// Picture i is shown for state i, so the order here is normal, under the mouse, pressed.
static const char* const kBannerPictures[] = { "banner1.bmp", "banner2.bmp", "banner3.bmp" };

// One banner at a time: banner_create resets all of it, and window is cleared at WM_NCDESTROY, so
// banner_window and banner_show find no banner after that.
static struct {
    plat::WindowHandle window;
    plat::WindowProc previous = nullptr;
    // True while the hover timer runs. Later mouse moves then leave the state alone, so a pressed
    // banner stays pressed while the pointer moves over it.
    bool timing = false;
    int state = 0;
    std::array<plat::GdiObject, 3> pictures {};
} s_banner;

static void free_pictures()
{
    for (plat::GdiObject& picture : s_banner.pictures) {
        if (picture)
            plat::delete_object(picture);
        // The slot is cleared so that the next call, from banner_create or WM_NCDESTROY, does not
        // delete the handle again.
        picture = {};
    }
}

static void set_state(plat::WindowHandle window, int state)
{
    s_banner.state = state;
    // The static shows the picture for the state, which must be 0 to 2; update_window repaints it
    // at once.
    plat::send_message(window, plat::STM_SETIMAGE, plat::IMAGE_BITMAP,
        plat::LParam(s_banner.pictures[size_t(state)].id));
    plat::update_window(window);
}

static void on_tick(plat::WindowHandle window)
{
    plat::Point cursor;
    plat::Rect rect;
    // Both rectangles are in screen coordinates. Leaving the window, or either query failing, ends
    // the hover; while the pointer is inside, a tick changes nothing.
    if (!plat::get_cursor_pos(cursor) || !plat::get_window_rect(window, rect)
        || !plat::pt_in_rect(rect, cursor)) {
        set_state(window, 0);
        plat::kill_timer(window, kBannerTimer);
        s_banner.timing = false;
    }
}

static void on_own_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam)
{
    switch (message) {
    case plat::WM_MOUSEMOVE:
        if (!s_banner.timing) {
            // If the timer cannot be set, timing stays false and the next mouse move tries again.
            s_banner.timing = plat::set_timer(window, kBannerTimer, kBannerTickMs, nullptr) != 0;
            set_state(window, 1);
        }
        return;
    case plat::WM_TIMER:
        if (wparam == kBannerTimer)
            on_tick(window);
        return;
    case plat::WM_LBUTTONDOWN:
        if (!click_guard_swallows(message))
            set_state(window, 2);
        return;
    case plat::WM_LBUTTONUP:
        if (click_guard_swallows(message))
            return;
        set_state(window, 1);
        // Posted, so the main window acts on the click after this procedure returns.
        plat::post_message(plat::get_parent(window), plat::WM_COMMAND,
            plat::make_wparam(kBannerId, kNotifyBannerClick), plat::LParam(window.id));
        return;
    case plat::WM_DESTROY:
        plat::kill_timer(window, kBannerTimer);
        s_banner.timing = false;
        return;
    default: return;
    }
}

static plat::LResult banner_window_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // A static lets the mouse through to its parent; the banner is there to be clicked.
    if (message == plat::WM_NCHITTEST)
        return plat::HTCLIENT;
    // Handling a message here does not keep it from the static: every message except WM_NCHITTEST
    // still goes on to the static's own procedure below.
    on_own_message(window, message, wparam);
    plat::WindowProc previous = s_banner.previous;
    // WM_NCDESTROY is the window's last message, so the pictures are freed here.
    if (message == plat::WM_NCDESTROY) {
        free_pictures();
        s_banner.window = {};
    }
    return plat::call_window_proc(previous, window, message, wparam, lparam);
}

plat::WindowHandle banner_create(plat::WindowHandle main)
{
    // Pictures from an earlier banner are deleted before the reset, which would otherwise drop
    // their handles.
    free_pictures();
    s_banner = {};
    for (size_t i = 0; i < s_banner.pictures.size(); ++i)
        s_banner.pictures[i] = picture_load(kBannerPictures[i]);
    plat::Size size = bitmap_size(s_banner.pictures[0]);
    // Without WS_VISIBLE the banner stays hidden until banner_show.
    plat::WindowHandle window
        = plat::create_window_ex(0, "Static", "", plat::WS_CHILD | plat::SS_BITMAP, kBannerX,
            kBannerY, size.cx, size.cy, main, kBannerId, {}, nullptr);
    if (!window) {
        free_pictures();
        return {};
    }
    s_banner.window = window;
    // The static is subclassed only after it is made; the old procedure returned here is the one
    // that banner_window_proc passes messages on to.
    s_banner.previous = reinterpret_cast<plat::WindowProc>(plat::set_window_long_ptr(
        window, plat::GWLP_WNDPROC, reinterpret_cast<intptr_t>(banner_window_proc)));
    set_state(window, 0);
    return window;
}

plat::WindowHandle banner_window() { return s_banner.window; }

void banner_show(bool shown)
{
    if (s_banner.window)
        plat::show_window(s_banner.window, shown ? plat::SW_SHOW : plat::SW_HIDE);
}

int banner_state() { return s_banner.state; }
