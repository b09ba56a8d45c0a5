// Judging: one key event against an Interaction of 200 Keypress responses while 50 perpetual
// Keypress responses of another interaction are active, none of which matches (each one's key
// list, its title, holds Z; the key is A), against a bare walk that sends the same match test to
// the response kinds for the same 250 nodes. Goal: judging at most three times the bare walk. The
// piece and its records are written into a folder of the run's own at start-up and removed at the
// end. Prints "ratio: X" last.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/trace.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kResponses = 200;
constexpr int kPerpetual = 50;

std::string s_folder;
IconId s_ask = 0;
IconId s_perpetual_parent = 0;

std::string description()
{
    std::string text
        = "kind PCRS\nnode-storage raw\nicon map \"Top\" {\n icon interaction \"Ask\" {\n";
    for (int n = 0; n < kResponses; n++)
        text += "  icon calc \"Z\" class 6\n";
    text += " }\n icon interaction \"Perpetual\" {\n";
    for (int n = 0; n < kPerpetual; n++)
        text += "  icon calc \"Z\" class 6 {\n   attr 0x1000102 1\n  }\n";
    return text + " }\n}\n";
}

ResponseEvent key_event()
{
    ResponseEvent event;
    event.kind = kRespKeypress;
    event.key = 'A';
    return event;
}

void BM_Judging(benchmark::State& state)
{
    ResponseEvent event = key_event();
    for (auto _ : state) {
        JudgeResult result;
        benchmark::DoNotOptimize(judge_match_event(event, &result));
    }
}
BENCHMARK(BM_Judging)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

int bare_walk(IconId interaction, const ResponseEvent& event)
{
    ResponseMessage message;
    message.message = kRmMatchTest;
    message.interaction = interaction;
    message.event = &event;
    int matched = 0;
    for (IconId child = node_first_child(interaction); child; child = node_next(child))
        matched += resp_call_type_handler(child, &message);
    return matched;
}

void BM_BareWalk(benchmark::State& state)
{
    ResponseEvent event = key_event();
    for (auto _ : state)
        benchmark::DoNotOptimize(bare_walk(s_perpetual_parent, event) + bare_walk(s_ask, event));
}
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

bool open_piece()
{
    if (!bench_open_piece(s_folder, "judging"))
        return false;
    uint32_t slot = node_icon_slot(piece_top_icon());
    s_ask = node_find_by_title(slot, "Ask", 0, nullptr);
    s_perpetual_parent = node_find_by_title(slot, "Perpetual", 0, nullptr);
    // Every perpetual response active and listed, as the learner's records keep the list.
    std::vector<uint8_t> stored(2);
    for (IconId child = node_first_child(s_perpetual_parent); child; child = node_next(child)) {
        uint32_t node = node_icon_number(child);
        stored.push_back(uint8_t(node));
        stored.push_back(uint8_t(node >> 8));
        icon_state_set_flags(child, kIconActive);
    }
    plat::store_u16le(stored.data(), uint16_t(stored.size() / 2 - 1));
    if (resp_perpetual_load(stored.data(), stored.size()) != 0)
        return false;
    exec_set_current(s_ask, kStateWaiting);
    JudgeResult result;
    ResponseEvent event = key_event();
    return s_ask && resp_perpetual_count() == kPerpetual && !judge_match_event(event, &result)
        && bare_walk(s_perpetual_parent, event) + bare_walk(s_ask, event) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    bool ready = bench_start_engine()
        && !(s_folder = bench_write_piece("storvel_judging_bench", description(), "judging.v5r"))
                .empty()
        && open_piece();
    int result = 1;
    if (ready) {
        BenchTimes times = bench_run_timed(BenchKeep::last);
        result = bench_print_ratio(times, "BM_Judging", "BM_BareWalk");
    } else {
        std::fprintf(stderr, "the piece could not be made or opened, or a response matched\n");
    }
    bench_stop_engine(s_folder);
    return result;
}
