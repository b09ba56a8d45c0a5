// The system-variable table: descriptors and names against the catalogue, the compiler's traits,
// reads and assignments through bound and stored variables, and resets.
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/parser.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "tests/calc/compile_fixture.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using calctest::text_of;

// The store of the running piece, as the engine keeps it.
std::map<uint16_t, ScriptValue> g_store;

// Returns 1 only when the id is stored and the copy succeeds; a missing id gives 0.
int store_get(uint16_t id, ScriptValue& out)
{
    auto it = g_store.find(id);
    return it != g_store.end() && val_copy(out, it->second) == 0;
}
// Copies before touching the map, so a failed copy leaves the old value in place. The old value is
// freed before being overwritten.
int store_set(uint16_t id, const ScriptValue& value)
{
    ScriptValue copy;
    if (val_copy(copy, value) != 0)
        return 0;
    auto it = g_store.find(id);
    if (it != g_store.end())
        val_free(it->second);
    g_store[id] = copy;
    return 1;
}
// An absent id is ignored, so removing twice is harmless.
void store_remove(uint16_t id)
{
    auto it = g_store.find(id);
    if (it == g_store.end())
        return;
    val_free(it->second);
    g_store.erase(it);
}

// Fixture that backs the table's stored variables with g_store.
class SysVarTest : public calctest::FunctionTableTest {
protected:
    // The hooks are installed before sysvar_build_table. Store is static, so the pointer handed to
    // provider_install stays valid after SetUp returns.
    void SetUp() override
    {
        FunctionTableTest::SetUp();
        struct Store final : SysVarHooks {
            int store_get(uint16_t id, ScriptValue& out) override { return ::store_get(id, out); }
            int store_set(uint16_t id, const ScriptValue& value) override
            {
                return ::store_set(id, value);
            }
            void store_remove(uint16_t id) override { ::store_remove(id); }
        };
        static Store store;
        provider_install<SysVarHooks>(&store);
        sysvar_build_table();
    }
    // Frees every stored value, then resets the table and removes the hooks, in the reverse of
    // SetUp's order.
    void TearDown() override
    {
        for (auto& [id, value] : g_store)
            val_free(value);
        g_store.clear();
        sysvar_reset_table();
        provider_install<SysVarHooks>(nullptr);
        FunctionTableTest::TearDown();
    }
    // Gives 0 for an unknown or empty name.
    static uint16_t id(const char* name) { return sysvar_find(name); }
    // Reads with icon 0 and converts to text, so logical, integer and real values compare as
    // strings.
    std::string read_text(const char* name)
    {
        ScriptValue v;
        sysvar_read(0, id(name), 0, v);
        val_convert(v, kValString);
        std::string s = text_of(v);
        val_free(v);
        return s;
    }
    // Returns sysvar_assign's answer: 1 when the assignment acted, 0 when nothing happened.
    int assign_text(const char* name, const char* text)
    {
        ScriptValue v;
        val_init(v);
        val_set_string(v, text);
        int acted = sysvar_assign(0, id(name), 0, v);
        val_free(v);
        return acted;
    }
};

// index counts from kSysVarFirstId. kind is compared with the descriptor's context masked by
// kSysVarKindMask, so other context bits are ignored.
struct CatalogueRow {
    const char* name;
    int index;
    int type;
    int kind;
    bool assignable;
    int category;
};

