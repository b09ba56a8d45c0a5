// The system functions of calc as calculations run through calcrun: the rows of
// data/sysfn_rows.txt, each with the exact output calcrun prints. The rows run in three local
// zones (one with summer time): day numbers and dates must not move with the zone.
#include "platform/kernel/clock.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_eval.h"
#include "tests/calc/compile_fixture.h"
#include "tools/calcrun/calcrun_main.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct SourceRow {
    std::string name;
    std::vector<std::string> options;
    std::string source;
    std::string expected;
};

std::vector<std::string> split_words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// "[name]", an optional "options:" line, the source up to "---", the output up to a blank line.
std::vector<SourceRow> read_rows(const std::string& path)
{
    std::ifstream in(path);
    std::vector<SourceRow> rows;
    std::string line;
    enum { kBetween, kSource, kOutput } state = kBetween;
    while (std::getline(in, line)) {
        if (state == kBetween) {
            if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
                rows.push_back(SourceRow { line.substr(1, line.size() - 2), {}, "", "" });
                state = kSource;
            }
        } else if (state == kSource) {
            if (line == "---")
                state = kOutput;
            else if (line.rfind("options:", 0) == 0 && rows.back().source.empty())
                rows.back().options = split_words(line.substr(8));
            else
                rows.back().source += (rows.back().source.empty() ? "" : "\n") + line;
        } else if (line.empty()) {
            state = kBetween;
        } else {
            rows.back().expected += line + "\n";
        }
    }
    return rows;
}

class SysFnRowsTest : public calctest::FunctionTableTest {
protected:
    std::string run(const SourceRow& row)
    {
        std::vector<std::string> args { "calcrun" };
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.push_back(row.source);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        std::string out, err;
        calcrun_main(int(argv.size()), argv.data(), out, err);
        return out + err;
    }
};

// The local zone for the scope.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            old_ = old, had_ = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST_F(SysFnRowsTest, EveryRowPrintsItsOutputInEveryZone)
{
    std::vector<SourceRow> rows = read_rows(STORVEL_SOURCE_DIR "/tests/calc/data/sysfn_rows.txt");
    ASSERT_FALSE(rows.empty());
    calctest::DecimalScope point('.');
    for (const char* zone : { "UTC0", "KST-9", "EST5EDT,M3.2.0,M11.1.0" }) {
        ZoneScope scope(zone);
        for (const SourceRow& row : rows) {
            SCOPED_TRACE(std::string(zone) + ": " + row.name);
            EXPECT_EQ(run(row), row.expected);
        }
    }
}

// The system variables calc holds, at a fixed clock: constants, the calendar, the stored path
// and the refusals of the compiler.
TEST_F(SysFnRowsTest, SystemVariableRowsPrintTheirOutput)
{
    std::vector<SourceRow> rows = read_rows(STORVEL_SOURCE_DIR "/tests/calc/data/sysvar_rows.txt");
    ASSERT_FALSE(rows.empty());
    calctest::DecimalScope point('.');
    ZoneScope scope("UTC0");
    plat::clock_use_virtual(90500, plat::file_time_from_unix(1773500966, 0));
    for (const SourceRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(run(row), row.expected);
    }
    plat::clock_use_real();
}

// Every function of the four families appears in some row, so none goes untested.
TEST_F(SysFnRowsTest, RowsCallEveryFunctionCalcBinds)
{
    std::ifstream in(STORVEL_SOURCE_DIR "/tests/calc/data/sysfn_rows.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::string rows = text.str();
    for (int i = 0; i < kSysFnCount; ++i) {
        int id = kSysFnFirstId + i;
        const SysFunctionDesc& d = sysfn_desc(id);
        if (!d.handler || d.handler == sysfn_no_op)
            continue;
        char name[64];
        EXPECT_EQ(sysfn_name(name, sizeof name, id), 0);
        SCOPED_TRACE(name);
        EXPECT_NE(rows.find(std::string(name) + "("), std::string::npos);
    }
}

// A target that answers each call with the code its first argument names, a text result when
// the second argument is one, and IOStatus 7; refusals are noted.
int s_target_calls = 0;
std::vector<int> s_refused;
int target_linked() { return 1; }
int fake_target(int, int argc, ScriptValue* args, ScriptValue* results)
{
    ++s_target_calls;
    if (argc >= 2 && val_type(args[1]) == kValString) {
        EXPECT_TRUE(val_set_string(results[0], "from author"));
    }
    val_set_integer(7, results[2]);
    return argc >= 1 && val_type(args[0]) == kValInteger ? val_integer(args[0]) : 0;
}
void note_refusal(int status) { s_refused.push_back(status); }

// With a target, a call that may run there is sent; the target's text becomes EvalMessage, a
// file function's IOStatus comes from it, and 48-51 end the wizard. Refused names never leave.
TEST_F(SysFnRowsTest, CallTargetReachesALinkedTarget)
{
    CallTargetHooks hooks;
    hooks.linked = target_linked;
    hooks.call = fake_target;
    hooks.refused = note_refusal;
    fn_set_call_target_hooks(&hooks);
    s_target_calls = 0;
    s_refused.clear();
    struct Case {
        const char* source;
        const char* output; // the lines that must appear
        int calls;
        std::vector<int> refused;
    };
    const Case cases[] = {
        { "a := CallTarget(\"SubStr\", 0, \"x\", 1)", "EvalStatus = 0\nEvalMessage = from author\n",
            1, {} },
        { "a := CallTarget(\"SubStr\", 50, 1, 1)", "EvalStatus = 50\n", 1, { 50 } },
        { "a := CallTarget(\"SubStr\", 18, 1, 1)",
            "EvalStatus = 18\nEvalMessage = An internal error in CallTarget occurred.\n", 1, {} },
        { "a := CallTarget(\"DeleteFile\", 0)", "IOStatus = 7\n", 1, {} },
        { "a := CallTarget(\"Quit\")", "EvalStatus = 47\n", 0, {} },
        { "a := CallTarget(\"SubStr\")", "EvalStatus = 29\n", 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        s_target_calls = 0;
        s_refused.clear();
        std::string out = run(SourceRow { "", {}, c.source, "" });
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
        EXPECT_EQ(s_target_calls, c.calls);
        EXPECT_EQ(s_refused, c.refused);
    }
    fn_set_call_target_hooks(nullptr);
}

} // namespace
