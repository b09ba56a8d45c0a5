// The compiler: (source, block) rows whose blocks are written with the test assembler, the
// errors of the scanner and the parser with their ranges, and compiled programs run.
#include "platform/kernel/byte_io.h"
#include "runtime/calc/code/detok.h"
#include "runtime/calc/code/scanner.h"
#include "runtime/calc/interp/interp_ops.h"
#include "runtime/text/charmap.h"
#include "tests/calc/assembler.h"
#include "tests/calc/compile_fixture.h"
#include "tests/calc/interp_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using calctest::Assembler;
using calctest::CompileTest;

using calctest::E;
using calctest::S;
// Checks the calc compiler three ways. Each row of kCodeRows pairs source text with a block that
// an Assembler writes by hand, and the compiled block must match it byte for byte past its first
// field. Each row of kErrorRows must fail with its code and with the offset and length of the text
// it blames. Each row of kRunRows is compiled and run through eval_code with the table hooks, then
// its value and x are checked. Sources are written with bare line breaks and turned into CR LF
// before compiling; kSys is the first system function id, and system calls are kSys plus an
// offset.
constexpr int kSys = kSysFnFirstId;

// One expected compilation: source is compiled as a statement list (S) or as an expression (E),
// and build writes into a fresh Assembler the instructions and pool entries the compiler must
// produce.
struct CodeRow {
    const char* name;
    const char* source;
    CompileKind kind;
    void (*build)(Assembler&);
};

// Variable 1 stands for x and 2 for y throughout, and the run test reads x back as id 1. The order
// of these calls must follow the order in which the compiler meets the names.
int16_t x_ref(Assembler& a) { return a.variable(1); }
int16_t y_ref(Assembler& a) { return a.variable(2); }
// An expression that starts with a variable is first tried as an assignment's target; the
// pool entry of that try stays behind when it turns out to be none.
void tried_target(Assembler& a, uint16_t id) { a.variable(id); }

