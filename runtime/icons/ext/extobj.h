// Display objects drawn by an entry function of a user-code library (message 0x6000): an icon
// object of the display-object kind 18, 20 or 24 whose drawing and events become calls of the
// entry. The record keeps ids only; the library, the entry, the text and the data live in a
// side table keyed from the record, so a list block stays plain bytes. The library stays
// loaded while the object lives, and while a call into it runs. SetProperty, GetProperty and
// CloseWindow naming its text reach the entry as codes 10, 11 and 12.
//
// Damage (0x6003) joins the object's damage list, so the refresh draws it again with the
// engine's clip; every draw the refresh sends becomes code 2.
//
// Until the drawing functions' surface exists the object is an icon object of its own, so an
// icon holds at most one object of each of the three kinds.
//
// Saved with the stage (message 66), the object keeps the library's path, the entry's name,
// its text and data (piece 2) and the block the entry gives for code 3 (piece 1, at most 32000
// bytes; more keeps no block). Restored from saved bytes (message 67) it loads the library
// again, or is dropped as a failed creation would be, and hands the block to code 4.
#pragma once
#include "platform/kernel/window_types.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/display/objects/dobj.h"

#include <cstdint>

// Creates the object for the context icon: the id (> 0), 0 without a library, -1 without an
// entry, -2 a library that does not load or an object that cannot be added, -3 data over 1024
// bytes (judged before any load). The entry gets code 0 once the object is added.
int32_t ext_dll_object_create(const StorvelObjectCreate& record, uint32_t icon);
int32_t ext_dll_object_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// The entry's result, 0 when the object has none.
int32_t ext_dll_call(const uint8_t* object, int32_t code, int32_t argument1, int32_t argument2);

// 0x6002 and 0x6003 by object id (message 28 through the stage list).
int32_t ext_dll_call_by_id(uint32_t object_id, int32_t code, int32_t argument1, int32_t argument2);
void ext_dll_damage_by_id(uint32_t object_id, int32_t plane, const Rect& rect);

// 0x600A: the pointer kept with the sprite object (kind 10) of the icon; false without one.
bool ext_sprite_set_pointer(uint32_t icon, void* pointer);
void* ext_sprite_pointer(uint32_t object_id);

// The handler registered (install) or forgotten with every object's library (reset).
void ext_dll_objects_install();
void ext_dll_objects_reset();
