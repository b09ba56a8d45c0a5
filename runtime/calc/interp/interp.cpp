#include "runtime/calc/interp/interp.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/str.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/icon_var.h"
#include "runtime/calc/interp/interp_decode.h"
#include "runtime/calc/interp/interp_ops.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/calc_place.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/text/charmap.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using plat::load_u16le;
using plat::load_u32le;

struct EvalState {
    ScriptValue stack[kEvalStackSize] = {};
    int top = 0; // the next free slot
    int run_base = 0; // the first slot of the innermost run
    int error = 0;
    int no_assign_depth = 0;
    uint32_t current_icon = 0;
    const uint8_t* code_base = nullptr;
    int64_t steps_left = 0; // 0: no limit
};

static EvalState s_eval;

int eval_error() { return s_eval.error; }
void eval_set_error(int code) { s_eval.error = code; }
void eval_element_status(int status)
{
    if (status == kValErrNoMemory && s_eval.error == 0)
        s_eval.error = kEvalNoMemory;
}
bool eval_assign_allowed() { return s_eval.no_assign_depth == 0; }
uint32_t eval_current_icon() { return s_eval.current_icon; }
int eval_stack_top() { return s_eval.top; }
void eval_set_step_limit(int64_t steps) { s_eval.steps_left = steps; }
int64_t eval_steps_left() { return s_eval.steps_left; }

void eval_reset()
{
    for (int i = 0; i < s_eval.top; ++i)
        val_free(s_eval.stack[i]);
    s_eval = EvalState {};
}

ScriptValue* eval_push(const ScriptValue& v)
{
    if (s_eval.top >= kEvalStackSize) {
        ScriptValue dropped = v;
        val_free(dropped);
        s_eval.error = kEvalStackFull;
        return nullptr;
    }
    ScriptValue* slot = &s_eval.stack[s_eval.top++];
    *slot = v;
    return slot;
}

void eval_pop(ScriptValue& out)
{
    if (s_eval.top <= s_eval.run_base) {
        val_init(out);
        s_eval.error = kEvalUnderflow;
        return;
    }
    out = s_eval.stack[--s_eval.top];
    val_init(s_eval.stack[s_eval.top]);
}

ScriptValue* eval_peek()
{
    if (s_eval.top <= s_eval.run_base) {
        s_eval.error = kEvalUnderflow;
        return nullptr;
    }
    return &s_eval.stack[s_eval.top - 1];
}

static void pop_release()
{
    if (s_eval.top <= s_eval.run_base) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    val_free(s_eval.stack[--s_eval.top]);
}

// The next free slot for a value written in place (the hot pushes build no value to copy), or
// null with error 10.
static ScriptValue* push_slot()
{
    if (s_eval.top >= kEvalStackSize) {
        s_eval.error = kEvalStackFull;
        return nullptr;
    }
    return &s_eval.stack[s_eval.top++];
}

static int own_values() { return s_eval.top - s_eval.run_base; }

// --- variables -----------------------------------------------------------------------------

// The variable's value into out, owned: the variable store hands texts of their own, and
// learner's-record strings and objects that the variable keeps, which are copied here. False
// when a number was read where the store keeps it: no call out, so nothing to check after.
static inline bool read_operand(uint32_t context, uint16_t id, uint32_t icon_arg, ScriptValue& out)
{
    if (sysvar_is_id(id)) {
        // The system variables are calc's own table: no store keeps them, so no call to var_get.
        sysvar_read(context, id, icon_arg, out);
    } else {
        if (calc_place_read(context, id, icon_arg, out))
            return false;
        val_init(out);
        auto get = calc_hooks().var_get;
        if (!get)
            return true;
        get(context, id, icon_arg, out);
    }
    int type = val_type(out);
    if (type != kValInteger && type != kValReal
        && (val_is_object_type(type) || (type == kValString && val_storage(out) == kStoreLearner)))
        val_copy(out, out);
    return true;
}

static inline bool read_variable(uint32_t context, const uint8_t* ref, ScriptValue& out)
{
    return read_operand(context, load_u16le(ref), decode_icon_argument(context, ref), out);
}

void eval_read_variable(uint32_t context, const uint8_t* ref, ScriptValue& out)
{
    read_variable(context, ref, out);
}

// False when a number was stored where the store keeps the variable, without a call out.
static bool assign_variable(uint32_t context, const uint8_t* ref, const ScriptValue& value)
{
    if (s_eval.no_assign_depth > 0) {
        s_eval.error = kEvalAssignRefused;
        return true;
    }
    uint16_t id = load_u16le(ref);
    uint32_t icon_arg = decode_icon_argument(context, ref);
    if (calc_place_write(context, id, icon_arg, value))
        return false;
    if (auto set = calc_hooks().var_set)
        set(context, id, icon_arg, value);
    return true;
}

// A reference value is replaced by its variable's value.
static void read_through(uint32_t context, ScriptValue& v)
{
    if (val_type(v) != kValReference)
        return;
    ScriptValue ref = v;
    eval_read_variable(context, ref.bytes + 2, v);
}

// --- instructions --------------------------------------------------------------------------

