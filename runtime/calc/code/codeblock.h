// CodeBlock: one compiled calculation, stored in pieces as the data of icon properties 1000 to
// 2999. Header {u16 total, u16 start in 4-byte units, u16 kept offset}, a constant pool from
// byte 6, the instruction words {i16 opcode, i16 operand} from 4 x start, and optionally the
// kept token stream of the source, ended by token 0. Blocks are read in place, little-endian;
// every reader here assumes a block that code_validate accepted.
#pragma once
#include "platform/kernel/byte_io.h"

#include <cstddef>
#include <cstdint>

enum CodeOp : int16_t {
    kOpEnd = 0,
    kOpPushReal = 1,
    kOpPushString = 2,
    kOpPushShort = 3,
    kOpPushLong = 7,
    kOpPushVar = 8,
    kOpPushVarRef = 9,
    kOpAssignDirect = 10,
    kOpUnary = 11,
    kOpArith = 12,
    kOpCompare = 13,
    kOpCall = 14,
    kOpNip = 15,
    kOpAndJump = 16,
    kOpOrJump = 17,
    kOpJumpIfFalse = 18,
    kOpJump = 19,
    kOpPop = 20,
    kOpPushIconVar = 21,
    kOpPushString2 = 22,
    kOpPushMappedString = 23,
    kOpPushSymbol = 24,
    kOpNewLinearList = 25,
    kOpNewPropList = 26,
    kOpListAppend = 27,
    kOpPropListAppend = 28,
    kOpIndex = 29,
    kOpAssignElement = 30,
    kOpPushIconVarRef = 31,
    kOpAssign = 32,
    kOpForInStep = 33,
    kOpForInStepElement = 34,
    kOpPick = 35,
};

// The operand of kOpUnary, kOpArith and kOpCompare: the operator, by its scanner token.
enum : int {
    kOperTimes = 3,
    kOperDivide = 4,
    kOperPlus = 5,
    kOperMinus = 6,
    kOperEqual = 7,
    kOperGreater = 8,
    kOperLess = 9,
    kOperLessEqual = 10,
    kOperGreaterEqual = 11,
    kOperNotEqual = 12,
    kOperNot = 15,
    kOperJoin = 35,
    kOperPower = 37,
};

// Kept tokens that carry data between two copies of their code byte, each with the size of its
// data, or 0 where the data runs to the closing copy. The kinds and every question asked of them
// are made from this one list, so the scanner, the parser and the block check cannot disagree.
#define CALC_DATA_TOKENS(X)                                                                        \
    X(kTokInteger, 17, 0)                                                                          \
    X(kTokString, 18, 0)                                                                           \
    X(kTokReal, 19, 0)                                                                             \
    X(kTokFourBytes, 22, 4)                                                                        \
    X(kTokVariable, 24, 6)                                                                         \
    X(kTokTrivia, 25, 0)                                                                           \
    X(kTokMappedString, 28, 0)                                                                     \
    X(kTokString2, 29, 0)                                                                          \
    X(kTokMappedTrivia, 30, 0)                                                                     \
    X(kTokReserved, 31, 0)                                                                         \
    X(kTokFunction, 33, 2)                                                                         \
    X(kTokSymbol, 34, 0)

#define CALC_DATA_TOKEN_KIND(name, code, size) name = code,
enum : uint8_t { kTokEnd = 0, CALC_DATA_TOKENS(CALC_DATA_TOKEN_KIND) };
#undef CALC_DATA_TOKEN_KIND

constexpr bool code_token_carries_data(uint8_t token)
{
#define CALC_DATA_TOKEN_CASE(name, code, size) case name:
    switch (token) {
        CALC_DATA_TOKENS(CALC_DATA_TOKEN_CASE)
        return true;
    default: return false;
    }
#undef CALC_DATA_TOKEN_CASE
}

