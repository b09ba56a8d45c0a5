#include "runtime/engine/vars/var.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/invariant.h"
#include "platform/kernel/memory.h"
#include "runtime/base/errcode.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/calc_place.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/vars/fields.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var_internal.h"
#include "runtime/engine/vars/var_names.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/rec_store.h"

#include <algorithm>
#include <cstring>

VarState s_var;

bool var_store_open() { return s_var.open; }

uint32_t var_piece_root() { return uint32_t(piece_slot()) << 16; }

// --- value items ------------------------------------------------------------------------------

static void item_pack(uint8_t* item, uint32_t context, VariableId id, const ScriptValue& value)
{
    VarItemRecord record { context, id, {} };
    std::memcpy(record.value, value.bytes, sizeof record.value);
    (void)plat::write_fields(var_item_fields, record, item, kVarItemSize);
}

static bool item_before(const VarItem& x, const VarItem& y)
{
    uint32_t cx = plat::load_u32le(x.bytes + kVarItemAtContext);
    uint32_t cy = plat::load_u32le(y.bytes + kVarItemAtContext);
    if (cx != cy)
        return cx < cy;
    return plat::load_u16le(x.bytes + kVarItemAtId) < plat::load_u16le(y.bytes + kVarItemAtId);
}

void var_items_sort()
{
    std::stable_sort(s_var.items.begin(), s_var.items.end(), item_before);
    calc_places_moved();
}
void var_item_get(uint32_t n, uint8_t* out)
{
    INVARIANT(n >= 1 && n <= s_var.items.size());
    std::memcpy(out, s_var.items[n - 1].bytes, kVarItemSize);
}
void var_item_set(uint32_t n, const uint8_t* item)
{
    INVARIANT(n >= 1 && n <= s_var.items.size());
    std::memcpy(s_var.items[n - 1].bytes, item, kVarItemSize);
}

uint32_t var_item_find(uint32_t context, VariableId id, ScriptValue* out)
{
    if (!s_var.open)
        return 0;
    VarItem key {};
    ScriptValue empty;
    val_init(empty);
    item_pack(key.bytes, context, id, empty);
    auto at = std::lower_bound(s_var.items.begin(), s_var.items.end(), key, item_before);
    if (at == s_var.items.end() || item_before(key, *at))
        return 0;
    if (out)
        std::memcpy(out->bytes, at->bytes + kVarItemAtValue, sizeof out->bytes);
    return uint32_t(at - s_var.items.begin()) + 1;
}

bool var_item_put(uint32_t context, VariableId id, const ScriptValue& value)
{
    VarItem item;
    item_pack(item.bytes, context, id, value);
    if (uint32_t index = var_item_find(context, id, nullptr)) {
        var_item_set(index, item.bytes);
        return true;
    }
    if (!s_var.open)
        return false;
    auto at = std::upper_bound(s_var.items.begin(), s_var.items.end(), item, item_before);
    // The items stay sorted and unique: the find above found none with this key.
    INVARIANT(at == s_var.items.begin() || item_before(*std::prev(at), item));
    s_var.items.insert(at, item);
    calc_places_moved();
    return true;
}

void var_item_delete(uint32_t context, VariableId id)
{
    if (uint32_t index = var_item_find(context, id, nullptr)) {
        s_var.items.erase(s_var.items.begin() + (index - 1));
        calc_places_moved();
    }
}

uint32_t var_item_count() { return s_var.open ? uint32_t(s_var.items.size()) : 0; }

void var_for_each_item(VarItemVisit visit, void* user)
{
    for (uint32_t i = 1; i <= var_item_count(); ++i) {
        uint8_t item[kVarItemSize];
        var_item_get(i, item);
        VarItemRecord record;
        (void)plat::read_fields(var_item_fields, item, sizeof item, record);
        ScriptValue value;
        std::memcpy(value.bytes, record.value, sizeof value.bytes);
        if (!visit(record.context, record.id, value, user))
            return;
    }
}