// Jump operands in these blocks count instructions from the block's first one: in "TRUE and OFF",
// AndJump 3 lands just past the third instruction, and pool-only calls such as tried_target add no
// instruction. The rows without their own code lines show the number rules: 1000 fits PushShort's
// immediate, 40000 goes to the pool through PushLong, the ten-digit literal and ".5" become pool
// reals, and empty text gives an empty block.
static const CodeRow kCodeRows[] = {
    { "assignment of 100", "x := 100", S,
        [](Assembler& a) {
            int16_t v = x_ref(a);
            // A statement assignment pushes the target reference, then the value, then Assign. The
            // trailing Pop drops the value Assign leaves, which "assignment as a value" keeps
            // instead.
            a.op(kOpPushVarRef, v), a.op(kOpPushShort, 100), a.op(kOpAssign), a.op(kOpPop);
        } },
    { "a statement's = assigns", "x = 5", S,
        [](Assembler& a) {
            int16_t v = x_ref(a);
            // In a statement a lone = is taken as assignment, so this block is the same as the one
            // for :=.
            a.op(kOpPushVarRef, v), a.op(kOpPushShort, 5), a.op(kOpAssign), a.op(kOpPop);
        } },
    { "name with a space", "my total := 3", S,
        [](Assembler& a) {
            int16_t v = a.variable(4);
            a.op(kOpPushVarRef, v), a.op(kOpPushShort, 3), a.op(kOpAssign), a.op(kOpPop);
        } },
    { "a string alone", "\"abc\"", E, [](Assembler& a) { a.op(kOpPushString, a.text("abc")); } },
    { "empty text", "", E, [](Assembler&) {} },
    { "40000 needs the pool", "40000", E,
        [](Assembler& a) { a.op(kOpPushLong, a.integer(40000)); } },
    { "1000 is immediate", "1000", E, [](Assembler& a) { a.op(kOpPushShort, 1000); } },
    { "ten digits are a real", "1234567890", E,
        [](Assembler& a) { a.op(kOpPushReal, a.real(1234567890.0)); } },
    { "leading decimal point", ".5", E, [](Assembler& a) { a.op(kOpPushReal, a.real(0.5)); } },
    { "times before plus", "1 + 2 * 3", E,
        [](Assembler& a) {
            // Precedence shows in the order of the Arith instructions: 2 * 3 is finished before
            // Plus runs, so Plus sees 1 and 6.
            a.op(kOpPushShort, 1), a.op(kOpPushShort, 2), a.op(kOpPushShort, 3);
            a.op(kOpArith, kOperTimes), a.op(kOpArith, kOperPlus);
        } },
    { "join looser than plus", "\"a\" ^ 1 + 2", E,
        [](Assembler& a) {
            // Join binds looser than plus, so 1 + 2 is added first and the join gets "a" and 3;
            // the run row gives s:a3.
            a.op(kOpPushString, a.text("a")), a.op(kOpPushShort, 1), a.op(kOpPushShort, 2);
            a.op(kOpArith, kOperPlus), a.op(kOpArith, kOperJoin);
        } },
    { "minus before power", "-2 ** 2", E,
        [](Assembler& a) {
            // Unary minus is applied before power, so the source means (-2) ** 2.
            a.op(kOpPushShort, 2), a.op(kOpUnary, kOperMinus), a.op(kOpPushShort, 2),
                a.op(kOpArith, kOperPower);
        } },
    { "power left to right", "2 ** 3 ** 2", E,
        [](Assembler& a) {
            // Power groups from the left: (2 ** 3) ** 2, that is 8 ** 2.
            a.op(kOpPushShort, 2), a.op(kOpPushShort, 3), a.op(kOpArith, kOperPower);
            a.op(kOpPushShort, 2), a.op(kOpArith, kOperPower);
        } },
    { "not", "~x", E, [](Assembler& a) { a.op(kOpPushVar, x_ref(a)), a.op(kOpUnary, kOperNot); } },
    { "chained comparison", "x > 1 & < 5", E,
        [](Assembler& a) {
            tried_target(a, 1);
            a.op(kOpPushVar, x_ref(a)), a.op(kOpPushShort, 1), a.op(kOpCompare, kOperGreater);
            // The second Compare gets only 5 pushed, so x must still be on the stack under the
            // first result for "< 5" to test it. AndJump 6 skips to the Nip when the first test
            // fails, and the Nip drops x from under the chain's result.
            a.op(kOpAndJump, 6), a.op(kOpPushShort, 5), a.op(kOpCompare, kOperLess), a.op(kOpNip);
        } },
    { "or of comparisons", "x = 1 | y = 2", E,
        [](Assembler& a) {
            tried_target(a, 1);
            a.op(kOpPushVar, x_ref(a)), a.op(kOpPushShort, 1), a.op(kOpCompare, kOperEqual),
                a.op(kOpNip);
            // OrJump 9 skips the whole second comparison, to the end of the block, once the first
            // is true; each side ends in its own Nip.
            a.op(kOpOrJump, 9);
            a.op(kOpPushVar, y_ref(a)), a.op(kOpPushShort, 2), a.op(kOpCompare, kOperEqual),
                a.op(kOpNip);
        } },
    { "TRUE and OFF", "TRUE & OFF", E,
        [](Assembler& a) { a.op(kOpPushShort, 1), a.op(kOpAndJump, 3), a.op(kOpPushShort, 0); } },
    { "Test without its third part", "Test(x > 0, 5)", E,
        [](Assembler& a) {
            tried_target(a, 1);
            a.op(kOpPushVar, x_ref(a)), a.op(kOpPushShort, 0), a.op(kOpCompare, kOperGreater),
                a.op(kOpNip);
            // Without a third part, Test's false branch pushes 0, and the true branch's Jump 8
            // goes past it. In the run row x is unset, so x > 0 fails and the result is i:0.
            a.op(kOpJumpIfFalse, 7), a.op(kOpPushShort, 5), a.op(kOpJump, 8), a.op(kOpPushShort, 0);
        } },
    { "Test as a statement assigns", "Test(x, y = 1, y = 2)", S,
        [](Assembler& a) {
            tried_target(a, 1);
            // Inside a statement Test's branches are assignments, so y = 1 assigns. The true
            // branch's Jump 9 reaches the shared Pop, which drops the value of whichever Assign
            // ran.
            a.op(kOpPushVar, x_ref(a)), a.op(kOpJumpIfFalse, 6);
            a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 1), a.op(kOpAssign), a.op(kOpJump, 9);
            a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 2), a.op(kOpAssign), a.op(kOpPop);
        } },
    { "linear list", "[1, 2, 3]", E,
        [](Assembler& a) {
            // A linear list is created empty, and each element is pushed and appended in turn.
            a.op(kOpNewLinearList);
            for (int16_t i = 1; i <= 3; ++i)
                a.op(kOpPushShort, i), a.op(kOpListAppend);
        } },
    { "property list", "[#a: 1]", E,
        [](Assembler& a) {
            // A property pair pushes its symbol, then its value, and PropListAppend adds both
            // together.
            a.op(kOpNewPropList), a.op(kOpPushSymbol, a.text("a")), a.op(kOpPushShort, 1),
                a.op(kOpPropListAppend);
        } },
    { "empty lists", "[] ^ [:]", E,
        [](Assembler& a) {
            // [] and [:] compile to the two empty constructors; [:] is the property list.
            a.op(kOpNewLinearList), a.op(kOpNewPropList), a.op(kOpArith, kOperJoin);
        } },
    { "indexed target", "x[2] := 5", S,
        [](Assembler& a) {
            // An indexed target pushes the variable reference, the index and the value, and
            // AssignElement stores the element. No tried entry is made because the target is an
            // assignment's.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPushShort, 2), a.op(kOpPushShort, 5);
            a.op(kOpAssignElement), a.op(kOpPop);
        } },
    { "two indexes", "x[1, 2] ^ x[1][2]", E,
        [](Assembler& a) {
            tried_target(a, 1);
            for (int n = 0; n < 2; ++n) {
                // x[1, 2] compiles exactly like x[1][2], indexing twice. Each x occurrence gets
                // its own pool entry, but only the expression's first name is tried as a target.
                a.op(kOpPushVar, x_ref(a)), a.op(kOpPushShort, 1), a.op(kOpIndex);
                a.op(kOpPushShort, 2), a.op(kOpIndex);
            }
            a.op(kOpArith, kOperJoin);
        } },
    { "assignment as a value", "x := y := 3", E,
        [](Assembler& a) {
            // Both references are pushed before the value. The inner Assign leaves 3, which the
            // outer Assign then stores in x.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 3);
            a.op(kOpAssign), a.op(kOpAssign);
        } },
    { "icon computed at run time", "x@(1) := 3", S,
        [](Assembler& a) {
            // The icon part is an expression, so its value 1 is pushed before PushIconVarRef; x's
            // pool entry here takes the extra arguments 1 and 0.
            int16_t v = a.variable(1, 1, 0);
            a.op(kOpPushShort, 1), a.op(kOpPushIconVarRef, v), a.op(kOpPushShort, 3),
                a.op(kOpAssign), a.op(kOpPop);
        } },
    { "line if", "if x then y := 1", S,
        [](Assembler& a) {
            tried_target(a, 1);
            // JumpIfFalse 6 goes to the end, past the body's Pop; a one-line if has no else jump.
            a.op(kOpPushVar, x_ref(a)), a.op(kOpJumpIfFalse, 6);
            a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 1), a.op(kOpAssign), a.op(kOpPop);
        } },
    { "block if with else", "if x then\ny := 1\nelse\ny := 2\nend if", S,
        [](Assembler& a) {
            tried_target(a, 1);
            // The then part ends with Jump 11 over the else part, and JumpIfFalse 7 enters the
            // else part at its reference.
            a.op(kOpPushVar, x_ref(a)), a.op(kOpJumpIfFalse, 7);
            a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 1), a.op(kOpAssign), a.op(kOpPop),
                a.op(kOpJump, 11);
            a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 2), a.op(kOpAssign), a.op(kOpPop);
        } },
    { "else if chains", "if x then y := 1 else if y then Beep()", S,
        [](Assembler& a) {
            tried_target(a, 1);
            a.op(kOpPushVar, x_ref(a)), a.op(kOpJumpIfFalse, 7);
            a.op(kOpPushVarRef, y_ref(a)), a.op(kOpPushShort, 1), a.op(kOpAssign), a.op(kOpPop),
                a.op(kOpJump, 11);
            tried_target(a, 2);
            // The nested test's JumpIfFalse 11 and the first branch's Jump 11 both reach the end
            // of the block.
            a.op(kOpPushVar, y_ref(a)), a.op(kOpJumpIfFalse, 11),
                a.op(kOpCall, a.call(0, kSys + 51)), a.op(kOpPop);
        } },
    { "repeat while", "repeat while x < 3\nx := x + 1\nend repeat", S,
        [](Assembler& a) {
            tried_target(a, 1);
            // The loop test comes first. JumpIfFalse 12 leaves past the body's closing Jump 0,
            // which returns to the test.
            a.op(kOpPushVar, x_ref(a)), a.op(kOpPushShort, 3), a.op(kOpCompare, kOperLess),
                a.op(kOpNip);
            a.op(kOpJumpIfFalse, 12);
            // The target's entry is made before the tried entry of the x on the right, because the
            // compiler meets them in that order.
            int16_t target = x_ref(a);
            tried_target(a, 1);
            a.op(kOpPushVarRef, target), a.op(kOpPushVar, x_ref(a)), a.op(kOpPushShort, 1);
            a.op(kOpArith, kOperPlus), a.op(kOpAssign), a.op(kOpPop), a.op(kOpJump, 0);
        } },
    { "repeat to", "repeat with x := 1 to 3\ny := x\nend repeat", S,
        [](Assembler& a) {
            // The start value 1 is pushed, and Jump 8 goes straight to Assign, so the first pass
            // stores 1 without stepping. Later passes come back to instruction 4, where 1 is
            // added.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPick, 1), a.op(kOpPushShort, 1),
                a.op(kOpJump, 8);
            a.op(kOpPick, 1), a.op(kOpPick, -1), a.op(kOpPushShort, 1), a.op(kOpArith, kOperPlus);
            // The value just stored is compared with the limit 3 using <=; the down to row uses >=
            // instead.
            a.op(kOpAssign), a.op(kOpPushShort, 3), a.op(kOpCompare, kOperLessEqual), a.op(kOpNip);
            a.op(kOpJumpIfFalse, 18);
            int16_t target = y_ref(a);
            tried_target(a, 1);
            a.op(kOpPushVarRef, target), a.op(kOpPushVar, x_ref(a)), a.op(kOpAssign), a.op(kOpPop);
            // The body ends with Jump 4 back to the step. When the test fails, JumpIfFalse 18
            // reaches the Pop, so nothing the header pushed stays behind, as the run test's
            // empty-stack check requires.
            a.op(kOpJump, 4), a.op(kOpPop);
        } },
    { "repeat down to, indexed", "repeat with x[2] := 3 down to 1\nend repeat", S,
        [](Assembler& a) {
            // An indexed loop variable keeps both the reference and the index 2. Each step reads
            // the element with Index, subtracts 1 and stores the result with AssignElement.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPushShort, 2), a.op(kOpPick, 2),
                a.op(kOpPushShort, 3);
            a.op(kOpJump, 10);
            a.op(kOpPick, 2), a.op(kOpPick, -2), a.op(kOpIndex), a.op(kOpPushShort, 1),
                a.op(kOpArith, kOperMinus);
            a.op(kOpAssignElement), a.op(kOpPushShort, 1), a.op(kOpCompare, kOperGreaterEqual),
                a.op(kOpNip);
            // With an empty body, the failed test jumps straight to the two Pops, and Jump 5
            // returns to the step.
            a.op(kOpJumpIfFalse, 16), a.op(kOpJump, 5), a.op(kOpPop), a.op(kOpPop);
        } },
    { "repeat in with exit", "repeat with x in lst\nexit repeat\nend repeat", S,
        [](Assembler& a) {
            // The in loop keeps the target reference and a counter that starts at 0. Each pass
            // adds 1 to the counter and pushes lst, variable 5, before ForInStep.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPushShort, 0);
            tried_target(a, 5);
            a.op(kOpPushShort, 1), a.op(kOpArith, kOperPlus), a.op(kOpPick, 2),
                a.op(kOpPushVar, a.variable(5));
            // exit repeat compiles to Jump 10, which lands on the Pops that follow the loop's Jump
            // 2 back to the step.
            a.op(kOpForInStep), a.op(kOpJumpIfFalse, 12), a.op(kOpJump, 10), a.op(kOpJump, 2);
            a.op(kOpPop), a.op(kOpPop);
        } },
    { "next repeat", "repeat while 1\nnext repeat\nend repeat", S,
        [](Assembler& a) {
            // next repeat and end repeat both compile to Jump 0, back to the loop test.
            a.op(kOpPushShort, 1), a.op(kOpJumpIfFalse, 4), a.op(kOpJump, 0), a.op(kOpJump, 0);
        } },
    { "exit alone ends the calculation", "exit", S, [](Assembler& a) { a.op(kOpEnd); } },
    { "call with a number argument", "ABS(-1)", E,
        [](Assembler& a) {
            // -1 is a negated 1, not a negative literal. The call operand holds the argument count
            // and the function id, and ABS is kSys itself.
            a.op(kOpPushShort, 1), a.op(kOpUnary, kOperMinus), a.op(kOpCall, a.call(1, kSys));
        } },
    { "call without arguments", "Beep()", S,
        [](Assembler& a) { a.op(kOpCall, a.call(0, kSys + 51)), a.op(kOpPop); } },
    { "empty argument", "SubStr(\"a\", , 2)", E,
        [](Assembler& a) {
            // An empty argument compiles to PushShort 0 in its place, so the count stays 3.
            a.op(kOpPushString, a.text("a")), a.op(kOpPushShort, 0), a.op(kOpPushShort, 2);
            a.op(kOpCall, a.call(3, kSys + 12));
        } },
    { "reference arguments", "Initialize(x, y)", S,
        [](Assembler& a) {
            // Initialize takes references, so x and y are pushed with PushVarRef, and no tried
            // entry is made.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPushVarRef, y_ref(a)),
                a.op(kOpCall, a.call(2, kSys + 69)), a.op(kOpPop);
        } },
    { "user function", "UserFn(1, 2)", E,
        [](Assembler& a) {
            // A user function's id, 7, goes into the call operand where system calls put kSys plus
            // an offset.
            a.op(kOpPushShort, 1), a.op(kOpPushShort, 2), a.op(kOpCall, a.call(2, 7));
        } },
    { "symbol", "#abc", E, [](Assembler& a) { a.op(kOpPushSymbol, a.text("abc")); } },
    { "comment and continuation", "x := 1 + \xAC\n 2 -- done", S,
        [](Assembler& a) {
            // The \xAC character joins the two lines into one statement, and the comment leaves no
            // instruction.
            a.op(kOpPushVarRef, x_ref(a)), a.op(kOpPushShort, 1), a.op(kOpPushShort, 2),
                a.op(kOpArith, kOperPlus);
            a.op(kOpAssign), a.op(kOpPop);
        } },
};

