#include "runtime/calc/fn/ucode.h"

#include "platform/kernel/library.h"
#include "platform/kernel/resource.h"
#include "runtime/base/str.h"
#include "runtime/base/taglist.h"
#include "runtime/calc/abi/storvel_usercode.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/value.h"
#include "runtime/files/dll.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_word.h"
#include "runtime/pieces/fileref.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"

#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <ffi.h>
#include <link.h>
#include <map>
#include <memory>

namespace {

// The next NUL-ended string within [p, end); false when none ends there.
bool next_string(const uint8_t*& p, const uint8_t* end, std::string& out)
{
    const void* nul = std::memchr(p, 0, size_t(end - p));
    if (!nul)
        return false;
    out.assign(reinterpret_cast<const char*>(p), size_t(static_cast<const uint8_t*>(nul) - p));
    p = static_cast<const uint8_t*>(nul) + 1;
    return true;
}

std::string cut_name(std::string text)
{
    if (text.size() > kUcodeNameLimit)
        text.resize(kUcodeNameLimit);
    return text;
}

// A loaded library, kept until the piece closes.
struct CachedLibrary {
    std::string path; // the host path it was loaded from
    plat::ModuleHandle module;
    UcodeHeader header;
    bool header_read = false;
};

// What a function's call needs, worked out on its first call.
struct Prepared {
    UcodeSignature signature;
    void* address = nullptr;
    ffi_cif cif {};
    std::vector<ffi_type*> types;
    bool cif_ready = false;
};

struct UcodeState {
    std::vector<std::unique_ptr<CachedLibrary>> libraries; // in order of loading
    std::map<uint32_t, Prepared> prepared; // slot << 16 | id
    bool errors_off = false;
    uint32_t calling = 0; // the icon whose call runs
    int names_slot = 0; // the file the compiler's hooks answer for
    std::string signature_text; // the last signature a hook answered
};
UcodeState s_uc;
UcodeSend s_send = nullptr;

intptr_t runtime_send(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    return s_send ? s_send(window, message, wparam, lparam) : 0;
}

// The function's field of the record a word of the slot's directory names; false when none.
bool record_field(int slot, uint32_t word, int id, std::vector<uint8_t>& data)
{
    std::vector<uint8_t> record;
    return node_word_record(slot, word, record)
        && ucode_record_field(record.data(), record.size(), id, data);
}

// The record text of a function, read within its field; false when the file has no such
// field or its text is empty or "%".
bool record_text(int slot, uint32_t word, int id, std::string& out)
{
    std::vector<uint8_t> record;
    out.clear();
    return node_word_record(slot, word, record)
        && ucode_record_text(record.data(), record.size(), id, out);
}

// The library's file as the piece stores it; null when the record names none.
FileSpec* library_spec(int slot, int id)
{
    std::vector<uint8_t> data;
    if (!record_field(slot, kWordUcodeLibraries, id, data))
        return nullptr;
    FileRef* ref = pfs_fileref_new();
    FileSpec* fspec = nullptr;
    if (ref && pfs_fileref_read(ref, data.data(), data.size()) == 0)
        fspec = pfs_fileref_resolve(ref, nullptr);
    pfs_fileref_destroy(ref);
    return fspec;
}

std::string function_name_of(int slot, int id)
{
    std::string name;
    record_text(slot, kWordUcodeNames, id, name);
    return cut_name(name);
}

// Message 115 with sub-message n; its second button silences it until the next start.
template <typename... Args> void report(int n, const Args&... args)
{
    if (s_uc.errors_off)
        return;
    if (msg_show(kMsgUserCode, n, args...) == 2)
        s_uc.errors_off = true;
}

// The exported header of a loaded library, read within the object's symbol size.
void read_header(CachedLibrary& library)
{
    if (library.header_read)
        return;
    library.header_read = true;
    void* address = plat::get_proc_address(library.module, STORVEL_DLL_HEADER_SYMBOL);
    if (!address)
        return;
    Dl_info info;
    void* entry = nullptr;
    if (!dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry)
        return;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    if (symbol->st_size == 0)
        return;
    library.header = ucode_parse_header(static_cast<const uint8_t*>(address), symbol->st_size);
}

CachedLibrary* cached(plat::ModuleHandle module)
{
    for (auto& library : s_uc.libraries)
        if (library->module == module)
            return library.get();
    return nullptr;
}

// Loads the file through the piece's search, trying u32 for a ucd name: the module or null.
plat::ModuleHandle load_located(const FileSpec* fspec)
{
    FileSpec* found = nullptr;
    plat::ModuleHandle module;
    if (piece_locate_file(fspec, &found)) {
        module = dll_load(found);
        fspec_free(found);
    } else
        dll_set_last_error(kDllNotFound);
    return module;
}

bool has_extension(const FileSpec* fspec, const char* extension)
{
    char buffer[32] = {};
    return fspec->get_extension(buffer, int(sizeof buffer)) == 0
        && str_compare_nocase(buffer, extension) == 0;
}

// Loads (or finds in the cache) the library the fspec names; reports a failure when asked.
plat::ModuleHandle load_spec(FileSpec* fspec, bool report_failure)
{
    std::string wanted = fspec_text(*fspec);
    for (auto& library : s_uc.libraries)
        if (library->module && str_compare_nocase(library->path.c_str(), wanted.c_str()) == 0)
            return library->module;
    plat::ModuleHandle module = load_located(fspec);
    if (!module && has_extension(fspec, "ucd")) {
        FileSpec* other = fspec_clone(fspec);
        if (other && other->set_extension("u32") == 0)
            module = load_located(other);
        fspec_free(other);
    }
    if (!module) {
        char extension[16] = "u32";
        plat::load_string(
            msg_resource_module(), kStrUserCodeExtension, extension, int(sizeof extension));
        FileSpec* other = fspec_clone(fspec);
        if (other && other->set_extension(extension) == 0)
            module = load_located(other);
        fspec_free(other);
    }
    if (!module) {
        if (report_failure) {
            int32_t error = dll_last_error();
            if (error == kDllOk || error == kDllNotFound)
                report(kUcodeMsgNotFound, wanted.c_str());
            else if (error == kDllNotNative)
                report(kUcodeMsgNotNative, int32_t(8 * sizeof(void*)), wanted.c_str());
            else
                report(kUcodeMsgLoadFailed, wanted.c_str(), error);
        }
        return {};
    }
    if (CachedLibrary* known = cached(module)) {
        plat::free_library(module); // one reference per cached library
        return known->module;
    }
    auto library = std::make_unique<CachedLibrary>();
    library->path = wanted;
    library->module = module;
    // The library's one way back to the runtime's windows.
    if (auto attach = reinterpret_cast<StorvelRuntimeAttach>(
            plat::get_proc_address(module, STORVEL_RUNTIME_ATTACH_SYMBOL))) {
        static StorvelRuntime runtime { sizeof(StorvelRuntime), runtime_send };
        attach(&runtime);
    }
    s_uc.libraries.push_back(std::move(library));
    return module;
}

// The signature the piece stores, else the library header's (loading the library).
bool signature_text(int slot, int id, std::string& out)
{
    if (record_text(slot, kWordUcodeSignatures, id, out))
        return true;
    FileSpec* fspec = library_spec(slot, id);
    if (!fspec)
        return false;
    plat::ModuleHandle module = load_spec(fspec, false);
    fspec_free(fspec);
    CachedLibrary* library = module ? cached(module) : nullptr;
    if (!library)
        return false;
    read_header(*library);
    const UcodeHeaderFunction* f
        = ucode_header_function(library->header, function_name_of(slot, id));
    std::string entry;
    if (!f && record_text(slot, kWordUcodeEntries, id, entry))
        f = ucode_header_function(library->header, entry);
    if (!f || f->arguments.empty() || f->result.empty())
        return false;
    out = f->result.substr(0, 1) + f->arguments;
    return true;
}

bool valid_letter(char c) { return std::strchr("BCDFILPSUW", c) != nullptr && c != 0; }

// The call's type of a letter: a P given a text passes a pointer; V as the result is void.
ffi_type* ffi_of(char letter, const ScriptValue* value)
{
    switch (letter) {
    case 'D': return &ffi_type_double;
    case 'F': return &ffi_type_float;
    case 'S': return &ffi_type_pointer;
    case 'V': return &ffi_type_void;
    case 'P': return value && val_type(*value) == kValString ? &ffi_type_pointer : &ffi_type_sint32;
    default: return &ffi_type_sint32;
    }
}

// One argument's storage for the call.
union Slot {
    int32_t i;
    double d;
    float f;
    const char* p;
};

// A copy of the value converted to the type; false (copy empty) when it cannot be.
bool converted(const ScriptValue& value, int type, ScriptValue& copy)
{
    val_init(copy);
    return val_copy(copy, value) == 0 && val_convert(copy, type) == type;
}

int32_t integer_of(const ScriptValue& value)
{
    ScriptValue copy;
    int32_t x = converted(value, kValInteger, copy) ? val_integer(copy) : 0;
    val_free(copy);
    return x;
}

double real_of(const ScriptValue& value)
{
    ScriptValue copy;
    double x = converted(value, kValReal, copy) ? val_real(copy) : 0.0;
    val_free(copy);
    return x;
}

std::string text_of(const ScriptValue& value)
{
    ScriptValue copy;
    std::string text;
    if (converted(value, kValString, copy)) {
        const char* chars = var_lock_value_data(copy);
        text = chars ? chars : "";
        var_unlock_value_data(copy);
    }
    val_free(copy);
    return text;
}

// The entry the function is exported as: stored, else the header's alias, else its name.
std::string entry_of(int slot, int id, const CachedLibrary* library)
{
    std::string entry;
    if (record_text(slot, kWordUcodeEntries, id, entry))
        return cut_name(entry);
    std::string name = function_name_of(slot, id);
    if (library) {
        std::string alias = ucode_header_alias(library->header, name);
        if (!alias.empty())
            return alias;
    }
    return name;
}

} // namespace

