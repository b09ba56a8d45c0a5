#include "runtime/engine/kernel/idle.h"

#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/timer.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/tasks/timeout_switch.h"
#include "runtime/files/sched.h"
#include "runtime/pieces/piece_hooks.h"

#include <algorithm>
#include <string>

namespace {

struct IdleState {
    int wake = 0;
    bool timer_armed = false;
    bool running = false;
    uint64_t passes = 0;
    int depth = 0; // passes under way: a modal loop inside one may run another
};

IdleState s_idle;

constexpr uint32_t kEarlyMs = 2;

} // namespace

// The timers go to the program's top-level window.
static plat::WindowHandle top_window()
{
    if (plat::WindowHandle window = provider<PieceHooks>().main_window())
        return window;
    return exec_presentation_window();
}

static bool keys_queued() { return exec_key_count() != 0; }

static bool message_waiting() { return provider<PresentationHooks>().peek_message() != 0; }

int exec_tick()
{
    if (!exec_records_open())
        return 1;
    (void)provider<EventQueueHooks>().xevt_dispatch();
    while (keys_queued() && !exec_is_busy() && exec_key_drain()) { }
    if (exec_step() == 0)
        return 0;
    return keys_queued() ? 0 : 1;
}

// The delay until the next thing due, 0 for none worth a timer.
static uint32_t wake_delay(bool task_pending, bool notifications)
{
    uint32_t delay = task_pending ? sched_ms_to_next(1) : UINT32_MAX;
    if (notifications) {
        if (delay == 0)
            return 0;
        uint32_t next = provider<PluginIdleHooks>().plugin_next_due();
        delay = std::min(delay, next > kEarlyMs ? next - kEarlyMs : 0);
    }
    return delay;
}

int exec_idle_pass(uint16_t task_mask)
{
    // A reset inside the pass leaves nothing to count down.
    struct Depth {
        Depth() { s_idle.depth++; }
        ~Depth() { s_idle.depth = std::max(s_idle.depth - 1, 0); }
    } depth;
    s_idle.wake = 1;
    s_idle.passes++;
    bool window = exec_presentation_exists() != 0;
    bool suspended = exec_suspended() != 0;
    if (!suspended && window)
        (void)exec_tick();
    else
        provider<PluginIdleHooks>().plugin_idle_notify();
    bool task_pending = sched_tick(task_mask) != 0;
    bool idle = suspended || !window || !exec_is_busy();
    if (idle) {
        provider<ButtonHooks>().buttons_refresh_pending();
        if (window && provider<RefreshHooks>().damage_pending())
            provider<RefreshHooks>().screen_flush();
        if (provider<EventQueueHooks>().xevt_has_pending())
            idle = false;
    }
    bool notifications = provider<PluginIdleHooks>().plugin_has_idle_clients() != 0;
    bool keys = keys_queued() && !suspended && window;
    plat::WindowHandle top = top_window();
    // A wake already due is a message waiting, which a step of this pass may have counted on
    // (a Decision between its paths waits for the pass after it): it comes as it is, and the
    // pass it brings arms or disarms the timer.
    bool wake_due = s_idle.timer_armed && top && sched_wake_due(top);
    if (idle && !keys && (task_pending || notifications)) {
        uint32_t delay = wake_delay(task_pending, notifications);
        if (delay != 0 && top && (wake_due || sched_arm_wake_timer(top, delay))) {
            s_idle.timer_armed = wake_due || delay < plat::USER_TIMER_MAXIMUM;
            task_pending = false;
            notifications = false;
        }
    } else if (idle && !keys && s_idle.timer_armed && top && !wake_due) {
        // Nothing is due any more: a timer left armed would wake the program for nothing.
        (void)sched_arm_wake_timer(top, UINT32_MAX);
        s_idle.timer_armed = false;
    }
    int answer = idle && !keys && !task_pending && !notifications ? 1 : 0;
    s_idle.wake = answer;
    trace_line(kTraceIdle, "idle pass " + std::to_string(answer));
    return answer;
}

static bool close_requested()
{
    auto requested = hook_table<ExecCloseHooks>().close_requested;
    return requested && requested();
}

void exec_run_idle(uint16_t task_mask)
{
    if (s_idle.running || message_waiting())
        return;
    s_idle.running = true;
    while (!close_requested()) {
        if (exec_idle_pass(task_mask))
            break;
        if (!exec_suspended() && exec_presentation_exists())
            exec_timeout_start_if_due();
        if (message_waiting())
            break;
    }
    s_idle.running = false;
}

void exec_wake_idle()
{
    if (!s_idle.wake)
        return;
    if (plat::WindowHandle top = top_window())
        (void)sched_post_wake(top);
    s_idle.wake = 0;
}

void exec_wake_idle_now()
{
    s_idle.wake = 1;
    exec_wake_idle();
}

uint64_t exec_idle_pass_count() { return s_idle.passes; }
bool exec_in_idle_pass() { return s_idle.depth > 0; }
void exec_idle_reset() { s_idle = IdleState {}; }
