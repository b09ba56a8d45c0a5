// The motion engine over real icon objects and a virtual clock: timed runs stepped by top-left
// corners, their end, loops and held stopwatches, long runs, and
// the motion block saved with the stage and restored with or without its path pieces.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "runtime/base/mem.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/sched.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/pieces/piece_current.h"
#include "tests/icons/icons_fixture.h"
#include "tests/runtime/hex_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <span>
#include <vector>

namespace iconstest {
namespace {

constexpr IconId kBall = 0x10005;
constexpr IconId kMover = 0x10009;

// Records what it is sent and keeps the base's bounds (the library's kind 6 is taken once the
// icons are installed).
constexpr uint32_t kMovingKind = kDobjOtherKinds + 15;

class MotionTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        dobj_register_kind(kMovingKind, disptest::recording_handler);
        plat::clock_use_virtual(1000, 0);
        clock_reset_program_timer();
        // The Motion icons' module traces each moving icon whose run ended.
        ASSERT_TRUE(plat::log_open(host("motion.log")));
        trace_set(kTraceMotion);
    }
    void TearDown() override
    {
        trace_set(0);
        plat::log_close();
        motion_reset();
        dobj_register_kind(kMovingKind, nullptr);
        IconsTest::TearDown();
    }

    // The node numbers of the moving icons whose runs ended, in order.
    std::vector<std::string> finished() const
    {
        std::vector<std::string> nodes;
        std::ifstream in(host("motion.log"));
        const std::string done = "motion done ";
        for (std::string line; std::getline(in, line);)
            if (size_t at = line.find(done); at != std::string::npos)
                nodes.push_back(line.substr(at + done.size()));
        return nodes;
    }
    // An object of the icon with the bounds, on the bottom plane.
    static void place(IconId icon, Rect bounds)
    {
        std::vector<uint8_t> record = disptest::make_record(kDobjHeaderSize + 8, 0, 0, bounds);
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(
            dobj_create_for_icon(record.data(), kMovingKind, icon, 0, kDobjPlaneBottom, 0), 0u);
    }
    static Rect bounds_of(IconId icon)
    {
        Rect bounds {};
        dobj_icon_rect(icon, 0, bounds);
        return bounds;
    }
    static uint32_t straight_path(int16_t x0, int16_t y0, int16_t x1, int16_t y1)
    {
        MotionPath path;
        EXPECT_TRUE(curve_insert_point(path, 1, x0, y0, 0));
        EXPECT_TRUE(curve_insert_point(path, 2, x1, y1, 0));
        curve_update_lengths(path);
        return motion_path_keep(path);
    }
    // A run of the moving icon over the path, its stopwatch running from now.
    static void start_run(IconId icon, uint32_t path, int32_t duration, Fixed start = 0,
        Fixed end = kFixedOne, int32_t loop = 0)
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        ASSERT_TRUE(object);
        MotionState state;
        state.moving_icon = kMover;
        motion_set_state(object.get(), state);
        MotionRun run;
        run.duration = duration;
        clock_stopwatch_control(run.stopwatch, kStopwatchStart);
        run.start = run.current = start;
        run.end = end;
        run.loop = loop;
        run.path = path;
        motion_run_set(object.get(), &run);
    }
    static int32_t mode_of(IconId icon)
    {
        DlistRecord object = dobj_find_icon(icon, 0);
        return object ? motion_mode(object.get()) : -1;
    }
    int moves() const
    {
        int count = 0;
        for (const disptest::Sent& sent : screen.sent)
            count += sent.message == kMsgSetBounds;
        return count;
    }
};

