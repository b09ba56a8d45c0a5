#include "runtime/pkernel/qov_library.h"

#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"

#include <cstring>

namespace {

constexpr const char* kClassInfoKey = "PlexaClassInfo";

QovLibraryObject* self_of(IQovLibrary* iface) { return reinterpret_cast<QovLibraryObject*>(iface); }

IQovAllocator* allocator_of(QovLibraryObject* self) { return self->session->allocator; }

QovResult QOV_CALL library_load(IQovLibrary*)
{
    return QOV_OK; // entry points given directly: nothing to load
}

QovResult QOV_CALL library_is_unloaded(IQovLibrary*) { return QOV_OK; }

QovResult QOV_CALL library_disable_module(IQovLibrary*) { return QOV_OK; }

QovResult QOV_CALL library_can_unload_now(IQovLibrary* iface)
{
    QovLibraryObject* self = self_of(iface);
    if (self->lock_count >= 1 || (self->load_options & kQovLoadNeverUnload)
        || !self->entry.can_unload_now)
        return QOV_E_BUSY;
    return self->entry.can_unload_now();
}

QovResult QOV_CALL library_get_class_form(
    IQovLibrary* iface, const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    QovLibraryObject* self = self_of(iface);
    if (QovResult failed = iface->vtbl->Load(iface))
        return failed;
    if (!self->entry.get_class_form)
        return QOV_E_NOT_LOADED;
    return self->entry.get_class_form(class_id, size, init, free_fn);
}

QovResult QOV_CALL library_get_class_object(
    IQovLibrary* iface, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    QovLibraryObject* self = self_of(iface);
    if (QovResult failed = iface->vtbl->Load(iface))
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
    if (QovResult failed = iface->vtbl->Load(iface))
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
    if (!self->class_info)
        self->class_info = take_stored_table(self, library_dict);
    if (!self->class_info) {
        if (QovResult failed = iface->vtbl->Load(iface))
            return failed;
        if (!self->entry.get_class_info)
            return QOV_E_NOT_LOADED;
        QovClassInfo* table = nullptr;
        if (QovResult failed = self->entry.get_class_info(allocator_of(self), &table))
            return failed;
        if (!table)
            return QOV_E_INVALID_ARGUMENT;
        self->class_info = table;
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

QovResult QOV_CALL library_get_file_info(IQovLibrary*, void** module, int32_t*, int32_t*)
{
    if (module)
        *module = nullptr;
    return QOV_E_NOT_FOUND; // no file behind it
}

QovResult QOV_CALL library_reserved(IQovLibrary*) { return QOV_E_NOT_FOUND; }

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

QovResult qov_builtin_library_create(
    QovSession* session, const QovEntryPoints* entry, IQovLibrary** out)
{
    *out = nullptr;
    IQovAllocator* allocator = session->allocator;
    auto* self = static_cast<QovLibraryObject*>(
        allocator->vtbl->Alloc(allocator, sizeof(QovLibraryObject)));
    if (!self)
        return QOV_E_OUT_OF_MEMORY;
    self->iface.vtbl = &kLibraryVtbl;
    self->session = session;
    self->ref_count = 2; // the context's list and the caller
    if (entry)
        self->entry = *entry;
    self->next = session->libraries;
    session->libraries = self;
    *out = &self->iface;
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
