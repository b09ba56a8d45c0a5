/*
 * Keeps the asset nodes of Sprite icons in a table sorted by icon, with a most-recently-used list
 * of the nodes that may be purged and a running total of their media bytes, and keeps the registry
 * of asset types found in plug-in registrations. asset_cache_get finds a node, or makes one by
 * reading the icon's type name, matching it to a registered type by name, creating the asset and
 * then loading its properties or making new media. A node joins the purge list only while it has
 * no users, its media is loaded and its media is unsaved-free; asset_cache_purge unloads from the
 * oldest end. asset_install lends the cache to the record store, sets the data-slot trigger
 * handler and clears the cache when a piece closes or the stage is released. Types must be scanned
 * before asset_cache_get can find any.
 */
#include "runtime/plugins/assets/asset_cache.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/module_bus.h"
#include "runtime/base/symdict.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/lib.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/sprites.h"
#include "runtime/plugins/host/manager.h"
#include "runtime/store/rec_write.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace {

// Answered by asset_cache_get when no registered type carries the icon's type name.
constexpr QovResult kTypeNotFound = QovResult(0x800407D3u);
// Answered by store_save_media when no usable record number was made and the store's error is
// neither of the two that unwritable recognises.
constexpr QovResult kNoRecordNumber = QovResult(0x800413CCu);

// The table, the list and the total move together: the list holds only purgeable nodes, total is
// kept by media_size_changed and the destructor, and types and type_names always share an index.
struct CacheState {
    std::vector<std::pair<IconId, IconAssetNode*>> entries; // sorted by icon
    IconAssetNode* head = nullptr; // most recently used
    IconAssetNode* tail = nullptr;
    int64_t total = 0; // media bytes of every node
    std::vector<AssetTypeEntry> types; // sorted by symbol
    std::vector<std::string> type_names; // beside types: a resumed piece brings its own symbols
    std::vector<IconId> made; // icons whose new media was made where the piece keeps no flag
};
CacheState s_cache;

// Unlinking the only node leaves both head and tail null; an unlisted node is left as it is.
void unlink(IconAssetNode* node)
{
    if (!node->in_list)
        return;
    // Only the ends of the list lack a neighbour.
    INVARIANT(node->newer || s_cache.head == node);
    INVARIANT(node->older || s_cache.tail == node);
    (node->newer ? node->newer->older : s_cache.head) = node->older;
    (node->older ? node->older->newer : s_cache.tail) = node->newer;
    node->older = node->newer = nullptr;
    node->in_list = false;
}

// On an empty list the node becomes the tail as well; stamping last_use here keeps the tail's tick
// the oldest.
void push_head(IconAssetNode* node)
{
    INVARIANT(!node->in_list); // a node is listed once
    node->older = s_cache.head;
    node->newer = nullptr;
    (s_cache.head ? s_cache.head->newer : s_cache.tail) = node;
    s_cache.head = node;
    node->in_list = true;
    node->last_use = plat::get_tick_count();
}

// The first entry whose icon is not below the key: callers check for equality, and asset_cache_get
// inserts there to keep the table sorted.
auto entry_of(IconId icon)
{
    return std::lower_bound(s_cache.entries.begin(), s_cache.entries.end(), icon,
        [](const std::pair<IconId, IconAssetNode*>& e, IconId key) { return e.first < key; });
}

// The content record's reference: in the file of the icon that holds the content.
RecordRef content_ref(IconId icon, uint32_t number)
{
    // When the icon resolves to 0 the icon's own file is used.
    IconId owner = lib_resolve_icon(icon);
    return { 1, kRecTypeAssetMedia, rec_make_id(node_icon_slot(owner ? owner : icon), number) };
}

// A packaged or read-only file: new media stays in memory, its change bits set.
bool unwritable(QovResult r)
{
    return r == runtime_error_to_qov(5014) || r == runtime_error_to_qov(5);
}

