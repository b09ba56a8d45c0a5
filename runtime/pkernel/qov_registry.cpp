/*
 * Keeps the plug-in registry as a tree of kernel dictionaries. The folders list holds folder
 * dictionaries; each folder has a file list, each file a library list, and each library an entry
 * list of class and interface GUIDs. Files are added and removed through a path index keyed by the
 * upper-cased path, which must be built first and is freed again by a scan and by RegisterAll.
 * RegisterAll prunes files not marked since the last run, binds a library object to each library
 * dictionary and flags those needing registration, which CallRegister then carries out through the
 * session callback. The object comes from calloc so it can outlive its session, and detaching
 * empties it.
 */
#include "runtime/pkernel/qov_registry.h"

#include "platform/kernel/file.h"
#include "platform/kernel/path.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_objlist.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/pkernel/qov_symbols.h"
#include "runtime/pkernel/qov_trace.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace qov_key;

namespace {

// A fixed-size value, or zeros when the key is missing or holds another type.
template <typename T> T fixed_value(IQovDict* dict, int32_t type, const char* key)
{
    // On any failure a fresh T{} is returned rather than value, so a partly written buffer never
    // escapes.
    T value {};
    if (!dict || dict->vtbl->Get(dict, type, &value, sizeof value, key) != QOV_OK)
        return T {};
    return value;
}

} // namespace

uint8_t qov_dict_byte(IQovDict* dict, const char* key)
{
    return fixed_value<uint8_t>(dict, QOV_TYPE_BYTE, key);
}

int32_t qov_dict_int(IQovDict* dict, const char* key)
{
    return fixed_value<int32_t>(dict, QOV_TYPE_INT32, key);
}

uint64_t qov_dict_date(IQovDict* dict, const char* key)
{
    return fixed_value<uint64_t>(dict, QOV_TYPE_DATE, key);
}

QovGuid qov_dict_guid(IQovDict* dict, const char* key)
{
    return fixed_value<QovGuid>(dict, QOV_TYPE_GUID, key);
}

IQovUnknown* qov_dict_object(IQovDict* dict, const char* key)
{
    return fixed_value<IQovUnknown*>(dict, QOV_TYPE_OBJECT, key);
}

std::string qov_dict_text(IQovDict* dict, const char* key)
{
    int32_t type = 0;
    uint32_t size = 0;
    if (!dict || dict->vtbl->GetInfo(dict, &type, &size, key) != QOV_OK)
        return std::string();
    // Both text and block values are accepted; a zero size answers empty without calling Get.
    if ((type != QOV_TYPE_TEXT && type != QOV_TYPE_BLOCK) || size == 0)
        return std::string();
    std::string text(size, '\0');
    if (dict->vtbl->Get(dict, type, text.data(), size, key) != QOV_OK)
        return std::string();
    // Cuts at the first NUL within size, so a stored terminator, or an earlier NUL inside a block,
    // is not kept. Example: size 6 holding "abc" plus three NULs gives "abc".
    text.resize(strnlen(text.c_str(), size));
    return text;
}

IQovObjList* qov_dict_list(IQovDict* dict, const char* key, bool create)
{
    // An existing list is read as an object value; the cast relies on lists being stored under
    // these keys only by this function.
    auto* list = reinterpret_cast<IQovObjList*>(qov_dict_object(dict, key));
    if (list || !create || !dict)
        return list;
    // Only kernel dictionaries can get a new list, because the list's allocator is taken from the
    // owning PluginDict.
    PluginDict* owner = plugin_dict_of(dict);
    if (!owner || plugin_objlist_create(owner->allocator, &list) != QOV_OK)
        return nullptr;
    QovResult put = dict->vtbl->Put(dict, QOV_TYPE_OBJECT, &list, sizeof list, key);
    list->vtbl->Release(list); // the dictionary's reference is the one kept
    // A failed Put answers null, so the caller never gets a list the dictionary does not hold.
    return put == QOV_OK ? list : nullptr;
}

