/*
 * Carries out show, move, size and restack requests on this program's windows, and hands the same
 * requests on another program's windows to the link's place call. set_window_pos is the core path:
 * it normalises the request against the record, drops a request that would change nothing, sends
 * WM_WINDOWPOSCHANGING and normalises the possibly edited request again, then has apply restack,
 * move, size, set WS_VISIBLE, invalidate, log, tell the backend, activate and paint before
 * WM_WINDOWPOSCHANGED goes out. show_window sends WM_SHOWWINDOW to a hidden window and routes the
 * command to minimize, maximize, restore or a plain show, and each of these ends in
 * set_window_pos. After each message the window is looked up again, since a handler may destroy
 * it.
 */
#include "platform/window/winpos.h"

#include "platform/backend/backend.h"
#include "platform/kernel/error.h"
#include "platform/kernel/log.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/nonclient.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window_data.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

#include <algorithm>

namespace plat {

// Where Win32 parks minimised top-level windows.
constexpr int32_t kMinimizedPosition = -32000;

// The defaults make a maximised window as large as the screen plus its frame on each side, with
// that frame just off screen; the track sizes come from the system metrics. The window's procedure
// may edit them through WM_GETMINMAXINFO, and the answer is then clamped. For example, a 1024x768
// screen and a 4-pixel frame give max_size 1032x776 at max_position (-4,-4).
MinMaxInfo winpos_min_max_info(WindowHandle window)
{
    MinMaxInfo info;
    WindowRecord* record = wintree_find(window);
    int32_t frame = record ? nonclient_frame_width(record->style, record->ex_style) : 0;
    Size screen = backend_screen_size();
    info.max_size = Point { screen.cx + 2 * frame, screen.cy + 2 * frame };
    info.max_position = Point { -frame, -frame };
    info.min_track_size
        = Point { get_system_metrics(SM_CXMINTRACK), get_system_metrics(SM_CYMINTRACK) };
    info.max_track_size
        = Point { get_system_metrics(SM_CXMAXTRACK), get_system_metrics(SM_CYMAXTRACK) };
    // An unknown handle gets a frame of 0 and no message, so it keeps the plain defaults.
    if (record)
        send_message(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info));
    // The program's answer is kept within the bounds of positions and sizes, so that sums of
    // them stay in range.
    auto size = [](Point& p) {
        // A negative answer becomes 0; a size larger than kSizeLimit is cut to it.
        p = Point { std::clamp(p.x, 0, kSizeLimit), std::clamp(p.y, 0, kSizeLimit) };
    };
    size(info.max_size);
    size(info.min_track_size);
    size(info.max_track_size);
    info.max_position.x = std::clamp(info.max_position.x, -kCoordinateLimit, kCoordinateLimit);
    info.max_position.y = std::clamp(info.max_position.y, -kCoordinateLimit, kCoordinateLimit);
    return info;
}

// Fills in what the flags keep and drops flags that would change nothing.
static void normalise(WindowPos& pos, const WindowRecord& window)
{
    const Rect& rect = window.window_rect;
    // Kept position and size are copied from the current rectangle, so later steps can read x, y,
    // cx and cy whatever the flags say.
    if (pos.flags & SWP_NOMOVE) {
        pos.x = rect.left;
        pos.y = rect.top;
    }
    if (pos.flags & SWP_NOSIZE) {
        pos.cx = rect.width();
        pos.cy = rect.height();
    }
    pos.x = std::clamp(pos.x, -kCoordinateLimit, kCoordinateLimit);
    pos.y = std::clamp(pos.y, -kCoordinateLimit, kCoordinateLimit);
    pos.cx = std::clamp(pos.cx, 0, kSizeLimit);
    pos.cy = std::clamp(pos.cy, 0, kSizeLimit);
    // A request that lands where the window already is becomes a no-op flag. For example, moving a
    // window at (10,20) to (10,20) sets SWP_NOMOVE, so nothing downstream counts it as moved.
    if (pos.x == rect.left && pos.y == rect.top)
        pos.flags |= SWP_NOMOVE;
    if (pos.cx == rect.width() && pos.cy == rect.height())
        pos.flags |= SWP_NOSIZE;
    // Showing a visible window or hiding a hidden one is dropped, so apply, invalidate_after and
    // the backend see only real visibility changes.
    bool visible = (window.style & WS_VISIBLE) != 0;
    if (visible)
        pos.flags &= ~SWP_SHOWWINDOW;
    else
        pos.flags &= ~SWP_HIDEWINDOW;
    // Only top-level windows take activation from a position change; a child always gets
    // SWP_NOACTIVATE.
    if (!wintree_is_top_level(window))
        pos.flags |= SWP_NOACTIVATE;
}

