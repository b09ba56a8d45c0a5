/*
 * Serves the three list tables that plug-ins call. Each operation borrows the runtime list out of
 * the plug-in's value with HeldList and converts keys and elements with Element without taking
 * them from the plug-in. It then runs one list_table operation and lets the destructors give the
 * list back and free the converted copies on whatever path returns. Results leaving the runtime go
 * out through hand_out and belong to the plug-in afterwards. The error codes of the list
 * operations become QOV results through list_result.
 */
#include "runtime/plugins/host/lists.h"

#include "runtime/calc/values/list_table.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/values.h"

namespace {

// Type tags of a plug-in value holding a linear list or a property list; any other tag is refused
// before conversion is tried.
enum : int32_t { kQovList = 7, kQovPropList = 8 };

// Maps a list_table error to a QOV result: 0 is success, a bad list is an invalid argument, and
// every other code is reported as an out-of-memory failure.
QovResult list_result(int error)
{
    return error == 0             ? QOV_OK
        : error == kValErrBadList ? QOV_E_INVALID_ARGUMENT
                                  : QOV_E_OUT_OF_MEMORY;
}

// The list of a plug-in's value while an operation runs; given back when it goes.
class HeldList {
public:
    // The list is taken out of the value with flag 1, and value_ is set only when that succeeds,
    // so a failed conversion gives nothing back in the destructor.
    explicit HeldList(QovValue* value)
    {
        if (!value || (value->type != kQovList && value->type != kQovPropList)) {
            result_ = QOV_E_INVALID_ARGUMENT;
            return;
        }
        result_ = qov_value_to_runtime(value, list_, 1);
        if (result_ == QOV_OK)
            value_ = value;
    }
    ~HeldList()
    {
        // When putting the list back into the plug-in's value fails, the runtime list is freed
        // here so it does not leak.
        if (value_ && qov_value_from_runtime(list_, value_, 1) != QOV_OK)
            val_free(list_);
    }
    HeldList(const HeldList&) = delete;
    HeldList& operator=(const HeldList&) = delete;

