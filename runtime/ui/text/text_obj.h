// Text display objects: one text of a Display icon shown on the stage, a stored edit text
// unpacked into an edit field and wrapped in a display record (group member kind 4). The
// display engine draws, damages, hit-tests, moves, sizes, saves and restores it through
// messages; presses on it set the clicked-word variables and take hot text; calculations
// rewrite its embedded values. Trace lines (channel text):
//   text shown NODE INDEX L T R B, text value NODE TAG "TEXT", text click NODE line L
//   paragraph P "WORD", text hot NODE "TEXT".
#pragma once
#include "platform/kernel/window_types.h"
#include "runtime/base/mem.h"
#include "runtime/base/rect.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/group.h"
#include "runtime/engine/navigate/navigate.h"
#include "runtime/nodes/node_files.h"
#include "runtime/ui/edit/edit_field.h"

#include <cstdint>
#include <string>
#include <vector>

// The kind data after the record header.
enum : uint32_t {
    kTextObjField = kDobjHeaderSize, // u32 EditHandle, owned
    kTextObjAutoHeight = kTextObjField + 4, // i32: no scroll bar, the bottom follows the text
    kTextObjIcon = kTextObjAutoHeight + 4, // u32 IconId
    kTextObjIndex = kTextObjIcon + 4, // i16 which text of the icon
    kTextObjClickX = kTextObjIndex + 4, // i32 x, y of the last press
    kTextObjClickY = kTextObjClickX + 4,
    kTextObjHotPressed = kTextObjClickY + 4, // i32
    kTextObjHotShown = kTextObjHotPressed + 4, // i32
    kTextObjHotFrom = kTextObjHotShown + 4, // i16
    kTextObjHotTo = kTextObjHotFrom + 2, // i16
    kTextObjFound = kTextObjHotTo + 2, // i32: found-word highlights are present
    kTextObjRecordSize = kTextObjFound + 4,
};

// The kind id text objects carry (group member table index 4).
constexpr uint32_t kTextObjKind = kDobjMemberKinds + kMemberHotText;
static_assert(kTextObjRecordSize == kMemberTextLength);

// Unpacks the stored text (a block the caller keeps) into a new object appended to the list:
// its id, or 0 when the text cannot be unpacked or memory runs out. bounds receives the
// field's bounds. Plane 0 means 2; with register_triggers every embedded run id of the text's
// range gets a display trigger.
uint32_t text_obj_create(MemHandle stored, IconId icon, int16_t style_slot, uint16_t plane,
    bool register_triggers, DisplayList& list, Rect* bounds, int16_t text_index);

int32_t text_obj_hot_handler(uint8_t* object, int message, DisplayMsgArg* arg);
int32_t text_obj_common_handler(uint8_t* object, int message, DisplayMsgArg* arg);
int32_t text_obj_handler(uint8_t* object, int message, DisplayMsgArg* arg);

// Lays the text out again (dc null: the screen's) and damages or updates what changed.
void text_obj_relayout(uint8_t* object, plat::DcHandle dc);
// 0, or the layout error (8002) after which the old bounds were laid out again.
[[nodiscard]] int text_obj_set_bounds(uint8_t* object, const Rect& rect);
// The position of the character under the point and its style, or -1 (justified lines are
// measured twice; the answer stands only when both measures agree on trigger and cursor).
int32_t text_obj_hot_style_at(
    EditHandle field, int32_t x, int32_t y, int16_t style_slot, int* style);

// The standard handler of a picture's embedded text (pictures drawn whole): the stored text is
// unpacked, its embedded values evaluated for the run's icon, laid out, drawn and destroyed.
struct PigStream;
int text_obj_draw_picture_text(PigStream* stream);

// The pointer-over passes of the response code: before offering message 47, and after.
void text_rollover_begin();
void text_rollover_end();

EditHandle text_obj_field(const uint8_t* object);
IconId text_obj_icon(const uint8_t* object);

// Registers the kind's handler and the picture text handler; reset forgets the hooks and the
// pointer-over state (tests).
void text_obj_install();
void text_obj_reset();