// True when a move, size, z-order change or activation is asked for, or a show, hide or frame
// change. For example, SWP_NOMOVE|SWP_NOSIZE|SWP_NOZORDER|SWP_NOACTIVATE alone gives false, and
// set_window_pos then answers true without sending any message.
static bool changes_anything(uint32_t flags)
{
    uint32_t still = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
    return (flags & still) != still
        || (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED));
}

// HWND_TOPMOST and HWND_NOTOPMOST set or clear WS_EX_TOPMOST before relinking, because
// wintree_link reads that bit to choose the band the window joins. Inserting after itself returns
// early: once unlinked, the window would not be found among its siblings and would go to the top.
static void restack(WindowRecord& window, WindowHandle insert_after)
{
    if (insert_after == HWND_TOPMOST)
        window.ex_style |= WS_EX_TOPMOST;
    else if (insert_after == HWND_NOTOPMOST)
        window.ex_style &= ~WS_EX_TOPMOST;
    if (insert_after == window.handle)
        return;
    wintree_unlink(window);
    wintree_link(window, insert_after);
}

// The new rectangle; the client area is asked again only when the size or frame changed.
static void move_and_size(WindowHandle handle, const WindowPos& pos)
{
    WindowRecord* window = wintree_find(handle);
    Rect old = window->window_rect;
    window->window_rect = Rect { pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy };
    // A pure move shifts the client rectangle by the same delta as the window, with no
    // WM_NCCALCSIZE. For example, a move from left 10 to left 30 adds 20 to both client edges.
    if ((pos.flags & SWP_NOSIZE) && !(pos.flags & SWP_FRAMECHANGED)) {
        offset_rect(window->client_rect, pos.x - old.left, pos.y - old.top);
        return;
    }
    if (window->surface)
        surface_resize(*window->surface, pos.cx, pos.cy);
    Rect client = window->window_rect;
    // WM_NCCALCSIZE receives the new window rectangle and answers the client rectangle in place.
    // Its handler may destroy the window, so the record is found again.
    send_message(handle, WM_NCCALCSIZE, 0, reinterpret_cast<LParam>(&client));
    if (!(window = wintree_find(handle)))
        return;
    const Rect& outer = window->window_rect;
    // The answer is forced inside the window rectangle, with left <= right and top <= bottom. For
    // example, a client span of 5..200 inside an outer span of 10..100 becomes 10..100.
    client.left = std::clamp(client.left, outer.left, outer.right);
    client.right = std::clamp(client.right, client.left, outer.right);
    client.top = std::clamp(client.top, outer.top, outer.bottom);
    client.bottom = std::clamp(client.bottom, client.top, outer.bottom);
    window->client_rect = client;
}

static void invalidate_after(
    WindowHandle handle, const WindowPos& pos, const Rect& old_rect, bool was_visible)
{
    // What must repaint is decided from the effective flags; SWP_NOREDRAW skips all of it.
    WindowRecord* window = wintree_find(handle);
    if (!window || (pos.flags & SWP_NOREDRAW))
        return;
    bool moved = !(pos.flags & SWP_NOMOVE);
    bool sized = !(pos.flags & SWP_NOSIZE) || (pos.flags & SWP_FRAMECHANGED);
    bool shown = (pos.flags & SWP_SHOWWINDOW) != 0;
    bool hidden = (pos.flags & SWP_HIDEWINDOW) != 0;
    bool top_level = wintree_is_top_level(*window);
    // A child's pixels live in its parent's surface: uncovered parts of the parent repaint.
    if (!top_level && was_visible && (moved || sized || hidden))
        invalidate_rect(window->parent, &old_rect, true);
    bool visible = (window->style & WS_VISIBLE) != 0;
    // The window itself repaints when it is visible and was shown or resized, or, for a child,
    // moved; a top-level window that only moved is not invalidated here.
    if (visible && (shown || sized || (!top_level && moved)))
        paint_invalidate_window(handle);
}

