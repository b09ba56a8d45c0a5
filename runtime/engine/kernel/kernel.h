// The kernel step machine: one current icon and one kernel state, advanced by exactly one step
// per exec_step. A step enters the current icon, lets its kind's handler run, finishes it and
// chooses the next icon, or does nothing because the kernel waits. Containers (Interaction,
// Decision, Framework) hear of their children through kernel messages; everything else an icon
// does is its kind handler's, reached through one table that the executors fill. The state it
// advances is kernel_state's; a step calls on branching, perpetual calls, the sessions' clock
// and the key queue, which stand on that state.
#pragma once
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// A Sound icon's option: entered while another sound plays, it waits for that sound's end
// before its attached calculation runs.
constexpr uint32_t kAttrSoundWaitPrevious = 0x2020308;

// One step: 1 when it found nothing to do (the idle loop may sleep), 0 when it worked.
int exec_step();
// A container entered: it hears of it as of a child done, and a wait it began ends the icon.
void exec_container_entered(IconId icon, int kind);
int exec_query_child_done(IconId container, int kind, IconId child);
// Whether the finished icon pauses before it exits (its option asked for a pause).
bool exec_pause_applies(IconId icon);
void exec_run_deferred(KernelDeferredAction* action);

// The module of kSlotKernel: the state's messages, and Init empties the key queue.
int exec_kernel_module(ModuleMessage* message);
