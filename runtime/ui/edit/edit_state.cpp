// The edit field's accessors: text copies, runs and styles, marks, rectangles and state, and
// the invariant check that tests and the fuzz target run after each operation.
#include "platform/kernel/invariant.h"
#include "runtime/base/idset.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_scroll.h"

#include <algorithm>
#include <cstring>

// --- text copies ----------------------------------------------------------------------------

static void clamp_range(const EditField* f, int32_t* from, int32_t* to)
{
    *from = std::clamp<int32_t>(*from, 0, f->length);
    *to = std::clamp<int32_t>(*to, *from, f->length);
}

// Returns a zero-filled movable block one byte longer than the clamped range, holding the shown
// text (hidden runs left out), so the bytes after what was copied stay 0 and end the string. The
// handle is empty for a missing field or when memory runs out.
MemHandle edit_text_range(EditHandle field, int32_t from, int32_t to)
{
    EditAccess f(field);
    if (!f)
        return {};
    clamp_range(f.get(), &from, &to);
    MemHandle block = mem_alloc(size_t(to - from) + 1, kMemMovableZero);
    if (!block)
        return {};
    char* out = static_cast<char*>(mem_lock(block));
    (void)edit_copy_shown(f.get(), from, to, out, to - from, nullptr);
    mem_unlock(block);
    return block;
}

// A null buffer or a size of 0 returns 0 and writes nothing. Otherwise at most size - 1 bytes are
// copied, never more than kEditMaxLength, followed by a terminator; the result is the count
// without it.
int32_t edit_copy_text_range(EditHandle field, int32_t from, int32_t to, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = '\0';
    EditAccess f(field);
    if (!f)
        return 0;
    clamp_range(f.get(), &from, &to);
    int32_t room = int32_t(std::min<size_t>(size - 1, size_t(kEditMaxLength)));
    int32_t count = edit_copy_shown(f.get(), from, to, buffer, room, nullptr);
    buffer[count] = '\0';
    return count;
}

// positions gets one text position for each output byte. For "abcdef" with [2, 4) hidden, the
// range 0 to 6 gives "abef" and positions 0, 1, 4, 5; both are trimmed to the count copied.
std::string edit_shown_text(
    EditHandle field, int32_t from, int32_t to, std::vector<int32_t>* positions)
{
    EditAccess f(field);
    if (!f)
        return {};
    clamp_range(f.get(), &from, &to);
    std::string out(size_t(to - from), '\0');
    if (positions)
        positions->assign(size_t(to - from), 0);
    int32_t count = edit_copy_shown(
        f.get(), from, to, out.data(), to - from, positions ? positions->data() : nullptr);
    out.resize(size_t(count));
    if (positions)
        positions->resize(size_t(count));
    return out;
}

// --- runs and styles ------------------------------------------------------------------------

int32_t edit_run_index_at(const EditField* f, int32_t position)
{
    // From the last run back: edits happen mostly near the end.
    INVARIANT(f->run_count >= 1); // every field has its first run
    // Finds the last run whose first is at or before position, or run 0 for any smaller position.
    // With runs at 0, 5 and 9 and position 7, run 2 starts past 7, so run 1 is the result.
    int32_t i = f->run_count - 1;
    while (i > 0 && f->runs_ptr[i].first > position)
        i--;
    return i;
}

int32_t edit_style_slot(EditHandle field)
{
    EditAccess f(field);
    return f ? f->style_slot : 0;
}

int32_t edit_style_at(EditHandle field, int32_t position)
{
    EditAccess f(field);
    return f ? f->runs_ptr[edit_run_index_at(f.get(), position)].style : 0;
}

uint32_t edit_number_format_at(EditHandle field, int32_t position)
{
    EditAccess f(field);
    if (!f)
        return 0;
    return text_style_number_format(
        f->runs_ptr[edit_run_index_at(f.get(), position)].style, f->style_slot);
}