static void push_string_constant(const uint8_t* text, int mapped)
{
    const char* chars = reinterpret_cast<const char*>(text);
    size_t length = std::strlen(chars);
    ScriptValue v;
    CharsetMap* map = mapped ? str_charmap() : nullptr;
    if (map && str_charmap_maps_values(map)) {
        if (!val_set_string_n(v, chars, length))
            s_eval.error = kEvalNoMemory;
        char* own = const_cast<char*>(var_lock_value_data(v));
        str_charmap_translate_n(map, own, length, 2, 1);
        var_unlock_value_data(v);
    } else {
        val_set_constant(v, chars, length);
    }
    eval_push(v);
}

// The value at value (the top) moves onto its target below it, which is assigned when it is a
// reference; the stack top must already be one below value. False when nothing was called out.
static inline bool assign_pair(uint32_t context, ScriptValue* value)
{
    ScriptValue target = value[-1];
    value[-1] = *value;
    val_init(*value);
    if (val_type(target) == kValReference)
        return assign_variable(context, target.bytes + 2, value[-1]);
    val_free(target);
    return true;
}

// [target, value] becomes [value], the value assigned when the target is a reference.
static void op_assign(uint32_t context)
{
    if (own_values() < 2) { // the value stays (or an empty one), with -4
        ScriptValue value, target;
        eval_pop(value);
        eval_pop(target);
        eval_push(value);
        return;
    }
    assign_pair(context, &s_eval.stack[--s_eval.top]);
}

static void op_call(uint32_t context, const uint8_t* record)
{
    int argc = int16_t(load_u16le(record));
    uint16_t id = load_u16le(record + 2);
    if (argc > own_values()) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    auto call = calc_hooks().call;
    if (!call) {
        s_eval.error = kEvalNoFunction;
        return;
    }
    ScriptValue result;
    val_init(result);
    int first = s_eval.top - argc;
    int status = call(context, id, argc, &s_eval.stack[first], result);
    if (status != 0 && s_eval.error == 0)
        s_eval.error = status;
    while (s_eval.top > first)
        pop_release();
    eval_push(result);
}

// The value at top (one above the stack top) replaces the one below it.
static inline void nip_into(ScriptValue* top)
{
    val_free(top[-1]);
    top[-1] = *top;
    val_init(*top);
}

static void op_nip()
{
    if (own_values() < 2) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    nip_into(&s_eval.stack[--s_eval.top]);
}

// The operators work on the two top slots in place; the right operand's slot is released (for
// a comparison it takes the result, the left operand staying for a chained one).

// Both operands numbers: the result left in the left slot, the right one empty; else false
// with both unchanged.
static inline bool arith_numbers_at(int oper, ScriptValue* right)
{
    if (!eval_arith_numbers(oper, right[-1], *right))
        return false;
    val_init(*right); // a number owns nothing
    return true;
}

// The relation of two numbers into truth; false when either is no number or the operator no
// comparison.
static inline bool number_relation(
    int oper, const ScriptValue& left, const ScriptValue& right, int* truth)
{
    int order;
    if (oper < kOperEqual || oper > kOperNotEqual || !eval_order_numbers(left, right, &order))
        return false;
    *truth = eval_relation(oper, order);
    return true;
}

// Both operands numbers: the result in the right slot; else false with both unchanged.
static inline bool compare_numbers_at(int oper, ScriptValue* right)
{
    int truth;
    if (!number_relation(oper, right[-1], *right, &truth))
        return false;
    val_set_integer(truth, *right);
    return true;
}

static void op_arith(int oper)
{
    if (own_values() < 2) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    ScriptValue* right = &s_eval.stack[s_eval.top - 1];
    if (arith_numbers_at(oper, right)) {
        s_eval.top--;
        return;
    }
    eval_binary(oper, right[-1], *right);
    pop_release();
}

static void op_compare(int oper)
{
    if (own_values() < 2) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    ScriptValue* right = &s_eval.stack[s_eval.top - 1];
    if (compare_numbers_at(oper, right))
        return;
    ScriptValue copy;
    val_copy(copy, right[-1]);
    int result = eval_compare(oper, copy, *right);
    val_free(copy);
    val_free(*right);
    val_set_integer(result, *right);
}

static void op_pick(uint32_t context, int16_t operand)
{
    bool through = operand < 0;
    int n = through ? -operand : operand;
    if (n > own_values()) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    if (s_eval.top + n > kEvalStackSize) {
        s_eval.error = kEvalStackFull;
        return;
    }
    int first = s_eval.top - n;
    for (int i = 0; i < n; ++i) {
        ScriptValue copy;
        val_copy(copy, s_eval.stack[first + i]);
        if (through)
            read_through(context, copy);
        eval_push(copy);
    }
}

// Index: [list, index] becomes the list's element (empty when there is none); AssignElement
// (write): [list, index, value] becomes [value], the element set. A property or event list
// goes by key, another list by position; a value that is no list has no elements.
static void op_element(uint32_t context, bool write)
{
    ScriptValue value, index;
    val_init(value);
    if (write)
        eval_pop(value);
    eval_pop(index);
    ScriptValue* list = eval_peek();
    if (!list) {
        val_free(value);
        val_free(index);
        return;
    }
    read_through(context, *list);
    int kind = val_type(*list);
    if (kind == kValPropList || kind == kValEventList) {
        eval_element_status(
            write ? list_prop_set(*list, index, value) : list_prop_get(*list, index, value));
    } else if (val_is_object_type(kind)) {
        val_convert(index, kValInteger);
        int at = val_integer(index);
        eval_element_status(write ? list_set_at(*list, at, value) : list_get_at(*list, at, value));
    }
    val_free(index);
    val_free(*list);
    *list = value;
}