static void tell_backend(WindowHandle handle, const WindowPos& pos)
{
    // Only top-level windows are reported, with one call per change kind in the order shown,
    // hidden, moved, resized, restacked. A frame change alone reports no resize.
    WindowRecord* window = wintree_find(handle);
    Backend* backend = backend_get();
    if (!window || !wintree_is_top_level(*window) || !backend)
        return;
    if (pos.flags & SWP_SHOWWINDOW)
        backend->window_changed(handle, WindowChange::shown);
    if (pos.flags & SWP_HIDEWINDOW)
        backend->window_changed(handle, WindowChange::hidden);
    if (!(pos.flags & SWP_NOMOVE))
        backend->window_changed(handle, WindowChange::moved);
    if (!(pos.flags & SWP_NOSIZE))
        backend->window_changed(handle, WindowChange::resized);
    if (!(pos.flags & SWP_NOZORDER))
        backend->window_changed(handle, WindowChange::restacked);
}

static void log_visibility(WindowHandle handle, uint32_t flags)
{
    WindowRecord* window = wintree_find(handle);
    // Only top-level windows that are not quiet are logged; shown_logged records that a show was
    // logged.
    if (!window || !wintree_is_top_level(*window) || window->quiet)
        return;
    if (flags & SWP_SHOWWINDOW) {
        window->shown_logged = true;
        log_event("window shown " + log_quote(window->text));
    } else if ((flags & SWP_HIDEWINDOW) && !window->destroying) // a closing window logs its close
        log_event("window hidden " + log_quote(window->text));
}

// The change itself, between WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
static void apply(WindowHandle handle, WindowPos& pos)
{
    WindowRecord* window = wintree_find(handle);
    // The old rectangle and the real visibility, ancestors included, are read before any change,
    // because invalidate_after needs where the window was and whether it could be seen.
    Rect old_rect = window->window_rect;
    bool was_visible = wintree_is_visible(*window);
    if (!(pos.flags & SWP_NOZORDER))
        restack(*window, pos.insert_after);
    // A frame change alone still goes through move_and_size, so WM_NCCALCSIZE recomputes the
    // client area.
    if (!(pos.flags & SWP_NOMOVE) || !(pos.flags & SWP_NOSIZE) || (pos.flags & SWP_FRAMECHANGED))
        move_and_size(handle, pos);
    // The WM_NCCALCSIZE handler may have destroyed the window.
    if (!(window = wintree_find(handle)))
        return;
    if (pos.flags & SWP_SHOWWINDOW)
        window->style |= WS_VISIBLE;
    if (pos.flags & SWP_HIDEWINDOW)
        window->style &= ~WS_VISIBLE;
    invalidate_after(handle, pos, old_rect, was_visible);
    log_visibility(handle, pos.flags);
    tell_backend(handle, pos);
    // Activation follows only when the request allows it, the request is not a hide, and the
    // window ends up visible. Because normalise gives children SWP_NOACTIVATE, only top-level
    // windows are activated here.
    bool activate
        = !(pos.flags & (SWP_NOACTIVATE | SWP_HIDEWINDOW)) && (window->style & WS_VISIBLE);
    if (activate)
        focus_activate(handle, WA_ACTIVE);
    // Frames and background are painted at once for a show, a frame change or a resize; a pure
    // move or restack does no painting here.
    if (pos.flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED) || !(pos.flags & SWP_NOSIZE))
        paint_frames_and_erase_now(handle);
}

// Another program's window is placed by its owner, as its desktop allows.
static bool place_foreign(WindowIpc& ipc, PlaceFrame request)
{
    // True only when the owner's program answered and reported success with a nonzero result.
    LResult result = 0;
    return ipc.place(request, result) && result != 0;
}

