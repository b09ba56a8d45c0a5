// The calculation functions that reach a Sprite icon's plug-in asset and its first sprite, and
// the text listing of the sprite asset types (BackDoor 13).
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/nodes/node_files.h"

// The Sprite arms of SetIconProperty and GetIconProperty: false when the icon is no valid
// Sprite icon (the caller answers as for any other icon). Set answers 1 on success, else 0;
// get answers the empty value when anything fails.
bool sprite_icon_set_property(
    IconId icon, uint32_t symbol, ScriptValue& value, ScriptValue& result);
bool sprite_icon_get_property(IconId icon, uint32_t symbol, ScriptValue& result);

// Each registered sprite asset type: its name, display name, plug-in file and scope, each line
// after the first indented by four blanks, every line ended by a carriage return.
void sysfn_asset_type_list(ScriptValue& result);

// Binds CallIcon, SetSpriteProperty, GetSpriteProperty and CallSprite; install also lends
// BackDoor its listing, which reset takes back.
void sprite_fn_bind_calculations();
void sprite_fn_install();
void sprite_fn_reset();
