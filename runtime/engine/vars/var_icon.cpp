// Custom variables, the per-icon values, tracking texts and the ArrayGet/ArraySet array: the
// parts of the variable store kept in its tag lists.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/base/taglist.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/vars/fields.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/var_internal.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The slots of the system-function table that var_bind_functions fills with array_get and
// array_set.
constexpr int kArrayGetIndex = 58;
constexpr int kArraySetIndex = 59;

// Search state carried through urec_for_each_field: found stays 0 until a field matches, and a
// nonzero context also demands that the context holds a value item for that id.
struct CustomMatch {
    const char* name;
    uint32_t context; // 0: any
    VariableId found = 0;
};

} // namespace

// --- custom variables -------------------------------------------------------------------------

static int match_custom(uint16_t tag, uint8_t* data, uint32_t size, void* user, int*)
{
    // Each custom-name field, tagged by the variable id, is a 4-byte little-endian reference count
    // followed by a NUL-terminated name; a field under 5 bytes or with no terminator is skipped.
    // Returning 1 keeps the walk going and 0 stops it at the first match.
    auto* match = static_cast<CustomMatch*>(user);
    if (size < 5 || !std::memchr(data + 4, 0, size - 4))
        return 1;
    if (plat::lstrcmpi(reinterpret_cast<const char*>(data + 4), match->name) != 0)
        return 1;
    // A name known to the store but with no item in the asked context is passed over.
    if (match->context && !var_item_find(match->context, tag, nullptr))
        return 1;
    match->found = tag;
    return 0;
}

// Returns 0 when the store is closed, the name is null or no field matches.
static VariableId find_custom_entry(const char* name, uint32_t context)
{
    CustomMatch match { name, context };
    if (s_var.open && name)
        urec_for_each_field(var_record(kVarStCustomNames), match_custom, &match);
    return match.found;
}

// Adds delta to the count in the field's first four bytes and rewrites the field at the size read,
// so the name is kept. A count below 1 deletes the field: count 1 with delta -1 gives 0, and the
// name goes. Returns 0 when the field is missing or a put fails.
static int change_reference(VariableId id, int delta)
{
    uint8_t entry[4 + kVarCustomNameMax + 1] = {};
    uint16_t record = var_record(kVarStCustomNames);
    // The buffer fits the longest entry var_custom_create writes: 4 count bytes, 40 name bytes,
    // the terminator.
    uint32_t size = urec_get_field(record, id, entry, sizeof entry);
    if (size < 5)
        return 0;
    int32_t count = int32_t(plat::load_u32le(entry)) + delta;
    if (count < 1)
        return urec_put_field(record, id, nullptr, 0) == 0;
    plat::store_u32le(entry, uint32_t(count));
    return urec_put_field(record, id, entry, size) == 0;
}

VariableId var_custom_create(uint32_t context, const char* name)
{
    if (!s_var.open || !name || !name[0])
        return 0;
    // Context 0 stands for the running piece's root.
    context = context ? context : var_piece_root();
    // The name is looked up in every context, so one name keeps one id and a second create only
    // raises its count: creating "Score" twice leaves a count of 2.
    VariableId id = find_custom_entry(name, 0);
    if (id) {
        if (!change_reference(id, 1))
            return 0;
    } else {
        // Past the last custom id there is no class for a new one.
        if (s_var.next_custom > kVarLastCustom)
            return 0;
        // Ids are handed out upward and next_custom is never lowered here, so a released id is not
        // given out again by this code.
        id = s_var.next_custom;
        INVARIANT(var_id_class(id) == kVarClassCustom); // next_custom starts past the system ids
        uint8_t entry[4 + kVarCustomNameMax + 1] = {};
        // Names past 40 characters are cut to 40; the zeroed buffer supplies the terminator at
        // entry[4 + length].
        size_t length = std::min<size_t>(std::strlen(name), kVarCustomNameMax);
        plat::store_u32le(entry, 1);
        std::memcpy(entry + 4, name, length);
        if (urec_put_field(var_record(kVarStCustomNames), id, entry, uint32_t(4 + length + 1)) != 0)
            return 0;
        s_var.next_custom++;
    }
    // An old value of this context is freed and replaced by an empty one, so creating again resets
    // the variable.
    ScriptValue old, empty;
    val_init(empty);
    if (var_item_find(context, id, &old))
        var_free_stored_value(old);
    // When the item cannot be stored, the reference just taken is given back.
    if (!var_item_put(context, id, empty)) {
        change_reference(id, -1);
        return 0;
    }
    return id;
}

