/*
 * Builds and tears down a plug-in context: its own allocator, a callback object allocated outside
 * it, a copy of the cache path, a symbol table and a registry. The registry must first be opened
 * with qov_registry_open, which reads the cache once and builds the path index. While it is open,
 * qov_register_builtin and qov_scan_folder add files. qov_register_libraries then ends the open
 * phase: it registers and binds the libraries, rebuilds the class dictionary, creates the host
 * object and calls every registration entry. qov_session_close writes the cache and leaves any
 * callback or registry a plug-in still holds alive but emptied.
 */
#include "runtime/pkernel/qov_session.h"

#include "platform/kernel/log.h"
#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_trace.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Valid only because iface is the first member of QovCallbackObject.
QovCallbackObject* callback_of(IQovCallback* iface)
{
    return reinterpret_cast<QovCallbackObject*>(iface);
}

QovResult QOV_CALL callback_query_interface(IQovCallback* iface, const QovGuid* iid, void** out)
{
    if (!out || !iid)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    QovCallbackObject* self = callback_of(iface);
    // The callback answers its own interfaces first, then whatever the host object answers, and
    // offers the context's allocator only when the host has no answer for that iid.
    if (qov_guid_equal(iid, &QOV_IID_UNKNOWN) || qov_guid_equal(iid, &QOV_IID_CALLBACK)) {
        self->ref_count++;
        *out = iface;
        return QOV_OK;
    }
    QovResult result = QOV_E_NO_INTERFACE;
    // The host is null until bind_host attaches one, so before registration only the callback's
    // own interfaces and the allocator are found.
    if (self->host)
        result = qov_any_query_interface(self->host, iid, out);
    if (result == QOV_OK)
        return QOV_OK;
    *out = nullptr;
    if (qov_guid_equal(iid, &QOV_IID_ALLOCATOR)) {
        IQovAllocator* allocator = self->session->allocator;
        allocator->vtbl->AddRef(allocator);
        *out = allocator;
        return QOV_OK;
    }
    return result;
}

uint32_t QOV_CALL callback_add_ref(IQovCallback* iface) { return ++callback_of(iface)->ref_count; }

// At zero the host reference is dropped and the vtable is switched to the destroyed one before the
// memory is freed.
uint32_t QOV_CALL callback_release(IQovCallback* iface)
{
    QovCallbackObject* self = callback_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    if (IQovUnknown* host = self->host) {
        self->host = nullptr;
        qov_any_release(host);
    }
    self->iface.vtbl = &kQovDestroyedCallback;
    std::free(self);
    return count;
}

// Used after the close, when the close has already released the host, so only the memory is left
// to free.
uint32_t QOV_CALL emptied_callback_release(IQovCallback* iface)
{
    QovCallbackObject* self = callback_of(iface);
    uint32_t count = --self->ref_count;
    if (count == 0) {
        self->iface.vtbl = &kQovDestroyedCallback;
        std::free(self);
    }
    return count;
}

// The callback object a plug-in kept past the close of its context.
const IQovCallbackVtbl kEmptiedCallback = {
    qov_emptied(&IQovCallbackVtbl::QueryInterface),
    callback_add_ref,
    emptied_callback_release,
    qov_emptied(&IQovCallbackVtbl::CreateInstance),
    qov_emptied(&IQovCallbackVtbl::GetRegistry),
    qov_emptied(&IQovCallbackVtbl::ReturnStatus),
    qov_emptied(&IQovCallbackVtbl::Reserved),
};

QovResult QOV_CALL callback_create_instance(
    IQovCallback* iface, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    return qov_create_instance(callback_of(iface)->session, class_id, iid, out);
}

// The caller receives a new reference and must release it.
IQovRegistry* QOV_CALL callback_get_registry(IQovCallback* iface)
{
    IQovRegistry* registry = callback_of(iface)->session->registry;
    if (registry)
        registry->vtbl->AddRef(registry);
    return registry;
}

// Passes the status through unchanged and nulls out on any failure, so a plug-in can return its
// result and clear its out parameter in one call.
QovResult QOV_CALL callback_return_status(IQovCallback*, QovResult status, void** out)
{
    if (status != QOV_OK && out)
        *out = nullptr;
    return status;
}

