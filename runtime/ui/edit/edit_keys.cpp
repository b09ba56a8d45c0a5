// Keys and typed characters: caret moves and selections by the key table, deletions, and bytes
// typed into the text, a double-byte character arriving as two messages.
#include "runtime/base/str.h"
#include "runtime/calc/text/edit_words.h"
#include "runtime/ui/edit/edit_access.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_measure.h"
#include "runtime/ui/edit/edit_scroll.h"

#include <algorithm>
#include <cstring>

namespace {

// The bytes of a double-byte character typed as separate messages, and the field they go to:
// a lead byte typed into one field never completes a character in another.
struct PendingLead {
    char bytes[3] = {};
    int32_t length = 0;
    EditHandle field {};
};

struct KeysModule {
    EditHooks hooks {};
    PendingLead lead;
};
KeysModule s_keys;

// Word rules of double-byte text: a word is a run of one character class, other signs counted
// as letters.
constexpr uint32_t kWordRules = kWordByClass | kWordWideClasses;

bool is_word_char(const EditField* f, int32_t p)
{
    if (p < 0 || p >= f->length)
        return false;
    if (str_settings().double_byte)
        return uint8_t(f->text_ptr[p]) > ' ' && !edit_is_blank(f->text_ptr, p, f->length);
    return uint8_t(f->text_ptr[p]) > ' ';
}

int32_t next_boundary(const EditField* f, int32_t p)
{
    return p >= f->length ? f->length : p + edit_char_size(f, p);
}

// The character start before p, found from the start of p's paragraph (a CR is never a trail
// byte, so that start is a boundary).
int32_t previous_boundary(const EditField* f, int32_t p)
{
    if (p <= 0)
        return 0;
    int32_t at = edit_paragraph_start(f, p - 1), previous = at;
    while (at < p) {
        previous = at;
        at += edit_char_size(f, at);
    }
    return previous;
}

int32_t previous_word_start(const EditField* f, int32_t p)
{
    // Blanks and control characters before the position are passed first.
    while (p > 0 && !is_word_char(f, previous_boundary(f, p)))
        p = previous_boundary(f, p);
    if (str_settings().double_byte)
        return edit_word_start(kWordRules, f->text_ptr, p, f->length, 0);
    while (p > 0 && is_word_char(f, p - 1))
        p--;
    return p;
}

int32_t next_word_start(const EditField* f, int32_t from)
{
    int32_t p = from;
    if (str_settings().double_byte) {
        p = edit_word_break(kWordRules | kWordTrailingBlanks, f->text_ptr, p, f->length);
    } else {
        while (p < f->length && is_word_char(f, p))
            p++;
        while (p < f->length && !is_word_char(f, p))
            p++;
    }
    return p == from ? f->length : p;
}

bool is_backward(int32_t code)
{
    return code == kEditKeyLeft || code == kEditKeyUp || code == kEditKeyPageUp
        || code == kEditKeyHome;
}

// The position on the line above or below at the caret's x (the same line at the edges).
int32_t vertical_position(EditHandle field, plat::DcHandle dc, int32_t from, int step)
{
    Rect caret;
    edit_position_rect(field, from, &caret, 0);
    int32_t line = edit_line_of_position(field, from);
    int32_t target = std::clamp<int32_t>(line + step, 0, std::max(edit_line_count(field) - 1, 0));
    return edit_char_at_point(
        field, dc, caret.left, edit_line(field, target).top, kEditPointNearest, nullptr);
}

// The first character of the first line whose top is at or below the display top.
int32_t first_visible_position(EditHandle field)
{
    EditAccess f(field);
    for (int32_t i = 0; i < f->line_count; i++)
        if (f->lines_ptr[i].top >= f->display.top)
            return f->lines_ptr[i].first;
    return f->length;
}

int32_t line_end_position(EditHandle field, int32_t from)
{
    int32_t line = edit_line_of_position(field, from);
    EditAccess f(field);
    if (line + 1 >= f->line_count)
        return f->length;
    return previous_boundary(f.get(), f->lines_ptr[line + 1].first);
}

// Where the key moves a position; from itself for a page key without a scroll bar.
int32_t moved_position(EditHandle field, plat::DcHandle dc, int32_t code, bool ctrl, int32_t from)
{
    switch (code) {
    case kEditKeyLeft: {
        EditAccess f(field);
        return ctrl ? previous_word_start(f.get(), from) : previous_boundary(f.get(), from);
    }
    case kEditKeyRight: {
        EditAccess f(field);
        return ctrl ? next_word_start(f.get(), from) : next_boundary(f.get(), from);
    }
    case kEditKeyUp: return vertical_position(field, dc, from, -1);
    case kEditKeyDown: return vertical_position(field, dc, from, 1);
    case kEditKeyHome: return ctrl ? 0 : edit_line(field, edit_line_of_position(field, from)).first;
    case kEditKeyEnd: return ctrl ? edit_text_length(field) : line_end_position(field, from);
    case kEditKeyPageUp:
    case kEditKeyPageDown:
        if (!edit_page(field, code == kEditKeyPageUp ? -1 : 1))
            return from;
        return first_visible_position(field);
    }
    return from;
}

struct Selection {
    int32_t start, end, anchor_start, anchor_end;
};

Selection read_selection(EditHandle field)
{
    EditAccess f(field);
    return { f->selection_start, f->selection_end, f->anchor_start, f->anchor_end };
}

void set_anchors(EditHandle field, int32_t start, int32_t end)
{
    EditAccess f(field);
    f->anchor_start = int16_t(start);
    f->anchor_end = int16_t(end);
}

void navigate(EditHandle field, plat::DcHandle dc, int32_t code, bool shift, bool ctrl)
{
    Selection s = read_selection(field);
    if (!shift) {
        int32_t p = moved_position(field, dc, code, ctrl, code == kEditKeyRight ? s.end : s.start);
        set_anchors(field, p, p);
        edit_set_selection(field, dc, p, p);
        return;
    }
    if (s.start == s.end)
        s.anchor_start = s.anchor_end = s.start;
    // The anchored end stays; the other one moves.
    bool start_anchored = s.start == s.anchor_start && s.end != s.anchor_end;
    bool end_anchored = s.end == s.anchor_end && s.start != s.anchor_start;
    bool move_start = is_backward(code) ? !start_anchored : end_anchored;
    int32_t anchored = move_start ? s.end : s.start;
    int32_t moved = moved_position(field, dc, code, ctrl, move_start ? s.start : s.end);
    set_anchors(field, anchored, anchored);
    edit_scroll_line_into_view(field, edit_line_of_position(field, moved));
    edit_set_selection(field, dc, std::min(moved, anchored), std::max(moved, anchored));
}

bool delete_key(EditHandle field, plat::DcHandle dc, bool forward)
{
    int32_t start = 0, end = 0;
    {
        EditAccess f(field);
        start = f->selection_start;
        end = f->selection_end;
        if (start == end) {
            if (forward)
                end = next_boundary(f.get(), start);
            else
                start = previous_boundary(f.get(), start);
        }
        if (start == end)
            return false;
    }
    edit_scroll_line_into_view(field, edit_line_of_position(field, start));
    {
        // The widened range is deleted at once; the caller redraws the changed text.
        EditAccess f(field);
        f->selection_start = int16_t(start);
        f->selection_end = int16_t(end);
    }
    edit_delete_selection(field);
    set_anchors(field, start, start);
    edit_update_caret(field, dc);
    return true;
}

void after_input()
{
    if (s_keys.hooks.cursor_clear)
        s_keys.hooks.cursor_clear();
}

void clear_affinity(EditHandle field)
{
    EditAccess f(field);
    f->end_of_line_affinity = 0;
}

} // namespace