TEST_F(MotionTest, ARunStepsByTopLeftCornersAndDrawsItsLastPositionOnce)
{
    // 41 x 40: the odd width halves down, so the left edge is the centre minus 20.
    place(kBall, Rect { 0, 0, 41, 40 });
    start_run(kBall, straight_path(120, 220, 520, 220), 2000);
    EXPECT_EQ(mode_of(kBall), kMotionRunning);
    EXPECT_TRUE(task_exists(kTaskMotion, 0, 0));
    static const struct {
        uint32_t advance;
        int32_t left; // after the step
        int moves; // so far
        int32_t mode;
    } kSteps[] = {
        { 0, 100, 1, kMotionRunning }, { 500, 200, 2, kMotionRunning }, // a quarter: centre 220
        { 0, 200, 2, kMotionRunning }, // no time passed: no move
        { 1000, 400, 3, kMotionRunning },
        { 900, 500, 4, kMotionRunning }, // past the end: drawn at the end
        { 10, 500, 4, kMotionNone }, // and then over without another move
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.left);
        plat::clock_advance(step.advance);
        EXPECT_EQ(motion_step(0, 0), 1);
        EXPECT_EQ(bounds_of(kBall).left, step.left);
        EXPECT_EQ(bounds_of(kBall).top, 200);
        EXPECT_EQ(moves(), step.moves);
        EXPECT_EQ(mode_of(kBall), step.mode);
    }
    EXPECT_EQ(finished(), std::vector<std::string> { "9" }); // kMover
    // The moves went as damage, new bounds, damage; the end put it back on its own plane.
    {
        DlistRecord object = dobj_find_icon(kBall, 0);
        MotionState state;
        motion_get_state(object.get(), state);
        EXPECT_EQ(state.reached, kFixedOne);
        EXPECT_EQ(dobj_flags(object.get()) & kDobjPlaneBits, kDobjPlaneBottom);
    }
    EXPECT_EQ(motion_step(0, 0), 0); // nothing left to do
}

// A pass reads the clock once however many objects move, and they all move by that time.
TEST_F(MotionTest, APassReadsTheClockOnceForAllItsObjects)
{
    uint32_t path = straight_path(100, 100, 500, 100);
    const IconId balls[] = { kBall, kBall + 1, kBall + 2, kBall + 3 };
    auto reads_of_a_pass = [] {
        plat::clock_advance(250);
        uint64_t before = plat::clock_tick_reads();
        EXPECT_EQ(motion_step(0, 0), 1);
        return plat::clock_tick_reads() - before;
    };
    place(balls[0], Rect { 0, 0, 20, 20 });
    start_run(balls[0], path, 2000);
    uint64_t alone = reads_of_a_pass();
    EXPECT_LE(alone, 2u);
    for (size_t n = 1; n < std::size(balls); n++) {
        place(balls[n], Rect { 0, 0, 20, 20 });
        start_run(balls[n], path, 2000);
    }
    EXPECT_EQ(reads_of_a_pass(), alone);
    // The first has run for 500 ms of 2000, the others for 250.
    EXPECT_EQ(bounds_of(balls[0]).left, 190);
    for (size_t n = 1; n < std::size(balls); n++)
        EXPECT_EQ(bounds_of(balls[n]).left, 140) << n;
}

// A pass reads once whether any trigger waits for an object's display (event 5): one
// registered while a run goes is marked by the run's next move, and only a move marks it.
int s_evaluated = 0;

TEST_F(MotionTest, ARunsMovesMarkTheTriggersOnTheObject)
{
    ASSERT_EQ(open_piece_file(R"(kind PCRS
icon map "Top" {
    icon calc "Watcher" {
        code 1600 "1"
        deps 1600 5 0
    }
}
)"),
        0);
    s_evaluated = 0;
    trig_set_handler(kTrigMotionProps, [](IconId, uint16_t, ScriptValue* value, int32_t) {
        s_evaluated++;
        val_set_integer(s_evaluated + 1, *value); // never equal to the next evaluation's 1
    });
    place(kBall, Rect { 0, 0, 40, 40 });
    start_run(kBall, straight_path(120, 220, 520, 220), 2000);
    plat::clock_advance(100);
    EXPECT_EQ(motion_step(0, 0), 1); // nothing waits yet
    trig_update();
    EXPECT_EQ(s_evaluated, 0);
    ASSERT_EQ(trig_register(kTrigMotionProps, piece_icon("Watcher"), 1600, 0, 0), 1);
    static const struct {
        uint32_t advance;
        int evaluated; // so far
    } kSteps[] = {
        { 500, 1 }, // moved
        { 0, 1 }, // no time passed: no move, no mark
        { 500, 2 },
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.evaluated);
        plat::clock_advance(step.advance);
        EXPECT_EQ(motion_step(0, 0), 1);
        trig_update();
        EXPECT_EQ(s_evaluated, step.evaluated);
    }
    trig_set_handler(kTrigMotionProps, nullptr);
}

