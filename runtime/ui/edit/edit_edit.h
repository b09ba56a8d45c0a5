// Editing an edit field: key codes, typed characters and the mouse become caret moves,
// selections and edits; an active field shows its selection inverted and, while it is empty,
// the program's caret; plain text goes to and from the clipboard; points are answered with
// their line, paragraph and word. Every operation that draws borrows the DC into the field for
// its duration.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/ui/edit/edit_field.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Key codes: a character code below 32 for control keys, else kEditKeyVirtual | a virtual key,
// with the modifier bits.
enum : int32_t {
    kEditKeyBackspace = 8,
    kEditKeyVirtual = 0x10000,
    kEditKeyPageUp = 0x10021,
    kEditKeyPageDown = 0x10022,
    kEditKeyEnd = 0x10023,
    kEditKeyHome = 0x10024,
    kEditKeyLeft = 0x10025,
    kEditKeyUp = 0x10026,
    kEditKeyRight = 0x10027,
    kEditKeyDown = 0x10028,
    kEditKeyDelete = 0x1002E,
    kEditKeyShift = 0x20000,
    kEditKeyCtrl = 0x40000,
};

// What the field asks of higher libraries.
struct EditHooks {
    void (*cursor_clear)(); // hides the mouse pointer until it moves, after a key or a character
};
inline constexpr HookEntry kEditHooksRows[] = {
    HOOK_ENTRY(EditHooks, cursor_clear, installed), // icons (resp_cursor)
};
static_assert(hook_rows_cover(sizeof(EditHooks), std::size(kEditHooksRows)));
void edit_set_hooks(const EditHooks* hooks);
const EditHooks& edit_hooks();

// Handles the keys of the key table: true when the text changed (a deletion). Other codes,
// and plain characters of 32 or more, change nothing.
bool edit_key_down(EditHandle field, plat::DcHandle dc, int32_t key);
// Takes a typed byte: false for control codes other than TAB and CR, and for 127. The byte (or
// the double-byte character it completes) replaces the selection; a lead byte waits for its
// trail byte, in this field only.
bool edit_type_char(EditHandle field, plat::DcHandle dc, uint8_t byte);
// Forgets a lead byte that waits for its trail byte.
void edit_clear_pending_lead();

enum EditExtend { kEditPlace = 0, kEditExtend = 1 };
enum EditWordFlag { kEditByCharacter = 0, kEditByWord = 1 };
// Places the caret or starts a selection at the point (extend: Shift; by word: double click).
void edit_mouse_down(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y, EditExtend extend,
    EditWordFlag word);
// Extends the selection from the anchors to the point (by whole words in word mode).
void edit_mouse_drag(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y);

// Places the caret for the selection: one only while the field is active with an empty
// selection and the position is not clipped away.
void edit_update_caret(EditHandle field, plat::DcHandle dc);
// Inverts the rectangles of [from, to) on the DC, clipped to the visible part.
void edit_invert_range(EditHandle field, plat::DcHandle dc, int32_t from, int32_t to);
// After an edit: lays the field out and draws what changed, with the selection of an active
// field inverted inside it, and places the caret.
void edit_show_change(EditHandle field, plat::DcHandle dc);
// Shows or removes the highlight, places or removes the caret and switches the input method
// (double-byte text) with the active state.
void edit_set_active(EditHandle field, plat::DcHandle dc, bool active);

// Replaces the selection with the clipboard's text (CR LF becomes CR); false, nothing changed,
// when the clipboard does not open or holds no text.
bool edit_paste(EditHandle field);
// Puts the selection on the clipboard (CR becomes CR LF); false for an empty selection or a
// clipboard that does not open.
bool edit_copy(EditHandle field);
// The clipboard's text with CR LF made CR, for callers that take it in by their own rules;
// false when the clipboard does not open or holds no text.
bool edit_clipboard_text(EditHandle field, std::string& out);

// Whether the point lies on a character; then its line (from 1), its paragraph (1 + the CRs up
// to it) and its word (at most size - 1 bytes, whole characters, NUL-terminated). The outputs
// are cleared for any point inside the display rectangle.
bool edit_hit_info(EditHandle field, plat::DcHandle dc, int32_t x, int32_t y, int32_t* line,
    int32_t* paragraph, char* word, size_t size);

enum EditWordEnd { kEditWordEnd = 0, kEditWordStart = 1 };
// Start or end of the word at a position; a word is a run of characters above the space.
int32_t edit_word_at(const EditField* record, int32_t position, EditWordEnd which);

// Forgets the caret's owner and the pending lead byte (tests).
void edit_edit_reset();
