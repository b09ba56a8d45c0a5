/*
 * Maps a file's user-variable numbers to names and back, and turns stored definitions into initial
 * values. Names are read from the file's names record, one text field per number, either by number
 * with fg_get_str or all at once with fg_for_each_field. Lookup by name goes through one shared
 * hash table held for a single file slot, and walking every name is the fallback. That table is
 * filled either by cloning the file's stored dictionary or by scanning the names, and
 * var_build_name_dict or var_scan_names must run before lookups can use it. Definitions come from
 * the icon's own property or the file's definitions record, and expression definitions are
 * compiled and run through var_eval_text.
 */
#include "runtime/engine/vars/var_names.h"

#include "platform/kernel/codepage.h"
#include "platform/kernel/resource.h"
#include "runtime/base/errcode.h"
#include "runtime/base/hash.h"
#include "runtime/base/str.h"
#include "runtime/base/symdict.h"
#include "runtime/base/taglist.h"
#include "runtime/calc/code/codeblock.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/code/names.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/engine/vars/fields.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/rec_store.h"
#include "runtime/text/charmap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// System variables by index from 8193.
constexpr VariableId kVarExecutingIconId = 8193 + 67;
constexpr VariableId kVarExecutingIconTitle = 8193 + 98;
constexpr VariableId kVarIconId = 8193 + 187;
constexpr VariableId kVarIconTitle = 8193 + 188;
constexpr int kWholeText = 32767;

// Slot 0 means no dictionary is held; the table maps upper-cased names to variable numbers.
struct NameDictionary {
    int slot = 0;
    HashTable table;
    // When true a lookup miss is not final and var_find_by_name walks the names; a scanned table
    // was built from the names themselves, so its miss returns 0 at once.
    bool stored = false; // taken from the file's word 35: a miss walks the names
};

// One dictionary for the whole process: only the file in its slot gets hash lookups, and other
// files are searched by walking.
NameDictionary s_dict;

struct NameMatch {
    int slot;
    const char* name;
};

} // namespace

// A zero directory word gives record id 0, which every caller reads as the file having no such
// record.
static RecordId file_record(int slot, uint32_t word)
{
    uint16_t number = node_dir_word(slot, word);
    return number ? rec_make_id(uint32_t(slot), number) : 0;
}

// The name cut to 40 characters (never inside a double-byte character).
static std::string cut_name(const char* name)
{
    std::string text(name ? name : "");
    if (text.size() > size_t(kVarNameLimit))
        text.resize(size_t(str_fit_length(text.c_str(), kVarNameLimit)));
    return text;
}

static std::string upper_name(const char* name)
{
    std::string text = cut_name(name);
    plat::char_upper(text.data(), text.size());
    return text;
}

// Both names are cut before comparing, so a 45-character name equals its own first 40 characters.
static bool same_name(const char* a, const char* b)
{
    return plat::lstrcmpi(cut_name(a).c_str(), cut_name(b).c_str()) == 0;
}

// --- names ------------------------------------------------------------------------------------

int var_name(int file_slot, VariableId id, char* out, size_t size)
{
    // out is emptied first, so every 0 return below leaves an empty string.
    if (!out || size == 0)
        return 0;
    out[0] = '\0';
    RecordId names = file_record(file_slot, kDirVariableNames);
    if (!names || id == 0)
        return 0;
    // Room for twice the limit; cut_name then trims the text to 40 characters.
    char buffer[kVarNameLimit * 2 + 2];
    uint32_t length = fg_get_str(names, id, buffer, sizeof buffer);
    if (length == 0 || std::strcmp(buffer, kDeletedVariableName) == 0)
        return 0;
    std::string name = cut_name(buffer);
    // out may be shorter than the name; the answer is the length actually copied.
    str_copy_bounded(out, name.c_str(), int(size));
    return int(std::strlen(out));
}

