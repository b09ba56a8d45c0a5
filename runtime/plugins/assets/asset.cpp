/*
 * Joins each asset node to its plug-in asset object. A node takes a number in a table of live
 * nodes so that a 32-bit trigger argument can find it again; binding an asset creates a built-in
 * callback instance whose bind interface points back at the node and gives its callback interface
 * to the asset. Property reads, writes and handler calls convert values between the runtime's and
 * the plug-in's forms, and the load and save functions move properties and media through streams
 * to icon properties and records. Change bits on the node record what still needs saving: the
 * callback's set_flags adds them and each successful save clears its own.
 */
#include "runtime/plugins/assets/asset.h"

#include "platform/kernel/clock.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/window.h"
#include "runtime/base/mem.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/persist.h"
#include "runtime/plugins/host/values.h"
#include "runtime/store/rec_write.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Growth steps passed to qov_stream_out and qov_stream_in for property and media streams.
constexpr int32_t kPropsStep = 1024;
constexpr int32_t kMediaStep = 4096;
// A property stream above this many bytes is refused with kPropsTooLarge before anything is
// written.
constexpr int32_t kPropsLimit = 65535;
constexpr QovResult kPropsTooLarge = QovResult(0x800413CBu);
// Answered by the icon-data methods when the bound node has no icon.
constexpr QovResult kNoIcon = QovResult(0x80041375u);
// The event code that asset_set_flags sends to every sprite of the node.
constexpr int32_t kEventAssetChanged = 22;

// The live nodes by number (index + 1): a trigger's argument is 32 bits.
struct AssetState {
    // A slot that forget_node clears stays null until enter_node reuses it, so a node keeps the
    // same number for as long as it is in the table.
    std::vector<AssetNode*> nodes;
};
AssetState s_assets;

// The first null slot is reused before the vector grows. Example: with slots A, null, C a new node
// takes slot 1 and number 2; with no gap it becomes number size after the push.
void enter_node(AssetNode* node)
{
    for (size_t i = 0; i < s_assets.nodes.size(); i++)
        if (!s_assets.nodes[i]) {
            s_assets.nodes[i] = node;
            node->number = uint32_t(i + 1);
            return;
        }
    s_assets.nodes.push_back(node);
    node->number = uint32_t(s_assets.nodes.size());
}

void forget_node(AssetNode* node)
{
    // A number of 0 marks a node outside the table, so a second call only sets the number to 0
    // again.
    if (node->number && node->number <= s_assets.nodes.size())
        s_assets.nodes[node->number - 1] = nullptr;
    node->number = 0;
}

// Releases the object's reference, if there is one, and nulls the pointer either way.
template <typename T> void release(T*& object)
{
    if (object)
        object->vtbl->Release(object);
    object = nullptr;
}

// ---- the trigger of watched data slots

} // namespace

void asset_data_slot_changed(IconId, uint16_t property, ScriptValue* value, int32_t argument)
{
    // The trigger that watch_data registers passes the node's number as its argument. Properties
    // from kAssetDataSlotBase + 1 up to kAssetDataSlotBase + kAssetDataSlots map to data slots 1
    // up to kAssetDataSlots, so base + 3 is reported as slot 3.
    AssetNode* node = asset_node_of_number(uint32_t(argument));
    if (!node || !node->asset || !value || property <= kAssetDataSlotBase
        || property > kAssetDataSlotBase + kAssetDataSlots)
        return;
    QovValue converted {};
    // A value that cannot be converted drops the change without telling the asset.
    if (qov_value_from_runtime(*value, &converted, 0) != QOV_OK)
        return;
    // The converted value is released as soon as Notify returns.
    QovDataChange change { int32_t(property - kAssetDataSlotBase), &converted };
    (void)node->asset->vtbl->Notify(node->asset, QOV_NOTIFY_DATA_CHANGED, &change);
    (void)qov_value_release(&converted);
}

// ---- the node

