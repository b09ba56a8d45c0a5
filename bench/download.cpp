// Downloads: urldl_fetch of 32 MiB from a server on 127.0.0.1 started inside the bench, against
// libcurl's easy interface fetching the same address into memory in the same process. The last
// line is "ratio: X", ours over the easy fetch.
#include "bench/bench_ratio.h"
#include "runtime/base/mem.h"
#include "runtime/store/urldl.h"
#include "tests/net_server.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <string>

namespace {

// 32 shifted left by 20 is 33,554,432 bytes. It is both the body the server gives for /big and the
// exact size each fetch must bring back.
constexpr size_t kBytes = size_t(32) << 20;

// Set in main before the benchmarks run, it points at a server on main's stack, so address() is
// only valid between that assignment and server.stop().
nettest::Server* g_server = nullptr;

std::string address() { return g_server->url("/big"); }

void BM_UrldlFetch(benchmark::State& state)
{
    const std::string url = address();
    for (auto _ : state) {
        MemHandle data {};
        int32_t bytes = 0;
        int cancelled = 0;
        int result = urldl_fetch(url.c_str(), 0, &data, nullptr, 0, &bytes, &cancelled);
        // The buffer is freed before the result is checked, so it is freed on failure as well.
        if (data)
            mem_free(data);
        // A short body counts as a failure just like an error code.
        if (result != kUrldlOk || size_t(bytes) != kBytes) {
            state.SkipWithError("the fetch failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_UrldlFetch)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

size_t keep(char* data, size_t size, size_t count, void* user)
{
    // size * count is the chunk's length. Returning it tells libcurl the whole chunk was taken;
    // any other value aborts the transfer.
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

void BM_CurlEasyFetch(benchmark::State& state)
{
    const std::string url = address();
    for (auto _ : state) {
        std::string body;
        // The handle is made and cleaned up inside the loop, so setting it up is part of every
        // timed fetch.
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        // Loopback skips any proxy from the environment, which would otherwise reroute the fetch.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "127.0.0.1");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
        CURLcode result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        if (result != CURLE_OK || body.size() != kBytes) {
            state.SkipWithError("the fetch failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}
BENCHMARK(BM_CurlEasyFetch)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    // Must precede every easy handle; curl_global_cleanup runs only after the benchmarks finish.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    nettest::Server server;
    server.route("/big", { 200, std::string(kBytes, 'd'), "" });
    g_server = &server;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    server.stop();
    curl_global_cleanup();
    return bench_print_ratio(times, "BM_UrldlFetch", "BM_CurlEasyFetch");
}
