#include "platform/backend/sdl.h"

#include "platform/backend/end_request.h"
#include "platform/backend/sdl_audio.h"
#include "platform/backend/sdl_clipboard.h"
#include "platform/backend/sdl_cursor.h"
#include "platform/backend/sdl_display.h"
#include "platform/backend/sdl_keys.h"
#include "platform/backend/sdl_window.h"
#include "platform/ime/ime.h"
#include "platform/ipc/ipc.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/host_signals.h"
#include "platform/kernel/log.h"
#include "platform/kernel/process.h"
#include "platform/sound/sound.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"

#include <SDL.h>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace plat {

class SdlBackend : public Backend {
public:
    SdlBackend(Size screen, int bits)
        : m_screen(screen)
        , m_bits(bits)
    {
    }
    ~SdlBackend() override
    {
        clipboard_set_host(nullptr);
        m_cursors.clear();
        // Closing SDL's connections to a display that is gone would meet Xlib's I/O errors
        // again, whose default ends the program: the process is ending, so they are left.
        if (sdldisplay_lost()) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return;
        }
        sdldisplay_reset();
        SDL_Quit();
    }
    const char* name() const override { return "sdl"; }
    Size screen_size() const override { return m_screen; }
    int screen_bits_per_pixel() const override { return m_bits; }
    // Without its display the program only closes: nothing is shown any more.
    void window_changed(WindowHandle window, WindowChange change) override
    {
        if (!sdldisplay_lost())
            sdlwin_note_change(window, change);
    }
    void surface_changed(WindowHandle window, const Rect& rect) override
    {
        if (!sdldisplay_lost())
            sdlwin_note_pixels(window, rect);
    }
    // SetCursor(NULL) hides the pointer until a shape is set again.
    void cursor_changed(CursorHandle cursor) override
    {
        if (!sdldisplay_lost())
            m_cursors.show(cursor);
    }
    void cursor_moved(Point screen) override
    {
        if (!sdldisplay_lost())
            SDL_WarpMouseGlobal(screen.x, screen.y);
    }
    bool wait(uint32_t max_ms) override;
    void poll() override;
    void track_pointer(bool on) override { m_tracking = on; }

private:
    void handle(const SDL_Event& event);
    void on_key(const SDL_KeyboardEvent& key);
    void on_text(const char* utf8);
    void drain();
    bool take_event(SDL_Event& event);
    bool pump_wanted() const;
    bool sleep(uint32_t limit);
    bool wait_without_display(uint32_t max_ms);
    bool tell_lost();
    bool sync();
    void follow_pointer();
    void release_lost_buttons(uint32_t server_buttons, Point at);

    Size m_screen;
    int m_bits;
    SdlCursors m_cursors;
    // SDL reports a typed key twice, as the key and as its text; the layer makes the text of a
    // key through its own layout, so the text right after such a key is that key's echo.
    bool m_echo_expected = false;
    bool m_lost_told = false;
    // The screen point of the X event behind the next mouse event, when the desktop gave one.
    Point m_root;
    bool m_root_known = false;
    // The X motion was taken as it came: SDL's own motion after it is its echo.
    bool m_motion_taken = false;
    // A modal drag loop runs: each wait asks the pointer (follow_pointer).
    bool m_tracking = false;
    // The last wait slept its time with nothing arriving (and nothing was read since).
    bool m_quiet = false;
    // When SDL last read the display (SDL_PollEvent pumps it).
    uint32_t m_pumped_at = 0;
    // Buttons whose release the layer already had: SDL's own release of them is not passed on.
    uint32_t m_released = 0;
};

static MouseButton button_of(uint8_t sdl_button, bool& known)
{
    known = true;
    switch (sdl_button) {
    case SDL_BUTTON_LEFT: return MouseButton::left;
    case SDL_BUTTON_RIGHT: return MouseButton::right;
    case SDL_BUTTON_MIDDLE: return MouseButton::middle;
    default: known = false; return MouseButton::left;
    }
}

static bool all_ascii(const char* text)
{
    for (; *text; text++) {
        if (uint8_t(*text) >= 0x80)
            return false;
    }
    return true;
}