AssetNode::~AssetNode()
{
    // Media and properties are freed while the asset is still held. Nulling the bound node makes
    // any callback the asset still holds answer QOV_E_WRONG_STATE. The sprites are released before
    // the asset, and the number is cleared last so that trigger lookups find no node.
    if (media_loaded)
        asset_unload(this);
    if (props_loaded)
        asset_free_props(this);
    if (watched_icon)
        trig_unregister(watched_icon, kTrigPluginMedia);
    if (binding)
        (void)binding->vtbl->SetAsset(binding, nullptr); // the asset may keep the callback
    release(binding);
    while (AssetSpriteLink* link = sprites) {
        sprites = link->next;
        link->sprite->vtbl->Release(link->sprite);
        delete link;
    }
    release(asset);
    forget_node(this);
}

QovResult AssetNode::attach_callback()
{
    void* bind = nullptr;
    void* callback = nullptr;
    // One built-in callback instance answers both interfaces: the bind one sets the node that its
    // callback methods act on.
    QovResult r = qov_create_and_query(&qov_builtin::kClassAssetCallback, &qov_builtin::kIAssetBind,
        &bind, &qov_builtin::kIAssetCallback2, &callback);
    if (r != QOV_OK)
        return r;
    auto* binding_now = static_cast<IQovAssetBind*>(bind);
    auto* callback2 = static_cast<IQovAssetCallback2*>(callback);
    (void)binding_now->vtbl->SetAsset(binding_now, this);
    r = asset->vtbl->SetCallback(asset, callback2);
    // The node keeps no reference of its own to the callback interface, only to the bind
    // interface.
    callback2->vtbl->Release(callback2);
    if (binding)
        (void)binding->vtbl->SetAsset(binding, nullptr); // the old asset's callback
    release(binding);
    binding = binding_now; // kept to unbind the callback when the node goes
    // The new binding is kept even when SetCallback fails, and that failure is the result.
    return r;
}

AssetNode* asset_node_of_number(uint32_t number)
{
    // Numbers run from 1 to the table's size; 0, a number beyond it or a freed slot gives null.
    return number && number <= s_assets.nodes.size() ? s_assets.nodes[number - 1] : nullptr;
}

QovResult asset_node_create_from_registration(AssetNode* node, IQovDict* registration)
{
    IQovRegistry* registry = qov_registry();
    if (!registry || !registration)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    QovResult r = registry->vtbl->NewInstance(registry, registration, &QOV_IID_ASSET, &made);
    if (r != QOV_OK)
        return r;
    auto* asset = static_cast<IQovAsset*>(made);
    int32_t caps = 0;
    // A registration without an "assetCaps" entry leaves caps 0.
    if (registration->vtbl->Get(registration, QOV_TYPE_INT32, &caps, 4, "assetCaps") != QOV_OK)
        caps = 0;
    r = asset_node_bind(node, asset);
    // Released whether binding worked or not: on success asset_node_bind took its own reference,
    // and on failure the new asset goes with this release.
    asset->vtbl->Release(asset); // the node holds its own reference
    // Caps are set only after a successful bind, because asset_node_bind resets them to 0.
    if (r == QOV_OK)
        node->caps = caps;
    return r;
}

QovResult asset_node_bind(AssetNode* node, IQovAsset* asset)
{
    if (!asset)
        return QOV_E_INVALID_ARGUMENT;
    // The old asset's loaded media and properties are freed before it is released, and every
    // cached state of the node is reset.
    if (node->media_loaded)
        asset_unload(node);
    if (node->props_loaded)
        asset_free_props(node);
    release(node->asset);
    node->caps = 0;
    node->change = 0;
    node->bounds_valid = false;
    node->bounds = {};
    // A node is entered only once, so rebinding keeps its number and any triggers registered under
    // it.
    if (!node->number)
        enter_node(node);
    node->asset = asset;
    QovResult r = node->attach_callback();
    // On failure the node is left with no asset, because the old one is already released.
    if (r != QOV_OK) {
        node->asset = nullptr;
        return r;
    }
    // The reference is taken only after attach_callback succeeds, so the caller keeps its own
    // reference in every case.
    asset->vtbl->AddRef(asset);
    return QOV_OK;
}

