// Dragging movable objects through the mouse road: where the constraint keeps the object's
// centre, and the drop judged at the object's centre with the real response kinds, including
// what a matched TargetArea does with the object.
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/window/defproc.h"
#include "platform/window/window.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/responses/resp_drag.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/ui/presentation/win_place.h"
#include "runtime/ui/windows/win_util.h"
#include "tests/icons/icons_fixture.h"
#include "tests/icons/mouse_steps.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace iconstest {
namespace {

// TOP is replaced by the top icon's statements.
constexpr const char* kDragPiece = R"P(kind PCRS
icon map "Top" {
    TOP
    icon display "Free" {
        attr 0x20306C0 1
    }
    icon display "Boxed" {
        attr 0x20306C0 3
    }
    icon display "Ranged" {
        attr 0x20306C0 2
        positioning 4
        corners 300 100 200 50
    }
    icon display "Pathed" {
        attr 0x20306C0 2
        positioning 2
        path 120 220 520 220
    }
    icon display "Pathless" {
        attr 0x20306C0 2
        positioning 2
    }
    icon display "Still"
    icon interaction "Q" {
        icon calc "Snap" response target {
            area 400 300 500 400
            attr 0x1090520 1
            attr 0x10906C0 2
        }
        icon calc "Back" response target {
            area 0 300 100 400
            attr 0x1090520 1
            attr 0x10906C0 1
        }
        icon calc "Stay" response target {
            area 200 300 300 400
            attr 0x1090520 1
        }
    }
}
)P";

class RespDragTest : public IconsTest {
protected:
    plat::WindowHandle window {};

    void SetUp() override
    {
        IconsTest::SetUp();
        plat::clock_use_virtual(5000, 0);
        dobj_register_kind(kHitKind, hit_recording_handler);
        sysvar_build_table();
        resp_mouse_install(true);
        plat::WindowClass stage;
        stage.proc = plat::def_window_proc;
        stage.class_name = "Stage";
        (void)plat::register_class(stage); // once a run
        window = plat::create_window_ex(
            0, "Stage", "Stage", plat::WS_POPUP, 0, 0, 640, 480, {}, 0, {}, nullptr);
        ASSERT_TRUE(window);
        win_set_presentation_window(window);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_mouse_reset();
        win_set_presentation_window({});
        plat::destroy_window(window);
        dobj_register_kind(kHitKind, nullptr);
        plat::clock_reset();
        IconsTest::TearDown();
        sysvar_reset_table();
    }
    void open(const std::string& top = "")
    {
        std::string text = kDragPiece;
        text.replace(text.find("TOP"), 3, top);
        ASSERT_EQ(open_piece_file(text.c_str()), 0);
    }
    // The icon's display object: width x height centred on (x, y).
    void place(const char* title, int32_t x, int32_t y, int32_t width = 40, int32_t height = 40)
    {
        Rect bounds { x - width / 2, y - height / 2, x - width / 2 + width,
            y - height / 2 + height };
        std::vector<uint8_t> record
            = disptest::make_record(kDobjHeaderSize + 8, 0, kDobjVisible, bounds);
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(dobj_create_for_icon(
                      record.data(), kHitKind, piece_icon(title), 0, kDobjPlaneBottom, 0),
            0u);
    }
    std::string centre(const char* title) const
    {
        Point point {};
        if (!dobj_icon_center(piece_icon(title), 0, point))
            return "none";
        return std::to_string(point.x) + "," + std::to_string(point.y);
    }
    std::string current() const
    {
        char text[kTitleKeyBytes + 1];
        node_title(exec_context().icon, text, sizeof text);
        return std::string(text) + (exec_context().state == kStateWaiting ? " waiting" : "");
    }
};

// The variable in the context; at names the icon of "@".
std::string text_var(IconId context, int index, IconId at = 0)
{
    ScriptValue out;
    val_init(out);
    (void)var_get(context, VariableId(kSysVarFirstId + index), at, out);
    std::string text = val_type(out) == kValString ? var_lock_value_data(out) : "?";
    if (val_type(out) == kValString)
        var_unlock_value_data(out);
    return text;
}

