// OLE members: the group members (member kind 5) that show an OLE object of a picture. Without
// OLE each is drawn from the picture stored with its object, stretched into its bounds, and is
// saved as the record it was loaded from. The member's kind data names its item (ole_item.h)
// and holds the click settings and the picture.
#pragma once
#include "runtime/base/mem.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/group.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

constexpr uint32_t kOleMemberKind = kDobjMemberKinds + kMemberOle;

// The kind data after the record header.
enum : uint32_t {
    kOleMemberItem = kDobjHeaderSize, // u32 item id, 0 without an item
    kOleMemberTrigger = kOleMemberItem + 4, // i16
    kOleMemberTriggerVerb = kOleMemberTrigger + 2, // i16
    kOleMemberOption = kOleMemberTriggerVerb + 2, // i32
    kOleMemberAsIcon = kOleMemberOption + 4, // i32
    kOleMemberPicture = kOleMemberAsIcon + 4, // u32 MemHandle of the packed DIB, 0 without one
    kOleMemberIcon = kOleMemberPicture + 4, // u32 the icon whose picture holds it (trace lines)
    kOleMemberRecordSize = kOleMemberIcon + 4,
};

// Loads the stored record (the bytes after opcode 153's head; the caller keeps the block) into
// the display object: its bounds and settings from the header, the placeholder with a copy of
// the storage bytes, and a copy of the picture. False, and no item, when the record does not
// hold together or holds no storage bytes.
bool ole_object_load(MemHandle stored, uint8_t* object);

// Fills a member record of kOleMemberRecordSize bytes from the stored record (plane 0: the
// bottom plane) and appends it to the list: the member's id, or 0 when the list cannot take
// it. A member whose record was refused is still appended, without an item: it shows nothing.
uint32_t ole_member_append(MemHandle stored, IconId icon, uint16_t plane, DisplayList& list);

// The member's item id, and the picture's width and height (0 0 without one).
uint32_t ole_member_item(const uint8_t* object);
void ole_member_picture_size(const uint8_t* object, int32_t& width, int32_t& height);

int32_t dobj_ole_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// The standard handler of opcode 153 (plain picture drawing): a temporary member of the
// stored object drawn in the record's rectangle on the run's DC, then released. A record that
// does not hold together draws nothing (0); 4 without memory.
struct PigStream;
int ole_draw_picture_object(PigStream* stream);
// Registers the member kind and lends the picture drawer its 153 handler (on), or takes both
// back.
void ole_member_install(bool on);
