/*
 * Keeps the display objects that belong to icons in the stage display list and routes their
 * messages. Each such record carries a tail after its kind data that holds the real kind handler,
 * the icon, the object kind, the layer, the display sequence, the erase permission, the motion
 * state and the plane, while the record's own kind is the wrapper. Creation and layer changes walk
 * from the front to find where a layer belongs. Lookups hand back a record that keeps the stage
 * list locked. The erasers walk and send kMsgErase, then recompute the shared pointer-tracking
 * flag, and the wrapper hands each message to the tail's kind, then runs the motion hooks.
 */
#include "runtime/display/objects/dobj_icon.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/module_bus.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <cstring>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

// Layers of the missing neighbours when a layer is changed.
constexpr int32_t kNoLayerInFront = 0x40000000;
// Sentinels for a missing neighbour: both lie beyond any layer a caller passes, including
// kIconLayerFront, so a missing neighbour never forces a move.
constexpr int32_t kNoLayerBehind = -0x40000000;
// The member kind that accept_ole matches among the members answering a kMsgQuery.
constexpr uint32_t kMemberOleKind = uint32_t(kDobjMemberKinds) + 5;

// Shared state, zeroed by dobj_icon_reset; set on creation of a tracking object and recomputed
// after erasing.
static struct {
    bool pointer_tracking = false;
} g;

bool dobj_pointer_tracking() { return g.pointer_tracking; }
void dobj_set_pointer_tracking(bool on) { g.pointer_tracking = on; }

// --- the tail ---------------------------------------------------------------------------------

IconId dobj_icon_of(const uint8_t* object)
{
    // The tail starts kIconTailSize bytes before the record's end, so each accessor reads a
    // little-endian field at a fixed offset from there.
    return load_u32le(dobj_icon_tail(object) + kIconTailIcon);
}
uint16_t dobj_icon_object_kind(const uint8_t* object)
{
    return load_u16le(dobj_icon_tail(object) + kIconTailObjectKind);
}
int32_t dobj_icon_layer(const uint8_t* object)
{
    // Stored as 32 unsigned bits and cast back, so negative layers round-trip unchanged.
    return int32_t(load_u32le(dobj_icon_tail(object) + kIconTailLayer));
}
int16_t dobj_icon_sequence(const uint8_t* object)
{
    // Only 16 bits are kept, so sequences outside the int16 range wrap.
    return int16_t(load_u16le(dobj_icon_tail(object) + kIconTailSequence));
}
void dobj_icon_set_sequence(uint8_t* object, int16_t sequence)
{
    store_u16le(dobj_icon_tail(object) + kIconTailSequence, uint16_t(sequence));
}
int32_t dobj_icon_erase_allowed(const uint8_t* object)
{
    return int32_t(load_u32le(dobj_icon_tail(object) + kIconTailEraseAllowed));
}
void dobj_icon_set_erase_allowed(uint8_t* object, int32_t allowed)
{
    store_u32le(dobj_icon_tail(object) + kIconTailEraseAllowed, uint32_t(allowed));
}
uint32_t dobj_icon_kind_handler(const uint8_t* object)
{
    return load_u32le(dobj_icon_tail(object) + kIconTailKind);
}
static void set_layer(uint8_t* object, int32_t layer)
{
    store_u32le(dobj_icon_tail(object) + kIconTailLayer, uint32_t(layer));
}

// Records with no plane bit are passed over by placement and by the neighbour search.
static bool has_plane(const uint8_t* object) { return (dobj_flags(object) & kDobjPlaneBits) != 0; }

static void fill_tail(uint8_t* object, uint32_t kind_handler, IconId icon, uint16_t object_kind,
    uint16_t plane, int32_t layer)
{
    uint8_t* tail = dobj_icon_tail(object);
    // Zeroing leaves the sequence, erase permission and stepping at 0, so no sequence or layer
    // eraser touches a new object until its erase permission is set.
    std::memset(tail, 0, kIconTailSize);
    store_u32le(tail + kIconTailKind, kind_handler);
    store_u32le(tail + kIconTailIcon, icon);
    store_u16le(tail + kIconTailObjectKind, object_kind);
    store_u32le(tail + kIconTailLayer, uint32_t(layer));
    // The untouched value makes after_kind skip the path save and restore until the motion code
    // rewrites this word.
    store_u32le(tail + kIconTailMotion, uint32_t(kIconMotionUntouched));
    store_u16le(tail + kIconTailPlane, plane);
}

