/*
 * Display-list member records that show one media object: each record keeps raw pointers to its
 * MediaObject and its AssetNode in 64-bit slots, and dobj_media_handler answers the display
 * messages for them (draw, hit test, destroy, save and restore, natural bounds, media-property
 * change). MediaObject::attach turns the element's media into an asset node, sizes and places the
 * record, applies play rate and count, and attaches a sprite; when that fails, the object kind's
 * attach_failed decides whether the record stays listed anyway. s_owned records which objects a
 * record owns in this run, so restored pointers from elsewhere are never deleted.
 * media_member_install registers the handler and the path trigger, which re-sends a media-property
 * change to the listed member by its display id.
 */
#include "runtime/plugins/media/media_member.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/base/symdict.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/detok.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/host/graphics.h"
#include "runtime/plugins/media/media_element.h"

#include <cstring>
#include <string>
#include <unordered_set>

using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

// Pointer slots go through memcpy in host byte order, which also allows unaligned record offsets;
// unlike the little-endian field helpers, a value means something only in the run that stored it.
uint64_t load_u64(const uint8_t* p)
{
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
void store_u64(uint8_t* p, uint64_t x) { std::memcpy(p, &x, sizeof x); }

constexpr int kErrNoOutput = 8004;
constexpr int kErrNoElement = 8006;
constexpr int kErrPropRefused = 8008;
constexpr size_t kDescribeSize = 256;

void trace(const std::string& line) { trace_line(kTraceMedia, "media " + line); }

std::string node_of(IconId icon) { return std::to_string(node_icon_number(icon)); }

IconId icon_of(const uint8_t* record) { return load_u32le(record + kSpriteObjIcon); }

// The objects member records own in this run: a record restored from saved bytes, or
// restored twice, names pointers that only count when they are here.
std::unordered_set<const MediaObject*> s_owned;

// Storing a non-null object also registers it as owned; storing null does not unregister anything,
// so callers erase from s_owned themselves.
void set_object(uint8_t* record, MediaObject* object)
{
    if (object)
        s_owned.insert(object);
    store_u64(record + kMediaMemberObject, uint64_t(reinterpret_cast<uintptr_t>(object)));
}
void set_node(uint8_t* record, AssetNode* node)
{
    store_u64(record + kMediaMemberNode, uint64_t(reinterpret_cast<uintptr_t>(node)));
}

// The last byte is forced to zero in case describe fills the whole buffer without a terminator.
std::string description(MediaElement* element)
{
    char text[kDescribeSize] = {};
    element->describe(text, sizeof text);
    text[sizeof text - 1] = 0;
    return text;
}

// The natural rectangle: the source rectangle, else the asset's default bounds, else the bounds.
Rect natural_of(const uint8_t* record, MediaObject* object)
{
    Rect natural {};
    if (object && object->source_rect(&natural))
        return natural;
    // An empty rectangle from the asset falls through to the record's own bounds.
    if (AssetNode* node = media_member_node(record))
        if (asset_bounds(node, natural) == QOV_OK && !plat::is_rect_empty(natural))
            return natural;
    return dobj_rect(record, kDobjBounds);
}

// source is filled here because info.source points at it, so the caller's source must outlive
// every use of the returned info; only the fourth component of both colours is set, to 1.
QovDrawInfo draw_info(const uint8_t* record, MediaObject* object, QovRect& source)
{
    MediaPlacement p = media_place(object->fit(), object->alignment(),
        dobj_rect(record, kDobjBounds), natural_of(record, object));
    source = { p.source.top, p.source.left, p.source.bottom, p.source.right };
    QovDrawInfo info {};
    info.top = p.dest.top, info.left = p.dest.left;
    info.bottom = p.dest.bottom, info.right = p.dest.right;
    info.ink = media_ink_code(record[kMediaMemberInk]);
    info.foreground[3] = 1;
    info.background[3] = 1;
    info.source = &source;
    return info;
}

// Any refusal by the asset becomes 8008; the asset's own result is not passed on.
int set_int_prop(AssetNode* node, const char* name, int32_t x)
{
    ScriptValue v;
    val_set_integer(x, v);
    return asset_set_prop(node, symdict_intern(name, 0), v) == QOV_OK ? 0 : kErrPropRefused;
}

// Releases the sprite and destroys the asset node the record holds.
void drop_asset(uint8_t* record)
{
    // The sprite is released through the node before the node is deleted, and both slots are
    // zeroed so later messages find neither; the MediaObject itself is left in place.
    AssetNode* node = media_member_node(record);
    if (IQovSprite* sprite = sprite_object_sprite(record); sprite && node)
        (void)asset_release_sprite(node, sprite);
    store_u64(record + kSpriteObjSprite, 0);
    delete node;
    set_node(record, nullptr);
}

// Attaches the object again after its media changed or it was restored. At its natural size
// the media may reach past the icon's object, whose bounds decide what its members draw.
int reattach(uint8_t* record, MediaObject* object)
{
    // Flag 0 and no list: the sprite is attached outside any display list; the first damage
    // redraws the area the old media covered.
    int r = object->attach(0, record, nullptr);
    dobj_send(record, kMsgDamage, nullptr);
    if (r == 0 && object->fit() == kFitNatural) {
        MediaPlacement p = media_place(object->fit(), object->alignment(),
            dobj_rect(record, kDobjBounds), natural_of(record, object));
        // Example: bounds 0,0,100,100 with a natural dest of 0,0,200,150 widen the icon object's
        // bounds to 0,0,200,150, then the record itself takes the dest.
        if (DlistRecord owner = dobj_find_icon(icon_of(record), kIconObjectKind)) {
            Rect united;
            plat::union_rect(united, dobj_rect(owner.get(), kDobjBounds), p.dest);
            dobj_set_rect(owner.get(), kDobjBounds, united);
        }
        DisplayMsgArg arg;
        arg.rect = p.dest;
        dobj_send(record, kMsgSetBounds, &arg);
        dobj_send(record, kMsgDamage, nullptr);
    }
    return r;
}

int32_t save(uint8_t* record, MediaObject* object, DisplayMsgArg& arg)
{
    // The object's serialized form goes into a zero-filled movable block and is handed to the
    // stream callback under selector 1; the block is freed whether or not the stream took it.
    uint64_t size = object->write_size(0);
    MemHandle block = mem_alloc(size_t(size), kMemMovable | kMemZeroInit);
    MemLock bytes(block);
    if (!bytes) {
        mem_free(block);
        return kErrOutOfMemory;
    }
    int r = object->write(bytes.as<uint8_t>(), size_t(size), 0);
    if (r == 0 && arg.stream)
        (void)arg.stream(1, bytes.as<uint8_t>(), int32_t(size), arg.caller_data);
    (void)record;
    bytes.unlock();
    mem_free(block);
    return r;
}

// The stream, called with selector 1 and no buffer, answers with a memory-handle number holding
// the saved bytes; 0 means nothing came back and gives out-of-memory.
int32_t restore(uint8_t* record, DisplayMsgArg& arg)
{
    // This run's object is released; pointers of another run are forgotten.
    MediaObject* old = media_member_object(record);
    if (s_owned.erase(old)) {
        drop_asset(record);
        delete old;
    }
    set_node(record, nullptr);
    set_object(record, nullptr);
    store_u64(record + kSpriteObjSprite, 0);
    MemHandle piece {};
    if (arg.stream)
        piece = MemHandle { uint32_t(arg.stream(1, nullptr, 0, arg.caller_data)) };
    if (!piece)
        return kErrOutOfMemory;
    // Every restored member becomes a DisplayMediaObject, whatever object kind was saved.
    auto* object = new DisplayMediaObject;
    (void)object->set_icon(icon_of(record));
    MemLock bytes(piece);
    size_t size = mem_size(piece);
    int r = bytes ? object->read(bytes.as<const uint8_t>(), size) : kErrOutOfMemory;
    bytes.unlock();
    mem_free(piece);
    // On a read failure the record is left with null object, node and sprite, so the handler
    // passes later messages to the default handler.
    if (r != 0) {
        delete object;
        return r;
    }
    set_object(record, object);
    return reattach(record, object);
}

// The sprite draws the media's placement through a graphics context over the DC: with the stage
// window while the screen plane is painted. A placeholder has no sprite and draws nothing.
void draw(uint8_t* record, MediaObject* object, int message, DisplayMsgArg& arg)
{
    IQovSprite* sprite = sprite_object_sprite(record);
    Rect bounds = dobj_rect(record, kDobjBounds);
    // Nothing is drawn without a sprite; a normal draw also requires the update region to clip
    // within the bounds, while kMsgDrawAlways skips that test.
    if (!sprite
        || (message != kMsgDrawAlways
            && !rlist_select_clip(dobj_list_word(record, kDobjUpdate), &bounds, arg.dc)))
        return;
    bool screen = (dobj_flags(record) & kDobjPlaneBits) == kDobjPlaneScreen;
    IQovDrawSurface* surface = nullptr;
    if (qov_gc_create(qov_runtime_callback(), arg.dc,
            screen ? screen_window() : plat::WindowHandle {}, &surface)
        != QOV_OK)
        return;
    QovRect source;
    QovDrawInfo info = draw_info(record, object, source);
    (void)sprite->vtbl->Draw(sprite, surface, &info);
    surface->vtbl->Release(surface);
}

// A point outside the bounds never hits; with a sprite, the sprite's own hit test must confirm it,
// while a placeholder without one hits anywhere in its bounds.
int32_t hit(uint8_t* record, MediaObject* object, int message, DisplayMsgArg& arg)
{
    if (!plat::pt_in_rect(dobj_rect(record, kDobjBounds), Point { arg.x, arg.y }))
        return 0;
    if (IQovSprite* sprite = sprite_object_sprite(record)) {
        QovRect source;
        QovDrawInfo info = draw_info(record, object, source);
        int32_t hit = 0;
        if (sprite->vtbl->HitTest(sprite, &info, arg.y, arg.x, &hit) != QOV_OK || !hit)
            return 0;
    }
    arg.caller_data = record;
    if (message == kMsgHitByPoint)
        arg.object_id = -1;
    return kAnswerHit;
}

} // namespace

