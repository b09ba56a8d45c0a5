#include "runtime/pkernel/qov_library.h"

#include "platform/kernel/library.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/pkernel/qov_trace.h"

#include <cstring>
#include <string>

namespace {

constexpr const char* kClassInfoKey = "PlexaClassInfo";

QovLibraryObject* self_of(IQovLibrary* iface) { return reinterpret_cast<QovLibraryObject*>(iface); }

IQovAllocator* allocator_of(QovLibraryObject* self) { return self->session->allocator; }

const char* path_of(const QovModule* module) { return reinterpret_cast<const char*>(module + 1); }

plat::ModuleHandle handle_of(const QovModule* module)
{
    return plat::ModuleHandle { module->handle };
}

bool loaded_and_enabled(const QovLibraryObject* self)
{
    return self->module && self->module->handle && self->module->enabled;
}

void trace_refused(QovLibraryObject* self, QovResult code)
{
    if (self->module)
        trace_line(kTracePlugins,
            "plugins refused " + qov_trace_file(path_of(self->module)) + " "
                + qov_trace_code(code));
}

void trace_classes(QovLibraryObject* self, const char* source)
{
    if (!trace_on(kTracePlugins))
        return;
    uint32_t entries = 0;
    while (!qov_guid_is_null(&self->class_info[entries].class_id))
        entries++;
    // The built-in library has no file: its FILE is empty.
    std::string file = self->module ? path_of(self->module) : std::string();
    trace_line(kTracePlugins,
        "plugins classes " + qov_trace_file(file) + " " + std::to_string(entries) + " " + source);
}

// Binds the exports in their order; the first one missing leaves it and those after unbound.
QovResult bind_exports(QovLibraryObject* self)
{
    plat::ModuleHandle handle = handle_of(self->module);
    struct Export {
        const char* name;
        void** slot;
    };
    const Export exports[] = {
        { QOV_EXPORT_GET_CLASS_OBJECT, reinterpret_cast<void**>(&self->entry.get_class_object) },
        { QOV_EXPORT_GET_INTERFACE, reinterpret_cast<void**>(&self->entry.get_interface) },
        { QOV_EXPORT_GET_CLASS_FORM, reinterpret_cast<void**>(&self->entry.get_class_form) },
        { QOV_EXPORT_CAN_UNLOAD_NOW, reinterpret_cast<void**>(&self->entry.can_unload_now) },
        { QOV_EXPORT_GET_CLASS_INFO, reinterpret_cast<void**>(&self->entry.get_class_info) },
    };
    for (const Export& e : exports) {
        void* address = plat::get_proc_address(handle, e.name);
        if (!address)
            return QOV_E_ENTRY_MISSING;
        *e.slot = address;
    }
    return QOV_OK;
}

// Maps the shared object when it is not yet (the enabled flag untouched): 0, or
// QOV_E_LOAD_FAILED. A missing export does not fail this: the bound ones still serve.
QovResult map_module(QovLibraryObject* self)
{
    QovModule* module = self->module;
    if (!module || module->handle)
        return QOV_OK;
    plat::ModuleHandle handle = plat::load_library(path_of(module));
    if (!handle) {
        trace_refused(self, QOV_E_LOAD_FAILED);
        return QOV_E_LOAD_FAILED;
    }
    module->handle = handle.id;
    module->bind_error = bind_exports(self);
    if (module->bind_error != QOV_OK)
        trace_refused(self, module->bind_error);
    else
        trace_line(kTracePlugins, "plugins loaded " + qov_trace_file(path_of(module)));
    return QOV_OK;
}

// Loads and enables the module for a call of its exports.
QovResult ensure_loaded(QovLibraryObject* self)
{
    if (QovResult failed = map_module(self))
        return failed;
    if (self->module)
        self->module->enabled = true;
    return QOV_OK;
}

QovResult QOV_CALL library_load(IQovLibrary* iface)
{
    QovLibraryObject* self = self_of(iface);
    if (QovResult failed = ensure_loaded(self))
        return failed;
    return self->module ? self->module->bind_error : QOV_OK;
}

QovResult QOV_CALL library_is_unloaded(IQovLibrary* iface)
{
    QovLibraryObject* self = self_of(iface);
    return !self->module || loaded_and_enabled(self) ? QOV_OK : QOV_E_NOT_LOADED;
}

QovResult QOV_CALL library_disable_module(IQovLibrary* iface)
{
    QovLibraryObject* self = self_of(iface);
    if (self->module && self->module->handle)
        self->module->enabled = false; // mapped until the object goes
    return QOV_OK;
}

QovResult QOV_CALL library_can_unload_now(IQovLibrary* iface)
{
    QovLibraryObject* self = self_of(iface);
    if (self->lock_count >= 1)
        return QOV_E_BUSY;
    if (self->module && !loaded_and_enabled(self))
        return QOV_OK;
    if ((self->load_options & kQovLoadNeverUnload) || !self->entry.can_unload_now)
        return QOV_E_BUSY;
    return self->entry.can_unload_now();
}

QovResult QOV_CALL library_get_class_form(
    IQovLibrary* iface, const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    QovLibraryObject* self = self_of(iface);
    if (QovResult failed = ensure_loaded(self))
        return failed;
    if (!self->entry.get_class_form)
        return QOV_E_NOT_LOADED;
    return self->entry.get_class_form(class_id, size, init, free_fn);
}

QovResult QOV_CALL library_get_class_object(
    IQovLibrary* iface, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    QovLibraryObject* self = self_of(iface);
    if (QovResult failed = ensure_loaded(self))
        return failed;
    if (!self->entry.get_class_object)
        return QOV_E_NOT_LOADED;
    return self->entry.get_class_object(class_id, iid, out);
}

QovResult QOV_CALL library_get_interface(IQovLibrary* iface, QovInstanceHeader* instance,
    const QovGuid* class_id, const QovGuid* iid, void** out)
{
    QovLibraryObject* self = self_of(iface);
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (QovResult failed = ensure_loaded(self))
        return failed;
    if (!self->entry.get_interface)
        return QOV_E_NOT_LOADED;
    return self->entry.get_interface(instance, class_id, iid, out);
}

QovResult QOV_CALL library_lock(IQovLibrary* iface)
{
    self_of(iface)->lock_count++;
    return QOV_OK;
}

QovResult QOV_CALL library_unlock(IQovLibrary* iface)
{
    self_of(iface)->lock_count--;
    return QOV_OK;
}

// A stored table holds whole 40-byte entries and ends with its all-zero class.
bool stored_table_fits(const void* block, uint32_t size)
{
    if (size < sizeof(QovClassInfo) || size % sizeof(QovClassInfo) != 0)
        return false;
    auto* table = static_cast<const QovClassInfo*>(block);
    return qov_guid_is_null(&table[size / sizeof(QovClassInfo) - 1].class_id);
}

// The table kept in the library dictionary, taken out of it; null when there is none fit.
QovClassInfo* take_stored_table(QovLibraryObject* self, IQovDict* library_dict)
{
    void* block = nullptr;
    uint32_t size = 0;
    if (!plugin_dict_of(library_dict)
        || plugin_dict_get(library_dict, kClassInfoKey, allocator_of(self), &block, &size)
            != QOV_OK)
        return nullptr;
    (void)library_dict->vtbl->Remove(library_dict, kClassInfoKey);
    if (stored_table_fits(block, size))
        return static_cast<QovClassInfo*>(block);
    allocator_of(self)->vtbl->Free(allocator_of(self), block); // damaged: ask the library
    return nullptr;
}

QovResult QOV_CALL library_get_class_info(
    IQovLibrary* iface, IQovDict* library_dict, const QovClassInfo** out)
{
    QovLibraryObject* self = self_of(iface);
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (!self->class_info) {
        self->class_info = take_stored_table(self, library_dict);
        if (self->class_info)
            trace_classes(self, "cache");
    }
    if (!self->class_info) {
        if (QovResult failed = iface->vtbl->Load(iface))
            return failed;
        QovResult result = self->entry.get_class_info ? QOV_OK : QOV_E_NOT_LOADED;
        QovClassInfo* table = nullptr;
        if (result == QOV_OK)
            result = self->entry.get_class_info(allocator_of(self), &table);
        if (result == QOV_OK && !table)
            result = QOV_E_INVALID_ARGUMENT;
        if (result != QOV_OK) {
            trace_refused(self, result);
            return result;
        }
        self->class_info = table;
        trace_classes(self, "library");
    }
    *out = self->class_info;
    return QOV_OK;
}

QovResult QOV_CALL library_store_class_info(IQovLibrary* iface, IQovDict* library_dict)
{
    QovLibraryObject* self = self_of(iface);
    if (!self->class_info)
        return QOV_E_OUT_OF_MEMORY;
    if (!library_dict)
        return QOV_E_INVALID_ARGUMENT;
    uint32_t entries = 1;
    while (!qov_guid_is_null(&self->class_info[entries - 1].class_id))
        entries++;
    return library_dict->vtbl->Put(library_dict, QOV_TYPE_BLOCK, self->class_info,
        entries * uint32_t(sizeof(QovClassInfo)), kClassInfoKey);
}

QovClassDict* QOV_CALL library_get_class_dictionary(IQovLibrary* iface)
{
    return self_of(iface)->session->class_dict;
}

// The module's id, 128 and 0; the module is mapped when needed but not enabled.
QovResult QOV_CALL library_get_file_info(
    IQovLibrary* iface, void** module, int32_t* first, int32_t* second)
{
    QovLibraryObject* self = self_of(iface);
    if (module)
        *module = nullptr;
    if (!self->module)
        return QOV_E_NOT_FOUND; // no file behind it
    if (QovResult failed = map_module(self))
        return failed;
    if (module)
        *module = reinterpret_cast<void*>(uintptr_t(self->module->handle));
    if (first)
        *first = 128;
    if (second)
        *second = 0;
    return QOV_OK;
}

QovResult QOV_CALL library_reserved(IQovLibrary* iface)
{
    return self_of(iface)->module ? QOV_OK : QOV_E_NOT_FOUND;
}

IQovDict* QOV_CALL library_get_library_dict(IQovLibrary* iface)
{
    return self_of(iface)->library_dict;
}

QovResult QOV_CALL library_set_library_dict(IQovLibrary* iface, IQovDict* library_dict)
{
    self_of(iface)->library_dict = library_dict;
    return QOV_OK;
}

IQovLibrary* QOV_CALL library_next(IQovLibrary* iface)
{
    QovLibraryObject* next = self_of(iface)->next;
    return next ? &next->iface : nullptr;
}

QovResult QOV_CALL library_set_load_options(IQovLibrary* iface, int32_t options)
{
    self_of(iface)->load_options = options;
    return (options & kQovLoadAtOnce) ? iface->vtbl->Load(iface) : QOV_OK;
}

QovResult QOV_CALL library_query_interface(IQovLibrary*, const QovGuid*, void** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    return QOV_E_NO_INTERFACE; // a library object has no interface id of its own
}

uint32_t QOV_CALL library_add_ref(IQovLibrary* iface) { return ++self_of(iface)->ref_count; }

uint32_t QOV_CALL library_release(IQovLibrary* iface)
{
    QovLibraryObject* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    self->load_options = 0;
    IQovAllocator* allocator = allocator_of(self);
    if (QovModule* module = self->module) {
        // Objects of the class-object road hold no reference on their library: the module
        // goes only when the library says none lives, else it stays mapped to the end.
        if (module->handle && self->entry.can_unload_now && self->entry.can_unload_now() == QOV_OK)
            (void)plat::free_library(handle_of(module));
        allocator->vtbl->Free(allocator, module);
    }
    self->iface.vtbl = &kQovDestroyedLibrary;
    allocator->vtbl->Free(allocator, self->class_info);
    allocator->vtbl->Free(allocator, self);
    return count;
}

const IQovLibraryVtbl kLibraryVtbl = {
    library_query_interface,
    library_add_ref,
    library_release,
    library_load,
    library_is_unloaded,
    library_disable_module,
    library_can_unload_now,
    library_get_class_form,
    library_get_class_object,
    library_get_interface,
    library_lock,
    library_unlock,
    library_get_class_info,
    library_store_class_info,
    library_get_class_dictionary,
    library_get_file_info,
    library_reserved,
    library_get_library_dict,
    library_set_library_dict,
    library_next,
    library_set_load_options,
};

} // namespace