// ---- properties and calls

QovResult asset_get_prop(AssetNode* node, uint32_t symbol, ScriptValue& out)
{
    // out is initialised first, so the caller can free it on every path, even an early return.
    val_init(out);
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    node->note_use();
    QovValue value {};
    QovResult r = node->asset->vtbl->GetProp(node->asset, symbol, &value);
    if (r != QOV_OK)
        return r;
    return qov_value_to_runtime(&value, out, 1);
}

QovResult asset_set_prop(AssetNode* node, uint32_t symbol, ScriptValue& value)
{
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    node->note_use();
    QovValue converted {};
    QovResult r = qov_value_from_runtime(value, &converted, 0);
    if (r != QOV_OK)
        return r;
    // The converted value is released whatever SetProp answers.
    r = node->asset->vtbl->SetProp(node->asset, symbol, &converted);
    (void)qov_value_release(&converted);
    return r;
}

QovResult asset_call(
    AssetNode* node, uint32_t method, int32_t count, ScriptValue* arguments, ScriptValue& out)
{
    val_init(out);
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    node->note_use();
    // The count is checked only after note_use has run.
    if (count < 0)
        return QOV_E_INVALID_ARGUMENT;
    std::vector<QovValue> values;
    try {
        // Slot 0 stays a zeroed value and the arguments fill slots 1 to count. Example: 2
        // arguments make 3 values, and CallHandler is told 3.
        values.assign(size_t(count) + 1, QovValue {});
    } catch (const std::bad_alloc&) {
        return QOV_E_OUT_OF_MEMORY;
    }
    QovResult r = QOV_OK;
    // Conversion stops at the first failure; the values already filled are released in the loop at
    // the end.
    for (int32_t i = 0; i < count && r == QOV_OK; i++)
        r = qov_value_from_runtime(arguments[i], &values[size_t(i) + 1], 0);
    QovValue result {};
    if (r == QOV_OK)
        r = node->asset->vtbl->CallHandler(node->asset, method, count + 1, values.data(), &result);
    if (r == QOV_OK)
        r = qov_value_to_runtime(&result, out, 1);
    else
        (void)qov_value_release(&result);
    for (QovValue& v : values)
        (void)qov_value_release(&v);
    // On any failure out is freed, so the caller gets it empty.
    if (r != QOV_OK)
        val_free(out);
    return r;
}

Rect asset_rect_from_qov(const QovRect& rect)
{
    // Each coordinate is narrowed to 16 bits, so a value outside the int16_t range wraps.
    return { int16_t(rect.left), int16_t(rect.top), int16_t(rect.right), int16_t(rect.bottom) };
}

QovResult asset_bounds(AssetNode* node, Rect& out)
{
    out = {};
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    QovResult r = QOV_OK;
    // The default rectangle is cached until asset_reset_bounds, asset_new_media or a rebind clears
    // bounds_valid. A failure is not cached, so the next call asks the asset again, and out stays
    // empty.
    if (!node->bounds_valid) {
        QovRect rect {};
        r = node->asset->vtbl->GetDefaultRect(node->asset, &rect);
        node->bounds = r == QOV_OK ? asset_rect_from_qov(rect) : Rect {};
        node->bounds_valid = r == QOV_OK;
    }
    out = node->bounds;
    return r;
}

// ---- loading and saving

QovResult asset_load(AssetNode* node)
{
    // Media already loaded answers QOV_OK without reading the store again.
    if (node->media_loaded)
        return QOV_OK;
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    QovResult r = node->store_load_media();
    if (r != QOV_OK)
        return r;
    node->media_loaded = true;
    // The freshly loaded media matches the store, so its change bit is cleared.
    node->change &= ~kAssetMediaChanged;
    node->update_purgeable();
    node->media_size_changed();
    return QOV_OK;
}

