// A growable memory stream (step 1024, as saving makes it) written with 16 MiB in 100-byte
// writes through IQovStream and read back in 100-byte reads, against the same through a
// std::vector<uint8_t>. Prints "ratio: X" last (the stream's time over the vector's).
//
// Both grow blocks of megabytes, and how fast depends on the heap: glibc serves the first from
// fresh mappings but, once one is freed, raises its mapping threshold and keeps the freed pages,
// so a side that follows the other's round grew in place into memory already touched, many
// times faster. The threshold is therefore fixed and the heap trimmed before each side's
// iterations: every side grows through fresh memory, as in a process of its own.
#include "bench/bench_plugins.h"
#include "bench/bench_ratio.h"
#include "runtime/base/mem.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

constexpr int32_t kTotal = 16 << 20;
constexpr int32_t kPiece = 100;
constexpr int kRepetitions = 5;
constexpr int kMappedFrom = 128 << 10; // glibc's first threshold, bytes

// The same heap for each side: nothing freed kept for it.
void start_from_fresh_heap() { malloc_trim(0); }

void BM_MemoryStream(benchmark::State& state)
{
    uint8_t piece[kPiece];
    std::memset(piece, 7, sizeof piece);
    uint64_t sum = 0;
    start_from_fresh_heap();
    for (auto _ : state) {
        void* out = nullptr;
        if (qov_create_instance(bench_plugin_session(), &qov_builtin::kClassMemoryStream,
                &qov_builtin::kIMemoryStream, &out)
            != QOV_OK)
            std::abort();
        auto* buffer = static_cast<IQovMemoryStream*>(out);
        buffer->vtbl->QueryInterface(buffer, &qov_builtin::kIStream, &out);
        auto* stream = static_cast<IQovStream*>(out);
        buffer->vtbl->SetBuffer(buffer, 0, 1, 0, 0, 1024);
        stream->vtbl->Open(stream, 1, 1);
        for (int32_t at = 0; at + kPiece <= kTotal; at += kPiece)
            stream->vtbl->Write(stream, piece, kPiece, nullptr);
        stream->vtbl->SetPosition(stream, 0);
        int32_t got = 0;
        while (stream->vtbl->Read(stream, piece, kPiece, &got) == QOV_OK)
            sum += piece[0];
        stream->vtbl->Close(stream);
        stream->vtbl->Release(stream);
        buffer->vtbl->Release(buffer);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MemoryStream)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

void BM_Vector(benchmark::State& state)
{
    uint8_t piece[kPiece];
    std::memset(piece, 7, sizeof piece);
    uint64_t sum = 0;
    start_from_fresh_heap();
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        for (int32_t at = 0; at + kPiece <= kTotal; at += kPiece)
            bytes.insert(bytes.end(), piece, piece + kPiece);
        benchmark::DoNotOptimize(bytes.data());
        for (size_t at = 0; at + kPiece <= bytes.size(); at += kPiece) {
            std::memcpy(piece, bytes.data() + at, kPiece);
            sum += piece[0];
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_Vector)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    // A fixed threshold stops glibc moving it when a block is freed.
    mallopt(M_MMAP_THRESHOLD, kMappedFrom);
    mallopt(M_TRIM_THRESHOLD, kMappedFrom);
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_MemoryStream", "BM_Vector");
}
