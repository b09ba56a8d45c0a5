// What the runtime does for a Video icon through the video drivers: starting playback with the
// overlay placed over a display icon, executor module 15, executor task 1, trigger kind 7,
// closing the current Video icon, and the video system functions and variables.
#pragma once
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct ScriptValue;

// The current Video icon, 0 when none.
IconId video_current_icon();
// The two u16 of a Video icon's property (the framing icon and its object kind, the
// controller's place): false when the property holds fewer than 4 bytes.
bool video_icon_pair(IconId icon, uint16_t property, uint16_t& first, uint16_t& second);
// Sets the devices up for the icon and starts it; resuming keeps the player's position and
// registers no triggers.
void video_play_icon(IconId icon, bool resuming);
// Executor task 1: 1 to be called again, 0 when the icon is finished.
int video_task(uint32_t icon, uint32_t unused);
// Trigger kind 7: a new value of the icon's off-at-end (1031) or stop (1032) condition.
void video_on_trigger(IconId icon, uint16_t property, const ScriptValue& value);
// Stops the current Video icon and forgets it.
void video_close_current();
// Places the overlay again when the moved icon is the one that frames it.
void video_overlay_follow(IconId moved);
// The icon whose moves video_overlay_follow follows: 0 without a current icon or an overlay.
IconId video_overlay_framing();
// Executor module 15.
int video_module_handler(ModuleMessage* message);

// The current frame (0 on failure); the last frame: command 16 limited to the current icon's
// end frame, 65535 without a current icon.
int32_t video_current_frame();
int32_t video_last_frame();

// Plugs the module, the task, the trigger handler, the functions, the variables and the Video
// icon's entries in; video_uninstall takes them out again.
void video_install();
void video_uninstall();
// Binds the video functions and variables (video_install, and the plug-ins' binding entry).
void video_bind_calculations();
