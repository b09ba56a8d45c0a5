/*
 * Keeps the record and its four movable tables (text, runs, lines, marks) and does the byte-level
 * edits on them. Each public operation opens an EditAccess, which locks the record's block and
 * then, through the counted edit_lock, pins the tables and caches their addresses until the
 * matching unlock. An edit first splices the text block, then moves the selection, marks and run
 * starts to follow the bytes, merges runs that now coincide, and lowers layout_state to the first
 * position whose layout is stale.
 */
#include "runtime/ui/edit/edit_field.h"

#include "platform/kernel/invariant.h"
#include "platform/kernel/memory.h"
#include "runtime/base/str.h"
#include "runtime/ui/edit/edit_access.h"

#include <algorithm>
#include <cstring>

// --- tables -------------------------------------------------------------------------------

bool edit_table_resize(MemHandle block, size_t bytes, void** pointer)
{
    // A locked block may move while it grows; its lock count stays, so only the address is
    // taken again.
    // A cached address belongs to a locked table only.
    INVARIANT(!*pointer || (plat::global_flags(block) & plat::GMEM_LOCKCOUNT) > 0);
    // At least one byte, so an emptied table still has a block; GMEM_ZEROINIT asks for any growth
    // to be zeroed.
    if (!plat::global_realloc(
            block, std::max<size_t>(bytes, 1), plat::GMEM_MOVEABLE | plat::GMEM_ZEROINIT))
        return false;
    // Only an address already cached is taken again; an unlocked table's pointer stays null.
    if (*pointer)
        *pointer = mem_address(block);
    return true;
}

bool edit_resize_lines(EditField* f, int32_t entries)
{
    // The caller passes entries, not bytes: a field of line_count lines needs line_count + 1
    // entries.
    return edit_table_resize(
        f->lines, size_t(entries) * sizeof(EditLine), reinterpret_cast<void**>(&f->lines_ptr));
}

// The record is locked before the tables; a null handle leaves record_ null and the access empty.
EditAccess::EditAccess(EditHandle handle)
    : handle_(handle)
    , record_(handle ? static_cast<EditField*>(mem_lock(handle)) : nullptr)
{
    if (record_)
        edit_lock(record_);
}

EditAccess::~EditAccess()
{
    // Undoes the constructor in reverse order: the tables are released before the record's own
    // block.
    if (record_) {
        edit_unlock(record_);
        mem_unlock(handle_);
    }
}

void edit_lock(EditField* f)
{
    // Only the first lock pins the tables and sets the pointers; nested locks only count, so an
    // inner operation can run inside an outer one without losing the addresses.
    if (f->lock_count++ > 0)
        return;
    f->text_ptr = static_cast<char*>(mem_lock(f->text));
    f->runs_ptr = static_cast<EditRun*>(mem_lock(f->runs));
    f->lines_ptr = static_cast<EditLine*>(mem_lock(f->lines));
    f->marks_ptr = static_cast<EditMark*>(mem_lock(f->marks));
}

void edit_unlock(EditField* f)
{
    // An unbalanced unlock is caught and ignored; only the last unlock releases the tables and
    // nulls the pointers.
    if (!ALWAYS(f->lock_count > 0) || --f->lock_count > 0)
        return;
    for (MemHandle block : { f->text, f->runs, f->lines, f->marks }) {
        // edit_lock's lock, kept through resizes.
        INVARIANT(!block || (plat::global_flags(block) & plat::GMEM_LOCKCOUNT) > 0);
        mem_unlock(block);
    }
    f->text_ptr = nullptr;
    f->runs_ptr = nullptr;
    f->lines_ptr = nullptr;
    f->marks_ptr = nullptr;
}

// --- lifetime -------------------------------------------------------------------------------

static void free_tables(EditField* f)
{
    for (MemHandle block : { f->text, f->runs, f->lines, f->marks })
        if (block)
            mem_free(block);
    if (f->pending_styles)
        idset_free(f->pending_styles);
}

