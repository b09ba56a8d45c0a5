// Sprite icons: the icon's object shows a sprite of its plug-in asset. The object's handler
// turns display messages into the sprite's drawing, hit tests and events; the sprite tells the
// object through its callback when its content or its rectangle changed; the asset state
// module keeps the assets' own data with the learner's records.
#pragma once
#include "runtime/display/objects/dobj.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/plugins/assets/sprites.h"

#include <cstdint>

// The kind table entry of sprite objects.
constexpr uint32_t kSpriteHandlerKind = 10;
// A Sprite icon's size (two i16) and colours (4 bytes, 0x00BBGGRR).
constexpr uint16_t kPropSpriteSize = 75;
constexpr uint16_t kPropSpriteForeground = 79;
constexpr uint16_t kPropSpriteBackground = 80;
constexpr uint32_t kAttrSpriteInk = 0x2070470;

// The sprite object's kind data after what every sprite record holds (sprites.h): the
// rectangle last drawn, the one drawn before it (reported once by message 85), the companion
// word, and the draw information's colours and ink (read as the object shows, followed by the
// colour properties' triggers) so that a draw reads no property.
enum : uint32_t {
    kSpriteObjDrawn = kSpriteObjSize, // RECT
    kSpriteObjPrevious = kSpriteObjSize + 16, // RECT
    kSpriteObjCompanion = kSpriteObjSize + 32, // u32
    kSpriteObjForeground = kSpriteObjSize + 36, // 4 bytes, as the draw information's
    kSpriteObjBackground = kSpriteObjSize + 40, // 4 bytes
    kSpriteObjInk = kSpriteObjSize + 44, // i32, the draw information's ink code
    kSpriteIconRecordSize = kSpriteObjSize + 48,
};
enum : uint32_t {
    kSpriteCompanionQuiet = 0x01, // frame steps leave the companion alone
    kSpritePreviousKept = 0x100, // kSpriteObjPrevious waits for message 85
};

// The sprite's information flags.
enum : int32_t {
    kSpriteWantsIdle = 0x01,
    kSpriteWantsMouse = 0x02,
    kSpriteWantsKeys = 0x04,
    kSpriteWantsWindow = 0x10,
    kSpriteWantsSuspend = 0x20,
    kSpriteWantsShown = 0x40,
    kSpriteWantsFrames = 0x80,
};

// The creator icon_display calls for a Sprite icon: the object id, or 0 after message 45.
uint32_t icon_sprite_create(IconId icon);
// The display handler of sprite objects (kind table 10).
int32_t icon_sprite_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// The sprite's callbacks: its content changed (the companion hears it; without a change it
// reported itself the whole object is damaged), its rectangle or information changed (plane
// and stepping follow). QOV_E_OBJECT_GONE (0x800407D2) for an object that is not a sprite's.
QovResult icon_sprite_changed(uint32_t object_id);
QovResult icon_sprite_rect_changed(uint32_t object_id);
// Every stage object showing a sprite of the node gives it back (hidden event, record cleared):
// the node is going with the cache.
void icon_sprite_node_going(AssetNode* node);
// The draw information the sprite gets for the object.
QovDrawInfo icon_sprite_draw_info(const uint8_t* object);
// The colours and ink of the icon into the object's record.
void icon_sprite_read_draw_settings(uint8_t* object, IconId icon);

// Executor module 12: the assets' own data in two learner's records (an index of
// {u16 node, i32 offset} entries and an i32 total, and the data one after another).
int asset_module_handler(ModuleMessage* message);
constexpr int16_t kAssetStateSize = 4;

// Registers the handler, the module and the Sprite kind's entry, and fills the display's
// creator and the sprite callbacks' hooks; reset takes them back.
void icon_sprite_install();
void icon_sprite_reset();
