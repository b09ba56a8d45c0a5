/*
 * Implements the window procedures for two child-control classes and registers them. Each control
 * keeps all of its state in its window's extra bytes at the offsets below, and its procedure reads
 * and writes those bytes on every message. A BmpButt takes its bitmap number from the low byte of
 * its style at WM_CREATE. It paints itself as an inert picture, a flat picture or a bevelled push
 * face with a caption, and tracks the mouse under capture from button-down to button-up. A
 * custbutt hands drawing and hit tracking to btn_draw_in and btn_track. Both report to the parent
 * with WM_COMMAND.
 */
#include "runtime/ui/buttons/btn_controls.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_button.h"
#include "platform/controls/ctl_draw.h"
#include "platform/controls/dlg_order.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/rgb.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/error.h"
#include "platform/text/text.h"
#include "platform/window/cursor.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/windows/bitmap_res.h"

#include <algorithm>
#include <string>

using namespace plat;

namespace {

// BmpButt's window bytes.
constexpr int kBmpNormal = 0; // u16
// Both bitmap slots start with the style's number, so the button shows one picture until
// kBmpButtSetBitmap fills the pressed slot separately.
constexpr int kBmpPressed = 2; // u16
constexpr int kBmpState = 4; // u16, bit 15 pressed or checked
// Packs the centred bitmap's offset as one long: for x 4 and y 5 it stores 5 * 65536 + 4, and
// bmp_paint unpacks it with & 0xffff and >> 16.
constexpr int kBmpPlace = 6; // i32 y * 65536 + x
// The fields above use bytes 0 to 9, so the reserved size must stay at least 10.
constexpr int kBmpBytes = 16;
constexpr uint16_t kBmpDown = 0x8000;
constexpr int kBmpCaptionMax = 64;
// The disabled veil is drawn only within this many pixels of the client origin in each direction.
constexpr int kCheckerSize = 128;

// custbutt's window bytes.
constexpr int kCustNumber = 0; // u16
// State number passed to btn_draw_in and btn_track; the byte size of 24 below covers the font word
// at bytes 22 and 23.
constexpr int kCustState = 2; // i32
constexpr int kCustChecked = 6; // i32
constexpr int kCustTracking = 10; // i32
constexpr int kCustDisabled = 14; // i32
constexpr int kCustFocus = 18; // u16
constexpr int kCustFont = 22; // u16
constexpr int kCustBytes = 24;
constexpr int kCustLabelMax = 256;

using rgb::kBlack;
using rgb::kWhite;

uint32_t style_of(WindowHandle window) { return uint32_t(get_window_long(window, GWL_STYLE)); }

// Each half is read as a signed 16-bit value, so a pointer left of or above the client while
// captured gives negative coordinates; for example, a low word of 0xfffe gives x = -2.
Point point_of(LParam lparam)
{
    return { int16_t(loword(uintptr_t(lparam))), int16_t(hiword(uintptr_t(lparam))) };
}

// Right and bottom edges are exclusive, so a release on the pixel just past the last column counts
// as outside.
bool inside_client(WindowHandle window, Point p)
{
    Rect client;
    get_client_rect(window, client);
    return p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom;
}

// Posts rather than sends, so this returns before the parent handles the notification. The control
// ID is cut to 16 bits for the low word, and the control's handle goes in lParam.
void report(WindowHandle window, uint32_t code)
{
    post_message(get_parent(window), WM_COMMAND,
        make_wparam(uint32_t(get_dlg_ctrl_id(window)) & 0xffff, code), LParam(window.id));
}

// Creates and deletes a brush on every call, so no GDI object outlives the fill.
void fill(DcHandle dc, const Rect& r, uint32_t color)
{
    GdiObject brush = create_solid_brush(color);
    fill_rect(dc, r, brush);
    delete_object(brush);
}

// Invalidates without erasing and then paints at once, so the new state is on screen before the
// message handler returns.
void repaint(WindowHandle window)
{
    invalidate_rect(window, nullptr, false);
    update_window(window);
}

// --- BmpButt ----------------------------------------------------------------------------------

bool bmp_down(WindowHandle window) { return get_window_word(window, kBmpState) & kBmpDown; }

// Changes only bit 15, so the other bits of the state word are kept.
void bmp_set_down(WindowHandle window, bool down)
{
    uint16_t state = get_window_word(window, kBmpState);
    set_window_word(window, kBmpState, uint16_t(down ? state | kBmpDown : state & ~kBmpDown));
}

// A style number of 0 means no bitmap. In that case the placement long is never written, and
// bmp_paint never reads it.
void bmp_create(WindowHandle window)
{
    uint32_t style = style_of(window);
    uint16_t number = uint16_t(style & 0xff);
    set_window_word(window, kBmpNormal, number);
    set_window_word(window, kBmpPressed, number);
    set_window_word(window, kBmpState, 0);
    if (!number)
        return;
    DcHandle dc = get_dc(window);
    int32_t width = 0, height = 0;
    // A DC is taken only to measure the bitmap, and it is released before the window is resized.
    bitmap_size(dc, kBitmapButtonBase + number, width, height);
    release_dc(window, dc);
    // A bitmap that cannot be measured leaves the window at its created size.
    if (width <= 0 || height <= 0)
        return;
    // Flat and inert buttons draw at the origin, so the window is resized to fit the bitmap
    // instead of centring it. For example, a 32x20 bitmap with a flat thick bevel gives a 34x22
    // window, which leaves room for the shadow strips.
    if (style & (kBmpButtFlat | kBmpButtInert)) {
        int32_t bevel = (style & kBmpButtFlat) ? ((style & kBmpButtThinBevel) ? 1 : 2) : 0;
        set_window_pos(window, {}, 0, 0, width + bevel, height + bevel,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    Rect client;
    get_client_rect(window, client);
    // Other styles keep their size and centre the bitmap: a 40x30 client with a 32x20 bitmap gives
    // x 4 and y 5.
    int32_t x = (client.width() - width) / 2, y = (client.height() - height) / 2;
    set_window_long(window, kBmpPlace, y * 65536 + x);
}

void bmp_erase(WindowHandle window, DcHandle dc)
{
    if (style_of(window) & kBmpButtInert)
        return;
    Rect client;
    get_client_rect(window, client);
    // The background comes from the parent's class, so the button's area matches the dialog behind
    // it.
    intptr_t brush = get_class_long_ptr(get_parent(window), GCLP_HBRBACKGROUND);
    // A system colour index + 1, or a real brush; other indexes mean the window colour.
    if (brush > 0 && brush <= 32) {
        int index = int(brush) - 1;
        fill(dc, client, get_sys_color(index < 2 || index > 31 ? COLOR_WINDOW : index));
    } else if (brush) {
        fill_rect(dc, client, GdiObject(uint32_t(brush)));
    } else {
        fill(dc, client, get_sys_color(COLOR_WINDOW));
    }
}

void bmp_paint(WindowHandle window)
{
    PaintStruct paint;
    DcHandle dc = begin_paint(window, paint);
    uint32_t style = style_of(window);
    bool down = bmp_down(window);
    // While the button is down it shows the pressed slot's bitmap, which may be the same number as
    // the normal one.
    uint16_t number = get_window_word(window, down ? kBmpPressed : kBmpNormal);
    uint32_t bitmap = number ? kBitmapButtonBase + number : 0;
    Rect client;
    get_client_rect(window, client);
    int32_t bevel = (style & kBmpButtThinBevel) ? 1 : 2;
    if (style & kBmpButtInert) {
        if (bitmap)
            bitmap_draw(dc, bitmap, 0, 0, 0);
    } else if (style & kBmpButtFlat) {
        // A flat button that is pressed shifts its bitmap by one pixel and drops the shadow, so it
        // looks sunk. When it is up, shadow strips of bevel width run along the bottom and right,
        // in the room bmp_create left for them.
        if (bitmap && down) {
            bitmap_blit(dc, bitmap, 1, 1, 3);
        } else if (bitmap) {
            bitmap_blit(dc, bitmap, 0, 0, 3);
            uint32_t shadow = get_sys_color(COLOR_BTNSHADOW);
            fill(dc, { client.left + bevel, client.bottom - bevel, client.right, client.bottom },
                shadow);
            fill(dc, { client.right - bevel, client.top + bevel, client.right, client.bottom },
                shadow);
        }
    } else {
        GdiObject black = create_solid_brush(kBlack);
        frame_rect(dc, client, black);
        delete_object(black);
        Rect in { client.left + 1, client.top + 1, client.right - 1, client.bottom - 1 };
        fill(dc, in, get_sys_color(COLOR_BTNFACE));
        // A pressed face gets a one-pixel bevel with the colours swapped, so the dark edge is at
        // the top left.
        int32_t width = down ? 1 : bevel;
        uint32_t light = down ? get_sys_color(COLOR_BTNSHADOW) : kWhite;
        uint32_t dark = down ? kWhite : get_sys_color(COLOR_BTNSHADOW);
        // Pass i draws the i-th ring inward. The light top and left runs stop short of the corners
        // that the dark bottom and right runs then cover.
        for (int32_t i = 0; i < width; ++i) {
            fill(dc, { in.left, in.top + i, in.right - i, in.top + i + 1 }, light);
            fill(dc, { in.left + i, in.top, in.left + i + 1, in.bottom - i }, light);
            fill(dc, { in.left + i + 1, in.bottom - 1 - i, in.right, in.bottom - i }, dark);
            fill(dc, { in.right - 1 - i, in.top + i + 1, in.right - i, in.bottom }, dark);
        }
        // A caption longer than 64 characters is cut to fit the buffer.
        char caption[kBmpCaptionMax + 1] = {};
        int length = get_window_text(window, caption, sizeof caption);
        if (length > 0) {
            // Saving and restoring the DC undoes the background mode, text colour and font changes
            // in one step.
            int saved = save_dc(dc);
            set_bk_mode(dc, TRANSPARENT);
            set_text_color(dc, get_sys_color(COLOR_BTNTEXT));
            // The parent's font is used when it has one; otherwise the DC's current font stays.
            if (LResult font = send_message(get_parent(window), WM_GETFONT, 0, 0))
                select_object(dc, GdiObject(uint32_t(font)));
            Size size {};
            get_text_extent_point32(dc, caption, length, size);
            int32_t x = (client.width() - size.cx) / 2 + (down ? 1 : 0);
            // With a bitmap, the caption sits along the bottom above the bevel; for example, a
            // client height of 30, text height of 13 and bevel of 2 give y = 14. Without a bitmap
            // it is centred. When pressed, it shifts one pixel right and down, like the bitmap.
            int32_t y
                = (bitmap ? client.bottom - size.cy - bevel - 1 : (client.height() - size.cy) / 2)
                + (down ? 1 : 0);
            text_out(dc, x, y, caption, length);
            restore_dc(dc, saved);
        }
        // The bitmap is drawn after the caption, so where they overlap the bitmap covers the text.
        if (bitmap) {
            int32_t place = get_window_long(window, kBmpPlace);
            int32_t shift = down ? 1 : 0;
            bitmap_draw(dc, bitmap, (place & 0xffff) + shift, (place >> 16) + shift, 0);
        }
    }
    // The border frame is drawn after the face of every style, so it is never painted over.
    if (style & WS_BORDER) {
        GdiObject black = create_solid_brush(kBlack);
        frame_rect(dc, client, black);
        delete_object(black);
    }
    // Starting each row at left + ((y + 1) & 1) alternates the first column: with left 0, row 0
    // starts at 1 and row 1 starts at 0, which gives a checkerboard.
    if (!is_window_enabled(window)) {
        // Every other pixel white: a grey veil over the button.
        int32_t right = std::min(client.right, kCheckerSize);
        int32_t bottom = std::min(client.bottom, kCheckerSize);
        for (int32_t y = client.top; y < bottom; ++y)
            for (int32_t x = client.left + ((y + 1) & 1); x < right; x += 2)
                set_pixel(dc, x, y, kWhite);
    }
    end_paint(window, paint);
}

// Returns early when the state is unchanged, so unchecking a group costs no repaint for buttons
// that are already up.
void bmp_set_check(WindowHandle window, bool checked)
{
    if (bmp_down(window) == checked)
        return;
    bmp_set_down(window, checked);
    repaint(window);
}

// The other buttons of the dialog group, until the walk comes back or stops.
void bmp_uncheck_group(WindowHandle window)
{
    // The walk stops on a null handle or when it wraps back to this button, so each sibling is
    // visited at most once.
    WindowHandle dialog = get_parent(window);
    for (WindowHandle other = get_next_dlg_group_item(dialog, window, false);
         other && other != window; other = get_next_dlg_group_item(dialog, other, false))
        send_message(other, kBmpButtSetCheck, 0, 0);
}

void bmp_press(WindowHandle window)
{
    uint32_t style = style_of(window);
    if (style & kBmpButtInert)
        return;
    // Radio and grouped buttons first clear their siblings. A radio button reports on press, even
    // when it is already down, because bmp_release never reports for radio buttons.
    if (style & (kBmpButtRadio | kBmpButtGrouped)) {
        bmp_uncheck_group(window);
        if (style & kBmpButtRadio)
            report(window, 0);
        // A button that is already down returns without capture. A radio button therefore stays
        // down, while a grouped non-radio button is popped up by bmp_release without a report.
        if (bmp_down(window))
            return;
        if (style & kBmpButtGrouped)
            set_capture(window);
    } else {
        // Plain push buttons capture the mouse so that the release and the moves in between reach
        // this window.
        set_capture(window);
    }
    bmp_set_down(window, true);
    repaint(window);
}

void bmp_release(WindowHandle window, Point p)
{
    uint32_t style = style_of(window);
    if (style & kBmpButtInert)
        return;
    // Radio buttons stay down after release. Other buttons pop up and report only when the mouse
    // is released inside the client while this window still holds the capture.
    if (!(style & kBmpButtRadio)) {
        bmp_set_down(window, false);
        if (inside_client(window, p) && get_capture() == window) {
            report(window, 0);
            repaint(window);
        } else {
            repaint(window);
        }
    }
    if (get_capture() == window)
        release_capture();
}

LResult bmp_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_CREATE: bmp_create(window); return 0;
    case WM_PAINT: bmp_paint(window); return 1;
    // The DC to erase arrives in wParam.
    case WM_ERASEBKGND: bmp_erase(window, DcHandle(uint32_t(wparam))); return 1;
    case WM_ENABLE: repaint(window); return 0;
    case BM_GETCHECK:
    case kBmpButtGetCheck: return bmp_down(window) ? 1 : 0;
    case BM_SETCHECK:
    case kBmpButtSetCheck: bmp_set_check(window, wparam != 0); return 0;
    case kBmpButtSetBitmap:
        // An lParam above 0xffff sets both slots. Otherwise a nonzero low word picks the pressed
        // slot and 0 picks the normal one. Each number is an offset from kBitmapButtonBase, and 0
        // means no bitmap.
        if (uintptr_t(lparam) > 0xffff) {
            set_window_word(window, kBmpNormal, uint16_t(wparam));
            set_window_word(window, kBmpPressed, uint16_t(wparam));
        } else {
            set_window_word(
                window, loword(uintptr_t(lparam)) ? kBmpPressed : kBmpNormal, uint16_t(wparam));
        }
        repaint(window);
        return 0;
    case WM_LBUTTONDOWN:
    // The class has CS_DBLCLKS, so a quick second click arrives as WM_LBUTTONDBLCLK and is treated
    // as another press.
    case WM_LBUTTONDBLCLK: bmp_press(window); return 0;
    case WM_MOUSEMOVE:
        // While captured, the face goes up when the pointer leaves and down again when it returns.
        // Radio buttons are skipped, so a checked one never pops up.
        if (get_capture() == window && !(style_of(window) & kBmpButtRadio)) {
            bool inside = inside_client(window, point_of(lparam));
            if (inside != bmp_down(window)) {
                bmp_set_down(window, inside);
                repaint(window);
            }
        }
        return 0;
    case WM_LBUTTONUP: bmp_release(window, point_of(lparam)); return 0;
    case WM_CLOSE: destroy_window(window); return 0;
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

// --- custbutt ---------------------------------------------------------------------------------

int32_t cust_state(WindowHandle window) { return get_window_long(window, kCustState); }

// Every state change repaints at once.
void cust_set_state(WindowHandle window, int32_t state)
{
    set_window_long(window, kCustState, state);
    repaint(window);
}

void cust_paint(WindowHandle window)
{
    PaintStruct paint;
    DcHandle dc = begin_paint(window, paint);
    Rect client;
    get_client_rect(window, client);
    char label[kCustLabelMax + 1] = {};
    get_window_text(window, label, sizeof label);
    // The disabled flag is stored inverted, so it is flipped back into an enabled value of 1 or 0
    // here.
    btn_draw_in(dc, btn_make_ref(0, get_window_word(window, kCustNumber)), label,
        cust_state(window), client, get_window_long(window, kCustDisabled) ? 0 : 1,
        get_window_long(window, kCustChecked), 0x01, get_window_word(window, kCustFont));
    // The focus rectangle is drawn after the face, 2 pixels inside the client.
    if (get_window_word(window, kCustFocus))
        draw_focus_rect(
            dc, { client.left + 2, client.top + 2, client.right - 2, client.bottom - 2 });
    end_paint(window, paint);
}

// A press or a release run through the button's tracking.
bool cust_track(WindowHandle window, uint8_t mode, Point p)
{
    Rect client;
    get_client_rect(window, client);
    int state = cust_state(window);
    // btn_track may rewrite both state and mode. A true result means the state changed, so it is
    // stored and repainted; the return value is whether the kTrackInside bit is set afterwards.
    if (get_window_long(window, kCustChecked))
        mode |= kTrackChecked;
    if (btn_track(btn_make_ref(0, get_window_word(window, kCustNumber)), &state, &mode, p, client))
        cust_set_state(window, state);
    return mode & kTrackInside;
}

void cust_down(WindowHandle window, Point p)
{
    uint32_t style = style_of(window);
    // With ReportAll, the press is reported before tracking, even when it falls outside the
    // button's active area.
    if (style & kCustbuttReportAll)
        report(window, kCustbuttPressed);
    if (!cust_track(window, kTrackPress, p))
        return;
    // ReportOnPress reports the click at once and neither captures nor sets tracking, so cust_up
    // ignores the release.
    if (style & kCustbuttReportOnPress) {
        report(window, kCustbuttClicked);
        return;
    }
    set_window_long(window, kCustTracking, 1);
    set_capture(window);
}

void cust_up(WindowHandle window, Point p)
{
    uint32_t style = style_of(window);
    if (style & kCustbuttReportAll)
        report(window, kCustbuttReleased);
    if (style & kCustbuttReportOnPress)
        return;
    bool tracking = get_window_long(window, kCustTracking) != 0;
    // Mode 0 runs the release pass. Tracking is cleared before the report, and a click counts only
    // when the press started tracking and the release is inside.
    bool inside = cust_track(window, 0, p);
    set_window_long(window, kCustTracking, 0);
    if (tracking && inside)
        report(window, kCustbuttClicked);
    if (get_capture() == window)
        release_capture();
}

LResult cust_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_PAINT: cust_paint(window); return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The focus word drives both the focus rectangle and the space key handling.
        set_window_word(window, kCustFocus, message == WM_SETFOCUS ? 1 : 0);
        repaint(window);
        return 0;
    case WM_ENABLE:
        set_window_long(window, kCustDisabled, wparam ? 0 : 1);
        repaint(window);
        return 0;
    case WM_GETDLGCODE: return DLGC_BUTTON;
    case WM_KEYDOWN:
        // Space works only while the control has focus. It sets state 2 and then 0, each repainted
        // synchronously, so the face flashes pressed; unlike report, the click is then sent and
        // handled before this returns.
        if (wparam == VK_SPACE && get_window_word(window, kCustFocus)) {
            cust_set_state(window, 2);
            cust_set_state(window, 0);
            send_message(get_parent(window), WM_COMMAND,
                make_wparam(uint32_t(get_dlg_ctrl_id(window)) & 0xffff, kCustbuttClicked),
                LParam(window.id));
            return 0;
        }
        return def_window_proc(window, message, wparam, lparam);
    case WM_LBUTTONDOWN: cust_down(window, point_of(lparam)); return 0;
    case WM_MOUSEMOVE:
        if (style_of(window) & kCustbuttReportAll)
            report(window, kCustbuttMoved);
        // While tracking, each move reruns the press pass, so the face follows the pointer in and
        // out.
        if (get_window_long(window, kCustTracking))
            (void)cust_track(window, kTrackPress, point_of(lparam));
        return 0;
    case WM_LBUTTONUP: cust_up(window, point_of(lparam)); return 0;
    case kCustbuttSetNumber:
        set_window_word(window, kCustNumber, uint16_t(wparam));
        repaint(window);
        return 0;
    case kCustbuttSetChecked:
        // Any nonzero wParam is stored as 1, so kCustbuttGetChecked returns only 0 or 1.
        set_window_long(window, kCustChecked, wparam ? 1 : 0);
        repaint(window);
        return 0;
    case kCustbuttGetNumber: return get_window_word(window, kCustNumber);
    case kCustbuttGetChecked: return get_window_long(window, kCustChecked);
    case kCustbuttReset: cust_set_state(window, 0); return 0;
    case kCustbuttSetState: cust_set_state(window, int32_t(wparam)); return 0;
    case kCustbuttSetFont:
        set_window_word(window, kCustFont, uint16_t(wparam));
        repaint(window);
        return 0;
    case kCustbuttGetFont: return get_window_word(window, kCustFont);
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

// A class that already exists counts as success, so registering twice is harmless.
bool registered(uint16_t atom) { return atom || get_last_error() == ERROR_CLASS_ALREADY_EXISTS; }

} // namespace

bool dlg_register_bitmap_button_class(ModuleHandle instance)
{
    WindowClass bitmap_button;
    bitmap_button.style = CS_DBLCLKS;
    bitmap_button.proc = bmp_proc;
    bitmap_button.window_extra = kBmpBytes;
    bitmap_button.instance = instance;
    bitmap_button.cursor = load_cursor({}, IDC_ARROW);
    bitmap_button.class_name = kBitmapButtonClass;
    return registered(register_class(bitmap_button));
}

bool btn_register_window_class()
{
    WindowClass custom;
    custom.proc = cust_proc;
    custom.window_extra = kCustBytes;
    custom.cursor = load_cursor({}, IDC_ARROW);
    // The class background uses the system-colour-index-plus-one convention that bmp_erase decodes
    // when this class's window is a BmpButt's parent.
    custom.background = GdiObject(uint32_t(COLOR_WINDOW + 1));
    custom.class_name = kCustomButtonClass;
    return registered(register_class(custom));
}