std::string ucode_export_name(const std::string& entry)
{
    if (entry.size() > 1 && entry[0] == '@'
        && entry.find_first_not_of("0123456789", 1) == std::string::npos)
        return "storvel_ordinal_" + entry.substr(1);
    return entry;
}

int ucode_function_kind(int id)
{
    if (id >= 1 && id <= kUcodeLastId)
        return 1;
    if (sysfn_is_id(id))
        return 2;
    return 0;
}

UcodeHeader ucode_parse_header(const uint8_t* bytes, size_t size)
{
    UcodeHeader header;
    if (!bytes)
        return header;
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + size;
    std::string text;
    while (next_string(p, end, text) && !text.empty()) {
        size_t equals = text.find('=');
        if (equals == std::string::npos) {
            header.names.emplace_back(cut_name(text), "");
            continue;
        }
        size_t entry = text.find_first_not_of(' ', equals + 1);
        header.names.emplace_back(cut_name(text.substr(0, equals)),
            entry == std::string::npos ? "" : cut_name(text.substr(entry)));
    }
    UcodeHeaderFunction f;
    while (next_string(p, end, f.name) && !f.name.empty()) {
        if (!next_string(p, end, f.library) || !next_string(p, end, f.result)
            || !next_string(p, end, f.arguments))
            break;
        f.name = cut_name(f.name);
        header.functions.push_back(f);
    }
    return header;
}

