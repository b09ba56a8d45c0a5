/*
 * Implements the combo box window procedure. Each combo keeps a ComboData record in s_combos and
 * owns a popup list; every kind except the drop-down list also gets a child edit. Item messages
 * are forwarded to that list, while the combo tracks the selected index itself. Selection changes
 * go through select_item, which syncs the list's cursor and the field and sends CBN_SELCHANGE only
 * for user actions. drop and close_list show and hide the popup; the list holds capture while it
 * is down and reports back through combo_list_event. Any message sent to the parent, list or edit
 * may destroy the combo, so the record is looked up again after each such call instead of trusting
 * an earlier pointer.
 */
#include "platform/controls/ctl_combo.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_draw.h"
#include "platform/controls/ctl_edit.h"
#include "platform/controls/ctl_listbox.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"
#include "platform/text/text.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/winpos.h"

#include <algorithm>
#include <string>

namespace plat {

// The field: a sunken edge of 2 pixels and a pixel of air around the text.
constexpr int32_t kEdge = 2;
// Both constants count on each side of the text: the field height is the text height plus
// 2*(kEdge+kFieldPadding), e.g. 16 + 8 = 24.
constexpr int32_t kFieldPadding = 2;

// Per-combo state. selected is the combo's own chosen index (-1 for none), kept apart from the
// list's LB_ cursor, which moves freely while the list is down. field_height is the closed combo's
// outer height and dropped_height caps the popup's height. sizing keeps fit_field from re-entering
// itself.
struct ComboData {
    WindowHandle list;
    WindowHandle edit;
    int32_t selected = -1;
    int32_t field_height = 0;
    int32_t dropped_height = 0;
    bool dropped = false;
    int32_t selection_before_drop = -1;
    bool focused = false;
    bool sizing = false;
    bool extended_ui = false;
};

// Holds a record for each combo window: created in WM_CREATE, removed at WM_NCDESTROY.
static ControlTable<ComboData> s_combos { 0xC0B };

static uint32_t style_of(WindowHandle window)
{
    return uint32_t(get_window_long(window, GWL_STYLE));
}
// The kind sits in the low two style bits; on_create gives every value other than CBS_DROPDOWNLIST
// an edit.
static bool is_list_kind(WindowHandle window)
{
    return (style_of(window) & 0x3) == CBS_DROPDOWNLIST;
}
static bool owner_drawn(uint32_t style)
{
    return (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0;
}

// Measures the control's current font by selecting it into a temporary window DC, which is
// restored and released before the height is returned.
static int32_t text_height(WindowHandle window)
{
    DcHandle dc = get_dc(window);
    GdiObject old = controls_select_font(window, dc);
    TextMetric metrics;
    get_text_metrics(dc, metrics);
    select_object(dc, old);
    release_dc(window, dc);
    return metrics.height;
}

// The drop button is a strip as wide as a scroll bar at the right, inside the sunken edge. E.g. a
// 120x24 client with SM_CXVSCROLL 16 gives {102,2,118,22}.
static Rect button_rect(WindowHandle window)
{
    Rect client;
    get_client_rect(window, client);
    int32_t width = get_system_metrics(SM_CXVSCROLL);
    return Rect { client.right - kEdge - width, kEdge, client.right - kEdge,
        client.bottom - kEdge };
}

// Everything left of the button inside the edge; with the example above, {2,2,102,22}.
static Rect field_rect(WindowHandle window)
{
    Rect client;
    get_client_rect(window, client);
    return Rect { kEdge, kEdge, button_rect(window).left, client.bottom - kEdge };
}

static void notify(WindowHandle window, uint32_t code) { controls_notify(window, code); }

// The combo box is as high as its field; the list keeps the rest of the height it was given.
static void fit_field(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    // sizing stops the WM_SIZE that set_window_pos sends from coming back in here.
    if (!combo || combo->sizing)
        return;
    Rect outer;
    get_window_rect(window, outer);
    combo->sizing = true;
    // The width is kept, and the combo is resized only when its outer height differs from
    // field_height.
    if (outer.height() != combo->field_height)
        set_window_pos(window, {}, 0, 0, outer.width(), combo->field_height,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Looked up again, because set_window_pos sends messages that may destroy the combo.
    if ((combo = s_combos.find(window)) && combo->edit) {
        Rect field = field_rect(window);
        // The edit sits one pixel inside the field: field {2,2,102,22} puts it at (3,3), 99x18.
        move_window(combo->edit, field.left + 1, field.top + 1, field.width() - 1,
            field.height() - 2, true);
    }
    // The flag is cleared only if the record still exists.
    if ((combo = s_combos.find(window)))
        combo->sizing = false;
}

static int32_t measured_field_height(WindowHandle window)
{
    uint32_t style = style_of(window);
    int32_t height = text_height(window);
    // Owner-drawn combos ask the parent with WM_MEASUREITEM for item -1, starting from the font
    // height. Whatever the parent leaves in item_height is used, even if it left it unchanged.
    if (owner_drawn(style)) {
        MeasureItemStruct item { ODT_COMBOBOX, uint32_t(get_dlg_ctrl_id(window)), uint32_t(-1), 0,
            uint32_t(height), 0 };
        if (WindowHandle parent = get_parent(window))
            send_message(
                parent, WM_MEASUREITEM, WParam(item.ctl_id), reinterpret_cast<LParam>(&item));
        height = int32_t(item.item_height);
    }
    // E.g. a 16-pixel item gives 16 + 2*(2+2) = 24.
    return height + 2 * (kEdge + kFieldPadding);
}

static uint32_t list_style(uint32_t style)
{
    // The list is always a bordered, vertically scrolling, notifying popup that keeps any height.
    // Sorting, owner drawing and has-strings are copied across from the CBS_ to the LBS_ flags.
    uint32_t list = WS_POPUP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    if (style & CBS_SORT)
        list |= LBS_SORT;
    if (style & CBS_OWNERDRAWFIXED)
        list |= LBS_OWNERDRAWFIXED;
    if (style & CBS_OWNERDRAWVARIABLE)
        list |= LBS_OWNERDRAWVARIABLE;
    if (style & CBS_HASSTRINGS)
        list |= LBS_HASSTRINGS;
    return list;
}

static LResult on_create(WindowHandle window, LParam lparam)
{
    ComboData* combo = s_combos.create(window);
    auto* create = reinterpret_cast<const CreateStruct*>(lparam);
    // Returning -1 fails the creation.
    if (!combo || !create)
        return -1;
    uint32_t style = style_of(window);
    auto instance = create->instance;
    // The list is a topmost tool popup owned by the combo, first sized to the requested width and
    // full height (at least 1), with the combo's id passed as creation data.
    WindowHandle list = create_window_ex(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kComboListClass, "",
        list_style(style), 0, 0, create->cx, std::max(1, create->cy), window, 0, instance,
        reinterpret_cast<void*>(uintptr_t(window.id)));
    WindowHandle edit;
    // Only the editable kinds get an edit; it takes the combo's upper- or lower-case style.
    if (!is_list_kind(window)) {
        uint32_t edit_style = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL
            | ((style & CBS_UPPERCASE) ? uint32_t(ES_UPPERCASE) : 0u)
            | ((style & CBS_LOWERCASE) ? uint32_t(ES_LOWERCASE) : 0u);
        edit = create_window_ex(
            0, kEditClass, "", edit_style, 0, 0, 1, 1, window, kComboEditId, instance, nullptr);
    }
    // Creating child windows may have destroyed the combo, so the record is found again; any
    // failure fails the creation.
    if (!(combo = s_combos.find(window)) || !list || (!is_list_kind(window) && !edit))
        return -1;
    combo->list = list;
    combo->edit = edit;
    combo->field_height = measured_field_height(window);
    if ((combo = s_combos.find(window))) {
        // The list may drop by the height given beyond the field, but never by less than the
        // field's own height. E.g. cy 200 with field 24 gives 176; cy 30 gives 24.
        combo->dropped_height = std::max(create->cy - combo->field_height, combo->field_height);
        // This shrinks the combo itself to field_height and places the edit.
        fit_field(window);
    }
    return 0;
}

static std::string item_text(WindowHandle list, int32_t index)
{
    LResult length = send_message(list, LB_GETTEXTLEN, WParam(index), 0);
    // A negative length, as for a bad index, yields an empty string.
    if (length < 0)
        return {};
    // The buffer has room past the length and its terminator for a write of uintptr_t size; it is
    // then cut back to the reported length.
    std::string text(size_t(length) + sizeof(uintptr_t) + 1, '\0');
    send_message(list, LB_GETTEXT, WParam(index), reinterpret_cast<LParam>(text.data()));
    text.resize(size_t(length));
    return text;
}

// The field shows the selection: the edit gets its text (selected), the list kind repaints.
static void show_selection(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return;
    // Editable kinds copy the selected item's text (empty when none) into the edit, and select all
    // of it only when the edit has the focus.
    if (combo->edit) {
        WindowHandle edit = combo->edit;
        std::string text
            = combo->selected >= 0 ? item_text(combo->list, combo->selected) : std::string();
        set_window_text(edit, text.c_str());
        if (get_focus() == edit)
            send_message(edit, EM_SETSEL, 0, -1);
    }
    // Both kinds repaint, so the list kind redraws its field.
    invalidate_rect(window, nullptr, false);
}

static void select_item(WindowHandle window, int32_t index, bool user)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return;
    int32_t count = int32_t(send_message(combo->list, LB_GETCOUNT, 0, 0));
    // An out-of-range index, e.g. 5 in a 3-item list, becomes -1 and clears the selection.
    if (index < 0 || index >= count)
        index = -1;
    bool changed = index != combo->selected;
    combo->selected = index;
    // The list's cursor is set even when nothing changed, so it always matches selected.
    send_message(combo->list, LB_SETCURSEL, WParam(index), 0);
    show_selection(window);
    // Programmatic selections never notify; user ones notify only on a real change.
    if (user && changed)
        notify(window, CBN_SELCHANGE);
}

static void drop(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    if (!combo || combo->dropped)
        return;
    // The parent hears CBN_DROPDOWN before the count is read, so items it adds then are measured.
    // It may also destroy the combo, hence the fresh lookup.
    notify(window, CBN_DROPDOWN);
    if (!(combo = s_combos.find(window)))
        return;
    Rect outer;
    get_window_rect(window, outer);
    int32_t count = int32_t(send_message(combo->list, LB_GETCOUNT, 0, 0));
    int32_t item = std::max(1, int32_t(send_message(combo->list, LB_GETITEMHEIGHT, 0, 0)));
    int32_t border = 2 * get_system_metrics(SM_CYBORDER);
    // The height fits the items (at least one row) plus the border, capped at dropped_height. E.g.
    // 3 items of 16 with a border of 2 give 50, while 20 items give dropped_height.
    int32_t height = std::min(combo->dropped_height, std::max(1, count) * item + border);
    int32_t y = outer.bottom;
    // The list drops below the combo unless that runs past the screen's bottom and there is room
    // above; then it opens upward.
    if (y + height > get_system_metrics(SM_CYSCREEN) && outer.top - height >= 0)
        y = outer.top - height;
    combo->selection_before_drop = combo->selected;
    combo->dropped = true;
    WindowHandle list = combo->list;
    // The list's highlight starts at the current selection (-1 when none).
    send_message(list, LB_SETCURSEL, WParam(combo->selected), 0);
    set_window_pos(
        list, HWND_TOPMOST, outer.left, y, outer.width(), height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    update_window(list);
    // Capture goes to the list while it is down; close_list releases it.
    set_capture(list);
    invalidate_rect(window, nullptr, false);
}

// The list goes up, choosing what it shows highlighted or going back to the selection before.
static void close_list(WindowHandle window, bool chosen)
{
    ComboData* combo = s_combos.find(window);
    if (!combo || !combo->dropped)
        return;
    // Cleared first, so any re-entry through the notifications below returns at once.
    combo->dropped = false;
    WindowHandle list = combo->list;
    if (get_capture() == list)
        release_capture();
    // When chosen, the highlighted item becomes the selection (with CBN_SELCHANGE if it differs),
    // and CBN_SELENDOK follows.
    if (chosen) {
        int32_t highlighted = int32_t(send_message(list, LB_GETCURSEL, 0, 0));
        select_item(window, highlighted, true);
        notify(window, CBN_SELENDOK);
    } else if ((combo = s_combos.find(window))) {
        send_message(list, LB_SETCURSEL, WParam(combo->selected), 0);
        notify(window, CBN_SELENDCANCEL);
    }
    // The list is hidden and CBN_CLOSEUP sent in both cases, after the selection notices.
    show_window(list, SW_HIDE);
    invalidate_rect(window, nullptr, false);
    notify(window, CBN_CLOSEUP);
}

void combo_list_event(WindowHandle combo, ComboListEvent event)
{
    // Any event other than chosen closes the list as cancelled.
    close_list(combo, event == ComboListEvent::chosen);
}

static void paint_field(WindowHandle window, DcHandle dc, const ComboData& combo)
{
    // Draws the list kind's field. Owner-drawn combos send the parent WM_DRAWITEM for the selected
    // index (-1 when none) with ODS_COMBOBOXEDIT; the others draw the item text themselves.
    Rect field = field_rect(window);
    // The field is highlighted only while focused and closed.
    bool highlight = combo.focused && !combo.dropped;
    uint32_t style = style_of(window);
    if (owner_drawn(style)) {
        DrawItemStruct item { ODT_COMBOBOX, uint32_t(get_dlg_ctrl_id(window)),
            uint32_t(combo.selected), ODA_DRAWENTIRE,
            ODS_COMBOBOXEDIT | (highlight ? uint32_t(ODS_SELECTED | ODS_FOCUS) : 0u)
                | (is_window_enabled(window) ? 0u : uint32_t(ODS_DISABLED)),
            window, dc, field,
            combo.selected >= 0
                ? uintptr_t(send_message(combo.list, LB_GETITEMDATA, WParam(combo.selected), 0))
                : 0 };
        if (WindowHandle parent = get_parent(window))
            send_message(parent, WM_DRAWITEM, WParam(item.ctl_id), reinterpret_cast<LParam>(&item));
        return;
    }
    Rect text_area = field;
    // The text area is one pixel inside the field, and the text starts one pixel further in.
    inflate_rect(text_area, -1, -1);
    if (highlight) {
        ctl_draw_fill(dc, text_area, COLOR_HIGHLIGHT);
        set_text_color(dc, get_sys_color(COLOR_HIGHLIGHTTEXT));
    }
    if (!is_window_enabled(window))
        set_text_color(dc, get_sys_color(COLOR_GRAYTEXT));
    std::string text = combo.selected >= 0 ? item_text(combo.list, combo.selected) : std::string();
    GdiObject old_font = controls_select_font(window, dc);
    set_bk_mode(dc, TRANSPARENT);
    Rect text_rect { text_area.left + 1, text_area.top, text_area.right, text_area.bottom };
    draw_text(
        dc, text.c_str(), int(text.size()), text_rect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    select_object(dc, old_font);
    if (highlight)
        draw_focus_rect(dc, text_area);
}

static void paint(WindowHandle window, DcHandle dc)
{
    ComboData* found = s_combos.find(window);
    if (!found)
        return;
    // Works on a copy, since the brush and owner-draw messages to the parent can change or remove
    // the record.
    ComboData combo = *found;
    Rect client;
    get_client_rect(window, client);
    bool grey = !is_window_enabled(window);
    // Editable or enabled combos take the edit colour brush; only a disabled list kind asks for
    // the static one.
    GdiObject brush = controls_color_brush(
        window, dc, combo.edit || !grey ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC);
    Rect inside = client;
    draw_edge(dc, inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    fill_rect(dc, inside, brush);
    // The editable kinds leave the field to their edit child.
    if (!combo.edit)
        paint_field(window, dc, combo);
    Rect button = button_rect(window);
    // While the list is down the button is drawn pushed and flat.
    uint32_t state = DFCS_SCROLLCOMBOBOX | (combo.dropped ? uint32_t(DFCS_PUSHED | DFCS_FLAT) : 0u)
        | (grey ? uint32_t(DFCS_INACTIVE) : 0u);
    draw_frame_control(dc, button, DFC_SCROLL, state);
}

static LResult on_paint(WindowHandle window) { return ctl_draw_on_paint(window, paint); }

static void toggle(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return;
    // An open list closes as chosen; a closed one drops.
    if (combo->dropped)
        close_list(window, true);
    else
        drop(window);
}

static LResult on_button_down(WindowHandle window, LParam lparam)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return 0;
    // Focus goes to the edit for editable kinds, else to the combo itself.
    WindowHandle focus_target = combo->edit ? combo->edit : window;
    if (get_focus() != focus_target)
        set_focus(focus_target);
    Point p { get_x_lparam(lparam), get_y_lparam(lparam) };
    // The list kind toggles on a click anywhere; editable kinds only on the button.
    if ((combo = s_combos.find(window))
        && (is_list_kind(window) || pt_in_rect(button_rect(window), p)))
        toggle(window);
    return 0;
}

// Keys move the selection: in the list while it is up, else the selection itself.
static void step_selection(WindowHandle window, int32_t to)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return;
    int32_t count = int32_t(send_message(combo->list, LB_GETCOUNT, 0, 0));
    if (count == 0)
        return;
    // Targets are clamped to the items: -3 becomes 0, and 10 in a 4-item list becomes 3. An empty
    // list ignores the keys.
    to = std::clamp(to, 0, count - 1);
    // While the list is down only the highlight moves; the choice waits for the close.
    if (combo->dropped)
        send_message(combo->list, LB_SETCURSEL, WParam(to), 0);
    else
        select_item(window, to, true);
}

static LResult on_key_down(WindowHandle window, uint32_t vk)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return 0;
    int32_t current
        = combo->dropped ? int32_t(send_message(combo->list, LB_GETCURSEL, 0, 0)) : combo->selected;
    int32_t count = int32_t(send_message(combo->list, LB_GETCOUNT, 0, 0));
    // The page is how many items fit in dropped_height, at least 1: 176/16 gives 11, so PageDown
    // moves 10.
    int32_t page = std::max(1,
        combo->dropped_height
            / std::max(1, int32_t(send_message(combo->list, LB_GETITEMHEIGHT, 0, 0))));
    switch (vk) {
    case VK_F4: toggle(window); return 0;
    // Enter and Esc do nothing unless the list is down, since close_list returns early otherwise.
    case VK_RETURN: close_list(window, true); return 0;
    case VK_ESCAPE: close_list(window, false); return 0;
    case VK_UP:
    // With no current item, either arrow goes to item 0.
    case VK_LEFT: step_selection(window, current < 0 ? 0 : current - 1); return 0;
    case VK_DOWN:
    case VK_RIGHT: step_selection(window, current < 0 ? 0 : current + 1); return 0;
    case VK_PRIOR: step_selection(window, current - page + 1); return 0;
    case VK_NEXT: step_selection(window, current + page - 1); return 0;
    case VK_HOME: step_selection(window, 0); return 0;
    case VK_END: step_selection(window, count - 1); return 0;
    default: return 0;
    }
}

static LResult on_char(WindowHandle window, WParam wparam)
{
    ComboData* combo = s_combos.find(window);
    // Control characters are ignored, and so is any typing for editable kinds, whose edit takes
    // it.
    if (!combo || wparam < 0x20 || combo->edit)
        return 0;
    int32_t current
        = combo->dropped ? int32_t(send_message(combo->list, LB_GETCURSEL, 0, 0)) : combo->selected;
    char prefix[2] = { char(wparam), 0 };
    // The current index is passed as LB_FINDSTRING's start, and the typed character as a
    // one-letter prefix. A match moves the selection, or the highlight while the list is down.
    int32_t found = int32_t(send_message(
        combo->list, LB_FINDSTRING, WParam(current), reinterpret_cast<LParam>(prefix)));
    if (found >= 0)
        step_selection(window, found);
    return 0;
}

static void focus_entered(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    // The guard sends CBN_SETFOCUS once per entry, whether the focus arrives at the combo or at
    // its edit.
    if (!combo || combo->focused)
        return;
    combo->focused = true;
    invalidate_rect(window, nullptr, false);
    notify(window, CBN_SETFOCUS);
}

// The focus left the combo box and its edit: the list goes up, cancelled.
static void focus_left(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    WindowHandle now = get_focus();
    // Ignored while the focus only moves between the combo and its own edit.
    if (!combo || !combo->focused || now == window || (combo->edit && now == combo->edit))
        return;
    close_list(window, false);
    if ((combo = s_combos.find(window))) {
        combo->focused = false;
        invalidate_rect(window, nullptr, false);
        notify(window, CBN_KILLFOCUS);
    }
}

static LResult on_set_focus(WindowHandle window)
{
    ComboData* combo = s_combos.find(window);
    // Editable kinds pass the focus to the edit with all of its text selected; focus_entered runs
    // when the edit reports EN_SETFOCUS.
    if (combo && combo->edit) {
        WindowHandle edit = combo->edit;
        set_focus(edit);
        send_message(edit, EM_SETSEL, 0, -1);
        return 0;
    }
    focus_entered(window);
    return 0;
}

static LResult on_command(WindowHandle window, WParam wparam, LParam lparam)
{
    ComboData* combo = s_combos.find(window);
    // Only commands from the combo's own edit count; lparam carries the sender's handle.
    if (!combo || !combo->edit || WindowHandle(uint32_t(lparam)) != combo->edit)
        return 0;
    switch (hiword(wparam)) {
    case EN_SETFOCUS: focus_entered(window); break;
    case EN_KILLFOCUS: focus_left(window); break;
    case EN_CHANGE: notify(window, CBN_EDITCHANGE); break;
    case EN_UPDATE: notify(window, CBN_EDITUPDATE); break;
    default: break;
    }
    return 0;
}

static LResult text_message(
    WindowHandle window, ComboData& combo, uint32_t message, WParam wparam, LParam lparam)
{
    // Editable kinds keep their text in the edit, so all three messages go there.
    if (combo.edit)
        return send_message(combo.edit, message, wparam, lparam);
    // The list kind can only show an item. Setting text selects the exact match without
    // CBN_SELCHANGE, or fails with CB_ERR.
    if (message == WM_SETTEXT) {
        int32_t found = int32_t(send_message(combo.list, LB_FINDSTRINGEXACT, WParam(-1), lparam));
        if (found < 0)
            return CB_ERR;
        select_item(window, found, false);
        return 1;
    }
    std::string text = combo.selected >= 0 ? item_text(combo.list, combo.selected) : std::string();
    if (message == WM_GETTEXTLENGTH)
        return LResult(text.size());
    // Copies into the caller's buffer, with the size clamped to the int range.
    return defproc_copy_text(
        text, reinterpret_cast<char*>(lparam), int(std::min<WParam>(wparam, 0x7FFFFFFF)));
}

// The CB_ messages that are the list's LB_ ones, with the combo box's selection kept right.
static LResult list_message(
    WindowHandle window, ComboData& combo, uint32_t message, WParam wparam, LParam lparam)
{
    WindowHandle list = combo.list;
    switch (message) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        LResult index = send_message(
            list, message == CB_ADDSTRING ? LB_ADDSTRING : LB_INSERTSTRING, wparam, lparam);
        ComboData* now = s_combos.find(window);
        // An item added at or before the selection pushes it down one: with selected 2, an insert
        // at 1 makes it 3.
        if (now && index >= 0 && now->selected >= index)
            now->selected++;
        return index;
    }
    case CB_DELETESTRING: {
        LResult left = send_message(list, LB_DELETESTRING, wparam, lparam);
        ComboData* now = s_combos.find(window);
        // Deleting the selected item clears the selection, and deleting one before it moves it up
        // one.
        if (now && left >= 0 && now->selected == int32_t(wparam))
            now->selected = -1;
        else if (now && left >= 0 && now->selected > int32_t(wparam))
            now->selected--;
        return left;
    }
    case CB_RESETCONTENT:
        send_message(list, LB_RESETCONTENT, 0, 0);
        // A reset clears the selection without notifying.
        select_item(window, -1, false);
        return CB_OKAY;
    case CB_GETCOUNT: return send_message(list, LB_GETCOUNT, 0, 0);
    case CB_GETLBTEXT: return send_message(list, LB_GETTEXT, wparam, lparam);
    case CB_GETLBTEXTLEN: return send_message(list, LB_GETTEXTLEN, wparam, lparam);
    case CB_FINDSTRING: return send_message(list, LB_FINDSTRING, wparam, lparam);
    case CB_FINDSTRINGEXACT: return send_message(list, LB_FINDSTRINGEXACT, wparam, lparam);
    case CB_GETITEMDATA: return send_message(list, LB_GETITEMDATA, wparam, lparam);
    case CB_SETITEMDATA: return send_message(list, LB_SETITEMDATA, wparam, lparam);
    case CB_SELECTSTRING: {
        LResult found = send_message(list, LB_FINDSTRING, wparam, lparam);
        // Selects the prefix match without notifying and returns its index, or the list's error.
        if (found >= 0)
            select_item(window, int32_t(found), false);
        return found;
    }
    case CB_SETCURSEL: {
        select_item(window, int32_t(wparam), false);
        ComboData* now = s_combos.find(window);
        // Returns the new index, or CB_ERR when the index was out of range and the selection was
        // cleared.
        return now && now->selected >= 0 ? now->selected : CB_ERR;
    }
    default: return CB_ERR;
    }
}

