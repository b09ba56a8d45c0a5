// Plug-in transitions: classes registered as assets with "actorType" 2 reveal the damage of a
// flush instead of a built-in effect (effect code 255 + n, n their place in the registry sorted
// by name). The registry is built when the plug-in system starts and emptied when it stops; a
// name no class registers is reported once (message 24) and copied plainly. A run makes the
// class's asset, hands it the transition's parameters as stored, takes its actor and steps it
// paced on the clock until it says it is done, the duration has passed or Esc is pressed.
#pragma once
#include "runtime/display/screen/fx.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <string>
#include <vector>

constexpr uint32_t kMsgTransitionMissing = 24;
constexpr size_t kTransitionNameMax = 32;

// The plug-in system's steps: the registry (0, or 0x80040002 without memory) and its end.
[[nodiscard]] QovResult fx_registry_init();
void fx_registry_term();
// The 1-based number of the transition so named (without case), 0 when none is registered.
int fx_find_plugin(const char* name);
// Message 24 with the name, once per name until the registry ends: the box's answer, or 1
// when the name was reported before.
int fx_report_missing(const char* name);
// Runs plug-in transition n (0: the name is reported missing): true when it ran, false when the
// caller copies the rectangle plainly.
bool transition_run_plexa(int n, const FxPluginRun& run);
// The registered names in order (tests).
std::vector<std::string> fx_registry_names();

// Fills FxHooks and the plug-in system's transition steps; uninstall takes them back.
void transitions_install();
void transitions_uninstall();