// The object's centre follows the pointer at the grab offset, held by its constraint: the
// window's client area (less half the object; shifted below a menu bar the stage sits under),
// an object wider than the window pinned, the icon's area with its corners in any order, and an
// icon on a path with no path to follow leaving it where it was.
TEST_F(RespDragTest, TheConstraintHoldsTheCentre)
{
    struct Row {
        const char* name;
        const char* top;
        const char* icon;
        int32_t width;
        const char* steps; // the object starts centred on (100, 200)
        int32_t mode;
        int32_t x, y;
    };
    const int32_t menu = win_menu_height();
    const Row rows[] = {
        { "free follows at the grab offset", "", "Free", 40, "d110,210 m700,-50", kDragFree, 690,
            -60 },
        { "kept in the window", "", "Boxed", 40, "d110,210 m700,-50", kDragRect, 620, 20 },
        { "kept in the window, far down", "", "Boxed", 40, "d110,210 m-90,900", kDragRect, 20,
            460 },
        { "below the menu bar", "window menu-bar\nattr 0x2010640 1", "Boxed", 40,
            "d110,210 m700,-50", kDragRect, 620, 20 + menu },
        { "a menu bar over the stage shifts nothing", "window menu-bar", "Boxed", 40,
            "d110,210 m700,-50", kDragRect, 620, 20 },
        { "wider than the window: pinned", "", "Boxed", 700, "d110,210 m-300,250", kDragRect, 350,
            240 },
        { "inside its area", "", "Ranged", 40, "d100,200 m900,900", kDragRect, 300, 100 },
        { "inside its area, other corner", "", "Ranged", 40, "d100,200 m0,0", kDragRect, 200, 50 },
        { "a path it cannot follow", "", "Pathless", 40, "d100,200 m300,300", kDragPath, 100, 200 },
    };
    ASSERT_EQ(win_presentation_client_rect().right, 640);
    ASSERT_EQ(win_presentation_client_rect().bottom, 480);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        open(row.top);
        resp_mouse_reset();
        place(row.icon, 100, 200, row.width);
        exec_set_current(piece_icon("Q"), kStateWaiting);
        play_mouse(row.steps);
        EXPECT_EQ(resp_mouse_mode(), kMouseDragging);
        EXPECT_EQ(resp_drag_track().mode, row.mode);
        EXPECT_EQ(centre(row.icon), std::to_string(row.x) + "," + std::to_string(row.y));
        resp_mouse_reset();
        dobj_erase_icon(piece_icon(row.icon), 0);
        piece_close(0);
    }
}

// A path drag keeps the centre on the nearest point of the icon's own path (the line
// 120,220 - 520,220) and knows when it is at the path's end.
TEST_F(RespDragTest, APathDragGoesToTheNearestPathPoint)
{
    open();
    place("Pathed", 100, 200);
    play_mouse("d100,200 m300,150");
    EXPECT_EQ(resp_drag_track().mode, kDragPath);
    EXPECT_EQ(centre("Pathed"), "300,220");
    EXPECT_FALSE(resp_drag_track().at_end);
    play_mouse("m900,300");
    EXPECT_EQ(centre("Pathed"), "520,220");
    EXPECT_TRUE(resp_drag_track().at_end);
    play_mouse("m-50,100");
    EXPECT_EQ(centre("Pathed"), "120,220");
    EXPECT_FALSE(resp_drag_track().at_end);
}

