/*
 * Checks the Video icon runtime against the fake video driver by comparing the lines the fake logs
 * with the lines each case expects. The fixture installs the fake in the program folder and writes
 * a V5W.INI that names it for both devices. It then opens a piece with several Video icons, a
 * display icon "Frame" and a calc icon "Here", loads the drivers and drains the fake's log. Each
 * test plays icons, runs the icon task, sends triggers or module messages, calls functions and
 * variables from "Here", or presses controller buttons. Before each checked step it calls
 * fake.log(), so every expectation holds only the commands of that step.
 */
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/video/video_controller.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/ui/buttons/btn_controls.h"
#include "runtime/ui/windows/winlist.h"
#include "tests/engine/engine_fixture.h"
#include "tests/pluginhost/video_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using videotest::Fake;
using videotest::kFakeDevices;

// "Clip" and "Plain" end above their start, so they play forward, and "Back" ends below its start.
// "Still" has no speed and an end past the disc. "Keep" and "Plain" differ from each other only in
// the end action. "Ctl" puts its controller at 5000, -50, which is past the screen's right and top
// edges.
constexpr const char* kPiece = R"(kind PCRS
icon map "Top" {
    icon display "Frame"
    icon video "Clip" {
        video go-on start 10 end 40 speed 3 output channel 1 end-action end frame "Frame"
    }
    icon video "Back" {
        video go-on start 200 end 40 speed 5 channel both player-option 1
    }
    icon video "Still" {
        video go-on start 0 end 70000
    }
    icon video "Keep" {
        video go-on start 10 end 30 speed 3 end-action keep
    }
    icon video "Plain" {
        video go-on start 10 end 30 speed 3
    }
    icon video "Ctl" {
        video start 10 end 40 speed 3 controller controller-at 5000 -50
    }
    icon calc "Here"
}
)";

// The setup order matters: the tables the engine needs come first, then the fake and its INI, then
// the window list, the stage window and the piece. The drivers are loaded last, and the log is
// drained after them so no test sees the loading commands.
class VideoPlayTest : public enginetest::EngineTest {
protected:
    // The test's own handle on the fake, used for its controls (reset, answers, log) on the driver
    // the runtime loads.
    Fake fake;
    // The presentation window. Some tests also put it into video_config().controller so that the
    // player counts as kept busy by a controller.
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        ASSERT_TRUE(sysfn_build_table());
        sysvar_build_table();
        video_reset();
        // Installing creates the prog folder and makes it the program folder, so it must come
        // before V5W.INI is written into that folder.
        fake.install(host("prog"));
        std::ofstream(host("prog") + "/V5W.INI") << "[Video]\n" << kFakeDevices;
        // Reads the INI again now that it names the fake for both devices.
        ini_init(0);
        video_install();
        win_list_init();
        plat::WindowClass stage;
        stage.proc = plat::def_window_proc;
        stage.class_name = "VideoStage";
        ASSERT_NE(plat::register_class(stage), 0);
        // A 640x480 window of the class registered above. It becomes the screen window, which the
        // controller test measures against.
        window = plat::create_window_ex(
            0, "VideoStage", "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, {}, 0, {}, nullptr);
        screen_set_window(window);
        ASSERT_EQ(open_piece_file(kPiece), 0);
        // Sets "Here" as the current icon in its enter state before the drivers are loaded and
        // anything is called.
        exec_set_current(piece_icon("Here"), kStateEnter);
        // Loads the drivers; the log is drained afterwards.
        ASSERT_EQ(video_ensure_drivers(), 0);
        (void)fake.log();
    }
    // Teardown runs roughly in reverse order. The controller is closed while the screen window and
    // window list still exist, and the runtime uninstalls video before fake.close resets the
    // library list and closes the test's handle.
    void TearDown() override
    {
        video_controller_close();
        screen_set_window({});
        win_list_reset();
        video_uninstall();
        fake.close();
        ini_reset();
        EngineTest::TearDown();
        sysfn_reset();
        list_tables_free();
        symdict_release();
    }
    // A system function's result (as text) from "Here".
    std::string call(int index, std::vector<ScriptValue> args)
    {
        // Runs system function kSysFnFirstId + index as if from "Here". It frees the arguments
        // afterwards and returns a string result as its text, or any other result as a decimal
        // integer: a result of 0 gives "0".
        ScriptValue result;
        val_init(result);
        (void)sysfn_invoke(
            piece_icon("Here"), kSysFnFirstId + index, int(args.size()), args.data(), result);
        for (ScriptValue& arg : args)
            val_free(arg);
        std::string text;
        // String results are read under the value lock and copied out before the lock is released.
        if (val_type(result) == kValString) {
            text = var_lock_value_data(result);
            var_unlock_value_data(result);
        } else
            text = std::to_string(val_integer(result));
        val_free(result);
        return text;
    }
    // Reads system variable kSysVarFirstId + index from "Here" as an integer.
    int32_t variable(int index)
    {
        ScriptValue out;
        val_init(out);
        sysvar_read(piece_icon("Here"), uint16_t(kSysVarFirstId + index), 0, out);
        return val_integer(out);
    }
};

