// Response marks: a HotSpot response with the mark option shows a small glyph beside its area,
// one glyph while it has not been matched since its interaction was entered, another once it
// has. One display object of the interaction (object kind 3) draws all of its marks; its bounds
// lie far off the stage, so it is never hit and only the marks' own rectangles are redrawn.
#pragma once
#include "runtime/base/rect.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// The object kind of the mark object and the kind table entry of its handler.
constexpr uint16_t kObjectKindMark = 3;
constexpr uint32_t kMarkHandlerKind = 8;
constexpr int kMarkGlyphMatched = 52;
constexpr int kMarkGlyphUnmatched = 53;
constexpr int32_t kMarkOffsetX = 14; // the mark point from the area's left edge
constexpr int32_t kMarkHalf = 12; // the mark rectangle: 24 x 24 around the mark point

// The response's mark rectangle: false when it is not a marked HotSpot with an area.
bool resp_mark_rect(IconId response, Rect& out);
// Creates the interaction's mark object when one of its responses is marked (once).
void resp_mark_create(IconId interaction);
void resp_mark_remove(IconId interaction);
// Redraws the response's mark; old, when given, is where its area was before it moved.
void resp_mark_match(IconId response, const Rect* old);
int32_t resp_mark_handler(uint8_t* object, int message, DisplayMsgArg* arg);

// Registers the handler and fills the Interaction's mark entries.
void resp_mark_install();
void resp_mark_reset();