bool set_window_pos(WindowHandle window, WindowHandle insert_after, int32_t x, int32_t y,
    int32_t cx, int32_t cy, uint32_t flags)
{
    // Another program's window goes to the link as asked, without normalising.
    if (WindowIpc* ipc = window_ipc_for(window))
        return place_foreign(*ipc,
            PlaceFrame { window.id, PlaceOp::position, insert_after.id, x, y, cx, cy, flags });
    // The desktop is refused like a missing window.
    WindowRecord* record = wintree_is_desktop(window) ? nullptr : wintree_find(window);
    if (!record) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    WindowPos pos { window, insert_after, x, y, cx, cy, flags };
    normalise(pos, *record);
    // Nothing to do still answers success, and no message is sent.
    if (!changes_anything(pos.flags))
        return true;
    if (!(pos.flags & SWP_NOSENDCHANGING)) {
        send_message(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&pos));
        if (!(record = wintree_find(window)))
            return false;
        // The handler may have edited pos. Normalising again fills kept fields from the record as
        // it stands after the message, and turns edits that match the current state back into
        // no-op flags.
        normalise(pos, *record);
    }
    apply(window, pos);
    // A window destroyed during apply gets no WM_WINDOWPOSCHANGED, and the call answers false.
    if (!wintree_find(window))
        return false;
    send_message(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&pos));
    // Focus is handed on only after WM_WINDOWPOSCHANGED, once apply has already cleared
    // WS_VISIBLE.
    if (pos.flags & SWP_HIDEWINDOW)
        focus_window_hiding(window);
    return true;
}

bool move_window(
    WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint)
{
    // This never restacks or activates. When repaint is false, SWP_NOREDRAW makes invalidate_after
    // skip all invalidation.
    uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : uint32_t(SWP_NOREDRAW));
    return set_window_pos(window, {}, x, y, width, height, flags);
}

