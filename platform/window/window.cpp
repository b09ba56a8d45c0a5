/*
 * Creates and destroys windows, enables them, reparents them and resets the whole window layer.
 * create_window_ex finds or registers the class, checks the parent, places the window and adds its
 * record with visibility and size state held back. It then runs the creation messages through
 * run_creation and only afterwards shows the window. destroy_window marks the subtree, hides it,
 * destroys owned windows and releases capture, then sends WM_DESTROY parents first and
 * WM_NCDESTROY children first, with free_record removing each record. Records are looked up again
 * after each sent message because a procedure may destroy its window at any time.
 */
#include "platform/window/window.h"

#include "platform/backend/backend.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/log.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/timer.h"
#include "platform/window/window_hooks.h"
#include "platform/window/winpos.h"
#include "platform/window/wintree.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace plat {

// Coordinates and sizes programs pass are kept within these bounds, so that rectangle
// arithmetic cannot overflow and 16-bit message fields stay meaningful.

struct WindowState {
    uint32_t cascade = 0; // default positions of top-level windows step down and right
};

// cascade only grows; window_system_reset sets it back to zero.
static WindowState s_window;

static int32_t clamp_coordinate(int32_t value)
{
    return std::clamp(value, -kCoordinateLimit, kCoordinateLimit);
}

static int32_t clamp_size(int32_t value) { return std::clamp(value, 0, kSizeLimit); }

struct Placement {
    int32_t x, y, width, height;
};

// CW_USEDEFAULT for top-level windows: a cascade of positions and three quarters of the screen.
static Placement default_placement(int32_t x, int32_t y, int32_t width, int32_t height, bool child)
{
    Size screen = backend_screen_size();
    if (x == CW_USEDEFAULT) {
        // Eight default positions repeat: the third top-level window placed by default (cascade 2)
        // goes to 52,52, and the ninth goes back to 0,0. Children default to 0,0.
        int32_t step = child ? 0 : int32_t(s_window.cascade++ % 8) * 26;
        x = step;
        y = step;
    }
    if (width == CW_USEDEFAULT) {
        // A default width decides the height too, whatever height was passed; children get a zero
        // size.
        width = child ? 0 : screen.cx * 3 / 4;
        height = child ? 0 : screen.cy * 3 / 4;
    }
    return Placement { clamp_coordinate(x), clamp_coordinate(y), clamp_size(width),
        clamp_size(height) };
}

// The window, client and normal rectangles start equal, and compute_client_rect narrows the client
// rectangle later. Only a window without WS_CHILD gets its own surface, sized to the requested
// size.
static std::unique_ptr<WindowRecord> make_record(uint32_t class_id, const ClassRecord& window_class,
    const CreateStruct& create, WindowHandle owner)
{
    auto record = std::make_unique<WindowRecord>();
    record->class_id = class_id;
    record->proc = window_class.info.proc;
    record->style = create.style;
    record->ex_style = create.ex_style;
    record->id = create.menu;
    record->instance = create.instance;
    // A window without WS_CHILD hangs under the desktop whatever parent was passed; for such
    // windows the parent serves only to find the owner in create_window_ex.
    record->parent = (create.style & WS_CHILD) ? create.parent : wintree_desktop_handle();
    record->owner = owner;
    record->extra.assign(size_t(window_class.info.window_extra), 0);
    record->window_rect = Rect { create.x, create.y, create.x + create.cx, create.y + create.cy };
    record->client_rect = record->window_rect;
    record->normal_rect = record->window_rect;
    if (!(create.style & WS_CHILD)) {
        record->surface = std::make_unique<Surface>();
        surface_resize(*record->surface, create.cx, create.cy);
    }
    return record;
}

// Resizable and overlapped windows learn their size limits before they exist.
static void apply_min_max(WindowHandle window, CreateStruct& create)
{
    // Popup and child windows skip the limits unless they have WS_THICKFRAME.
    if (!(create.style & WS_THICKFRAME) && (create.style & (WS_POPUP | WS_CHILD)))
        return;
    MinMaxInfo info = winpos_min_max_info(window);
    // The upper bound is raised to the minimum when the maximum is smaller, keeping the clamp's
    // bounds in order: a minimum of 100, a maximum of 50 and a cx of 30 give 100.
    create.cx = std::clamp(
        create.cx, info.min_track_size.x, std::max(info.min_track_size.x, info.max_track_size.x));
    create.cy = std::clamp(
        create.cy, info.min_track_size.y, std::max(info.min_track_size.y, info.max_track_size.y));
    // The record was made with the unclamped size, so its rectangles and surface are brought into
    // line.
    if (WindowRecord* record = wintree_find(window)) {
        record->window_rect.right = record->window_rect.left + create.cx;
        record->window_rect.bottom = record->window_rect.top + create.cy;
        record->client_rect = record->window_rect;
        if (record->surface)
            surface_resize(*record->surface, create.cx, create.cy);
    }
}

