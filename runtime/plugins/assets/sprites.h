// The sprite callback object a sprite of a plug-in asset is given: it tells the runtime that
// the asset or the sprite's rectangle changed, passes notices to the asset, reaches the open
// piece and posts events (through xevt_post, runtime/plugins/piece/events.h, with the icon of
// the asset's cache entry as the sender's).
// SpriteDisplayHooks are the Sprite icons' (runtime/icons/display/icon_sprite).
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;
class AssetNode;

// What the sprite display objects do when their sprite reports a change.
struct SpriteDisplayHooks {
    // The object rebuilds its sprite's drawing and redraws: 0 or a plug-in result code.
    QovResult (*sprite_changed)(uint32_t object);
    // The sprite's bounds changed: the object takes the new rectangle and plane.
    QovResult (*sprite_rect_changed)(uint32_t object);
    // Every object showing a sprite of the node gives it back (the node is about to go).
    void (*node_going)(AssetNode* node);
};
inline constexpr HookEntry kSpriteDisplayHooksRows[] = {
    HOOK_ENTRY(SpriteDisplayHooks, sprite_changed, installed), // icons: icon_sprite
    HOOK_ENTRY(SpriteDisplayHooks, sprite_rect_changed, installed), // icons: icon_sprite
    HOOK_ENTRY(SpriteDisplayHooks, node_going, installed), // icons: icon_sprite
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

// The kind data of a display object that shows a sprite, after the header: the icon (the
// caller's), the node's number, the sprite (an address: it lives no longer than the run) and the
// sprite's information record.
enum : uint32_t {
    kSpriteObjIcon = kDobjHeaderSize, // u32
    kSpriteObjNode = kDobjHeaderSize + 4, // u32 node number
    kSpriteObjSprite = kDobjHeaderSize + 8, // u64 IQovSprite*
    kSpriteObjInfo = kDobjHeaderSize + 16, // four i32: flags, flags2, mode, mode2
    kSpriteObjSize = kDobjHeaderSize + 32,
};

// Makes a sprite of the node's asset, gives it a callback and records both in the display
// object record (at least kSpriteObjSize bytes); the flags go visible on the screen plane when
// a mode word is 2, else on the plane the record already names, else on the middle plane. With a
// list the record is told message 7 and appended, its id stored in the record; an append that gives
// no id answers QOV_E_OUT_OF_MEMORY and clears what was put in the record. Without a list the
// caller appends the record itself.
[[nodiscard]] QovResult asset_sprite_attach(DisplayList* list, uint8_t* record, AssetNode* node);
// Gives the sprite a new callback object that knows the asset and the display object (the
// sprite keeps the only reference): 0 or the first failing step's code.
[[nodiscard]] QovResult sprite_bind_callback(IQovSprite* sprite, IQovAsset* asset, uint32_t object);
// The sprite a record made by asset_sprite_attach holds, null when none.
IQovSprite* sprite_object_sprite(const uint8_t* record);
