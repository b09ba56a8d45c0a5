// The message loop with Win32's meaning: peek and get take messages in Win32's order (messages
// sent from outside the thread, then posted ones, the quit request, input, WM_PAINT when
// nothing else is pending, WM_TIMER last); dispatch hands a message to its window procedure.
#pragma once
#include "platform/kernel/window_types.h"
#include "platform/window/message_types.h"

#include <cstdint>

namespace plat {

// PeekMessage: the next message for the window (null: any window of the thread, and thread
// messages) within first..last (both 0: every message). With PM_REMOVE it leaves the queue;
// WM_PAINT stays until the window is validated. False when nothing waits.
bool peek_message(Msg& msg, WindowHandle window, uint32_t first, uint32_t last, uint32_t remove);
inline bool peek_message(Msg& msg, uint32_t remove) { return peek_message(msg, {}, 0, 0, remove); }

// GetMessage: waits for and removes the next message. 1 for a message, 0 for WM_QUIT, -1 for
// a window filter that does not exist or when no message can ever arrive (a headless run
// whose script is over and whose program ignored the request to quit).
int get_message(Msg& msg, WindowHandle window = {}, uint32_t first = 0, uint32_t last = 0);

// WaitMessage: returns when a message is waiting; false when none can ever arrive.
bool wait_message();

// The get of a modal loop of the layer that waits for the person (a menu, moving or sizing by
// the keys): the next message, as get_message takes it. False when the loop is to end: the
// next message is WM_QUIT or a close of window or of a window it belongs to (WM_SYSCOMMAND
// SC_CLOSE, which the program's end asked from outside posts, backend_start.h), which stays in
// the queue for the program's own loop, so that the program closes in order once the modal
// loop is gone, as its other waits let it; or no message can ever arrive.
bool modal_loop_get_message(Msg& msg, WindowHandle window);

// DispatchMessage: calls the window procedure (or the timer procedure of a WM_TIMER that
// names one) and returns its answer; 0 for a window that no longer exists.
LResult dispatch_message(const Msg& msg);

// GetInputState: whether mouse or keyboard input waits.
bool get_input_state();

} // namespace plat
