/*
 * Resolves names in calculations at compile time and turns stored ids back into names for rebuilt
 * source, through hook tables that modules above calc fill: the name hooks copied into s_names,
 * the system-variable traits and the title finder. Variable resolution tries custom variables
 * first, outside libraries and while the engine is not suspended. It then resolves any "@" title
 * to a node and looks the name up in the file. Last, finish_reference checks the system variable's
 * traits for reserved names and "@" use. Display names fall back to string-table texts for deleted
 * variables and functions. Error messages fill a string-table entry's "%s" with a clamped part of
 * the text.
 */
#include "runtime/calc/code/names.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/resource.h"
#include "runtime/base/str.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kErrorTextEntry = 8720;
constexpr uint32_t kDeletedFunctionEntry = 7715;
// At most this many characters of the offending text go into an error message.
constexpr int kErrorArgumentMax = 409;
constexpr int kLibraryRoot = 2;

// The installed name hooks; an empty entry behaves as "not found".
CalcNameHooks s_names;

std::string load_entry(uint32_t entry)
{
    char buffer[512];
    plat::load_string(plat::ModuleHandle {}, entry, buffer, int(sizeof buffer));
    return buffer;
}

// System variable ids run from 8193 up to 12288.
bool is_system(uint16_t id) { return id >= kVarFirstSystem && id < kVarFirstCustom; }

uint32_t traits_of(uint16_t id)
{
    if (!is_system(id))
        return 0;
    auto traits = hook_table<CalcSysVarHooks>().sysvar_traits;
    // Non-system ids have no traits; without a traits hook, every system variable allows "@" and
    // nothing else.
    return traits ? traits(id) : kSysVarAtAllowed;
}

int find_variable(int slot, const char* name, uint16_t* id)
{
    return s_names.var_find_id && s_names.var_find_id(slot, name, id);
}

// Steps 5 and 6 for a variable the lookup found: what its "@" part may be and the reference.
int finish_reference(
    uint32_t context, uint16_t id, const char* at_text, uint16_t node, VariableRef* out)
{
    // Reserved names are refused before any "@" check. An empty "@" text gives {id, 1, 0}, meaning
    // the icon is computed at run time. A title resolved to node 7 gives {id, 0, 7}.
    uint32_t traits = traits_of(id);
    if (traits & kSysVarReserved)
        return kScriptErrReservedWord;
    *out = VariableRef { id, 0, 0 };
    if (!at_text)
        return 0;
    if (is_system(id)) {
        // Only a title naming an icon other than the context's own counts as another icon inside a
        // library.
        bool other_icon = at_text[0] && node != node_icon_number(context);
        if (other_icon && eval_in_library(context))
            return kScriptErrAtInLibrary;
        if (!(traits & kSysVarAtAllowed))
            return kScriptErrNoAtVariable;
    }
    if (at_text[0])
        out->icon = node;
    else
        out->at_flag = 1;
    return 0;
}

} // namespace

void calc_set_name_hooks(const CalcNameHooks* hooks)
{
    // A null table clears every entry.
    s_names = hooks ? *hooks : CalcNameHooks {};
}

const CalcNameHooks& calc_name_hooks() { return s_names; }

void var_ref_store(const VariableRef& ref, uint8_t* out)
{
    // Six bytes, little-endian: id, at flag, icon number.
    plat::store_u16le(out, ref.id);
    plat::store_u16le(out + 2, ref.at_flag);
    plat::store_u16le(out + 4, ref.icon);
}

VariableRef var_ref_load(const uint8_t* in)
{
    return VariableRef { plat::load_u16le(in), plat::load_u16le(in + 2), plat::load_u16le(in + 4) };
}

bool eval_in_library(uint32_t context)
{
    // Context 0 is never in a library; otherwise the walk climbs parents until it meets node
    // number 2.
    if (context == 0)
        return false;
    IconId icon = context;
    // Bounded: a damaged tree must not loop.
    for (int depth = 0; icon && depth < 65536; ++depth) {
        if (node_icon_number(icon) == kLibraryRoot)
            return true;
        icon = node_parent(icon);
    }
    return false;
}

int eval_resolve_icon_title(int file_slot, const char* title, uint16_t* node)
{
    *node = 0;
    // Empty and reserved titles are refused before any search.
    if (!title[0] || node_title_is_reserved(title))
        return kScriptErrReservedTitle;
    // unique starts at 1, so a finder that leaves it untouched reports the title as unique.
    int unique = 1;
    uint16_t found = 0;
    if (auto find = hook_table<CalcTitleHooks>().icon_find_title) {
        if (!find(file_slot, title, &found, &unique))
            return kScriptErrUnknownIcon;
    } else {
        IconId icon = node_find_by_title(file_slot, title, 0, &unique);
        if (!icon)
            return kScriptErrUnknownIcon;
        found = uint16_t(node_icon_number(icon));
    }
    if (!unique)
        return kScriptErrAmbiguousTitle;
    *node = found;
    return 0;
}