QovResult asset_load_props(AssetNode* node)
{
    if (node->props_loaded)
        return QOV_OK;
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    QovResult r = node->store_load_props();
    if (r == QOV_OK) {
        node->props_loaded = true;
        node->change &= ~kAssetPropsChanged;
    }
    return r;
}

QovResult asset_save_props_of(AssetNode* node)
{
    // Nothing is written unless the properties changed; the bit stays set after a failed save, so
    // a later call tries again.
    if (!(node->change & kAssetPropsChanged))
        return QOV_OK;
    QovResult r = node->store_save_props();
    if (r == QOV_OK)
        node->change &= ~kAssetPropsChanged;
    return r;
}

QovResult asset_save(AssetNode* node)
{
    // As with the properties, the media change bit is cleared only by a successful save.
    if (!(node->change & kAssetMediaChanged))
        return QOV_OK;
    QovResult r = node->store_save_media();
    if (r == QOV_OK) {
        node->change &= ~kAssetMediaChanged;
        node->update_purgeable();
    }
    return r;
}

void asset_unload(AssetNode* node)
{
    // The flag and the node's bookkeeping are updated before FreeMedia. Callers reach this only
    // after checking media_loaded, which is set only while the node has an asset.
    node->media_loaded = false;
    node->update_purgeable();
    node->media_size_changed();
    (void)node->asset->vtbl->FreeMedia(node->asset);
}

QovResult asset_reload(AssetNode* node)
{
    node->media_loaded = false; // StreamInMedia replaces the media: no FreeMedia first
    return asset_load(node);
}

void asset_free_props(AssetNode* node)
{
    node->props_loaded = false;
    (void)node->asset->vtbl->FreeProps(node->asset);
}

QovResult asset_new_media(AssetNode* node, int32_t argument)
{
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    // Bounds are invalidated before NewMedia, and media_size_changed runs even when NewMedia
    // fails.
    node->bounds_valid = false;
    QovResult r = node->asset->vtbl->NewMedia(node->asset, argument);
    if (r == QOV_OK) {
        node->props_loaded = true;
        node->media_loaded = true;
        // Both change bits are set so that both saves below really write; the properties are
        // written first, and the result is the first failure.
        node->change = kAssetMediaChanged | kAssetPropsChanged;
        r = asset_save_props_of(node);
        QovResult media = asset_save(node);
        if (r == QOV_OK)
            r = media;
    }
    node->media_size_changed();
    return r;
}

// ---- what the callback object does

int32_t asset_get_flags(const AssetNode* node) { return node->change; }

void asset_set_flags(AssetNode* node, int32_t bits)
{
    // Bits are only added here. Every sprite then gets the changed event, whichever bits were
    // given.
    node->change |= bits;
    node->update_purgeable();
    if (bits & kAssetMediaChanged)
        node->media_size_changed();
    for (AssetSpriteLink* link = node->sprites; link; link = link->next)
        (void)asset_sprite_event(link->sprite, kEventAssetChanged, nullptr);
}

QovResult asset_notify_actors(AssetNode* node, int32_t message, void* data)
{
    // Each sprite's answer is ignored and the result is always QOV_OK.
    for (AssetSpriteLink* link = node->sprites; link; link = link->next)
        (void)link->sprite->vtbl->Notify(link->sprite, message, data);
    return QOV_OK;
}

void asset_reset_bounds(AssetNode* node) { node->bounds_valid = false; }

// ---- the stream routines