QovResult QOV_CALL callback_reserved(IQovCallback*, void*, void*) { return QOV_OK; }

const IQovCallbackVtbl kCallbackVtbl = {
    qov_guarded<callback_query_interface>,
    callback_add_ref,
    callback_release,
    qov_guarded<callback_create_instance>,
    callback_get_registry,
    callback_return_status,
    callback_reserved,
};

// The callback is stored in the session before the later steps, so a failure part way leaves every
// part made so far in the session for qov_session_close to free.
QovResult make_parts(QovSession* session, const char* cache_path)
{
    IQovAllocator* allocator = session->allocator;
    // Outside the context's allocator: a plug-in may keep it past the close.
    auto* callback = static_cast<QovCallbackObject*>(std::calloc(1, sizeof(QovCallbackObject)));
    if (!callback)
        return QOV_E_OUT_OF_MEMORY;
    callback->iface.vtbl = &kCallbackVtbl;
    callback->session = session;
    callback->ref_count = 1;
    session->callback = callback;
    if (cache_path) {
        // The terminator is counted, so a 9-character path takes 10 bytes.
        size_t length = std::strlen(cache_path) + 1;
        session->cache_path
            = static_cast<char*>(allocator->vtbl->Alloc(allocator, uint32_t(length)));
        if (!session->cache_path)
            return QOV_E_OUT_OF_MEMORY;
        std::memcpy(session->cache_path, cache_path, length);
    }
    if (qov_symbols_create(&session->symbols) != QOV_OK)
        return QOV_E_OUT_OF_MEMORY;
    return qov_registry_create(session, &session->registry);
}

} // namespace

// The wildcard class is refused after the allocator is made, so that allocator is released on that
// path. Every later failure goes through qov_session_close and leaves out null.
QovResult qov_session_create(IQovAllocator* outer, const char* cache_path,
    const QovGuid* host_class, int32_t flags, QovSession** out)
{
    *out = nullptr;
    IQovAllocator* allocator
        = qov_allocator_create(kQovContextChunkSize, kQovContextDirectThreshold, outer, 0);
    if (!allocator)
        return QOV_E_OUT_OF_MEMORY;
    if (host_class && qov_guid_equal(host_class, &QOV_CLSID_WILDCARD)) {
        allocator->vtbl->Release(allocator);
        return QOV_E_CLASS_NOT_AVAILABLE;
    }
    auto* session = static_cast<QovSession*>(allocator->vtbl->Alloc(allocator, sizeof(QovSession)));
    if (!session) {
        allocator->vtbl->Release(allocator);
        return QOV_E_OUT_OF_MEMORY;
    }
    session->allocator = allocator;
    if (host_class)
        session->host_class = *host_class;
    session->flags = flags;
    if (QovResult failed = make_parts(session, cache_path)) {
        qov_session_close(session);
        return failed;
    }
    *out = session;
    return QOV_OK;
}

// The order matters. The cache is written while the registry and the bound libraries are still
// alive. The class dictionary is freed before the libraries whose interfaces it holds. The symbol
// table goes only after the registry that shares it, and the allocator is released last because
// the session itself was allocated from it.
void qov_session_close(QovSession* session)
{
    if (!session)
        return;
    if (IQovRegistry* registry = session->registry) {
        if (session->cache_path)
            (void)qov_registry_write_cache(qov_registry_of(registry), session->cache_path);
        session->registry = nullptr;
        qov_registry_detach(registry); // a reference a plug-in kept lives on emptied
        registry->vtbl->Release(registry); // only the context's own reference
    }
    qov_classdict_free(session->class_dict);
    session->class_dict = nullptr;
    // Each library is unlinked before its release, so the list never points at a released object.
    while (QovLibraryObject* library = session->libraries) {
        session->libraries = library->next;
        library->next = nullptr;
        library->iface.vtbl->Release(&library->iface);
    }
    // Only the context's own reference; one a plug-in kept lives on emptied.
    if (QovCallbackObject* callback = session->callback) {
        if (IQovUnknown* host = callback->host) {
            callback->host = nullptr;
            qov_any_release(host);
        }
        callback->session = nullptr;
        callback->iface.vtbl = &kEmptiedCallback;
        callback->iface.vtbl->Release(&callback->iface);
    }
    qov_symbols_free(session->symbols);
    IQovAllocator* allocator = session->allocator;
    allocator->vtbl->Free(allocator, session->cache_path);
    allocator->vtbl->Free(allocator, session);
    allocator->vtbl->Release(allocator);
}

