// Variables at icons named while a run goes on: a piece in slot 1 and a library in slot 2,
// whose code reaches the piece's icons through the evaluation context.
#include "runtime/base/symdict.h"
#include "runtime/calc/interp/icon_var.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/list_table.h"
#include "tests/calc/assembler.h"
#include "tests/runtime/node_fixture.h"

#include <string>

using namespace calctest;

namespace {

// Twin and TWIN differ only in case, so that title is not unique in the piece.
constexpr const char* kPiece = R"(kind PCRS
icon map "Piece" {
    icon calc "Start"
    icon calc "Score"
    icon display "Twin"
    icon display "TWIN"
}
)";

constexpr const char* kLibrary = R"(kind PLIB
icon map "Lib" node 1
icon map "Shapes" {
    icon calc "Helper"
    icon calc "Other helper"
}
)";

// The library is opened second, so code running at Helper is in slot 2 while its evaluation
// context may be in slot 1.
constexpr int kPieceSlot = 1, kLibrarySlot = 2;
constexpr uint16_t kVar = 5, kUnmapped = 9; // the piece has no variable named as kUnmapped
constexpr uint16_t kMapped = 100; // kVar's number in the piece

// An icon by file slot and title; slot 0 names none.
struct Named {
    int slot;
    const char* title;
};

// The icon that hook_eval_context reports; 0 means no context. Each case sets it before running.
uint32_t s_eval_context;

// Reads answer where they were asked: "v<variable>@<slot>:<node title>".
int hook_get(uint32_t, uint16_t variable, uint32_t icon_arg, ScriptValue& out)
{
    // The icon argument splits into a slot in the high 16 bits and a node number in the low 16
    // bits, so the answer names the slot and the title at which the read actually happened.
    IconId icon = node_make_icon(icon_arg >> 16, icon_arg & 0xFFFF);
    char title[kTitleKeyBytes + 1] = "";
    node_title(icon, title, sizeof title);
    std::string text
        = "v" + std::to_string(variable) + "@" + std::to_string(icon_arg >> 16) + ":" + title;
    val_set_string(out, text.c_str());
    return 0;
}

uint32_t hook_eval_context() { return s_eval_context; }

uint16_t hook_map(int, uint16_t variable, int target_slot)
{
    // Only the piece has mapped variables: kVar 5 becomes 105 there, while kUnmapped or any other
    // slot gives 0. The expected outputs show a 0 as the empty value.
    return variable == kUnmapped || target_slot != kPieceSlot ? 0 : uint16_t(variable + kMapped);
}

class IconVarTest : public nodetest::NodeTest {
protected:
    void SetUp() override
    {
        NodeTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        // Called both here and in TearDown so that no evaluation state crosses from one test to
        // another.
        eval_reset();
        CalcHooks hooks {};
        hooks.var_get = hook_get;
        hooks.var_get_eval_context = hook_eval_context;
        hooks.var_map_to_file = hook_map;
        calc_set_hooks(&hooks);
        s_eval_context = 0;
        ASSERT_EQ(open_piece(kPieceSlot, kPiece), 0);
        ASSERT_EQ(open_piece(kLibrarySlot, kLibrary), 0);
    }
    void TearDown() override
    {
        eval_reset();
        calc_set_hooks(nullptr);
        list_tables_free();
        symdict_release();
        NodeTest::TearDown();
    }

    // Slot 0 gives icon 0, which as the evaluation context means none.
    static IconId at(Named n) { return n.slot ? titled(n.slot, n.title) : 0; }

    // The variable at the icon the block names, as the run leaves it: "ref v<id> @<title>" for
    // a reference, "" for the empty value.
    std::string run(Named context, const Assembler& block)
    {
        std::vector<uint8_t> code = block.build();
        ScriptValue out;
        // The block runs at the context icon. A reference value is decoded from its 16-bit fields
        // at offsets 2, 4 and 6: the variable, the "at" number, and a node number taken in the
        // context icon's slot.
        EXPECT_EQ(eval_code(at(context), code.data(), code.size(), out, 1), 0);
        std::string text;
        if (val_type(out) == kValReference) {
            char title[kTitleKeyBytes + 1] = "";
            node_title(
                node_make_icon(node_icon_slot(at(context)), val_u16(out, 6)), title, sizeof title);
            text = "ref v" + std::to_string(val_u16(out, 2)) + " at "
                + std::to_string(val_u16(out, 4)) + " @" + title;
        } else {
            text = var_lock_value_data(out);
            var_unlock_value_data(out);
        }
        val_free(out);
        return text;
    }
};

TEST_F(IconVarTest, ResolvesTitlesOfTheFile)
{
    static const struct {
        const char* title;
        int error;
        const char* found; // the icon's title
    } kCases[] = {
        { "Score", 0, "Score" },
        { "sCORE", 0, "Score" }, // case does not count
        { "Nothing", kEvalNoSuchIcon, nullptr },
        { "twin", kEvalTitleNotUnique, nullptr },
        { "", kEvalBadTitle, nullptr },
        { "untitled", kEvalBadTitle, nullptr }, // reserved titles, ignoring case
        { "DeletedVariable", kEvalBadTitle, nullptr },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        // Preset to 99 so that a failed lookup must write 0 and cannot simply leave the value
        // alone.
        uint32_t node = 99;
        EXPECT_EQ(eval_resolve_icon_title(kPieceSlot, c.title, &node), c.error);
        EXPECT_EQ(node, c.found ? node_icon_number(titled(kPieceSlot, c.found)) : 0u);
    }
}

