/*
 * Ties an edit field to a scroll bar through a movable memory block holding the bar, a height
 * delta added to the display bottom to give the visible bottom, the last bar position applied and
 * a stored flag. The bar's callback, field_scrolled, shifts the layout rectangle and every line's
 * top and baseline by the movement, then redraws through the field's redraw callback or damages
 * the screen. The other functions read and write that block, keep the bar's range, rectangle and
 * enabling in step with the visible height, and scroll by lines, pages or to the caret by setting
 * the bar's position with notification, so the callback does the moving. Positions are set outside
 * the field's access scope, since the callback opens its own access.
 */
#include "runtime/ui/edit/edit_scroll.h"

#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"

#include <algorithm>

namespace {

constexpr int kAllPlanes = 2;

// Returns a copy; a field without a block gives a default-made one.
EditScrollBlock read_block(const EditField* f)
{
    EditScrollBlock block;
    if (f->scroll_block) {
        block = *static_cast<const EditScrollBlock*>(mem_lock(f->scroll_block));
        mem_unlock(f->scroll_block);
    }
    return block;
}

// Does nothing when the field has no block.
void write_block(const EditField* f, const EditScrollBlock& block)
{
    if (!f->scroll_block)
        return;
    *static_cast<EditScrollBlock*>(mem_lock(f->scroll_block)) = block;
    mem_unlock(f->scroll_block);
}

SbarHandle bar_of(EditHandle field)
{
    EditAccess f(field);
    return f ? read_block(f.get()).bar : SbarHandle {};
}

// The bar's callback: the lines follow the position and what shows is redrawn.
void field_scrolled(SbarHandle, int32_t position, bool notified, MemHandle context)
{
    // The context is the field handle given to sbar_create.
    EditHandle field = context;
    EditRedrawCallback redraw = nullptr;
    void* redraw_context = nullptr;
    Rect visible;
    {
        EditAccess f(field);
        if (!f || !f->scroll_block || !f->owner)
            return;
        EditScrollBlock block = read_block(f.get());
        // Lines are shifted by the difference from the last position applied, while the layout
        // rectangle is set from the display absolutely. Example: last position 0 and position 30
        // put layout.top 30 above display.top and lift every line by 30.
        int32_t moved = position - block.last_position;
        if (moved == 0)
            return;
        f->layout.top = f->display.top - position;
        f->layout.bottom = f->display.bottom - position;
        // The closing entry, the last line's bottom, moves too.
        for (int32_t i = 0; i <= f->line_count; i++) {
            f->lines_ptr[i].top -= moved;
            f->lines_ptr[i].baseline -= moved;
        }
        block.last_position = position;
        write_block(f.get(), block);
        // The redrawn area takes in the bar's column right of the display.
        visible = Rect { f->display.left, f->display.top, f->display.right + kSbarWidth,
            edit_visible_bottom(f.get()) };
        redraw = f->redraw;
        redraw_context = f->redraw_context;
    }
    // The redraw callback runs after the field's access has ended.
    if (redraw) {
        redraw(field, redraw_context, &visible);
        return;
    }
    screen_damage_rect(visible, kAllPlanes);
    // While the left button is held during a notified move, the screen is refreshed at once so
    // dragging shows.
    if (notified && plat::get_key_state(plat::VK_LBUTTON) < 0)
        screen_refresh();
}

// The first line whose top is not above the display; the last line, or 0, when none is.
int32_t first_visible_line(const EditField* f)
{
    for (int32_t i = 0; i < f->line_count; i++)
        if (f->lines_ptr[i].top >= f->display.top)
            return i;
    return std::max(f->line_count - 1, 0);
}

// The last line from first whose bottom fits the visible bottom; stays first when none fits.
int32_t last_visible_line(const EditField* f, int32_t first)
{
    int32_t bottom = edit_visible_bottom(f), last = first;
    for (int32_t i = first; i < f->line_count; i++)
        if (f->lines_ptr[i + 1].top <= bottom)
            last = i;
    return last;
}

// The end of the selection that moves: the one away from the anchor.
int32_t moving_end(const EditField* f)
{
    // Anchor 5 with selection 5..9 gives 9; with selection 2..5 gives 2; an empty selection gives
    // its start.
    return f->selection_start == f->anchor_start && f->selection_end != f->anchor_start
        ? f->selection_end
        : f->selection_start;
}

// A negative delta is the hidden height: delta -40 gives 41 as the first range value, any delta of
// 0 or more gives 1.
void set_range(SbarHandle bar, int32_t delta, int32_t visible_height)
{
    sbar_set_range(bar, std::max(1 - delta, 1), 1, visible_height, kEditLineStep, kEditPageStep);
}

} // namespace

// With delta set by edit_set_visible_height this is display.top plus the visible height.
int32_t edit_visible_bottom(const EditField* f) { return f->display.bottom + read_block(f).delta; }

bool edit_has_scrollbar(EditHandle field)
{
    EditAccess f(field);
    return f && f->scroll_wanted;
}

void edit_set_has_scrollbar(EditHandle field, bool on)
{
    EditAccess f(field);
    if (f)
        f->scroll_wanted = on;
}

