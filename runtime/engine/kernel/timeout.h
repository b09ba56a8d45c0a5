// The inactivity time-out (TimeOutLimit, TimeOutGoTo, TimeOutRemaining): when the learner does
// nothing for the limit, the kernel jumps to the target icon, once. Input stops and restarts it.
// Its state is executor module slot 19 (16 bytes: target, limit ms, running, running argument).
#pragma once
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

constexpr int16_t kTimeOutSavedSize = 16;

// TimeOutGoTo: a new target replaces a set one.
void exec_timeout_set_target(IconId icon);
// TimeOutLimit in seconds: 0 or less is off, capped at 2147483647 ms.
void exec_timeout_set_limit(double seconds);
double exec_timeout_limit();
// Seconds left; 0 when off.
double exec_timeout_remaining();
IconId exec_timeout_target();
bool exec_timeout_running();
void exec_timeout_start();
void exec_timeout_stop();
// Initialize: no target, no limit.
void exec_timeout_off();
// The idle pass: a set time-out that is not running starts (the caller checks that it may run).
void exec_timeout_start_if_due();
// Input: a running time-out starts counting again.
void exec_timeout_restart();
// A run of its task: nonzero keeps the task.
int exec_timeout_task();

int exec_timeout_module(ModuleMessage* message);
void timeout_install();
void timeout_reset();