// The icon's type name from property 74, read in full and cut to its identifier as symbols
// are; empty when the icon has none.
bool type_name(IconId icon, std::string& name)
{
    // A missing property answers false, which asset_cache_get reports as a wrong state.
    uint16_t length = 0;
    uint8_t* text = node_lock_prop(icon, kAssetTypeProperty, &length);
    if (!text)
        return false;
    // strnlen stops at the first NUL within the length, so an unterminated property is read up to
    // its length.
    name.assign(
        reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), length));
    node_unlock_prop(icon, kAssetTypeProperty, 0, text);
    return true;
}

// The registry's entry of the name (symbols ignore case), by name: the symbol numbers of a
// resumed piece's dictionary need not be those of the scan.
const AssetTypeEntry* type_named(const std::string& name)
{
    // A linear scan of type-1 entries; with the lengths equal, strncasecmp over name.size()
    // compares the whole names.
    for (size_t i = 0; i < s_cache.types.size(); i++)
        if (s_cache.types[i].actor_type == 1 && s_cache.type_names[i].size() == name.size()
            && strncasecmp(s_cache.type_names[i].c_str(), name.c_str(), name.size()) == 0)
            return &s_cache.types[i];
    return nullptr;
}

// Takes what asset_cache_remove answers, which may be null; deleting null does nothing.
void destroy(IconAssetNode* node) { delete node; }

} // namespace

// ---- the node

IconAssetNode::~IconAssetNode()
{
    // The base destructor's unload runs later and reaches only the base media_size_changed, which
    // does nothing, so the node's bytes leave the total here.
    unlink(this);
    s_cache.total -= media_bytes;
    media_bytes = 0;
    INVARIANT(s_cache.total >= 0); // the total is the sum of the nodes left
}

// Only a listed node moves: back to the head, with a fresh last_use.
void IconAssetNode::note_use()
{
    if (!in_list)
        return;
    unlink(this);
    push_head(this);
}

void IconAssetNode::update_purgeable()
{
    // For example, no users and loaded media with change 2 (properties only) is purgeable; with
    // change 1 it is not.
    bool purgeable = users <= 0 && media_loaded && !(change & kAssetMediaChanged);
    if (purgeable && !in_list)
        push_head(this);
    else if (!purgeable)
        unlink(this);
}

void IconAssetNode::add_user()
{
    // The old count is compared: the first user (0 to 1) makes update_purgeable take the node off
    // the list.
    if (users++ == 0)
        update_purgeable();
    else
        note_use();
}

void IconAssetNode::release_user()
{
    INVARIANT(users > 0); // every release pairs with an add_user
    // Only the last release (1 to 0) reconsiders the node.
    if (users-- == 1)
        update_purgeable();
}

void IconAssetNode::media_size_changed()
{
    // The old size leaves the total first; a failed or non-positive answer counts 0. Going from
    // 4000 bytes to 6000 raises the total by 2000.
    s_cache.total -= media_bytes;
    media_bytes = 0;
    if (media_loaded && asset) {
        int32_t size = 0;
        if (asset->vtbl->GetMediaSize(asset, &size) == QOV_OK && size > 0)
            media_bytes = size;
    }
    s_cache.total += media_bytes;
    INVARIANT(media_bytes >= 0 && s_cache.total >= media_bytes);
}

QovResult IconAssetNode::store_load_props()
{
    return asset_load_props_from(asset, icon, kAssetPropsProperty);
}

QovResult IconAssetNode::store_save_props()
{
    return asset_save_props(asset, icon, kAssetPropsProperty);
}

QovResult IconAssetNode::store_load_media()
{
    // Without a content record nothing is loaded and the load succeeds.
    uint16_t number = lib_icon_content_record(icon);
    return number ? asset_load_media_from(asset, content_ref(icon, number)) : QOV_OK;
}

