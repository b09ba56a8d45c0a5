/*
 * Lays out, hit-tests and paints the non-client parts of windows (frame, caption, caption buttons,
 * client edge, menu bar area) and runs the modal loops for pressing a caption button, dragging the
 * frame, and moving or sizing by the keys. layout_of is the single source of geometry:
 * AdjustWindowRect, the client rectangle, hit testing and painting all derive from the same
 * metrics, so a change in one carries through all of them. The pressed caption button is the only
 * state the painter and the button loop share; the caption text is drawn by a painter the platform
 * installs. The drag loops take only mouse messages, while the key loop dispatches everything
 * except input and ends through modal_loop_get_message, so a close or quit stays queued for the
 * program.
 */
#include "platform/window/nonclient.h"

#include "platform/backend/backend.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/error.h"
#include "platform/window/cursor.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/metrics.h"
#include "platform/window/styles.h"
#include "platform/window/window_data.h"
#include "platform/window/window_hooks.h"
#include "platform/window/winpos.h"
#include "platform/window/wintree.h"

#include <algorithm>

namespace plat {

// There is only one tracked button at a time; the button loop sets it and painting reads it.
struct NonClientState {
    CaptionTextPainter caption_painter = nullptr;
    // The caption button being tracked, drawn pressed while the mouse is over it.
    WindowHandle pressed_window;
    int32_t pressed_hit = HTNOWHERE;
    bool pressed_down = false;
};

// The caption painter is filled by the platform's setup before main (constinit: before any code).
static constinit NonClientState s_nonclient;

// The parts of a window's non-client area, in window coordinates (0, 0 = its top-left).
struct FrameLayout {
    int32_t frame = 0; // outer frame
    int32_t edge = 0; // client edge inside it
    int32_t caption = 0; // caption height with its bottom line, 0 without a caption
    int32_t menu = 0; // menu bar height
    bool tool = false;
    Rect bar; // caption rows without the bottom line
    // A box the style does not ask for stays empty, and paint_button skips an empty one.
    Rect close, maximize, minimize, system_menu;
    Rect client;
};

// A thick frame wins over a dialog frame, which wins over a plain border: with the classic scheme
// that gives 4, 3, 1 or 0.
int32_t nonclient_frame_width(uint32_t style, uint32_t ex_style)
{
    if (style & WS_THICKFRAME)
        return get_system_metrics(SM_CXFRAME);
    if ((style & WS_DLGFRAME) || (ex_style & WS_EX_DLGMODALFRAME))
        return get_system_metrics(SM_CXDLGFRAME);
    return (style & WS_BORDER) ? get_system_metrics(SM_CXBORDER) : 0;
}

// Both edges can be present and then add up: 2 + 1 = 3.
static int32_t edge_width(uint32_t ex_style)
{
    return ((ex_style & WS_EX_CLIENTEDGE) ? get_system_metrics(SM_CXEDGE) : 0)
        + ((ex_style & WS_EX_STATICEDGE) ? get_system_metrics(SM_CXBORDER) : 0);
}

// Every bit of WS_CAPTION must be set; a style with only some of them has no caption.
static int32_t caption_height(uint32_t style, uint32_t ex_style)
{
    if ((style & WS_CAPTION) != WS_CAPTION)
        return 0;
    return get_system_metrics((ex_style & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
}

bool adjust_window_rect_ex(Rect& rect, uint32_t style, bool menu, uint32_t ex_style)
{
    // Example with a thick frame, a caption and a menu: side is 4 and top is 19 + 19 = 38, so a
    // client rectangle of {0, 0, 100, 100} becomes {-4, -42, 104, 104}. Scroll bars are not
    // counted, and the result is always true.
    int32_t side = nonclient_frame_width(style, ex_style) + edge_width(ex_style);
    int32_t top = caption_height(style, ex_style) + (menu ? get_system_metrics(SM_CYMENU) : 0);
    rect.left -= side;
    rect.right += side;
    rect.top -= side + top;
    rect.bottom += side;
    return true;
}

bool adjust_window_rect(Rect& rect, uint32_t style, bool menu)
{
    return adjust_window_rect_ex(rect, style, menu, 0);
}

// Every top-level window takes the new frame; the program hears of it when it asked.
static void apply_to_windows(uint32_t win_ini)
{
    // The list is taken once, and each window is looked up again because a handler run by an
    // earlier set_window_pos or send may have destroyed it.
    std::vector<WindowHandle> windows = wintree_top_levels();
    for (WindowHandle window : windows) {
        if (!wintree_find(window))
            continue;
        set_window_pos(window, {}, 0, 0, 0, 0,
            SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        // The window is checked once more because its WM_WINDOWPOSCHANGED handling may have
        // destroyed it.
        if ((win_ini & SPIF_SENDCHANGE) && wintree_find(window))
            send_message(window, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
    }
}

bool system_parameters_info(uint32_t action, uint32_t, void* data, uint32_t win_ini)
{
    auto* metrics = static_cast<NonClientMetrics*>(data);
    bool known = action == SPI_GETNONCLIENTMETRICS || action == SPI_SETNONCLIENTMETRICS;
    // The size field must equal the structure's 340 bytes. For a set, metrics_set_nonclient runs
    // inside this test, so the new sizes are already stored before the windows re-lay their frames
    // with them.
    if (!known || !metrics || metrics->size != NonClientMetrics {}.size
        || (action == SPI_SETNONCLIENTMETRICS && !metrics_set_nonclient(*metrics))) {
        set_last_error(87);
        return false;
    }
    if (action == SPI_GETNONCLIENTMETRICS)
        *metrics = metrics_nonclient();
    else
        apply_to_windows(win_ini);
    return true;
}

static bool has_menu(const WindowRecord& window)
{
    // For a child window, id is its control identifier, never a menu.
    return !(window.style & WS_CHILD) && is_menu(MenuHandle(uint32_t(window.id)));
}

static void place_buttons(FrameLayout& layout, const WindowRecord& window)
{
    // A bar lower than 6 would give buttons of no height, so no boxes are placed at all.
    if (!(window.style & WS_SYSMENU) || layout.bar.height() < 6)
        return;
    // Example with a 200-wide window and a thick frame: the bar is {4, 4, 196, 22}, so height is
    // 14 and width 16, and close is {178, 6, 194, 20}.
    int32_t height = layout.bar.height() - 4;
    int32_t width = height + 2;
    layout.close = Rect { layout.bar.right - 2 - width, layout.bar.top + 2, layout.bar.right - 2,
        layout.bar.top + 2 + height };
    // Only the boxes the style asks for: the minimise box takes the maximise box's place when
    // that one is missing.
    bool boxes = !layout.tool && !(window.style & WS_CHILD);
    Rect next = layout.close;
    // The first step leaves a 2-pixel gap after close, giving maximise {160, 6, 176, 20}; minimise
    // then abuts it at {144, 6, 160, 20}.
    offset_rect(next, -(width + 2), 0);
    if (boxes && (window.style & WS_MAXIMIZEBOX)) {
        layout.maximize = next;
        offset_rect(next, -width, 0);
    }
    if (boxes && (window.style & WS_MINIMIZEBOX))
        layout.minimize = next;
    if (!layout.tool) {
        // The system box is square, one pixel inside the bar: {5, 5, 21, 21} in the example.
        int32_t side = layout.bar.height() - 2;
        layout.system_menu = Rect { layout.bar.left + 1, layout.bar.top + 1,
            layout.bar.left + 1 + side, layout.bar.top + 1 + side };
    }
}

static FrameLayout layout_of(const WindowRecord& window, int32_t width, int32_t height)
{
    FrameLayout layout;
    layout.frame = nonclient_frame_width(window.style, window.ex_style);
    layout.edge = edge_width(window.ex_style);
    layout.caption = caption_height(window.style, window.ex_style);
    layout.menu = has_menu(window) ? get_system_metrics(SM_CYMENU) : 0;
    layout.tool = (window.ex_style & WS_EX_TOOLWINDOW) != 0;
    int32_t f = layout.frame;
    if (layout.caption > 0) {
        // The bar stops one row above the caption's height, so its bottom line is not part of it.
        layout.bar = Rect { f, f, width - f, f + layout.caption - 1 };
        place_buttons(layout, window);
    }
    int32_t inner = f + layout.edge;
    // Example of a 200 x 150 window with a thick frame, a caption and a menu: the client area is
    // {4, 42, 196, 146}.
    layout.client = Rect { inner, f + layout.caption + layout.menu + layout.edge, width - inner,
        height - inner };
    if (window.style & WS_VSCROLL)
        layout.client.right -= get_system_metrics(SM_CXVSCROLL);
    if (window.style & WS_HSCROLL)
        layout.client.bottom -= get_system_metrics(SM_CYHSCROLL);
    // The client area is clamped to a zero size, never inverted, when the frame is larger than the
    // window.
    layout.client.right = std::max(layout.client.right, layout.client.left);
    layout.client.bottom = std::max(layout.client.bottom, layout.client.top);
    return layout;
}

static Rect menu_bar_area(const FrameLayout& layout, int32_t width)
{
    int32_t top = layout.frame + layout.caption;
    // The menu bar spans from frame to frame, outside any client edge.
    return Rect { layout.frame, top, width - layout.frame, top + layout.menu };
}

Rect nonclient_menu_bar_rect(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return Rect {};
    int32_t width = record->window_rect.width();
    FrameLayout layout = layout_of(*record, width, record->window_rect.height());
    // A window without a menu, or one that does not exist, gives an empty rectangle.
    return layout.menu > 0 ? menu_bar_area(layout, width) : Rect {};
}

Rect nonclient_system_box_rect(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return Rect {};
    return layout_of(*record, record->window_rect.width(), record->window_rect.height())
        .system_menu;
}

// The layout is computed for the rectangle passed in, which may be a proposed one, not the
// window's current rectangle; an unknown window gets that rectangle back unchanged.
Rect nonclient_client_rect(WindowHandle window, const Rect& window_rect)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return window_rect;
    FrameLayout layout = layout_of(*record, window_rect.width(), window_rect.height());
    Rect client = layout.client;
    offset_rect(client, window_rect.left, window_rect.top);
    return client;
}

static int32_t sizing_edge(const FrameLayout& layout, Point p, int32_t width, int32_t height)
{
    // The corner zone reaches a caption button's width plus the frame along each edge (22 pixels
    // with the classic scheme).
    int32_t corner = get_system_metrics(SM_CXSIZE) + layout.frame;
    bool left = p.x < layout.frame;
    bool right = p.x >= width - layout.frame;
    bool top = p.y < layout.frame;
    bool bottom = p.y >= height - layout.frame;
    bool near_left = p.x < corner;
    bool near_right = p.x >= width - corner;
    bool near_top = p.y < corner;
    bool near_bottom = p.y >= height - corner;
    // Example in a 200 x 150 window with frame 4: (2, 10) is on the left edge within 22 of the
    // top, so it is HTTOPLEFT, while (2, 100) is only HTLEFT.
    if ((top && near_left) || (left && near_top))
        return HTTOPLEFT;
    if ((top && near_right) || (right && near_top))
        return HTTOPRIGHT;
    if ((bottom && near_left) || (left && near_bottom))
        return HTBOTTOMLEFT;
    if ((bottom && near_right) || (right && near_bottom))
        return HTBOTTOMRIGHT;
    if (top)
        return HTTOP;
    if (bottom)
        return HTBOTTOM;
    if (left)
        return HTLEFT;
    return right ? HTRIGHT : HTNOWHERE;
}

// Boxes the style lacks are empty and match no point, so the rest of the bar counts as HTCAPTION.
static int32_t caption_hit(const FrameLayout& layout, Point p)
{
    if (pt_in_rect(layout.close, p))
        return HTCLOSE;
    if (pt_in_rect(layout.maximize, p))
        return HTMAXBUTTON;
    if (pt_in_rect(layout.minimize, p))
        return HTMINBUTTON;
    if (pt_in_rect(layout.system_menu, p))
        return HTSYSMENU;
    return HTCAPTION;
}

int32_t nonclient_hit_test(WindowHandle window, Point screen)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return HTNOWHERE;
    Rect rect = wintree_screen_rect(*record);
    if (!pt_in_rect(rect, screen))
        return HTNOWHERE;
    // A minimised window is all caption, which lets it be dragged from any point.
    if (record->style & WS_MINIMIZE)
        return HTCAPTION;
    Point p { screen.x - rect.left, screen.y - rect.top };
    FrameLayout layout = layout_of(*record, rect.width(), rect.height());
    // The client area is tested first, so the tests after it only see the frame and the bars.
    if (pt_in_rect(layout.client, p))
        return HTCLIENT;
    if (layout.caption > 0 && p.y >= layout.bar.top && p.y < layout.bar.bottom
        && p.x >= layout.bar.left && p.x < layout.bar.right)
        return caption_hit(layout, p);
    int32_t menu_top = layout.frame + layout.caption;
    if (layout.menu > 0 && p.y >= menu_top && p.y < menu_top + layout.menu)
        return HTMENU;
    if ((record->style & WS_VSCROLL) && p.x >= layout.client.right && p.y >= layout.client.top
        && p.y < layout.client.bottom)
        return HTVSCROLL;
    if ((record->style & WS_HSCROLL) && p.y >= layout.client.bottom && p.x >= layout.client.left
        && p.x < layout.client.right)
        return HTHSCROLL;
    // Only a thick frame sizes, and not while maximised; any other point of the frame is HTBORDER.
    if ((record->style & WS_THICKFRAME) && !(record->style & WS_MAXIMIZE)) {
        int32_t edge = sizing_edge(layout, p, rect.width(), rect.height());
        if (edge != HTNOWHERE)
            return edge;
    }
    return HTBORDER;
}

// Drawing into the surface, in window coordinates, limited to the non-client part of what
// shows of the window.
struct FramePainter {
    // The clip rectangles are in surface coordinates, whereas the rectangles passed to fill are in
    // window coordinates and are shifted by offset first.
    Surface* surface = nullptr;
    Point offset;
    RectList clip;

    void fill(const Rect& rect, int color) const
    {
        Rect area = rect;
        offset_rect(area, offset.x, offset.y);
        // color is a system colour index, looked up and converted to the surface's pixel format on
        // each fill.
        uint32_t pixel = pixel_from_colorref(get_sys_color(color));
        for (const Rect& c : clip) {
            Rect part;
            if (intersect_rect(part, area, c))
                surface_fill_rect(*surface, part, pixel);
        }
    }
    // The bottom and right lines are drawn last, so the top-right and bottom-left corner pixels
    // take the bottom_right colour.
    void ring(const Rect& r, int top_left, int bottom_right) const
    {
        fill(Rect { r.left, r.top, r.right, r.top + 1 }, top_left);
        fill(Rect { r.left, r.top, r.left + 1, r.bottom }, top_left);
        fill(Rect { r.left, r.bottom - 1, r.right, r.bottom }, bottom_right);
        fill(Rect { r.right - 1, r.top, r.right, r.bottom }, bottom_right);
    }
};

static void paint_outer_frame(
    const FramePainter& painter, const FrameLayout& layout, Rect r, bool active, bool thick)
{
    // A one-pixel frame is a plain outline; a window with no frame gets nothing.
    if (layout.frame == 1) {
        painter.ring(r, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
        return;
    }
    if (layout.frame < 2)
        return;
    painter.ring(r, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    inflate_rect(r, -1, -1);
    painter.ring(r, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    // The rings inside the two 3-D rings use the border colour only for a thick frame: a frame of
    // 4 gets two such rings, a dialog frame of 3 one ring of button face.
    int color = !thick ? COLOR_BTNFACE : active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER;
    for (int32_t i = 2; i < layout.frame; i++) {
        inflate_rect(r, -1, -1);
        painter.ring(r, color, color);
    }
}

static void paint_client_edge(
    const FramePainter& painter, const FrameLayout& layout, uint32_t ex_style)
{
    Rect r = layout.client;
    // The edge's outer rectangle is found by growing the client area by its width; a static edge
    // sits outside a client edge when both are present.
    inflate_rect(r, layout.edge, layout.edge);
    if (ex_style & WS_EX_STATICEDGE) {
        painter.ring(r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        inflate_rect(r, -1, -1);
    }
    if (ex_style & WS_EX_CLIENTEDGE) {
        painter.ring(r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
        inflate_rect(r, -1, -1);
        painter.ring(r, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
    }
}

// restore is painted like maximize, since it falls into the same branch of paint_glyph.
enum class Glyph { close, maximize, restore, minimize };

// The system box's bar: white inside a black outline, with a shadow one pixel down and right.
static void paint_system_glyph(const FramePainter& painter, const Rect& box)
{
    // Example with a 16 x 16 box: the bar is 7 x 3 at 4 pixels from the left and 6 from the top.
    int32_t width = std::max(box.width() / 2 - 1, 5);
    constexpr int32_t kBarHeight = 3;
    // Boxes too small for the bar and its shadow get no glyph.
    if (box.width() < width + 2 || box.height() < kBarHeight + 2)
        return;
    int32_t x = box.left + (box.width() - width) / 2;
    int32_t y = box.top + (box.height() - kBarHeight) / 2;
    painter.fill(Rect { x + 1, y + 1, x + width + 1, y + kBarHeight + 1 }, COLOR_BTNSHADOW);
    painter.fill(Rect { x, y, x + width, y + kBarHeight }, COLOR_WINDOWFRAME);
    painter.fill(Rect { x + 1, y + 1, x + width - 1, y + kBarHeight - 1 }, COLOR_WINDOW);
}

static void paint_glyph(const FramePainter& painter, const Rect& box, Glyph glyph)
{
    // Example with a 16 x 14 box: size is 8, centred with a margin of 4 across and 3 down; below 3
    // nothing is drawn.
    int32_t size = std::min(box.width(), box.height()) - 6;
    if (size < 3)
        return;
    int32_t x = box.left + (box.width() - size) / 2;
    int32_t y = box.top + (box.height() - size) / 2;
    if (glyph == Glyph::close) {
        for (int32_t i = 0; i < size; i++) {
            // Each row of the cross is two pixels wide, one pass for each diagonal.
            painter.fill(Rect { x + i, y + i, x + i + 2, y + i + 1 }, COLOR_BTNTEXT);
            painter.fill(
                Rect { x + size - 1 - i, y + i, x + size + 1 - i, y + i + 1 }, COLOR_BTNTEXT);
        }
    } else if (glyph == Glyph::minimize) {
        painter.fill(Rect { x, y + size - 2, x + size - 2, y + size }, COLOR_BTNTEXT);
    } else {
        Rect frame { x, y, x + size, y + size };
        painter.ring(frame, COLOR_BTNTEXT, COLOR_BTNTEXT);
        // The outline plus this row gives a frame with a thicker top.
        painter.fill(Rect { x, y + 1, x + size, y + 2 }, COLOR_BTNTEXT);
    }
}

static void paint_button(const FramePainter& painter, Rect box, Glyph glyph, bool pressed)
{
    if (is_rect_empty(box))
        return;
    painter.fill(box, COLOR_BTNFACE);
    // Pressing swaps the light and dark sides of both rings, and the glyph shifts one pixel down
    // and right.
    painter.ring(box, pressed ? COLOR_3DDKSHADOW : COLOR_BTNHIGHLIGHT,
        pressed ? COLOR_BTNHIGHLIGHT : COLOR_3DDKSHADOW);
    Rect inner = box;
    inflate_rect(inner, -1, -1);
    painter.ring(inner, pressed ? COLOR_BTNSHADOW : COLOR_3DLIGHT,
        pressed ? COLOR_3DLIGHT : COLOR_BTNSHADOW);
    if (pressed)
        offset_rect(box, 1, 1);
    paint_glyph(painter, box, glyph);
}

static bool is_pressed(WindowHandle window, int32_t hit)
{
    // pressed_window stays set while the pointer is off the button, and only pressed_down says
    // whether the button looks pressed.
    return s_nonclient.pressed_window == window && s_nonclient.pressed_hit == hit
        && s_nonclient.pressed_down;
}

static void paint_caption_text(
    const FramePainter& painter, const FrameLayout& layout, const WindowRecord& window, bool active)
{
    if (!s_nonclient.caption_painter)
        return;
    Rect area = layout.bar;
    // With no system box its rectangle is empty, so the text begins 2 pixels inside the bar.
    area.left = std::max(area.left, layout.system_menu.right) + 2;
    int32_t right_edge = area.right;
    for (const Rect& box : { layout.close, layout.maximize, layout.minimize })
        if (!is_rect_empty(box))
            right_edge = std::min(right_edge, box.left);
    area.right = right_edge - 2;
    if (is_rect_empty(area))
        return;
    offset_rect(area, painter.offset.x, painter.offset.y);
    uint32_t text = pixel_from_colorref(
        get_sys_color(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    // The painter gets the area and clip in surface coordinates, with the text colour already as a
    // pixel.
    s_nonclient.caption_painter(window.handle, *painter.surface, painter.clip, area, text);
}

static void paint_caption(
    const FramePainter& painter, const FrameLayout& layout, const WindowRecord& window, bool active)
{
    painter.fill(layout.bar, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    painter.fill(
        Rect { layout.bar.left, layout.bar.bottom, layout.bar.right, layout.bar.bottom + 1 },
        COLOR_BTNFACE);
    if (!is_rect_empty(layout.system_menu)) {
        painter.fill(layout.system_menu, COLOR_BTNFACE);
        paint_system_glyph(painter, layout.system_menu);
    }
    WindowHandle handle = window.handle;
    paint_button(painter, layout.close, Glyph::close, is_pressed(handle, HTCLOSE));
    Glyph zoom = (window.style & WS_MAXIMIZE) ? Glyph::restore : Glyph::maximize;
    paint_button(painter, layout.maximize, zoom, is_pressed(handle, HTMAXBUTTON));
    paint_button(painter, layout.minimize, Glyph::minimize, is_pressed(handle, HTMINBUTTON));
    paint_caption_text(painter, layout, window, active);
}

void nonclient_paint(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    // The frame is drawn into the root window's surface, so a window whose root has none is not
    // painted.
    WindowRecord* root = wintree_root(window);
    if (!record || !root || !root->surface)
        return;
    int32_t width = record->window_rect.width();
    int32_t height = record->window_rect.height();
    FrameLayout layout = layout_of(*record, width, height);
    FramePainter painter;
    painter.surface = root->surface.get();
    painter.offset = wintree_surface_offset(*record);
    painter.clip = dc_visible_rects(window, DcArea::window);
    Rect client = layout.client;
    offset_rect(client, painter.offset.x, painter.offset.y);
    // Only what shows outside the client area is drawn; if nothing remains, the backend is not
    // told of a change.
    rects_subtract(painter.clip, client);
    if (painter.clip.empty())
        return;
    bool active = record->frame_active;
    paint_outer_frame(painter, layout, Rect { 0, 0, width, height }, active,
        (record->style & WS_THICKFRAME) != 0);
    if (layout.caption > 0)
        paint_caption(painter, layout, *record, active);
    paint_client_edge(painter, layout, record->ex_style);
    if (layout.menu > 0 && window_control_hooks().paint_menu_bar)
        window_control_hooks().paint_menu_bar(window, menu_bar_area(layout, width));
    // The changed area is the bounds of the clip, which covers the menu bar drawn through the
    // hook.
    if (Backend* backend = backend_get())
        backend->surface_changed(root->handle, rects_bounds(painter.clip));
    if ((record->style & (WS_VSCROLL | WS_HSCROLL)) && window_control_hooks().paint_scroll_bars)
        window_control_hooks().paint_scroll_bars(window);
}

static uint32_t button_command(WindowHandle window, int32_t hit)
{
    // Other hits give 0, and nonclient_track_button then does nothing.
    switch (hit) {
    case HTCLOSE: return SC_CLOSE;
    case HTMINBUTTON: return SC_MINIMIZE;
    case HTMAXBUTTON: return is_zoomed(window) ? SC_RESTORE : SC_MAXIMIZE;
    default: return 0;
    }
}

static void show_pressed(WindowHandle window, bool down)
{
    // Painting happens only when the look changes, not on every mouse message.
    if (s_nonclient.pressed_down == down)
        return;
    s_nonclient.pressed_down = down;
    nonclient_paint(window);
}

void nonclient_track_button(WindowHandle window, int32_t hit)
{
    uint32_t command = button_command(window, hit);
    if (!command)
        return;
    set_capture(window);
    s_nonclient.pressed_window = window;
    s_nonclient.pressed_hit = hit;
    show_pressed(window, true);
    bool released_over = false;
    Point at;
    Msg msg;
    // Only mouse messages are taken until the button is released, as in Win32's own loop.
    while (get_capture() == window && get_message(msg, {}, WM_MOUSEFIRST, WM_MOUSELAST) > 0) {
        at = msg.pt;
        bool over = nonclient_hit_test(window, at) == hit;
        show_pressed(window, over);
        if (msg.message == WM_LBUTTONUP) {
            released_over = over;
            break;
        }
    }
    show_pressed(window, false);
    s_nonclient.pressed_window = {};
    if (get_capture() == window)
        release_capture();
    // The command is sent only if the button was released over the same button and the window
    // still exists; lparam carries the release point in screen coordinates.
    if (released_over && is_window(window))
        send_message(window, WM_SYSCOMMAND, command, make_lparam(uint32_t(at.x), uint32_t(at.y)));
}

bool nonclient_can_move(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    // Only a top-level window that is neither minimised nor maximised can be moved.
    return record && !(record->style & (WS_CHILD | WS_MINIMIZE | WS_MAXIMIZE));
}

// A caption wider than this keeps this much of it on the screen across, enough to grab it
// again; a narrower one stays on whole.
constexpr int32_t kCaptionKeptOnScreen = 32;

// What must stay reachable, in window coordinates: the caption, or the whole window when it
// has none (a program may answer HTCAPTION for its client area to be dragged by it).
static Rect move_grip(const WindowRecord& record)
{
    int32_t width = record.window_rect.width();
    int32_t height = record.window_rect.height();
    FrameLayout layout = layout_of(record, width, height);
    // Example: a bar of {4, 4, 196, 22} is the grip of a 200-wide window with a thick frame.
    return layout.caption > 0 ? layout.bar : Rect { 0, 0, width, height };
}

// low wins over high: a grip larger than the screen keeps its top-left part on it.
static int32_t clamp_axis(int32_t value, int32_t low, int32_t high)
{
    // When low is larger than high, low is returned.
    return std::max(low, std::min(value, high));
}

static Point keep_reachable(const WindowRecord& record, Point top_left)
{
    Rect grip = move_grip(record);
    Size screen = backend_screen_size();
    // For that grip, keep_x is 32 and keep_y is 18; on a 640 x 480 screen the left may go from
    // -164 to 604 and the top from -4 to 458, so at -4 the caption's top row sits at the screen's
    // top.
    int32_t keep_x = std::min(grip.width(), kCaptionKeptOnScreen);
    int32_t keep_y = std::min(grip.height(), kCaptionKeptOnScreen);
    return Point { clamp_axis(top_left.x, keep_x - grip.right, screen.cx - keep_x - grip.left),
        clamp_axis(top_left.y, keep_y - grip.bottom, screen.cy - keep_y - grip.top) };
}

// Where a move by the travel from origin takes the window's top-left.
static Point moved_to(const WindowRecord& record, Point origin, Point travel)
{
    return keep_reachable(record, Point { origin.x + travel.x, origin.y + travel.y });
}

// Each step goes from where the drag began, so a step the program changed in
// WM_WINDOWPOSCHANGING does not add up.
static void move_by(WindowHandle window, Point origin, Point travel)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    Point to = moved_to(*record, origin, travel);
    // An unchanged position sends no WM_WINDOWPOSCHANGING at all.
    if (to.x == record->window_rect.left && to.y == record->window_rect.top)
        return;
    set_window_pos(window, {}, to.x, to.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The loop of a drag of the frame: until the button is released, step gets the pointer's travel
// from start, between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE once there is any. Only mouse
// messages are taken meanwhile, as in Win32's own loop; the window changes with each of them,
// as Win32's full-window drag does.
template <typename Step> static void track_drag(WindowHandle window, Point start, Step step)
{
    set_capture(window);
    // Pointer tracking is on only for the loop's length and turned off before the capture is
    // released.
    backend_track_pointer(true);
    bool dragging = false;
    Msg msg;
    while (get_capture() == window && get_message(msg, {}, WM_MOUSEFIRST, WM_MOUSELAST) > 0) {
        Point travel { msg.pt.x - start.x, msg.pt.y - start.y };
        // WM_ENTERSIZEMOVE waits for the first real travel, so a click without a move sends
        // neither it nor WM_EXITSIZEMOVE.
        if (!dragging && (travel.x != 0 || travel.y != 0)) {
            dragging = true;
            send_message(window, WM_ENTERSIZEMOVE, 0, 0);
        }
        if (dragging)
            step(travel);
        if (msg.message == WM_LBUTTONUP)
            break;
    }
    backend_track_pointer(false);
    if (get_capture() == window)
        release_capture();
    if (dragging && is_window(window))
        send_message(window, WM_EXITSIZEMOVE, 0, 0);
}

void nonclient_track_move(WindowHandle window, Point start)
{
    WindowRecord* record = wintree_find(window);
    // The press that began it was already released: there is nothing to drag.
    if (!record || !nonclient_can_move(window) || get_key_state(VK_LBUTTON) >= 0)
        return;
    // The origin is taken once, because each step goes from it and not from where the last step
    // left the window.
    Point origin { record->window_rect.left, record->window_rect.top };
    track_drag(window, start, [&](Point travel) { move_by(window, origin, travel); });
}

bool nonclient_can_size(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    // Sizing also needs a thick frame.
    return record && nonclient_can_move(window) && (record->style & WS_THICKFRAME);
}

// Which edges a sizing drag holds, by its edge number.
struct SizingEdges {
    bool left, top, right, bottom;
};

static SizingEdges sizing_edges(int32_t edge)
{
    // Adding HTLEFT - 1 turns edge 1 into HTLEFT and each later number into the hit code after it;
    // a number outside those eight gives no edges, and nonclient_track_size then returns.
    switch (edge + HTLEFT - 1) {
    case HTLEFT: return { true, false, false, false };
    case HTRIGHT: return { false, false, true, false };
    case HTTOP: return { false, true, false, false };
    case HTTOPLEFT: return { true, true, false, false };
    case HTTOPRIGHT: return { false, true, true, false };
    case HTBOTTOM: return { false, false, false, true };
    case HTBOTTOMLEFT: return { true, false, false, true };
    case HTBOTTOMRIGHT: return { false, false, true, true };
    default: return { false, false, false, false };
    }
}

// One axis of a sizing step: the held edge goes by the travel, the size is kept within
// [low, high] and the edge not held stays where it was.
static void size_axis(int32_t& start, int32_t& end, bool start_held, bool end_held, int32_t travel,
    int32_t low, int32_t high)
{
    if (!start_held && !end_held)
        return;
    // Example with left 100, right 300, the right held and a travel of 50: the length becomes 250
    // and right 350. With the left held and a travel of 150, the length of 50 is clamped to a low
    // of 112, so left becomes 188.
    int32_t length = (end - start) + (end_held ? travel : -travel);
    // A high below low is raised to low, so std::clamp always gets a valid range.
    length = std::clamp(length, low, std::max(low, high));
    if (start_held)
        start = end - length;
    else
        end = start + length;
}

// The rectangle a sizing by the travel from origin gives.
static Rect sized_to(const Rect& origin, SizingEdges edges, Point travel, const MinMaxInfo& limits)
{
    Rect to = origin;
    size_axis(to.left, to.right, edges.left, edges.right, travel.x, limits.min_track_size.x,
        limits.max_track_size.x);
    size_axis(to.top, to.bottom, edges.top, edges.bottom, travel.y, limits.min_track_size.y,
        limits.max_track_size.y);
    return to;
}

// As for a move, each step goes from where the drag began.
static void size_by(WindowHandle window, const Rect& origin, SizingEdges edges, Point travel,
    const MinMaxInfo& limits)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    Rect to = sized_to(origin, edges, travel, limits);
    if (to == record->window_rect)
        return;
    set_window_pos(
        window, {}, to.left, to.top, to.width(), to.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void nonclient_track_size(WindowHandle window, int32_t edge, Point start)
{
    SizingEdges edges = sizing_edges(edge);
    WindowRecord* record = wintree_find(window);
    if (!record || !nonclient_can_size(window) || get_key_state(VK_LBUTTON) >= 0
        || !(edges.left || edges.top || edges.right || edges.bottom))
        return;
    Rect origin = record->window_rect;
    // The limits are asked for once, at the drag's start.
    MinMaxInfo limits = winpos_min_max_info(window);
    track_drag(
        window, start, [&](Point travel) { size_by(window, origin, edges, travel, limits); });
}

// --- moving and sizing by the keys ---------------------------------------------------------

// An arrow key's step, Win32's.
constexpr int32_t kKeyMoveStep = 8;

enum class KeyTracking { move, size };

// How a move or size by the keys stands: going on, or ended where the window is or put back
// where it began.
enum class KeyEnd { going, kept, put_back };

struct KeyTrack {
    WindowHandle window;
    KeyTracking kind = KeyTracking::move;
    // The window's rectangle when the loop began; every step goes from it, and Esc returns to it.
    Rect origin;
    // Filled only for a size.
    MinMaxInfo limits {};
    SizingEdges edges {}; // a size: the edges the arrows chose, none at first
    Point keys {}; // the arrows' travel
    Point pointer_start {}; // the pointer's travel counts from here
    Point pointer {}; // where the pointer is
};

static Point key_travel(const KeyTrack& track)
{
    // The arrows' travel adds to the pointer's travel since pointer_start.
    return Point { track.keys.x + track.pointer.x - track.pointer_start.x,
        track.keys.y + track.pointer.y - track.pointer_start.y };
}

// The rectangle the travel gives. A travel past the screen's edge or the size limits is
// dropped from the arrows' share, so that the first step back moves the window at once.
static Rect key_target(KeyTrack& track, const WindowRecord& record)
{
    const Rect& origin = track.origin;
    Point travel = key_travel(track);
    Point taken = travel;
    Rect to = origin;
    if (track.kind == KeyTracking::move) {
        Point top_left = moved_to(record, Point { origin.left, origin.top }, travel);
        // Example: a travel of -200 across clamped to -164 adds 36 to keys, so the arrows' share
        // no longer runs past the edge.
        taken = Point { top_left.x - origin.left, top_left.y - origin.top };
        offset_rect(to, taken.x, taken.y);
    } else {
        to = sized_to(origin, track.edges, travel, track.limits);
        if (track.edges.left || track.edges.right)
            taken.x = track.edges.left ? to.left - origin.left : to.right - origin.right;
        if (track.edges.top || track.edges.bottom)
            taken.y = track.edges.top ? to.top - origin.top : to.bottom - origin.bottom;
    }
    track.keys.x += taken.x - travel.x;
    track.keys.y += taken.y - travel.y;
    return to;
}

static void key_step(KeyTrack& track)
{
    WindowRecord* record = wintree_find(track.window);
    if (!record)
        return;
    Rect to = key_target(track, *record);
    if (to == record->window_rect)
        return;
    uint32_t flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // A move keeps the size, so the rectangle's width and height are ignored.
    if (track.kind == KeyTracking::move)
        flags |= SWP_NOSIZE;
    set_window_pos(track.window, {}, to.left, to.top, to.width(), to.height(), flags);
}

static int32_t edges_hit(SizingEdges edges)
{
    // The result chooses the sizing cursor for the edges held so far.
    if (edges.top)
        return edges.left ? HTTOPLEFT : edges.right ? HTTOPRIGHT : HTTOP;
    if (edges.bottom)
        return edges.left ? HTBOTTOMLEFT : edges.right ? HTBOTTOMRIGHT : HTBOTTOM;
    return edges.left ? HTLEFT : edges.right ? HTRIGHT : HTNOWHERE;
}

// A size's arrow on an axis with no edge chosen yet chooses the edge it points to (the first
// arrow an edge, an arrow across it then a corner); the pointer's travel on that axis counts
// from then on. False when the axis has its edge already.
static bool choose_edge(KeyTrack& track, uint32_t vk)
{
    SizingEdges& edges = track.edges;
    bool across = vk == VK_LEFT || vk == VK_RIGHT;
    if (across ? (edges.left || edges.right) : (edges.top || edges.bottom))
        return false;
    edges.left = edges.left || vk == VK_LEFT;
    edges.right = edges.right || vk == VK_RIGHT;
    edges.top = edges.top || vk == VK_UP;
    edges.bottom = edges.bottom || vk == VK_DOWN;
    // The travel on this axis restarts from zero, so arrows or pointer motion before the edge was
    // chosen do not count.
    if (across) {
        track.keys.x = 0;
        track.pointer_start.x = track.pointer.x;
    } else {
        track.keys.y = 0;
        track.pointer_start.y = track.pointer.y;
    }
    set_cursor(cursor_for_hit(edges_hit(edges)));
    return true;
}

static Point arrow_step(uint32_t vk)
{
    switch (vk) {
    case VK_LEFT: return Point { -kKeyMoveStep, 0 };
    case VK_RIGHT: return Point { kKeyMoveStep, 0 };
    case VK_UP: return Point { 0, -kKeyMoveStep };
    case VK_DOWN: return Point { 0, kKeyMoveStep };
    default: return Point { 0, 0 };
    }
}

static KeyEnd on_track_key(KeyTrack& track, uint32_t vk)
{
    switch (vk) {
    case VK_RETURN: return KeyEnd::kept;
    case VK_ESCAPE: return KeyEnd::put_back;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: break;
    // Other keys are swallowed and never reach a window.
    default: return KeyEnd::going;
    }
    // The first arrow on a free axis only chooses the edge and does not move it: Left then Up
    // chooses the top-left corner, and another Left then moves the left edge by 8.
    if (track.kind == KeyTracking::size && choose_edge(track, vk))
        return KeyEnd::going;
    Point step = arrow_step(vk);
    track.keys.x += step.x;
    track.keys.y += step.y;
    key_step(track);
    return KeyEnd::going;
}

static bool is_mouse_message(uint32_t message)
{
    // The non-client button range counts too, so that pointer input in the frame is also kept from
    // windows.
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST)
        || (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

// The keys and the mouse are the loop's while it runs: the arrows and the pointer's travel
// move, a button's release keeps; everything else goes to its window.
static KeyEnd on_track_message(KeyTrack& track, const Msg& msg)
{
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: return on_track_key(track, uint32_t(msg.wparam));
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
    case WM_DEADCHAR:
    // Key releases and characters are swallowed so that they do not reach the focus window during
    // the loop.
    case WM_SYSDEADCHAR: return KeyEnd::going;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE:
        track.pointer = msg.pt;
        key_step(track);
        return KeyEnd::going;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_NCLBUTTONUP:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONUP: return KeyEnd::kept;
    default:
        // Mouse messages other than these are dropped; the rest, such as paint and timers, are
        // dispatched so that windows keep running.
        if (!is_mouse_message(msg.message))
            dispatch_message(msg);
        return KeyEnd::going;
    }
}

static void put_back(const KeyTrack& track)
{
    WindowRecord* record = wintree_find(track.window);
    // A window already back at its origin gets no set_window_pos.
    if (!record || record->window_rect == track.origin)
        return;
    const Rect& to = track.origin;
    set_window_pos(
        track.window, {}, to.left, to.top, to.width(), to.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// The loop of a move or size by the keys, between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE; it
// sleeps in the queue's wait between events. A close of the window or the quit request ends
// it as Esc does, and stays queued for the program (modal_loop_get_message); losing the
// capture ends it where the window is.
static void track_keys(WindowHandle window, KeyTracking kind)
{
    WindowRecord* record = wintree_find(window);
    // A hidden window is neither moved nor sized.
    if (!record || !is_window_visible(window))
        return;
    KeyTrack track;
    track.window = window;
    track.kind = kind;
    track.origin = record->window_rect;
    if (kind == KeyTracking::size)
        track.limits = winpos_min_max_info(window);
    // The pointer's start is read before the loop so that only later motion counts as travel.
    get_cursor_pos(track.pointer);
    track.pointer_start = track.pointer;
    set_capture(window);
    send_message(window, WM_ENTERSIZEMOVE, 0, 0);
    CursorHandle before = set_cursor(load_cursor({}, IDC_SIZEALL));
    KeyEnd end = KeyEnd::going;
    Msg msg;
    while (end == KeyEnd::going) {
        // Losing the capture or the window keeps the window where it is; a message that ends the
        // modal loop puts it back as Esc does.
        if (get_capture() != window || !is_window(window))
            end = KeyEnd::kept;
        else if (!modal_loop_get_message(msg, window))
            end = KeyEnd::put_back;
        else
            end = on_track_message(track, msg);
    }
    if (end == KeyEnd::put_back)
        put_back(track);
    // The cursor from before the loop is restored before the capture is released.
    set_cursor(before);
    if (get_capture() == window)
        release_capture();
    if (is_window(window))
        send_message(window, WM_EXITSIZEMOVE, 0, 0);
}

void nonclient_key_move(WindowHandle window)
{
    if (nonclient_can_move(window))
        track_keys(window, KeyTracking::move);
}

void nonclient_key_size(WindowHandle window)
{
    if (nonclient_can_size(window))
        track_keys(window, KeyTracking::size);
}

// A null painter leaves captions without text.
void nonclient_set_caption_text_painter(CaptionTextPainter painter)
{
    s_nonclient.caption_painter = painter;
}

CaptionTextPainter nonclient_caption_text_painter() { return s_nonclient.caption_painter; }

} // namespace plat
