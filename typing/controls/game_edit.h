// QKGameEdit: the one-line answer field of the word game and the user dialog's name field.
// It keeps up to 128 Johab codes typed through its own input context (Hangul mode on for the
// Korean layouts). Enter posts command 1 and Esc command 2 to the parent; a blank or a full
// line notifies 1, losing the focus notifies 2 (WM_COMMAND id, code << 16 | low word of its
// handle). WM_SETTEXT and WM_GETTEXT set and read the codes as Johab text; 1124 clears it.
// A line wider than the field scrolls sideways by whole characters, as any one-line edit does,
// so that the caret and the syllable being composed before it stay in view.
#pragma once
#include "platform/window/message_types.h"

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr char kGameEditClass[] = "QKGameEdit";
constexpr size_t kGameEditMaxCodes = 128;
constexpr uint32_t kMsgGameEditClear = 1124;
constexpr uint32_t kNotifyGameEditAnswer = 1;
constexpr uint32_t kNotifyGameEditLostFocus = 2;

// What a field shows of its codes: the first code drawn, just after the left margin of one
// half cell, and where the caret stands in the field (its left pixel; the caret is 2 wide).
struct GameEditView {
    size_t first = 0;
    int32_t caret_x = 0;
};
// The view of a field width pixels wide with the caret before codes[caret], moved from a view
// that began at codes[first] only as far as the caret needs.
GameEditView game_edit_view(
    int32_t width, std::span<const uint16_t> codes, size_t caret, size_t first = 0);

bool game_edit_register();
