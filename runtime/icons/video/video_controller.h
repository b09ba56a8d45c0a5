// The floating controller of the video player: a tool window of nine buttons (fast, normal and
// slow backwards, step back, stop, step forward, slow, normal and fast forwards) that drives the
// player while a Video icon plays. Only one exists at a time; while it is open the player
// counts as busy.
#pragma once
#include "platform/window/message_types.h"
#include "runtime/nodes/node_files.h"

constexpr uint16_t kWinListVideoController = 222;
constexpr int kVideoControllerButtons = 9;

// Opens the controller for the icon (nothing when one is open or a class cannot be registered):
// the icon becomes the current Video icon.
void video_controller_open(IconId icon);
void video_controller_close();
// The action of button 1 to 9 for the current Video icon.
void video_controller_command(int button);
// Where the controller's top-left goes: the icon's property 8 when it holds a position, else
// inside the presentation window's bottom-left corner; then moved onto the screen.
plat::Point video_controller_place(IconId icon, int32_t width, int32_t height);
