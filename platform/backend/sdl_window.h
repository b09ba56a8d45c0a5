// The display's windows: one borderless SDL window for each shown top-level window of the
// window layer, placed where the layer says and showing its surface (the layer draws captions
// and frames itself). The layer's state is the truth: each sync makes the SDL windows follow
// it (shown or hidden, place, size, title, stacking, the active window, capture); what the
// desktop does to a window (moved, resized, closed, minimised, focused) is fed back by
// sdlwin_window_event as the layer's own calls and messages.
#pragma once
#include "platform/backend/backend.h"
#include "platform/kernel/geometry.h"
#include "platform/window/message_types.h"

#include <cstdint>

struct SDL_Window;
union SDL_Event;

namespace plat {

// The layer told the backend of a change; the next sync carries it out.
void sdlwin_note_change(WindowHandle window, WindowChange change);
// Pixels changed inside rect of a top-level window's surface; the next sync shows them.
void sdlwin_note_pixels(WindowHandle window, const Rect& rect);
// Whether a sync has anything to do.
bool sdlwin_sync_pending();
// Makes the SDL windows follow the window layer and shows changed pixels; true when some were
// put without waiting for the server and sent (sdldisplay_put_pixels, sdldisplay_flush).
bool sdlwin_sync();

// A point in an SDL window's coordinates as a point of the layer's screen. While the layer holds
// the capture, root (the event's own screen point, null when the desktop gave none) is taken,
// else the pointer's screen position as SDL knows it.
Point sdlwin_screen_point(uint32_t sdl_window_id, int32_t x, int32_t y, const Point* root);
// The SDL window of the captured window's top level; null without a capture.
SDL_Window* sdlwin_capture_window();

// A window event of SDL: the desktop moved, sized, closed, minimised or focused a window.
void sdlwin_window_event(const SDL_Event& event);
// Activation lost to another program shows after this long without any of our windows
// getting the keyboard back, so that focus passing between our own windows is not mistaken
// for it.
constexpr uint32_t kSdlFocusSettleMs = 60;
// A window manager that has not iconified a window in this long is taken to refuse.
constexpr uint32_t kSdlIconifyPatienceMs = 2000;
// The ms until the next of these checks is due (INFINITE when none waits).
uint32_t sdlwin_ms_until_check();

// Closes every SDL window (the backend is going away).
void sdlwin_reset();

} // namespace plat
