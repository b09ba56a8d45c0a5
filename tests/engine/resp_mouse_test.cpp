// The mouse road with the real kernel and response kinds: press-move-release sequences against
// a waiting Wait icon and a waiting interaction, and what each ends or takes.
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/input.h"
#include "platform/window/window.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/sched.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/ui/presentation/cursor.h"
#include "runtime/ui/windows/win_util.h"
#include "tests/engine/engine_fixture.h"
#include "tests/icons/mouse_steps.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace enginetest {
namespace {

// Hold is a waiting Wait icon. Q holds three hot-spot responses: Spot covers 0..100, Lit covers
// 200..300 and is the one the tests below treat as highlighted, and Enter covers 400..500 and is
// marked in-area. The steps in each row aim at these squares, so moving an area means changing the
// step coordinates that go with it.
constexpr const char* kMousePiece = R"P(kind PCRS
icon map "Top" {
    icon wait "Hold" {
        attr 0x2000780 1
    }
    icon interaction "Q" {
        icon calc "Spot" response hot-spot {
            area 0 0 100 100
        }
        icon calc "Lit" response hot-spot {
            area 200 200 300 300
            attr 0x10B0640 1
        }
        icon calc "Enter" response hot-spot {
            area 400 0 500 100
            in-area
        }
    }
}
)P";

class RespMouseTest : public EngineTest {
protected:
    // The mouse variables are bound only after the system-variable table is built. The piece opens
    // last, once the mouse and cursor state have been reset.
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(5000, 0); // the highlighted release waits on it
        resp_cursor_install();
        resp_mouse_reset();
        sysvar_build_table();
        resp_mouse_bind_system_variables();
        ASSERT_EQ(open_piece_file(kMousePiece), 0);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_mouse_reset();
        resp_cursor_reset();
        plat::clock_reset();
        EngineTest::TearDown();
        // The system-variable table is dropped only after the engine fixture has torn down.
        sysvar_reset_table();
    }
    IconId icon(const char* title) const { return piece_icon(title); }
    // Gives the executing icon's title, with " waiting" added while its state is waiting. So
    // "Hold" alone means the wait ended, and a response's title means the kernel moved on to that
    // response.
    std::string current() const
    {
        // One byte more than the longest title, for the terminator.
        char text[kTitleKeyBytes + 1];
        node_title(exec_context().icon, text, sizeof text);
        return std::string(text) + (exec_context().state == kStateWaiting ? " waiting" : "");
    }
};