// Bounds a saved stage brought back may span the whole 32-bit range: the corner and the new
// bounds are worked out without overflow and kept within the range.
TEST_F(MotionTest, BoundsWiderThanTheRangeMoveWithoutOverflow)
{
    place(kBall, Rect { INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX });
    start_run(kBall, straight_path(120, 220, 520, 220), 2000);
    plat::clock_advance(500);
    EXPECT_EQ(motion_step(0, 0), 1);
    Rect bounds = bounds_of(kBall);
    EXPECT_EQ(bounds.left, 220 - (int64_t(INT32_MAX) - INT32_MIN) / 2);
    EXPECT_EQ(bounds.right, INT32_MAX);
}

// Where a run shows its object over time: each new top-left corner with the millisecond it came.
struct Shown {
    uint32_t at;
    int32_t left, top;
    bool operator==(const Shown&) const = default;
};

// The scheduler looks at a run when its object can next move: passes that each wait as long as
// the motion task says show every corner at the millisecond a pass every millisecond shows it,
// with about a pass for each corner (and the first, the end, the run's close; a step along a
// curve may keep the corner) rather than one a millisecond.
TEST_F(MotionTest, ARunIsLookedAtWhenItsObjectCanMoveAndNeverLater)
{
    struct Case {
        const char* name;
        std::vector<Point> points; // the second and later smooth when smooth
        bool smooth;
        int32_t duration;
        Fixed start, end;
        int32_t loop;
        uint32_t span; // ms watched
        int most_looks;
    };
    const Case kCases[] = {
        { "100 px a second", { { 40, 120 }, { 540, 120 } }, false, 5000, 0, kFixedOne, 0, 6000,
            506 },
        { "a corner every 250 ms, slanted", { { 40, 120 }, { 48, 124 } }, false, 2000, 0, kFixedOne,
            0, 3000, 14 },
        { "backwards along a curve", { { 20, 20 }, { 220, 60 }, { 120, 260 } }, true, 3000, 0xC000,
            0x4000, 0, 4000, 250 },
        { "looping", { { 0, 20 }, { 100, 20 } }, false, 1000, 0, kFixedOne, 1, 2500, 258 },
        { "faster than a pixel a millisecond", { { 0, 20 }, { 400, 20 } }, false, 200, 0, kFixedOne,
            0, 300, 206 },
    };
    IconId icon = kBall;
    auto watch = [&](const Case& c, bool paced, int& looks) {
        icon++;
        place(icon, Rect { 0, 0, 40, 40 });
        MotionPath path;
        for (size_t i = 0; i < c.points.size(); i++)
            EXPECT_TRUE(curve_insert_point(path, int(i) + 1, int16_t(c.points[i].x),
                int16_t(c.points[i].y), c.smooth && i > 0 ? 1 : 0));
        curve_update_lengths(path);
        uint32_t start = clock_now_ms();
        start_run(icon, motion_path_keep(path), c.duration, c.start, c.end, c.loop);
        std::vector<Shown> shown;
        looks = 0;
        for (uint32_t at = 0; at <= c.span && mode_of(icon) == kMotionRunning;) {
            looks++;
            if (paced)
                (void)sched_tick(kAllTaskKinds);
            else
                (void)motion_step(0, 0);
            Rect bounds = bounds_of(icon);
            if (shown.empty() || bounds.left != shown.back().left || bounds.top != shown.back().top)
                shown.push_back(Shown { at, bounds.left, bounds.top });
            uint32_t wait = paced ? std::max<uint32_t>(1, sched_ms_to_next(0)) : 1;
            plat::clock_advance(wait);
            at = clock_now_ms() - start;
        }
        if (DlistRecord object = dobj_find_icon(icon, 0))
            motion_stop(object.get());
        return shown;
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        int every_ms_looks = 0;
        int paced_looks = 0;
        std::vector<Shown> every_ms = watch(c, false, every_ms_looks);
        std::vector<Shown> paced = watch(c, true, paced_looks);
        EXPECT_GT(every_ms.size(), 3u);
        EXPECT_EQ(paced, every_ms);
        EXPECT_LE(paced_looks, c.most_looks);
    }
}