void media_member_init(uint8_t* record, IconId icon, const Rect& bounds)
{
    // Zeroing the whole record leaves the object, node and sprite slots null; the length field is
    // what dobj_media_handler checks before it reads the object slot.
    std::memset(record, 0, kMediaMemberRecordSize);
    store_u16le(record + kDobjLength, uint16_t(kMediaMemberRecordSize));
    dobj_set_kind(record, kMediaMemberKind);
    dobj_set_flags(record, uint16_t(kDobjPlaneMiddle | kDobjVisible));
    dobj_set_rect(record, kDobjBounds, bounds);
    dobj_set_rect(record, kDobjExtent, bounds);
    store_u32le(record + kSpriteObjIcon, icon);
}

MediaObject* media_member_object(const uint8_t* record)
{
    return reinterpret_cast<MediaObject*>(uintptr_t(load_u64(record + kMediaMemberObject)));
}

AssetNode* media_member_node(const uint8_t* record)
{
    return reinterpret_cast<AssetNode*>(uintptr_t(load_u64(record + kMediaMemberNode)));
}

int MediaObject::attach(int flag, uint8_t* record, DisplayList* list)
{
    if (!element_)
        return kErrNoElement;
    icon_ = icon_of(record);
    // Taken before anything changes: whether a member record already owned this object, which
    // decides what the failure path undoes.
    bool owned = s_owned.count(this) != 0;
    std::string text = description(element_.get());
    char type[kMediaTypeNameSize] = {};
    IQovAsset* asset = nullptr;
    int r = element_->open_asset(&asset, type, sizeof type);
    AssetNode* node = nullptr;
    if (r == 0) {
        node = new AssetNode;
        QovResult q = asset_node_bind(node, asset);
        asset->vtbl->Release(asset); // the node holds its own reference
        if (q == QOV_OK)
            q = asset_load(node);
        r = q == QOV_OK ? 0 : int(qov_error_to_runtime(q));
        // When stopping the download answers 2, the failure becomes kErrMediaMissing, the only
        // status attach_failed turns into a listed record.
        if (r != 0 && element_->stop_download() == 2)
            r = 2;
        // Preroll is passed on only when the icon gives 1 or more.
        if (r == 0)
            if (int32_t preroll = icon_preroll(icon_); preroll >= 1)
                (void)element_->set_preroll(preroll);
    }
    if (r == 0) {
        Rect bounds = dobj_rect(record, kDobjBounds);
        Rect natural {};
        // A record with zero width or zero height takes its size from the asset's natural bounds
        // before placement.
        if ((bounds.left == bounds.right || bounds.top == bounds.bottom)
            && asset_bounds(node, natural) == QOV_OK)
            dobj_set_rect(record, kDobjBounds,
                media_fill_empty_bounds(bounds, natural.width(), natural.height()));
        set_node(record, node);
        if (fit_ == kFitNatural)
            dobj_set_rect(record, kDobjBounds,
                media_place(
                    fit_, alignment_, dobj_rect(record, kDobjBounds), natural_of(record, this))
                    .dest);
        // Rate and count are sent only when they differ from the defaults; a refusal still reaches
        // set_object, and the failure path below then decides whether the record keeps the object.
        if (play_rate() != kMediaPlayRateOne)
            r = media_asset_set_play_rate(node, play_rate());
        if (r == 0 && play_count() != 1)
            r = media_asset_set_play_count(node, play_count());
        set_object(record, this);
        if (r == 0) {
            // The sprite joins the list only when flag is non-zero; with flag 0 it is attached
            // with no list.
            QovResult q = asset_sprite_attach(flag ? list : nullptr, record, node);
            r = q == QOV_OK ? 0 : int(qov_error_to_runtime(q));
        }
    }
    trace("attach " + node_of(icon_) + " " + std::to_string(element_->kind()) + " "
        + std::to_string(r) + " " + plat::log_quote(text));
    // On failure the node is deleted and cleared; when the object was not owned before, the record
    // is cleared too.
    if (r != 0) {
        delete node;
        set_node(record, nullptr);
        // A member keeps its object; a first attach leaves it to its creator.
        if (!owned) {
            s_owned.erase(this);
            set_object(record, nullptr);
        }
        return attach_failed(record, list, r);
    }
    uint16_t property = element_->property();
    // A member drawn once by picture drawing is in no list (id 0): nothing to follow.
    if (element_->kind() == kMediaPath && watches_path() && property && dobj_id(record) != 0
        && code_needs_evaluation(icon_, property))
        (void)trig_register(kTrigMediaElement, icon_, property, 0, int32_t(dobj_id(record)));
    return 0;
}

