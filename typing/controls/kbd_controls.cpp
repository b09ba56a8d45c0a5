/*
 * Registers three window classes from one base class and supplies their window procedures. The
 * key-cap procedure keeps a pressed flag in window word 0. The flag is set with mouse capture on a
 * left-button press and cleared on release, and the cap is then repainted as a bevel with its
 * window text, inverted and shifted one pixel while pressed. The percent display draws its window
 * word 0 as a signed decimal in a font sized to its client area. The third class only answers
 * dialog-code queries as static and passes every other message to the default procedure.
 */
#include "typing/controls/kbd_controls.h"

#include "platform/controls/controls.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/gdi/surface.h"
#include "platform/text/draw_text.h"
#include "platform/text/font.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"

#include <string>

constexpr int kPressedWord = 0; // QKTKbdButton: 1 while the left button is down
constexpr int kValueWord = 0; // PercentDisplay: the number shown

// A brush is created and deleted on each call, so painting one cap creates five brushes in turn.
static void fill(plat::DcHandle dc, const plat::Rect& rect, uint32_t colour)
{
    plat::GdiObject brush = plat::create_solid_brush(colour);
    plat::fill_rect(dc, rect, brush);
    plat::delete_object(brush);
}

// A raised cap: light top and left edges, dark bottom and right ones; pressed, the other way.
static void paint_key_cap(plat::WindowHandle window)
{
    plat::PaintStruct ps;
    plat::DcHandle dc = plat::begin_paint(window, ps);
    plat::Rect r;
    plat::get_client_rect(window, r);
    bool pressed = plat::get_window_word(window, kPressedWord) != 0;
    uint32_t light = plat::rgb(255, 255, 255);
    uint32_t dark = plat::rgb(128, 128, 128);
    // The face goes down first and the 2-pixel edges over it; the right and bottom edges are drawn
    // last, so they win at the top-right and bottom-left corners.
    fill(dc, r, plat::rgb(192, 192, 192));
    fill(dc, plat::Rect { r.left, r.top, r.right, r.top + 2 }, pressed ? dark : light);
    fill(dc, plat::Rect { r.left, r.top, r.left + 2, r.bottom }, pressed ? dark : light);
    fill(dc, plat::Rect { r.left, r.bottom - 2, r.right, r.bottom }, pressed ? light : dark);
    fill(dc, plat::Rect { r.right - 2, r.top, r.right, r.bottom }, pressed ? light : dark);
    // The label is cut to 63 characters, leaving room for the terminating 0.
    char text[64] = {};
    plat::get_window_text(window, text, sizeof text);
    plat::set_bk_mode(dc, plat::TRANSPARENT);
    // Moving the text rectangle one pixel down and right makes the label sink with the cap.
    if (pressed)
        r = plat::Rect { r.left + 1, r.top + 1, r.right + 1, r.bottom + 1 };
    plat::draw_text(dc, text, -1, r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    plat::end_paint(window, ps);
}

static void press(plat::WindowHandle window, bool down)
{
    // Capture sends the button-up to this window even when the mouse is released outside it, so
    // the pressed flag is always cleared.
    plat::set_window_word(window, kPressedWord, down ? 1 : 0);
    if (down)
        plat::set_capture(window);
    else
        plat::release_capture();
    // The whole client area is repainted and erased, because the edge colours swap on every side.
    plat::invalidate_rect(window, nullptr, true);
}

static plat::LResult kbd_button_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    // Dialog keyboard navigation treats the cap like a static control.
    case plat::WM_GETDLGCODE: return plat::DLGC_STATIC;
    case plat::WM_PAINT: paint_key_cap(window); return 0;
    case plat::WM_LBUTTONDOWN: press(window, true); return 0;
    case plat::WM_LBUTTONUP: press(window, false); return 0;
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

static plat::LResult high_speedometer_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message == plat::WM_GETDLGCODE)
        return plat::DLGC_STATIC;
    return plat::def_window_proc(window, message, wparam, lparam);
}

static void paint_percent(plat::WindowHandle window)
{
    plat::PaintStruct ps;
    plat::DcHandle dc = plat::begin_paint(window, ps);
    plat::Rect r;
    plat::get_client_rect(window, r);
    plat::GdiObject font
        = plat::create_font(r.bottom, r.right / 3, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "BigFont");
    plat::GdiObject previous = plat::select_object(dc, font);
    // The word is read as signed, so a stored 0xFFFF shows as -1.
    std::string text = std::to_string(int16_t(plat::get_window_word(window, kValueWord)));
    plat::set_bk_mode(dc, plat::TRANSPARENT);
    plat::draw_text(
        dc, text.c_str(), -1, r, plat::DT_CENTER | plat::DT_VCENTER | plat::DT_SINGLELINE);
    // Our font is selected out again before it is deleted, because it must not be deleted while
    // still selected.
    plat::select_object(dc, previous);
    plat::delete_object(font);
    plat::end_paint(window, ps);
}

static plat::LResult percent_display_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    switch (message) {
    case plat::WM_GETDLGCODE: return plat::DLGC_STATIC;
    case plat::WM_PAINT: paint_percent(window); return 0;
    default: return plat::def_window_proc(window, message, wparam, lparam);
    }
}

bool kbd_controls_register(const plat::WindowClass& base)
{
    static const struct {
        const char* name;
        plat::WindowProc proc;
        int extra;
    } kClasses[] = {
        { kKbdButtonClass, kbd_button_proc, 6 },
        { kHighSpeedometerClass, high_speedometer_proc, 8 },
        { kPercentDisplayClass, percent_display_proc, 2 },
    };
    // Each pass overwrites atom, so the result reflects the PercentDisplay registration alone.
    uint16_t atom = 0;
    for (const auto& row : kClasses) {
        // Each class copies base and differs only in its name, procedure and extra window bytes.
        plat::WindowClass c = base;
        c.class_name = row.name;
        c.proc = row.proc;
        c.window_extra = row.extra;
        atom = plat::register_class(c);
    }
    return atom != 0;
}
