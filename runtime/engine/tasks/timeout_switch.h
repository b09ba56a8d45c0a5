// The inactivity time-out's switch (TimeOutLimit, TimeOutGoTo, TimeOutRemaining): its target,
// its limit and its task, started and stopped as input comes and the engine allows. What the
// time-out does when it fires is the kernel's (kernel: timeout). Its state is executor module
// slot 19 (16 bytes: target, limit ms, running, running argument).
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

constexpr int16_t kTimeOutSavedSize = 16;

struct TimeOutSavedState {
    IconId target = 0;
    uint32_t limit = 0; // ms
    int32_t running = 0;
    int32_t running_argument = 0;
};

inline constexpr auto timeout_state_fields = [](auto& s, auto& t) {
    s.u32le(t.target);
    s.u32le(t.limit);
    s.u32le(t.running);
    s.u32le(t.running_argument);
};
static_assert(
    plat::fields_size<TimeOutSavedState>(timeout_state_fields) == size_t(kTimeOutSavedSize));

// TimeOutGoTo: a new target replaces a set one.
void exec_timeout_set_target(IconId icon);
// A limit in ms (0: off); a changed one starts the time-out again.
void timeout_set_limit_ms(uint32_t limit);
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

// For the task's run (kernel: timeout). The first run after a start, due at once, only clears
// its skip: true. Whether a set and running time-out may fire now; when not it stops, started
// again by the idle pass. A target that is no icon of the piece is forgotten. The target as it
// fires, once: target and limit are cleared and the time-out stops.
bool timeout_skip_first_run();
bool timeout_may_fire();
void timeout_forget_target();
IconId timeout_fire_target();

int exec_timeout_module(ModuleMessage* message);
void timeout_install();
void timeout_reset();