int edit_set_runs(EditHandle field, const EditRun* runs, int32_t count)
{
    EditAccess f(field);
    if (!f)
        return 0;
    // The table must start at 0, grow strictly and keep each later start inside the text. It
    // returns 5000 for a table that breaks this, 8 when the table cannot grow, and 0 on success or
    // for a missing field.
    if (count < 1 || count > kEditMaxLength || runs[0].first != 0)
        return 5000;
    for (int32_t i = 1; i < count; i++)
        if (runs[i].first <= runs[i - 1].first || runs[i].first >= f->length)
            return 5000;
    int32_t old_count = f->run_count;
    if (!edit_table_resize(
            f->runs, size_t(count) * sizeof(EditRun), reinterpret_cast<void**>(&f->runs_ptr))) {
        f->run_count = int16_t(old_count);
        return 8;
    }
    std::memcpy(f->runs_ptr, runs, size_t(count) * sizeof(EditRun));
    f->run_count = int16_t(count);
    INVARIANT(size_t(f->run_count) * sizeof(EditRun) <= mem_size(f->runs)); // count in step
    // New runs can change every line's measures, so the whole layout goes stale.
    edit_lower_layout_state(f.get(), kEditLayoutAll);
    return 0;
}

int32_t edit_run_count(EditHandle field)
{
    EditAccess f(field);
    return f ? f->run_count : 0;
}

EditRun edit_run(EditHandle field, int32_t n)
{
    EditAccess f(field);
    // An index outside the table gives a default-built run.
    return f && n >= 0 && n < f->run_count ? f->runs_ptr[n] : EditRun {};
}

void edit_set_pending_styles(EditHandle field, const uint16_t* ids, int32_t count)
{
    EditAccess f(field);
    if (!f)
        return;
    // Replaces the pending set. The flag turns on only for a non-empty list; ids that repeat are
    // added once more, with the result ignored.
    idset_clear(f->pending_styles);
    for (int32_t i = 0; i < count; i++)
        (void)idset_add(f->pending_styles, ids[i]);
    f->pending_styles_on = count > 0;
}

// A run starts at position (a copy of the run that held it): false without memory.
static bool split_run_at(EditField* f, int32_t position)
{
    // Run starts must lie strictly inside the text, so there is nothing to split at 0 or at or
    // past the length.
    if (position <= 0 || position >= f->length)
        return true;
    int32_t i = edit_run_index_at(f, position);
    if (f->runs_ptr[i].first == position)
        return true;
    if (!edit_table_resize(f->runs, size_t(f->run_count + 1) * sizeof(EditRun),
            reinterpret_cast<void**>(&f->runs_ptr)))
        return false;
    EditRun* runs = f->runs_ptr;
    // Moves the runs after i up one slot and makes the copy of run i start at position. Runs at 0,
    // 5 and 9 split at 7 become 0, 5, 7 and 9, and the new run at 7 keeps run 1's style and flags.
    std::memmove(runs + i + 2, runs + i + 1, sizeof(EditRun) * size_t(f->run_count - i - 1));
    runs[i + 1] = runs[i];
    runs[i + 1].first = int16_t(position);
    f->run_count++;
    return true;
}

bool edit_set_range_hidden(EditField* f, int32_t from, int32_t to, bool hidden)
{
    from = std::clamp<int32_t>(from, 0, f->length);
    to = std::clamp<int32_t>(to, from, f->length);
    if (from == to)
        return true;
    // After both splits, the runs that start in [from, to) cover exactly that range, so the flag
    // changes nothing outside it. False when a split finds no memory.
    if (!split_run_at(f, to) || !split_run_at(f, from))
        return false;
    for (int32_t i = edit_run_index_at(f, from); i < f->run_count && f->runs_ptr[i].first < to;
         i++) {
        EditRun& run = f->runs_ptr[i];
        run.flags = int16_t(hidden ? (run.flags | kEditRunHidden) : (run.flags & ~kEditRunHidden));
    }
    edit_merge_runs(f);
    // Lines from the first changed position on must be laid out again.
    edit_lower_layout_state(f, from);
    return true;
}

// --- text as shown --------------------------------------------------------------------------

int32_t edit_copy_shown(
    const EditField* f, int32_t from, int32_t to, char* out, int32_t room, int32_t* positions)
{
    int32_t count = 0;
    // Each run's part is clipped to [from, to); hidden runs and empty parts are skipped. The walk
    // stops at the first run starting at or past to, or when edit_fit_bytes lets fewer bytes in
    // than the part holds.
    for (int32_t r = edit_run_index_at(f, from); r < f->run_count; r++) {
        int32_t start = std::max<int32_t>(from, f->runs_ptr[r].first);
        int32_t end = r + 1 < f->run_count ? std::min<int32_t>(to, f->runs_ptr[r + 1].first) : to;
        if (start >= to)
            break;
        if (end <= start || (f->runs_ptr[r].flags & kEditRunHidden))
            continue;
        int32_t n = edit_fit_bytes(f->text_ptr + start, end - start, room - count);
        std::memcpy(out + count, f->text_ptr + start, size_t(n));
        for (int32_t k = 0; positions && k < n; k++)
            positions[count + k] = start + k;
        count += n;
        if (n < end - start)
            break; // the room ends inside this run
    }
    return count;
}