EditHandle edit_create(
    const Rect& layout, const Rect& display, int16_t style_slot, plat::WindowHandle owner)
{
    // The record is built by placement new in its locked block, so its defaults (spacing, draw
    // mode, background) apply.
    EditHandle handle = mem_alloc(sizeof(EditField), kMemMovableZero);
    if (!handle)
        return {};
    EditField* f = new (mem_lock(handle)) EditField {};
    f->layout = layout;
    f->display = display;
    f->style_slot = style_slot;
    f->owner = owner;
    // Text gets one byte for the NUL of an empty text, runs one entry, lines two (the one line
    // plus the entry after it), marks a non-empty block.
    f->text = mem_alloc(1, kMemMovableZero);
    f->runs = mem_alloc(sizeof(EditRun), kMemMovableZero);
    f->lines = mem_alloc(2 * sizeof(EditLine), kMemMovableZero);
    f->marks = mem_alloc(1, kMemMovableZero);
    f->pending_styles = idset_new();
    // Any failed allocation undoes all of them, the record included, so nothing is left behind.
    if (!f->text || !f->runs || !f->lines || !f->marks || !f->pending_styles) {
        free_tables(f);
        mem_unlock(handle);
        mem_free(handle);
        return {};
    }
    edit_lock(f);
    // The single run starts at 0 with style 2, no shift and no flags.
    f->runs_ptr[0] = EditRun { 0, 0, 2, 0 };
    f->run_count = 1;
    // Both entries begin at text position 0 at the layout's top-left corner, so the field starts
    // as one empty laid-out line.
    for (int i = 0; i < 2; i++)
        f->lines_ptr[i] = EditLine { 0, layout.top, layout.left, layout.top };
    edit_unlock(f);
    mem_unlock(handle);
    return handle;
}

void edit_destroy(EditHandle field)
{
    if (!field)
        return;
    EditField* f = static_cast<EditField*>(mem_lock(field));
    if (!f)
        return;
    // Locks still held are dropped first so that the tables are no longer pinned when they are
    // freed.
    while (f->lock_count > 0)
        edit_unlock(f);
    edit_scroll_release(f);
    free_tables(f);
    edit_kept_release(f);
    mem_unlock(field);
    mem_free(field);
}

void edit_set_owner(EditHandle field, plat::WindowHandle owner)
{
    EditAccess f(field);
    if (!f)
        return;
    f->owner = owner;
    // The borrowed DC belonged to the old owner's window, so it is forgotten.
    f->borrowed_dc = {};
}

// --- editing primitives ---------------------------------------------------------------------

int32_t edit_fit_bytes(const char* bytes, int32_t count, int32_t max)
{
    // Whole characters only: a lead byte whose trail byte would be cut off goes too.
    int32_t taken = 0;
    while (taken < count) {
        // A lead byte in the last place has no trail byte and counts as one. Example: a
        // double-byte character at 4..5, count 6, max 5: the loop takes 0..3 and stops at 4,
        // giving 4.
        int32_t step = (taken + 1 < count && !str_is_single_byte(bytes + taken)) ? 2 : 1;
        if (taken + step > max)
            break;
        taken += step;
    }
    return taken;
}

void edit_lower_layout_state(EditField* f, int32_t position)
{
    // A pending move is applied before the state is compared with a position.
    if (f->layout_state == kEditLayoutMoved)
        edit_apply_pending_offset(f);
    // The state only goes down. Example: a done field (0x7FFF) edited at 120 becomes 120; a state
    // of 40 stays 40; any position below -1 gives kEditLayoutAll.
    if (f->layout_state > position)
        f->layout_state = int16_t(std::max<int32_t>(position, kEditLayoutAll));
}

// Replaces old_length bytes at position by count bytes; false (nothing changed) when the
// block cannot take them. The block keeps a NUL after the text.
static bool splice_text(
    EditField* f, int32_t position, int32_t old_length, const char* bytes, int32_t count)
{
    // The bytes replaced lie in the text: callers pass the selection or character boundaries.
    INVARIANT(position >= 0 && old_length >= 0 && position + old_length <= f->length);
    int32_t new_length = f->length - old_length + count;
    // Only growth reallocates, with one byte for the NUL; shrinking keeps the block, so a deletion
    // never fails here.
    if (count > old_length
        && !edit_table_resize(
            f->text, size_t(new_length) + 1, reinterpret_cast<void**>(&f->text_ptr)))
        return false;
    char* t = f->text_ptr;
    // Example: length 10, replacing 2 bytes at 3 with 5: new length 13, and the 5 tail bytes from
    // 5 move to 8.
    std::memmove(
        t + position + count, t + position + old_length, size_t(f->length - position - old_length));
    if (count > 0)
        std::memcpy(t + position, bytes, size_t(count));
    t[new_length] = '\0';
    INVARIANT(new_length >= 0 && new_length <= kEditMaxLength); // callers fit the bytes first
    f->length = int16_t(new_length);
    return true;
}

