/*
 * Keeps one process-wide list of the runtime's windows, each tied to a kind and an untyped object
 * pointer, and supplies the window procedure and frame metrics for tool windows. Windows enter
 * through win_list_add and leave through win_list_remove. Lookups by window or kind scan the list
 * in the order windows were added, while win_list_walk follows the z-order of the screen window's
 * children and asks the list about each one. Tool-window state lives in window properties, set on
 * WM_NCCREATE and removed on WM_NCDESTROY. The cached caption height shares the static state with
 * the list; it is read at init and read again whenever it is still 0.
 */
#include "runtime/ui/windows/winlist.h"

#include "platform/kernel/invariant.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/nonclient.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/display/screen/screen_refresh.h"

#include <vector>

using namespace plat;

namespace {

// One listed window. The list stores the object pointer as given and never frees it on remove or
// reset.
struct WindowListEntry {
    void* object = nullptr;
    uint16_t kind = 0;
    WindowHandle window;
};

struct WinListState {
    std::vector<WindowListEntry> entries;
    // A value of 0 means not read yet; windoid_caption_height reads it again while it stays 0.
    int caption_height = 0;
};

// The single list. Every function here works on it, with no locking.
WinListState s_list;

// Property names used on tool windows. Only "Windoid" marks a window as one, through windoid_is.
constexpr const char* kWindoidProp = "Windoid";
constexpr const char* kActiveProp = "Active";
constexpr const char* kHiddenProp = "Hidden";
constexpr const char* kHeightProp = "Height";

} // namespace

void win_list_init()
{
    s_list.entries.clear();
    windoid_update_metrics();
}

// Also sets caption_height back to 0, so the next windoid_caption_height reads the metrics again.
void win_list_reset() { s_list = WinListState {}; }

// Linear scan. The pointer it returns points into the vector, so it is valid only until the next
// add or remove.
static const WindowListEntry* entry_of(WindowHandle window)
{
    for (const WindowListEntry& entry : s_list.entries) {
        if (entry.window == window)
            return &entry;
    }
    return nullptr;
}

void win_list_add(WindowHandle window, uint16_t kind, void* object)
{
    // A null window or one already listed stops here, so entry_of can never meet two entries for
    // one window.
    INVARIANT(window && !entry_of(window)); // a window is listed once, when it is made
    s_list.entries.push_back({ object, kind, window });
}

// Erases only the first match and returns at once. A window that is not listed leaves the list
// unchanged.
void win_list_remove(WindowHandle window)
{
    for (auto it = s_list.entries.begin(); it != s_list.entries.end(); ++it) {
        if (it->window == window) {
            s_list.entries.erase(it);
            return;
        }
    }
}

void* win_list_object(WindowHandle window)
{
    const WindowListEntry* entry = entry_of(window);
    return entry ? entry->object : nullptr;
}

uint16_t win_list_kind(WindowHandle window)
{
    const WindowListEntry* entry = entry_of(window);
    return entry ? entry->kind : 0;
}

// Because entries keep the order they were added, this returns the earliest window added with that
// kind.
WindowHandle win_list_find_kind(uint16_t kind)
{
    for (const WindowListEntry& entry : s_list.entries) {
        if (entry.kind == kind)
            return entry.window;
    }
    return WindowHandle();
}

WindowHandle win_list_walk(WinListVisit visit, void* data)
{
    // GW_HWNDLAST of the top child is the bottom of the z-order. Stepping with GW_HWNDPREV then
    // climbs toward the top, and unlisted children are passed over.
    WindowHandle top = get_window(screen_window(), GW_CHILD);
    WindowHandle child = top ? get_window(top, GW_HWNDLAST) : WindowHandle();
    for (; child; child = get_window(child, GW_HWNDPREV)) {
        const WindowListEntry* entry = entry_of(child);
        if (entry && !visit(child, entry->kind, entry->object, data))
            return child;
    }
    return WindowHandle();
}

void windoid_update_metrics()
{
    NonClientMetrics metrics;
    if (system_parameters_info(SPI_GETNONCLIENTMETRICS, metrics.size, &metrics, 0))
        s_list.caption_height = metrics.sm_caption_height;
}