// --- marks ----------------------------------------------------------------------------------

int32_t edit_mark_count(EditHandle field)
{
    EditAccess f(field);
    return f ? f->mark_count : 0;
}

bool edit_get_mark(EditHandle field, int32_t n, EditMark* out)
{
    EditAccess f(field);
    // Marks are numbered from 1, so n = 1 reads the first entry.
    if (!f || n < 1 || n > f->mark_count)
        return false;
    *out = f->marks_ptr[n - 1];
    return true;
}

static int32_t add_mark_locked(EditField* f, EditMark mark)
{
    // The count is kept as a 16-bit value, so the table cannot grow past INT16_MAX. It returns the
    // new mark's number, or 0 when full or without memory.
    if (f->mark_count >= INT16_MAX)
        return 0;
    // A mark outside the text would break every later shift.
    int32_t from = std::clamp<int32_t>(mark.start, 0, f->length);
    int32_t to = std::clamp<int32_t>(mark.end, from, f->length);
    mark.start = int16_t(from);
    mark.end = int16_t(to);
    size_t bytes = size_t(f->mark_count + 1) * sizeof(EditMark);
    if (!edit_table_resize(f->marks, bytes, reinterpret_cast<void**>(&f->marks_ptr)))
        return 0;
    f->marks_ptr[f->mark_count++] = mark;
    INVARIANT(size_t(f->mark_count) * sizeof(EditMark) <= mem_size(f->marks)); // count in step
    return f->mark_count;
}

int32_t edit_add_mark(EditHandle field, const EditMark& mark)
{
    EditAccess f(field);
    return f ? add_mark_locked(f.get(), mark) : 0;
}

static void remove_mark_locked(EditField* f, int32_t n)
{
    if (n < 1 || n > f->mark_count)
        return;
    // The table keeps its size after a removal; only the count drops, which the size check in
    // edit_check_invariants still accepts.
    std::memmove(
        f->marks_ptr + n - 1, f->marks_ptr + n, sizeof(EditMark) * size_t(f->mark_count - n));
    f->mark_count--;
}

void edit_remove_mark(EditHandle field, int32_t n)
{
    EditAccess f(field);
    if (f)
        remove_mark_locked(f.get(), n);
}

void edit_set_hot_mark(EditHandle field, int32_t from, int32_t to, EditHotMark add, uint32_t data)
{
    EditAccess f(field);
    if (!f)
        return;
    if (add == kEditHotAdd) {
        // A highlight is added only for a non-empty range starting inside the text; its end is
        // clipped to the length. Removal takes every highlight lying wholly inside [from, to).
        int32_t end = std::min<int32_t>(to, f->length);
        if (from >= 0 && from < end)
            add_mark_locked(
                f.get(), EditMark { int16_t(from), int16_t(end), data, kMarkHighlight });
        return;
    }
    // From the last to the first, so that a removal does not skip the next mark.
    for (int32_t n = f->mark_count; n >= 1; n--) {
        const EditMark& m = f->marks_ptr[n - 1];
        if (m.kind == kMarkHighlight && m.start >= from && m.end <= to)
            remove_mark_locked(f.get(), n);
    }
}

// The extent is the union of all style marks over the position whose style has the hot-text
// attribute. With no such mark it falls back to the run: runs at 0, 4, 8 and 12 styled 1, 3, 3, 1
// give [4, 12) for position 9 when style 3 is hot.
bool edit_hot_text_extent(EditHandle field, int32_t position, int32_t* from, int32_t* to)
{
    *from = *to = position;
    EditAccess f(field);
    if (!f)
        return false;
    bool found = false;
    for (int32_t i = 0; i < f->mark_count; i++) {
        const EditMark& m = f->marks_ptr[i];
        if (m.kind != kMarkStyle || position < m.start || position >= m.end)
            continue;
        if (!(text_style_attr_mask(int(m.data), f->style_slot) & kStyleHotText))
            continue;
        *from = std::min<int32_t>(*from, m.start);
        *to = std::max<int32_t>(*to, m.end);
        found = true;
    }
    if (found || position < 0 || position >= f->length || f->run_count <= 0)
        return found;
    // Without a mark the run itself is the hot text when its style is hot: a piece styles hot
    // words by their runs as often as by marks.
    int32_t run = edit_run_index_at(f.get(), position);
    int style = f->runs_ptr[run].style;
    if (!(text_style_attr_mask(style, f->style_slot) & kStyleHotText))
        return false;
    int32_t first = run, last = run;
    while (first > 0 && f->runs_ptr[first - 1].style == style)
        first--;
    while (last + 1 < f->run_count && f->runs_ptr[last + 1].style == style)
        last++;
    *from = f->runs_ptr[first].first;
    *to = last + 1 < f->run_count ? f->runs_ptr[last + 1].first : f->length;
    return true;
}

