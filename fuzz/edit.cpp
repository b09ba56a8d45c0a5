// Any bytes as a program of edits on one field: insertions, deletions, range replacements,
// selections, run tables, marks, rectangle and spacing changes, layouts, point and caret
// queries and drawing, keys, typed bytes, the mouse, the clipboard, activation and scrolling,
// on single-byte or double-byte (code page 949) text. The field's invariants are checked after
// every step.
#include "fuzz/edit_styles.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/kernel/codepage.h"
#include "platform/window/clipboard.h"
#include "platform/window/defproc.h"
#include "platform/window/window.h"
#include "runtime/base/str.h"
#include "runtime/calc/text/edit_words.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fuzzedit;

// Bytes that matter to layout: letters, blanks, CR, TAB, a point, digits, lead and trail bytes.
const char kAlphabet[] = { 'a', 'W', ' ', '\r', '\t', '.', '1', '\xB0', '\xA1', '\xA3', '\xB1', '{',
    '(', '%', 'i', '\0' };

// count is byte % limit, so 0 to limit-1 characters; sizeof counts all 16 entries, so the NUL at
// the end of the alphabet can enter the text too.
std::string some_text(Reader& r, int limit)
{
    std::string text;
    int count = r.byte() % limit;
    for (int i = 0; i < count; i++)
        text += kAlphabet[r.byte() % sizeof kAlphabet];
    return text;
}

int32_t position(Reader& r, EditHandle field)
{
    int32_t length = edit_text_length(field);
    // Spans -1 to length+1: with length 10, byte 0 gives -1, byte 128 gives 5 and byte 255 gives
    // 11.
    return int32_t(r.byte()) * (length + 2) / 255 - 1; // a little outside the text too
}

// Runs start at 0 and each next one starts 1 to 40 bytes later, so starts always rise; 52 of 256
// byte values make a run hidden.
void set_runs(Reader& r, EditHandle field)
{
    std::vector<EditRun> runs;
    int count = 1 + r.byte() % 4;
    int16_t first = 0;
    for (int i = 0; i < count; i++) {
        EditRun run;
        run.first = first;
        run.style = int16_t(1 + r.byte() % kStyleCount);
        run.flags = int16_t(r.byte() % 5 == 0 ? kEditRunHidden : 0);
        runs.push_back(run);
        first = int16_t(first + 1 + r.byte() % 40);
    }
    int error = edit_set_runs(field, runs.data(), int32_t(runs.size()));
    // 0 and 5000 are the only results accepted.
    check(error == 0 || error == 5000);
}

void query(Reader& r, EditHandle field, plat::DcHandle dc)
{
    // x runs from -20 to 235 and y from -20 to 1000 in steps of 4, so points fall outside the
    // field too.
    int32_t x = int32_t(r.byte()) - 20, y = int32_t(r.byte()) * 4 - 20;
    int32_t found = edit_char_at_point(field, dc, x, y, EditPointMode(r.byte() % 3), nullptr);
    // A hit is a position in 0..length, or -1.
    check(found >= -1 && found <= edit_text_length(field));
    Rect caret;
    edit_position_rect(field, position(r, field), &caret, r.byte() & 1);
    // The caret rect must be one pixel wide wherever the position lies, even outside the text.
    check(caret.right == caret.left + 1 && caret.top <= caret.bottom);
    int32_t line = edit_line_at_y(field, y);
    check(line >= 0 && line < edit_line_count(field));
    edit_text_width(field, position(r, field), r.byte());
    // One byte more than the text, giving room beyond the copied bytes.
    std::string text(size_t(edit_text_length(field)) + 1, '\0');
    int32_t length
        = edit_copy_text_range(field, 0, edit_text_length(field), text.data(), text.size());
    uint32_t rules = r.byte() & 0x3F;
    // p is held to 0 or more here and to the copied length below, so the word functions get an
    // offset inside the text.
    int32_t p = std::max(position(r, field), 0);
    check(edit_word_break(rules, text.data(), std::min(p, length), length) <= length);
    check(edit_word_start(rules, text.data(), std::min(p, length), length, 0) >= 0);
}

// Keys of the key table and some that are not, with Shift and Ctrl.
const int32_t kKeys[]
    = { kEditKeyBackspace, kEditKeyDelete, kEditKeyLeft, kEditKeyRight, kEditKeyUp, kEditKeyDown,
          kEditKeyHome, kEditKeyEnd, kEditKeyPageUp, kEditKeyPageDown, kEditKeyVirtual | 'A', 13 };

