// The registration cache against none: opening a context, scanning a folder of 64 copies of
// the basic fixture plug-in, registering and closing, each round with the cache the round
// before wrote (nothing is loaded: classes and registrations come from it), against the same
// rounds without a cache (every copy loaded for its class table). Prints "ratio: X" last.
#include "bench/bench_folder.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/library.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_session.h"
#include "tools/qovscan/qovscan_main.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr int kCopies = 64;
constexpr int kRepetitions = 5;

// The plug-in copies in a folder of the benchmark's own, removed after it.
struct Folder {
    BenchFolder made { "qovbench" };
    std::string root = made.path();

    Folder()
    {
        if (!made.made())
            std::abort();
        fs::create_directories(root + "/plug");
        for (int i = 0; i < kCopies; i++)
            fs::copy_file(fs::path(QOV_TEST_PLUGINS) / "basic.p32",
                root + "/plug/basic" + std::to_string(i) + ".p32");
        plat::set_drive_root('T', root);
    }
};

void round_trip(const char* cache)
{
    QovSession* session = nullptr;
    if (qov_session_create(
            nullptr, cache, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session)
        != QOV_OK)
        std::abort();
    QovEntryPoints host = qovscan_host_entry_points();
    if (qov_registry_open(session) != QOV_OK || qov_register_builtin(session, &host) != QOV_OK
        || qov_scan_folder(session, "T:\\plug\\", kQovScanDepth) != QOV_OK
        || qov_register_libraries(session, false, nullptr, nullptr) != QOV_OK)
        std::abort();
    qov_session_close(session);
}

void BM_WithCache(benchmark::State& state)
{
    Folder folder;
    round_trip("T:\\cache.mch"); // the first cache
    for (auto _ : state)
        round_trip("T:\\cache.mch");
    plat::library_reset();
}
BENCHMARK(BM_WithCache)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

void BM_WithoutCache(benchmark::State& state)
{
    Folder folder;
    for (auto _ : state)
        round_trip(nullptr);
    plat::library_reset();
}
BENCHMARK(BM_WithoutCache)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_WithCache", "BM_WithoutCache");
}
