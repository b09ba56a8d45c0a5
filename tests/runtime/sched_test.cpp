/*
 * Drives the task scheduler against a virtual clock and, in the last fixture, against a window
 * system with timers. Each test starts from a fresh table with the clock at tick 1000. The helpers
 * add TestTask records whose callbacks append their tag to g_runs and return the answer stored in
 * the record, so a tick's list of tags shows which tasks ran and in what order. The cases cover
 * when a task is first and next due, clock wrap, replacement and deletion during a walk, nested
 * ticks, how long the idle loop may sleep, and the wake timer that this sleep time arms.
 */
#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/window/defproc.h"
#include "platform/window/message_loop.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "runtime/base/mem.h"
#include "runtime/files/clock.h"
#include "runtime/files/sched.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A task record as creators make them: the head, then their own data.
struct TestTask {
    // Kept as the first member, so the scheduler's pointer to the head is also a pointer to the
    // whole record, which as_test relies on.
    ScheduledTask head;
    int tag = 0;
    // Returned by record_run, so each test picks whether the task continues, stops the tick or is
    // deleted.
    int answer = kSchedContinue;
};

std::vector<int> g_runs; // tags of the callbacks run, in order
// Set by the test after it adds the task to be replaced, before the tick that runs replace_other.
uint32_t g_replace_id = 0; // the task that replace_other replaces

TestTask& as_test(ScheduledTask* task) { return *reinterpret_cast<TestTask*>(task); }

int record_run(ScheduledTask* task)
{
    g_runs.push_back(as_test(task).tag);
    return as_test(task).answer;
}

int slow_run(ScheduledTask* task)
{
    // Moves the clock 30 ms inside the callback, so a test can tell the tick's start time from its
    // end.
    plat::clock_advance(30); // a callback that takes its time
    return record_run(task);
}

int replace_other(ScheduledTask* task)
{
    record_run(task);
    // A stack record is enough: tag 30 shows up in the runs after this frame is gone, so it is
    // read from the scheduler's own copy.
    TestTask fresh;
    fresh.tag = 30;
    // Interval 0 makes the successor due at once, so it runs later in the same walk in place of
    // task 20.
    EXPECT_EQ(sched_add(g_replace_id, &fresh.head, sizeof fresh, record_run, 0, 1), g_replace_id);
    return kSchedContinue;
}

// Re-adds itself under its own id from the scheduler's copy of its record, slower.
int reschedule_self(ScheduledTask* task)
{
    record_run(task);
    uint32_t id = task->task_id;
    // The new record replaces the one being run and has record_run as its callback, so the
    // successor only records and does not reschedule again.
    EXPECT_EQ(sched_add(id, task, task->record_size, record_run, 500, 1), id);
    return kSchedContinue;
}

int nested_tick(ScheduledTask* task)
{
    record_run(task);
    // Runs a whole tick from inside the outer tick's walk while this task is still running.
    sched_tick(1);
    return kSchedContinue;
}

int terminate_all(ScheduledTask* task)
{
    record_run(task);
    // Tears the table down mid-walk; the test checks that later tasks do not run and that no add
    // succeeds afterwards.
    sched_term();
    return kSchedContinue;
}

int delete_visited(ScheduledTask* task, void*)
{
    // Only marks the task; its block is given back when sched_for_each's walk ends.
    task->deleted = 1;
    return kSchedContinue;
}

int count_task(ScheduledTask*, void* user)
{
    ++*static_cast<int*>(user);
    return kSchedContinue;
}

class SchedTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The virtual clock starts at tick 1000, so a task with interval 100 added here is first
        // due at 1044.
        plat::clock_use_virtual(1000, 0);
        plat::memory_reset();
        sched_init();
        g_runs.clear();
    }
    void TearDown() override
    {
        sched_term();
        plat::memory_reset();
        plat::clock_reset();
    }

    static uint32_t add(int tag, uint32_t interval, int answer = kSchedContinue, uint16_t mask = 1,
        SchedCallback callback = record_run)
    {
        TestTask task;
        task.tag = tag;
        task.answer = answer;
        // The local record dies on return, so the scheduler keeps its own copy. Id 0 asks for a
        // fresh id, and a refused add returns 0.
        return sched_add(0, &task.head, sizeof task, callback, interval, mask);
    }

    static std::vector<int> tick(uint16_t mask = 1)
    {
        // Clears first so the result holds only this tick's runs.
        g_runs.clear();
        sched_tick(mask);
        return g_runs;
    }

    static int live_tasks()
    {
        int count = 0;
        // Counts each task the walk visits, which the tests treat as the live tasks.
        sched_for_each(count_task, &count);
        return count;
    }
};

