#include "platform/kernel/host_signals.h"

#include "platform/kernel/process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

static const int kEndSignals[] = { SIGTERM, SIGHUP, SIGINT };

struct SignalState {
    int read_fd = -1;
    int write_fd = -1;
    // Set by the handlers, which may run on any of the program's threads.
    std::atomic<bool> arrived { false }; // the pipe's byte may have been read already
    std::atomic<bool> end_asked { false };
    bool end_reported = false;
};

static SignalState s_signals;

static void on_signal(int number)
{
    int saved = errno;
    if (number != SIGCHLD)
        s_signals.end_asked = true;
    s_signals.arrived = true;
    char byte = 0;
    // The pipe does not block: when it is full it is readable already.
    ssize_t written = write(s_signals.write_fd, &byte, 1);
    (void)written;
    errno = saved;
}

static void set_handler(int number, int flags)
{
    struct sigaction action { };
    action.sa_handler = on_signal;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

static void set_default(int number)
{
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);
}

void host_signals_install()
{
    if (s_signals.read_fd >= 0)
        return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // the program then ends at a signal, as it would without this module
    s_signals.read_fd = fds[0];
    s_signals.write_fd = fds[1];
    // Each handler is used once: the same signal again finds the default and ends the program
    // at once, for a program that takes too long to close (Ctrl+C twice).
    for (int number : kEndSignals)
        set_handler(number, SA_RESTART | SA_RESETHAND);
    set_handler(SIGCHLD, SA_RESTART | SA_NOCLDSTOP);
}

void host_signals_uninstall()
{
    if (s_signals.read_fd < 0)
        return;
    for (int number : kEndSignals)
        set_default(number);
    set_default(SIGCHLD);
    close(s_signals.read_fd);
    close(s_signals.write_fd);
    s_signals.read_fd = s_signals.write_fd = -1;
    s_signals.arrived = false;
    s_signals.end_asked = false;
    s_signals.end_reported = false;
}

int host_signals_descriptor() { return s_signals.read_fd; }

bool host_signals_take()
{
    // Checked before every wait, so the pipe is read only when a handler ran.
    if (s_signals.read_fd < 0 || !s_signals.arrived)
        return false;
    s_signals.arrived = false;
    char bytes[64];
    while (read(s_signals.read_fd, bytes, sizeof bytes) > 0) { }
    process_reap();
    if (!s_signals.end_asked || s_signals.end_reported)
        return false;
    s_signals.end_reported = true;
    return true;
}

} // namespace plat
