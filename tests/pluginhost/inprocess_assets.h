// An asset type "Box" registered in-process, for the fuzz target and the benchmark that need
// Sprite icons without loading a plug-in file: its assets save three bytes and read whatever
// their streams give; its sprites want every event, hit everywhere, report a change through the
// companion, and draw through g_draw. Live sprites and assets are counted.
#pragma once
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/builtin.h"
#include "tests/pluginhost/inprocess_plexa.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace inprocess_assets {

// Aborts the process when a set-up step fails, so start never goes on with a half-built session.
inline void require(bool ok)
{
    if (!ok)
        std::abort();
}

// Class ids of the register class and the Box class, matched by get_interface and listed by
// get_class_info.
inline const QovGuid kRegisterClass
    = { 0x5B17E001, 0x0001, 0x0001, { 0x5B, 0x17, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x01 } };
inline const QovGuid kBoxClass
    = { 0x5B17E002, 0x0001, 0x0001, { 0x5B, 0x17, 0xE0, 0x00, 0x00, 0x00, 0x00, 0x02 } };

// Raised when a sprite or an asset is created and lowered when it is deleted, so a caller can
// check that none is leaked.
inline int g_sprites = 0; // live sprites
inline int g_assets = 0; // live assets
// What a sprite's Draw does; by default it only asks the surface's bounds.
inline QovResult (*g_draw)(IQovDrawSurface* surface, const QovDrawInfo* info) = nullptr;