void var_custom_release(uint32_t context, VariableId id)
{
    if (!s_var.open || var_id_class(id) != kVarClassCustom)
        return;
    context = context ? context : var_piece_root();
    // The reference drops even when the context holds no item for the id.
    change_reference(id, -1);
    ScriptValue old;
    if (var_item_find(context, id, &old)) {
        var_free_stored_value(old);
        var_item_delete(context, id);
    }
}

VariableId var_find_custom(uint32_t context, const char* name)
{
    return find_custom_entry(name, context ? context : var_piece_root());
}

bool var_custom_name(VariableId id, char* out, size_t size)
{
    if (!out || size == 0)
        return false;
    out[0] = '\0';
    uint8_t entry[4 + kVarCustomNameMax + 1] = {};
    uint32_t got
        = s_var.open ? urec_get_field(var_record(kVarStCustomNames), id, entry, sizeof entry) : 0;
    if (got < 5)
        return false;
    // The name is bounded by the bytes read, then cut to size - 1 so out is always terminated:
    // size 4 with "Score" gives "Sco".
    size_t length = strnlen(reinterpret_cast<const char*>(entry + 4), got - 4);
    length = std::min(length, size - 1);
    std::memcpy(out, entry + 4, length);
    out[length] = '\0';
    return true;
}

// --- per-icon values --------------------------------------------------------------------------

static int get_value_field(VarStateOffset list, uint16_t tag, ScriptValue& out)
{
    // out is emptied first, so a miss leaves an empty value.
    val_init(out);
    if (!s_var.open || tag == 0)
        return 0;
    // A value is kept as its raw 16 bytes; only a full 16-byte field counts as found.
    return urec_get_field(var_record(list), tag, out.bytes, 16) == 16;
}

// The old stored value is freed, a storable copy of the new one kept.
static bool set_value_field(VarStateOffset list, uint16_t tag, const ScriptValue& value)
{
    // The icon number is cut to 16 bits by the callers, and tag 0 is refused.
    if (!s_var.open || tag == 0)
        return false;
    ScriptValue old;
    if (get_value_field(list, tag, old))
        var_free_stored_value(old);
    ScriptValue stored;
    // When the copy fails, the empty value is stored instead.
    if (val_copy(stored, value) != 0)
        val_init(stored);
    // On 8 or 5003 the value comes back freed and empty and is still put, so the old value is gone
    // and false is returned even if the put worked.
    int error = var_store_value_data(stored);
    int put = urec_put_field(var_record(list), tag, stored.bytes, 16);
    // When the put fails, what the copy owns is freed, since no field holds it.
    if (put != 0)
        var_free_stored_value(stored);
    return error == 0 && put == 0;
}

int var_get_event_matched(uint32_t icon, ScriptValue& out)
{
    return get_value_field(kVarStMatchedEvents, uint16_t(icon), out);
}
bool var_set_event_matched(uint32_t icon, const ScriptValue& v)
{
    return set_value_field(kVarStMatchedEvents, uint16_t(icon), v);
}
int var_get_icon_preroll(uint32_t icon, ScriptValue& out)
{
    return get_value_field(kVarStPreroll, uint16_t(icon), out);
}
bool var_set_icon_preroll(uint32_t icon, const ScriptValue& v)
{
    return set_value_field(kVarStPreroll, uint16_t(icon), v);
}

static const char* lock_text_field(VarStateOffset list, uint16_t tag)
{
    if (!s_var.open || tag == 0)
        return nullptr;
    uint16_t record = var_record(list);
    uint32_t size = 0;
    uint8_t* data = urec_lock_field(record, tag, &size);
    if (!data)
        return nullptr;
    if (!std::memchr(data, 0, size)) { // a restored text without its end reads as none
        fg_unlock_field(rec_make_id(kVarRecordsSlot, record), tag, 0, data);
        return nullptr;
    }
    // Every lock is recorded; unlock searches from the newest, so repeated locks of one field are
    // released newest first.
    s_var.locked_texts.push_back({ record, tag, data });
    return reinterpret_cast<const char*>(data);
}

static void unlock_text_field(VarStateOffset list, uint16_t tag)
{
    uint16_t record = var_record(list);
    auto at = std::find_if(s_var.locked_texts.rbegin(), s_var.locked_texts.rend(),
        [&](const VarState::HeldText& held) { return held.record == record && held.tag == tag; });
    if (at == s_var.locked_texts.rend())
        return;
    uint8_t* data = at->data;
    // std::next(at).base() is the forward iterator to the same element the reverse iterator names.
    s_var.locked_texts.erase(std::next(at).base());
    fg_unlock_field(rec_make_id(kVarRecordsSlot, record), tag, 0, data);
}

