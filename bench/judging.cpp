// Judging: one key event against an Interaction of 200 Keypress responses while 50 perpetual
// Keypress responses of another interaction are active, none of which matches, against a bare
// walk that calls the same match-test handler on the same 250 nodes. The handler compares the
// key with one the response does not hold, as a key list would. Goal: judging at most three
// times the bare walk. The piece and its records are written into /tmp at start-up and
// removed at the end. Prints "ratio: X" last.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/byte_io.h"
#include "runtime/engine/engine.h"
#include "runtime/engine/exec_trace.h"
#include "runtime/engine/icon_state.h"
#include "runtime/engine/judge.h"
#include "runtime/engine/kernel.h"
#include "runtime/engine/resp_kinds.h"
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
        text += "  icon calc class 6\n";
    text += " }\n icon interaction \"Perpetual\" {\n";
    for (int n = 0; n < kPerpetual; n++)
        text += "  icon calc class 6 {\n   attr 0x1000102 1\n  }\n";
    return text + " }\n}\n";
}

// The match test of a Keypress response whose one key is 'Z'.
int key_handler(IconId, int message, IconId, const ResponseEvent* event)
{
    return message == kRmMatchTest && event && event->key == 'Z' ? 1 : 0;
}

const RespHooks kHooks = {
    nullptr,
    key_handler,
    nullptr,
};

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
    int matched = 0;
    for (IconId child = node_first_child(interaction); child; child = node_next(child))
        matched += key_handler(child, kRmMatchTest, interaction, &event);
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
    resp_set_hooks(&kHooks);
    exec_set_current(s_ask, kStateWaiting);
    JudgeResult result;
    return s_ask && resp_perpetual_count() == kPerpetual
        && !judge_match_event(key_event(), &result);
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    exec_trace_set(0);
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
    resp_set_hooks(nullptr);
    bench_stop_engine(s_folder);
    return result;
}