// Rows from every category and every "@" kind; logical variables keep their own type.
const CatalogueRow kCatalogue[] = {
    { "NumEntry", 0, kValString, kAtInteraction, false, kSvCatInteraction },
    { "RepCount", 1, kValInteger, kAtDecision, false, kSvCatDecision },
    { "EntryText", 8, kValString, kAtInteraction, true, kSvCatInteraction },
    { "ChoiceNumber", 12, kValInteger, kAtResponse, false, kSvCatInteraction },
    { "BranchPath", 23, kValInteger, kAtResponse, true, kSvCatInteraction },
    { "PathSelected", 34, kValInteger, kAtPath, false, kSvCatDecision },
    { "UserName", 39, kValString, kAtNone, true, kSvCatGeneral },
    { "ExecutingIconID", 67, kValInteger, kAtExecuting, false, kSvCatIcons },
    { "Pi", 68, kValReal, kAtNone, false, kSvCatGeneral },
    { "ShiftDown", 80, kValLogical, kAtNone, false, kSvCatGeneral },
    { "Movable", 97, kValLogical, kAtIcon, true, kSvCatIcons },
    { "Precision", 3, kValInteger, kAtNone, true, kSvCatHidden },
    { "DirectToScreen", 202, kValLogical, kAtIcon, true, kSvCatGraphics },
    { "PageCount", 163, kValInteger, kAtFramework, false, kSvCatFramework },
    { "EventQueue", 203, kValLinearList, kAtNone, false, kSvCatGeneral },
    { "EventLastMatched", 204, kValEventList, kAtFile, false, kSvCatGeneral },
    { "Preroll", 206, kValInteger, kAtIcon, true, kSvCatNetwork },
    { "CMITrackInteraction", 218, kValLogical, kAtInteraction, true, kSvCatCourse },
    { "CMIObjectives", 239, kValLinearList, kAtNone, false, kSvCatCourse },
    { "GuidepackID", 240, kValString, kAtGuidepack, false, kSvCatGeneral },
    { "LastParagraphClicked", 242, kValInteger, kAtNone, false, kSvCatInteraction },
    { "VideoFrame", 103, kValInteger, kAtIcon, false, kSvCatVideo },
    { "FileSize", 110, kValInteger, kAtNone, false, kSvCatFile },
};

// Besides the rows, the test checks that a lookup ignores case, that a nameless entry is still a
// variable, that the reserved ids 8263 and 8265 are no variable, and that unknown names give 0.
TEST_F(SysVarTest, TableMatchesTheCatalogue)
{
    for (const CatalogueRow& row : kCatalogue) {
        SCOPED_TRACE(row.name);
        uint16_t found = id(row.name);
        ASSERT_EQ(found, kSysVarFirstId + row.index);
        SysVariableDesc d = sysvar_get_desc(found);
        EXPECT_EQ(d.type, row.type);
        EXPECT_EQ(d.context & kSysVarKindMask, row.kind);
        EXPECT_EQ(sysvar_is_assignable(found), row.assignable);
        EXPECT_EQ(d.category, row.category);
        char name[64];
        // sysvar_name returns the length of the name it wrote, so a nameless entry gives 0.
        EXPECT_EQ(sysvar_name(found, name, sizeof name), int(std::strlen(row.name)));
        EXPECT_STREQ(name, row.name);
    }
    // Case does not matter; 181 has no name; 70 and 72 are no variable.
    EXPECT_EQ(id("sHiFtDoWn"), id("ShiftDown"));
    char name[64] = "x";
    EXPECT_EQ(sysvar_name(8374, name, sizeof name), 0);
    EXPECT_TRUE(sysvar_is_variable(8374));
    for (uint16_t none : { 8263, 8265 }) {
        EXPECT_FALSE(sysvar_is_variable(none));
        EXPECT_EQ(sysvar_traits(none), kSysVarReserved);
    }
    EXPECT_EQ(id("Nonesuch"), 0);
    EXPECT_EQ(id(""), 0);
}

// Every name finds its own id, calc-only goes with category 11 alone, and the names are still
// found after the index was discarded.
TEST_F(SysVarTest, EveryNameFindsItsIdBeforeAndAfterTheIndexIsDiscarded)
{
    // The second pass runs after sysvar_discard_name_index, so sysvar_find must still resolve
    // every name without the index. named is reset on each pass, and both passes must count 240.
    int named = 0;
    for (int pass = 0; pass < 2; ++pass) {
        named = 0;
        for (int i = 0; i < kSysVarCount; ++i) {
            uint16_t v = uint16_t(kSysVarFirstId + i);
            char name[64];
            if (sysvar_name(v, name, sizeof name) == 0)
                continue;
            ++named;
            SCOPED_TRACE(name);
            EXPECT_EQ(sysvar_find(name), v);
            SysVariableDesc d = sysvar_get_desc(v);
            // The calc-only flag must be set exactly when the category is kSvCatCourse.
            EXPECT_EQ(sysvar_has_flag(v, kSysVarFlagCalcOnly), d.category == kSvCatCourse);
        }
        sysvar_discard_name_index();
    }
    EXPECT_EQ(named, 240);
}