using Runs = std::vector<int>;

struct FirstRunCase {
    const char* name;
    uint32_t start_tick;
    uint32_t interval;
    uint32_t first_run; // ms after adding
};

TEST_F(SchedTest, TaskIsFirstDueItsIntervalLess56MsAfterItWasAdded)
{
    // The expected first run is the interval less 56, or 0 when the interval is 56 or less. For
    // example, start 0xFFFFFFF0 with interval 100 gives due time 0x1C after the wrap, still 44 ms
    // away, and start 0xFFFFFFFF with interval 1000 gives 0x3AF, 944 ms away.
    static const FirstRunCase kCases[] = {
        { "interval 100 runs 56 ms early", 1000, 100, 44 },
        { "a 1 ms task at tick 0 runs at once", 0, 1, 0 },
        { "interval 0 at tick 0", 0, 0, 0 },
        { "interval 56 at a small tick", 5, 56, 0 },
        { "due time past the wrap", 0xFFFFFFF0, 100, 44 },
        { "added at the last tick before the wrap", 0xFFFFFFFF, 1000, 944 },
        { "half the clock's range away", 0x7FFFFF00, 0x7FFFFF00, 0x7FFFFF00 - 56 },
    };
    for (const FirstRunCase& c : kCases) {
        SCOPED_TRACE(c.name);
        plat::clock_set_tick(c.start_tick);
        // Re-initialised for each case so only this case's task is in the table.
        sched_init();
        add(1, c.interval);
        EXPECT_EQ(sched_ms_to_next(0), c.first_run);
        if (c.first_run > 0) {
            // One ms before the due time nothing may run, and the next ms must run the task.
            plat::clock_advance(c.first_run - 1);
            EXPECT_EQ(tick(), Runs {});
            plat::clock_advance(1);
        }
        EXPECT_EQ(tick(), Runs { 1 });
    }
}

TEST_F(SchedTest, ShortTasksRunAtEveryTick)
{
    plat::clock_set_tick(0);
    sched_init();
    TestTask task;
    task.tag = 1;
    sched_add(0, &task.head, sizeof task, record_run, 1, 1);
    // Tick 0 plus 1 minus 56 would wrap to just under 2^32 and read as far in the future, so the
    // due time is held at the add time instead.
    EXPECT_EQ(task.head.next_due, 0u); // not 2^32 - 55
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tick(), Runs { 1 });
}

TEST_F(SchedTest, NextDueCountsFromTheTicksStartNotFromTheCallbacksEnd)
{
    add(1, 100, kSchedContinue, 1, slow_run);
    plat::clock_advance(44);
    EXPECT_EQ(tick(), Runs { 1 }); // started at 1044; the callback ends at 1074
    plat::clock_advance(13);
    EXPECT_EQ(tick(), Runs {});
    plat::clock_advance(1);
    EXPECT_EQ(tick(), Runs { 1 }); // 1044 + 44
}

TEST_F(SchedTest, TasksDueBeforeTheWrapRunAtTheFirstTickAfterIt)
{
    plat::clock_set_tick(0xFFFFFF00);
    add(1, 100, kSchedDelete); // due 0xFFFFFF2C, once
    add(2, 1000); // due 0x2B0, after the wrap
    // 0xFFFFFF00 + 0x110 wraps to 0x10. Task 1, due 0xD4 ms before the wrap, is overdue and runs,
    // while task 2 is still 0x2A0 ms off.
    plat::clock_advance(0x110);
    EXPECT_EQ(clock_now_ms(), 0x10u);
    EXPECT_EQ(tick(), Runs { 1 });
    EXPECT_EQ(sched_ms_to_next(0), 0x2B0u - 0x10u);
    plat::clock_advance(0x2B0 - 0x10);
    EXPECT_EQ(tick(), Runs { 2 });
}

TEST_F(SchedTest, ReplacedTaskIsSkippedAndItsSuccessorRunsInTheSameWalk)
{
    // The walk follows add order: task 10 runs first and replaces task 20 before the walk reaches
    // it.
    add(10, 0, kSchedContinue, 1, replace_other);
    g_replace_id = add(20, 0);
    EXPECT_EQ(tick(), (Runs { 10, 30 }));
    // The replaced task is gone, not kept beside its successor.
    EXPECT_EQ(live_tasks(), 2);
    EXPECT_EQ(tick(), (Runs { 10, 30 })); // the replacement replaces itself again
    EXPECT_EQ(live_tasks(), 2);
}

