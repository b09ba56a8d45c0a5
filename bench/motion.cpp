// The motion engine's step: one motion_step over 500 moving icon objects, each on its own copy
// of a 12-point smooth path and a millisecond further along it on every pass, against a plain
// loop that does the work a step cannot avoid: for each object the exact point of the path,
// looked up in a table of the path's points by whole distance as the step does
// (curve_table_point_at), and the move there by messages 8, 11, 8. Both run on a virtual clock
// that advances 1 ms per pass; each is run five times and its fastest run kept. Two lines
// compare the step with earlier references: "against moves alone: X" (the messages without the
// points, corners from a table made beforehand) and "against full path evaluations: X" (each
// point found by curve_point_at, a walk of the whole path); the last line is "ratio: X", the
// step over the plain loop with its table look-ups (the goal is 1.15 at most).
#include "runtime/icons/motion/motion.h"

#include "bench/bench_ratio.h"
#include "platform/kernel/clock.h"
#include "runtime/display/draw/curve.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

constexpr int kObjects = 500;
constexpr int kRepetitions = 5;
constexpr uint32_t kBoxKind = kDobjOtherKinds + 15;
constexpr int32_t kBoxSize = 20;
// Corners of the reference: a table of this many passes, replayed.
constexpr int kPasses = 512;

MotionPath smooth_path()
{
    static const int16_t kPoints[][2]
        = { { 20, 20 }, { 120, 60 }, { 220, 20 }, { 320, 80 }, { 420, 30 }, { 560, 120 },
              { 500, 260 }, { 380, 300 }, { 260, 420 }, { 140, 340 }, { 60, 440 }, { 30, 300 } };
    MotionPath path;
    int index = 1;
    for (const auto& p : kPoints) {
        int16_t kind = index == 1 ? 0 : 1; // a corner, then smooth points
        (void)curve_insert_point(path, index++, p[0], p[1], kind);
    }
    curve_update_lengths(path);
    return path;
}

struct Stage {
    MotionPath path = smooth_path();
    CurveWalk walk;
    std::vector<Point> table; // the path's point at each whole distance
    // corners[pass][object], as the step computes them
    std::vector<std::vector<Rect>> corners;

    Stage()
    {
        plat::clock_use_virtual(1000, 0);
        dlist_reset();
        dobj_reset();
        dobj_register_kind(kBoxKind, dobj_default_handler);
        dobj_icon_reset();
        dobj_icon_init();
        motion_install();
        curve_walk_prepare(path, walk);
        curve_walk_table(walk, table);
        for (int i = 0; i < kObjects; i++) {
            std::vector<uint8_t> record(kDobjHeaderSize + kIconTailSize, 0);
            plat::store_u16le(record.data(), uint16_t(kDobjHeaderSize));
            dobj_set_rect(record.data(), kDobjBounds, Rect { 0, 0, kBoxSize, kBoxSize });
            IconId icon = node_make_icon(1, uint32_t(i + 2));
            dobj_create_for_icon(record.data(), kBoxKind, icon, 0, kDobjPlaneBottom, 0);
            DlistRecord object = dobj_find_icon(icon, 0);
            MotionRun run;
            // 1 px per ms, each object a little further along than the one before.
            run.duration = path.total_length;
            clock_stopwatch_control(run.stopwatch, kStopwatchStart);
            clock_stopwatch_set_elapsed(run.stopwatch, uint32_t(i * 3));
            run.end = kFixedOne;
            run.loop = 1;
            run.path = motion_path_keep(path);
            motion_run_set(object.get(), &run);
        }
        corners.resize(kPasses);
        for (int pass = 0; pass < kPasses; pass++)
            for (int i = 0; i < kObjects; i++) {
                int64_t elapsed = (pass + 1 + i * 3) % path.total_length;
                Point centre = curve_point_at(path, Fixed((elapsed << 16) / path.total_length));
                int32_t left = centre.x - kBoxSize / 2, top = centre.y - kBoxSize / 2;
                corners[size_t(pass)].push_back(
                    Rect { left, top, left + kBoxSize, top + kBoxSize });
            }
    }
};

Stage& stage()
{
    static Stage s;
    return s;
}

void BM_MotionStep(benchmark::State& state)
{
    stage();
    for (auto _ : state) {
        plat::clock_advance(1);
        benchmark::DoNotOptimize(motion_step(0, 0));
    }
}

// The objects moved to the corners by messages 8, 11, 8; corner(i) gives object i's.
template <typename Corner> void move_all(Corner corner)
{
    DisplayList& list = dlist_stage();
    if (!dlist_lock(list))
        return;
    int i = 0;
    for (uint8_t* object = dlist_first(list); object && i < kObjects;
         object = dlist_next(object), i++) {
        DisplayMsgArg arg = kDobjBlankArg;
        dobj_send(object, kMsgDamage, &arg);
        arg = kDobjBlankArg;
        arg.rect = corner(i);
        dobj_send(object, kMsgSetBounds, &arg);
        arg = kDobjBlankArg;
        dobj_send(object, kMsgDamage, &arg);
    }
    dlist_unlock(list);
}

// Each pass finds every object's exact point on the path, by point_at(fraction), and moves it
// there by messages.
template <typename PointAt> void points_and_moves(benchmark::State& state, PointAt point_at)
{
    Stage& s = stage();
    int64_t pass = 0;
    for (auto _ : state) {
        plat::clock_advance(1);
        pass++;
        move_all([&](int i) {
            int64_t elapsed = (pass + i * 3) % s.path.total_length;
            Point centre = point_at(Fixed((elapsed << 16) / s.path.total_length));
            int32_t left = centre.x - kBoxSize / 2, top = centre.y - kBoxSize / 2;
            return Rect { left, top, left + kBoxSize, top + kBoxSize };
        });
    }
}

// The reference: the points looked up in the path's table, as the step looks them up.
void BM_PointsAndMoves(benchmark::State& state)
{
    Stage& s = stage();
    points_and_moves(
        state, [&](Fixed fraction) { return curve_table_point_at(s.walk, s.table, fraction); });
}

// The earlier reference: each point from a full path evaluation.
void BM_PathPointsAndMoves(benchmark::State& state)
{
    Stage& s = stage();
    points_and_moves(state, [&](Fixed fraction) { return curve_point_at(s.path, fraction); });
}

// The earlier reference: the same moves to corners computed before the run.
void BM_MoveByMessages(benchmark::State& state)
{
    Stage& s = stage();
    int pass = 0;
    for (auto _ : state) {
        plat::clock_advance(1);
        const std::vector<Rect>& to = s.corners[size_t(pass)];
        pass = (pass + 1) % kPasses;
        move_all([&](int i) { return to[size_t(i)]; });
    }
}

BENCHMARK(BM_MotionStep)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_PointsAndMoves)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_PathPointsAndMoves)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_MoveByMessages)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    double moves_alone = 0;
    if (bench_ratio(times, "BM_MotionStep", "BM_MoveByMessages", moves_alone))
        bench_print("against moves alone", moves_alone);
    double full_paths = 0;
    if (bench_ratio(times, "BM_MotionStep", "BM_PathPointsAndMoves", full_paths))
        bench_print("against full path evaluations", full_paths);
    return bench_print_ratio(times, "BM_MotionStep", "BM_PointsAndMoves");
}
