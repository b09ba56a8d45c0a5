/*
 * Runs the runtime's own dialogs: two classes, a modal one and a modeless windoid one, share
 * dlg_class_message, which turns window messages into numbered events sent through dlg_send_event
 * to the handler set for kinds 100 to 102, while dlg_default_event holds each event's default
 * behaviour. Each dialog's DialogData lives in s_kit.data under an id stored in the window's extra
 * bytes; on_create makes it and WM_NCDESTROY erases it. dlg_create_modeless builds a dialog from a
 * template, lists it, disables the windows below, runs the initialisation events and shows it, and
 * dlg_close runs the closing events before ending or destroying it. Also here are a modal runner
 * for dialogs with their own procedure, key routing for the active modeless dialog and item
 * helpers that treat list and combo boxes alike, with lines counted from 1.
 */
#include "runtime/ui/dialogs/dlg_kit.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_combo.h"
#include "platform/controls/ctl_draw.h"
#include "platform/controls/ctl_edit.h"
#include "platform/controls/ctl_listbox.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/resource_forms.h"
#include "platform/text/font.h"
#include "platform/window/cursor.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "runtime/base/key.h"
#include "runtime/files/msg.h"
#include "runtime/files/util.h"
#include "runtime/ui/windows/win_util.h"
#include "runtime/ui/windows/winlist.h"

#include <cstring>
#include <map>
#include <strings.h>
#include <vector>

using namespace plat;

namespace {

constexpr const char* kModalClass = "SVModalDialog";
constexpr const char* kWoidClass = "SVWoidDialog";
// Only kinds 100, 101 and 102 have handler slots; events for any other kind answer 0.
constexpr DialogKind kFirstWoidKind = 100;
constexpr int kWoidKinds = 3;
// Added to a tool kind's template id on the new shell, e.g. kind 101 loads template 3101.
constexpr int kNewShellTemplateOffset = 3000;
constexpr uint32_t kMsgNoMemory = 9;
constexpr int kTabControl = 500;
constexpr uint32_t kTabAddPage = 1028;
constexpr uint32_t kTabPagesDone = 1031;
constexpr uint32_t kTabCurrentPage = 1032;
constexpr uint32_t kTabShowPage = 1033;
constexpr uint32_t kCustbuttSetButton = 1025;
constexpr uint32_t kTabPagesType = 266;

// One dialog's state; data_size always equals user.size().
struct DialogData {
    int32_t data_size = 0;
    DialogKind kind = 0;
    void* object = nullptr;
    int32_t value = 0;
    bool scratch = false; // the initialisation's small block, made and freed in step
    // The last control whose notification marked it focused; the target of the edit commands when
    // focus is elsewhere.
    WindowHandle last_focus;
    // Set while guarded() sends its events, so moves and sizes caused by a handler are not
    // reported again.
    bool reentered = false;
    intptr_t pointer = 0; // answered with event 54
    // The page last reported by event 58; 0 before any switch.
    int32_t tab_page = 0;
    std::vector<uint8_t> user;
};

// Process-wide; handlers are indexed by kind - 100.
struct KitState {
    DialogKindHandler handlers[kWoidKinds] = {};
    std::map<uint32_t, DialogData> data;
    // Ids start at 1 and only grow, so a window long holding 0 never finds an entry.
    uint32_t next_id = 1;
    // Carries the kind from dlg_create_modeless into on_create during the create call; 0 for any
    // other dialog.
    DialogKind creating_kind = 0;
    WindowHandle active_modeless;
    // The template id of the modal dialog now running, restored when it returns so a nested run
    // does not leave its own.
    int modal_template = 0;
    GdiObject font; // the double-byte dialog font, made once
    ModuleHandle templates;
};
KitState s_kit;

// Null when the window long holds no live id, e.g. after WM_NCDESTROY or when on_create failed.
DialogData* data_of(WindowHandle dialog)
{
    auto it = s_kit.data.find(uint32_t(get_window_long(dialog, kDialogDataIndex)));
    return it == s_kit.data.end() ? nullptr : &it->second;
}

} // namespace

void dlg_reset()
{
    // The font is deleted before the reset drops its handle; handlers, data and module all return
    // to their defaults.
    if (s_kit.font)
        delete_object(s_kit.font);
    s_kit = KitState {};
}

void dlg_set_template_module(ModuleHandle module) { s_kit.templates = module; }

void dlg_set_kind_handler(DialogKind kind, DialogKindHandler handler)
{
    // Kinds outside 100 to 102 are ignored.
    if (ALWAYS(kind >= kFirstWoidKind && kind < kFirstWoidKind + kWoidKinds)) // our own kinds
        s_kit.handlers[kind - kFirstWoidKind] = handler;
}

int32_t dlg_send_event(int event, DialogEvent& e)
{
    if (e.kind < kFirstWoidKind || e.kind >= kFirstWoidKind + kWoidKinds)
        return 0;
    DialogKindHandler handler = s_kit.handlers[e.kind - kFirstWoidKind];
    // A missing handler answers 0 like an unknown kind.
    return handler ? handler(event, e) : 0;
}

DialogKind dlg_kind(WindowHandle dialog)
{
    // The class procedure is checked first, so a foreign window's extra bytes are never read as an
    // id.
    DialogData* data = dlg_is_runtime_dialog(dialog) ? data_of(dialog) : nullptr;
    return data ? data->kind : 0;
}

void* dlg_user_data(WindowHandle dialog)
{
    DialogData* data = dlg_is_runtime_dialog(dialog) ? data_of(dialog) : nullptr;
    // Null for a kind whose event 48 asked for zero bytes.
    return data && !data->user.empty() ? data->user.data() : nullptr;
}

