// Motion icons over a piece the piece maker writes: where each of the five types takes its
// target under each range mode, durations by time and by rate, retiming and relayering a
// perpetual run, move-when loops, type 2 going on from the fraction it reached, and a target
// that is not shown.
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/motion/motion_icon.h"
#include "tests/icons/icons_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace iconstest {
namespace {

constexpr uint32_t kBallKind = kDobjOtherKinds + 15;

// The Motion icons of the type and range table: each jumps (time 0) so that its destination
// shows at once; the range is 0..100 and the values 150 (x) and -50 (y) lie past its ends.
struct RuleRow {
    const char* title;
    int positioning;
    const char* geometry; // its path or corners
    bool values; // the position's values and range
    const char* range;
    Point to; // where the ball's centre ends
    const char* position = ""; // an area's: PositionX and PositionY the ball reads after
};
const RuleRow kRules[] = {
    { "ToPoint", 0, "", false, "stop", { 300, 100 } }, // x and y below
    { "ToCorner", 0, "", false, "stop", { 30, 40 } }, // the stored corner 10, 20
    { "PathEnd", 1, "path 0 0 400 0", false, "stop", { 400, 0 } },
    { "PathStop", 2, "path 0 0 400 0", true, "stop", { 400, 0 } }, // 1.5 stopped at 1
    { "PathWrap", 2, "path 0 0 400 0", true, "wrap", { 200, 0 } }, // 1.5 wrapped to 0.5
    { "LineStop", 3, "corners 0 0 400 200", true, "stop", { 400, 200 } },
    { "LineWrap", 3, "corners 0 0 400 200", true, "wrap", { 200, 100 } },
    { "LinePast", 3, "corners 0 0 400 200", true, "past", { 600, 300 } },
    { "AreaStop", 4, "corners 0 0 400 200", true, "stop", { 400, 0 }, "100 0" }, // each limited
    { "AreaWrap", 4, "corners 0 0 400 200", true, "wrap", { 200, 100 }, "50 50" },
    { "AreaPast", 4, "corners 0 0 400 200", true, "past", { 600, -100 }, "150 -50" },
};

std::string rule_icons()
{
    std::string out;
    for (const RuleRow& row : kRules) {
        bool corner = std::string(row.title) == "ToCorner";
        out += std::string("    icon motion \"") + row.title + "\" {\n        reference \"Ball\" 0 "
            + (corner ? "10 20" : "0 0") + "\n        positioning "
            + std::to_string(row.positioning) + "\n        " + row.geometry + "\n";
        if (std::string(row.title) == "ToPoint")
            out += "        position x \"300\"\n        position y \"100\"\n";
        if (row.values)
            out += "        position x \"150\"\n        position y \"-50\"\n"
                   "        position x-start \"0\"\n        position x-end \"100\"\n"
                   "        position y-start \"0\"\n        position y-end \"100\"\n";
        out += std::string("        motion time \"0\" range ") + row.range + "\n    }\n";
    }
    return out;
}

constexpr const char* kPieceHead = R"P(kind PCRS
var Goal 50
var Secs 2
var Lift 0
var Go 1
icon map "Top" {
    icon display "Ball"
)P";

// The runs: timed, by rate, backwards, type 2, perpetual and looping, and one without target.
constexpr const char* kPieceTail = R"P(    icon motion "Roll" {
        reference "Ball" 0 0 0
        positioning 1
        path 120 220 520 220
        motion time "2"
    }
    icon motion "RollOn" {
        reference "Ball" 0 0 0
        positioning 1
        path 120 220 520 220
        motion go-on time "2"
    }
    icon motion "ByRate" {
        reference "Ball" 0 0 0
        positioning 1
        path 120 220 264 220
        motion rate "0.5"
    }
    icon motion "Backwards" {
        reference "Ball" 0 0 0
        positioning 1
        path 120 220 264 220
        motion time "-3"
    }
    icon motion "Halfway" {
        reference "Ball" 0 0 0
        positioning 2
        path 0 0 400 0
        position x "Goal"
        position x-start "0"
        position x-end "100"
        motion time "2"
    }
    icon motion "Watched" {
        reference "Ball" 0 0 0
        positioning 1
        path 0 0 400 0
        motion perpetual time "Secs" layer "Lift"
        deps 1012 1 Secs
        deps 1013 1 Lift
    }
    icon motion "Looping" {
        reference "Ball" 0 0 0
        positioning 1
        path 0 0 400 0
        motion perpetual time "1" when "Go"
        deps 1024 1 Go
    }
    icon motion "Nobody" {
        reference "Ghost" 0 0 0
        positioning 1
        path 0 0 400 0
        motion time "2"
    }
    icon motion "AreaTimed" {
        reference "Ball" 0 0 0
        positioning 4
        corners 0 0 400 200
        position x "50"
        position y "50"
        position x-start "0"
        position x-end "100"
        position y-start "0"
        position y-end "100"
        motion time "2"
    }
    icon display "Ghost"
    icon display "OnPath" {
        positioning 2
        path 0 0 400 0
        position x "25"
        position x-start "0"
        position x-end "100"
    }
    icon calc "Code"
}
)P";

class MotionIconTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        dobj_register_kind(kBallKind, disptest::recording_handler);
        plat::clock_use_virtual(1000, 0);
        ASSERT_EQ(open_piece_file(kPieceHead + rule_icons() + kPieceTail), 0);
        ball = piece_icon("Ball");
        std::vector<uint8_t> record
            = disptest::make_record(kDobjHeaderSize + 8, 0, 0, Rect { 100, 200, 140, 240 });
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(dobj_create_for_icon(record.data(), kBallKind, ball, 0, kDobjPlaneBottom, 0), 0u);
    }
    void TearDown() override
    {
        piece_close(0);
        motion_reset();
        dobj_register_kind(kBallKind, nullptr);
        IconsTest::TearDown();
    }
    IconId ball = 0;

    Point centre() const
    {
        Point at {};
        dobj_icon_center(ball, 0, at);
        return at;
    }
    int32_t mode() const
    {
        DlistRecord object = dobj_find_icon(ball, 0);
        return object ? motion_mode(object.get()) : -1;
    }
    // Steps the motion task every 10 ms until the run ends or the time is up.
    uint32_t run_until_done(uint32_t limit_ms)
    {
        uint32_t spent = 0;
        while (mode() == kMotionRunning && spent < limit_ms) {
            plat::clock_advance(10);
            spent += 10;
            motion_step(0, 0);
        }
        return spent;
    }
    void set_var(const char* name, double value)
    {
        ScriptValue v;
        val_set_real(value, v);
        ASSERT_TRUE(var_set(piece_icon("Code"), var_id_of(name), 0, &v));
        trig_update();
    }
    VariableId var_id_of(const char* name) { return var_find_id(piece_icon("Code"), name); }
};

TEST_F(MotionIconTest, EachTypeAndRangeModeTakesTheTargetWhereItsRuleSays)
{
    sysvar_build_table();
    icons_bind_calculations();
    auto read = [this](int index) { return sysvar_text(ball, index, ball); };
    for (const RuleRow& row : kRules) {
        SCOPED_TRACE(row.title);
        EXPECT_EQ(motion_icon_start(piece_icon(row.title)), 0); // no time: no wait
        EXPECT_EQ(centre().x, row.to.x);
        EXPECT_EQ(centre().y, row.to.y);
        EXPECT_EQ(mode(), kMotionNone);
        DlistRecord object = dobj_find_icon(ball, 0);
        EXPECT_EQ(icon_picture_shown_by(object.get()), piece_icon(row.title));
        object.unlock();
        if (row.positioning == 4) {
            EXPECT_EQ(read(kSvPositionX) + " " + read(kSvPositionY), row.position);
        }
    }
    sysvar_reset_table();
}

// A timed run in an area: while it runs the ball reads where it is across the area, mapped
// onto the range, and the run's state; it ends at the values it was given.
TEST_F(MotionIconTest, AnAreaRunReadsItsPlaceWhileItRuns)
{
    sysvar_build_table();
    icons_bind_calculations();
    auto read = [this](int index) { return sysvar_text(ball, index, ball); };
    // The ball's centre goes from 120,220 to 200,100 (50 50 of 0 0 400 200) in 2 s.
    struct Row {
        uint32_t at_ms;
        const char* moving; // Moving, Animating, Dragging
        const char* position; // PositionX, PositionY
    } rows[] = {
        { 0, "1 1 0", "30 110" }, { 500, "1 1 0", "35 95" }, { 1000, "1 1 0", "40 80" },
        { 2000, "1 1 0", "50 50" }, // there, ended by the next step
    };
    EXPECT_EQ(motion_icon_start(piece_icon("AreaTimed")), 1);
    uint32_t now = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at_ms);
        plat::clock_advance(row.at_ms - now);
        now = row.at_ms;
        motion_step(0, 0);
        EXPECT_EQ(read(kSvMoving) + " " + read(kSvAnimating) + " " + read(kSvDragging), row.moving);
        EXPECT_EQ(read(kSvPositionX) + " " + read(kSvPositionY), row.position);
    }
    run_until_done(100);
    EXPECT_EQ(read(kSvMoving) + " " + read(kSvAnimating) + " " + read(kSvDragging), "0 0 0");
    EXPECT_EQ(read(kSvPositionX) + " " + read(kSvPositionY), "50 50");
    sysvar_reset_table();
}