TEST_F(CompileTest, BlocksOfEveryForm)
{
    for (const CodeRow& row : kCodeRows) {
        SCOPED_TRACE(row.name);
        std::string source = row.source;
        // Each \n gets a \r inserted before it, and at moves two past the found spot so the same
        // \n is not found again: "a\nb" becomes "a\r\nb".
        for (size_t at = 0; (at = source.find('\n', at)) != std::string::npos; at += 2)
            source.insert(at, "\r");
        Assembler a;
        row.build(a);
        std::vector<uint8_t> expected = a.build();
        std::vector<uint8_t> block;
        int offset = 0, length = 0;
        // On failure, the message shows the error range that compile reported.
        ASSERT_EQ(compile(source, row.kind, block, &offset, &length), 0) << offset << " " << length;
        ASSERT_EQ(code_validate(block.data(), block.size()), 0);
        // The compiled block may run past the assembled one, so only its first expected.size()
        // bytes are compared, and its first two bytes are never compared.
        ASSERT_GE(block.size(), expected.size());
        EXPECT_EQ(plat::load_u16le(block.data() + 2), plat::load_u16le(expected.data() + 2));
        // The 16-bit little-endian field at byte 4 must equal the assembled length, which is where
        // the compared part ends.
        EXPECT_EQ(plat::load_u16le(block.data() + 4), expected.size());
        EXPECT_EQ(std::vector<uint8_t>(block.begin() + 6, block.begin() + long(expected.size())),
            std::vector<uint8_t>(expected.begin() + 6, expected.end()));
    }
}

