#include "runtime/engine/tasks/timeout_switch.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/tasks/exec_task.h"

#include <algorithm>

namespace {

// The task of the time-out: executor task 4 with these arguments.
constexpr uint32_t kTimeOutTaskArg = 1;

struct TimeOut {
    IconId target = 0;
    uint32_t limit = 0; // ms, 0: off
    int32_t running = 0;
    int32_t running_argument = 0;
    uint32_t start = 0; // not saved
    bool skip_first = false;
};
TimeOut s_timeout;

bool may_run() { return !exec_suspended() && exec_presentation_exists(); }

void set(IconId target, uint32_t limit)
{
    exec_timeout_stop();
    s_timeout.target = target;
    s_timeout.limit = limit;
    if (target && limit && may_run())
        exec_timeout_start();
}

// Not running, its task ending by its own answer.
void halt()
{
    s_timeout.running = 0;
    s_timeout.running_argument = 0;
    s_timeout.skip_first = false;
    s_timeout.start = 0;
}

} // namespace

void exec_timeout_start_if_due()
{
    if (s_timeout.target && s_timeout.limit)
        exec_timeout_start();
}

void exec_timeout_off() { set(0, 0); }

void exec_timeout_set_target(IconId icon)
{
    if (s_timeout.target && icon)
        s_timeout.target = icon; // replaces it, keeping the count
    else if (icon != s_timeout.target)
        set(icon, s_timeout.limit);
}

void timeout_set_limit_ms(uint32_t limit)
{
    if (limit != s_timeout.limit)
        set(s_timeout.target, limit);
}

double exec_timeout_limit() { return s_timeout.limit / 1000.0; }

double exec_timeout_remaining()
{
    if (!s_timeout.running)
        return s_timeout.limit / 1000.0;
    INVARIANT(s_timeout.running_argument == s_timeout.running); // the two are set together
    uint32_t elapsed = plat::get_tick_count() - s_timeout.start;
    return elapsed > s_timeout.limit ? 0 : (s_timeout.limit - elapsed) / 1000.0;
}

IconId exec_timeout_target() { return s_timeout.target; }
bool exec_timeout_running() { return s_timeout.running != 0; }

void exec_timeout_start()
{
    if (s_timeout.running)
        return;
    s_timeout.skip_first = true;
    s_timeout.running = 1;
    s_timeout.running_argument = 1;
    s_timeout.start = plat::get_tick_count();
    (void)task_add(kTaskTimeLimit, kTimeOutTaskArg, kTimeOutTaskArg, s_timeout.limit);
}

void exec_timeout_stop()
{
    if (s_timeout.running)
        task_remove(kTaskTimeLimit, kTimeOutTaskArg, kTimeOutTaskArg);
    halt();
}

void exec_timeout_restart()
{
    if (!s_timeout.running)
        return;
    exec_timeout_stop();
    exec_timeout_start();
}

bool timeout_skip_first_run()
{
    // Only a start arms the first skip, and every stop clears it with the running flag.
    INVARIANT(!s_timeout.skip_first || s_timeout.running);
    if (!s_timeout.skip_first)
        return false;
    s_timeout.skip_first = false; // the task is due at once when added
    return true;
}

bool timeout_may_fire()
{
    if (!s_timeout.limit || !s_timeout.target || !s_timeout.running || !may_run()) {
        halt(); // started again by the idle pass when it may run
        return false;
    }
    return true;
}

void timeout_forget_target()
{
    s_timeout.target = 0; // a restored target that is no icon of the piece
    halt();
}

IconId timeout_fire_target()
{
    IconId target = s_timeout.target;
    s_timeout.target = 0; // it fires once
    s_timeout.limit = 0;
    halt();
    return target;
}

int exec_timeout_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: set(0, 0); [[fallthrough]];
    case kModSave:
        if (message->message == kModSave && message->size != kTimeOutSavedSize)
            return kErrStateSize;
        message->size = kTimeOutSavedSize;
        if (message->state)
            (void)plat::write_fields(timeout_state_fields,
                TimeOutSavedState { s_timeout.target, s_timeout.limit, s_timeout.running,
                    s_timeout.running_argument },
                message->state, size_t(kTimeOutSavedSize));
        return 0;
    case kModRestore: {
        if (message->size != kTimeOutSavedSize || !message->state)
            return kErrStateSize;
        TimeOutSavedState saved;
        (void)plat::read_fields(
            timeout_state_fields, message->state, size_t(kTimeOutSavedSize), saved);
        IconId target = saved.target;
        uint32_t limit = saved.limit;
        s_timeout = TimeOut {};
        s_timeout.target = target;
        s_timeout.limit = std::min<uint32_t>(limit, 2147483647u);
        // The restored task of a running time-out is the executor's; it is found running. Its
        // start was not kept: the learner's return counts as the last input, so the task's
        // first run, due at once, starts the count again as a start's does.
        s_timeout.running = saved.running ? 1 : 0;
        s_timeout.running_argument = s_timeout.running;
        s_timeout.skip_first = s_timeout.running != 0;
        if (s_timeout.running)
            s_timeout.start = plat::get_tick_count();
        return 0;
    }
    case kModRelease:
    case kModDelete: s_timeout = TimeOut {}; return 0;
    default: return 0;
    }
}

void timeout_install() { modmsg_register(kSlotTimeLimit, exec_timeout_module); }

void timeout_reset() { s_timeout = TimeOut {}; }
