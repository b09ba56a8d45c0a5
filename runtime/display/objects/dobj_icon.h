// Icon display objects: the display objects that belong to an icon of the piece, named by
// (icon, object kind), kept in the stage list in order of layer, found, walked, erased and
// hit-tested. Each carries a 170-byte tail at its record's end; the record's own kind is the
// wrapper, which hands every message to the kind named in the tail.
//
// Lookups that return a record (dobj_find_icon, dobj_find_icon_by_id) hold the stage list
// locked while their answer lives. Every other function here leaves the lock count as it
// found it.
#pragma once
#include "platform/kernel/invariant.h"
#include "runtime/base/hook_table.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// An icon's own object, and its function picture beside it.
constexpr uint16_t kIconObjectKind = 0;
constexpr uint16_t kFunctionPictureKind = 10;
constexpr uint32_t kIconMotionSize = 140;
// The motion state's first word at creation: no motion has touched the object.
constexpr int32_t kIconMotionUntouched = 2;
// The layer that stays in front of every other.
constexpr int32_t kIconLayerFront = 0x100000;
// The icon attribute "erase previous contents" of Display icons.
constexpr uint32_t kAttrErasePrevious = 0x2030001;
// The layer property of icons.
constexpr uint16_t kPropLayer = 1044;

// The mode of dobj_set_icon_layer: 1 puts the object in front of objects of equal layer.
enum : int { kLayerModeFront = 1, kLayerModeBehind = 2 };

struct IconObjectRef {
    IconId icon = 0;
    uint16_t object_kind = 0;
};

// True for a live or deleted icon object (the wrapper kind with room for its tail), and for a
// live one.
inline bool dobj_is_icon_object(const uint8_t* object)
{
    return dobj_kind(object) == kDobjKindIconWrapper
        && dobj_length(object) >= kDobjHeaderSize + kIconTailSize;
}
inline bool dobj_is_live_icon(const uint8_t* object)
{
    return dobj_is_icon_object(object) && !(dobj_flags(object) & kDobjDeleted);
}
// The tail of an icon object. Inline: a motion step reads it for every object.
inline uint8_t* dobj_icon_tail(uint8_t* object)
{
    return object + dobj_length(object) - kIconTailSize;
}
inline const uint8_t* dobj_icon_tail(const uint8_t* object)
{
    return object + dobj_length(object) - kIconTailSize;
}
IconId dobj_icon_of(const uint8_t* object);
uint16_t dobj_icon_object_kind(const uint8_t* object);
int32_t dobj_icon_layer(const uint8_t* object);
int16_t dobj_icon_sequence(const uint8_t* object);
void dobj_icon_set_sequence(uint8_t* object, int16_t sequence);
int32_t dobj_icon_erase_allowed(const uint8_t* object);
void dobj_icon_set_erase_allowed(uint8_t* object, int32_t allowed);
uint32_t dobj_icon_kind_handler(const uint8_t* object);

// Places the prepared record (room for the tail after its kind data; its length without the
// tail) by layer: in front of every object of lower or equal layer, behind every higher one;
// kIconLayerFront appends. The object id, or 0: icon 0, a live object of the pair exists, or
// no memory (error 8 is reported for the icon).
uint32_t dobj_create_for_icon(uint8_t* record, uint32_t kind_handler, IconId icon,
    uint16_t object_kind, uint16_t plane_bits, int32_t layer);
// The live object of the pair, the stage list locked while the answer lives; empty when none.
// It may be any kind's: one that reads or writes its kind's data takes dobj_find_icon_record.
DlistRecord dobj_find_icon(IconId icon, uint16_t object_kind);
// Whether the record is an icon object of the kind handler with room for record_size bytes
// (header and kind data) before its tail. A record restored from the learner's records may name
// one kind's object kind under another kind's handler, or be short: its fields are not the
// asking kind's to read or write.
bool dobj_is_icon_record(const uint8_t* object, uint32_t kind_handler, uint32_t record_size);
// The live object of the pair when it is such a record, the stage list locked while the answer
// lives; empty when there is none, or when the pair's object is another kind's.
DlistRecord dobj_find_icon_record(
    IconId icon, uint16_t object_kind, uint32_t kind_handler, uint32_t record_size);
// The live icon object with the id among the top-level records, the stage list locked while
// the answer lives; empty when absent, deleted, or not an icon object.
DlistRecord dobj_find_icon_by_id(uint32_t object_id);
bool dobj_icon_exists(IconId icon, uint16_t object_kind);
bool dobj_icon_rect(IconId icon, uint16_t object_kind, Rect& out);
bool dobj_icon_center(IconId icon, uint16_t object_kind, Point& out);

// Walks the live icon objects from the front (last record) backward, or from the back
// forward, while the callback answers nonzero; found gets the object the walk stopped at, or
// zeros. The callback may send messages but must not add or remove records.
using IconObjectVisitor = int (*)(uint8_t* object, void* data, void* user_data);
void dobj_for_each_icon(IconObjectVisitor visit, void* data, void* user_data, IconObjectRef* found);
void dobj_for_each_icon_forward(
    IconObjectVisitor visit, void* data, void* user_data, IconObjectRef* found);
