/*
 * Checks the message queue's order and filters: sent messages before posted ones, then input, then
 * paint, then timers, with WM_QUIT only after the posted messages are gone. QueueTest makes one
 * top-level window labelled W and pumps away its creation paint, so each test starts from an empty
 * queue. drain then takes and dispatches messages with peek_message until none remain, recording
 * each as its label and message name. Other tests cover time stamps on the virtual and real
 * clocks, failed posts, timer procedures, broadcast, and destroyed windows.
 */
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

class QueueTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = make_top("W");
        pump(); // creation's own paint
        // Empties what the procedure saw during creation, so seen holds only the test's own
        // messages.
        take_seen();
    }

    // What get_message hands out, until the queue would block.
    std::vector<std::string> drain()
    {
        std::vector<std::string> got;
        Msg msg;
        // PM_REMOVE takes each message off the queue; anything queued by dispatching it is drained
        // by the same loop.
        while (peek_message(msg, PM_REMOVE)) {
            got.push_back(label(msg.hwnd) + " " + message_name(msg.message));
            dispatch_message(msg);
        }
        return got;
    }

    WindowHandle window;
};

// Written by remember_answer when the sent message's result comes back, so the test can read the
// value the procedure answered.
static LResult g_outside_answer = 0;
static void remember_answer(LResult result, void*) { g_outside_answer = result; }

TEST_F(QueueTest, SentFirstThenPostedThenInputThenPaintThenTimer)
{
    // Advancing 20 ms makes the 10 ms timer due before anything else is queued, yet it is still
    // handed out last.
    set_timer(window, 1, 10, nullptr);
    clock_advance(20);
    invalidate_rect(window, nullptr, false);
    input_key(VK_F5, true);
    post_message(window, WM_USER, 0, 0);
    Msg outside;
    outside.hwnd = window;
    outside.message = WM_USER + 1;
    answer = [](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        return message == WM_USER + 1 ? std::optional<LResult>(42) : std::nullopt;
    };
    // Hands in a message sent from outside; the answer hook returns 42 for WM_USER+1, and
    // remember_answer receives that result.
    message_receive_sent(outside, remember_answer, nullptr);

    std::vector<std::string> got = drain();
    EXPECT_EQ(got,
        (std::vector<std::string> { "W WM_USER", "W WM_KEYDOWN", "W WM_PAINT", "W WM_TIMER" }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "W WM_USER+1"); // delivered before the first message was handed out
    EXPECT_EQ(g_outside_answer, 42);
}

TEST_F(QueueTest, QuitWaitsForPostedMessagesAndEndsGetMessage)
{
    post_message(window, WM_USER, 0, 0);
    // The quit code 7 comes back as the WM_QUIT message's wparam.
    post_quit_message(7);
    post_message(window, WM_USER + 1, 0, 0);
    Msg msg;
    ASSERT_EQ(get_message(msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WM_USER));
    ASSERT_EQ(get_message(msg), 1);
    EXPECT_EQ(msg.message, uint32_t(WM_USER + 1));
    // The 0 for WM_QUIT comes only after both posted messages, including the one posted after the
    // quit.
    ASSERT_EQ(get_message(msg), 0);
    EXPECT_EQ(msg.message, uint32_t(WM_QUIT));
    EXPECT_EQ(msg.wparam, 7u);
    // Nothing queued, no timer, no backend: nothing can ever arrive, so get fails at once
    // instead of blocking or spinning.
    EXPECT_EQ(get_message(msg), -1);
}

TEST_F(QueueTest, PaintComesOnlyWhenNothingElseWaitsAndStaysUntilValidated)
{
    invalidate_rect(window, nullptr, false);
    post_message(window, WM_USER, 0, 0);
    Msg msg;
    // WM_PAINT comes only when nothing else waits, so WM_USER is seen first even though
    // invalidate_rect ran before it.
    ASSERT_TRUE(peek_message(msg, PM_NOREMOVE));
    EXPECT_EQ(msg.message, uint32_t(WM_USER));
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, uint32_t(WM_PAINT));
    ASSERT_TRUE(peek_message(msg, PM_REMOVE)); // still invalid: WM_PAINT again
    EXPECT_EQ(msg.message, uint32_t(WM_PAINT));
    dispatch_message(msg); // default processing validates
    EXPECT_FALSE(peek_message(msg, PM_REMOVE));
}

TEST_F(QueueTest, PaintIgnoredByTheProcedureDoesNotComeBackForEver)
{
    // The procedure answers WM_PAINT with 0 without validating, and drain must still see it only
    // once.
    answer = [](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        return message == WM_PAINT ? std::optional<LResult>(0) : std::nullopt;
    };
    invalidate_rect(window, nullptr, true);
    EXPECT_EQ(drain(), std::vector<std::string> { "W WM_PAINT" });
}