// Each trait bit is checked on its own and in combination. CMITrackInteraction carries all three
// bits.
TEST_F(SysVarTest, TraitsForTheCompiler)
{
    struct Row {
        const char* name;
        uint32_t traits;
    } rows[] = {
        { "Pi", 0 },
        { "IconTitle", kSysVarAtAllowed },
        { "Movable", kSysVarAtAllowed | kSysVarAssignable },
        { "MaxRand", kSysVarAssignable },
        { "CMIScore", kSysVarAssignable | kSysVarCalcOnly },
        { "CMITrackInteraction", kSysVarAtAllowed | kSysVarAssignable | kSysVarCalcOnly },
    };
    for (const Row& row : rows)
        EXPECT_EQ(sysvar_traits(id(row.name)), row.traits) << row.name;
    // The traits query also answers for kVarIconOfTitle, an id taken from a constant rather than a
    // name.
    EXPECT_EQ(sysvar_traits(kVarIconOfTitle), kSysVarAtAllowed);
}

// Unbound, unresolved and out-of-table reads give the type's empty value.
TEST_F(SysVarTest, EmptyValuesByType)
{
    struct Row {
        uint16_t id;
        int type;
        const char* text;
    } rows[] = {
        { id("IconTitle"), kValString, "" }, // "@" kind 1 without an icon
        { id("Tries"), kValInteger, "0" }, // no Interaction
        { id("TotalScore"), kValReal, "0" }, // unbound
        { id("ShiftDown"), kValInteger, "0" }, // logical reads as an integer
        { id("MaxRand"), kValInteger, "0" }, // stored, never set
        { 8263, kValInteger, "0" }, // no variable
        { 8436, kValInteger, "0" }, // outside the table
    };
    // Each row is read without an icon, its type checked, then converted to text. An empty string
    // and a numeric 0 are told apart by the type check alone.
    for (const Row& row : rows) {
        ScriptValue v;
        sysvar_read(0, row.id, 0, v);
        EXPECT_EQ(val_type(v), row.type) << row.id;
        val_convert(v, kValString);
        EXPECT_EQ(text_of(v), row.text) << row.id;
        val_free(v);
    }
}

// The text "42" is stored as an integer, so the conversion to MaxRand's type happens before the
// store. IOStatus refuses assignment in calculations yet acts here, and status 2 sets IOMessage.
// Read-only Pi and an unknown name both return 0, and Pi keeps its value.
TEST_F(SysVarTest, AssignmentConvertsThenActs)
{
    EXPECT_EQ(assign_text("MaxRand", "42"), 1);
    ASSERT_TRUE(g_store.count(id("MaxRand")));
    EXPECT_EQ(val_type(g_store[id("MaxRand")]), kValInteger);
    EXPECT_EQ(read_text("MaxRand"), "42");
    // Not assignable in calculations, yet a module's own report stores it.
    EXPECT_EQ(assign_text("IOStatus", "2"), 1);
    EXPECT_EQ(read_text("IOMessage"), "no such file or directory");
    // Read-only and unbound: nothing happens.
    EXPECT_EQ(assign_text("Pi", "3"), 0);
    EXPECT_EQ(read_text("Pi"), "3.1415926536");
    EXPECT_EQ(assign_text("Nonesuch", "3"), 0);
}

// FirstName comes from UserName: the word after a comma if there is one, else the first word, with
// spaces skipped and the first letter raised. For example, "lee,   kim" gives "Kim". An empty user
// name gives an empty first name.
TEST_F(SysVarTest, UserNameSetsFirstName)
{
    struct Row {
        const char* user;
        const char* first;
    } rows[] = {
        { "smith, john", "John" },
        { "mary ann jones", "Mary" },
        { "lee,   kim", "Kim" },
        { "", "" },
    };
    for (const Row& row : rows) {
        ASSERT_EQ(assign_text("UserName", row.user), 1);
        EXPECT_EQ(read_text("UserName"), row.user);
        EXPECT_EQ(read_text("FirstName"), row.first) << row.user;
    }
}