namespace {

QovRegistryObject* self_of(IQovRegistry* iface)
{
    return reinterpret_cast<QovRegistryObject*>(iface);
}

// The library object stored under kLibraryRef, or null when none is bound.
IQovLibrary* library_object(IQovDict* library)
{
    return reinterpret_cast<IQovLibrary*>(qov_dict_object(library, kLibraryRef));
}

QovResult put_byte(IQovDict* dict, const char* key, uint8_t value)
{
    return dict->vtbl->Put(dict, QOV_TYPE_BYTE, &value, sizeof value, key);
}

QovResult new_dict(QovRegistryObject* self, int32_t capacity, IQovDict** out)
{
    return plugin_dict_create(self->allocator, self->symbols, capacity, out);
}

// Pushes a new dictionary on the list and hands it out (the list holds it).
QovResult push_new(QovRegistryObject* self, IQovObjList* list, int32_t capacity, IQovDict** out)
{
    *out = nullptr;
    // qov_dict_list answers null when it cannot make a list, and that is reported here as out of
    // memory.
    if (!list)
        return QOV_E_OUT_OF_MEMORY;
    IQovDict* dict = nullptr;
    if (QovResult failed = new_dict(self, capacity, &dict))
        return failed;
    QovResult pushed = list->vtbl->Push(list, dict);
    // The push's reference keeps dict alive after this release drops the one from creation; on a
    // failed push, only the creation reference is released here.
    dict->vtbl->Release(dict);
    if (pushed != QOV_OK)
        return QOV_E_OUT_OF_MEMORY;
    *out = dict;
    return QOV_OK;
}

// Passes fn as an lvalue, so the same callable is reused at every level of the nested walks below.
template <typename Fn> QovResult each(IQovObjList* list, Fn&& fn)
{
    return qov_list_each(list, fn);
}

template <typename Fn> QovResult each_file(QovRegistryObject* self, Fn&& fn)
{
    // Walks the folders and then each folder's files. A nonzero answer from fn stops every level,
    // because each inner walk returns it to the outer one.
    return each(self->folders,
        [&](IQovDict* folder) { return each(qov_dict_list(folder, kFileList, false), fn); });
}

template <typename Fn> QovResult each_library(QovRegistryObject* self, Fn&& fn)
{
    return each_file(
        self, [&](IQovDict* file) { return each(qov_dict_list(file, kLibraryList, false), fn); });
}

template <typename Fn> QovResult each_entry(QovRegistryObject* self, Fn&& fn)
{
    return each_library(self,
        [&](IQovDict* library) { return each(qov_dict_list(library, kEntryList, false), fn); });
}

void clear_list(IQovDict* dict, const char* key)
{
    if (IQovObjList* list = qov_dict_list(dict, key, false))
        list->vtbl->Clear(list);
}

// Drops every registration of the file and every entry of its dictionary.
void forget_file(IQovDict* file)
{
    (void)each(qov_dict_list(file, kLibraryList, false), [](IQovDict* library) {
        (void)each(qov_dict_list(library, kEntryList, false), [](IQovDict* entry) {
            // Runs for every entry while the entry list still holds it; the list is cleared only
            // afterwards.
            plugin_dict_drop_type(entry, QOV_TYPE_OBJECT);
            return QOV_OK;
        });
        clear_list(library, kEntryList);
        // The library object is told to let go of this dictionary before the object value is
        // dropped from it.
        if (IQovLibrary* object = library_object(library))
            object->vtbl->SetLibraryDict(object, nullptr);
        plugin_dict_drop_type(library, QOV_TYPE_OBJECT);
        return QOV_OK;
    });
    // Clearing releases each library dictionary; the file dictionary itself stays in its folder's
    // list.
    clear_list(file, kLibraryList);
    plugin_dict_clear(file);
}

IQovDict* folder_of(QovRegistryObject* self, IQovDict* file)
{
    IQovDict* found = nullptr;
    (void)each(self->folders, [&](IQovDict* folder) {
        IQovObjList* files = qov_dict_list(folder, kFileList, false);
        if (files && files->vtbl->IndexOf(files, file, nullptr) == QOV_OK) {
            found = folder;
            return QOV_E_NOT_FOUND; // ends the walk
        }
        return QOV_OK;
    });
    return found;
}

std::string upper_key(const std::string& path)
{
    std::string key = path;
    for (char& c : key) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return key;
}

IQovDict* index_find(QovRegistryObject* self, const std::string& path)
{
    std::string key = upper_key(path);
    // The length passed counts the terminating NUL, the same as in index_set.
    QovSymbol* symbol = qov_symbols_find(self->index, key.c_str(), uint32_t(key.size() + 1));
    return symbol ? reinterpret_cast<IQovDict*>(symbol->value) : nullptr;
}

QovResult index_set(QovRegistryObject* self, const std::string& path, IQovDict* file)
{
    std::string key = upper_key(path);
    // The file dictionary's pointer is the symbol's value. Storing null records a removal, after
    // which index_find answers null for that path.
    return qov_symbols_set_value(
        self->index, key.c_str(), uint32_t(key.size() + 1), reinterpret_cast<intptr_t>(file));
}

void free_index(QovRegistryObject* self)
{
    qov_symbols_free(self->index);
    self->index = nullptr;
}

QovResult put_file_keys(IQovDict* file, const std::string& name, uint64_t date, int32_t os_type)
{
    // Stops at the first failing Put; the name is stored together with its NUL.
    if (QovResult failed
        = file->vtbl->Put(file, QOV_TYPE_TEXT, name.c_str(), uint32_t(name.size() + 1), kFileName))
        return failed;
    if (QovResult failed = file->vtbl->Put(file, QOV_TYPE_DATE, &date, sizeof date, kDate))
        return failed;
    return file->vtbl->Put(file, QOV_TYPE_INT32, &os_type, sizeof os_type, kOsType);
}

bool holds_library(const std::string& path)
{
    // True for names ending in ".p32" or ".P32": only the P is matched case-blind, and the digits
    // must be exact. Example: "x.P32" gives true, and "x.p3" gives false.
    size_t n = path.size();
    return n >= 4 && path[n - 4] == '.' && (path[n - 3] == 'p' || path[n - 3] == 'P')
        && path[n - 2] == '3' && path[n - 1] == '2';
}

// ---- the operations

QovResult QOV_CALL registry_query_interface(IQovRegistry* iface, const QovGuid* iid, void** out)
{
    if (!out || !iid)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // Only the base and registry interface ids are answered; the count is raised directly instead
    // of through AddRef.
    if (!qov_guid_equal(iid, &QOV_IID_UNKNOWN) && !qov_guid_equal(iid, &QOV_IID_REGISTRY))
        return QOV_E_NO_INTERFACE;
    self_of(iface)->ref_count++;
    *out = iface;
    return QOV_OK;
}

uint32_t QOV_CALL registry_add_ref(IQovRegistry* iface) { return ++self_of(iface)->ref_count; }

// Lets go of the tree, the list and the index, which live in the context's allocator.
void empty_registry(QovRegistryObject* self)
{
    // Forgets every file first, so library objects drop their dictionaries, and then releases the
    // folder list itself.
    qov_registry_reset(self);
    if (self->folders)
        self->folders->vtbl->Release(self->folders);
    self->folders = nullptr;
    free_index(self);
}

// Used after detach. The object came from calloc, so only std::free can give it back, and by then
// its allocator pointer is null.
uint32_t QOV_CALL emptied_release(IQovRegistry* iface)
{
    QovRegistryObject* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count == 0) {
        self->iface.vtbl = &kQovDestroyedRegistry;
        std::free(self);
    }
    return count;
}

