/*
 * Implements the two built-in objects a plug-in sprite is given: the callback, which passes change
 * reports to the display hooks and notices to its asset, and the services, which open the piece
 * and post events as the asset's icon. asset_sprite_attach makes a sprite of a cached node, gives
 * it a callback holding the asset, writes the node number, the sprite's address and its
 * information into the display record, picks the plane and may append the record to a list. Hooks
 * are copied into one module-wide table that the callbacks read; an unset hook lets the report
 * succeed quietly. Record fields are little-endian 32-bit words, the address split in two.
 */
#include "runtime/plugins/assets/sprites.h"

#include "runtime/display/objects/dobj.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/piece/events.h"

namespace {

// Held by copy, so the caller's struct need not outlive the call; all null until set.
SpriteDisplayHooks g_hooks {};

QovSpriteCallbackInstance* callback_of(void* self)
{
    // The interface pointer is the interface object; its owner field leads to the instance that
    // keeps the asset and the display object id.
    return reinterpret_cast<QovSpriteCallbackInstance*>(
        reinterpret_cast<QovInterfaceObject*>(self)->owner);
}

QovResult QOV_CALL asset_changed(IQovSpriteCallback* self)
{
    uint32_t object = callback_of(self)->object;
    // An id of 0 means no display object was set yet, as after an attach without a list.
    if (!object)
        return QOV_E_WRONG_STATE;
    return g_hooks.sprite_changed ? g_hooks.sprite_changed(object) : QOV_OK;
}

QovResult QOV_CALL rect_changed(IQovSpriteCallback* self)
{
    uint32_t object = callback_of(self)->object;
    if (!object)
        return QOV_E_WRONG_STATE;
    return g_hooks.sprite_rect_changed ? g_hooks.sprite_rect_changed(object) : QOV_OK;
}

QovResult QOV_CALL notify_asset(IQovSpriteCallback* self, int32_t message, void* data)
{
    IQovAsset* asset = callback_of(self)->asset;
    return asset ? asset->vtbl->Notify(asset, message, data) : QOV_E_WRONG_STATE;
}

// The callback holds its asset: a sprite may outlive the cache entry that made it.
QovResult QOV_CALL set_asset(IQovSpriteCallback* self, IQovAsset* asset)
{
    QovSpriteCallbackInstance* callback = callback_of(self);
    // Takes the new reference before dropping the old, so passing the asset already held never
    // lets it reach zero in between; null just lets go.
    if (asset)
        asset->vtbl->AddRef(asset);
    if (callback->asset)
        callback->asset->vtbl->Release(callback->asset);
    callback->asset = asset;
    return QOV_OK;
}

QovResult QOV_CALL set_display_object(IQovSpriteCallback* self, uint32_t object)
{
    callback_of(self)->object = object;
    return QOV_OK;
}

// The slot order must match IQovSpriteCallbackVtbl; the interface's own methods all go through
// qov_guarded.
const IQovSpriteCallbackVtbl kCallbackVtbl = {
    qov_slot_query<IQovSpriteCallback>,
    qov_slot_add_ref<IQovSpriteCallback>,
    qov_slot_release<IQovSpriteCallback>,
    qov_guarded<asset_changed>,
    qov_guarded<rect_changed>,
    qov_guarded<notify_asset>,
    qov_guarded<set_asset>,
    qov_guarded<set_display_object>,
};

QovResult QOV_CALL get_piece(IQovSpriteServices*, IQovPiece** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    QovSession* session = qov_session();
    if (!session)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    QovResult r = qov_create_instance(session, &QOV_CLSID_PIECE, &QOV_IID_PIECE, &made);
    *out = static_cast<IQovPiece*>(made);
    return r;
}

// The sender's object waits for the plug-in events' interface; its icon is known now.
QovResult post(IQovSpriteServices* self, uint32_t event, int32_t count, const QovValue* arguments,
    int32_t refcon, int32_t wants_reply)
{
    // The icon is looked up from the callback's asset each time; an asset with no cache node gives
    // icon 0.
    IconId icon = asset_list_icon_of(callback_of(self)->asset);
    return xevt_post(event, nullptr, count, arguments, refcon, wants_reply, icon);
}

QovResult QOV_CALL post_event(
    IQovSpriteServices* self, uint32_t event, int32_t count, const QovValue* arguments)
{
    return post(self, event, count, arguments, 0, 0);
}

QovResult QOV_CALL post_event_with_reply(IQovSpriteServices* self, uint32_t event, int32_t count,
    const QovValue* arguments, int32_t refcon)
{
    return post(self, event, count, arguments, refcon, 1);
}

const IQovSpriteServicesVtbl kServicesVtbl = {
    qov_slot_query<IQovSpriteServices>,
    qov_slot_add_ref<IQovSpriteServices>,
    qov_slot_release<IQovSpriteServices>,
    qov_guarded<get_piece>,
    qov_guarded<post_event>,
    qov_guarded<post_event_with_reply>,
};

} // namespace

