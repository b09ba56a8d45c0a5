/*
 * Keeps each window's update region and the flags beside it, and runs the paint cycle on them.
 * Invalidation clips a rectangle to the client area, adds it to the window's update list, and
 * carries it down to children in their own coordinates unless WS_CLIPCHILDREN stops it; validation
 * removes rectangles the same way. paint_next_message picks a window to receive WM_PAINT.
 * begin_paint takes over that window's region, sends WM_NCPAINT and WM_ERASEBKGND as needed and
 * opens a DC clipped to the region, and end_paint closes it. paint_before_dispatch and
 * paint_after_dispatch bracket each WM_PAINT through paint_started, and the shared s_paint flag
 * spares an idle queue the tree walk.
 */
#include "platform/window/paint.h"

#include "platform/gdi/dc.h"
#include "platform/kernel/error.h"
#include "platform/window/caret.h"
#include "platform/window/message.h"
#include "platform/window/styles.h"
#include "platform/window/wintree.h"

namespace plat {

struct PaintState {
    // Set by every invalidation, cleared when a search finds nothing to paint, so that an idle
    // queue does not walk the window tree at every peek.
    bool maybe_pending = false;
};

// One flag for the whole process; paint_reset puts it back to its default.
static PaintState s_paint;

// Update regions are kept in client coordinates, so the client rectangle is moved to 0,0: a
// client_rect of (10,30)-(110,80) gives (0,0)-(100,50).
static Rect client_area(const WindowRecord& window)
{
    return Rect { 0, 0, window.client_rect.width(), window.client_rect.height() };
}

// Whether a change reaches the children too (it does unless a window has WS_CLIPCHILDREN).
enum class Children { included, excluded };

// Declared ahead because invalidate_tree and invalidate_children call each other.
static void invalidate_tree(WindowRecord& window, const Rect& rect, bool erase, Children children);

// The part of a parent's client rectangle that falls on a child, in the child's coordinates.
static void invalidate_children(WindowRecord& window, const Rect& rect, bool erase)
{
    for (WindowHandle handle : window.children) {
        WindowRecord* child = wintree_find(handle);
        Rect part;
        // rect is in the parent's client coordinates and is compared with the child's window_rect
        // as it stands. A child that has no record, or that the rectangle misses, is skipped.
        if (!child || !intersect_rect(part, rect, child->window_rect))
            continue;
        // A window rectangle that differs from the client rectangle means the child has a frame,
        // and that frame may lie under the invalidated part, so WM_NCPAINT is requested for it.
        if (!(child->window_rect == child->client_rect))
            child->frame_pending = true;
        // Shift into the child's client coordinates: with client_rect.left 20 and top 10, a part
        // at (25,15)-(40,30) becomes (5,5)-(20,20), which invalidate_tree then clips to the
        // child's client area.
        offset_rect(part, -child->client_rect.left, -child->client_rect.top);
        invalidate_tree(*child, part, erase, Children::included);
    }
}

// Only the part inside the client area joins the update region and raises the flags. The children
// still receive the unclipped rect, and each cuts it to its own rectangle.
static void invalidate_tree(WindowRecord& window, const Rect& rect, bool erase, Children children)
{
    Rect part;
    if (intersect_rect(part, rect, client_area(window))) {
        rects_add(window.update, part);
        // erase only ever sets the flag here, so a later invalidation without erase does not
        // cancel an earlier request.
        if (erase)
            window.erase_pending = true;
        s_paint.maybe_pending = true;
    }
    if (children == Children::included && !(window.style & WS_CLIPCHILDREN))
        invalidate_children(window, rect, erase);
}

static void validate_tree(WindowRecord& window, const Rect* rect, Children children)
{
    // A null rect empties the whole region.
    if (rect)
        rects_subtract(window.update, *rect);
    else
        window.update.clear();
    if (window.update.empty()) {
        window.erase_pending = false;
        window.internal_paint = false;
    }
    // paint_started is set even when nothing was removed, so validating inside WM_PAINT counts as
    // handling it for paint_after_dispatch.
    window.paint_started = true;
    if (children == Children::excluded)
        return;
    for (WindowHandle handle : window.children) {
        WindowRecord* child = wintree_find(handle);
        if (!child)
            continue;
        // Without a rect every descendant is emptied whole; Children::included is passed down, so
        // any WS_CLIPCHILDREN lower in the tree does not stop it.
        if (!rect) {
            validate_tree(*child, nullptr, Children::included);
            continue;
        }
        Rect part = *rect;
        offset_rect(part, -child->client_rect.left, -child->client_rect.top);
        validate_tree(*child, &part, Children::included);
    }
}

bool invalidate_rect(WindowHandle window, const Rect* rect, bool erase)
{
    if (!window) {
        for (WindowHandle top : wintree_top_levels())
            invalidate_rect(top, nullptr, erase);
        return true;
    }
    WindowRecord* record = wintree_find(window);
    if (!record) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // An explicit rect is clamped first. With a null rect on a 100x50 client, (0,0)-(100,50) is
    // added.
    invalidate_tree(
        *record, rect ? rect_clamp(*rect) : client_area(*record), erase, Children::included);
    return true;
}

bool validate_rect(WindowHandle window, const Rect* rect)
{
    WindowRecord* record = wintree_find(window);
    if (!record) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // area is read only when rect is given; Rect {} just fills the variable.
    Rect area = rect ? rect_clamp(*rect) : Rect {};
    // WS_CLIPCHILDREN on this window leaves its children's regions untouched, the same rule
    // invalidation follows.
    validate_tree(*record, rect ? &area : nullptr,
        (record->style & WS_CLIPCHILDREN) ? Children::excluded : Children::included);
    return true;
}

bool get_update_rects(WindowHandle window, RectList& out)
{
    WindowRecord* record = wintree_find(window);
    // out is cleared before the lookup, so it is empty both for a missing window and for an empty
    // region, and no last error is set.
    out.clear();
    if (!record)
        return false;
    out = record->update;
    return !out.empty();
}

// WM_ERASEBKGND over the update region; an answer of 0 leaves the erasing to the program.
static void erase_now(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record || !record->erase_pending)
        return;
    // A copy of the region clips the DC, which leaves record->update in place for the later
    // WM_PAINT.
    RectList region = record->update;
    // Cleared before the message is sent, so a handler that asks again does not trigger a second
    // erase.
    record->erase_pending = false;
    DcHandle dc = dc_open(window, DcArea::client, &region);
    LResult erased = send_message(window, WM_ERASEBKGND, WParam(dc.id), 0);
    dc_close(dc);
    // Looked up again because the handler may have destroyed the window.
    record = wintree_find(window);
    if (record)
        record->erase_refused = erased == 0;
}