// The old dictionary is freed first, so on failure class_dict stays null and duplicate_seen false.
// Libraries without a dictionary or class-info table are skipped.
QovResult qov_rebuild_class_dictionary(QovSession* session)
{
    qov_classdict_free(session->class_dict);
    session->class_dict = nullptr;
    session->duplicate_seen = false;
    QovClassDict* dict = nullptr;
    if (QovResult failed = qov_classdict_create(session->allocator, &dict))
        return failed;
    bool duplicate = false;
    for (QovLibraryObject* library = session->libraries; library; library = library->next) {
        IQovLibrary* iface = &library->iface;
        IQovDict* library_dict = iface->vtbl->GetLibraryDict(iface);
        const QovClassInfo* table = nullptr;
        if (!library_dict || iface->vtbl->GetClassInfo(iface, library_dict, &table) != QOV_OK)
            continue;
        if (QovResult failed = qov_classdict_add_table(dict, table, iface, &duplicate)) {
            qov_classdict_free(dict);
            return failed;
        }
    }
    session->class_dict = dict;
    session->duplicate_seen = duplicate;
    return QOV_OK;
}

QovResult qov_has_duplicates(const QovSession* session)
{
    return session->duplicate_seen ? QOV_E_DUPLICATE_CLASS : QOV_OK;
}

// The new host gets its reference before the old one is released, so attaching the host already in
// place never drops it to zero.
void qov_callback_attach_host(QovSession* session, IQovUnknown* host)
{
    QovCallbackObject* callback = session->callback;
    if (host)
        qov_any_add_ref(host);
    IQovUnknown* old = callback->host;
    callback->host = host;
    if (old)
        qov_any_release(old);
}

// Only the kernel's live callback matches this vtable. An emptied callback or another object
// yields null.
QovSession* qov_session_of_callback(IQovCallback* callback)
{
    return callback && callback->vtbl == &kCallbackVtbl ? callback_of(callback)->session : nullptr;
}

// Each open phase can start only once until qov_register_libraries ends it. The cache is read only
// on the first open, and a failed read is ignored, leaving the registry empty.
QovResult qov_registry_open(QovSession* session)
{
    if (session->open)
        return QOV_E_WRONG_STATE;
    session->open = true;
    IQovRegistry* registry = session->registry;
    if (!session->cache_read) {
        if (session->cache_path && registry)
            (void)registry->vtbl->ReadCache(registry, session->cache_path, session->symbols);
        session->cache_read = true;
    }
    return registry ? registry->vtbl->BuildIndex(registry) : QOV_E_WRONG_STATE;
}

// The host's own library goes under a file with no path, date or OS type. The local library
// reference is released whatever AddLibrary answers.
QovResult qov_register_builtin(QovSession* session, const QovEntryPoints* entry)
{
    IQovRegistry* registry = session->registry;
    if (!session->open || !registry)
        return QOV_E_WRONG_STATE;
    IQovDict* file = nullptr;
    if (QovResult failed = registry->vtbl->AddFile(registry, nullptr, 0, 0, 0, &file))
        return failed;
    IQovLibrary* library = nullptr;
    if (QovResult failed = qov_builtin_library_create(session, entry, &library))
        return failed;
    QovResult result = registry->vtbl->AddLibrary(registry, file, library, nullptr);
    library->vtbl->Release(library);
    return result;
}