TEST_F(CompileTest, DecimalCommaWithSemicolonSeparators)
{
    Assembler a;
    a.op(kOpPushReal, a.real(1.5)), a.op(kOpPushShort, 2), a.op(kOpPushShort, 3),
        a.op(kOpPushShort, 4);
    // Rect is system function kSys + 225, called with four arguments.
    a.op(kOpCall, a.call(4, kSys + 225));
    std::vector<uint8_t> expected = a.build();
    std::vector<uint8_t> block;
    // Comma is the decimal character and semicolon the argument separator here, so "1,5" is the
    // real 1.5 and the call has four arguments.
    ASSERT_EQ(compile("Rect(1,5; 2; 3; 4)", E, block, nullptr, nullptr, ',', ';'), 0);
    EXPECT_EQ(std::vector<uint8_t>(block.begin() + 6, block.begin() + long(expected.size())),
        std::vector<uint8_t>(expected.begin() + 6, expected.end()));
}

TEST_F(CompileTest, KeptStreamOfAStringLiteral)
{
    Assembler a;
    a.op(kOpPushString, a.text("abc"));
    a.kept_text(kTokString, "abc");
    // build(true, true) also writes the kept token stream, so the whole compiled block, header
    // included, must match.
    std::vector<uint8_t> expected = a.build(true, true);
    std::vector<uint8_t> block;
    ASSERT_EQ(compile("\"abc\"", E, block), 0);
    EXPECT_EQ(block, expected);
}