// --- strings kept in the learner's records -----------------------------------------------------

// Makes value (freed first) name the learner's record of a text of length characters.
static void name_record(ScriptValue& value, uint16_t number, size_t length)
{
    val_free(value);
    value.bytes[1] = kValString;
    value.bytes[2] = kStoreLearner;
    plat::store_u32le(value.bytes + 4, uint32_t(length + 1));
    plat::store_u16le(value.bytes + 8, number);
}

int var_text_into_record(ScriptValue& value, const char* text, size_t length)
{
    uint16_t number = urec_new_id();
    if (number == 0) {
        val_free(value);
        return kErrVarNoRecord;
    }
    int error = urec_write(number, text, length + 1);
    if (error) {
        (void)urec_delete(number);
        val_free(value);
        return error;
    }
    name_record(value, number, length);
    return 0;
}

// A stored value's text that its record does not hold yet (null when the record holds it).
static const std::string* unsaved_text(uint16_t number)
{
    auto found = s_var.unsaved_texts.find(number);
    return found == s_var.unsaved_texts.end() ? nullptr : &found->second;
}

// The record's text from now on; the record itself is written at the next save.
static std::string& unsaved_slot(uint16_t number) { return s_var.unsaved_texts[number]; }

static void forget_unsaved(uint16_t number) { s_var.unsaved_texts.erase(number); }

int var_save_texts()
{
    auto& texts = s_var.unsaved_texts;
    for (auto at = texts.begin(); at != texts.end(); at = texts.erase(at))
        if (int error = urec_write(at->first, at->second.c_str(), at->second.size() + 1))
            return error; // what is not written yet stays for the next save
    return 0;
}

// As var_text_into_record, the record written at the next save.
static int text_into_new_record(ScriptValue& value, std::string&& text)
{
    uint16_t number = urec_new_id();
    if (number == 0) {
        val_free(value);
        return kErrVarNoRecord;
    }
    size_t length = text.size();
    unsaved_slot(number) = std::move(text);
    name_record(value, number, length);
    return 0;
}

int var_store_value_data(ScriptValue& value)
{
    if (val_type(value) != kValString)
        return 0;
    int storage = val_storage(value);
    if (storage == kStoreInline)
        return 0;
    // A record of the running piece stays where it is; one of a library would be read in the
    // wrong file after a resume, so it becomes a text of its own.
    if (storage == kStoreRecord && val_u16(value, 10) == uint16_t(piece_slot()))
        return 0;
    if (storage != kStoreHandle) {
        ScriptValue copy;
        if (val_copy(copy, value) != 0) {
            val_init(value);
            return kErrOutOfMemory;
        }
        value = copy; // storage 2, 3, 4 values own nothing: no leak
        if (val_type(value) != kValString || val_storage(value) == kStoreInline)
            return 0;
    }
    const char* text = var_lock_value_data(value);
    size_t length = std::strlen(text);
    std::string bytes(text, length);
    var_unlock_value_data(value);
    if (length + 1 <= size_t(kValInlineMax)) {
        val_free(value);
        val_set_string_n(value, bytes.data(), length);
        return 0;
    }
    return text_into_new_record(value, std::move(bytes));
}

void var_free_stored_value(ScriptValue& value)
{
    if (val_type(value) == kValString && val_storage(value) == kStoreLearner) {
        forget_unsaved(val_u16(value, 8));
        (void)urec_delete(val_u16(value, 8));
    } else if (val_is_object_type(val_type(value)))
        list_release(value);
    val_init(value);
}