// An integer script value for a table row's arguments.
ScriptValue number(int32_t x)
{
    ScriptValue v;
    val_set_integer(x, v);
    return v;
}
// A string script value built from t.
ScriptValue text(const char* t)
{
    ScriptValue v;
    val_init(v);
    (void)val_set_string(v, t);
    return v;
}

// Each row expects the shared prefix `before` followed by its own commands. "Clip" (start 10, end
// 40, speed 3) seeks 10 and ends by playing toward 40, while "Back" ends with "4 40 0 1" where
// "Clip" has "4 40 1 0". "Still" seeks 1 and sends no play line. Resuming "Clip" drops only the "5
// 10" seek.
TEST_F(VideoPlayTest, PlayingAnIconSendsItsSettingsByTable)
{
    // Every play hides the overlay and gives it the piece's key colour (magenta) first.
    const std::string before = "29 0 0 0 0\n28 0 16711935\n";
    const struct {
        const char* icon;
        bool resuming;
        const char* commands;
    } rows[] = {
        { "Clip", false, "9 3\n5 10\n12 1\n12 1\n11 0\n10 1\n29 0 0 0 0\n4 40 1 0\n" },
        // The end below the start plays backwards; both channels; fast is not normal speed.
        { "Back", false, "9 5\n5 200\n12 1\n12 3\n11 1\n10 0\n29 0 0 0 0\n4 40 0 1\n" },
        // Start 0 seeks frame 1; an end past the disc plays to its last frame; no speed: no
        // play.
        { "Still", false, "9 0\n5 1\n12 0\n12 0\n11 0\n10 0\n29 0 0 0 0\n" },
        // Resuming keeps the player's position.
        { "Clip", true, "9 3\n12 1\n12 1\n11 0\n10 1\n29 0 0 0 0\n4 40 1 0\n" },
    };
    for (const auto& row : rows) {
        // Labels a failure with the icon and whether it resumed.
        SCOPED_TRACE(std::string(row.icon) + (row.resuming ? " resuming" : ""));
        video_play_icon(piece_icon(row.icon), row.resuming);
        EXPECT_EQ(fake.log(), before + row.commands);
        // Every play also makes the row's icon the current Video icon.
        EXPECT_EQ(video_current_icon(), piece_icon(row.icon));
    }
}

TEST_F(VideoPlayTest, ARefusedKeyColourIsReported)
{
    // The counter pointer is static so that the capture-less lambda, which must convert to a plain
    // hook function, can reach this test's local count.
    int boxes = 0;
    static int* counter = nullptr;
    counter = &boxes;
    MsgBoxHooks hooks;
    // Counts each box it is asked to run and answers 1 without showing anything.
    hooks.run = [](plat::ModuleHandle, int, plat::WindowHandle, plat::DialogProc, plat::LParam) {
        ++*counter;
        return intptr_t(1);
    };
    msg_set_box_hooks(hooks);
    // Makes the fake answer 1 to the key-colour command, which the runtime is expected to report
    // in exactly one box.
    fake.answer(VDO_KEY_COLOUR, 1);
    video_play_icon(piece_icon("Clip"), false);
    EXPECT_EQ(boxes, 1);
    msg_reset();
}

