/*
 * Implements the window queries and data accessors of window_data.h over the window tree, looking
 * records up with wintree_find or with wintree_find_or_fail, which also reports a bad handle.
 * Several queries first ask window_ipc_for whether the handle belongs to another program and then
 * answer from that program's snapshot instead of the tree. Text and style changes go through
 * send_message, so the window procedure sees WM_SETTEXT, WM_GETTEXT and WM_STYLECHANGING. Longs,
 * extra bytes and properties are read and written on the record directly. Searches and
 * enumerations visit this program's windows before the foreign snapshot.
 */
#include "platform/window/window_data.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace plat {

// The desktop answers questions about itself, though no program may change it.
static WindowRecord* find_or_fail_with_desktop(WindowHandle window)
{
    return wintree_is_desktop(window) ? &wintree_desktop() : wintree_find_or_fail(window);
}

bool is_window(WindowHandle window)
{
    // Only whether window_info succeeds matters here; the snapshot it fills is discarded.
    SnapshotWindow info;
    if (WindowIpc* ipc = window_ipc_for(window))
        return ipc->window_info(window, info);
    // A null handle answers false without a lookup, and wintree_find is used rather than
    // wintree_find_or_fail.
    return window && wintree_find(window) != nullptr;
}

bool is_child(WindowHandle parent, WindowHandle window) { return wintree_is_child(parent, window); }

bool is_window_visible(WindowHandle window)
{
    SnapshotWindow info;
    if (WindowIpc* ipc = window_ipc_for(window))
        return ipc->window_info(window, info) && (info.style & WS_VISIBLE);
    WindowRecord* record = wintree_find(window);
    return record && wintree_is_visible(*record);
}

bool is_window_enabled(WindowHandle window)
{
    // There is no snapshot branch, so a foreign window is found only if the tree holds it.
    WindowRecord* record = wintree_find(window);
    return record && !(record->style & WS_DISABLED);
}

bool is_iconic(WindowHandle window)
{
    SnapshotWindow info;
    if (WindowIpc* ipc = window_ipc_for(window))
        return ipc->window_info(window, info) && (info.style & WS_MINIMIZE);
    WindowRecord* record = wintree_find(window);
    return record && (record->style & WS_MINIMIZE);
}

bool is_zoomed(WindowHandle window)
{
    // Like is_window_enabled, this answers only for windows in the local tree.
    WindowRecord* record = wintree_find(window);
    return record && (record->style & WS_MAXIMIZE);
}

WindowHandle get_parent(WindowHandle window)
{
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record)
        return {};
    // A child answers its parent, a popup its owner. An owned overlapped window, with neither
    // WS_CHILD nor WS_POPUP, answers null even though it has an owner.
    if (record->style & WS_CHILD)
        return record->parent;
    return (record->style & WS_POPUP) ? record->owner : WindowHandle {};
}

// Walks the parent's children list, whose front is the top of the z-order. For children {A, B, C},
// GW_HWNDNEXT of C and GW_HWNDPREV of A both answer null. FIRST and LAST ignore where the window
// itself sits, and a window missing from the list has neither a next nor a previous sibling.
static WindowHandle sibling(const WindowRecord& window, uint32_t relation)
{
    WindowRecord* parent = wintree_find(window.parent);
    if (!parent || parent->children.empty())
        return {};
    const std::vector<WindowHandle>& list = parent->children;
    auto at = std::find(list.begin(), list.end(), window.handle);
    switch (relation) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return at == list.end() || at + 1 == list.end() ? WindowHandle {} : *(at + 1);
    case GW_HWNDPREV: return at == list.begin() || at == list.end() ? WindowHandle {} : *(at - 1);
    default: return {};
    }
}

// Answers the first top-level window, in wintree_top_levels order, that is directly owned by
// window and is both visible and enabled. Windows owned through another owned window are not
// found.
static WindowHandle enabled_popup(WindowHandle window)
{
    for (WindowHandle top : wintree_top_levels()) {
        WindowRecord* record = wintree_find(top);
        if (record && record->owner == window && (record->style & WS_VISIBLE)
            && !(record->style & WS_DISABLED))
            return top;
    }
    return {};
}