const char* var_learner_string_lock(uint16_t number)
{
    if (const std::string* text = unsaved_text(number))
        return text->c_str();
    RecordId id = rec_make_id(kRecordsSlot, number);
    if (number == 0 || !rec_slot(kRecordsSlot))
        return nullptr;
    MemHandle block = rec_get(id);
    if (!block) {
        fg_clear_error();
        return nullptr;
    }
    const char* text = static_cast<const char*>(mem_lock(block));
    size_t size = std::min<size_t>(rec_size(id, kSizeUnpacked), mem_size(block));
    // A restored record that is not a text ending inside it reads empty.
    if (!text || !std::memchr(text, 0, size)) {
        mem_unlock(block);
        rec_release(id, kReleaseOne);
        return nullptr;
    }
    return text;
}

void var_learner_string_unlock(uint16_t number)
{
    if (unsaved_text(number))
        return;
    RecordId id = rec_make_id(kRecordsSlot, number);
    MemHandle block = rec_peek(id);
    if (!block)
        return;
    INVARIANT((plat::global_flags(block) & plat::GMEM_LOCKCOUNT)
        > 0); // pairs with var_learner_string_lock
    mem_unlock(block);
    rec_release(id, kReleaseOne);
}

// A copy of value that the store may keep: 0 or the error (stored empty).
static int storable_copy(const ScriptValue& value, ScriptValue& out)
{
    val_init(out);
    if (val_type(value) == kValString && val_storage(value) == kStoreRecord
        && val_u16(value, 10) == uint16_t(piece_slot())) {
        out = value;
        return 0;
    }
    if (val_copy(out, value) != 0)
        return kErrOutOfMemory;
    return var_store_value_data(out);
}

// --- contexts and library variables -----------------------------------------------------------

// 0 when the at icon names an icon that is not valid.
static uint32_t resolve_context(uint32_t context, uint32_t at)
{
    if (node_icon_number(at) != 0)
        return node_is_valid(at) ? at : 0;
    if (context)
        return context & 0xFFFF0000u;
    return var_piece_root();
}

static bool in_library(uint32_t context)
{
    int slot = int(node_icon_slot(context));
    return (slot != piece_slot() && node_file_is_library(slot))
        || (node_icon_number(context) && eval_in_library(context));
}

// A user variable used inside a library reaches the running piece's variable of its name, or a
// custom variable of that name (made with the library's initial value when missing).
static void map_library_ref(uint32_t* context, VariableId* id)
{
    if (var_id_class(*id) != kVarClassUser || !in_library(*context))
        return;
    char name[kVarNameLimit + 1];
    if (var_name(int(node_icon_slot(*context)), *id, name, sizeof name) == 0)
        return;
    uint32_t target
        = s_var.eval_context && node_icon_number(*context) ? s_var.eval_context : *context;
    if (node_icon_number(target) == 0)
        target = var_piece_root();
    if (target == *context)
        return;
    uint32_t root = target & 0xFFFF0000u;
    VariableId found = var_find_id(root, name);
    if (!found)
        found = var_find_custom(root, name);
    if (!found) {
        found = var_custom_create(root, name);
        if (found) {
            ScriptValue initial;
            var_initial_value(*context, *id, initial);
            (void)var_set_stored(root, found, initial);
            val_free(initial);
        }
    }
    if (found) {
        *context = root;
        *id = found;
    }
}

// --- reading and writing ----------------------------------------------------------------------

// The value of item n (1 up, from var_item_find): it stays where it is until an item is added,
// removed or reordered, which calc_places_moved() announces.
static ScriptValue& item_value(uint32_t n)
{
    INVARIANT(n >= 1 && n <= s_var.items.size());
    return *reinterpret_cast<ScriptValue*>(s_var.items[n - 1].bytes + kVarItemAtValue);
}

// The item's index, inserted with the initial value when a user variable has none yet.
static uint32_t find_or_create(uint32_t context, VariableId id)
{
    uint32_t index = var_item_find(context, id, nullptr);
    if (index || var_id_class(id) != kVarClassUser || !s_var.open)
        return index;
    ScriptValue initial;
    var_initial_value(context, id, initial);
    ScriptValue stored;
    if (storable_copy(initial, stored) != 0)
        val_init(stored);
    if (val_is_object_type(val_type(stored)))
        (void)list_add_var_holder(id, uint16_t(node_icon_number(context)), stored);
    val_free(initial);
    if (!var_item_put(context, id, stored)) {
        var_free_stored_value(stored);
        return 0;
    }
    return var_item_find(context, id, nullptr);
}

