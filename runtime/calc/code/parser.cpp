/*
 * Compiles a calc script's token stream into a code block by recursive descent. Each grammar rule
 * reads the current token held in the shared Parser, appends stack instructions to its code vector
 * and literal bytes to its pool, and returns the first error recorded. read_token and advance
 * supply tokens, skipping trivia and collapsing runs of line ends; mark and rewind let a rule try
 * one reading and back out. Forward jumps are emitted with operand 0 and patched later, and each
 * repeat links a Loop into the Parser for its top and exit jumps. parse_program drives a statement
 * list or a single expression, then assemble lays out pool, instructions and the original stream
 * behind a header.
 */
#include "runtime/calc/code/parser.h"

#include "platform/kernel/byte_io.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/scanner.h"
#include "runtime/calc/code/sysfn_table.h"

#include <charconv>
#include <cstring>
#include <string>

namespace {

constexpr int kOperandMax = 32767; // pool offsets and instruction indexes are i16
constexpr size_t kBlockMax = 65535; // the header's total is a u16
// The argument class that sysfn_arg_class reports for a built-in argument that must be passed as a
// variable reference.
constexpr int kReferenceClass = 3;
// Longest real literal text that is converted; longer payloads are cut to this many characters
// before parsing.
constexpr int kRealTextMax = 100;

// Process-wide switch read by target and call_limits to allow calc-only variables and functions;
// parse_set_calc_context swaps it.
bool s_calc_context = false;

// Bookkeeping for the innermost repeat: top is the instruction index that "next repeat" and the
// loop's closing jump go back to.
struct Loop {
    int top = -1;
    std::vector<int> exits; // jumps to patch to the loop's end
};

// All state of one parse, shared by reference among the rules; stream is held by reference, so it
// must outlive the Parser.
struct Parser {
    Parser(const std::vector<uint8_t>& s, uint32_t c)
        : stream(s)
        , context(c)
    {
    }
    const std::vector<uint8_t>& stream;
    uint32_t context;
    // The current token.
    size_t position = 0; // of its code byte
    // read_token starts reading here, so rewinding only has to set this back to a marked position.
    size_t next = 0; // of the token after it
    uint8_t token = 0;
    // Points into stream just past the code byte; size is the payload length, 0 for tokens without
    // data.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Literal bytes addressed by offset from instruction operands; parse_program seeds it with
    // kCodeHeaderSize zero bytes that assemble later overwrites with the header.
    std::vector<uint8_t> pool;
    std::vector<CodeInstruction> code;
    // Innermost enclosing loop, null outside any repeat; "exit repeat" and "next repeat" need it.
    Loop* loop = nullptr;
    // Holds the first error only, since fail never overwrites a nonzero code.
    int error = 0;
    size_t error_position = 0;
};

// Snapshot for backtracking: the current token's stream offset and the code length at that moment.
// The pool size is not part of it, so pool bytes added after a mark remain after a rewind.
struct Mark {
    size_t position;
    size_t count;
};

// Payload length of the token at at: 0 without data, the fixed size when the token has one,
// otherwise the bytes up to the next byte equal to the token code, which closes it. E.g. bytes t,
// 'a', 'b', t give 2.
uint32_t data_size_of(const std::vector<uint8_t>& stream, size_t at)
{
    uint8_t t = stream[at];
    if (!code_token_carries_data(t))
        return 0;
    if (uint32_t fixed = code_token_fixed_size(t))
        return fixed;
    size_t end = at + 1;
    while (end < stream.size() && stream[end] != t)
        ++end;
    return uint32_t(end - at - 1);
}

// Reads the token at p.next, skipping white space, comments and reserved words.
void read_token(Parser& p)
{
    for (;;) {
        size_t at = p.next;
        // Past the stream the token becomes kTokEnd at the end offset; since next is unchanged,
        // every later call returns kTokEnd again.
        if (at >= p.stream.size()) {
            p.position = at, p.token = kTokEnd, p.data = nullptr, p.size = 0;
            return;
        }
        uint8_t t = p.stream[at];
        uint32_t size = data_size_of(p.stream, at);
        // A data token is followed by one closing byte, whether its size is fixed or found by
        // scanning, so the step skips code byte, payload and that byte.
        p.next = at + 1 + (code_token_carries_data(t) ? size + 1 : 0);
        if (t == kTokTrivia || t == kTokMappedTrivia || t == kTokReserved)
            continue;
        p.position = at, p.token = t, p.data = p.stream.data() + at + 1, p.size = size;
        return;
    }
}

// Leaving a line end swallows any further line ends, so a run of blank lines is seen as a single
// kTokNewLine.
void advance(Parser& p)
{
    bool line_end = p.token == kTokNewLine;
    read_token(p);
    while (line_end && p.token == kTokNewLine)
        read_token(p);
}

Mark mark(const Parser& p) { return Mark { p.position, p.code.size() }; }

// Re-reads the token at the mark and drops instructions emitted since; the error is cleared
// because the rules that rewind treat the abandoned reading as a probe.
void rewind(Parser& p, Mark m)
{
    p.next = m.position;
    read_token(p);
    p.code.resize(m.count);
    p.error = 0;
}

int fail(Parser& p, int code)
{
    if (!p.error) {
        p.error = code;
        p.error_position = p.position;
    }
    return p.error;
}

// Returns the new instruction's index for later patching. Once kOperandMax instructions exist it
// records kScriptErrTooLong and returns 0 without appending.
int emit(Parser& p, int16_t opcode, int operand = 0)
{
    if (p.code.size() >= size_t(kOperandMax)) {
        fail(p, kScriptErrTooLong);
        return 0;
    }
    p.code.push_back({ opcode, int16_t(operand) });
    return int(p.code.size()) - 1;
}

// Aims the jump at index at to the next instruction to be emitted, which is the current code size.
void patch(Parser& p, int at) { p.code[size_t(at)].operand = int16_t(p.code.size()); }

// Pool writers: the entry's offset, or 0 with error 1 past the reach of an operand.
int pool_entry(Parser& p, const void* bytes, size_t length)
{
    size_t at = p.pool.size();
    // Any entry starting at or below kOperandMax is accepted, whatever its length.
    if (at > size_t(kOperandMax)) {
        fail(p, kScriptErrTooLong);
        return 0;
    }
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    p.pool.insert(p.pool.end(), b, b + length);
    return int(at);
}

// Stores the payload followed by a zero byte, so a 3-byte payload takes 4 pool bytes.
int pool_text(Parser& p)
{
    std::string text(reinterpret_cast<const char*>(p.data), p.size);
    return pool_entry(p, text.c_str(), text.size() + 1);
}

// Parses the payload as decimal text, prefixing a 0 to a leading point so from_chars accepts it
// (".5" becomes "0.5"), and pools the double's 8 native bytes. Text from_chars cannot read leaves
// 0.
int pool_real(Parser& p)
{
    std::string text(
        reinterpret_cast<const char*>(p.data), std::min<uint32_t>(p.size, kRealTextMax));
    double value = 0;
    std::string digits = text[0] == '.' ? "0" + text : text;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    uint8_t bytes[8];
    std::memcpy(bytes, &value, 8);
    return pool_entry(p, bytes, 8);
}

// Relies on the comparison tokens being numbered contiguously from kTokEqual to kTokNotEqual.
bool is_comparison(uint8_t t) { return t >= kTokEqual && t <= kTokNotEqual; }
// statement_list uses this to decide whether another statement follows a line end.
bool starts_statement(uint8_t t)
{
    return t == kTokVariable || t == kTokFunction || t == kTokTest || t == kTokIf || t == kTokRepeat
        || t == kTokExit || t == kTokNext;
}

int expression(Parser& p);
int statement(Parser& p);
int primary(Parser& p);

// An operand after an operator: a missing one is "Operand missing." at the operator.
int operand_after(Parser& p, int (*rule)(Parser&), size_t operator_position)
{
    int error = rule(p);
    if (error == kScriptErrNoExpression) {
        p.error = kScriptErrNoOperand;
        p.error_position = operator_position;
    }
    return p.error;
}

// unary -> [ '+' | '-' | '~' ] primary
int unary(Parser& p)
{
    uint8_t t = p.token;
    if (t != kTokPlus && t != kTokMinus && t != kTokNot)
        return primary(p);
    advance(p);
    if (primary(p))
        return p.error;
    emit(p, kOpUnary, t);
    return p.error;
}

// A left-associative level: operand { op operand }, each op emitted as Arith.
int binary_level(Parser& p, int (*operand)(Parser&), const uint8_t* ops, size_t op_count)
{
    if (operand(p))
        return p.error;
    for (;;) {
        uint8_t t = p.token;
        if (std::memchr(ops, t, op_count) == nullptr)
            return 0;
        size_t at = p.position;
        advance(p);
        if (operand_after(p, operand, at))
            return p.error;
        emit(p, kOpArith, t);
    }
}

int power(Parser& p)
{
    static const uint8_t ops[] = { kTokPower };
    return binary_level(p, unary, ops, sizeof ops);
}

int multiplicative(Parser& p)
{
    static const uint8_t ops[] = { kTokTimes, kTokDivide };
    return binary_level(p, power, ops, sizeof ops);
}

int additive(Parser& p)
{
    static const uint8_t ops[] = { kTokPlus, kTokMinus };
    return binary_level(p, multiplicative, ops, sizeof ops);
}

int join(Parser& p)
{
    static const uint8_t ops[] = { kTokJoin };
    return binary_level(p, additive, ops, sizeof ops);
}

// comparison -> join [ cmp join { ('&' | '|') cmp join } ]; the left operand stays below each
// result for the next link of the chain, and Nip drops it at the end.
int comparison(Parser& p)
{
    if (join(p))
        return p.error;
    if (!is_comparison(p.token))
        return 0;
    uint8_t op = p.token;
    size_t at = p.position;
    advance(p);
    if (operand_after(p, join, at))
        return p.error;
    emit(p, kOpCompare, op);
    while (p.token == kTokAnd || p.token == kTokOr) {
        // The & or | is taken tentatively; if no comparison operator follows it belongs to the
        // logical level, so the token is restored and the chain ends.
        Mark before = mark(p);
        uint8_t link = p.token;
        advance(p);
        if (!is_comparison(p.token)) {
            rewind(p, before);
            break;
        }
        op = p.token;
        at = p.position;
        int jump = emit(p, link == kTokAnd ? kOpAndJump : kOpOrJump);
        advance(p);
        if (operand_after(p, join, at))
            return p.error;
        // The link jump lands one past the Compare about to be emitted, so a decided chain skips
        // both the right operand and its comparison.
        p.code[size_t(jump)].operand = int16_t(p.code.size() + 1);
        emit(p, kOpCompare, op);
    }
    emit(p, kOpNip);
    return p.error;
}

// logical -> comparison { ('&' | '|') comparison }, evaluating the right side only when needed
int logical(Parser& p)
{
    if (comparison(p))
        return p.error;
    while (p.token == kTokAnd || p.token == kTokOr) {
        int jump = emit(p, p.token == kTokAnd ? kOpAndJump : kOpOrJump);
        size_t at = p.position;
        advance(p);
        if (operand_after(p, comparison, at))
            return p.error;
        // Each AndJump or OrJump is patched to land just past its right operand's code, so the
        // right side is skipped when the left side decides.
        patch(p, jump);
    }
    return 0;
}

// index-list -> expression { sep expression } ']', each followed by Index
int index_list(Parser& p)
{
    for (;;) {
        int error = expression(p);
        if (error == kScriptErrNoExpression && p.token != kTokRBracket)
            p.error = 46;
        if (p.error)
            return p.error;
        // Each index gets its own Index instruction, so a[1, 2] and a[1][2] emit the same code.
        emit(p, kOpIndex);
        if (p.token == kTokRBracket) {
            advance(p);
            return 0;
        }
        if (p.token != kTokListSeparator)
            return fail(p, kScriptErrSubscript);
        advance(p);
    }
}

// target -> Variable [ primary when "@" computes the icon ] { '[' index-list }
int target(Parser& p, bool with_reference, bool* indexed)
{
    VariableRef ref = var_ref_load(p.data);
    if (!s_calc_context && eval_is_calc_only_variable(ref))
        return fail(p, kScriptErrCalcOnlyVariable);
    // The 6-byte Variable payload is copied raw into the pool and its offset becomes the push
    // operand.
    int entry = pool_entry(p, p.data, 6);
    advance(p);
    // With the at flag, a primary after the name computes the icon, and its code precedes the
    // icon-variable push.
    if (ref.at_flag) {
        if (primary(p))
            return p.error;
        emit(p, with_reference ? kOpPushIconVarRef : kOpPushIconVar, entry);
    } else {
        emit(p, with_reference ? kOpPushVarRef : kOpPushVar, entry);
    }
    bool any = false;
    while (p.token == kTokLBracket) {
        advance(p);
        if (index_list(p))
            return p.error;
        any = true;
    }
    if (indexed)
        *indexed = false;
    if (with_reference && any) {
        p.code.pop_back(); // the last index stays on the stack for the element write
        *indexed = true;
    }
    return p.error;
}

// Argument count bounds for one call: system marks a built-in; accepts_any_count lets surplus
// arguments be skipped and waives the minimum.
struct CallLimits {
    bool system;
    int min, max;
    bool accepts_any_count;
};

int call_limits(Parser& p, int id, CallLimits& limits)
{
    limits = CallLimits { sysfn_is_id(id), 0, kSysFnUnbounded, false };
    if (limits.system) {
        if (sysfn_calc_only(id) == kSysFnCalcOnly && !s_calc_context)
            return fail(p, kScriptErrCalcOnlyFunction);
        limits.min = sysfn_min_args(id);
        limits.max = sysfn_max_args(id);
        return 0;
    }
    const CalcNameHooks& hooks = calc_name_hooks();
    const char* signature = hooks.ucode_signature ? hooks.ucode_signature(id) : nullptr;
    // Without a signature, the plexa arg-count hook may supply the minimum, and success ends the
    // lookup.
    if (!signature && hooks.ucode_plexa_arg_count && hooks.ucode_plexa_arg_count(id, &limits.min))
        return 0;
    if (!signature)
        return fail(p, kScriptErrNoSignature);
    int length = int(std::strlen(signature));
    // "V" means no arguments, a leading 'A' is not counted, otherwise each character is one; e.g.
    // "AXY" and "XY" both give 2. max stays kSysFnUnbounded for non-built-ins.
    limits.min = std::strcmp(signature, "V") == 0 ? 0 : signature[0] == 'A' ? length - 1 : length;
    limits.accepts_any_count = hooks.ucode_library_located && hooks.ucode_library_located(id);
    return 0;
}

// One argument at position i: 1 when it was pushed, 0 when the arguments end.
int argument(Parser& p, int id, bool system, int i, int min, int* pushed)
{
    *pushed = 0;
    if (i > 0) {
        if (p.token != kTokListSeparator)
            return 0;
        advance(p);
    }
    // A reference-class argument of a built-in must be a bare variable, pushed as a reference; its
    // absence is an error only below the minimum.
    if (system && sysfn_arg_class(id, i) == kReferenceClass) {
        if (p.token != kTokVariable)
            return i < min ? fail(p, kScriptErrNotVariable) : 0;
        int entry = pool_entry(p, p.data, 6);
        emit(p, kOpPushVarRef, entry);
        advance(p);
        *pushed = 1;
        return p.error;
    }
    // An empty slot before a separator pushes 0 in its place.
    if (p.token == kTokListSeparator) { // an empty argument
        emit(p, kOpPushShort, 0);
        *pushed = 1;
        return p.error;
    }
    Mark before = mark(p);
    int error = expression(p);
    // No expression at the very token where the argument would start ends the list without error;
    // the token is restored so call sees it.
    if (error == kScriptErrNoExpression && p.position == before.position) {
        rewind(p, before);
        return 0;
    }
    *pushed = error == 0;
    return error;
}

// Skips surplus arguments up to the matching ')'.
int skip_arguments(Parser& p)
{
    // depth counts nested '(' so only the ')' at depth zero closes; e.g. x ( y ) ) stops at the
    // second ')'. A line end or stream end first means the ')' is missing.
    for (int depth = 0;; advance(p)) {
        if (p.token == kTokNewLine || p.token == kTokEnd)
            return fail(p, kScriptErrNoRightParen);
        if (p.token == kTokLParen)
            ++depth;
        if (p.token == kTokRParen && depth-- == 0)
            return 0;
    }
}

// call -> Function '(' arguments ')'
int call(Parser& p)
{
    // The Function payload holds the id as a little-endian u16.
    int id = plat::load_u16le(p.data);
    advance(p);
    if (p.token != kTokLParen)
        return fail(p, kScriptErrNoLeftParen);
    CallLimits limits;
    if (call_limits(p, id, limits))
        return p.error;
    advance(p);
    int count = 0;
    // argument sets pushed to 0 when the list ends, which stops the loop; count is the number of
    // arguments pushed.
    for (int pushed = 1; pushed;) {
        if (argument(p, id, limits.system, count, limits.min, &pushed))
            return p.error;
        count += pushed;
    }
    // Surplus arguments are skipped only for calls that accept any count; any other call must
    // already be at ')'.
    if (p.token != kTokRParen && limits.accepts_any_count && skip_arguments(p))
        return p.error;
    if (p.token != kTokRParen)
        return fail(p, kScriptErrNoRightParen);
    if (count < limits.min && !limits.accepts_any_count)
        return fail(p, kScriptErrTooFewArguments);
    if (count > limits.max)
        return fail(p, kScriptErrTooManyArguments);
    advance(p);
    // The pool record is the argument count then the id, each a little-endian u16, and Call's
    // operand is the record's pool offset.
    uint8_t record[4];
    plat::store_u16le(record, uint16_t(count));
    plat::store_u16le(record + 2, uint16_t(id));
    emit(p, kOpCall, pool_entry(p, record, 4));
    return p.error;
}

// condition word: the jump taken when the condition is false, -1 after an error.
int condition_jump(Parser& p, uint8_t word, int missing_word)
{
    if (expression(p))
        return -1;
    if (p.token != word) {
        fail(p, missing_word);
        return -1;
    }
    advance(p);
    return emit(p, kOpJumpIfFalse);
}

// Test '(' condition ',' a [ ',' b ] ')': only the chosen branch runs
int test(Parser& p)
{
    advance(p);
    if (p.token != kTokLParen)
        return fail(p, kScriptErrNoLeftParen);
    advance(p);
    int if_false = condition_jump(p, kTokListSeparator, kScriptErrTestArguments);
    if (if_false < 0 || expression(p))
        return p.error;
    int over = emit(p, kOpJump);
    patch(p, if_false);
    if (p.token == kTokListSeparator) {
        advance(p);
        if (expression(p))
            return p.error;
    } else {
        emit(p, kOpPushShort, 0);
    }
    patch(p, over);
    if (p.token != kTokRParen)
        return fail(p, kScriptErrNoRightParen);
    advance(p);
    return 0;
}

int list_element(Parser& p)
{
    if (expression(p) == kScriptErrNoExpression)
        p.error = 44;
    return p.error;
}

// list -> '[' ']' | '[' ':' ']' | '[' e { sep e } ']' | '[' k ':' v { sep k ':' v } ']'
int list_literal(Parser& p)
{
    advance(p);
    if (p.token == kTokRBracket || p.token == kTokColon) {
        bool property = p.token == kTokColon;
        advance(p);
        if (property && p.token != kTokRBracket)
            return fail(p, kScriptErrList);
        if (property)
            advance(p);
        emit(p, property ? kOpNewPropList : kOpNewLinearList);
        return p.error;
    }
    // The head starts as a linear-list constructor and is switched to the property form when a ':'
    // follows the first element, so the first element decides the list's kind.
    int head = emit(p, kOpNewLinearList);
    if (list_element(p))
        return p.error;
    bool property = p.token == kTokColon;
    if (property)
        p.code[size_t(head)].opcode = kOpNewPropList;
    for (;;) {
        if (property) {
            if (p.token != kTokColon)
                return fail(p, kScriptErrList);
            advance(p);
            if (list_element(p))
                return p.error;
        }
        // Each element or key-value pair is appended right after its values are pushed.
        emit(p, property ? kOpPropListAppend : kOpListAppend);
        if (p.token == kTokRBracket) {
            advance(p);
            return p.error;
        }
        if (p.token != kTokListSeparator)
            return fail(p, kScriptErrNoRightBracket);
        advance(p);
        if (list_element(p))
            return p.error;
    }
}

int push_integer(Parser& p)
{
    int32_t value = 0;
    std::from_chars(reinterpret_cast<const char*>(p.data),
        reinterpret_cast<const char*>(p.data) + p.size, value);
    // Values fitting i16 go inline as PushShort; others go to the pool as 4 little-endian bytes,
    // so 40000 is pooled while -32768 stays inline. Text from_chars cannot read gives 0.
    if (value >= -32768 && value <= 32767)
        return emit(p, kOpPushShort, value);
    uint8_t bytes[4];
    plat::store_u32le(bytes, uint32_t(value));
    return emit(p, kOpPushLong, pool_entry(p, bytes, 4));
}

// Leaf tokens emit one push and fall through to the advance at the end; the cases that return
// directly advance past their own tokens.
int primary(Parser& p)
{
    switch (p.token) {
    case kTokLParen:
        advance(p);
        if (expression(p))
            return p.error;
        if (p.token != kTokRParen)
            return fail(p, kScriptErrNoRightParen);
        break;
    case kTokInteger: push_integer(p); break;
    case kTokString: emit(p, kOpPushString, pool_text(p)); break;
    case kTokMappedString: emit(p, kOpPushString2, pool_text(p)); break;
    case kTokString2: emit(p, kOpPushMappedString, pool_text(p)); break;
    case kTokReal: emit(p, kOpPushReal, pool_real(p)); break;
    case kTokSymbol: emit(p, kOpPushSymbol, pool_text(p)); break;
    case kTokFalse:
    case kTokOff: emit(p, kOpPushShort, 0); break;
    case kTokTrue:
    case kTokOn: emit(p, kOpPushShort, 1); break;
    case kTokVariable: return target(p, false, nullptr);
    case kTokFunction: return call(p);
    case kTokTest: return test(p);
    case kTokLBracket: return list_literal(p);
    default: return fail(p, kScriptErrNoExpression);
    }
    advance(p);
    return p.error;
}

// expression -> target ':=' expression | logical
int expression(Parser& p)
{
    // A variable is first parsed as a reference target; without a following ':=' the code and
    // token are rewound and it is parsed again as a value. The right side is another expression,
    // so a := b := 1 nests to the right.
    if (p.token == kTokVariable) {
        Mark before = mark(p);
        bool indexed = false;
        if (target(p, true, &indexed) == 0 && p.token == kTokAssign) {
            size_t at = p.position;
            advance(p);
            if (operand_after(p, expression, at))
                return p.error;
            emit(p, indexed ? kOpAssignElement : kOpAssign);
            return p.error;
        }
        rewind(p, before);
    }
    return logical(p);
}

int statement_list(Parser& p);

// The lines of a block up to "end" and the word after it (if or repeat).
int block_end(Parser& p, uint8_t word, int missing_word)
{
    // One line end before "end" is skipped; then "end" and the given word must follow.
    if (p.token == kTokNewLine)
        advance(p);
    if (p.token != kTokEndWord)
        return fail(p, kScriptErrNoEnd);
    advance(p);
    if (p.token != word)
        return fail(p, missing_word);
    advance(p);
    return 0;
}

int else_part(Parser& p)
{
    advance(p);
    if (p.token != kTokNewLine)
        return statement(p);
    if (statement_list(p))
        return p.error;
    return block_end(p, kTokIf, kScriptErrNoEndIf);
}

// "else" and its part, jumped over when the condition held.
int else_branch(Parser& p, int if_false)
{
    int over = emit(p, kOpJump);
    patch(p, if_false);
    if (else_part(p))
        return p.error;
    patch(p, over);
    return 0;
}

int if_statement(Parser& p)
{
    advance(p);
    int if_false = condition_jump(p, kTokThen, kScriptErrNoThen);
    if (if_false < 0)
        return p.error;
    if (p.token == kTokNewLine) {
        if (statement_list(p))
            return p.error;
        if (p.token == kTokNewLine)
            advance(p);
        if (p.token == kTokElse)
            return else_branch(p, if_false);
        if (block_end(p, kTokIf, kScriptErrNoEndIf))
            return p.error;
        patch(p, if_false);
        return 0;
    }
    if (statement(p))
        return p.error;
    Mark before = mark(p);
    if (p.token == kTokNewLine)
        advance(p);
    if (p.token == kTokElse)
        return else_branch(p, if_false);
    rewind(p, before);
    patch(p, if_false);
    return 0;
}

// The body of a loop: its header's line end, the statements, "end repeat".
int loop_body(Parser& p)
{
    if (p.token != kTokNewLine)
        return fail(p, kScriptErrRepeatLine);
    if (statement_list(p))
        return p.error;
    if (block_end(p, kTokRepeat, kScriptErrNoEndRepeat))
        return p.error;
    // The closing jump returns to top, where a while loop re-tests its condition and a with loop
    // steps its target.
    emit(p, kOpJump, p.loop->top);
    return p.error;
}

void patch_exits(Parser& p)
{
    for (int jump : p.loop->exits)
        patch(p, jump);
}

int repeat_while(Parser& p)
{
    advance(p);
    // top is taken before the condition so every pass re-evaluates it; the false jump joins the
    // exit list and is patched past the loop with the "exit repeat" jumps.
    p.loop->top = int(p.code.size());
    if (expression(p))
        return p.error;
    p.loop->exits.push_back(emit(p, kOpJumpIfFalse));
    if (loop_body(p))
        return p.error;
    patch_exits(p);
    return 0;
}

// repeat with target := start [down] to end: the target's value steps by one before each
// pass after the first; the end is evaluated again every time.
int repeat_to(Parser& p, bool indexed)
{
    // n is how many stack items the target occupies: one for a plain reference, two when an
    // element index stays with it.
    int n = indexed ? 2 : 1;
    emit(p, kOpPick, n);
    if (expression(p))
        return p.error;
    bool down = p.token == kTokDown;
    if (down)
        advance(p);
    if (p.token != kTokTo)
        return fail(p, kScriptErrRepeatHeader);
    advance(p);
    // The first pass jumps straight to the Assign with the start value, skipping the step at top.
    int to_assign = emit(p, kOpJump);
    p.loop->top = int(p.code.size());
    // At top the target's current value is fetched with the two Picks (plus Index for an element),
    // 1 is added or subtracted, and the result flows into the same Assign.
    emit(p, kOpPick, n);
    emit(p, kOpPick, -n);
    if (indexed)
        emit(p, kOpIndex);
    emit(p, kOpPushShort, 1);
    emit(p, kOpArith, down ? kOperMinus : kOperPlus);
    patch(p, to_assign);
    emit(p, indexed ? kOpAssignElement : kOpAssign);
    if (expression(p))
        return p.error;
    // The loop continues while the value is <= the end, or >= when counting down; Nip then drops
    // the left operand kept by the comparison.
    emit(p, kOpCompare, down ? kOperGreaterEqual : kOperLessEqual);
    emit(p, kOpNip);
    p.loop->exits.push_back(emit(p, kOpJumpIfFalse));
    if (loop_body(p))
        return p.error;
    patch_exits(p);
    // After the exits the n target items are popped.
    for (int i = 0; i < n; ++i)
        emit(p, kOpPop);
    return p.error;
}

// repeat with target in list: a counter beside the target; the list is evaluated again
// before every pass. The step leaves nothing when the list has no more elements, so only an
// "exit repeat" lands where the target and counter are popped.
int repeat_in(Parser& p, bool indexed)
{
    advance(p);
    // The counter starts at 0 and is incremented at top, so the first pass sees 1.
    emit(p, kOpPushShort, 0);
    p.loop->top = int(p.code.size());
    emit(p, kOpPushShort, 1);
    emit(p, kOpArith, kOperPlus);
    // The Pick depth counts the counter plus the target's stack items.
    emit(p, kOpPick, indexed ? 3 : 2);
    if (expression(p))
        return p.error;
    emit(p, indexed ? kOpForInStepElement : kOpForInStep);
    int done = emit(p, kOpJumpIfFalse);
    if (loop_body(p))
        return p.error;
    patch_exits(p);
    for (int i = 0; i < (indexed ? 3 : 2); ++i)
        emit(p, kOpPop);
    patch(p, done);
    return p.error;
}

int repeat_with(Parser& p)
{
    advance(p);
    bool indexed = false;
    if (p.token != kTokVariable)
        return fail(p, kScriptErrRepeatHeader);
    if (target(p, true, &indexed))
        return p.error;
    if (p.token == kTokIn)
        return repeat_in(p, indexed);
    if (p.token != kTokAssign)
        return fail(p, kScriptErrRepeatHeader);
    advance(p);
    return repeat_to(p, indexed);
}

int repeat_statement(Parser& p)
{
    // The Loop lives on this frame and is linked in front of the enclosing one, so nested repeats
    // each keep their own top and exits; the outer loop is restored even after an error.
    Loop loop;
    Loop* outer = p.loop;
    p.loop = &loop;
    advance(p);
    if (p.token == kTokWhile)
        repeat_while(p);
    else if (p.token == kTokWith)
        repeat_with(p);
    else
        fail(p, kScriptErrRepeatForm);
    p.loop = outer;
    return p.error;
}

int assignment_statement(Parser& p)
{
    bool indexed = false;
    if (target(p, true, &indexed))
        return p.error;
    if (p.token != kTokAssign)
        return fail(p, kScriptErrSyntax);
    size_t at = p.position;
    advance(p);
    if (operand_after(p, expression, at))
        return p.error;
    emit(p, indexed ? kOpAssignElement : kOpAssign);
    emit(p, kOpPop);
    return p.error;
}

int statement(Parser& p)
{
    switch (p.token) {
    case kTokVariable: return assignment_statement(p);
    // Calls and test run for their effect, and their result is popped.
    case kTokFunction:
    case kTokTest:
        if (primary(p))
            return p.error;
        emit(p, kOpPop);
        return p.error;
    case kTokIf: return if_statement(p);
    case kTokRepeat: return repeat_statement(p);
    case kTokExit:
        advance(p);
        // "exit" without "repeat" emits End, and the token after it is not consumed.
        if (p.token != kTokRepeat) {
            emit(p, kOpEnd);
            return p.error;
        }
        if (!p.loop)
            return fail(p, kScriptErrOutsideLoop);
        p.loop->exits.push_back(emit(p, kOpJump));
        advance(p);
        return p.error;
    case kTokNext:
        advance(p);
        if (p.token != kTokRepeat)
            return fail(p, kScriptErrSyntax);
        if (!p.loop)
            return fail(p, kScriptErrOutsideLoop);
        emit(p, kOpJump, p.loop->top);
        advance(p);
        return p.error;
    default: return fail(p, kScriptErrNoStatementStart);
    }
}

// statements -> [ line end ] statement { line end statement }; the line end after the last
// one is left for the caller.
int statement_list(Parser& p)
{
    if (p.token == kTokNewLine)
        advance(p);
    if (!starts_statement(p.token))
        return 0;
    for (;;) {
        if (statement(p))
            return p.error;
        if (p.token != kTokNewLine)
            return 0;
        Mark before = mark(p);
        advance(p);
        // A line end not followed by a statement start is given back, so block_end or the caller
        // sees it.
        if (!starts_statement(p.token)) {
            rewind(p, before);
            return 0;
        }
    }
}

// The block: pool padded to 4, instructions, the kept stream, the header.
int assemble(Parser& p, std::vector<uint8_t>& block)
{
    // The closing End is emitted before the error check because it can itself fail with too many
    // instructions.
    emit(p, kOpEnd);
    if (p.error)
        return p.error;
    block = p.pool;
    while (block.size() % 4)
        block.push_back(0);
    // start is counted in 4-byte words; e.g. a 10-byte pool pads to 12, so code starts at word 3,
    // and with 2 instructions kept is byte 20.
    size_t start = block.size() / 4;
    for (CodeInstruction in : p.code) {
        uint8_t word[4];
        plat::store_u16le(word, uint16_t(in.opcode));
        plat::store_u16le(word + 2, uint16_t(in.operand));
        block.insert(block.end(), word, word + 4);
    }
    size_t kept = block.size();
    block.insert(block.end(), p.stream.begin(), p.stream.end());
    // Checked after the stream copy, since the total must fit the u16 header field.
    if (block.size() > kBlockMax)
        return fail(p, kScriptErrTooLong);
    // The first three u16 of the pool area, zeroed by parse_program, become total size, code start
    // in words and stream offset.
    plat::store_u16le(block.data(), uint16_t(block.size()));
    plat::store_u16le(block.data() + 2, uint16_t(start));
    plat::store_u16le(block.data() + 4, uint16_t(kept));
    return 0;
}

} // namespace

// Returns the previous flag so a caller can restore it after parsing.
bool parse_set_calc_context(bool flag)
{
    bool previous = s_calc_context;
    s_calc_context = flag;
    return previous;
}

int parse_program(const std::vector<uint8_t>& stream, uint32_t context, ParseMode mode,
    std::vector<uint8_t>& block, size_t* error_offset)
{
    // Statement mode accepts a statement list and one trailing line end; other modes take one
    // expression, and an empty stream assembles to a block holding only End. A token left over
    // afterwards is a syntax error at that token. On error the block is emptied and error_offset
    // gets the stream offset of the first failure.
    Parser p(stream, context);
    p.pool.assign(kCodeHeaderSize, 0);
    p.code.reserve(stream.size() / 4 + 1);
    read_token(p);
    if (mode == kParseStatements) {
        if (statement_list(p) == 0 && p.token == kTokNewLine)
            advance(p);
    } else if (p.token != kTokEnd) {
        expression(p);
    }
    if (!p.error && p.token != kTokEnd)
        fail(p, kScriptErrSyntax);
    if (!p.error)
        assemble(p, block);
    if (p.error) {
        block.clear();
        *error_offset = p.error_position;
    }
    return p.error;
}
