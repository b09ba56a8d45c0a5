// Calculations that the piece maker compiles into a piece: the properties as the node store
// reads them, which of them need evaluating, and embedded runs evaluated from their icon.
#include "runtime/base/symdict.h"
#include "runtime/calc/code/detok.h"
#include "runtime/calc/interp/embedded.h"
#include "runtime/calc/interp/interp_ops.h"
#include "runtime/calc/values/list_table.h"
#include "tests/calc/assembler.h"
#include "tests/calc/compile_fixture.h"
#include "tests/calc/interp_fixture.h"
#include "tests/runtime/node_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Piece 1 opened for each test: two variables, a calc icon "Add" with one statement, a display
// "Show" with code 1600 (nokept) and 1601, and two displays both titled "Twice", which makes a
// reference to that title ambiguous.
constexpr const char* kDescription = R"(kind PCRS
var score 0
var "my total" 5
icon map "Top" {
    icon calc "Add" {
        calc "score := score + 1"
    }
    icon display "Show" {
        code 1600 "score * 2" nokept
        code 1601 "\"fixed\""
    }
    icon display "Twice"
    icon display "Twice"
}
)";

class PieceCalcTest : public nodetest::NodeTest {
protected:
    // The order matters: the node store, symbol dictionary, list tables, evaluator and hooks are
    // set up before the piece is opened, and TearDown undoes them in reverse.
    void SetUp() override
    {
        NodeTest::SetUp();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        eval_reset();
        hooks_ = calctest::table_hooks();
        // The hooks are installed by address, so the struct lives in the fixture for the whole
        // test.
        calc_set_hooks(&hooks_);
        ASSERT_EQ(open_piece(1, kDescription), 0);
    }
    void TearDown() override
    {
        calctest::variables().clear();
        calc_set_hooks(nullptr);
        eval_reset();
        list_tables_free();
        symdict_release();
        NodeTest::TearDown();
    }
    // Copies a property's bytes, or returns an empty vector when the icon lacks it; the unlock
    // runs even when nothing was locked.
    static std::vector<uint8_t> property(IconId icon, uint16_t tag)
    {
        uint16_t length = 0;
        uint8_t* data = node_lock_prop(icon, tag, &length);
        std::vector<uint8_t> bytes;
        if (data)
            bytes.assign(data, data + length);
        node_unlock_prop(icon, tag, 0, data);
        return bytes;
    }
    CalcHooks hooks_ {};
};

TEST_F(PieceCalcTest, CalcIconsHoldTheirCompiledStatements)
{
    IconId add = titled(1, "Add");
    ASSERT_NE(add, 0u);
    calctest::Assembler a;
    int16_t target = a.variable(1);
    a.variable(1); // the right side's first try as a target
    a.op(kOpPushVarRef, target), a.op(kOpPushVar, a.variable(1)), a.op(kOpPushShort, 1);
    a.op(kOpArith, kOperPlus), a.op(kOpAssign), a.op(kOpPop);
    std::vector<uint8_t> expected = a.build();
    std::vector<uint8_t> block = property(add, 1001);
    // The block must be longer than expected; only the bytes from 6 up to the expected length are
    // compared, so the first six and any trailing bytes are left out.
    ASSERT_GT(block.size(), expected.size());
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 6, block.begin() + long(expected.size())),
        std::vector<uint8_t>(expected.begin() + 6, expected.end()));
    EXPECT_EQ(code_decompile_text(add & 0xFFFF0000u, block.data()),
        "DeletedVariable := DeletedVariable + 1");
    EXPECT_EQ(node_get_attr(add, 1), 1u);
}

TEST_F(PieceCalcTest, ExpressionsWithoutTheirSource)
{
    IconId show = titled(1, "Show");
    calctest::Assembler a;
    a.variable(1);
    a.op(kOpPushVar, a.variable(1)), a.op(kOpPushShort, 2), a.op(kOpArith, kOperTimes);
    EXPECT_EQ(property(show, 1600), a.build());
    // Code 1600 is marked nokept and needs evaluating; the constant text in 1601 does not, and
    // 1602, which the icon lacks, does not either.
    EXPECT_TRUE(code_needs_evaluation(show, 1600));
    EXPECT_FALSE(code_needs_evaluation(show, 1601));
    EXPECT_FALSE(code_needs_evaluation(show, 1602));
}