// Release here frees only the calloc block, since empty_registry ran at detach.
const IQovRegistryVtbl kEmptiedRegistry = {
    qov_emptied(&IQovRegistryVtbl::QueryInterface),
    registry_add_ref,
    emptied_release,
    qov_emptied(&IQovRegistryVtbl::EnumFiles),
    qov_emptied(&IQovRegistryVtbl::EnumLibraries),
    qov_emptied(&IQovRegistryVtbl::EnumEntries),
    qov_emptied(&IQovRegistryVtbl::SetAlwaysRegister),
    qov_emptied(&IQovRegistryVtbl::AddEntry),
    qov_emptied(&IQovRegistryVtbl::GetInstance),
    qov_emptied(&IQovRegistryVtbl::NewInstance),
    qov_emptied(&IQovRegistryVtbl::ScanFolder),
    qov_emptied(&IQovRegistryVtbl::GetFilePath),
    qov_emptied(&IQovRegistryVtbl::ReadCache),
    qov_emptied(&IQovRegistryVtbl::WriteCache),
    qov_emptied(&IQovRegistryVtbl::BuildIndex),
    qov_emptied(&IQovRegistryVtbl::AddFile),
    qov_emptied(&IQovRegistryVtbl::RemoveFile),
    qov_emptied(&IQovRegistryVtbl::AddLibrary),
    qov_emptied(&IQovRegistryVtbl::RegisterAll),
    qov_emptied(&IQovRegistryVtbl::CallRegister),
    qov_emptied(&IQovRegistryVtbl::ApplyLoadOptions),
};

uint32_t QOV_CALL registry_release(IQovRegistry* iface)
{
    QovRegistryObject* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    // The last release empties the tree while the session allocator is still set, and only then
    // frees the calloc block.
    empty_registry(self);
    self->iface.vtbl = &kQovDestroyedRegistry;
    std::free(self);
    return count;
}

QovResult QOV_CALL registry_enum_files(IQovRegistry* iface, QovFileWalkFn callback, void* user)
{
    QovRegistryObject* self = self_of(iface);
    if (!callback)
        return QOV_E_INVALID_ARGUMENT;
    return each_file(self, [&](IQovDict* file) {
        std::string path = qov_registry_file_path(self, file);
        uint64_t date = qov_dict_date(file, kDate);
        // The 64-bit date is split into its low and high 32-bit halves, and an empty path is
        // passed as null.
        return callback(file, path.empty() ? nullptr : path.c_str(), uint32_t(date),
            uint32_t(date >> 32), qov_dict_int(file, kOsType), user);
    });
}

QovResult QOV_CALL registry_enum_libraries(
    IQovRegistry* iface, QovLibraryWalkFn callback, void* user)
{
    if (!callback)
        return QOV_E_INVALID_ARGUMENT;
    return each_library(self_of(iface), [&](IQovDict* library) { return callback(library, user); });
}

QovResult QOV_CALL registry_enum_entries(IQovRegistry* iface, QovEntryWalkFn callback, void* user)
{
    if (!callback)
        return QOV_E_INVALID_ARGUMENT;
    return each_entry(self_of(iface), [&](IQovDict* entry) {
        // Missing GUIDs come back zero, so the callback sees the null GUID for an entry that lacks
        // them.
        QovGuid class_id = qov_dict_guid(entry, QOV_KEY_CLASS_ID);
        QovGuid iid = qov_dict_guid(entry, QOV_KEY_INTERFACE_ID);
        return callback(entry, &class_id, &iid, user);
    });
}

QovResult QOV_CALL registry_set_always_register(IQovRegistry*, IQovDict* library)
{
    // Only a kernel library dictionary with a bound object can be marked.
    if (!plugin_dict_of(library) || !library_object(library))
        return QOV_E_INVALID_ARGUMENT;
    return put_byte(library, kAlwaysRegister, 1);
}