static void compute_client_rect(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    Rect rect = record->window_rect;
    send_message(window, WM_NCCALCSIZE, 0, reinterpret_cast<LParam>(&rect));
    if ((record = wintree_find(window))) {
        Rect& outer = record->window_rect;
        // The answer is forced inside the window rectangle with left not past right and top not
        // past bottom: a left of -5 on a window starting at 0 becomes 0, and a right smaller than
        // left becomes left.
        rect.left = std::clamp(rect.left, outer.left, outer.right);
        rect.right = std::clamp(rect.right, rect.left, outer.right);
        rect.top = std::clamp(rect.top, outer.top, outer.bottom);
        rect.bottom = std::clamp(rect.bottom, rect.top, outer.bottom);
        record->client_rect = rect;
    }
}

static void notify_parents(WindowHandle window, uint32_t event)
{
    WindowRecord* record = wintree_find(window);
    // Walks up while the current window is a child without WS_EX_NOPARENTNOTIFY, so each parent's
    // own flag decides whether its parent hears the notification too.
    while (record && !wintree_is_top_level(*record) && !(record->ex_style & WS_EX_NOPARENTNOTIFY)) {
        WindowHandle parent = record->parent;
        send_message(
            parent, WM_PARENTNOTIFY, make_wparam(event, uint32_t(record->id)), LParam(window.id));
        record = wintree_find(parent);
    }
}

static void send_initial_size(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    Rect client = record->client_rect;
    send_message(window, WM_SIZE, SIZE_RESTORED,
        make_lparam(uint32_t(client.width()), uint32_t(client.height())));
    if ((record = wintree_find(window))) {
        Point origin = wintree_client_origin(*record);
        // A child reports the top-left of its stored client rectangle, and a top-level window
        // reports the origin wintree_client_origin gives.
        if (!wintree_is_top_level(*record))
            origin = Point { record->client_rect.left, record->client_rect.top };
        send_message(window, WM_MOVE, 0, make_lparam(uint32_t(origin.x), uint32_t(origin.y)));
    }
}

static int initial_show_command(uint32_t style)
{
    if (style & WS_MINIMIZE)
        return SW_SHOWMINIMIZED;
    if (style & WS_MAXIMIZE)
        return SW_SHOWMAXIMIZED;
    return SW_SHOW;
}

static void final_destroy(WindowHandle window);

// A window refusing WM_NCCREATE never existed for its procedure: it gets WM_NCDESTROY only.
static void discard_unborn(WindowHandle window)
{
    // destroying makes any destroy_window called during WM_NCDESTROY return at once.
    if (WindowRecord* record = wintree_find(window))
        record->destroying = true;
    final_destroy(window);
}

// The messages of creation; false when the window refused to be created (it is gone then).
static bool run_creation(WindowHandle window, CreateStruct& create)
{
    // The limits are applied before WM_NCCREATE, so the procedure sees the clamped size in create.
    apply_min_max(window, create);
    if (send_message(window, WM_NCCREATE, 0, reinterpret_cast<LParam>(&create)) == 0) {
        discard_unborn(window);
        return false;
    }
    compute_client_rect(window);
    // A WM_CREATE answer of -1 takes the full destruction path, WM_DESTROY included, unlike a
    // refused WM_NCCREATE.
    if (!wintree_find(window)
        || send_message(window, WM_CREATE, 0, reinterpret_cast<LParam>(&create)) == -1) {
        destroy_window(window);
        return false;
    }
    send_initial_size(window);
    notify_parents(window, WM_CREATE);
    // The window can still vanish during WM_SIZE, WM_MOVE or a parent's notification.
    return wintree_find(window) != nullptr;
}