void SdlBackend::on_key(const SDL_KeyboardEvent& key)
{
    uint32_t vk = sdlkeys_key_event(key);
    if (vk && key.type == SDL_KEYDOWN) {
        uint8_t state[256] = {};
        state[VK_SHIFT] = (key.keysym.mod & KMOD_SHIFT) ? 0x80 : 0;
        m_echo_expected = keyboard_key_char(vk, state).kind != KeyChar::none;
    }
}

void SdlBackend::on_text(const char* utf8)
{
    bool echo = m_echo_expected && all_ascii(utf8);
    m_echo_expected = false;
    if (!echo)
        ime_host_commit(utf8);
}

void SdlBackend::handle(const SDL_Event& event)
{
    if (event.type == SDL_SYSWMEVENT) {
        // SDL passes over a motion whose point in the window is the one it had, as when the
        // window moved with the pointer (a caption drag): the X motion is taken here.
        bool motion = false;
        uint32_t before = 0;
        Point known;
        if (m_tracking && sdldisplay_buttons_before(event, before) && get_cursor_pos(known))
            release_lost_buttons(before, known);
        m_root_known = sdldisplay_pointer_root(event, m_root, motion);
        m_motion_taken = m_root_known && motion;
        if (m_motion_taken)
            input_mouse_move(m_root);
        return;
    }
    if (event.type != SDL_TEXTINPUT && event.type != SDL_KEYDOWN && event.type != SDL_KEYUP)
        m_echo_expected = false;
    bool known = false;
    const Point* at_root = m_root_known ? &m_root : nullptr;
    bool echo = m_motion_taken;
    m_root_known = false;
    m_motion_taken = false;
    switch (event.type) {
    case SDL_QUIT: backend_request_end(); break; // the desktop's session ends, or its display
    case SDL_WINDOWEVENT: sdlwin_window_event(event); break;
    case SDL_MOUSEMOTION:
        if (!echo)
            input_mouse_move(sdlwin_screen_point(
                event.motion.windowID, event.motion.x, event.motion.y, at_root));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        MouseButton button = button_of(event.button.button, known);
        if (event.type == SDL_MOUSEBUTTONUP && (m_released & SDL_BUTTON(event.button.button))) {
            m_released &= ~SDL_BUTTON(event.button.button);
            break;
        }
        Point at
            = sdlwin_screen_point(event.button.windowID, event.button.x, event.button.y, at_root);
        if (known)
            input_mouse_button(button, event.type == SDL_MOUSEBUTTONDOWN, at);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int32_t notches
            = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        Point at;
        get_cursor_pos(at);
        if (notches)
            input_mouse_wheel(notches * WHEEL_DELTA, at);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: on_key(event.key); break;
    case SDL_TEXTINPUT: on_text(event.text.text); break;
    case SDL_TEXTEDITING: ime_host_composition(event.edit.text); break;
    default: break;
    }
}

bool SdlBackend::take_event(SDL_Event& event)
{
    m_pumped_at = get_tick_count();
    return SDL_PollEvent(&event) != 0;
}

void SdlBackend::drain()
{
    SDL_Event event;
    while (!sdldisplay_lost() && take_event(event))
        handle(event);
}

// Before a sleep SDL reads the display only when the sleep could not hear what waits: events in
// SDL's queue or already read into Xlib's (a question's answer, and a flush, read the events
// before it), or any display but X11's, where SDL waits itself. Bytes on the connection end the
// sleep at once. SDL's own timed work in its reading (on X11 it holds off the screen saver every
// 30 s) is kept up by a read at least that often on the program's wakes.
bool SdlBackend::pump_wanted() const
{
    return sdldisplay_descriptor() < 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)
        || sdldisplay_events_queued() || get_tick_count() - m_pumped_at >= kSdlPumpMs;
}

// The display follows the layer; true when pixels were put and sent.
bool SdlBackend::sync() { return !sdldisplay_lost() && sdlwin_sync_pending() && sdlwin_sync(); }

