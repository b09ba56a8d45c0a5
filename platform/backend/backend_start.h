// Starting the backend from the environment: what the programs' main functions call. Above
// the backend interface (backend.h), which the window layer sees, and the backends it picks
// from. The program's end asked from outside is end_request.h's.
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

} // namespace plat
