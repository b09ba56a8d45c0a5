#include "runtime/icons/display/icon_display.h"

#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/display/icon_sprite.h"
#include "runtime/icons/motion/motion_icon.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/ui/text/text_obj.h"

#include <string>
#include <vector>

namespace {

// The top icon of a library: what lies under it is not numbered.
constexpr uint32_t kLibraryTopNode = 2;

// --- the pending transition, through the engine's hooks ----------------------------------------

void transition_clear() { provider<TransitionHooks>().transition_clear(); }

void transition_set(uint32_t effect, IconId icon)
{
    provider<TransitionHooks>().transition_set(effect, icon, kTransitionAnyArea);
}

bool transition_kept() { return provider<TransitionHooks>().transition_kept() != 0; }

void zoom_in(IconId icon) { provider<ZoomHooks>().zoom(icon, 0, 1); }

void set_mover(IconId icon, IconId mover) { motion_icon_set_mover(icon, mover); }

bool layer_overridden(IconId icon)
{
    IconId override_icon = 0;
    int32_t layer = 0;
    icon_layer_override_get(override_icon, layer);
    return icon == override_icon;
}

// --- the properties that follow the piece's state
// --------------------------------------------------

// A shown picture's place and layer follow their expressions: each property with a dependency
// list beside it gets a trigger of kind 3 as the icon shows (once: a second registration finds
// the first), dropped when the icon's object goes.
constexpr uint16_t kFollowedProperties[] = { kPropPositionX, kPropPositionY, kPropRangeStartX,
    kPropRangeStartY, kPropRangeEndX, kPropRangeEndY, kPropLayer };

void register_triggers(IconId icon)
{
    for (uint16_t property : kFollowedProperties)
        (void)trig_register(kTrigDisplay, icon, property, 0, 0);
}

bool is_position_property(uint16_t property)
{
    return property >= kPropPositionX && property <= kPropRangeEndY;
}

// The object to where its rule now puts it; left alone when the rule does not move it.
void follow_position(IconId icon, DlistRecord& object)
{
    Point point {};
    if (icon_display_position(icon, dobj_rect(object.get(), kDobjBounds), point))
        icon_display_move(point, object.get());
    object.unlock();
}

void follow_layer(IconId icon)
{
    int32_t layer = icon_display_layer(icon);
    dobj_set_icon_plane(icon, 0, icon_display_plane(icon, layer));
    dobj_set_icon_layer(icon, 0, layer, kLayerModeFront);
}

// --- the steps ----------------------------------------------------------------------------------

int16_t sequence_for(IconId icon, int flags)
{
    if (node_has_ancestor(icon, node_make_icon(node_icon_slot(icon), kLibraryTopNode)))
        return 0;
    uint16_t sequence = (flags & kDisplayKeepSequence) ? icon_seq_live(icon) : 0;
    return int16_t(sequence != 0 ? sequence : icon_seq_next());
}

// A display that cannot appear does not hold up a synchronised wait for it.
void tell_sync_clock(IconId icon)
{
    uint8_t bytes[kSessionBlockSize];
    exec_get_session_info(bytes);
    int32_t mode = session_decode(bytes).sync_mode;
    if (mode == 1 || mode == 2)
        exec_sync_event(mode, node_kind(icon), icon);
}

// Whether the icon's own object is a picture of a Display or Interaction icon. A Sprite icon's
// is not, and a record restored from the learner's records may put another kind's object in
// its place, whose fields are no picture's to read.
bool is_picture(const uint8_t* object)
{
    return dobj_is_icon_record(object, kKindDisplayIcon, kPictureRecordSize);
}

// The point the object is put back at when no rule moves it: the centre it has at its authored
// place.
Point authored_centre(const uint8_t* object)
{
    Rect bounds = dobj_rect(object, kDobjBounds);
    Rect placement = icon_picture_placement(object);
    Rect authored = icon_picture_authored(object);
    plat::offset_rect(bounds, authored.left - placement.left, authored.top - placement.top);
    return rect_center(bounds);
}

// An icon shown again: refreshed, put back at its point, on its plane, renumbered.
void show_again(IconId icon, int16_t sequence, uint16_t plane)
{
    DlistRecord found = dobj_find_icon(icon, 0);
    uint8_t* object = found.get();
    if (!object)
        return;
    bool picture = is_picture(object);
    if (picture)
        icon_display_refresh(object, icon);
    icon_picture_set_shown_by(object, icon);
    set_mover(icon, 0);
    Point point {};
    bool place = true;
    if (icon_display_position(icon, dobj_rect(object, kDobjBounds), point)) {
        if (node_get_attr(icon, kAttrPositioning) != kPositionByValues)
            set_mover(icon, icon);
    } else if (picture) {
        point = authored_centre(object);
    } else {
        place = false;
    }
    if (place && !(node_kind(icon) == kKindInteraction && !exec_suspended())) {
        icon_display_move(point, object);
        motion_icon_stop_target(icon);
    }
    if (layer_overridden(icon)) {
        DisplayMsgArg arg;
        arg.sub_code = int16_t(plane);
        dobj_send(object, kMsgSetPlane, &arg);
    }
    dobj_icon_set_sequence(object, sequence);
    found.unlock();
    register_triggers(icon);
    screen_flush();
}

// The new object's stamps and place; its update list then holds its bounds alone.
void settle_new(IconId icon, int16_t sequence)
{
    DlistRecord found = dobj_find_icon(icon, 0);
    uint8_t* object = found.get();
    if (!object)
        return;
    dobj_icon_set_sequence(object, sequence);
    dobj_icon_set_erase_allowed(object, node_get_attr(icon, kAttrPreventErase) == 0);
    icon_picture_set_shown_by(object, icon);
    Point point {};
    if (icon_display_position(icon, dobj_rect(object, kDobjBounds), point)) {
        icon_display_move(point, object);
        set_mover(icon, icon);
    }
    dobj_set_list_word(object, kDobjUpdate, 0);
    dobj_send(object, kMsgUpdate, nullptr);
}

int16_t show_new(IconId icon, uint32_t effect, int16_t sequence)
{
    bool plain = effect == 0 && !transition_kept();
    // What is pending appears without this icon's transition.
    if (plain)
        screen_flush();
    transition_set(effect, icon);
    uint32_t id = 0;
    if (node_kind(icon) == kKindSprite)
        id = icon_sprite_create(icon);
    else
        id = icon_display_create(icon, 0);
    if (id == 0) {
        tell_sync_clock(icon);
        return 0;
    }
    settle_new(icon, sequence);
    register_triggers(icon);
    trig_fire(kTrigDisplayObject, int32_t(icon));
    zoom_in(icon);
    if (plain)
        screen_flush();
    return sequence;
}

} // namespace

