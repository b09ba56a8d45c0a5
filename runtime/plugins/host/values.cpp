/*
 * Translates between the 8-byte plug-in value (a type code from 0 to 8 plus one 32-bit payload)
 * and the runtime's ScriptValue, and serves the IQovValues and IQovValueConvert tables given to
 * plug-ins. The payload holds an integer's number or a symbol's id, a movable block id for floats
 * and strings, or a runtime object id for points, rects, lists and property lists. Reads check the
 * payload first: blocks are size-checked and locked, and object ids are resolved through
 * list_value_of_id. The consume flag decides ownership: moving a payload empties the source, while
 * copying makes a new block or adds an object reference. qov_value_release frees or unreferences
 * whatever a value owns.
 */
#include "runtime/plugins/host/values.h"

#include "platform/kernel/codepage.h"
#include "runtime/base/fmt.h"
#include "runtime/base/mem.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/text/intl.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Internal type codes; they index kPublic in qov_value_public_type, so their order must stay in
// step with that table.
enum : int32_t {
    kNoValue = 0,
    kInteger = 1,
    kFloat = 2,
    kString = 3,
    kSymbol = 4,
    kPoint = 5,
    kRect = 6,
    kList = 7,
    kPropList = 8,
};

// Format passed to intl_format_number when a float is shown as text.
constexpr uint32_t kNumberFormat = kNumHasDecimals | 11;

// Maps the object-valued types to runtime list kinds; -1 for every other type makes object_named
// fail.
int runtime_kind(int32_t type)
{
    switch (type) {
    case kPoint: return kValPoint;
    case kRect: return kValRect;
    case kList: return kValLinearList;
    case kPropList: return kValPropList;
    default: return -1;
    }
}

// The live runtime object an object value names (no reference taken).
bool object_named(const QovValue* value, ScriptValue& out)
{
    int kind = runtime_kind(value->type);
    if (kind >= 0)
        return list_value_of_id(kind, uint32_t(value->payload), out);
    // Non-object types leave out empty, so callers never see a stale value.
    val_init(out);
    return false;
}

// The payload's bits read as a block id; meaningful only for floats and strings.
MemHandle block_of(const QovValue* value) { return MemHandle { uint32_t(value->payload) }; }

// The double of a float value; false when its payload is no block of 8 bytes.
bool read_double(const QovValue* value, double* x)
{
    MemHandle block = block_of(value);
    // A missing block and a block shorter than 8 bytes both count as no float.
    if (!block || mem_size(block) < sizeof(double))
        return false;
    MemLock lock(block);
    if (!lock)
        return false;
    std::memcpy(x, lock.get(), sizeof(double));
    return true;
}

// A string value's text, locked while the view lives; never reads past its block.
class TextView {
public:
    explicit TextView(const QovValue* value)
        : lock_(value->type == kString ? block_of(value) : MemHandle {})
    {
        // An empty block gives a false view. Otherwise the length stops at the first NUL or at the
        // block's end, whichever comes first; e.g. a 5-byte block "ab\0cd" gives length 2.
        size_t size = lock_ ? mem_size(block_of(value)) : 0;
        if (size == 0)
            lock_.unlock();
        else
            length_ = strnlen(lock_.as<const char>(), size);
    }
    explicit operator bool() const { return bool(lock_); }
    const char* text() const { return lock_.as<const char>(); }
    size_t length() const { return length_; }

private:
    MemLock lock_;
    size_t length_ = 0;
};

// A new block holding the double: its id, 0 without memory.
int32_t new_double(double x)
{
    // The 8 bytes are copied into a new block; a failed allocation gives id 0, which callers treat
    // as out of memory.
    MemHandle block = mem_alloc_copy(&x, sizeof x);
    return int32_t(block.id);
}

int32_t new_text(const char* text, size_t length)
{
    // One extra byte holds the terminator, so the stored text is NUL-ended even when the source
    // text was not.
    MemHandle block = mem_alloc(length + 1, 0);
    if (!block)
        return 0;
    MemLock lock(block);
    std::memcpy(lock.get(), text, length);
    lock.as<char>()[length] = 0;
    return int32_t(block.id);
}