// --- the embedded-expression interface ------------------------------------------------------

static int embed_get_mark(void* field, int n, EditMark& out)
{
    // The void pointer holds the field's id, so it is turned back into a handle before each call.
    return edit_get_mark(EditHandle { uint32_t(reinterpret_cast<uintptr_t>(field)) }, n, &out);
}

static void embed_replace_range(void* field, const char* text, int from, int to)
{
    edit_replace_range(EditHandle { uint32_t(reinterpret_cast<uintptr_t>(field)) }, text, from, to);
}

static uint32_t embed_number_format_at(void* field, int position)
{
    return edit_number_format_at(
        EditHandle { uint32_t(reinterpret_cast<uintptr_t>(field)) }, position);
}

EmbedText edit_embed_text(EditHandle field)
{
    // The interface carries the field's id, never an address into it.
    return EmbedText { reinterpret_cast<void*>(uintptr_t(field.id)), embed_get_mark,
        embed_replace_range, embed_number_format_at };
}

// --- rectangles and state -------------------------------------------------------------------

void edit_get_layout_rect(EditHandle field, Rect* out)
{
    EditAccess f(field);
    *out = f ? f->layout : Rect {};
}

void edit_get_display_rect(EditHandle field, Rect* out)
{
    EditAccess f(field);
    *out = f ? f->display : Rect {};
}

void edit_set_display_rect(EditHandle field, const Rect& rect)
{
    EditAccess f(field);
    if (f)
        f->display = rect;
}

void edit_set_layout_rect(EditHandle field, const Rect& rect)
{
    EditAccess f(field);
    if (!f)
        return;
    // The move is kept as a pending offset instead of a new layout only when the size stays and
    // the field is laid out or already moved. Moving (10,10,110,60) to (15,20,115,70) adds 5 to
    // pending_dx and 10 to pending_dy. An unlimited bottom counts as the same height.
    const Rect old = f->layout;
    bool same_width = rect.right - rect.left == old.right - old.left;
    bool same_height
        = rect.bottom - rect.top == old.bottom - old.top || rect.bottom == kEditUnlimitedBottom;
    bool laid_out = f->layout_state == kEditLayoutDone || f->layout_state == kEditLayoutMoved;
    f->layout = rect;
    if (same_width && same_height && laid_out) {
        f->pending_dx += rect.left - old.left;
        f->pending_dy += rect.top - old.top;
        f->layout_state = kEditLayoutMoved;
    } else {
        f->pending_dx = f->pending_dy = 0;
        f->layout_state = kEditLayoutAll;
    }
}

void edit_invalidate_layout(EditHandle field)
{
    EditAccess f(field);
    if (f)
        edit_lower_layout_state(f.get(), kEditLayoutAll);
}

int32_t edit_border_width(EditHandle field)
{
    EditAccess f(field);
    // Gives at least 1, even for a stored width of 0.
    return f ? std::max<int16_t>(f->border_width, 1) : 1;
}

// The display rectangle with the scroll bar's width, down to the visible bottom.
void edit_get_bounds(EditHandle field, Rect* out)
{
    // Borders wider than one pixel grow the bounds by one pixel on each side.
    int32_t bar = edit_scrollbar_width(field);
    EditAccess f(field);
    *out = f ? f->display : Rect {};
    if (f) {
        out->right += bar;
        out->bottom = edit_visible_bottom(f.get());
    }
    if (f && f->border_width > 1) {
        out->left--;
        out->top--;
        out->right++;
        out->bottom++;
    }
}

void edit_get_outer_rect(EditHandle field, Rect* out) { edit_get_display_rect(field, out); }