int16_t icon_display(IconId icon, int flags)
{
    uint32_t effect = node_get_attr(icon, kAttrDisplayTransition);
    if (effect == 0)
        flags &= ~kDisplayRedo;
    int16_t sequence = sequence_for(icon, flags);
    int32_t layer = icon_display_layer(icon);
    uint16_t plane = icon_display_plane(icon, layer);
    if (dobj_icon_exists(icon, 0)) {
        transition_clear();
        if (flags & kDisplayRedo) {
            dobj_erase_icon(icon, 0);
            screen_flush();
        } else if (flags & kDisplayToLayer) {
            dobj_set_icon_layer(icon, 0, layer, kLayerModeFront);
        }
    }
    if (dobj_icon_exists(icon, 0))
        show_again(icon, sequence, plane);
    else
        sequence = show_new(icon, effect, sequence);
    icon_layer_override(0, 0);
    return sequence;
}

void icon_display_now(IconId icon)
{
    DlistRecord object = dobj_find_icon(icon, 0);
    if (!object) {
        icon_display(icon, 0);
        return;
    }
    transition_clear();
    icon_display_refresh(object.get(), icon);
}

void icon_display_refresh(uint8_t* object, IconId icon)
{
    if (!is_picture(object) || group_members(object).used <= 2)
        return;
    DisplayMsgArg arg;
    arg.word_param = int32_t(icon);
    group_handler(object, kMsgRefreshMember, &arg);
    icon_picture_unite_placement(object);
}

void icon_display_property_changed(IconId icon, uint16_t property, ScriptValue* value, int32_t)
{
    DlistRecord object = dobj_find_icon(icon, 0);
    if (!object)
        return;
    if (is_position_property(property)) {
        follow_position(icon, object);
        return;
    }
    if (property == kPropLayer) {
        object.unlock();
        follow_layer(icon);
        return;
    }
    DisplayMsgArg arg;
    arg.word_param = property;
    arg.caller_data = value;
    dobj_send(object.get(), kMsgPropertyChanged, &arg);
}

static int display_on_entry(IconId icon, int flags)
{
    (void)icon_display(icon, flags);
    return 0;
}

static void set_hooks(bool on)
{
    icon_kind_register(kKindDisplay, on ? display_on_entry : nullptr);
}

void icon_display_install()
{
    set_hooks(true);
    dobj_register_kind(
        kKindDisplayIcon, icon_display_object_handler, DobjPointReach::bounds_and_members);
    FindHooks find {};
    find.icon_texts = icon_display_texts;
    find_set_hooks(&find);
    text_obj_install();
    trig_set_handler(kTrigDisplay, icon_display_property_changed);
}

void icon_display_reset()
{
    set_hooks(false);
    icon_layer_override(0, 0);
    find_set_hooks(nullptr);
    text_obj_reset();
}

// DisplayText: the texts of a Display or Interaction icon's picture with their embedded values,
// joined by carriage returns; other icons read the empty text.
static void read_display_text(uint16_t, uint32_t icon, ScriptValue& out)
{
    int kind = node_kind(icon);
    if (kind != kKindDisplay && kind != kKindInteraction)
        return;
    std::vector<std::string> texts;
    (void)icon_display_texts(icon, texts); // what could be read stands
    std::string joined;
    for (size_t n = 0; n < texts.size(); ++n) {
        if (n)
            joined += '\r';
        joined += texts[n];
    }
    (void)val_set_string_n(out, joined.data(), joined.size());
}

void icon_display_bind_system_variables()
{
    sysvar_bind(kSvDisplayText, read_display_text, nullptr);
}
