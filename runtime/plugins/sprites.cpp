/*
 * Builds the two interfaces a plug-in sprite is handed, the sprite callback and the sprite
 * services, over one QovSpriteCallbackInstance holding a reference to the sprite's asset and its
 * display object's id. Change reports reach the SpriteDisplayHooks only after set_display_object
 * has given a nonzero id. Notices go to the held asset. The services open a piece instance of the
 * session and post events through the plug-in event hooks, with the asset's icon as sender.
 */
#include "runtime/plugins/sprites.h"

#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/asset_cache.h"
#include "runtime/plugins/builtin.h"
#include "runtime/plugins/pieceservices.h"

namespace {

SpriteDisplayHooks g_hooks {};

// Both vtables' functions get an interface pointer laid out as a QovInterfaceObject, and its owner
// is read as the QovSpriteCallbackInstance, for the services interface too.
QovSpriteCallbackInstance* callback_of(void* self)
{
    return reinterpret_cast<QovSpriteCallbackInstance*>(
        reinterpret_cast<QovInterfaceObject*>(self)->owner);
}

QovResult QOV_CALL asset_changed(IQovSpriteCallback* self)
{
    uint32_t object = callback_of(self)->object;
    // Zero means set_display_object has not run yet, so there is no display object to tell.
    if (!object)
        return QOV_E_WRONG_STATE;
    // Without an installed hook the report is accepted and nothing is redrawn.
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
    // The new asset gains its reference before the old one loses its own, so passing the asset
    // already held never drops its count to zero; null only releases the old one.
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

// Slot order follows IQovSpriteCallbackVtbl: the three standard slots, then the five callback
// functions.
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
    // Each call asks the session for a new piece instance and returns that call's result.
    QovResult r = qov_create_instance(session, &QOV_CLSID_PIECE, &QOV_IID_PIECE, &made);
    *out = static_cast<IQovPiece*>(made);
    return r;
}

// The sender's object waits for the plug-in events' interface; its icon is known now.
QovResult post(IQovSpriteServices* self, uint32_t event, int32_t count, const QovValue* arguments,
    int32_t refcon, int32_t wants_reply)
{
    const PluginEventHooks& hooks = plugin_event_hooks();
    // Without the plug-in events' hook the event is dropped and the post still answers success.
    if (!hooks.xevt_post)
        return QOV_OK;
    IconId icon = asset_list_icon_of(callback_of(self)->asset);
    return hooks.xevt_post(event, nullptr, count, arguments, refcon, wants_reply, icon);
}

QovResult QOV_CALL post_event(
    IQovSpriteServices* self, uint32_t event, int32_t count, const QovValue* arguments)
{
    // A plain post: refcon 0 and no reply wanted.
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
    // The hooks are copied, so the caller's struct need not outlive the call; null clears both.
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
    static const QovBuiltinInterface part { &kCallbackVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_sprite_services_interface()
{
    static const QovBuiltinInterface part { &kServicesVtbl, nullptr, nullptr };
    return &part;
}