// Reads whatever the stream holds, at most 4096 bytes.
inline QovResult read_any(IQovStream* stream)
{
    char bytes[4096];
    int32_t got = 0;
    // The stream opens in mode 0 for reading. Close runs even when Open failed.
    QovResult r = stream->vtbl->Open(stream, 0, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Read(stream, bytes, int32_t(sizeof bytes), &got);
    stream->vtbl->Close(stream);
    // End of file counts as success, so an empty or short stream loads. The bytes read are
    // discarded.
    return r == QOV_E_END_OF_FILE ? QOV_OK : r;
}
inline QovResult write_some(IQovStream* stream, const char* text)
{
    // The stream opens in mode 2 for writing. The text goes out without its terminator, and Close
    // always runs.
    QovResult r = stream->vtbl->Open(stream, 2, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Write(stream, text, int32_t(std::strlen(text)), nullptr);
    stream->vtbl->Close(stream);
    return r;
}

// The persist part of an asset or a sprite: it saves a few bytes and reads whatever it gets.
// Its owner is an asset or a sprite, called through its own table by qov_any_*.
struct Persist {
    // The persist table, kPersistTable.
    const IQovPersistVtbl* vtbl;
    // The sprite or asset that holds this part. The three IUnknown slots forward to it, so the
    // part shares its owner's count and interfaces.
    IQovUnknown* owner;
};
inline QovResult QOV_CALL persist_query(IQovPersist* self, const QovGuid* iid, void** out)
{
    return qov_any_query_interface(reinterpret_cast<Persist*>(self)->owner, iid, out);
}
inline uint32_t QOV_CALL persist_add_ref(IQovPersist* self)
{
    return qov_any_add_ref(reinterpret_cast<Persist*>(self)->owner);
}
inline uint32_t QOV_CALL persist_release(IQovPersist* self)
{
    return qov_any_release(reinterpret_cast<Persist*>(self)->owner);
}
inline QovResult QOV_CALL persist_size(IQovPersist*, int32_t* size)
{
    *size = 5;
    return QOV_OK;
}
inline QovResult QOV_CALL persist_save(IQovPersist*, IQovStream* stream)
{
    return write_some(stream, "SAVED");
}
inline QovResult QOV_CALL persist_load(IQovPersist*, IQovStream* stream)
{
    return read_any(stream);
}
inline const IQovPersistVtbl kPersistTable
    = { persist_query, persist_add_ref, persist_release, persist_size, persist_save, persist_load };

// ---- the sprite

struct Sprite {
    const IQovSpriteVtbl* vtbl;
    // The sprite starts with one reference, owned by whoever asked for the actor.
    int refs = 1;
    Persist persist;
    IQovSpriteCallback* callback = nullptr;
};
inline Sprite* sprite_of(IQovSprite* self) { return reinterpret_cast<Sprite*>(self); }

inline QovResult QOV_CALL sprite_query(IQovSprite* self, const QovGuid* iid, void** out)
{
    *out = nullptr;
    // Only the persist interface is answered. The sprite's own count rises because releasing the
    // persist part comes back to this sprite.
    if (!qov_guid_equal(iid, &QOV_IID_PERSIST))
        return QOV_E_NO_INTERFACE;
    sprite_of(self)->refs++;
    *out = &sprite_of(self)->persist;
    return QOV_OK;
}
inline uint32_t QOV_CALL sprite_add_ref(IQovSprite* self)
{
    return uint32_t(++sprite_of(self)->refs);
}
inline QovResult QOV_CALL sprite_set_callback(IQovSprite* self, IQovSpriteCallback* callback)
{
    // The new callback is referenced before the old one is released, so setting the same callback
    // twice never drops it to zero.
    if (callback)
        callback->vtbl->AddRef(callback);
    if (sprite_of(self)->callback)
        sprite_of(self)->callback->vtbl->Release(sprite_of(self)->callback);
    sprite_of(self)->callback = callback;
    return QOV_OK;
}
inline uint32_t QOV_CALL sprite_release(IQovSprite* self)
{
    int left = --sprite_of(self)->refs;
    if (left == 0) {
        // Passing null here releases the held callback before the sprite is deleted.
        sprite_set_callback(self, nullptr);
        delete sprite_of(self);
        g_sprites--;
    }
    return uint32_t(left);
}
inline QovResult QOV_CALL sprite_no_prop(IQovSprite*, uint32_t, QovValue*)
{
    return QOV_E_NOT_IMPLEMENTED;
}
inline QovResult QOV_CALL sprite_info(IQovSprite*, QovSpriteInfo* out)
{
    *out = QovSpriteInfo { 0xFF, 0, 0, 0 }; // every event
    return QOV_OK;
}
inline QovResult QOV_CALL sprite_update(
    IQovSprite* self, IQovStageChange* changes, const QovDrawInfo* info)
{
    // Copies the draw rectangle into QovRect's field order: top, left, bottom, right.
    QovRect part { info->top, info->left, info->bottom, info->right };
    (void)changes->vtbl->AddDamageRect(changes, &part);
    // A sprite may report its change and its rectangle from within.
    if (IQovSpriteCallback* callback = sprite_of(self)->callback)
        (void)callback->vtbl->RectChanged(callback);
    return QOV_OK;
}
inline QovResult QOV_CALL sprite_hit(
    IQovSprite*, const QovDrawInfo*, int32_t, int32_t, int32_t* hit)
{
    *hit = 1;
    return QOV_OK;
}
inline QovResult QOV_CALL sprite_draw(
    IQovSprite*, IQovDrawSurface* surface, const QovDrawInfo* info)
{
    if (g_draw)
        return g_draw(surface, info);
    QovBounds bounds {};
    // With no g_draw set, the sprite only asks the surface for its bounds and returns that result.
    return surface->vtbl->GetBounds(surface, &bounds);
}
inline QovResult QOV_CALL sprite_event(
    IQovSprite* self, const QovSpriteState*, const QovSpriteEvent* event, int32_t* handled)
{
    *handled = 1;
    IQovSpriteCallback* callback = sprite_of(self)->callback;
    if (callback && event->code == 1)
        (void)callback->vtbl->AssetChanged(callback);
    return QOV_OK;
}
inline const IQovSpriteVtbl kSpriteTable = { sprite_query, sprite_add_ref, sprite_release,
    sprite_no_prop, nullptr, nullptr, sprite_set_callback, nullptr, sprite_info, sprite_update,
    sprite_hit, sprite_draw, sprite_event };

// ---- the asset

struct Asset {
    const IQovAssetVtbl* vtbl;
    // The library instance. get_interface gave it a reference for this asset, which asset_release
    // returns.
    QovInstanceHeader* instance;
    uint32_t refs;
    Persist persist;
    IQovAssetCallback2* callback;
};
inline Asset* asset_of(IQovAsset* self) { return reinterpret_cast<Asset*>(self); }

inline QovResult QOV_CALL asset_query(IQovAsset* self, const QovGuid* iid, void** out)
{
    *out = nullptr;
    if (qov_guid_equal(iid, &QOV_IID_PERSIST)) {
        asset_of(self)->refs++;
        *out = &asset_of(self)->persist;
        return QOV_OK;
    }
    // Any interface other than persist is answered by the instance.
    auto* owner = reinterpret_cast<IQovUnknown*>(asset_of(self)->instance);
    return owner->vtbl->QueryInterface(owner, iid, out);
}
inline uint32_t QOV_CALL asset_add_ref(IQovAsset* self) { return ++asset_of(self)->refs; }
inline QovResult QOV_CALL asset_set_callback(IQovAsset* self, IQovAssetCallback2* callback)
{
    if (callback)
        callback->vtbl->AddRef(callback);
    if (asset_of(self)->callback)
        asset_of(self)->callback->vtbl->Release(asset_of(self)->callback);
    asset_of(self)->callback = callback;
    return QOV_OK;
}
inline uint32_t QOV_CALL asset_release(IQovAsset* self)
{
    uint32_t left = --asset_of(self)->refs;
    if (left == 0) {
        asset_set_callback(self, nullptr);
        // The instance is saved before delete, because the asset holding it is gone afterwards,
        // and its reference is dropped last.
        auto* owner = reinterpret_cast<IQovUnknown*>(asset_of(self)->instance);
        delete asset_of(self);
        g_assets--;
        owner->vtbl->Release(owner);
    }
    return left;
}
inline QovResult QOV_CALL asset_no_prop(IQovAsset*, uint32_t, QovValue*)
{
    return QOV_E_NOT_IMPLEMENTED;
}
inline QovResult QOV_CALL asset_set_prop(IQovAsset*, uint32_t, const QovValue*)
{
    return QOV_E_NOT_IMPLEMENTED;
}
inline QovResult QOV_CALL asset_call(IQovAsset*, uint32_t, int32_t, QovValue*, QovValue*)
{
    return QOV_E_NOT_IMPLEMENTED;
}
inline QovResult QOV_CALL asset_notify(IQovAsset*, int32_t, void*) { return QOV_OK; }
inline QovResult QOV_CALL asset_rect(IQovAsset*, QovRect* out)
{
    *out = QovRect { 0, 0, 40, 40 };
    return QOV_OK;
}
inline QovResult QOV_CALL asset_int(IQovAsset*, int32_t) { return QOV_OK; }
inline QovResult QOV_CALL asset_out(IQovAsset*, IQovStream* stream)
{
    // Writes the 3 bytes "BOX", the size that asset_size reports.
    return write_some(stream, "BOX");
}
inline QovResult QOV_CALL asset_in(IQovAsset*, IQovStream* stream) { return read_any(stream); }
inline QovResult QOV_CALL asset_ok(IQovAsset*) { return QOV_OK; }
inline QovResult QOV_CALL asset_size(IQovAsset*, int32_t* out)
{
    *out = 3;
    return QOV_OK;
}
inline QovResult QOV_CALL asset_new_actor(IQovAsset*, void** actor)
{
    // The sprite starts with one reference. Its persist part is filled in afterwards because it
    // needs the sprite's own address.
    auto* sprite = new Sprite { &kSpriteTable, 1, {}, nullptr };
    sprite->persist = { &kPersistTable, reinterpret_cast<IQovUnknown*>(sprite) };
    g_sprites++;
    *actor = sprite;
    return QOV_OK;
}
// Several slots reuse the same small functions: asset_size, asset_out, asset_in and asset_ok each
// fill more than one position.
inline const IQovAssetVtbl kAssetTable = { asset_query, asset_add_ref, asset_release, asset_no_prop,
    asset_set_prop, asset_call, asset_set_callback, asset_notify, asset_rect, asset_int, asset_out,
    asset_in, asset_ok, asset_size, asset_size, asset_out, asset_in, asset_ok, asset_ok, asset_size,
    asset_new_actor };

// ---- the in-process library (its register object is a facet of the scripting fixture's kind)

using inprocess_plexa::Facet;
using inprocess_plexa::FacetSlots;

inline QovResult QOV_CALL box_register(IQovRegister*, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = nullptr;
    // Enters the Box class as an asset. Both Puts run only while the previous step succeeded, so
    // the first failing result is returned.
    QovResult r = registry->vtbl->AddEntry(registry, library, &kBoxClass, &QOV_IID_ASSET, &entry);
    int32_t one = 1;
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &one, 4, "actorType");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Box", 4, "symbolString");
    return r;
}
inline const IQovRegisterVtbl kRegisterTable = { FacetSlots<IQovRegister>::query,
    FacetSlots<IQovRegister>::add_ref, FacetSlots<IQovRegister>::release, box_register };

// No class factories are offered. Every request fails with QOV_E_CLASS_NOT_AVAILABLE.
inline QovResult QOV_CALL get_class_object(const QovGuid*, const QovGuid*, void** out)
{
    *out = nullptr;
    return QOV_E_CLASS_NOT_AVAILABLE;
}
inline QovResult QOV_CALL get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = nullptr;
    // Each interface handed out takes a reference on the instance, so the instance outlives its
    // facets and assets.
    if (qov_guid_equal(class_id, &kRegisterClass) && qov_guid_equal(iid, &QOV_IID_REGISTER)) {
        instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
        *out = new Facet { &kRegisterTable, instance, 1 };
        return QOV_OK;
    }
    if (qov_guid_equal(class_id, &kBoxClass) && qov_guid_equal(iid, &QOV_IID_ASSET)) {
        instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
        auto* asset = new Asset { &kAssetTable, instance, 1, {}, nullptr };
        asset->persist = { &kPersistTable, reinterpret_cast<IQovUnknown*>(asset) };
        g_assets++;
        *out = asset;
        return QOV_OK;
    }
    return QOV_E_NO_INTERFACE;
}
inline QovResult QOV_CALL init_instance(QovInstanceHeader*) { return QOV_OK; }
inline void QOV_CALL free_instance(QovInstanceHeader*) { }
inline QovResult QOV_CALL get_class_form(
    const QovGuid*, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    *size = int32_t(sizeof(QovInstanceHeader));
    *init = init_instance;
    *free_fn = free_instance;
    return QOV_OK;
}
// Always busy, so the library is never unloaded.
inline QovResult QOV_CALL can_unload_now() { return QOV_E_BUSY; }
inline QovResult QOV_CALL get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    // Each row pairs a class with an interface it offers: the factory and register interfaces for
    // the register class, the factory and asset interfaces for Box.
    const QovGuid* const rows[][2] = {
        { &kRegisterClass, &QOV_IID_CLASS_FACTORY },
        { &kRegisterClass, &QOV_IID_REGISTER },
        { &kBoxClass, &QOV_IID_CLASS_FACTORY },
        { &kBoxClass, &QOV_IID_ASSET },
    };
    return inprocess_plexa::class_info_table(allocator, rows, std::size(rows), out);
}

// A session with the fixture library as the file P:\box.p32 of the plug-in folder P:\ (a real
// file there, in host_folder/plugins, so that the type scan meets it), made the runtime's, and
// the asset types scanned.
inline void start(const std::string& host_folder)
{
    std::string folder = host_folder + "/plugins";
    std::filesystem::create_directories(folder);
    // A real file is written so that the type scan finds it under drive P.
    std::ofstream(folder + "/box.p32") << "in-process";
    plat::set_drive_root('P', folder);
    qov_plugin_folders_set("P:\\", nullptr);
    QovSession* session = nullptr;
    QovEntryPoints builtin = qov_builtin_entry_points();
    // The session is created with the host callback class and without progress. The registry is
    // opened and the builtin classes are registered before the library is added.
    require(qov_session_create(
                nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session)
        == QOV_OK);
    require(
        qov_registry_open(session) == QOV_OK && qov_register_builtin(session, &builtin) == QOV_OK);
    require(inprocess_plexa::add_library_of(session,
        { get_class_object, get_interface, get_class_form, can_unload_now, get_class_info },
        "P:\\box.p32"));
    // Scanning must find exactly one asset type, Box.
    require(asset_types_start() == QOV_OK && asset_type_count() == 1);
}

} // namespace inprocess_assets