int32_t edit_scrollbar_present(EditHandle field)
{
    EditAccess f(field);
    return f && f->scroll_block ? kSbarWidth : 0;
}

int32_t edit_scrollbar_width(EditHandle field)
{
    EditAccess f(field);
    return f && f->scroll_block && f->scroll_wanted ? kSbarWidth : 0;
}

bool edit_scroll_enabled(EditHandle field)
{
    EditAccess f(field);
    // Enabled only while the visible bottom lies above the display bottom, that is while text is
    // hidden.
    return f && f->scroll_wanted && f->scroll_block && read_block(f.get()).delta < 0;
}

int32_t edit_scroll_pos(EditHandle field) { return sbar_pos(bar_of(field)); }

int32_t edit_set_scroll_pos(EditHandle field, int32_t position, bool notify)
{
    SbarHandle bar = bar_of(field);
    return bar ? sbar_set_pos(bar, position, notify) : 0;
}

void edit_scrollbar_rect(EditHandle field, Rect* out)
{
    *out = Rect {};
    if (SbarHandle bar = bar_of(field))
        sbar_get_rect(bar, out);
}

void edit_draw_scrollbar(EditHandle field, plat::DcHandle dc)
{
    SbarHandle bar = bar_of(field);
    if (!bar || !dc)
        return;
    sbar_set_enabled(bar, edit_scroll_enabled(field));
    sbar_draw(bar, dc);
}

bool edit_scrollbar_mouse(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y)
{
    SbarHandle bar = bar_of(field);
    if (!bar)
        return false;
    int32_t before = sbar_pos(bar);
    {
        EditAccess f(field);
        // The field holds the caller's DC through the bar's mouse handling and the correction
        // after it, and drops it before returning.
        f->borrowed_dc = dc;
    }
    bool on_bar = sbar_mouse_down(bar, x, y);
    int32_t after = sbar_pos(bar), target = after;
    {
        EditAccess f(field);
        f->borrowed_dc = dc;
        if (on_bar && after != before && f->line_count > 0) {
            // Whole lines at the edge the text scrolled towards.
            int32_t bottom = edit_visible_bottom(f.get());
            // Scrolling up aligns the last line starting at or above display.top + 1 with the top;
            // scrolling down moves on until the line crossing the visible bottom ends at it.
            // Example: bottom 200, that line ending at 212: target grows by 12.
            if (after < before) {
                int32_t line = 0;
                for (int32_t i = 0; i < f->line_count; i++)
                    if (f->lines_ptr[i].top <= f->display.top + 1)
                        line = i;
                target += f->lines_ptr[line].top - f->display.top;
            } else {
                int32_t line = 0;
                for (int32_t i = 0; i < f->line_count; i++)
                    if (f->lines_ptr[i].top <= bottom - 1)
                        line = i;
                target += std::max(f->lines_ptr[line + 1].top - bottom, 0);
            }
        }
    }
    // Set with notification, so field_scrolled moves the lines by the correction too.
    if (target != after)
        sbar_set_pos(bar, target, true);
    EditAccess f(field);
    f->borrowed_dc = {};
    return on_bar;
}

void edit_update_scrollbar(EditHandle field)
{
    EditAccess f(field);
    if (!f || !f->scroll_block)
        return;
    int32_t visible = edit_visible_bottom(f.get()) - f->display.top;
    // The bar stands right of the display, from one pixel above it, visible + 2 high and at least
    // 1.
    sbar_set_rect(read_block(f.get()).bar,
        Rect { f->display.right, f->display.top - 1, f->display.right + kSbarWidth,
            f->display.top - 1 + std::max(visible + 2, 1) });
}

int32_t edit_scroll_height_delta(EditHandle field)
{
    EditAccess f(field);
    return f ? read_block(f.get()).delta : 0;
}

void edit_set_scroll_height_delta(EditHandle field, int32_t delta)
{
    EditAccess f(field);
    if (!f || !f->scroll_block)
        return;
    EditScrollBlock block = read_block(f.get());
    block.delta = delta;
    write_block(f.get(), block);
}

int32_t edit_visible_height(EditHandle field)
{
    EditAccess f(field);
    return f ? edit_visible_bottom(f.get()) - f->display.top : 0;
}

void edit_set_visible_height(EditHandle field, int32_t height)
{
    height = std::max(height, 1);
    SbarHandle bar {};
    int32_t delta = 0, position = -1;
    bool wanted = false;
    {
        EditAccess f(field);
        if (!f || !f->scroll_block)
            return;
        EditScrollBlock block = read_block(f.get());
        // Example: display 0..300 and height 100 give delta -200, 200 pixels hidden, and the bar
        // is enabled when wanted.
        delta = f->display.top + height - f->display.bottom;
        block.delta = delta;
        write_block(f.get(), block);
        bar = block.bar;
        wanted = f->scroll_wanted;
        // Scrolling already done is kept: its position is put back without notification once the
        // range has changed.
        if (f->layout.top < f->display.top)
            position = f->display.top - f->layout.top;
    }
    set_range(bar, delta, height);
    edit_update_scrollbar(field);
    if (position >= 0)
        sbar_set_pos(bar, position, false);
    sbar_set_enabled(bar, wanted && delta < 0);
}