TEST_F(MotionTest, RunsOfZeroTimeLoopsHoldsAndLongRuns)
{
    place(kBall, Rect { 0, 0, 40, 40 });
    uint32_t path = straight_path(0, 20, 400, 20);

    // Duration 0: at the end on the first step, over on the next.
    start_run(kBall, path, 0, 0x4000);
    motion_step(0, 0);
    EXPECT_EQ(bounds_of(kBall).left, 380);
    motion_step(0, 0);
    EXPECT_EQ(mode_of(kBall), kMotionNone);

    // A loop restarts at the path's start, not at the fraction it was given.
    start_run(kBall, straight_path(0, 20, 400, 20), 1000, 0x8000, kFixedOne, 1);
    plat::clock_advance(500);
    motion_step(0, 0);
    EXPECT_EQ(bounds_of(kBall).left, 300 - 20); // halfway from 200
    plat::clock_advance(600);
    motion_step(0, 0); // past the end: drawn at the end, the stopwatch restarted
    EXPECT_EQ(bounds_of(kBall).left, 380);
    plat::clock_advance(250);
    motion_step(0, 0);
    EXPECT_EQ(bounds_of(kBall).left, 100 - 20);
    EXPECT_EQ(mode_of(kBall), kMotionRunning);

    // Held, it stays; released, it goes on from there.
    {
        DlistRecord object = dobj_find_icon(kBall, 0);
        motion_clock_pause(dobj_icon_tail(object.get()) + kIconTailMotion, 0);
    }
    plat::clock_advance(400);
    motion_step(0, 0);
    EXPECT_EQ(bounds_of(kBall).left, 80);
    {
        DlistRecord object = dobj_find_icon(kBall, 0);
        motion_clock_pause(dobj_icon_tail(object.get()) + kIconTailMotion, 1);
    }
    plat::clock_advance(250);
    motion_step(0, 0);
    EXPECT_EQ(bounds_of(kBall).left, 200 - 20);

    // 100 s: at 50 s the elapsed time in 16.16 passes 31 bits, and the object is halfway.
    start_run(kBall, straight_path(0, 20, 400, 20), 100000);
    plat::clock_advance(50000);
    motion_step(0, 0);
    EXPECT_EQ(bounds_of(kBall).left, 200 - 20);
}

// Pieces by tag, as the presentation state keeps them.
std::map<int, std::vector<uint8_t>> g_pieces;

int32_t write_piece(int tag, void* bytes, int32_t size, void*)
{
    auto* p = static_cast<uint8_t*>(bytes);
    g_pieces[tag].assign(p, p + size);
    return 0;
}

int32_t read_piece(int tag, void*, int32_t, void*)
{
    auto found = g_pieces.find(tag);
    if (found == g_pieces.end())
        return 0;
    return int32_t(mem_alloc_copy(found->second.data(), found->second.size()).id);
}