QovResult IconAssetNode::store_save_media()
{
    if (uint16_t number = lib_icon_content_record(icon))
        return asset_save_media(asset, content_ref(icon, number));
    // No content record yet: a new one at the first free number from 2.
    RecordRef ref = content_ref(icon, 2);
    uint32_t number = rec_ref_new_empty(ref);
    // A number of 0 failed; one above 0xFFFF cannot be kept in the 16-bit content record
    // attribute.
    if (!number || number > 0xFFFF) {
        int error = rec_error_word();
        // Those two store errors are passed on so that unwritable recognises them in
        // asset_cache_get.
        return error == 5014 || error == 5 ? runtime_error_to_qov(error) : kNoRecordNumber;
    }
    // The new id keeps the reference's file slot with the new number.
    ref.id = rec_make_id(node_icon_slot(ref.id), number);
    QovResult r = asset_save_media(asset, ref);
    // The empty record is deleted so none is left that the attribute does not name.
    if (r != QOV_OK) {
        (void)rec_delete(ref.id);
        return r;
    }
    uint16_t stored = uint16_t(number);
    (void)node_write_attr(icon, kAttrContentRecord, &stored);
    return QOV_OK;
}

// ---- the cache

QovResult asset_cache_get(IconId icon, int32_t new_media_argument, IconAssetNode** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = asset_cache_find(icon);
    if (*out)
        return QOV_OK;
    std::string name;
    if (!type_name(icon, name))
        return QOV_E_WRONG_STATE;
    const AssetTypeEntry* found = type_named(name);
    if (!found)
        return kTypeNotFound;
    // The entry is copied so no pointer into the types vector is held below.
    AssetTypeEntry type = *found;
    auto* node = new (std::nothrow) IconAssetNode(icon);
    if (!node)
        return QOV_E_OUT_OF_MEMORY;
    // The node is in the table before the plug-in object is made, so every failure below leaves
    // through asset_cache_remove and destroy.
    auto at = s_cache.entries.insert(entry_of(icon), { icon, node });
    INVARIANT(at == s_cache.entries.begin() || (at - 1)->first < icon); // sorted, unique
    QovResult r = asset_node_create_from_registration(node, type.registration);
    // Either the icon's attribute or the made list says the media was made before, and then only
    // the properties load.
    bool initialised = node_get_attr(icon, kAttrAssetInitialised)
        || std::find(s_cache.made.begin(), s_cache.made.end(), icon) != s_cache.made.end();
    if (r == QOV_OK && initialised)
        r = asset_load_props(node);
    else if (r == QOV_OK) {
        r = asset_new_media(node, new_media_argument);
        if (unwritable(r))
            r = QOV_OK; // kept in memory: its change bits keep it from being purged
        if (r == QOV_OK)
            node_set_attr(icon, kAttrAssetInitialised, 1);
        // If the attribute did not stick, the icon is remembered in made so the next get loads
        // instead of making new media again.
        if (r == QOV_OK && !node_get_attr(icon, kAttrAssetInitialised))
            s_cache.made.push_back(icon); // a piece that cannot be changed: kept here
    }
    if (r != QOV_OK) {
        destroy(asset_cache_remove(icon));
        return r;
    }
    *out = node;
    return QOV_OK;
}

IconAssetNode* asset_cache_find(IconId icon)
{
    auto at = entry_of(icon);
    return at != s_cache.entries.end() && at->first == icon ? at->second : nullptr;
}

// Takes the node out of the table only: the caller deletes it, and its destructor unlinks it from
// the purge list.
IconAssetNode* asset_cache_remove(IconId icon)
{
    auto at = entry_of(icon);
    if (at == s_cache.entries.end() || at->first != icon)
        return nullptr;
    IconAssetNode* node = at->second;
    s_cache.entries.erase(at);
    return node;
}

int asset_cache_count() { return int(s_cache.entries.size()); }

IconAssetNode* asset_list_node_at(int n)
{
    // Counted from 1, in icon order; anything outside answers null.
    return n >= 1 && n <= asset_cache_count() ? s_cache.entries[size_t(n - 1)].second : nullptr;
}

// A linear search; a null asset answers 0.
IconId asset_list_icon_of(const IQovAsset* asset)
{
    for (const auto& [icon, node] : s_cache.entries)
        if (asset && node->asset == asset)
            return icon;
    return 0;
}

void asset_cache_clear()
{
    // The objects give their sprites back first, so none keeps a sprite whose node is gone.
    if (auto going = sprite_display_hooks().node_going)
        for (const auto& entry : s_cache.entries)
            if (entry.second->sprites)
                going(entry.second);
    // Popping from the back avoids shifting the vector; each destructor takes its bytes out of the
    // total.
    while (!s_cache.entries.empty()) {
        IconAssetNode* node = s_cache.entries.back().second;
        s_cache.entries.pop_back();
        destroy(node);
    }
}