// The size of a data token's data when it is fixed; 0 for text that runs to the closing copy of
// the code byte, and for tokens without data.
constexpr uint32_t code_token_fixed_size(uint8_t token)
{
#define CALC_DATA_TOKEN_SIZE(name, code, size)                                                     \
    case name: return size;
    switch (token) {
        CALC_DATA_TOKENS(CALC_DATA_TOKEN_SIZE)
    default: return 0;
    }
#undef CALC_DATA_TOKEN_SIZE
}

constexpr int kCodeHeaderSize = 6;

struct CodeInstruction {
    int16_t opcode;
    int16_t operand;
};

// The damaged-block answer of the validator and the converter.
constexpr int kCodeDamaged = 5000;

uint16_t code_total(const uint8_t* block);
const uint8_t* code_instructions(const uint8_t* block);
// Byte offset where the instructions end: the kept offset, or the total length.
uint32_t code_instructions_end(const uint8_t* block);
// The kept stream, or null; the block's end, or null without a kept stream.
const uint8_t* code_kept_tokens(const uint8_t* block);
const uint8_t* code_block_end(const uint8_t* block);
const uint8_t* code_pool_entry(const uint8_t* block, CodeInstruction instruction);
inline uint32_t code_units(uint32_t bytes) { return (bytes + 3) / 4; }
// One load of the whole word, split in registers: the interpreter reads one per instruction.
inline CodeInstruction code_read_instruction(const uint8_t* at)
{
    uint32_t word = plat::load_u32le(at);
    return { int16_t(uint16_t(word)), int16_t(uint16_t(word >> 16)) };
}
// The pool entry size an opcode names (strings measured to their NUL); 0 for none.
uint32_t code_pool_size(const uint8_t* block, CodeInstruction instruction);

// 0 when the block of size bytes is sound: header words within the real length, start and kept
// offsets in order, every opcode valid, jump targets inside the instructions, pool operands with
// their entries inside the pool, NUL-ended pool texts, argument counts not negative, Pick counts
// within 1..32767, and the kept stream well formed to its token 0. Else kCodeDamaged.
[[nodiscard]] int code_validate(const uint8_t* block, size_t size);

// Over the instructions, past an End in the middle, to the instructions' end.
struct CodeIterator {
    const uint8_t* block;
    uint32_t position;
    uint32_t end;
};
void code_iter_init(CodeIterator& it, const uint8_t* block);
// True with the instruction and its pool entry (null and 0 for none); false at the end.
bool code_iter_next(
    CodeIterator& it, CodeInstruction* instruction, const uint8_t** data, uint32_t* size);

struct KeptTokenIterator {
    const uint8_t* position; // null: finished or no stream
    const uint8_t* end;
};
void kept_iter_init(KeptTokenIterator& it, const uint8_t* block);
// True with the token, its data and the data size; false after token 0 or without a stream.
bool kept_iter_next(KeptTokenIterator& it, uint8_t* token, const uint8_t** data, uint32_t* size);

// Kinds of ids handed to a remap callback.
enum : int {
    kRemapVariable = 0, // 6 bytes: a VariableRef
    kRemapFunction = 1, // 2 bytes: a function id
};
// Gets a copy of the id, may change it; 0 refuses.
using CodeRemapFn = int (*)(int kind, uint8_t* id, void* user);
// True when every id was taken (changed ids written back, *changed set when any changed);
// false when the callback refused one, with the block unchanged. The kept stream is walked
// only when an instruction's id changed.
[[nodiscard]] bool code_remap_ids(uint8_t* block, CodeRemapFn callback, void* user, int* changed);

// Converts a block of size bytes between byte orders in place: foreign set, it arrives in the
// other order. 0, or kCodeDamaged with the bytes unchanged. A pool entry named by several
// instructions is swapped once.
[[nodiscard]] int code_swap_bytes(uint8_t* block, size_t size, int foreign);
// The record converters' hook for property tags 1000-2999 (lent by code_init).
[[nodiscard]] int code_swap_hook(uint16_t tag, uint8_t* data, size_t length, int to_native);
// Lends the converter (start-up).
void code_init();