TEST_F(MotionIconTest, DurationsByTimeAndByRate)
{
    // 144 px at 0.5 s per inch: 1000 ms.
    EXPECT_EQ(motion_icon_start(piece_icon("ByRate")), 1);
    EXPECT_EQ(mode(), kMotionRunning);
    uint32_t spent = run_until_done(5000);
    EXPECT_GE(spent, 1000u);
    EXPECT_LE(spent, 1020u);
    EXPECT_EQ(centre().x, 264);

    // A negative time moves at once.
    EXPECT_EQ(motion_icon_start(piece_icon("Backwards")), 0);
    EXPECT_EQ(mode(), kMotionNone);
    EXPECT_EQ(centre().x, 264);

    // The sums themselves: negative rates and times are at once, long ones do not wrap.
    IconId by_rate = piece_icon("ByRate");
    IconId by_time = piece_icon("Roll");
    EXPECT_EQ(motion_duration(by_rate, 0.5, 0, kFixedOne, 144), 1000);
    EXPECT_EQ(motion_duration(by_rate, -0.5, 0, kFixedOne, 144), 0);
    EXPECT_EQ(motion_duration(by_rate, 0.5, kFixedOne, 0, 144), 1000); // backwards too
    EXPECT_EQ(motion_duration(by_time, 2, 0, kFixedOne, 0), 2000);
    EXPECT_EQ(motion_duration(by_time, 0, 0, kFixedOne, 0), 0);
    EXPECT_EQ(motion_duration(by_time, 1e9, 0, kFixedOne, 0), INT32_MAX);
}