// While the character-set map is active, a literal with characters of 0x80 and above is a
// mapped string: its text has already been brought to this platform's set, so it compiles to
// PushString2 and is never translated again. Only PushMappedString (from the other platform's
// String2 tokens) translates as it runs.
TEST_F(CompileTest, MappedStringLiteralsAreNotTranslatedTwice)
{
    static const struct {
        const char* name;
        bool with_map;
        uint8_t op, token;
    } kRows[] = {
        { "no map: a plain string", false, kOpPushString, kTokString },
        { "map: a mapped string", true, kOpPushString2, kTokMappedString },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        if (row.with_map) {
            // The map stays active for this row's compile and both evaluations; str_charmap_term
            // at the end of every row, mapped or not, clears it.
            ASSERT_EQ(str_charmap_init(), 0);
            FontTokenizer tokenizer;
            static const char kSection[] = "Win\n142 => 233\n";
            font_tok_set_text(tokenizer, kSection, sizeof kSection - 1);
            int done = 0;
            str_charmap_parse_section(str_charmap(), tokenizer, 2, &done);
            // The literal may only be compiled once the map reports that it applies to literals.
            ASSERT_TRUE(str_charmap_maps_literals(str_charmap()));
        }
        Assembler a;
        a.op(row.op, a.text("caf\x8E"));
        a.kept_text(row.token, "caf\x8E");
        std::vector<uint8_t> block;
        ASSERT_EQ(compile("\"caf\x8E\"", E, block), 0);
        EXPECT_EQ(block, a.build(true, true));
        ScriptValue out;
        ASSERT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
        // In both rows the value holds the literal's bytes unchanged.
        EXPECT_EQ(calctest::describe(out), "s:caf\x8E");
        val_free(out);
        EXPECT_EQ(code_decompile_text(0, block.data()), "\"caf\x8E\"");

        // The other platform's string: translated from Macintosh 0x8E to Windows 0xE9.
        Assembler other;
        // This block is assembled by hand with PushMappedString and a String2 kept token, and not
        // compiled.
        other.op(kOpPushMappedString, other.text("caf\x8E"));
        other.kept_text(kTokString2, "caf\x8E");
        block = other.build(true, true);
        ASSERT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
        EXPECT_EQ(calctest::describe(out), row.with_map ? "s:caf\xE9" : "s:caf\x8E");
        val_free(out);
        EXPECT_EQ(
            code_decompile_text(0, block.data()), row.with_map ? "\"caf\xE9\"" : "\"caf\x8E\"");
        str_charmap_term();
    }
}