bool bring_window_to_top(WindowHandle window)
{
    // The zero position and size are ignored through the flags. Since SWP_NOACTIVATE is absent, a
    // visible top-level window is activated as well as raised.
    return set_window_pos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

static bool place(WindowHandle window, const Rect& rect, uint32_t flags)
{
    // SWP_FRAMECHANGED keeps the request from being dropped even when the rectangle is unchanged,
    // and makes WM_NCCALCSIZE recompute the client area for the new minimised or maximised style.
    return set_window_pos(window, HWND_TOP, rect.left, rect.top, rect.width(), rect.height(),
        flags | SWP_FRAMECHANGED);
}

static void keep_normal_rect(WindowRecord& window)
{
    // The rectangle is saved only while the window is in normal state, so minimising a maximised
    // window keeps the rectangle from before it was maximised.
    if (!(window.style & (WS_MINIMIZE | WS_MAXIMIZE)))
        window.normal_rect = window.window_rect;
}

enum class Activation { keep, give_away };

static bool minimize(WindowHandle handle, Activation activation)
{
    WindowRecord* window = wintree_find(handle);
    keep_normal_rect(*window);
    // The style is set before placing, so the WM_NCCALCSIZE and WM_WINDOWPOSCHANGED handlers
    // already see WS_MINIMIZE. The window is parked at (-32000,-32000) at the minimised size and
    // shown without activation; give_away then hands focus on as for a hiding window.
    window->style = (window->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    Rect parked { kMinimizedPosition, kMinimizedPosition,
        kMinimizedPosition + get_system_metrics(SM_CXMINIMIZED),
        kMinimizedPosition + get_system_metrics(SM_CYMINIMIZED) };
    if (!place(handle, parked, SWP_SHOWWINDOW | SWP_NOACTIVATE))
        return false;
    if (activation == Activation::give_away)
        focus_window_hiding(handle);
    return true;
}

static bool maximize(WindowHandle handle)
{
    MinMaxInfo info = winpos_min_max_info(handle);
    // The window is looked up only after WM_GETMINMAXINFO, whose handler may destroy it.
    WindowRecord* window = wintree_find(handle);
    if (!window)
        return false;
    keep_normal_rect(*window);
    window->style = (window->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    // The rectangle is max_position plus max_size. With the 1024x768 screen and a 4-pixel frame,
    // this gives (-4,-4)-(1028,772).
    Rect full { info.max_position.x, info.max_position.y, info.max_position.x + info.max_size.x,
        info.max_position.y + info.max_size.y };
    return place(handle, full, SWP_SHOWWINDOW);
}

static bool restore(WindowHandle handle, uint32_t activate_flag)
{
    WindowRecord* window = wintree_find(handle);
    // A window already in normal state is just shown, keeping its position, size and order.
    // Otherwise the state bits are cleared and the saved normal rectangle is placed back.
    // activate_flag is either 0 or SWP_NOACTIVATE.
    if (!(window->style & (WS_MINIMIZE | WS_MAXIMIZE)))
        return set_window_pos(handle, {}, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | activate_flag);
    window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    return place(handle, window->normal_rect, SWP_SHOWWINDOW | activate_flag);
}

static bool hide(WindowHandle handle)
{
    // WM_SHOWWINDOW with 0 goes out first; if its handler destroys the window, hide answers false.
    send_message(handle, WM_SHOWWINDOW, 0, 0);
    if (!wintree_find(handle))
        return false;
    return set_window_pos(handle, {}, 0, 0, 0, 0,
        SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The show commands that change placement or visibility, once WM_SHOWWINDOW is out.
static void run_show_command(WindowHandle window, int command)
{
    // The three no-activate commands pass SWP_NOACTIVATE through activate_flag. Minimising ignores
    // that flag and takes its activation from Activation instead.
    bool quiet
        = command == SW_SHOWNOACTIVATE || command == SW_SHOWNA || command == SW_SHOWMINNOACTIVE;
    uint32_t activate_flag = quiet ? uint32_t(SWP_NOACTIVATE) : 0u;
    switch (command) {
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE: minimize(window, Activation::give_away); break;
    case SW_SHOWMINIMIZED: minimize(window, Activation::keep); break;
    case SW_SHOWMAXIMIZED: maximize(window); break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: restore(window, activate_flag); break;
    // SW_SHOWNOACTIVATE, SW_SHOW and SW_SHOWNA show the window where it is.
    default:
        set_window_pos(window, {}, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | activate_flag);
        break;
    }
}

bool show_window(WindowHandle window, int command)
{
    if (WindowIpc* ipc = window_ipc_for(window))
        return place_foreign(
            *ipc, PlaceFrame { window.id, PlaceOp::show, uint32_t(command), 0, 0, 0, 0, 0 });
    WindowRecord* record = wintree_is_desktop(window) ? nullptr : wintree_find(window);
    if (!record) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool was_visible = (record->style & WS_VISIBLE) != 0;
    // SW_HIDE on a hidden window sends nothing and answers false.
    if (command == SW_HIDE) {
        if (was_visible)
            hide(window);
        return was_visible;
    }
    // A command outside 1..10 sets ERROR_INVALID_PARAMETER but still answers the old visibility.
    if (command < SW_SHOWNORMAL || command > SW_SHOWDEFAULT) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return was_visible;
    }
    // Only a hidden window receives WM_SHOWWINDOW with 1; a visible one goes straight to the
    // command.
    if (!was_visible) {
        send_message(window, WM_SHOWWINDOW, 1, 0);
        if (!wintree_find(window))
            return false;
    }
    run_show_command(window, command);
    return was_visible;
}

bool get_window_placement(WindowHandle window, WindowPlacement& placement)
{
    uint32_t style = 0;
    Rect normal;
    // For another program's window, the snapshot's normal_rect is used as it is.
    if (WindowIpc* ipc = window_ipc_for(window)) {
        SnapshotWindow info;
        if (!ipc->window_info(window, info))
            return false;
        style = info.style;
        normal = info.normal_rect;
    } else {
        WindowRecord* record = wintree_is_desktop(window) ? nullptr : wintree_find(window);
        if (!record) {
            set_last_error(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        style = record->style;
        // normal_rect is kept only while the window is minimised or maximised, so a window in
        // normal state reports its current rectangle.
        normal = (style & (WS_MINIMIZE | WS_MAXIMIZE)) ? record->normal_rect : record->window_rect;
    }
    placement = WindowPlacement {};
    placement.show_cmd = (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
        : (style & WS_MAXIMIZE)                ? SW_SHOWMAXIMIZED
                                               : SW_SHOWNORMAL;
    placement.normal_position = normal;
    // The minimised and maximised positions are always reported as (-1,-1), and flags stays 0.
    placement.min_position = Point { -1, -1 };
    placement.max_position = Point { -1, -1 };
    return true;
}

} // namespace plat