// An edit field for the embedded run: the text "[ab]" with one embedded mark from 1 to 3, over
// "ab", tied to code 1600.
struct Field {
    std::string text = "[ab]";
    EditMark mark { 1, 3, 1600, kMarkEmbedded };
};

// Returns true only for n equal to 1, so the evaluator sees exactly one mark.
int field_mark(void* f, int n, EditMark& out)
{
    out = static_cast<Field*>(f)->mark;
    return n == 1;
}
// Replaces the run and moves the mark's end past the new text: "42" put over 1 to 3 leaves the end
// at 3.
void field_replace(void* f, const char* text, int from, int to)
{
    auto* field = static_cast<Field*>(f);
    field->text.replace(size_t(from), size_t(to - from), text);
    field->mark.end = int16_t(from + int(std::string(text).size()));
}
uint32_t field_format(void*, int) { return 0; }

TEST_F(PieceCalcTest, EmbeddedRunsShowTheirValue)
{
    ScriptValue score;
    val_set_integer(21, score);
    // score is set to 21, so Show's code 1600, score * 2, gives 42 and replaces "ab".
    calctest::table_set(0, 1, 0, score);
    Field field;
    EmbedText text { &field, field_mark, field_replace, field_format };
    EXPECT_EQ(eval_embedded_text(text, titled(1, "Show"), kEmbedEvaluate), 0);
    EXPECT_EQ(field.text, "[42]");
}

TEST_F(PieceCalcTest, TitlesAfterAtNameIconsOfTheFile)
{
    CalcNameHooks names = calctest::test_name_hooks();
    calc_set_name_hooks(&names);
    hook_install(&calctest::kTestTraits);
    IconId show = titled(1, "Show");
    // The node number is the low 16 bits of the icon id.
    uint32_t add_node = titled(1, "Add") & 0xFFFF;
    static const struct {
        const char* source;
        int code;
    } kRows[] = {
        { "x@\"add\"", 0 }, // titles match ignoring case
        { "x@\"Twice\"", 26 },
        { "x@\"Nowhere\"", 23 },
        { "x@\"DeletedIcon\"", 28 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.source);
        std::vector<uint8_t> block;
        int offset = 0, length = 0;
        EXPECT_EQ(
            code_compile(show, row.source, block, kCompileExpression, '.', ',', &offset, &length),
            row.code);
        if (row.code == 0) {
            calctest::Assembler a;
            // The reference to x is qualified by Add's node, as "@" names it.
            a.variable(1, 0, uint16_t(add_node));
            a.op(kOpPushVar, a.variable(1, 0, uint16_t(add_node)));
            std::vector<uint8_t> expected = a.build();
            EXPECT_EQ(
                std::vector<uint8_t>(block.begin() + 6, block.begin() + long(expected.size())),
                std::vector<uint8_t>(expected.begin() + 6, expected.end()));
            EXPECT_EQ(code_decompile_text(show, block.data()), "x@\"Add\"");
        } else {
            // Every failing row reports offset 3, where the title's text starts after x, @ and the
            // quote.
            EXPECT_EQ(offset, 3);
        }
    }
    // Both hooks are removed so later tests start without them.
    calc_set_name_hooks(nullptr);
    hook_install<CalcSysVarHooks>(nullptr);
}

// In a library a system variable may name no other icon: the library's icons are not the
// piece's. Its own icon ("@" with an empty title) and user variables stay allowed.
TEST_F(PieceCalcTest, LibrariesKeepSystemVariablesToTheirOwnIcon)
{
    // Piece 2 is a library whose "Inside" and "Other" icons give the rows below their context.
    ASSERT_EQ(open_piece(2, R"(kind PLIB
icon map "Lib" node 1
icon map "Shapes" {
    icon calc "Inside"
    icon display "Other"
}
)"),
        0);
    CalcNameHooks names = calctest::test_name_hooks();
    calc_set_name_hooks(&names);
    hook_install(&calctest::kTestTraits);
    IconId inside = titled(2, "Inside");
    IconId show = titled(1, "Show");
    ASSERT_NE(inside, 0u);
    static const struct {
        IconId* context;
        const char* source;
        int code;
    } kRows[] = {
        { &inside, "CursorX@\"Other\"", 32 },
        { &inside, "CursorX@\"Inside\"", 0 }, // the icon itself
        { &inside, "x@\"Other\"", 0 }, { &show, "CursorX@\"Add\"", 0 }, // in a course any icon
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.source);
        std::vector<uint8_t> block;
        int offset = 0, length = 0;
        EXPECT_EQ(code_compile(*row.context, row.source, block, kCompileExpression, '.', ',',
                      &offset, &length),
            row.code);
    }
    calc_set_name_hooks(nullptr);
    hook_install<CalcSysVarHooks>(nullptr);
}