// --- lookups ----------------------------------------------------------------------------------

// The live icon object of the pair in the locked stage list, or null.
static uint8_t* find_locked(IconId icon, uint16_t object_kind)
{
    // Deleted records are skipped, so a pair whose old object is deleted can be created again.
    for (uint8_t* r = dlist_first(dlist_stage()); r; r = dlist_next(r))
        if (dobj_is_live_icon(r) && dobj_icon_of(r) == icon
            && dobj_icon_object_kind(r) == object_kind)
            return r;
    return nullptr;
}

DlistRecord dobj_find_icon(IconId icon, uint16_t object_kind)
{
    // Icon 0 never names an object; it is answered without taking the lock.
    if (icon == 0)
        return {};
    DlistLock lock(dlist_stage());
    uint8_t* found = lock ? find_locked(icon, object_kind) : nullptr;
    // On success the lock moves into the answer, so the list stays locked while the caller holds
    // the pointer; otherwise the lock is not handed on.
    return found ? DlistRecord(std::move(lock), found) : DlistRecord();
}

bool dobj_is_icon_record(const uint8_t* object, uint32_t kind_handler, uint32_t record_size)
{
    // The length must cover record_size bytes of header and kind data plus the tail, so the kind's
    // fields cannot overlap the tail.
    return dobj_is_icon_object(object) && dobj_length(object) >= record_size + kIconTailSize
        && dobj_icon_kind_handler(object) == kind_handler;
}

DlistRecord dobj_find_icon_record(
    IconId icon, uint16_t object_kind, uint32_t kind_handler, uint32_t record_size)
{
    DlistRecord found = dobj_find_icon(icon, object_kind);
    if (found && !dobj_is_icon_record(found.get(), kind_handler, record_size))
        return {};
    return found;
}

DlistRecord dobj_find_icon_by_id(uint32_t object_id)
{
    DlistLock lock(dlist_stage());
    // Only top-level records are searched.
    uint8_t* found = lock ? dlist_find_top(dlist_stage(), object_id) : nullptr;
    return found && dobj_is_live_icon(found) ? DlistRecord(std::move(lock), found) : DlistRecord();
}

bool dobj_icon_exists(IconId icon, uint16_t object_kind)
{
    return bool(dobj_find_icon(icon, object_kind));
}

bool dobj_icon_rect(IconId icon, uint16_t object_kind, Rect& out)
{
    DlistRecord object = dobj_find_icon(icon, object_kind);
    if (!object)
        return false;
    out = dobj_rect(object.get(), kDobjBounds);
    return true;
}

bool dobj_icon_center(IconId icon, uint16_t object_kind, Point& out)
{
    Rect bounds;
    if (!dobj_icon_rect(icon, object_kind, bounds))
        return false;
    // Summing in 64 bits avoids int32 overflow: left 2000000000 and right 2000000001 give
    // 2000000000. Division truncates toward zero, so left -3 and right 0 give -1.
    out = Point { int32_t((int64_t(bounds.left) + bounds.right) / 2),
        int32_t((int64_t(bounds.top) + bounds.bottom) / 2) };
    return true;
}

// --- walks ------------------------------------------------------------------------------------

void dobj_for_each_icon(IconObjectVisitor visit, void* data, void* user_data, IconObjectRef* found)
{
    // Backward is from the front, since the last record is the frontmost.
    dobj_walk_icons(
        DlistWalk::backward, [&](uint8_t* object) { return visit(object, data, user_data) != 0; },
        found);
}

void dobj_for_each_icon_forward(
    IconObjectVisitor visit, void* data, void* user_data, IconObjectRef* found)
{
    dobj_walk_icons(
        DlistWalk::forward, [&](uint8_t* object) { return visit(object, data, user_data) != 0; },
        found);
}

// --- placing by layer -------------------------------------------------------------------------