QovResult asset_save_props(IQovAsset* asset, IconId icon, uint16_t property)
{
    // A stream size of 0 writes nothing, answers QOV_OK and leaves the property unchanged.
    int32_t wanted = 0;
    QovResult r = asset->vtbl->GetPropsStreamSize(asset, &wanted);
    if (r != QOV_OK || wanted == 0)
        return r;
    uint32_t block = 0;
    int32_t size = 0;
    r = qov_stream_out(
        wanted, kPropsStep,
        [asset](IQovStream* stream) { return asset->vtbl->StreamOutProps(asset, stream); }, &block,
        &size);
    if (r != QOV_OK)
        return r;
    MemHandle saved { block };
    // A stream longer than kPropsLimit is not stored; the block is freed on every path after this
    // test.
    if (size > kPropsLimit)
        r = kPropsTooLarge;
    else if (int error = node_put_prop_handle(icon, property, saved, uint32_t(size)))
        r = runtime_error_to_qov(error);
    (void)mem_free(saved);
    return r;
}

QovResult asset_load_props_from(IQovAsset* asset, IconId icon, uint16_t property)
{
    // The property's own length: a copied block may be larger.
    uint16_t length = 0;
    // An absent property answers QOV_OK with nothing streamed in.
    const uint8_t* data = node_lock_prop(icon, property, &length);
    if (!data)
        return QOV_OK;
    // The data are copied into a movable block before the property is unlocked, so the stream
    // never reads the locked property; a failed copy is reported only after the unlock, so the
    // lock is always balanced.
    MemHandle copy = length ? mem_alloc(length, kMemMovable) : MemHandle {};
    if (copy)
        std::memcpy(mem_address(copy), data, length);
    node_unlock_prop(icon, property, 0, data);
    if (!length)
        return QOV_OK;
    if (!copy)
        return QOV_E_OUT_OF_MEMORY;
    return qov_stream_in(copy.id, length, kPropsStep,
        [asset](IQovStream* stream) { return asset->vtbl->StreamInProps(asset, stream); });
}

QovResult asset_save_media(IQovAsset* asset, const RecordRef& record)
{
    int32_t wanted = 0;
    QovResult r = asset->vtbl->GetMediaStreamSize(asset, &wanted);
    if (r != QOV_OK || wanted == 0)
        return r;
    uint32_t block = 0;
    int32_t size = 0;
    r = qov_stream_out(
        wanted, kMediaStep,
        [asset](IQovStream* stream) { return asset->vtbl->StreamOutMedia(asset, stream); }, &block,
        &size);
    if (r != QOV_OK)
        return r;
    // Working on a copy keeps the caller's reference unchanged when the type is set.
    RecordRef ref = record;
    ref.type = kRecTypeAssetMedia;
    MemHandle saved { block };
    // On success the block stays with the record, and the reference is released once.
    if (int error = rec_ref_put(ref, saved, uint32_t(size))) {
        (void)mem_free(saved); // a failed write leaves the block the caller's
        return runtime_error_to_qov(error);
    }
    rec_ref_release(ref, kReleaseOne);
    return QOV_OK;
}

QovResult asset_load_media_from(IQovAsset* asset, const RecordRef& record)
{
    // An empty record answers QOV_OK with nothing streamed in.
    uint32_t size = rec_ref_size(record, kSizeUnpacked);
    if (size == 0)
        return QOV_OK;
    MemHandle block = rec_ref_take(record);
    if (!block)
        return runtime_error_to_qov(rec_error_word());
    // Only the smaller of the record's unpacked size and the block's size is streamed. Example: a
    // record of 4000 bytes in a 4096-byte block streams 4000.
    return qov_stream_in(block.id, int32_t(std::min<uint64_t>(size, mem_size(block))), kMediaStep,
        [asset](IQovStream* stream) { return asset->vtbl->StreamInMedia(asset, stream); });
}

// ---- sprites

QovResult asset_new_sprite(AssetNode* node, IQovSprite** out)
{
    *out = nullptr;
    if (!node->asset)
        return QOV_E_WRONG_STATE;
    // The user count is raised first, and every failure path lowers it again, so it stays raised
    // only for a sprite that is in the list; asset_release_sprite lowers it.
    node->add_user();
    QovResult r = asset_load(node);
    void* made = nullptr;
    if (r == QOV_OK)
        r = node->asset->vtbl->NewActor(node->asset, &made);
    if (r == QOV_OK) {
        auto* sprite = static_cast<IQovSprite*>(made);
        // The new link goes to the head of the list, so the newest sprite comes first.
        auto* link = new (std::nothrow) AssetSpriteLink { node->sprites, sprite };
        if (!link) {
            sprite->vtbl->Release(sprite);
            r = QOV_E_OUT_OF_MEMORY;
        } else {
            node->sprites = link;
            *out = sprite;
            return QOV_OK;
        }
    }
    node->release_user();
    return r;
}

