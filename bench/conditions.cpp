// Conditions: one scheduler pass over 200 Conditional responses in automatic mode 1, each of
// which tests its condition (false) in its own task at every pass, against an interpreter loop
// that evaluates the same 200 compiled conditions. Mode 1 polls at interval 1, so this pass is
// what a waiting interaction costs the idle loop each time round. Goal: the pass at most twice
// the loop. The piece and its records are written into a folder of the run's own at start-up and
// removed at the end. Prints "ratio: X" last.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "runtime/base/mem.h"
#include "runtime/base/trace.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kConditions = 200;

std::string s_folder;
IconId s_ask = 0;

struct Compiled {
    IconId icon;
    std::vector<uint8_t> code;
};
std::vector<Compiled> s_compiled;

std::string description()
{
    std::string text
        = "kind PCRS\nnode-storage raw\nvar n 0\nicon map \"Top\" {\n icon interaction \"Ask\" {\n";
    for (int n = 0; n < kConditions; n++)
        text += "  icon calc response condition {\n   condition \"n > " + std::to_string(n + 1)
            + "\" auto 1\n  }\n";
    return text + " }\n}\n";
}

void BM_SchedulerPass(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sched_tick(0xFFFF));
}
BENCHMARK(BM_SchedulerPass)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);

void BM_Interpreter(benchmark::State& state)
{
    for (auto _ : state) {
        int truths = 0;
        for (const Compiled& c : s_compiled) {
            ScriptValue value;
            (void)eval_code(c.icon, c.code.data(), c.code.size(), value, 1);
            truths += val_is_true(value);
            val_free(value);
        }
        benchmark::DoNotOptimize(truths);
    }
}
BENCHMARK(BM_Interpreter)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5);

bool open_piece()
{
    if (!bench_open_piece(s_folder, "conditions"))
        return false;
    s_ask = node_find_by_title(node_icon_slot(piece_top_icon()), "Ask", 0, nullptr);
    if (!s_ask)
        return false;
    for (IconId child = node_first_child(s_ask); child; child = node_next(child)) {
        MemHandle code = node_get_prop(child, kPropRespCondition);
        if (!code || code == kMemFailed)
            return false;
        const auto* bytes = static_cast<const uint8_t*>(mem_lock(code));
        s_compiled.push_back({ child, std::vector<uint8_t>(bytes, bytes + mem_size(code)) });
        mem_unlock(code);
        mem_free(code);
    }
    exec_set_current(s_ask, kStateWaiting);
    resp_broadcast_message(s_ask, kRmActivate);
    int tasks = 0;
    for (const Compiled& c : s_compiled)
        tasks += task_exists(kTaskConditional, c.icon, 0);
    (void)sched_tick(0xFFFF);
    return tasks == kConditions && s_compiled.size() == size_t(kConditions)
        && exec_context().icon == s_ask;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    bool ready = bench_start_engine()
        && !(s_folder
            = bench_write_piece("storvel_conditions_bench", description(), "conditions.v5r"))
                .empty()
        && open_piece();
    int result = 1;
    if (ready) {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_ratio(times, "BM_SchedulerPass", "BM_Interpreter");
    } else {
        std::fprintf(
            stderr, "the piece could not be made or opened, or its conditions did not wait\n");
    }
    bench_stop_engine(s_folder);
    return result;
}