std::string ucode_header_alias(const UcodeHeader& header, const std::string& name)
{
    for (const auto& [listed, entry] : header.names)
        if (str_compare_nocase(listed.c_str(), name.c_str()) == 0)
            return entry;
    return "";
}

const UcodeHeaderFunction* ucode_header_function(const UcodeHeader& header, const std::string& name)
{
    if (name.empty())
        return nullptr;
    for (const UcodeHeaderFunction& f : header.functions)
        if (str_compare_nocase(f.name.c_str(), name.c_str()) == 0)
            return &f;
    return nullptr;
}

bool ucode_parse_signature(const std::string& text, UcodeSignature& out)
{
    out = UcodeSignature {};
    if (text.empty() || text.size() > kUcodeSignatureLimit)
        return false;
    out.result = text[0];
    std::string rest = text.substr(1);
    if (!rest.empty() && rest[0] == 'A') {
        out.window_block = true;
        rest.erase(0, 1);
    }
    if (rest == "V" || (!out.window_block && rest.empty()))
        rest.clear();
    out.arguments = rest;
    return true;
}

bool ucode_record_field(const uint8_t* record, size_t size, int id, std::vector<uint8_t>& data)
{
    if (id < 1 || id > kUcodeLastId || !record)
        return false;
    uint16_t length = taglist_item_length(record, size, uint16_t(id));
    if (length == 0)
        return false;
    data.resize(length);
    taglist_get(record, size, uint16_t(id), data.data(), length);
    return true;
}

// A field's text ends at its NUL or with the field.
static std::string field_text(const uint8_t* data, size_t length)
{
    const void* nul = std::memchr(data, 0, length);
    return std::string(reinterpret_cast<const char*>(data),
        nul ? size_t(static_cast<const uint8_t*>(nul) - data) : length);
}