struct Placement {
    int64_t threshold; // objects of this layer or higher go in front
    uint32_t skip_id; // the object being moved
    uint32_t target_id = 0; // the backmost object of the front run, 0 to append
};

// From the front: collects the run of objects at or above the threshold.
static int collect_front_run(uint8_t* object, void* data, void*)
{
    // Walking from the front, each object at or above the threshold overwrites target_id, so the
    // first lower object stops the walk with the run's backmost one kept. Front-to-back layers 5,
    // 3, 1 with threshold 3 give the layer-3 object, and the newcomer lands between 3 and 1.
    auto& place = *static_cast<Placement*>(data);
    if (dobj_id(object) == place.skip_id || !has_plane(object))
        return 1;
    if (dobj_icon_layer(object) < place.threshold)
        return 0;
    place.target_id = dobj_id(object);
    return 1;
}

static uint32_t insertion_target(int64_t threshold, uint32_t skip_id)
{
    // target_id stays 0 when the frontmost object is already below the threshold, and callers then
    // append at the front.
    Placement place { threshold, skip_id };
    dobj_for_each_icon(collect_front_run, &place, nullptr, nullptr);
    return place.target_id;
}

static int note_tracking(uint8_t* object, void* data, void*)
{
    // The walk stops at the first tracking object, since one is enough.
    if (!(dobj_flags(object) & kDobjTracking))
        return 1;
    *static_cast<bool*>(data) = true;
    return 0;
}

// Cleared when no live icon object tracks the pointer any more.
static void update_pointer_tracking()
{
    bool any = false;
    dobj_for_each_icon(note_tracking, &any, nullptr, nullptr);
    g.pointer_tracking = any;
}

uint32_t dobj_create_for_icon(uint8_t* record, uint32_t kind_handler, IconId icon,
    uint16_t object_kind, uint16_t plane_bits, int32_t layer)
{
    // A live object of the same pair blocks creation.
    if (icon == 0 || dobj_icon_exists(icon, object_kind))
        return 0;
    uint32_t length = dobj_length(record);
    // The record length is a 16-bit field rewritten below, so length plus tail must stay within
    // 0xFFFE: 65400 plus the 170-byte tail is refused and reported.
    if (length < kDobjHeaderSize || length + kIconTailSize > 0xFFFE) {
        exec_report_icon_error(icon, kErrOutOfMemory);
        return 0;
    }
    // Only the icon's own object honours the erase-previous attribute, clearing erasable objects
    // up to its layer before it is placed.
    if (object_kind == 0 && node_get_attr(icon, kAttrErasePrevious))
        dobj_erase_from_layer(layer);
    // Bits outside the plane bits are dropped; with no plane bit the object goes on the bottom
    // plane.
    uint16_t plane = plane_bits & kDobjPlaneBits ? uint16_t(plane_bits & kDobjPlaneBits)
                                                 : uint16_t(kDobjPlaneBottom);
    // The length already counts the tail when the list takes the record; the tail itself is
    // written later through the pointer found by id.
    store_u16le(record, uint16_t(length + kIconTailSize));
    dobj_set_kind(record, kind_handler);
    dobj_set_flags(record, uint16_t(dobj_flags(record) | kDobjVisible | plane));
    DisplayList& stage = dlist_stage();
    // Threshold layer+1 keeps higher layers in front and puts the newcomer in front of equal ones:
    // creating layer 2 among layers 2, 2 finds no run and appends.
    uint32_t target = layer == kIconLayerFront ? 0 : insertion_target(int64_t(layer) + 1, 0);
    uint32_t id = target ? dlist_insert_before(stage, target, record) : dlist_append(stage, record);
    if (id == 0) {
        exec_report_icon_error(icon, kErrOutOfMemory);
        return 0;
    }
    // Locked so the record stays put while its tail is written and the update message is sent.
    dlist_lock(stage);
    // The tracking flag can only come from the flags the caller put in the record.
    if (dobj_flags(record) & kDobjTracking)
        g.pointer_tracking = true;
    uint8_t* object = dlist_find_top(stage, id);
    INVARIANT(object); // the id the stage just handed out names one of its records
    // The wrapper kind is set only now; the handler's kind lives in the tail filled next.
    dobj_set_kind(object, kDobjKindIconWrapper);
    fill_tail(object, kind_handler, icon, object_kind, plane, layer);
    dobj_set_list_word(object, kDobjUpdate, 0);
    dobj_set_list_word(object, kDobjDamage, 0);
    dobj_set_list_word(object, kDobjSpare, 0);
    // Sent after the tail is filled, so the wrapper can route it to the kind handler.
    dobj_send(object, kMsgUpdate, nullptr);
    dlist_unlock(stage);
    trig_signal_display_change(icon);
    return id;
}