void sprite_display_set_hooks(const SpriteDisplayHooks* hooks)
{
    // Passing null sets every hook back to null.
    g_hooks = hooks ? *hooks : SpriteDisplayHooks {};
}

const SpriteDisplayHooks& sprite_display_hooks() { return g_hooks; }

QovResult QOV_CALL qov_sprite_callback_init(QovInstanceHeader* instance)
{
    auto* callback = reinterpret_cast<QovSpriteCallbackInstance*>(instance);
    callback->asset = nullptr;
    callback->object = 0;
    return QOV_OK;
}

void QOV_CALL qov_sprite_callback_free(QovInstanceHeader* instance)
{
    auto* callback = reinterpret_cast<QovSpriteCallbackInstance*>(instance);
    // Drops the one reference set_asset took.
    if (callback->asset)
        callback->asset->vtbl->Release(callback->asset);
    callback->asset = nullptr;
}

const QovBuiltinInterface* qov_sprite_callback_interface()
{
    // Built once on first call and shared by every caller.
    static const QovBuiltinInterface part { &kCallbackVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_sprite_services_interface()
{
    static const QovBuiltinInterface part { &kServicesVtbl, nullptr, nullptr };
    return &part;
}

IQovSprite* sprite_object_sprite(const uint8_t* record)
{
    // Joins the low and high words stored at kSpriteObjSprite; a record whose two words are 0
    // gives null.
    uint64_t bits = plat::load_u32le(record + kSpriteObjSprite)
        | uint64_t(plat::load_u32le(record + kSpriteObjSprite + 4)) << 32;
    return reinterpret_cast<IQovSprite*>(uintptr_t(bits));
}

namespace {

void store_sprite(uint8_t* record, IQovSprite* sprite)
{
    // Writes the address low word first, the inverse of sprite_object_sprite.
    uint64_t bits = uintptr_t(sprite);
    plat::store_u32le(record + kSpriteObjSprite, uint32_t(bits));
    plat::store_u32le(record + kSpriteObjSprite + 4, uint32_t(bits >> 32));
}

void store_sprite_info(uint8_t* record, const QovSpriteInfo& info)
{
    const int32_t words[] = { info.flags, info.flags2, info.mode, info.mode2 };
    for (int i = 0; i < 4; i++)
        plat::store_u32le(record + kSpriteObjInfo + 4 * i, uint32_t(words[i]));
}

} // namespace

// Stops at the first failing step. The callback is released at the end whether or not SetCallback
// succeeded, so on success only the sprite's reference remains.
QovResult sprite_bind_callback(IQovSprite* sprite, IQovAsset* asset, uint32_t object)
{
    QovSession* session = qov_session();
    if (!session || !sprite)
        return QOV_E_WRONG_STATE;
    void* made = nullptr;
    QovResult r = qov_create_instance(
        session, &qov_builtin::kClassSpriteCallback, &QOV_IID_SPRITE_CALLBACK, &made);
    if (r != QOV_OK)
        return r;
    auto* callback = static_cast<IQovSpriteCallback*>(made);
    r = callback->vtbl->SetAsset(callback, asset);
    if (r == QOV_OK)
        r = callback->vtbl->SetDisplayObject(callback, object);
    if (r == QOV_OK)
        r = sprite->vtbl->SetCallback(sprite, callback);
    callback->vtbl->Release(callback);
    return r;
}

QovResult asset_sprite_attach(DisplayList* list, uint8_t* record, AssetNode* node)
{
    if (!record || !node || !node->asset)
        return QOV_E_WRONG_STATE;
    QovSession* session = qov_session();
    if (!session)
        return QOV_E_WRONG_STATE;
    IQovSprite* sprite = nullptr;
    // From here on, any failure must give the sprite back to the node with asset_release_sprite.
    QovResult r = asset_new_sprite(node, &sprite);
    if (r != QOV_OK)
        return r;
    void* made = nullptr;
    r = qov_create_instance(
        session, &qov_builtin::kClassSpriteCallback, &QOV_IID_SPRITE_CALLBACK, &made);
    // The callback is still null when creation failed, hence the check before releasing it below.
    auto* callback = static_cast<IQovSpriteCallback*>(made);
    if (r == QOV_OK)
        r = callback->vtbl->SetAsset(callback, node->asset);
    if (r == QOV_OK)
        r = sprite->vtbl->SetCallback(sprite, callback);
    if (r != QOV_OK) {
        asset_release_sprite(node, sprite);
        if (callback)
            callback->vtbl->Release(callback);
        return r;
    }

    // Starts zeroed, so fields the sprite leaves unset read as 0.
    QovSpriteInfo info {};
    sprite->vtbl->GetInfo(sprite, &info);
    plat::store_u32le(record + kSpriteObjNode, node->number);
    store_sprite(record, sprite);
    store_sprite_info(record, info);
    uint16_t old_flags = dobj_flags(record);
    // Either mode word equal to 2 puts the sprite on the screen plane.
    bool screen = info.mode == 2 || info.mode2 == 2;
    // A member of a picture keeps the plane its picture paints, or the picture never draws it.
    uint16_t kept = old_flags & kDobjPlaneBits;
    // Without screen mode, plane bits already in the record win; a record with none gets the
    // middle plane.
    uint16_t plane = screen ? uint16_t(kDobjPlaneScreen) : kept ? kept : uint16_t(kDobjPlaneMiddle);
    // Of the old flags only bit 0 survives, joined by the visible bit and the chosen plane.
    dobj_set_flags(record, uint16_t((old_flags & 0x01) | kDobjVisible | plane));

    if (list) {
        // The object is told to update before it is appended, so it enters the list with its
        // drawing ready.
        dobj_send(record, kMsgUpdate, nullptr);
        uint32_t id = dlist_append(*list, record);
        dobj_set_id(record, id);
        if (id < 1) {
            // Nothing of the sprite stays behind in a record the caller will throw away.
            plat::store_u32le(record + kSpriteObjNode, 0);
            store_sprite(record, nullptr);
            store_sprite_info(record, QovSpriteInfo {});
            dobj_set_flags(record, old_flags);
            sprite->vtbl->SetCallback(sprite, nullptr);
            asset_release_sprite(node, sprite);
            callback->vtbl->Release(callback);
            return QOV_E_OUT_OF_MEMORY;
        }
        // Only now is the id known, so change reports reach the object from here on.
        callback->vtbl->SetDisplayObject(callback, id);
    }
    // The sprite keeps its own reference.
    callback->vtbl->Release(callback);
    // A sprite whose information flags hold 0x20 is sent event 14 once it sits in a list; that
    // event's answer does not change the result.
    if (list && (info.flags & 0x20))
        (void)asset_sprite_event(sprite, 14, nullptr);
    return QOV_OK;
}