// The drop is judged at the object's centre, not at the pointer; a matched TargetArea snaps the
// object to its centre, puts it back where the drag began, or leaves it.
TEST_F(RespDragTest, TheDropIsJudgedAtTheCentre)
{
    struct Row {
        const char* name;
        const char* steps; // the object starts centred on (100, 200), 40 x 40
        const char* after;
        const char* centre;
    };
    const Row rows[] = {
        { "the centre in the area snaps, the pointer outside it", "d81,181 m385,285 u385,285",
            "Snap", "450,350" },
        { "the pointer in the area, the centre outside", "d119,219 m410,310 u410,310", "Q waiting",
            "391,291" },
        { "put back where the drag began", "d100,200 m50,350 u50,350", "Back", "100,200" },
        { "no drop action: it stays", "d100,200 m250,350 u250,350", "Stay", "250,350" },
        { "dropped on nothing", "d100,200 m600,100 u600,100", "Q waiting", "600,100" },
    };
    open();
    IconId q = piece_icon("Q");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        dobj_erase_icon(piece_icon("Free"), 0);
        place("Free", 100, 200);
        icon_stat_set_object_matched(q, 0);
        exec_set_current(q, kStateWaiting);
        resp_broadcast_message(q, kRmActivate);
        play_mouse(row.steps);
        plat::clock_advance(1500); // a put-back glides there in 1.5 s
        motion_step(0, 0);
        EXPECT_EQ(current(), row.after);
        EXPECT_EQ(centre("Free"), row.centre);
        bool matched = std::string(row.after) != "Q waiting";
        EXPECT_EQ(icon_stat_object_matched(q), matched ? piece_icon("Free") : 0u);
        EXPECT_EQ(text_var(q, kSvObjectMatched, q), matched ? "Free" : "");
        EXPECT_EQ(text_var(piece_icon("Top"), kSvObjectMoved), "Free");
        resp_broadcast_message(q, kRmDeactivate);
    }
}

// ObjectMoved only when the object ends elsewhere; the object hears the release (84); the
// drag and the drop are traced with the judged point.
TEST_F(RespDragTest, TheDropIsTracedAndReportsAMove)
{
    open();
    place("Free", 100, 200);
    place("Still", 300, 100);
    exec_set_current(piece_icon("Q"), kStateWaiting);
    ASSERT_TRUE(plat::log_open(host("drag.log")));
    trace_set(kTraceMotion);
    screen.sent.clear();
    play_mouse("d100,200 m140,230 m100,200 u100,200");
    EXPECT_EQ(text_var(piece_icon("Top"), kSvObjectMoved), "");
    play_mouse("d90,190 m430,330 u430,330");
    plat::log_close();
    trace_set(0);
    EXPECT_EQ(text_var(piece_icon("Top"), kSvObjectMoved), "Free");
    int releases = 0;
    for (const disptest::Sent& sent : screen.sent)
        releases += sent.message == kMsgClickReleased;
    EXPECT_EQ(releases, 2);
    std::vector<std::string> lines;
    std::ifstream in(host("drag.log"));
    for (std::string line; std::getline(in, line);)
        if (line.find(" drag ") != std::string::npos || line.find(" drop ") != std::string::npos)
            lines.push_back(line.substr(line.find(' ') + 1));
    uint32_t free = node_icon_number(piece_icon("Free"));
    std::string node = std::to_string(free);
    EXPECT_EQ(lines,
        (std::vector<std::string> { "drag " + node + " 0 mode 0", "drop " + node + " 0 at 100 200",
            "drag " + node + " 0 mode 0", "drop " + node + " 0 at 440 340" }));
    // An object that is not movable is a plain press.
    resp_mouse_down(300, 100, 0);
    EXPECT_EQ(resp_mouse_mode(), kMousePressed);
    resp_mouse_up(300, 100);
}

