// The sample course's page changes in real time: svrun32 plays build/bin/course.v5r headless
// (virtual clock) and turns between two neighbouring pages by the Go menu's keys, 40 times each
// way, against a run that waits as long without a key; the difference over the 80 changes is one
// page change (the key, the erase of the old page, the new page's text and pictures, its
// transition's frames). Each run is timed three times and the fastest kept. The reference is
// one full refresh of a 640 x 452 stage (the course's window) covered by one picture object:
// every pixel drawn through its draw message, through the planes, onto the window. A line
// `PAGE -> PAGE: X` each (ms per change over the refresh), then `ratio:` the worst.
#include "bench/bench_ratio.h"
#include "bench/bench_window.h"
#include "platform/backend/backend.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/window/window.h"
#include "runtime/display/dlist.h"
#include "runtime/display/dobj.h"
#include "runtime/display/refresh.h"
#include "tests/wintest/wintest_support.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t kWidth = 640, kHeight = 452;
constexpr int kTurns = 40; // each way
constexpr int kRuns = 3;
constexpr const char* kSettle = "wait 700\n"; // past a page's 0.5 s transition
constexpr uint32_t kPictureKind = kDobjOtherKinds + 15;

plat::GdiObject g_paper;

int32_t picture_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message != kMsgDraw)
        return dobj_default_handler(object, message, arg);
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg->dc))
        plat::fill_rect(arg->dc, bounds, g_paper);
    return 0;
}

void BM_FullRefresh(benchmark::State& state)
{
    plat::WindowHandle window = bench_stage_window("BenchCourse", kWidth, kHeight);
    g_paper = plat::create_solid_brush(0x283C50);
    dlist_reset();
    screen_reset();
    screen_init();
    dobj_register_kind(kPictureKind, picture_kind);
    screen_set_window(window);
    uint8_t record[kDobjHeaderSize] = {};
    plat::store_u16le(record + kDobjLength, kDobjHeaderSize);
    dobj_set_kind(record, kPictureKind);
    dobj_set_flags(record, uint16_t(kDobjPlaneBottom | kDobjVisible));
    dobj_set_rect(record, kDobjBounds, Rect { 0, 0, kWidth, kHeight });
    dlist_append(dlist_stage(), record);
    screen_invalidate_all();
    screen_flush();
    for (auto _ : state) {
        screen_damage_rect(Rect { 0, 0, kWidth, kHeight }, kPlaneBottom);
        screen_flush();
    }
    dlist_reset();
    screen_reset();
    dobj_reset();
    plat::delete_object(g_paper);
    plat::destroy_window(window);
    plat::backend_set(nullptr);
}
BENCHMARK(BM_FullRefresh)->Repetitions(kRuns);

// Seconds of real time svrun32 takes to play the course under the script, -1 on failure.
double play(const std::string& folder, const std::string& script)
{
    // Each run starts from the title page: no records of an earlier run.
    std::filesystem::remove_all(folder + "/windows");
    std::filesystem::create_directories(folder + "/windows");
    auto start = std::chrono::steady_clock::now();
    wintest::HeadlessRun run = wintest::run_headless(SVRUN32_PATH, folder, script,
        { COURSE_PIECE_PATH }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run.exit_code == 0 ? seconds : -1;
}

double fastest(const std::string& folder, const std::string& script)
{
    double best = -1;
    for (int run = 0; run < kRuns; run++) {
        double seconds = play(folder, script);
        if (seconds < 0)
            return -1;
        best = best < 0 || seconds < best ? seconds : best;
    }
    return best;
}

struct Turn {
    const char* label;
    int rights; // Go menu Next presses from the first page to the first of the two
};
const Turn kTurns_[] = {
    { "The Sun -> Rocky planets", 0 },
    { "Rocky planets -> Giant planets", 1 },
    { "Giant planets -> Glossary", 2 },
    { "Glossary -> Quiz", 3 },
};

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    auto refresh = times.find("BM_FullRefresh");
    if (refresh == times.end() || refresh->second <= 0)
        return 1;
    double refresh_ms = refresh->second / 1e6; // the reporter's times are in ns
    char pattern[] = "/tmp/storvel_course_bench_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::string folder = pattern;
    double worst = 0;
    int result = 0;
    for (const Turn& turn : kTurns_) {
        std::string prefix = "wait 1500\nkey Space\n" + std::string(kSettle);
        for (int n = 0; n < turn.rights; n++)
            prefix += std::string("key Right\n") + kSettle;
        std::string turning = prefix, waiting = prefix;
        for (int n = 0; n < kTurns; n++) {
            turning += std::string("key Right\n") + kSettle + "key Left\n" + kSettle;
            waiting += std::string(kSettle) + kSettle;
        }
        double with_keys = fastest(folder, turning + "quit\n");
        double without = fastest(folder, waiting + "quit\n");
        if (with_keys < 0 || without < 0) {
            std::fprintf(stderr, "svrun32 could not play %s\n", COURSE_PIECE_PATH);
            result = 1;
            break;
        }
        double change_ms = (with_keys - without) * 1000 / (2 * kTurns);
        std::printf(
            "%s: %.3f ms a change, %.3f ms a full refresh\n", turn.label, change_ms, refresh_ms);
        bench_print(turn.label, change_ms / refresh_ms);
        worst = change_ms / refresh_ms > worst ? change_ms / refresh_ms : worst;
    }
    std::filesystem::remove_all(folder);
    if (result == 0)
        bench_print("ratio", worst);
    return result;
}