static void frame_now(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record || !record->frame_pending)
        return;
    // The request is cleared even for a window without a frame, which gets no WM_NCPAINT.
    record->frame_pending = false;
    if (!(record->window_rect == record->client_rect))
        send_message(window, WM_NCPAINT, 1, 0);
}

bool get_update_rect(WindowHandle window, Rect* rect, bool erase)
{
    WindowRecord* record = wintree_find(window);
    if (!record) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Taken before any erase, so the bounds describe the region as it stood; an empty region gives
    // an empty rect and false.
    Rect bounds = rects_bounds(record->update);
    if (rect)
        *rect = bounds;
    if (erase)
        erase_now(window);
    return !is_rect_empty(bounds);
}

DcHandle begin_paint(WindowHandle window, PaintStruct& paint)
{
    // Reset first so that a failed call leaves hdc empty.
    paint = PaintStruct {};
    if (!wintree_find(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return {};
    }
    // frame_now and caret_paint_begin can send messages that change or destroy the window, which
    // is why the record is read only after them and looked up a second time.
    frame_now(window);
    caret_paint_begin(window);
    WindowRecord* record = wintree_find(window);
    if (!record)
        return {};
    RectList region;
    // Swapping moves the whole region out, validating the window at once; an invalidation made
    // while painting starts a fresh region.
    region.swap(record->update);
    bool erase = record->erase_pending;
    // True when an earlier erase_now got 0, even if no erase is pending now.
    paint.erase = record->erase_refused;
    record->erase_pending = false;
    record->erase_refused = false;
    record->internal_paint = false;
    record->paint_started = true;
    paint.paint = rects_bounds(region);
    paint.hdc = dc_open(window, DcArea::client, &region);
    // A window invalidated with erase whose handler answers 0 gets paint.erase set to true.
    if (erase && send_message(window, WM_ERASEBKGND, WParam(paint.hdc.id), 0) == 0)
        paint.erase = true;
    return paint.hdc;
}

bool end_paint(WindowHandle window, const PaintStruct& paint)
{
    // The caret is released only after the DC is closed. The call always returns true.
    dc_close(paint.hdc);
    caret_paint_end(window);
    return true;
}

static bool needs_paint(const WindowRecord& window)
{
    return !window.update.empty() || window.internal_paint;
}

// A window whose paint would show: visible, in a top-level window that is not minimised.
static bool paint_shows(const WindowRecord& window)
{
    // A window whose top-level root cannot be found counts as not shown.
    WindowRecord* root = wintree_root(window.handle);
    return root && !(root->style & WS_MINIMIZE) && wintree_is_visible(window);
}

// Brackets this direct WM_PAINT the way a queued one is bracketed, so a procedure that ignores it
// is still validated.
static bool send_paint(WindowHandle window)
{
    paint_before_dispatch(window);
    send_message(window, WM_PAINT, 0, 0);
    paint_after_dispatch(window);
    return true;
}

bool update_window(WindowHandle window)
{
    if (!wintree_find(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Parents are painted before their children. A window that needs paint but would not show is
    // skipped and keeps its region.
    for (WindowHandle handle : wintree_subtree(window, TreeOrder::parents_first)) {
        WindowRecord* record = wintree_find(handle);
        if (record && needs_paint(*record) && paint_shows(*record))
            send_paint(handle);
    }
    return true;
}

// The flags take effect in a fixed order. RDW_VALIDATE given with RDW_INVALIDATE therefore leaves
// the rect validated, and RDW_NOERASE clears the erase request of this window only, so children
// invalidated with RDW_ERASE keep theirs.
static void redraw_one(WindowRecord& window, const Rect& rect, uint32_t flags, Children children)
{
    if (flags & RDW_INVALIDATE)
        invalidate_tree(window, rect, (flags & RDW_ERASE) != 0, children);
    if (flags & RDW_VALIDATE)
        validate_tree(window, &rect, children);
    if (flags & RDW_INTERNALPAINT) {
        window.internal_paint = true;
        s_paint.maybe_pending = true;
    }
    if (flags & RDW_NOINTERNALPAINT)
        window.internal_paint = false;
    if (flags & RDW_NOERASE)
        window.erase_pending = false;
    // RDW_FRAME counts only together with RDW_INVALIDATE.
    if ((flags & RDW_FRAME) && (flags & RDW_INVALIDATE))
        window.frame_pending = true;
}

bool redraw_window(WindowHandle window, const Rect* rect, uint32_t flags)
{
    WindowRecord* record = wintree_find(window);
    if (!record) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // RDW_ALLCHILDREN overrides both RDW_NOCHILDREN and WS_CLIPCHILDREN; without it, children are
    // reached only when neither of those applies.
    bool all = (flags & RDW_ALLCHILDREN)
        || (!(flags & RDW_NOCHILDREN) && !(record->style & WS_CLIPCHILDREN));
    Children children = all ? Children::included : Children::excluded;
    redraw_one(*record, rect ? rect_clamp(*rect) : client_area(*record), flags, children);
    // Frames and backgrounds go out before the WM_PAINT of RDW_UPDATENOW, so the paint lands on
    // erased backgrounds.
    if (flags & (RDW_ERASENOW | RDW_UPDATENOW))
        paint_frames_and_erase_now(window);
    if (flags & RDW_UPDATENOW)
        update_window(window);
    return true;
}

static bool find_paint(WindowHandle window, WindowHandle filter, WindowHandle& found)
{
    WindowRecord* record = wintree_find(window);
    // A hidden window hides its whole subtree from the search.
    if (!record || !(record->style & WS_VISIBLE))
        return false;
    if ((record->style & WS_MINIMIZE) && wintree_is_top_level(*record))
        return false;
    // With a filter, other windows are passed over but their children are still searched, so a
    // matching child under a non-matching parent is found.
    if (needs_paint(*record) && (!filter || filter == window)) {
        found = window;
        return true;
    }
    for (WindowHandle child : record->children) {
        if (find_paint(child, filter, found))
            return true;
    }
    return false;
}

bool paint_next_message(Msg& out, WindowHandle filter)
{
    // Nothing has been invalidated since the last unfiltered search that came up empty.
    if (!s_paint.maybe_pending)
        return false;
    WindowHandle found;
    for (WindowHandle top : wintree_top_levels()) {
        if (find_paint(top, filter, found)) {
            out = Msg {};
            out.hwnd = found;
            out.message = WM_PAINT;
            return true;
        }
    }
    // A filtered search that finds nothing leaves the flag set, because windows outside the filter
    // may still need paint.
    if (!filter)
        s_paint.maybe_pending = false;
    return false;
}

void paint_before_dispatch(WindowHandle window)
{
    if (WindowRecord* record = wintree_find(window))
        record->paint_started = false;
}

// begin_paint or validation sets paint_started during dispatch. If it is still clear and paint is
// still needed, the region, internal paint and erase request are dropped, so the same WM_PAINT
// does not come back.
void paint_after_dispatch(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (record && !record->paint_started && needs_paint(*record)) {
        record->update.clear();
        record->internal_paint = false;
        record->erase_pending = false;
    }
}

void paint_invalidate_window(WindowHandle window)
{
    WindowRecord* record = wintree_find(window);
    if (!record)
        return;
    // Frames are requested for the window and every descendant whatever their clipping, while the
    // client invalidation follows the WS_CLIPCHILDREN rule.
    record->frame_pending = true;
    invalidate_tree(*record, client_area(*record), true, Children::included);
    for (WindowHandle handle : wintree_subtree(window, TreeOrder::parents_first)) {
        if (WindowRecord* inner = wintree_find(handle))
            inner->frame_pending = true;
    }
}

void paint_frames_and_erase_now(WindowHandle window)
{
    for (WindowHandle handle : wintree_subtree(window, TreeOrder::parents_first)) {
        WindowRecord* record = wintree_find(handle);
        // Windows that would not show are skipped and keep their pending frame and erase flags for
        // later.
        if (!record || !paint_shows(*record))
            continue;
        frame_now(handle);
        erase_now(handle);
    }
}

// Resets only the shared flag; the window records themselves are reset elsewhere.
void paint_reset() { s_paint = PaintState {}; }

} // namespace plat
