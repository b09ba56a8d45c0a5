/*
 * Turns the instruction at each position of a code block into a LoopStep for the interpreter's
 * step loop, and fuses short runs of instructions it recognizes into one step. decode_step looks
 * ahead from pc, reading End past the last instruction, and picks the step kind. For a PushVarRef
 * it tries decode_statement, which walks an assignment built from a chain of number arithmetic and
 * records the statement and its terms in the shared LoopPlan. Operands are read once here:
 * constants from the instruction or the code's constant pool, and variables as an id plus an icon
 * argument.
 */
#include "runtime/calc/interp/interp_decode.h"

#include "runtime/calc/values/calc_place.h"

#include <algorithm>

using plat::load_u16le;
using plat::load_u32le;

static bool is_constant(CodeInstruction in)
{
    return in.opcode == kOpPushShort || in.opcode == kOpPushLong || in.opcode == kOpPushReal;
}

// PushShort carries its integer in the operand itself; PushLong and PushReal take the operand as a
// 16-bit offset into the code block, where four or eight little-endian bytes hold the constant.
static ScriptValue constant_value(const uint8_t* code, CodeInstruction in)
{
    ScriptValue v;
    const uint8_t* pool = code + uint16_t(in.operand);
    if (in.opcode == kOpPushShort)
        val_set_integer(in.operand, v);
    else if (in.opcode == kOpPushLong)
        val_set_integer(int32_t(load_u32le(pool)), v);
    else
        val_set_real(decode_pool_real(pool), v);
    return v;
}

// The operators that two numbers always answer with a number.
static bool is_number_arith(int oper)
{
    return oper == kOperTimes || oper == kOperDivide || oper == kOperPlus || oper == kOperMinus
        || oper == kOperPower;
}

// A constant is stored already split into a CalcNumber, and a PushVar as its id and icon argument;
// any other instruction answers false, so the caller rejects the pattern.
static bool decode_operand(
    uint32_t context, const uint8_t* code, CodeInstruction in, int pc, LoopOperand& out)
{
    out.pc = pc;
    if (is_constant(in)) {
        calc_number_of(constant_value(code, in), out.constant);
        return true;
    }
    if (in.opcode != kOpPushVar)
        return false;
    const uint8_t* ref = code + uint16_t(in.operand);
    out.variable = true;
    out.id = load_u16le(ref);
    out.icon_arg = decode_icon_argument(context, ref);
    return true;
}

// A statement from the PushVarRef at pc, added to the plan; false when the instructions are
// no such statement.
static bool decode_statement(
    uint32_t context, const uint8_t* code, const uint8_t* first, int count, int pc, LoopPlan& plan)
{
    auto at = [&](int i) {
        return i < count ? code_read_instruction(first + 4 * i) : CodeInstruction { kOpEnd, 0 };
    };
    LoopStatement st;
    int i = pc + 1;
    if (!decode_operand(context, code, at(i), i, st.first))
        return false;
    ++i;
    // Terms are written into the plan's free area just past its used terms; term_count grows only
    // on success, so a rejected statement's writes get overwritten by the next statement.
    LoopTerm* terms = &plan.terms[plan.term_count];
    int n = 0;
    // Depth counts the stack slots the plain instructions would use: 2 for the reference and first
    // operand, 3 while a term's operand is on top, 4 for a pair. X := A + B * C (PushVarRef X,
    // PushVar A, B, C, Arith *, Arith +, Assign, Pop) has one pair term with a=B, b=C, inner *,
    // oper +, so depth is 4.
    st.depth = 2;
    while (!(at(i).opcode == kOpAssign && at(i + 1).opcode == kOpPop)) {
        LoopTerm t;
        if (!decode_operand(context, code, at(i), i, t.a))
            return false;
        ++i;
        // A second operand counts only when a number Arith follows it; otherwise i stays put, and
        // the check below rejects that operand where an operator had to be.
        if (decode_operand(context, code, at(i), i, t.b) && at(i + 1).opcode == kOpArith
            && is_number_arith(at(i + 1).operand)) {
            t.pair = true;
            t.inner = at(i + 1).operand;
            i += 2;
        }
        if (at(i).opcode != kOpArith || !is_number_arith(at(i).operand))
            return false;
        t.oper = at(i).operand;
        ++i;
        terms[n++] = t;
        st.depth = std::max(st.depth, t.pair ? 4 : 3);
    }
    const uint8_t* ref = code + uint16_t(at(pc).operand);
    st.target = load_u16le(ref);
    st.target_icon_arg = decode_icon_argument(context, ref);
    st.terms = terms;
    st.term_count = n;
    st.assign = i;
    plan.term_count += n;
    plan.statements[plan.statement_count++] = st;
    return true;
}