bool ucode_record_text(const uint8_t* record, size_t size, int id, std::string& out)
{
    std::vector<uint8_t> data;
    out.clear();
    if (!ucode_record_field(record, size, id, data))
        return false;
    out = field_text(data.data(), data.size());
    return !out.empty() && out != "%";
}

int ucode_record_find(const uint8_t* record, size_t size, const char* name)
{
    // Every field is looked at within its bytes, up to the list's end or the first bad field.
    size_t at = 0;
    while (record && name && size - at >= 4) {
        uint16_t tag = uint16_t(record[at] | record[at + 1] << 8);
        size_t length = size_t(record[at + 2] | record[at + 3] << 8);
        if (tag == 0 || size - at - 4 < length)
            break;
        std::string stored = field_text(record + at + 4, length);
        if (tag <= kUcodeLastId && stored != "%"
            && str_compare_nocase(cut_name(stored).c_str(), name) == 0)
            return tag;
        at += 4 + length + (length & 1);
        if (at > size)
            break;
    }
    return 0;
}

int ucode_find_function(uint32_t file, const char* name, int* id)
{
    std::vector<uint8_t> record;
    if (!node_word_record(int(node_icon_slot(file)), kWordUcodeNames, record))
        return 21;
    int found = ucode_record_find(record.data(), record.size(), name);
    if (!found)
        return 21;
    *id = found;
    return 0;
}

int ucode_function_name(uint32_t file, char* out, size_t size, int id)
{
    std::string name;
    if (size == 0 || !record_text(int(node_icon_slot(file)), kWordUcodeNames, id, name))
        return 21;
    std::snprintf(out, size, "%s", cut_name(name).c_str());
    return 0;
}

static UcodeHooks s_hooks;

int ucode_arg_count(uint32_t file, int id, int* count)
{
    if (s_hooks.plexa_arg_count && s_hooks.plexa_arg_count(file, id, count))
        return 0;
    std::string text;
    UcodeSignature signature;
    if (!signature_text(int(node_icon_slot(file)), id, text)
        || !ucode_parse_signature(text, signature))
        return 42;
    *count = int(signature.arguments.size());
    return 0;
}

int ucode_arg_type(uint32_t file, int id, int position)
{
    std::string text;
    UcodeSignature signature;
    if (!signature_text(int(node_icon_slot(file)), id, text)
        || !ucode_parse_signature(text, signature) || position < 0
        || size_t(position) >= signature.arguments.size())
        return 255;
    switch (signature.arguments[size_t(position)]) {
    case 'B':
    case 'C':
    case 'I':
    case 'L':
    case 'U':
    case 'W':
    case 'P': return kValInteger;
    case 'D':
    case 'F': return kValReal;
    case 'S': return kValString;
    default: return 255;
    }
}

plat::ModuleHandle ucode_load_dll(uint32_t file, int id, bool report_failure)
{
    FileSpec* fspec = library_spec(int(node_icon_slot(file)), id);
    if (!fspec) {
        if (report_failure)
            report(kUcodeMsgDamaged);
        return {};
    }
    plat::ModuleHandle module = load_spec(fspec, report_failure);
    fspec_free(fspec);
    return module;
}

void ucode_set_hooks(const UcodeHooks& hooks) { s_hooks = hooks; }
const UcodeHooks& ucode_hooks() { return s_hooks; }

bool ucode_entry_text(uint32_t file, int id, std::string& out)
{
    return record_text(int(node_icon_slot(file)), kWordUcodeEntries, id, out);
}

// The library that really holds the function: the header may name another one. Null when that
// one cannot be loaded.
static CachedLibrary* holding_library(int slot, int id, plat::ModuleHandle& module)
{
    CachedLibrary* library = cached(module);
    read_header(*library);
    const UcodeHeaderFunction* f
        = ucode_header_function(library->header, function_name_of(slot, id));
    if (!f || f->library.empty())
        return library;
    FileSpec* other = nullptr;
    if (fspec_from_path(f->library.c_str(), &other) == 0)
        module = load_spec(other, true);
    else
        module = {};
    fspec_free(other);
    if (!module)
        return nullptr;
    library = cached(module);
    read_header(*library);
    return library;
}