namespace {

QovLibraryObject* new_library(QovSession* session)
{
    IQovAllocator* allocator = session->allocator;
    auto* self = static_cast<QovLibraryObject*>(
        allocator->vtbl->Alloc(allocator, sizeof(QovLibraryObject)));
    if (self)
        self->iface.vtbl = &kLibraryVtbl;
    return self;
}

void push_library(QovSession* session, QovLibraryObject* self, IQovLibrary** out)
{
    self->session = session;
    self->ref_count = 2; // the context's list and the caller
    self->next = session->libraries;
    session->libraries = self;
    *out = &self->iface;
}

} // namespace

QovResult plugin_class_entry_create(QovSession* session, const char* path, IQovLibrary** out)
{
    *out = nullptr;
    if (!path)
        return QOV_E_INVALID_ARGUMENT;
    IQovAllocator* allocator = session->allocator;
    size_t length = std::strlen(path) + 1;
    if (length > kQovMaxPathBytes)
        return QOV_E_INVALID_ARGUMENT;
    auto* module = static_cast<QovModule*>(
        allocator->vtbl->Alloc(allocator, uint32_t(sizeof(QovModule) + length)));
    QovLibraryObject* self = module ? new_library(session) : nullptr;
    if (!self) {
        allocator->vtbl->Free(allocator, module);
        return QOV_E_OUT_OF_MEMORY;
    }
    std::memcpy(module + 1, path, length);
    self->module = module;
    push_library(session, self, out);
    return QOV_OK;
}

const char* qov_library_path(const QovLibraryObject* library)
{
    return library && library->module ? path_of(library->module) : nullptr;
}

QovResult qov_builtin_library_create(
    QovSession* session, const QovEntryPoints* entry, IQovLibrary** out)
{
    *out = nullptr;
    QovLibraryObject* self = new_library(session);
    if (!self)
        return QOV_E_OUT_OF_MEMORY;
    if (entry)
        self->entry = *entry;
    push_library(session, self, out);
    return QOV_OK;
}

void qov_drop_unbound_libraries(QovSession* session)
{
    for (QovLibraryObject** link = &session->libraries; *link;) {
        QovLibraryObject* library = *link;
        if (library->library_dict) {
            link = &library->next;
            continue;
        }
        *link = library->next;
        library->next = nullptr;
        library->iface.vtbl->Release(&library->iface);
    }
}

QovLibraryObject* qov_library_of(IQovLibrary* library)
{
    return library && library->vtbl == &kLibraryVtbl ? self_of(library) : nullptr;
}