// One step of a loop over a list: [target, counter, target', counter', list] ends as
// [target, counter, 1] after assigning the element, or [0] when the list has no element there
// (for 34 the target is a list and an index).
static void op_for_in_step(uint32_t context, bool element_target)
{
    int needed = element_target ? 7 : 5;
    if (own_values() < needed) {
        s_eval.error = kEvalUnderflow;
        return;
    }
    ScriptValue* s = s_eval.stack + s_eval.top;
    std::swap(s[-1], s[-2]);
    ScriptValue* list = &s[-2];
    read_through(context, *list);
    ScriptValue index = s[-1];
    val_init(s[-1]);
    s_eval.top--;
    ScriptValue element;
    int kind = val_type(*list);
    int status = kValErrBadList;
    if (val_is_object_type(kind) && kind != kValPropList && kind != kValEventList) {
        val_convert(index, kValInteger);
        status = list_get_at(*list, val_integer(index), element);
    } else if (val_is_object_type(kind)) {
        val_convert(index, kValInteger);
        status = list_prop_value_at(*list, val_integer(index), element);
    }
    val_free(index);
    val_free(*list);
    ScriptValue flag;
    if (status != 0) {
        // Down to the counter (and the target's index for 34); the target's slot takes the 0.
        for (int n = element_target ? 5 : 3; n > 0; --n)
            pop_release();
        ScriptValue* target = eval_peek();
        if (target) {
            val_free(*target);
            val_set_integer(0, *target);
        }
        return;
    }
    *list = element;
    if (element_target)
        op_element(context, true);
    else
        op_assign(context);
    pop_release();
    val_set_integer(1, flag);
    eval_push(flag);
}

static void push_new_list(int kind)
{
    ScriptValue v;
    val_init(v);
    if (!list_new(kind, 0, v)) {
        s_eval.error = kEvalNoMemory;
        val_init(v);
    }
    eval_push(v);
}

static void op_list_append(bool pair)
{
    ScriptValue value, key;
    eval_pop(value);
    val_init(key);
    if (pair)
        eval_pop(key);
    ScriptValue* list = eval_peek();
    if (list) {
        eval_element_status(pair ? list_prop_add(*list, key, value) : list_append(*list, value));
    }
    val_free(value);
    val_free(key);
}

// Jump condition ops: 1 when the run jumps.
static bool op_condition(int opcode)
{
    ScriptValue* top = eval_peek();
    if (!top)
        return false;
    int truth = val_is_true(*top);
    if (opcode == kOpJumpIfFalse) {
        pop_release();
        return !truth;
    }
    bool jump = opcode == kOpAndJump ? !truth : truth;
    if (!jump)
        pop_release();
    return jump;
}

// Executes one instruction; the index of the next one.
static int execute(uint32_t context, const uint8_t* code, CodeInstruction in, int next)
{
    const uint8_t* pool = code + uint16_t(in.operand);
    switch (in.opcode) {
    case kOpPushReal:
        if (ScriptValue* slot = push_slot())
            val_set_real(decode_pool_real(pool), *slot);
        break;
    case kOpPushString:
    case kOpPushString2: push_string_constant(pool, 0); break;
    case kOpPushMappedString: push_string_constant(pool, 1); break;
    case kOpPushShort:
        if (ScriptValue* slot = push_slot())
            val_set_integer(in.operand, *slot);
        break;
    case kOpPushLong:
        if (ScriptValue* slot = push_slot())
            val_set_integer(int32_t(load_u32le(pool)), *slot);
        break;
    case kOpPushSymbol: {
        ScriptValue v;
        val_set_symbol(symdict_intern(reinterpret_cast<const char*>(pool), 1), v);
        eval_push(v);
        break;
    }
    case kOpPushVar:
        // Read into its slot, which is taken first: a read that runs code nests above it.
        if (ScriptValue* slot = push_slot())
            read_variable(context, pool, *slot);
        break;
    case kOpPushVarRef:
        if (ScriptValue* slot = push_slot())
            val_set_reference(load_u16le(pool), load_u16le(pool + 2), load_u16le(pool + 4), *slot);
        break;
    case kOpPushIconVar:
    case kOpPushIconVarRef:
        eval_icon_variable(context, pool, in.opcode == kOpPushIconVarRef);
        break;
    case kOpAssignDirect:
        if (ScriptValue* top = eval_peek())
            assign_variable(context, pool, *top);
        break;
    case kOpAssign: op_assign(context); break;
    case kOpUnary:
        if (ScriptValue* top = eval_peek())
            eval_unary(in.operand, *top);
        break;
    case kOpArith: op_arith(in.operand); break;
    case kOpCompare: op_compare(in.operand); break;
    case kOpCall: op_call(context, pool); break;
    case kOpNip: op_nip(); break;
    case kOpAndJump:
    case kOpOrJump:
    case kOpJumpIfFalse:
        if (op_condition(in.opcode))
            return in.operand;
        break;
    case kOpJump: return in.operand;
    case kOpPop: pop_release(); break;
    case kOpNewLinearList: push_new_list(kValLinearList); break;
    case kOpNewPropList: push_new_list(kValPropList); break;
    case kOpListAppend: op_list_append(false); break;
    case kOpPropListAppend: op_list_append(true); break;
    case kOpIndex: op_element(context, false); break;
    case kOpAssignElement: op_element(context, true); break;
    case kOpForInStep: op_for_in_step(context, false); break;
    case kOpForInStepElement: op_for_in_step(context, true); break;
    case kOpPick: op_pick(context, in.operand); break;
    default: s_eval.error = kEvalBadInstruction; break;
    }
    return next;
}