static int get_user(uint32_t context, VariableId id, ScriptValue& out)
{
    uint32_t index = find_or_create(context, id);
    if (!index)
        return 0;
    out = item_value(index);
    // A value never given reads as 0.
    if (val_type(out) == kValString && val_length(out) == 0)
        val_set_integer(0, out);
    return 1;
}

int var_get_stored(uint32_t context, VariableId id, ScriptValue& out)
{
    val_init(out);
    return var_item_find(context ? context : var_piece_root(), id, &out) ? 1 : 0;
}

int var_get(uint32_t context, VariableId id, uint32_t at, ScriptValue& out)
{
    val_init(out);
    int kind = var_id_class(id);
    if (kind == kVarClassSystem) {
        sysvar_read(context, id, at, out);
        return !(val_type(out) == kValString && val_length(out) <= 1);
    }
    uint32_t where = resolve_context(context, at);
    if (!where)
        return 0;
    map_library_ref(&where, &id);
    if (var_id_class(id) == kVarClassUser)
        get_user(where, id, out);
    else if (var_id_class(id) == kVarClassCustom)
        var_get_stored(where, id, out);
    return !(val_type(out) == kValString && val_length(out) <= 1);
}

// A long text given to a value that has a learner's record of its own: the record takes the
// new text at the next save; none is made and none deleted. False when value is no such text.
static bool replace_text(ScriptValue& held, const ScriptValue& value)
{
    if (val_type(held) != kValString || val_storage(held) != kStoreLearner
        || val_type(value) != kValString)
        return false;
    int storage = val_storage(value);
    uint16_t number = val_u16(held, 8);
    if (storage == kStoreInline || (storage == kStoreRecord && val_u16(value, 10) == piece_slot()))
        return false; // stored as they stand
    if (storage == kStoreLearner && val_u16(value, 8) == number)
        return true; // its own text
    const char* text = var_lock_value_data(value);
    size_t length = std::strlen(text);
    bool long_text = length + 1 > size_t(kValInlineMax);
    if (long_text)
        unsaved_slot(number).assign(text, length);
    var_unlock_value_data(value);
    if (long_text)
        name_record(held, number, length);
    return long_text;
}

// Replaces the value of item index by a storable copy of value and frees the old one, which
// old keeps (its bytes; a long text's record stays when it takes the new text): false when the
// copy failed (the item then holds the empty value).
static bool replace_at(uint32_t index, const ScriptValue& value, ScriptValue& old)
{
    old = item_value(index);
    if (replace_text(item_value(index), value))
        return true;
    ScriptValue stored;
    int error = storable_copy(value, stored);
    item_value(index) = stored;
    ScriptValue freed = old;
    var_free_stored_value(freed);
    return error == 0;
}

bool var_set_stored(uint32_t context, VariableId id, const ScriptValue& value)
{
    context = context ? context : var_piece_root();
    if (!s_var.open)
        return false;
    uint32_t index = var_item_find(context, id, nullptr);
    if (!index) {
        ScriptValue empty;
        val_init(empty);
        if (!var_item_put(context, id, empty))
            return false;
        index = var_item_find(context, id, nullptr);
    }
    ScriptValue old;
    return replace_at(index, value, old);
}

// After a store: triggers see the change, and a list knows which variable holds it.
static void after_store(uint32_t context, VariableId id, ScriptValue old, ScriptValue now)
{
    trig_mark_variable(context, id);
    uint16_t icon = uint16_t(node_icon_number(context));
    if (val_is_object_type(val_type(old)) && list_check_value(old))
        (void)list_drop_var_holder(id, icon, old);
    if (val_is_object_type(val_type(now)))
        (void)list_add_var_holder(id, icon, now);
}

