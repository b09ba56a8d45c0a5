// The thread's message queue, with Win32's meaning: send calls a window procedure at once,
// post queues. Taking messages in Win32's order and dispatching them is the message loop's
// (message_loop.h), above the input, paint and timer modules it takes from; the queue is below
// every window module, which all send and post. The codes and types are message_types.h.
#pragma once
#include "platform/window/message_types.h"

#include <cstdint>

namespace plat {

// Per Win32 a queue holds at most this many posted messages; past it posting fails with
// ERROR_NOT_ENOUGH_QUOTA, so a runaway poster cannot exhaust memory.
constexpr uint32_t kPostedMessageLimit = 10000;
constexpr uint32_t ERROR_NOT_ENOUGH_QUOTA = 1816;

// SendMessage: the window procedure's answer; 0 with error 1400 for a window that does not
// exist. HWND_BROADCAST sends to every top-level window of this program and answers 1. A
// window of another program answers within 5 s, else 0 with error 1460; its program runs the
// procedure, and this one runs messages sent to it meanwhile. A system message that carries
// an address does not go to another program (0, error 5).
LResult send_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// SendMessageTimeout: as send_message, waiting up to timeout_ms for another program's window
// (SMTO_ABORTIFHUNG: failing at once when that program has not looked at its queue for 5 s).
// Nonzero with the answer in result, else 0 with error 1460 (time-out, hung) or 1400.
LResult send_message_timeout(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
    uint32_t flags, uint32_t timeout_ms, LResult* result);

// Inside a window procedure: the process of the other program that sent or posted the
// message being handled, or 0 when it came from this program.
uint32_t get_message_sender_process();
// For the between-programs layer: sets the sender of the messages handled from now on and
// answers the previous one; posts a message that another program posted.
uint32_t message_set_sender_process(uint32_t pid);
bool message_post_from_process(
    WindowHandle window, uint32_t message, WParam wparam, LParam lparam, uint32_t pid);

// CallWindowProc: calls a procedure (a subclass calls the one it replaced this way).
LResult call_window_proc(
    WindowProc proc, WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// PostMessage: queues a message; a null window posts to the thread. False with error 1400
// for a window that does not exist, 1816 when the queue is full. To another program's window
// posts arrive in order; false with 1400 when that program is gone.
bool post_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

// PostQuitMessage: the next get_message returns 0 once no posted message is left before it.
void post_quit_message(int exit_code);

// The time and cursor position of the message last taken from the queue.
uint32_t get_message_time();
Point get_message_pos();

// A message sent to a window of this thread from outside it (another process): it is delivered
// before any other message at the next peek, get or wait, and reply receives the answer.
using SentReply = void (*)(LResult result, void* context);
void message_receive_sent(const Msg& msg, SentReply reply, void* context);

// Whether a posted message for the window or one of its descendants waits in the queue.
bool message_posted_for(WindowHandle window);
// Whether a posted message of that number for the window itself waits in the queue.
bool message_posted(WindowHandle window, uint32_t message);

// Empties the queue and forgets the quit request (tests call it between cases).
void message_queue_reset();

// The queue's side of the message loop (message_loop.h), which also takes input, paint and
// timer messages. first..last both 0 is every message.
bool message_in_range(uint32_t message, uint32_t first, uint32_t last);
// A message stamped with the time and the pointer's place now.
Msg message_stamped(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);
// Answers the messages sent from outside the thread, which go before anything else.
void message_deliver_incoming();
// The first posted message for filter (null: any) within first..last; the quit request.
bool message_take_posted(Msg& out, WindowHandle filter, uint32_t first, uint32_t last, bool remove);
bool message_take_quit(Msg& out, uint32_t first, uint32_t last, bool remove);
// Whether a posted message, a message sent from outside or the quit request waits.
bool message_waiting();
// A message just taken goes back to the head of the queue (WM_QUIT: the quit request again),
// to be the next one taken.
void message_put_back(const Msg& msg);
// A message taken from the queue: its time and place become get_message_time's and
// get_message_pos's.
void message_taken(const Msg& msg);

} // namespace plat