TEST_F(CompileTest, KeptStreamOfAStatement)
{
    Assembler a;
    int16_t v = x_ref(a);
    a.op(kOpPushVarRef, v), a.op(kOpPushShort, 12), a.op(kOpAssign), a.op(kOpPop);
    // The kept variable token holds id 1 and is closed by a second kTokVariable.
    a.kept({ kTokVariable, 1, 0, 0, 0, 0, 0, kTokVariable });
    a.kept_text(kTokTrivia, " ");
    // The source wrote =, but the kept stream records the assign token, which is why the rebuilt
    // text shows :=.
    a.kept({ kTokAssign });
    a.kept_text(kTokTrivia, " ");
    a.kept_text(kTokInteger, "12");
    // Spaces and the comment are kept as trivia tokens so that the layout can be rebuilt; the
    // comment's text is stored as ";c".
    a.kept_text(kTokTrivia, ";c");
    std::vector<uint8_t> expected = a.build(true, true);
    std::vector<uint8_t> block;
    ASSERT_EQ(compile("x = 12--c", S, block), 0);
    EXPECT_EQ(block, expected);
}

// One expected failure: the code compile returns and the offset and length of the source range it
// blames. Code 0 marks a row that must compile, with a range of 0 and 0.
struct ErrorRow {
    const char* name;
    const char* source;
    CompileKind kind;
    int code, offset, length;
};

