// Pointer moves: 10,000 points over a stage of 400 icon objects while an interaction's 40
// in-area cursor areas are active (20 hot spots, 20 hot objects listing 5 objects each): the
// cursor choice and the in-area matching at each point (nothing taken), against finding the
// object under the same points. The piece and its records are written into a folder of the run's
// own at start-up and removed at the end. The last line is "ratio: X", the areas' time over the
// plain lookup's.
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
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/icons/icons.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 400;
constexpr int kColumns = 25; // 25 x 16 cells of 25 x 30 pixels
constexpr int kSpots = 20, kHotObjects = 20, kListed = 5;
constexpr int kPoints = 10000;
constexpr int kWidth = 640, kHeight = 480;
constexpr uint32_t kFirstObjectNode = 1000;

std::string s_folder;
IconId s_ask = 0;
std::vector<Point> s_points;

std::string description()
{
    std::ostringstream text;
    text << "kind PCRS\nicon map \"Top\" {\n icon interaction \"Ask\" {\n";
    for (int n = 0; n < kSpots; n++) {
        int x = (n * 97) % (kWidth - 40), y = (n * 61) % (kHeight - 40);
        text << "  icon calc response hot-spot {\n   area " << x << " " << y << " " << x + 40 << " "
             << y + 40 << "\n   in-area\n  }\n";
    }
    for (int n = 0; n < kHotObjects; n++) {
        text << "  icon calc response hot-object {\n   prop 30 u16";
        for (int k = 0; k < kListed; k++)
            text << " " << kFirstObjectNode + uint32_t((n * 7 + k * 83) % kObjects) << " 0";
        text << "\n   in-area\n  }\n";
    }
    text << " }\n}\n";
    return text.str();
}

void BM_CursorAreas(benchmark::State& state)
{
    for (auto _ : state)
        for (const Point& point : s_points)
            benchmark::DoNotOptimize(resp_cursor_in_area(&point, true, false));
}
BENCHMARK(BM_CursorAreas)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ObjectAtPoint(benchmark::State& state)
{
    for (auto _ : state)
        for (const Point& point : s_points) {
            IconObjectRef ref;
            benchmark::DoNotOptimize(dobj_icon_at_point(point.x, point.y, ref));
        }
}
BENCHMARK(BM_ObjectAtPoint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 400 small icon objects of untitled nodes, one in each cell.
void make_stage()
{
    for (int i = 0; i < kObjects; ++i) {
        Rect r { (i % kColumns) * 25, (i / kColumns) * 30, 0, 0 };
        r.right = r.left + 20;
        r.bottom = r.top + 24;
        bench_add_box_object(kFirstObjectNode + uint32_t(i), r);
    }
    screen_invalidate_all();
    screen_flush();
    uint32_t seed = 12345;
    for (int n = 0; n < kPoints; n++) {
        seed = seed * 1103515245u + 12345u;
        int32_t x = int32_t((seed >> 8) % kWidth);
        seed = seed * 1103515245u + 12345u;
        int32_t y = int32_t((seed >> 8) % kHeight);
        s_points.push_back(Point { x, y });
    }
}

bool open_piece()
{
    int unique = 0;
    s_ask = bench_open_piece(s_folder, "pointer")
        ? node_find_by_title(piece_slot(), "Ask", 0, &unique)
        : 0;
    if (!s_ask)
        return false;
    exec_set_current(s_ask, kStateWaiting);
    resp_broadcast_message(s_ask, kRmActivate);
    return resp_cursor_areas().size() == size_t(kSpots + kHotObjects);
}

// The areas must find something at some points, hot objects included.
bool areas_match()
{
    int spots = 0, objects = 0;
    for (const Point& point : s_points) {
        if (!resp_cursor_in_area(&point, true, false))
            continue;
        IconObjectRef ref;
        dobj_icon_at_point(point.x, point.y, ref);
        (ref.icon ? objects : spots)++;
    }
    return spots > 0 && objects > 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    s_folder = bench_write_piece("storvel_pointer_bench", description(), "pointer.v5r");
    int result = 1;
    if (!s_folder.empty() && bench_start_stage("BenchPointer", kWidth, kHeight)) {
        if (!open_piece()) {
            std::fprintf(stderr, "the piece could not be made or opened, or has no areas\n");
        } else if (make_stage(); !areas_match()) {
            std::fprintf(stderr, "no area matched\n");
        } else {
            BenchTimes times = bench_run_timed(BenchKeep::last);
            result = bench_print_ratio(times, "BM_CursorAreas", "BM_ObjectAtPoint");
        }
    }
    bench_stop_engine(s_folder);
    return result;
}
