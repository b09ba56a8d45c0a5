/*
 * Tests the calculation interpreter by assembling small instruction blocks with the Assembler,
 * running them through eval_code with variables kept in the test's table through the calculation
 * hooks, and checking the returned error, the result's short form from describe and that the stack
 * is back at 0. The kRunCases table runs in RunRows under five modes: plain, watched by a window
 * hook, under a step limit, and decoded as a loop's body with and without the watch. The other
 * tests cover a damaged block, a result outliving its block, a counted list loop, element copies
 * that run out of memory, window changes that stop a run, nested calls and step limits. Rows call
 * SetUp and TearDown themselves, so every row starts with kList holding [1, 2], kY holding "why"
 * and the other variables empty.
 */
#include "platform/kernel/memory.h"
#include "runtime/calc/interp/interp_ops.h"
#include "tests/calc/assembler.h"
#include "tests/calc/calc_fixture.h"
#include "tests/calc/interp_fixture.h"

#include <functional>

using namespace calctest;

namespace {

using Build = std::function<void(Assembler&)>;

// Variable ids used by the rows. SetUp fills only kList and kY, so kX, kSum and kE read as the
// empty value until a row assigns them.
constexpr uint16_t kX = 1, kY = 2, kList = 3, kSum = 4, kE = 5;

// One row of kRunCases. allow_assignment is passed as eval_code's last argument; rows that give 0
// expect a plain assignment to be refused.
struct RunCase {
    const char* name;
    Build build;
    int error; // eval_code's answer
    const char* expected; // the result's short form
    int allow_assignment = 1;
};

// The operand is cast to int16_t, so only values in that range come through whole; larger
// constants go through kOpPushLong and a.integer instead.
void push_int(Assembler& a, int v) { a.op(kOpPushShort, int16_t(v)); }
// l is pushed first, so it is the left operand; kOpArith's operand names the operator.
void arith(Assembler& a, int l, int oper, int r)
{
    push_int(a, l);
    push_int(a, r);
    a.op(kOpArith, int16_t(oper));
}
// [v1, v2, ...]
void push_list(Assembler& a, std::initializer_list<int> values)
{
    // Each value is pushed and then appended, leaving the list on top for the next append; for
    // example { 1, 2, 3 } describes as "l:[1, 2, 3]".
    a.op(kOpNewLinearList);
    for (int v : values) {
        push_int(a, v);
        a.op(kOpListAppend);
    }
}
// x > 1 & < 5 with x pushed first: the left operand stays for the second comparison.
void chained(Assembler& a, int x)
{
    push_int(a, x);
    push_int(a, 1);
    // The comparison leaves x below its truth value, which is why every comparison in these rows
    // is followed by a Nip.
    a.op(kOpCompare, kOperGreater);
    // Patched below to land on the Nip: when x > 1 is false the second comparison is skipped and 0
    // stays. With 7 the first test passes and 7 < 5 gives 0; with 3 both pass and the result is 1.
    int jump = a.op(kOpAndJump);
    push_int(a, 5);
    a.op(kOpCompare, kOperLess);
    a.patch(jump, int16_t(a.next()));
    a.op(kOpNip);
}
// 20000 bytes, so two of them joined come to 40000, over the 30000 that the join row expects as
// its length.
std::string long_text(char c) { return std::string(20000, c); }
// target := source op constant, as a statement.
void update(
    Assembler& a, uint16_t target, uint16_t source, int16_t push, int16_t constant, int oper)
{
    // The value left by the assignment is popped, so a whole update leaves the stack as it found
    // it; push is kOpPushShort or kOpPushReal, and constant is that instruction's operand.
    a.op(kOpPushVarRef, a.variable(target));
    a.op(kOpPushVar, a.variable(source));
    a.op(push, constant);
    a.op(kOpArith, int16_t(oper));
    a.op(kOpAssign);
    a.op(kOpPop);
}

// Results use describe's forms: i: integer, r: real, s: text, l: list, y: symbol, and "s:" is the
// empty value. Division always gives a real (7 / 2 is 3.5), and the rows expect r:inf for 1 / 0,
// -1 / 0 and 0 / 0 alike. A symbol made from "Name1 rest" keeps only Name1.
const RunCase kRunCases[] = {
    { "7 / 2 is a real", [](Assembler& a) { arith(a, 7, kOperDivide, 2); }, 0, "r:3.5" },
    { "7 * 2 stays integer", [](Assembler& a) { arith(a, 7, kOperTimes, 2); }, 0, "i:14" },
    { "text 7 plus 1",
        [](Assembler& a) {
            // The text "7" is taken as the integer 7, so the sum stays an integer.
            a.op(kOpPushString, a.text("7"));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        0, "i:8" },
    { "text 7.5 plus 1",
        [](Assembler& a) {
            // A text with a decimal point is taken as a real, so 7.5 + 1 gives r:8.5.
            a.op(kOpPushString, a.text("7.5"));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        0, "r:8.5" },
    { "1 / 0", [](Assembler& a) { arith(a, 1, kOperDivide, 0); }, 0, "r:inf" },
    { "-1 / 0", [](Assembler& a) { arith(a, -1, kOperDivide, 0); }, 0, "r:inf" },
    { "0 / 0", [](Assembler& a) { arith(a, 0, kOperDivide, 0); }, 0, "r:inf" },
    { "wraps at 32 bits",
        [](Assembler& a) {
            // The constant does not fit a short push; integer addition wraps at 32 bits, so
            // INT32_MAX + 1 gives INT32_MIN.
            a.op(kOpPushLong, a.integer(2147483647));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        0, "i:-2147483648" },
    { "negating the lowest integer wraps",
        [](Assembler& a) {
            // The negation wraps as well: -INT32_MIN has no 32-bit form and comes back as
            // INT32_MIN.
            a.op(kOpPushLong, a.integer(INT32_MIN));
            a.op(kOpUnary, kOperMinus);
        },
        0, "i:-2147483648" },
    { "-2 ** 2",
        [](Assembler& a) {
            // The minus is applied to 2 before the power, so this is (-2) ** 2; a power gives a
            // real even for integers, r:4.
            push_int(a, 2);
            a.op(kOpUnary, kOperMinus);
            push_int(a, 2);
            a.op(kOpArith, kOperPower);
        },
        0, "r:4" },
    { "abc = ABC",
        [](Assembler& a) {
            // Text equality minds case: "abc" = "ABC" gives 0.
            a.op(kOpPushString, a.text("abc"));
            a.op(kOpPushString, a.text("ABC"));
            a.op(kOpCompare, kOperEqual);
            a.op(kOpNip);
        },
        0, "i:0" },
    { "abc < abd",
        [](Assembler& a) {
            // Texts order by their characters: abc comes before abd.
            a.op(kOpPushString, a.text("abc"));
            a.op(kOpPushString, a.text("abd"));
            a.op(kOpCompare, kOperLess);
            a.op(kOpNip);
        },
        0, "i:1" },
    { "10 = text 10",
        [](Assembler& a) {
            // A number and a text of its digits compare equal.
            push_int(a, 10);
            a.op(kOpPushString, a.text("10"));
            a.op(kOpCompare, kOperEqual);
            a.op(kOpNip);
        },
        0, "i:1" },
    { "9 < 10",
        [](Assembler& a) {
            push_int(a, 9);
            push_int(a, 10);
            a.op(kOpCompare, kOperLess);
            a.op(kOpNip);
        },
        0, "i:1" },
    { "text 9 < text 10",
        [](Assembler& a) {
            // Two texts compare as texts, not as numbers: "9" sorts after "10", so the less-than
            // gives 0, unlike 9 < 10 above.
            a.op(kOpPushString, a.text("9"));
            a.op(kOpPushString, a.text("10"));
            a.op(kOpCompare, kOperLess);
            a.op(kOpNip);
        },
        0, "i:0" },
    { "x > 1 & < 5 with 3", [](Assembler& a) { chained(a, 3); }, 0, "i:1" },
    { "x > 1 & < 5 with 7", [](Assembler& a) { chained(a, 7); }, 0, "i:0" },
    { "a list plus 1",
        [](Assembler& a) {
            // A number applied to a list reaches each element: [1, 2, 3] + 1 gives [2, 3, 4].
            push_list(a, { 1, 2, 3 });
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        0, "l:[2, 3, 4]" },
    { "1 minus a list",
        [](Assembler& a) {
            // With the number on the left each element is subtracted from it: 1 - 1 and 1 - 2.
            push_int(a, 1);
            push_list(a, { 1, 2 });
            a.op(kOpArith, kOperMinus);
        },
        0, "l:[0, -1]" },
    { "lists of two lengths",
        [](Assembler& a) {
            // Elements pair up by position and the longer list's extra element is kept unchanged:
            // [11, 22, 3].
            push_list(a, { 1, 2, 3 });
            push_list(a, { 10, 20 });
            a.op(kOpArith, kOperPlus);
        },
        0, "l:[11, 22, 3]" },
    { "a property list times 2",
        [](Assembler& a) {
            // A property list is built by pushing a symbol key and then its value; times 2 applies
            // to the values, keeping the keys.
            a.op(kOpNewPropList);
            a.op(kOpPushSymbol, a.text("a"));
            push_int(a, 1);
            a.op(kOpPropListAppend);
            push_int(a, 2);
            a.op(kOpArith, kOperTimes);
        },
        0, "l:[#a:2]" },
    { "a nested list negated",
        [](Assembler& a) {
            // Pushes a list holding the list [1, 2]; the negation reaches the inner elements.
            a.op(kOpNewLinearList);
            push_list(a, { 1, 2 });
            a.op(kOpListAppend);
            a.op(kOpUnary, kOperMinus);
        },
        0, "l:[[-1, -2]]" },
    { "index of a list",
        [](Assembler& a) {
            // Indexes count from 1: element 2 of [5, 6, 7] is 6.
            push_list(a, { 5, 6, 7 });
            push_int(a, 2);
            a.op(kOpIndex);
        },
        0, "i:6" },
    { "index past the end is empty",
        [](Assembler& a) {
            // An index past the end gives the empty value, not an error.
            push_list(a, { 5 });
            push_int(a, 9);
            a.op(kOpIndex);
        },
        0, "s:" },
    { "index of a property list by key",
        [](Assembler& a) {
            // A property list is indexed by key: #b finds 2.
            a.op(kOpNewPropList);
            a.op(kOpPushSymbol, a.text("a"));
            push_int(a, 1);
            a.op(kOpPropListAppend);
            a.op(kOpPushSymbol, a.text("b"));
            push_int(a, 2);
            a.op(kOpPropListAppend);
            a.op(kOpPushSymbol, a.text("b"));
            a.op(kOpIndex);
        },
        0, "i:2" },
    { "index of a number is empty",
        [](Assembler& a) {
            // Indexing something that is no list gives the empty value, not an error.
            push_int(a, 5);
            push_int(a, 1);
            a.op(kOpIndex);
        },
        0, "s:" },
    { "not of a text",
        [](Assembler& a) {
            // The text "off" counts as false here, so its not gives 1.
            a.op(kOpPushString, a.text("off"));
            a.op(kOpUnary, kOperNot);
        },
        0, "i:1" },
    { "OrJump keeps a true value",
        [](Assembler& a) {
            // 3 is true, so the jump skips pushing 9; the value kept is the truth value 1, not 3.
            push_int(a, 3);
            int j = a.op(kOpOrJump);
            push_int(a, 9);
            a.patch(j, int16_t(a.next()));
        },
        0, "i:1" },
    { "a symbol", [](Assembler& a) { a.op(kOpPushSymbol, a.text("Name1 rest")); }, 0, "y:#Name1" },
    { "a real constant", [](Assembler& a) { a.op(kOpPushReal, a.real(-0.25)); }, 0, "r:-0.25" },
    { "nothing left gives the empty value",
        [](Assembler& a) {
            // A run gives a result only when exactly one value is left; none here, two in the next
            // row, and both give the empty value.
            push_int(a, 1);
            a.op(kOpPop);
        },
        0, "s:" },
    { "two values left give the empty value",
        [](Assembler& a) {
            push_int(a, 1);
            push_int(a, 2);
        },
        0, "s:" },
    { "Pick copies in order",
        [](Assembler& a) {
            push_int(a, 4);
            push_int(a, 3);
            // The operand 2 is how many values from the top are copied, in their order.
            a.op(kOpPick, 2);
            a.op(kOpArith, kOperMinus); // 4 3 4 3 -> 4 3 1
            a.op(kOpArith, kOperPlus); // 4 4
            a.op(kOpArith, kOperTimes); // 16
        },
        0, "i:16" },
    // Errors stop the run and give the empty value.
    { "pop below the run's values", [](Assembler& a) { a.op(kOpPop); }, kEvalUnderflow, "s:" },
    { "nip of one value",
        [](Assembler& a) {
            // Nip needs two values; one gives kEvalUnderflow.
            push_int(a, 1);
            a.op(kOpNip);
        },
        kEvalUnderflow, "s:" },
    { "index with no list below", [](Assembler& a) { push_int(a, 1), a.op(kOpIndex); },
        kEvalUnderflow, "s:" },
    { "element assignment with no list below",
        [](Assembler& a) {
            // Element assignment takes a list, an index and a value; two values fall short.
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpAssignElement);
        },
        kEvalUnderflow, "s:" },
    { "pick more than there is",
        [](Assembler& a) {
            // Copying two values when one is there underflows.
            push_int(a, 1);
            a.op(kOpPick, 2);
        },
        kEvalUnderflow, "s:" },
    { "call with more arguments than values", [](Assembler& a) { a.op(kOpCall, a.call(3, 31000)); },
        kEvalUnderflow, "s:" },
    { "call without functions bound", [](Assembler& a) { a.op(kOpCall, a.call(0, 31000)); },
        kEvalNoFunction, "s:" },
    { "41 values on the stack",
        [](Assembler& a) {
            // The stack holds 40 values: the 41st push fails with kEvalStackFull.
            for (int i = 0; i < 41; ++i)
                push_int(a, i);
        },
        kEvalStackFull, "s:" },
    { "pick past the stack",
        [](Assembler& a) {
            // 30 values plus 11 copies would make 41, past the 40 the stack holds.
            for (int i = 0; i < 30; ++i)
                push_int(a, i);
            a.op(kOpPick, 11);
        },
        kEvalStackFull, "s:" },
    { "bad arithmetic operator", [](Assembler& a) { arith(a, 1, 99, 2); }, kEvalBadOperator, "s:" },
    { "bad comparison operator",
        [](Assembler& a) {
            // 13 is no comparison operator.
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpCompare, 13);
        },
        kEvalBadOperator, "s:" },
    { "bad unary operator",
        [](Assembler& a) {
            // 3 is no unary operator.
            push_int(a, 1);
            a.op(kOpUnary, 3);
        },
        kEvalBadOperator, "s:" },
    { "assignment refused",
        [](Assembler& a) {
            // The row gives allow_assignment 0, so this plain assignment is refused.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 5);
            a.op(kOpAssign);
        },
        kEvalAssignRefused, "s:", 0 },
    { "element assignment is not refused",
        [](Assembler& a) {
            // Even with allow_assignment 0, setting an element goes through: element 2 of kList's
            // [1, 2] becomes 42. The variable read hands out the list as the table holds it, so
            // reading kList again shows the change; the Pop drops the value the element assignment
            // leaves.
            a.op(kOpPushVar, a.variable(kList));
            push_int(a, 2);
            push_int(a, 42);
            a.op(kOpAssignElement);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kList));
        },
        0, "l:[1, 42]", 0 },
    { "assignment and reading back",
        [](Assembler& a) {
            // Assigns 5 to kX through the table's var_set, then reads it back through var_get: 5 +
            // 1 gives 6.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 5);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        0, "i:6" },
    { "setting element 5 of three",
        [](Assembler& a) {
            // kList holds two elements; setting element 5 fills the gap with zeros: [1, 2, 0, 0,
            // 9].
            a.op(kOpPushVar, a.variable(kList));
            push_int(a, 5);
            push_int(a, 9);
            a.op(kOpAssignElement);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kList));
        },
        0, "l:[1, 2, 0, 0, 9]" },
    { "Pick reading references through",
        [](Assembler& a) {
            // With the operand -1 the copy reads through the reference to kY's value, so after the
            // Nip drops the reference the result is the text "why".
            a.op(kOpPushVarRef, a.variable(kY));
            a.op(kOpPick, int16_t(-1));
            a.op(kOpNip);
        },
        0, "s:why" },
    // Instructions that run together without checks: each edge as the two would meet it.
    { "a constant joined to a number", [](Assembler& a) { arith(a, 1, kOperJoin, 2); }, 0, "s:12" },
    { "a constant added to nothing",
        [](Assembler& a) {
            // The constant is there but nothing is below it, so the addition underflows.
            push_int(a, 2);
            a.op(kOpArith, kOperPlus);
        },
        kEvalUnderflow, "s:" },
    { "a constant added on a full stack",
        [](Assembler& a) {
            // Forty values fill the stack; pushing the constant for the addition is the 41st.
            for (int i = 0; i < 40; ++i)
                push_int(a, i);
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        kEvalStackFull, "s:" },
    { "a constant added in the last slot",
        [](Assembler& a) {
            // 39 values plus the constant make 40, which fits; the sum 38 + 1 is left on top and
            // the 38 Nips drop everything below it, leaving 39.
            for (int i = 0; i < 39; ++i)
                push_int(a, i);
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
            for (int i = 0; i < 38; ++i)
                a.op(kOpNip);
        },
        0, "i:39" },
    { "a bad operator after a constant",
        [](Assembler& a) {
            // The bad operator stops the run, so the Pop after it never runs.
            arith(a, 1, 99, 2);
            a.op(kOpPop);
        },
        kEvalBadOperator, "s:" },
    { "a real times a constant",
        [](Assembler& a) {
            // 1.5 * 3 is 4.5, and 4.5 ** 2 is 20.25.
            a.op(kOpPushReal, a.real(1.5));
            push_int(a, 3);
            a.op(kOpArith, kOperTimes);
            push_int(a, 2);
            a.op(kOpArith, kOperPower);
        },
        0, "r:20.25" },
    { "texts compared, then the condition",
        [](Assembler& a) {
            // "b" > "a" is true, so the conditional jump falls through to push 7, and the
            // unconditional jump then skips the 8.
            a.op(kOpPushString, a.text("b"));
            a.op(kOpPushString, a.text("a"));
            a.op(kOpCompare, kOperGreater);
            a.op(kOpNip);
            int skip = a.op(kOpJumpIfFalse);
            push_int(a, 7);
            int over = a.op(kOpJump);
            a.patch(skip, int16_t(a.next()));
            push_int(a, 8);
            a.patch(over, int16_t(a.next()));
        },
        0, "i:7" },
    { "a false condition jumps",
        [](Assembler& a) {
            // 1 > 2 is false, so the jump skips pushing 7 and only 8 is left.
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpCompare, kOperGreater);
            a.op(kOpNip);
            int skip = a.op(kOpJumpIfFalse);
            push_int(a, 7);
            a.patch(skip, int16_t(a.next()));
            push_int(a, 8);
        },
        0, "i:8" },
    { "a bad comparison before the condition",
        [](Assembler& a) {
            // The bad comparison stops the run before the conditional jump, whose target 0 is
            // never used.
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpCompare, 13);
            a.op(kOpNip);
            a.op(kOpJumpIfFalse, 0);
        },
        kEvalBadOperator, "s:" },
    { "a variable's text joined to a constant",
        [](Assembler& a) {
            // kY's "why" joined to 1 gives the text "why1".
            a.op(kOpPushVar, a.variable(kY));
            push_int(a, 1);
            a.op(kOpArith, kOperJoin);
        },
        0, "s:why1" },
    { "a variable divided by a constant",
        [](Assembler& a) {
            // An integer variable divided by an integer constant still gives a real: 7 / 2 is 3.5.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 7);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
            push_int(a, 2);
            a.op(kOpArith, kOperDivide);
        },
        0, "r:3.5" },
    { "a variable and a constant on a full stack",
        [](Assembler& a) {
            // The list takes the 40th slot, so the constant for the addition has no room.
            for (int i = 0; i < 39; ++i)
                push_int(a, i);
            a.op(kOpPushVar, a.variable(kList));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
        },
        kEvalStackFull, "s:" },
    // X := X + 1 while X < 3, X empty at first: the text's first round takes the long way.
    { "a variable counted up in a loop",
        [](Assembler& a) {
            // Jumped back to each round. kX starts empty, compares less than 3 and counts as 0 in
            // the addition, so the rounds take it from empty to 1, 2 and 3, and 3 < 3 ends the
            // loop.
            int top = a.op(kOpPushVar, a.variable(kX));
            push_int(a, 3);
            a.op(kOpCompare, kOperLess);
            a.op(kOpNip);
            int done = a.op(kOpJumpIfFalse);
            a.op(kOpPushVarRef, a.variable(kX));
            a.op(kOpPushVar, a.variable(kX));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpJump, int16_t(top));
            a.patch(done, int16_t(a.next()));
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "i:3" },
    { "an assignment to a value that is no reference",
        [](Assembler& a) {
            // The assignment's target is the integer 1, not a reference: the run goes on without
            // error and kX stays empty.
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "s:" },
    { "an assignment of one value",
        [](Assembler& a) {
            // An assignment needs a target and a value; one value underflows.
            push_int(a, 5);
            a.op(kOpAssign);
            a.op(kOpPop);
        },
        kEvalUnderflow, "s:" },
    { "a text assigned, dropped and read back",
        [](Assembler& a) {
            // The text is built by the join during the run, and its only copy on the stack is
            // dropped by the Pop; reading kX back still finds it because table_set stores a copy
            // of its own.
            a.op(kOpPushVarRef, a.variable(kX));
            a.op(kOpPushString, a.text("a text of its own"));
            push_int(a, 1);
            a.op(kOpArith, kOperJoin);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "s:a text of its own1" },
    { "digits too long for an inline text joined",
        [](Assembler& a) {
            // INT32_MIN needs the long push; its digits come through whole in the joined text.
            a.op(kOpPushString, a.text("n"));
            a.op(kOpPushLong, a.integer(INT32_MIN));
            a.op(kOpArith, kOperJoin);
        },
        0, "s:n-2147483648" },
    { "a number joined to a real",
        [](Assembler& a) {
            // The real 0.5 becomes the text "0.5" before the join, so the result is "0.57".
            a.op(kOpPushReal, a.real(0.5));
            push_int(a, 7);
            a.op(kOpArith, kOperJoin);
        },
        0, "s:0.57" },
    { "a join past 30000 bytes",
        [](Assembler& a) {
            // Both pushes refer to the one pooled text; the joined 40000 bytes are expected back
            // as 30000, and result_form reports only the length.
            int16_t text = a.text(long_text('a'));
            a.op(kOpPushString, text);
            a.op(kOpPushString, text);
            a.op(kOpArith, kOperJoin);
        },
        0, "len:30000" },
    // A loop's decoded steps take several instructions at once; each meets what is no number.
    { "a variable's text plus one, assigned",
        [](Assembler& a) {
            // X := Y + 1 with Y holding "why": the text counts as 0, so X becomes 1.
            update(a, kX, kY, kOpPushShort, 1, kOperPlus);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "i:1" },
    { "a variable's real plus a real, assigned",
        [](Assembler& a) {
            // Stores the real 0.5 in kX first; the update then adds the real constant 0.25, giving
            // 0.75.
            a.op(kOpPushVarRef, a.variable(kX));
            a.op(kOpPushReal, a.real(0.5));
            a.op(kOpAssign);
            a.op(kOpPop);
            update(a, kX, kX, kOpPushReal, a.real(0.25), kOperPlus);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "r:0.75" },
    { "an update refused", [](Assembler& a) { update(a, kX, kX, kOpPushShort, 1, kOperPlus); },
        kEvalAssignRefused, "s:", 0 },
    { "a statement of numbers refused",
        [](Assembler& a) {
            // Refused although the value is made only of constants: with allow_assignment 0 it is
            // the assignment itself that fails.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpArith, kOperPlus);
            a.op(kOpAssign);
            a.op(kOpPop);
        },
        kEvalAssignRefused, "s:", 0 },
    { "a text inside a statement",
        [](Assembler& a) {
            // 0.5 + "why" is 0.5, since the text counts as 0, and times 2 gives the real 1, which
            // describes as r:1.
            a.op(kOpPushVarRef, a.variable(kX));
            a.op(kOpPushReal, a.real(0.5));
            a.op(kOpPushVar, a.variable(kY));
            a.op(kOpArith, kOperPlus);
            push_int(a, 2);
            a.op(kOpArith, kOperTimes);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "r:1" },
    { "a text as a statement's second factor",
        [](Assembler& a) {
            // 2 * "why" is 0, so 1 - 0 leaves the integer 1.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 1);
            push_int(a, 2);
            a.op(kOpPushVar, a.variable(kY));
            a.op(kOpArith, kOperTimes);
            a.op(kOpArith, kOperMinus);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "i:1" },
    { "a statement of integers and reals",
        [](Assembler& a) {
            // With kX at 7 the statement computes 7 * (7 / 2) = 24.5, a real, and adding INT32_MAX
            // to a real does not wrap: 2147483671.5.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 7);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVarRef, a.variable(kX));
            a.op(kOpPushVar, a.variable(kX));
            a.op(kOpPushVar, a.variable(kX));
            push_int(a, 2);
            a.op(kOpArith, kOperDivide);
            a.op(kOpArith, kOperTimes);
            a.op(kOpPushLong, a.integer(2147483647));
            a.op(kOpArith, kOperPlus);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "r:2147483671.5" },
    { "integers that wrap in a statement, then a power",
        [](Assembler& a) {
            // 2147483647 + 20 wraps as integers to -2147483629; 3 ** 2 is the real 9, and
            // -2147483629 - 9 gives the real -2147483638.
            a.op(kOpPushVarRef, a.variable(kX));
            a.op(kOpPushLong, a.integer(2147483647));
            push_int(a, 2);
            push_int(a, 10);
            a.op(kOpArith, kOperTimes);
            a.op(kOpArith, kOperPlus);
            push_int(a, 3);
            push_int(a, 2);
            a.op(kOpArith, kOperPower);
            a.op(kOpArith, kOperMinus);
            a.op(kOpAssign);
            a.op(kOpPop);
            a.op(kOpPushVar, a.variable(kX));
        },
        0, "r:-2147483638" },
    { "an update with no room for its constant",
        [](Assembler& a) {
            // The first update leaves the stack empty; 38 values follow, and the second update's
            // reference, read and constant would make 41.
            update(a, kX, kX, kOpPushShort, 1, kOperPlus);
            for (int i = 0; i < 38; ++i)
                push_int(a, i);
            update(a, kX, kX, kOpPushShort, 1, kOperPlus);
        },
        kEvalStackFull, "s:" },
    { "an update in the last slots",
        [](Assembler& a) {
            // 37 values plus the update's three make exactly 40; the update leaves nothing behind,
            // so the 36 Nips leave the top value, 36.
            for (int i = 0; i < 37; ++i)
                push_int(a, i);
            update(a, kX, kX, kOpPushShort, 1, kOperPlus);
            for (int i = 0; i < 36; ++i)
                a.op(kOpNip);
        },
        0, "i:36" },
    { "a variable's text compared, then the condition",
        [](Assembler& a) {
            // The text "why" compared with 3 comes out less, so the 7 branch is taken.
            a.op(kOpPushVar, a.variable(kY));
            push_int(a, 3);
            a.op(kOpCompare, kOperLess);
            a.op(kOpNip);
            int skip = a.op(kOpJumpIfFalse);
            push_int(a, 7);
            int over = a.op(kOpJump);
            a.patch(skip, int16_t(a.next()));
            push_int(a, 8);
            a.patch(over, int16_t(a.next()));
        },
        0, "i:7" },
    { "a variable's text times a constant, then added",
        [](Assembler& a) {
            // "why" * 2 is 0, so 1 + 0 gives 1.
            push_int(a, 1);
            a.op(kOpPushVar, a.variable(kY));
            push_int(a, 2);
            a.op(kOpArith, kOperTimes);
            a.op(kOpArith, kOperPlus);
        },
        0, "i:1" },
    { "a list plus a constant, then added",
        [](Assembler& a) {
            // [1, 2] + 1 gives [2, 3], and 10 added to that list gives [12, 13].
            push_int(a, 10);
            a.op(kOpPushVar, a.variable(kList));
            push_int(a, 1);
            a.op(kOpArith, kOperPlus);
            a.op(kOpArith, kOperPlus);
        },
        0, "l:[12, 13]" },
    { "a number minus a variable's text",
        [](Assembler& a) {
            // The text counts as 0, so 5 - "why" stays the integer 5.
            push_int(a, 5);
            a.op(kOpPushVar, a.variable(kY));
            a.op(kOpArith, kOperMinus);
        },
        0, "i:5" },
    { "a number compared with a variable, then the condition",
        [](Assembler& a) {
            // With kX set to 4, 5 > 4 is true and 7 is pushed.
            a.op(kOpPushVarRef, a.variable(kX));
            push_int(a, 4);
            a.op(kOpAssign);
            a.op(kOpPop);
            push_int(a, 5);
            a.op(kOpPushVar, a.variable(kX));
            a.op(kOpCompare, kOperGreater);
            a.op(kOpNip);
            int skip = a.op(kOpJumpIfFalse);
            push_int(a, 7);
            a.patch(skip, int16_t(a.next()));
        },
        0, "i:7" },
};

} // namespace

// Fixture for every test here: the variable table is emptied and the table's hooks bound, so
// variable reads and writes land in variables().
class InterpTest : public CalcTest {
protected:
    void SetUp() override
    {
        CalcTest::SetUp();
        variables().clear();
        CalcHooks hooks = table_hooks();
        calc_set_hooks(&hooks);
        // Initialized before list_new builds the list into it.
        ScriptValue list;
        val_init(list);
        ASSERT_TRUE(list_new(kValLinearList, 0, list));
        ScriptValue one, two;
        // list_append answers 0 when the element went in.
        val_set_integer(1, one);
        val_set_integer(2, two);
        EXPECT_EQ(list_append(list, one), 0);
        EXPECT_EQ(list_append(list, two), 0);
        // The table holds the list from here on; its clear frees it at TearDown or the next SetUp.
        variables().values[kList] = list;
        val_set_string(variables().values[kY], "why");
    }
    void TearDown() override
    {
        // Frees every variable the run stored, so rows cannot see each other's values.
        variables().clear();
        CalcTest::TearDown();
    }
};

// Forms over 1000 characters are reduced to their length; the 2 subtracted is the type prefix, so
// a 30000-byte text describing as "s:" plus 30000 characters gives "len:30000".
static std::string result_form(const ScriptValue& v)
{
    std::string form = describe(v);
    if (form.size() > 1000)
        return "len:" + std::to_string(form.size() - 2);
    return form;
}

// The row's instructions as they stand, run once from the start.
static std::vector<uint8_t> build_plain(const Build& build)
{
    Assembler a;
    build(a);
    return a.build();
}

// The row's instructions as the body of a loop: they run decoded, from the jump back.
static std::vector<uint8_t> build_decoded(const Build& build)
{
    // Laid out as a jump, the body, End, then a jump to position 1: the first jump goes to the
    // last, which jumps back to the body's first instruction, so the body runs once, reached from
    // behind, and End stops the run after it.
    Assembler a;
    int over = a.op(kOpJump);
    build(a);
    a.op(kOpEnd);
    a.patch(over, int16_t(a.next()));
    a.op(kOpJump, 1);
    return a.build();
}

// Each row runs five times: without a check between instructions, where instructions that
// usually follow one another run together, watched by a window hook as the engine watches its
// runs, under a step limit that checks before every one, and decoded as a loop's body is, with
// and without the watch.
TEST_F(InterpTest, RunRows)
{
    // step_limit 0 runs without a limit; decoded picks build_decoded over build_plain.
    struct Mode {
        const char* name;
        int64_t step_limit;
        bool watched;
        bool decoded = false;
    };
    for (Mode mode : { Mode { "no checks", 0, false }, Mode { "watched", 0, true },
             Mode { "every instruction checked", 1000000, false },
             Mode { "decoded", 0, false, true }, Mode { "decoded and watched", 0, true, true } }) {
        SCOPED_TRACE(mode.name);
        // Kept for the check after the run, which differs between limited and unlimited modes.
        int64_t step_limit = mode.step_limit;
        for (const RunCase& row : kRunCases) {
            SCOPED_TRACE(row.name);
            // Called here as well as by the test itself, so each row starts from a freshly seeded
            // table.
            SetUp();
            // The watch reports a window that never changes, so it should stop nothing; the rows
            // must give the same answers as without it.
            if (mode.watched) {
                static constexpr CalcWindowHooks kWatch { .presentation_window
                    = []() -> uint32_t { return 7; } };
                hook_install(&kWatch);
            }
            std::vector<uint8_t> block
                = mode.decoded ? build_decoded(row.build) : build_plain(row.build);
            ScriptValue out;
            // Set before each run; with a limit of 1000000 every row must finish with steps to
            // spare, and with no limit the count left stays 0.
            eval_set_step_limit(step_limit);
            EXPECT_EQ(
                eval_code(0, block.data(), block.size(), out, row.allow_assignment), row.error);
            EXPECT_EQ(step_limit ? eval_steps_left() > 0 : eval_steps_left() == 0, true);
            eval_set_step_limit(0);
            EXPECT_EQ(result_form(out), row.expected);
            // Even runs stopped by an error must leave the stack empty and the error cleared.
            EXPECT_EQ(eval_stack_top(), 0);
            EXPECT_EQ(eval_error(), 0);
            val_free(out);
            TearDown();
        }
    }
}

TEST_F(InterpTest, DamagedBlockRunsNothing)
{
    // eval_code must refuse this block as a whole with kEvalBadInstruction.
    std::vector<uint8_t> block = hex_bytes("1000 0200 0000 0000  1300 0500 0000 0000"); // jump out
    ScriptValue out;
    // Started as 3 so the check below shows eval_code replaced it with the empty value.
    val_set_integer(3, out);
    EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), kEvalBadInstruction);
    EXPECT_TRUE(val_is_empty_string(out));
}

TEST_F(InterpTest, ResultOfAConstantOutlivesTheBlock)
{
    // The text comes from the block's own pool of constants.
    Assembler a;
    a.op(kOpPushString, a.text("a text of the pool"));
    std::vector<uint8_t> block = a.build();
    ScriptValue out;
    ASSERT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
    // Overwrites the whole block after the run, so the check shows the result does not depend on
    // the block's bytes.
    std::fill(block.begin(), block.end(), 0);
    EXPECT_EQ(describe(out), "s:a text of the pool");
    val_free(out);
}

TEST_F(InterpTest, RepeatWithInSumsAList)
{
    // sum := 0; repeat with e in list: sum := sum + e
    Assembler a;
    // Operands naming the three variables, each used more than once below.
    int16_t sum = a.variable(kSum), e = a.variable(kE), list = a.variable(kList);
    a.op(kOpPushVarRef, sum);
    push_int(a, 0);
    a.op(kOpAssign);
    a.op(kOpPop);
    a.op(kOpPushVarRef, e); // the loop target
    push_int(a, 1); // the counter
    // Each round starts here: Pick 2 copies the loop target and the counter for ForInStep, so the
    // originals stay below for the next round.
    int top = a.op(kOpPick, 2);
    a.op(kOpPushVar, list);
    // Takes the copies and the list and leaves a truth value that decides whether the loop goes
    // on.
    a.op(kOpForInStep);
    int exit = a.op(kOpJumpIfFalse);
    a.op(kOpPushVarRef, sum);
    a.op(kOpPushVar, sum);
    a.op(kOpPushVar, e);
    a.op(kOpArith, kOperPlus);
    a.op(kOpAssign);
    a.op(kOpPop);
    // The body's statement leaves the target and counter on top, so this increments the counter
    // before the jump back.
    push_int(a, 1); // counter + 1
    a.op(kOpArith, kOperPlus);
    a.op(kOpJump, int16_t(top));
    a.patch(exit, int16_t(a.next()));
    a.op(kOpPushVar, sum);
    std::vector<uint8_t> block = a.build();
    ScriptValue out;
    // 0 + 1 + 2 from kList's [1, 2] gives 3.
    ASSERT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
    EXPECT_EQ(describe(out), "i:3");
    EXPECT_EQ(eval_stack_top(), 0);
}

// A list element that cannot be copied for want of memory stops the run with 11 wherever the
// interpreter reads or stores one; the list keeps what it held.
TEST_F(InterpTest, AnElementCopyWithoutMemoryStopsTheRun)
{
    // room is added to what is already allocated to set the memory limit for the run.
    struct Row {
        const char* name;
        Build build;
        size_t room; // bytes free under the limit: one copy of the long text fits in 30000
    };
    const Row rows[] = {
        { "reading it",
            [](Assembler& a) {
                a.op(kOpPushVar, a.variable(kE));
                push_int(a, 1);
                a.op(kOpIndex);
            },
            0 },
        { "storing it",
            [](Assembler& a) {
                a.op(kOpPushVar, a.variable(kList));
                push_int(a, 1);
                a.op(kOpPushVar, a.variable(kX));
                a.op(kOpAssignElement);
            },
            30000 },
        { "joining to it",
            [](Assembler& a) {
                a.op(kOpPushVar, a.variable(kE));
                a.op(kOpPushString, a.text("!"));
                a.op(kOpArith, kOperJoin);
            },
            0 },
        { "negating it",
            [](Assembler& a) {
                a.op(kOpPushVar, a.variable(kE));
                a.op(kOpUnary, kOperMinus);
            },
            0 },
    };
    // Each row gets a fresh table, then kE is set to a one-element list holding the 20000-byte
    // text, and kX to that text.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        ScriptValue text, holder;
        ASSERT_TRUE(val_set_string(text, long_text('x').c_str()));
        val_init(holder);
        ASSERT_TRUE(list_new(kValLinearList, 0, holder));
        ASSERT_EQ(list_append(holder, text), 0);
        variables().values[kE] = holder;
        variables().values[kX] = text;
        Assembler a;
        row.build(a);
        std::vector<uint8_t> block = a.build();
        ScriptValue out;
        // With room 0 no new allocation fits; with 30000 one copy of the long text fits but a
        // second does not.
        plat::memory_set_limit(plat::memory_total_allocated() + row.room);
        EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), kEvalNoMemory);
        // Set back to 0 before the checks, as for the step limit.
        plat::memory_set_limit(0);
        val_free(out);
        // Neither list is changed by the failed run: kList still holds [1, 2], and kE's list still
        // has its one element.
        EXPECT_EQ(describe(variables().values[kList]), "l:[1, 2]");
        EXPECT_EQ(list_count(variables().values[kE]), 1);
        TearDown();
    }
}

namespace {

// Read as the current presentation window; each increment stands for a new window.
int s_window = 7;
uint32_t window_now() { return uint32_t(s_window); }
// A call that replaces the presentation window, as a jump to another icon does.
int call_that_jumps(uint32_t, int, int, ScriptValue*, ScriptValue& result)
{
    // Moves the window, then answers 1 without error.
    s_window++;
    val_set_integer(1, result);
    return 0;
}

// Sums its arguments, and runs a nested block when given none.
std::vector<uint8_t> s_nested;
// With no arguments it runs s_nested into result and ignores that run's error; otherwise each
// argument is copied, converted to an integer and added, so the arguments themselves are left as
// they are.
int call_sum(uint32_t context, int, int argc, ScriptValue* args, ScriptValue& result)
{
    if (argc == 0) {
        (void)eval_code(context, s_nested.data(), s_nested.size(), result, 1);
        return 0;
    }
    int32_t total = 0;
    for (int i = 0; i < argc; ++i) {
        ScriptValue v;
        val_copy(v, args[i]);
        val_convert(v, kValInteger);
        total += val_integer(v);
    }
    val_set_integer(total, result);
    return 0;
}

} // namespace

// A call that moves the window must stop the run right after it, with no error and the empty
// result.
TEST_F(InterpTest, AWindowChangeStopsTheRunWithoutError)
{
    CalcHooks hooks = table_hooks();
    hooks.call = call_that_jumps;
    calc_set_hooks(&hooks);
    // Installed after the hooks; it reports s_window, which call_that_jumps increments.
    static constexpr CalcWindowHooks kWindow { .presentation_window = window_now };
    hook_install(&kWindow);
    Assembler a;
    a.op(kOpCall, a.call(0, 31000));
    a.op(kOpPushVarRef, a.variable(kX));
    push_int(a, 5);
    a.op(kOpAssign);
    std::vector<uint8_t> block = a.build();
    ScriptValue out;
    EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
    EXPECT_TRUE(val_is_empty_string(out));
    EXPECT_EQ(variables().sets, 0); // stopped before the assignment
    EXPECT_EQ(eval_stack_top(), 0);
}

namespace {

// A variable read that binds the window's hook, as an engine starting up inside one would.
int get_and_watch(uint32_t context, uint16_t id, uint32_t at, ScriptValue& out)
{
    // Binds the watch during the read itself, so the run started with no window hook and gains one
    // mid-run.
    static constexpr CalcWindowHooks kWindow { .presentation_window = window_now };
    hook_install(&kWindow);
    return table_get(context, id, at, out);
}

// A variable read that replaces the presentation window, as a system variable's read that
// jumps would.
int get_and_jump(uint32_t context, uint16_t id, uint32_t at, ScriptValue& out)
{
    // Moves the window during the read, then reads as table_get does.
    s_window++;
    return table_get(context, id, at, out);
}

} // namespace

// The world is checked after each call out: a change inside a variable read (or a hook bound
// there, the world as the run began having none) stops the run before its next instruction,
// even one that runs together with the read, and the read's value stays the result when the
// next instruction is the end. Each row runs as it stands and decoded as a loop's body.
TEST_F(InterpTest, AWorldChangeInsideAReadStopsTheNextInstruction)
{
    // get replaces var_get for the row; expected is the result after the read stops the run.
    struct Row {
        const char* name;
        decltype(CalcHooks::var_get) get;
        Build build;
        const char* expected;
    };
    // Reads kY as the statement's first read, followed by a constant and a join that run together
    // with it.
    auto assign_y_joined = [](Assembler& a) {
        a.op(kOpPushVarRef, a.variable(kX));
        a.op(kOpPushVar, a.variable(kY));
        push_int(a, 1);
        a.op(kOpArith, kOperJoin);
        a.op(kOpAssign);
        a.op(kOpPop);
    };
    auto assign_y_subtracted = [](Assembler& a) {
        a.op(kOpPushVarRef, a.variable(kX));
        a.op(kOpPushVar, a.variable(kY));
        push_int(a, 1);
        a.op(kOpArith, kOperMinus);
        a.op(kOpAssign);
        a.op(kOpPop);
    };
    // Here the read of kY comes after the constant, the statement's later read.
    auto assign_subtracting_y = [](Assembler& a) {
        a.op(kOpPushVarRef, a.variable(kX));
        push_int(a, 1);
        a.op(kOpPushVar, a.variable(kY));
        a.op(kOpArith, kOperMinus);
        a.op(kOpAssign);
        a.op(kOpPop);
    };
    const Row rows[] = {
        { "the window replaced", get_and_jump, assign_y_joined, "s:" },
        { "the window's hook bound", get_and_watch, assign_y_joined, "s:" },
        { "the window replaced by the last instruction", get_and_jump,
            [](Assembler& a) { a.op(kOpPushVar, a.variable(kY)); }, "s:why" },
        { "the window replaced by a statement's first read", get_and_jump, assign_y_subtracted,
            "s:" },
        { "the window replaced by a statement's later read", get_and_jump, assign_subtracting_y,
            "s:" },
    };
    // Every row runs as it stands and again as a loop body, where the read is reached by a jump
    // back.
    for (auto layout : { build_plain, build_decoded })
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            CalcHooks hooks = table_hooks();
            hooks.var_get = row.get;
            calc_set_hooks(&hooks);
            static constexpr CalcWindowHooks kWindow { .presentation_window = window_now };
            // For the hook-binding row no watch is installed at the start, so the read's binding
            // is the change; the other rows start watched.
            if (row.get == get_and_watch)
                hook_install<CalcWindowHooks>(nullptr);
            else
                hook_install(&kWindow);
            // This loop does not call SetUp, so the count of stores is reset here; it must stay 0,
            // since every row stops before its assignment.
            variables().sets = 0;
            std::vector<uint8_t> block = layout(row.build);
            ScriptValue out;
            EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
            EXPECT_EQ(result_form(out), row.expected);
            EXPECT_EQ(variables().sets, 0);
            EXPECT_EQ(eval_stack_top(), 0);
            val_free(out);
        }
}

