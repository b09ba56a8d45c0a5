// The engine's part of the system variables: it fills the hooks through which calc's table of
// system variables reaches the kernel's icons and the variable store, and
// binds the variables whose state the engine holds (the kernel, sessions, the icon tree, the
// icon state words, the variable store's per-icon values).
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/engine/vars/var.h"

#include <cstdint>

// Fills (true) or clears (false) the engine's entry in CalcNameHooks and installs (uninstalls)
// the engine's SysVarHooks.
void engine_sysvar_set_hooks(bool on);
// Binds the engine's readers and writers into the table (start-up and calcrun).
void engine_bind_system_variables();

// The presentation window moved (module message WindowMoved, WindowLeft and WindowTop changed)
// or took a new size (WindowWidth and WindowHeight changed).
void exec_on_window_move();
void exec_on_window_size();
