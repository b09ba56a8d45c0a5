// The interpreter reading VideoFrame over the fake video driver, a million times, against
// reading Max(1, 2) as often plus as many direct calls of the driver's entry with command 14:
// what the runtime adds around a driver command (ensuring, the entry's call, the trace's
// question, the variable's binding). The last line is "ratio: X".
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/backend/headless.h"
#include "runtime/base/symdict.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/plugins/video/video_dev.h"
#include "runtime/store/rec_store.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>

namespace {

// Each timed iteration makes this many calls, so a time of N milliseconds per iteration is N
// nanoseconds per call.
constexpr int kCalls = 1000000;
// The piece gives the statements a variable f to assign and one calc icon titled "Code", which
// main finds by title and compiles both statements against.
constexpr const char* kPiece = R"P(kind PCRS
var f 0
icon map "Top" {
    icon calc "Code"
}
)P";

// Set by main before any benchmark runs; the benchmarks read them and assume they are ready.
std::string s_folder;
IconId s_code = 0;
std::vector<uint8_t> s_video_block, s_max_block;
VdoEntry s_entry = nullptr;

// True only when code_compile answers 0; the offset and length it fills are not used here.
bool compile(const char* text, std::vector<uint8_t>& block)
{
    int offset = 0, length = 0;
    return code_compile(s_code, text, block, kCompileStatements, '.', ',', &offset, &length) == 0;
}

// The result is freed after every run, so a million runs do not pile up values; the error code is
// what main checks before timing.
int run(const std::vector<uint8_t>& block)
{
    ScriptValue out;
    val_init(out);
    int error = eval_code(s_code, block.data(), block.size(), out, 1);
    val_free(out);
    return error;
}

void BM_VideoFrame(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kCalls; i++)
            benchmark::DoNotOptimize(run(s_video_block));
}
BENCHMARK(BM_VideoFrame)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Max(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kCalls; i++)
            benchmark::DoNotOptimize(run(s_max_block));
}
BENCHMARK(BM_Max)->Unit(benchmark::kMillisecond)->Repetitions(5);

// One zeroed instance serves every call; the entry writes the frame number through the address
// passed, and DoNotOptimize on frame keeps that write from being dropped.
void BM_DirectEntry(benchmark::State& state)
{
    VdoInstance instance {};
    for (auto _ : state)
        for (int i = 0; i < kCalls; i++) {
            int32_t frame = 0;
            benchmark::DoNotOptimize(
                s_entry(&instance, VDO_FRAME, reinterpret_cast<intptr_t>(&frame)));
            benchmark::DoNotOptimize(frame);
        }
}
BENCHMARK(BM_DirectEntry)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The fake bound as both devices, as ensuring leaves a driver that lists them.
bool bind_fake()
{
    // RTLD_NOW resolves every symbol at load, so a broken library fails here rather than inside a
    // timed call.
    void* library = ::dlopen(FAKEVDR_PATH, RTLD_NOW | RTLD_LOCAL);
    s_entry = library ? reinterpret_cast<VdoEntry>(::dlsym(library, "vdo_entry")) : nullptr;
    if (!s_entry)
        return false;
    // The same entry serves player and overlay; the answer is whatever video_bound reports for
    // that configuration.
    VideoConfig& config = video_config();
    std::strcpy(config.player_name, "Fake Player");
    std::strcpy(config.overlay_name, "Fake Overlay");
    config.player_entry = s_entry;
    config.overlay_entry = s_entry;
    return video_bound();
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    s_folder = bench_write_piece("storvel_videocall_bench", kPiece, "videocall.v5r");
    sysvar_build_table();
    // The steps short-circuit in this order, so one that fails leaves the later ones unrun.
    bool ready = !s_folder.empty() && symdict_create() == 0 && list_tables_init()
        && sysfn_build_table() && bench_start_engine();
    if (ready) {
        plat::HeadlessOptions options;
        std::string error;
        ready = plat::headless_start_with(options, {}, error);
        video_install();
    }
    int result = 1;
    int unique = 0;
    // s_code stays 0 when no node has the title, which counts as a failed open.
    if (!ready || !bench_open_piece(s_folder, "videocall")
        || !(s_code = node_find_by_title(piece_slot(), "Code", 0, &unique)))
        std::fprintf(stderr, "the piece could not be made or opened\n");
    else if (!bind_fake() || !compile("f := VideoFrame", s_video_block)
        || !compile("f := Max(1, 2)", s_max_block) || run(s_video_block) != 0
        || run(s_max_block) != 0)
        std::fprintf(stderr, "the driver or the statements are not ready\n");
    else {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_ratio_of(times, [](const BenchTimes& kept, double& ratio) {
            auto video = kept.find("BM_VideoFrame"), max = kept.find("BM_Max"),
                 entry = kept.find("BM_DirectEntry");
            if (video == kept.end() || max == kept.end() || entry == kept.end())
                return false;
            // With 300 ms for VideoFrame, 200 for Max and 50 for the direct entry, the ratio is
            // 300 / 250 = 1.2.
            ratio = video->second / (max->second + entry->second);
            return true;
        });
    }
    // The teardown runs on every path, failed or not; the folder is removed only when it was
    // written.
    video_uninstall();
    video_reset();
    piece_close(0);
    engine_term();
    node_files_free();
    rec_close_all();
    file_term();
    if (!s_folder.empty())
        std::filesystem::remove_all(s_folder);
    return result;
}
