// The system functions the engine answers for the running piece: GoTo and its refusals, the
// timed saves of SaveRecords, the icon log's titles by range, Restart and the scroll-bar style.
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/sysfn/engine_sysfn.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/var.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace enginetest {
namespace {

constexpr const char* kPiece = R"P(kind PCRS
var Score 5
icon map "Top" {
    icon calc "Here"
    icon calc "There"
    icon calc "Third"
}
)P";

enum : int {
    kInitialize = 69,
    kGoTo = 90,
    kSaveRecords = 98,
    kIconLogTitle = 115,
    kRestart = 56,
    kGetMovieInstance = 179,
    kOldStyleScrollBars = 194,
};

class EngineFunctionsTest : public CalcEngineTest {
protected:
    void SetUp() override
    {
        CalcEngineTest::SetUp();
        engine_bind_system_functions();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        exec_set_current(piece_icon("Here"), kStateEnter);
    }
    // The call from "Here": its result as text and the stop code the run is left with.
    std::string call(int index, std::vector<int32_t> numbers, int* stop = nullptr)
    {
        std::vector<ScriptValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            val_set_integer(numbers[i], args[i]);
        ScriptValue result;
        val_init(result);
        eval_set_error(0);
        (void)sysfn_invoke(
            piece_icon("Here"), kSysFnFirstId + index, int(args.size()), args.data(), result);
        if (stop)
            *stop = eval_error();
        eval_set_error(0);
        std::string text;
        if (val_type(result) == kValString) {
            text = var_lock_value_data(result);
            var_unlock_value_data(result);
        } else {
            text = std::to_string(val_integer(result));
        }
        val_free(result);
        return text;
    }
    int32_t node(const char* title) const { return int32_t(piece_icon(title)); }
};

// The current icon, the untitled nodes and missing icons are no target: the calculation goes
// on. A jump stops it; a second jump leaves the first pending and stops too.
TEST_F(EngineFunctionsTest, GoToDefersOneJumpAndStops)
{
    const IconId top = piece_icon("Top");
    struct Row {
        int32_t target;
        int stop;
        int pending;
    };
    const Row rows[] = {
        { node("Here"), 0, 0 },
        { int32_t(top), 0, 0 }, // node 1
        { int32_t(top | 0x7000), 0, 0 }, // no such icon
        { node("There"), kEvalStopped, 1 },
        { node("Third"), kEvalStopped, 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target);
        int stop = 0;
        EXPECT_EQ(call(kGoTo, { row.target }, &stop), "0");
        EXPECT_EQ(stop, row.stop);
        EXPECT_EQ(exec_deferred_pending(), row.pending);
    }
    (void)exec_step(); // the kernel takes the pending jump: the first one stayed
    EXPECT_EQ(exec_context().icon, piece_icon("There"));
}

TEST_F(EngineFunctionsTest, SaveRecordsEveryNMinutesOrOnceCancellingThePeriod)
{
    call(kSaveRecords, { 5 });
    EXPECT_TRUE(task_exists(kTaskSaveRecords, 1, 0));
    EXPECT_EQ(task_interval(kTaskSaveRecords, 1, 0), 5u * 60000u);
    call(kSaveRecords, {});
    EXPECT_FALSE(task_exists(kTaskSaveRecords, 1, 0));
    EXPECT_TRUE(task_exists(kTaskSaveRecords, 0, 0));
}

// Entry 0 is the latest. Ends outside the log come back to it unless both lie on one side.
TEST_F(EngineFunctionsTest, IconLogTitlesByRange)
{
    exec_set_icon_log_size(3);
    for (const char* title : { "Here", "There", "Third" })
        exec_log_icon(piece_icon(title));
    struct Row {
        std::vector<int32_t> ends;
        const char* titles;
    };
    const Row rows[] = {
        { {}, "Third" },
        { { 1 }, "There" },
        { { 0, 2 }, "Third\rThere\rHere" },
        { { 2, 0 }, "Here\rThere\rThird" },
        { { -1, 1 }, "Third\rThere" },
        { { -3, -1 }, "" },
        { { 5, 9 }, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.titles);
        EXPECT_EQ(call(kIconLogTitle, row.ends), row.titles);
    }
}

// Restart stops the calculation and leaves the restart to the kernel; OldStyleScrollBars turns
// the old style on and answers 1; without movie players GetMovieInstance answers 0.
TEST_F(EngineFunctionsTest, RestartScrollBarsAndMovies)
{
    exec_set_current(piece_icon("Third"), kStateEnter);
    int stop = 0;
    EXPECT_EQ(call(kRestart, {}, &stop), "0");
    EXPECT_EQ(stop, kEvalStopped);
    EXPECT_EQ(exec_deferred_pending(), 1);
    (void)exec_step();
    EXPECT_EQ(exec_context().icon, (piece_icon("Here") & 0xFFFF0000u) | 1)
        << "back at the file's first node";

    static int s_style = -1;
    const ExecScrollBarHooks saved = hook_table<ExecScrollBarHooks>();
    static constexpr ExecScrollBarHooks kRecord { .sbar_set_old_style
        = [](int on) { s_style = on; } };
    hook_install(&kRecord);
    EXPECT_EQ(call(kOldStyleScrollBars, {}), "1");
    EXPECT_EQ(s_style, 1);
    hook_install(&saved);
    EXPECT_EQ(call(kGetMovieInstance, { node("Here") }), "0");
}

// With a reference the one variable goes back to its initial value; without, every variable.
TEST_F(EngineFunctionsTest, InitializeWithAndWithoutReferences)
{
    auto set_score = [&](int32_t n) {
        ScriptValue v;
        val_set_integer(n, v);
        (void)var_set(piece_icon("Here"), 1, 0, &v);
    };
    auto score = [&] {
        ScriptValue v;
        val_init(v);
        (void)var_get(piece_icon("Here"), 1, 0, v);
        return val_integer(v);
    };
    set_score(9);
    ScriptValue reference;
    val_set_reference(1, 0, 0, reference);
    ScriptValue result;
    val_init(result);
    (void)sysfn_invoke(piece_icon("Here"), kSysFnFirstId + kInitialize, 1, &reference, result);
    EXPECT_EQ(score(), 5);
    set_score(9);
    EXPECT_EQ(call(kInitialize, {}), "0");
    EXPECT_EQ(score(), 5);
}

} // namespace
} // namespace enginetest
