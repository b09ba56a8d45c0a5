// Group objects: a display object whose kind data begins with the display list of its members
// (lines, rectangles, ovals, hot text, media ...), so that a Display icon shows several
// elements as one object. Kinds built on a group (the Display icon's own, the drawing surface
// of the graphics functions) hand every message they do not handle to group_handler.
//
// Saving and restoring the members (messages 66 and 67) go through the argument's stream
// callback with tag 1 and the caller data as context:
//   write: stream(1, bytes, size, context) answers 0 or an error code;
//   read:  stream(1, nullptr, 0, context) answers the id of a MemHandle holding the piece,
//          which the group then owns, or 0 when there is none.
// A text member keeps its text (an OLE member its stored record) as a piece of its own after
// the list, tagged 2 + its place in the list; restored, it hears message 67 with word_param 1
// (its record's handles are stale).
#pragma once
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// The tag of the member list among an object's saved pieces.
constexpr int kGroupPieceTag = 1;
// The sub-code a failed save or restore leaves in the argument.
constexpr int16_t kGroupNoMemory = 8;

// The shortest hot-text (text object) record; a shorter one is restored deleted.
constexpr uint32_t kMemberTextLength = 90;

// Whether the record holds members: a group, or an icon object of a kind built on a group.
bool group_has_members(const uint8_t* record);
// Whether a record of this kind id can hold members at all (a group, an icon object's wrapper,
// a kind built on a group): walks of every record ask this before group_has_members's call.
inline bool group_kind_may_have_members(uint32_t kind)
{
    return kind == kDobjKindGroup || kind == kDobjKindIconWrapper || kind == kKindDisplayIcon
        || kind == kKindDrawingSurface;
}

// The member list of a group record, and storing it back after a change.
DisplayList group_members(const uint8_t* group);
void group_set_members(uint8_t* group, const DisplayList& members);

// An icon object whose kind data is the member list alone, with the members' bounds, placed
// by layer (dobj_create_for_icon); the list belongs to the object from then on, and is freed
// when no object could be made. The object id or 0.
uint32_t group_create_for_icon(DisplayList& members, uint32_t kind_handler, IconId icon,
    uint16_t object_kind, uint16_t plane_bits, int32_t layer);
// Bounds := the union of the members' bounds (message 25), empty without members.
void group_bounds(uint8_t* group);
// The member appended last (the list stored back already) joins the group's bounds and is
// painted where it lies, as the group's message 7 paints every member, and the objects in
// front of it over it again. The members before it are left as they are: drawing shape after
// shape costs each shape its own area, not the whole group again.
void group_show_last_member(uint8_t* group);
// Whether the members of this list were drawn last with all their lists emptied and the
// rectangle pool has taken no node since: their lists are all empty still.
bool group_members_emptied(const DisplayList& members);
// Message 66: the member list, each member's kind as its table index, as the piece with tag 1.
void group_save_handlers(DisplayList& members, DisplayMsgArg* arg);
// Message 67: the piece with tag 1 becomes the member list when its records chain up; a
// member whose index the table lacks takes the base kind, and a member shorter than its kind's
// record is restored deleted. Without a sound piece the list is emptied (sub-code 8 when it
// held a block).
void group_restore_handlers(DisplayList& members, DisplayMsgArg* arg);