// --- the loops' handlers -------------------------------------------------------------------

// What a loop does after a handler: go on, run the instruction through execute (a case the
// handler does not take), check the world after a call out, or stop at the error.
enum class Handled : uint8_t { next, slow, called_out, failed };

static inline void sync_top(const ScriptValue* sp) { s_eval.top = int(sp - s_eval.stack); }

// The variable read into a slot pushed at sp, which is taken first: a read that runs code
// nests above it.
[[gnu::always_inline]] static inline Handled handle_read(
    uint32_t context, uint16_t id, uint32_t icon_arg, ScriptValue*& sp)
{
    ++sp;
    sync_top(sp);
    if (!read_operand(context, id, icon_arg, sp[-1]))
        return Handled::next;
    return s_eval.error != 0 ? Handled::failed : Handled::called_out;
}

[[gnu::always_inline]] static inline Handled handle_assign(
    uint32_t context, ScriptValue*& sp, const ScriptValue* base)
{
    if (sp - base < 2)
        return Handled::slow;
    --sp;
    sync_top(sp);
    if (!assign_pair(context, sp))
        return Handled::next;
    return s_eval.error != 0 ? Handled::failed : Handled::called_out;
}

// Only an object's release calls out (a text's block is just freed).
[[gnu::always_inline]] static inline Handled handle_pop(ScriptValue*& sp, const ScriptValue* base)
{
    if (sp == base)
        return Handled::slow;
    --sp;
    sync_top(sp);
    bool object = val_is_object_type(val_type(*sp));
    val_free(*sp);
    return object ? Handled::called_out : Handled::next;
}

[[gnu::always_inline]] static inline Handled handle_nip(ScriptValue*& sp, const ScriptValue* base)
{
    if (sp - base < 2)
        return Handled::slow;
    --sp;
    sync_top(sp);
    bool object = val_is_object_type(val_type(sp[-1]));
    nip_into(sp);
    return object ? Handled::called_out : Handled::next;
}

// The handlers below take numbers only; false leaves the stack as it was, for execute.
[[gnu::always_inline]] static inline bool handle_arith(
    int oper, ScriptValue*& sp, const ScriptValue* base)
{
    if (sp - base < 2 || !arith_numbers_at(oper, sp - 1))
        return false;
    --sp;
    return true;
}

[[gnu::always_inline]] static inline bool handle_compare(
    int oper, ScriptValue* sp, const ScriptValue* base)
{
    return sp - base >= 2 && compare_numbers_at(oper, sp - 1);
}

// An integer on top: its truth into *truth, its slot empty (a number owns nothing).
[[gnu::always_inline]] static inline bool handle_jump_if_false(
    ScriptValue*& sp, const ScriptValue* base, int* truth)
{
    if (sp == base || val_type(sp[-1]) != kValInteger)
        return false;
    --sp;
    *truth = val_integer(*sp);
    val_init(*sp);
    return true;
}

// The instruction through execute, from the stack top sp: the index of the next one, and sp
// where execute left it.
static inline int handle_slow(
    uint32_t context, const uint8_t* code, CodeInstruction in, int next, ScriptValue*& sp)
{
    sync_top(sp);
    next = execute(context, code, in, next);
    sp = s_eval.stack + s_eval.top;
    return next;
}

// The engine's suspended state and the presentation window as a run began (0 for a hook then
// unbound): a change of either stops it. The hooks are read as they are now.
struct World {
    int suspended;
    uint32_t window;

    World()
        : suspended(calc_hooks().engine_suspended ? calc_hooks().engine_suspended() : 0)
        , window(hook_table<CalcWindowHooks>().presentation_window
                  ? hook_table<CalcWindowHooks>().presentation_window()
                  : 0)
    {
    }
    bool changed() const
    {
        auto suspended_now = calc_hooks().engine_suspended;
        auto window_now = hook_table<CalcWindowHooks>().presentation_window;
        return (suspended_now && suspended_now() != suspended)
            || (window_now && window_now() != window);
    }
};

// The loops dispatch through tables of labels, which both compilers the project builds with
// have: one road, which every build compiles and every test runs.
#if !defined(__GNUC__)
#error "the interpreter's loops need labels as values"
#endif

enum OperandAnswer { kOperandNumber, kOperandValue, kOperandEnded };

// After a call out, one test for the common case: no error and nothing watched.
static inline bool error_or_watched()
{
    return (uintptr_t(s_eval.error) | reinterpret_cast<uintptr_t>(g_calc_hooks.engine_suspended)
               | reinterpret_cast<uintptr_t>(hook_table<CalcWindowHooks>().presentation_window))
        != 0;
}

