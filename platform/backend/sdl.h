// The display backend (PLAT_BACKEND=sdl): the program's top-level windows as real windows on
// the desktop (backend/sdl_window.h), the mouse, the keyboard mapped to virtual keys
// (backend/sdl_keys.h), typed and composed text from the desktop's input method (ime/ime.h) and
// audio (sound/sound.h). Time is the host's clock; an idle program sleeps until input arrives,
// a signal comes or the next timer is due. When the display goes away the program is asked to
// end (backend_request_end) and shows nothing more.
#pragma once
#include "platform/kernel/log.h"

#include <cstdint>
#include <string>

namespace plat {

// Where the backend cannot sleep on the display's connection itself, SDL's wait (which goes on
// through a signal) is cut into slices of this length.
constexpr uint32_t kSdlSignalSliceMs = 250;
// While a drag loop of the layer runs, the pointer is asked at this pace (a display's frame).
constexpr uint32_t kSdlPointerPaceMs = 16;
// The audio device rests after this much silence: the sounds of one exchange (a game's shots, a
// page's clicks) keep it open, and a still page soon costs its thread nothing.
constexpr uint32_t kSdlAudioRestMs = 3000;
// SDL's reading of the display does timed work of its own (on X11 it holds off the screen saver,
// every 30 s): a program that wakes reads it at least this often.
constexpr uint32_t kSdlPumpMs = 30000;

// Whether a display is named (DISPLAY or WAYLAND_DISPLAY is set). Nothing connects to it to
// ask: sdl_start opens the one connection and says why when it cannot.
bool sdl_display_named();

// Installs the display backend with the real clock and the event log of log_path ("" for
// none). False with a message when the display cannot be opened or the log not written.
bool sdl_start(const std::string& log_path, LogStart log_start, std::string& error);

} // namespace plat