static LResult on_combo_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return CB_ERR;
    switch (message) {
    case CB_GETCURSEL: return combo->selected;
    case CB_SHOWDROPDOWN:
        if (wparam)
            drop(window);
        else
            close_list(window, false);
        return 1;
    case CB_GETDROPPEDSTATE: return combo->dropped ? 1 : 0;
    case CB_GETDROPPEDCONTROLRECT:
        // The combo's screen rectangle extended down by dropped_height, whichever way the list
        // actually opens.
        if (auto* rect = reinterpret_cast<Rect*>(lparam)) {
            get_window_rect(window, *rect);
            rect->bottom += combo->dropped_height;
        }
        return 1;
    case CB_SETITEMHEIGHT:
        // Item -1 means the field: its height becomes the given item height plus edges and
        // padding, and the combo is resized to it.
        if (int32_t(wparam) == -1) {
            combo->field_height = int32_t(lparam) + 2 * (kEdge + kFieldPadding);
            fit_field(window);
            return 0;
        }
        return send_message(combo->list, LB_SETITEMHEIGHT, wparam, lparam);
    case CB_GETITEMHEIGHT:
        if (int32_t(wparam) == -1)
            return combo->field_height - 2 * (kEdge + kFieldPadding);
        return send_message(combo->list, LB_GETITEMHEIGHT, wparam, 0);
    case CB_SETEXTENDEDUI: combo->extended_ui = wparam != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return combo->extended_ui ? 1 : 0;
    case CB_LIMITTEXT:
        return combo->edit ? send_message(combo->edit, EM_LIMITTEXT, wparam, 0) : CB_ERR;
    case CB_GETEDITSEL:
        return combo->edit ? send_message(combo->edit, EM_GETSEL, wparam, lparam) : CB_ERR;
    case CB_SETEDITSEL:
        if (!combo->edit)
            return CB_ERR;
        // The low and high words of lparam are the start and end, sign-extended, so -1 stays -1.
        send_message(combo->edit, EM_SETSEL, WParam(int16_t(loword(uintptr_t(lparam)))),
            LParam(int16_t(hiword(uintptr_t(lparam)))));
        return 1;
    default: return list_message(window, *combo, message, wparam, lparam);
    }
}