TEST(PieceMakerCalc, ACompileErrorFailsTheBuild)
{
    PieceDescription piece;
    std::string error;
    EXPECT_FALSE(pm_parse("kind PCRS\nicon map \"T\" {\n    icon calc \"C\" {\n        calc "
                          "\"nosuch := 1\"\n    }\n}\n",
        ".", piece, error));
    EXPECT_EQ(error, "line 4: calculation error 22: Variable 'nosuch' is not defined.");
    EXPECT_FALSE(pm_parse(
        "kind PCRS\nicon map \"T\" {\n    code 1600 \"1 +\" nokept extra\n}\n", ".", piece, error));
    EXPECT_EQ(error, "line 3: 'code' takes a text and optionally nokept");
}

// System variables with their traits, and "@" titles named anywhere in the description (the
// icon given after the calculation too, ignoring case), as the runtime resolves them.
TEST(PieceMakerCalc, SystemVariablesAndTitlesCompileAsTheRuntimeCompilesThem)
{
    constexpr uint16_t kIconTitleId = 8193 + 188;
    static const struct {
        const char* statement; // in the Calc icon "Reads" (node 7), or "code" in "Pic" (node 8)
        int code; // the calculation error, 0 none
        uint16_t node; // the icon the reference to IconTitle names
    } kRows[] = {
        { "calc \"UserName := \\\"smith, john\\\"\"", 0, 0 },
        { "calc \"x := IconTitle@\\\"Pic\\\"\"", 0, 8 },
        { "calc \"x := IconTitle@\\\"PIC\\\"\"", 0, 8 },
        { "calc \"Pi := 3\"", 12, 0 }, // not assignable
        { "calc \"x := Pi@\\\"Pic\\\"\"", 24, 0 }, // takes no "@"
        { "code 1600 \"CMIScore\"", 56, 0 }, // calculation icons only
        { "calc \"x := IconTitle@\\\"Nobody\\\"\"", 23, 0 },
        { "calc \"x := IconTitle@\\\"twin\\\"\"", 26, 0 },
        { "calc \"x := IconTitle@\\\"Untitled\\\"\"", 28, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.statement);
        // "calc" and "code" differ in their second letter, which chooses whether the statement
        // goes into Reads or Pic.
        bool in_calc = row.statement[1] == 'a';
        std::string text
            = std::string("kind PCRS\nvar x 0\nicon map \"Top\" {\n    icon calc \"Reads\" {\n")
            + (in_calc ? std::string("        ") + row.statement + "\n" : "")
            + "    }\n    icon display \"Pic\" {\n"
            + (in_calc ? "" : std::string("        ") + row.statement + "\n")
            + "    }\n    icon display \"Twin\"\n    icon display \"TWIN\"\n}\n";
        PieceDescription piece;
        std::string error;
        bool built = pm_parse(text, ".", piece, error);
        if (row.code) {
            EXPECT_FALSE(built);
            std::string where = in_calc ? "line 5: " : "line 7: ";
            // rfind with position 0 succeeds only when the error starts with the expected prefix.
            EXPECT_EQ(
                error.rfind(where + "calculation error " + std::to_string(row.code) + ": ", 0), 0u)
                << error;
            continue;
        }
        ASSERT_TRUE(built) << error;
        // Rows without a node only need to build.
        if (!row.node)
            continue;
        const std::vector<uint8_t>& block = piece.nodes.icons[1].props.at(0).data;
        // The reference searched for: the id's two little-endian bytes, two zero bytes, the node's
        // low byte and a zero byte.
        const uint8_t ref[6]
            = { uint8_t(kIconTitleId), uint8_t(kIconTitleId >> 8), 0, 0, uint8_t(row.node), 0 };
        EXPECT_NE(
            std::search(block.begin(), block.end(), std::begin(ref), std::end(ref)), block.end());
    }
}

} // namespace
