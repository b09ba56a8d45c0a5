// A plug-in transition without pacing (duration 0): the fixture transition "Bands" (bands.p32)
// reveals a 640 x 480 window in 8 bands through DrawDib, each band drawn once; the whole run
// (the asset made, its actor, the two graphics contexts, Begin, the steps and End) against one
// SRCCOPY bit_blt of the whole window, the copy every effect ends up making. Goal: at most 1.5
// times the copy (8 bands drawn once each copy the window's pixels once). The plug-in folder is
// made in a folder of the run's own at start-up and removed at the end. Prints "ratio: X" last.
#include "bench/bench_dc.h"
#include "bench/bench_folder.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"
#include "runtime/base/trace.h"
#include "runtime/display/screen/fx.h"
#include "runtime/files/ini.h"
#include "runtime/plugins/assets/transitions.h"
#include "runtime/plugins/host/manager.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int kBands = 8;

using Memory = BenchMemoryDc;

int s_bands = 0; // the plug-in's transition number
int* s_drawn = nullptr; // the bands the plug-in has drawn

void BM_Copy(benchmark::State& state) { bench_copy_window(state, kWidth, kHeight); }
BENCHMARK(BM_Copy);

// One whole run onto the target: true when the actor said it was done.
bool run_bands(const Memory& source, const Memory& target)
{
    FxSettings settings;
    settings.duration = 0;
    settings.smoothness = 0;
    Rect all { 0, 0, kWidth, kHeight };
    FxPluginRun run { "Bands", target.dc, source.dc, all, all, 0, 0, nullptr, &settings };
    return transition_run_plexa(s_bands, run);
}

void BM_PluginTransition(benchmark::State& state)
{
    plat::dc_reset();
    Memory source(kWidth, kHeight), target(kWidth, kHeight);
    plat::pat_blt(source.dc, 0, 0, kWidth, kHeight, plat::BLACKNESS);
    for (auto _ : state)
        if (!run_bands(source, target)) {
            state.SkipWithError("the transition did not finish");
            return;
        }
}
BENCHMARK(BM_PluginTransition);

// The plug-in folder beside a program folder of its own, the services started, and one run
// that reveals the whole window band by band: true when all of it worked. folder: the one made
// ("" when none).
bool start(std::string& folder, plat::ModuleHandle& library)
{
    folder = bench_subfolder("transition");
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder + "/exe/VOZOVA", error);
    std::filesystem::create_directories(folder + "/win", error);
    std::filesystem::copy_file(
        QOV_TEST_PLUGINS "/bands.p32", folder + "/exe/VOZOVA/bands.p32", error);
    plat::set_drive_root('T', folder);
    app_set_exe_folder("T:\\exe");
    setenv("STORVEL_WINDOWS_DIR", (folder + "/win").c_str(), 1);
    transitions_install();
    if (error || qov_services_start() != 1 || !(s_bands = fx_find_plugin("Bands")))
        return false;
    library = plat::load_library("T:\\exe\\VOZOVA\\bands.p32");
    s_drawn = static_cast<int*>(plat::get_proc_address(library, "senders_bands_drawn"));
    plat::dc_reset();
    Memory source(kWidth, kHeight), target(kWidth, kHeight);
    plat::pat_blt(source.dc, 0, 0, kWidth, kHeight, plat::WHITENESS);
    plat::pat_blt(target.dc, 0, 0, kWidth, kHeight, plat::BLACKNESS);
    bool whole = s_drawn && run_bands(source, target) && *s_drawn == kBands;
    for (int32_t y = 0; whole && y < kHeight; y += kHeight / kBands / 2)
        whole = plat::get_pixel(target.dc, kWidth - 1, y) == 0xFFFFFF;
    return whole;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    plat::ModuleHandle library;
    std::string folder;
    int result = 1;
    if (start(folder, library)) {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_ratio(times, "BM_PluginTransition", "BM_Copy");
    } else {
        std::fprintf(stderr, "the transition could not be registered, or did not reveal it all\n");
    }
    if (library)
        plat::free_library(library);
    qov_services_stop();
    transitions_uninstall();
    return result;
}