WindowHandle get_window(WindowHandle window, uint32_t relation)
{
    // The desktop is accepted here, so GW_CHILD of the desktop answers its frontmost top-level
    // child.
    WindowRecord* record = find_or_fail_with_desktop(window);
    if (!record)
        return {};
    switch (relation) {
    case GW_OWNER: return record->owner;
    case GW_CHILD: return record->children.empty() ? WindowHandle {} : record->children.front();
    case GW_ENABLEDPOPUP: return enabled_popup(window);
    default: return sibling(*record, relation);
    }
}

WindowHandle get_ancestor(WindowHandle window, uint32_t kind)
{
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record)
        return {};
    // GA_PARENT answers the stored parent link, even for a window without WS_CHILD.
    if (kind == GA_PARENT)
        return record->parent;
    WindowRecord* root = wintree_root(window);
    if (kind == GA_ROOT || !root)
        return root ? root->handle : WindowHandle {};
    // For GA_ROOTOWNER, and for any other kind, the owner chain is followed up from the root. It
    // stops at a null or vanished owner. The cap of 64 steps ends the loop if owners form a cycle,
    // which GWLP_HWNDPARENT writes can create.
    for (int steps = 0; root->owner && wintree_find(root->owner) && steps < 64; steps++)
        root = wintree_find(root->owner);
    return root->handle;
}

WindowHandle get_top_window(WindowHandle window)
{
    // A null window stands for the desktop, so the answer is the frontmost top-level window.
    WindowRecord* record = window ? wintree_find_or_fail(window) : &wintree_desktop();
    if (!record || record->children.empty())
        return {};
    return record->children.front();
}

WindowHandle get_desktop_window() { return wintree_desktop_handle(); }

WindowHandle get_last_active_popup(WindowHandle window)
{
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record)
        return {};
    WindowRecord* popup = wintree_find(record->last_active_popup);
    // The window itself is answered when the remembered popup is gone or is being destroyed.
    return popup && !popup->destroying ? popup->handle : window;
}

WindowHandle get_dlg_item(WindowHandle parent, int id)
{
    WindowRecord* record = wintree_find_or_fail(parent);
    if (!record)
        return {};
    // Only direct children are searched, and the first one in z-order with the id wins.
    for (WindowHandle child : record->children) {
        WindowRecord* inner = wintree_find(child);
        if (inner && int(inner->id) == id)
            return child;
    }
    set_last_error(ERROR_CONTROL_ID_NOT_FOUND);
    return {};
}

int get_dlg_ctrl_id(WindowHandle window)
{
    WindowRecord* record = wintree_find_or_fail(window);
    // A window without WS_CHILD answers 0 even if an id is stored for it.
    return record && (record->style & WS_CHILD) ? int(record->id) : 0;
}

// The bytes at index of the window's extra bytes, or null (error 1413) when they do not fit.
static uint8_t* extra_bytes(WindowRecord& record, int index, size_t size)
{
    // The size is compared before the subtraction so the unsigned subtraction cannot wrap. With 8
    // extra bytes and a 4-byte value, index 4 fits (bytes 4 to 7) but index 5 fails because 5 > 8
    // - 4.
    if (index < 0 || record.extra.size() < size || size_t(index) > record.extra.size() - size) {
        set_last_error(ERROR_INVALID_INDEX);
        return nullptr;
    }
    return record.extra.data() + index;
}

static intptr_t read_field(const WindowRecord& record, int index)
{
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<intptr_t>(record.proc);
    case GWLP_HINSTANCE: return intptr_t(record.instance.id);
    case GWLP_HWNDPARENT:
        // A child answers its parent here and any other window its owner, matching what
        // write_field lets change.
        return intptr_t((record.style & WS_CHILD) ? record.parent.id : record.owner.id);
    case GWLP_ID: return intptr_t(record.id);
    case GWL_STYLE: return intptr_t(record.style);
    case GWL_EXSTYLE: return intptr_t(record.ex_style);
    case GWLP_USERDATA: return record.user_data;
    default: break;
    }
    // An unknown index answers 0, which only the last error distinguishes from a stored 0.
    set_last_error(ERROR_INVALID_INDEX);
    return 0;
}

