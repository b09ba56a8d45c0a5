// The interpreter against Lua 5.4 on three programs: a numeric loop of integer and real
// arithmetic, building texts by join, and list work (filling by element assignment, summing
// with "repeat with e in", element-wise arithmetic). Each program is compiled from its text as
// the statements of a Calc icon of a piece opened in this process with the engine started, and
// runs in that icon's context on the piece's variables, through the engine's variable hooks and
// store, as svrun32 runs it; the same block runs on the tests' flat variable table too, the
// interpreter alone. The Lua programs keep their variables global, as calculation variables are,
// and loop with while as "repeat with" does. Each program's result is compared before anything
// is timed. The same programs with local variables, as Lua is usually written, are timed too.
// Printed: each program in the piece against the globals, "worst against globals: X" (goal
// 1.5), the flat table's lines ("flat table: ..."), each program in the piece against the
// locals ("against locals: ..."), and last "ratio: X", the worst of those (goal 3). The piece
// and its records are written into /tmp at start-up and removed at the end.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "runtime/base/str.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/parser.h"
#include "runtime/nodes/node_title.h"
#include "tests/calc/interp_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <lua.hpp>
#include <string>
#include <vector>

using namespace calctest;

namespace {

constexpr int kRepetitions = 5;

// The piece: the programs' variables (each program leaves its result in Result) and the Calc
// icon they run for.
constexpr const char* kPiece = R"P(kind PCRS
var I 0
var S 0
var R 0
var N 0
var J 0
var T 0
var K 0
var L 0
var SUM 0
var E 0
var M 0
var Result 0
icon map "Top" {
    icon calc "Code"
}
)P";

const char* const kNumericCalc = R"(I := 0
S := 0
R := 0
repeat while I < 1000000
    I := I + 1
    S := S + I * 3 - I * 2 - I + 1
    R := R + I / 7
end repeat
Result := S ^ " " ^ R
)";

const char* const kNumericLua = R"(
I = 0; S = 0; R = 0
while I < 1000000 do
    I = I + 1
    S = S + I * 3 - I * 2 - I + 1
    R = R + I / 7
end
return S, R
)";

const char* const kJoinCalc = R"(N := 0
repeat while N < 1000
    N := N + 1
    T := ""
    J := 0
    repeat while J < 100
        J := J + 1
        T := T ^ "x" ^ J
    end repeat
end repeat
Result := T
)";

const char* const kJoinLua = R"(
N = 0
while N < 1000 do
    N = N + 1
    T = ""
    J = 0
    while J < 100 do
        J = J + 1
        T = T .. "x" .. J
    end
end
return T
)";

const char* const kListCalc = R"(N := 0
repeat while N < 100
    N := N + 1
    L := []
    K := 0
    repeat while K < 1000
        K := K + 1
        L[K] := K
    end repeat
    SUM := 0
    repeat with E in L
        SUM := SUM + E
    end repeat
    M := L * 2 + 1
end repeat
Result := SUM ^ " " ^ M[1000]
)";

// Each element-wise operator makes a list of its own, as the interpreter's do.
const char* const kListLua = R"(
N = 0
while N < 100 do
    N = N + 1
    L = {}
    K = 0
    while K < 1000 do
        K = K + 1
        L[K] = K
    end
    SUM = 0
    IDX = 1
    while true do
        E = L[IDX]
        if E == nil then break end
        SUM = SUM + E
        IDX = IDX + 1
    end
    DOUBLED = {}
    IDX = 1
    while IDX <= #L do
        DOUBLED[IDX] = L[IDX] * 2
        IDX = IDX + 1
    end
    M = {}
    IDX = 1
    while IDX <= #DOUBLED do
        M[IDX] = DOUBLED[IDX] + 1
        IDX = IDX + 1
    end
end
return SUM, M[1000]
)";

// The local variables' version of a Lua program is the same program after a line that
// declares its variables local; each program sets them before reading them.
struct Program {
    const char* name;
    const char* calc;
    const char* lua;
    const char* lua_locals;
};

const Program kPrograms[] = {
    { "numeric", kNumericCalc, kNumericLua, "local I, S, R" },
    { "join", kJoinCalc, kJoinLua, "local N, T, J" },
    { "lists", kListCalc, kListLua, "local N, L, K, SUM, E, IDX, DOUBLED, M" },
};

std::string lua_local_source(const Program& program)
{
    return std::string(program.lua_locals) + program.lua;
}

// The interpreter's side: the piece open in the started engine for the whole run, its Calc
// icon the context.
struct Piece {
    std::string folder;
    IconId code = 0;
    int previous_context = 0;
};

Piece s_piece;

