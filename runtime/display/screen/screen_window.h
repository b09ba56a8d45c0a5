// The presentation window's own handler: the program above offers it the window's messages
// between the outside-program interface and the authoring-window link, which it calls itself.
// Paint requests become damage and a refresh, size and moves reach the engine, input-method
// messages the keyboard-focus object, activation the executor modules; the program above routes
// keys and the mouse itself. Around it: peeking for and discarding input, the idle tick of
// display objects, the window's destroy road and the cover window that hides the window while
// its menu bar changes.
#pragma once
#include "platform/window/message_types.h"
#include "runtime/base/hook_table.h"

#include <cstdint>

// Data code of a mouse message relayed by another window through WM_COPYDATA, and the message
// the sender is answered with.
constexpr uintptr_t kCopyDataRelayMouse = 1224;
constexpr uint32_t kMsgRelayMouseAnswer = 1225;
// Activation of the presentation window as the main window tells it (wParam: active).
constexpr uint32_t kMsgAppActivation = 0x464;
// The data of a relayed mouse message: u16 message, u16 wParam, i16 x, i16 y (screen), i16 a
// window the runtime does not read (a 16-bit window cannot name ours: the sender is wParam).
constexpr uint32_t kRelayMouseSize = 10;

// What the handler reaches in the program above it, provided by the app. Without it a close is
// never asked for and no window list forgets a window.
struct ScreenWindowHooks {
    virtual void request_close() { }
    // The runtime's window list forgets the window.
    virtual void win_list_forget(plat::WindowHandle) { }
};

// The handler: true when the message was answered (result set); the main window procedure
// handles the rest. Keys and the mouse are not answered here.
bool screen_window_message(plat::WindowHandle window, uint32_t message, plat::WParam wparam,
    plat::LParam lparam, plat::LResult& result);
// Key messages (WM_KEYDOWN, WM_SYSKEYDOWN, WM_KEYUP, WM_CHAR, WM_SYSKEYUP) and client-area mouse
// messages.
bool screen_is_key_message(uint32_t message);
bool screen_is_mouse_message(uint32_t message);
// WM_CREATE and WM_SHOWWINDOW (0, 0) to the handler, as a piece that opens gives its window
// (neither the outside-program interface nor the authoring-window link answers them).
void screen_send_first_messages();

// True when any message waits (nothing is removed). With ignore_repeated_timer a WM_TIMER
// after a WM_TIMER that the previous call saw counts as nothing.
bool screen_peek_message(int ignore_repeated_timer);
// Removes the presentation window's waiting mouse (bit 1) and key (bit 2) messages.
enum : int { kFlushMouse = 1, kFlushKeys = 2 };
void screen_flush_input(int flags);
// Message 82 to every live icon object, from the front.
void dobj_send_idle();
// Saves the learner's records, tells the modules, releases the planes, forgets the window,
// closes the piece and destroys the window.
void screen_destroy_window(plat::WindowHandle window);
// A popup over the window (one pixel wider and taller) that paints nothing, shown without
// activation; null when it cannot be made.
plat::WindowHandle screen_create_cover(plat::WindowHandle window);

// Fills the engine's and the calculation language's presentation-window hooks.
void screen_window_init();
// Forgets the handler's state and hooks (tests).
void screen_window_reset();