// An event list's pairs in a new property list (one reference, named by out).
QovResult event_list_copy(const ScriptValue& events, ScriptValue& out)
{
    if (!list_new(kValPropList, 0, out))
        return QOV_E_OUT_OF_MEMORY;
    int count = list_count(events);
    // Runtime list positions start at 1, so each pair keeps its position in the copy.
    for (int i = 1; i <= count; i++) {
        ScriptValue key, x;
        val_init(key);
        val_init(x);
        int err = list_prop_key_at(events, i, key);
        if (!err)
            err = list_prop_value_at(events, i, x);
        if (!err)
            err = list_prop_insert_at(out, i, key, x);
        // Key and value are freed on every turn, whether the insert succeeded or not.
        val_free(key);
        val_free(x);
        // Any failure drops the half-built list and leaves out empty. A runtime out-of-memory
        // error maps to QOV_E_OUT_OF_MEMORY; every other error maps to an invalid argument.
        if (err) {
            list_release(out);
            val_init(out);
            return err == kValErrNoMemory ? QOV_E_OUT_OF_MEMORY : QOV_E_INVALID_ARGUMENT;
        }
    }
    return QOV_OK;
}

} // namespace

QovValue* qov_value_clear(QovValue* value)
{
    value->type = kNoValue;
    value->payload = 0;
    return value;
}

QovResult qov_value_set_integer(int32_t x, QovValue* out)
{
    out->type = kInteger;
    out->payload = x;
    return QOV_OK;
}

int32_t qov_value_public_type(const QovValue* value)
{
    static const int32_t kPublic[]
        = { QOV_TYPE_NONE, QOV_TYPE_INTEGER, QOV_TYPE_FLOAT, QOV_TYPE_STRING, QOV_TYPE_SYMBOL,
              QOV_TYPE_POINT, QOV_TYPE_RECT, QOV_TYPE_LIST, QOV_TYPE_PROPLIST };
    // Negative or unknown internal codes, e.g. 9, report as QOV_TYPE_NONE rather than index past
    // the table.
    return value->type >= 0 && value->type <= kPropList ? kPublic[value->type] : QOV_TYPE_NONE;
}

QovResult qov_value_to_runtime(QovValue* value, ScriptValue& out, int consume)
{
    // out starts empty, so every error path leaves it holding nothing.
    val_init(out);
    switch (value->type) {
    case kNoValue: break;
    case kInteger: val_set_integer(value->payload, out); break;
    case kFloat: {
        double x;
        if (!read_double(value, &x))
            return QOV_E_INVALID_ARGUMENT;
        val_set_real(x, out);
        // With consume the block is freed, since its double now lives in out.
        if (consume)
            mem_free(block_of(value));
        break;
    }
    case kString: {
        int made;
        {
            TextView view(value);
            if (!view)
                return QOV_E_INVALID_ARGUMENT;
            made = val_set_string_n(out, view.text(), view.length());
        }
        // A failed copy resets out, so nothing partial is returned.
        if (!made) {
            val_init(out);
            return QOV_E_OUT_OF_MEMORY;
        }
        if (consume)
            mem_free(block_of(value));
        break;
    }
    case kSymbol: val_set_symbol(uint32_t(value->payload), out); break;
    default:
        if (!object_named(value, out))
            return QOV_E_INVALID_ARGUMENT;
        // Without consume out takes its own reference; with consume the value's reference moves
        // into out.
        if (!consume)
            list_add_ref(out);
        break;
    }
    // Reached only on success, so a failing conversion leaves even a consumed source as it was.
    if (consume)
        qov_value_clear(value);
    return QOV_OK;
}