// Whether the signature can be called with argc values: every letter in the table, and a
// different count only with a library file. Reports what stops the call.
static bool callable(uint32_t icon, int slot, int id, int argc, const UcodeSignature& signature)
{
    // A letter outside the table means no call.
    if (!valid_letter(signature.result) && signature.result != 'V')
        return false;
    for (char c : signature.arguments)
        if (!valid_letter(c))
            return false;
    // A different count needs a library file to be called at all.
    FileSpec* fspec = size_t(argc) != signature.arguments.size() ? library_spec(slot, id) : nullptr;
    if (size_t(argc) != signature.arguments.size() && !fspec) {
        char title[256] = {};
        node_title(icon, title, sizeof title);
        report(kUcodeMsgArgCount, title);
        return false;
    }
    fspec_free(fspec);
    return true;
}

// The function's signature and entry, worked out on its first call and kept; null (reported)
// when it cannot be called.
static Prepared* prepared_call(uint32_t icon, int slot, int id, int argc)
{
    uint32_t key = uint32_t(slot) << 16 | uint32_t(id);
    auto found = s_uc.prepared.find(key);
    if (found != s_uc.prepared.end())
        return &found->second;
    std::string text;
    Prepared p;
    if (!signature_text(slot, id, text) || !ucode_parse_signature(text, p.signature)) {
        report(kUcodeMsgDamaged);
        return nullptr;
    }
    if (!callable(icon, slot, id, argc, p.signature))
        return nullptr;
    plat::ModuleHandle module = ucode_load_dll(icon, id, true);
    if (!module)
        return nullptr;
    CachedLibrary* library = holding_library(slot, id, module);
    if (!library)
        return nullptr;
    std::string entry = entry_of(slot, id, library);
    if (entry.empty()) {
        report(kUcodeMsgDamaged);
        return nullptr;
    }
    p.address = plat::get_proc_address(module, ucode_export_name(entry).c_str());
    if (!p.address) {
        report(kUcodeMsgNoEntry, entry.c_str());
        return nullptr;
    }
    return &s_uc.prepared.emplace(key, std::move(p)).first->second;
}

namespace {

// One call's arguments as the call interface takes them; pointers point into this frame, so it
// stays where it was made.
struct CallFrame {
    static constexpr size_t kRoom = kUcodeSignatureLimit + 1;
    Slot slots[kRoom];
    std::string texts[kRoom];
    void* pointers[kRoom];
    ffi_type* types[kRoom];
    size_t total = 0;
    bool pointer_p = false; // a 'P' argument: its type depends on the value
    StorvelWindowBlock block { 20, 0, { 0, 0, 0 } };
    const void* block_address = &block;
};

} // namespace

// Values, with surplus arguments dropped and missing ones zero or "".
static void marshal(const UcodeSignature& signature, int argc, ScriptValue* args, CallFrame& frame)
{
    size_t at = 0;
    if (signature.window_block) {
        auto window = hook_table<CalcWindowHooks>().presentation_window;
        frame.block.window = window ? window() : 0;
        frame.types[at] = &ffi_type_pointer;
        frame.pointers[at++] = &frame.block_address;
    }
    for (size_t i = 0; i < signature.arguments.size(); i++, at++) {
        char letter = signature.arguments[i];
        const ScriptValue* value = int(i) < argc ? &args[i] : nullptr;
        frame.types[at] = ffi_of(letter, value);
        Slot& s = frame.slots[i];
        if (letter == 'S' || frame.types[at] == &ffi_type_pointer) {
            frame.pointer_p |= letter == 'P';
            frame.texts[i] = value ? text_of(*value) : std::string();
            s.p = frame.texts[i].c_str();
        } else if (letter == 'D')
            s.d = value ? real_of(*value) : 0.0;
        else if (letter == 'F')
            s.f = float(value ? real_of(*value) : 0.0);
        else
            s.i = value ? integer_of(*value) : 0;
        frame.pointers[at] = &s;
    }
    frame.total = at;
}

// The call interface for the frame: the function's kept one, or for 'P' arguments one of this
// call only (local). Null when it cannot be made.
static ffi_cif* ready_interface(Prepared& p, CallFrame& frame, ffi_cif& local)
{
    if (!frame.pointer_p && p.cif_ready)
        return &p.cif;
    ffi_type** kept = frame.types;
    if (!frame.pointer_p) {
        p.types.assign(frame.types, frame.types + frame.total);
        kept = p.types.data();
    }
    ffi_cif* cif = frame.pointer_p ? &local : &p.cif;
    if (ffi_prep_cif(
            cif, FFI_DEFAULT_ABI, unsigned(frame.total), ffi_of(p.signature.result, nullptr), kept)
        != FFI_OK)
        return nullptr;
    p.cif_ready = !frame.pointer_p;
    return cif;
}