int DisplayMediaObject::attach_failed(uint8_t* record, DisplayList* list, int status)
{
    // Only missing media (status 2) with a list becomes a placeholder: refreshed, reset to a
    // visible middle-plane member, its three status bytes set to 1 and appended with the record
    // owning the object.
    if (status != kErrMediaMissing || !list)
        return status;
    dobj_send(record, kMsgUpdate, nullptr);
    dobj_set_flags(record, uint16_t(kDobjPlaneMiddle | kDobjVisible));
    std::memset(record + kMediaMemberStatus, 1, 3);
    set_object(record, this);
    // dlist_append answers 0 when it cannot add the record; ownership is then undone and
    // out-of-memory returned.
    if (dlist_append(*list, record) == 0) {
        s_owned.erase(this);
        set_object(record, nullptr);
        return kErrOutOfMemory;
    }
    trace("placeholder " + node_of(icon()) + " "
        + plat::log_quote(element() ? description(element()) : std::string()));
    return 0;
}

int SoundMediaObject::watches_path()
{
    // Only a perpetual sound follows its path property with a trigger.
    return node_get_attr(icon(), kAttrSoundConcurrency) == kSoundPerpetual ? 1 : 0;
}

int SoundMediaObject::attach_failed(uint8_t* record, DisplayList* list, int status)
{
    // A sound member is kept only for missing media whose path property needs evaluation; it is
    // listed with its object but no node or sprite, so it draws nothing.
    if (status != kErrMediaMissing || !list || !element() || !element()->property()
        || !code_needs_evaluation(icon(), element()->property()))
        return status;
    set_object(record, this);
    if (dlist_append(*list, record) == 0) {
        s_owned.erase(this);
        set_object(record, nullptr);
        return kErrOutOfMemory;
    }
    return 0;
}

