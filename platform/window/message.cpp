/*
 * One static QueueState holds the thread's posted messages, the sends from other processes that
 * wait for an answer, the quit request, the time and position of the last message taken and the
 * sender process of the message being handled. send_message calls the procedure at once, or hands
 * the call to the window's IPC link for a window of another program; post_message stamps a message
 * and appends it, up to kPostedMessageLimit. The message loop drains the queue with
 * message_deliver_incoming first, then message_take_posted and message_take_quit, and reports each
 * taken message through message_taken. The quit request is a flag, not an entry, so WM_QUIT is
 * built when it is taken.
 */
#include "platform/window/message.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/error.h"
#include "platform/kernel/invariant.h"
#include "platform/window/pointer.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

#include <algorithm>
#include <deque>
#include <vector>

namespace plat {

struct IncomingSend {
    Msg msg;
    SentReply reply = nullptr;
    void* context = nullptr;
};

struct QueueState {
    std::deque<Msg> posted;
    std::deque<IncomingSend> incoming;
    bool quit = false;
    int quit_code = 0;
    uint32_t last_time = 0;
    Point last_pt;
    uint32_t sender = 0; // of the message being handled
};

static QueueState s_queue;

Msg message_stamped(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    Msg msg;
    msg.hwnd = window;
    msg.message = message;
    msg.wparam = wparam;
    msg.lparam = lparam;
    msg.time = get_tick_count_coarse();
    msg.pt = pointer_position();
    return msg;
}

LResult call_window_proc(
    WindowProc proc, WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    // A null procedure answers 0 without a call.
    return proc ? proc(window, message, wparam, lparam) : 0;
}

static void broadcast_send(uint32_t message, WParam wparam, LParam lparam)
{
    std::vector<WindowHandle> windows = wintree_top_levels();
    for (WindowHandle window : windows)
        send_message(window, message, wparam, lparam);
}

LResult send_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    // A broadcast answers 1 whatever the procedures return.
    if (window == HWND_BROADCAST) {
        broadcast_send(message, wparam, lparam);
        return 1;
    }
    // Windows of another program are recognised before the local lookup, which would not find
    // them.
    if (WindowIpc* ipc = window_ipc_for(window)) {
        LResult result = 0;
        ipc->send(window, message, wparam, lparam, 0, kIpcSendTimeoutMs, result);
        return result;
    }
    WindowRecord* record = wintree_find(window);
    if (!record || wintree_is_desktop(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // During a local send the sender is 0, since the message comes from this program even while a
    // message of another program is being handled; the outer sender is put back afterwards.
    uint32_t outer = message_set_sender_process(0);
    LResult result = call_window_proc(record->proc, window, message, wparam, lparam);
    INVARIANT(s_queue.sender == 0); // each nested send put its sender back
    message_set_sender_process(outer);
    return result;
}

LResult send_message_timeout(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
    uint32_t flags, uint32_t timeout_ms, LResult* result)
{
    LResult answer = 0;
    bool done = false;
    if (WindowIpc* ipc = window_ipc_for(window)) {
        uint32_t send_flags = (flags & SMTO_ABORTIFHUNG) ? uint32_t(kSendAbortIfHung) : 0u;
        done = ipc->send(window, message, wparam, lparam, send_flags, timeout_ms, answer);
    } else if (window == HWND_BROADCAST || (wintree_find(window) && !wintree_is_desktop(window))) {
        answer = send_message(window, message, wparam, lparam);
        done = true;
    } else {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
    }
    // The result is written even on failure, as 0.
    if (result)
        *result = answer;
    return done ? 1 : 0;
}

uint32_t get_message_sender_process() { return s_queue.sender; }

uint32_t message_set_sender_process(uint32_t pid)
{
    uint32_t previous = s_queue.sender;
    s_queue.sender = pid;
    return previous;
}

static bool queue_posted(const Msg& msg)
{
    if (s_queue.posted.size() >= kPostedMessageLimit) {
        set_last_error(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    s_queue.posted.push_back(msg);
    return true;
}

bool post_message(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    if (window == HWND_BROADCAST) {
        bool all = true;
        for (WindowHandle top : wintree_top_levels())
            all = queue_posted(message_stamped(top, message, wparam, lparam)) && all;
        return all;
    }
    if (WindowIpc* ipc = window_ipc_for(window))
        return ipc->post(window, message, wparam, lparam);
    // A null window passes, posting a thread message that the lookup would reject.
    if (window && !wintree_find(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return queue_posted(message_stamped(window, message, wparam, lparam));
}

bool message_post_from_process(
    WindowHandle window, uint32_t message, WParam wparam, LParam lparam, uint32_t pid)
{
    Msg msg = message_stamped(window, message, wparam, lparam);
    msg.sender = pid;
    return queue_posted(msg);
}

void post_quit_message(int exit_code)
{
    s_queue.quit = true;
    s_queue.quit_code = exit_code;
}

bool message_posted_for(WindowHandle window)
{
    for (const Msg& msg : s_queue.posted) {
        // Thread messages with a null window are skipped rather than tested as descendants.
        if (msg.hwnd == window || (msg.hwnd && wintree_is_child(window, msg.hwnd)))
            return true;
    }
    return false;
}

bool message_posted(WindowHandle window, uint32_t message)
{
    return std::any_of(s_queue.posted.begin(), s_queue.posted.end(),
        [&](const Msg& msg) { return msg.hwnd == window && msg.message == message; });
}

void message_receive_sent(const Msg& msg, SentReply reply, void* context)
{
    s_queue.incoming.push_back(IncomingSend { msg, reply, context });
}

// Messages sent from outside the thread are answered before anything else is looked at.
void message_deliver_incoming()
{
    while (!s_queue.incoming.empty()) {
        // The entry is copied and popped before the send, since the procedure may receive more
        // sends that this loop then also answers.
        IncomingSend send = s_queue.incoming.front();
        s_queue.incoming.pop_front();
        LResult result
            = send_message(send.msg.hwnd, send.msg.message, send.msg.wparam, send.msg.lparam);
        if (send.reply)
            send.reply(result, send.context);
    }
}

bool message_in_range(uint32_t message, uint32_t first, uint32_t last)
{
    // Example: first 0x100 and last 0x108 accept 0x104; first and last both 0 accept every
    // message.
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

bool message_take_posted(Msg& out, WindowHandle filter, uint32_t first, uint32_t last, bool remove)
{
    for (auto it = s_queue.posted.begin(); it != s_queue.posted.end(); ++it) {
        if ((filter && it->hwnd != filter) || !message_in_range(it->message, first, last))
            continue;
        out = *it;
        // The front entry is popped rather than erased; an entry further in is erased, keeping the
        // others in order.
        if (remove && it == s_queue.posted.begin())
            s_queue.posted.pop_front(); // the usual case, and far cheaper than an erase
        else if (remove)
            s_queue.posted.erase(it);
        return true;
    }
    return false;
}

bool message_take_quit(Msg& out, uint32_t first, uint32_t last, bool remove)
{
    if (!s_queue.quit || !message_in_range(WM_QUIT, first, last))
        return false;
    // The exit code travels in wparam with no window, stamped with the time and pointer place of
    // the moment it is taken.
    out = message_stamped({}, WM_QUIT, WParam(intptr_t(s_queue.quit_code)), 0);
    // A peek without remove leaves the request set, so the next take sees it again.
    if (remove)
        s_queue.quit = false;
    return true;
}

bool message_waiting()
{
    return !s_queue.posted.empty() || !s_queue.incoming.empty() || s_queue.quit;
}

void message_taken(const Msg& msg)
{
    // Only messages reported here change what get_message_time and get_message_pos answer.
    s_queue.last_time = msg.time;
    s_queue.last_pt = msg.pt;
}

uint32_t get_message_time() { return s_queue.last_time; }

Point get_message_pos() { return s_queue.last_pt; }

void message_queue_reset() { s_queue = QueueState {}; }

} // namespace plat