namespace {

struct FolderScan {
    IQovRegistry* registry;
    uint32_t files;
};

// Every file reported is counted, even one AddFile refuses. The 64-bit date is split into low and
// high halves, so 0x0000000100000002 becomes 2 and 1. A nonzero answer from AddFile ends the walk.
QovResult add_walked_file(const std::string& path, uint64_t date, void* user)
{
    auto* scan = static_cast<FolderScan*>(user);
    scan->files++;
    return scan->registry->vtbl->AddFile(scan->registry, path.c_str(), uint32_t(date),
        uint32_t(date >> 32), int32_t(kQovOsTypeWalked), nullptr);
}

struct RegisterPass {
    QovSession* session;
    QovResult first_failure;
};

// Always returns 0 so the walk visits every entry. Only entries for the register interface are
// acted on, and only the first failure is kept.
int register_node(const QovClassInfo* entry, const QovGuid* iid, IQovLibrary* library, void* user)
{
    auto* pass = static_cast<RegisterPass*>(user);
    if (!qov_guid_equal(iid, &QOV_IID_REGISTER))
        return 0;
    IQovRegistry* registry = pass->session->registry;
    QovResult result = registry->vtbl->CallRegister(
        registry, library->vtbl->GetLibraryDict(library), &entry->class_id);
    if (result != QOV_OK && pass->first_failure == QOV_OK)
        pass->first_failure = result; // the other libraries are still asked
    return 0;
}

// The previous host is detached before the new one is created. The callback keeps the only lasting
// reference. A host class that cannot also give IQovHandles fails with QOV_E_NO_CLIENT and stays
// attached.
QovResult bind_host(QovSession* session)
{
    qov_callback_attach_host(session, nullptr);
    void* host = nullptr;
    if (QovResult failed
        = qov_create_instance(session, &session->host_class, &QOV_IID_UNKNOWN, &host))
        return failed;
    if (!host)
        return QOV_E_OUT_OF_MEMORY;
    auto* unknown = static_cast<IQovUnknown*>(host);
    qov_callback_attach_host(session, unknown);
    unknown->vtbl->Release(unknown);
    void* handles = nullptr;
    if (qov_create_instance(session, &session->host_class, &QOV_IID_HANDLES, &handles) != QOV_OK
        || !handles)
        return QOV_E_NO_CLIENT;
    // A host class may type its slots for IQovHandles or for IQovUnknown.
    qov_any_release(static_cast<IQovUnknown*>(handles));
    return QOV_OK;
}

} // namespace

// Files can be added only while the registry is open. The trace reports how many files the walk
// found.
QovResult qov_scan_folder(QovSession* session, const char* folder, int32_t depth)
{
    if (!session->open || !session->registry)
        return QOV_E_WRONG_STATE;
    FolderScan scan { session->registry, 0 };
    QovResult result = qov_walk_folder(folder, depth, add_walked_file, &scan);
    trace_line(kTracePlugins,
        "plugins scanned " + plat::log_quote(folder ? folder : "") + " files "
            + std::to_string(scan.files));
    return result;
}

// The open phase ends before anything else, even when a later step fails. Each step needs the one
// before it: binding and dropping unbound libraries, building the class dictionary from what is
// left, creating the host class through that dictionary, then the registration pass. registered is
// set only once all of these have succeeded.
QovResult qov_register_libraries(
    QovSession* session, bool per_library, QovLibraryDictFn callback, void* user)
{
    IQovRegistry* registry = session->registry;
    if (!session->open || !registry)
        return QOV_E_WRONG_STATE;
    session->open = false;
    if (QovResult failed = registry->vtbl->RegisterAll(registry, session))
        return failed;
    qov_drop_unbound_libraries(session);
    if (QovResult failed = qov_rebuild_class_dictionary(session))
        return failed;
    if (QovResult failed = bind_host(session))
        return failed;
    RegisterPass pass { session, QOV_OK };
    (void)qov_classdict_walk(session->class_dict, register_node, &pass);
    (void)registry->vtbl->ApplyLoadOptions(registry);
    if (per_library && callback) {
        for (QovLibraryObject* library = session->libraries; library; library = library->next) {
            if (IQovDict* dict = library->iface.vtbl->GetLibraryDict(&library->iface))
                (void)callback(dict, user);
        }
    }
    session->registered = true;
    // Registration failures do not stop the other entries or the load options; the first one is
    // returned after the context is marked registered.
    return pass.first_failure;
}