// The layers of the nearest live, planed icon objects in front of and behind the object.
static void neighbour_layers(const uint8_t* object, int32_t& in_front, int32_t& behind)
{
    in_front = kNoLayerInFront;
    behind = kNoLayerBehind;
    // Next goes toward the front, previous toward the back; each search stops at the nearest live,
    // planed icon object.
    for (uint8_t* r = dlist_next(const_cast<uint8_t*>(object)); r; r = dlist_next(r))
        if (dobj_is_live_icon(r) && has_plane(r)) {
            in_front = dobj_icon_layer(r);
            break;
        }
    for (uint8_t* r = dlist_prev(const_cast<uint8_t*>(object)); r; r = dlist_prev(r))
        if (dobj_is_live_icon(r) && has_plane(r)) {
            behind = dobj_icon_layer(r);
            break;
        }
}

uint32_t dobj_set_icon_layer(IconId icon, uint16_t object_kind, int32_t layer, int mode)
{
    DlistRecord found = dobj_find_icon(icon, object_kind);
    if (!found)
        return 0;
    uint8_t* object = found.get();
    DisplayList& stage = dlist_stage();
    uint32_t id = dobj_id(object);
    int32_t in_front = 0;
    int32_t behind = 0;
    neighbour_layers(object, in_front, behind);
    // With a neighbour of layer 1 behind and 5 in front, layer 3 stays in place with only its
    // field changed, layer 5 in front mode moves ahead of the 5, and layer 0 moves back.
    bool move
        = layer < behind || layer > in_front || (layer == in_front && mode == kLayerModeFront);
    if (!move) {
        set_layer(object, layer);
        found.unlock();
    } else {
        // The object is found again by id after the move, since its record may lie elsewhere.
        found.unlock();
        int64_t threshold
            = mode == kLayerModeBehind && in_front < layer ? int64_t(layer) : int64_t(layer) + 1;
        // Passing its own id keeps the moved object out of its own front run.
        dlist_move_before(stage, id, insertion_target(threshold, id));
        if (dlist_lock(stage)) {
            // The new layer is written only if the id still names an icon object after the move.
            if (uint8_t* moved = dlist_find_top(stage, id); moved && dobj_is_icon_object(moved))
                set_layer(moved, layer);
            dlist_unlock(stage);
        }
    }
    // Signalled whether or not the object moved.
    trig_signal_display_change(icon);
    return id;
}

void dobj_apply_icon_layer(IconId icon, uint16_t object_kind)
{
    int32_t layer = 0;
    // Evaluated as int16, so the layer stays within -32768..32767; kinds other than 0, 1 and 2 get
    // layer 0.
    if (object_kind == 0 || object_kind == 2)
        layer = icon_eval_property_int16(icon, kPropLayer);
    else if (object_kind == 1)
        layer = icon_eval_property_int16(node_parent(icon), kPropLayer);
    dobj_set_icon_layer(icon, object_kind, layer, kLayerModeFront);
}

bool dobj_kind_in_layers(uint16_t object_kind)
{
    return object_kind == 0 || object_kind == 2 || object_kind == 10;
}

// --- erasing ----------------------------------------------------------------------------------

void dobj_erase_icon(IconId icon, uint16_t object_kind)
{
    // The zoom runs with showing 0 before the object is looked up, even when none exists.
    provider<ZoomHooks>().zoom(icon, object_kind, 0);
    if (DlistRecord object = dobj_find_icon(icon, object_kind))
        dobj_send(object.get(), kMsgErase, nullptr);
    // Recomputed even when no object was found.
    update_pointer_tracking();
}