// Passed by address in lparam to both style messages. A WM_STYLECHANGING handler may edit
// new_style, and that edited value is what gets stored.
struct StyleStruct {
    uint32_t old_style = 0;
    uint32_t new_style = 0;
};

static void change_style(WindowHandle window, int index, uint32_t value)
{
    // The window must exist, because record is dereferenced unchecked.
    WindowRecord* record = wintree_find(window);
    StyleStruct change { index == GWL_STYLE ? record->style : record->ex_style, value };
    send_message(
        window, WM_STYLECHANGING, WParam(intptr_t(index)), reinterpret_cast<LParam>(&change));
    // The record is looked up again because the WM_STYLECHANGING handler may have destroyed the
    // window. If it did, nothing is stored and WM_STYLECHANGED is not sent.
    if (!(record = wintree_find(window)))
        return;
    (index == GWL_STYLE ? record->style : record->ex_style) = change.new_style;
    send_message(
        window, WM_STYLECHANGED, WParam(intptr_t(index)), reinterpret_cast<LParam>(&change));
}

// Stores a field; false when the index names none that can be changed.
static bool write_field(WindowHandle window, int index, intptr_t value)
{
    WindowRecord* record = wintree_find(window);
    switch (index) {
    case GWLP_WNDPROC:
        // A null procedure is refused, so set_window_long_ptr answers 0 and nothing changes.
        if (value == 0)
            return false;
        record->proc = reinterpret_cast<WindowProc>(value);
        return true;
    case GWLP_HINSTANCE: record->instance = ModuleHandle(uint32_t(value)); return true;
    case GWLP_HWNDPARENT:
        // For a child this stores nothing yet still reports success, so set_parent stays the only
        // way to move a child.
        if (!(record->style & WS_CHILD))
            record->owner = WindowHandle(uint32_t(value));
        return true;
    case GWLP_ID: record->id = uintptr_t(value); return true;
    case GWL_STYLE:
    case GWL_EXSTYLE: change_style(window, index, uint32_t(value)); return true;
    case GWLP_USERDATA: record->user_data = value; return true;
    default: break;
    }
    set_last_error(ERROR_INVALID_INDEX);
    return false;
}

template <typename T> static T read_extra(WindowHandle window, int index)
{
    WindowRecord* record = wintree_find_or_fail(window);
    uint8_t* bytes = record ? extra_bytes(*record, index, sizeof(T)) : nullptr;
    T value = 0;
    // memcpy is used because an index into the extra bytes may be unaligned for T. The answer is 0
    // when the bytes do not fit.
    if (bytes)
        std::memcpy(&value, bytes, sizeof value);
    return value;
}

template <typename T> static T write_extra(WindowHandle window, int index, T value)
{
    WindowRecord* record = wintree_find_or_fail(window);
    uint8_t* bytes = record ? extra_bytes(*record, index, sizeof(T)) : nullptr;
    // The previous value is answered, or 0 when nothing was written.
    T old = 0;
    if (bytes) {
        std::memcpy(&old, bytes, sizeof old);
        std::memcpy(bytes, &value, sizeof value);
    }
    return old;
}

intptr_t get_window_long_ptr(WindowHandle window, int index)
{
    // Non-negative indices address the extra bytes, and negative ones address the record's fields.
    if (index >= 0)
        return read_extra<intptr_t>(window, index);
    WindowRecord* record = wintree_find_or_fail(window);
    return record ? read_field(*record, index) : 0;
}

intptr_t set_window_long_ptr(WindowHandle window, int index, intptr_t value)
{
    if (index >= 0)
        return write_extra<intptr_t>(window, index, value);
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record)
        return 0;
    // The old value is read before writing so it can be answered. For a style it is the value from
    // before WM_STYLECHANGING.
    intptr_t old = read_field(*record, index);
    return write_field(window, index, value) ? old : 0;
}