// Every icon object erased in the middle of a drag ends it: when the icon shows again, in a
// TargetArea, the release judges no drop and moves nothing.
TEST_F(RespDragTest, ErasingEveryObjectEndsADrag)
{
    open();
    IconId q = piece_icon("Q");
    place("Free", 100, 200);
    exec_set_current(q, kStateWaiting);
    resp_broadcast_message(q, kRmActivate);
    play_mouse("d100,200 m150,250");
    ASSERT_EQ(resp_mouse_mode(), kMouseDragging);
    dobj_erase_all();
    EXPECT_EQ(resp_mouse_mode(), kMouseIdle);
    place("Free", 450, 350); // inside Snap's area
    play_mouse("m460,360 u460,360");
    EXPECT_EQ(current(), "Q waiting");
    EXPECT_EQ(centre("Free"), "450,350");
    EXPECT_EQ(icon_stat_object_matched(q), 0u);
    EXPECT_EQ(text_var(piece_icon("Top"), kSvObjectMoved), "");
    resp_broadcast_message(q, kRmDeactivate);
}

} // namespace
// A drag is the motion engine's track while it lasts: Dragging reads 1, and 0 after the drop;
// a drag along a path leaves the fraction it reached in the object's motion state.
TEST_F(RespDragTest, ADragIsAMotionTrackAndLeavesItsFraction)
{
    icons_bind_calculations();
    open();
    place("Pathed", 100, 200);
    IconId pathed = piece_icon("Pathed");
    auto dragging = [&] {
        ScriptValue out;
        val_init(out);
        (void)var_get(pathed, VariableId(kSysVarFirstId + kSvDragging), pathed, out);
        return val_integer(out);
    };
    EXPECT_EQ(dragging(), 0);
    play_mouse("d100,200 m320,150");
    EXPECT_EQ(centre("Pathed"), "320,220");
    EXPECT_EQ(dragging(), 1);
    play_mouse("u320,150");
    EXPECT_EQ(dragging(), 0);
    DlistRecord object = dobj_find_icon(pathed, 0);
    ASSERT_TRUE(object);
    EXPECT_EQ(motion_mode(object.get()), kMotionNone);
    MotionState state;
    motion_get_state(object.get(), state);
    EXPECT_NEAR(double(state.reached) / kFixedOne, 0.5, 0.01); // (320 - 120) / 400
}

// A drag inside a rectangle is a track too: Dragging reads 1 while it lasts, and PositionX and
// PositionY map the object's centre across the drag's rectangle onto the object's range, as
// they still do from that rectangle once the drop ends the track.
TEST_F(RespDragTest, ADragInARectangleReadsItsPlaceAcrossIt)
{
    icons_bind_calculations();
    open();
    place("Ranged", 100, 200);
    IconId ranged = piece_icon("Ranged");
    auto number = [&](int index) { return sysvar_text(ranged, index, ranged); };
    {
        DlistRecord object = dobj_find_icon(ranged, 0);
        ASSERT_TRUE(object);
        MotionState state;
        state.x_start = 0;
        state.x_end = 100;
        state.y_start = 0;
        state.y_end = 10;
        motion_set_state(object.get(), state);
    }
    // The rectangle is 200,50 - 300,100.
    struct Row {
        const char* steps;
        std::string centre;
        std::string values; // Dragging, PositionX, PositionY
    } rows[] = {
        { "d100,200 m250,75", "250,75", "1 50 5" },
        { "m900,900", "300,100", "1 100 10" },
        { "m220,60", "220,60", "1 20 2" },
        { "u220,60", "220,60", "0 20 2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.steps);
        play_mouse(row.steps);
        EXPECT_EQ(centre("Ranged"), row.centre);
        EXPECT_EQ(number(kSvDragging) + " " + number(kSvPositionX) + " " + number(kSvPositionY),
            row.values);
    }
}

// A double-click nothing takes ends the tracks the pointer drives; the object stays where the
// track left it, and a press that is no double-click leaves a track alone.
TEST_F(RespDragTest, ADoubleClickNothingTakesEndsTheTracks)
{
    open();
    place("Free", 100, 200);
    IconId free = piece_icon("Free");
    struct Row {
        const char* name;
        const char* steps;
        int32_t mode;
    };
    const Row kRows[] = {
        { "double-click on nothing", "D5,5", kMotionNone },
        { "a single press on nothing", "d5,5", kMotionTracked },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        {
            DlistRecord object = dobj_find_icon(free, 0);
            ASSERT_TRUE(object);
            TrackRecord track;
            motion_track_set(object.get(), track);
            ASSERT_EQ(motion_mode(object.get()), kMotionTracked);
        }
        play_mouse(row.steps);
        {
            DlistRecord object = dobj_find_icon(free, 0);
            ASSERT_TRUE(object);
            EXPECT_EQ(motion_mode(object.get()), row.mode);
        }
        EXPECT_EQ(centre("Free"), "100,200");
        play_mouse("u5,5");
        motion_end_tracking();
    }
}

} // namespace iconstest