// The block as the calls store it, each field a distinct value: saved stages hold these bytes,
// so no field may move, widen or change its byte order, and each reads back as it was set.
TEST_F(MotionTest, EachFieldOfTheBlockKeepsItsStoredPlace)
{
    place(kBall, Rect { 0, 0, 40, 40 });
    uint32_t track_path = straight_path(120, 220, 520, 220); // 2 points, 400 long
    uint32_t run_path = straight_path(0, 0, 0, 300);
    DlistRecord object = dobj_find_icon(kBall, 0);
    ASSERT_TRUE(object);
    const MotionState state { 0x01020304, 0x05060708, 1.5, -2.0, 0.25, 3.0 };
    motion_set_state(object.get(), state);
    TrackRecord track;
    track.mode = kTrackRectangle;
    track.dx = 0x11121314;
    track.dy = -5;
    track.area = Rect { 0x21222324, 0x25262728, 0x292a2b2c, 0x2d2e2f30 };
    track.path = track_path;
    track.segment = 0x3132;
    track.at_end = -1;
    track.step = 0x41424344;
    motion_track_set(object.get(), track);
    const uint8_t* block = dobj_icon_tail(object.get()) + kIconTailMotion;
    std::vector<uint8_t> tracked(block, block + kMotionBlockSize);

    MotionRun run;
    run.duration = 0x51525354;
    run.stopwatch = { 0x61626364, 0x02, 0x01 };
    run.start = 0x71727374;
    run.end = 0x75767778;
    run.current = 0x797a7b7c;
    run.loop = -7;
    run.path = run_path;
    motion_run_set(object.get(), &run);

    static const struct {
        const char* name;
        bool running; // the block after the run was set, else while tracked
        uint32_t offset;
        const char* bytes;
    } kLayout[] = {
        { "mode tracked", false, 0, "01000000" },
        { "moving icon, reached", false, 4, "04030201 08070605" },
        { "x start, x end", false, 12, "000000000000f83f 00000000000000c0" },
        { "y start, y end", false, 28, "000000000000d03f 0000000000000840" },
        { "track mode, dx, dy", false, 88, "02000000 14131211 fbffffff" },
        { "track area", false, 100, "24232221 28272625 2c2b2a29 302f2e2d" },
        { "track path: points, length, 0, changed", false, 116, "0200 90010000 0000 00000000" },
        { "segment, at end, step", false, 136 - 4, "3231 ffff 44434241" },
        { "mode running", true, 0, "00000000" },
        { "run duration, stopwatch, 0", true, 44, "54535251 64636261 02 01 0000" },
        { "run start, end, current, loop", true, 56, "74737271 78777675 7c7b7a79 f9ffffff" },
        { "run path: points, length, 0, changed", true, 72, "0200 2c010000 0000 00000000" },
        { "track path dropped", true, 116, "00000000000000000000000000000000" },
    };
    for (const auto& row : kLayout) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> expected = from_hex(row.bytes);
        const uint8_t* stored = row.running ? block : tracked.data();
        ASSERT_LE(row.offset + expected.size(), size_t(kMotionBlockSize));
        EXPECT_EQ(to_hex(stored + row.offset, expected.size()), to_hex(expected));
    }
    EXPECT_EQ(plat::load_u32le(tracked.data() + 128), track_path);
    EXPECT_EQ(plat::load_u32le(block + 84), run_path);

    MotionRun run_read;
    ASSERT_TRUE(motion_run_get(object.get(), run_read));
    EXPECT_EQ(std::vector<int64_t>({ run_read.duration, run_read.stopwatch.value,
                  run_read.stopwatch.pause_bits, run_read.stopwatch.stopped, run_read.start,
                  run_read.end, run_read.current, run_read.loop, run_read.path }),
        std::vector<int64_t>({ run.duration, run.stopwatch.value, run.stopwatch.pause_bits,
            run.stopwatch.stopped, run.start, run.end, run.current, run.loop, run_path }));
    std::copy(tracked.begin(), tracked.end(), dobj_icon_tail(object.get()) + kIconTailMotion);
    TrackRecord track_read;
    ASSERT_TRUE(motion_track_get(object.get(), track_read));
    EXPECT_EQ(
        std::vector<int32_t>({ track_read.mode, track_read.dx, track_read.dy, track_read.area.left,
            track_read.area.top, track_read.area.right, track_read.area.bottom,
            int32_t(track_read.path), track_read.segment, track_read.at_end, track_read.step }),
        std::vector<int32_t>(
            { track.mode, track.dx, track.dy, track.area.left, track.area.top, track.area.right,
                track.area.bottom, int32_t(track_path), track.segment, track.at_end, track.step }));
    MotionState state_read;
    motion_get_state(object.get(), state_read);
    EXPECT_EQ(state_read.moving_icon, state.moving_icon);
    EXPECT_EQ(state_read.reached, state.reached); // a rectangle track keeps what was stored
    EXPECT_EQ(std::vector<double>(
                  { state_read.x_start, state_read.x_end, state_read.y_start, state_read.y_end }),
        std::vector<double>({ state.x_start, state.x_end, state.y_start, state.y_end }));
}