void edit_set_hooks(const EditHooks* hooks) { s_keys.hooks = hooks ? *hooks : EditHooks {}; }

const EditHooks& edit_hooks() { return s_keys.hooks; }

bool edit_key_down(EditHandle field, plat::DcHandle dc, int32_t key)
{
    if (!field)
        return false;
    clear_affinity(field);
    bool shift = key & kEditKeyShift, ctrl = key & kEditKeyCtrl;
    int32_t code = key & ~(kEditKeyShift | kEditKeyCtrl);
    bool changed = false;
    switch (code) {
    case kEditKeyBackspace:
    case kEditKeyDelete:
        edit_ensure_layout(field, dc);
        changed = delete_key(field, dc, code == kEditKeyDelete);
        break;
    case kEditKeyLeft:
    case kEditKeyRight:
    case kEditKeyUp:
    case kEditKeyDown:
    case kEditKeyHome:
    case kEditKeyEnd:
    case kEditKeyPageUp:
    case kEditKeyPageDown:
        edit_ensure_layout(field, dc);
        navigate(field, dc, code, shift, ctrl);
        break;
    default: return false;
    }
    after_input();
    edit_scroll_to_caret(field);
    return changed;
}

void edit_clear_pending_lead() { s_keys.lead = PendingLead {}; }

bool edit_type_char(EditHandle field, plat::DcHandle dc, uint8_t byte)
{
    if (!field || (byte < ' ' && byte != '\t' && byte != '\r') || byte == 127)
        return false;
    clear_affinity(field);
    after_input();
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    if (start != end)
        edit_delete_selection(field);
    PendingLead& lead = s_keys.lead;
    if (!str_settings().double_byte) {
        char c = char(byte);
        edit_insert_text(field, &c, 1);
    } else if (lead.length > 0 && lead.field == field) {
        lead.bytes[lead.length++] = char(byte);
        edit_insert_text(field, lead.bytes, lead.length);
        lead = PendingLead {};
    } else {
        // The byte followed by an ordinary trail byte: a lead byte steps over both.
        lead = PendingLead { { char(byte), 0x60, 0 }, 0, {} };
        if (str_next_char(lead.bytes) - lead.bytes > 1) {
            lead.length = 1;
            lead.field = field;
        } else {
            lead = PendingLead {};
            char c = char(byte);
            edit_insert_text(field, &c, 1);
        }
    }
    EditAccess f(field);
    f->caret_scroll_pending = 1;
    (void)dc;
    return true;
}

int32_t edit_word_at(const EditField* f, int32_t position, EditWordEnd which)
{
    if (str_settings().double_byte) {
        position = std::clamp<int32_t>(position, 0, f->length);
        if (f->moved_up_a_character)
            position = previous_boundary(f, position);
        if (which == kEditWordStart)
            return edit_word_start(
                kWordRules | kWordStartAtChar, f->text_ptr, position, f->length, 0);
        return edit_word_break(kWordRules, f->text_ptr, position, f->length);
    }
    position = std::clamp<int32_t>(position, 0, f->length);
    if (which == kEditWordStart) {
        if (!is_word_char(f, position))
            return position > 0 && !is_word_char(f, position - 1) ? position - 1 : position;
        while (position > 0 && is_word_char(f, position - 1))
            position--;
        return position;
    }
    if (!is_word_char(f, position))
        return std::min<int32_t>(position + 1, f->length);
    while (position < f->length && is_word_char(f, position))
        position++;
    return position;
}
