// The system-function catalogue: its size and names, rows checked by hand against the
// catalogue, the name index and the compile-time queries.
#include "runtime/calc/code/sysfn_table.h"
#include "tests/calc/compile_fixture.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Fixture for the catalogue queries; it adds only a helper that reads a name by table index
// instead of by id.
class SysFnTest : public calctest::FunctionTableTest {
protected:
    // Turns a table index into its id by adding kSysFnFirstId, and expects status 0 even for the
    // nameless index, whose name comes back empty.
    static std::string name_of(int index)
    {
        char name[64];
        EXPECT_EQ(sysfn_name(name, sizeof name, kSysFnFirstId + index), 0);
        return name;
    }
};

// Lowercasing each name before inserting it makes the set catch names that differ only in case.
// Passing the lowercased name to sysfn_find checks that the lookup ignores case. The counts mean
// 327 distinct names plus the single empty one at index 190.
TEST_F(SysFnTest, EveryIndexButOneHasItsOwnName)
{
    std::set<std::string> lower;
    int nameless = -1;
    for (int i = 0; i < kSysFnCount; ++i) {
        std::string name = name_of(i);
        if (name.empty()) {
            nameless = i;
            continue;
        }
        EXPECT_LE(name.size(), size_t(kSysFnNameMax));
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        for (char& c : name)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(lower.insert(name).second) << name;
        EXPECT_EQ(sysfn_find(name.c_str()), kSysFnFirstId + i) << name;
    }
    EXPECT_EQ(lower.size(), 327u);
    EXPECT_EQ(nameless, 190);
}

// scope is compared with sysfn_calc_only, and flags with the raw flag word; result is a kVal type.
struct CatalogueRow {
    int index;
    const char* name;
    const char* signature;
    int result, category, scope;
    uint32_t flags;
};

// Rows read off the catalogue by hand: the first and last, each result type, a calc-only one,
// flags 4, 6, 8 and 10, an empty signature, a repeat, a reference signature.
static const CatalogueRow kRows[] = {
    { 0, "ABS", "N", kValNumber, 1, 2, 2 },
    { 15, "NBF__", "a.", kValInteger, 99, 2, 2 },
    { 17, "WaitMouseUp", "", kValInteger, 3, 2, 0 },
    { 43, "Quit", "l", kValInteger, 3, 1, 0 },
    { 46, "List", "A", kValAny, 15, 2, 6 },
    { 49, "PostURL", "SSll", kValString, 14, 2, 8 },
    { 54, "Eval", "Sss", kValAny, 2, 2, 4 },
    { 60, "WriteExtFile", "SS", kValInteger, 8, 1, 10 },
    { 69, "Initialize", "vvvvvvvvvv", kValInteger, 3, 1, 0 },
    { 125, "SetMoov", "a.", kValInteger, 97, 2, 2 },
    { 190, "", "Sl", kValInteger, 99, 2, 0 },
    { 235, "Symbol", "A", kValSymbol, 2, 2, 2 },
    { 237, "Real", "A", kValReal, 1, 2, 2 },
    { 311, "CMIAddInteractionEx", "SSSSSSSSSSS", kValInteger, 17, 2, 2 },
    { 327, "SaveFile", "s", kValInteger, 16, 1, 10 },
};

// Each row also pins its handler state. Indexes 15 and 125 must hold sysfn_no_op. The listed calc
// indexes must hold a real handler. Every other row must still be null. Binding one of those in
// another test would change this.
TEST_F(SysFnTest, RowsMatchTheCatalogue)
{
    for (const CatalogueRow& row : kRows) {
        SCOPED_TRACE(row.index);
        int id = kSysFnFirstId + row.index;
        const SysFunctionDesc& d = sysfn_desc(id);
        EXPECT_EQ(name_of(row.index), row.name);
        EXPECT_STREQ(d.signature, row.signature);
        EXPECT_EQ(d.result_type, row.result);
        EXPECT_EQ(d.category, row.category);
        EXPECT_EQ(sysfn_calc_only(id), row.scope);
        EXPECT_EQ(d.flags, row.flags);
        // calc binds its own handlers; the others wait for the modules that build them.
        bool no_effect = row.index == 15 || row.index == 125;
        bool calc_own = row.index == 0 || row.index == 46 || row.index == 49 || row.index == 54
            || row.index == 60 || row.index == 190 || row.index == 235 || row.index == 237;
        if (no_effect)
            EXPECT_EQ(d.handler, sysfn_no_op);
        else if (calc_own)
            EXPECT_TRUE(d.handler != nullptr && d.handler != sysfn_no_op);
        else
            EXPECT_EQ(d.handler, nullptr);
    }
}

