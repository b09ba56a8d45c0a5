// Decision: one random-untaken choice, and the path marked taken as the Decision marks it, among
// 32,000 paths against the same among 100. The choice goes through the Decision's path index, so
// its cost hardly grows with the paths. Goal: the large Decision at most twice the small one per
// choice. The piece is written into a folder of the run's own at start-up and removed at the end.
// Prints "ratio: X" last.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "runtime/base/trace.h"
#include "runtime/engine/kernel/icon_decision.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSmall = 100;
constexpr int kLarge = 32000;

std::string s_folder;
IconId s_small = 0;
IconId s_large = 0;

std::string decision_text(const char* title, int paths)
{
    std::string text = std::string(" icon decision \"") + title
        + "\" {\n  decision branch random-untaken repeat all\n";
    for (int n = 0; n < paths; n++)
        text += "  icon calc \"" + std::string(title) + std::to_string(n) + "\"\n";
    return text + " }\n";
}

std::string description()
{
    return "kind PCRS\nicon map \"Top\" {\n" + decision_text("Small", kSmall)
        + decision_text("Large", kLarge) + "}\n";
}

void choose(IconId decision)
{
    IconId path = icon_decision_choose(decision);
    icon_state_set_word(path, uint16_t(icon_state_word(path) & ~kIconMatchClear));
    icon_state_set_matches(path, 1);
    benchmark::DoNotOptimize(path);
}

void BM_ChooseAmongMany(benchmark::State& state)
{
    for (auto _ : state)
        choose(s_large);
}
BENCHMARK(BM_ChooseAmongMany)->Unit(benchmark::kNanosecond)->MinTime(0.5)->Repetitions(5);

void BM_ChooseAmongFew(benchmark::State& state)
{
    for (auto _ : state)
        choose(s_small);
}
BENCHMARK(BM_ChooseAmongFew)->Unit(benchmark::kNanosecond)->MinTime(0.5)->Repetitions(5);

bool open_piece()
{
    if (!bench_open_piece(s_folder, "decision"))
        return false;
    uint32_t slot = node_icon_slot(piece_top_icon());
    s_small = node_find_by_title(slot, "Small", 0, nullptr);
    s_large = node_find_by_title(slot, "Large", 0, nullptr);
    if (!s_small || !s_large || !icon_decision_choose(s_small) || !icon_decision_choose(s_large))
        return false;
    return icon_decision_count_unused(s_large) == kLarge;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    std::srand(1);
    bool ready = bench_start_engine()
        && !(s_folder = bench_write_piece("storvel_decision_bench", description(), "decision.v5r"))
                .empty()
        && open_piece();
    int result = 1;
    if (ready) {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_ratio(times, "BM_ChooseAmongMany", "BM_ChooseAmongFew");
    } else {
        std::fprintf(
            stderr, "the piece could not be made or opened, or its Decisions chose no path\n");
    }
    bench_stop_engine(s_folder);
    return result;
}