void dobj_hide_icon(IconId icon, uint16_t object_kind)
{
    provider<ZoomHooks>().zoom(icon, object_kind, 0);
    if (DlistRecord found = dobj_find_icon(icon, object_kind)) {
        // Damage is sent while the object is still visible, then the screen plane is uncovered,
        // then it turns invisible; it stays in the list, and hit tests skip it.
        dobj_send(found.get(), kMsgDamage, nullptr);
        dobj_uncover_screen_plane(found.get());
        dobj_set_flags(found.get(), uint16_t(dobj_flags(found.get()) & ~kDobjVisible));
    }
}

struct SequenceRange {
    int32_t low;
    int32_t high;
};

static int erase_in_sequence(uint8_t* object, void* data, void*)
{
    const auto& range = *static_cast<const SequenceRange*>(data);
    int32_t sequence = dobj_icon_sequence(object);
    // Both bounds are inclusive, and only objects with a nonzero erase permission go.
    if (dobj_icon_erase_allowed(object) && sequence >= range.low && sequence <= range.high)
        dobj_send(object, kMsgErase, nullptr);
    return 1;
}

void dobj_erase_by_sequence(int32_t low, int32_t high)
{
    // A high of 0 means the engine's counter: low 3 with counter 7 erases 3..7. If that high is
    // below low, nothing is walked.
    SequenceRange range { low, high == 0 ? icon_seq_counter() : high };
    if (range.high < range.low)
        return;
    dobj_for_each_icon(erase_in_sequence, &range, nullptr, nullptr);
    update_pointer_tracking();
}

static int erase_up_to_layer(uint8_t* object, void* data, void*)
{
    int32_t layer = *static_cast<const int32_t*>(data);
    // Layer 5 erases erasable objects of layer 5 or less on any plane; at layer 0, an object of
    // layer -2 is kept unless its plane bits are exactly the bottom plane.
    bool bottom_only = layer <= 0;
    if (!dobj_icon_erase_allowed(object) || dobj_icon_layer(object) > layer)
        return 1;
    if (bottom_only && (dobj_flags(object) & kDobjPlaneBits) != kDobjPlaneBottom)
        return 1;
    dobj_send(object, kMsgErase, nullptr);
    return 1;
}

void dobj_erase_from_layer(int32_t layer)
{
    dobj_for_each_icon(erase_up_to_layer, &layer, nullptr, nullptr);
    update_pointer_tracking();
}

static int erase_any(uint8_t* object, void*, void*)
{
    dobj_send(object, kMsgErase, nullptr);
    return 1;
}

void dobj_erase_all()
{
    (void)dobj_set_focus(0, 0);
    provider<InteractionResetHooks>().interaction_reset();
    dobj_for_each_icon(erase_any, nullptr, nullptr, nullptr);
    update_pointer_tracking();
}

// --- planes, hits, motion ---------------------------------------------------------------------

void dobj_set_icon_plane(IconId icon, uint16_t object_kind, uint16_t plane_bits)
{
    DlistRecord object = dobj_find_icon(icon, object_kind);
    if (!object)
        return;
    DisplayMsgArg arg;
    // The plane bits travel to the object in the sub-code as a 16-bit value.
    arg.sub_code = int16_t(plane_bits);
    dobj_send(object.get(), kMsgSetPlane, &arg);
}

struct HitSearch {
    int32_t x;
    int32_t y;
    uint16_t plane; // the walk's plane bit; kDobjPlaneScreen walks objects on that plane alone
};

static int stop_at_hit(uint8_t* object, void* data, void*)
{
    const auto& search = *static_cast<const HitSearch*>(data);
    uint16_t flags = dobj_flags(object);
    // The screen walk takes objects whose only plane is the screen plane; the others take any
    // object with their bit, so an object on screen and middle planes is found by the middle walk.
    bool on_plane = search.plane == kDobjPlaneScreen ? (flags & kDobjPlaneBits) == kDobjPlaneScreen
                                                     : (flags & search.plane) != 0;
    if (!on_plane || !(flags & kDobjVisible))
        return 1;
    DisplayMsgArg arg;
    arg.x = search.x;
    arg.y = search.y;
    // A nonzero hit-test answer stops the walk, and the walk records that object in the caller's
    // ref.
    return dobj_send(object, kMsgHitTest, &arg) == 0;
}