// If the metrics call fails, the height stays 0. Every later call then tries again and returns 0
// until one succeeds.
int windoid_caption_height()
{
    if (s_list.caption_height == 0)
        windoid_update_metrics();
    return s_list.caption_height;
}

static int border_width()
{
    NonClientMetrics metrics;
    // Falls back to 1 when the metrics cannot be read. With a border of 1, the frame width is 3
    // and the frame height is 4.
    return system_parameters_info(SPI_GETNONCLIENTMETRICS, metrics.size, &metrics, 0)
        ? metrics.border_width
        : 1;
}

int windoid_frame_width() { return border_width() + 2; }
int windoid_frame_height() { return border_width() + 3; }

bool windoid_is(WindowHandle window)
{
    // is_window is checked first, so a stale handle is never passed to get_prop.
    return is_window(window) && get_prop(window, kWindoidProp) != 0;
}

// The platform is the shell that draws tool-window captions: it must hear the change, or the
// window that has the keys would keep the inactive caption.
bool windoid_nc_message(
    WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult& result)
{
    if (!is_window(window))
        return false;
    if (message == WM_NCACTIVATE) {
        set_prop(window, kActiveProp, wparam ? 1 : 0);
        result = def_window_proc(window, message, wparam, lparam);
        return true;
    }
    // The removal happens, but the call still answers false, so the caller goes on to handle
    // WM_NCDESTROY itself.
    if (message == WM_NCDESTROY)
        remove_prop(window, kActiveProp);
    return false;
}

// The whole id: a window handle is 32 bits, of which the low 16 alone name another window.
bool windoid_keeps_owner_active(WindowHandle, WParam wparam, LParam lparam, LResult& result)
{
    // An activation (wparam nonzero), or a deactivation toward a window that is not a tool window,
    // answers false and leaves result untouched. The window argument is not used.
    if (wparam != 0 || !windoid_is(WindowHandle(uint32_t(lparam))))
        return false;
    result = 1;
    return true;
}

static void on_activate_app(WindowHandle window, bool active)
{
    WindowHandle owner = get_window(window, GW_OWNER);
    if (active) {
        // The window is shown again only when it has no minimized owner and carries no "Hidden"
        // mark.
        if (!(owner && is_iconic(owner)) && !get_prop(window, kHiddenProp))
            show_window(window, SW_SHOWNOACTIVATE);
        return;
    }
    if (!is_window_visible(window))
        return;
    show_window(window, SW_HIDE);
    // Once the tool window is hidden, the owner is told to draw its caption inactive as well.
    if (owner)
        send_message(owner, WM_NCACTIVATE, 0, 0);
}

LResult windoid_window_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    // Handled before windoid_nc_message, so that function's WM_NCACTIVATE branch is never reached
    // from this procedure.
    if (message == WM_NCACTIVATE) // "Active" keeps its value; the shell draws the caption
        return def_window_proc(window, message, wparam, lparam);
    LResult result = 0;
    if (windoid_nc_message(window, message, wparam, lparam, result))
        return result;
    switch (message) {
    // The new window starts marked as a tool window and as active. The break still passes the
    // message to def_window_proc, whose answer is returned.
    case WM_NCCREATE:
        set_prop(window, kWindoidProp, 1);
        set_prop(window, kActiveProp, 1);
        break;
    case WM_NCDESTROY:
        remove_prop(window, kWindoidProp);
        remove_prop(window, kHiddenProp);
        remove_prop(window, kHeightProp);
        break;
    case WM_SHOWWINDOW:
        // Any show clears the "Hidden" mark.
        if (wparam)
            remove_prop(window, kHiddenProp);
        break;
    case WM_ACTIVATEAPP: on_activate_app(window, wparam != 0); return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are masked off before comparing. Close only hides
        // the window, and the message then also reaches def_window_proc.
        if ((wparam & 0xFFF0) == SC_CLOSE)
            show_window(window, SW_HIDE);
        break;
    default: break;
    }
    return def_window_proc(window, message, wparam, lparam);
}
