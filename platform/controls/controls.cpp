/*
 * Helpers that every standard control shares. They send WM_COMMAND to the parent, keep a font id
 * in the control's extra bytes and select it with a system-font fallback, ask the parent for
 * colours, find a label's mnemonic and read window text.
 */
#include "platform/controls/controls.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"

namespace plat {

// A control without a parent sends nothing and answers 0.
LResult controls_notify(WindowHandle control, uint32_t code)
{
    WindowHandle parent = get_parent(control);
    if (!parent)
        return 0;
    return send_message(parent, WM_COMMAND, make_wparam(uint32_t(get_dlg_ctrl_id(control)), code),
        LParam(control.id));
}

void controls_set_font(WindowHandle control, GdiObject font, bool redraw)
{
    set_window_long(control, kControlFontIndex, int32_t(font.id));
    if (redraw)
        invalidate_rect(control, nullptr, true);
}

GdiObject controls_get_font(WindowHandle control)
{
    return GdiObject(uint32_t(get_window_long(control, kControlFontIndex)));
}

GdiObject controls_select_font(WindowHandle control, DcHandle dc)
{
    GdiObject font = controls_get_font(control);
    // A zero id, or an id that is not a font object, falls back to the stock system font.
    if (!font || get_object_type(font) != OBJ_FONT)
        font = get_stock_object(SYSTEM_FONT);
    return select_object(dc, font);
}

GdiObject controls_color_brush(WindowHandle control, DcHandle dc, uint32_t message)
{
    // The defaults are set on the DC before the parent is asked. A parent answering 0 keeps them
    // and gets the standard brush.
    bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    GdiObject standard = get_sys_color_brush(field ? COLOR_WINDOW : COLOR_BTNFACE);
    set_text_color(dc, get_sys_color(COLOR_WINDOWTEXT));
    set_bk_color(dc, get_sys_color(field ? COLOR_WINDOW : COLOR_BTNFACE));
    WindowHandle parent = get_parent(control);
    if (!parent)
        return standard;
    LResult brush = send_message(parent, message, WParam(dc.id), LParam(control.id));
    return brush ? GdiObject(uint32_t(brush)) : standard;
}

char controls_mnemonic(std::string_view label)
{
    // For "Save &&As &File" the "&&" is stepped over and 'F' is answered. A trailing '&' has no
    // letter after it, so it is ignored.
    for (size_t i = 0; i + 1 < label.size(); i++) {
        if (label[i] != '&')
            continue;
        if (label[i + 1] == '&') {
            i++;
            continue;
        }
        char c = label[i + 1];
        return c >= 'a' && c <= 'z' ? char(c - 32) : c;
    }
    return 0;
}

std::string controls_text(WindowHandle window)
{
    int length = get_window_text_length(window);
    // The extra byte makes room for the terminator; the string is then cut to the count actually
    // copied.
    std::string text(size_t(length) + 1, '\0');
    int got = get_window_text(window, text.data(), length + 1);
    text.resize(size_t(got));
    return text;
}

} // namespace plat
