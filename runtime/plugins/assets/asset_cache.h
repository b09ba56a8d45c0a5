// The asset cache and the asset types. Every Sprite icon names in property 74 the asset type it
// shows; the type registry maps that name to the plug-in registration providing it. The cache
// keeps one IconAssetNode per icon whose asset was asked for: it makes the asset on first use,
// keeps its properties in property 76 and its media in the icon's content record, counts the
// sprites using it, and lists the assets whose media could be dropped, least recently used
// last, for the record store's memory budget.
#pragma once
#include "runtime/plugins/assets/asset.h"

#include <cstdint>
#include <string>

constexpr uint16_t kAssetTypeProperty = 74; // the type's name and a NUL
constexpr uint16_t kAssetPropsProperty = 76;
constexpr uint32_t kAttrAssetInitialised = 0x2070780; // new media was made and saved once

class IconAssetNode final : public AssetNode {
public:
    explicit IconAssetNode(IconId of)
        : icon(of)
    {
    }
    ~IconAssetNode() override; // off the list, its media size out of the total

    IconId icon_id() const override { return icon; }
    void note_use() override;
    void update_purgeable() override;
    void add_user() override;
    void release_user() override;
    void media_size_changed() override;
    QovResult store_load_props() override;
    QovResult store_save_props() override;
    QovResult store_load_media() override;
    QovResult store_save_media() override;

    IconId icon;
    bool in_list = false;
    IconAssetNode* older = nullptr;
    IconAssetNode* newer = nullptr;
    uint32_t last_use = 0;
    int32_t users = 0;
    int32_t media_bytes = 0;
};

// One asset type: the registration (and its file's dictionary) that provides it.
struct AssetTypeEntry {
    uint32_t symbol;
    IQovDict* registration; // one reference held
    IQovDict* file; // one reference held
    int32_t actor_type;
};

// Lends the trigger kind of watched data slots, the record store's budget questions, the
// piece's and the display list's clearing and the plug-in system's steps; uninstall takes
// them back.
void asset_install();
void asset_uninstall();

// The cached node of the icon, else a new one (0x80040014 without property 74, 0x800407D3 for
// a type no plug-in provides). A fresh icon gets new media once; later ones load properties.
[[nodiscard]] QovResult asset_cache_get(
    IconId icon, int32_t new_media_argument, IconAssetNode** out);
IconAssetNode* asset_cache_find(IconId icon);
// Takes the node out of the cache without destroying it.
IconAssetNode* asset_cache_remove(IconId icon);
int asset_cache_count();
IconAssetNode* asset_list_node_at(int n); // 1-based, null outside
// The icon whose node holds that asset, 0 when none.
IconId asset_list_icon_of(const IQovAsset* asset);
// Destroys every node, last first (piece close, display-list reset).
void asset_cache_clear();
// Destroys the nodes without sprites and without unsaved changes.
void asset_cache_purge_unused();
// Destroys the icon's node when it has no sprites and no unsaved changes: true when it went.
bool asset_cache_drop_unused(IconId icon);

// The memory budget's questions.
int64_t asset_cache_total_bytes();
int64_t asset_cache_purgeable_bytes();
uint32_t asset_cache_oldest_tick(); // 0xFFFFFFFF when nothing is purgeable
// Unloads the media of the least recently used nodes until bytes are freed: the bytes freed.
int64_t asset_cache_purge(int64_t bytes);

// The plug-in system's steps: the registry made and scanned, the cache started, the registry
// freed.
[[nodiscard]] QovResult asset_types_start();
[[nodiscard]] QovResult asset_cache_start();
void asset_types_free();
// Walks the plug-in folders' registrations of asset types into the registry.
[[nodiscard]] QovResult asset_types_scan();
// Takes one registration the walk meets (a sprite asset type when it serves the asset interface
// with "actorType" 1 and names itself; the first of a name wins); the walk goes on whatever it
// answers. Classes registered in-process come this way too.
[[nodiscard]] QovResult asset_type_register(IQovDict* file, IQovDict* entry, const QovGuid* iid);
// The whole "symbolString" of a registration of the asset interface whose "actorType" is
// actor_type (1 sprite types, 2 transitions); false for any other registration or a name that
// is missing or not text.
[[nodiscard]] bool asset_registration_name(
    IQovDict* entry, const QovGuid* iid, int32_t actor_type, std::string& name);
// 1 with the entry of that symbol (lookup: only one whose "actorType" is 1), else 0.
int asset_type_find(uint32_t symbol, AssetTypeEntry* out);
int asset_type_lookup(uint32_t symbol, AssetTypeEntry* out);
// Entry n (1-based, in symbol order): 1 when it exists.
int asset_type_at(int n, AssetTypeEntry* out);
int asset_type_count();
