// Calculations in a piece on the variable store: the interpreter finds where a variable keeps
// its value once and reads and writes numbers there; whatever moves the store's items, or
// changes what the triggers watch, makes it look again. Library variables and variables at
// icons keep their own roads, and a watched variable's change still reaches its trigger.
#include "engine_fixture.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/engine/vars/trig.h"
#include "tests/runtime/hex_fixture.h"

#include <functional>

namespace enginetest {
namespace {

// Show's 1601 depends on the variable Runs.
constexpr const char* kPlacesPiece = R"P(kind PCRS
var Runs 0
var I 0
var S 0
var R 0
var Total 0
var Copy 0
icon map "Top" {
    icon display "Show" {
        code 1601 "Runs"
        deps 1601 1 Runs
    }
    icon calc "Code"
}
)P";

// The engine's variable hooks, counted while it lives.
struct CountedHooks {
    static inline CalcHooks engine {};
    static inline int gets = 0, sets = 0, places = 0;
    CountedHooks()
    {
        engine = calc_hooks();
        gets = sets = places = 0;
        CalcHooks counted = engine;
        counted.var_get = [](uint32_t context, uint16_t id, uint32_t at, ScriptValue& out) {
            gets++;
            return engine.var_get(context, id, at, out);
        };
        counted.var_set = [](uint32_t context, uint16_t id, uint32_t at, const ScriptValue& v) {
            sets++;
            return engine.var_set(context, id, at, v);
        };
        counted.var_place = [](uint32_t context, uint16_t id, uint32_t at, CalcPlace& out) {
            places++;
            return engine.var_place(context, id, at, out);
        };
        calc_set_hooks(&counted);
    }
    ~CountedHooks() { calc_set_hooks(&engine); }
};

class VarPlaceTest : public CalcEngineTest {
protected:
    // Compiles the statements (lines end with "\n") for the icon and runs them: the run's answer,
    // or 1000 + the compiler's error.
    static int run(IconId context, std::string statements)
    {
        for (char& c : statements)
            c = c == '\n' ? '\r' : c;
        std::vector<uint8_t> block;
        int offset = 0, length = 0;
        if (int error = code_compile(
                context, statements.c_str(), block, kCompileStatements, '.', ',', &offset, &length))
            return 1000 + error;
        ScriptValue out;
        int answer = eval_code(context, block.data(), block.size(), out, 1);
        val_free(out);
        return answer;
    }
    static std::string read(const char* name, uint32_t at = 0)
    {
        ScriptValue v;
        var_get(0, var_find_id(0, name), at, v);
        return value_text(v);
    }
    // The stored value's 16 bytes as hex.
    static std::string stored_bytes(const char* name)
    {
        ScriptValue v;
        EXPECT_EQ(var_get_stored(0, var_find_id(0, name), v), 1) << name;
        return to_hex(std::vector<uint8_t>(v.bytes, v.bytes + 16));
    }
};

TEST_F(VarPlaceTest, LoopsReadAndWriteNumbersWhereTheStoreKeepsThem)
{
    ASSERT_EQ(open_piece_file(kPlacesPiece), 0);
    IconId code = piece_icon("Code");
    {
        CountedHooks counted;
        ASSERT_EQ(run(code,
                      "I := 0\nS := 0\nR := 0\nrepeat while I < 1000\n    I := I + 1\n"
                      "    S := S + I * 2 - I\n    R := R + I / 4\nend repeat\nTotal := S"),
            0);
        // Each variable is looked up again only after an item was added: the loop's 6,000
        // reads and 3,000 writes never call the store.
        EXPECT_EQ(CountedHooks::gets + CountedHooks::sets, 0);
        EXPECT_LE(CountedHooks::places, 8);
    }
    EXPECT_EQ(read("I"), "1000");
    EXPECT_EQ(read("S"), "500500");
    EXPECT_EQ(read("R"), "125125");
    EXPECT_EQ(read("Total"), "500500");
    // What was written in place is what the store writes itself.
    ScriptValue value;
    ASSERT_EQ(var_get_stored(0, var_find_id(0, "R"), value), 1);
    ASSERT_TRUE(var_set(0, var_find_id(0, "Copy"), 0, &value));
    EXPECT_EQ(stored_bytes("Copy"), stored_bytes("R"));
    val_set_integer(500500, value);
    ASSERT_TRUE(var_set(0, var_find_id(0, "Copy"), 0, &value));
    EXPECT_EQ(stored_bytes("Copy"), stored_bytes("Total"));
}

// Total's place is found, then the items move under it; the next run finds it again.
TEST_F(VarPlaceTest, ItemsThatMoveAreFoundAgain)
{
    static const struct {
        const char* name;
        std::function<void()> move;
        const char* total; // after Total := Total + 1
    } rows[] = {
        { "items added before it",
            [] {
                for (const char* name : { "Runs", "I", "S", "R" })
                    (void)read(name);
            },
            "11" },
        { "a custom variable made and released",
            [] {
                VariableId extra = var_custom_create(0, "Extra");
                ASSERT_NE(extra, 0);
                ASSERT_TRUE(var_set_int(0, extra, 0, 3));
                var_custom_release(0, extra);
            },
            "11" },
        { "the store made anew", [] { ASSERT_EQ(var_initialize_all(), 0); }, "1" },
        { "a save and a restore",
            [] {
                uint8_t state[kVarStateSize] = {};
                ModuleMessage message;
                message.message = kModSave;
                message.size = int16_t(kVarStateSize);
                message.state = state;
                ASSERT_EQ(modmsg_send(kSlotVariables, &message), 0);
                message.message = kModRestore;
                ASSERT_EQ(modmsg_send(kSlotVariables, &message), 0);
            },
            "11" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(kPlacesPiece), 0);
        IconId code = piece_icon("Code");
        ASSERT_EQ(run(code, "Total := 10\nCopy := Total"), 0);
        row.move();
        ASSERT_EQ(run(code, "Total := Total + 1"), 0);
        EXPECT_EQ(read("Total"), row.total);
        for (const char* name : { "Runs", "I", "S", "R" })
            EXPECT_EQ(read(name), "0") << name;
        close_piece();
    }
}

std::vector<std::string> g_values;

void record_value(IconId, uint16_t, ScriptValue* value, int32_t)
{
    g_values.push_back(value_text(*value));
}

// Only a variable a trigger depends on is noted as changed, however it is written; a place
// found before the trigger came is found again.
TEST_F(VarPlaceTest, OnlyWatchedVariablesReachTheirTriggers)
{
    g_values.clear();
    trig_set_handler(kTrigDisplay, record_value);
    ASSERT_EQ(open_piece_file(kPlacesPiece), 0);
    IconId code = piece_icon("Code"), show = piece_icon("Show");
    // Each has its item now, Runs's place found last.
    ASSERT_EQ(run(code, "I := 1\nS := 1\nRuns := 1"), 0);
    ASSERT_TRUE(trig_register(kTrigDisplay, show, 1601, 0, 0));
    EXPECT_TRUE(trig_watches_variable(var_find_id(0, "Runs")));
    EXPECT_FALSE(trig_watches_variable(var_find_id(0, "I")));
    ASSERT_EQ(run(code, "repeat while I < 5\n    I := I + 1\nend repeat\nS := \"a text\""), 0);
    EXPECT_FALSE(trig_dirty());
    ASSERT_EQ(run(code, "repeat while Runs < 3\n    Runs := Runs + 1\nend repeat"), 0);
    EXPECT_TRUE(trig_dirty());
    trig_update();
    EXPECT_EQ(g_values, std::vector<std::string> { "3" });
    ASSERT_TRUE(var_set_int(0, var_find_id(0, "Runs"), 0, 4));
    EXPECT_TRUE(trig_dirty());
    trig_update();
    trig_unregister_property(show, 1601);
    ASSERT_EQ(run(code, "Runs := Runs + 1"), 0);
    EXPECT_FALSE(trig_dirty());
    EXPECT_EQ(read("Runs"), "5");
    trig_set_handler(kTrigDisplay, nullptr);
}

// A library's Calc icon reaches the piece's variables by name (a custom variable where the
// piece has none), and a variable at an icon is that icon's own.
TEST_F(VarPlaceTest, LibraryAndIconVariablesKeepTheirRoads)
{
    make_file("lib.v5e",
        "kind PLIB\nvar Score 11\nvar Bonus 3\nicon map \"Lib\" node 1\n"
        "icon map \"Shapes\" {\n icon calc \"Use\"\n}\n");
    ASSERT_EQ(open_piece_file("kind PCRS\nlibrary \"T:\\\\lib.v5e\"\nvar Other 0\nvar Score 5\n"
                              "icon map \"Top\" {\n icon calc \"Code\"\n}\n"),
        0);
    IconId use = titled(2, "Use"), code = piece_icon("Code");
    ASSERT_NE(use, 0u);
    ASSERT_EQ(run(use,
                  "repeat while Score < 8\n    Score := Score + 1\n    Bonus := Bonus * 2\n"
                  "end repeat"),
        0);
    EXPECT_EQ(read("Score"), "8");
    VariableId bonus = var_find_custom(0, "bonus");
    ASSERT_NE(bonus, 0);
    ScriptValue v;
    var_get(0, bonus, 0, v);
    EXPECT_EQ(val_integer(v), 24);
    EXPECT_EQ(var_get_stored(2u << 16, 1, v), 0); // the library's own Score has no item

    ASSERT_EQ(run(code,
                  "Other@\"Code\" := 1\nrepeat while Other@\"Code\" < 4\n"
                  "    Other@\"Code\" := Other@\"Code\" + 1\n    Other := Other + 2\nend repeat"),
        0);
    EXPECT_EQ(read("Other", code), "4");
    EXPECT_EQ(read("Other"), "6");
}

// A stored system variable (MaxRand) is read where the piece's store keeps it: every change of
// the store shows at the next read, a value of another type is converted as the store's own
// road converts it, and an assignment in a calculation still goes through the variable's writer,
// which a trigger watching it hears.
TEST_F(VarPlaceTest, StoredSystemVariablesAreReadWhereTheStoreKeepsThem)
{
    const uint16_t max_rand = uint16_t(kSysVarFirstId + kSvMaxRand);
    const std::string piece = "kind PCRS\nvar Copy 0\nicon map \"Top\" {\n"
                              "    icon display \"Watch\" {\n        code 1601 \"MaxRand\"\n"
                              "        deps 1601 1 "
        + std::to_string(max_rand) + "\n    }\n    icon calc \"Code\"\n}\n";
    sysvar_build_table();
    g_values.clear();
    trig_set_handler(kTrigDisplay, record_value);
    ASSERT_EQ(open_piece_file(piece.c_str()), 0);
    IconId code = piece_icon("Code");
    auto copied = [&] {
        EXPECT_EQ(run(code, "Copy := MaxRand"), 0);
        return read("Copy");
    };
    EXPECT_EQ(copied(), "0"); // nothing stored yet
    ASSERT_TRUE(var_set_int(0, max_rand, 0, 100));
    EXPECT_EQ(copied(), "100");
    ScriptValue real;
    val_set_real(2.75, real);
    ASSERT_TRUE(var_set_stored(0, max_rand, real));
    EXPECT_EQ(copied(), "2"); // truncated, as the store's own road converts
    // Unwatched, an assignment is still converted by the variable's writer, not stored as given.
    ASSERT_EQ(run(code, "MaxRand := 5.5"), 0);
    ScriptValue stored;
    ASSERT_EQ(var_get_stored(0, max_rand, stored), 1);
    EXPECT_EQ(val_type(stored), kValInteger);
    EXPECT_EQ(copied(), "5");
    ASSERT_TRUE(trig_register(kTrigDisplay, piece_icon("Watch"), 1601, 0, 0));
    ASSERT_TRUE(trig_watches_variable(max_rand));
    ASSERT_EQ(run(code, "MaxRand := 7"), 0);
    EXPECT_TRUE(trig_dirty());
    trig_update();
    EXPECT_EQ(g_values, std::vector<std::string> { "7" });
    EXPECT_EQ(copied(), "7");
    sysvar_reset_stored(max_rand);
    EXPECT_EQ(copied(), "0");
    trig_unregister_property(piece_icon("Watch"), 1601);
    trig_set_handler(kTrigDisplay, nullptr);
    sysvar_reset_table();
}

} // namespace
} // namespace enginetest
