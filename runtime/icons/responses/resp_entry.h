// Entry fields: an interaction with a text response shows one field (object kind 2) where the
// learner types the answer. It is a text object holding an edit field; this module places it,
// arms and disarms it, shows its marker, applies the typing rules (the character limit, forced
// capitals, the end keys, the field full, the height of one and a half lines) and copies its
// text into the interaction's EntryText. Trace lines (channel judge):
//   judge entry INTERACTION shown L T R B, judge entry INTERACTION kept|erased.
#pragma once
#include "runtime/base/rect.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>

constexpr uint16_t kObjectKindEntry = 2;
constexpr uint32_t kEntryHandlerKind = 5;
// The interaction's class byte 7.
constexpr uint32_t kAttrEntryJudgeWhenFull = 0x2070001;
constexpr uint32_t kAttrEntryIgnoreEmpty = 0x2070102;
constexpr uint32_t kAttrEntryErase = 0x2070204;
constexpr uint32_t kAttrEntryMarker = 0x2070308;
constexpr uint16_t kPropEntryText = 17;
constexpr uint16_t kPropEntryX = 1036; // then y, width, height
constexpr int32_t kEntryDefaultLimit = 32767;
constexpr int32_t kEntryMinWidth = 5;
constexpr int kEntryMarkerGlyph = 54;

// The field rectangle: property 13 (or 150, 150, 320, 168), then the expressions 1036-1039;
// a field that exists with another rectangle is moved to it.
void resp_entry_rect(IconId interaction, Rect& out);
// Creates the field, or re-arms it when it exists.
void resp_entry_show(IconId interaction);
// False when there is no field. Activates it, selects its whole text unless keep_text, applies its
// layer, shows the marker with the option and takes the focus (unless focus_only_when_free
// finds another object holding it).
[[nodiscard]] bool resp_entry_arm(IconId interaction, bool keep_text, bool focus_only_when_free);
// False when there is no field: inactive, without the focus.
[[nodiscard]] bool resp_entry_deactivate(IconId interaction);
void resp_entry_marker(IconId interaction, bool shown);
// Copies the field's text into EntryText: true when the text is not empty.
[[nodiscard]] bool judge_commit_entry(IconId interaction);
// Replaces the field's whole text (nothing without a field).
void resp_entry_set_text(IconId interaction, const char* text);
// The field's text, empty without a field.
std::string resp_entry_text(IconId interaction);
// The engine was suspended (0) or resumed (1) while the interaction was current.
void resp_entry_focus_changed(IconId interaction, int resumed);
// What the interaction's broadcasts do to its field (messages 0, 1, 2, 3, 14, 17, 18).
void resp_entry_message(IconId interaction, int message);
int32_t resp_entry_handler(uint8_t* object, int message, DisplayMsgArg* arg);

// Registers the handler and fills the engine's entry-field hooks (the focus object's keys too).
void resp_entry_install();
// TextCopy, TextCut and TextPaste, on the field of the kernel's current interaction.
void resp_entry_bind_calculations();
void resp_entry_reset();