TEST_F(SchedTest, TaskReplacedFromItsOwnRecordLeavesOneTask)
{
    uint32_t id = add(7, 0, kSchedContinue, 1, reschedule_self);
    EXPECT_EQ(tick(), Runs { 7 });
    EXPECT_EQ(live_tasks(), 1);
    // The successor's interval of 500 counts from the first tick's start, less the 56 ms of early
    // running.
    plat::clock_advance(500 - kSchedEarlyMs);
    EXPECT_EQ(tick(), Runs { 7 }); // the successor, at its own interval
    sched_remove(id);
    EXPECT_EQ(live_tasks(), 0);
}

TEST_F(SchedTest, AnswersOfCallbacksStopTheTickOrDeleteTheTask)
{
    // Task 1 is due only after 44 ms, while tasks 2 and 3 are due at once.
    add(1, 100, kSchedStop);
    add(2, 0);
    add(3, 0, kSchedDelete);
    plat::clock_advance(44);
    // Task 1 answers kSchedStop, so tasks 2 and 3 wait for the next tick even though they are due.
    EXPECT_EQ(tick(), Runs { 1 });
    EXPECT_EQ(tick(), (Runs { 2, 3 }));
    // Task 3 answered kSchedDelete, which leaves tasks 1 and 2.
    EXPECT_EQ(tick(), Runs { 2 });
    EXPECT_EQ(live_tasks(), 2);
}

TEST_F(SchedTest, TickTellsWhetherAnUnsuspendedTaskRemains)
{
    // An empty table answers false.
    EXPECT_FALSE(sched_tick(1));
    uint32_t id = add(1, 1000, kSchedContinue, 4);
    EXPECT_TRUE(sched_tick(1)); // not due and of another kind, but waiting
    EXPECT_EQ(g_runs, Runs {});
    sched_remove(id);
    EXPECT_FALSE(sched_tick(1));
    add(2, 0, kSchedDelete);
    // The only task deletes itself during the tick, so none remains.
    EXPECT_FALSE(sched_tick(1));
    EXPECT_EQ(g_runs, Runs { 2 });

    TestTask held;
    held.head.record_size = sizeof held;
    held.head.callback = record_run;
    held.head.event_mask = 1;
    held.head.suspended = 1;
    // A prebuilt record with suspended set is accepted and kept, yet it does not make the tick
    // answer true.
    EXPECT_NE(sched_add_prebuilt(&held.head), 0u);
    EXPECT_FALSE(sched_tick(1));
    EXPECT_EQ(live_tasks(), 1);
}

TEST_F(SchedTest, PrebuiltTaskKeepsItsHeadAndIsDueAtOnce)
{
    // The prebuilt task's id follows this one, since ids are counted in the order tasks are added.
    uint32_t first = add(1, 5000);
    TestTask task;
    task.tag = 7;
    task.head.record_size = sizeof task;
    task.head.callback = record_run;
    task.head.interval = 500;
    task.head.event_mask = 2;
    // The head's own interval and mask are kept, and the id is written into the caller's record as
    // well.
    EXPECT_EQ(sched_add_prebuilt(&task.head), first + 1);
    EXPECT_EQ(task.head.task_id, first + 1);
    // A tick of mask 1 does not run a task of mask 2.
    EXPECT_EQ(tick(1), Runs {});
    EXPECT_EQ(tick(2), Runs { 7 });
    // The next run is due 500 - 56 = 444 ms after this one.
    plat::clock_advance(443);
    EXPECT_EQ(tick(2), Runs {});
    plat::clock_advance(1);
    EXPECT_EQ(tick(2), Runs { 7 });

    TestTask small;
    // A record size of 20 is refused, and the call returns 0.
    small.head.record_size = 20;
    EXPECT_EQ(sched_add_prebuilt(&small.head), 0u);
}