int asset_release_sprite(AssetNode* node, IQovSprite* sprite)
{
    // Answers 0 after releasing a listed sprite, and 1 without releasing anything when the sprite
    // is not in the list.
    for (AssetSpriteLink** at = &node->sprites; *at; at = &(*at)->next)
        if ((*at)->sprite == sprite) {
            AssetSpriteLink* link = *at;
            *at = link->next;
            sprite->vtbl->Release(sprite);
            delete link;
            node->release_user();
            return 0;
        }
    return 1;
}

AssetSpriteLink* asset_node_first_sprite(const AssetNode* node) { return node->sprites; }

int32_t asset_key_modifiers()
{
    // Bit 15 of the async key state means the key is down. Control adds 10, Shift 1 and Alt 4;
    // Control with Shift gives 11.
    auto down = [](int key) { return (plat::get_async_key_state(key) & 0x8000) != 0; };
    int32_t bits = 0;
    if (down(plat::VK_CONTROL))
        bits |= 10;
    if (down(plat::VK_SHIFT))
        bits |= 1;
    if (down(plat::VK_MENU))
        bits |= 4;
    return bits;
}

int32_t asset_event_init(QovSpriteEvent& event)
{
    std::memset(&event, 0, sizeof event);
    Point point { 0, 0 };
    plat::WindowHandle window = screen_window();
    // Stage coordinates come only when a window exists and both platform calls succeed; when there
    // is no window or no cursor position the point stays 0, 0.
    if (window && plat::get_cursor_pos(point) && plat::screen_to_client(window, point))
        screen_point_to_stage(point);
    event.v = point.y;
    event.h = point.x;
    event.ticks = plat::get_tick_count();
    event.modifiers = asset_key_modifiers();
    return event.modifiers;
}

void asset_event_state_init(QovSpriteState& state)
{
    plat::WindowHandle window = screen_window();
    // active is 1 when the runtime has a screen window and the platform reports any active window.
    state.active = window && plat::get_active_window() ? 1 : 0;
    state.one = 1;
}

QovResult asset_sprite_event(IQovSprite* sprite, int32_t code, int32_t* handled)
{
    QovSpriteState state {};
    QovSpriteEvent event {};
    asset_event_state_init(state);
    (void)asset_event_init(event);
    event.code = code;
    int32_t ignored = 0;
    // handled may be null; a local then takes the sprite's answer.
    return sprite->vtbl->Event(sprite, &state, &event, handled ? handled : &ignored);
}

// ---- QovAssetCallback