// Ids here are kSysFnFirstId plus the index: "abs" is index 0, so 31000, and SaveFile is index
// 327, so 31327. The id starts at -1, so each case also proves the call writes it, even 0 on a
// miss. RefreshScreen returns 21 yet still yields its id. A name of 41 characters fails with 27
// before any lookup is made.
TEST_F(SysFnTest, LookupForCompile)
{
    static const struct {
        const char* name;
        int result, id;
    } kCases[] = {
        { "abs", 0, 31000 }, { "ABS", 0, 31000 }, { "Abs", 0, 31000 }, { "savefile", 0, 31327 },
        { "RefreshScreen", 21, 31128 }, // category 97: known, not defined
        { "NoSuchFunction", 21, 0 }, { "", 21, 0 },
        { "a234567890123456789012345678901234567890", 21, 0 }, // 40 characters: looked up
        { "a2345678901234567890123456789012345678901", 27, 0 }, // 41: too long first
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        int id = -1;
        EXPECT_EQ(sysfn_lookup_for_compile(c.name, &id), c.result);
        EXPECT_EQ(id, c.id);
    }
}

// Signature letters set the argument rules. An uppercase letter is required and a lowercase one
// optional, so Round "Rl" takes 1 to 2 arguments. A trailing "a." makes the maximum unbounded and
// every later position kValAny. Positions past a fixed signature give kSysFnNoClass.
TEST_F(SysFnTest, ArgumentQueries)
{
    static const struct {
        int index, min, max;
        int classes[4]; // positions 0 to 3
    } kCases[] = {
        { 126, 1, kSysFnUnbounded, { kValInteger, kValAny, kValAny, kValAny } }, // BackDoor "La."
        { 12, 3, 3, { kValString, kValInteger, kValInteger, kSysFnNoClass } }, // SubStr "SLL"
        { 13, 1, 2, { kValReal, kValInteger, kSysFnNoClass, kSysFnNoClass } }, // Round "Rl"
        { 17, 0, 0, { kSysFnNoClass, kSysFnNoClass, kSysFnNoClass, kSysFnNoClass } }, // ""
        { 199, 1, kSysFnUnbounded, { kValString, kValAny, kValAny, kValAny } }, // NewObject "Sa."
        { 69, 0, 10, { kValReference, kValReference, kValReference, kValReference } }, // "vvv..."
        { 203, 3, 3, { kValInteger, kValSymbol, kValAny, kSysFnNoClass } }, // "LYA"
        { 0, 1, 1, { kValNumber, kSysFnNoClass, kSysFnNoClass, kSysFnNoClass } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.index);
        int id = kSysFnFirstId + c.index;
        EXPECT_EQ(sysfn_min_args(id), c.min);
        EXPECT_EQ(sysfn_max_args(id), c.max);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(sysfn_arg_class(id, p), c.classes[p]) << p;
    }
    // NewObject "Sa." still answers kValAny at position 5 because the trailing "." repeats the
    // last class.
    EXPECT_EQ(sysfn_arg_class(kSysFnFirstId + 199, 5), kValAny);
}

// Ids 30999 and 31328 sit just outside the table on either side, so no flag matches even with
// every bit asked. The name query for 31328 returns 21 and empties the buffer rather than leaving
// "x".
TEST_F(SysFnTest, FlagsAndNamesOutsideTheTable)
{
    EXPECT_TRUE(sysfn_has_flag(kSysFnFirstId + 60, kSysFnIoStatus));
    EXPECT_TRUE(sysfn_has_flag(kSysFnFirstId + 60, kSysFnOnTarget));
    EXPECT_FALSE(sysfn_has_flag(kSysFnFirstId + 60, kSysFnEvalStatus));
    EXPECT_FALSE(sysfn_has_flag(30999, ~0u));
    EXPECT_FALSE(sysfn_has_flag(31328, ~0u));
    char name[64] = "x";
    EXPECT_EQ(sysfn_name(name, sizeof name, 31328), 21);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(sysfn_find("Test"), kSysFnFirstId + 44);
}

// Gives argument plus 7 only for one integer argument, and -1 otherwise. A result of 12 therefore
// proves the text "5" reached the handler as the integer 5.
static void answer_seven(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(
        argc == 1 && val_type(args[0]) == kValInteger ? val_integer(args[0]) + 7 : -1, result);
}

