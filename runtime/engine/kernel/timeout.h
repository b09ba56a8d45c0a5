// The inactivity time-out: when the learner does nothing for the limit, the kernel jumps to the
// target icon, once. Input stops and restarts it; its switch and state are the tasks' (tasks:
// timeout_switch).
#pragma once
#include "runtime/engine/tasks/timeout_switch.h"

// TimeOutLimit in seconds: 0 or less is off, capped at 2147483647 ms.
void exec_timeout_set_limit(double seconds);
// A run of its task: nonzero keeps the task.
int exec_timeout_task();