// A window without data gets kind 0, which dlg_send_event drops.
static DialogEvent event_for(WindowHandle dialog)
{
    DialogEvent e;
    e.window = dialog;
    if (DialogData* data = data_of(dialog)) {
        e.kind = data->kind;
        e.object = data->object;
    }
    return e;
}

static int32_t send_simple(
    WindowHandle dialog, int event, int32_t item = 0, int32_t code = 0, int32_t value = 0)
{
    DialogEvent e = event_for(dialog);
    e.item = item;
    e.code = code;
    e.value = value;
    return dlg_send_event(event, e);
}

// ---- placement --------------------------------------------------------------------------

void dlg_window_rect(WindowHandle dialog, Rect& out)
{
    // The screen rectangle made relative to the presentation window's client origin, the space
    // events 0 and 25 use.
    get_window_rect(dialog, out);
    Point origin;
    client_to_screen(win_presentation_window(), origin);
    out = { out.left - origin.x, out.top - origin.y, out.right - origin.x, out.bottom - origin.y };
}

// Event 0: top-left at (a, b), then shifted into the presentation client area; when it sticks
// out on both sides its left and top edges stay inside.
static void place_at(DialogEvent& e)
{
    Rect now;
    dlg_window_rect(e.window, now);
    Rect client = win_presentation_client_rect();
    int32_t x = e.a, y = e.b;
    // E.g. client 0 to 800, a 300-wide dialog and a = 600 give x = 500; a 1000-wide dialog gives
    // -200, then 0, so only the right side sticks out.
    if (x + now.width() > client.right)
        x = client.right - now.width();
    if (y + now.height() > client.bottom)
        y = client.bottom - now.height();
    if (x < client.left)
        x = client.left;
    if (y < client.top)
        y = client.top;
    Point to { x, y };
    // Back to screen coordinates, then into the parent's client space when the dialog is a child
    // window.
    client_to_screen(win_presentation_window(), to);
    if (WindowHandle parent = win_parent_if_child(e.window))
        screen_to_client(parent, to);
    win_move(e.window, to.x, to.y);
}

// Event 1: E.g. client right 800 and a 300-wide dialog give a = 496, b = 4; going through event 0
// lets the kind still change the place.
static int32_t place_top_right(DialogEvent& e)
{
    Rect now;
    dlg_window_rect(e.window, now);
    e.a = win_presentation_client_rect().right - 4 - now.width();
    e.b = 4;
    return dlg_send_event(0, e);
}

// ---- events' defaults ----------------------------------------------------------------------

static int32_t close_box(DialogEvent& e)
{
    // Event 32, from WM_CLOSE: with an enabled OK the kind is asked through event 27 and may
    // refuse; otherwise it becomes Cancel without asking.
    WindowHandle ok = get_dlg_item(e.window, IDOK);
    e.code = 2;
    if (ok && is_window_enabled(ok)) {
        e.item = IDOK;
        if (!dlg_send_event(27, e))
            return 0;
    } else {
        e.item = IDCANCEL;
    }
    return dlg_send_event(10, e);
}

static int32_t end_on_ok_or_cancel(DialogEvent& e)
{
    // Only OK and Cancel end the dialog; cancelled is true only for Cancel.
    if (e.item != IDOK && e.item != IDCANCEL)
        return 0;
    dlg_close(e.window, e.item, e.item == IDCANCEL);
    return 1;
}

static int32_t edit_command(DialogEvent& e, int event)
{
    // Indexed by event - 41: 41 cut, 42 copy, 43 paste, 44 clear, 45 undo.
    static const uint32_t kCommands[] = { WM_CUT, WM_COPY, WM_PASTE, WM_CLEAR, WM_UNDO };
    WindowHandle target = get_focus();
    // The focused window counts only when it is a direct child of the dialog; otherwise the last
    // focused control is used.
    if (!target || get_parent(target) != e.window) {
        DialogData* data = data_of(e.window);
        target = data ? data->last_focus : WindowHandle {};
    }
    if (!target || !is_window(target))
        return 0;
    if (event < 46) {
        INVARIANT(event >= 41); // events 41 to 45 index the commands
        send_message(target, kCommands[event - 41], 0, 0);
        return 1;
    }
    // Event 46 selects all the text, and only in a control of the edit class.
    char name[16] = {};
    get_class_name(target, name, sizeof name);
    if (strcasecmp(name, "edit") != 0)
        return 0;
    send_message(target, EM_SETSEL, 0, -1);
    send_message(target, EM_SCROLLCARET, 0, 0);
    return 1;
}

// Event 60 without its own handling: the pages of tab control 500 from resource type 266,
// {i16 default page, i16 count, count i16 entries}; a short resource adds what it holds.
static int32_t tab_pages(DialogEvent& e)
{
    WindowHandle tab = get_dlg_item(e.window, kTabControl);
    if (!tab)
        return 1;
    ResourceBytes bytes
        = find_resource(s_kit.templates, ResourceId(kTabPagesType), ResourceId(uint32_t(e.value)));
    // Fewer than 4 bytes hold no header: answer 0.
    if (!bytes.data || bytes.size < 4)
        return 0;
    auto word = [&](uint32_t at) { return int16_t(bytes.data[at] | bytes.data[at + 1] << 8); };
    int16_t default_page = word(0);
    int32_t count = word(2);
    LResult result = 1;
    // Stops at count or at the resource's end, e.g. 8 bytes with count 5 add only the entries at 4
    // and 6.
    for (int32_t i = 0; i < count && 4 + uint32_t(i) * 2 + 2 <= bytes.size; i++) {
        int16_t entry = word(4 + uint32_t(i) * 2);
        // The entry's magnitude is the page sent; lparam is 1 for a positive entry and 0
        // otherwise.
        result = send_message(tab, kTabAddPage, WParam(entry < 0 ? -entry : entry), entry > 0);
        if (!result)
            return 0;
    }
    send_message(tab, kTabPagesDone, 0, 0);
    // The control shows the page first, so that its notification finds it current.
    int32_t page = e.item ? e.item : default_page;
    send_message(tab, kTabShowPage, WParam(page), 0);
    // Goes through notify to notify_tab, which reports the shown page with event 58.
    send_message(e.window, WM_COMMAND, make_wparam(uint32_t(kTabControl), 1), LParam(tab.id));
    // The last add's answer, or 1 when count is 0.
    return int32_t(result);
}

