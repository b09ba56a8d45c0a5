// Drawing functions: 500, 1,000 and 2,000 Box calls by one Calc icon, each flushed, on a stage
// of 500 icon objects, against the same rectangle records appended to one group by display
// calls, each shown by painting its own rectangle alone (group_show_last_member) and flushed.
// The piece and its records are written into a folder of the run's own, removed at the end.
// Lines "growth N over M: X (appends: Y)" give how a count's time grows over half as many
// (2 for work that grows with the count), "N boxes: X" the Box calls' time over the appends';
// the last line is the worst of those as "ratio: X".
#include "runtime/display/objects/shapes.h"

#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/backend/headless.h"
#include "platform/window/defproc.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/base/symdict.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/icons/icon_draw.h"
#include "runtime/icons/icons.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kCounts[] = { 500, 1000, 2000 };
constexpr int kObjects = 500;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kRepetitions = 3;
constexpr int kBoxIndex = 66;
constexpr const char* kPiece
    = "kind PCRS\nicon map \"Top\" {\n    icon calc \"Draw\"\n    icon calc \"Other\"\n}\n";

std::string s_folder;
IconId s_draw = 0, s_other = 0;

Rect box_at(int i)
{
    int32_t x = (i * 37) % (kWidth - 20), y = (i * 53) % (kHeight - 20);
    return Rect { x, y, x + 20, y + 20 };
}

// Each iteration starts from a bare picture: the last one's is erased and purged untimed.
void clear(IconId icon)
{
    dobj_erase_icon(icon, kFunctionPictureKind);
    screen_flush();
}

void BM_BoxCalls(benchmark::State& state, int count)
{
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            Rect r = box_at(i);
            ScriptValue args[5];
            val_set_integer(0, args[0]);
            val_set_integer(r.left, args[1]);
            val_set_integer(r.top, args[2]);
            val_set_integer(r.right, args[3]);
            val_set_integer(r.bottom, args[4]);
            ScriptValue result;
            val_init(result);
            (void)sysfn_invoke(s_draw, kSysFnFirstId + kBoxIndex, 5, args, result);
        }
        state.PauseTiming();
        clear(s_draw);
        state.ResumeTiming();
    }
}

// The display's own work for each shape: the record appended to the group, its rectangle
// painted alone, the flush (made while the stage list is held, as the drawing functions make
// it: the purge of deleted objects waits for a later one).
void BM_DirectAppends(benchmark::State& state, int count)
{
    DrawStyle style;
    gdi_style_init(&style);
    for (auto _ : state) {
        DisplayList empty;
        dlist_init(empty);
        group_create_for_icon(
            empty, kKindDrawingSurface, s_other, kFunctionPictureKind, kDobjPlaneBottom, 0);
        for (int i = 0; i < count; ++i) {
            DlistRecord object = dobj_find_icon(s_other, kFunctionPictureKind);
            DisplayList members = group_members(object.get());
            shape_add_box(
                members, kMemberRect, style, box_at(i), uint16_t(kDobjVisible | kDobjPlaneBottom));
            group_set_members(object.get(), members);
            group_show_last_member(object.get());
            screen_flush();
        }
        state.PauseTiming();
        clear(s_other);
        state.ResumeTiming();
    }
}

// Each count's calls and appends, one after the other.
BenchSeries register_counts()
{
    return BenchSeries(kCounts, "boxes", "BM_BoxCalls", BM_BoxCalls, "BM_DirectAppends",
        BM_DirectAppends, [](benchmark::internal::Benchmark* benchmark) {
            benchmark->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions);
        });
}

// Each count's time over the one before's (half as many), for both sides.
void print_growth(const BenchTimes& times, std::span<const BenchPair> pairs)
{
    std::fflush(stdout);
    for (size_t n = 1; n < pairs.size(); n++) {
        double calls = 0, appends = 0;
        if (!bench_ratio(times, pairs[n].ours, pairs[n - 1].ours, calls)
            || !bench_ratio(times, pairs[n].reference, pairs[n - 1].reference, appends))
            continue;
        std::printf("growth %d over %d: %.3f (appends: %.3f)\n", kCounts[n], kCounts[n - 1], calls,
            appends);
    }
}

// 500 small icon objects of untitled nodes behind the drawing.
void make_stage()
{
    for (int i = 0; i < kObjects; ++i) {
        Rect r { (i * 13) % (kWidth - 8), (i * 29) % (kHeight - 8), 0, 0 };
        r.right = r.left + 8;
        r.bottom = r.top + 8;
        bench_add_box_object(uint32_t(1000 + i), r);
    }
    screen_invalidate_all();
    screen_flush();
}

bool open_piece()
{
    bool opened = bench_open_piece(s_folder, "shapes");
    int unique = 0;
    s_draw = opened ? node_find_by_title(piece_slot(), "Draw", 0, &unique) : 0;
    s_other = opened ? node_find_by_title(piece_slot(), "Other", 0, &unique) : 0;
    return s_draw && s_other;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    s_folder = bench_write_piece("storvel_shapes_bench", kPiece, "shapes.v5r");
    int result = 1;
    if (!s_folder.empty() && bench_start_stage("BenchShapes", kWidth, kHeight)) {
        if (open_piece()) {
            make_stage();
            BenchSeries series = register_counts();
            BenchTimes times = bench_run_timed(BenchKeep::fastest);
            print_growth(times, series.pairs());
            result = bench_print_worst_ratio(times, series.pairs());
        } else {
            std::fprintf(stderr, "the piece could not be made or opened\n");
        }
    }
    bench_stop_engine(s_folder);
    return result;
}
