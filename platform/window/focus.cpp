/*
 * Keeps one process-wide record of the focus, the active top-level window and the capture, and
 * moves them with Win32's messages in Win32's order. Callers such as set_focus, set_active_window
 * and set_foreground_window all resolve to focus_activate. focus_activate deactivates the old
 * window, announces application activation, restacks the new top-level window with its owned
 * windows, sends its activation messages and then drops a focus left in another top-level window.
 * The window layer calls focus_window_hiding before a window disappears so activation and focus
 * can move with messages. It calls focus_window_gone afterwards to forget handles silently.
 * Because every message handler may change focus or destroy windows, the code re-checks state
 * after each send.
 */
#include "platform/window/focus.h"

#include "platform/backend/backend.h"
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/styles.h"
#include "platform/window/window_data.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

namespace plat {

// The single shared state; a null handle means none, and focus_reset restores these defaults.
struct FocusState {
    WindowHandle focus;
    WindowHandle active;
    WindowHandle capture;
    // Whether WM_ACTIVATEAPP(TRUE) has been sent since the program last became inactive.
    bool app_active = false;
};

static FocusState s_focus;

static bool exists(WindowHandle window) { return wintree_find(window) != nullptr; }

static bool is_minimized(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    return record && (record->style & WS_MINIMIZE);
}

static bool is_inside(WindowHandle window, WindowHandle container)
{
    return window && (window == container || wintree_is_ancestor(container, window));
}

static void send_activate_app(bool active)
{
    std::vector<WindowHandle> windows = wintree_top_levels();
    for (WindowHandle window : windows)
        send_message(window, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

static WindowHandle change_focus(WindowHandle window)
{
    WindowHandle old = s_focus.focus;
    if (old == window)
        return old;
    // Stored before any message so a handler that asks get_focus already sees the new window.
    s_focus.focus = window;
    if (exists(old)) {
        if (window_ime_hooks().focus_leaving) // what was being composed there stays there
            window_ime_hooks().focus_leaving(old);
        send_message(old, WM_KILLFOCUS, WParam(window.id), 0);
    }
    // WM_SETFOCUS goes out only if the WM_KILLFOCUS handler did not move the focus elsewhere or
    // destroy the window.
    if (window && s_focus.focus == window && exists(window))
        send_message(window, WM_SETFOCUS, WParam(old.id), 0);
    return old;
}

// False when the window refuses to give up activation.
static bool deactivate(WindowHandle old, WindowHandle next)
{
    if (!exists(old))
        return true;
    // WM_NCACTIVATE(FALSE) answered with 0 vetoes the change; the caller then leaves activation as
    // it was.
    if (send_message(old, WM_NCACTIVATE, 0, 0) == 0)
        return false;
    // The WM_NCACTIVATE handler may have destroyed the window.
    if (exists(old))
        send_message(
            old, WM_ACTIVATE, make_wparam(WA_INACTIVE, is_minimized(old)), LParam(next.id));
    return true;
}

// The active window comes to the front, with the windows it owns in front of it.
static void bring_to_front(WindowRecord& window)
{
    wintree_unlink(window);
    wintree_link(window, HWND_TOP);
    std::vector<WindowHandle> owned;
    for (WindowHandle other : wintree_top_levels()) {
        WindowRecord* record = wintree_find(other);
        if (record && record->owner == window.handle)
            owned.push_back(other);
    }
    // Owned windows were collected front to back; linking them on top in reverse keeps their
    // order. For example, owned [A, B] gives A, B, then the window.
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) {
        WindowRecord* record = wintree_find(*it);
        wintree_unlink(*record);
        wintree_link(*record, HWND_TOP);
    }
    if (Backend* backend = backend_get())
        backend->window_changed(window.handle, WindowChange::restacked);
}

static void note_last_active_popup(WindowRecord& window)
{
    WindowRecord* owner = wintree_find(window.owner);
    // Every owner up the chain records this window, not only the direct owner.
    while (owner) {
        owner->last_active_popup = window.handle;
        owner = wintree_find(owner->owner);
    }
}

static void app_deactivated()
{
    s_focus.app_active = false;
    send_activate_app(false);
    change_focus({});
}

bool focus_activate(WindowHandle window, uint32_t how)
{
    // A child activates its top-level window; a handle with no root is refused.
    WindowRecord* root = window ? wintree_root(window) : nullptr;
    if (window && !root)
        return false;
    WindowHandle target = root ? root->handle : WindowHandle {};
    if (target == s_focus.active)
        return true;
    WindowHandle old = s_focus.active;
    if (!deactivate(old, target))
        return false;
    s_focus.active = target;
    if (!target) {
        app_deactivated();
        return true;
    }
    if (!s_focus.app_active) {
        s_focus.app_active = true;
        send_activate_app(true);
    }
    // The deactivation and WM_ACTIVATEAPP handlers may have destroyed the target, so it is looked
    // up again.
    if (!(root = wintree_find(target)))
        return false;
    bring_to_front(*root);
    note_last_active_popup(*root);
    send_message(target, WM_NCACTIVATE, 1, 0);
    if (exists(target))
        send_message(target, WM_ACTIVATE, make_wparam(how, is_minimized(target)), LParam(old.id));
    // A focus left in another top-level window would take the keys meant for this one.
    WindowRecord* focus_root = wintree_root(s_focus.focus);
    // Checks that activation was not changed again by a WM_ACTIVATE handler before touching the
    // focus.
    if (s_focus.focus && s_focus.active == target && (!focus_root || focus_root->handle != target))
        change_focus({});
    return true;
}

WindowHandle set_focus(WindowHandle window)
{
    if (window && (!exists(window) || wintree_is_desktop(window))) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return {};
    }
    if (window == s_focus.focus)
        return window;
    WindowHandle before = s_focus.focus;
    if (window) {
        WindowRecord* root = wintree_root(window);
        // Activating the root sends messages that can veto activation or destroy the window, hence
        // the exists check that follows.
        if (root && root->handle != s_focus.active && !focus_activate(root->handle, WA_ACTIVE))
            return {};
        if (!exists(window))
            return {};
    }
    change_focus(window);
    // Answers the focus from before any activation messages ran.
    return before;
}

WindowHandle get_focus() { return s_focus.focus; }

WindowHandle set_active_window(WindowHandle window)
{
    if (window && !exists(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return {};
    }
    WindowHandle old = s_focus.active;
    if (!focus_activate(window, WA_ACTIVE))
        return {};
    return old;
}

WindowHandle get_active_window() { return s_focus.active; }

bool set_foreground_window(WindowHandle window)
{
    // For a window reached through window_ipc_for, the request goes to that side as a placement,
    // and only a nonzero result counts as success.
    if (WindowIpc* ipc = window_ipc_for(window)) {
        LResult result = 0;
        return ipc->place(PlaceFrame { window.id, PlaceOp::foreground, 0, 0, 0, 0, 0, 0 }, result)
            && result != 0;
    }
    return exists(window) && focus_activate(window, WA_ACTIVE);
}

WindowHandle get_foreground_window() { return s_focus.active; }

WindowHandle set_capture(WindowHandle window)
{
    if (window && !exists(window))
        return {};
    WindowHandle old = s_focus.capture;
    s_focus.capture = window;
    // A window capturing again hears nothing; WM_CAPTURECHANGED's lparam names the new capture
    // window.
    if (old && old != window && exists(old))
        send_message(old, WM_CAPTURECHANGED, 0, LParam(window.id));
    return old;
}

// Always succeeds, even with no capture; lparam 0 tells the old window that no window holds the
// capture now.
bool release_capture()
{
    WindowHandle old = s_focus.capture;
    s_focus.capture = {};
    if (exists(old))
        send_message(old, WM_CAPTURECHANGED, 0, 0);
    return true;
}

WindowHandle get_capture() { return s_focus.capture; }

static bool can_take_activation(WindowHandle candidate, WindowHandle leaving)
{
    WindowRecord* record = wintree_find(candidate);
    // Refuses the leaving window, its descendants and the windows it owns, since they are going
    // away with it.
    return record && candidate != leaving && !record->destroying && (record->style & WS_VISIBLE)
        && !(record->style & (WS_DISABLED | WS_MINIMIZE)) && !(record->ex_style & WS_EX_NOACTIVATE)
        && !wintree_is_ancestor(leaving, candidate) && record->owner != leaving;
}

// The owner first, as a closing dialog gives activation back to its owner; else the front
// window that can take it.
static WindowHandle next_active(const WindowRecord& leaving)
{
    if (can_take_activation(leaving.owner, leaving.handle))
        return leaving.owner;
    for (WindowHandle candidate : wintree_top_levels()) {
        if (can_take_activation(candidate, leaving.handle))
            return candidate;
    }
    return {};
}

void focus_window_hiding(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    // Only a top-level window holds activation; activation moves first, because its messages may
    // move the focus too.
    if (wintree_is_top_level(*record) && s_focus.active == window)
        focus_activate(next_active(*record), WA_ACTIVE);
    // The focus and record are re-checked after activation, which may have changed both.
    if (!is_inside(s_focus.focus, window) || !(record = wintree_find(window)))
        return;
    bool top_level = wintree_is_top_level(*record);
    change_focus(top_level ? WindowHandle {} : record->parent);
}

void focus_window_gone(WindowHandle window)
{
    if (is_inside(s_focus.focus, window))
        s_focus.focus = {};
    if (is_inside(s_focus.capture, window))
        s_focus.capture = {};
    if (is_inside(s_focus.active, window)) {
        s_focus.active = {};
        // Clearing app_active makes the next activation send WM_ACTIVATEAPP(TRUE) again.
        s_focus.app_active = false;
    }
}

void focus_reset() { s_focus = FocusState {}; }

} // namespace plat