int32_t get_window_long(WindowHandle window, int index)
{
    if (index >= 0)
        return read_extra<int32_t>(window, index);
    if (index == GWLP_WNDPROC) { // an address does not fit 32 bits
        set_last_error(ERROR_INVALID_INDEX);
        return 0;
    }
    return int32_t(get_window_long_ptr(window, index));
}

int32_t set_window_long(WindowHandle window, int index, int32_t value)
{
    if (index >= 0)
        return write_extra<int32_t>(window, index, value);
    if (index == GWLP_WNDPROC) {
        set_last_error(ERROR_INVALID_INDEX);
        return 0;
    }
    // Styles are zero-extended through uint32_t so that, for example, WS_POPUP's top bit gives the
    // same positive value that read_field answers for styles. Other fields are sign-extended.
    return int32_t(set_window_long_ptr(window, index,
        index == GWL_STYLE || index == GWL_EXSTYLE ? intptr_t(uint32_t(value)) : value));
}

uint16_t get_window_word(WindowHandle window, int index)
{
    // Negative indices reach no field here; extra_bytes rejects them with 1413.
    return read_extra<uint16_t>(window, index);
}

uint16_t set_window_word(WindowHandle window, int index, uint16_t value)
{
    return write_extra<uint16_t>(window, index, value);
}

static WindowProperty* find_prop(WindowRecord& record, std::string_view name)
{
    for (WindowProperty& prop : record.props) {
        // The length check is a cheap filter, and name is copied into a std::string because
        // lstrcmpi needs terminated strings.
        if (prop.name.size() == name.size()
            && lstrcmpi(prop.name.c_str(), std::string(name).c_str()) == 0)
            return &prop;
    }
    return nullptr;
}

bool set_prop(WindowHandle window, std::string_view name, uintptr_t value)
{
    WindowRecord* record = wintree_find_or_fail(window);
    if (!record || name.empty())
        return false;
    // An existing name in any case is overwritten and keeps the spelling it was stored with.
    if (WindowProperty* prop = find_prop(*record, name))
        prop->value = value;
    else
        record->props.push_back(WindowProperty { std::string(name), value });
    return true;
}

uintptr_t get_prop(WindowHandle window, std::string_view name)
{
    WindowRecord* record = wintree_find_or_fail(window);
    WindowProperty* prop = record ? find_prop(*record, name) : nullptr;
    return prop ? prop->value : 0;
}

uintptr_t remove_prop(WindowHandle window, std::string_view name)
{
    WindowRecord* record = wintree_find_or_fail(window);
    WindowProperty* prop = record ? find_prop(*record, name) : nullptr;
    if (!prop)
        return 0;
    uintptr_t value = prop->value;
    // The found pointer is turned back into an index so the vector can erase it.
    record->props.erase(record->props.begin() + (prop - record->props.data()));
    return value;
}

bool set_window_text(WindowHandle window, const char* text)
{
    if (!wintree_find_or_fail(window))
        return false;
    // A null text is sent as an empty string. The answer is whether the handler returned nonzero.
    return send_message(window, WM_SETTEXT, 0, reinterpret_cast<LParam>(text ? text : "")) != 0;
}

// Text of another program's window in this program's code page, cut as get_window_text cuts.
static int foreign_text(const std::string& utf8, char* buffer, int size)
{
    // The UTF-8 title is converted to the active code page, then stepped through with char_next so
    // a double-byte character is never split. With size 4 and the text "ab" followed by a 2-byte
    // character, that character would end at byte 4 > 3, so "ab" is copied and 2 is answered.
    if (!buffer || size <= 0)
        return 0;
    std::string text = utf8_to_code_page(CP_ACP, utf8);
    const char* start = text.c_str();
    const char* end = start;
    while (*end && char_next(end) - start <= size - 1)
        end = char_next(end);
    std::memcpy(buffer, start, size_t(end - start));
    buffer[end - start] = '\0';
    return int(end - start);
}