TEST_F(MotionTest, TheBlockIsSavedWithItsPathPiecesAndRestored)
{
    place(kBall, Rect { 0, 0, 40, 40 });
    start_run(kBall, straight_path(120, 220, 520, 220), 2000);
    plat::clock_advance(1000);
    motion_step(0, 0);
    std::vector<uint8_t> block(kMotionBlockSize);
    {
        DlistRecord object = dobj_find_icon(kBall, 0);
        uint8_t* stored = dobj_icon_tail(object.get()) + kIconTailMotion;
        // The layout: mode, the moving icon, the run's duration, its current fraction.
        EXPECT_EQ(plat::load_u32le(stored), 0u);
        EXPECT_EQ(plat::load_u32le(stored + kMotionBlockState), kMover);
        EXPECT_EQ(plat::load_u32le(stored + kMotionBlockRun), 2000u);
        EXPECT_EQ(plat::load_u32le(stored + kMotionBlockRun + 20), 0x8000u);
        EXPECT_EQ(plat::load_u16le(stored + kMotionBlockRun + 28), 2u); // points
        EXPECT_EQ(plat::load_u32le(stored + kMotionBlockRun + 30), 400u); // length
        g_pieces.clear();
        DisplayMsgArg arg;
        arg.stream = write_piece;
        dobj_send(object.get(), kMsgSaveData, &arg);
        std::copy(stored, stored + kMotionBlockSize, block.begin());
    }
    ASSERT_EQ(g_pieces.count(kMotionRunPiece), 1u);
    EXPECT_EQ(g_pieces[kMotionRunPiece].size(), 2 * kPathSegmentSize);
    EXPECT_EQ(g_pieces.count(kMotionTrackPiece), 0u);

    static const struct {
        const char* name;
        bool with_piece;
        int32_t mode;
    } kRows[] = {
        { "with its path the run goes on", true, kMotionRunning },
        { "without it the run stops", false, kMotionNone },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        if (!row.with_piece)
            g_pieces.erase(kMotionRunPiece);
        std::vector<uint8_t> restored = block;
        DisplayMsgArg arg;
        arg.stream = read_piece;
        motion_path_read(restored.data(), &arg);
        EXPECT_EQ(int32_t(plat::load_u32le(restored.data())), row.mode);
        uint32_t id = plat::load_u32le(restored.data() + kMotionBlockRun + 40);
        MotionPath* path = motion_path_find(id);
        EXPECT_EQ(path != nullptr, row.with_piece);
        if (path) {
            // A new id of this run, not the saved one's.
            EXPECT_NE(id, plat::load_u32le(block.data() + kMotionBlockRun + 40));
            EXPECT_EQ(curve_point_at(*path, 0x8000).x, 320);
        }
        motion_path_free(restored.data());
        EXPECT_EQ(motion_path_find(id), nullptr);
    }
    // A mode that is none of the three is no motion.
    std::vector<uint8_t> odd = block;
    plat::store_u32le(odd.data(), 7);
    motion_path_read(odd.data(), nullptr);
    EXPECT_EQ(plat::load_u32le(odd.data()), uint32_t(kMotionNone));
}

// The fuzz seed of a saved stage whose Display icon was moving: its block says a run of 2000 ms
// held at 700 ms, and piece -1 holds its path from (0, 0) to (100, 0).
TEST_F(MotionTest, ASavedStageComesBackMovingAlongItsPiece)
{
    std::ifstream in(
        STORVEL_SOURCE_DIR "/fuzz/seeds/stagestate/moving_display_icon", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 6u);
    size_t list = plat::load_u16le(bytes.data()), data = plat::load_u16le(bytes.data() + 2),
           index = plat::load_u16le(bytes.data() + 4);
    std::span<const uint8_t> all(bytes);
    ASSERT_EQ(screen_state_restore_from(all.subspan(6, list), all.subspan(6 + list, data),
                  all.subspan(6 + list + data, index), true),
        0);
    constexpr IconId kSaved = 0x10003;
    EXPECT_EQ(mode_of(kSaved), kMotionRunning);
    {
        DlistRecord object = dobj_find_icon(kSaved, 0);
        ASSERT_TRUE(object);
        MotionRun run;
        ASSERT_TRUE(motion_run_get(object.get(), run));
        EXPECT_NE(run.path, 0x12345u); // the saving run's id is not trusted
        MotionPath* path = motion_path_find(run.path);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(path->total_length, 100);
        motion_clock_pause(dobj_icon_tail(object.get()) + kIconTailMotion, 1);
    }
    // Released at 700 of 2000 ms: 35 % along, then on to the end.
    motion_step(0, 0);
    {
        DlistRecord object = dobj_find_icon(kSaved, 0);
        MotionState state;
        motion_get_state(object.get(), state);
        EXPECT_EQ(state.reached, (700 << 16) / 2000);
    }
    plat::clock_advance(1300);
    motion_step(0, 0);
    motion_step(0, 0);
    EXPECT_EQ(mode_of(kSaved), kMotionNone);
    EXPECT_EQ(finished(), std::vector<std::string> { "3" }); // kSaved
}

} // namespace
} // namespace iconstest