int var_file_var_name(int file_slot, VariableId id, char* out, size_t size)
{
    // Turns the length into an error code: any nonempty name gives 0.
    return var_name(file_slot, id, out, size) ? 0 : kErrNoVariableName;
}

struct NameWalk {
    VarNameVisit visit;
    void* user;
};

// Called for each field of the names record, where the tag is the variable number; the field text
// need not end in a NUL, so strnlen bounds it by the field size.
static int visit_name(uint16_t tag, uint8_t* data, uint32_t size, void* user, int*)
{
    auto* walk = static_cast<NameWalk*>(user);
    std::string name(
        reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    // Returning 1 skips empty and deleted fields without ending the walk; only the visitor's 0
    // stops it.
    if (name.empty() || name == kDeletedVariableName)
        return 1;
    return walk->visit(walk->user, tag, cut_name(name.c_str()).c_str());
}

void var_for_each_name(int file_slot, VarNameVisit visit, void* user)
{
    RecordId names = file_record(file_slot, kDirVariableNames);
    NameWalk walk { visit, user };
    // Without a names record the visitor is never called.
    if (names)
        fg_for_each_field(names, visit_name, &walk);
}

int var_count_names(int file_slot)
{
    int count = 0;
    // A lambda without captures converts to the plain function pointer the walk takes; it always
    // answers 1, so every name is counted.
    var_for_each_name(
        file_slot,
        [](void* user, VariableId, const char*) { return ++*static_cast<int*>(user), 1; }, &count);
    return count;
}

VariableId var_max_id(int file_slot)
{
    VariableId highest = 0;
    var_for_each_name(
        file_slot,
        [](void* user, VariableId id, const char*) {
            auto* top = static_cast<VariableId*>(user);
            *top = std::max(*top, id);
            return 1;
        },
        &highest);
    return highest;
}

// --- the dictionary ---------------------------------------------------------------------------

static int insert_name(void* user, VariableId id, const char* name)
{
    // After the first failed insert ok stays false and the visitor answers 0, which ends the walk.
    auto* ok = static_cast<bool*>(user);
    *ok = *ok && hash_insert(s_dict.table, upper_name(name).c_str(), id);
    return *ok ? 1 : 0;
}

bool var_scan_names(int file_slot)
{
    // Any held dictionary is dropped, whichever file it belongs to, because its own slot always
    // matches.
    var_forget_names(s_dict.slot);
    // Sized to the name count, but at least 1, so a file without names still gets a table.
    if (!hash_create(s_dict.table, uint32_t(std::max(var_count_names(file_slot), 1))))
        return false;
    bool ok = true;
    var_for_each_name(file_slot, insert_name, &ok);
    if (!ok) {
        hash_free(s_dict.table);
        return false;
    }
    // The slot is set only after every name went in, so a partly filled table is never searched.
    s_dict.slot = file_slot;
    return true;
}

// Prefers the stored dictionary and scans the names when there is none or it cannot be loaded or
// cloned; 0 or kErrNoDictionary.
int var_build_name_dict(int file_slot)
{
    var_forget_names(s_dict.slot);
    RecordId stored = file_record(file_slot, kDirNameDictionary);
    MemHandle block = stored ? rec_get(stored) : MemHandle {};
    if (block) {
        // The smaller of the record's unpacked size and the block's size, so the clone never reads
        // past the block.
        size_t size = std::min<size_t>(rec_size(stored, kSizeUnpacked), mem_size(block));
        int cloned = hash_clone(s_dict.table, block, size);
        // Released before the clone's result is checked, on success and on failure alike.
        rec_release(stored, kReleaseOne);
        if (cloned) {
            s_dict.slot = file_slot;
            s_dict.stored = true;
            return 0;
        }
        // A stored dictionary the table refuses is damage: the names are scanned instead.
    } else if (stored) {
        // The record exists but did not load: its error is cleared before the names are scanned.
        fg_clear_error();
    }
    return var_scan_names(file_slot) ? 0 : kErrNoDictionary;
}

void var_forget_names(int file_slot)
{
    // Slot 0 never holds a dictionary, and another file's close leaves the current dictionary
    // alone.
    if (file_slot == 0 || file_slot != s_dict.slot)
        return;
    hash_free(s_dict.table);
    s_dict = NameDictionary {};
}

int var_name_dict_slot() { return s_dict.slot; }

// Unlike var_forget_names this frees the table whatever its slot.
void var_names_reset()
{
    hash_free(s_dict.table);
    s_dict = NameDictionary {};
}

// --- finding by name --------------------------------------------------------------------------

// A candidate of the hash table is the variable only when its stored name agrees.
static int confirm_name(const char*, uint16_t value, void* user)
{
    // hash_find calls this for each candidate under the upper-cased key; the candidate counts only
    // when its number still has a name in the file that matches, so a collision or a deleted
    // variable is rejected.
    auto* match = static_cast<NameMatch*>(user);
    char name[kVarNameLimit * 2 + 2];
    return var_name(match->slot, value, name, sizeof name) && same_name(name, match->name);
}

struct WalkFind {
    const char* name;
    VariableId found = 0;
};

// The first matching name the walk visits wins when two variables share a name.
static int walk_find(void* user, VariableId id, const char* name)
{
    auto* find = static_cast<WalkFind*>(user);
    if (!same_name(name, find->name))
        return 1;
    find->found = id;
    return 0;
}

VariableId var_find_by_name(int file_slot, const char* name)
{
    // A null or empty name, or the deleted marker, never names a variable.
    if (!name || !name[0] || std::strcmp(name, kDeletedVariableName) == 0)
        return 0;
    // The table is used only for its own file and only while it is not purged; otherwise the names
    // are walked.
    if (file_slot == s_dict.slot && s_dict.slot && !hash_is_purged(s_dict.table)) {
        NameMatch match { file_slot, name };
        VariableId id = hash_find(s_dict.table, upper_name(name).c_str(), confirm_name, &match);
        // A hit returns at once, and so does a miss on a scanned table; a miss on a stored table
        // falls through to the walk.
        if (id || !s_dict.stored)
            return id;
    }
    WalkFind find { name };
    var_for_each_name(file_slot, walk_find, &find);
    return find.found;
}

VariableId var_find_in_file(int file_slot, const char* name)
{
    // A user variable hides a system variable of the same name.
    if (VariableId id = var_find_by_name(file_slot, name))
        return id;
    return sysvar_find(name);
}

VariableId var_find_id(uint32_t context, const char* name)
{
    // Context 0 means the current piece's file.
    int slot = context ? int(node_icon_slot(context)) : piece_slot();
    return var_find_in_file(slot, name);
}

// --- definitions ------------------------------------------------------------------------------

static bool icon_definition(uint32_t icon, VariableId id, ScriptValue& out)
{
    // The definitions are a tag list nested inside the icon's property list: the inner list is
    // copied out whole, then the id is looked up in it.
    size_t length = 0;
    const uint8_t* props = node_props(icon, &length);
    uint16_t size = taglist_item_length(props, length, kPropIconDefinitions);
    if (size == 0)
        return false;
    std::vector<uint8_t> inner(size);
    taglist_get(props, length, kPropIconDefinitions, inner.data(), size);
    // Only an entry of exactly 16 bytes counts as a definition.
    return taglist_get(inner.data(), inner.size(), id, out.bytes, 16) == 16;
}

bool var_definition(uint32_t context, VariableId id, ScriptValue& out)
{
    // out is initialized first, so a false answer still leaves a clean value.
    val_init(out);
    if (id == 0)
        return false;
    // A context with an icon number reads only the icon's own definitions and never falls back to
    // the file's record.
    if (node_icon_number(context))
        return icon_definition(context, id, out);
    RecordId definitions = file_record(int(node_icon_slot(context)), kDirVariableDefinitions);
    return definitions && fg_get_block(definitions, id, out.bytes, 16) == 16;
}

bool var_exists(uint32_t context, VariableId id)
{
    // An invalid icon context answers false before any property is read.
    if (node_icon_number(context) && !node_is_valid(context))
        return false;
    ScriptValue definition;
    return var_definition(context, id, definition);
}

int var_user_name(uint32_t context, VariableId id, char* out, size_t size)
{
    if (out && size)
        out[0] = '\0';
    int slot = context ? int(node_icon_slot(context)) : piece_slot();
    if (var_id_class(id) == kVarClassUser)
        return var_exists(context & 0xFFFF0000u, id) ? var_name(slot, id, out, size) : 0;
    if (var_id_class(id) == kVarClassSystem)
        return sysvar_name(id, out, size);
    return 0;
}

void var_display_name(
    uint32_t context, VariableId id, uint32_t at, int try_file, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    bool has_at = node_icon_number(at) != 0;
    // For a reference at an icon, the executing-icon id and title variables are shown under the
    // icon id and title ids.
    if (has_at && id == kVarExecutingIconId)
        id = kVarIconId;
    if (has_at && id == kVarExecutingIconTitle)
        id = kVarIconTitle;
    char name[kVarNameLimit * 2 + 2] = "";
    var_user_name(context, id, name, sizeof name);
    // With try_file, a user variable unknown in the context is looked up by number in the at
    // icon's file.
    if (!name[0] && try_file && has_at && var_id_class(id) == kVarClassUser)
        var_name(int(node_icon_slot(at)), id, name, sizeof name);
    std::string text = name;
    // A missing name becomes the loaded deleted-variable text, except for kVarIconOfTitle, which
    // stays empty.
    if (text.empty() && id != kVarIconOfTitle) {
        char deleted[64] = "";
        plat::load_string(
            plat::ModuleHandle {}, kDeletedVariableEntry, deleted, int(sizeof deleted));
        text = deleted;
    }
    if (has_at) {
        // Shown when the at icon is no longer valid.
        char title[256] = "DeletedIcon";
        if (node_is_valid(at))
            node_title_text(at, title, sizeof title);
        text += "@";
        eval_append_quoted_title(text, title);
    }
    str_copy_bounded(out, text.c_str(), int(size));
}

// --- initial values ---------------------------------------------------------------------------

// A stored definition's text as an owned string (type 0), translated into the running
// character set when the piece asks for its values to be; the copy is translated, never the
// loaded record.
static void definition_text(int slot, ScriptValue& value)
{
    bool text_value = val_type(value) == kValString; // expressions and symbols stay as written
    // The copy's type byte is forced to string, so that expression and symbol texts can be read as
    // text.
    value.bytes[1] = kValString;
    // A record-stored text gets the file slot written at byte offset 10 before var_lock_value_data
    // reads it.
    if (val_storage(value) == kStoreRecord)
        val_put_u16(value, 10, uint16_t(slot));
    CharsetMap* map = str_charmap();
    if (!text_value || !map || !str_charmap_maps_values(map))
        return;
    const char* text = var_lock_value_data(value);
    std::string copy(text ? text : "");
    var_unlock_value_data(value);
    // A text without high characters keeps its stored value untranslated.
    if (!str_charmap_has_high_chars_n(map, copy.data(), copy.size()))
        return;
    str_charmap_translate_n(map, copy.data(), copy.size(), 2, 1);
    val_set_string_n(value, copy.data(), copy.size());
}

// Stored definitions a file may hand over: texts inline or in a record of the file, numbers,
// expressions and symbols. Anything else (objects, blocks, addresses) reads as 0.
static bool acceptable_definition(const ScriptValue& value)
{
    int type = val_type(value);
    if (type == kValString || type == kDefExpression || type == kDefSymbol)
        return val_storage(value) == kStoreInline || val_storage(value) == kStoreRecord;
    return type == kValInteger || type == kValReal;
}

static void user_initial_value(
    uint32_t context, VariableId id, ScriptValue& definition, ScriptValue& out)
{
    // The type is read before definition_text rewrites the type byte to string, so the expression
    // and symbol branches still see the stored type.
    int type = val_type(definition);
    if (type == kValInteger || type == kValReal) {
        out = definition;
        return;
    }
    definition_text(int(node_icon_slot(context)), definition);
    const char* text = var_lock_value_data(definition);
    std::string copy(text);
    var_unlock_value_data(definition);
    if (type == kDefExpression) {
        int start = 0, end = 0;
        // Evaluated with check set, so only constant expressions are accepted; the error range is
        // ignored.
        if (var_eval_text(context, copy.c_str(), 1, out, &start, &end) != 0)
            val_init(out); // a failed expression leaves the variable empty
        val_free(definition);
        return;
    }
    if (type == kDefSymbol) {
        const char* name = copy.c_str();
        // A leading '#' is dropped, so "#red" and "red" give the same symbol.
        if (*name == '#')
            ++name;
        val_set_symbol(symdict_intern(name, 1), out);
        val_free(definition);
        return;
    }
    // No free here: out now holds the string that definition held.
    out = definition; // the string, owned by out now
    (void)id;
}

// 0 when there is no definition or the class is neither user nor system; 1 otherwise, even when an
// unaccepted stored type yields integer 0.
int var_initial_value(uint32_t context, VariableId id, ScriptValue& out)
{
    val_init(out);
    switch (var_id_class(id)) {
    case kVarClassUser: {
        ScriptValue definition;
        if (!var_definition(context, id, definition)) {
            val_set_integer(0, out);
            return 0;
        }
        if (!acceptable_definition(definition)) {
            val_set_integer(0, out);
            return 1;
        }
        user_initial_value(context, id, definition, out);
        return 1;
    }
    // A system variable always counts as defined.
    case kVarClassSystem: sysvar_read_file_flag(context, id, out); return 1;
    default: val_set_integer(0, out); return 0;
    }
}

// --- evaluating a text ------------------------------------------------------------------------

// Only constant expressions: a variable read or write is 22, a call 21.
static int check_constant(const std::vector<uint8_t>& block)
{
    CodeIterator it;
    code_iter_init(it, block.data());
    CodeInstruction instruction;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Every instruction is checked, and the first offending one decides the error.
    while (code_iter_next(it, &instruction, &data, &size)) {
        switch (instruction.opcode) {
        case kOpPushVar:
        case kOpPushVarRef:
        case kOpAssignDirect:
        case kOpPushIconVar:
        case kOpPushIconVarRef:
        case kOpAssign:
        case kOpForInStep:
        case kOpForInStepElement: return kScriptErrUnknownVariable;
        case kOpCall: return kScriptErrUnknownFunction;
        default: break;
        }
    }
    return 0;
}

int var_eval_text(
    uint32_t icon, const char* text, int check, ScriptValue& out, int* error_start, int* error_end)
{
    // Initialized first, so every error return leaves out clean.
    val_init(out);
    std::vector<uint8_t> block;
    int offset = 0, length = 0;
    int error
        = code_compile(icon, text ? text : "", block, kCompileExpression, 0, 0, &offset, &length);
    if (error) {
        // A compile error's range is offset to offset + length within the text.
        if (error_start)
            *error_start = offset;
        if (error_end)
            *error_end = offset + length;
        return error;
    }
    // Errors after compiling cover the whole text: 0 to kWholeText.
    if (error_start)
        *error_start = 0;
    if (error_end)
        *error_end = kWholeText;
    // The check runs after a successful compile, so refused code is never evaluated.
    if (check && (error = check_constant(block)) != 0)
        return error;
    return eval_code(icon, block.data(), block.size(), out, 0);
}