namespace {

union CallResult {
    ffi_arg i;
    double d;
    float f;
    void* p;
};

} // namespace

// The library's answer as the signature's result letter gives it.
static void store_result(char letter, const CallResult& out, int slot, int id, ScriptValue& result)
{
    int32_t word = int32_t(out.i);
    switch (letter) {
    case 'B': val_set_integer(int32_t(uint8_t(word)), result); break;
    case 'C': val_set_integer(int32_t(int8_t(word)), result); break;
    case 'I': val_set_integer(int32_t(int16_t(word)), result); break;
    case 'W': val_set_integer(int32_t(uint16_t(word)), result); break;
    case 'D': val_set_real(out.d, result); break;
    case 'F': val_set_real(double(out.f), result); break;
    case 'V': val_set_integer(0, result); break;
    case 'S': {
        const char* text = static_cast<const char*>(out.p);
        std::string name = function_name_of(slot, id);
        if (!text) {
            report(kUcodeMsgNullText, name.c_str());
            val_set_string(result, "");
            break;
        }
        // The library keeps the text: copied at once, at most 30000 bytes.
        size_t length = strnlen(text, kUcodeTextLimit + 1);
        if (length > kUcodeTextLimit) {
            length = kUcodeTextLimit;
            report(kUcodeMsgTooLong, name.c_str(), int32_t(kUcodeTextLimit));
        }
        val_set_string_n(result, text, length);
        break;
    }
    default: val_set_integer(word, result); break;
    }
}

void ucode_call(uint32_t icon, int id, int argc, ScriptValue* args, ScriptValue& result)
{
    if (s_hooks.plexa_call && s_hooks.plexa_call(icon, id, argc, args, result))
        return;
    int slot = int(node_icon_slot(icon));
    Prepared* p = prepared_call(icon, slot, id, argc);
    if (!p)
        return;
    CallFrame frame;
    marshal(p->signature, argc, args, frame);
    ffi_cif local;
    ffi_cif* cif = ready_interface(*p, frame, local);
    if (!cif)
        return;
    char letter = p->signature.result;
    CallResult out {};
    uint32_t outer = s_uc.calling;
    s_uc.calling = icon; // the library may send messages that need its caller
    ffi_call(cif, FFI_FN(p->address), &out, frame.pointers);
    s_uc.calling = outer;
    store_result(letter, out, slot, id, result);
}

void ucode_free_all()
{
    s_uc.prepared.clear();
    while (!s_uc.libraries.empty()) {
        plat::free_library(s_uc.libraries.back()->module);
        s_uc.libraries.pop_back();
    }
}

void ucode_reset_error_prompt() { s_uc.errors_off = false; }

uint32_t ucode_calling_icon() { return s_uc.calling; }

void ucode_set_send(UcodeSend send) { s_send = send; }
UcodeSend ucode_send() { return s_send; }

int ucode_call_hook(uint32_t context_icon, int id, int argc, ScriptValue* args, ScriptValue& result)
{
    if (ucode_function_kind(id) != 1)
        return sysfn_call_hook(context_icon, id, argc, args, result);
    ucode_call(context_icon, id, argc, args, result);
    return 0;
}

int ucode_hook_find_function(int file_slot, const char* name, int* id)
{
    s_uc.names_slot = file_slot;
    return ucode_find_function(node_make_icon(uint32_t(file_slot), 0), name, id) == 0;
}

static int names_slot() { return s_uc.names_slot ? s_uc.names_slot : piece_slot(); }

const char* ucode_hook_signature(int id)
{
    UcodeSignature signature;
    if (!signature_text(names_slot(), id, s_uc.signature_text)
        || !ucode_parse_signature(s_uc.signature_text, signature))
        return nullptr;
    return s_uc.signature_text.c_str();
}

int ucode_hook_function_name(int id, char* out, size_t size)
{
    return ucode_function_name(node_make_icon(uint32_t(names_slot()), 0), out, size, id) == 0;
}

int ucode_hook_plexa_arg_count(int id, int* count)
{
    return s_hooks.plexa_arg_count
        && s_hooks.plexa_arg_count(node_make_icon(uint32_t(names_slot()), 0), id, count);
}

int ucode_hook_library_located(int id)
{
    FileSpec* fspec = library_spec(names_slot(), id);
    FileSpec* found = nullptr;
    int located = fspec && piece_locate_file(fspec, &found);
    fspec_free(found);
    fspec_free(fspec);
    return located;
}
