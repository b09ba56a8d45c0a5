// A Plexa's global handler against a system function: the interpreter runs x := twice(i) a
// million times through an in-process Plexa's "*twice integer x", and x := Max(i, 2) as many
// times. Both programs are compiled as a piece's Calc statements and checked before anything is
// timed.
#include "runtime/plugins/scripting.h"

#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "fuzz/pkernel_fuzz.h"
#include "platform/kernel/resource.h"
#include "runtime/base/str.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/compile.h"
#include "runtime/calc/list_table.h"
#include "runtime/calc/names.h"
#include "runtime/calc/parser.h"
#include "runtime/calc/sysfn_table.h"
#include "runtime/calc/ucode.h"
#include "runtime/engine/piece_session.h"
#include "runtime/files/file.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/plugins/values.h"
#include "runtime/store/rec_store.h"
#include "runtime/text/intl.h"
#include "tests/calc/interp_fixture.h"
#include "tests/pluginhost/inprocess_plexa.h"

using namespace calctest;

namespace {

constexpr int kRepetitions = 5;
constexpr uint16_t kI = 1, kX = 2;

const uint8_t kFormatData[4] = { 22, 0, 0, 0 };
const plat::ResourceEntry kFormatEntries[] = { { 260, nullptr, 1, nullptr, 0, 4 } };
const plat::ResourceModuleTable kFormatTable
    = { "bench_scripting", plat::ResourceModuleKind::program, kFormatEntries, 1, kFormatData, 4 };

const char kTable[] = "plexa Counter\nnew me\n*twice integer x\n"; // a table starts with "new me"

QovResult twice(QovCallRecord* record)
{
    int32_t x = record->count > 0 && record->arguments[0].type == QOV_TYPE_INTEGER
        ? record->arguments[0].payload
        : 0;
    return qov_value_set_integer(2 * x, &record->result);
}

int find_name(int, const char* name, uint16_t* id)
{
    if (str_compare_nocase(name, "I") == 0)
        return *id = kI, 1;
    if (str_compare_nocase(name, "X") == 0)
        return *id = kX, 1;
    return 0;
}

uint32_t s_icon = 0;

std::vector<uint8_t> compile(const char* call)
{
    std::string text = std::string("I := 0\rrepeat while I < 1000000\r    I := I + 1\r    X := ")
        + call + "\rend repeat";
    std::vector<uint8_t> block;
    int offset = 0, length = 0;
    if (code_compile(s_icon, text.c_str(), block, kCompileStatements, '.', ',', &offset, &length)
        != 0)
        block.clear();
    return block;
}

// X after a run of the block; -1 when it fails.
int32_t run(const std::vector<uint8_t>& block)
{
    ScriptValue out;
    int error = eval_code(s_icon, block.data(), block.size(), out, 1);
    val_free(out);
    return error ? -1 : val_integer(variables().values[kX]);
}

void BM_PlexaFunction(benchmark::State& state, const std::vector<uint8_t>* block)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run(*block));
}

void BM_SystemFunction(benchmark::State& state, const std::vector<uint8_t>* block)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(run(*block));
}

bool start_plexa()
{
    inprocess_plexa::on_call = twice;
    if (!inprocess_plexa::add_library(open_builtin_session()))
        return false;
    IQovDict* entry = inprocess_plexa::entry;
    if (entry->vtbl->Put(entry, QOV_TYPE_TEXT, kTable, sizeof kTable, QOV_KEY_MESSAGE_TABLE)
        != QOV_OK)
        return false;
    (void)splx_register_class(
        "fix.p32", entry, &inprocess_plexa::kFixtureClass, &QOV_IID_SCRIPTING);
    return splx_find_global("twice") != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    std::string folder = bench_write_piece("storvel_scripting",
        "kind PCRS\nfunction twice plexa \"Counter\"\nicon map \"Top\" {\n    icon calc "
        "\"Calls\"\n}\n",
        "course.v5r");
    plat::register_resource_module(kFormatTable);
    mem_note_physical();
    intl_init();
    bool ready = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
        && rec_init() == 1 && node_files_init() == 1 && pieces_init() == 1 && lib_list_init() == 1;
    splx_install();
    ready = ready && start_plexa();
    FileSpec* course = bench_spec_of(folder, "course.v5r");
    ready = ready && piece_open(course, nullptr, 0) == 0;
    fspec_free(course);
    s_icon = node_make_icon(uint32_t(piece_slot()), 1);
    CalcHooks hooks = table_hooks();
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
    int previous = parse_set_calc_context(1);

    std::vector<uint8_t> plexa = compile("twice(I)"), system = compile("Max(I, 2)");
    int result = 1;
    if (!ready || plexa.empty() || system.empty() || run(plexa) != 2000000
        || run(system) != 1000000) {
        std::fprintf(stderr,
            "the programs do not run as they should (ready %d, blocks %zu %zu, x %d %d)\n",
            int(ready), plexa.size(), system.size(), plexa.empty() ? 0 : run(plexa),
            system.empty() ? 0 : run(system));
    } else {
        benchmark::RegisterBenchmark("BM_PlexaFunction", BM_PlexaFunction, &plexa)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_SystemFunction", BM_SystemFunction, &system)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        result = bench_print_ratio(times, "BM_PlexaFunction", "BM_SystemFunction");
    }
    parse_set_calc_context(previous);
    splx_term();
    piece_close(0);
    ucode_free_all();
    pieces_term();
    node_files_free();
    rec_close_all();
    file_term();
    std::filesystem::remove_all(folder);
    return result;
}