QovResult qov_value_from_runtime(ScriptValue& value, QovValue* out, int consume)
{
    QovValue made { kNoValue, 0 };
    int type = val_type(value);
    switch (type) {
    case kValString: {
        // The runtime string is locked only while it is copied into a new plug-in block.
        const char* text = var_lock_value_data(value);
        made = { kString, new_text(text, std::strlen(text)) };
        var_unlock_value_data(value);
        if (!made.payload)
            return QOV_E_OUT_OF_MEMORY;
        if (consume)
            val_free(value);
        break;
    }
    case kValInteger: made = { kInteger, val_integer(value) }; break;
    case kValReal:
        // A real is copied into a new 8-byte block; with consume the source is only reset below.
        made = { kFloat, new_double(val_real(value)) };
        if (!made.payload)
            return QOV_E_OUT_OF_MEMORY;
        break;
    case kValSymbol: made = { kSymbol, int32_t(val_word(value)) }; break;
    // An event list is never passed by id. A new property list with the same pairs is made, and
    // the plug-in value owns its only reference.
    case kValEventList: {
        if (!list_check_value(value))
            return QOV_E_INVALID_ARGUMENT;
        ScriptValue copy;
        QovResult r = event_list_copy(value, copy);
        if (r != QOV_OK)
            return r;
        made = { kPropList, int32_t(val_object_id(copy)) };
        // Without consume the original event list is left alone; with consume it is freed, because
        // the plug-in keeps the copy, not the original.
        if (consume)
            val_free(value);
        *out = made;
        return QOV_OK;
    }
    case kValRect:
    case kValPoint:
    case kValLinearList:
    case kValPropList:
        if (!list_check_value(value))
            return QOV_E_INVALID_ARGUMENT;
        // The plug-in value names the same runtime object; e.g. a linear list becomes type 7 with
        // the list's object id as payload.
        made = { type == kValRect        ? kRect
                : type == kValPoint      ? kPoint
                : type == kValLinearList ? kList
                                         : kPropList,
            int32_t(val_object_id(value)) };
        // Without consume the runtime value and the plug-in value each hold a reference; with
        // consume the single reference moves.
        if (!consume)
            list_add_ref(value);
        break;
    // Any other runtime type has no plug-in form.
    default: return QOV_E_INVALID_ARGUMENT;
    }
    if (consume)
        val_init(value); // what it owned now belongs to the plug-in value
    *out = made;
    return QOV_OK;
}

QovResult qov_value_release(QovValue* value)
{
    switch (value->type) {
    case kFloat:
    case kString:
        // A zero payload names no block, so nothing is freed.
        if (value->payload)
            mem_free(block_of(value));
        break;
    case kPoint:
    case kRect:
    case kList:
    case kPropList: {
        ScriptValue v;
        // Converting with consume moves the value's reference into v, which list_release then
        // drops; an id that no longer resolves releases nothing.
        if (qov_value_to_runtime(value, v, 1) == QOV_OK)
            list_release(v);
        break;
    }
    default: break;
    }
    // Every type ends empty, so a second release finds type 0 and does nothing.
    qov_value_clear(value);
    return QOV_OK;
}

// Returns fmt_print's count for the form chosen by type.
int qov_value_to_text(char* buffer, int size, const QovValue* value)
{
    switch (value->type) {
    case kInteger: return fmt_print(buffer, size, "%ld", value->payload);
    case kSymbol: {
        char name[257];
        // An unknown symbol prints as a bare "#".
        if (!symdict_name(uint32_t(value->payload), name, sizeof name))
            name[0] = 0;
        return fmt_print(buffer, size, "#%s", static_cast<const char*>(name));
    }
    case kString: {
        TextView view(value);
        // An unreadable string falls through to the generic form at the end.
        if (!view)
            break;
        return fmt_print(buffer, size, "\"%s\"", view.text());
    }
    case kFloat: {
        double x;
        // A float without a valid block also falls through to the generic form.
        if (!read_double(value, &x))
            break;
        char number[64];
        intl_format_number(x, kNumberFormat, number, sizeof number);
        return fmt_print(buffer, size, "%s", static_cast<const char*>(number));
    }
    case kPoint:
    case kRect:
    case kList:
    case kPropList: {
        ScriptValue v;
        if (!object_named(value, v))
            break;
        // The runtime's text of the list lives in a new block, freed after it is copied into
        // buffer; a failed conversion writes nothing and gives 0.
        MemHandle text = list_to_text(v, 0, 1, 0);
        if (!text)
            return 0;
        int n;
        {
            MemLock lock(text);
            n = lock ? fmt_print(buffer, size, "%s", lock.as<const char>()) : 0;
        }
        mem_free(text);
        return n;
    }
    default: break;
    }
    // Covers the empty value, unknown codes and payloads that name nothing. For example, a float
    // whose block is gone prints its type code and its payload in hex.
    return fmt_print(buffer, size, "<%ld, %lx>", value->type, uint32_t(value->payload));
}