// A reset keeps variables with an effect of their own and removes plain stored values.
TEST_F(SysVarTest, ResetKeepsUserNameAndRemovesMaxRand)
{
    // A reset of Pi, which is not stored, and of out-of-table id 8436 is accepted along with the
    // stored ones.
    assign_text("UserName", "smith, john");
    assign_text("MaxRand", "100");
    for (const char* name : { "UserName", "MaxRand", "Pi" })
        sysvar_reset_stored(id(name));
    sysvar_reset_stored(8436);
    EXPECT_EQ(read_text("UserName"), "smith, john");
    EXPECT_EQ(read_text("MaxRand"), "0");
    EXPECT_FALSE(g_store.count(id("MaxRand")));
}

// Machine, OSNumber and AppType read "3", "3" and "2". sysvar_bind takes an index, so 70 (no
// variable) and kSysVarCount (one past the end) are both refused.
TEST_F(SysVarTest, ConstantsAndBindings)
{
    EXPECT_EQ(read_text("Machine") + read_text("OSNumber") + read_text("AppType"), "332");
    EXPECT_EQ(read_text("MachineName"), "IBM-PC or compatible");
    EXPECT_EQ(read_text("OSName"), "Microsoft Windows");
    EXPECT_EQ(read_text("AppTypeName"), "32-bit");
    EXPECT_EQ(read_text("CreatorProgram"), "Storvel");
    EXPECT_EQ(read_text("Tab") + read_text("Return"), "\t\r");
    // Without a piece the file's readers give their empty values.
    EXPECT_EQ(read_text("FileName") + read_text("FileSize"), "0");
    EXPECT_TRUE(sysvar_is_bound(kSvUserName));
    EXPECT_TRUE(sysvar_is_bound(kSvMaxRand));
    EXPECT_FALSE(sysvar_is_bound(kSvTries));
    EXPECT_FALSE(sysvar_bind(70, nullptr, nullptr));
    EXPECT_FALSE(sysvar_bind(kSysVarCount, nullptr, nullptr));
}

// A system variable by name, else the user variable x (id 1).
int find_system_or_x(int, const char* name, uint16_t* id)
{
    if ((*id = sysvar_find(name)) != 0)
        return 1;
    return str_compare_nocase(name, "x") == 0 ? (*id = 1, 1) : 0;
}

// The compiler asks the table: assignable, "@" allowed, calculation icons only; the same after
// the name index was discarded.
TEST_F(SysVarTest, CompileRowsUseTheTable)
{
    CalcNameHooks names {};
    names.var_find_id = find_system_or_x;
    calc_set_name_hooks(&names);
    // Static storage keeps the installed hook table alive for the whole test.
    static constexpr CalcSysVarHooks kTraits { .sysvar_traits = sysvar_traits };
    hook_install(&kTraits);
    struct Row {
        const char* source;
        int calc_icon;
        int error;
    } rows[] = {
        { "x := CMIScore", 0, 56 },
        { "x := CMIScore", 1, 0 },
        { "CMIScore := 5", 1, 0 },
        { "Pi := 1", 1, 12 },
        { "x := Pi@5", 1, 24 },
        { "x := IconTitle@5", 0, 0 },
        { "Movable@5 := 1", 1, 0 },
        { "x := pI + MAXRAND", 0, 0 },
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : rows) {
            // parse_set_calc_context returns the previous setting, which is restored after each
            // row so rows do not leak into each other.
            int previous = parse_set_calc_context(row.calc_icon);
            std::vector<uint8_t> block;
            int offset = 0, length = 0;
            EXPECT_EQ(
                code_compile(0, row.source, block, kCompileStatements, '.', ',', &offset, &length),
                row.error)
                << row.source << " in calc " << row.calc_icon;
            parse_set_calc_context(previous);
        }
        // The second pass compiles the same rows after the name index is gone, and must give the
        // same errors.
        sysvar_discard_name_index();
    }
    calc_set_name_hooks(nullptr);
    hook_install<CalcSysVarHooks>(nullptr);
}

} // namespace
