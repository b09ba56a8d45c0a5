// Reading a stored media element that holds 1 MiB of media (its memory stream made, filled and
// closed) against what that must cost at least: a block of the size, a memcpy of the bytes into
// it and one memory stream made and released. Prints "ratio: X" last (the element's time over
// the reference's).
#include "bench/bench_plugins.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/mem.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/media/media_element.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kMedia = 1 << 20;
constexpr int kRepetitions = 5;

// The stored element: path reference, u32 0, format name, length, the media.
const std::vector<uint8_t>& stored()
{
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> out(6 + kMediaBlobAddition + kMedia, 0);
        plat::store_u32le(out.data(), 2);
        std::memcpy(out.data() + 10, "kQovCfFormat_WAVE", 17);
        plat::store_u32le(out.data() + 6 + kMediaBlobAddition - 4, kMedia);
        for (uint32_t i = 0; i < kMedia; i++)
            out[6 + kMediaBlobAddition + i] = uint8_t(i * 7);
        return out;
    }();
    return bytes;
}

void BM_BlobElement(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = stored();
    for (auto _ : state) {
        BlobMediaElement element;
        if (element.read(bytes.data(), bytes.size()) != 0)
            std::abort();
        benchmark::DoNotOptimize(&element);
    }
}
BENCHMARK(BM_BlobElement)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

void BM_BlockCopy(benchmark::State& state)
{
    const uint8_t* media = stored().data() + 6 + kMediaBlobAddition;
    for (auto _ : state) {
        MemHandle block = mem_alloc(kMedia, kMemMovableZero);
        void* at = mem_lock(block);
        std::memcpy(at, media, kMedia);
        benchmark::DoNotOptimize(at);
        mem_unlock(block);
        void* out = nullptr;
        if (qov_create_instance(bench_plugin_session(), &qov_builtin::kClassMemoryStream,
                &qov_builtin::kIMemoryStream, &out)
            != QOV_OK)
            std::abort();
        static_cast<IQovMemoryStream*>(out)->vtbl->Release(static_cast<IQovMemoryStream*>(out));
        mem_free(block);
    }
}
BENCHMARK(BM_BlockCopy)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    QovSession* session = bench_plugin_session();
    qov_runtime_set(session, session->registry);
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_BlobElement", "BM_BlockCopy");
}