// A statement's operand: a number in out; a value that is no number (owned) in value; or the
// run ended by the read (an error, or the world changed), the value released. The statement's
// numbers are in registers, but the stack top is where the instructions would have it (their
// slots empty): a read that runs code nests above it.
static inline OperandAnswer statement_operand(uint32_t context, const LoopOperand& o,
    CalcNumber& out, ScriptValue& value, const World& world, int top)
{
    if (!o.variable) {
        out = o.constant;
        return kOperandNumber;
    }
    s_eval.top = top;
    if (read_operand(context, o.id, o.icon_arg, value) && error_or_watched()
        && (s_eval.error != 0 || world.changed())) {
        val_free(value);
        return kOperandEnded;
    }
    return calc_number_of(value, out) ? kOperandNumber : kOperandValue;
}

// Runs a statement whose first stack slot is slots (index at), room for its depth checked: 0
// when its variable is assigned, the stack as before; else the number of slots it filled from
// slots, as the instructions would have up to a value that is no number (or, for a refused
// assignment, up to the Assign), with *next the step to go on at; -1 when a call out ended
// the run (an error, or the world changed), the slots empty.
static int run_statement(uint32_t context, const LoopStatement& st, const ScriptValue& reference,
    ScriptValue* slots, int at, const World& world, int* next)
{
    CalcNumber acc, x, y;
    ScriptValue value;
    OperandAnswer answer = statement_operand(context, st.first, acc, value, world, at + 2);
    if (answer != kOperandNumber) {
        if (answer == kOperandEnded)
            return -1;
        slots[0] = reference;
        slots[1] = value;
        *next = st.first.pc + 1;
        return 2;
    }
    for (const LoopTerm *t = st.terms, *t_end = t + st.term_count; t != t_end; ++t) {
        answer = statement_operand(context, t->a, x, value, world, at + 3);
        if (answer != kOperandNumber) {
            if (answer == kOperandEnded)
                return -1;
            slots[0] = reference;
            calc_number_value(acc, slots[1]);
            slots[2] = value;
            *next = t->a.pc + 1;
            return 3;
        }
        if (t->pair) {
            answer = statement_operand(context, t->b, y, value, world, at + 4);
            if (answer != kOperandNumber) {
                if (answer == kOperandEnded)
                    return -1;
                slots[0] = reference;
                calc_number_value(acc, slots[1]);
                calc_number_value(x, slots[2]);
                slots[3] = value;
                *next = t->b.pc + 1;
                return 4;
            }
            calc_number_arith(t->inner, x, y);
        }
        calc_number_arith(t->oper, acc, x);
    }
    if (s_eval.no_assign_depth > 0) { // the Assign refuses it
        slots[0] = reference;
        calc_number_value(acc, slots[1]);
        *next = st.assign;
        return 2;
    }
    // As the Assign leaves it: the value in the reference's slot, then the Pop (a number owns
    // nothing). The world is checked before the Pop, which is never the end.
    calc_number_value(acc, slots[0]);
    if (!calc_place_write(context, st.target, st.target_icon_arg, slots[0])) {
        s_eval.top = at + 1;
        if (auto set = calc_hooks().var_set)
            set(context, st.target, st.target_icon_arg, slots[0]);
        val_init(slots[0]);
        if (error_or_watched() && (s_eval.error != 0 || world.changed()))
            return -1;
    }
    val_init(slots[0]);
    *next = st.assign + 2;
    return 0;
}

