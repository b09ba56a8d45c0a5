/*
 * Runs the plug-in kernel outside the program and prints what it finds as text lines. A scan
 * creates a session bound to a built-in host class, registers the built-in and media classes,
 * scans one folder, registers the libraries found, and prints the registry tree, the class
 * dictionary and a duplicate flag. A dump only reads an existing cache and prints its tree. The
 * host class hands out one interface object that forwards QueryInterface to its owning instance,
 * keeps its own reference count and holds a reference on the owner until that count reaches zero.
 */
#include "tools/qovscan/qovscan_main.h"

#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_classdict.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_objlist.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/pkernel/qov_trace.h"
#include "runtime/plugins/media/classes/library.h"
#include "tools/tool_args.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace qov_key;

namespace {

// ---- the host class

constexpr int kHandlesSlots = 32; // more than any caller reaches

// vtbl must come first so the object can be passed as an IQovUnknown. owner is the instance the
// object was made for, and refs is the object's own count, separate from the owner's.
struct HandlesObject {
    const void* vtbl;
    QovInstanceHeader* owner;
    uint32_t refs;
};

// The slots take the interface pointer the caller holds: a call through a slot of another type
// is undefined.
HandlesObject* handles_of(IQovUnknown* self) { return reinterpret_cast<HandlesObject*>(self); }
// The instance header is used directly as an IQovUnknown, as host_get_interface also does when it
// adds a reference.
IQovUnknown* owner_of(HandlesObject* self) { return reinterpret_cast<IQovUnknown*>(self->owner); }

// QueryInterface is answered by the owning instance, so the handles object has no interface
// answers of its own.
QovResult QOV_CALL handles_query_interface(IQovUnknown* self, const QovGuid* iid, void** out)
{
    IQovUnknown* owner = owner_of(handles_of(self));
    return owner->vtbl->QueryInterface(owner, iid, out);
}

uint32_t QOV_CALL handles_add_ref(IQovUnknown* self) { return ++handles_of(self)->refs; }

// Owner and allocator are read from the object before Free, because both are reached through it.
// The owner is released only after the free, which drops the reference host_get_interface took and
// keeps the owner's allocator alive while it frees this object.
uint32_t QOV_CALL handles_release(IQovUnknown* iface)
{
    HandlesObject* self = handles_of(iface);
    uint32_t count = --self->refs;
    if (count == 0) {
        IQovUnknown* owner = owner_of(self);
        IQovAllocator* allocator = self->owner->allocator;
        allocator->vtbl->Free(allocator, self);
        owner->vtbl->Release(owner);
    }
    return count;
}

// Fills every slot after the first three, so each IQovHandles operation answers
// QOV_E_NOT_IMPLEMENTED.
QovResult QOV_CALL handles_not_implemented() { return QOV_E_NOT_IMPLEMENTED; }

// Three IUnknown slots followed by kHandlesSlots operation slots.
struct HandlesTable {
    void* slots[3 + kHandlesSlots];
};

const HandlesTable& handles_table()
{
    // Built once, on first use, and shared by every handles object.
    static const HandlesTable table = [] {
        HandlesTable t {};
        t.slots[0] = reinterpret_cast<void*>(handles_query_interface);
        t.slots[1] = reinterpret_cast<void*>(handles_add_ref);
        t.slots[2] = reinterpret_cast<void*>(handles_release);
        for (int i = 3; i < 3 + kHandlesSlots; i++)
            t.slots[i] = reinterpret_cast<void*>(handles_not_implemented);
        return t;
    }();
    return table;
}

// A null on either side counts as not equal.
bool same(const QovGuid* a, const QovGuid* b) { return a && b && qov_guid_equal(a, b); }

// No class objects are handed out. out is cleared first so a caller never sees a stale pointer.
QovResult QOV_CALL host_get_class_object(const QovGuid*, const QovGuid*, void** out)
{
    *out = nullptr;
    return QOV_E_CLASS_NOT_AVAILABLE;
}

// Answers only IQovHandles on QOV_CLSID_HOST_CALLBACK. The object comes from the instance's own
// allocator and starts with one reference, the caller's. The instance gains a reference so it
// outlives the object, and handles_release gives that reference back.
QovResult QOV_CALL host_get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = nullptr;
    if (!same(class_id, &QOV_CLSID_HOST_CALLBACK) || !same(iid, &QOV_IID_HANDLES))
        return QOV_E_NO_INTERFACE;
    auto* object = static_cast<HandlesObject*>(
        instance->allocator->vtbl->Alloc(instance->allocator, sizeof(HandlesObject)));
    if (!object)
        return QOV_E_OUT_OF_MEMORY;
    object->vtbl = &handles_table();
    object->owner = instance;
    object->refs = 1;
    instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
    *out = object;
    return QOV_OK;
}