int eval_resolve_variable_name(
    uint32_t context, const char* name, const char* at_text, VariableRef* out)
{
    *out = VariableRef {};
    // The file slot is the context's upper 16 bits.
    int slot = int(context >> 16);
    uint16_t id = 0;
    if (name[0]) {
        // The limit is in characters, not bytes.
        if (str_char_count(name) > kVarNameMax)
            return kScriptErrNameTooLong;
        const CalcHooks& engine = calc_hooks();
        bool suspended = engine.engine_suspended && engine.engine_suspended();
        // A custom variable wins over file variables, except inside a library or while the engine
        // is suspended, and it may not take "@".
        if (!eval_in_library(context) && !suspended && s_names.var_find_custom
            && s_names.var_find_custom(name, &id)) {
            if (at_text)
                return kScriptErrCustomAt;
            *out = VariableRef { id, 0, 0 };
            return 0;
        }
    } else {
        // An empty name is a bare @"title"; the fixed id skips the name lookup.
        id = kVarIconOfTitle;
    }
    uint16_t node = 0;
    // The title is resolved before the name, so an unknown icon is reported ahead of an unknown
    // variable.
    if (at_text && at_text[0]) {
        if (int error = eval_resolve_icon_title(slot, at_text, &node))
            return error;
    }
    if (id == 0 && !find_variable(slot, name, &id))
        return kScriptErrUnknownVariable;
    return finish_reference(context, id, at_text, node, out);
}

bool eval_is_assignable(const VariableRef& ref)
{
    // Id 0 is never assignable, user variables always are, and system variables need the
    // assignable trait.
    if (ref.id == 0)
        return false;
    if (!is_system(ref.id))
        return true;
    return (traits_of(ref.id) & kSysVarAssignable) != 0;
}

bool eval_is_calc_only_variable(const VariableRef& ref)
{
    return (traits_of(ref.id) & kSysVarCalcOnly) != 0;
}

void eval_append_quoted_title(std::string& out, const char* title)
{
    out += '"';
    for (const char* p = title; *p;) {
        const char* next = str_next_char(p);
        // Only single-byte quotes and backslashes are escaped; multi-byte characters are copied
        // whole.
        if (next == p + 1 && (*p == '"' || *p == '\\'))
            out += '\\';
        out.append(p, next);
        p = next;
    }
    out += '"';
}

void eval_variable_display_name(uint32_t context, char* out, size_t size, const VariableRef& ref)
{
    int slot = int(context >> 16);
    char name[256] = "";
    if (!s_names.var_display_name || !s_names.var_display_name(slot, ref.id, name, sizeof name))
        name[0] = 0;
    // The icon-of-title id shows no name, only its @"title". An id with no current name shows the
    // deleted-variable text. A variable Count with icon 7 titled Menu reads Count@"Menu"; with the
    // at flag set, Count@.
    std::string text = ref.id == kVarIconOfTitle ? std::string() : std::string(name);
    if (ref.id != kVarIconOfTitle && text.empty())
        text = load_entry(kDeletedVariableEntry);
    if (ref.at_flag) {
        text += '@';
    } else if (ref.icon) {
        char title[256] = "";
        node_title_text(node_make_icon(uint32_t(slot), ref.icon), title, sizeof title);
        text += '@';
        eval_append_quoted_title(text, title);
    }
    str_copy_bounded(out, text.c_str(), int(size));
}

void eval_function_display_name(int id, char* out, size_t size)
{
    if (size)
        out[0] = 0;
    // System function ids are named by the system function table and others by the hook; an empty
    // result becomes the deleted-function text.
    if (sysfn_is_id(id))
        (void)sysfn_name(out, size, id);
    else if (s_names.ucode_function_name)
        s_names.ucode_function_name(id, out, size);
    if (size && !out[0])
        str_copy_bounded(out, load_entry(kDeletedFunctionEntry).c_str(), int(size));
}

MemHandle eval_error_text(int code, const char* text, int offset, int length)
{
    std::string argument;
    // Codes outside 0..57 become the internal error with the number as its argument, so code 99
    // reads entry 8738 with "99".
    if (code < 0 || code > kScriptErrTextMax) {
        argument = std::to_string(code);
        code = kScriptErrInternal;
    } else if (length > 0 && text) {
        int chars = str_char_count(text);
        // Offsets are in characters. For "abcdef" with offset 4 and length 10, length clamps to 2
        // and the argument is "ef".
        offset = offset < 0 ? 0 : offset > chars ? chars : offset;
        length = length > chars - offset ? chars - offset : length;
        length = length > kErrorArgumentMax ? kErrorArgumentMax : length;
        int total = int(std::strlen(text));
        int from = str_char_offset(text, total, offset);
        int to = str_char_offset(text, total, offset + length);
        argument.assign(text + from, text + to);
    }
    std::string message = load_entry(kErrorTextEntry + uint32_t(code));
    size_t at = message.find("%s");
    // Only the first "%s" is replaced; a message without one is used as loaded.
    if (at != std::string::npos)
        message.replace(at, 2, argument);
    return mem_alloc_copy(message.c_str(), message.size() + 1);
}