TEST_F(VideoPlayTest, TheTaskWaitsForThePlayerThenAppliesTheEndAction)
{
    const struct {
        const char* icon;
        bool pause; // the player stops before the end frame
        // How many times video_task returns 1 before it stops doing so. The loop stops at 100
        // runs, so a player that never finishes fails the count instead of hanging.
        int busy_runs;
        const char* at_end;
    } rows[] = {
        { "Clip", false, 3, "10 1\n" }, // at the end frame already: no seek
        { "Clip", true, 0, "5 40\n10 1\n" }, // stopped short: seeks the end frame
        { "Keep", true, 0, "10 1\n" }, // keeps its position
        { "Plain", false, 2, "10 0\n" }, // no end action: video off
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.icon) + (row.pause ? " paused" : ""));
        IconId icon = piece_icon(row.icon);
        video_play_icon(icon, false);
        // Pausing at frame 10 leaves the player short of end 40. "Clip" must then seek 40 before
        // its end action, while "Keep" stays where it is.
        if (row.pause)
            (void)call(134, {}); // VideoPause at frame 10
        (void)fake.log();
        int runs = 0;
        while (video_task(icon, 0) == 1 && runs < 100)
            ++runs;
        EXPECT_EQ(runs, row.busy_runs);
        EXPECT_EQ(fake.log(), row.at_end);
    }
    // The controller keeps the player busy; unusable drivers finish the icon at once.
    video_config().controller = window;
    EXPECT_EQ(video_task(piece_icon("Clip"), 0), 1);
    video_config().controller = {};
    (void)video_shutdown();
    EXPECT_EQ(video_task(piece_icon("Clip"), 0), 0);
    EXPECT_EQ(fake.log(), "8 0\n10 0\n2 0\n26 0\n");
}

TEST_F(VideoPlayTest, TriggersStopOrSwitchOffTheCurrentIcon)
{
    IconId clip = piece_icon("Clip");
    video_play_icon(clip, false);
    (void)fake.log();
    ScriptValue yes = number(1), no = number(0);
    // The stop trigger acts only on the current icon and only with a true value, so neither call
    // sends anything.
    video_on_trigger(piece_icon("Back"), kPropVideoStop, yes); // not the current icon
    video_on_trigger(clip, kPropVideoStop, no); // false
    EXPECT_EQ(fake.log(), "");
    // Off at the end waits while the player plays.
    video_on_trigger(clip, kPropVideoOffAtEnd, yes);
    EXPECT_EQ(fake.log(), "");
    // Stopping sends "8 0" and ends the play, so the second off-at-end below takes effect at once.
    video_on_trigger(clip, kPropVideoStop, yes);
    EXPECT_EQ(fake.log(), "8 0\n");
    video_on_trigger(clip, kPropVideoOffAtEnd, yes);
    EXPECT_EQ(fake.log(), "10 0\n");
}