QovResult QOV_CALL registry_add_entry(IQovRegistry* iface, IQovDict* library,
    const QovGuid* class_id, const QovGuid* iid, IQovDict** out)
{
    QovRegistryObject* self = self_of(iface);
    if (out)
        *out = nullptr;
    if (!plugin_dict_of(library) || !library_object(library) || !class_id || !iid)
        return QOV_E_INVALID_ARGUMENT;
    IQovDict* entry = nullptr;
    // The entry list is made on first use.
    if (QovResult failed
        = push_new(self, qov_dict_list(library, kEntryList, true), kQovEntryCapacity, &entry))
        return failed;
    if (entry->vtbl->Put(entry, QOV_TYPE_GUID, class_id, sizeof *class_id, QOV_KEY_CLASS_ID)
        || entry->vtbl->Put(entry, QOV_TYPE_GUID, iid, sizeof *iid, QOV_KEY_INTERFACE_ID))
        return QOV_E_OUT_OF_MEMORY;
    if (out)
        *out = entry;
    return QOV_OK;
}

QovResult QOV_CALL registry_new_instance(
    IQovRegistry* iface, IQovDict* entry, const QovGuid* iid, void** out)
{
    QovRegistryObject* self = self_of(iface);
    if (!out || !plugin_dict_of(entry))
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    QovGuid class_id = qov_dict_guid(entry, QOV_KEY_CLASS_ID);
    QovGuid entry_iid = qov_dict_guid(entry, QOV_KEY_INTERFACE_ID);
    // Objects come from the session callback, and the caller's iid takes precedence over the
    // entry's own.
    IQovCallback* callback = &self->session->callback->iface;
    void* object = nullptr;
    if (QovResult failed
        = callback->vtbl->CreateInstance(callback, &class_id, iid ? iid : &entry_iid, &object))
        return failed;
    auto* unknown = static_cast<IQovUnknown*>(object);
    void* init = nullptr;
    // An object that supports the init-from-entry interface is handed the entry; on failure the
    // new object is released and that code is returned. An object without that interface is handed
    // out as made.
    if (qov_any_query_interface(unknown, &QOV_IID_INIT_FROM_ENTRY, &init) == QOV_OK && init) {
        auto* from_entry = static_cast<IQovInitFromEntry*>(init);
        QovResult result = from_entry->vtbl->InitFromEntry(from_entry, entry);
        from_entry->vtbl->Release(from_entry);
        if (result != QOV_OK) {
            qov_any_release(unknown);
            return result;
        }
    }
    *out = object;
    return QOV_OK;
}

QovResult QOV_CALL registry_get_instance(
    IQovRegistry* iface, IQovDict* entry, const QovGuid* iid, void** out)
{
    if (!out || !plugin_dict_of(entry))
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // A saved instance is answered through QueryInterface, so no new object is made.
    if (IQovUnknown* saved = qov_dict_object(entry, kSavedInstance)) {
        QovGuid entry_iid = qov_dict_guid(entry, QOV_KEY_INTERFACE_ID);
        return qov_any_query_interface(saved, iid ? iid : &entry_iid, out);
    }
    void* object = nullptr;
    if (QovResult failed = registry_new_instance(iface, entry, iid, &object))
        return failed;
    auto* made = static_cast<IQovUnknown*>(object);
    void* unknown = nullptr;
    // The IUnknown reference is stored under kSavedInstance and then released, while out keeps the
    // reference from registry_new_instance. A failed Put is ignored, so a later call simply makes
    // another object.
    if (made->vtbl->QueryInterface(made, &QOV_IID_UNKNOWN, &unknown) == QOV_OK && unknown) {
        (void)entry->vtbl->Put(entry, QOV_TYPE_OBJECT, &unknown, sizeof unknown, kSavedInstance);
        qov_any_release(static_cast<IQovUnknown*>(unknown));
    }
    *out = object;
    return QOV_OK;
}

struct ScanWalk {
    QovRegistryObject* self;
    QovScanWalkFn callback;
    void* user;
};

QovResult scan_file(const std::string& path, uint64_t date, void* user)
{
    auto* walk = static_cast<ScanWalk*>(user);
    // Disk files are matched to registered files through the path index. The OS type passed on is
    // always kQovOsTypeWalked, never the stored one.
    IQovDict* file = index_find(walk->self, path);
    if (!file)
        return QOV_OK; // added since the registry was filled: it has no registrations
    return each(qov_dict_list(file, kLibraryList, false), [&](IQovDict* library) {
        return each(qov_dict_list(library, kEntryList, false), [&](IQovDict* entry) {
            QovGuid class_id = qov_dict_guid(entry, QOV_KEY_CLASS_ID);
            QovGuid iid = qov_dict_guid(entry, QOV_KEY_INTERFACE_ID);
            return walk->callback(file, path.c_str(), uint32_t(date), uint32_t(date >> 32),
                kQovOsTypeWalked, library, entry, &class_id, &iid, walk->user);
        });
    });
}

QovResult QOV_CALL registry_build_index(IQovRegistry* iface);