bool edit_make_scrollbar(EditHandle field, int32_t visible_height, const EditStoredScroll* stored)
{
    MemHandle block_handle = mem_alloc(sizeof(EditScrollBlock), kMemMovableZero);
    if (!block_handle)
        return false;
    {
        EditAccess f(field);
        if (!f) {
            mem_free(block_handle);
            return false;
        }
        SbarLook look = sbar_old_style() ? kSbarOldLook : kSbarNewLook;
        SbarHandle bar = sbar_create(f->owner, 0, 0, 0, 1, field_scrolled, field, field, look);
        if (!bar) {
            mem_free(block_handle);
            return false;
        }
        EditScrollBlock block;
        block.bar = bar;
        if (stored) {
            block.delta = stored->delta;
            block.stored = stored->present;
            block.last_position = stored->position;
            // A stored delta overrides the height given: display height plus that delta.
            visible_height = stored->delta + f->display.bottom - f->display.top;
        }
        *static_cast<EditScrollBlock*>(mem_lock(block_handle)) = block;
        mem_unlock(block_handle);
        f->scroll_block = block_handle;
    }
    edit_set_visible_height(field, visible_height);
    return true;
}

void edit_scroll_release(EditField* f)
{
    if (!f->scroll_block)
        return;
    // Destroys the bar and frees the block; the layout is left as it is.
    sbar_destroy(read_block(f).bar);
    mem_free(f->scroll_block);
    f->scroll_block = {};
}

void edit_free_scrollbar(EditHandle field)
{
    EditAccess f(field);
    if (!f || !f->scroll_block)
        return;
    edit_scroll_release(f.get());
    // The layout goes back to the unscrolled display, and the layout state is lowered so it is
    // laid out again.
    f->layout.top = f->display.top;
    f->layout.bottom = f->display.bottom;
    edit_lower_layout_state(f.get(), kEditLayoutAll);
}

bool edit_scroll_line_into_view(EditHandle field, int32_t line)
{
    int32_t target = 0;
    SbarHandle bar {};
    {
        EditAccess f(field);
        if (!f || !f->scroll_block || read_block(f.get()).delta >= 0 || f->line_count < 1)
            return false;
        line = std::clamp<int32_t>(line, 0, f->line_count - 1);
        int32_t first = first_visible_line(f.get());
        int32_t last = last_visible_line(f.get(), first);
        int32_t moved = 0;
        // A line above the view gives a negative move by the distance between tops; one below
        // gives a positive move that brings its bottom to where the last visible line's bottom
        // was.
        if (line < first)
            moved = f->lines_ptr[line].top - f->lines_ptr[first].top;
        else if (line > last)
            moved = f->lines_ptr[line + 1].top - f->lines_ptr[last + 1].top;
        if (moved == 0)
            return false;
        bar = read_block(f.get()).bar;
        target = sbar_pos(bar) + moved;
    }
    sbar_set_pos(bar, target, true);
    return true;
}

bool edit_scroll_to_caret(EditHandle field)
{
    int32_t moving = 0, top = 0, bottom = 0;
    {
        EditAccess f(field);
        if (!f)
            return false;
        f->caret_scroll_pending = 0;
        if (!f->scroll_block)
            return false;
        moving = moving_end(f.get());
        top = f->display.top;
        bottom = edit_visible_bottom(f.get());
    }
    Rect caret;
    edit_position_rect(field, moving, &caret, 0);
    // The caret's top when it lies above the view, otherwise its middle, so a caret only partly
    // cut off at the bottom still counts as visible when its middle shows.
    int32_t y = caret.top < top ? caret.top : (caret.top + caret.bottom) / 2;
    if (y >= top && y < bottom)
        return false;
    bool scrolled = edit_scroll_line_into_view(field, edit_line_at_y(field, y));
    edit_update_caret(field, {});
    return scrolled;
}

bool edit_page(EditHandle field, int sign)
{
    SbarHandle bar = bar_of(field);
    if (!bar)
        return false;
    // One page is the visible height; sign gives the direction.
    sbar_set_pos(bar, sbar_pos(bar) + sign * edit_visible_height(field), true);
    return true;
}

void edit_scroll_after_layout(EditHandle field, int32_t old_text_height, int32_t new_text_height)
{
    SbarHandle bar {};
    int32_t delta = 0;
    bool wanted = false;
    {
        EditAccess f(field);
        if (!f || !f->scroll_block)
            return;
        EditScrollBlock block = read_block(f.get());
        // The delta absorbs the change in text height: old 300, new 320 and delta -50 give -70,
        // and display.bottom grows by 20, so the visible bottom stays where it was.
        block.delta -= new_text_height - old_text_height;
        delta = block.delta;
        write_block(f.get(), block);
        bar = block.bar;
        wanted = f->scroll_wanted;
        f->display.bottom = f->display.top + new_text_height;
    }
    set_range(bar, delta, new_text_height + delta);
    edit_update_scrollbar(field);
    sbar_set_enabled(bar, wanted && delta < 0);
}