bool open_piece()
{
    trace_set(0);
    s_piece.folder = bench_write_piece("storvel_calc_bench", kPiece, "calc.v5r");
    if (s_piece.folder.empty() || !bench_start_stage("CalcStage", 640, 480)
        || !bench_open_piece(s_piece.folder, "calc"))
        return false;
    int unique = 0;
    s_piece.code = node_find_by_title(piece_slot(), "Code", 0, &unique);
    s_piece.previous_context = parse_set_calc_context(1);
    return s_piece.code != 0;
}

void close_piece()
{
    parse_set_calc_context(s_piece.previous_context);
    variables().clear();
    bench_stop_engine(s_piece.folder);
}

// The interpreter alone: while it lives, variables are the tests' flat table and nothing is
// watched (no suspended state, no window), as in the interpreter's own tests.
struct FlatTable {
    FlatTable()
    {
        CalcHooks table = table_hooks();
        calc_set_hooks(&table);
        hook_install<CalcWindowHooks>(nullptr);
    }
    ~FlatTable()
    {
        calc_set_hooks(&engine);
        hook_install(&window);
    }
    CalcHooks engine = calc_hooks();
    CalcWindowHooks window = hook_table<CalcWindowHooks>();
};

// The program's block, compiled for the piece's Calc icon; empty with a message when it does
// not compile.
std::vector<uint8_t> compile(const char* source, const char* name, CompileKind kind)
{
    // Lines end with carriage returns, as an icon's text holds them.
    std::string text = source;
    for (char& c : text)
        c = c == '\n' ? '\r' : c;
    std::vector<uint8_t> block;
    int offset = 0, length = 0;
    int error = code_compile(s_piece.code, text.c_str(), block, kind, '.', ',', &offset, &length);
    if (error != 0) {
        std::fprintf(stderr, "%s: error %d at %d\n", name, error, offset);
        block.clear();
    }
    return block;
}

std::vector<uint8_t> compile(const Program& program)
{
    return compile(program.calc, program.name, kCompileStatements);
}

// The run's result as text; "error N" when it failed.
std::string run_calc(const std::vector<uint8_t>& block)
{
    if (block.empty())
        return "no block";
    ScriptValue out;
    int error = eval_code(s_piece.code, block.data(), block.size(), out, 1);
    val_free(out);
    if (error != 0)
        return "error " + std::to_string(error);
    std::vector<uint8_t> result = compile("Result", "Result", kCompileExpression);
    if (result.empty() || eval_code(s_piece.code, result.data(), result.size(), out, 0) != 0)
        return "no result";
    val_convert(out, kValString);
    std::string text = var_lock_value_data(out);
    var_unlock_value_data(out);
    val_free(out);
    return text;
}

lua_State* new_lua(const char* source)
{
    lua_State* lua = luaL_newstate();
    luaL_openlibs(lua);
    if (luaL_loadstring(lua, source) != LUA_OK) {
        std::fprintf(stderr, "lua: %s\n", lua_tostring(lua, -1));
        lua_close(lua);
        return nullptr;
    }
    return lua;
}

// Runs the loaded chunk (left at index 1) once: its results joined by " ".
std::string run_lua(lua_State* lua)
{
    lua_pushvalue(lua, 1);
    if (lua_pcall(lua, 0, LUA_MULTRET, 0) != LUA_OK) {
        std::string error = lua_tostring(lua, -1);
        lua_settop(lua, 1);
        return "lua error " + error;
    }
    std::string text;
    for (int i = 2; i <= lua_gettop(lua); ++i) {
        if (i > 2)
            text += " ";
        if (lua_isinteger(lua, i)) {
            text += std::to_string(lua_tointeger(lua, i));
        } else if (lua_type(lua, i) == LUA_TNUMBER) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f", lua_tonumber(lua, i));
            text += buf;
        } else {
            text += lua_tostring(lua, i);
        }
    }
    lua_settop(lua, 1);
    return text;
}

void run_calc_bench(benchmark::State& state, const Program& program)
{
    std::vector<uint8_t> block = compile(program);
    if (block.empty()) {
        state.SkipWithError("the program does not compile");
        return;
    }
    for (auto _ : state) {
        ScriptValue out;
        benchmark::DoNotOptimize(eval_code(s_piece.code, block.data(), block.size(), out, 1));
        val_free(out);
    }
}

void BM_Calc(benchmark::State& state, const Program& program) { run_calc_bench(state, program); }

void BM_CalcTable(benchmark::State& state, const Program& program)
{
    FlatTable table;
    run_calc_bench(state, program);
}

