// Transitions without pacing (duration 0): effects 8 (wipe), 12 (rings), 14 (rows), 18
// (dissolve) and 20 (patterns) at their default smoothness over a 640 x 480 window, each against
// one SRCCOPY bit_blt of the whole window, the copy every effect ends up making. A line
// `effect N: X` each, then `ratio:` the worst.
#include "bench/bench_dc.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "runtime/display/screen/fx.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

using Memory = BenchMemoryDc;

void BM_Copy(benchmark::State& state) { bench_copy_window(state, kWidth, kHeight); }
BENCHMARK(BM_Copy);

void run_effect(benchmark::State& state, int32_t effect)
{
    plat::dc_reset();
    Memory source(kWidth, kHeight), target(kWidth, kHeight);
    plat::pat_blt(source.dc, 0, 0, kWidth, kHeight, plat::BLACKNESS);
    bool changed_area = false;
    int32_t size = effect == kFxColumns ? kWidth : kHeight;
    FxSettings settings = fx_default_settings(effect, size, changed_area);
    // Every run paints the whole window, whatever the target held before.
    for (auto _ : state)
        benchmark::DoNotOptimize(fx_effect(
            effect, target.dc, source.dc, Rect { 0, 0, kWidth, kHeight }, settings.smoothness, 0));
}

void BM_Wipe(benchmark::State& state) { run_effect(state, kFxWipeUp); }
void BM_Rings(benchmark::State& state) { run_effect(state, kFxRingsIn); }
void BM_Rows(benchmark::State& state) { run_effect(state, kFxRows); }
void BM_Dissolve(benchmark::State& state) { run_effect(state, kFxDissolve); }
void BM_Patterns(benchmark::State& state) { run_effect(state, kFxPatterns); }
BENCHMARK(BM_Wipe);
BENCHMARK(BM_Rings);
BENCHMARK(BM_Rows);
BENCHMARK(BM_Dissolve);
BENCHMARK(BM_Patterns);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    static const BenchPair kPairs[] = {
        { "effect 8", "BM_Wipe", "BM_Copy" },
        { "effect 12", "BM_Rings", "BM_Copy" },
        { "effect 14", "BM_Rows", "BM_Copy" },
        { "effect 18", "BM_Dissolve", "BM_Copy" },
        { "effect 20", "BM_Patterns", "BM_Copy" },
    };
    return bench_print_worst_ratio(times, kPairs);
}
