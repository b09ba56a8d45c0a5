/*
 * Runs the Wait icon, which ends on a click, a key, a continue button or a time limit, whichever
 * it is set up for. Time limits go through an installed WaitClockHooks provider. Without one they
 * run on a local stopwatch map polled by the time-limit task, clock_tick. Every ending passes
 * through exec_wait_icon_done, which completes the icon and removes its button and clock. The
 * Decision icon uses exec_wait_limit_ms for its own limits.
 */
#include "runtime/engine/kernel/icon_wait.h"

#include "platform/kernel/clock.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_attr.h"

#include <algorithm>
#include <map>
#include <string>

namespace {

struct Stopwatch {
    uint32_t start = 0;
    int32_t limit = 0;
};

std::map<IconId, Stopwatch> s_watches;

void paint() { provider<RefreshHooks>().screen_flush(); }

void clock_stop(IconId icon)
{
    if (provider_installed<WaitClockHooks>()) {
        provider<WaitClockHooks>().erase(icon);
        return;
    }
    s_watches.erase(icon);
    task_remove(kTaskTimeLimit, icon, 0);
}

void erase_extras(IconId icon)
{
    provider<ButtonHooks>().continue_button_erase();
    clock_stop(icon);
}

// Task 4: the elapsed time reaching the limit ends the wait (a 0 ms limit at the first look).
int clock_tick(uint32_t a, uint32_t)
{
    IconId icon = a;
    auto found = s_watches.find(icon);
    if (found == s_watches.end())
        return 0;
    // Unsigned subtraction keeps the elapsed time right across a tick-count wrap. With a limit of
    // 2000 and 500 elapsed, the task rests 1500 ms and answers 1 to stay scheduled.
    uint32_t elapsed = plat::get_tick_count() - found->second.start;
    if (int64_t(elapsed) < int64_t(found->second.limit)) {
        sched_rest(uint32_t(found->second.limit) - elapsed);
        return 1;
    }
    // The watch is removed before the icon completes, so a later tick finds nothing and answers 0.
    s_watches.erase(found);
    (void)exec_wait_icon_done(icon);
    return 0;
}

} // namespace

int32_t exec_wait_limit_ms(double seconds)
{
    // Written as !(seconds > 0) so that NaN, zero and negative times all give 0. For example, 2.5
    // s gives 2500, and anything at or above the maximum is capped.
    if (!(seconds > 0))
        return 0;
    double ms = seconds * 1000.0;
    return ms >= double(kWaitLimitMaxMs) ? kWaitLimitMaxMs : int32_t(ms);
}

void exec_wait_arm_time(IconId icon, int32_t limit_ms, int shown)
{
    if (provider_installed<WaitClockHooks>()) {
        WaitClockHooks& clocks = provider<WaitClockHooks>();
        // An icon entered again while its clock still runs starts that clock afresh.
        if (clocks.create(icon, limit_ms, shown, 0))
            clocks.restart(icon, limit_ms, 0);
        return;
    }
    // Assigning over an existing entry restarts that icon's stopwatch.
    s_watches[icon] = Stopwatch { plat::get_tick_count(), limit_ms };
    // The polling interval is 1/128 of the limit, kept within 1..10000. A 2000 ms limit polls
    // every 15, and a 0 ms limit every 1.
    uint32_t interval = std::clamp<uint32_t>(uint32_t(limit_ms) / 128, 1, 10000);
    // Removing the task first keeps a re-entered icon from holding two time-limit tasks.
    task_remove(kTaskTimeLimit, icon, 0);
    (void)task_add(kTaskTimeLimit, icon, 0, interval);
}

bool exec_wait_icon_done(IconId icon)
{
    if (!exec_icon_completed(icon))
        return false;
    erase_extras(icon);
    return true;
}

static void wait_enter(IconId icon)
{
    paint();
    int button = node_get_attr(icon, kAttrWaitButton) != 0;
    if (button)
        provider<ButtonHooks>().continue_button_create(icon);
    ScriptValue value;
    int error = icon_eval_property(icon, kPropWaitLimit, value);
    // Only a missing property means no limit. Any other evaluation error arms a 0 ms limit, which
    // ends the wait at its first check.
    bool limited = error != kErrNoProperty;
    if (limited) {
        val_convert(value, kValReal);
        int shown = node_get_attr(icon, kAttrWaitCountdown) != 0;
        exec_wait_arm_time(icon, exec_wait_limit_ms(error ? 0.0 : val_real(value)), shown);
    }
    val_free(value);
    exec_set_state(kStateWaiting);
    paint();
    // A Wait with no limit, button, key or click option has nothing to wait for and completes at
    // once.
    if (!limited && !button && !node_get_attr(icon, kAttrWaitKey)
        && !node_get_attr(icon, kAttrWaitClick))
        (void)exec_wait_icon_done(icon);
}

int exec_wait_handler(KernelMessage* message)
{
    IconId icon = message->icon;
    switch (message->message) {
    case kKmEnter: wait_enter(icon); return 0;
    case kKmErase:
        erase_extras(icon);
        // The clock reports it only in its mode 2.
        exec_sync_event(2, kKindWait, icon);
        return 0;
    case kKmInputEvent:
        // Without the click option the click is not this icon's: it answers 0. Otherwise the click
        // ends the wait and is taken with 1.
        if (!node_get_attr(icon, kAttrWaitClick))
            return 0;
        (void)exec_wait_icon_done(icon);
        return 1;
    case kKmValueEvent:
        // A key never passes a waiting Wait icon.
        if (node_get_attr(icon, kAttrWaitKey))
            (void)exec_wait_icon_done(icon);
        return 1;
    case kKmPerpetualEnter:
    case kKmPerpetualReturn:
        // A perpetual call takes the screen: the icon's buttons hide until it returns.
        provider<ButtonHooks>().buttons_show(icon, message->message == kKmPerpetualReturn);
        return 0;
    default: return 0;
    }
}

void exec_wait_install()
{
    exec_set_kind_handler(kKindWait, exec_wait_handler);
    task_set_function(kTaskTimeLimit, clock_tick);
}

void exec_wait_reset()
{
    // Removing the provider sends later clocks back to the local stopwatch.
    s_watches.clear();
    provider_install<WaitClockHooks>(nullptr);
}
