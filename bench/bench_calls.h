// What the call benchmarks share: the runtime started far enough to open a piece, a piece with one
// Calc icon whose programs X := CALL run (a million times unless told) in a loop over I, and the
// interpreter's hooks set to call the piece's user functions. Each program is checked before it is
// timed.
#pragma once
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "platform/kernel/resource.h"
#include "runtime/base/str.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/parser.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/ucode.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/files/file.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"
#include "runtime/text/intl.h"
#include "tests/calc/interp_fixture.h"

#include <filesystem>

namespace bench_calls {

constexpr int kRepetitions = 5;
constexpr uint16_t kI = 1, kX = 2;

inline const uint8_t kFormatData[4] = { 22, 0, 0, 0 };
inline const plat::ResourceEntry kFormatEntries[] = { { 260, nullptr, 1, nullptr, 0, 4 } };
inline const plat::ResourceModuleTable kFormatTable
    = { "bench_calls", plat::ResourceModuleKind::program, kFormatEntries, 1, kFormatData, 4 };

inline uint32_t icon = 0;
inline int previous_context = 0;

inline int find_name(int, const char* name, uint16_t* id)
{
    if (str_compare_nocase(name, "I") == 0)
        return *id = kI, 1;
    if (str_compare_nocase(name, "X") == 0)
        return *id = kX, 1;
    return 0;
}

// The loop with X := CALL in it, run for I from 1 to runs; empty when it does not compile.
inline std::vector<uint8_t> compile(const char* call, int32_t runs = 1000000)
{
    std::string text = "I := 0\rrepeat while I < " + std::to_string(runs)
        + "\r    I := I + 1\r    X := " + call + "\rend repeat";
    std::vector<uint8_t> block;
    int offset = 0, length = 0;
    if (code_compile(icon, text.c_str(), block, kCompileStatements, '.', ',', &offset, &length)
        != 0)
        block.clear();
    return block;
}

// X after a run of the block; -1 when it fails.
inline int32_t run(const std::vector<uint8_t>& block)
{
    ScriptValue out;
    int error = eval_code(icon, block.data(), block.size(), out, 1);
    val_free(out);
    return error ? -1 : val_integer(calctest::variables().values[kX]);
}

inline void BM_Loop(benchmark::State& state, const std::vector<uint8_t>* block)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run(*block));
}

// The runtime's stores, files and pieces; false when any fails.
inline bool start()
{
    plat::register_resource_module(kFormatTable);
    mem_note_physical();
    intl_init();
    bool ready = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
        && rec_init() == 1 && node_files_init() == 1;
    pieces_init();
    lib_list_init();
    return ready;
}

// Opens the folder's course.v5r and sets the hooks; false when the piece does not open.
inline bool open(const std::string& folder)
{
    FileSpec* course = bench_spec_of(folder, "course.v5r");
    bool opened = piece_open(course, nullptr, 0) == 0;
    fspec_free(course);
    icon = node_make_icon(uint32_t(piece_slot()), 1);
    CalcHooks hooks = calctest::table_hooks();
    hooks.call = ucode_call_hook;
    calc_set_hooks(&hooks);
    CalcNameHooks names {};
    names.var_find_id = find_name;
    names.ucode_find_function = ucode_hook_find_function;
    names.ucode_signature = ucode_hook_signature;
    names.ucode_function_name = ucode_hook_function_name;
    names.ucode_library_located = ucode_hook_library_located;
    names.ucode_plexa_arg_count = ucode_hook_plexa_arg_count;
    calc_set_name_hooks(&names);
    previous_context = parse_set_calc_context(1);
    return opened;
}

// Checks both programs' X, times them and prints the ratio; the exit code.
inline int measure(const char* ours, const std::vector<uint8_t>& a, int32_t a_x,
    const char* reference, const std::vector<uint8_t>& b, int32_t b_x)
{
    if (a.empty() || b.empty() || run(a) != a_x || run(b) != b_x) {
        std::fprintf(stderr, "the programs do not run as they should (blocks %zu %zu, x %d %d)\n",
            a.size(), b.size(), a.empty() ? 0 : run(a), b.empty() ? 0 : run(b));
        return 1;
    }
    benchmark::RegisterBenchmark(ours, BM_Loop, &a)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(reference, BM_Loop, &b)
        ->Repetitions(kRepetitions)
        ->Unit(benchmark::kMillisecond);
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, ours, reference);
}

// Closes the piece, stops what start started and removes the folder.
inline void stop(const std::string& folder)
{
    parse_set_calc_context(previous_context);
    piece_close(0);
    ucode_free_all();
    pieces_term();
    node_files_free();
    rec_close_all();
    file_term();
    std::filesystem::remove_all(folder);
}

} // namespace bench_calls