void asset_cache_purge_unused()
{
    // The icons are copied first because asset_cache_drop_unused erases table entries.
    std::vector<IconId> icons;
    for (const auto& entry : s_cache.entries)
        icons.push_back(entry.first);
    for (IconId icon : icons)
        (void)asset_cache_drop_unused(icon);
}

bool asset_cache_drop_unused(IconId icon)
{
    IconAssetNode* node = asset_cache_find(icon);
    // A node that still has sprites is kept too.
    if (!node || node->sprites || node->change) // unsaved data is never dropped
        return false;
    destroy(asset_cache_remove(icon));
    return true;
}

int64_t asset_cache_total_bytes() { return s_cache.total; }

int64_t asset_cache_purgeable_bytes()
{
    int64_t bytes = 0;
    // Walks only the listed nodes, newest to oldest.
    for (IconAssetNode* node = s_cache.head; node; node = node->older)
        bytes += node->media_bytes;
    return bytes;
}

// An empty list answers the largest tick.
uint32_t asset_cache_oldest_tick() { return s_cache.tail ? s_cache.tail->last_use : 0xFFFFFFFFu; }

int64_t asset_cache_purge(int64_t bytes)
{
    int64_t freed = 0;
    // Oldest first until at least the request is freed: purging 5000 with a tail of 3000 then 4000
    // frees 7000. The node stays in the table with its media unloaded.
    while (freed < bytes && s_cache.tail) {
        IconAssetNode* node = s_cache.tail;
        // The size is read before the unload can change media_bytes.
        int64_t size = node->media_bytes;
        asset_unload(node);
        // Unlinking, which does nothing on an unlisted node, makes the tail move on whatever the
        // unload did.
        unlink(node);
        freed += size;
    }
    INVARIANT(s_cache.total >= 0);
    return freed;
}

QovResult asset_cache_start()
{
    asset_cache_clear();
    return QOV_OK;
}

// ---- the asset types

namespace {

auto type_entry_of(uint32_t symbol)
{
    return std::lower_bound(s_cache.types.begin(), s_cache.types.end(), symbol,
        [](const AssetTypeEntry& e, uint32_t key) { return e.symbol < key; });
}

// Passes each registry entry to asset_type_register, ignoring the other arguments.
QovResult QOV_CALL scan_entry(IQovDict* file, const char*, uint32_t, uint32_t, int32_t, IQovDict*,
    IQovDict* entry, const QovGuid*, const QovGuid* iid, void*)
{
    return asset_type_register(file, entry, iid);
}

} // namespace

bool asset_registration_name(
    IQovDict* entry, const QovGuid* iid, int32_t actor_type, std::string& name)
{
    name.clear();
    // Only entries with the asset interface and a matching actorType count.
    if (!entry || !iid || std::memcmp(iid, &QOV_IID_ASSET, sizeof *iid) != 0)
        return false;
    int32_t registered = 0;
    if (entry->vtbl->Get(entry, QOV_TYPE_INT32, &registered, 4, "actorType") != QOV_OK
        || registered != actor_type)
        return false;
    // The whole name, however long: a cut name could be another's.
    int32_t kind = 0;
    uint32_t size = 0;
    if (entry->vtbl->GetInfo(entry, &kind, &size, "symbolString") != QOV_OK || kind != QOV_TYPE_TEXT
        || size == 0)
        return false;
    // The buffer takes the size GetInfo reported; the resize drops everything from the first NUL.
    name.assign(size, '\0');
    if (entry->vtbl->Get(entry, QOV_TYPE_TEXT, name.data(), size, "symbolString") != QOV_OK) {
        name.clear();
        return false;
    }
    name.resize(strnlen(name.c_str(), size));
    return true;
}