void run_lua_bench(benchmark::State& state, const char* source)
{
    lua_State* lua = new_lua(source);
    if (!lua) {
        state.SkipWithError("the Lua program does not load");
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(lua, 1);
        benchmark::DoNotOptimize(lua_pcall(lua, 0, 0, 0));
    }
    lua_close(lua);
}

void BM_Lua(benchmark::State& state, const Program& program) { run_lua_bench(state, program.lua); }

void BM_LuaLocal(benchmark::State& state, const Program& program)
{
    run_lua_bench(state, lua_local_source(program).c_str());
}

// Real results keep two decimals on both sides.
std::string two_decimals(const Program& program, std::string text)
{
    size_t space = text.find(' ');
    if (std::string(program.name) == "numeric" && space != std::string::npos
        && space + 1 < text.size()) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f", std::strtod(text.c_str() + space + 1, nullptr));
        text = text.substr(0, space + 1) + buf;
    }
    return text;
}

bool results_agree()
{
    bool agree = true;
    for (const Program& program : kPrograms) {
        std::string ours = two_decimals(program, run_calc(compile(program)));
        std::string flat;
        {
            FlatTable table;
            flat = two_decimals(program, run_calc(compile(program)));
        }
        for (const std::string& source : { std::string(program.lua), lua_local_source(program) }) {
            lua_State* lua = new_lua(source.c_str());
            std::string theirs = lua ? run_lua(lua) : "no lua";
            if (lua)
                lua_close(lua);
            if (ours != theirs || flat != theirs) {
                std::fprintf(stderr,
                    "%s: the interpreter gives \"%.60s\" (flat table \"%.60s\"), Lua \"%.60s\"\n",
                    program.name, ours.c_str(), flat.c_str(), theirs.c_str());
                agree = false;
            }
        }
    }
    return agree;
}

void register_all()
{
    for (const Program& program : kPrograms) {
        benchmark::RegisterBenchmark(
            (std::string("BM_Calc_") + program.name).c_str(), BM_Calc, program)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("BM_CalcTable_") + program.name).c_str(), BM_CalcTable, program)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("BM_Lua_") + program.name).c_str(), BM_Lua, program)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            (std::string("BM_LuaLocal_") + program.name).c_str(), BM_LuaLocal, program)
            ->Repetitions(kRepetitions)
            ->Unit(benchmark::kMillisecond);
    }
}

const BenchPair kPairs[] = {
    { "numeric loop", "BM_Calc_numeric", "BM_Lua_numeric" },
    { "joining texts", "BM_Calc_join", "BM_Lua_join" },
    { "list work", "BM_Calc_lists", "BM_Lua_lists" },
};

const BenchPair kLocalPairs[] = {
    { "against locals: numeric loop", "BM_Calc_numeric", "BM_LuaLocal_numeric" },
    { "against locals: joining texts", "BM_Calc_join", "BM_LuaLocal_join" },
    { "against locals: list work", "BM_Calc_lists", "BM_LuaLocal_lists" },
};

// The interpreter alone on the flat table, against both.
const BenchPair kTablePairs[] = {
    { "flat table: numeric loop", "BM_CalcTable_numeric", "BM_Lua_numeric" },
    { "flat table: joining texts", "BM_CalcTable_join", "BM_Lua_join" },
    { "flat table: list work", "BM_CalcTable_lists", "BM_Lua_lists" },
    { "flat table: against locals: numeric loop", "BM_CalcTable_numeric", "BM_LuaLocal_numeric" },
    { "flat table: against locals: joining texts", "BM_CalcTable_join", "BM_LuaLocal_join" },
    { "flat table: against locals: list work", "BM_CalcTable_lists", "BM_LuaLocal_lists" },
};

// Prints each pair's line: the worst of them; -1 when a side did not run.
template <size_t N> double print_pairs(const BenchTimes& times, const BenchPair (&pairs)[N])
{
    double worst = 0;
    for (const BenchPair& pair : pairs) {
        double ratio = 0;
        if (!bench_ratio(times, pair.ours, pair.reference, ratio))
            return -1;
        bench_print(pair.label, ratio);
        worst = ratio > worst ? ratio : worst;
    }
    return worst;
}

int run_all()
{
    if (!results_agree())
        return 1;
    register_all();
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    double worst_global = print_pairs(times, kPairs);
    if (worst_global < 0)
        return 1;
    bench_print("worst against globals", worst_global);
    if (print_pairs(times, kTablePairs) < 0)
        return 1;
    return bench_print_worst_ratio(times, kLocalPairs);
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    int result = 1;
    if (!open_piece())
        std::fprintf(stderr, "the piece could not be made or opened\n");
    else
        result = run_all();
    close_piece();
    return result;
}