int get_window_text(WindowHandle window, char* buffer, int size)
{
    SnapshotWindow info;
    if (WindowIpc* ipc = window_ipc_for(window))
        return ipc->window_info(window, info) ? foreign_text(info.title, buffer, size) : 0;
    if (!wintree_find_or_fail(window) || !buffer || size <= 0)
        return 0;
    // The buffer starts as an empty string so that it stays terminated if the handler writes
    // nothing.
    buffer[0] = '\0';
    return int(send_message(window, WM_GETTEXT, WParam(size), reinterpret_cast<LParam>(buffer)));
}

int get_window_text_length(WindowHandle window)
{
    // There is no snapshot branch, so the length of a foreign window's text is 0.
    if (!wintree_find_or_fail(window))
        return 0;
    return int(send_message(window, WM_GETTEXTLENGTH, 0, 0));
}

static bool matches(const WindowRecord& record, const char* class_name, const char* title)
{
    if (class_name) {
        // The name is resolved within the instance of the window's own class and compared by class
        // id, so a same-named class of another module does not match.
        ClassRecord* window_class = wndclass_record(record.class_id);
        if (!window_class
            || wndclass_find(class_name, window_class->info.instance) != record.class_id)
            return false;
    }
    // The title is compared against the stored text directly, without sending WM_GETTEXT.
    return !title || lstrcmpi(record.text.c_str(), title) == 0;
}

static bool foreign_matches(const SnapshotWindow& window, const char* class_name, const char* title)
{
    if (class_name
        && lstrcmpi(utf8_to_code_page(CP_ACP, window.class_name).c_str(), class_name) != 0)
        return false;
    return !title || lstrcmpi(utf8_to_code_page(CP_ACP, window.title).c_str(), title) == 0;
}

// Top-level windows of other programs come after this program's own.
static WindowHandle find_foreign(
    WindowIpc& ipc, WindowHandle child_after, const char* class_name, const char* title)
{
    // When child_after is not foreign, for example null or a local window, the scan starts with
    // the first foreign window. A foreign child_after missing from the snapshot yields nothing.
    bool started = !ipc.is_foreign(child_after);
    for (const SnapshotWindow& window : ipc.other_windows()) {
        if (started && foreign_matches(window, class_name, title))
            return WindowHandle(window.id);
        if (window.id == child_after.id)
            started = true;
    }
    return {};
}

WindowHandle find_window_ex(
    WindowHandle parent, WindowHandle child_after, const char* class_name, const char* title)
{
    WindowRecord* container = parent ? wintree_find_or_fail(parent) : &wintree_desktop();
    if (!container)
        return {};
    // An unknown local child_after never starts the local scan, so the search falls through to the
    // foreign windows from their start.
    bool started = !child_after;
    for (WindowHandle handle : container->children) {
        // When child_after is foreign, all local children are skipped so that the search resumes
        // among the foreign windows.
        if (window_ipc_for(child_after))
            break;
        WindowRecord* record = wintree_find(handle);
        if (started && record && !record->destroying && matches(*record, class_name, title))
            return handle;
        if (handle == child_after)
            started = true;
    }
    WindowIpc* ipc = window_ipc();
    // Other programs' windows are searched only for a top-level search and only while the IPC link
    // is active.
    if (!parent && ipc && ipc->active()) {
        if (WindowHandle found = find_foreign(*ipc, child_after, class_name, title))
            return found;
    }
    // Every miss sets ERROR_FILE_NOT_FOUND, including when no window matched.
    set_last_error(ERROR_FILE_NOT_FOUND);
    return {};
}

WindowHandle find_window(const char* class_name, const char* title)
{
    return find_window_ex({}, {}, class_name, title);
}

