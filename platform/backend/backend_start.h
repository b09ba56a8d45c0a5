// Starting the backend from the environment, and the program's end asked from outside: what
// the programs' main functions and the backends call. Above the backend interface (backend.h),
// which the window layer sees; this module knows the window tree, the dialogs and the script.
#pragma once
#include "platform/backend/backend.h"

#include <string>

namespace plat {

// Starts the backend that PLAT_BACKEND names: "sdl" (a real display) or "headless". Unset, it
// is "sdl" when a display is named (DISPLAY or WAYLAND_DISPLAY) and no PLAT_SCRIPT is given,
// else "headless"; a named display that cannot be opened is an error, not a headless run.
// PLAT_CODEPAGE (1252 unless set) is the active code page, which programs started from this one get
// as theirs. False with a message for the user when it cannot start (an unknown name or code page,
// no display for "sdl", a script for "sdl", a bad PLAT_SCRIPT, a PLAT_LOG that cannot be written).
bool backend_start_from_environment(std::string& error);
// The same for a program a person starts: without a display, and with neither PLAT_BACKEND
// nor PLAT_SCRIPT set, it would run headless with nobody to close it, so it refuses and says so.
bool backend_start_for_program(std::string& error);

// The program is asked to end from outside (a signal, the display gone). The next wait or poll,
// on the window thread, closes it as a click on its main window's close box would (WM_SYSCOMMAND
// SC_CLOSE, through script_close_target); while a modal dialog disables the main window, the
// dialog is closed first and the main window once the dialog is gone. A dialog still up once
// its close was handled gets its default button, once. With no window to close, WM_QUIT is
// posted. Signals (host_signals) come this way by themselves.
void backend_request_end();

// The surface of a top-level window, which a backend shows; null for other windows.
const Surface* backend_window_surface(WindowHandle window);

} // namespace plat