// ---- IQovValues

namespace {

QovResult QOV_CALL string_to_symbol(IQovValues*, const char* text, uint32_t* symbol)
{
    *symbol = text ? symdict_intern(text, 0) : 0;
    // Interning returns 0 on failure, which is reported as out of memory.
    return *symbol ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}

QovResult QOV_CALL symbol_to_string(IQovValues*, uint32_t symbol, char* buffer, int32_t size)
{
    if (size <= 0 || !buffer)
        return QOV_E_INVALID_ARGUMENT;
    // Emptied first, so a symbol without a name leaves an empty string.
    buffer[0] = 0;
    return symdict_name(symbol, buffer, size_t(size)) ? QOV_OK : QOV_E_INVALID_ARGUMENT;
}

QovResult QOV_CALL get_value_type(IQovValues*, const QovValue* value, int32_t* type)
{
    *type = qov_value_public_type(value);
    return QOV_OK;
}

// Turns the value into an independent copy in place. Floats and strings get a new block in place
// of the payload, so the original block stays with its other owner. Objects get one more reference
// to the same id, and integers, symbols and the empty value need nothing.
QovResult QOV_CALL copy_value(IQovValues*, QovValue* value)
{
    switch (value->type) {
    case kFloat: {
        double x;
        if (!read_double(value, &x))
            return QOV_E_INVALID_ARGUMENT;
        int32_t block = new_double(x);
        if (!block)
            return QOV_E_OUT_OF_MEMORY;
        value->payload = block;
        return QOV_OK;
    }
    case kString: {
        int32_t block;
        {
            TextView view(value);
            if (!view)
                return QOV_E_INVALID_ARGUMENT;
            block = new_text(view.text(), view.length());
        }
        if (!block)
            return QOV_E_OUT_OF_MEMORY;
        value->payload = block;
        return QOV_OK;
    }
    case kPoint:
    case kRect:
    case kList:
    case kPropList: {
        ScriptValue v;
        if (!object_named(value, v))
            return QOV_E_INVALID_ARGUMENT;
        list_add_ref(v);
        return QOV_OK;
    }
    default: return QOV_OK;
    }
}

QovResult QOV_CALL release_value(IQovValues*, QovValue* value) { return qov_value_release(value); }

QovResult QOV_CALL value_to_integer(IQovValues*, const QovValue* value, int32_t* out)
{
    *out = 0;
    if (value->type == kInteger) {
        *out = value->payload;
        return QOV_OK;
    }
    double x;
    // Only integers and floats convert, and NaN is refused. Other reals truncate toward zero or
    // saturate, e.g. -2.7 gives -2 and 3e9 gives 2147483647.
    if (value->type != kFloat || !read_double(value, &x) || std::isnan(x))
        return QOV_E_NOT_A_NUMBER;
    // Reals beyond the integer range saturate.
    constexpr double lo = std::numeric_limits<int32_t>::min(),
                     hi = std::numeric_limits<int32_t>::max();
    *out = x <= lo ? std::numeric_limits<int32_t>::min()
        : x >= hi  ? std::numeric_limits<int32_t>::max()
                   : int32_t(x);
    return QOV_OK;
}

QovResult QOV_CALL value_to_symbol(IQovValues*, const QovValue* value, uint32_t* out)
{
    *out = value->type == kSymbol ? uint32_t(value->payload) : 0;
    return value->type == kSymbol ? QOV_OK : QOV_E_INVALID_ARGUMENT;
}

QovResult QOV_CALL value_to_float(IQovValues*, const QovValue* value, double* out)
{
    *out = 0.0;
    if (value->type == kInteger) {
        *out = value->payload;
        return QOV_OK;
    }
    if (value->type == kFloat && read_double(value, out))
        return QOV_OK;
    *out = 0.0;
    return QOV_E_INVALID_ARGUMENT;
}

QovResult QOV_CALL string_length(IQovValues*, const QovValue* value, int32_t* out)
{
    TextView view(value);
    *out = view ? int32_t(view.length()) : 0;
    return view ? QOV_OK : QOV_E_NOT_A_STRING;
}

QovResult QOV_CALL value_to_string(IQovValues*, const QovValue* value, char* buffer, int32_t size)
{
    TextView view(value);
    if (!view)
        return QOV_E_NOT_A_STRING;
    // With no room nothing is written, not even a terminator, and the call still succeeds.
    if (size <= 0 || !buffer)
        return QOV_OK; // nothing fits, nothing written
    // room keeps one byte back for the terminator.
    size_t n = 0, room = size_t(size) - 1;
    const char* text = view.text();
    while (n < view.length() && n < room) {
        // A lead byte takes its trail byte with it, so a double-byte character is never split.
        // E.g. size 4 with a lead byte at index 2 gives room 3; the pair would end at 4, so only 2
        // bytes are copied. A lead byte at the very end of the text counts alone.
        size_t step = plat::is_dbcs_lead_byte(uint8_t(text[n])) && n + 1 < view.length() ? 2 : 1;
        if (n + step > room)
            break;
        n += step;
    }
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
    return QOV_OK;
}

// The block stays locked after return, so the pointer remains valid until unlock_string; the two
// calls must be paired. An empty block is refused.
QovResult QOV_CALL lock_string(IQovValues*, const QovValue* value, const char** text)
{
    *text = nullptr;
    if (value->type != kString)
        return QOV_E_NOT_A_STRING;
    MemHandle block = block_of(value);
    void* p = block && mem_size(block) ? mem_lock(block) : nullptr;
    if (!p)
        return QOV_E_NOT_A_STRING;
    *text = static_cast<const char*>(p);
    return QOV_OK;
}

QovResult QOV_CALL unlock_string(IQovValues*, const QovValue* value)
{
    // Uses the same checks as lock_string, so only a value that could have been locked is
    // unlocked.
    if (value->type != kString || !block_of(value) || !mem_size(block_of(value)))
        return QOV_E_NOT_A_STRING;
    mem_unlock(block_of(value));
    return QOV_OK;
}

QovResult QOV_CALL value_to_point(IQovValues*, const QovValue* value, QovPoint* out)
{
    *out = {};
    ScriptValue v;
    int32_t x, y;
    // list_point_get returns nonzero on failure; every failure leaves out zeroed.
    if (value->type != kPoint || !object_named(value, v) || list_point_get(v, &x, &y))
        return QOV_E_NOT_A_POINT;
    *out = { y, x };
    return QOV_OK;
}

QovResult QOV_CALL value_to_rect(IQovValues*, const QovValue* value, QovRect* out)
{
    *out = {};
    ScriptValue v;
    int32_t left, top, right, bottom;
    if (value->type != kRect || !object_named(value, v)
        || list_rect_get(v, &left, &top, &right, &bottom))
        return QOV_E_NOT_A_RECT;
    *out = { top, left, bottom, right };
    return QOV_OK;
}

QovResult QOV_CALL integer_to_value(IQovValues*, int32_t x, QovValue* out)
{
    return qov_value_set_integer(x, out);
}

QovResult QOV_CALL symbol_to_value(IQovValues*, uint32_t symbol, QovValue* out)
{
    *out = { kSymbol, int32_t(symbol) };
    return QOV_OK;
}

QovResult QOV_CALL float_to_value(IQovValues*, double x, QovValue* out)
{
    int32_t block = new_double(x);
    if (!block)
        return QOV_E_OUT_OF_MEMORY;
    *out = { kFloat, block };
    return QOV_OK;
}

QovResult QOV_CALL string_to_value(IQovValues*, const char* text, QovValue* out)
{
    if (!text)
        return QOV_E_INVALID_ARGUMENT;
    int32_t block = new_text(text, std::strlen(text));
    if (!block)
        return QOV_E_OUT_OF_MEMORY;
    *out = { kString, block };
    return QOV_OK;
}

// The numbered block is detached through the owner's own IQovHandleDetach and becomes the
// value's text; a number that holds no block gives the empty value, never a string naming
// no block.
QovResult QOV_CALL handle_to_string_value(IQovValues* self, int32_t handle, QovValue* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    void* found = nullptr;
    // The IQovValues object itself is queried for IQovHandleDetach; a failed query returns its
    // error and leaves out untouched.
    if (QovResult r = qov_any_query_interface(
            reinterpret_cast<IQovUnknown*>(self), &QOV_IID_HANDLE_DETACH, &found))
        return r;
    auto* detach = static_cast<IQovHandleDetach*>(found);
    uint32_t block = detach->vtbl->DetachHandle(detach, handle);
    // Released at once; only the detached block id is kept.
    detach->vtbl->Release(detach);
    *out = block ? QovValue { kString, int32_t(block) } : QovValue { kNoValue, 0 };
    return QOV_OK;
}

QovResult QOV_CALL point_to_value(IQovValues*, const QovPoint* point, QovValue* out)
{
    ScriptValue v;
    if (!list_new(kValPoint, 0, v))
        return QOV_E_OUT_OF_MEMORY;
    (void)list_point_set(v, point->h, point->v); // a new point list: cannot fail
    // With consume the new list's only reference passes into out.
    return qov_value_from_runtime(v, out, 1);
}

QovResult QOV_CALL rect_to_value(IQovValues*, const QovRect* rect, QovValue* out)
{
    ScriptValue v;
    if (!list_new(kValRect, 0, v))
        return QOV_E_OUT_OF_MEMORY;
    (void)list_rect_set(v, rect->left, rect->top, rect->right, rect->bottom); // a new rect list
    return qov_value_from_runtime(v, out, 1);
}

// Entries must follow IQovValuesVtbl's slot order; every service function goes through
// qov_guarded.
const IQovValuesVtbl kValuesVtbl = {
    qov_slot_query<IQovValues>,
    qov_slot_add_ref<IQovValues>,
    qov_slot_release<IQovValues>,
    qov_guarded<string_to_symbol>,
    qov_guarded<symbol_to_string>,
    qov_guarded<get_value_type>,
    qov_guarded<copy_value>,
    qov_guarded<release_value>,
    qov_guarded<value_to_integer>,
    qov_guarded<value_to_symbol>,
    qov_guarded<value_to_float>,
    qov_guarded<string_length>,
    qov_guarded<value_to_string>,
    qov_guarded<lock_string>,
    qov_guarded<unlock_string>,
    qov_guarded<value_to_point>,
    qov_guarded<value_to_rect>,
    qov_guarded<integer_to_value>,
    qov_guarded<symbol_to_value>,
    qov_guarded<float_to_value>,
    qov_guarded<string_to_value>,
    qov_guarded<handle_to_string_value>,
    qov_guarded<point_to_value>,
    qov_guarded<rect_to_value>,
};

// ---- IQovValueConvert

QovResult QOV_CALL convert_value(
    IQovValueConvert*, const QovValue* value, int32_t type, QovValue* out)
{
    // Only integer, string and float targets are offered; any other type code is refused.
    int target = type == QOV_TYPE_INTEGER ? kValInteger
        : type == QOV_TYPE_STRING         ? kValString
        : type == QOV_TYPE_FLOAT          ? kValReal
                                          : -1;
    if (target < 0)
        return QOV_E_INVALID_ARGUMENT;
    // A copy is converted without consume, so the caller's value never changes.
    QovValue source = *value;
    ScriptValue v;
    QovResult r = qov_value_to_runtime(&source, v, 0);
    if (r != QOV_OK)
        return r;
    // Converts v's own copy in place toward the requested runtime type.
    val_convert(v, target);
    // Consuming moves v's content into out; the val_free after it then frees only what a failed
    // conversion left in v.
    r = qov_value_from_runtime(v, out, 1);
    val_free(v);
    return r;
}

const IQovValueConvertVtbl kConvertVtbl = {
    qov_slot_query<IQovValueConvert>,
    qov_slot_add_ref<IQovValueConvert>,
    qov_slot_release<IQovValueConvert>,
    qov_guarded<convert_value>,
};

} // namespace

const QovBuiltinInterface* qov_values_interface()
{
    // Static, so every caller gets the same table part; only the vtable is set.
    static const QovBuiltinInterface part { &kValuesVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_value_convert_interface()
{
    static const QovBuiltinInterface part { &kConvertVtbl, nullptr, nullptr };
    return &part;
}