int32_t dlg_default_event(int event, DialogEvent& e)
{
    switch (event) {
    case 0: place_at(e); return 0;
    case 1: return place_top_right(e);
    case 2:
    case 3:
    case 11:
    case 27:
    // These events accept by default.
    case 67: return 1;
    // Event 5 defers to event 67, which accepts by default.
    case 5: return dlg_send_event(67, e);
    case 10: return end_on_ok_or_cancel(e);
    case 32: return close_box(e);
    case 41:
    case 42:
    case 43:
    case 44:
    case 45:
    case 46: return edit_command(e, event);
    case 58: {
        // Packed by notify_tab, e.g. 0x00020003 is old page 2, new page 3.
        int32_t old_page = e.value >> 16, new_page = e.value & 0xFFFF;
        if (old_page != new_page)
            send_dlg_item_message(e.window, kTabControl, kTabShowPage, WParam(new_page), 0);
        return 0;
    }
    case 60: return tab_pages(e);
    default:
        // Events 12 to 21 answer 1 unless event 26 answers 2.
        if (event >= 12 && event <= 21)
            return dlg_send_event(26, e) != 2;
        return 0;
    }
}

// ---- control notifications -------------------------------------------------------------------

namespace {

// A notification of a control class: the code event 10 gets, or a special road.
struct NotifyRow {
    const char* class_name;
    uint32_t notification;
    // The code event 10 gets for this class and notification.
    int32_t code;
};

// Rows looked up by class (without case) and notification; what is not here is dropped.
const NotifyRow kNotifyRows[] = {
    { "edit", 0x300, 4 },
    { "edit", 0x100, 5 },
    { "edit", 0x200, 6 },
    { "calcedit", 0x300, 4 },
    { "calcedit", 0x100, 5 },
    { "calcedit", 0x200, 6 },
    { "sedit", 0x300, 4 },
    { "sedit", 0x100, 5 },
    { "sedit", 0x200, 6 },
    { "sedit", 97, 2 }, // its own "done" notification
    { "combobox", 1, 4 },
    { "combobox", 2, 3 },
    { "listbox", 1, 4 },
    { "listbox", 2, 3 },
    { "listbox", 4, 5 },
    { "listbox", 5, 6 },
    { "buttonlistbox", 1, 4 },
    { "buttonlistbox", 2, 3 },
    { "buttonlistbox", 4, 5 },
    { "buttonlistbox", 5, 6 },
    { "cusbit", 1, 4 },
    { "cusbit", 3, 3 },
    { "cusbit", 2, 2 },
    { "o_cusbit", 1, 4 },
    { "o_cusbit", 3, 3 },
    { "o_cusbit", 2, 2 },
    { "custbutt", 1, 2 },
    { "custbutt", 2, 11 },
    { "custbutt", 3, 12 },
    { "custbutt", 4, 10 },
    { "cussel", 1025, 11 },
    { "cussel", 1026, 10 },
    { "cussel", 1027, 12 },
    { "cussel", 1031, 5 },
    { "cussel", 1032, 6 },
    { "cussel", 1029, 13 },
};

// Classes with a row of their own; any other class maps notification 0 to code 2.
const char* const kMappedClasses[] = { "button", "edit", "calcedit", "sedit", "combobox", "listbox",
    "buttonlistbox", "cusbit", "o_cusbit", "custbutt", "custtab", "cussel" };

bool same_class(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool is_mapped(const char* name)
{
    for (const char* mapped : kMappedClasses)
        if (same_class(name, mapped))
            return true;
    return false;
}

} // namespace

// Event 27 answering nonzero lets the action go on; its default answers 1.
static bool asks_ok(DialogEvent& e) { return dlg_send_event(27, e) != 0; }

static void notify_button(DialogEvent& e, WindowHandle control, uint32_t notification)
{
    if (notification != 0)
        return;
    // Item 99 is handled as OK.
    if (e.item == 99)
        e.item = IDOK;
    e.code = 2;
    uint32_t type = uint32_t(get_window_long(control, GWL_STYLE)) & BS_TYPEMASK;
    // Push buttons must pass event 27 first; other button types go straight to event 10.
    if ((type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) && !asks_ok(e))
        return;
    dlg_send_event(10, e);
}

static void notify_tab(
    DialogEvent& e, DialogData& data, WindowHandle control, uint32_t notification)
{
    if (notification != 1)
        return;
    int32_t page = int32_t(send_message(control, kTabCurrentPage, 0, 0));
    // No event while the page stays the same.
    if (page == data.tab_page)
        return;
    e.code = 2;
    // The first switch, while tab_page is still 0, skips event 27; a refused switch leaves
    // tab_page as it was.
    if (data.tab_page && !asks_ok(e))
        return;
    // E.g. from page 2 to page 3 gives 0x00020003.
    e.value = data.tab_page << 16 | (page & 0xFFFF);
    data.tab_page = page;
    dlg_send_event(58, e);
}

// A menu or accelerator command: OK becomes the default push button when that is another one.
static void notify_menu(DialogEvent& e, uint32_t notification)
{
    if (e.item == IDOK && notification == 0) {
        // The high word is DC_HASDEFID when a default exists; the low word is its id.
        LResult def = send_message(e.window, DM_GETDEFID, 0, 0);
        if (hiword(uintptr_t(def)) == DC_HASDEFID && loword(uintptr_t(def)) != IDOK)
            e.item = int32_t(loword(uintptr_t(def)));
        e.code = 2;
        if (!asks_ok(e))
            return;
    }
    dlg_send_event(10, e);
}

static void notify(WindowHandle dialog, WParam wparam, LParam lparam)
{
    DialogData* data = data_of(dialog);
    if (!data)
        return;
    DialogEvent e = event_for(dialog);
    e.item = int32_t(loword(wparam));
    uint32_t notification = hiword(wparam);
    WindowHandle control { uint32_t(lparam) };
    // No control handle, or a destroyed one: handled as a menu or accelerator command.
    if (!lparam || !is_window(control))
        return notify_menu(e, notification);
    char name[32] = {};
    get_class_name(control, name, sizeof name);
    // These notification codes mark the control as the last focused one, whatever its class.
    if (notification == 3 || notification == 4 || notification == 0x100)
        data->last_focus = control;
    if (same_class(name, "button"))
        return notify_button(e, control, notification);
    if (same_class(name, "custtab"))
        return notify_tab(e, *data, control, notification);
    // A class with no rows passes only notification 0, as code 2.
    if (!is_mapped(name)) {
        if (notification == 0) {
            e.code = 2;
            dlg_send_event(10, e);
        }
        return;
    }
    // The first matching row wins; a listed class without a row for this notification is dropped.
    for (const NotifyRow& row : kNotifyRows) {
        if (row.notification != notification || !same_class(name, row.class_name))
            continue;
        e.code = row.code;
        if (same_class(name, "cussel")) {
            // cussel's window words at offsets 0 and 2 go to a and b as signed 16-bit values, and
            // for code 13 the word at 4 becomes a key code.
            e.a = int16_t(get_window_word(control, 0));
            e.b = int16_t(get_window_word(control, 2));
            if (row.code == 13)
                e.value = int32_t(key_code_from_virtual_key(get_window_word(control, 4), 0));
        }
        dlg_send_event(10, e);
        return;
    }
}

// ---- owner draw ----------------------------------------------------------------------------

// List boxes and combo boxes number their messages apart; the platform keeps each set in an enum
// of its own.
static uint32_t box_message(bool list, uint32_t list_message, uint32_t combo_message)
{
    return list ? list_message : combo_message;
}

static void draw_item(WindowHandle dialog, const DrawItemStruct& item)
{
    DialogEvent e = event_for(dialog);
    e.item = int32_t(item.ctl_id);
    bool list = item.ctl_type == ODT_LISTBOX;
    bool combo = item.ctl_type == ODT_COMBOBOX;
    if (item.item_action & (ODA_DRAWENTIRE | ODA_SELECT)) {
        DialogDrawRecord record;
        // List and combo lines count from 1; other controls get 0.
        record.index = (list || combo) ? int32_t(item.item_id) + 1 : 0;
        record.whole = (item.item_action & ODA_DRAWENTIRE) != 0;
        record.selected = (item.item_state & ODS_SELECTED) != 0;
        record.dc = item.hdc;
        record.rect = item.rc_item;
        record.data = item.item_data;
        // An item id of -1, which a box sends when it has nothing to draw, gets no text.
        if ((list || combo) && item.item_id != 0xFFFFFFFF) {
            // The length first: a line longer than the record's text is drawn with length 0.
            uint32_t len_message = box_message(list, LB_GETTEXTLEN, CB_GETLBTEXTLEN);
            LResult length = send_message(item.hwnd_item, len_message, item.item_id, 0);
            if (length > 0 && length <= kDrawTextMax) {
                send_message(item.hwnd_item, box_message(list, LB_GETTEXT, CB_GETLBTEXT),
                    item.item_id, reinterpret_cast<LParam>(record.text));
                record.length = int32_t(length);
            }
        }
        e.code = 9;
        // The record is on the stack and valid only during this event.
        e.pointer = reinterpret_cast<intptr_t>(&record);
        dlg_send_event(10, e);
    }
    if ((item.item_state & ODS_FOCUS) || (item.item_action & ODA_FOCUS)) {
        // A list box draws its own focus rectangle, only on gaining focus; other controls get code
        // 5 on gain and 6 on loss, with the DC in pointer.
        if (list && (item.item_state & ODS_FOCUS)) {
            draw_focus_rect(item.hdc, item.rc_item);
        } else if (!list) {
            e.code = (item.item_state & ODS_FOCUS) ? 5 : 6;
            e.pointer = intptr_t(item.hdc.id);
            dlg_send_event(10, e);
        }
    }
}

// Other control types answer 0; the event's answer becomes the item height.
static LResult measure_item(WindowHandle dialog, const MeasureItemStruct& item)
{
    if (item.ctl_type != ODT_LISTBOX && item.ctl_type != ODT_COMBOBOX)
        return 0;
    DialogEvent e = event_for(dialog);
    e.item = int32_t(item.ctl_id);
    e.code = 8;
    return dlg_send_event(10, e);
}

// ---- the class procedure -------------------------------------------------------------------

static LResult on_create(WindowHandle dialog)
{
    DialogData data;
    data.kind = s_kit.creating_kind;
    DialogEvent e;
    e.kind = data.kind;
    e.window = dialog;
    // A handled event 54 must answer with a nonzero value, else creation fails; -1 stops the
    // window's creation.
    if (dlg_send_event(54, e)) {
        if (!e.value)
            return -1;
        data.pointer = e.value;
    }
    e = DialogEvent {};
    e.kind = data.kind;
    e.window = dialog;
    // Event 48 answers the user data size, which must be 0 to kUserDataMax.
    int32_t size = dlg_send_event(48, e);
    if (size < 0 || size > kUserDataMax)
        return -1;
    data.data_size = size;
    data.user.assign(size_t(size), 0);
    // From here on data_of finds this dialog.
    uint32_t id = s_kit.next_id++;
    s_kit.data.emplace(id, std::move(data));
    set_window_long(dialog, kDialogDataIndex, int32_t(id));
    return 0;
}

// Moves, sizes and min-max questions come back while a handler answers one (it may move the
// dialog itself), so each is handled once at a time, and only for listed dialogs.
static void guarded(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam)
{
    DialogData* data = data_of(dialog);
    if (!data || data->reentered || !win_list_kind(dialog))
        return;
    data->reentered = true;
    DialogEvent e = event_for(dialog);
    if (message == WM_MOVE) {
        Rect r;
        dlg_window_rect(dialog, r);
        e.a = r.left;
        e.b = r.top;
        dlg_send_event(25, e);
    } else if (message == WM_SIZE) {
        e.a = int32_t(loword(uintptr_t(lparam)));
        e.b = int32_t(hiword(uintptr_t(lparam)));
        // value is 1 when the dialog is maximised.
        e.value = wparam == SIZE_MAXIMIZED;
        dlg_send_event(23, e);
    } else {
        // The handler changes the limits through pointers into the message's struct: event 30 gets
        // the largest size, event 24 the smallest.
        auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
        e.pointer = reinterpret_cast<intptr_t>(&info->max_track_size);
        dlg_send_event(30, e);
        e.pointer = reinterpret_cast<intptr_t>(&info->min_track_size);
        dlg_send_event(24, e);
    }
    // Looked up again because a handler may have destroyed the dialog and erased its entry.
    if (DialogData* again = data_of(dialog))
        again->reentered = false;
}

static void on_mouse(WindowHandle dialog, int event, WParam wparam, LParam lparam)
{
    DialogEvent e = event_for(dialog);
    e.a = get_x_lparam(lparam);
    e.b = get_y_lparam(lparam);
    // Keeps only MK_LBUTTON, MK_RBUTTON and MK_MBUTTON.
    e.value = int32_t(wparam & 0x13);
    dlg_send_event(event, e);
}

// The messages both classes share; true when handled, with the answer in result.
static bool dlg_class_message(
    WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam, LResult& result)
{
    result = 0;
    switch (message) {
    case WM_CREATE: result = on_create(dialog); return true;
    case WM_MOVE:
    case WM_SIZE:
    // Answered as handled with 0, so def_dlg_proc never sees these messages.
    case WM_GETMINMAXINFO: guarded(dialog, message, wparam, lparam); return true;
    case WM_CLOSE: {
        DialogEvent e = event_for(dialog);
        dlg_send_event(32, e);
        return true;
    }
    case WM_DRAWITEM:
        draw_item(dialog, *reinterpret_cast<const DrawItemStruct*>(lparam));
        // Answering 1 tells the sender the item was handled.
        result = 1;
        return true;
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MeasureItemStruct*>(lparam);
        item->item_height = uint32_t(measure_item(dialog, *item));
        result = 1;
        return true;
    }
    case WM_COMMAND: notify(dialog, wparam, lparam); return true;
    case WM_MOUSEMOVE: on_mouse(dialog, 65, wparam, lparam); return true;
    case WM_LBUTTONDOWN: on_mouse(dialog, 69, wparam, lparam); return true;
    case WM_LBUTTONUP: on_mouse(dialog, 70, wparam, lparam); return true;
    case WM_INITDIALOG: dlg_set_font(dialog); return false; // the dialog procedure answers it
    case WM_NCDESTROY:
        // Zeroing the long makes data_of answer null for any later message.
        s_kit.data.erase(uint32_t(get_window_long(dialog, kDialogDataIndex)));
        set_window_long(dialog, kDialogDataIndex, 0);
        return false;
    default: return false;
    }
}