// While a drag loop runs the pointer is asked, not waited for. Without the pointer's grab (the
// server refused it, or the display is not X11's) neither the motion outside the window nor the
// release may come. With it both come, in order, and the question still paces the drag: its
// answer comes after the server has carried out the window's last moves, whose echoes are then
// read before the next step (more moves on their way than are remembered would have their
// echoes taken for the desktop's own placing). A changed place is a move; a button up on the
// server that SDL has down gets the release put back on the connection, so that SDL's buttons
// are up again for the next press. The events read before the answer go first: a later place
// never overtakes a release already on the connection.
void SdlBackend::follow_pointer()
{
    Point at;
    uint32_t buttons = 0;
    if (!sdldisplay_query_pointer(at, buttons))
        return;
    // Events read before the answer came first: they are taken, the pointer asked again later.
    if (sdldisplay_events_queued()) {
        drain();
        return;
    }
    Point known;
    if (get_cursor_pos(known) && (known.x != at.x || known.y != at.y))
        input_mouse_move(at);
    release_lost_buttons(buttons, at);
}

// A button SDL has down that the server has up was released where SDL did not hear it: the
// layer gets the release at at, and SDL a release put back on the connection.
void SdlBackend::release_lost_buttons(uint32_t server_buttons, Point at)
{
    uint32_t held = SDL_GetMouseState(nullptr, nullptr) & ~m_released;
    SDL_Window* window = sdlwin_capture_window();
    for (uint8_t button : { SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT }) {
        uint32_t mask = SDL_BUTTON(button);
        if (!window || !(held & mask) || (server_buttons & mask))
            continue;
        sdldisplay_put_back_release(window, button, at);
        m_released |= mask;
        bool known = false;
        input_mouse_button(button_of(button, known), false, at);
    }
}

// SDL's own wait starts again after a signal, so on X11 the backend sleeps itself: on the
// display's connection, the signals' pipe and the between-programs layer's wake (whose event
// pushed into SDL's queue would not end this sleep). Elsewhere SDL waits, in slices, so that
// a signal is heard within one. False when the sleep ran its time with nothing arriving.
bool SdlBackend::sleep(uint32_t limit)
{
    int display = sdldisplay_descriptor();
    if (display < 0) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, int(std::min(limit, kSdlSignalSliceMs))))
            handle(event);
        return true;
    }
    pollfd wanted[3] = { { display, POLLIN, 0 }, { host_signals_descriptor(), POLLIN, 0 },
        { ipc_wake_descriptor(), POLLIN, 0 } };
    int ready = ::poll(wanted, 3, limit == INFINITE ? -1 : int(std::min<uint32_t>(limit, INT_MAX)));
    if (wanted[2].revents & POLLIN) {
        uint64_t count = 0;
        ssize_t taken = read(wanted[2].fd, &count, sizeof count);
        (void)taken;
    }
    return ready != 0;
}

// With the display gone only a signal or a timer can come; a wait without limit would be for ever.
bool SdlBackend::wait_without_display(uint32_t max_ms)
{
    if (tell_lost())
        return true;
    pollfd signals { host_signals_descriptor(), POLLIN, 0 };
    if (max_ms == INFINITE)
        return false;
    ::poll(&signals, 1, int(std::min<uint32_t>(max_ms, INT_MAX)));
    return true;
}

// Pixels painted since the last look are shown before the program sleeps, and the sleep ends
// at the next timer, at input, at a signal, when a lost focus is due to be checked, or when
// the audio device may have played enough silence to rest. A sleep that ran its time with
// nothing arriving leaves the display's connection unread, and so does the sleep's start when
// nothing waits to be read (pump_wanted): each read costs calls into the kernel, on every wake
// of a program that shows something timed (a caret's blink).
bool SdlBackend::wait(uint32_t max_ms)
{
    // What SDL and the layer asked of the server and did not send yet (a clipboard's owner)
    // goes before the sleep, as SDL's reading would have sent it.
    if (!sync())
        sdldisplay_flush();
    if (sdldisplay_lost())
        return wait_without_display(max_ms);
    SDL_Event event;
    bool woken = true;
    if (pump_wanted() && take_event(event))
        handle(event);
    else
        woken = sleep(
            std::min({ max_ms, sdlwin_ms_until_check(), sdlaudio_rest_when_quiet(kSdlAudioRestMs),
                m_tracking ? kSdlPointerPaceMs : INFINITE }));
    m_quiet = !woken && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    if (!m_quiet)
        drain();
    if (m_tracking && !sdldisplay_lost())
        follow_pointer();
    sync();
    return true;
}

