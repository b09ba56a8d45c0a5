// The operators of the interpreter: unary, arithmetic with join, comparison, each on numbers,
// texts and, element by element, lists.
#pragma once
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/values/value.h"

#include <cmath>
#include <cstdint>

constexpr int kEvalJoinLimit = 30000; // bytes of a joined text

// A number taken apart: an integer, or a real.
struct CalcNumber {
    double real;
    int32_t integer;
    bool is_integer;
};

// False when v is no number.
inline bool calc_number_of(const ScriptValue& v, CalcNumber& out)
{
    int type = val_type(v);
    if (type == kValInteger) {
        out.integer = val_integer(v);
        out.is_integer = true;
        return true;
    }
    if (type == kValReal) {
        out.real = val_real(v);
        out.is_integer = false;
        return true;
    }
    return false;
}

inline void calc_number_value(const CalcNumber& n, ScriptValue& out)
{
    if (n.is_integer)
        val_set_integer(n.integer, out);
    else
        val_set_real(n.real, out);
}

// Integers stay integers for times, plus and minus, wrapping at 32 bits (done unsigned);
// anything with a real, and divide and power, is done in double precision. False, with left
// unchanged, when the operator is no arithmetic one.
inline bool calc_number_arith(int oper, CalcNumber& left, const CalcNumber& right)
{
    if (left.is_integer && right.is_integer
        && (oper == kOperTimes || oper == kOperPlus || oper == kOperMinus)) {
        uint32_t a = uint32_t(left.integer), b = uint32_t(right.integer);
        left.integer = int32_t(oper == kOperTimes ? a * b : oper == kOperPlus ? a + b : a - b);
        return true;
    }
    double a = left.is_integer ? left.integer : left.real;
    double b = right.is_integer ? right.integer : right.real;
    switch (oper) {
    case kOperTimes: left.real = a * b; break;
    case kOperDivide: left.real = b == 0.0 ? HUGE_VAL : a / b; break; // any dividend: +infinity
    case kOperPlus: left.real = a + b; break;
    case kOperMinus: left.real = a - b; break;
    case kOperPower: left.real = std::pow(a, b); break;
    default: return false;
    }
    left.is_integer = false;
    return true;
}

// The rule above on two values; false, with left unchanged, when either is no number or the
// operator no arithmetic one. Inline: the interpreter's arithmetic instructions take this path
// first.
inline bool eval_arith_numbers(int oper, ScriptValue& left, const ScriptValue& right)
{
    CalcNumber l, r;
    if (!calc_number_of(left, l) || !calc_number_of(right, r) || !calc_number_arith(oper, l, r))
        return false;
    calc_number_value(l, left);
    return true;
}

// The comparison operator applied to an order (-1, 0, 1).
inline int eval_relation(int oper, int order)
{
    switch (oper) {
    case kOperEqual: return order == 0;
    case kOperGreater: return order > 0;
    case kOperLess: return order < 0;
    case kOperLessEqual: return order <= 0;
    case kOperGreaterEqual: return order >= 0;
    default: return order != 0;
    }
}

// The order of two numbers (integer or real): with a real both compare as reals, unordered
// counting as equal. False when either is no number.
inline bool eval_order_numbers(const ScriptValue& left, const ScriptValue& right, int* order)
{
    int tl = val_type(left), tr = val_type(right);
    if (tl == kValInteger && tr == kValInteger) {
        int32_t a = val_integer(left), b = val_integer(right);
        *order = a < b ? -1 : a > b ? 1 : 0;
        return true;
    }
    if ((tl != kValInteger && tl != kValReal) || (tr != kValInteger && tr != kValReal))
        return false;
    double a = tl == kValReal ? val_real(left) : val_integer(left);
    double b = tr == kValReal ? val_real(right) : val_integer(right);
    *order = a < b ? -1 : a > b ? 1 : 0;
    return true;
}

// Applies the operator to v in place.
void eval_unary(int oper, ScriptValue& v);
// left = left oper right; right stays the caller's.
void eval_binary(int oper, ScriptValue& left, const ScriptValue& right);
// Whether the relation holds; errors go to the error word.
bool eval_compare(int oper, ScriptValue& left, ScriptValue& right);
