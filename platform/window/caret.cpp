/*
 * Keeps the one caret of the program and draws it by inverting a block: a gray pattern, a bitmap,
 * or the plain destination. Since inverting twice restores the screen, the drawn flag must always
 * match what is on screen, and set_drawn inverts only when that state changes. The caret is
 * visible only when it has an owner, a hide count of zero and no paint in progress. The blink
 * timer on the owner window toggles it while it is visible. create_caret starts hidden, so a
 * show_caret is needed before it appears. caret_paint_begin and caret_paint_end take it off around
 * painting.
 */
#include "platform/window/caret.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/window/metrics.h"
#include "platform/window/timer.h"
#include "platform/window/window_data.h"

namespace plat {

// The blink timer lives on the owner window under an id no program picks.
constexpr uintptr_t kCaretTimerId = 0x7FFFCA7E;
constexpr uint32_t kDefaultBlinkMs = 530;

struct CaretState {
    WindowHandle window;
    GdiObject bitmap;
    Point position;
    Size size;
    // Nested hides; the caret can show only at zero.
    int hide_count = 0;
    // True while the block is inverted on screen.
    bool drawn = false;
    bool off_for_paint = false;
    uint32_t blink_ms = kDefaultBlinkMs;
};

static CaretState s_caret;

static void invert_block()
{
    DcHandle dc = get_dc(s_caret.window);
    Point at = s_caret.position;
    Size size = s_caret.size;
    // kGrayCaret inverts through the gray stock brush, a real bitmap is XOR-ed in from a memory
    // DC, and no bitmap inverts the destination.
    if (s_caret.bitmap == kGrayCaret) {
        GdiObject old = select_object(dc, get_stock_object(GRAY_BRUSH));
        pat_blt(dc, at.x, at.y, size.cx, size.cy, PATINVERT);
        select_object(dc, old);
    } else if (s_caret.bitmap) {
        DcHandle memory = create_compatible_dc(dc);
        GdiObject old = select_object(memory, s_caret.bitmap);
        bit_blt(dc, at.x, at.y, size.cx, size.cy, memory, 0, 0, SRCINVERT);
        select_object(memory, old);
        delete_dc(memory);
    } else {
        pat_blt(dc, at.x, at.y, size.cx, size.cy, DSTINVERT);
    }
    release_dc(s_caret.window, dc);
}

// The block goes on or off the screen; a window that does not show keeps it off.
static void set_drawn(bool on)
{
    // An invisible window keeps the block off; if it was drawn, it is still inverted once more to
    // take it off.
    if (on && !is_window_visible(s_caret.window))
        on = false;
    if (on == s_caret.drawn)
        return;
    invert_block();
    s_caret.drawn = on;
}

static bool is_visible_now()
{
    return s_caret.window && s_caret.hide_count == 0 && !s_caret.off_for_paint;
}

static void blink(WindowHandle, uint32_t, uintptr_t, uint32_t)
{
    // The owner is checked first, since the timer can fire after the window is gone.
    if (is_window(s_caret.window) && is_visible_now())
        set_drawn(!s_caret.drawn);
}

// Showing or moving the caret puts it on at once and starts the blink again from there.
static void restart_blink()
{
    set_drawn(is_visible_now());
    set_timer(s_caret.window, kCaretTimerId, s_caret.blink_ms, blink);
}

bool create_caret(WindowHandle window, GdiObject bitmap, int32_t width, int32_t height)
{
    if (!is_window(window))
        return false;
    destroy_caret();
    Size size { width > 0 ? width : get_system_metrics(SM_CXBORDER),
        height > 0 ? height : get_system_metrics(SM_CYBORDER) };
    BitmapInfo info;
    // A real bitmap overrides the requested size with its own dimensions.
    if (bitmap && bitmap != kGrayCaret && get_object(bitmap, info))
        size = Size { info.width, info.height };
    // The hide count starts at 1, so a new caret is hidden. The blink time carries over from the
    // previous caret.
    s_caret = CaretState { window, bitmap, Point {}, size, 1, false, false, s_caret.blink_ms };
    // The timer runs even while the caret is hidden; blink does nothing until the caret is
    // visible.
    set_timer(window, kCaretTimerId, s_caret.blink_ms, blink);
    return true;
}

bool destroy_caret()
{
    if (!s_caret.window)
        return false;
    // When the owner is already gone, nothing is erased and no timer is killed, but the state is
    // cleared anyway.
    if (is_window(s_caret.window)) {
        set_drawn(false);
        kill_timer(s_caret.window, kCaretTimerId);
    }
    uint32_t blink_ms = s_caret.blink_ms;
    s_caret = CaretState {};
    s_caret.blink_ms = blink_ms;
    return true;
}

static bool owns(WindowHandle window)
{
    // A null window matches whichever window owns the caret.
    return s_caret.window && is_window(s_caret.window) && (!window || window == s_caret.window);
}

bool hide_caret(WindowHandle window)
{
    if (!owns(window))
        return false;
    set_drawn(false);
    // Each hide counts, even when the caret is already hidden, so every hide needs its own show.
    s_caret.hide_count++;
    return true;
}

bool show_caret(WindowHandle window)
{
    if (!owns(window) || s_caret.hide_count == 0)
        return false;
    if (--s_caret.hide_count == 0)
        restart_blink();
    return true;
}

bool set_caret_pos(int32_t x, int32_t y)
{
    if (!owns({}))
        return false;
    Point to { x, y };
    // Moving to the same spot neither erases the caret nor restarts the blink.
    if (to == s_caret.position)
        return true;
    // The block is taken off at the old position first; otherwise the old block would stay on
    // screen after the move.
    set_drawn(false);
    s_caret.position = to;
    restart_blink();
    return true;
}

bool get_caret_pos(Point& out)
{
    if (!owns({}))
        return false;
    out = s_caret.position;
    return true;
}

uint32_t get_caret_blink_time() { return s_caret.blink_ms; }

bool set_caret_blink_time(uint32_t ms)
{
    // Values below USER_TIMER_MINIMUM are raised to it; a running blink timer is reset at the new
    // rate.
    s_caret.blink_ms = ms < USER_TIMER_MINIMUM ? USER_TIMER_MINIMUM : ms;
    if (owns({}))
        set_timer(s_caret.window, kCaretTimerId, s_caret.blink_ms, blink);
    return true;
}

void caret_paint_begin(WindowHandle window)
{
    // A null window is refused here even though owns accepts it, and a second begin before the end
    // is ignored.
    if (!owns(window) || !window || s_caret.off_for_paint)
        return;
    set_drawn(false);
    s_caret.off_for_paint = true;
}

void caret_paint_end(WindowHandle window)
{
    if (!owns(window) || !window || !s_caret.off_for_paint)
        return;
    s_caret.off_for_paint = false;
    set_drawn(is_visible_now());
}

bool caret_is_drawn() { return s_caret.drawn; }

// The screen and the timer are left as they are, and the blink time goes back to its default.
void caret_reset() { s_caret = CaretState {}; }

} // namespace plat