QovResult QOV_CALL registry_scan_folder(
    IQovRegistry* iface, const char* folder, int32_t depth, QovScanWalkFn callback, void* user)
{
    QovRegistryObject* self = self_of(iface);
    if (!callback)
        return QOV_E_INVALID_ARGUMENT;
    // The index is built fresh before the walk and freed after it, so AddFile and RemoveFile
    // answer QOV_E_WRONG_STATE after a scan until BuildIndex runs again.
    if (QovResult failed = registry_build_index(iface))
        return failed;
    ScanWalk walk { self, callback, user };
    QovResult result = qov_walk_folder(folder, depth, scan_file, &walk);
    free_index(self);
    return result;
}

QovResult QOV_CALL registry_get_file_path(
    IQovRegistry* iface, IQovDict* file, char* buffer, uint32_t size)
{
    QovRegistryObject* self = self_of(iface);
    // A file in no folder is refused, and a file with no name answers QOV_NOT_IN_LIST.
    IQovDict* folder = plugin_dict_of(file) ? folder_of(self, file) : nullptr;
    if (!folder)
        return QOV_E_INVALID_ARGUMENT;
    std::string name = qov_dict_text(file, kFileName);
    if (name.empty())
        return QOV_NOT_IN_LIST;
    // The folder's kDirSpec keeps the trailing backslash from registry_add_file, so a plain join
    // forms the path. Example: "C:\\P\\" and "a.p32" give "C:\\P\\a.p32".
    std::string path = qov_dict_text(folder, kDirSpec) + name;
    // size must cover the terminator too: a 10-byte path needs 11.
    if (!buffer || path.size() + 1 > size)
        return QOV_E_BAD_SIZE;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return QOV_OK;
}

QovResult QOV_CALL registry_build_index(IQovRegistry* iface)
{
    QovRegistryObject* self = self_of(iface);
    // Any previous index is dropped first, so the new one holds only the current tree.
    free_index(self);
    if (QovResult failed = qov_symbols_create(&self->index))
        return failed;
    // A file whose path cannot be formed is indexed under the empty key.
    return each_file(self,
        [&](IQovDict* file) { return index_set(self, qov_registry_file_path(self, file), file); });
}

QovResult QOV_CALL registry_add_file(IQovRegistry* iface, const char* path, uint32_t date_low,
    uint32_t date_high, int32_t os_type, IQovDict** out)
{
    QovRegistryObject* self = self_of(iface);
    if (out)
        *out = nullptr;
    // Files can be added only while the index exists: after BuildIndex, and before a scan or
    // RegisterAll frees it.
    if (!self->index)
        return QOV_E_WRONG_STATE;
    std::string full = path ? path : "";
    if (full.size() + 1 > kQovMaxPathBytes)
        return QOV_E_BAD_SIZE;
    // Only the backslash splits folder from name. Example: "C:\\P\\a.p32" gives dir "C:\\P\\" and
    // name "a.p32"; a path with no backslash has an empty dir.
    size_t name_at = full.find_last_of('\\');
    name_at = name_at == std::string::npos ? 0 : name_at + 1;
    std::string name = full.substr(name_at);
    // date_high fills the top 32 bits.
    uint64_t date = uint64_t(date_high) << 32 | date_low;
    IQovDict* file = index_find(self, full);
    if (file) {
        // Any other date, earlier or later, is another file: copies and archives keep dates.
        if (qov_dict_date(file, kDate) != date) {
            // The dictionary is kept and reused: its registrations and keys are dropped, and then
            // the new name, date and type are stored.
            forget_file(file);
            if (QovResult failed = put_file_keys(file, name, date, os_type))
                return failed;
        }
    } else {
        std::string dir = full.substr(0, name_at);
        IQovDict* folder = nullptr;
        (void)each(self->folders, [&](IQovDict* item) {
            if (qov_dict_text(item, kDirSpec) != dir)
                return QOV_OK;
            folder = item;
            return QOV_E_NOT_FOUND;
        });
        if (!folder) {
            if (QovResult failed = push_new(self, self->folders, kQovFolderCapacity, &folder))
                return failed;
            if (QovResult failed = folder->vtbl->Put(
                    folder, QOV_TYPE_TEXT, dir.c_str(), uint32_t(dir.size() + 1), kDirSpec))
                return failed;
        }
        if (QovResult failed
            = push_new(self, qov_dict_list(folder, kFileList, true), kQovFileCapacity, &file))
            return failed;
        if (QovResult failed = put_file_keys(file, name, date, os_type))
            return failed;
        if (QovResult failed = index_set(self, path ? full : std::string(), file))
            return failed;
    }
    // Every added or refreshed file is marked; RegisterAll reads this mark to tell files still
    // present from files gone since the last run.
    if (QovResult failed = put_byte(file, kKeepInCache, 1))
        return failed;
    if (out)
        *out = file;
    return QOV_OK;
}