void decode_step(
    uint32_t context, const uint8_t* code, const uint8_t* first, int count, int pc, LoopPlan& plan)
{
    LoopStep& s = plan.steps[pc];
    auto at = [&](int i) {
        return pc + i < count ? code_read_instruction(first + 4 * (pc + i))
                              : CodeInstruction { kOpEnd, 0 };
    };
    auto op_at = [&](int i) { return at(i).opcode; };
    auto compare_jump_at = [&](int i) {
        return op_at(i) == kOpCompare && op_at(i + 1) == kOpNip && op_at(i + 2) == kOpJumpIfFalse;
    };
    CodeInstruction in = at(0);
    const uint8_t* pool = code + uint16_t(in.operand);
    s.in = in;
    switch (in.opcode) {
    case kOpEnd: s.kind = kLoopEnd; break;
    case kOpPushShort:
    case kOpPushLong:
    case kOpPushReal:
        s.constant = constant_value(code, in);
        s.kind = kLoopConst;
        // A constant followed by Arith becomes one step; followed by Compare, Nip, JumpIfFalse it
        // becomes a compare-and-jump whose target is the JumpIfFalse operand, three instructions
        // ahead.
        if (op_at(1) == kOpArith) {
            s.kind = kLoopConstArith;
            s.oper = at(1).operand;
        } else if (compare_jump_at(1)) {
            s.kind = kLoopConstCompareJump;
            s.oper = at(1).operand;
            s.jump = at(3).operand;
        }
        break;
    case kOpPushVar:
        s.variable = load_u16le(pool);
        s.icon_arg = decode_icon_argument(context, pool);
        s.kind = kLoopVar;
        if (op_at(1) == kOpArith) {
            s.kind = kLoopVarArith;
            s.oper = at(1).operand;
        } else if (is_constant(at(1)) && op_at(2) == kOpArith) {
            s.kind = kLoopVarConstArith;
            s.constant = constant_value(code, at(1));
            s.oper = at(2).operand;
            // oper2 is copied whatever follows and matters only when then_arith is set.
            s.then_arith = op_at(3) == kOpArith;
            s.oper2 = at(3).operand;
        } else if (is_constant(at(1)) && compare_jump_at(2)) {
            s.kind = kLoopVarCompareJump;
            s.constant = constant_value(code, at(1));
            s.oper = at(2).operand;
            s.jump = at(4).operand;
        }
        break;
    case kOpPushVarRef:
        val_set_reference(
            load_u16le(pool), load_u16le(pool + 2), load_u16le(pool + 4), s.reference);
        s.kind = kLoopVarRef;
        // The reference value is kept either way; the step becomes a statement only when the whole
        // run through Assign and Pop decodes.
        if (decode_statement(context, code, first, count, pc, plan))
            s.kind = kLoopStatement, s.statement = &plan.statements[plan.statement_count - 1];
        break;
    case kOpArith:
        s.kind = kLoopArith;
        s.oper = in.operand;
        break;
    case kOpCompare:
        s.kind = compare_jump_at(0) ? kLoopCompareJump : kLoopCompare;
        s.oper = in.operand;
        // jump is read two ahead in every case, but it is a JumpIfFalse target only when
        // compare_jump_at(0) held.
        s.jump = at(2).operand;
        break;
    case kOpAssign: s.kind = op_at(1) == kOpPop ? kLoopAssignPop : kLoopAssign; break;
    case kOpNip: s.kind = kLoopNip; break;
    case kOpPop: s.kind = kLoopPop; break;
    case kOpJumpIfFalse:
        s.kind = kLoopJumpIfFalse;
        s.jump = in.operand;
        break;
    case kOpJump:
        s.kind = kLoopJump;
        s.jump = in.operand;
        break;
    default: s.kind = kLoopOther; break;
    }
}