// Steps are "d" press, "m" move and "u" release, each at x,y. Moving to 503,504 is 3 and 4 px from
// the press and still counts as a click. Moving to 504,504 is 4 and 4 px and counts as a drag-off,
// so the wait holds.
TEST_F(RespMouseTest, PressMoveReleaseSequences)
{
    struct Row {
        const char* name;
        const char* waiting;
        const char* steps;
        const char* after;
    };
    static const Row rows[] = {
        { "a click within 5 px ends a wait", "Hold", "d500,500 m503,504 u503,504", "Hold" },
        { "beyond 5 px it is a drag-off", "Hold", "d500,500 m504,504 m500,500 u500,500",
            "Hold waiting" },
        { "a press on nothing is no click until released", "Hold", "d500,500", "Hold waiting" },
        { "a hot spot is taken at the press", "Q", "d50,50", "Spot" },
        { "outside every area nothing is taken", "Q", "d150,150 u150,150", "Q waiting" },
        { "a highlighted spot waits for the release", "Q", "d250,250", "Q waiting" },
        { "released inside after leaving and coming back", "Q",
            "d250,250 m400,400 m260,260 u260,260", "Lit" },
        { "released outside takes nothing", "Q", "d250,250 u400,400", "Q waiting" },
        { "a move with no button held reaches the cursor areas", "Q", "m450,50", "Enter" },
        { "but not while a button is held", "Q", "d150,150 m450,50", "Q waiting" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a reset mouse and empty cursor areas. Without this, a press left
        // unreleased by a row such as "d500,500" would carry into the next one.
        resp_mouse_reset();
        resp_cursor_clear();
        exec_set_current(icon(row.waiting), kStateWaiting);
        // Activating Q gives its hot spots their areas for this row. Deactivating them after the
        // row lets the next row activate them fresh.
        if (std::string(row.waiting) == "Q")
            resp_broadcast_message(icon("Q"), kRmActivate);
        play_mouse(row.steps);
        EXPECT_EQ(current(), row.after);
        if (std::string(row.waiting) == "Q")
            resp_broadcast_message(icon("Q"), kRmDeactivate);
    }
}

// The highlighted spot is taken no sooner than 150 ms after the press, however quick the release.
TEST_F(RespMouseTest, AHighlightedSpotIsHeldAtLeast150Ms)
{
    exec_set_current(icon("Q"), kStateWaiting);
    resp_broadcast_message(icon("Q"), kRmActivate);
    // Press on Lit, read back the press tick, then release only 40 ms later. The release itself
    // must hold on the virtual clock until 150 ms after the press have passed.
    resp_mouse_down(250, 250, 0);
    uint32_t pressed = 0;
    (void)resp_get_click_info(nullptr, nullptr, &pressed, nullptr);
    plat::clock_wait(40);
    resp_mouse_up(250, 250);
    EXPECT_EQ(current(), "Lit");
    EXPECT_GE(plat::get_tick_count() - pressed, 150u);
}

// A move shows the default cursor again when it is the one in effect: something that changed the
// pointer's shape meanwhile does not keep it.
TEST_F(RespMouseTest, AMoveShowsTheDefaultCursorAgain)
{
    curs_init();
    exec_set_current(icon("Hold"), kStateWaiting);
    // Both moves land at 600 and beyond, outside every area, so the default cursor is the one in
    // effect. The empty handle set between them stands for some other change of shape.
    resp_mouse_move(600, 600);
    plat::CursorHandle standard = plat::get_cursor();
    ASSERT_TRUE(standard);
    plat::set_cursor({});
    resp_mouse_move(601, 600);
    EXPECT_EQ(plat::get_cursor(), standard);
    curs_term();
}

// Kept global because the task function is a lambda without captures.
int g_task_runs = 0;

// Executor tasks wait while a highlighted press is held and run again after its release.
TEST_F(RespMouseTest, ExecutorTasksWaitWhileAHighlightedPressIsHeld)
{
    task_set_function(kTaskVideo, [](uint32_t, uint32_t) {
        g_task_runs++;
        return 1;
    });
    // Adding the task returns 1, and its interval of 1 makes it due after each 5 ms wait below.
    ASSERT_EQ(task_add(kTaskVideo, 7, 0, 1), 1);
    exec_set_current(icon("Q"), kStateWaiting);
    resp_broadcast_message(icon("Q"), kRmActivate);
    std::vector<int> runs;
    // The expected runs are {1,0,0,1}. The free move lets the task run, the press on Lit and the
    // move off it hold the task back, and the release lets it run again.
    for (const char* step : { "m1,1", "d250,250", "m400,400", "u400,400" }) {
        g_task_runs = 0;
        play_mouse(step);
        plat::clock_wait(5);
        (void)sched_tick(0xFFFF);
        runs.push_back(g_task_runs);
    }
    EXPECT_EQ(runs, (std::vector<int> { 1, 0, 0, 1 }));
    // The task is removed and its function cleared, so later tests never call this counter.
    task_remove(kTaskVideo, 7, 0);
    task_set_function(kTaskVideo, nullptr);
}

// Reads system variable number index for the given context. A value that is not a string comes
// back as "type N", so a mismatch shows the type it had.
std::string text_var(IconId context, int index)
{
    ScriptValue out;
    val_init(out);
    (void)var_get(context, VariableId(kSysVarFirstId + index), 0, out);
    if (val_type(out) != kValString)
        return "type " + std::to_string(val_type(out));
    // The text is copied into the string before the data is unlocked.
    std::string text = var_lock_value_data(out);
    var_unlock_value_data(out);
    return text;
}

// A clicked object's title stays in LastObjectClicked; the next press empties ObjectClicked.
TEST_F(RespMouseTest, APressForgetsTheObjectClickedButNotTheLastOne)
{
    exec_set_current(icon("Hold"), kStateWaiting);
    resp_set_object_clicked(icon("Spot"));
    EXPECT_EQ(text_var(icon("Top"), kSvObjectClicked), "Spot");
    EXPECT_EQ(text_var(icon("Top"), kSvLastObjectClicked), "Spot");
    // The press lands at 600,600, outside every hot spot.
    resp_mouse_down(600, 600, 0);
    EXPECT_EQ(text_var(icon("Top"), kSvObjectClicked), "");
    EXPECT_EQ(text_var(icon("Top"), kSvLastObjectClicked), "Spot");
}

double number_var(int index)
{
    ScriptValue out;
    val_init(out);
    (void)var_get(0, VariableId(kSysVarFirstId + index), 0, out);
    // Integer and real results are both compared as doubles.
    return val_type(out) == kValReal ? val_real(out) : double(val_integer(out));
}

// The click variables follow the last press; ClickSeconds counts from the session's start until
// there is one.
TEST_F(RespMouseTest, TheClickVariablesReadTheLastPress)
{
    // No press has happened yet, so 1500 ms after the start ClickSeconds reads 1.5.
    plat::clock_wait(1500);
    EXPECT_DOUBLE_EQ(number_var(kSvClickSeconds), 1.5);
    exec_set_current(icon("Hold"), kStateWaiting);
    resp_mouse_down(510, 520, 0);
    resp_mouse_up(510, 520);
    // The second press passes 1 and DoubleClick reads 1. Then 2250 ms later ClickSeconds reads
    // 2.25, counted from this press and no longer from the session's start.
    resp_mouse_down(610, 620, 1);
    plat::clock_wait(2250);
    EXPECT_EQ(number_var(kSvClickX), 610);
    EXPECT_EQ(number_var(kSvClickY), 620);
    EXPECT_EQ(number_var(kSvDoubleClick), 1);
    EXPECT_DOUBLE_EQ(number_var(kSvClickSeconds), 2.25);
    resp_mouse_up(610, 620);
    resp_mouse_down(10, 10, 0);
    EXPECT_EQ(number_var(kSvDoubleClick), 0);
}

std::vector<std::string> g_drawn;
// Records each callback as its letter and position, for example "m10,20" for a move and "r35,45"
// for a release.
void drawn(char what, int32_t x, int32_t y)
{
    g_drawn.push_back(what + std::to_string(x) + "," + std::to_string(y));
}

// Interactive drawing: moves and the release go to its callbacks, once each; the window keeps
// the mouse exactly while a mode holds it; a new press ends the drawing as released there.
TEST_F(RespMouseTest, DrawingGetsTheMovesAndTheReleaseWhileHoldingTheMouse)
{
    struct Row {
        const char* name;
        const char* steps;
        const char* calls;
        int32_t mode;
    };
    // In the third row the press at 600,700 ends the drawing as a release there. The mode becomes
    // a click, and the later move reaches no callback.
    static const Row rows[] = {
        { "moves, then the release", "m10,20 m30,40 u35,45", "m10,20 m30,40 r35,45 ", kMouseIdle },
        { "nothing after the release", "u1,1 m5,5 u6,6", "r1,1 ", kMouseIdle },
        { "a press ends it as released there", "d600,700 m601,701", "r600,700 ", kMouseClick },
        { "no release, the capture stays", "m2,3", "m2,3 ", kMouseDrawing },
    };
    plat::WindowClass stage;
    stage.proc = plat::def_window_proc;
    stage.class_name = "Stage";
    ASSERT_NE(plat::register_class(stage), 0);
    plat::WindowHandle window
        = plat::create_window_ex(0, "Stage", "Stage", 0, 0, 0, 10, 10, {}, 0, {}, nullptr);
    ASSERT_TRUE(window);
    win_set_presentation_window(window);
    exec_set_current(icon("Hold"), kStateWaiting);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        g_drawn.clear();
        // The release callback is passed first and the move callback second.
        resp_begin_mouse_capture([](int32_t x, int32_t y) { drawn('r', x, y); },
            [](int32_t x, int32_t y) { drawn('m', x, y); });
        EXPECT_EQ(win_capture_window(), window);
        play_mouse(row.steps);
        std::string calls;
        for (const std::string& call : g_drawn)
            calls += call + " ";
        EXPECT_EQ(calls, row.calls);
        EXPECT_EQ(resp_mouse_mode(), row.mode);
        EXPECT_EQ(bool(win_capture_window()), row.mode != kMouseIdle);
        // A release at 0,0 ends whatever mode the row left, so the next row begins idle.
        resp_mouse_up(0, 0);
    }
    win_set_presentation_window({});
    plat::destroy_window(window);
}

} // namespace
} // namespace enginetest