// A range may be empty: "(1" blames offset 2 with length 0, the end of the text. The calc-only row
// compiles in the fixture's default context; CalcOnlyNamesOutsideACalcIcon shows it failing once
// that context is cleared.
static const ErrorRow kErrorRows[] = {
    { "a number as a statement", "5", S, 17, 0, 1 },
    { "an expression as a statement", "x + 1", S, 13, 2, 1 },
    { "a variable alone", "x", S, 13, 1, 0 },
    { "a comma where a statement assigns", "x, 1", S, 13, 1, 1 },
    { "an open bracket", "(1", E, 8, 2, 0 },
    { "a close bracket alone", "1)", E, 9, 1, 1 },
    { "a string without its end", "\"abc", E, 3, 0, 1 },
    { "a string broken by a line", "\"ab\r\ncd\"", E, 3, 0, 1 },
    { "no operator", "1 $ 2", E, 4, 2, 1 },
    { "a string holding its own code", "\"a\x12z\"", E, 4, 2, 1 },
    { "a comment holding its own code", "1 --a\x19z", E, 4, 5, 1 },
    { "an empty symbol", "#", E, 43, 0, 1 },
    { "an unknown variable", "nosuch + 1", E, 22, 0, 6 },
    { "an unknown function", "NoSuchFn(1)", E, 21, 0, 8 },
    { "a category 97 function", "RefreshScreen()", E, 21, 0, 13 },
    { "a 41-character name", "a2345678901234567890123456789012345678901", E, 27, 0, 41 },
    { "a read-only system variable", "CursorX := 1", S, 12, 8, 2 },
    { "an assignment to a number", "(1 := 2)", E, 12, 3, 2 },
    { "a reserved variable", "Reserved", E, 31, 0, 8 },
    { "a reserved title", "x@\"Untitled\"", E, 28, 3, 8 },
    { "an unknown title", "x@\"Nowhere\"", E, 23, 3, 7 },
    { "an empty title", "x@\"\"", E, 28, 2, 2 },
    { "a custom variable with @", "custom@\"t\"", E, 25, 0, 6 },
    { "a system variable without @", "NoAt@(1)", E, 24, 0, 4 },
    { "no then", "if x\ry := 1", S, 35, 4, 1 },
    { "an operand missing", "1 +", E, 14, 2, 1 },
    { "two signs", "- -1", E, 19, 2, 1 },
    { "comparisons do not chain", "1 < 2 < 3", E, 5, 6, 1 },
    { "Test with one argument", "Test(1)", E, 7, 6, 1 },
    { "Test without (", "Test + 1", E, 9, 5, 1 },
    { "a function name without ( is a variable", "x := ABS", S, 22, 5, 3 },
    { "too many arguments", "ABS(1, 2)", E, 15, 8, 1 },
    { "too few arguments", "SubStr(\"a\")", E, 29, 10, 1 },
    { "a value ends optional reference arguments", "Initialize(1)", S, 8, 11, 1 },
    { "a list without its end", "[1, 2", E, 45, 5, 0 },
    { "a property list gone linear", "[1: 2, 3]", E, 44, 8, 1 },
    { "a colon list with a value", "[: 1]", E, 44, 3, 1 },
    { "an empty index", "x[]", E, 19, 2, 1 },
    { "an index without its bracket", "x[1 2]", E, 46, 4, 1 },
    { "repeat what", "repeat x\rend repeat", S, 38, 7, 1 },
    { "a loop header's line", "repeat while 1 end repeat", S, 37, 15, 3 },
    { "a loop without end", "repeat while 1\r\n", S, 36, 16, 0 },
    { "a loop ended as an if", "repeat while 1\r\nend if", S, 39, 20, 2 },
    { "an if ended as a loop", "if 1 then\r\nx := 1\r\nend repeat", S, 34, 23, 6 },
    { "exit repeat outside a loop", "exit repeat", S, 41, 5, 6 },
    { "next alone", "next", S, 5, 4, 0 },
    { "a bad loop header", "repeat with x := 1, 3\r\nend repeat", S, 40, 18, 1 },
    { "sixteen brackets", "((((((((((((((((1))))))))))))))))", E, 10, 15, 1 },
    { "a user function without a signature", "NoSig()", E, 42, 5, 1 },
    { "a calc-only variable in a statement", "CalcOnly := 1", S, 0, 0, 0 },
};

TEST_F(CompileTest, ErrorsWithTheirRanges)
{
    for (const ErrorRow& row : kErrorRows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> block;
        // Starting at -1 shows that compile writes the range even on success, since the code 0 row
        // expects 0 and 0.
        int offset = -1, length = -1;
        EXPECT_EQ(compile(row.source, row.kind, block, &offset, &length), row.code);
        EXPECT_EQ(offset, row.offset);
        EXPECT_EQ(length, row.length);
        // The block is empty exactly when compile fails.
        EXPECT_EQ(block.empty(), row.code != 0);
    }
}

TEST_F(CompileTest, CalcOnlyNamesOutsideACalcIcon)
{
    // With the calc context cleared, Quit() fails with code 30 and the calc-only variable with 56,
    // while an ordinary function still compiles.
    parse_set_calc_context(0);
    std::vector<uint8_t> block;
    EXPECT_EQ(compile("Quit()", S, block), 30);
    EXPECT_EQ(compile("CalcOnly := 1", S, block), 56);
    EXPECT_EQ(compile("ABS(1)", E, block), 0);
}

TEST_F(CompileTest, LimitsOfLinesNestingAndBlocks)
{
    std::vector<uint8_t> block;
    int offset = 0, length = 0;
    // Fifteen nested brackets compile; the sixteen in kErrorRows fail with code 10.
    std::string fifteen = std::string(15, '(') + "1" + std::string(15, ')');
    EXPECT_EQ(compile(fifteen, E, block), 0);
    // 1 + 29997 + 1 = 29999 characters compile. One more character makes 30000, which fails with
    // code 1 and blames the whole line.
    std::string long_line = "\"" + std::string(29997, 'a') + "\"";
    EXPECT_EQ(compile(long_line, E, block), 0);
    EXPECT_EQ(compile(long_line + " ", E, block, &offset, &length), 1);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 30000);
    // A 410-character name fails with code 2 over its whole length, not with the 27 that a
    // 41-character name gives.
    std::string name(410, 'a');
    EXPECT_EQ(compile(name, E, block, &offset, &length), 2);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, 410);
    std::string comments;
    for (int i = 0; i < 4; ++i)
        comments += "--" + std::string(20000, 'c') + "\r\n";
    EXPECT_EQ(compile(comments, S, block, &offset, &length), 11); // the kept stream's limit
    // The fourth comment fails: it starts at 3 * 20004 = 60012 and spans 20002 characters, its
    // line break left out.
    EXPECT_EQ(offset, 3 * 20004);
    EXPECT_EQ(length, 20002);
    std::string many;
    // 2000 lines of 8 characters, 16000 in all.
    for (int i = 0; i < 2000; ++i)
        many += "x := 1\r\n";
    // Code 1 again, but this time the range is the whole text and no block is left.
    EXPECT_EQ(compile(many, S, block, &offset, &length), 1);
    EXPECT_TRUE(block.empty());
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(length, int(many.size()));
}