// The first call fails with 21 because index 16 has no handler, though the result already holds a
// string. sysfn_bind takes a table index, so 328 is refused. The same call with 0 arguments stops
// with 29. An id outside the system range returns 0 without acting, and the no-op NBF__ returns 0
// and leaves an integer 0.
TEST_F(SysFnTest, UnboundCallsStopAndBoundOnesConvertTheirArguments)
{
    ScriptValue arg, result;
    val_set_string(arg, "5");
    val_init(result);
    EXPECT_EQ(sysfn_call(0, kSysFnFirstId + 16, 1, &arg, result), 21); // SetCursor unbound
    EXPECT_EQ(val_type(result), kValString);
    ASSERT_TRUE(sysfn_bind(16, answer_seven));
    EXPECT_FALSE(sysfn_bind(328, answer_seven));
    EXPECT_EQ(sysfn_call(0, kSysFnFirstId + 16, 1, &arg, result), 0); // "L": the text becomes 5
    EXPECT_EQ(val_integer(result), 12);
    EXPECT_EQ(sysfn_call(0, kSysFnFirstId + 16, 0, &arg, result), 29);
    EXPECT_EQ(sysfn_call(0, 40000, 1, &arg, result), 0); // not a system function: nothing
    EXPECT_EQ(sysfn_call(0, kSysFnFirstId + 15, 1, &arg, result), 0); // NBF__: no effect, 0
    EXPECT_EQ(val_type(result), kValInteger);
    EXPECT_EQ(val_integer(result), 0);
    val_free(arg);
}

// Handlers for the call path: one that leaves no text, one that answers in another type, and
// two that look at the context icon, the outer one around a nested call.
static uint32_t s_seen_icon = 0;
// Sets nothing, so the string type the call gives the result must come from IconTitle's own result
// type.
static void leaves_nothing(int, ScriptValue*, ScriptValue&) { }
// Answers 2.0, which ZoomRect's integer result type must turn into 2.
static void answers_real(int, ScriptValue*, ScriptValue& result) { val_set_real(2.0, result); }
static void records_icon(int, ScriptValue*, ScriptValue& result)
{
    s_seen_icon = sysfn_current_icon();
    val_set_integer(int32_t(s_seen_icon), result);
}
// Makes an inner call with icon 99 and expects WaitMouseUp (records_icon) to see 99. It then reads
// the current icon again, which must be the outer call's icon once the inner call returns.
static void calls_nested(int, ScriptValue*, ScriptValue& result)
{
    ScriptValue inner;
    val_init(inner);
    EXPECT_EQ(sysfn_call(99, kSysFnFirstId + 17, 0, nullptr, inner), 0); // WaitMouseUp
    EXPECT_EQ(val_integer(inner), 99);
    val_set_integer(int32_t(sysfn_current_icon()), result);
}

// These bindings are used by the call path below. After the nested call, the current icon must be
// back to 0 outside any call.
TEST_F(SysFnTest, ResultsTakeTheFunctionsTypeAndTheContextIconNests)
{
    ASSERT_TRUE(sysfn_bind(50, leaves_nothing)); // IconTitle: a string
    ASSERT_TRUE(sysfn_bind(41, answers_real)); // ZoomRect: an integer
    ASSERT_TRUE(sysfn_bind(17, records_icon)); // WaitMouseUp
    ASSERT_TRUE(sysfn_bind(51, calls_nested)); // Beep
    ASSERT_TRUE(sysfn_bind(69, records_icon)); // Initialize: references only
    ScriptValue args[2], result;
    val_set_integer(1, args[0]);
    val_set_integer(2, args[1]);
    val_init(result);
    ASSERT_EQ(sysfn_call(7, kSysFnFirstId + 50, 1, args, result), 0);
    EXPECT_EQ(val_type(result), kValString);
    EXPECT_TRUE(val_is_empty_string(result));
    ASSERT_EQ(sysfn_call(7, kSysFnFirstId + 41, 2, args, result), 0);
    EXPECT_EQ(val_type(result), kValInteger);
    EXPECT_EQ(val_integer(result), 2);
    ASSERT_EQ(sysfn_call(7, kSysFnFirstId + 51, 0, nullptr, result), 0);
    EXPECT_EQ(val_integer(result), 7); // the outer call's icon again after the nested one
    EXPECT_EQ(sysfn_current_icon(), 0u);
    s_seen_icon = 12345;
    // Initialize takes only "v" reference arguments, so an integer is refused with 16 before the
    // handler runs.
    EXPECT_EQ(sysfn_call(7, kSysFnFirstId + 69, 1, args, result), 16); // not a reference
    EXPECT_EQ(s_seen_icon, 12345u); // nothing ran
    // ZoomRect took two arguments above, so a third one fails with 15.
    EXPECT_EQ(sysfn_call(7, kSysFnFirstId + 41, 3, args, result), 15);
    // Through sysfn_call_hook an unknown id fails with 21, whereas sysfn_call returned 0 for the
    // same id.
    EXPECT_EQ(sysfn_call_hook(7, 40000, 0, nullptr, result), 21); // no such function
}

} // namespace
