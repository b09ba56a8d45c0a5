/*
 * Compiled calculation code stored in an icon's properties is evaluated, and the result is turned
 * into a truth value, an integer, a real or a clamped layer number. icon_eval_property does the
 * work: it fetches the property's memory block, copies the bytes out, frees the block and runs the
 * copy through eval_code. The typed wrappers return their fallback only when the property is
 * absent, then convert the value and free it. icon_run_attached_calc runs an icon's attached
 * calculation the same way, then calls trig_update.
 */
#include "runtime/engine/icon_props.h"

#include "runtime/base/mem.h"
#include "runtime/calc/interp.h"
#include "runtime/calc/value.h"
#include "runtime/engine/exec_hooks.h"
#include "runtime/engine/trig.h"
#include "runtime/engine/exec_trace.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>
#include <vector>

int icon_eval_property(IconId icon, uint16_t property, ScriptValue& out)
{
    // The output is reset first, so a caller that gets kErrNoProperty holds an empty value.
    out = ScriptValue {};
    MemHandle copy = node_get_prop(icon, property);
    // Both a null handle and kMemFailed mean the property is missing; nothing needs freeing here.
    if (!copy || copy == kMemFailed)
        return kErrNoProperty;
    size_t size = mem_size(copy);
    const auto* code = static_cast<const uint8_t*>(mem_lock(copy));
    if (!code) {
        mem_free(copy);
        return kErrNoProperty;
    }
    // The block may move while the code runs: run a copy of its bytes.
    std::vector<uint8_t> bytes(code, code + size);
    mem_unlock(copy);
    mem_free(copy);
    // The last argument to eval_code is 1. Any error code eval_code returns passes straight to the
    // caller, who owns out and must val_free it.
    return eval_code(icon, bytes.data(), bytes.size(), out, 1);
}

int32_t icon_eval_property_bool(IconId icon, uint16_t property, int32_t fallback)
{
    ScriptValue value;
    // Only kErrNoProperty selects the fallback; any other evaluation error still has whatever
    // value out holds judged for truth.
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
    // Movie icons are clamped to [1, 32767] and all other icons to [-32768, 32767]; for example, 0
    // on a movie gives 1, and 40000 on any icon gives 32767.
    int32_t low = node_kind(icon) == kKindMovie ? 1 : -32768;
    return std::clamp(value, low, int32_t(32767));
}

int32_t icon_eval_property_int16(IconId icon, uint16_t property)
{
    // A missing property gives 0, which a movie icon then raises to 1.
    return icon_clamp_layer(icon, icon_eval_property_int(icon, property, 0));
}

void icon_run_attached_calc(IconId icon)
{
    // The attribute is checked first, so icons without an attached calculation never touch their
    // properties.
    if (!node_get_attr(icon, kAttrHasCalc))
        return;
    ScriptValue value;
    int error = icon_eval_property(icon, kPropAttachedCalc, value);
    if (error == kErrNoProperty)
        return;
    // The trace line reads "kernel calc <icon number> <error>", where the error is eval_code's
    // result.
    if (exec_trace_on(kTraceKernel))
        exec_trace(kTraceKernel, "kernel calc " + std::to_string(node_icon_number(icon)) + " " + std::to_string(error));
    val_free(value);
    // trig_update is called after every attached calculation that had code, even one that returned
    // an error.
    trig_update();
}
