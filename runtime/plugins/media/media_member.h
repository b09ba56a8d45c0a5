// Media members: the group members (member kind 6) that show a media object's asset through a
// sprite, the attaching that makes the asset and the sprite, the display icons' and sound
// icons' answers to a failed attach, the media information the sound functions read, and the
// trigger of kind 8 that attaches again when a media path's expression changes.
// A member with an asset draws and is hit through its sprite at the media's placement; a
// placeholder (a missing file) draws nothing and is hit anywhere inside its bounds.
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/group.h"
#include "runtime/plugins/assets/sprites.h"
#include "runtime/plugins/media/media_object.h"

#include <cstdint>

constexpr uint32_t kMediaMemberKind = kDobjMemberKinds + kMemberMedia;

// The kind data after the sprite object's fields (sprites.h: icon, node number, sprite, info).
enum : uint32_t {
    kMediaMemberObject = kSpriteObjSize, // u64 MediaObject*, owned; 0 without one
    kMediaMemberNode = kMediaMemberObject + 8, // u64 AssetNode*, owned; 0 without one
    kMediaMemberInk = kMediaMemberNode + 8, // u8 the member's ink mode
    kMediaMemberStatus = kMediaMemberInk + 1, // three u8 status flags, 1 for a placeholder
    kMediaMemberRecordSize = 162,
};
static_assert(kMediaMemberStatus + 3 <= kMediaMemberRecordSize);

// The answer of the natural-bounds message: the media's natural rectangle into arg.rect.
constexpr int kMsgNaturalBounds = 68;

// A fresh member record for the icon: length, kind, visible on the middle plane, the bounds.
void media_member_init(uint8_t* record, IconId icon, const Rect& bounds);
MediaObject* media_member_object(const uint8_t* record);
AssetNode* media_member_node(const uint8_t* record);

// Display icons' media objects: a missing file (status 2) keeps its place in the list.
class DisplayMediaObject : public MediaObject {
public:
    int attach_failed(uint8_t* record, DisplayList* list, int status) override;
};
// Sound icons' media objects: a missing file whose path is an expression to evaluate waits in
// the list for the expression to change.
class SoundMediaObject : public MediaObject {
public:
    // A perpetual Sound icon follows its path expression.
    int watches_path() override;
    int attach_failed(uint8_t* record, DisplayList* list, int status) override;
};

// What the sound functions read of a media object's asset.
struct MediaInfo {
    int32_t size;
    int32_t length; // media_size
    int32_t channels;
    int32_t sample_size;
    int32_t sample_rate;
    int32_t data_rate;
    char format[kMediaInfoFormatSize];
};
// Fills at most size bytes of out (cleared first): 0, or the first failure (8006 for a missing
// property, 8004 for no output).
[[nodiscard]] int media_obj_info(MediaObject* object, MediaInfo* out, size_t size);

// The asset's "playRate" or "playCount" as an integer: 0 or 8008 when the asset refuses.
[[nodiscard]] int media_asset_set_play_rate(AssetNode* node, int32_t rate);
[[nodiscard]] int media_asset_set_play_count(AssetNode* node, int32_t count);

int32_t dobj_media_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// Trigger kind 8: the path expression of a media element changed (argument: the object's id).
void media_path_trigger(IconId icon, uint16_t property, ScriptValue* value, int32_t argument);

// Registers the member kind and the trigger handler of kind 8 (on), or takes both back.
void media_member_install(bool on);
