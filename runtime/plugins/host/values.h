// Plug-in values: the 8-byte QovValue, its conversions to and from the runtime's ScriptValue,
// its text form, and the IQovValues / IQovValueConvert services of the host callback.
// Payloads from plug-ins are trusted for nothing: a float or string must name a live block
// (a string is read only within it), an object type a live runtime object of its kind.
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

// With consume the source gives its payload to the result (and is emptied only on success);
// without, the result gets its own copy or one more object reference.
[[nodiscard]] QovResult qov_value_to_runtime(QovValue* value, ScriptValue& out, int consume);
// Property and event lists both become type 8; an event list is copied into a new property
// list so the plug-in and the runtime agree on its kind.
[[nodiscard]] QovResult qov_value_from_runtime(ScriptValue& value, QovValue* out, int consume);
[[nodiscard]] QovResult qov_value_release(QovValue* value);
QovValue* qov_value_clear(QovValue* value);
[[nodiscard]] QovResult qov_value_set_integer(int32_t x, QovValue* out);
// The value's text (for the formatter's %v): the characters written.
int qov_value_to_text(char* buffer, int size, const QovValue* value);
// Public type code of a value (0 for anything unknown).
int32_t qov_value_public_type(const QovValue* value);

const QovBuiltinInterface* qov_values_interface();
const QovBuiltinInterface* qov_value_convert_interface();