TEST_F(SchedTest, AddRefusesRecordsTooSmallAndATableNotMade)
{
    TestTask task;
    task.head.task_id = 99;
    // A record one byte short of a head is refused, and the id field is cleared to 0 rather than
    // left at 99.
    EXPECT_EQ(sched_add(0, &task.head, sizeof(ScheduledTask) - 1, record_run, 10, 1), 0u);
    EXPECT_EQ(task.head.task_id, 0u);
    // After sched_term there is no table, so adds return 0 and a tick finds nothing.
    sched_term();
    EXPECT_EQ(add(1, 10), 0u);
    EXPECT_FALSE(sched_tick(1));
}

TEST_F(SchedTest, ReplacingAnIdThatDoesNotExistAddsTheTaskUnderIt)
{
    TestTask task;
    task.tag = 5;
    // An id that names no task adds the new task under that id.
    EXPECT_EQ(sched_add(40, &task.head, sizeof task, record_run, 0, 1), 40u);
    EXPECT_EQ(add(6, 0), 1u); // ids given by the scheduler go on from their own count
    EXPECT_EQ(tick(), (Runs { 5, 6 }));
}

struct NextCase {
    const char* name;
    uint32_t interval; // 0xFFFFFFFF: no task
    uint32_t suspended;
    // The answers of sched_ms_to_next(0) and sched_ms_to_next(1).
    uint32_t untrimmed;
    uint32_t trimmed;
    uint32_t rest = 0xFFFFFFFF; // what the task's run says it has no work for; 0xFFFFFFFF: nothing
};

// The rest length resting_run passes to sched_rest during the tick; 0xFFFFFFFF means it makes no
// call.
uint32_t g_rest = 0xFFFFFFFF;
int resting_run(ScheduledTask* task)
{
    if (g_rest != 0xFFFFFFFF)
        sched_rest(g_rest);
    return record_run(task);
}

TEST_F(SchedTest, MsToNextTellsTheIdleLoopHowLongToSleep)
{
    // The trimmed value is the untrimmed one less 2, floored at 0, so 10 gives 8 and 1 gives 0. A
    // rest's end is the exception and is never shortened, so a 40 ms rest stays 40.
    static const NextCase kCases[] = {
        { "no task", 0xFFFFFFFF, 0, 0xFFFFFFFE, 0xFFFFFFFC },
        { "due in 1 ms", 57, 0, 1, 0 },
        { "due in 10 ms", 66, 0, 10, 8 },
        { "due now", 56, 0, 0, 0 },
        // A task due at every tick that has no work for a while: its rest's end, never early.
        { "due at every tick, resting 40 ms", 1, 0, 40, 40, 40 },
        { "a rest within the interval changes nothing", 66, 0, 10, 8, 5 },
        { "a rest of 0 leaves it due", 1, 0, 0, 0, 0 },
        { "a suspended task is not waited for", 66, 1, 0xFFFFFFFE, 0xFFFFFFFC },
    };
    for (const NextCase& c : kCases) {
        SCOPED_TRACE(c.name);
        sched_init();
        if (c.interval != 0xFFFFFFFF) {
            TestTask task;
            task.head.record_size = sizeof task;
            task.head.callback = resting_run;
            task.head.interval = c.interval;
            task.head.event_mask = 1;
            task.head.suspended = c.suspended;
            sched_add_prebuilt(&task.head); // due at once: run it so its interval counts
            g_rest = c.rest;
            // g_rest is reset right after the tick, so later cases and other tests do not rest.
            sched_tick(0xFFFF);
            g_rest = 0xFFFFFFFF;
        }
        EXPECT_EQ(sched_ms_to_next(0), c.untrimmed);
        EXPECT_EQ(sched_ms_to_next(1), c.trimmed);
    }
    // The last case leaves only a suspended task, so the trimmed wait is at least the platform's
    // longest timer.
    EXPECT_GE(sched_ms_to_next(1), plat::USER_TIMER_MAXIMUM);
}

TEST_F(SchedTest, DueTaskOfAnotherKindStaysDueHoweverLongItWaits)
{
    add(1, 0, kSchedContinue, 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(tick(1), Runs {});
        // Two steps of 0x7FFFFF00 put the clock 0xFFFFFE00 ms past the due time, beyond half the
        // 32-bit range.
        plat::clock_advance(0x7FFFFF00);
    }
    EXPECT_EQ(tick(2), Runs { 1 }); // overdue by almost 2^32 ms: must not read as the future
}