TEST_F(InterpTest, CallsSeeTheirArgumentsAndNestRuns)
{
    // call_sum sums its arguments, or runs s_nested when given none.
    CalcHooks hooks = table_hooks();
    hooks.call = call_sum;
    calc_set_hooks(&hooks);
    Assembler inner;
    push_int(inner, 100);
    inner.op(kOpPop);
    // The second Pop finds nothing of the nested run's own below it and underflows; the checks
    // below show the outer run goes on and its 6 survives.
    inner.op(kOpPop); // below its own values: stops the nested run only
    s_nested = inner.build();

    Assembler a;
    push_int(a, 1);
    push_int(a, 2);
    push_int(a, 3);
    // Three arguments 1, 2 and 3 leave 6 in their place.
    a.op(kOpCall, a.call(3, 31001));
    // With no arguments call_sum runs the nested block; the Pop then drops that call's result,
    // leaving 6 as the run's only value.
    a.op(kOpCall, a.call(0, 31002));
    a.op(kOpPop);
    std::vector<uint8_t> block = a.build();
    ScriptValue out;
    EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
    EXPECT_EQ(describe(out), "i:6");
    EXPECT_EQ(eval_stack_top(), 0);
}

TEST_F(InterpTest, AStepLimitStopsAnEndlessLoop)
{
    Assembler a;
    // A jump to its own position loops forever; only the step limit of 1000 ends it, without error
    // and with the empty result.
    a.op(kOpJump, 0);
    std::vector<uint8_t> block = a.build();
    eval_set_step_limit(1000);
    ScriptValue out;
    EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
    EXPECT_TRUE(val_is_empty_string(out));
    eval_set_step_limit(0);
}

