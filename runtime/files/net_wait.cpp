/*
 * Passes the wait-cursor and screen-flush services on to the installed NetWaitHooks provider,
 * checks the keyboard for a cancel, formats the net channel's trace lines, and drives the netprof
 * timers of one download. NetTransferCount goes through begin, started, add and end: begin opens a
 * connection timer, started closes it as one connection and opens the byte timer, add feeds it,
 * and end closes whatever still runs.
 */
#include "runtime/files/net_wait.h"

#include "platform/kernel/log.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "runtime/base/trace.h"
#include "runtime/files/netprof.h"
#include "runtime/files/util.h"

#include <string>

void net_wait_begin() { provider<NetWaitHooks>().wait_begin(); }
void net_wait_step() { provider<NetWaitHooks>().wait_step(); }
void net_wait_end() { provider<NetWaitHooks>().wait_end(); }
int32_t net_cursor_set_standard(int32_t number)
{
    return provider<NetWaitHooks>().cursor_set_standard(number);
}
void net_screen_flush() { provider<NetWaitHooks>().screen_flush(); }

bool net_wait_cancel_key()
{
    // Ctrl+Break is tested first, so when it is held no queued key-down is taken.
    if (util_ctrl_break_pressed())
        return true;
    plat::Msg msg;
    if (!plat::peek_message(msg, {}, plat::WM_KEYDOWN, plat::WM_KEYDOWN, plat::PM_REMOVE))
        return false;
    return msg.wparam == plat::VK_ESCAPE;
}

static void trace(const std::string& line) { trace_line(kTraceNet, line); }

void net_trace_fetch(const char* address, int result, int64_t bytes, int cancelled)
{
    trace("net fetch " + plat::log_quote(address ? address : "") + " result "
        + std::to_string(result) + " bytes " + std::to_string(bytes) + " cancelled "
        + std::to_string(cancelled ? 1 : 0));
}

void net_trace_refused(const char* address, NetRefusal why)
{
    static const char* const kWhy[] = { "scheme", "redirect", "size" };
    // Indexed by the enum's value, so these names must stay in NetRefusal's order.
    trace("net refused " + plat::log_quote(address ? address : "") + " " + kWhy[int(why)]);
}

NetTransferCount::NetTransferCount()
{
    // Each counter's id is one past the previous counter's, so two downloads never share a netprof
    // timer.
    static uint32_t s_next = 0x4E540000; // apart from the file handles the disk reads count
    id_ = ++s_next;
}

void NetTransferCount::begin()
{
    // A repeated begin first closes what runs; a connection that never started is closed with 0
    // and adds nothing.
    end();
    netprof_timer_start(kTransferUrlConnect, id_);
    connecting_ = true;
}

void NetTransferCount::started()
{
    // Only a transfer that came from begin counts one connection; a second started call counts
    // none and keeps the byte timer running.
    if (connecting_)
        netprof_timer_end(kTransferUrlConnect, id_, 1);
    connecting_ = false;
    if (!transferring_)
        netprof_timer_start(kTransferUrl, id_);
    transferring_ = true;
}

void NetTransferCount::add(int32_t bytes)
{
    if (transferring_ && bytes > 0)
        netprof_timer_add(kTransferUrl, id_, bytes);
}

void NetTransferCount::end()
{
    if (connecting_)
        netprof_timer_end(kTransferUrlConnect, id_, 0);
    if (transferring_)
        netprof_timer_end(kTransferUrl, id_, 0);
    connecting_ = transferring_ = false;
}
