// System-variable reads: a Calc icon's expression reading Machine, Sessions, RootIcon, IconID,
// Navigating, KeyboardFocus, Layer and MaxRand, evaluated 100,000 times in the running piece,
// against the same expression over eight user variables holding the same values. The piece and
// its records are written into a folder of the run's own at start-up and removed at the end. The
// last line is "ratio: X", the system variables' time over the user variables'.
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
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Each benchmark iteration evaluates its block this many times, and SetItemsProcessed counts reads
// as iterations times kReads.
constexpr int kReads = 100000;
// Eight user variables a to h start at 0, and the Map holds one Calc icon titled "Code". prepare
// finds that icon by its title and compiles and evaluates every block in its context.
constexpr const char* kPiece = R"P(kind PCRS
var a 0
var b 0
var c 0
var d 0
var e2 0
var f 0
var g 0
var h 0
icon map "Top" {
    icon calc "Code"
}
)P";
// The same eight system variables, in the same order as kNames, so that after prepare both
// expressions should add up to the same number.
constexpr const char* kSystemExpression
    = "Machine + Sessions + RootIcon + IconID + Navigating + KeyboardFocus + Layer + MaxRand";
constexpr const char* kUserExpression = "a + b + c + d + e2 + f + g + h";
// kNames and kUserNames are parallel: prepare joins entry i of each into an assignment such as "h
// := MaxRand", so both arrays must keep the same length and order.
constexpr const char* kNames[] = { "Machine", "Sessions", "RootIcon", "IconID", "Navigating",
    "KeyboardFocus", "Layer", "MaxRand" };
constexpr const char* kUserNames[] = { "a", "b", "c", "d", "e2", "f", "g", "h" };

// The folder returned by bench_write_piece. It is empty when writing failed, and main removes it
// at the end only when it is not empty.
std::string s_folder;
// The Code icon, 0 until prepare finds it. compile and evaluate both pass it to the code layer.
IconId s_code = 0;
std::vector<uint8_t> s_system_block, s_user_block;

// Succeeds only when code_compile returns 0. The offset and length it reports back are ignored,
// and the kind defaults to an expression; prepare passes kCompileStatements for assignments.
bool compile(const char* text, std::vector<uint8_t>& block, CompileKind kind = kCompileExpression)
{
    int offset = 0, length = 0;
    return code_compile(s_code, text, block, kind, '.', ',', &offset, &length) == 0;
}

// The expression's value as a number; -1 when the run failed.
double evaluate(const std::vector<uint8_t>& block)
{
    // out is initialised before the run and freed once it has been read as a real.
    ScriptValue out;
    val_init(out);
    if (eval_code(s_code, block.data(), block.size(), out, 0) != 0)
        return -1;
    double value = val_real(out);
    val_free(out);
    return value;
}

void run_reads(benchmark::State& state, const std::vector<uint8_t>& block)
{
    // Every result goes into sum, which goes to DoNotOptimize so the evaluations cannot be
    // dropped. A failed run adds -1 without stopping the loop.
    double sum = 0;
    for (auto _ : state)
        for (int i = 0; i < kReads; i++)
            sum += evaluate(block);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kReads);
}

// Both benchmarks use blocks compiled by prepare before the timed run starts. With five
// repetitions, main keeps the fastest of each.
void BM_SystemVariables(benchmark::State& state) { run_reads(state, s_system_block); }
BENCHMARK(BM_SystemVariables)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

void BM_UserVariables(benchmark::State& state) { run_reads(state, s_user_block); }
BENCHMARK(BM_UserVariables)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Repetitions(5);

// MaxRand is stored; each user variable then takes its system variable's value.
bool prepare()
{
    // The order matters: s_code must be found before anything compiles, and MaxRand must be set to
    // 100 before the copies run, so that h takes 100 rather than the earlier value.
    int unique = 0;
    s_code = node_find_by_title(piece_slot(), "Code", 0, &unique);
    if (!s_code)
        return false;
    std::vector<uint8_t> assign;
    if (!compile("MaxRand := 100", assign, kCompileStatements))
        return false;
    ScriptValue ignored;
    (void)eval_code(s_code, assign.data(), assign.size(), ignored, 1);
    val_free(ignored);
    // With i = 0 the statement is "a := Machine", and with i = 7 it is "h := MaxRand". The result
    // of each assignment is freed unread.
    for (size_t i = 0; i < std::size(kNames); i++) {
        std::vector<uint8_t> block;
        std::string statement = std::string(kUserNames[i]) + " := " + kNames[i];
        if (!compile(statement.c_str(), block, kCompileStatements))
            return false;
        ScriptValue out;
        val_init(out);
        (void)eval_code(s_code, block.data(), block.size(), out, 1);
        val_free(out);
    }
    // Both sums are compiled as expressions and evaluated once. prepare succeeds only when the two
    // totals are equal.
    return compile(kSystemExpression, s_system_block) && compile(kUserExpression, s_user_block)
        && evaluate(s_system_block) == evaluate(s_user_block);
}

bool open_piece()
{
    // Opens the piece written into s_folder under the name "sysvars".
    bool opened = bench_open_piece(s_folder, "sysvars");
    return opened;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    // Trace is set to 0 before the piece is written and the engine starts.
    trace_set(0);
    s_folder = bench_write_piece("storvel_sysvars_bench", kPiece, "sysvars.v5r");
    sysvar_build_table();
    // The chain stops at the first step that fails, so later tables and the engine are never set
    // up after an earlier failure.
    bool ready = !s_folder.empty() && symdict_create() == 0 && list_tables_init()
        && sysfn_build_table() && bench_start_engine();
    if (ready) {
        // The headless display starts at 1024 x 768, only when every earlier step succeeded. Its
        // error text is discarded, and only the returned flag counts.
        plat::HeadlessOptions options;
        options.screen = plat::Size { 1024, 768 };
        std::string error;
        ready = plat::headless_start_with(options, {}, error);
        screen_init(); // the display's variables
    }
    // Stays 1 unless the timed run reaches bench_print_ratio, whose value main then returns.
    int result = 1;
    if (!ready || !open_piece())
        std::fprintf(stderr, "the piece could not be made or opened\n");
    else if (!prepare())
        std::fprintf(stderr, "the expressions did not compile or did not agree\n");
    else {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_ratio(times, "BM_SystemVariables", "BM_UserVariables");
    }
    // This teardown runs on every path, failures included. The folder goes last, after the files
    // are closed.
    piece_close(0);
    engine_term();
    node_files_free();
    rec_close_all();
    file_term();
    if (!s_folder.empty())
        std::filesystem::remove_all(s_folder);
    return result;
}