// Under a step limit each instruction but End takes one step, instructions that would otherwise
// run together and loops that would run decoded alike; the step that reaches 0 stops the run
// before its instruction.
TEST_F(InterpTest, AStepLimitCountsEveryInstruction)
{
    // X := 0; while X < 3: X := X + 1; then X: 4 + 3 * 12 + 5 + 1 instructions.
    auto count_to_3 = [](Assembler& a) {
        // kX is reset to 0 first, so the count does not depend on what the table held.
        int16_t x = a.variable(kX);
        a.op(kOpPushVarRef, x), push_int(a, 0), a.op(kOpAssign), a.op(kOpPop);
        int top = a.op(kOpPushVar, x);
        push_int(a, 3), a.op(kOpCompare, kOperLess), a.op(kOpNip);
        int exit = a.op(kOpJumpIfFalse);
        a.op(kOpPushVarRef, x), a.op(kOpPushVar, x), push_int(a, 1);
        a.op(kOpArith, kOperPlus), a.op(kOpAssign), a.op(kOpPop);
        a.op(kOpJump, int16_t(top));
        a.patch(exit, int16_t(a.next()));
        a.op(kOpPushVar, x);
    };
    // Three instructions: with a limit of 10 the run leaves 7 steps, since End is not counted.
    auto one_plus_two
        = [](Assembler& a) { push_int(a, 1), push_int(a, 2), a.op(kOpArith, kOperPlus); };
    struct Row {
        const char* name;
        Build build;
        int64_t limit;
        const char* expected;
        int64_t steps_left;
    };
    // With a limit of 3 the third step reaches 0 and the addition never runs. The loop takes 46
    // steps, so 100 leaves 54; 20 stops it inside, with the empty result.
    const Row rows[] = {
        { "a constant and an operator", one_plus_two, 10, "i:3", 7 },
        { "stopped before the operator", one_plus_two, 3, "s:", 0 },
        { "a loop", count_to_3, 100, "i:3", 54 },
        { "a loop stopped inside", count_to_3, 20, "s:", 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SetUp();
        // Built plain only, since decoded loops are counted the same way.
        std::vector<uint8_t> block = build_plain(row.build);
        ScriptValue out;
        eval_set_step_limit(row.limit);
        EXPECT_EQ(eval_code(0, block.data(), block.size(), out, 1), 0);
        // Checked before the limit is reset, which would change the count left.
        EXPECT_EQ(eval_steps_left(), row.steps_left);
        eval_set_step_limit(0);
        EXPECT_EQ(result_form(out), row.expected);
        EXPECT_EQ(eval_stack_top(), 0);
        val_free(out);
        TearDown();
    }
}