int media_obj_info(MediaObject* object, MediaInfo* out, size_t size)
{
    if (!out)
        return kErrNoOutput;
    // Only the first min(size, sizeof(MediaInfo)) bytes are cleared and later copied, so a caller
    // with a shorter structure gets a prefix.
    size = std::min(size, sizeof(MediaInfo));
    std::memset(out, 0, size);
    if (!object || !object->element())
        return kErrNoElement;
    IQovAsset* asset = nullptr;
    char type[kMediaTypeNameSize] = {};
    int r = object->element()->open_asset(&asset, type, sizeof type);
    if (r != 0)
        return r;
    // A temporary node on the stack loads the asset just for its properties and goes away on
    // return.
    AssetNode node;
    QovResult q = asset_node_bind(&node, asset);
    asset->vtbl->Release(asset);
    if (q == QOV_OK)
        q = asset_load(&node);
    if (q != QOV_OK)
        return int(qov_error_to_runtime(q));
    MediaInfo info {};
    int32_t length = 0;
    (void)object->media_size(&length);
    info.length = length;
    struct Field {
        const char* name;
        int32_t* to;
    };
    const Field fields[] = { { "size", &info.size }, { "channelCount", &info.channels },
        { "sampleSize", &info.sample_size }, { "sampleRate", &info.sample_rate },
        { "dataRate", &info.data_rate } };
    r = 0;
    for (const Field& f : fields) {
        ScriptValue v;
        val_init(v);
        // A property the asset lacks stops the loop with 8006, yet the fields already read are
        // still copied out; a value that does not convert to an integer leaves its field 0.
        if (asset_get_prop(&node, symdict_intern(f.name, 0), v) != QOV_OK) {
            r = kErrNoElement;
            break;
        }
        if (val_convert(v, kValInteger) == 0)
            *f.to = val_integer(v);
        val_free(v);
    }
    if (r == 0) {
        ScriptValue v;
        val_init(v);
        if (asset_get_prop(&node, symdict_intern("format", 0), v) != QOV_OK)
            r = kErrNoElement;
        else if (val_convert(v, kValString) == 0) {
            if (const char* text = var_lock_value_data(v)) {
                str_copy_bounded(info.format, text, int(sizeof info.format));
                var_unlock_value_data(v);
            }
        }
        val_free(v);
    }
    std::memcpy(out, &info, size);
    return r;
}

