// The inactivity time-out on the virtual clock: it counts down while the presentation exists,
// fires once into its target (a return target as a perpetual call), restarts on input, is off
// at a limit of 0, and keeps its 16-byte state with the learner's records.
#include "platform/kernel/clock.h"
#include "runtime/base/errcode.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/kernel/timeout.h"
#include "runtime/engine/records/icon_state.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace enginetest {
namespace {

constexpr const char* kTimeOutPiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon wait "Stay"
    icon calc "Away"
    icon interaction "Ask" {
        icon calc "Back" response key {
            perpetual
            branch return
        }
    }
}
)";

class TimeOutTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        provider_install<PresentationHooks>(&presentation);
        ASSERT_EQ(open_piece_file(kTimeOutPiece), 0);
        exec_set_current(piece_icon("Stay"), kStateWaiting);
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        plat::clock_use_real();
    }
    PresentationWindow presentation { plat::WindowHandle(1) };
};

TEST_F(TimeOutTest, ItCountsDownAndFiresOnceIntoItsTarget)
{
    EXPECT_EQ(exec_timeout_remaining(), 0.0); // off
    exec_timeout_set_limit(2);
    EXPECT_FALSE(exec_timeout_running()); // no target yet
    exec_timeout_set_target(piece_icon("Away"));
    EXPECT_TRUE(exec_timeout_running());
    plat::clock_advance(500);
    EXPECT_DOUBLE_EQ(exec_timeout_remaining(), 1.5);
    exec_timeout_restart(); // input
    EXPECT_DOUBLE_EQ(exec_timeout_remaining(), 2.0);
    EXPECT_EQ(exec_timeout_task(), 1); // the first run after a start does nothing
    EXPECT_EQ(where(), "Stay 2");
    plat::clock_advance(2000);
    EXPECT_EQ(exec_timeout_task(), 0);
    exec_run_actions();
    EXPECT_EQ(where().rfind("Away ", 0), 0u) << where();
    EXPECT_FALSE(exec_timeout_running());
    EXPECT_EQ(exec_timeout_target(), 0u);
    EXPECT_EQ(exec_timeout_remaining(), 0.0);
    EXPECT_EQ(exec_timeout_limit(), 0.0); // it must be set again to fire again
}

TEST_F(TimeOutTest, AReturnTargetIsCalledAndALimitOfZeroStopsIt)
{
    exec_timeout_set_target(piece_icon("Back"));
    exec_timeout_set_limit(1);
    ASSERT_TRUE(exec_timeout_running());
    EXPECT_EQ(exec_timeout_task(), 1);
    EXPECT_EQ(exec_timeout_task(), 0);
    PerpetualCallFrame frame;
    ASSERT_EQ(exec_frame(1, &frame), 1);
    EXPECT_EQ(frame.response, piece_icon("Back"));

    exec_timeout_set_target(piece_icon("Away"));
    exec_timeout_set_limit(5);
    ASSERT_TRUE(exec_timeout_running());
    exec_timeout_set_limit(0);
    EXPECT_FALSE(exec_timeout_running());
    EXPECT_EQ(exec_timeout_remaining(), 0.0);
    exec_timeout_set_limit(-3); // less than nothing is off as well
    EXPECT_EQ(exec_timeout_limit(), 0.0);
}

// The firing is reported to course management when the piece has its switch on.
TEST_F(TimeOutTest, TheFiringIsReportedWithCourseManagement)
{
    static int reports;
    struct Reports final : CourseHooks {
        void cmi_timed_out() override { reports++; }
    };
    static Reports counted;
    provider_install<CourseHooks>(&counted);
    for (bool on : { false, true }) {
        SCOPED_TRACE(on);
        std::string piece = kTimeOutPiece;
        if (on)
            piece.insert(piece.find("    icon wait"), "    course-management time-out\n");
        piece_close(0);
        ASSERT_EQ(open_piece_file(piece), 0);
        exec_set_current(piece_icon("Stay"), kStateWaiting);
        reports = 0;
        exec_timeout_set_target(piece_icon("Away"));
        exec_timeout_set_limit(1);
        EXPECT_EQ(exec_timeout_task(), 1);
        plat::clock_advance(1000);
        EXPECT_EQ(exec_timeout_task(), 0);
        EXPECT_EQ(reports, on ? 1 : 0);
    }
    provider_install<CourseHooks>(nullptr);
}

// Without the presentation window nothing runs; the idle pass starts it once there is one.
TEST_F(TimeOutTest, ItRunsOnlyWithThePresentation)
{
    provider_install<PresentationHooks>(nullptr);
    exec_timeout_set_target(piece_icon("Away"));
    exec_timeout_set_limit(1);
    EXPECT_FALSE(exec_timeout_running());
    provider_install<PresentationHooks>(&presentation);
    exec_timeout_start_if_due();
    EXPECT_TRUE(exec_timeout_running());
}

TEST_F(TimeOutTest, TheStateIsKeptAndARestoredTargetIsChecked)
{
    exec_timeout_set_target(piece_icon("Away"));
    exec_timeout_set_limit(3);
    close_piece();
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(exec_timeout_target(), piece_icon("Away"));
    EXPECT_DOUBLE_EQ(exec_timeout_limit(), 3.0);

    ModuleMessage message;
    uint8_t state[kTimeOutSavedSize] = {};
    message.message = kModRestore;
    message.size = 15;
    message.state = state;
    EXPECT_EQ(exec_timeout_module(&message), kErrStateSize);
    // A target that is no icon of the piece never fires.
    state[0] = 0xFF;
    state[1] = 0x7F;
    state[4] = 100; // 100 ms
    state[8] = 1; // running
    message.size = kTimeOutSavedSize;
    ASSERT_EQ(exec_timeout_module(&message), 0);
    exec_set_current(piece_icon("Stay"), kStateWaiting);
    EXPECT_EQ(exec_timeout_task(), 1); // the restored count starts again
    plat::clock_advance(200);
    EXPECT_EQ(exec_timeout_task(), 0);
    EXPECT_EQ(where(), "Stay 2");
    EXPECT_EQ(exec_timeout_target(), 0u);
}

// The start of a running time-out is not kept: the learner's return counts as the last input,
// and the whole limit is theirs again.
TEST_F(TimeOutTest, ALearnerWhoComesBackHasTheWholeLimit)
{
    exec_timeout_set_target(piece_icon("Away"));
    exec_timeout_set_limit(3);
    EXPECT_EQ(exec_timeout_task(), 1);
    plat::clock_advance(1000);
    close_piece();
    plat::clock_advance(60000); // away
    ASSERT_EQ(reopen(), 0);
    exec_set_current(piece_icon("Stay"), kStateWaiting);
    ASSERT_TRUE(exec_timeout_running());
    EXPECT_DOUBLE_EQ(exec_timeout_remaining(), 3.0);
    EXPECT_EQ(exec_timeout_task(), 1); // the restored task's first run, due at once
    EXPECT_EQ(where(), "Stay 2");
    plat::clock_advance(3000);
    EXPECT_EQ(exec_timeout_task(), 0);
    exec_run_actions();
    EXPECT_EQ(where().rfind("Away ", 0), 0u) << where();
}

} // namespace
} // namespace enginetest