TEST_F(VideoPlayTest, FunctionsAndVariablesByTable)
{
    video_play_icon(piece_icon("Clip"), false);
    (void)fake.log();
    const struct {
        const char* what;
        int index;
        std::vector<ScriptValue> args;
        const char* result;
        const char* commands;
    } rows[] = {
        { "VideoDisplay on", 63, { number(5) }, "0", "10 1\n" },
        { "VideoSound both on", 64, { number(3), number(1) }, "0", "12 3\n" },
        { "VideoSound channel 1 off", 64, { number(1), number(0) }, "0", "12 2\n" },
        { "VideoSound channel 4", 64, { number(4), number(1) }, "0", "" },
        { "VideoSpeed 6", 65, { number(6) }, "0", "" },
        { "VideoSpeed -6", 65, { number(-6) }, "0", "" },
        { "VideoSpeed 0", 65, { number(0) }, "0", "8 0\n" },
        { "VideoSpeed 3", 65, { number(3) }, "0", "9 3\n4 40 1 0\n" },
        { "VideoSpeed -2", 65, { number(-2) }, "0", "9 2\n4 10 0 1\n" },
        { "VideoText", 87, { text("hi"), number(7) }, "0", "18 hi 7 0\n" },
        { "VideoPause", 134, {}, "0", "8 0\n" },
        { "VideoPlay below the frame", 135, { number(5) }, "0", "4 5 0 1\n" },
        { "VideoStep back", 136, { number(1) }, "0", "7 0\n" },
        { "VideoStep on", 136, { number(0) }, "0", "6 0\n" },
        { "VideoSeek 0", 137, { number(0) }, "0", "5 1\n" },
        { "VideoSend", 139, { text("ping"), number(7) }, "pong 7", "20 ping 7\n" },
        { "VideoChromaKey of three", 138, { number(65280), number(0), number(0) }, "0",
            "28 0 255\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<ScriptValue> args = row.args;
        EXPECT_EQ(call(row.index, args), row.result);
        EXPECT_EQ(fake.log(), row.commands);
    }
    // The speed -2 above left the player at 10 (VideoSeek 0 put it at 1 since).
    EXPECT_EQ(variable(kSvVideoFrame), 1);
    // The player still answers and, with no controller, counts as done.
    EXPECT_EQ(variable(kSvVideoResponding), 1);
    EXPECT_EQ(variable(kSvVideoDone), 1);
    video_config().controller = window;
    // A controller alone makes VideoDone read 0 again.
    EXPECT_EQ(variable(kSvVideoDone), 0); // the controller keeps the player busy
    video_config().controller = {};
}

TEST_F(VideoPlayTest, WithBothDevicesNoneNothingIsSent)
{
    (void)video_shutdown();
    std::ofstream(host("prog") + "/V5W.INI") << "[Video]\nPort=Com1\n";
    (void)fake.log();
    EXPECT_EQ(call(65, { number(3) }), "0");
    EXPECT_EQ(call(139, { text("ping"), number(7) }), "");
    EXPECT_EQ(call(137, { number(9) }), "0");
    EXPECT_EQ(variable(kSvVideoResponding), 0);
    EXPECT_EQ(variable(kSvVideoFrame), 0);
    EXPECT_EQ(fake.log(), "");
}

TEST_F(VideoPlayTest, TheControllerDrivesThePlayerAndKeepsItBusy)
{
    IconId icon = piece_icon("Ctl");
    video_play_icon(icon, false);
    (void)call(134, {}); // paused at the first frame, 10
    video_controller_open(icon);
    plat::WindowHandle controller = video_config().controller;
    ASSERT_TRUE(controller);
    // Its size from the tool-window metrics; property 8 past the screen's right and top edges
    // is moved back onto it.
    plat::Rect rect;
    ASSERT_TRUE(plat::get_window_rect(controller, rect));
    // A worked case: with a frame width of 3, the width is 208 + 6 = 214, and the left edge is the
    // screen width minus 214, so the window sits flush against the right edge.
    int32_t width = 208 + 2 * windoid_frame_width();
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_EQ(rect.bottom - rect.top, 21 + windoid_caption_height() + 2 * windoid_frame_height());
    EXPECT_EQ(rect.left, plat::get_system_metrics(plat::SM_CXSCREEN) - width);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(win_list_find_kind(kWinListVideoController), controller);
    // The number each of the buttons 1 to kVideoControllerButtons reports, in id order.
    const int32_t standard[] = { 15, 17, 16, 18, 19, 20, 23, 21, 22 };
    for (int id = 1; id <= kVideoControllerButtons; ++id)
        EXPECT_EQ(plat::send_message(plat::get_dlg_item(controller, id), kCustbuttGetNumber, 0, 0),
            standard[id - 1])
            << id;
    (void)fake.log();
    const struct {
        int button;
        const char* commands;
    } rows[] = {
        { 4, "" }, // at the first frame: no step back
        { 6, "6 0\n" },
        { 4, "7 0\n" },
        { 5, "8 0\n" },
        { 1, "9 5\n4 10 0 1\n" },
        { 2, "9 3\n4 10 1 1\n" },
        { 3, "9 1\n4 10 0 1\n" },
        { 7, "9 1\n4 40 0 0\n" },
        { 8, "9 3\n4 40 1 0\n" },
        { 9, "9 5\n4 40 0 0\n" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        (void)plat::send_message(controller, plat::WM_COMMAND, plat::WParam(row.button), 0);
        EXPECT_EQ(fake.log(), row.commands);
    }
    // The open controller keeps the player counted as busy.
    EXPECT_EQ(variable(kSvVideoDone), 0);
    // Its Close closes the current Video icon: the overlay hidden, stopped, video off.
    (void)fake.log();
    (void)plat::send_message(controller, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
    // Closing from the system menu clears the controller, leaves no current icon and removes the
    // window from the window list.
    EXPECT_FALSE(video_config().controller);
    EXPECT_EQ(video_current_icon(), 0u);
    EXPECT_EQ(fake.log(), "29 0 0 0 0\n8 0\n10 0\n");
    EXPECT_FALSE(win_list_find_kind(kWinListVideoController));

    // Without property 8 it sits in the presentation window's bottom-left corner.
    video_controller_open(piece_icon("Clip"));
    ASSERT_TRUE(video_config().controller);
    plat::Rect stage;
    ASSERT_TRUE(plat::get_window_rect(window, stage));
    ASSERT_TRUE(plat::get_window_rect(video_config().controller, rect));
    EXPECT_EQ(rect.left, stage.left);
    EXPECT_EQ(rect.bottom, stage.bottom);
    video_controller_close();
    EXPECT_FALSE(video_config().controller);
}

TEST_F(VideoPlayTest, TheModuleMessagesByTable)
{
    const struct {
        int32_t message;
        const char* commands;
        bool current_after;
    } rows[] = {
        { kModSuspend, "8 0\n", true },
        { kModWindowMoved, "29 0 0 0 0\n", true }, // placed again (Frame shows nothing here)
        { kModWindowShown, "29 0 0 0 0\n", true },
        { kModWindowClosing, "8 0\n29 0 0 0 0\n", true },
        { kModDelete, "19 0\n8 0\n", false },
        { kModRelease, "8 0\n10 0\n2 0\n26 0\n", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.message);
        // Each row starts with the drivers loaded and "Clip" freshly played, so that the rows do
        // not depend on one another.
        ASSERT_EQ(video_ensure_drivers(), 0);
        video_play_icon(piece_icon("Clip"), false);
        (void)fake.log();
        ModuleMessage message;
        message.message = row.message;
        message.size = 7;
        EXPECT_EQ(video_module_handler(&message), 0);
        EXPECT_EQ(fake.log(), row.commands);
        // Only Delete and Release leave no current icon.
        EXPECT_EQ(video_current_icon() != 0, row.current_after);
    }
    ModuleMessage init;
    init.message = kModInit;
    init.size = 7;
    EXPECT_EQ(video_module_handler(&init), 0);
    // Init answers 0 and sets the message's size from 7 to 0.
    EXPECT_EQ(init.size, 0);
}

TEST_F(VideoPlayTest, TheOverlayFollowsOnlyItsFramingIcon)
{
    video_play_icon(piece_icon("Clip"), false);
    (void)fake.log();
    // "Here" does not frame the overlay, so following it sends nothing. "Frame", which "Clip"
    // names as its frame, places the overlay again.
    video_overlay_follow(piece_icon("Here"));
    EXPECT_EQ(fake.log(), "");
    video_overlay_follow(piece_icon("Frame"));
    EXPECT_EQ(fake.log(), "29 0 0 0 0\n");
}

// A motion step reads once which icon frames the overlay: a run that moves that icon's object
// takes the overlay along on each move, another icon's run does not.
TEST_F(VideoPlayTest, TheOverlayFollowsARunOfItsFramingIcon)
{
    // A display-object kind registered with the default handler, so that plain boxes can be made
    // for "Here" and "Frame".
    constexpr uint32_t kBoxKind = kDobjOtherKinds + 15;
    // The virtual clock starts at 1000, and each pass below advances it by 250 ms.
    plat::clock_use_virtual(1000, 0);
    dlist_reset();
    dobj_reset();
    dobj_icon_reset();
    dobj_icon_init();
    dobj_register_kind(kBoxKind, dobj_default_handler);
    motion_install();
    MotionPath path;
    // A straight path from (100,100) to (500,100), so each step moves both boxes to a new x.
    ASSERT_TRUE(curve_insert_point(path, 1, 100, 100, 0));
    ASSERT_TRUE(curve_insert_point(path, 2, 500, 100, 0));
    curve_update_lengths(path);
    for (const char* title : { "Here", "Frame" }) {
        std::vector<uint8_t> record(kDobjHeaderSize + kIconTailSize, 0);
        // The record begins with its header size as a little-endian 16-bit value, followed by a
        // 20x20 bounds rectangle.
        plat::store_u16le(record.data(), uint16_t(kDobjHeaderSize));
        dobj_set_rect(record.data(), kDobjBounds, Rect { 0, 0, 20, 20 });
        IconId icon = piece_icon(title);
        ASSERT_NE(dobj_create_for_icon(record.data(), kBoxKind, icon, 0, kDobjPlaneBottom, 0), 0u);
        DlistRecord object = dobj_find_icon(icon, 0);
        ASSERT_TRUE(object);
        // Both icons' objects get the same 1000 ms run over the path, so both move on every step.
        MotionRun run;
        run.duration = 1000;
        clock_stopwatch_control(run.stopwatch, kStopwatchStart);
        run.end = kFixedOne;
        run.path = motion_path_keep(path);
        motion_run_set(object.get(), &run);
    }
    video_play_icon(piece_icon("Clip"), false);
    (void)fake.log();
    std::string last;
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        plat::clock_advance(250);
        EXPECT_EQ(motion_step(0, 0), 1);
        std::string log = fake.log();
        // Both objects moved, but only "Frame" takes the overlay along, so exactly one placement
        // line is logged.
        EXPECT_EQ(log.rfind("29 ", 0), 0u) << log; // placed again, once
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // The placement must differ from the previous pass because the frame moved further along
        // the path.
        EXPECT_NE(log, last); // at the frame's new place
        last = log;
    }
    // Undoes the motion, object and clock setup so that later tests start from a reset state.
    motion_reset();
    dobj_register_kind(kBoxKind, nullptr);
    dobj_icon_reset();
    dlist_reset();
    dobj_reset();
    plat::clock_reset();
}

} // namespace