namespace {

AssetNode*& bound_node(void* self)
{
    // self is one interface slot of a built-in instance, and its owner is the
    // QovAssetCallbackInstance holding node. Every interface here reads the node through that
    // owner, so set_asset on the bind interface changes what the other interfaces see.
    return reinterpret_cast<QovAssetCallbackInstance*>(
        reinterpret_cast<QovInterfaceObject*>(self)->owner)
        ->node;
}

// Written as templates because the two callback vtables differ only in the type of self. A null
// node, as after the node's destructor, answers QOV_E_WRONG_STATE.
template <typename Self> QovResult QOV_CALL get_flags(Self* self, int32_t* flags)
{
    AssetNode* node = bound_node(self);
    if (!node)
        return QOV_E_WRONG_STATE;
    if (!flags)
        return QOV_E_INVALID_ARGUMENT;
    *flags = asset_get_flags(node);
    return QOV_OK;
}

template <typename Self> QovResult QOV_CALL set_flags(Self* self, int32_t bits)
{
    AssetNode* node = bound_node(self);
    if (!node)
        return QOV_E_WRONG_STATE;
    asset_set_flags(node, bits);
    return QOV_OK;
}

template <typename Self> QovResult QOV_CALL notify_actors(Self* self, int32_t message, void* data)
{
    AssetNode* node = bound_node(self);
    return node ? asset_notify_actors(node, message, data) : QOV_E_WRONG_STATE;
}

template <typename Self> QovResult QOV_CALL reset_bounds(Self* self)
{
    AssetNode* node = bound_node(self);
    if (!node)
        return QOV_E_WRONG_STATE;
    asset_reset_bounds(node);
    return QOV_OK;
}

QovResult QOV_CALL reload_media(IQovAssetCallback2* self)
{
    AssetNode* node = bound_node(self);
    return node ? asset_reload(node) : QOV_E_WRONG_STATE;
}

QovResult QOV_CALL unload_media(IQovAssetCallback2* self)
{
    AssetNode* node = bound_node(self);
    if (!node)
        return QOV_E_WRONG_STATE;
    // Media that is not loaded is left as it is, and the answer is still QOV_OK.
    if (node->media_loaded)
        asset_unload(node);
    return QOV_OK;
}

QovResult QOV_CALL set_asset(IQovAssetBind* self, void* node)
{
    // No reference is taken on the node; the node's destructor and attach_callback set it back to
    // null.
    bound_node(self) = static_cast<AssetNode*>(node);
    return QOV_OK;
}

// Slot order must follow IQovAssetCallbackVtbl: the three IQovUnknown methods first, then the
// methods of the interface.
const IQovAssetCallbackVtbl kCallbackVtbl = {
    qov_slot_query<IQovAssetCallback>,
    qov_slot_add_ref<IQovAssetCallback>,
    qov_slot_release<IQovAssetCallback>,
    qov_guarded<get_flags<IQovAssetCallback>>,
    qov_guarded<set_flags<IQovAssetCallback>>,
    qov_guarded<notify_actors<IQovAssetCallback>>,
    qov_guarded<reset_bounds<IQovAssetCallback>>,
};

// The second callback interface repeats the first one's methods and then adds reload and unload.
const IQovAssetCallback2Vtbl kCallback2Vtbl = {
    qov_slot_query<IQovAssetCallback2>,
    qov_slot_add_ref<IQovAssetCallback2>,
    qov_slot_release<IQovAssetCallback2>,
    qov_guarded<get_flags<IQovAssetCallback2>>,
    qov_guarded<set_flags<IQovAssetCallback2>>,
    qov_guarded<notify_actors<IQovAssetCallback2>>,
    qov_guarded<reset_bounds<IQovAssetCallback2>>,
    qov_guarded<reload_media>,
    qov_guarded<unload_media>,
};

const IQovAssetBindVtbl kBindVtbl = {
    qov_slot_query<IQovAssetBind>,
    qov_slot_add_ref<IQovAssetBind>,
    qov_slot_release<IQovAssetBind>,
    qov_guarded<set_asset>,
};

// ---- IQovIconData

// The bound node's icon, 0 when there is none.
IconId data_icon(IQovIconData* self)
{
    AssetNode* node = bound_node(self);
    return node ? node->icon_id() : 0;
}

// Slot 1 is property kAssetDataSlotBase + 1, which is the same mapping asset_data_slot_changed
// undoes.
bool valid_slot(int32_t slot) { return slot >= 1 && slot <= kAssetDataSlots; }

uint16_t slot_property(int32_t slot) { return uint16_t(kAssetDataSlotBase + slot); }

QovResult QOV_CALL get_icon_id(IQovIconData* self, uint32_t* icon)
{
    if (!icon)
        return QOV_E_INVALID_ARGUMENT;
    *icon = data_icon(self);
    // Without a node or an icon, 0 is written and kNoIcon is answered.
    return *icon ? QOV_OK : kNoIcon;
}

// Fills the four reserved slots of the icon-data vtable.
QovResult QOV_CALL reserved(IQovIconData*) { return QOV_E_NOT_IMPLEMENTED; }

QovResult QOV_CALL evaluate_data(IQovIconData* self, int32_t slot, QovValue* out)
{
    // out is zeroed first when given. A missing icon is reported before a bad slot or a null out.
    if (out)
        *out = {};
    IconId icon = data_icon(self);
    if (!icon)
        return kNoIcon;
    if (!valid_slot(slot) || !out)
        return QOV_E_INVALID_ARGUMENT;
    ScriptValue value;
    val_init(value);
    if (int error = icon_eval_property(icon, slot_property(slot), value)) {
        val_free(value);
        return script_error_to_qov(error);
    }
    // The runtime value is freed on every path, after its conversion as well.
    QovResult r = qov_value_from_runtime(value, out, 1);
    val_free(value);
    return r;
}

QovResult QOV_CALL watch_data(IQovIconData* self, int32_t slot, const QovValue* current)
{
    // node is dereferenced only after the icon test, which fails whenever there is no node.
    AssetNode* node = bound_node(self);
    IconId icon = data_icon(self);
    if (!icon)
        return kNoIcon;
    if (!valid_slot(slot))
        return QOV_E_INVALID_ARGUMENT;
    // The node's number is the trigger's argument, so asset_data_slot_changed can find the node.
    // When trig_register answers false, the call still answers QOV_OK and does nothing more.
    if (!trig_register(kTrigPluginMedia, icon, slot_property(slot), 0, int32_t(node->number)))
        return QOV_OK;
    node->watched_icon = icon;
    if (!current)
        return QOV_OK;
    // A given current value is stored as the trigger's held value for this node; a failed
    // conversion leaves it out.
    QovValue copy = *current;
    ScriptValue held;
    if (qov_value_to_runtime(&copy, held, 0) == QOV_OK) {
        (void)trig_set_held_for(icon, slot_property(slot), int32_t(node->number), held);
        val_free(held);
    }
    return QOV_OK;
}

QovResult QOV_CALL unwatch_data(IQovIconData* self, int32_t slot)
{
    IconId icon = data_icon(self);
    if (!icon)
        return kNoIcon;
    if (!valid_slot(slot))
        return QOV_E_INVALID_ARGUMENT;
    // Triggers are removed by icon and property, not by node number.
    trig_unregister_property(icon, slot_property(slot));
    return QOV_OK;
}

const IQovIconDataVtbl kIconDataVtbl = {
    qov_slot_query<IQovIconData>,
    qov_slot_add_ref<IQovIconData>,
    qov_slot_release<IQovIconData>,
    qov_guarded<get_icon_id>,
    qov_guarded<reserved>,
    qov_guarded<reserved>,
    qov_guarded<reserved>,
    qov_guarded<reserved>,
    qov_guarded<evaluate_data>,
    qov_guarded<watch_data>,
    qov_guarded<unwatch_data>,
};

} // namespace

QovResult QOV_CALL qov_asset_callback_init(QovInstanceHeader* instance)
{
    // The node starts null, so every method answers QOV_E_WRONG_STATE until set_asset binds one.
    reinterpret_cast<QovAssetCallbackInstance*>(instance)->node = nullptr;
    return QOV_OK;
}

// Each of these getters returns a function-local static descriptor holding its vtable, with the
// other two fields null.
const QovBuiltinInterface* qov_asset_callback_interface()
{
    static const QovBuiltinInterface part { &kCallbackVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_asset_callback2_interface()
{
    static const QovBuiltinInterface part { &kCallback2Vtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_asset_bind_interface()
{
    static const QovBuiltinInterface part { &kBindVtbl, nullptr, nullptr };
    return &part;
}
const QovBuiltinInterface* qov_icon_data_interface()
{
    static const QovBuiltinInterface part { &kIconDataVtbl, nullptr, nullptr };
    return &part;
}
