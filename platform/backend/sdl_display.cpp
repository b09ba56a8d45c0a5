#include "platform/backend/sdl_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <cstdio>

namespace plat {

struct DisplayState {
    Display* x11 = nullptr;
    bool lost = false;
};

static DisplayState s_display;

// Xlib calls this first, then the connection's exit handler; both return, so Xlib goes on
// with a connection that answers nothing, and the program ends on its own road.
static int on_io_error(Display*)
{
    if (!s_display.lost)
        std::fprintf(stderr, "display: the connection to the display was lost\n");
    s_display.lost = true;
    return 0;
}

static void on_io_error_exit(Display*, void*) { s_display.lost = true; }

void sdldisplay_watch(SDL_Window* window)
{
    if (s_display.x11 || !window)
        return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return;
    s_display.x11 = info.info.x11.display;
    XSetIOErrorHandler(on_io_error);
    XSetIOErrorExitHandler(s_display.x11, on_io_error_exit, nullptr);
}

int sdldisplay_descriptor()
{
    return s_display.x11 && !s_display.lost ? ConnectionNumber(s_display.x11) : -1;
}

bool sdldisplay_lost() { return s_display.lost; }

bool sdldisplay_pointer_root(const SDL_Event& event, Point& out, bool& motion)
{
    motion = false;
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg
        || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    switch (x.type) {
    case MotionNotify:
        out = Point { x.xmotion.x_root, x.xmotion.y_root };
        motion = true;
        return true;
    case ButtonPress:
    case ButtonRelease: out = Point { x.xbutton.x_root, x.xbutton.y_root }; return true;
    default: return false;
    }
}

void sdldisplay_reset()
{
    if (s_display.x11 && !s_display.lost)
        XSetIOErrorExitHandler(s_display.x11, nullptr, nullptr);
    if (s_display.x11)
        XSetIOErrorHandler(nullptr);
    s_display = DisplayState {};
}

} // namespace plat