// The same walk with the visitor inlined (visit(object) answers false to stop), for a walk that
// visits every object on every pass (the motion step). From the front is DlistWalk::backward.
// Offsets rather than pointers: a visitor's messages may make the block move.
template <typename Visit>
void dobj_walk_icons(DlistWalk direction, Visit&& visit, IconObjectRef* found = nullptr)
{
    if (found)
        *found = IconObjectRef {};
    DisplayList& stage = dlist_stage();
    if (!dlist_lock(stage))
        return;
    dobj_walk_depth()++;
    bool backward = direction == DlistWalk::backward;
    uint8_t* start = backward ? dlist_last(stage) : dlist_first(stage);
    for (int64_t offset = start ? start - stage.base : -1; offset >= 0;) {
        uint8_t* record = stage.base + offset;
        uint8_t* step = backward ? dlist_prev(record) : dlist_next(record);
        int64_t next = step ? step - stage.base : -1;
        bool go_on = !dobj_is_live_icon(record) || visit(record);
        // A visitor may grow the stage (its base moves) but leaves it locked for the walk.
        INVARIANT(stage.lock_count > 0 && stage.base);
        if (!go_on) {
            record = stage.base + offset;
            if (found)
                *found = IconObjectRef { dobj_icon_of(record), dobj_icon_object_kind(record) };
            break;
        }
        offset = next;
    }
    dobj_walk_depth()--;
    INVARIANT(dobj_walk_depth() >= 0);
    dlist_unlock(stage);
}
// From the front, the first live icon object whose kMsgHitByPoint at the point answers 1, with
// that answer's argument in arg; objects the point cannot reach are passed by unasked.
bool dobj_icon_hit_by_point(Point point, DisplayMsgArg& arg);

// Erasing (message 27) and hiding (damage, invisible, kept in the list), each after the zoom
// effect when one is pending.
void dobj_erase_icon(IconId icon, uint16_t object_kind);
void dobj_hide_icon(IconId icon, uint16_t object_kind);
// Erasable objects whose display sequence lies in low..high (high 0: the engine's counter).
void dobj_erase_by_sequence(int32_t low, int32_t high);
// Erasable objects of that layer or below; at layer 0 or below only those on the bottom plane
// alone.
void dobj_erase_from_layer(int32_t layer);
// Clears the focus and the interaction context, then erases every icon object.
void dobj_erase_all();

void dobj_set_icon_plane(IconId icon, uint16_t object_kind, uint16_t plane_bits);
// Gives the object layer L, moving it when its neighbours' layers ask for it; the object id
// (kept by the move), 0 when there is no such object.
uint32_t dobj_set_icon_layer(IconId icon, uint16_t object_kind, int32_t layer, int mode);
// The layer property of the icon (kinds 0 and 2) or of its parent (kind 1), 0 for the others,
// applied in front of equal layers.
void dobj_apply_icon_layer(IconId icon, uint16_t object_kind);
// Object kinds whose layer follows the layer property.
bool dobj_kind_in_layers(uint16_t object_kind);
// When ref names no icon: the front visible object hit at (x, y), screen plane alone first,
// then the middle plane, then the bottom plane, written into ref. Answers ref's object kind.
uint16_t dobj_icon_at_point(int32_t x, int32_t y, IconObjectRef& ref);

void dobj_set_stepping(uint8_t* object, bool on);
// For kinds' message 11: the requested rectangle becomes the current bounds re-centred on it,
// then the bounds are set; 0.
int32_t dobj_recentre_on_move(uint8_t* object, int message, DisplayMsgArg* arg);
// The OLE member of the icon's own object (kind 0), or null.
uint8_t* dobj_find_ole_object(IconId icon);

// Whether some live icon object tracks the pointer (flag 0x200); the response code asks it
// before hit-testing on pointer moves. Creating such an object sets it; erasing recomputes it.
bool dobj_pointer_tracking();
void dobj_set_pointer_tracking(bool on);

// What icon objects need of modules above, one interface per provider. Without a provider
// nothing happens: no zoom, no motion state is freed, paused or kept, no press is ended.
// The zoom effect, provided by the display's fx_zoom: run only when a zoom transition is
// pending; showing 0 when erasing.
struct ZoomHooks {
    virtual void zoom(IconId, uint16_t /*object_kind*/, int /*showing*/) { }
};
// The motion executor's state in an object's tail, provided by the icons' motion: the memory
// it holds, its stopwatch (resume 0 pauses, 1 releases) and its path pieces (messages 66 and
// 67; they answer the sub-code).
struct MotionStateHooks {
    virtual void motion_state_free(uint8_t* /*state*/) { }
    virtual void motion_clock_pause(uint8_t* /*state*/, int /*resume*/) { }
    virtual int32_t motion_path_write(uint8_t* /*state*/, DisplayMsgArg*) { return 0; }
    virtual int32_t motion_path_read(uint8_t* /*state*/, DisplayMsgArg*) { return 0; }
};
// Resets the active interaction context when every icon object is erased, before they go,
// provided by the icons' resp_mouse (without it a press or drag outlives its object).
struct InteractionResetHooks {
    virtual void interaction_reset() { }
};

// Lends the engine the renumbering of display sequence numbers on live icon objects.
void dobj_icon_init();
// Forgets the tracking flag and uninstalls the providers above (tests call it).
void dobj_icon_reset();