// Runs the decoded steps from start to the end, the error or a stop, as run_block would.
static void run_steps(
    uint32_t context, const uint8_t* code, const LoopStep* steps, int start, const World& world)
{
    ScriptValue* const stack = s_eval.stack;
    ScriptValue* const base = stack + s_eval.run_base;
    ScriptValue* const limit = stack + kEvalStackSize;
    ScriptValue* sp = stack + s_eval.top;
    const LoopStep* s = steps + start;
    int truth = 0;

// After a call out of the loop, next being the step to run.
#define CALLED_OUT(next)                                                                           \
    if (calc_watched() && world.changed() && (next)->kind != kLoopEnd)                             \
        goto stopped;
#define HANDLED(handled, after)                                                                    \
    switch (handled) {                                                                             \
    case Handled::next: break;                                                                     \
    case Handled::slow: goto other;                                                                \
    case Handled::failed: goto out;                                                                \
    case Handled::called_out: CALLED_OUT(after); break;                                            \
    }
// Once read, a step's variable is at sp[-1].
#define READ_PUSHED(after) HANDLED(handle_read(context, s->variable, s->icon_arg, sp), after)

#define CALC_LOOP_LABEL(kind, label) &&label,
    static const void* const kLabels[] = { CALC_LOOP_KINDS(CALC_LOOP_LABEL) };
#undef CALC_LOOP_LABEL
// Every handler leaves the stack top within the run's part of the stack (checked in the test
// builds only: the optimised loop pays nothing for it).
#define NEXT(step)                                                                                 \
    do {                                                                                           \
        INVARIANT(base <= sp && sp <= limit);                                                      \
        s = (step);                                                                                \
        goto* kLabels[s->kind];                                                                    \
    } while (0)

    NEXT(s);
constant:
    if (sp == limit)
        goto other;
    *sp++ = s->constant;
    NEXT(s + 1);
const_arith:
    if (sp == limit)
        goto other;
    if (sp != base && eval_arith_numbers(s->oper, sp[-1], s->constant))
        NEXT(s + 2);
    goto constant;
const_compare_jump: // the left operand and the truth are numbers: nothing to release
    if (sp == limit)
        goto other;
    if (sp != base && number_relation(s->oper, sp[-1], s->constant, &truth)) {
        val_init(*--sp);
        NEXT(truth ? s + 4 : steps + s->jump);
    }
    goto constant;
var:
    if (sp == limit)
        goto other;
    READ_PUSHED(s + 1);
    NEXT(s + 1);
var_arith:
    if (sp == limit)
        goto other;
    READ_PUSHED(s + 1);
    if (handle_arith(s->oper, sp, base))
        NEXT(s + 2);
    NEXT(s + 1);
var_const_arith: // the constant needs its slot, as it would have pushed
    if (limit - sp < 2)
        goto var;
    READ_PUSHED(s + 1);
    if (!eval_arith_numbers(s->oper, sp[-1], s->constant))
        NEXT(s + 1);
    if (s->then_arith && handle_arith(s->oper2, sp, base))
        NEXT(s + 4);
    NEXT(s + 3);
var_compare_jump: // a number read compares from a register
    if (limit - sp < 2)
        goto var;
    {
        ScriptValue value;
        s_eval.top = int(sp - stack) + 1;
        if (read_operand(context, s->variable, s->icon_arg, value) && error_or_watched()
            && (s_eval.error != 0 || world.changed())) {
            val_free(value);
            goto statement_ended;
        }
        if (number_relation(s->oper, value, s->constant, &truth))
            NEXT(truth ? s + 5 : steps + s->jump);
        *sp++ = value;
        NEXT(s + 1);
    }
var_ref:
    if (sp == limit)
        goto other;
    *sp++ = s->reference;
    NEXT(s + 1);
statement:
    if (limit - sp < s->statement->depth)
        goto var_ref;
    {
        int next;
        int pushed = run_statement(
            context, *s->statement, s->reference, sp, int(sp - stack), world, &next);
        if (pushed < 0)
            goto statement_ended;
        sp += pushed;
        NEXT(steps + next);
    }
statement_ended: // an error, or the world changed, inside a read
    if (s_eval.error == 0)
        goto stopped;
    goto out;
arith:
    if (!handle_arith(s->oper, sp, base))
        goto other;
    NEXT(s + 1);
compare:
    if (!handle_compare(s->oper, sp, base))
        goto other;
    NEXT(s + 1);
compare_jump:
    if (sp - base < 2 || !number_relation(s->oper, sp[-2], sp[-1], &truth))
        goto other;
    sp -= 2;
    val_init(sp[0]);
    val_init(sp[1]);
    NEXT(truth ? s + 3 : steps + s->jump);
assign: // and, for kLoopAssignPop, the statement's Pop after it
    HANDLED(handle_assign(context, sp, base), s + 1);
    if (s->kind == kLoopAssign)
        NEXT(s + 1);
    HANDLED(handle_pop(sp, base), s + 2);
    NEXT(s + 2);
nip:
    HANDLED(handle_nip(sp, base), s + 1);
    NEXT(s + 1);
pop:
    HANDLED(handle_pop(sp, base), s + 1);
    NEXT(s + 1);
jump_if_false:
    if (!handle_jump_if_false(sp, base, &truth))
        goto other;
    NEXT(truth ? s + 1 : steps + s->jump);
jump:
    NEXT(steps + s->jump);
other : {
    int next = handle_slow(context, code, s->in, int(s - steps) + 1, sp);
    if (s_eval.error != 0)
        goto out;
    CALLED_OUT(steps + next);
    NEXT(steps + next);
}
stopped:
    s_eval.error = kEvalStopped;
end:
out:
    sync_top(sp);
#undef NEXT
#undef READ_PUSHED
#undef HANDLED
#undef CALLED_OUT
}

// Decodes the block and runs it from the instruction start; false, having run nothing, when
// there is no memory for the steps.
static bool run_decoded(uint32_t context, const uint8_t* code, int start, const World& world)
{
    const uint8_t* first = code_instructions(code);
    int count = int((code_instructions_end(code) - uint32_t(first - code)) / 4);
    // A statement takes four instructions at least, a term two.
    LoopPlan plan;
    plan.steps.reset(new (std::nothrow) LoopStep[size_t(count)]);
    plan.statements.reset(new (std::nothrow) LoopStatement[size_t(count / 4 + 1)]);
    plan.terms.reset(new (std::nothrow) LoopTerm[size_t(count / 2 + 1)]);
    if (!plan.steps || !plan.statements || !plan.terms)
        return false;
    for (int pc = 0; pc < count; ++pc)
        decode_step(context, code, first, count, pc, plan);
    run_steps(context, code, plan.steps.get(), start, world);
    return true;
}

// The opcodes run_block handles itself, each with its handler's label. Its label table, indexed
// by the opcode's low bits (a validated block has none above them), is made from this list,
// every other opcode going to other.
// clang-format off
#define CALC_FAST_OPS(X, at)                                                                       \
    X(kOpEnd, end, at)                                                                             \
    X(kOpPushReal, push_real, at)                                                                  \
    X(kOpPushShort, push_short, at)                                                                \
    X(kOpPushLong, push_long, at)                                                                  \
    X(kOpPushVar, push_var, at)                                                                    \
    X(kOpPushVarRef, push_var_ref, at)                                                             \
    X(kOpArith, arith, at)                                                                         \
    X(kOpCompare, compare, at)                                                                     \
    X(kOpNip, nip, at)                                                                             \
    X(kOpJumpIfFalse, jump_if_false, at)                                                           \
    X(kOpJump, jump, at)                                                                           \
    X(kOpPop, pop, at)                                                                             \
    X(kOpAssign, assign, at)