int media_asset_set_play_rate(AssetNode* node, int32_t rate)
{
    return set_int_prop(node, "playRate", rate);
}

int media_asset_set_play_count(AssetNode* node, int32_t count)
{
    return set_int_prop(node, "playCount", count);
}

int32_t dobj_media_handler(uint8_t* record, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    // A record too short to hold the object slot, or one without an object, behaves as a plain
    // display object.
    MediaObject* object
        = dobj_length(record) >= kMediaMemberRecordSize ? media_member_object(record) : nullptr;
    if (!object)
        return dobj_default_handler(record, message, &arg);
    switch (message) {
    case kMsgDraw:
    case kMsgDrawAlways:
        draw(record, object, message, arg);
        // The update region is cleared after drawing, even when nothing was drawn.
        dobj_set_list_word(record, kDobjUpdate, 0);
        return 0;
    case kMsgHitTest:
    case kMsgHitByPoint: return hit(record, object, message, arg);
    case kMsgDestroy:
    case kMsgErase:
        // Only a listed member registered the icon's triggers (attach).
        if (dobj_id(record) != 0)
            trig_unregister(icon_of(record), kTrigMediaElement);
        // The asset is dropped before the object is deleted, and the slot is nulled so a repeated
        // message finds no object.
        drop_asset(record);
        s_owned.erase(object);
        delete object;
        set_object(record, nullptr);
        return dobj_default_handler(record, message, &arg);
    case kMsgSaveData: return save(record, object, arg);
    case kMsgRestoreData: return restore(record, arg);
    case kMsgNaturalBounds: arg.rect = natural_of(record, object); return 0;
    case kMsgSetMediaProperty: {
        // Damage before dropping redraws the old area; reattach then builds a new asset from the
        // element's current path value.
        dobj_send(record, kMsgDamage, nullptr);
        drop_asset(record);
        int r = reattach(record, object);
        trace("reattach " + node_of(icon_of(record)) + " " + std::to_string(r));
        return r;
    }
    default: return dobj_default_handler(record, message, &arg);
    }
}

void media_path_trigger(IconId icon, uint16_t property, ScriptValue* value, int32_t argument)
{
    // A Sound icon's path belongs to the Sound executor: its property change starts it again.
    if (node_kind(icon) == kKindSound) {
        // argument is not used as a display id for Sound icons.
        sound_property_changed(icon, property, value, argument);
        return;
    }
    DisplayMsgArg arg;
    (void)dobj_send_by_id(uint32_t(argument), kMsgSetMediaProperty, &arg);
}

void media_member_install(bool on)
{
    // Passing false clears both the display-kind handler and the trigger handler.
    dobj_register_kind(kMediaMemberKind, on ? dobj_media_handler : nullptr);
    trig_set_handler(kTrigMediaElement, on ? media_path_trigger : nullptr);
}