TEST_F(IconVarTest, ReadsTheVariableAtTheNamedIcon)
{
    // By title pushes the title text, by id pushes the target icon's id as a long, and by number
    // pushes the raw value. Read with the split hook_get uses, 0x17FFF is slot 1, node 0x7FFF, a
    // node the piece does not have.
    enum Naming { kByTitle, kById, kByNumber };
    static const struct {
        const char* name;
        Named context;
        Named eval_context;
        Naming naming;
        Named target; // by title: target.title is the text
        int32_t number; // kByNumber: the raw value
        uint16_t variable;
        const char* expected;
    } kCases[] = {
        { "title in the running file", { 1, "Start" }, {}, kByTitle, { 0, "Score" }, 0, kVar,
            "v5@1:Score" },
        { "title ignoring case", { 1, "Start" }, {}, kByTitle, { 0, "score" }, 0, kVar,
            "v5@1:Score" },
        { "unknown title", { 1, "Start" }, {}, kByTitle, { 0, "Nothing" }, 0, kVar, "" },
        { "title of two icons", { 1, "Start" }, {}, kByTitle, { 0, "Twin" }, 0, kVar, "" },
        { "empty title", { 1, "Start" }, {}, kByTitle, { 0, "" }, 0, kVar, "" },
        { "reserved title", { 1, "Start" }, {}, kByTitle, { 0, "Untitled" }, 0, kVar, "" },
        { "icon id", { 1, "Start" }, {}, kById, { 1, "Score" }, 0, kVar, "v5@1:Score" },
        { "icon of another file", { 1, "Start" }, {}, kById, { 2, "Helper" }, 0, kVar, "" },
        { "no such node", { 1, "Start" }, {}, kByNumber, {}, 0x17FFF, kVar, "" },
        { "library: title in the file it runs for", { 2, "Helper" }, { 1, "Start" }, kByTitle,
            { 0, "Score" }, 0, kVar, "v105@1:Score" },
        { "library: no such variable there", { 2, "Helper" }, { 1, "Start" }, kByTitle,
            { 0, "Score" }, 0, kUnmapped, "" },
        { "library: the icon it runs for is itself", { 2, "Helper" }, { 1, "Start" }, kByTitle,
            { 0, "Start" }, 0, kVar, "v5@2:Helper" },
        { "library without a context: its own file", { 2, "Helper" }, {}, kByTitle,
            { 0, "Other helper" }, 0, kVar, "v5@2:Other helper" },
        { "library: id of the context icon", { 2, "Helper" }, { 1, "Start" }, kById, { 1, "Start" },
            0, kVar, "v5@2:Helper" },
        { "library: id in the piece", { 2, "Helper" }, { 1, "Start" }, kById, { 1, "Score" }, 0,
            kVar, "v105@1:Score" },
        { "library: another library icon", { 2, "Helper" }, { 1, "Start" }, kById,
            { 2, "Other helper" }, 0, kVar, "" },
        { "library: its own icon", { 2, "Helper" }, {}, kById, { 2, "Helper" }, 0, kVar,
            "v5@2:Helper" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        s_eval_context = at(c.eval_context);
        Assembler a;
        if (c.naming == kByTitle)
            a.op(kOpPushString, a.text(c.target.title));
        else
            a.op(kOpPushLong, a.integer(c.naming == kById ? int32_t(at(c.target)) : c.number));
        // The name or id pushed first is the operand that kOpPushIconVar resolves to an icon; the
        // variable number is the instruction's own operand.
        a.op(kOpPushIconVar, a.variable(c.variable));
        EXPECT_EQ(run(c.context, a), c.expected);
    }
}

// A reference is made only when the icon is in the file whose code is running. Library code that
// names its context icon gets a reference to its own icon Helper, and one into the piece gives the
// empty value.
TEST_F(IconVarTest, ReferencesStayInTheRunningFile)
{
    static const struct {
        const char* name;
        Named context;
        Named eval_context;
        const char* title;
        const char* expected;
    } kCases[] = {
        { "same file", { 1, "Start" }, {}, "Score", "ref v5 at 0 @Score" },
        { "library code, its own icon", { 2, "Helper" }, { 1, "Start" }, "Start",
            "ref v5 at 0 @Helper" },
        { "into another file", { 2, "Helper" }, { 1, "Start" }, "Score", "" },
        { "no such icon", { 1, "Start" }, {}, "Nothing", "" },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        s_eval_context = at(c.eval_context);
        Assembler a;
        a.op(kOpPushString, a.text(c.title));
        a.op(kOpPushIconVarRef, a.variable(kVar));
        EXPECT_EQ(run(c.context, a), c.expected);
    }
}

} // namespace
