// Signals from the host, noted by their handlers and acted on by the window thread. SIGTERM,
// SIGHUP and SIGINT (the session ends, kill, Ctrl+C in the program's terminal) ask the program
// to end; SIGCHLD says a started program ended. A handler only writes a byte to a pipe, whose
// read end the backends' event waits watch, so nothing is done inside a handler. A second
// request to end, once the first was noted, ends the program at once, as the signal would.
#pragma once

namespace plat {

// Installs the handlers and makes the pipe; a program calls it once at start-up.
void host_signals_install();
// Puts the default handlers back and closes the pipe (tests).
void host_signals_uninstall();
// The pipe's read end, readable when something arrived; -1 when not installed.
int host_signals_descriptor();

// Takes what arrived: collects the started programs that ended, and answers whether an end was
// asked for since the last call.
bool host_signals_take();

} // namespace plat