QovResult QOV_CALL host_init(QovInstanceHeader*) { return QOV_OK; }
void QOV_CALL host_free(QovInstanceHeader*) { }

// An instance is just the bare header, so init and free have nothing to do.
QovResult QOV_CALL host_get_class_form(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    if (!same(class_id, &QOV_CLSID_HOST_CALLBACK))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = int32_t(sizeof(QovInstanceHeader));
    *init = host_init;
    *free_fn = host_free;
    return QOV_OK;
}

// Returning busy keeps the kernel from unloading the host library.
QovResult QOV_CALL host_can_unload_now() { return QOV_E_BUSY; } // lives in the program

// out is set before the null check, so on failure the caller receives null with
// QOV_E_OUT_OF_MEMORY. The table comes from the caller's allocator and is handed over to the
// caller.
QovResult QOV_CALL host_get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    auto* table
        = static_cast<QovClassInfo*>(allocator->vtbl->Alloc(allocator, 3 * sizeof(QovClassInfo)));
    *out = table;
    if (!table)
        return QOV_E_OUT_OF_MEMORY;
    table[0] = { QOV_CLSID_HOST_CALLBACK, 1, QOV_IID_CLASS_FACTORY, 1 };
    table[1] = { QOV_CLSID_HOST_CALLBACK, 1, QOV_IID_HANDLES, 1 };
    return QOV_OK;
}

// ---- printing

std::string quote_text(const std::string& text) { return plat::log_quote(text); }

// The list gives no count, so the entries are counted by walking them.
int32_t list_length(IQovObjList* list)
{
    int32_t length = 0;
    qov_list_for_all(list, [&](IQovDict*) { length++; });
    return length;
}

// The class-info entries a library's cache record holds: its object's table, else the one
// its dictionary carries.
uint32_t class_entries(IQovDict* library)
{
    const QovClassInfo* table = nullptr;
    if (QovLibraryObject* object
        = qov_library_of(reinterpret_cast<IQovLibrary*>(qov_dict_object(library, kLibraryRef))))
        table = object->class_info;
    // An object's table ends at the first entry whose class_id is the null GUID.
    if (table) {
        uint32_t n = 0;
        while (!qov_guid_is_null(&table[n].class_id))
            n++;
        return n;
    }
    uint32_t size = 0;
    int32_t type = 0;
    if (library->vtbl->GetInfo(library, &type, &size, kClassInfo) != QOV_OK
        || type != QOV_TYPE_BLOCK)
        return 0;
    // The block holds the entries plus one terminator. A block of 3 * sizeof(QovClassInfo) bytes
    // gives 3 - 1 = 2 classes.
    return size / uint32_t(sizeof(QovClassInfo)) - 1;
}