QovResult asset_type_register(IQovDict* file, IQovDict* entry, const QovGuid* iid)
{
    constexpr int32_t actor_type = 1;
    std::string name;
    if (!asset_registration_name(entry, iid, actor_type, name))
        return QOV_OK;
    uint32_t symbol = symdict_intern(name.c_str(), 0);
    if (!symbol)
        return QOV_OK;
    auto at = type_entry_of(symbol);
    if (at != s_cache.types.end() && at->symbol == symbol)
        return QOV_OK; // the first registration of a name wins
    // Both references are held until asset_types_free releases them.
    entry->vtbl->AddRef(entry);
    if (file)
        file->vtbl->AddRef(file);
    // The index is taken from at before types.insert invalidates it, keeping names beside their
    // types.
    s_cache.type_names.insert(s_cache.type_names.begin() + (at - s_cache.types.begin()), name);
    s_cache.types.insert(at, { symbol, entry, file, actor_type });
    return QOV_OK;
}

QovResult asset_types_scan()
{
    // Without a session nothing is scanned and the scan still succeeds.
    if (QovSession* session = qov_session())
        qov_for_each_plugin_entry(
            session, scan_entry, nullptr, kQovPluginFolderOwn | kQovPluginFolderShared);
    return QOV_OK;
}

QovResult asset_types_start()
{
    // Freed first, because a name already held would win over a rescanned registration.
    asset_types_free();
    return asset_types_scan();
}

void asset_types_free()
{
    while (!s_cache.types.empty()) {
        // Both vectors shrink together, releasing the references taken in asset_type_register.
        AssetTypeEntry entry = s_cache.types.back();
        s_cache.types.pop_back();
        s_cache.type_names.pop_back();
        entry.registration->vtbl->Release(entry.registration);
        if (entry.file)
            entry.file->vtbl->Release(entry.file);
    }
}

int asset_type_find(uint32_t symbol, AssetTypeEntry* out)
{
    auto at = type_entry_of(symbol);
    if (at == s_cache.types.end() || at->symbol != symbol)
        return 0;
    if (out)
        *out = *at;
    return 1;
}

int asset_type_lookup(uint32_t symbol, AssetTypeEntry* out)
{
    AssetTypeEntry entry {};
    // Answers only entries of actor type 1.
    if (!asset_type_find(symbol, &entry) || entry.actor_type != 1)
        return 0;
    if (out)
        *out = entry;
    return 1;
}

int asset_type_at(int n, AssetTypeEntry* out)
{
    // Counted from 1 in symbol order.
    if (n < 1 || n > asset_type_count())
        return 0;
    if (out)
        *out = s_cache.types[size_t(n - 1)];
    return 1;
}

int asset_type_count() { return int(s_cache.types.size()); }

// ---- installing

namespace {

void piece_closed()
{
    asset_cache_clear();
    // made names icons of the piece that closed, so it goes with the cache.
    s_cache.made.clear();
}

void lend(bool on)
{
    // With on false the handler, the provider, both listeners and the hooks are all withdrawn.
    trig_set_handler(kTrigPluginMedia, on ? asset_data_slot_changed : nullptr);
    struct Lent final : RecAssetCache {
        int64_t total_bytes() override { return asset_cache_total_bytes(); }
        uint32_t oldest_tick() override { return asset_cache_oldest_tick(); }
        int64_t purge(int64_t bytes) override { return asset_cache_purge(bytes); }
    };
    // Static, so the installed provider outlives the call.
    static Lent lent;
    provider_install<RecAssetCache>(on ? &lent : nullptr);
    if (on)
        bus_listen(
            { BusEvent::piece_closed, kCloseRankAssets, "assets", [](int) { piece_closed(); } });
    else
        bus_forget(BusEvent::piece_closed, "assets");
    if (on)
        bus_listen({ BusEvent::stage_released, kStageRankAssets, "assets",
            [](int) { asset_cache_clear(); } });
    else
        bus_forget(BusEvent::stage_released, "assets");
    // The type scan, the cache start and the type release are handed over as the asset step hooks.
    static constexpr AssetStepHooks kAssetSteps { asset_types_start, asset_cache_start,
        asset_types_free };
    hook_install(on ? &kAssetSteps : nullptr);
}

} // namespace

void asset_install() { lend(true); }

void asset_uninstall()
{
    lend(false);
    // Cleared after the listeners and provider are withdrawn, so no node remains.
    asset_cache_clear();
}