TEST_F(MotionIconTest, AWaitingRunHoldsTheKernelAndReportsItsEnd)
{
    ASSERT_TRUE(plat::log_open(host("motion.log")));
    trace_set(kTraceMotion);
    IconId roll = piece_icon("Roll");
    EXPECT_EQ(motion_icon_start(roll), 1);
    EXPECT_EQ(motion_icon_start(piece_icon("RollOn")), 0); // go on: no wait
    EXPECT_EQ(motion_icon_start(roll), 1);
    plat::clock_advance(1200);
    motion_step(0, 0);
    EXPECT_EQ(centre().x, 120 + 1200 / 5);
    run_until_done(3000);
    EXPECT_EQ(centre().x, 520);
    plat::log_close();
    trace_set(0);
    std::vector<std::string> lines;
    std::ifstream in(host("motion.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find(' ') + 1));
    std::string node = std::to_string(node_icon_number(roll));
    std::string on = std::to_string(node_icon_number(piece_icon("RollOn")));
    std::string target = std::to_string(node_icon_number(ball));
    EXPECT_EQ(lines,
        (std::vector<std::string> { "motion start " + node + " target " + target + " 0 ms 2000",
            "motion start " + on + " target " + target + " 0 ms 2000",
            "motion start " + node + " target " + target + " 0 ms 2000", "motion done " + node }));
}

TEST_F(MotionIconTest, TypeTwoGoesOnFromTheFractionItReached)
{
    IconId halfway = piece_icon("Halfway");
    EXPECT_EQ(motion_icon_start(halfway), 1);
    run_until_done(3000);
    EXPECT_EQ(centre().x, 200);
    // From 0.5 to 0.75: a quarter of the path in the same two seconds, starting where it was.
    set_var("Goal", 75);
    EXPECT_EQ(motion_icon_start(halfway), 1);
    plat::clock_advance(1000);
    motion_step(0, 0);
    EXPECT_EQ(centre().x, 250);
    run_until_done(3000);
    EXPECT_EQ(centre().x, 300);
}

TEST_F(MotionIconTest, PerpetualRunsFollowTheirExpressions)
{
    IconId watched = piece_icon("Watched");
    EXPECT_EQ(motion_icon_start(watched), 0); // perpetual: the kernel goes on
    plat::clock_advance(1000);
    motion_step(0, 0);
    EXPECT_EQ(centre().x, 200);
    // Twice the time halfway: the object stays where it is and takes the new remainder.
    set_var("Secs", 4);
    motion_step(0, 0);
    EXPECT_EQ(centre().x, 200);
    plat::clock_advance(1000);
    motion_step(0, 0);
    EXPECT_EQ(centre().x, 300);
    // A new layer moves the moving object.
    set_var("Lift", 7);
    {
        DlistRecord object = dobj_find_icon(ball, 0);
        EXPECT_EQ(dobj_icon_layer(object.get()), 7);
    }
    run_until_done(5000);
    EXPECT_EQ(centre().x, 400);

    // Move-when: loops while true, stops at the end once false.
    IconId looping = piece_icon("Looping");
    EXPECT_EQ(motion_icon_start(looping), 0);
    plat::clock_advance(1500);
    motion_step(0, 0); // past the end: drawn at the end, a new pass begins
    motion_step(0, 0);
    EXPECT_EQ(mode(), kMotionRunning);
    set_var("Go", 0);
    uint32_t spent = run_until_done(5000);
    EXPECT_LE(spent, 1100u);
    EXPECT_EQ(mode(), kMotionNone);
    EXPECT_EQ(centre().x, 400);
}

TEST_F(MotionIconTest, NoTargetNoWait)
{
    // A SyncPoint waiting for it to finish is told at once.
    IconId nobody = piece_icon("Nobody");
    exec_sync_set(2, nobody);
    ASSERT_EQ(session_sync_waits_mode2(), 1);
    EXPECT_EQ(motion_icon_start(nobody), 0);
    EXPECT_EQ(mode(), kMotionNone);
    EXPECT_EQ(session_sync_waits_mode2(), 0);
}

TEST_F(MotionIconTest, ADisplayIconOnAPathGoesToItsFraction)
{
    Point at {};
    ASSERT_TRUE(icon_display_position(piece_icon("OnPath"), Rect { 0, 0, 10, 10 }, at));
    EXPECT_EQ(at.x, 100);
    EXPECT_EQ(at.y, 0);
    // What a drag along that path asks: the nearest point and its fraction.
    Fixed fraction = 0;
    ASSERT_TRUE(motion_icon_path_nearest(piece_icon("OnPath"), 300, 45, at, fraction));
    EXPECT_EQ(at.x, 300);
    EXPECT_EQ(at.y, 0);
    EXPECT_EQ(fraction, 0xC000);
    EXPECT_FALSE(motion_icon_path_nearest(piece_icon("Ball"), 300, 45, at, fraction));
}

TEST_F(MotionIconTest, AGlideMovesTheObjectInItsTime)
{
    // After a Motion icon's run, from the centre to (420, 220) in 1500 ms, as a drop puts an
    // object back: the Motion icon is not reported done a second time.
    IconId roll = piece_icon("RollOn");
    EXPECT_EQ(motion_icon_start(roll), 0);
    run_until_done(3000);
    ASSERT_TRUE(plat::log_open(host("glide.log")));
    trace_set(kTraceMotion);
    motion_move_to(ball, 0, 120, 220, 1500, false);
    run_until_done(3000);
    motion_move_to(ball, 0, 420, 220, 1500, false);
    EXPECT_EQ(mode(), kMotionRunning);
    plat::clock_advance(500);
    motion_step(0, 0);
    EXPECT_EQ(centre().x, 220);
    uint32_t spent = run_until_done(3000);
    EXPECT_GE(spent, 1000u);
    EXPECT_LE(spent, 1020u);
    EXPECT_EQ(centre().x, 420);
    plat::log_close();
    trace_set(0);
    std::ifstream log(host("glide.log"));
    std::string line;
    EXPECT_FALSE(std::getline(log, line)) << line;
    // At once: the centre goes there and no motion is left.
    motion_move_to(ball, 0, 50, 60, 0, true);
    EXPECT_EQ(centre().x, 50);
    EXPECT_EQ(centre().y, 60);
    EXPECT_EQ(mode(), kMotionNone);
}

} // namespace
} // namespace iconstest
