/*
 * Shows a MessageBox as a modal dialog. message_box matches the type's low bits to one of the six
 * box kinds, fills a BoxRequest, builds a template of an optional icon, a text static and the
 * kind's buttons, and runs it through dlgmgr_run_modal with the request as the init parameter. On
 * WM_INITDIALOG the request's address is kept in DWLP_USER, the controls are sized to the measured
 * text in the dialog font, and the box is centred, beeps and is logged. WM_COMMAND maps the id
 * back to a button, logs its label and ends the dialog with that id. The request lives on
 * message_box's stack, which outlasts the modal loop.
 */
#include "platform/controls/msgbox.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_button.h"
#include "platform/controls/ctl_static.h"
#include "platform/controls/dialog.h"
#include "platform/controls/dlgmgr.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/log.h"
#include "platform/text/draw_text.h"
#include "platform/text/text.h"
#include "platform/window/cursor.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/nonclient.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"

#include <algorithm>

namespace plat {

// The icon static's id; box_template adds it only when the type names a known icon.
constexpr int kIconId = 20;
// Id of the text static; it is stored as a uint16_t in the template.
constexpr int kTextId = 0xFFFF;
// Side of the icon square in pixels; it sets the icon column width and the minimum height of the
// top band.
constexpr int32_t kIconSide = 32;

struct ButtonKind {
    int id;
    const char* label;
};

struct BoxType {
    uint32_t type;
    // Only the first count entries are used; a box has at most three buttons.
    ButtonKind buttons[3];
    int count;
};

// The six kinds of box and their buttons, left to right.
static const BoxType kBoxTypes[] = {
    { MB_OK, { { IDOK, "OK" } }, 1 },
    { MB_OKCANCEL, { { IDOK, "OK" }, { IDCANCEL, "Cancel" } }, 2 },
    { MB_ABORTRETRYIGNORE,
        { { IDABORT, "&Abort" }, { IDRETRY, "&Retry" }, { IDIGNORE, "&Ignore" } }, 3 },
    { MB_YESNOCANCEL, { { IDYES, "&Yes" }, { IDNO, "&No" }, { IDCANCEL, "Cancel" } }, 3 },
    { MB_YESNO, { { IDYES, "&Yes" }, { IDNO, "&No" } }, 2 },
    { MB_RETRYCANCEL, { { IDRETRY, "&Retry" }, { IDCANCEL, "Cancel" } }, 2 },
};

struct IconKind {
    uint32_t flag;
    uint32_t icon;
    const char* sound;
};

// icon_of compares the icon bits exactly, so combinations such as 0x50 match no entry and give no
// icon.
static const IconKind kIcons[] = {
    { MB_ICONHAND, IDI_HAND, "hand" },
    { MB_ICONQUESTION, IDI_QUESTION, "question" },
    { MB_ICONEXCLAMATION, IDI_EXCLAMATION, "exclamation" },
    { MB_ICONASTERISK, IDI_ASTERISK, "asterisk" },
};

// What the dialog procedure reads from WM_INITDIALOG.
struct BoxRequest {
    // Points into kBoxTypes; it stays null when the type's low four bits are 6 to 15, and
    // message_box then returns 0.
    const BoxType* kind = nullptr;
    uint32_t type = 0;
    std::string text;
    std::string caption;
};

// Null when the type has no icon bits or bits not in kIcons.
static const IconKind* icon_of(uint32_t type)
{
    for (const IconKind& icon : kIcons) {
        if ((type & MB_ICONMASK) == icon.flag)
            return &icon;
    }
    return nullptr;
}

bool message_beep(uint32_t type)
{
    // 0xFFFFFFFF and any type without a known icon, MB_OK included, log a plain "beep".
    const IconKind* icon = type == 0xFFFFFFFF ? nullptr : icon_of(type);
    log_event(icon ? std::string("beep ") + icon->sound : std::string("beep"));
    return true;
}

// Drops each single '&' and turns "&&" into one '&'; for example "&Yes" becomes "Yes" and "A&&B"
// becomes "A&B". A trailing '&' is kept.
static std::string without_ampersands(std::string_view label)
{
    std::string out;
    for (size_t i = 0; i < label.size(); i++) {
        if (label[i] == '&' && i + 1 < label.size() && label[i + 1] != '&')
            continue;
        if (label[i] == '&' && i + 1 < label.size())
            i++;
        out += label[i];
    }
    return out;
}

void msgbox_log_shown(
    std::string_view caption, std::string_view text, const std::vector<std::string>& buttons)
{
    std::string line = "message box " + log_quote(caption) + " " + log_quote(text) + " buttons";
    for (const std::string& button : buttons)
        line += " " + log_quote(without_ampersands(button));
    log_event(line);
}

void msgbox_log_closed(std::string_view button)
{
    log_event("message box closed " + log_quote(without_ampersands(button)));
}

// Dialog units to pixels, rounded to nearest: x is a quarter of the base width and y an eighth of
// the base height. With base units 6 x 12, units_x(7) = (42+2)/4 = 11 and units_y(14) = (168+4)/8
// = 21.
static int32_t units_x(Size units, int32_t n) { return (n * units.cx + 2) / 4; }
static int32_t units_y(Size units, int32_t n) { return (n * units.cy + 4) / 8; }

struct BoxLayout {
    Size client;
    Rect icon;
    Rect text;
    std::vector<Rect> buttons;
};

// DT_CALCRECT with DT_WORDBREAK wraps at max_width and returns the wrapped size. DT_NOPREFIX
// counts '&' as text, matching SS_NOPREFIX on the static.
static Size measure_text(DcHandle dc, const std::string& text, int32_t max_width)
{
    Rect rect { 0, 0, max_width, 0 };
    draw_text(dc, text.c_str(), int(text.size()), rect,
        DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    return Size { rect.width(), rect.height() };
}

static int32_t label_width(DcHandle dc, const char* label)
{
    Rect rect { 0, 0, 0, 0 };
    draw_text(dc, label, -1, rect, DT_CALCRECT | DT_SINGLELINE);
    return rect.width();
}

// Text beside the icon, the row of buttons centred below; the box is wide enough for its
// caption too.
static BoxLayout lay_out(WindowHandle dialog, const BoxRequest& request, bool has_icon)
{
    DialogInfo* info = dialog_info(dialog);
    // Without dialog info, base units of 6 x 12 and the system font are used.
    Size units = info ? info->base_units : Size { 6, 12 };
    DcHandle dc = get_dc(dialog);
    // The previous font is restored before the DC is released.
    GdiObject old = select_object(dc, info ? info->font : get_stock_object(SYSTEM_FONT));
    int32_t margin = units_x(units, 7);
    int32_t gap = units_x(units, 4);
    // All buttons share one width: at least 50 units, or the widest label plus 8 units.
    int32_t button_width = units_x(units, 50);
    for (int i = 0; i < request.kind->count; i++)
        button_width = std::max(
            button_width, label_width(dc, request.kind->buttons[i].label) + units_x(units, 8));
    int32_t button_height = units_y(units, 14);
    int32_t icon_part = has_icon ? kIconSide + margin : 0;
    // Text wraps at three fifths of the screen width, less the margins and icon column, but never
    // below 60 units. With a 640-pixel screen, an 11-pixel margin and an icon column of 43: 384 -
    // 22 - 43 = 319.
    int32_t max_text = std::max(
        units_x(units, 60), get_system_metrics(SM_CXSCREEN) * 3 / 5 - 2 * margin - icon_part);
    Size text = measure_text(dc, request.text, max_text);
    // The caption shows in the system font beside the system menu box and the close box.
    select_object(dc, get_stock_object(SYSTEM_FONT));
    int32_t caption_width = label_width(dc, request.caption.c_str())
        + get_system_metrics(SM_CYCAPTION) + get_system_metrics(SM_CXSIZE) + 2 * margin;
    select_object(dc, old);
    release_dc(dialog, dc);

    BoxLayout layout;
    int32_t count = request.kind->count;
    // Width of the button row. Three buttons of 75 pixels with 6-pixel gaps give 3*75 + 2*6 = 237.
    int32_t row = count * button_width + (count - 1) * gap;
    // The box takes the widest of the icon and text band, the button row and the caption, each
    // with its margins.
    int32_t width = std::max({ icon_part + text.cx + 2 * margin, row + 2 * margin, caption_width });
    // The top band is as tall as the taller of icon and text; the text is centred vertically in
    // it.
    int32_t top_height = std::max(has_icon ? kIconSide : 0, text.cy);
    layout.client = Size { width, margin + top_height + margin + button_height + margin };
    layout.icon = Rect { margin, margin, margin + kIconSide, margin + kIconSide };
    int32_t text_top = margin + (top_height - text.cy) / 2;
    layout.text
        = Rect { margin + icon_part, text_top, margin + icon_part + text.cx, text_top + text.cy };
    // The button row is centred horizontally below the top band and one margin beneath it.
    int32_t x = (width - row) / 2;
    int32_t y = margin + top_height + margin;
    for (int32_t i = 0; i < count; i++) {
        layout.buttons.push_back(Rect { x, y, x + button_width, y + button_height });
        x += button_width + gap;
    }
    return layout;
}

// Skips a null control, such as the icon static when the template has none. The control is moved
// without redrawing.
static void place(WindowHandle control, const Rect& rect)
{
    if (control)
        move_window(control, rect.left, rect.top, rect.width(), rect.height(), false);
}

// Converts the client size to the frame size using the dialog's own styles and no menu. Clamping
// at 0 keeps the top-left corner on screen when the box is larger than the screen.
static void centre_on_screen(WindowHandle dialog, Size client)
{
    Rect frame { 0, 0, client.cx, client.cy };
    adjust_window_rect_ex(frame, uint32_t(get_window_long(dialog, GWL_STYLE)), false,
        uint32_t(get_window_long(dialog, GWL_EXSTYLE)));
    int32_t x = std::max(0, (get_system_metrics(SM_CXSCREEN) - frame.width()) / 2);
    int32_t y = std::max(0, (get_system_metrics(SM_CYSCREEN) - frame.height()) / 2);
    set_window_pos(dialog, {}, x, y, frame.width(), frame.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

static int default_button_id(const BoxRequest& request)
{
    // MB_DEFBUTTONn gives an index from 0 to 15; an index past the last button falls back to the
    // first. For example, MB_YESNO | MB_DEFBUTTON3 gives index 2, which is not below count 2, so
    // IDYES.
    int index = int((request.type & MB_DEFMASK) >> 8);
    return request.kind->buttons[index < request.kind->count ? index : 0].id;
}

static LResult on_init(WindowHandle dialog, const BoxRequest& request)
{
    // on_command reads the request back from here; it stays null until this runs.
    set_window_long_ptr(dialog, DWLP_USER, reinterpret_cast<intptr_t>(&request));
    const IconKind* icon = icon_of(request.type);
    WindowHandle icon_control = get_dlg_item(dialog, kIconId);
    // box_template creates the icon control exactly when icon_of finds an icon, so both checks
    // agree.
    if (icon && icon_control)
        send_message(icon_control, STM_SETICON, WParam(load_icon({}, icon->icon).id), 0);
    BoxLayout layout = lay_out(dialog, request, icon != nullptr);
    place(icon_control, layout.icon);
    place(get_dlg_item(dialog, kTextId), layout.text);
    for (int i = 0; i < request.kind->count; i++)
        place(get_dlg_item(dialog, request.kind->buttons[i].id), layout.buttons[size_t(i)]);
    centre_on_screen(dialog, layout.client);
    int default_id = default_button_id(request);
    // DM_SETDEFID and saved_focus both name the default button, so Enter and the initial focus go
    // to the same button that box_template styled BS_DEFPUSHBUTTON.
    send_message(dialog, DM_SETDEFID, WParam(default_id), 0);
    if (DialogInfo* info = dialog_info(dialog))
        info->saved_focus = get_dlg_item(dialog, default_id);
    std::vector<std::string> labels;
    for (int i = 0; i < request.kind->count; i++)
        labels.push_back(request.kind->buttons[i].label);
    // Only the icon bits are passed, so a box without an icon logs a plain beep.
    message_beep(request.type & MB_ICONMASK);
    msgbox_log_shown(request.caption, request.text, labels);
    return 0; // the focus is set: the default button gets it when the box shows
}

static const ButtonKind* button_of(const BoxRequest& request, int id)
{
    for (int i = 0; i < request.kind->count; i++) {
        if (request.kind->buttons[i].id == id)
            return &request.kind->buttons[i];
    }
    return nullptr;
}

// Esc and the close box are Cancel where the box has it, OK in a box of OK alone.
static LResult on_command(WindowHandle dialog, WParam wparam)
{
    auto* request = reinterpret_cast<const BoxRequest*>(get_window_long_ptr(dialog, DWLP_USER));
    // A command arriving before WM_INITDIALOG stored the request is ignored.
    if (!request)
        return 0;
    int id = int(loword(wparam));
    const ButtonKind* button = button_of(*request, id);
    if (!button && id == IDCANCEL && request->kind->type == MB_OK)
        button = button_of(*request, IDOK);
    // An id that matches no button, such as IDCANCEL in a Yes/No box, returns 1 without closing
    // the box.
    if (!button)
        return 1;
    // Logs the table's label, with '&' removed; end_dialog makes the button id the result of
    // dlgmgr_run_modal.
    msgbox_log_closed(button->label);
    end_dialog(dialog, button->id);
    return 1;
}

static LResult box_proc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    // lparam is the address of the BoxRequest that message_box passed to dlgmgr_run_modal.
    case WM_INITDIALOG: return on_init(dialog, *reinterpret_cast<const BoxRequest*>(lparam));
    case WM_COMMAND: return on_command(dialog, wparam);
    default: return 0;
    }
}

static DialogTemplate box_template(const BoxRequest& request)
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    // System-modal and topmost boxes are created topmost.
    t.ex_style = (request.type & (MB_SYSTEMMODAL | MB_TOPMOST)) ? uint32_t(WS_EX_TOPMOST) : 0u;
    t.font_size = kMessageFontPoints;
    t.font_face = kMessageFontFace;
    t.caption = request.caption;
    if (icon_of(request.type)) {
        DialogControl icon;
        icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
        icon.id = kIconId;
        icon.class_name = kStaticClass;
        t.controls.push_back(icon);
    }
    DialogControl text;
    text.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    text.id = uint16_t(kTextId);
    text.class_name = kStaticClass;
    text.text = request.text;
    t.controls.push_back(text);
    int default_id = default_button_id(request);
    for (int i = 0; i < request.kind->count; i++) {
        const ButtonKind& kind = request.kind->buttons[i];
        DialogControl button;
        // The first button starts the tab group, and only the default id gets BS_DEFPUSHBUTTON.
        button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? uint32_t(WS_GROUP) : 0u)
            | (kind.id == default_id ? uint32_t(BS_DEFPUSHBUTTON) : uint32_t(BS_PUSHBUTTON));
        button.id = uint16_t(kind.id);
        button.class_name = kButtonClass;
        button.text = kind.label;
        t.controls.push_back(button);
    }
    return t;
}

int message_box(WindowHandle owner, const char* text, const char* caption, uint32_t type)
{
    BoxRequest request;
    for (const BoxType& kind : kBoxTypes) {
        if ((type & MB_TYPEMASK) == kind.type)
            request.kind = &kind;
    }
    if (!request.kind)
        return 0;
    request.type = type;
    // A null text is shown as empty.
    request.text = text ? text : "";
    request.caption = caption ? caption : "Error";
    // System-modal and task-modal boxes run ownerless with task scope; application-modal ones use
    // the owner with owner scope.
    bool task = (type & MB_MODEMASK) != MB_APPLMODAL;
    intptr_t result = dlgmgr_run_modal({}, box_template(request), task ? WindowHandle {} : owner,
        box_proc, reinterpret_cast<LParam>(&request), task ? ModalScope::task : ModalScope::owner);
    // A result of zero or below, such as failure to show the box, is returned as 0.
    return result > 0 ? int(result) : 0;
}

} // namespace plat