    QovResult result() const { return result_; }
    const ScriptValue& list() const { return list_; }

private:
    QovValue* value_ = nullptr;
    ScriptValue list_ {};
    QovResult result_ = QOV_OK;
};

// A plug-in's key or element, converted without consuming it, released when it goes.
class Element {
public:
    explicit Element(const QovValue* value)
    {
        if (!value) {
            result_ = QOV_E_INVALID_ARGUMENT;
            return;
        }
        // Converts a shallow copy with flag 0, so the plug-in's own value is left as it was;
        // value_ starts empty, so the destructor's free is harmless when conversion failed.
        QovValue copy = *value;
        result_ = qov_value_to_runtime(&copy, value_, 0);
    }
    ~Element() { val_free(value_); }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    QovResult result() const { return result_; }
    const ScriptValue& value() const { return value_; }

private:
    ScriptValue value_ {};
    QovResult result_ = QOV_OK;
};

// Hands a runtime value out to the plug-in, consuming it.
QovResult hand_out(ScriptValue& value, QovValue* out)
{
    // On failure the runtime value is freed here, so callers need no cleanup after hand_out
    // whatever it answers.
    QovResult r = qov_value_from_runtime(value, out, 1);
    if (r != QOV_OK)
        val_free(value);
    return r;
}

// Creates an empty list of kind kValLinearList or kValPropList and hands it to the plug-in, which
// then owns it.
QovResult new_list(int kind, QovValue* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    ScriptValue list;
    if (!list_new(kind, 0, list))
        return QOV_E_OUT_OF_MEMORY;
    return hand_out(list, out);
}

int32_t count(QovValue* value)
{
    // Answers 0 for a null or non-list value and for a failed conversion, so those cannot be told
    // apart from an empty list.
    if (!value || (value->type != kQovList && value->type != kQovPropList))
        return 0;
    HeldList held(value);
    return held.result() == QOV_OK ? list_count(held.list()) : 0;
}

QovResult get_at(QovValue* value, int32_t n, QovValue* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    ScriptValue element;
    if (int error = list_get_at(held.list(), n, element)) {
        // The element is freed on error too, in case the operation left something in it.
        val_free(element);
        return list_result(error);
    }
    return hand_out(element, out);
}

QovResult set_at(QovValue* value, int32_t n, const QovValue* x)
{
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element element(x);
    if (element.result() != QOV_OK)
        return element.result();
    return list_result(list_set_at(held.list(), n, element.value()));
}

QovResult append(QovValue* value, const QovValue* x)
{
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element element(x);
    if (element.result() != QOV_OK)
        return element.result();
    return list_result(list_append(held.list(), element.value()));
}

// A change of a pair by key: any failure of the list operation is a memory failure.
template <int (*Operation)(const ScriptValue&, const ScriptValue&, const ScriptValue&)>
QovResult by_key(QovValue* value, const QovValue* key, const QovValue* x)
{
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element k(key);
    if (k.result() != QOV_OK)
        return k.result();
    Element element(x);
    if (element.result() != QOV_OK)
        return element.result();
    // Unlike the index operations, which go through list_result, any nonzero code here, a bad list
    // included, becomes QOV_E_OUT_OF_MEMORY.
    return Operation(held.list(), k.value(), element.value()) ? QOV_E_OUT_OF_MEMORY : QOV_OK;
}

// These wrappers give list_prop_add and list_prop_set the exact signature that by_key's template
// parameter takes.
int prop_add(const ScriptValue& list, const ScriptValue& key, const ScriptValue& x)
{
    return list_prop_add(list, key, x);
}
int prop_set(const ScriptValue& list, const ScriptValue& key, const ScriptValue& x)
{
    return list_prop_set(list, key, x);
}

QovResult get_prop(QovValue* value, const QovValue* key, QovValue* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element k(key);
    if (k.result() != QOV_OK)
        return k.result();
    ScriptValue element;
    if (int error = list_prop_get(held.list(), k.value(), element)) {
        val_free(element);
        return list_result(error);
    }
    return hand_out(element, out);
}

QovResult key_at(const ScriptValue& list, int32_t n, QovValue* out)
{
    ScriptValue key;
    // Shared by get_prop_key_at and prop_get_at; the key goes out through hand_out, which frees it
    // when handing it out fails.
    if (int error = list_prop_key_at(list, n, key)) {
        val_free(key);
        return list_result(error);
    }
    return hand_out(key, out);
}

QovResult get_prop_key_at(QovValue* value, int32_t n, QovValue* out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    HeldList held(value);
    return held.result() != QOV_OK ? held.result() : key_at(held.list(), n, out);
}

// The 1-based index of the first element (or key) equal to x; 0 and an error when none.
QovResult find(QovValue* value, const QovValue* x, int search_values, int32_t* index)
{
    if (!index)
        return QOV_E_INVALID_ARGUMENT;
    *index = 0;
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element element(x);
    if (element.result() != QOV_OK)
        return element.result();
    *index = list_find_value(held.list(), element.value(), search_values);
    // A value that is not found answers QOV_E_INVALID_ARGUMENT with *index at 0; *index is zeroed
    // before any check, so every early return also leaves 0.
    return *index ? QOV_OK : QOV_E_INVALID_ARGUMENT;
}

QovResult insert_at(QovValue* value, int32_t n, const QovValue* x)
{
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element element(x);
    if (element.result() != QOV_OK)
        return element.result();
    return list_result(list_insert_at(held.list(), n, element.value()));
}

QovResult delete_at(QovValue* value, int32_t n)
{
    HeldList held(value);
    return held.result() != QOV_OK ? held.result() : list_result(list_delete_at(held.list(), n));
}

// Pair n: the key is handed out first; when the value cannot be had the key is taken back.
// Both outputs are empty after a failure.
QovResult prop_get_at(QovValue* value, int32_t n, QovValue* key, QovValue* out)
{
    if (!key || !out)
        return QOV_E_INVALID_ARGUMENT;
    // Both outputs are cleared before anything can fail, so the early returns leave them empty as
    // well.
    qov_value_clear(key);
    qov_value_clear(out);
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    // When the key cannot be had, nothing has been handed out yet, so this return needs no
    // cleanup.
    if (QovResult r = key_at(held.list(), n, key))
        return r;
    ScriptValue element;
    int error = list_prop_value_at(held.list(), n, element);
    // hand_out frees the element itself when it fails, so only a failed list_prop_value_at needs
    // the val_free below.
    QovResult r = error ? list_result(error) : hand_out(element, out);
    if (error)
        val_free(element);
    if (r != QOV_OK) {
        (void)qov_value_release(key);
        qov_value_clear(key);
        qov_value_clear(out);
    }
    return r;
}

// Works like by_key, except that the operation also takes the pair's index and its errors go
// through list_result.
template <int (*Operation)(const ScriptValue&, int, const ScriptValue&, const ScriptValue&)>
QovResult pair_at(QovValue* value, int32_t n, const QovValue* key, const QovValue* x)
{
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element k(key);
    if (k.result() != QOV_OK)
        return k.result();
    Element element(x);
    if (element.result() != QOV_OK)
        return element.result();
    return list_result(Operation(held.list(), n, k.value(), element.value()));
}

// These wrappers give the two pair operations the signature that pair_at's template parameter
// takes.
int prop_set_at(const ScriptValue& list, int n, const ScriptValue& key, const ScriptValue& x)
{
    return list_prop_set_at(list, n, key, x);
}
int prop_insert_at(const ScriptValue& list, int n, const ScriptValue& key, const ScriptValue& x)
{
    return list_prop_insert_at(list, n, key, x);
}

QovResult delete_prop(QovValue* value, const QovValue* key)
{
    HeldList held(value);
    if (held.result() != QOV_OK)
        return held.result();
    Element k(key);
    if (k.result() != QOV_OK)
        return k.result();
    // With search_values 0 the key is looked for rather than a value; the 1-based index found is
    // then deleted, and a missing key answers QOV_E_INVALID_ARGUMENT.
    int index = list_find_value(held.list(), k.value(), 0);
    if (!index)
        return QOV_E_INVALID_ARGUMENT;
    return list_result(list_delete_at(held.list(), index));
}

// ---- the three tables

template <typename Self> QovResult QOV_CALL s_new_list(Self*, QovValue* out)
{
    return new_list(kValLinearList, out);
}
template <typename Self> QovResult QOV_CALL s_new_prop_list(Self*, QovValue* out)
{
    return new_list(kValPropList, out);
}
// Self is only the interface type, so one template serves the same operation in each table; the
// interface pointer itself is ignored.
template <typename Self> int32_t QOV_CALL s_count(Self*, QovValue* list) { return count(list); }
template <typename Self>
QovResult QOV_CALL s_get_at(Self*, QovValue* list, int32_t n, QovValue* out)
{
    return get_at(list, n, out);
}
template <typename Self>
QovResult QOV_CALL s_set_at(Self*, QovValue* list, int32_t n, const QovValue* x)
{
    return set_at(list, n, x);
}
template <typename Self> QovResult QOV_CALL s_append(Self*, QovValue* list, const QovValue* x)
{
    return append(list, x);
}
template <typename Self>
QovResult QOV_CALL s_add_prop(Self*, QovValue* list, const QovValue* key, const QovValue* x)
{
    return by_key<prop_add>(list, key, x);
}
template <typename Self>
QovResult QOV_CALL s_set_prop(Self*, QovValue* list, const QovValue* key, const QovValue* x)
{
    return by_key<prop_set>(list, key, x);
}
template <typename Self>
QovResult QOV_CALL s_get_prop(Self*, QovValue* list, const QovValue* key, QovValue* out)
{
    return get_prop(list, key, out);
}
template <typename Self>
QovResult QOV_CALL s_find(Self*, QovValue* list, const QovValue* x, int32_t* index)
{
    return find(list, x, 1, index);
}
template <typename Self>
QovResult QOV_CALL s_insert_at(Self*, QovValue* list, int32_t n, const QovValue* x)
{
    return insert_at(list, n, x);
}
template <typename Self> QovResult QOV_CALL s_delete_at(Self*, QovValue* list, int32_t n)
{
    return delete_at(list, n);
}

QovResult QOV_CALL old_key_at(IQovListsOld*, QovValue* list, int32_t n, QovValue* key)
{
    return get_prop_key_at(list, n, key);
}
QovResult QOV_CALL prop_get_at_slot(
    IQovPropList*, QovValue* list, int32_t n, QovValue* key, QovValue* out)
{
    return prop_get_at(list, n, key, out);
}
QovResult QOV_CALL prop_set_at_slot(
    IQovPropList*, QovValue* list, int32_t n, const QovValue* key, const QovValue* x)
{
    return pair_at<prop_set_at>(list, n, key, x);
}
QovResult QOV_CALL prop_insert_at_slot(
    IQovPropList*, QovValue* list, int32_t n, const QovValue* key, const QovValue* x)
{
    return pair_at<prop_insert_at>(list, n, key, x);
}
QovResult QOV_CALL delete_prop_slot(IQovPropList*, QovValue* list, const QovValue* key)
{
    return delete_prop(list, key);
}

// The entries follow the field order of IQovListsOldVtbl, where append comes before count, unlike
// the newer tables. Every operation runs inside qov_guarded, and count, which answers a number
// rather than a result, runs inside qov_guarded_value.
const IQovListsOldVtbl kListsOldVtbl = {
    qov_slot_query<IQovListsOld>,
    qov_slot_add_ref<IQovListsOld>,
    qov_slot_release<IQovListsOld>,
    qov_guarded<s_new_list<IQovListsOld>>,
    qov_guarded<s_append<IQovListsOld>>,
    qov_guarded_value<s_count<IQovListsOld>>,
    qov_guarded<s_get_at<IQovListsOld>>,
    qov_guarded<s_set_at<IQovListsOld>>,
    qov_guarded<s_new_prop_list<IQovListsOld>>,
    qov_guarded<s_add_prop<IQovListsOld>>,
    qov_guarded<s_get_prop<IQovListsOld>>,
    qov_guarded<s_set_prop<IQovListsOld>>,
    qov_guarded<old_key_at>,
};

// IQovList adds find over values and insert and delete by index, and has no property operations.
const IQovListVtbl kListVtbl = {
    qov_slot_query<IQovList>,
    qov_slot_add_ref<IQovList>,
    qov_slot_release<IQovList>,
    qov_guarded<s_new_list<IQovList>>,
    qov_guarded_value<s_count<IQovList>>,
    qov_guarded<s_get_at<IQovList>>,
    qov_guarded<s_set_at<IQovList>>,
    qov_guarded<s_append<IQovList>>,
    qov_guarded<s_find<IQovList>>,
    qov_guarded<s_insert_at<IQovList>>,
    qov_guarded<s_delete_at<IQovList>>,
};

// IQovPropList works by pair index as well as by key; its find searches values, while
// delete_prop_slot searches keys.
const IQovPropListVtbl kPropListVtbl = {
    qov_slot_query<IQovPropList>,
    qov_slot_add_ref<IQovPropList>,
    qov_slot_release<IQovPropList>,
    qov_guarded<s_new_prop_list<IQovPropList>>,
    qov_guarded_value<s_count<IQovPropList>>,
    qov_guarded<prop_get_at_slot>,
    qov_guarded<prop_set_at_slot>,
    qov_guarded<s_add_prop<IQovPropList>>,
    qov_guarded<s_get_prop<IQovPropList>>,
    qov_guarded<s_set_prop<IQovPropList>>,
    qov_guarded<s_find<IQovPropList>>,
    qov_guarded<prop_insert_at_slot>,
    qov_guarded<s_delete_at<IQovPropList>>,
    qov_guarded<delete_prop_slot>,
};

} // namespace

// Each interface is one static part naming its table, with its other two fields left empty.
const QovBuiltinInterface* qov_lists_old_interface()
{
    static const QovBuiltinInterface part { &kListsOldVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_list_interface()
{
    static const QovBuiltinInterface part { &kListVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_prop_list_interface()
{
    static const QovBuiltinInterface part { &kPropListVtbl, nullptr, nullptr };
    return &part;
}
