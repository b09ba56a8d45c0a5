#include "platform/backend/sdl_display.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>

namespace plat {

// Pull-downs open at once (a menu and its submenus) and the input method's window.
constexpr size_t kFocuslessMost = 16;
// Windows whose pixels are put here at once (more are shown by SDL's update).
constexpr size_t kPutTargetsMost = 32;

// What putting pixels on one window needs: its graphics context, and its visual and depth,
// which the image of its surface must have.
struct PutTarget {
    Window window = None;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
};

// Trivially destructible: the backend, which resets it, may go after it at the program's end.
struct DisplayState {
    Display* x11 = nullptr;
    bool lost = false;
    // The pointer's grabs are this module's (see XUngrabPointer below).
    bool grabs_ours = false;
    // SDL's calls to give the keyboard come here (see XSetInputFocus below).
    bool focus_heard = false;
    Window focusless[kFocuslessMost] = {}; // windows that never take the keyboard
    size_t focusless_count = 0;
    PutTarget put_targets[kPutTargetsMost] = {};
    size_t put_target_count = 0;
};

static DisplayState s_display;

using UngrabPointer = int (*)(Display*, Time);

static UngrabPointer xlib_ungrab_pointer()
{
    static UngrabPointer xlib = reinterpret_cast<UngrabPointer>(dlsym(RTLD_NEXT, "XUngrabPointer"));
    return xlib;
}

using SetInputFocus = int (*)(Display*, Window, int, Time);

static SetInputFocus xlib_set_input_focus()
{
    static SetInputFocus xlib = reinterpret_cast<SetInputFocus>(dlsym(RTLD_NEXT, "XSetInputFocus"));
    return xlib;
}

static bool is_focusless(Window window)
{
    const Window* begin = s_display.focusless;
    const Window* end = begin + s_display.focusless_count;
    return std::find(begin, end, window) != end;
}

} // namespace plat

// Without a window manager SDL gives the keyboard to every window it shows. A window that never
// activates (a pull-down menu) must not take it: the window losing it would lose its active
// caption, and SDL lets go of every key held (the Alt of Alt+G would end the menu it opened).
extern "C" int XSetInputFocus(Display* display, Window focus, int revert_to, Time time)
{
    using namespace plat;
    if (display == s_display.x11 && is_focusless(focus))
        return 1;
    SetInputFocus xlib = xlib_set_input_focus();
    return xlib ? xlib(display, focus, revert_to, time) : 0;
}

// SDL 2 lets the pointer go whenever it reads a crossing into one of its windows or a move of
// the keyboard between them: also the crossing that a grab makes when it starts, and ones it
// reads after a later press, whose own grab then ends with the button still held. SDL is linked
// to Xlib, so its calls come here; while the grabs are the backend's they are dropped: SDL grabs
// nothing of its own then (no capture, no window grab, no relative mode).
extern "C" int XUngrabPointer(Display* display, Time time)
{
    using namespace plat;
    if (s_display.grabs_ours && display == s_display.x11)
        return 1;
    UngrabPointer xlib = xlib_ungrab_pointer();
    return xlib ? xlib(display, time) : 0;
}

namespace plat {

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
    // Only where SDL's calls reach the function above (SDL linked to Xlib, not loading it).
    s_display.grabs_ours = xlib_ungrab_pointer()
        && dlsym(RTLD_DEFAULT, "XUngrabPointer") == reinterpret_cast<void*>(&XUngrabPointer);
    s_display.focus_heard = xlib_set_input_focus()
        && dlsym(RTLD_DEFAULT, "XSetInputFocus") == reinterpret_cast<void*>(&XSetInputFocus);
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

static uint32_t sdl_buttons(unsigned int state)
{
    return ((state & Button1Mask) ? SDL_BUTTON_LMASK : 0)
        | ((state & Button2Mask) ? SDL_BUTTON_MMASK : 0)
        | ((state & Button3Mask) ? SDL_BUTTON_RMASK : 0);
}

bool sdldisplay_events_queued()
{
    return s_display.x11 && !s_display.lost && XEventsQueued(s_display.x11, QueuedAlready) > 0;
}

bool sdldisplay_buttons_before(const SDL_Event& event, uint32_t& buttons)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg
        || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return false;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    if (x.type == MotionNotify)
        buttons = sdl_buttons(x.xmotion.state);
    else if (x.type == ButtonPress)
        buttons = sdl_buttons(x.xbutton.state);
    else if (x.type == EnterNotify) // SDL moves the pointer to where it entered
        buttons = sdl_buttons(x.xcrossing.state);
    else
        return false;
    return true;
}

bool sdldisplay_query_pointer(Point& at, uint32_t& buttons)
{
    if (!s_display.x11 || s_display.lost)
        return false;
    Window root = 0;
    Window child = 0;
    int root_x = 0;
    int root_y = 0;
    int x = 0;
    int y = 0;
    unsigned int state = 0;
    if (!XQueryPointer(s_display.x11, DefaultRootWindow(s_display.x11), &root, &child, &root_x,
            &root_y, &x, &y, &state))
        return false;
    at = Point { root_x, root_y };
    buttons = sdl_buttons(state);
    return true;
}

static Window x11_window(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return None;
    return info.info.x11.window;
}

void sdldisplay_put_back_release(SDL_Window* window, uint8_t button, Point at)
{
    Window target = s_display.x11 && !s_display.lost ? x11_window(window) : None;
    if (target == None)
        return;
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(window, &left, &top);
    XEvent event {};
    XButtonEvent& release = event.xbutton;
    release.type = ButtonRelease;
    release.send_event = True;
    release.display = s_display.x11;
    release.window = target;
    release.root = DefaultRootWindow(s_display.x11);
    release.time = CurrentTime;
    release.x = at.x - left;
    release.y = at.y - top;
    release.x_root = at.x;
    release.y_root = at.y;
    release.button = button == SDL_BUTTON_LEFT ? Button1
        : button == SDL_BUTTON_MIDDLE          ? Button2
                                               : Button3;
    release.same_screen = True;
    XPutBackEvent(s_display.x11, &event);
}

