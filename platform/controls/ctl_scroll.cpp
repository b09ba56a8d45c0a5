/*
 * Scroll bars of two kinds: the scroll bar control (SB_CTL), whose state lives in a table keyed by
 * its window, and the horizontal and vertical bars a window shows in its nonclient area through
 * WS_HSCROLL and WS_VSCROLL, whose state is created on first use. The public set and get functions
 * send SBM_ messages to a control and work on a window's state directly. layout turns a bar's
 * rectangle and state into arrow, track and thumb rectangles, which both drawing and hit testing
 * use. A press runs track, a loop of its own that holds the capture and sends WM_HSCROLL or
 * WM_VSCROLL codes to the owner until the button is released, always ending with SB_ENDSCROLL.
 */
#include "platform/controls/ctl_scroll.h"

#include "platform/controls/controls.h"
#include "platform/controls/ctl_draw.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"

#include <algorithm>
#include <vector>

namespace plat {

// The repeat of a held arrow or page press: a pause, then a steady beat.
constexpr uint32_t kFirstRepeatMs = 400;
// After the first timer tick, track re-arms the timer at this interval, so a held arrow gives one
// step, a 400 ms pause, then a step every 50 ms.
constexpr uint32_t kRepeatMs = 50;
// The timer is set on the bar's own window, and track only takes WM_TIMER messages with this id;
// that window's other timers are dispatched as usual.
constexpr uintptr_t kRepeatTimerId = 0x7FFF5C01;
// A proportional thumb never gets thinner than this, so it can still be taken.
constexpr int32_t kMinThumb = 8;

// "first" is the up or left end and "last" the down or right end; none means nothing is hit or
// pressed.
enum class Part { none, arrow_first, page_first, thumb, page_last, arrow_last };

// Drawing state of one bar; a window's bar starts with the range 0 to 100, a control's range is
// emptied in WM_CREATE.
struct ScrollState {
    int32_t min = 0;
    int32_t max = 100;
    // Zero means no page: the thumb is drawn square and max itself can be reached.
    uint32_t page = 0;
    int32_t pos = 0;
    uint32_t disabled_arrows = ESB_ENABLE_BOTH;
    bool dragging = false;
    // Valid only while dragging: the thumb is drawn here and get_scroll_info reports it, while pos
    // stays until the owner sets it.
    int32_t track_pos = 0;
    Part pressed = Part::none;
    bool focused = false;
};

struct WindowBars {
    WindowHandle window;
    ScrollState bars[2]; // SB_HORZ, SB_VERT
};

struct ScrollModuleState {
    std::vector<WindowBars> windows;
};

static ScrollModuleState s_scroll;
// State of each scroll bar control, created on WM_CREATE and removed on WM_NCDESTROY.
static ControlTable<ScrollState> s_controls { 0x5C8 };

// Which bar: a control (SB_CTL) or one of a window's own.
struct Bar {
    WindowHandle window;
    int kind = SB_CTL;
};

// Finds or adds the state of a window's bar, returning null for any other kind and for a window
// that no longer exists. Since adding may grow or prune the vector, a pointer from an earlier call
// can be left dangling, so callers look the state up again after anything that may add entries.
static ScrollState* window_state(WindowHandle window, int kind)
{
    if (kind != SB_HORZ && kind != SB_VERT)
        return nullptr;
    for (WindowBars& entry : s_scroll.windows) {
        if (entry.window == window)
            return &entry.bars[kind];
    }
    if (!is_window(window))
        return nullptr;
    // Entries of windows that are gone make room as new ones come.
    std::erase_if(
        s_scroll.windows, [](const WindowBars& entry) { return !is_window(entry.window); });
    s_scroll.windows.push_back(WindowBars { window, {} });
    return &s_scroll.windows.back().bars[kind];
}

// Null for a control without state, for example one already past WM_NCDESTROY.
static ScrollState* state_of(const Bar& bar)
{
    return bar.kind == SB_CTL ? s_controls.find(bar.window) : window_state(bar.window, bar.kind);
}

static uint32_t style_of(WindowHandle window)
{
    return uint32_t(get_window_long(window, GWL_STYLE));
}

// A window's bar in window coordinates, beside or below the client area.
static bool window_bar_rect(WindowHandle window, int kind, Rect& out)
{
    Rect window_rect;
    Rect client;
    Point origin { 0, 0 };
    if (!get_window_rect(window, window_rect) || !get_client_rect(window, client)
        || !client_to_screen(window, origin))
        return false;
    // The client origin in window coordinates; a window at screen (100,50) with its client area at
    // screen (104,72) gives left 4 and top 22, and the vertical bar then starts at 4 plus the
    // client width.
    int32_t left = origin.x - window_rect.left;
    int32_t top = origin.y - window_rect.top;
    uint32_t style = style_of(window);
    if (kind == SB_VERT && (style & WS_VSCROLL)) {
        out = Rect { left + client.width(), top,
            left + client.width() + get_system_metrics(SM_CXVSCROLL), top + client.height() };
        return true;
    }
    if (kind == SB_HORZ && (style & WS_HSCROLL)) {
        out = Rect { left, top + client.height(), left + client.width(),
            top + client.height() + get_system_metrics(SM_CYHSCROLL) };
        return true;
    }
    // No style bit, no bar: nothing is drawn or hit there.
    return false;
}

// A control's bar fills its client area and takes its direction from SBS_VERT; a window's bar has
// its direction from its kind.
static bool geometry_of(const Bar& bar, Rect& rect, bool& vertical)
{
    if (bar.kind == SB_CTL) {
        vertical = (style_of(bar.window) & SBS_VERT) != 0;
        return get_client_rect(bar.window, rect);
    }
    vertical = bar.kind == SB_VERT;
    return window_bar_rect(bar.window, bar.kind, rect);
}

// The last position the top of a page can take: max minus one less than the page. Min 0, max 99
// and page 10 give 90; page 0 gives 99. It never falls below min, and 64 bits keep extreme ranges
// from overflowing.
static int32_t max_position(const ScrollState& s)
{
    int64_t top = int64_t(s.max) - std::max<int64_t>(int64_t(s.page) - 1, 0);
    return int32_t(std::max<int64_t>(top, s.min));
}

// False when the whole range fits in one page, such as min 0, max 9 and page 10, which give a last
// position of 0.
static bool can_scroll(const ScrollState& s) { return max_position(s) > s.min; }

struct Parts {
    Rect arrow_first, arrow_last, track, thumb;
    bool has_thumb = false;
};

// A span along the bar as a rectangle.
static Rect span(const Rect& rect, bool vertical, int32_t from, int32_t to)
{
    return vertical ? Rect { rect.left, rect.top + from, rect.right, rect.top + to }
                    : Rect { rect.left + from, rect.top, rect.left + to, rect.bottom };
}

// Arrows are squares of the bar's thickness, but at most half its length, so short bars share
// their length between the two. A vertical bar 16 wide and 100 tall gives arrows of 16 and a track
// of 68. With page 10 over 100 positions the thumb would be 68*10/100 = 6, raised to kMinThumb 8;
// without a page it is 16.
static Parts layout(const Rect& rect, bool vertical, const ScrollState& s)
{
    Parts parts;
    int32_t length = vertical ? rect.height() : rect.width();
    int32_t thickness = vertical ? rect.width() : rect.height();
    int32_t arrow = std::max(0, std::min(thickness, length / 2));
    parts.arrow_first = span(rect, vertical, 0, arrow);
    parts.arrow_last = span(rect, vertical, length - arrow, length);
    parts.track = span(rect, vertical, arrow, length - arrow);
    int32_t track = length - 2 * arrow;
    // Without a scrollable range or a track there is no thumb, and the track takes no clicks.
    if (!can_scroll(s) || track <= 0)
        return parts;
    int64_t range = int64_t(s.max) - s.min + 1;
    int32_t thumb = s.page ? int32_t(std::max<int64_t>(kMinThumb, int64_t(track) * s.page / range))
                           : std::min(thickness, track);
    if (thumb > track || track < kMinThumb)
        return parts;
    int32_t pos = s.dragging ? s.track_pos : s.pos;
    // The divisor is not zero, since can_scroll checked that the last position is above min. With
    // pos 45 and last position 90, the 60 free pixels give 60*45/90 = 30, so the thumb starts at
    // 16+30 = 46.
    int64_t offset
        = int64_t(track - thumb) * (int64_t(pos) - s.min) / (int64_t(max_position(s)) - s.min);
    int32_t start = arrow + int32_t(std::clamp<int64_t>(offset, 0, track - thumb));
    parts.thumb = span(rect, vertical, start, start + thumb);
    parts.has_thumb = true;
    return parts;
}

// The arrows are tested first; a track without a thumb reports none, and a click in the track
// falls on the page side the thumb is not on.
static Part hit(const Parts& parts, bool vertical, Point p)
{
    if (pt_in_rect(parts.arrow_first, p))
        return Part::arrow_first;
    if (pt_in_rect(parts.arrow_last, p))
        return Part::arrow_last;
    if (!parts.has_thumb || !pt_in_rect(parts.track, p))
        return Part::none;
    if (pt_in_rect(parts.thumb, p))
        return Part::thumb;
    int32_t at = vertical ? p.y : p.x;
    int32_t thumb_start = vertical ? parts.thumb.top : parts.thumb.left;
    return at < thumb_start ? Part::page_first : Part::page_last;
}

// Fills the track with an 8-by-8 monochrome pattern brush, whose set bits take the text color and
// clear bits the background color; both colors are set for the fill and then restored.
static void fill_track(DcHandle dc, const Rect& rect)
{
    static const uint8_t kDither[16]
        = { 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0, 0xAA, 0, 0x55, 0 };
    GdiObject pattern = create_bitmap(8, 8, 1, 1, kDither, sizeof kDither);
    GdiObject brush = create_pattern_brush(pattern);
    delete_object(pattern);
    uint32_t old_text = set_text_color(dc, get_sys_color(COLOR_BTNFACE));
    uint32_t old_back = set_bk_color(dc, get_sys_color(COLOR_BTNHIGHLIGHT));
    fill_rect(dc, rect, brush);
    set_text_color(dc, old_text);
    set_bk_color(dc, old_back);
    delete_object(brush);
}

// Arrows are drawn inactive when the window is disabled, the range cannot scroll or its ESB bit is
// set; the thumb and a pressed page area are drawn only for an enabled bar with a thumb.
static void draw_bar(
    DcHandle dc, const Rect& rect, bool vertical, const ScrollState& s, bool enabled)
{
    Parts parts = layout(rect, vertical, s);
    bool active = enabled && can_scroll(s);
    uint32_t first = (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT)
        | (s.pressed == Part::arrow_first ? DFCS_PUSHED : 0u)
        | (!active || (s.disabled_arrows & ESB_DISABLE_LTUP) ? DFCS_INACTIVE : 0u);
    uint32_t last = (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT)
        | (s.pressed == Part::arrow_last ? DFCS_PUSHED : 0u)
        | (!active || (s.disabled_arrows & ESB_DISABLE_RTDN) ? DFCS_INACTIVE : 0u);
    draw_frame_control(dc, parts.arrow_first, DFC_SCROLL, first);
    draw_frame_control(dc, parts.arrow_last, DFC_SCROLL, last);
    fill_track(dc, parts.track);
    if (!parts.has_thumb || !enabled)
        return;
    // The pressed page area runs from the track's end to the near edge of the thumb and is
    // darkened while held.
    if (s.pressed == Part::page_first || s.pressed == Part::page_last) {
        Rect pressed = parts.track;
        if (s.pressed == Part::page_first)
            (vertical ? pressed.bottom : pressed.right)
                = vertical ? parts.thumb.top : parts.thumb.left;
        else
            (vertical ? pressed.top : pressed.left)
                = vertical ? parts.thumb.bottom : parts.thumb.right;
        ctl_draw_fill(dc, pressed, COLOR_3DDKSHADOW);
    }
    Rect thumb = parts.thumb;
    draw_edge(dc, thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
    if (s.focused) {
        inflate_rect(thumb, -1, -1);
        draw_focus_rect(dc, thumb);
    }
}

// Draws at once through a device context instead of invalidating, so a press shows while track's
// loop runs; a control draws in its client DC, a window's bar in its window DC, as it lies outside
// the client area.
static void repaint(const Bar& bar)
{
    ScrollState* found = state_of(bar);
    Rect rect;
    bool vertical = false;
    if (!found || !is_window_visible(bar.window) || !geometry_of(bar, rect, vertical))
        return;
    ScrollState s = *found;
    DcHandle dc = bar.kind == SB_CTL ? get_dc(bar.window) : get_window_dc(bar.window);
    draw_bar(dc, rect, vertical, s, is_window_enabled(bar.window));
    release_dc(bar.window, dc);
}

// After both bars, the square where they meet, in the vertical bar's columns and the horizontal
// bar's rows, is filled with the button face color.
void scrollbar_paint_nonclient(WindowHandle window)
{
    uint32_t style = style_of(window);
    if (style & WS_VSCROLL)
        repaint(Bar { window, SB_VERT });
    if (style & WS_HSCROLL)
        repaint(Bar { window, SB_HORZ });
    Rect vertical;
    Rect horizontal;
    if (window_bar_rect(window, SB_VERT, vertical)
        && window_bar_rect(window, SB_HORZ, horizontal)) {
        DcHandle dc = get_window_dc(window);
        ctl_draw_fill(dc, Rect { vertical.left, horizontal.top, vertical.right, horizontal.bottom },
            COLOR_BTNFACE);
        release_dc(window, dc);
    }
}

// A page is cut to the number of positions, and pos is kept between min and the last page
// position: min 0, max 9 and page 50 make page 10 and pos 0.
static void keep_in_range(ScrollState& s)
{
    // The widest range has 2^32 positions, one more than 32 bits count.
    int64_t span = int64_t(s.max) - s.min + 1;
    s.page = uint32_t(std::min<int64_t>(s.page, span));
    s.pos = std::clamp(s.pos, s.min, max_position(s));
}

// Only the fields in mask are taken; a max below min becomes min, leaving a range of one position.
// Returns pos after clamping.
static int32_t apply_info(ScrollState& s, const ScrollInfo& info)
{
    if (info.mask & SIF_RANGE) {
        s.min = info.min;
        s.max = std::max(info.min, info.max);
    }
    if (info.mask & SIF_PAGE)
        s.page = info.page;
    if (info.mask & SIF_POS)
        s.pos = info.pos;
    keep_in_range(s);
    return s.pos;
}

// Sets a window bar's state and shows or hides the bar only when range or page change, unless
// SIF_DISABLENOSCROLL keeps it; a position alone never changes visibility. Returns the clamped
// position, or 0 when the bar has no state.
int32_t set_scroll_info(WindowHandle window, int bar, const ScrollInfo& info, bool redraw)
{
    if (bar == SB_CTL)
        return int32_t(
            send_message(window, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LParam>(&info)));
    ScrollState* s = window_state(window, bar);
    if (!s)
        return 0;
    int32_t pos = apply_info(*s, info);
    // A window's bar is there while its range scrolls, unless asked to stay disabled.
    bool scrolls = can_scroll(*s);
    if (!(info.mask & SIF_DISABLENOSCROLL) && (info.mask & (SIF_RANGE | SIF_PAGE)))
        show_scroll_bar(window, bar, scrolls);
    if (redraw)
        repaint(Bar { window, bar });
    return pos;
}

// The mask is not read: every field is filled, with track_pos giving the drag position while
// dragging and pos otherwise.
bool get_scroll_info(WindowHandle window, int bar, ScrollInfo& info)
{
    if (bar == SB_CTL)
        return send_message(window, SBM_GETSCROLLINFO, 0, reinterpret_cast<LParam>(&info)) != 0;
    ScrollState* s = window_state(window, bar);
    if (!s)
        return false;
    info.min = s->min;
    info.max = s->max;
    info.page = s->page;
    info.pos = s->pos;
    info.track_pos = s->dragging ? s->track_pos : s->pos;
    return true;
}

int32_t set_scroll_pos(WindowHandle window, int bar, int32_t pos, bool redraw)
{
    // Read before setting, so the previous position is returned.
    int32_t old = get_scroll_pos(window, bar);
    ScrollInfo info;
    info.mask = SIF_POS;
    info.pos = pos;
    set_scroll_info(window, bar, info, redraw);
    return old;
}

int32_t get_scroll_pos(WindowHandle window, int bar)
{
    ScrollInfo info;
    return get_scroll_info(window, bar, info) ? info.pos : 0;
}

bool set_scroll_range(WindowHandle window, int bar, int32_t min, int32_t max, bool redraw)
{
    ScrollInfo info;
    info.mask = SIF_RANGE;
    info.min = min;
    info.max = max;
    set_scroll_info(window, bar, info, redraw);
    // Reports only that the window exists, not whether the range was taken.
    return is_window(window);
}

bool get_scroll_range(WindowHandle window, int bar, int32_t* min, int32_t* max)
{
    ScrollInfo info;
    if (!get_scroll_info(window, bar, info))
        return false;
    if (min)
        *min = info.min;
    if (max)
        *max = info.max;
    return true;
}

// Any bar value other than SB_VERT or SB_HORZ changes both bits; SWP_FRAMECHANGED makes the frame
// be computed again, so the client area grows or shrinks by the bar.
bool show_scroll_bar(WindowHandle window, int bar, bool show)
{
    if (!is_window(window))
        return false;
    if (bar == SB_CTL)
        return show_window(window, show ? SW_SHOW : SW_HIDE) || true;
    uint32_t bits = bar == SB_VERT ? WS_VSCROLL
        : bar == SB_HORZ           ? WS_HSCROLL
                                   : WS_VSCROLL | WS_HSCROLL;
    uint32_t style = style_of(window);
    uint32_t wanted = show ? style | bits : style & ~bits;
    if (wanted == style)
        return true;
    set_window_long(window, GWL_STYLE, int32_t(wanted));
    set_window_pos(window, {}, 0, 0, 0, 0,
        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return true;
}

// Only the ESB_DISABLE bits are kept; the bar is redrawn even when nothing changed.
bool enable_scroll_bar(WindowHandle window, int bar, uint32_t arrows)
{
    if (bar == SB_CTL)
        return send_message(window, SBM_ENABLE_ARROWS, arrows, 0) != 0;
    ScrollState* s = window_state(window, bar);
    if (!s)
        return false;
    s->disabled_arrows = arrows & ESB_DISABLE_BOTH;
    repaint(Bar { window, bar });
    return true;
}

// A control tells its parent, passing its own id as lparam, and says nothing without a parent; a
// window's bar tells the window itself with lparam 0. Only thumb codes carry a real position; the
// others pass 0.
static void notify(const Bar& bar, uint32_t code, int32_t pos)
{
    bool vertical
        = bar.kind == SB_VERT || (bar.kind == SB_CTL && (style_of(bar.window) & SBS_VERT));
    uint32_t message = vertical ? WM_VSCROLL : WM_HSCROLL;
    WParam wparam = make_wparam(code, uint32_t(pos));
    if (bar.kind == SB_CTL) {
        if (WindowHandle parent = get_parent(bar.window))
            send_message(parent, message, wparam, LParam(bar.window.id));
        return;
    }
    send_message(bar.window, message, wparam, 0);
}

// track calls this only for arrow and page parts, so the default stands for page_last.
static uint32_t code_of(Part part)
{
    switch (part) {
    case Part::arrow_first: return SB_LINEUP;
    case Part::arrow_last: return SB_LINEDOWN;
    case Part::page_first: return SB_PAGEUP;
    default: return SB_PAGEDOWN;
    }
}

// Where the bar's pixels are for a screen point: client coordinates of a control, window
// coordinates for a window's own bars.
static Point bar_point(const Bar& bar, Point screen)
{
    if (bar.kind == SB_CTL) {
        screen_to_client(bar.window, screen);
        return screen;
    }
    Rect window_rect;
    get_window_rect(bar.window, window_rect);
    return Point { screen.x - window_rect.left, screen.y - window_rect.top };
}

static Part part_at(const Bar& bar, Point screen)
{
    ScrollState* s = state_of(bar);
    Rect rect;
    bool vertical = false;
    if (!s || !geometry_of(bar, rect, vertical))
        return Part::none;
    return hit(layout(rect, vertical, *s), vertical, bar_point(bar, screen));
}

// Repaints only when the pressed part changes, so mouse moves over the same part cost no drawing.
static void set_pressed(const Bar& bar, Part part)
{
    ScrollState* s = state_of(bar);
    if (s && s->pressed != part) {
        s->pressed = part;
        repaint(bar);
    }
}

// The position the thumb's leading edge at the pointer gives, along the track.
static int32_t drag_position(const Bar& bar, Point screen, int32_t grab_offset)
{
    ScrollState* s = state_of(bar);
    Rect rect;
    bool vertical = false;
    if (!s || !geometry_of(bar, rect, vertical))
        return 0;
    Parts parts = layout(rect, vertical, *s);
    Point p = bar_point(bar, screen);
    int32_t thumb = vertical ? parts.thumb.height() : parts.thumb.width();
    int32_t track_start = vertical ? parts.track.top : parts.track.left;
    int32_t free = (vertical ? parts.track.height() : parts.track.width()) - thumb;
    if (free <= 0)
        return s->pos;
    int32_t at = std::clamp((vertical ? p.y : p.x) - grab_offset - track_start, 0, free);
    // In 64 bits: a range may span more positions than an int32_t holds.
    int64_t offset = (int64_t(at) * (int64_t(max_position(*s)) - s->min) + free / 2) / free;
    return int32_t(std::clamp<int64_t>(int64_t(s->min) + offset, s->min, max_position(*s)));
}

// Where in the thumb the pointer took it, so dragging does not make the thumb jump to the pointer.
static int32_t grab_offset_of(const Bar& bar, Point screen)
{
    ScrollState* s = state_of(bar);
    Rect rect;
    bool vertical = false;
    if (!s || !geometry_of(bar, rect, vertical))
        return 0;
    Parts parts = layout(rect, vertical, *s);
    Point p = bar_point(bar, screen);
    return vertical ? p.y - parts.thumb.top : p.x - parts.thumb.left;
}

// Skips a repeated position so moves within one position send no SB_THUMBTRACK; only track_pos
// moves, and pos is left for the owner to set.
static void drag_thumb(const Bar& bar, int32_t position)
{
    ScrollState* s = state_of(bar);
    if (!s || (s->dragging && s->track_pos == position))
        return;
    s->dragging = true;
    s->track_pos = position;
    repaint(bar);
    notify(bar, SB_THUMBTRACK, position);
}

static bool is_mouse(uint32_t message)
{
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

// The press is followed in a loop of its own, as Win32's scroll bars do: mouse messages and
// the repeat timer are the tracker's, everything else is dispatched as usual.
static void track(const Bar& bar, Point screen)
{
    Part part = part_at(bar, screen);
    if (part == Part::none)
        return;
    int32_t grab = part == Part::thumb ? grab_offset_of(bar, screen) : 0;
    set_capture(bar.window);
    if (part == Part::thumb) {
        if (ScrollState* s = state_of(bar))
            drag_thumb(bar, s->pos);
    } else {
        set_pressed(bar, part);
        notify(bar, code_of(part), 0);
        set_timer(bar.window, kRepeatTimerId, kFirstRepeatMs, nullptr);
    }
    Msg msg;
    // The loop ends when the capture goes elsewhere, the bar's state is gone, a message fails or
    // the button comes up.
    while (get_capture() == bar.window && state_of(bar)) {
        int got = get_message(msg);
        if (got <= 0) {
            // get_message returning 0 took a WM_QUIT, which is posted again with its exit code so
            // the outer loop still ends.
            if (got == 0)
                post_quit_message(int(msg.wparam));
            break;
        }
        if (msg.message == WM_TIMER && msg.hwnd == bar.window && msg.wparam == kRepeatTimerId) {
            // The first tick re-arms the timer at the shorter beat; a step is sent only while the
            // pointer is still over the pressed part.
            set_timer(bar.window, kRepeatTimerId, kRepeatMs, nullptr);
            Point at;
            get_cursor_pos(at);
            if (part_at(bar, at) == part)
                notify(bar, code_of(part), 0);
            continue;
        }
        // Everything but mouse messages is dispatched, so painting and the owner's other messages
        // go on during the press.
        if (!is_mouse(msg.message)) {
            translate_message(msg);
            dispatch_message(msg);
            continue;
        }
        // The thumb follows each mouse message; an arrow or page shows pressed only while the
        // pointer stays over it.
        if (part == Part::thumb)
            drag_thumb(bar, drag_position(bar, msg.pt, grab));
        else
            set_pressed(bar, part_at(bar, msg.pt) == part ? part : Part::none);
        if (msg.message == WM_LBUTTONUP)
            break;
    }
    kill_timer(bar.window, kRepeatTimerId);
    if (get_capture() == bar.window)
        release_capture();
    // Looked up again because the owner, during the notifications, may have destroyed the bar or
    // added entries that moved it.
    ScrollState* s = state_of(bar);
    if (s && part == Part::thumb && s->dragging) {
        int32_t final_pos = s->track_pos;
        notify(bar, SB_THUMBPOSITION, final_pos);
        if ((s = state_of(bar)))
            s->dragging = false;
    }
    set_pressed(bar, Part::none);
    repaint(bar);
    notify(bar, SB_ENDSCROLL, 0);
}

// Only the two scroll bar hit codes start tracking; any other is ignored.
void scrollbar_track_nonclient(WindowHandle window, int32_t hit_code, Point screen)
{
    if (hit_code == HTVSCROLL || hit_code == HTHSCROLL)
        track(Bar { window, hit_code == HTVSCROLL ? SB_VERT : SB_HORZ }, screen);
}

static LResult on_paint(WindowHandle window)
{
    PaintStruct ps;
    DcHandle dc = begin_paint(window, ps);
    ScrollState* found = s_controls.find(window);
    Rect rect;
    get_client_rect(window, rect);
    // Without state the paint still validates the area and draws nothing.
    if (found) {
        ScrollState s = *found;
        controls_color_brush(window, dc, WM_CTLCOLORSCROLLBAR);
        draw_bar(dc, rect, (style_of(window) & SBS_VERT) != 0, s, is_window_enabled(window));
    }
    end_paint(window, ps);
    return 0;
}

// UINT32_MAX marks a key that does not scroll; Up and Left, Down and Right share codes.
static uint32_t key_code(uint32_t vk)
{
    switch (vk) {
    case VK_UP:
    case VK_LEFT: return SB_LINEUP;
    case VK_DOWN:
    case VK_RIGHT: return SB_LINEDOWN;
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_HOME: return SB_TOP;
    case VK_END: return SB_BOTTOM;
    default: return UINT32_MAX;
    }
}

// A key down sends its code and a key up sends SB_ENDSCROLL; the position is not changed here, the
// owner does that in reply.
static LResult on_key(WindowHandle window, uint32_t message, WParam wparam)
{
    uint32_t code = key_code(uint32_t(wparam));
    if (code == UINT32_MAX)
        return 0;
    notify(Bar { window, SB_CTL }, message == WM_KEYDOWN ? code : SB_ENDSCROLL, 0);
    return 0;
}

static LResult on_control_message(
    WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    ScrollState* s = s_controls.find(window);
    if (!s)
        return 0;
    switch (message) {
    // Returns the old position; a nonzero lparam redraws.
    case SBM_SETPOS: {
        int32_t old = s->pos;
        s->pos = int32_t(wparam);
        keep_in_range(*s);
        if (lparam)
            repaint(Bar { window, SB_CTL });
        return old;
    }
    case SBM_GETPOS: return s->pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
        // wparam holds min and lparam max, and a max below min becomes min.
        s->min = int32_t(wparam);
        s->max = std::max(s->min, int32_t(lparam));
        keep_in_range(*s);
        if (message == SBM_SETRANGEREDRAW)
            repaint(Bar { window, SB_CTL });
        return s->pos;
    case SBM_GETRANGE:
        // Either pointer may be null, and its value is then skipped.
        if (auto* min = reinterpret_cast<int32_t*>(wparam))
            *min = s->min;
        if (auto* max = reinterpret_cast<int32_t*>(lparam))
            *max = s->max;
        return 0;
    case SBM_ENABLE_ARROWS:
        s->disabled_arrows = uint32_t(wparam) & ESB_DISABLE_BOTH;
        repaint(Bar { window, SB_CTL });
        return 1;
    case SBM_SETSCROLLINFO: {
        auto* info = reinterpret_cast<const ScrollInfo*>(lparam);
        int32_t pos = info ? apply_info(*s, *info) : s->pos;
        if (wparam)
            repaint(Bar { window, SB_CTL });
        return pos;
    }
    // scrollbar_proc routes only the eight SBM_ messages here, so only SBM_GETSCROLLINFO reaches
    // this case.
    default: { // SBM_GETSCROLLINFO
        auto* info = reinterpret_cast<ScrollInfo*>(lparam);
        if (!info)
            return 0;
        info->min = s->min;
        info->max = s->max;
        info->page = s->page;
        info->pos = s->pos;
        info->track_pos = s->dragging ? s->track_pos : s->pos;
        return 1;
    }
    }
}

// Repaints even without state; the focused flag makes draw_bar draw a focus rectangle inside the
// thumb.
static LResult on_focus(WindowHandle window, bool gained)
{
    if (ScrollState* s = s_controls.find(window))
        s->focused = gained;
    repaint(Bar { window, SB_CTL });
    return 0;
}

// Window procedure of the scroll bar control; creation fails with -1 when no state can be made.
LResult scrollbar_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_CREATE: {
        ScrollState* s = s_controls.create(window);
        if (!s)
            return -1;
        s->max = 0; // a control's range starts empty
        return 0;
    }
    case WM_NCDESTROY:
        s_controls.remove(window);
        return def_window_proc(window, message, wparam, lparam);
    case WM_PAINT: return on_paint(window);
    // draw_bar covers the whole client rectangle with arrows and track, so no separate erase is
    // done.
    case WM_ERASEBKGND: return 1;
    // Redrawn without erasing, so the arrows and thumb reflect the new enabled state.
    case WM_ENABLE: invalidate_rect(window, nullptr, false); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_SETFOCUS: return on_focus(window, true);
    case WM_KILLFOCUS: return on_focus(window, false);
    case WM_KEYDOWN:
    case WM_KEYUP: return on_key(window, message, wparam);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Only a bar with WS_TABSTOP takes the focus on a click.
        if ((style_of(window) & WS_TABSTOP) && get_focus() != window)
            set_focus(window);
        // The click comes in client coordinates; track works in screen points like a window's bar.
        Point screen { get_x_lparam(lparam), get_y_lparam(lparam) };
        client_to_screen(window, screen);
        track(Bar { window, SB_CTL }, screen);
        return 0;
    }
    case SBM_SETPOS:
    case SBM_GETPOS:
    case SBM_SETRANGE:
    case SBM_GETRANGE:
    case SBM_ENABLE_ARROWS:
    case SBM_SETRANGEREDRAW:
    case SBM_SETSCROLLINFO:
    case SBM_GETSCROLLINFO: return on_control_message(window, message, wparam, lparam);
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

// Forgets every window's bars and every control's state.
void scrollbar_reset()
{
    s_scroll = ScrollModuleState {};
    s_controls.clear();
}

} // namespace plat