static LResult dlg_modal_proc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam)
{
    LResult result = 0;
    if (dlg_class_message(dialog, message, wparam, lparam, result))
        return result;
    return def_dlg_proc(dialog, message, wparam, lparam);
}

// The active modeless dialog follows activation; event 52 tells the kind.
static void dlg_woid_activate(WindowHandle dialog, uint32_t message, WParam wparam)
{
    // The active dialog is forgotten when it is destroyed.
    if (message == WM_DESTROY && s_kit.active_modeless == dialog)
        s_kit.active_modeless = {};
    if (message != WM_ACTIVATE)
        return;
    // value is 1 on activation and 0 on deactivation.
    bool active = loword(wparam) != WA_INACTIVE;
    if (active)
        s_kit.active_modeless = dialog;
    else if (s_kit.active_modeless == dialog)
        s_kit.active_modeless = {};
    DialogEvent e = event_for(dialog);
    e.value = active;
    dlg_send_event(52, e);
}

static LResult dlg_woid_proc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam)
{
    dlg_woid_activate(dialog, message, wparam);
    // Hidden while the application is inactive, shown again without taking activation.
    if (message == WM_ACTIVATEAPP)
        show_window(dialog, wparam ? SW_SHOWNOACTIVATE : SW_HIDE);
    if (message == WM_NCCREATE)
        set_prop(dialog, "Windoid", 1);
    if (message == WM_NCDESTROY)
        remove_prop(dialog, "Windoid");
    LResult result = 0;
    if (dlg_class_message(dialog, message, wparam, lparam, result))
        return result;
    // Messages the shared code leaves go to windoid_nc_message before the default procedure.
    if (windoid_nc_message(dialog, message, wparam, lparam, result))
        return result;
    return def_dlg_proc(dialog, message, wparam, lparam);
}

