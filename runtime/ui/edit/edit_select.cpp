// The selection on screen: inverted rectangles that change only where the selection changed,
// the caret, the active state with the input method, the mouse, and what lies under a point.
#include "platform/gdi/blit.h"
#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/ime/ime.h"
#include "platform/kernel/invariant.h"
#include "platform/window/caret.h"
#include "runtime/base/str.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_measure.h"
#include "runtime/ui/edit/edit_scroll.h"

#include <algorithm>

namespace {

// The program has one caret; the field that placed it last owns it.
struct CaretState {
    plat::WindowHandle window {};
    int32_t x = 0, y = 0;
    bool exists = false;
};
CaretState s_caret;

void destroy_caret()
{
    if (s_caret.exists)
        plat::destroy_caret();
    s_caret = CaretState {};
}

// The display rectangle with its bottom at the visible bottom.
Rect visible_rect(const EditField* f)
{
    return Rect { f->display.left, f->display.top, f->display.right, edit_visible_bottom(f) };
}

Rect intersect(const Rect& a, const Rect& b)
{
    return Rect { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

void invert(plat::DcHandle dc, const Rect& rect, const Rect& clip)
{
    Rect r = intersect(rect, clip);
    if (!plat::is_rect_empty(r))
        plat::invert_rect(dc, r);
}

// Whether an inverted range on screen needs the DC: an active field with a DC to draw on.
bool shows_selection(EditHandle field, plat::DcHandle dc) { return dc && edit_is_active(field); }

// Inverts [from, to) with from <= to. Each line's part runs between the two caret positions
// inside the layout's left and right, so that the rectangles of [a, b) and [b, c) together are
// those of [a, c) and a change of selection can invert only the difference.
void invert_sorted(EditHandle field, plat::DcHandle dc, int32_t from, int32_t to)
{
    if (from >= to)
        return;
    // The rectangles of the two caret positions give each end's line: the top and bottom of its
    // line and the x of the position.
    Rect a, b;
    edit_position_rect(field, from, &a, 0);
    edit_position_rect(field, to, &b, 0);
    EditAccess f(field);
    Rect clip = visible_rect(f.get());
    int32_t left = f->layout.left, right = f->layout.right;
    // Clamping into the layout's left and right makes the rectangle of a position at a line's edge
    // reach the layout edge, so neighbouring ranges meet without a gap or an overlap.
    auto x_of = [&](const Rect& r) { return std::clamp(r.left, left, right); };
    // Both ends on one line need one rectangle. Otherwise there are three: the tail of the first
    // line, the whole lines between, and the head of the last line. The middle one is empty when
    // the lines touch, and invert skips it.
    if (a.top == b.top) {
        invert(dc, Rect { x_of(a), a.top, x_of(b), a.bottom }, clip);
        return;
    }
    invert(dc, Rect { x_of(a), a.top, right, a.bottom }, clip);
    invert(dc, Rect { left, a.bottom, right, b.top }, clip);
    invert(dc, Rect { left, b.top, x_of(b), b.bottom }, clip);
}

void set_word_mode(EditHandle field, EditWordFlag word)
{
    EditAccess f(field);
    f->word_mode = word == kEditByWord;
}

void set_anchors(EditHandle field, int32_t start, int32_t end)
{
    EditAccess f(field);
    f->anchor_start = int16_t(start);
    f->anchor_end = int16_t(end);
}

int32_t word_end_at(EditHandle field, int32_t position, EditWordEnd which)
{
    EditAccess f(field);
    return edit_word_at(f.get(), position, which);
}

} // namespace

void edit_invert_range(EditHandle field, plat::DcHandle dc, int32_t from, int32_t to)
{
    if (!field || !dc)
        return;
    invert_sorted(field, dc, std::min(from, to), std::max(from, to));
}

// Snaps both ends to character boundaries and stores them ordered, so a reversed call such as (12,
// 5) keeps the range [5, 12). On screen it flips only the difference: for an old selection [3, 8)
// and a new [5, 12), inverting [3, 5) clears the part that left and inverting [8, 12) marks the
// part that joined.
void edit_set_selection(EditHandle field, plat::DcHandle dc, int32_t start, int32_t end)
{
    int32_t old_start = 0, old_end = 0;
    {
        EditAccess f(field);
        if (!f)
            return;
        start = edit_char_boundary(f.get(), start);
        end = edit_char_boundary(f.get(), end);
        old_start = f->selection_start;
        old_end = f->selection_end;
        f->selection_start = int16_t(std::min(start, end));
        f->selection_end = int16_t(std::max(start, end));
        INVARIANT(f->selection_start >= 0 && f->selection_end <= f->length); // on boundaries
        start = f->selection_start;
        end = f->selection_end;
    }
    if (!shows_selection(field, dc))
        return;
    // Inverting is its own undo: the two ranges between the old and new ends flip exactly
    // what differs between the old and the new selection.
    destroy_caret();
    edit_invert_range(field, dc, old_start, start);
    edit_invert_range(field, dc, old_end, end);
    edit_update_caret(field, dc);
}

// Shows a caret only for an active field with an empty selection whose position lies inside the
// visible part; otherwise only the old caret is removed and caret_shown stays 0.
void edit_update_caret(EditHandle field, plat::DcHandle)
{
    if (!field)
        return;
    destroy_caret();
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    if (!edit_is_active(field) || start != end)
        return;
    Rect r;
    edit_position_rect(field, start, &r, 0);
    EditAccess f(field);
    f->caret_shown = 0;
    r = intersect(r, visible_rect(f.get()));
    if (plat::is_rect_empty(r) || !f->owner)
        return;
    int32_t origin_x = 0, origin_y = 0;
    // The caret takes window coordinates, so the screen origin is subtracted from the field's
    // position. The caret is one pixel wide and as tall as the clipped line.
    screen_get_origin(origin_x, origin_y);
    if (!plat::create_caret(f->owner, {}, 1, r.height()))
        return;
    s_caret = CaretState { f->owner, r.left - origin_x, r.top - origin_y, true };
    plat::set_caret_pos(s_caret.x, s_caret.y);
    plat::show_caret(f->owner);
    f->caret_shown = 1;
}

void edit_set_active(EditHandle field, plat::DcHandle dc, bool active)
{
    bool was_active = false;
    {
        EditAccess f(field);
        if (!f)
            return;
        // The first activation with another source marks the whole layout stale and records the
        // source as 1, so the next layout starts from the beginning.
        if (active && f->source_platform != 1) {
            edit_lower_layout_state(f.get(), kEditLayoutAll);
            f->source_platform = 1;
        }
        was_active = f->active;
    }
    // The selection is inverted only while the field is active. A change of state flips it once:
    // it appears on activation and goes away on deactivation. The new state is stored afterwards,
    // and edit_update_caret then reads it.
    if (dc && was_active != active) {
        int32_t start = 0, end = 0;
        edit_get_selection(field, &start, &end);
        edit_invert_range(field, dc, start, end);
    }
    {
        EditAccess f(field);
        f->active = active;
    }
    edit_update_caret(field, dc);
    // The input method follows the active state only under double-byte text settings.
    if (str_settings().double_byte)
        plat::winnls_enable_ime({}, active);
}

void edit_mouse_down(
    EditHandle field, plat::DcHandle dc, int32_t x, int32_t y, EditExtend extend, EditWordFlag word)
{
    if (!field)
        return;
    int32_t c = edit_char_at_point(field, dc, x, y, kEditPointNearest, nullptr);
    set_word_mode(field, word);
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    // Extending keeps the selection end that lies farther from the click. With [10, 20) and a
    // click at 18, which is past the midpoint 15, the anchors rest at 10 and the selection becomes
    // [10, 18). A click at 12 anchors at 20 instead.
    if (extend == kEditExtend) {
        if (c > (start + end) / 2) {
            set_anchors(field, start, start);
            end = word == kEditByWord ? word_end_at(field, c, kEditWordEnd) : c;
        } else {
            set_anchors(field, end, end);
            start = word == kEditByWord ? word_end_at(field, c, kEditWordStart) : c;
        }
        edit_set_selection(field, dc, start, end);
        return;
    }
    // By word, a fresh press anchors the whole word under the point, so a later drag never shrinks
    // the selection below that word.
    if (word == kEditByWord)
        set_anchors(
            field, word_end_at(field, c, kEditWordStart), word_end_at(field, c, kEditWordEnd));
    else
        set_anchors(field, c, c);
    EditAccess f(field);
    int32_t anchor_start = f->anchor_start, anchor_end = f->anchor_end;
    edit_set_selection(field, dc, anchor_start, anchor_end);
}

void edit_mouse_drag(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y)
{
    if (!field)
        return;
    int32_t c = edit_char_at_point(field, dc, x, y, kEditPointNearest, nullptr);
    // Scrolls the line under the pointer into view first, so a drag past the visible edge carries
    // the text along.
    edit_scroll_line_into_view(field, edit_line_of_position(field, c));
    int32_t anchor_start = 0, anchor_end = 0;
    {
        EditAccess f(field);
        // In word mode the pointer snaps outward: to the start of its word when it lies before the
        // anchor, otherwise to the word's end.
        if (f->word_mode)
            c = edit_word_at(f.get(), c, c < f->anchor_start ? kEditWordStart : kEditWordEnd);
        anchor_start = f->anchor_start;
        anchor_end = f->anchor_end;
    }
    // The selection always covers the anchors. With anchors [5, 9) and the pointer at 2 it is [2,
    // 9); with the pointer at 14 it is [5, 14).
    edit_set_selection(field, dc, std::min(anchor_start, c), std::max(anchor_end, c));
}

// Fails for a point outside the display rectangle or not exactly on a character. Lines are
// numbered from 1. Paragraphs are 1 plus the count of '\r' from the text start through p, so p = 3
// in "ab\rcd" gives paragraph 2.
bool edit_hit_info(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y, int32_t* line,
    int32_t* paragraph, char* word, size_t size)
{
    Rect display;
    edit_get_display_rect(field, &display);
    if (!field || !plat::pt_in_rect(display, plat::Point { x, y }))
        return false;
    int32_t p = edit_char_at_point(field, dc, x, y, kEditPointExact, nullptr);
    *line = *paragraph = 0;
    if (word && size > 0)
        word[0] = '\0';
    EditAccess f(field);
    if (p < 0 || p >= f->length)
        return false;
    *line = edit_line_holding(f.get(), p) + 1;
    int32_t crs = 0;
    for (int32_t i = 0; i <= p; i++)
        crs += f->text_ptr[i] == '\r';
    *paragraph = 1 + crs;
    if (word && size > 0) {
        int32_t from = edit_word_at(f.get(), p, kEditWordStart);
        // The word is copied as shown, hidden runs left out. It is cut at size - 1 bytes and at
        // kEditMaxLength, and always terminated.
        int32_t to = std::max(from, edit_word_at(f.get(), p, kEditWordEnd));
        int32_t n = edit_copy_shown(
            f.get(), from, to, word, int32_t(std::min<size_t>(size - 1, kEditMaxLength)), nullptr);
        word[n] = '\0';
    }
    return true;
}

void edit_show_change(EditHandle field, plat::DcHandle dc)
{
    // The caret is an inversion of the window: it goes before the text under it is drawn.
    destroy_caret();
    Rect damaged;
    edit_layout(field, dc, &damaged, kEditLayoutDamageChanged);
    // With no DC or no damaged area nothing is drawn, but the caret still moves to where the
    // layout put it.
    if (!dc || plat::is_rect_empty(damaged)) {
        edit_update_caret(field, dc);
        return;
    }
    edit_draw(field, dc, &damaged);
    if (edit_is_active(field)) {
        int32_t start = 0, end = 0;
        edit_get_selection(field, &start, &end);
        // Redrawing the damaged area erased the selection's inversion there. The range is inverted
        // again under a clip set to that area only, so pixels outside it are not flipped back; the
        // DC is saved and restored around the clip.
        int saved = plat::save_dc(dc);
        plat::intersect_clip_rect(dc, damaged.left, damaged.top, damaged.right, damaged.bottom);
        edit_invert_range(field, dc, start, end);
        plat::restore_dc(dc, saved);
    }
    edit_update_caret(field, dc);
}

void edit_edit_reset()
{
    // Drops the shared caret and any half-typed lead byte.
    destroy_caret();
    edit_clear_pending_lead();
}