static bool is_paragraph_start(const EditField* f, int32_t s)
{
    // True at the text's start or after a CR, but not at the end of a non-empty text.
    if (s > 0 && f->text_ptr[s - 1] != '\r')
        return false;
    return !(f->length > 0 && s == f->length);
}

static void shift_after_insert(EditField* f, int32_t s, int32_t n, bool paragraph_start)
{
    for (int32_t i = 0; i < f->mark_count; i++) {
        EditMark& m = f->marks_ptr[i];
        // At a paragraph start, a mark or run that starts at s stays there and takes in the new
        // text. Elsewhere it moves past the text, so the text takes the earlier run's style. A
        // mark that ends at s grows over the text, except at a paragraph start.
        if (paragraph_start ? s < m.start : (m.start >= s && m.start != 0))
            m.start = int16_t(m.start + n);
        if (paragraph_start ? s < m.end : m.end >= s)
            m.end = int16_t(m.end + n);
    }
    // Run 0 is never moved; it stays at 0.
    for (int32_t i = 1; i < f->run_count; i++) {
        EditRun& r = f->runs_ptr[i];
        if (paragraph_start ? r.first > s : r.first >= s)
            r.first = int16_t(r.first + n);
    }
}

void edit_merge_runs(EditField* f)
{
    int32_t count = f->run_count;
    // Runs starting at or past the end of the text are dropped, keeping at least run 0.
    while (count > 1 && f->runs_ptr[count - 1].first >= f->length)
        count--;
    EditRun* runs = f->runs_ptr;
    // Walking backwards lets a chain of equal runs collapse in one pass. A run merges into the
    // next when both start at one place or they share style and flags; the next run's style and
    // flags win, and the earlier start is kept. Example: 0 s2, 5 s3, 5 s4 becomes 0 s2, 5 s4.
    for (int32_t i = count - 2; i >= 0; i--) {
        const EditRun& next = runs[i + 1];
        if (runs[i].first != next.first
            && (runs[i].style != next.style || runs[i].flags != next.flags))
            continue;
        int16_t first = runs[i].first;
        std::memmove(runs + i, runs + i + 1, sizeof(EditRun) * size_t(count - i - 1));
        runs[i].first = first;
        count--;
    }
    // A field always has its first run, at the text's start.
    INVARIANT(count >= 1 && runs[0].first == 0);
    f->run_count = int16_t(count);
}

static void insert_locked(EditField* f, const char* bytes, int32_t count)
{
    int32_t s = f->selection_start;
    int32_t n = edit_fit_bytes(bytes, count, kEditMaxLength - f->length);
    if (n <= 0)
        return;
    // Taken before the splice, which changes the bytes and length it reads.
    bool paragraph_start = is_paragraph_start(f, s);
    if (!splice_text(f, s, 0, bytes, n))
        return;
    edit_lower_layout_state(f, s);
    shift_after_insert(f, s, n, paragraph_start);
    // An insertion ends the pending styles, and the caret is placed after the new bytes.
    f->pending_styles_on = 0;
    f->selection_start = f->selection_end = int16_t(s + n);
    INVARIANT(f->selection_end <= f->length);
    f->caret_scroll_pending = 1;
}

void edit_insert_text(EditHandle field, const char* bytes, int32_t count)
{
    EditAccess f(field);
    if (f && bytes && count > 0)
        insert_locked(f.get(), bytes, count);
}

static void delete_locked(EditField* f)
{
    int32_t s = f->selection_start;
    int32_t n = f->selection_end - s;
    if (n < 1)
        return;
    // Shrinking never reallocates, so the splice cannot fail here.
    splice_text(f, s, n, nullptr, 0);
    f->selection_end = int16_t(s);
    edit_lower_layout_state(f, s);
    // Positions past s move back by n, and those inside the deleted range land on s. Example:
    // deleting [4, 9) turns 7 into 4 and 12 into 7.
    auto lower = [&](int16_t& p) {
        if (p > s)
            p = int16_t(std::max(p - n, s));
    };
    for (int32_t i = 0; i < f->mark_count; i++) {
        lower(f->marks_ptr[i].start);
        lower(f->marks_ptr[i].end);
    }
    for (int32_t i = 1; i < f->run_count; i++)
        lower(f->runs_ptr[i].first);
    // Runs may now share a start or touch with equal styles.
    edit_merge_runs(f);
    INVARIANT(f->selection_start == f->selection_end && f->selection_end <= f->length);
    f->caret_scroll_pending = 1;
}

