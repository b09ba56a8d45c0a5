// What the window layer asks of the folders built on it, which it does not include: the input
// method (ime/), the controls that register the system classes and draw and track the scroll
// bars and menus of a window's frame (controls/), and the other programs' windows (ipc/). The
// platform's setup fills the first two before main (backend/platform_setup.cpp); the link to
// other programs joins when the program meets them (ipc_start). An empty entry does what the
// layer would do without that folder: no key goes to an input method and the WM_IME_* messages
// are answered 0, no system class is known, the frame's scroll bars and menus are neither drawn
// nor tracked, and without a link the program runs alone (no window is another program's).
#pragma once
#include "platform/ipc/ipc_frame.h"
#include "platform/kernel/geometry.h"
#include "platform/kernel/window_types.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace plat {

struct Msg;

struct WindowImeHooks {
    // A key pressed in window, which the input method takes before it is queued (input).
    bool (*takes_key)(WindowHandle window, uint32_t vk, bool ctrl_or_alt) = nullptr;
    // translate_message of a key the input method composes with; true when it took it.
    bool (*translate_key)(const Msg& msg) = nullptr;
    // def_window_proc of the WM_IME_* messages.
    LResult (*default_proc)(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
        = nullptr;
    // The focus leaves window: what was being composed there stays there.
    void (*focus_leaving)(WindowHandle window) = nullptr;
    // The layer is reset: the thread's input context outlives any window.
    void (*reset)() = nullptr;
};

struct WindowControlHooks {
    // A system class (BUTTON, EDIT, ...) registered when first asked for; false for another name.
    bool (*register_system_class)(std::string_view class_name) = nullptr;
    // The standard scroll bars of a window's frame (WS_VSCROLL, WS_HSCROLL).
    void (*paint_scroll_bars)(WindowHandle window) = nullptr;
    void (*track_scroll_bar)(WindowHandle window, int32_t hit, Point screen) = nullptr;
    // The menu bar, drawn in area (window coordinates) of the frame.
    void (*paint_menu_bar)(WindowHandle window, const Rect& area) = nullptr;
    // The menu bar and system menu, by the mouse (SC_MOUSEMENU) and by the keys (SC_KEYMENU).
    void (*track_menu_mouse)(WindowHandle window, int32_t hit, Point screen) = nullptr;
    void (*track_menu_keys)(WindowHandle window, uint32_t key) = nullptr;
};

// The link to other programs' windows, the between-programs layer's. While no window is
// foreign, only active, is_foreign, pump and other_windows are called.
struct WindowIpc {
    // Whether the program meets others now.
    virtual bool active() = 0;
    // Whether a window id names a window of another program.
    virtual bool is_foreign(WindowHandle window) = 0;
    // The program looks at its queue: what others sent or posted is delivered.
    virtual void pump() = 0;
    virtual bool send(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
        uint32_t flags, uint32_t timeout_ms, LResult& result)
        = 0;
    virtual bool post(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) = 0;
    // show_window, set_foreground_window and set_window_pos for the window's owner to do.
    virtual bool place(const PlaceFrame& place, LResult& result) = 0;
    // Another program's top-level window as its snapshot has it.
    virtual bool window_info(WindowHandle window, SnapshotWindow& out) = 0;
    // The top-level windows of every other program that answers.
    virtual std::vector<SnapshotWindow> other_windows() = 0;
};

// The link, null until the program first meets others (ipc_start). It is read inline: a program
// alone tests this one pointer on each send, post and look at its queue, and pays nothing more
// for other programs.
extern WindowIpc* g_window_ipc;
void window_set_ipc(WindowIpc* ipc);
inline WindowIpc* window_ipc() { return g_window_ipc; }
// The link when window names another program's window; null for this program's windows, and
// for every window while there is no link.
inline WindowIpc* window_ipc_for(WindowHandle window)
{
    return g_window_ipc && g_window_ipc->is_foreign(window) ? g_window_ipc : nullptr;
}

void window_set_ime_hooks(const WindowImeHooks& hooks);
void window_set_control_hooks(const WindowControlHooks& hooks);
const WindowImeHooks& window_ime_hooks();
const WindowControlHooks& window_control_hooks();
// A system class registered by the controls when first asked for (create_window_ex,
// get_class_info); false without them or for another name.
bool window_register_system_class(std::string_view class_name);

} // namespace plat
