// The display's connection under SDL, which SDL keeps to itself: its descriptor, so that the
// backend's wait can sleep on it beside the signals' pipe (SDL's own wait goes on through a
// signal), and its loss. On X11 the server going away calls Xlib's I/O error handlers, which
// would end the program on the spot; here they only note the loss, and the backend ends the
// program as a close request would.
#pragma once

#include "platform/kernel/geometry.h"

#include <cstdint>

struct SDL_Window;
struct SDL_Surface;
struct SDL_Rect;
union SDL_Event;

namespace plat {

// Learns the connection from one of SDL's windows (the first is enough) and installs the
// handlers.
void sdldisplay_watch(SDL_Window* window);
// The connection's descriptor, readable when the display has something; -1 when unknown (no
// window yet, or a display other than X11).
int sdldisplay_descriptor();
// Whether the connection was lost; the display then must not be used again.
bool sdldisplay_lost();
void sdldisplay_reset();
// The screen point of the X pointer event (motion, press or release) that SDL hands over as a
// window-system event just before its own mouse event; false for any other event. motion
// tells a motion from a press or release.
bool sdldisplay_pointer_root(const SDL_Event& event, Point& out, bool& motion);
// The pointer's screen point and buttons (SDL_BUTTON masks) as the X server has them now, not
// as events told; false when it cannot be asked (no X11 connection, or lost).
bool sdldisplay_query_pointer(Point& at, uint32_t& buttons);
// Whether events have been read from the connection that SDL has not taken yet.
bool sdldisplay_events_queued();
// The buttons (SDL_BUTTON masks) held just before the X motion, entry or press that SDL hands over
// as a window-system event; false for any other event.
bool sdldisplay_buttons_before(const SDL_Event& event, uint32_t& buttons);
// Puts a release of button (an SDL button) at the screen point at on window ahead of the
// connection's events, so that SDL takes it as the desktop's own: its buttons are up again
// and the release reaches the program as any other. For a release the desktop never sent
// (SDL 2 on X11 gives the pointer's grab up when one of its windows gains the keyboard or the
// pointer enters one, even with a button held; the release then goes elsewhere).
void sdldisplay_put_back_release(SDL_Window* window, uint8_t button, Point at);

// Keeps window from ever taking the keyboard (off), or lets it again before it goes. False when
// SDL's calls cannot be heard here (SDL not linked to Xlib, or no X11 connection).
bool sdldisplay_keep_focus_off(SDL_Window* window, bool off);

// Raises window above its siblings without asking the window manager to activate it, as SDL's
// raise does on X11 (a manager would then give it the keyboard). False when that cannot be
// done here (no X11 connection).
bool sdldisplay_raise_only(SDL_Window* window);

// Shows area of window's surface (SDL's window surface, as SDL_GetWindowSurface gives it) on the
// screen without waiting for the server: Xlib copies the pixels into its request, so the surface
// may change again at once, and the next sdldisplay_flush sends them. SDL's own update waits for
// the server's answer after every put (its pixels are shared with the server) and is left for
// what this declines. False when it cannot be done here (no X11 connection, or a surface whose
// layout is not the window's on the server).
bool sdldisplay_put_pixels(SDL_Window* window, const SDL_Surface* surface, const SDL_Rect& area);
// Sends what the connection holds to the server, without waiting for an answer.
void sdldisplay_flush();
// The window is going away: what sdldisplay_put_pixels kept for it goes too.
void sdldisplay_forget(SDL_Window* window);

// Whether a window manager runs: a client redirects the root window's children (on X11 that is
// what makes one). True where it cannot be asked: other desktops always have one.
bool sdldisplay_window_manager_runs();

// The pointer's grab for the window layer's capture, on X11: the connection's own grab on the
// capture's window, so that motion and the release come there, in order, wherever the pointer
// goes. SDL's capture will not do: it grabs on the window with the keyboard, not the one asking,
// and moves or drops the grab whenever the keyboard moves. SDL's own letting go of the pointer
// is kept from ending this grab, or a press's own grab before it.
// Whether the grab is this module's to make: on X11, where SDL's calls to Xlib can be heard.
bool sdldisplay_can_grab();
// Grabs the pointer on window, or lets it go (null). False when the server refused the grab
// (another program holds the pointer, or the window is not viewable).
bool sdldisplay_grab_pointer(SDL_Window* window);

} // namespace plat
