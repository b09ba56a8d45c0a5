// Plug-in assets: the node that wraps a plug-in's IQovAsset object (the media of a Sprite icon
// or of a media element). The runtime never reads the asset's data; the node loads and saves
// its properties and media through memory streams, remembers what is loaded and what changed,
// caches its default bounds, converts properties and calls between ScriptValue and QovValue,
// makes its sprites and keeps them in a list, and gives the asset the QovAssetCallback object
// through which it reports changes. Watched data slots are property triggers of kind 9.
#pragma once
#include "runtime/base/rect.h"
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/store/rec_store.h"

#include <cstdint>

struct QovBuiltinInterface;

// The change bits: what the asset changed that is not saved yet.
enum : int32_t {
    kAssetMediaChanged = 1,
    kAssetPropsChanged = 2,
};

// The record type of an asset's media.
constexpr int16_t kRecTypeAssetMedia = 59;

// Data slot n (1-100) of an asset's icon is this property + n: a compiled expression.
constexpr uint16_t kAssetDataSlotBase = 1599;
constexpr int32_t kAssetDataSlots = 100;

// One sprite of the asset; new links go at the head.
struct AssetSpriteLink {
    AssetSpriteLink* next;
    IQovSprite* sprite; // one reference held
};

// The node of one asset. The store operations and the cache's bookkeeping are virtual: the
// base class keeps nothing anywhere (its loads and saves succeed without a store); the Sprite
// icons' cache and the media elements derive their own kinds.
class AssetNode {
public:
    AssetNode() = default;
    AssetNode(const AssetNode&) = delete;
    AssetNode& operator=(const AssetNode&) = delete;
    // Unloads what is loaded, unbinds the callback, drops the watched data slots and releases
    // the asset (a derived kind's operations are gone by then: only the base ones run).
    virtual ~AssetNode();

    virtual IconId icon_id() const { return 0; }
    virtual void note_use() { }
    virtual void update_purgeable() { }
    virtual void add_user() { }
    virtual void release_user() { }
    virtual void media_size_changed() { }
    virtual QovResult store_load_props() { return QOV_OK; }
    virtual QovResult store_save_props() { return QOV_OK; }
    virtual QovResult store_load_media() { return QOV_OK; }
    virtual QovResult store_save_media() { return QOV_OK; }
    // Gives the asset a new callback object bound to this node.
    virtual QovResult attach_callback();

    IQovAsset* asset = nullptr; // one reference held
    int32_t caps = 0; // the registration's "assetCaps"
    int32_t change = 0; // kAssetMediaChanged | kAssetPropsChanged
    bool props_loaded = false;
    bool media_loaded = false;
    bool bounds_valid = false;
    Rect bounds {};
    AssetSpriteLink* sprites = nullptr;
    uint32_t number = 0; // the node's id in the table of live nodes (triggers carry it)
    IQovAssetBind* binding = nullptr; // the callback object, to unbind when the node goes
    IconId watched_icon = 0; // whose data slots it watches: dropped when the node goes
};

// The property trigger handler of kind 9: a watched data slot changed (argument: the node's
// number).
void asset_data_slot_changed(
    IconId context, uint16_t property, ScriptValue* value, int32_t argument);

// A new asset from the registration (IQovRegistry NewInstance), caps from "assetCaps", bound.
[[nodiscard]] QovResult asset_node_create_from_registration(
    AssetNode* node, IQovDict* registration);
// Clears the node and takes the asset (caps 0) with the callback attached; on failure the node
// keeps no reference.
[[nodiscard]] QovResult asset_node_bind(AssetNode* node, IQovAsset* asset);

// Properties and calls, converted between the calculation language and the plug-in.
[[nodiscard]] QovResult asset_get_prop(AssetNode* node, uint32_t symbol, ScriptValue& out);
[[nodiscard]] QovResult asset_set_prop(AssetNode* node, uint32_t symbol, ScriptValue& value);
// CallHandler with count + 1 values: the first empty, then the arguments. out is empty on any
// failure.
[[nodiscard]] QovResult asset_call(
    AssetNode* node, uint32_t method, int32_t count, ScriptValue* arguments, ScriptValue& out);
// The asset's default bounds, read once until ResetBounds; a failure answers the cached
// (zero) rectangle with the error.
[[nodiscard]] QovResult asset_bounds(AssetNode* node, Rect& out);
// The plug-in rectangle {top, left, bottom, right} as a Rect, each field's low 16 bits.
Rect asset_rect_from_qov(const QovRect& rect);

// Loading and saving; the loaded and change flags move only here.
[[nodiscard]] QovResult asset_new_media(AssetNode* node, int32_t argument);
[[nodiscard]] QovResult asset_load(AssetNode* node); // media
[[nodiscard]] QovResult asset_load_props(AssetNode* node);
[[nodiscard]] QovResult asset_save(AssetNode* node); // media, when changed
[[nodiscard]] QovResult asset_save_props_of(AssetNode* node); // when changed
void asset_unload(AssetNode* node);
[[nodiscard]] QovResult asset_reload(AssetNode* node);
void asset_free_props(AssetNode* node);

// What the callback object does for its node.
int32_t asset_get_flags(const AssetNode* node);
void asset_set_flags(AssetNode* node, int32_t bits);
[[nodiscard]] QovResult asset_notify_actors(AssetNode* node, int32_t message, void* data);
void asset_reset_bounds(AssetNode* node);

// The stream routines of the store operations: properties in an icon property (at most 65535
// bytes: 0x800413CB), media in a record (type 59). A size estimate of 0 saves nothing, -1 is a
// growable buffer; what is absent or empty loads nothing and succeeds.
[[nodiscard]] QovResult asset_save_props(IQovAsset* asset, IconId icon, uint16_t property);
[[nodiscard]] QovResult asset_load_props_from(IQovAsset* asset, IconId icon, uint16_t property);
[[nodiscard]] QovResult asset_save_media(IQovAsset* asset, const RecordRef& record);
[[nodiscard]] QovResult asset_load_media_from(IQovAsset* asset, const RecordRef& record);

// Sprites: a new one (the media loaded first, a user added) at the head of the list; release
// answers 1 when the sprite is not the node's.
[[nodiscard]] QovResult asset_new_sprite(AssetNode* node, IQovSprite** out);
int asset_release_sprite(AssetNode* node, IQovSprite* sprite);
// The head of the node's sprite list (newest first), null when none.
AssetSpriteLink* asset_node_first_sprite(const AssetNode* node);
// Sends the sprite an event with the given code (handled may be null).
[[nodiscard]] QovResult asset_sprite_event(IQovSprite* sprite, int32_t code, int32_t* handled);
// The event record at the cursor now: its modifier bits.
int32_t asset_event_init(QovSpriteEvent& event);
void asset_event_state_init(QovSpriteState& state);
// Ctrl 10, Shift 1, Alt 4.
int32_t asset_key_modifiers();

// The node a live node's number names, null when none.
AssetNode* asset_node_of_number(uint32_t number);

// QovAssetCallback: its instance data and its interfaces.
struct QovAssetCallbackInstance {
    QovInstanceHeader header;
    AssetNode* node; // null while unbound
};
QovResult QOV_CALL qov_asset_callback_init(QovInstanceHeader* instance);
const QovBuiltinInterface* qov_asset_callback_interface();
const QovBuiltinInterface* qov_asset_callback2_interface();
const QovBuiltinInterface* qov_asset_bind_interface();
const QovBuiltinInterface* qov_icon_data_interface();