static bool set_system(uint32_t context, VariableId id, uint32_t at, const ScriptValue& given)
{
    ScriptValue copy;
    if (val_copy(copy, given) != 0)
        return false;
    bool stored = sysvar_assign(context, id, at, copy);
    val_free(copy);
    if (stored)
        trig_mark_variable(resolve_context(context, 0), id);
    return stored;
}

bool var_set(uint32_t context, VariableId id, uint32_t at, const ScriptValue* value)
{
    ScriptValue empty;
    val_init(empty);
    const ScriptValue& given = value ? *value : empty;
    if (var_id_class(id) == kVarClassSystem)
        return set_system(context, id, at, given);
    uint32_t where = resolve_context(context, at);
    if (!where || !s_var.open)
        return false;
    map_library_ref(&where, &id);
    int kind = var_id_class(id);
    if (kind != kVarClassUser && kind != kVarClassCustom)
        return false;
    // A user variable's item made here held no value before: the change is from empty.
    uint32_t index = var_item_find(where, id, nullptr);
    bool made = !index && kind == kVarClassUser;
    if (made)
        index = find_or_create(where, id);
    ScriptValue old;
    if (!index || !replace_at(index, given, old))
        return false;
    if (made)
        val_init(old);
    after_store(where, id, old, item_value(index));
    return true;
}

int var_place(uint32_t context, VariableId id, uint32_t at, CalcPlace& out)
{
    int kind = var_id_class(id);
    bool system = kind == kVarClassSystem;
    if ((kind != kVarClassUser && kind != kVarClassCustom && !system) || node_icon_number(at) != 0)
        return 0;
    uint32_t where = resolve_context(context, at);
    if (!where || !s_var.open || in_library(where))
        return 0; // a library's variable is found by name at each use
    // A stored system variable is read in place where the store holds it, never made here,
    // and always assigned through its writer.
    uint32_t index = system ? var_item_find(where, id, nullptr) : find_or_create(where, id);
    if (!index)
        return 0;
    out.value = &item_value(index);
    // Custom variables have no trigger bits: storing one is never announced.
    out.writable = !system && (kind == kVarClassCustom || !trig_watches_variable(id));
    return 1;
}

bool var_set_text(uint32_t context, VariableId id, uint32_t at, const char* text)
{
    ScriptValue value;
    val_init(value);
    val_set_string(value, text ? text : "");
    bool stored = var_set(context, id, at, &value);
    val_free(value);
    return stored;
}

bool var_set_int(uint32_t context, VariableId id, uint32_t at, int32_t number)
{
    ScriptValue value;
    val_set_integer(number, value);
    return var_set(context, id, at, &value);
}

bool var_reset_system(VariableId id)
{
    if (!sysvar_reset_stored(id))
        return false;
    trig_mark_variable(var_piece_root(), id);
    return true;
}

bool var_reset_to_initial(uint32_t context, VariableId id, uint32_t at)
{
    // Every system variable's initial value is the integer 0 (Resume's the piece's option):
    // assigned, it would store the text "0" in UserName or SearchPath. Each has a reset of its own.
    if (var_id_class(id) == kVarClassSystem)
        return var_reset_system(id);
    uint32_t where = resolve_context(context, at);
    if (!where)
        return false;
    ScriptValue initial;
    var_initial_value(where, id, initial);
    bool stored = var_set(context, id, at, &initial);
    val_free(initial);
    return stored;
}

uint32_t var_get_eval_context() { return s_var.eval_context; }
void var_set_eval_context(uint32_t icon) { s_var.eval_context = icon; }

VariableId var_map_to_file(int file_slot, VariableId id, int target_slot)
{
    if (var_id_class(id) != kVarClassUser)
        return id;
    char name[kVarNameLimit + 1];
    if (var_name(file_slot, id, name, sizeof name) == 0)
        return 0;
    return var_find_id(uint32_t(target_slot) << 16, name);
}