// A variable that was never assigned describes as s:, and y starts that way too, so y := y + x
// still counts up from it.
struct RunRow {
    const char* name;
    const char* source;
    const char* result; // as describe() writes it
    const char* x; // x afterwards
};

// Worked values: "to" stores 1, 2 and 3, then 4 fails <= 3, so y = 6 and x = 4. next repeat skips
// x = 2, so y = 1 + 3 + 4 = 8 and x ends at 5.
static const RunRow kRunRows[] = {
    { "to leaves the first value past the end",
        "repeat with x := 1 to 3\ny := y + x\nend repeat\ny", "i:6", "i:4" },
    { "down to", "repeat with x := 3 down to 1\nend repeat\nx", "i:0", "i:0" },
    { "in over a list", "repeat with x in [1, 2, 3]\ny := y + x\nend repeat\ny", "i:6", "i:3" },
    { "in over an empty list", "x := 7\nrepeat with z in []\nx := 1\nend repeat\nx", "i:7", "i:7" },
    { "exit leaves the inner loop only",
        "repeat with x in [1, 2]\nrepeat with z in [5, 6]\ny := y + z\nexit repeat\nend "
        "repeat\nend repeat\ny",
        "i:10", "i:2" },
    { "next skips the rest",
        "repeat with x := 1 to 4\nif x = 2 then next repeat\ny := y + x\nend repeat\ny", "i:8",
        "i:5" },
    { "element targets", "x := [0, 0]\nrepeat with x[2] in [4, 5]\ny := y + 1\nend repeat\nx",
        "l:[0, 5]", "l:[0, 5]" },
    { "Test picks one side", "Test(x > 0, 5)", "i:0", "s:" },
    { "chained comparison", "x := 3\nx > 1 & < 5", "i:1", "i:3" },
    { "join after plus", "\"a\" ^ 1 + 2", "s:a3", "s:" },
    { "exit ends the calculation", "x := 1\nexit\nx := 2\nx", "i:1", "i:1" },
};

TEST_F(CompileTest, CompiledProgramsRun)
{
    // The hooks are set again for each row, and the variable table is cleared before and after
    // each row, so no row sees another's values.
    CalcHooks hooks = calctest::table_hooks();
    for (const RunRow& row : kRunRows) {
        SCOPED_TRACE(row.name);
        calc_set_hooks(&hooks);
        calctest::variables().clear();
        std::string source = row.source;
        // The same \n to \r\n step as in BlocksOfEveryForm.
        for (size_t at = 0; (at = source.find('\n', at)) != std::string::npos; at += 2)
            source.insert(at, "\r");
        // The value of the last line: a statement list cannot end in an expression, so the
        // last line is compiled as an expression after the statements run.
        size_t last = source.rfind("\r\n");
        // Without any line break, the statements are empty and the whole source is the expression.
        std::string statements = last == std::string::npos ? "" : source.substr(0, last);
        std::string expression = last == std::string::npos ? source : source.substr(last + 2);
        std::vector<uint8_t> block;
        ScriptValue out;
        // The statements' value is freed unchecked, and the same block is reused for the
        // expression.
        ASSERT_EQ(compile(statements, S, block), 0);
        ASSERT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
        val_free(out);
        ASSERT_EQ(compile(expression, E, block), 0);
        ASSERT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
        EXPECT_EQ(calctest::describe(out), row.result);
        val_free(out);
        // Nothing may be left on the evaluation stack, so every loop must pop what its header
        // pushed.
        EXPECT_EQ(eval_stack_top(), 0);
        ScriptValue x;
        // Variable id 1 is x, as in kCodeRows.
        calctest::table_get(0, 1, 0, x);
        EXPECT_EQ(calctest::describe(x), row.x);
        val_free(x);
        calctest::variables().clear();
    }
}

} // namespace