QovResult QOV_CALL registry_remove_file(IQovRegistry* iface, const char* path)
{
    QovRegistryObject* self = self_of(iface);
    if (!self->index)
        return QOV_E_WRONG_STATE;
    // The lookup is case-blind through upper_key.
    IQovDict* file = path ? index_find(self, path) : nullptr;
    if (!file)
        return QOV_E_NOT_FOUND;
    forget_file(file);
    // Registrations are dropped before the file leaves its folder's list, whose Remove gives back
    // the list's reference.
    if (IQovDict* folder = folder_of(self, file)) {
        IQovObjList* files = qov_dict_list(folder, kFileList, false);
        (void)files->vtbl->Remove(files, file);
    }
    // The index keeps the path with a null value, so later lookups of it find nothing.
    return index_set(self, path, nullptr);
}

QovResult QOV_CALL registry_add_library(
    IQovRegistry* iface, IQovDict* file, IQovLibrary* library, IQovDict** out)
{
    QovRegistryObject* self = self_of(iface);
    if (out)
        *out = nullptr;
    if (!plugin_dict_of(file))
        return QOV_E_INVALID_ARGUMENT;
    IQovObjList* list = qov_dict_list(file, kLibraryList, true);
    if (!list)
        return QOV_E_INVALID_ARGUMENT;
    IQovDict* dict = nullptr;
    if (QovResult failed = push_new(self, list, kQovLibraryCapacity, &dict))
        return failed;
    // The object is told its dictionary before the Put. If the Put fails, that link is undone, and
    // the dictionary stays in the list without an object.
    if (library) {
        library->vtbl->SetLibraryDict(library, dict);
        if (QovResult failed
            = dict->vtbl->Put(dict, QOV_TYPE_OBJECT, &library, sizeof library, kLibraryRef)) {
            library->vtbl->SetLibraryDict(library, nullptr);
            return failed;
        }
    }
    if (out)
        *out = dict;
    return QOV_OK;
}

// A library dictionary's object for the file at path, made when it has none yet.
QovResult bind_library(QovRegistryObject* self, IQovDict* library, const std::string& path)
{
    // Nothing is made for a path that could not be formed, or for a library that is already bound.
    if (path.empty() || library_object(library))
        return QOV_OK;
    IQovLibrary* object = nullptr;
    if (QovResult failed = plugin_class_entry_create(self->session, path.c_str(), &object))
        return failed;
    object->vtbl->SetLibraryDict(object, library);
    QovResult put
        = library->vtbl->Put(library, QOV_TYPE_OBJECT, &object, sizeof object, kLibraryRef);
    if (put != QOV_OK)
        object->vtbl->SetLibraryDict(object, nullptr);
    // The reference from creation is dropped after the Put, whether or not the Put succeeded.
    object->vtbl->Release(object);
    return put;
}

QovResult QOV_CALL registry_register_all(IQovRegistry* iface, QovSession*)
{
    QovRegistryObject* self = self_of(iface);
    // The index is freed, so AddFile and RemoveFile need a new BuildIndex afterwards.
    free_index(self);
    return each(self->folders, [&](IQovDict* folder) {
        IQovObjList* files = qov_dict_list(folder, kFileList, false);
        return each(files, [&](IQovDict* file) {
            if (!qov_dict_byte(file, kKeepInCache)) { // gone since the last run
                forget_file(file);
                (void)files->vtbl->Remove(files, file);
                return QOV_OK;
            }
            std::string path = qov_registry_file_path(self, file);
            // kEntriesAdded makes sure a .p32 file gets its library dictionary added only once,
            // not on every run.
            if (!qov_dict_byte(file, kEntriesAdded)) {
                if (!path.empty() && holds_library(path)) {
                    if (QovResult failed = registry_add_library(iface, file, nullptr, nullptr))
                        return failed;
                }
                if (QovResult failed = put_byte(file, kEntriesAdded, 1))
                    return failed;
            }
            return each(qov_dict_list(file, kLibraryList, false), [&](IQovDict* library) {
                if (QovResult failed = bind_library(self, library, path))
                    return failed;
                // A library marked always-register loses its old entries unless it has already
                // registered in this run, so it registers afresh.
                if (qov_dict_byte(library, kAlwaysRegister)
                    && !qov_dict_byte(library, kRegisteredThisRun))
                    clear_list(library, kEntryList);
                IQovObjList* entries = qov_dict_list(library, kEntryList, false);
                QovListCursor cursor {};
                // A library needs registration exactly when its entry list is missing or empty.
                bool none = !entries || entries->vtbl->First(entries, &cursor) != QOV_OK;
                return put_byte(library, kNeedsRegistration, none ? 1 : 0);
            });
        });
    });
}

void trace_register(IQovLibrary* library, QovResult code)
{
    if (const char* path = qov_library_path(qov_library_of(library)))
        trace_line(
            kTracePlugins, "plugins register " + qov_trace_file(path) + " " + qov_trace_code(code));
}