bool enum_windows(WindowEnumProc callback, LParam lparam)
{
    // The list is copied, so the callback may create or destroy windows. Windows destroyed since
    // the copy are skipped by the wintree_find check.
    std::vector<WindowHandle> windows = wintree_top_levels();
    for (WindowHandle window : windows) {
        if (wintree_find(window) && !callback(window, lparam))
            return false;
    }
    WindowIpc* ipc = window_ipc();
    if (!ipc || !ipc->active())
        return true;
    // Foreign windows come from the snapshot and are not checked again before the callback.
    for (const SnapshotWindow& window : ipc->other_windows()) {
        if (!callback(WindowHandle(window.id), lparam))
            return false;
    }
    return true;
}

uint32_t get_window_thread_process_id(WindowHandle window, uint32_t* process_id)
{
    uint32_t pid = 0;
    SnapshotWindow info;
    if (WindowIpc* ipc = window_ipc_for(window)) {
        if (ipc->window_info(window, info))
            pid = info.pid;
    } else if (wintree_find_or_fail(window)) {
        // A local window always belongs to this process.
        pid = uint32_t(getpid());
    }
    if (process_id)
        *process_id = pid;
    return pid; // the window thread is the process's first thread, whose id is the pid
}

bool enum_child_windows(WindowHandle parent, WindowEnumProc callback, LParam lparam)
{
    if (!wintree_find_or_fail(parent))
        return false;
    // The subtree snapshot includes parent itself, which is skipped below, and descendants
    // destroyed during the callbacks are skipped too.
    std::vector<WindowHandle> windows = wintree_subtree(parent, TreeOrder::parents_first);
    for (WindowHandle window : windows) {
        if (window != parent && wintree_find(window) && !callback(window, lparam))
            return false;
    }
    return true;
}

bool get_window_rect(WindowHandle window, Rect& rect)
{
    WindowRecord* record = find_or_fail_with_desktop(window);
    if (!record)
        return false;
    rect = wintree_screen_rect(*record);
    return true;
}

bool get_client_rect(WindowHandle window, Rect& rect)
{
    WindowRecord* record = find_or_fail_with_desktop(window);
    if (!record)
        return false;
    // Only the client size is kept; the origin is always 0, 0.
    rect = Rect { 0, 0, record->client_rect.width(), record->client_rect.height() };
    return true;
}

static bool client_origin(WindowHandle window, Point& origin)
{
    // A null window or the desktop has origin 0, 0, so its client coordinates are screen
    // coordinates.
    if (!window || wintree_is_desktop(window)) {
        origin = Point {};
        return true;
    }
    WindowRecord* record = wintree_find_or_fail(window);
    if (record)
        origin = wintree_client_origin(*record);
    return record != nullptr;
}

// Points wrap around at the ends of the 32-bit range, as in Win32, rather than overflow.
static void move_point(Point& point, int32_t dx, int32_t dy)
{
    point.x = int32_t(uint32_t(point.x) + uint32_t(dx));
    point.y = int32_t(uint32_t(point.y) + uint32_t(dy));
}

bool client_to_screen(WindowHandle window, Point& point)
{
    Point origin;
    if (!client_origin(window, origin))
        return false;
    move_point(point, origin.x, origin.y);
    return true;
}

bool screen_to_client(WindowHandle window, Point& point)
{
    Point origin;
    if (!client_origin(window, origin))
        return false;
    move_point(point, -origin.x, -origin.y);
    return true;
}

int map_window_points(WindowHandle from, WindowHandle to, Point* points, uint32_t count)
{
    Point from_origin;
    Point to_origin;
    if (!client_origin(from, from_origin) || !client_origin(to, to_origin))
        return 0;
    // The offset is from's client origin minus to's. With origins (100, 50) and (30, 20), dx is 70
    // and dy is 30, so the point (5, 5) becomes (75, 35).
    int32_t dx = from_origin.x - to_origin.x;
    int32_t dy = from_origin.y - to_origin.y;
    // Null points map nothing, but the offset is still answered.
    for (uint32_t i = 0; points && i < count; i++)
        move_point(points[i], dx, dy);
    // The answer packs dx and dy together with make_lparam.
    return int(make_lparam(uint32_t(dx), uint32_t(dy)));
}

} // namespace plat
