/*
 * Takes messages for the thread in Win32's order, sleeps in the backend until one can arrive, and
 * hands each to its window or timer procedure. look is the single non-blocking probe that peek,
 * get and wait all share: it first lets outside traffic in, then tries the queue, the quit
 * request, input and finally the generated WM_PAINT and WM_TIMER. get_message loops look and
 * backend_wait, bounding each sleep by the next timer the filter could take, and
 * modal_loop_get_message builds on it for loops that must leave a close or quit in the queue.
 * dispatch_message sets the sender process around a window procedure call and brackets WM_PAINT
 * with the paint layer's before and after steps.
 */
#include "platform/window/message_loop.h"

#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/error.h"
#include "platform/kernel/invariant.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/pointer.h"
#include "platform/window/timer.h"
#include "platform/window/window_data.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

namespace plat {

// Paint when nothing else waits, timers last.
static bool take_generated(
    Msg& out, WindowHandle filter, uint32_t first, uint32_t last, bool remove)
{
    // paint_next_message takes no remove flag, so peeking and getting treat WM_PAINT the same way
    // here.
    if (message_in_range(WM_PAINT, first, last) && paint_next_message(out, filter)) {
        // Only the window that paint_next_message chose is kept; the rest of out is rebuilt as a
        // fresh WM_PAINT with no parameters.
        Msg paint = message_stamped(out.hwnd, WM_PAINT, 0, 0);
        out = paint;
        return true;
    }
    if (message_in_range(WM_TIMER, first, last) && timer_next_message(out, filter, remove)) {
        // A timer message carries the pointer position at the moment it is taken.
        out.pt = pointer_position();
        return true;
    }
    return false;
}

// One look at the queue in Win32's order, without waiting.
static bool look(Msg& out, WindowHandle filter, uint32_t first, uint32_t last, bool remove)
{
    // Outside traffic is let in before the queue is read, so a message that arrived during the
    // last sleep is seen by this same look.
    if (WindowIpc* ipc = window_ipc())
        ipc->pump();
    message_deliver_incoming();
    // Input taken without a message of its own may have posted one (WM_MOUSELEAVE).
    bool found = message_take_posted(out, filter, first, last, remove)
        || message_take_quit(out, first, last, remove)
        || input_next_message(out, filter, first, last, remove)
        || message_take_posted(out, filter, first, last, remove)
        || take_generated(out, filter, first, last, remove);
    // Only a removal is reported to message_taken; a peek with PM_NOREMOVE leaves the queue's
    // bookkeeping untouched.
    if (found && remove)
        message_taken(out);
    return found;
}

bool peek_message(Msg& msg, WindowHandle window, uint32_t first, uint32_t last, uint32_t remove)
{
    if (look(msg, window, first, last, (remove & PM_REMOVE) != 0))
        return true;
    // When nothing was found, the backend gets one chance to gather host events, so a later peek
    // may find them without the program ever blocking.
    backend_poll();
    return false;
}

// How long a get with this filter may sleep: until a timer it can take is due.
static uint32_t wait_limit(WindowHandle filter, uint32_t first, uint32_t last)
{
    // With WM_TIMER outside the filter, no timer can end the sleep, so only the backend's own
    // events wake it.
    return message_in_range(WM_TIMER, first, last) ? timer_ms_until_due(filter) : INFINITE;
}

int get_message(Msg& msg, WindowHandle window, uint32_t first, uint32_t last)
{
    // A null filter means any window; a non-null filter must name a live window, otherwise Win32's
    // error comes back as -1.
    if (window && !wintree_find(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    while (!look(msg, window, first, last, true)) {
        // backend_wait returns false when nothing can ever arrive, which get_message reports as -1
        // instead of looping forever.
        if (!backend_wait(wait_limit(window, first, last)))
            return -1;
    }
    return msg.message == WM_QUIT ? 0 : 1;
}

static bool anything_waiting()
{
    Msg ignored;
    // The final look passes remove as false, so it only probes the queue, but it still pumps IPC
    // and delivers incoming sent messages.
    return message_waiting() || input_pending() || look(ignored, {}, 0, 0, false);
}

bool wait_message()
{
    while (!anything_waiting()) {
        // Unlike get_message, this wait is bounded by any window's next timer, since no filter
        // applies.
        if (!backend_wait(timer_ms_until_due()))
            return false;
    }
    return true;
}

// The quit request, or a close of the window, of its top-level window or of the owner at the
// root of its owners.
static bool ends_modal_loop(const Msg& msg, WindowHandle window)
{
    if (msg.message == WM_QUIT)
        return true;
    if (msg.message != WM_SYSCOMMAND || (msg.wparam & 0xFFF0) != SC_CLOSE || !msg.hwnd)
        return false;
    return msg.hwnd == window || msg.hwnd == get_ancestor(window, GA_ROOT)
        || msg.hwnd == get_ancestor(window, GA_ROOTOWNER);
}

bool modal_loop_get_message(Msg& msg, WindowHandle window)
{
    // The message is always taken with no filter, so the modal loop sees every window's messages.
    int got = get_message(msg);
    if (got < 0)
        return false;
    if (!ends_modal_loop(msg, window))
        return true;
    // The ending message goes back into the queue, so the program's own loop receives it after the
    // modal loop has returned.
    message_put_back(msg);
    return false;
}

LResult dispatch_message(const Msg& msg)
{
    // A WM_TIMER whose lparam is set names a timer procedure, which is called with the current
    // tick count instead of a window procedure, and the answer is always 0.
    if (msg.message == WM_TIMER && msg.lparam != 0) {
        auto proc
            = reinterpret_cast<void (*)(WindowHandle, uint32_t, uintptr_t, uint32_t)>(msg.lparam);
        proc(msg.hwnd, WM_TIMER, msg.wparam, get_tick_count());
        return 0;
    }
    WindowRecord* record = wintree_find(msg.hwnd);
    if (!record)
        return 0;
    if (msg.message != WM_PAINT) {
        // The sender process is set for the length of the call so code running inside the
        // procedure can tell which process posted the message; the outer value is restored
        // afterwards.
        uint32_t outer = message_set_sender_process(msg.sender);
        LResult result
            = call_window_proc(record->proc, msg.hwnd, msg.message, msg.wparam, msg.lparam);
        // Each nested send put its sender back.
        INVARIANT(get_message_sender_process() == msg.sender);
        message_set_sender_process(outer);
        return result;
    }
    // WM_PAINT is bracketed by the paint layer's steps and keeps the sender process unchanged.
    paint_before_dispatch(msg.hwnd);
    LResult result = call_window_proc(record->proc, msg.hwnd, msg.message, msg.wparam, msg.lparam);
    paint_after_dispatch(msg.hwnd);
    return result;
}

// Only input counts here; posted or sent messages do not.
bool get_input_state() { return input_pending(); }

} // namespace plat