void interact(Reader& r, EditHandle field, plat::DcHandle dc)
{
    // Same point ranges as in query.
    int32_t x = int32_t(r.byte()) - 20, y = int32_t(r.byte()) * 4 - 20;
    switch (r.byte() % 8) {
    case 0: {
        int32_t key = kKeys[r.byte() % std::size(kKeys)];
        uint8_t modifiers = r.byte();
        // Bit 0 adds Shift and bit 1 adds Ctrl, so one byte gives all four combinations.
        key |= (modifiers & 1 ? kEditKeyShift : 0) | (modifiers & 2 ? kEditKeyCtrl : 0);
        // The change is drawn only when the key reports one.
        if (edit_key_down(field, dc, key))
            edit_show_change(field, dc);
        break;
    }
    case 1:
        if (edit_type_char(field, dc, r.byte()))
            edit_show_change(field, dc);
        break;
    case 2:
        edit_mouse_down(field, dc, x, y, EditExtend(r.byte() & 1), EditWordFlag(r.byte() & 1));
        // The drag ends at a second point taken from the same ranges.
        edit_mouse_drag(field, dc, int32_t(r.byte()) - 20, int32_t(r.byte()) * 4 - 20);
        break;
    case 3:
        switch (r.byte() % 3) {
        case 0: (void)edit_copy(field); break;
        case 1:
            if (edit_paste(field))
                edit_show_change(field, dc);
            break;
        // Emptying the clipboard lets a later paste meet nothing to paste.
        default:
            if (plat::open_clipboard({})) {
                (void)plat::empty_clipboard();
                (void)plat::close_clipboard();
            }
        }
        break;
    case 4: edit_set_active(field, dc, r.byte() & 1); break;
    case 5:
        // The first time, this makes a scroll bar 1 to 256 high, which must succeed; after that
        // only the visible height changes, 0 to 255.
        if (!edit_scrollbar_present(field)) {
            edit_set_has_scrollbar(field, true);
            check(edit_make_scrollbar(field, 1 + r.byte(), nullptr));
        } else {
            edit_set_visible_height(field, r.byte());
        }
        break;
    case 6:
        if (r.byte() & 1)
            edit_set_scroll_pos(field, int32_t(r.byte()) * 8, r.byte() & 1);
        else
            edit_page(field, r.byte() & 1 ? 1 : -1);
        edit_scroll_to_caret(field);
        break;
    default: {
        int32_t line = 0, paragraph = 0;
        char word[16];
        if (edit_hit_info(field, dc, x, y, &line, &paragraph, word, sizeof word))
            check(line >= 1 && paragraph >= 1 && std::strlen(word) < sizeof word);
        break;
    }
    }
}

void step(Reader& r, EditHandle field, plat::DcHandle dc)
{
    // Values 14 and 15 go to interact.
    switch (r.byte() % 16) {
    case 0: {
        std::string text = some_text(r, 24);
        edit_insert_text(field, text.data(), int32_t(text.size()));
        break;
    }
    case 1: edit_delete_selection(field); break;
    case 2: {
        // Reading a on its own line fixes the order of the two positions, which function arguments
        // would leave unspecified.
        int32_t a = position(r, field);
        edit_set_selection(field, {}, a, position(r, field));
        break;
    }
    case 3: {
        std::string text = some_text(r, 8);
        int32_t a = position(r, field);
        edit_replace_range(field, text.c_str(), a, position(r, field));
        break;
    }
    case 4: set_runs(r, field); break;
    case 5: {
        // Braced initialisers are evaluated left to right, so here the order of the reads is
        // fixed.
        EditMark mark { int16_t(position(r, field)), int16_t(position(r, field)), r.byte(),
            uint8_t(r.byte() % 7) };
        edit_add_mark(field, mark);
        break;
    }
    case 6: edit_remove_mark(field, r.byte() % 4); break;
    case 7: {
        int32_t a = position(r, field);
        edit_set_hot_mark(field, a, position(r, field), EditHotMark(r.byte() & 1), 0x00FF00);
        break;
    }
    case 8: {
        // A width of 1 to 256 and a left edge of 0 to 7, with no bottom limit.
        int32_t width = 1 + r.byte(), dx = r.byte() % 8;
        edit_set_layout_rect(field, Rect { dx, 0, dx + width, kEditUnlimitedBottom });
        break;
    }
    case 9: edit_layout(field, {}, nullptr, r.byte() & 2); break;
    case 10:
        edit_set_appearance(field, uint16_t(r.byte() % 9), 0xFFFFFF,
            r.byte() & 1 ? uint16_t(0x7000 + r.byte() % 3) : r.byte());
        break;
    case 11: query(r, field, dc); break;
    case 12: {
        // A long text, to reach the 32766-byte cut and the line limit.
        std::string text(size_t(r.byte()) * 64, kAlphabet[r.byte() % sizeof kAlphabet]);
        // A byte of 200 gives 12800 copies of one character, so a few such steps pass the cut.
        edit_insert_text(field, text.data(), int32_t(text.size()));
        break;
    }
    case 13: edit_draw(field, dc, nullptr); break;
    default: interact(r, field, dc); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once and kept for every input: fonts, the style table, and a memory DC drawing into a
    // 96 by 96, 32-bit bitmap.
    static plat::DcHandle dc = [] {
        font_init();
        make_styles();
        plat::DcHandle memory = plat::create_compatible_dc({});
        plat::select_object(memory, plat::bitmap_create(96, 96, 32, false));
        return memory;
    }();
    // The caret and the scroll bar need an owner window.
    static plat::WindowHandle owner = [] {
        plat::WindowClass owner_class;
        owner_class.proc = plat::def_window_proc;
        owner_class.class_name = "FuzzOwner";
        plat::register_class(owner_class);
        return plat::create_window_ex(
            0, "FuzzOwner", "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, {}, 0, {}, nullptr);
    }();
    Reader r { data, size };
    // Korean mode switches to code page 949 and its string setup; both are reset at the end, so
    // the next input starts Western.
    bool korean = r.byte() & 1;
    if (korean) {
        plat::set_active_code_page(949);
        str_init_from_entry("K");
    }
    EditHandle field
        = edit_create(Rect { 0, 0, 80, kEditUnlimitedBottom }, Rect { 0, 0, 96, 96 }, kSlot, owner);
    check(bool(field));
    // At most 200 steps; a null from the invariant check means no rule is broken.
    for (int steps = 0; r.more() && steps < 200; steps++) {
        step(r, field, dc);
        check(edit_check_invariants(field) == nullptr);
    }
    // A last full layout, so the invariants are also checked on a field laid out after every edit.
    edit_layout(field, {}, nullptr, 0);
    check(edit_check_invariants(field) == nullptr);
    // The field and the edit module's state go, and the clipboard is cleared, so no input sees
    // another's leftovers.
    edit_destroy(field);
    edit_edit_reset();
    plat::clipboard_reset();
    if (korean) {
        plat::codepage_reset();
        str_reset();
    }
    return 0;
}