void edit_set_outer_rect(EditHandle field, const Rect& rect) { edit_set_display_rect(field, rect); }

int32_t edit_draw_mode(EditHandle field)
{
    EditAccess f(field);
    return f ? f->draw_mode : 0;
}

void edit_set_appearance(
    EditHandle field, uint16_t draw_mode, uint32_t background, uint16_t line_spacing)
{
    EditAccess f(field);
    if (!f)
        return;
    f->draw_mode = draw_mode;
    f->background = background;
    // The old spacing is compared before it is replaced, so only a real change of spacing makes
    // the whole layout stale; mode and background need only a redraw.
    if (f->line_spacing != line_spacing)
        edit_lower_layout_state(f.get(), kEditLayoutAll);
    f->line_spacing = line_spacing;
}

int32_t edit_is_active(EditHandle field)
{
    EditAccess f(field);
    return f ? f->active : 0;
}

int32_t edit_smooth_text(EditHandle field)
{
    EditAccess f(field);
    return f ? f->smooth_text : 0;
}

void edit_set_redraw_callback(EditHandle field, EditRedrawCallback callback, void* context)
{
    EditAccess f(field);
    if (!f)
        return;
    f->redraw = callback;
    f->redraw_context = context;
}

void edit_set_callback_context(EditHandle field, void* context)
{
    EditAccess f(field);
    // The context changes only for a field that has a callback.
    if (f && f->redraw)
        f->redraw_context = context;
}

plat::DcHandle edit_borrowed_dc(EditHandle field)
{
    EditAccess f(field);
    return f ? f->borrowed_dc : plat::DcHandle {};
}

int32_t edit_layout_state(EditHandle field)
{
    EditAccess f(field);
    return f ? f->layout_state : 0;
}

int32_t edit_line_count(EditHandle field)
{
    EditAccess f(field);
    return f ? f->line_count : 0;
}

EditLine edit_line(EditHandle field, int32_t n)
{
    EditAccess f(field);
    // n may equal line_count, which reads the final entry whose first is the text end once layout
    // is done.
    return f && n >= 0 && n <= f->line_count ? f->lines_ptr[n] : EditLine {};
}

// --- invariants -----------------------------------------------------------------------------

static const char* check_runs(const EditField* f)
{
    if (f->run_count < 1 || mem_size(f->runs) < size_t(f->run_count) * sizeof(EditRun))
        return "run table size";
    if (f->runs_ptr[0].first != 0)
        return "first run not at 0";
    for (int32_t i = 1; i < f->run_count; i++)
        if (f->runs_ptr[i].first <= f->runs_ptr[i - 1].first || f->runs_ptr[i].first >= f->length)
            return "runs out of order or past the text";
    return nullptr;
}

static const char* check_lines(const EditField* f)
{
    // The line table holds line_count + 1 entries. Order and the final entry are checked only
    // after a finished layout, since before it the lines are still stale.
    if (f->line_count < 1 || mem_size(f->lines) < size_t(f->line_count + 1) * sizeof(EditLine))
        return "line table size";
    if (f->layout_state != kEditLayoutDone)
        return nullptr;
    if (f->lines_ptr[f->line_count].first != f->length)
        return "sentinel line not at the text end";
    for (int32_t i = 1; i <= f->line_count; i++)
        if (f->lines_ptr[i].first < f->lines_ptr[i - 1].first)
            return "lines out of order";
    return nullptr;
}

// Returns a null pointer when every rule holds, or a short message naming the first broken one,
// checked in order: text length, selection, runs, marks, then lines.
const char* edit_check_invariants(EditHandle field)
{
    EditAccess f(field);
    if (!f)
        return "no field";
    if (f->length < 0 || f->length > kEditMaxLength || mem_size(f->text) < size_t(f->length))
        return "text length";
    if (f->selection_start < 0 || f->selection_start > f->selection_end
        || f->selection_end > f->length)
        return "selection";
    if (const char* broken = check_runs(f.get()))
        return broken;
    if (mem_size(f->marks) < size_t(f->mark_count) * sizeof(EditMark))
        return "mark table size";
    for (int32_t i = 0; i < f->mark_count; i++) {
        const EditMark& m = f->marks_ptr[i];
        if (m.start < 0 || m.start > m.end || m.end > f->length)
            return "mark outside the text";
    }
    return check_lines(f.get());
}