// clang-format on
constexpr int kOpcodeMask = 63;
// A table's 64 entries, AT(opcode) each.
#define CALC_LABELS_4(AT, at) AT(at), AT(at + 1), AT(at + 2), AT(at + 3)
#define CALC_LABELS_16(AT, at)                                                                     \
    CALC_LABELS_4(AT, at), CALC_LABELS_4(AT, at + 4), CALC_LABELS_4(AT, at + 8),                   \
        CALC_LABELS_4(AT, at + 12)
#define CALC_LABELS_64(AT)                                                                         \
    CALC_LABELS_16(AT, 0), CALC_LABELS_16(AT, 16), CALC_LABELS_16(AT, 32), CALC_LABELS_16(AT, 48)

// Runs the block: the stack top lives in sp, and the common instructions on numbers run here,
// those that usually follow one another together; anything else, and every case these do not
// take, goes through execute, so each rule has one definition. s_eval.top is written back before
// anything that may read it. The world changes only inside a call out of the loop, so it is
// checked after each one rather than before every instruction: a change stops the run before its
// next instruction unless that one is End. Under a step limit (tools, tests and fuzzing) every
// opcode dispatches to counted, which takes a step and runs the instruction through execute:
// the rare road is a second label table, not a test in the common one.
static void run_block(
    uint32_t context, const uint8_t* code, const uint8_t* first, const World& world)
{
    const uint8_t* ip = first;
    ScriptValue* const stack = s_eval.stack;
    ScriptValue* const base = stack + s_eval.run_base;
    ScriptValue* const limit = stack + kEvalStackSize;
    ScriptValue* sp = stack + s_eval.top;
    CodeInstruction in; // ip is the instruction after it
    bool undecoded = false;
    int truth = 0;

#define POOL() (code + uint16_t(in.operand))
#define FETCH()                                                                                    \
    in = code_read_instruction(ip);                                                                \
    ip += 4;
// After a call out of the loop, with ip at the next instruction.
#define CALLED_OUT()                                                                               \
    if (calc_watched() && world.changed() && code_read_instruction(ip).opcode != kOpEnd)           \
        goto stopped;
#define HANDLED(handled)                                                                           \
    switch (handled) {                                                                             \
    case Handled::next: break;                                                                     \
    case Handled::slow: goto other;                                                                \
    case Handled::failed: goto out;                                                                \
    case Handled::called_out: CALLED_OUT(); break;                                                 \
    }

#define CALC_FAST_LABEL_IF(opcode, label, at) (at) == (opcode) ? &&label:
#define CALC_FAST_LABEL(at) CALC_FAST_OPS(CALC_FAST_LABEL_IF, at) && other
    static const void* const kLabels[] = { CALC_LABELS_64(CALC_FAST_LABEL) };
#undef CALC_FAST_LABEL
#undef CALC_FAST_LABEL_IF
    static_assert(sizeof kLabels / sizeof kLabels[0] == kOpcodeMask + 1 && kOpPick <= kOpcodeMask);
#define CALC_COUNTED_LABEL(at) &&counted
    static const void* const kCountedLabels[] = { CALC_LABELS_64(CALC_COUNTED_LABEL) };
#undef CALC_COUNTED_LABEL
    const void* const* const labels = s_eval.steps_left > 0 ? kCountedLabels : kLabels;
// As in run_steps, the stack top stays within the run's part of the stack.
#define DISPATCH()                                                                                 \
    do {                                                                                           \
        INVARIANT(base <= sp && sp <= limit);                                                      \
        FETCH();                                                                                   \
        goto* labels[in.opcode & kOpcodeMask];                                                     \
    } while (0)

    if (s_eval.error != 0)
        goto out;
    DISPATCH();

push_short:
    if (sp == limit)
        goto other;
    val_set_integer(in.operand, *sp);
    goto constant;
push_long:
    if (sp == limit)
        goto other;
    val_set_integer(int32_t(load_u32le(POOL())), *sp);
    goto constant;
push_real:
    if (sp == limit)
        goto other;
    val_set_real(decode_pool_real(POOL()), *sp);
    goto constant;
// The constant at *sp, not yet counted: an operator on numbers right after it takes it from
// there, and a comparison's Nip and JumpIfFalse after that run with it.
constant:
    if (sp != base) {
        CodeInstruction next = code_read_instruction(ip);
        if (next.opcode == kOpArith && eval_arith_numbers(next.operand, sp[-1], *sp)) {
            val_init(*sp);
            ip += 4;
            DISPATCH();
        }
        if (next.opcode == kOpCompare && compare_numbers_at(next.operand, sp)) {
            ++sp;
            ip += 4;
            goto compared;
        }
    }
    ++sp;
    DISPATCH();
push_var_ref:
    if (sp == limit)
        goto other;
    val_set_reference(load_u16le(POOL()), load_u16le(POOL() + 2), load_u16le(POOL() + 4), *sp++);
    // An assignment's own variable is read next, as in X := X + 1.
    if (code_read_instruction(ip).opcode == kOpPushVar) {
        in = code_read_instruction(ip);
        ip += 4;
        goto push_var;
    }
    DISPATCH();
push_var:
    if (sp == limit)
        goto other;
    HANDLED(handle_read(context, load_u16le(POOL()), decode_icon_argument(context, POOL()), sp));
    // A short constant and an operator after it work on the value where it is, as in I + 1.
    if (sp != limit) {
        CodeInstruction push = code_read_instruction(ip);
        if (push.opcode == kOpPushShort) { // not the last: End is
            CodeInstruction oper = code_read_instruction(ip + 4);
            ScriptValue constant;
            val_set_integer(push.operand, constant);
            if (oper.opcode == kOpArith && eval_arith_numbers(oper.operand, sp[-1], constant)) {
                ip += 8;
                goto arith_after;
            }
        } else if (push.opcode == kOpArith) { // as in S - I
            in = push;
            ip += 4;
            goto arith;
        }
    }
    DISPATCH();
// A number just made at sp[-1]: an operator after it takes it with the value below.
arith_after:
    if (sp - base >= 2) {
        CodeInstruction oper = code_read_instruction(ip);
        if (oper.opcode == kOpArith && arith_numbers_at(oper.operand, sp - 1)) {
            --sp;
            ip += 4;
        }
    }
    DISPATCH();
assign:
    HANDLED(handle_assign(context, sp, base));
    // A statement's Pop after it likewise.
    if (code_read_instruction(ip).opcode == kOpPop) {
        ip += 4;
        HANDLED(handle_pop(sp, base));
    }
    DISPATCH();
arith:
    if (!handle_arith(in.operand, sp, base))
        goto other;
    DISPATCH();
compare:
    if (!handle_compare(in.operand, sp, base))
        goto other;
// [left, truth] of two numbers: a Nip and a JumpIfFalse after it take both.
compared:
    if (code_read_instruction(ip).opcode == kOpNip
        && code_read_instruction(ip + 4).opcode == kOpJumpIfFalse) {
        sp -= 2;
        ip = val_integer(sp[1]) ? ip + 8 : first + 4 * code_read_instruction(ip + 4).operand;
        val_init(sp[0]);
        val_init(sp[1]);
    }
    DISPATCH();
nip:
    HANDLED(handle_nip(sp, base));
    DISPATCH();
pop:
    HANDLED(handle_pop(sp, base));
    DISPATCH();
jump_if_false:
    if (!handle_jump_if_false(sp, base, &truth))
        goto other;
    if (!truth)
        ip = first + 4 * in.operand;
    DISPATCH();
jump:
    // Back: a loop, which runs on from here decoded (unless there was no memory for that).
    if (first + 4 * in.operand < ip && !undecoded) {
        sync_top(sp);
        if (run_decoded(context, code, in.operand, world))
            return;
        undecoded = true;
    }
    ip = first + 4 * in.operand;
    DISPATCH();
// A step of the limit before each instruction but End (the world was checked after the last
// call out, as everywhere here).
counted:
    if (in.opcode == kOpEnd)
        goto end;
    if (s_eval.steps_left > 0 && --s_eval.steps_left == 0)
        goto stopped;
other:
    ip = first + 4 * handle_slow(context, code, in, int((ip - first) / 4), sp);
    if (s_eval.error != 0)
        goto out;
    CALLED_OUT();
    DISPATCH();
stopped:
    s_eval.error = kEvalStopped;
end:
out:
    sync_top(sp);
#undef DISPATCH
#undef HANDLED
#undef CALLED_OUT
#undef FETCH
#undef POOL
}