static bool check_parent(uint32_t style, WindowHandle parent)
{
    // A child needs an existing parent that is not the desktop; any other parent given must exist.
    if ((style & WS_CHILD) && (!parent || !wintree_find(parent) || wintree_is_desktop(parent))) {
        set_last_error(ERROR_TLW_WITH_WSCHILD);
        return false;
    }
    if (parent && !wintree_find(parent)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

// Top-level windows always clip their siblings, and an overlapped window always has a caption.
static uint32_t normalise_style(uint32_t style)
{
    if (style & WS_CHILD)
        return style;
    style |= WS_CLIPSIBLINGS;
    if (!(style & WS_POPUP))
        style |= WS_CAPTION;
    return style;
}

WindowHandle create_window_ex(uint32_t ex_style, std::string_view class_name, const char* title,
    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
    uintptr_t menu_or_id, ModuleHandle instance, void* param)
{
    uint32_t class_id = wndclass_find(class_name, instance);
    // A class that is not found is registered when it names a system class, and then looked up
    // again.
    if (!class_id && window_register_system_class(class_name))
        class_id = wndclass_find(class_name, instance);
    ClassRecord* window_class = wndclass_record(class_id);
    if (!window_class) {
        set_last_error(ERROR_CANNOT_FIND_WND_CLASS);
        return {};
    }
    if (!check_parent(style, parent))
        return {};
    bool child = (style & WS_CHILD) != 0;
    Placement place = default_placement(x, y, width, height, child);
    // A top-level window created with a parent is owned by the root of that parent.
    WindowRecord* owner = child || !parent ? nullptr : wintree_root(parent);
    std::string class_text(class_name);
    // CreateStruct lists its fields from the last parameter to the first, so height comes before
    // width and y before x.
    CreateStruct create { param, instance, menu_or_id, parent, place.height, place.width, place.y,
        place.x, normalise_style(style), title, class_text.c_str(), ex_style };
    // The record is made without visibility, minimise and maximise. The CreateStruct that
    // WM_NCCREATE and WM_CREATE see has them back, and show_window applies them after creation.
    uint32_t shown = create.style & (WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    create.style &= ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
    WindowHandle window = wintree_add(
        make_record(class_id, *window_class, create, owner ? owner->handle : WindowHandle {}));
    if (!window) {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return {};
    }
    // Counts the class's live windows; free_record takes the count down again.
    window_class->window_count++;
    // Children go to the bottom of their siblings, other windows to the top.
    wintree_link(*wintree_find(window), child ? HWND_BOTTOM : HWND_TOP);
    create.style |= shown;
    // When creation fails, the window is already gone.
    if (!run_creation(window, create))
        return {};
    if (shown & WS_VISIBLE)
        show_window(window, initial_show_command(shown));
    return wintree_find(window) ? window : WindowHandle {};
}

static void mark_destroying(WindowHandle window)
{
    // Marking the whole subtree first means that messages sent during destruction cannot start a
    // second destruction of any window in it.
    for (WindowHandle handle : wintree_subtree(window, TreeOrder::parents_first)) {
        if (WindowRecord* record = wintree_find(handle))
            record->destroying = true;
    }
}

static void destroy_owned_windows(WindowHandle window)
{
    // Collected before destroying anything, because destruction changes the list of top-level
    // windows being walked.
    std::vector<WindowHandle> owned;
    for (WindowHandle top : wintree_top_levels()) {
        WindowRecord* record = wintree_find(top);
        if (record && record->owner == window)
            owned.push_back(top);
    }
    for (WindowHandle handle : owned)
        destroy_window(handle);
}

// WM_DESTROY reaches the window before its children.
static void send_destroy(WindowHandle window)
{
    send_message(window, WM_DESTROY, 0, 0);
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    // Copied because WM_DESTROY handlers may add or remove children.
    std::vector<WindowHandle> children = record->children;
    for (WindowHandle child : children) {
        if (WindowRecord* inner = wintree_find(child)) {
            inner->destroying = true;
            send_destroy(child);
        }
    }
}

static void free_record(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    // Only top-level windows are logged and reported to the backend. Every record drops its class
    // count, timers and focus before it leaves the tree.
    if (wintree_is_top_level(*record)) {
        if (record->shown_logged)
            log_event("window closed " + log_quote(record->text));
        if (Backend* backend = backend_get())
            backend->window_changed(window, WindowChange::destroyed);
    }
    if (ClassRecord* window_class = wndclass_record(record->class_id))
        window_class->window_count--;
    timer_window_destroyed(window);
    focus_window_gone(window);
    wintree_remove(window);
}

// WM_NCDESTROY reaches the children before the window; each record goes right after it.
static void final_destroy(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    // Copied because final_destroy removes children from this list as it goes.
    std::vector<WindowHandle> children = record->children;
    for (WindowHandle child : children)
        final_destroy(child);
    send_message(window, WM_NCDESTROY, 0, 0);
    // Children made while the window was being destroyed go with it.
    while ((record = wintree_find(window)) && !record->children.empty())
        final_destroy(record->children.front());
    free_record(window);
}

bool destroy_window(WindowHandle window)
{
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record)
        return false;
    // A call made during destruction succeeds at once without repeating the steps.
    if (record->destroying)
        return true;
    mark_destroying(window);
    if (!wintree_is_top_level(*record))
        notify_parents(window, WM_DESTROY);
    // Looked up again because WM_PARENTNOTIFY may already have destroyed the window.
    if (wintree_find(window) && (wintree_find(window)->style & WS_VISIBLE))
        set_window_pos(window, {}, 0, 0, 0, 0,
            SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    focus_window_hiding(window);
    destroy_owned_windows(window);
    WindowHandle capture = get_capture();
    // Capture held by the window or by any descendant is released.
    if (capture == window || wintree_is_ancestor(window, capture))
        release_capture();
    send_destroy(window);
    final_destroy(window);
    return true;
}

// Another program's top-level window as its snapshot says (ipc.h); false with 1400 for one
// that is gone or not top-level there.
bool enable_window(WindowHandle window, bool enable)
{
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record)
        return false;
    // Returns whether the window was disabled before; asking for the state it already has changes
    // nothing and sends no WM_ENABLE.
    bool was_disabled = (record->style & WS_DISABLED) != 0;
    if (was_disabled == !enable)
        return was_disabled;
    record->style = enable ? record->style & ~WS_DISABLED : record->style | WS_DISABLED;
    if (!enable) {
        // Only the window itself gives up the focus: a child keeps it, so that a dialog that
        // disables its owner finds the owner's focused control there to save, and gives it back.
        if (get_focus() == window)
            set_focus({});
        if (get_capture() == window)
            release_capture();
    }
    send_message(window, WM_ENABLE, enable ? 1 : 0, 0);
    return was_disabled;
}

static bool would_make_cycle(WindowHandle child, WindowHandle new_parent)
{
    // Refuses to move a window under itself or under one of its descendants.
    return new_parent == child || wintree_is_ancestor(child, new_parent);
}

WindowHandle set_parent(WindowHandle child, WindowHandle new_parent)
{
    WindowRecord* record = wintree_find_or_fail(child);
    if (!record)
        return {};
    if (!new_parent)
        new_parent = wintree_desktop_handle();
    if (!wintree_find(new_parent) || would_make_cycle(child, new_parent)) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return {};
    }
    WindowHandle old = record->parent;
    bool visible = (record->style & WS_VISIBLE) != 0;
    // Hidden while it moves and shown again with SW_SHOWNA, so a reparented window is not
    // activated.
    if (visible)
        show_window(child, SW_HIDE);
    if (!(record = wintree_find(child)))
        return {};
    wintree_unlink(*record);
    record->parent = new_parent;
    wintree_link(*record, HWND_TOP);
    // A window that becomes top-level gets a surface of its window size; one that becomes a child
    // loses its surface.
    if (wintree_is_top_level(*record) && !record->surface) {
        record->surface = std::make_unique<Surface>();
        surface_resize(*record->surface, record->window_rect.width(), record->window_rect.height());
    } else if (!wintree_is_top_level(*record))
        record->surface.reset();
    if (visible)
        show_window(child, SW_SHOWNA);
    // An old parent that was the desktop is answered as get_desktop_window.
    return wintree_is_desktop(old) ? get_desktop_window() : old;
}

void window_system_reset()
{
    wintree_reset();
    wndclass_reset();
    message_queue_reset();
    timer_reset();
    focus_reset();
    input_reset();
    paint_reset();
    dc_reset();
    keyboard_reset();
    metrics_reset();
    if (window_ime_hooks().reset) // the thread's input context outlives any window
        window_ime_hooks().reset();
    s_window = WindowState {};
    // The tree learns the screen size again after its reset.
    wintree_set_screen_size(backend_screen_size());
}

} // namespace plat
