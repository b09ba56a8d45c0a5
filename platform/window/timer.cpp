/*
 * Keeps every timer, whether of a window or of the thread, in one vector of records found by
 * window and id. set_timer creates or rearms a record, while kill_timer and timer_window_destroyed
 * erase records. The queue asks timer_next_message for the due timer with the earliest due time
 * and timer_ms_until_due for how long it may wait. Due times are tick counts compared by signed
 * difference, so the wrap of the tick does not misorder them; timers marked never stay in the list
 * but never fire.
 */
#include "platform/window/timer.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/error.h"
#include "platform/window/wintree.h"

#include <algorithm>
#include <vector>

namespace plat {

// Thread timers get ids from here up, far from the small ids programs give their own timers.
constexpr uintptr_t kFirstThreadTimerId = 0x7FF0;

struct TimerRecord {
    WindowHandle window;
    uintptr_t id = 0;
    uint32_t elapse = 0;
    uint32_t due = 0;
    bool never = false; // an interval of USER_TIMER_MAXIMUM or more
    TimerProc proc = nullptr;
};

struct TimerState {
    std::vector<TimerRecord> timers; // in order of creation, which breaks ties between due times
    uintptr_t next_thread_id = kFirstThreadTimerId;
};

static TimerState s_timers;

static TimerRecord* find_timer(WindowHandle window, uintptr_t id)
{
    for (TimerRecord& timer : s_timers.timers) {
        if (timer.window == window && timer.id == id)
            return &timer;
    }
    return nullptr;
}

static void arm(TimerRecord& timer, uint32_t elapse_ms)
{
    // never is decided from the interval as given, before the minimum is applied.
    timer.never = elapse_ms >= USER_TIMER_MAXIMUM;
    // An interval of 0 or 5 is stored as USER_TIMER_MINIMUM.
    timer.elapse = std::max(elapse_ms, USER_TIMER_MINIMUM);
    timer.due = get_tick_count() + timer.elapse;
}

static uintptr_t new_thread_timer_id()
{
    uintptr_t id = s_timers.next_thread_id++;
    // Skips 0 and ids already held by a thread timer; the counter only grows until timer_reset.
    while (find_timer({}, id) || id == 0)
        id = s_timers.next_thread_id++;
    return id;
}

uintptr_t set_timer(WindowHandle window, uintptr_t id, uint32_t elapse_ms, TimerProc proc)
{
    if (window && !wintree_find(window)) {
        set_last_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // A thread timer keeps its id only when that id names an existing thread timer; otherwise the
    // id given, 0 included, is replaced by a fresh one.
    if (!window && (id == 0 || !find_timer({}, id)))
        id = new_thread_timer_id();
    TimerRecord* timer = find_timer(window, id);
    if (!timer) {
        s_timers.timers.push_back(TimerRecord { window, id, 0, 0, false, nullptr });
        timer = &s_timers.timers.back();
    }
    timer->proc = proc;
    arm(*timer, elapse_ms);
    // A window timer set with id 0 answers 1, so the call does not read as a failure.
    return id ? id : 1;
}

bool kill_timer(WindowHandle window, uintptr_t id)
{
    auto& timers = s_timers.timers;
    auto found = std::find_if(timers.begin(), timers.end(),
        [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    if (found == timers.end())
        return false;
    timers.erase(found);
    return true;
}

// How long until the timer is due; 0 once it is (compared by subtraction: the tick wraps).
static uint32_t wait_of(const TimerRecord& timer, uint32_t now)
{
    // With due 5 and now 0xFFFFFFFB, just before the wrap, left is 10 rather than a huge unsigned
    // value.
    int32_t left = int32_t(timer.due - now);
    return left > 0 ? uint32_t(left) : 0;
}

bool timer_next_message(Msg& out, WindowHandle filter, bool remove)
{
    uint32_t now = get_tick_count();
    TimerRecord* first = nullptr;
    for (TimerRecord& timer : s_timers.timers) {
        if (timer.never || wait_of(timer, now) > 0 || (filter && timer.window != filter))
            continue;
        // The comparison is strict, so on equal due times the timer created first stays chosen.
        if (!first || int32_t(timer.due - first->due) < 0)
            first = &timer;
    }
    if (!first)
        return false;
    out = Msg {};
    out.hwnd = first->window;
    out.message = WM_TIMER;
    out.wparam = first->id;
    // The callback travels in lparam with the message.
    out.lparam = reinterpret_cast<LParam>(first->proc);
    out.time = now;
    if (remove)
        first->due = now + first->elapse;
    return true;
}

uint32_t timer_ms_until_due(WindowHandle filter)
{
    uint32_t now = get_tick_count();
    // Stays INFINITE when no timer counts; a timer already due gives 0.
    uint32_t soonest = INFINITE;
    for (const TimerRecord& timer : s_timers.timers) {
        if (!timer.never && (!filter || timer.window == filter))
            soonest = std::min(soonest, wait_of(timer, now));
    }
    return soonest;
}

bool timer_is_due(WindowHandle window, uintptr_t id)
{
    const TimerRecord* timer = find_timer(window, id);
    return timer && !timer->never && wait_of(*timer, get_tick_count()) == 0;
}

void timer_window_destroyed(WindowHandle window)
{
    auto& timers = s_timers.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                     [&](const TimerRecord& t) { return t.window == window; }),
        timers.end());
}

void timer_reset() { s_timers = TimerState {}; }

} // namespace plat