void eval_run(uint32_t context, const uint8_t* code)
{
    int saved_base = s_eval.run_base;
    const uint8_t* saved_code = s_eval.code_base;
    World world;
    s_eval.run_base = s_eval.top;
    s_eval.code_base = code;
    const uint8_t* first = code_instructions(code);
    run_block(context, code, first, world);
    INVARIANT(s_eval.top >= s_eval.run_base); // nothing below the run's base was taken
    if (s_eval.error != 0)
        while (s_eval.top > s_eval.run_base)
            pop_release();
    if (own_values() != 1) {
        while (s_eval.top > s_eval.run_base)
            pop_release();
        ScriptValue empty;
        val_init(empty);
        int error = s_eval.error;
        eval_push(empty);
        s_eval.error = error;
    }
    s_eval.run_base = saved_base;
    s_eval.code_base = saved_code;
}

int eval_code(
    uint32_t context, const uint8_t* code, size_t size, ScriptValue& out, int allow_assignment)
{
    val_init(out);
    if (code_validate(code, size) != 0)
        return kEvalBadInstruction;
    if (s_eval.top >= kEvalStackSize)
        return kEvalStackFull; // no room even for the result
    uint32_t saved_icon = s_eval.current_icon;
    int saved_error = s_eval.error;
    s_eval.current_icon = context;
    s_eval.error = 0;
    if (!allow_assignment)
        s_eval.no_assign_depth++;
    int base = s_eval.top;
    eval_run(context, code);
    int saved_run_base = s_eval.run_base;
    s_eval.run_base = base;
    eval_pop(out);
    s_eval.run_base = saved_run_base;
    if (val_type(out) == kValString && val_storage(out) == kStoreAddress && val_copy(out, out) != 0)
        s_eval.error = kEvalNoMemory;
    int result = s_eval.error;
    if (result != 0 && result != kEvalStopped)
        val_free(out);
    if (result == kEvalStopped)
        result = 0;
    if (!allow_assignment)
        s_eval.no_assign_depth--;
    s_eval.error = saved_error;
    s_eval.current_icon = saved_icon;
    return result;
}