TEST_F(QueueTest, FiltersByWindowAndRange)
{
    WindowHandle other = make_top("X");
    pump();
    post_message(window, WM_USER, 0, 0);
    post_message(other, WM_USER + 1, 0, 0);
    // An empty window handle posts a thread message with no window.
    post_message({}, WM_APP, 0, 0);
    struct FilterCase {
        const char* name;
        WindowHandle filter;
        uint32_t first;
        uint32_t last;
        uint32_t expected; // 0: nothing
    };
    // first and last both 0 mean no range filter; a window filter matches only that window's
    // messages, while {} matches any message, thread messages included.
    const FilterCase cases[] = {
        { "any", {}, 0, 0, WM_USER },
        { "one window", other, 0, 0, WM_USER + 1 },
        { "range only", {}, WM_USER + 1, WM_APP, WM_USER + 1 },
        { "thread message by range", {}, WM_APP, WM_APP, WM_APP },
        { "window and range that do not meet", window, WM_USER + 1, WM_USER + 1, 0 },
        { "range without messages", {}, WM_MOUSEFIRST, WM_MOUSELAST, 0 },
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Msg msg;
        bool found = peek_message(msg, c.filter, c.first, c.last, PM_NOREMOVE);
        EXPECT_EQ(found ? msg.message : 0u, c.expected);
    }
    EXPECT_EQ(drain().size(), 3u); // no-remove peeks left everything in place
}

TEST_F(QueueTest, TakingFromTheMiddleKeepsTheOthersInOrder)
{
    for (uint32_t i = 0; i < 4; i++)
        post_message(window, WM_USER + i, 0, 0);
    Msg msg;
    // Removing WM_USER+2 with a one-message range must leave the others in order, so they come out
    // as 0, 1, 3.
    ASSERT_TRUE(peek_message(msg, {}, WM_USER + 2, WM_USER + 2, PM_REMOVE));
    std::vector<uint32_t> rest;
    while (peek_message(msg, {}, WM_USER, WM_USER + 3, PM_REMOVE))
        rest.push_back(msg.message - WM_USER);
    EXPECT_EQ(rest, (std::vector<uint32_t> { 0, 1, 3 }));
}

TEST_F(QueueTest, StampsFollowTheTickOnBothClocks)
{
    clock_advance(250);
    post_message(window, WM_USER, 0, 0);
    Msg msg;
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.time, get_tick_count()); // the virtual clock, exactly
    clock_use_real();
    post_message(window, WM_USER, 0, 0);
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    uint32_t after = get_tick_count();
    // The stamp may lag the tick by the kernel's tick, never lead it.
    EXPECT_LE(int32_t(after - msg.time), 1000);
    EXPECT_GE(int32_t(after - msg.time), 0);
}

TEST_F(QueueTest, PostingFailsForMissingWindowsAndAFullQueue)
{
    WindowHandle gone = make_top("Gone");
    destroy_window(gone);
    EXPECT_FALSE(post_message(gone, WM_USER, 0, 0));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_WINDOW_HANDLE);
    // kPostedMessageLimit posts fill the queue; the next one fails with ERROR_NOT_ENOUGH_QUOTA.
    for (uint32_t i = 0; i < kPostedMessageLimit; i++)
        ASSERT_TRUE(post_message(window, WM_USER, i, 0));
    EXPECT_FALSE(post_message(window, WM_USER, 0, 0));
    EXPECT_EQ(get_last_error(), ERROR_NOT_ENOUGH_QUOTA);
}

TEST_F(QueueTest, GetMessageWithAMissingWindowFilterFails)
{
    Msg msg;
    // The handle names no window created here, so the filter makes get_message fail at once with
    // -1.
    EXPECT_EQ(get_message(msg, WindowHandle(0x12345), 0, 0), -1);
}

static int g_timer_calls = 0;
static void count_timer(WindowHandle, uint32_t, uintptr_t, uint32_t) { g_timer_calls++; }

TEST_F(QueueTest, DispatchCallsATimerProcedureInsteadOfTheWindow)
{
    g_timer_calls = 0;
    // With a timer procedure given, dispatch_message calls count_timer instead of the window
    // procedure, so seen stays empty.
    set_timer(window, 3, 50, count_timer);
    Msg msg;
    ASSERT_EQ(get_message(msg), 1);
    ASSERT_EQ(msg.message, uint32_t(WM_TIMER));
    dispatch_message(msg);
    EXPECT_EQ(g_timer_calls, 1);
    EXPECT_TRUE(seen.empty());
}

TEST_F(QueueTest, BroadcastReachesTopLevelWindowsOnly)
{
    WindowHandle other = make_top("X");
    make_child("C", other, Rect { 0, 0, 10, 10 });
    pump();
    take_seen();
    // HWND_BROADCAST reaches W and X but not the child C; sorting removes any dependence on window
    // order.
    send_message(HWND_BROADCAST, WM_USER, 0, 0);
    std::vector<std::string> got = take_seen();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string> { "W WM_USER", "X WM_USER" }));
    post_message(HWND_BROADCAST, WM_APP, 0, 0);
    EXPECT_EQ(drain().size(), 2u);
}

TEST_F(QueueTest, MessagesForADestroyedWindowAreDroppedAtDispatch)
{
    WindowHandle doomed = make_top("D");
    pump();
    post_message(doomed, WM_USER, 0, 0);
    destroy_window(doomed);
    take_seen();
    Msg msg;
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    // The posted message is still in the queue after the destroy, but dispatch returns 0 and calls
    // no procedure.
    EXPECT_EQ(dispatch_message(msg), 0);
    EXPECT_TRUE(take_seen().empty());
}

TEST_F(QueueTest, SendToAMissingWindowAnswersZero)
{
    // Sending to a handle that names no window answers 0 and sets ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(send_message(WindowHandle(0x777777), WM_USER, 0, 0), 0);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_WINDOW_HANDLE);
}

} // namespace
