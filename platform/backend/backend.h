// The backend under the window layer: the screen the windows live on and the wait for input.
// The window layer tells it what a person would see change; the backend feeds input back
// through window/input.h. Two implement it: the headless backend (backend/headless.h) and the
// display backend (backend/sdl.h).
#pragma once
#include "platform/gdi/surface.h"
#include "platform/kernel/geometry.h"
#include "platform/kernel/window_types.h"

#include <cstdint>
#include <memory>
#include <string>

namespace plat {

enum class WindowChange { shown, hidden, moved, resized, restacked, retitled, destroyed };

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    virtual Size screen_size() const = 0;
    virtual int screen_bits_per_pixel() const = 0;
    // A top-level window changed in a way a person would see.
    virtual void window_changed(WindowHandle window, WindowChange change) = 0;
    // Pixels of a top-level window's surface changed inside rect (surface coordinates).
    virtual void surface_changed(WindowHandle window, const Rect& rect) = 0;
    virtual void cursor_changed(CursorHandle cursor) = 0;
    // The program set the cursor's position (set_cursor_pos).
    virtual void cursor_moved(Point screen) = 0;
    // The program has nothing to do: wait up to max_ms (INFINITE: no limit) for input. Returns
    // when something may have happened; false when nothing can ever happen again.
    virtual bool wait(uint32_t max_ms) = 0;
    // A peek found nothing: take input that has arrived (headless: 1 ms of virtual time passes).
    virtual void poll() = 0;
    // The program was asked to end from outside; its close request is posted.
    virtual void end_requested() { }
    // A modal drag loop of the layer holds the pointer (on) or has ended (off): meanwhile the
    // backend asks the pointer's place and buttons itself at each wait, so that a drag goes on
    // and ends even when the desktop stops telling of the pointer.
    virtual void track_pointer(bool on) { (void)on; }
};

// The modules above that follow the backend join here before main (backend/platform_setup.h),
// so that this one includes none of them: the window tree takes the screen's size at each
// backend_set (screen_set), and the program's end (end_request.h) forgets a pending end there
// (end_reset) and acts on one at each wait and poll (end_act: true when it posted something for
// the program to take).
void backend_follow_screen(void (*screen_set)(Size screen));
void backend_follow_end(void (*end_reset)(), bool (*end_act)());
// Whether each has joined.
bool backend_follows_screen();
bool backend_follows_end();

// Backend::track_pointer of the installed backend, if any.
void backend_track_pointer(bool on);
// Installs the backend (null: none) and tells the window layer the screen's size.
void backend_set(std::unique_ptr<Backend> backend);
// The installed backend, or null.
Backend* backend_get();
// The screen's size: the backend's, else 1024 x 768.
Size backend_screen_size();

// What the window layer does without a backend or with its wait: a timed wait moves the
// clock (clock_wait), and a wait without limit answers false, since no input can come.
bool backend_wait(uint32_t max_ms);
void backend_poll();

// The clock's wait hook (clock_set_wait_hook) of both backends: a loop that draws and waits on
// the clock outside the message loop (a glide, a transition, a pause) waits in the backend, so
// that what it drew is shown and input is taken meanwhile. On a real clock the wait lasts its
// whole time, as a sleep would; on a virtual one it returns when something may have happened.
// With the backend gone, the clock waits on its own again.
void backend_clock_wait(uint32_t max_ms);

} // namespace plat