QovResult QOV_CALL registry_call_register(
    IQovRegistry* iface, IQovDict* library, const QovGuid* class_id)
{
    QovRegistryObject* self = self_of(iface);
    // A library that RegisterAll did not flag is skipped with success.
    if (!plugin_dict_of(library) || !qov_dict_byte(library, kNeedsRegistration))
        return QOV_OK;
    IQovCallback* callback = &self->session->callback->iface;
    void* object = nullptr;
    // The class is made through the session callback as a register object. A failure is traced
    // when the library has an object with a path, and is then returned.
    if (QovResult failed
        = callback->vtbl->CreateInstance(callback, class_id, &QOV_IID_REGISTER, &object)) {
        if (IQovLibrary* object_of_file = library_object(library))
            trace_register(object_of_file, failed);
        return failed;
    }
    auto* registering = static_cast<IQovRegister*>(object);
    QovResult result = registering->vtbl->Register(registering, iface, library);
    registering->vtbl->Release(registering);
    if (IQovLibrary* object_of_file = library_object(library))
        trace_register(object_of_file, result);
    // A failed Register drops any entries it added and still answers QOV_OK to the caller. Success
    // is recorded so that an always-register library keeps its entries for the rest of this run.
    if (result != QOV_OK)
        clear_list(library, kEntryList);
    else
        (void)put_byte(library, kRegisteredThisRun, 1);
    return QOV_OK;
}

QovResult QOV_CALL registry_apply_load_options(IQovRegistry* iface)
{
    return each_library(self_of(iface), [&](IQovDict* library) {
        return each(qov_dict_list(library, kEntryList, false), [&](IQovDict* entry) {
            QovGuid iid = qov_dict_guid(entry, QOV_KEY_INTERFACE_ID);
            IQovLibrary* object = library_object(library);
            // An entry whose interface id is the load-options id carries an int under
            // QOV_KEY_LOAD_OPTIONS, which is handed to the library object; the answer is ignored.
            if (object && qov_guid_equal(&iid, &QOV_IID_LOAD_OPTIONS))
                (void)object->vtbl->SetLoadOptions(
                    object, qov_dict_int(entry, QOV_KEY_LOAD_OPTIONS));
            return QOV_OK;
        });
    });
}

QovResult QOV_CALL registry_read_cache(IQovRegistry* iface, const char* path, QovSymbolTable*);
QovResult QOV_CALL registry_write_cache(IQovRegistry* iface, const char* path, QovSymbolTable*);

// Every slot except AddRef and Release goes through qov_guarded, and the order must follow the
// fields of IQovRegistryVtbl. qov_registry_of also compares objects against this table.
const IQovRegistryVtbl kRegistryVtbl = {
    qov_guarded<registry_query_interface>,
    registry_add_ref,
    registry_release,
    qov_guarded<registry_enum_files>,
    qov_guarded<registry_enum_libraries>,
    qov_guarded<registry_enum_entries>,
    qov_guarded<registry_set_always_register>,
    qov_guarded<registry_add_entry>,
    qov_guarded<registry_get_instance>,
    qov_guarded<registry_new_instance>,
    qov_guarded<registry_scan_folder>,
    qov_guarded<registry_get_file_path>,
    qov_guarded<registry_read_cache>,
    qov_guarded<registry_write_cache>,
    qov_guarded<registry_build_index>,
    qov_guarded<registry_add_file>,
    qov_guarded<registry_remove_file>,
    qov_guarded<registry_add_library>,
    qov_guarded<registry_register_all>,
    qov_guarded<registry_call_register>,
    qov_guarded<registry_apply_load_options>,
};