void edit_delete_selection(EditHandle field)
{
    EditAccess f(field);
    if (f)
        delete_locked(f.get());
}

void edit_replace_selection(EditHandle field, const char* bytes, int32_t count)
{
    EditAccess f(field);
    if (!f)
        return;
    // The insertion goes where the deletion left the caret.
    delete_locked(f.get());
    if (bytes && count > 0)
        insert_locked(f.get(), bytes, count);
}

int32_t edit_text_length(EditHandle field)
{
    EditAccess f(field);
    return f ? f->length : 0;
}

void edit_get_selection(EditHandle field, int32_t* start, int32_t* end)
{
    EditAccess f(field);
    *start = f ? f->selection_start : 0;
    *end = f ? f->selection_end : 0;
}

// The largest character boundary at or before position.
int32_t edit_char_boundary(const EditField* f, int32_t position)
{
    position = std::clamp<int32_t>(position, 0, f->length);
    int32_t at = 0;
    // The walk starts at the text's start and goes character by character. Example: with a lead
    // byte at 4, position 5 gives 4.
    while (at < position) {
        int32_t step = edit_char_size(f, at);
        if (at + step > position)
            break;
        at += step;
    }
    return at;
}

int32_t edit_char_size(const EditField* f, int32_t position)
{
    return position + 1 < f->length && !str_is_single_byte(f->text_ptr + position) ? 2 : 1;
}

// A position after a replacement of [from, to) by n bytes: past the range it moves with the
// text; inside a shrinking range it stays on the new text, never past it.
static int16_t moved_position(int32_t p, int32_t from, int32_t to, int32_t n)
{
    // Example: replacing [10, 20) with 4 bytes turns 25 into 19, 15 into 14 and 12 into 12. A
    // position before from also stays.
    if (p >= to)
        return int16_t(p + n - (to - from));
    return int16_t(std::min(p, from + n));
}

static void shift_after_replace(EditField* f, int32_t from, int32_t to, int32_t n)
{
    int32_t d = n - (to - from);
    // Selection ends past from move by d but never below from. With the example above, 15 becomes
    // 10 (9 floored) while a mark at 15 goes to 14.
    if (f->selection_start > from)
        f->selection_start = int16_t(std::max(f->selection_start + d, from));
    if (f->selection_end > from)
        f->selection_end = int16_t(std::max(f->selection_end + d, from));
    for (int32_t i = 0; i < f->mark_count; i++) {
        EditMark& m = f->marks_ptr[i];
        m.start = moved_position(m.start, from, to, n);
        m.end = moved_position(m.end, from, to, n);
    }
    for (int32_t i = 1; i < f->run_count; i++) {
        EditRun& r = f->runs_ptr[i];
        // A run starting exactly at from stays and covers the new text.
        if (r.first > from)
            r.first = moved_position(r.first, from, to, n);
    }
    edit_merge_runs(f);
    // The selection moved with the text, so it is still inside it.
    INVARIANT(f->selection_start >= 0 && f->selection_start <= f->selection_end
        && f->selection_end <= f->length);
}

int32_t edit_replace_range(EditHandle field, const char* text, int32_t from, int32_t to)
{
    EditAccess f(field);
    if (!f)
        return 0;
    // Both ends snap back to character boundaries, and to never falls below from.
    from = edit_char_boundary(f.get(), from);
    to = std::max(from, edit_char_boundary(f.get(), to));
    // One hidden character keeps the place of an emptied value, so its mark keeps a range and
    // the value its style; the new text, or that character alone, is hidden or shown as a run of
    // its own, so that neither the text around it nor a neighbouring emptied value changes.
    bool emptied = !text || !*text;
    if (emptied)
        text = "{";
    // The room counts the replaced bytes as freed.
    int32_t room = kEditMaxLength - (f->length - (to - from));
    int32_t n = edit_fit_bytes(text, int32_t(std::strlen(text)), room);
    // On failure the text is unchanged, and from is returned as the stale position.
    if (!splice_text(f.get(), from, to - from, text, n))
        return from;
    shift_after_replace(f.get(), from, to, n);
    (void)edit_set_range_hidden(f.get(), from, from + n, emptied);
    // The layout is stale from one byte before the range.
    edit_lower_layout_state(f.get(), std::max(from - 1, 0));
    // kEditLayoutAll is reported as 0.
    return std::max<int32_t>(f->layout_state, 0);
}