const char* var_lock_icon_text(uint32_t icon)
{
    return lock_text_field(kVarStEntryTexts, uint16_t(icon));
}
void var_unlock_icon_text(uint32_t icon) { unlock_text_field(kVarStEntryTexts, uint16_t(icon)); }
const char* var_lock_icon_track_text(uint32_t icon)
{
    return lock_text_field(kVarStTracking, uint16_t(icon));
}
void var_unlock_icon_track_text(uint32_t icon)
{
    unlock_text_field(kVarStTracking, uint16_t(icon));
}

[[nodiscard]] static bool put_text_field(VarStateOffset list, uint16_t tag, const std::string& text)
{
    // The text and its NUL must fit the tag list's limit; a longer text returns false and the
    // field keeps its old content.
    if (!s_var.open || tag == 0 || text.size() + 1 > kTagListMaxData)
        return false;
    return urec_put_field(var_record(list), tag, text.c_str(), uint32_t(text.size() + 1)) == 0;
}

static std::string text_field(VarStateOffset list, uint16_t tag)
{
    std::string text;
    // A missing field has size 0 and gives an empty string.
    uint32_t size
        = s_var.open ? fg_field_size(rec_make_id(kVarRecordsSlot, var_record(list)), tag) : 0;
    if (size) {
        // One spare byte keeps the copy terminated; the text ends at its first NUL.
        std::vector<char> buffer(size + 1);
        fg_get_str(rec_make_id(kVarRecordsSlot, var_record(list)), tag, buffer.data(), size + 1);
        text = buffer.data();
    }
    return text;
}

bool var_set_icon_text(uint32_t icon, const char* text)
{
    // A null text is stored as empty; the entry-text trigger is marked only when the put works.
    bool stored = put_text_field(kVarStEntryTexts, uint16_t(icon), text ? text : "");
    if (stored)
        trig_mark(kTrigEntryText, int32_t(icon));
    return stored;
}

void var_track_response_text(uint32_t interaction, uint32_t response)
{
    std::string part;
    // Modes 0 and 2 append the response's child index in decimal, mode 1 appends the interaction's
    // entry text (nothing when it is empty), and any other mode appends nothing.
    switch (node_get_attr(interaction, kAttrTrackingMode)) {
    case 0:
    case 2: part = std::to_string(node_child_index(response)); break;
    case 1:
        part = text_field(kVarStEntryTexts, uint16_t(interaction));
        if (part.empty())
            return;
        break;
    default: return;
    }
    // The text grows as long as the learner answers: no fixed buffer.
    std::string text = text_field(kVarStTracking, uint16_t(interaction));
    // A comma goes only between parts: "2" with a response at index 3 becomes "2,3".
    text += (text.empty() ? "" : ",") + part;
    // Past the field's limit the text keeps the answers it has.
    (void)put_text_field(kVarStTracking, uint16_t(interaction), text);
}

void var_clear_track_text(uint32_t interaction)
{
    (void)put_text_field(kVarStTracking, uint16_t(interaction), "");
}

// --- the array --------------------------------------------------------------------------------

static bool array_index(const ScriptValue& v, uint16_t* tag)
{
    // -1 becomes 4294967295, which fails the test below; indexes 0 to 2500 map to tags 1 to 2501,
    // since the field helpers refuse tag 0.
    uint32_t index = uint32_t(val_integer(v)); // unsigned: a negative index is refused too
    if (index >= uint32_t(kVarArrayCount))
        return false;
    *tag = uint16_t(index + 1);
    return true;
}

static void array_get(int argc, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    uint16_t tag;
    ScriptValue stored;
    // A missing argument, a bad index or an element never set gives an empty result.
    if (argc < 1 || !array_index(args[0], &tag) || !get_value_field(kVarStArray, tag, stored))
        return;
    if (val_copy(result, stored) != 0)
        val_init(result);
}

static void array_set(int argc, ScriptValue* args, ScriptValue& result)
{
    val_init(result);
    // When assignment is not allowed, an error is set and nothing is stored.
    if (!eval_assign_allowed()) {
        eval_set_error(kEvalAssignRefused);
        return;
    }
    uint16_t tag;
    // Fewer than two arguments or a bad index return an empty result with no error set.
    if (argc < 2 || !array_index(args[0], &tag))
        return;
    // Every store failure is reported as no memory.
    if (!set_value_field(kVarStArray, tag, args[1])) {
        eval_set_error(kEvalNoMemory);
        return;
    }
    // ArraySet yields a copy of the value it stored.
    if (val_copy(result, args[1]) != 0)
        val_init(result);
}

void var_bind_functions()
{
    sysfn_bind(kArrayGetIndex, array_get);
    sysfn_bind(kArraySetIndex, array_set);
}
