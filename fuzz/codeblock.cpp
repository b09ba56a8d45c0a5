// Any bytes as a stored code block: converted from and to the other byte order, validated,
// walked by both iterators, renumbered, and, when sound, run under a step limit over sixteen
// variables that begin as numbers (and the empty value); a block that ends by itself runs
// again without the limit, where instructions run together and loops run decoded, and must
// answer the same and leave the variables the same.
#include "runtime/calc/code/codeblock.h"

#include "runtime/base/symdict.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/list_table.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

int bump_ids(int kind, uint8_t* id, void*)
{
    id[0] ^= 1;
    return kind == kRemapVariable || id[1] != 0x7F;
}

void walk(const uint8_t* block)
{
    CodeIterator it;
    code_iter_init(it, block);
    CodeInstruction in;
    const uint8_t* data;
    uint32_t size;
    while (code_iter_next(it, &in, &data, &size))
        check((data != nullptr) == (size != 0));
    KeptTokenIterator kit;
    kept_iter_init(kit, block);
    uint8_t token;
    while (kept_iter_next(kit, &token, &data, &size))
        check(token != 0);
}

bool same_number(const ScriptValue& a, const ScriptValue& b)
{
    bool number = val_type(a) == kValInteger || val_type(a) == kValReal;
    return !number || std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

// Variable ids taken modulo 16; texts handed out as copies, objects as held (the interpreter
// copies them), stores kept as copies.
ScriptValue s_variables[16];

void reset_variables()
{
    for (int i = 0; i < 16; ++i) {
        val_free(s_variables[i]);
        if (i % 4 == 1)
            val_set_real(i / 3.0, s_variables[i]);
        else if (i != 0)
            val_set_integer(i * 1000 - 7, s_variables[i]);
    }
}

int get_variable(uint32_t, uint16_t id, uint32_t, ScriptValue& out)
{
    const ScriptValue& held = s_variables[id % 16];
    if (val_is_object_type(val_type(held)))
        out = held;
    else
        (void)val_copy(out, held);
    return 0;
}

int set_variable(uint32_t, uint16_t id, uint32_t, const ScriptValue& value)
{
    ScriptValue copy;
    (void)val_copy(copy, value);
    val_free(s_variables[id % 16]);
    s_variables[id % 16] = copy;
    return 0;
}

// The variables' numbers as a run left them.
std::vector<ScriptValue> numbers_left()
{
    std::vector<ScriptValue> left(s_variables, s_variables + 16);
    for (ScriptValue& v : left)
        if (val_type(v) != kValInteger && val_type(v) != kValReal)
            val_init(v);
    return left;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static bool ready = [] {
        (void)symdict_create();
        (void)list_tables_init();
        CalcHooks hooks {};
        hooks.var_get = get_variable;
        hooks.var_set = set_variable;
        calc_set_hooks(&hooks);
        return true;
    }();
    (void)ready;
    std::vector<uint8_t> block(bytes, bytes + size);
    // Arriving in the other order: converted or left exactly as it came.
    std::vector<uint8_t> foreign = block;
    if (code_swap_bytes(foreign.data(), foreign.size(), 1) != 0)
        check(foreign == block);
    if (code_validate(block.data(), block.size()) != 0) {
        std::vector<uint8_t> copy = block;
        check(code_swap_bytes(copy.data(), copy.size(), 0) != 0 && copy == block);
        ScriptValue out;
        check(eval_code(0, block.data(), block.size(), out, 1) == kEvalBadInstruction);
        return 0;
    }
    std::vector<uint8_t> there = block;
    check(code_swap_bytes(there.data(), there.size(), 0) == 0);
    check(code_swap_bytes(there.data(), there.size(), 1) == 0);
    check(there == block);
    walk(block.data());
    std::vector<uint8_t> before = block;
    int changed = 0;
    if (!code_remap_ids(block.data(), bump_ids, nullptr, &changed))
        check(block == before);
    check(code_validate(block.data(), block.size()) == 0);
    reset_variables();
    eval_set_step_limit(2000);
    ScriptValue out;
    int answer = eval_code(0, block.data(), block.size(), out, 1);
    bool ran_to_end = eval_steps_left() > 0;
    eval_set_step_limit(0);
    check(eval_stack_top() == 0);
    // Without a limit nothing is checked between instructions: a block that ended by itself
    // ends again, and must answer as it did.
    if (ran_to_end) {
        std::vector<ScriptValue> checked = numbers_left();
        reset_variables();
        ScriptValue unchecked;
        check(eval_code(0, block.data(), block.size(), unchecked, 1) == answer);
        check(val_type(unchecked) == val_type(out) && same_number(unchecked, out));
        val_free(unchecked);
        check(eval_stack_top() == 0);
        std::vector<ScriptValue> left = numbers_left();
        for (int i = 0; i < 16; ++i)
            check(val_type(left[i]) == val_type(checked[i]) && same_number(left[i], checked[i]));
    }
    val_free(out);
    eval_reset();
    return 0;
}