// Prints only cacheable keys, leaving out the class and interface ids already shown on the
// registration line. Keys are sorted with strcmp, so the output does not depend on the
// dictionary's order.
void print_keys(std::string& out, IQovDict* entry)
{
    PluginDict* dict = plugin_dict_of(entry);
    std::vector<const PluginDictEntry*> keys;
    for (int32_t i = 0; dict && i < dict->count; i++) {
        const PluginDictEntry& e = dict->entries[i];
        if (plugin_dict_entry_cacheable(e) && std::strcmp(e.key, QOV_KEY_CLASS_ID) != 0
            && std::strcmp(e.key, QOV_KEY_INTERFACE_ID) != 0)
            keys.push_back(&e);
    }
    std::sort(keys.begin(), keys.end(), [](const PluginDictEntry* a, const PluginDictEntry* b) {
        return std::strcmp(a->key, b->key) < 0;
    });
    for (const PluginDictEntry* e : keys) {
        unsigned size = e->type == QOV_TYPE_DICT ? 4u : e->size; // as the cache holds it
        out += "key " + quote_text(e->key) + " " + std::to_string(e->type) + " "
            + std::to_string(size) + "\n";
    }
}

// Output nests folder, file, library, registration, key. Each level walks the list held by the
// level above.
void print_tree(std::string& out, QovRegistryObject* registry)
{
    qov_list_for_all(registry->folders, [&](IQovDict* folder) {
        std::string dir = qov_dict_text(folder, kDirSpec);
        if (dir.empty())
            return; // the host's own library, never cached
        out += "folder " + quote_text(dir) + "\n";
        qov_list_for_all(qov_dict_list(folder, kFileList, false), [&](IQovDict* file) {
            char line[64];
            std::snprintf(line, sizeof line, " date 0x%016" PRIX64 " ostype %d libraries %d",
                qov_dict_date(file, kDate), int(qov_dict_int(file, kOsType)),
                int(list_length(qov_dict_list(file, kLibraryList, false))));
            out += "file " + quote_text(qov_dict_text(file, kFileName)) + line + "\n";
            qov_list_for_all(qov_dict_list(file, kLibraryList, false), [&](IQovDict* library) {
                out += "library always-register "
                    + std::to_string(qov_dict_byte(library, kAlwaysRegister) ? 1 : 0)
                    + " classinfo " + std::to_string(class_entries(library)) + "\n";
                qov_list_for_all(qov_dict_list(library, kEntryList, false), [&](IQovDict* entry) {
                    out += "registration " + qov_guid_text(qov_dict_guid(entry, QOV_KEY_CLASS_ID))
                        + " " + qov_guid_text(qov_dict_guid(entry, QOV_KEY_INTERFACE_ID)) + "\n";
                    print_keys(out, entry);
                });
            });
        });
    });
}

// Callback for qov_classdict_walk. Only the file-name part of the library's path is printed, and
// an empty string when the library has no path. It returns 0 for every entry.
int print_class(const QovClassInfo* entry, const QovGuid* iid, IQovLibrary* library, void* user)
{
    auto* out = static_cast<std::string*>(user);
    const char* path = qov_library_path(qov_library_of(library));
    std::string file = path ? std::string(path).substr(plat::path_name_offset(path)) : "";
    *out += "class " + qov_guid_text(entry->class_id) + " " + qov_guid_text(*iid) + " version "
        + std::to_string(entry->version) + " revision " + std::to_string(entry->revision) + " "
        + quote_text(file) + "\n";
    return 0;
}

// A host path as the kernel names files.
std::string windows_path(const std::string& host, bool folder)
{
    std::error_code ignored;
    std::string absolute = std::filesystem::absolute(host, ignored).lexically_normal().string();
    std::string path = plat::path_from_host(absolute);
    if (folder && !path.empty() && path.back() != '\\')
        path += '\\';
    return path;
}

// Eight upper-case hex digits; for example, code 5 becomes "0x00000005".
std::string code_text(QovResult code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
    return text;
}

// Reads a cache without scanning. The session is opened with no cache path, so closing it writes
// nothing back. Any failure prints an error line and returns kQovscanFailed.
int dump(const std::string& cache, std::string& out)
{
    QovSession* session = nullptr;
    if (QovResult failed = qov_session_create(
            nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session)) {
        out += "error " + code_text(failed) + "\n";
        return kQovscanFailed;
    }
    QovRegistryObject* registry = qov_registry_of(session->registry);
    QovResult read = qov_registry_read_cache(registry, windows_path(cache, false).c_str());
    int status = kQovscanOk;
    if (read != QOV_OK) {
        out += "error " + code_text(read) + "\n";
        status = kQovscanFailed;
    } else {
        print_tree(out, registry);
    }
    qov_session_close(session); // no cache path: nothing written
    return status;
}

