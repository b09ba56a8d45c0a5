// A calculation block decoded once into steps, for the interpreter's loop over them: a run
// that jumps back pays the decoding once and each step then finds its operands ready.
#pragma once
#include "platform/kernel/byte_io.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/interp/interp_ops.h"
#include "runtime/calc/values/value.h"

#include <cstdint>
#include <cstring>
#include <memory>

// The icon argument a variable reference gives its read (the context's file in the high word).
inline uint32_t decode_icon_argument(uint32_t context, const uint8_t* ref)
{
    uint16_t at = plat::load_u16le(ref + 2);
    return (context & 0xFFFF0000u) | (at ? 0u : plat::load_u16le(ref + 4));
}

// A real number from the code's constant pool.
inline double decode_pool_real(const uint8_t* p)
{
    uint64_t bits = uint64_t(plat::load_u32le(p)) | uint64_t(plat::load_u32le(p + 4)) << 32;
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// A run that jumps back decodes its block once into steps, one per instruction, each with its
// operands ready (a variable's id and icon argument, a constant as a value) and the handler for
// the instructions that start there: what run_block looks for after every instruction is found
// once. A step that stands for several instructions does what they would do one after another;
// where its operands are no numbers it leaves the stack as they would have at that point and
// goes on at the step of the next one, so every other case still runs through execute.
// Each kind with its handler's label in run_steps: the kinds and the label table are made from
// this one list, so a kind cannot find its neighbour's handler.
#define CALC_LOOP_KINDS(X)                                                                         \
    X(kLoopOther, other) /* through execute */                                                     \
    X(kLoopEnd, end)                                                                               \
    X(kLoopConst, constant) /* PushShort, PushLong or PushReal */                                  \
    X(kLoopConstArith, const_arith) /* a constant, Arith */                                        \
    X(kLoopConstCompareJump, const_compare_jump) /* a constant, Compare, Nip, JumpIfFalse */       \
    X(kLoopVar, var) /* PushVar */                                                                 \
    X(kLoopVarArith, var_arith) /* PushVar, Arith */                                               \
    X(kLoopVarConstArith, var_const_arith) /* PushVar, a constant, Arith, maybe an Arith */        \
    X(kLoopVarCompareJump, var_compare_jump) /* PushVar, a constant, Compare, Nip, JumpIfFalse */  \
    X(kLoopVarRef, var_ref) /* PushVarRef */                                                       \
    X(kLoopStatement, statement) /* X := arithmetic on variables and constants (LoopStatement) */  \
    X(kLoopArith, arith)                                                                           \
    X(kLoopCompare, compare)                                                                       \
    X(kLoopCompareJump, compare_jump) /* Compare, Nip, JumpIfFalse */                              \
    X(kLoopAssign, assign)                                                                         \
    X(kLoopAssignPop, assign)                                                                      \
    X(kLoopNip, nip)                                                                               \
    X(kLoopPop, pop)                                                                               \
    X(kLoopJumpIfFalse, jump_if_false)                                                             \
    X(kLoopJump, jump)

enum LoopKind : uint8_t {
#define CALC_LOOP_KIND(kind, label) kind,
    CALC_LOOP_KINDS(CALC_LOOP_KIND)
#undef CALC_LOOP_KIND
        kLoopKinds
};

// A variable to read, or a constant.
struct LoopOperand {
    bool variable = false;
    uint16_t id = 0;
    uint32_t icon_arg = 0;
    int32_t pc = 0; // its instruction
    CalcNumber constant {};
};

// One link of a chain: "op a", or "op (a inner b)".
struct LoopTerm {
    LoopOperand a, b;
    bool pair = false;
    int16_t inner = 0, oper = 0;
};

// PushVarRef, the first operand, the terms, Assign and Pop: the chain's numbers are worked out
// in registers, only the result goes onto the stack, for the assignment.
struct LoopStatement {
    uint16_t target = 0;
    uint32_t target_icon_arg = 0;
    LoopOperand first;
    const LoopTerm* terms = nullptr;
    int term_count = 0;
    int depth = 0; // the stack slots the instructions would take at most
    int32_t assign = 0; // the Assign's step
};

struct LoopStep {
    CodeInstruction in {};
    uint8_t kind = kLoopOther;
    bool then_arith = false; // kLoopVarConstArith: an Arith with oper2 follows
    int16_t oper = 0; // the Arith's or Compare's operator
    int16_t oper2 = 0;
    uint16_t variable = 0; // the variable read
    uint32_t icon_arg = 0;
    int32_t jump = 0; // the step a jump goes to
    ScriptValue constant {};
    ScriptValue reference {}; // PushVarRef's
    const LoopStatement* statement = nullptr;
};

// Where the decoded steps keep their statements and terms.
struct LoopPlan {
    std::unique_ptr<LoopStep[]> steps;
    std::unique_ptr<LoopStatement[]> statements;
    std::unique_ptr<LoopTerm[]> terms;
    int statement_count = 0, term_count = 0;
};

// The step for the instructions from pc on (first holds count instructions; the last is End),
// with its statement and terms added to plan.
void decode_step(
    uint32_t context, const uint8_t* code, const uint8_t* first, int count, int pc, LoopPlan& plan);