struct ReachSearch {
    Point point;
    DisplayMsgArg* arg;
    bool hit = false;
};

static int stop_at_hit_by_point(uint8_t* object, void* data, void*)
{
    auto& search = *static_cast<ReachSearch*>(data);
    if (!dobj_point_may_reach(object, search.point))
        return 1;
    DisplayMsgArg& arg = *search.arg;
    // Reset before each ask so a miss's values never carry over; after a hit, arg holds that
    // object's answer.
    arg = kDobjBlankArg;
    arg.x = search.point.x;
    arg.y = search.point.y;
    search.hit = dobj_send(object, kMsgHitByPoint, &arg) == 1;
    return !search.hit;
}

bool dobj_icon_hit_by_point(Point point, DisplayMsgArg& arg)
{
    ReachSearch search { point, &arg };
    dobj_for_each_icon(stop_at_hit_by_point, &search, nullptr, nullptr);
    return search.hit;
}

uint16_t dobj_icon_at_point(int32_t x, int32_t y, IconObjectRef& ref)
{
    // A ref that already names an icon is answered unchanged.
    if (ref.icon != 0)
        return ref.object_kind;
    static const uint16_t kWalks[] = { kDobjPlaneScreen, kDobjPlaneMiddle, kDobjPlaneBottom };
    for (uint16_t plane : kWalks) {
        HitSearch search { x, y, plane };
        // Each walk first clears ref, so ref stays zero when no plane has a hit.
        dobj_for_each_icon(stop_at_hit, &search, nullptr, &ref);
        if (ref.icon != 0)
            break;
    }
    return ref.object_kind;
}

void dobj_set_stepping(uint8_t* object, bool on)
{
    // Turning stepping on posts a stage motion event; turning it off posts none.
    store_u32le(dobj_icon_tail(object) + kIconTailStepping, on ? 1 : 0);
    if (on)
        bus_post(BusEvent::stage_motion, 1);
}

int32_t dobj_recentre_on_move(uint8_t* object, int, DisplayMsgArg* arg)
{
    if (!arg)
        return 0;
    Rect bounds = dobj_rect(object, kDobjBounds);
    // Only the requested rectangle's centre is used; the size stays the current bounds'.
    rect_center_on(rect_center(arg->rect), bounds);
    arg->rect = bounds;
    return dobj_default_handler(object, kMsgSetBounds, arg);
}

static int32_t accept_ole(uint8_t* object, void* data)
{
    // Other member kinds answer 0; a match is stored through caller_data and answers 1.
    if (dobj_kind(object) != kMemberOleKind)
        return 0;
    *static_cast<uint8_t**>(data) = object;
    return 1;
}

uint8_t* dobj_find_ole_object(IconId icon)
{
    DlistRecord object = dobj_find_icon(icon, 0);
    if (!object)
        return nullptr;
    uint8_t* found = nullptr;
    DisplayMsgArg arg;
    arg.query = accept_ole;
    arg.caller_data = &found;
    dobj_send(object.get(), kMsgQuery, &arg);
    return found;
}

// --- the wrapper ------------------------------------------------------------------------------

// What the wrapper does after the kind handler answered.
static void after_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    // The motion state lives inside the tail; its first word tells whether motion code has touched
    // it.
    uint8_t* motion = dobj_icon_tail(object) + kIconTailMotion;
    int32_t motion_word = int32_t(load_u32le(motion));
    switch (message) {
    // Destroy frees the motion state whatever the motion word holds.
    case kMsgDestroy: provider<MotionStateHooks>().motion_state_free(motion); break;
    case kMsgErase: trig_signal_display_change(dobj_icon_of(object)); break;
    case kMsgSuspendResume:
        // The clock pause runs only while the motion word is 0.
        if (motion_word == 0)
            provider<MotionStateHooks>().motion_clock_pause(motion, arg->sub_code);
        break;
    case kMsgSaveData:
        if (motion_word != kIconMotionUntouched)
            provider<MotionStateHooks>().motion_path_write(motion, arg);
        break;
    case kMsgRestoreData:
        if (motion_word != kIconMotionUntouched)
            provider<MotionStateHooks>().motion_path_read(motion, arg);
        break;
    default: break;
    }
}