// Each setup step runs only if all earlier ones succeeded, and the first failing code is reported.
// Passing a cache path to session creation is what lets closing the session write the cache.
int scan(const std::string& folder, const std::string* cache, std::string& out, std::string& err)
{
    std::string cache_path = cache ? windows_path(*cache, false) : std::string();
    QovSession* session = nullptr;
    QovResult result = qov_session_create(nullptr, cache ? cache_path.c_str() : nullptr,
        &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session);
    if (result == QOV_OK)
        result = qov_registry_open(session);
    // Passed by address, so it must stay alive for as long as qov_register_builtin runs.
    QovEntryPoints host = qovscan_host_entry_points();
    if (result == QOV_OK)
        result = qov_register_builtin(session, &host);
    // The runtime registers the platform's media classes after its own library: so here.
    if (result == QOV_OK)
        result = media_classes::media_classes_register(session);
    if (result == QOV_OK)
        (void)qov_scan_folder(session, windows_path(folder, true).c_str(), kQovScanDepth);
    if (result == QOV_OK) {
        // A registration failure is only reported on err. The tree is still printed and the status
        // stays kQovscanOk.
        if (QovResult failed = qov_register_libraries(session, false, nullptr, nullptr))
            err += "qovscan: registering: " + code_text(failed) + "\n";
    }
    if (result != QOV_OK) {
        err += "qovscan: " + code_text(result) + "\n";
        qov_session_close(session);
        return kQovscanFailed;
    }
    print_tree(out, qov_registry_of(session->registry));
    (void)qov_classdict_walk(session->class_dict, print_class, &out);
    // Any answer other than QOV_OK is printed as a "duplicate" line.
    if (qov_has_duplicates(session) != QOV_OK)
        out += "duplicate\n";
    qov_session_close(session);
    return kQovscanOk;
}

const char* kUsage = "usage: qovscan [--cache FILE] FOLDER\n"
                     "       qovscan --dump FILE\n";

} // namespace

// Prints the same tree lines a scan would, for a registry built elsewhere.
std::string qovscan_tree_text(QovRegistryObject* registry)
{
    std::string out;
    print_tree(out, registry);
    return out;
}

QovEntryPoints qovscan_host_entry_points()
{
    return QovEntryPoints { host_get_class_object, host_get_interface, host_get_class_form,
        host_can_unload_now, host_get_class_info };
}

// Parses --cache and --dump as options that take values; all other words are files.
int qovscan_main(int argc, char** argv, std::string& out, std::string& err)
{
    ToolArgs args = tool_parse_args(argc, argv, { "--cache", "--dump" }, {});
    if (args.help) {
        out += kUsage;
        return kQovscanOk;
    }
    bool dumping = args.values.count("--dump") > 0;
    // --dump takes no folder, while a scan needs exactly one. Any violation prints the usage text
    // on err, with the parser's message first when there is one.
    if (!args.error.empty() || (dumping ? !args.files.empty() : args.files.size() != 1)) {
        err += (args.error.empty() ? std::string() : "qovscan: " + args.error + "\n") + kUsage;
        return kQovscanBadArguments;
    }
    bool log_opened = false;
    // The log opens only when PLAT_LOG is set and not empty, and it is closed only if it was
    // opened.
    if (const char* log = std::getenv("PLAT_LOG"); log && *log)
        log_opened = plat::log_open(log, plat::LogStart::fresh);
    int status = dumping
        ? dump(args.values["--dump"], out)
        : scan(args.files[0], args.values.count("--cache") ? &args.values["--cache"] : nullptr, out,
            err);
    if (log_opened)
        plat::log_close();
    return status;
}