bool sdldisplay_keep_focus_off(SDL_Window* window, bool off)
{
    Window target = s_display.x11 ? x11_window(window) : None;
    if (!s_display.focus_heard || target == None)
        return false;
    Window* end = s_display.focusless + s_display.focusless_count;
    s_display.focusless_count
        = size_t(std::remove(s_display.focusless, end, target) - s_display.focusless);
    if (!off)
        return true;
    if (s_display.focusless_count == kFocuslessMost)
        return false;
    s_display.focusless[s_display.focusless_count++] = target;
    return true;
}

bool sdldisplay_raise_only(SDL_Window* window)
{
    Window target = s_display.x11 && !s_display.lost ? x11_window(window) : None;
    if (target == None)
        return false;
    XRaiseWindow(s_display.x11, target);
    XFlush(s_display.x11);
    return true;
}

bool sdldisplay_window_manager_runs()
{
    XWindowAttributes root {};
    if (!s_display.x11 || s_display.lost
        || !XGetWindowAttributes(s_display.x11, DefaultRootWindow(s_display.x11), &root))
        return true;
    return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

bool sdldisplay_can_grab() { return s_display.grabs_ours && !s_display.lost; }

bool sdldisplay_grab_pointer(SDL_Window* window)
{
    if (!sdldisplay_can_grab())
        return false;
    Window target = x11_window(window);
    if (target == None) {
        xlib_ungrab_pointer()(s_display.x11, CurrentTime);
        XFlush(s_display.x11);
        return true;
    }
    return XGrabPointer(s_display.x11, target, False,
               ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
               GrabModeAsync, None, None, CurrentTime)
        == GrabSuccess;
}

// The window's target, made at its first put: a graphics context as SDL makes its own (no
// exposure events from copies), and the window's visual and depth, asked of the server once (a
// window the server would not describe is kept without a context, and not asked again). Null
// when its pixels cannot be put here.
static PutTarget* put_target(Window window)
{
    PutTarget* begin = s_display.put_targets;
    PutTarget* end = begin + s_display.put_target_count;
    PutTarget* found
        = std::find_if(begin, end, [window](const PutTarget& t) { return t.window == window; });
    if (found != end)
        return found->gc ? found : nullptr;
    if (s_display.put_target_count == kPutTargetsMost)
        return nullptr;
    PutTarget& target = s_display.put_targets[s_display.put_target_count++];
    target = PutTarget { window, nullptr, nullptr, 0 };
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(s_display.x11, window, &attributes) || !attributes.visual)
        return nullptr;
    XGCValues values {};
    values.graphics_exposures = False;
    target.gc = XCreateGC(s_display.x11, window, GCGraphicsExposures, &values);
    target.visual = attributes.visual;
    target.depth = attributes.depth;
    return target.gc ? &target : nullptr;
}

bool sdldisplay_put_pixels(SDL_Window* window, const SDL_Surface* surface, const SDL_Rect& area)
{
    Window xwindow = s_display.x11 && !s_display.lost ? x11_window(window) : None;
    PutTarget* target = xwindow != None ? put_target(xwindow) : nullptr;
    if (!target || !surface || !surface->pixels || !surface->format)
        return false;
    const SDL_PixelFormat& format = *surface->format;
    // The image of the surface as the server keeps the window's pixels, as SDL's own image of it
    // is made where the server shares no memory.
    XImage* image = XCreateImage(s_display.x11, target->visual, unsigned(target->depth), ZPixmap, 0,
        static_cast<char*>(surface->pixels), unsigned(surface->w), unsigned(surface->h), 32,
        surface->pitch);
    if (!image)
        return false;
    bool same = image->bits_per_pixel == format.BytesPerPixel * 8 && image->red_mask == format.Rmask
        && image->green_mask == format.Gmask && image->blue_mask == format.Bmask;
    if (same)
        XPutImage(s_display.x11, xwindow, target->gc, image, area.x, area.y, area.x, area.y,
            unsigned(area.w), unsigned(area.h));
    image->data = nullptr; // the surface's, not the image's to free
    XDestroyImage(image);
    return same;
}

void sdldisplay_flush()
{
    if (s_display.x11 && !s_display.lost)
        XFlush(s_display.x11);
}

void sdldisplay_forget(SDL_Window* window)
{
    Window xwindow = s_display.x11 ? x11_window(window) : None;
    PutTarget* begin = s_display.put_targets;
    PutTarget* end = begin + s_display.put_target_count;
    PutTarget* found
        = std::find_if(begin, end, [xwindow](const PutTarget& t) { return t.window == xwindow; });
    if (xwindow == None || found == end)
        return;
    if (!s_display.lost && found->gc)
        XFreeGC(s_display.x11, found->gc);
    *found = *(end - 1);
    s_display.put_target_count--;
}

void sdldisplay_reset()
{
    if (s_display.x11 && !s_display.lost) {
        for (size_t i = 0; i < s_display.put_target_count; i++) {
            if (s_display.put_targets[i].gc)
                XFreeGC(s_display.x11, s_display.put_targets[i].gc);
        }
        XSetIOErrorExitHandler(s_display.x11, nullptr, nullptr);
    }
    if (s_display.x11)
        XSetIOErrorHandler(nullptr);
    s_display = DisplayState {};
}

} // namespace plat
