#include "runtime/engine/vars/icon_props.h"

#include "runtime/base/mem.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Buffers for the copies of running code, one per nesting level, kept for the next run: a
// condition polled at every pass costs no allocation.
std::vector<std::vector<uint8_t>> s_code_buffers;
size_t s_code_depth = 0;

// A copy of the code at this nesting level.
const std::vector<uint8_t>& copy_code(const uint8_t* code, size_t size)
{
    if (s_code_buffers.size() <= s_code_depth)
        s_code_buffers.resize(s_code_depth + 1);
    std::vector<uint8_t>& bytes = s_code_buffers[s_code_depth];
    bytes.assign(code, code + size);
    return bytes;
}

int eval_copy(IconId icon, const std::vector<uint8_t>& bytes, ScriptValue& out)
{
    const uint8_t* data = bytes.data(); // stays put when a nested run adds a level
    size_t size = bytes.size();
    s_code_depth++;
    int error = eval_code(icon, data, size, out, 1);
    s_code_depth--;
    return error;
}

} // namespace

int icon_eval_property(IconId icon, uint16_t property, ScriptValue& out)
{
    out = ScriptValue {};
    uint16_t length = 0;
    const uint8_t* code = node_lock_prop(icon, property, &length);
    if (!code)
        return kErrNoProperty;
    if (length == 0) {
        node_unlock_prop(icon, property, 0, code);
        return kErrNoProperty;
    }
    // The group may change or move while the code runs: run a copy of its bytes.
    const std::vector<uint8_t>& bytes = copy_code(code, length);
    node_unlock_prop(icon, property, 0, code);
    return eval_copy(icon, bytes, out);
}

int icon_eval_code(IconId icon, const uint8_t* code, size_t size, ScriptValue& out)
{
    out = ScriptValue {};
    return eval_copy(icon, copy_code(code, size), out);
}

int32_t icon_eval_property_bool(IconId icon, uint16_t property, int32_t fallback)
{
    ScriptValue value;
    if (icon_eval_property(icon, property, value) == kErrNoProperty)
        return fallback;
    int32_t truth = val_is_true(value);
    val_free(value);
    return truth;
}

int32_t icon_eval_property_int(IconId icon, uint16_t property, int32_t fallback)
{
    ScriptValue value;
    if (icon_eval_property(icon, property, value) == kErrNoProperty)
        return fallback;
    val_convert(value, kValInteger);
    int32_t result = val_integer(value);
    val_free(value);
    return result;
}

double icon_eval_property_real(IconId icon, uint16_t property, double fallback)
{
    ScriptValue value;
    if (icon_eval_property(icon, property, value) == kErrNoProperty)
        return fallback;
    val_convert(value, kValReal);
    double result = val_real(value);
    val_free(value);
    return result;
}

int32_t icon_clamp_layer(IconId icon, int32_t value)
{
    int32_t low = node_kind(icon) == kKindMovie ? 1 : -32768;
    return std::clamp(value, low, int32_t(32767));
}

int32_t icon_eval_property_int16(IconId icon, uint16_t property)
{
    return icon_clamp_layer(icon, icon_eval_property_int(icon, property, 0));
}