static LResult on_set_font(WindowHandle window, WParam wparam, LParam lparam)
{
    // The font is recorded first, then handed to the edit and the list; each send can destroy the
    // combo, hence the lookups.
    controls_set_font(window, GdiObject(uint32_t(wparam)), lparam != 0);
    ComboData* combo = s_combos.find(window);
    if (!combo)
        return 0;
    if (combo->edit)
        send_message(combo->edit, WM_SETFONT, wparam, lparam);
    if ((combo = s_combos.find(window)))
        send_message(combo->list, WM_SETFONT, wparam, lparam);
    // Owner-drawn combos keep the field height the parent gave.
    if ((combo = s_combos.find(window)) && !owner_drawn(style_of(window))) {
        combo->field_height = measured_field_height(window);
        fit_field(window);
    }
    return 0;
}

static LResult on_destroy(WindowHandle window)
{
    if (ComboData* combo = s_combos.find(window)) {
        WindowHandle list = combo->list;
        // The handle is cleared before the list is destroyed, so code reached during its
        // destruction does not use it.
        combo->list = {};
        destroy_window(list);
    }
    return 0;
}

LResult combo_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_NCCREATE: // the scroll bar styles are the list's, not the field's
        set_window_long(window, GWL_STYLE, int32_t(style_of(window) & ~(WS_VSCROLL | WS_HSCROLL)));
        return def_window_proc(window, message, wparam, lparam);
    case WM_CREATE: return on_create(window, lparam);
    case WM_DESTROY: return on_destroy(window);
    case WM_NCDESTROY:
        // The record lives until WM_NCDESTROY, so messages arriving during destruction still find
        // it.
        s_combos.remove(window);
        return def_window_proc(window, message, wparam, lparam);
    case WM_PAINT: return on_paint(window);
    // Erasing is skipped because paint fills the whole client area.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: fit_field(window); return 0;
    case WM_SETFONT: return on_set_font(window, wparam, lparam);
    case WM_GETFONT: return LResult(controls_get_font(window).id);
    case WM_GETDLGCODE: {
        ComboData* combo = s_combos.find(window);
        // While the list is down the combo asks for every key, so a dialog lets Enter and Esc
        // reach it.
        return DLGC_WANTARROWS | DLGC_WANTCHARS
            | (combo && combo->dropped ? uint32_t(DLGC_WANTALLKEYS) : 0u);
    }
    case WM_SETFOCUS: return on_set_focus(window);
    case WM_KILLFOCUS: focus_left(window); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return on_button_down(window, lparam);
    case WM_KEYDOWN: return on_key_down(window, uint32_t(wparam));
    case WM_SYSKEYDOWN:
        if (wparam == VK_DOWN || wparam == VK_UP) {
            toggle(window);
            return 0;
        }
        return def_window_proc(window, message, wparam, lparam);
    case WM_CHAR: return on_char(window, wparam);
    case WM_COMMAND: return on_command(window, wparam, lparam);
    // The wheel steps up one for a positive delta, else down one.
    case WM_MOUSEWHEEL: return on_key_down(window, int16_t(hiword(wparam)) > 0 ? VK_UP : VK_DOWN);
    case WM_ENABLE:
        if (ComboData* combo = s_combos.find(window); combo && combo->edit)
            enable_window(combo->edit, wparam != 0);
        invalidate_rect(window, nullptr, false);
        return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (ComboData* combo = s_combos.find(window))
            return text_message(window, *combo, message, wparam, lparam);
        return 0;
    default:
        // Messages in the CB_ range go to on_combo_message; gaps in the range fall through to
        // list_message and get CB_ERR.
        if (message >= CB_GETEDITSEL && message <= CB_FINDSTRINGEXACT)
            return on_combo_message(window, message, wparam, lparam);
        return def_window_proc(window, message, wparam, lparam);
    }
}

// Drops every record without touching the windows.
void combo_reset() { s_combos.clear(); }

} // namespace plat