// Nothing waits in SDL's queue or Xlib's, and the display's connection has no bytes to read.
static bool nothing_arrived()
{
    int display = sdldisplay_descriptor();
    pollfd readable { display, POLLIN, 0 };
    return display >= 0 && !SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)
        && !sdldisplay_events_queued() && ::poll(&readable, 1, 0) == 0;
}

// The program is asked to end once, when the display is found gone; true then.
bool SdlBackend::tell_lost()
{
    if (!sdldisplay_lost() || m_lost_told)
        return false;
    m_lost_told = true;
    backend_request_end();
    return true;
}

// The first poll after a sleep that ran its time with nothing arriving, as the program's passes
// make on each timed wake, reads the connection only when something came since: a look at it
// costs one call into the kernel, a read several and SDL's work. The next wait reads it anyway.
void SdlBackend::poll()
{
    bool quiet = m_quiet && nothing_arrived();
    m_quiet = false;
    if (!quiet)
        drain();
    sync();
    tell_lost();
}

static void set_hints()
{
    // Signals are the platform's (host_signals): SDL does not turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing a window is the program's decision (WM_SYSCOMMAND), not SDL's.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // A click on an inactive window reaches it, as on Win32, where it activates and clicks.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Surfaces are copied as they are: the display's own framebuffer, without a GPU renderer
    // (threads and a shader compiler) behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

bool sdl_display_named()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 && *x11) || (wayland && *wayland);
}

// SDL's video on a desktop. SDL would fall back to drivers that show nothing to anyone (an
// off-screen one, the console's), so only the desktop ones are asked for and accepted.
static bool start_video(std::string& error)
{
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the display: ") + SDL_GetError();
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    // On X11 the capture's grab is the backend's own (sdldisplay_grab_pointer); SDL's grab on a
    // press would sit on the window with the keyboard.
    if (driver && std::strcmp(driver, "x11") == 0)
        SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    if (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0))
        return true;
    error = std::string("cannot open the display: SDL offers only ") + (driver ? driver : "none");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
}

// A 24-bit display keeps its pixels in 32 bits, as Win32 reports such a screen.
static int display_bits(uint32_t format)
{
    int bytes = SDL_BYTESPERPIXEL(format);
    return bytes >= 3 ? bytes * 8 : std::max(8, int(SDL_BITSPERPIXEL(format)));
}

static LaunchDecision log_launch(const std::vector<std::string>& argv, const std::string&)
{
    std::string line = "program started";
    for (const std::string& argument : argv)
        line += " " + log_quote_utf8(argument);
    log_event(line);
    return LaunchDecision::start;
}

// The I/O thread of the between-programs layer ends the event wait with an event of its own,
// which needs no handling: the next look at the queue takes what arrived.
static uint32_t s_wake_event = 0;

static void wake_event_wait()
{
    SDL_Event event {};
    event.type = s_wake_event;
    SDL_PushEvent(&event);
}

bool sdl_start(const std::string& log_path, LogStart log_start, std::string& error)
{
    set_hints();
    if (!sdl_display_named()) {
        error = "cannot open the display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    // The one connection the program keeps: an X server with no other client resets itself
    // when its last client leaves, so a probe that connected and left first made this one wait
    // or fail.
    if (!start_video(error))
        return false;
    SDL_DisplayMode mode {};
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w < 1 || mode.h < 1) {
        error = std::string("cannot read the display's size: ") + SDL_GetError();
        SDL_Quit();
        return false;
    }
    if (!log_path.empty() && !log_open(log_path, log_start)) {
        error = "PLAT_LOG: cannot write " + log_path;
        SDL_Quit();
        return false;
    }
    clock_use_real();
    backend_set(std::make_unique<SdlBackend>(Size { mode.w, mode.h }, display_bits(mode.format)));
    clock_set_wait_hook(backend_clock_wait);
    process_set_launch_observer(log_launch);
    audio_device_install(&sdlaudio_device());
    sound_set_output(SoundOutput::audio);
    clipboard_set_host(sdl_clipboard_host());
    sdlkeys_follow_locks(SDL_GetModState());
    SDL_StartTextInput();
    // The X events behind mouse events carry their screen points (sdldisplay_pointer_root).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    s_wake_event = SDL_RegisterEvents(1);
    if (s_wake_event != uint32_t(-1))
        ipc_set_waker(wake_event_wait);
    return true;
}

} // namespace plat
