// The sprite callback object a sprite of a plug-in asset is given: it tells the runtime that
// the asset or the sprite's rectangle changed, passes notices to the asset, reaches the open
// piece and posts events (through PluginEventHooks.xevt_post, with the icon of the asset's
// cache entry as the sender's).
//
// Empty on purpose until the Sprite icons' display objects come: SpriteDisplayHooks; empty,
// AssetChanged and RectChanged answer 0 and redraw nothing.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

// What the sprite display objects do when their sprite reports a change.
struct SpriteDisplayHooks {
    // The object rebuilds its sprite's drawing and redraws: 0 or a plug-in result code.
    QovResult (*sprite_changed)(uint32_t object);
    // The sprite's bounds changed: the object takes the new rectangle and plane.
    QovResult (*sprite_rect_changed)(uint32_t object);
};
inline constexpr HookEntry kSpriteDisplayHooksRows[] = {
    HOOK_ENTRY(SpriteDisplayHooks, sprite_changed, later), // Sprite icons
    HOOK_ENTRY(SpriteDisplayHooks, sprite_rect_changed, later), // Sprite icons
};
static_assert(hook_rows_cover(sizeof(SpriteDisplayHooks), std::size(kSpriteDisplayHooksRows)));
void sprite_display_set_hooks(const SpriteDisplayHooks* hooks);
const SpriteDisplayHooks& sprite_display_hooks();

struct QovSpriteCallbackInstance {
    QovInstanceHeader header;
    IQovAsset* asset; // one reference held
    uint32_t object; // the display object's id; 0 before it is set
};

QovResult QOV_CALL qov_sprite_callback_init(QovInstanceHeader* instance);
void QOV_CALL qov_sprite_callback_free(QovInstanceHeader* instance);
const QovBuiltinInterface* qov_sprite_callback_interface();
const QovBuiltinInterface* qov_sprite_services_interface();