// The target of a symbolic link as a Windows path, or "" when path is none or leads nowhere.
std::string link_target(const std::string& path)
{
    std::string host = plat::path_to_host(path);
    struct stat st;
    // lstat examines the link itself rather than its target, so only symbolic links are resolved,
    // and realpath follows the whole chain.
    if (host.empty() || lstat(host.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return std::string();
    char resolved[PATH_MAX];
    if (!realpath(host.c_str(), resolved))
        return std::string();
    return plat::path_from_host(resolved);
}

} // namespace

namespace {
// The symbol table argument is not used; the cache code works from the registry object alone.
QovResult QOV_CALL registry_read_cache(IQovRegistry* iface, const char* path, QovSymbolTable*)
{
    return qov_registry_read_cache(self_of(iface), path);
}
QovResult QOV_CALL registry_write_cache(IQovRegistry* iface, const char* path, QovSymbolTable*)
{
    return qov_registry_write_cache(self_of(iface), path);
}
} // namespace

QovResult qov_walk_folder(const char* path, int32_t depth, QovDiskWalkFn callback, void* user)
{
    if (!path)
        return QOV_OK;
    std::string base = path;
    // A path ending in a separator is a folder, and its contents are listed with "*.*". Any other
    // path is used as a pattern, and the names found are joined to its folder part.
    bool folder = !base.empty() && (base.back() == '\\' || base.back() == '/');
    std::string prefix = folder ? base : base.substr(0, plat::path_name_offset(base));
    plat::FindData data;
    plat::FindHandle search = plat::find_first_file(folder ? base + "*.*" : base, data);
    if (!search)
        return QOV_OK;
    QovResult result = QOV_OK;
    do {
        if (data.name == "." || data.name == "..")
            continue;
        std::string found = prefix + data.name;
        // A symbolic link is reported, and descended into, under its target's path.
        if (std::string target = link_target(found); !target.empty())
            found = target;
        if (data.attributes & plat::FILE_ATTRIBUTE_DIRECTORY) {
            // depth counts further levels: 0 lists only this folder's files, and 1 also lists the
            // files one folder down.
            if (depth > 0)
                result = qov_walk_folder((found + "\\").c_str(), depth - 1, callback, user);
        } else {
            result = callback(found, data.last_write_time, user);
        }
    } while (result == QOV_OK && plat::find_next_file(search, data));
    plat::find_close(search);
    return result;
}

std::string qov_registry_file_path(QovRegistryObject* self, IQovDict* file)
{
    char buffer[kQovMaxPathBytes];
    // Formats through registry_get_file_path. Any failure, including a path too long for
    // kQovMaxPathBytes, gives an empty string.
    if (registry_get_file_path(&self->iface, file, buffer, sizeof buffer) != QOV_OK)
        return std::string();
    return buffer;
}

void qov_registry_reset(QovRegistryObject* self)
{
    (void)each_file(self, [](IQovDict* file) {
        forget_file(file);
        return QOV_OK;
    });
    if (self->folders)
        self->folders->vtbl->Clear(self->folders);
}

QovResult qov_registry_create(QovSession* session, IQovRegistry** out)
{
    *out = nullptr;
    IQovAllocator* allocator = session->allocator;
    // Outside the context's allocator: a plug-in may keep it past the close.
    auto* self = static_cast<QovRegistryObject*>(std::calloc(1, sizeof(QovRegistryObject)));
    if (!self)
        return QOV_E_OUT_OF_MEMORY;
    self->iface.vtbl = &kRegistryVtbl;
    self->allocator = allocator;
    self->session = session;
    self->symbols = session->symbols;
    self->ref_count = 1;
    // The folder list comes from the session allocator, unlike the object. On failure the calloc
    // block is freed and nothing is handed out.
    if (plugin_objlist_create(allocator, &self->folders) != QOV_OK) {
        std::free(self);
        return QOV_E_OUT_OF_MEMORY;
    }
    *out = &self->iface;
    return QOV_OK;
}

void qov_registry_detach(IQovRegistry* registry)
{
    // Anything not made by qov_registry_create, or already detached, is ignored, because its table
    // no longer matches kRegistryVtbl.
    QovRegistryObject* self = qov_registry_of(registry);
    if (!self)
        return;
    empty_registry(self);
    // The session pointers are nulled, so nothing later reaches the session through this object.
    self->session = nullptr;
    self->allocator = nullptr;
    self->symbols = nullptr;
    self->iface.vtbl = &kEmptiedRegistry;
}

QovRegistryObject* qov_registry_of(IQovRegistry* registry)
{
    // The table pointer serves as a type tag: destroyed and detached registries answer null.
    return registry && registry->vtbl == &kRegistryVtbl ? self_of(registry) : nullptr;
}

namespace {

// Process-wide and shared by every session; set by qov_plugin_folders_set.
std::string g_plugin_folder;
std::string g_cache_path;

} // namespace

void qov_plugin_folders_set(const char* folder, const char* cache_path)
{
    g_plugin_folder = folder ? folder : "";
    g_cache_path = cache_path ? cache_path : "";
}

QovResult qov_plugin_folder(char* buffer, int32_t kind)
{
    // Unknown kinds fall through to null and answer QOV_E_NOT_FOUND once the buffer has been
    // emptied.
    const std::string* folder = kind == kQovFolderPlugins ? &g_plugin_folder
        : kind == kQovFolderCache                         ? &g_cache_path
                                                          : nullptr;
    if (!buffer)
        return QOV_E_INVALID_ARGUMENT;
    // The buffer must hold kQovMaxPathBytes bytes, the most copied here; it is emptied before any
    // later check can fail.
    buffer[0] = '\0';
    if (!folder || folder->empty() || folder->size() + 1 > kQovMaxPathBytes)
        return QOV_E_NOT_FOUND;
    std::memcpy(buffer, folder->c_str(), folder->size() + 1);
    return QOV_OK;
}

void qov_for_each_plugin_entry(
    QovSession* session, QovScanWalkFn callback, void* user, uint32_t folder_flags)
{
    IQovRegistry* registry = session ? session->registry : nullptr;
    char folder[kQovMaxPathBytes];
    // Scans only when the caller passes the own-folder flag and a plug-in folder has been set.
    if (!registry || !(folder_flags & kQovPluginFolderOwn)
        || qov_plugin_folder(folder, kQovFolderPlugins) != QOV_OK)
        return; // the shared folder does not exist here
    (void)registry->vtbl->ScanFolder(registry, folder, kQovScanDepth, callback, user);
}

QovResult qov_plugin_file_of(QovSession* session, IQovDict* file, char* buffer, uint32_t size)
{
    // The buffer is emptied up front and again on failure, so the caller never reads a partial
    // path.
    if (buffer && size > 0)
        buffer[0] = '\0';
    IQovRegistry* registry = session ? session->registry : nullptr;
    if (!registry)
        return QOV_E_WRONG_STATE;
    QovResult result = registry->vtbl->GetFilePath(registry, file, buffer, size);
    if (result != QOV_OK && buffer && size > 0)
        buffer[0] = '\0';
    return result;
}