bool dlg_is_runtime_dialog(WindowHandle window)
{
    auto proc = reinterpret_cast<WindowProc>(get_class_long_ptr(window, GCLP_WNDPROC));
    // The class procedure is what tells the runtime's two dialog classes from any other window.
    return window && (proc == dlg_modal_proc || proc == dlg_woid_proc);
}

bool dlg_register_classes()
{
    for (int i = 0; i < 2; i++) {
        WindowClass c;
        c.style = CS_DBLCLKS;
        c.proc = i == 0 ? dlg_modal_proc : dlg_woid_proc;
        c.window_extra = kDialogWindowExtra;
        c.cursor = load_cursor({}, IDC_ARROW);
        c.background = GdiObject { COLOR_WINDOW + 1 };
        c.class_name = i == 0 ? kModalClass : kWoidClass;
        // An already registered class counts as success, so calling again is harmless.
        if (!register_class(c) && get_last_error() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    return true;
}

// ---- font and drawing ------------------------------------------------------------------------

// Double-byte systems other than Japanese show dialogs in a 12-pixel variable-pitch font of the
// system font's character set, which the stock dialog font would lack.
void dlg_set_font(WindowHandle dialog)
{
    uint32_t page = get_active_code_page();
    // A code page where neither 0x81 nor 0xB0 is a lead byte is single-byte and keeps the stock
    // font.
    if (page == 932 || (!is_dbcs_lead_byte_ex(page, 0x81) && !is_dbcs_lead_byte_ex(page, 0xB0)))
        return;
    if (!s_kit.font) {
        LogFont font;
        get_object(get_stock_object(ANSI_VAR_FONT), font);
        // A negative height asks for a character height of 12 pixels; the empty face name lets the
        // font mapper choose by character set and pitch.
        font.height = -12;
        font.width = 0;
        font.face_name[0] = '\0';
        // A stock font reporting ANSI takes the system font's character set instead.
        if (font.char_set == ANSI_CHARSET) {
            LogFont system;
            if (get_object(get_stock_object(SYSTEM_FONT), system))
                font.char_set = system.char_set;
        }
        // Kept until dlg_reset deletes it.
        s_kit.font = create_font_indirect(font);
    }
    send_message(dialog, WM_SETFONT, WParam(s_kit.font.id), 0);
    for (WindowHandle child = get_window(dialog, GW_CHILD); child;
         child = get_window(child, GW_HWNDNEXT))
        send_message(child, WM_SETFONT, WParam(s_kit.font.id), 0);
}

void dlg_draw_etched_line(DcHandle dc, const Rect& rect, bool vertical)
{
    // A one-pixel shadow line on the left or top edge and a highlight line beside it, e.g. rows 10
    // and 11 for a horizontal rectangle with top 10.
    Rect shadow = vertical ? Rect { rect.left, rect.top, rect.left + 1, rect.bottom }
                           : Rect { rect.left, rect.top, rect.right, rect.top + 1 };
    Rect light = vertical ? Rect { shadow.left + 1, shadow.top, shadow.right + 1, shadow.bottom }
                          : Rect { shadow.left, shadow.top + 1, shadow.right, shadow.bottom + 1 };
    fill_rect(dc, shadow, GdiObject { COLOR_BTNSHADOW + 1 });
    fill_rect(dc, light, GdiObject { COLOR_BTNHIGHLIGHT + 1 });
}

void dlg_nop() { }

// ---- creating and closing -----------------------------------------------------------------

static int visit_woid(WindowHandle window, uint16_t kind, void*, void* data)
{
    // Only windows listed with the tool kinds get event 73; value is 1 after a dialog opens and 0
    // after one closes.
    if (kind >= uint16_t(kFirstWoidKind) && kind < uint16_t(kFirstWoidKind + kWoidKinds)) {
        DialogEvent e = event_for(window);
        e.kind = DialogKind(kind); // the list's kind: the tool dialogs of the new shell's templates
        e.value = *static_cast<int32_t*>(data);
        dlg_send_event(73, e);
    }
    return 1;
}

static void broadcast_list_change(int32_t opened) { win_list_walk(visit_woid, &opened); }

// The windows below the dialog, except runtime dialogs of the tool kinds that ask to stay so.
static void enable_below(WindowHandle dialog, bool enable)
{
    // Walks the windows below the dialog in z-order.
    for (WindowHandle w = get_window(dialog, GW_HWNDNEXT); w; w = get_window(w, GW_HWNDNEXT)) {
        DialogKind kind = dlg_kind(w);
        // A tool-kind dialog whose event 26 answers 2 is left as it is.
        if (kind >= kFirstWoidKind && kind < kFirstWoidKind + kWoidKinds && send_simple(w, 26) == 2)
            continue;
        enable_window(w, enable);
    }
}

static LResult init_only_proc(WindowHandle, uint32_t message, WParam, LParam)
{
    // Answers 1 to WM_INITDIALOG and 0 to everything else, leaving all other handling to the class
    // procedure.
    return message == WM_INITDIALOG;
}

static bool initialise(WindowHandle dialog, void* object, const Point* position, int32_t value)
{
    // Called only after dlg_create_modeless has checked that the data exists.
    DialogData* data = data_of(dialog);
    data->object = object;
    data->value = value;
    data->scratch = true;
    DialogEvent e = event_for(dialog);
    if (position) {
        e.a = position->x;
        e.b = position->y;
    }
    // Event 0 with the given position, or event 1 to place the dialog top-right.
    dlg_send_event(position ? 0 : 1, e);
    // Events 2, 60 and 5 must all accept, in that order; 60 carries the kind in value, which
    // tab_pages uses as the name of the pages resource.
    if (!send_simple(dialog, 2) || !send_simple(dialog, 60, 0, 0, data->kind)
        || !send_simple(dialog, 5, 0, 0, data->kind))
        return false;
    // Event 22 only after the initialisation succeeded.
    send_simple(dialog, 22);
    return true;
}

// The part of closing after the kind's closing events: the windows below come back, the
// dialog goes, and the tool dialogs hear of it.
static void destroy_dialog(WindowHandle dialog)
{
    // Matches dlg_create_modeless: windows below are enabled again only when event 26 answers 0.
    if (!send_simple(dialog, 26))
        enable_below(dialog, true);
    win_destroy(dialog);
    broadcast_list_change(0);
}

WindowHandle dlg_create_modeless(
    DialogKind kind, void* object, const Point* position, int32_t value)
{
    int template_id = kind;
    if (kind >= kFirstWoidKind && kind < kFirstWoidKind + kWoidKinds && util_os_new_shell())
        template_id += kNewShellTemplateOffset;
    DialogTemplate form;
    ResourceBytes bytes
        = find_resource(s_kit.templates, RT_DIALOG, ResourceId(uint32_t(template_id)));
    WindowHandle dialog;
    if (bytes.data && read_dialog_template(bytes, form)) {
        form.class_name = kWoidClass;
        INVARIANT(s_kit.creating_kind == 0); // one dialog is made at a time
        // on_create reads the kind during the create call; it is reset to 0 right after.
        s_kit.creating_kind = kind;
        dialog = create_dialog_indirect_param(
            s_kit.templates, form, win_presentation_window(), init_only_proc, 0);
        s_kit.creating_kind = 0;
    }
    // A dialog without data had its creation refused by on_create.
    if (!dialog || !data_of(dialog)) {
        if (dialog)
            destroy_window(dialog);
        msg_show(kMsgNoMemory, 1);
        return {};
    }
    win_list_add(dialog, uint16_t(kind), object);
    win_bring_to_front(dialog);
    if (!send_simple(dialog, 26))
        enable_below(dialog, false);
    broadcast_list_change(1);
    // A failed initialisation runs event 4 and the same teardown as a close.
    if (!initialise(dialog, object, position, value)) {
        send_simple(dialog, 4);
        if (DialogData* data = data_of(dialog))
            data->scratch = false;
        destroy_dialog(dialog);
        msg_show(kMsgNoMemory, 2);
        return {};
    }
    show_window(dialog, SW_SHOW);
    // Event 64 comes after the dialog is shown.
    send_simple(dialog, 64);
    return dialog;
}

void dlg_close(WindowHandle dialog, int32_t item, bool cancelled)
{
    if (WindowHandle control = get_dlg_item(dialog, item))
        set_focus(control);
    // Event 3 only for a cancel through Cancel; events 9 and 4 always follow.
    if (cancelled && item == IDCANCEL)
        send_simple(dialog, 3, item);
    send_simple(dialog, 9, item);
    send_simple(dialog, 4, item);
    if (DialogData* data = data_of(dialog))
        data->scratch = false;
    DialogInfo* info = dialog_info(dialog);
    // A modal dialog ends with item as its result; a modeless one is destroyed.
    if (info && info->modal) {
        if (!send_simple(dialog, 26))
            enable_below(dialog, true);
        end_dialog(dialog, item);
        return;
    }
    destroy_dialog(dialog);
}

// ---- modal dialogs with their own procedure, and the keys of modeless ones --------------------

intptr_t dlg_run_modal_from(
    ModuleHandle module, int template_id, WindowHandle parent, DialogProc proc, LParam param)
{
    // Saved and restored, so after a nested run dlg_track_window again lists by the outer template
    // id.
    int outer = s_kit.modal_template;
    s_kit.modal_template = template_id;
    intptr_t result = dialog_box_param(module, ResourceId(uint32_t(template_id)),
        parent ? parent : win_presentation_window(), proc, param);
    s_kit.modal_template = outer;
    return result;
}

intptr_t dlg_run_modal(int template_id, WindowHandle parent, DialogProc proc, LParam param)
{
    return dlg_run_modal_from(s_kit.templates, template_id, parent, proc, param);
}

void dlg_fill_hooks()
{
    // Hands msg these functions for running and listing its boxes.
    static const MsgBoxHooks kBox = { dlg_run_modal_from, dlg_track_window };
    msg_set_box_hooks(kBox);
}

void dlg_clear_hooks() { msg_set_box_hooks({}); }

void dlg_track_window(WindowHandle dialog, uint32_t message, LParam lparam)
{
    // The list object is the param the modal run passed, delivered as WM_INITDIALOG's lparam.
    if (message == WM_INITDIALOG)
        win_list_add(dialog, uint16_t(s_kit.modal_template), reinterpret_cast<void*>(lparam));
    else if (message == WM_DESTROY)
        win_list_remove(dialog);
}

WindowHandle dlg_active_modeless() { return s_kit.active_modeless; }

bool dlg_wants_tab(WindowHandle dialog) { return send_simple(dialog, 68) != 0; }

bool dlg_take_message(Msg& msg)
{
    WindowHandle dialog = s_kit.active_modeless;
    if (!dialog || !is_window(dialog))
        return false;
    // A kind that takes Tab itself gets it as a plain key, dispatched to its focused control.
    if (msg.message == WM_KEYDOWN && msg.wparam == VK_TAB && dlg_wants_tab(dialog))
        return false;
    // True when the dialog manager used the message, so the caller must not dispatch it.
    return is_dialog_message(dialog, msg);
}

// ---- item functions ------------------------------------------------------------------------

static bool is_list_box(WindowHandle item)
{
    // Any other class is handled as a combo box by the callers.
    char name[32] = {};
    get_class_name(item, name, sizeof name);
    return same_class(name, "listbox") || same_class(name, "buttonlistbox");
}

void dlg_item_enable(WindowHandle dialog, int item, bool enable)
{
    if (WindowHandle w = get_dlg_item(dialog, item))
        enable_window(w, enable);
}

void dlg_item_show(WindowHandle dialog, int item, bool show)
{
    if (WindowHandle w = get_dlg_item(dialog, item))
        show_window(w, show ? SW_SHOW : SW_HIDE);
}

// Hidden items move to the mirrored negative rectangle, out of every hit test; only an item on
// the positive side moves, so hiding or showing twice changes nothing.
void dlg_item_set_visible(WindowHandle dialog, int item, bool visible, bool enable, bool repaint)
{
    WindowHandle w = get_dlg_item(dialog, item);
    if (!w)
        return;
    // A hidden item is always disabled; a shown one is enabled only when enable is set.
    enable_window(w, visible && enable);
    Rect r = dlg_item_rect(dialog, item);
    // E.g. {10, 20, 110, 40} mirrors to {-110, -40, -10, -20}, the same size.
    Rect mirrored { -r.right, -r.bottom, -r.left, -r.top };
    if (repaint) {
        // WS_VISIBLE is set directly only when repaint is asked for.
        uint32_t style = uint32_t(get_window_long(w, GWL_STYLE));
        set_window_long(
            w, GWL_STYLE, int32_t(visible ? style | WS_VISIBLE : style & ~uint32_t(WS_VISIBLE)));
    }
    if (!visible && r.left >= 0 && r.top >= 0) {
        // The old place is invalidated before moving away; when showing, the new place is
        // invalidated after the move.
        invalidate_rect(dialog, &r, repaint);
        move_window(w, mirrored.left, mirrored.top, mirrored.width(), mirrored.height(), false);
    } else if (visible && r.right <= 0 && r.bottom <= 0) {
        move_window(w, mirrored.left, mirrored.top, mirrored.width(), mirrored.height(), false);
        invalidate_rect(dialog, &mirrored, repaint);
    }
}

Rect dlg_item_rect(WindowHandle dialog, int item)
{
    WindowHandle w = get_dlg_item(dialog, item);
    // Dialog client coordinates; an empty rectangle when the item is missing.
    if (!w)
        return {};
    Rect r;
    get_window_rect(w, r);
    Point origin;
    client_to_screen(dialog, origin);
    return { r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y };
}

Point dlg_item_position(WindowHandle dialog, int item)
{
    Rect r = dlg_item_rect(dialog, item);
    return { r.left, r.top };
}

void dlg_item_move(WindowHandle dialog, int item, const Rect& rect)
{
    if (WindowHandle w = get_dlg_item(dialog, item))
        move_window(w, rect.left, rect.top, rect.width(), rect.height(), true);
}

void dlg_item_set_text(WindowHandle dialog, int item, const char* text)
{
    set_dlg_item_text(dialog, item, text);
}

int dlg_item_get_text(WindowHandle dialog, int item, char* buffer, int size)
{
    return get_dlg_item_text(dialog, item, buffer, size);
}

void dlg_item_select_text(WindowHandle dialog, int item, int32_t from, int32_t to)
{
    if (WindowHandle w = get_dlg_item(dialog, item)) {
        send_message(w, EM_SETSEL, WParam(from), to);
        send_message(w, EM_SCROLLCARET, 0, 0);
    }
}

void dlg_custbutt_set_button(WindowHandle dialog, int item, int32_t button)
{
    if (WindowHandle w = get_dlg_item(dialog, item))
        send_message(w, kCustbuttSetButton, WParam(button), 0);
}

int32_t dlg_list_add(WindowHandle dialog, int item, const char* text, intptr_t data)
{
    WindowHandle w = get_dlg_item(dialog, item);
    if (!w)
        return 0;
    bool list = is_list_box(w);
    LResult index = send_message(
        w, box_message(list, LB_ADDSTRING, CB_ADDSTRING), 0, reinterpret_cast<LParam>(text));
    if (index < 0)
        return 0;
    send_message(w, box_message(list, LB_SETITEMDATA, CB_SETITEMDATA), WParam(index), data);
    return int32_t(index) + 1;
}

intptr_t dlg_list_item_data(WindowHandle dialog, int item, int32_t line)
{
    WindowHandle w = get_dlg_item(dialog, item);
    if (!w || line < 1)
        return 0;
    LResult data = send_message(
        w, box_message(is_list_box(w), LB_GETITEMDATA, CB_GETITEMDATA), WParam(line - 1), 0);
    // An error reads as 0, so data that is really -1 also reads as 0.
    return data == LB_ERR ? 0 : data;
}

int32_t dlg_list_selection(WindowHandle dialog, int item)
{
    WindowHandle w = get_dlg_item(dialog, item);
    if (!w)
        return 0;
    if (!is_list_box(w))
        return int32_t(send_message(w, CB_GETCURSEL, 0, 0)) + 1;
    uint32_t style = uint32_t(get_window_long(w, GWL_STYLE));
    if (style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) {
        // A multiple-selection list answers a line only when exactly one line is selected.
        if (send_message(w, LB_GETSELCOUNT, 0, 0) != 1)
            return 0;
        int32_t line = 0;
        send_message(w, LB_GETSELITEMS, 1, reinterpret_cast<LParam>(&line));
        return line + 1;
    }
    return int32_t(send_message(w, LB_GETCURSEL, 0, 0)) + 1;
}

void dlg_list_select(WindowHandle dialog, int item, int32_t line)
{
    if (WindowHandle w = get_dlg_item(dialog, item))
        send_message(
            w, box_message(is_list_box(w), LB_SETCURSEL, CB_SETCURSEL), WParam(line - 1), 0);
}

void dlg_list_clear(WindowHandle dialog, int item)
{
    if (WindowHandle w = get_dlg_item(dialog, item))
        send_message(w, box_message(is_list_box(w), LB_RESETCONTENT, CB_RESETCONTENT), 0, 0);
}

void dlg_item_set_redraw(WindowHandle dialog, int item, bool on)
{
    WindowHandle w = get_dlg_item(dialog, item);
    if (!w)
        return;
    send_message(w, WM_SETREDRAW, on, 0);
    // Turning redraw back on repaints the whole control at once.
    if (on) {
        invalidate_rect(w, nullptr, true);
        update_window(w);
    }
}