TEST_F(SchedTest, NestedTickDoesNotReenterTheRunningTaskNorMoveTheTable)
{
    add(9, 0, kSchedDelete); // deleted before the nested tick: purged only after the outer one
    add(1, 0, kSchedContinue, 1, nested_tick);
    add(2, 0);
    // In the outer walk, 9 runs and is marked deleted, then 1 runs and starts the nested tick. The
    // nested tick skips 9 and the running 1 and runs 2, and the outer walk then runs 2 again. Task
    // 9 is gone by the next tick.
    EXPECT_EQ(tick(), (Runs { 9, 1, 2, 2 }));
    EXPECT_EQ(tick(), (Runs { 1, 2, 2 }));
}

// A task its visitor marks deleted (as the executor's removals do) gives its block back when
// that walk ends, not at some later one: nothing is left in the table for the program's end.
TEST_F(SchedTest, TaskAVisitorDeletesGivesItsBlockBackWhenTheWalkEnds)
{
    add(1, 0);
    add(2, 0);
    // The test expects each task to hold one block, so two deletions give back two.
    size_t blocks = plat::memory_block_count();
    sched_for_each(delete_visited, nullptr);
    EXPECT_EQ(plat::memory_block_count(), blocks - 2);
    EXPECT_EQ(live_tasks(), 0);
}

TEST_F(SchedTest, TermFromACallbackWaitsForTheWalkToEnd)
{
    add(1, 0, kSchedContinue, 1, terminate_all);
    add(2, 0);
    // Task 2 does not run once the callback has terminated the table, yet the walk returns
    // normally.
    EXPECT_EQ(tick(), Runs { 1 });
    EXPECT_EQ(live_tasks(), 0);
    EXPECT_EQ(add(3, 0), 0u);
}

plat::LResult quiet_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    // Gives only the default handling; the tests read WM_TIMER messages from the queue themselves.
    return plat::def_window_proc(window, message, wparam, lparam);
}

class SchedWakeTest : public SchedTest {
protected:
    void SetUp() override
    {
        SchedTest::SetUp();
        plat::backend_set(nullptr);
        plat::window_system_reset();
        plat::WindowClass window_class;
        window_class.proc = quiet_proc;
        window_class.class_name = "SchedWake";
        ASSERT_NE(plat::register_class(window_class), 0);
        // A top-level window that owns the wake timer.
        top = plat::create_window_ex(
            0, "SchedWake", "Top", plat::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, {}, 0, {}, nullptr);
        ASSERT_TRUE(top);
    }
    void TearDown() override
    {
        plat::window_system_reset();
        SchedTest::TearDown();
    }

    bool wake_timer_message()
    {
        plat::Msg msg;
        // Removes one WM_TIMER for the window and checks that it is the scheduler's wake timer.
        return plat::peek_message(msg, top, plat::WM_TIMER, plat::WM_TIMER, plat::PM_REMOVE)
            && msg.wparam == kSchedWakeTimerId;
    }

    plat::WindowHandle top;
};

TEST_F(SchedWakeTest, NoTaskArmsNoTimer)
{
    // With no task the wait is at least the longest timer, so no timer is set.
    EXPECT_TRUE(sched_arm_wake_timer(top, sched_ms_to_next(1)));
    EXPECT_EQ(plat::timer_ms_until_due(top), plat::INFINITE);

    uint32_t id = add(1, 556);
    EXPECT_TRUE(sched_arm_wake_timer(top, sched_ms_to_next(1)));
    // A task with interval 556 is due 500 ms after it is added; trimmed by 2, this gives 498.
    EXPECT_EQ(plat::timer_ms_until_due(top), 498u);
    plat::clock_advance(498);
    EXPECT_TRUE(wake_timer_message());

    sched_remove(id);
    sched_tick(1);
    // With the table empty again, the timer is killed rather than re-armed with an endless wait.
    EXPECT_TRUE(sched_arm_wake_timer(top, sched_ms_to_next(1)));
    EXPECT_EQ(plat::timer_ms_until_due(top), plat::INFINITE);
    EXPECT_FALSE(plat::kill_timer(top, kSchedWakeTimerId)); // killed, not armed for ever
    plat::clock_advance(100000);
    EXPECT_FALSE(wake_timer_message());
}

TEST_F(SchedWakeTest, PostedWakeArrivesAtOnce)
{
    EXPECT_TRUE(sched_post_wake(top));
    EXPECT_TRUE(wake_timer_message());
    // A handle that names no window is refused.
    EXPECT_FALSE(sched_post_wake(plat::WindowHandle { 0x7777 }));
}

} // namespace
