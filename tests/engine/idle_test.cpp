// The idle loop over the program's own message loop on the virtual clock: an engine with
// nothing to do sleeps in get_message, and a due task wakes it once through timer 2.
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "tests/engine/loop_fixture.h"

namespace enginetest {
namespace {

using IdleLoopTest = MessageLoopTest;

TEST_F(IdleLoopTest, EndedPieceRunsNoPassUntilAMessageComes)
{
    ASSERT_EQ(open_piece_file(kWalkPiece), 0);
    EXPECT_EQ(app_run_message_loop(), 0);
    EXPECT_TRUE(exec_piece_ended());
    // The walk's passes, each step one, then the idle one; nothing in ten minutes.
    EXPECT_LE(g_loop.passes_at_end, 20u);
    EXPECT_EQ(exec_idle_pass_count(), g_loop.passes_at_end); // the quit waits after the end timer
    EXPECT_EQ(g_loop.wakes.size(), 1u); // the piece's start; none armed after
    EXPECT_GE(plat::get_tick_count() - g_loop.start, kTenMinutes);
}

int g_task_runs = 0;
int note_run(ScheduledTask*)
{
    g_task_runs++;
    return kSchedDelete;
}

TEST_F(IdleLoopTest, TaskDueIn500MsArmsTimer2For498MsAndWakesOnce)
{
    g_task_runs = 0;
    ScheduledTask task;
    // Due 500 ms from now: tasks run their early margin before the interval has passed.
    ASSERT_NE(sched_add(0, &task, sizeof task, note_run, 500 + kSchedEarlyMs, 0xFFFF), 0u);
    plat::post_message(g_loop.window, plat::WM_NULL, 0, 0);
    EXPECT_EQ(app_run_message_loop(), 0);
    EXPECT_EQ(g_task_runs, 1);
    EXPECT_EQ(g_loop.wakes, (std::vector<uint32_t> { 498 }));
    // Woken once: the pass that found the task due, then nothing more until the end.
    EXPECT_EQ(exec_idle_pass_count(), g_loop.passes_at_end);
}

// A task due at every pass (an interval below the early margin) that has nothing to do for a
// while says so: the loop sleeps till then instead of running a pass every millisecond, and the
// task still runs when its time comes. Without work for 100 ms, ten runs in a second of ten
// passes; a rest of 0 keeps the loop awake as before.
std::vector<uint32_t> g_runs;
uint32_t g_rest = 0;
int resting_run(ScheduledTask*)
{
    g_runs.push_back(plat::get_tick_count() - g_loop.start);
    if (g_runs.back() >= 1000)
        return kSchedDelete;
    sched_rest(g_rest);
    return kSchedContinue;
}

TEST_F(IdleLoopTest, ATaskThatRestsLetsTheLoopSleepTillItsNextWork)
{
    struct Case {
        uint32_t rest;
        uint64_t most_passes;
        uint64_t least_passes;
    };
    const Case kCases[] = { { 100, 15, 10 }, { 0, 1100, 900 } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.rest);
        g_runs.clear();
        g_rest = c.rest;
        uint64_t passes = exec_idle_pass_count();
        g_loop.start = plat::get_tick_count();
        ScheduledTask task;
        ASSERT_NE(sched_add(0, &task, sizeof task, resting_run, 1, 0xFFFF), 0u);
        plat::WindowHandle window = g_loop.window;
        plat::post_message(window, plat::WM_NULL, 0, 0);
        plat::set_timer(window, kEndTimer, 1500, nullptr);
        EXPECT_EQ(app_run_message_loop(), 0);
        passes = exec_idle_pass_count() - passes;
        EXPECT_LE(passes, c.most_passes);
        EXPECT_GE(passes, c.least_passes);
        ASSERT_GE(g_runs.size(), 2u);
        EXPECT_GE(g_runs.back(), 1000u);
        // The loop's look for a message before a pass lets 1 ms pass.
        if (c.rest) {
            for (size_t i = 1; i < g_runs.size(); i++) {
                EXPECT_GE(g_runs[i] - g_runs[i - 1], c.rest) << i;
                EXPECT_LE(g_runs[i] - g_runs[i - 1], c.rest + 2) << i;
            }
        }
    }
}

// A plug-in event queued while the loop sleeps wakes it once: one WM_TIMER until the next pass.
TEST_F(IdleLoopTest, WakeIsPostedOncePerIdlePeriod)
{
    ASSERT_EQ(exec_idle_pass(kAllTaskKinds), 1);
    exec_wake_idle();
    exec_wake_idle();
    int timers = 0;
    plat::Msg msg;
    while (plat::peek_message(msg, plat::PM_REMOVE))
        timers += msg.message == plat::WM_TIMER && msg.wparam == kSchedWakeTimerId;
    EXPECT_EQ(timers, 1);
}

bool g_seen_inside = false;
int note_inside(ScheduledTask*)
{
    g_seen_inside = exec_in_idle_pass();
    return kSchedDelete;
}

// What a task or a transition does happens inside the pass; the loop's looks between passes
// are outside it.
TEST_F(IdleLoopTest, TasksRunInsideThePassAndTheLoopLooksOutsideIt)
{
    g_seen_inside = false;
    ScheduledTask task;
    ASSERT_NE(sched_add(0, &task, sizeof task, note_inside, 1, 0xFFFF), 0u);
    EXPECT_FALSE(exec_in_idle_pass());
    (void)exec_idle_pass(kAllTaskKinds);
    EXPECT_TRUE(g_seen_inside);
    EXPECT_FALSE(exec_in_idle_pass());
}

// A Conditional response tested by its task whose condition does not hold: the program sleeps
// between its tests (50 a second) instead of testing it at every millisecond, and the task stays.
TEST_F(IdleLoopTest, APolledConditionLetsTheLoopSleepBetweenItsTests)
{
    ASSERT_EQ(open_piece_file(R"P(kind PCRS
var flag 0
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Quiz" {
        icon calc "Late" response condition {
            condition "flag = 1" auto 1
            branch exit
        }
    }
}
)P"),
        0);
    plat::kill_timer(g_loop.window, kEndTimer);
    plat::set_timer(g_loop.window, kEndTimer, 2000, nullptr);
    EXPECT_EQ(app_run_message_loop(), 0);
    EXPECT_LE(g_loop.passes_at_end, 110u);
    EXPECT_GE(g_loop.passes_at_end, 90u);
    EXPECT_TRUE(task_exists(kTaskConditional, piece_icon("Late"), 0));
}

} // namespace
} // namespace enginetest