int32_t dobj_icon_wrapper_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    // The blank argument stands in for null so the kind handler and after_kind can read it.
    DisplayMsgArg* arg = given ? given : &blank;
    // A record cut short (a damaged restore) has no tail to read: only the base may answer.
    if (!dobj_is_icon_object(object))
        return dobj_default_handler(object, message, arg);
    uint32_t kind = dobj_icon_kind_handler(object);
    DisplayHandler handler = dobj_handler_of(kind);
    // A kind naming the default handler or the wrapper itself goes to the base, so the wrapper
    // never calls itself.
    if (handler == dobj_default_handler || kind == kDobjKindIconWrapper)
        return dobj_default_handler(object, message, arg);
    if (message == kMsgErase) {
        FocusObject focus = dobj_get_focus();
        // An erased object holding the focus gives it up before its kind handler runs.
        if (focus.icon != 0 && focus.icon == dobj_icon_of(object)
            && focus.object_kind == dobj_icon_object_kind(object))
            (void)dobj_set_focus(0, 0);
    }
    int32_t answer = handler(object, message, arg);
    // Runs after the kind handler, so on kMsgDestroy the motion state is freed after the kind has
    // answered.
    after_kind(object, message, arg);
    return answer;
}

// --- display sequence numbers -----------------------------------------------------------------

struct SequenceQuery {
    int low;
    int high;
    bool found = false;
};

static int find_in_sequence(uint8_t* object, void* data, void*)
{
    auto& query = *static_cast<SequenceQuery*>(data);
    int sequence = dobj_icon_sequence(object);
    // The range is half-open, low included and high excluded, unlike the inclusive sequence
    // eraser.
    if (sequence < query.low || sequence >= query.high)
        return 1;
    query.found = true;
    return 0;
}

static int objects_between(int low, int high)
{
    SequenceQuery query { low, high };
    dobj_for_each_icon(find_in_sequence, &query, nullptr, nullptr);
    return query.found ? 1 : 0;
}

struct Boundaries {
    const uint16_t* values;
    int count;
};

// The 1-based position of the greatest boundary not above the old number, 0 when none.
static int renumber_one(uint8_t* object, void* data, void*)
{
    const auto& b = *static_cast<const Boundaries*>(data);
    int position = icon_seq_position(b.values, b.count, dobj_icon_sequence(object));
    // Each object's sequence becomes its place among the boundaries, 0 to count.
    INVARIANT(position >= 0 && position <= b.count); // a place among the boundaries given
    dobj_icon_set_sequence(object, int16_t(position));
    return 1;
}

static void renumber_objects(const uint16_t* boundaries, int count)
{
    // A negative count is treated as no boundaries.
    Boundaries b { boundaries, std::max(count, 0) };
    dobj_for_each_icon(renumber_one, &b, nullptr, nullptr);
}

static void set_hooks(bool on)
{
    // The engine's renumbering of display sequence numbers.
    struct Objects final : SeqObjectHooks {
        int seq_objects_between(int low, int high) override { return objects_between(low, high); }
        void seq_objects_renumber(const uint16_t* boundaries, int count) override
        {
            renumber_objects(boundaries, count);
        }
    };
    // A single static instance, so the installed pointer stays valid after set_hooks returns.
    static Objects objects;
    provider_install<SeqObjectHooks>(on ? &objects : nullptr);
}

// Only the sequence hooks are installed here; the other providers come from modules above.
void dobj_icon_init() { set_hooks(true); }

void dobj_icon_reset()
{
    set_hooks(false);
    provider_install<ZoomHooks>(nullptr);
    provider_install<MotionStateHooks>(nullptr);
    provider_install<InteractionResetHooks>(nullptr);
    // Zeroing the state clears the pointer-tracking flag.
    g = {};
}
