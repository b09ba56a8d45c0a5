#include "runtime/pkernel/qov_session.h"

#include "runtime/pkernel/qov_alloc.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"

namespace {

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
    if (qov_guid_equal(iid, &QOV_IID_UNKNOWN) || qov_guid_equal(iid, &QOV_IID_CALLBACK)) {
        self->ref_count++;
        *out = iface;
        return QOV_OK;
    }
    QovResult result = QOV_E_NO_INTERFACE;
    if (self->host)
        result = self->host->vtbl->QueryInterface(self->host, iid, out);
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

uint32_t QOV_CALL callback_release(IQovCallback* iface)
{
    QovCallbackObject* self = callback_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    if (IQovUnknown* host = self->host) {
        self->host = nullptr;
        host->vtbl->Release(host);
    }
    IQovAllocator* allocator = self->session->allocator;
    self->iface.vtbl = &kQovDestroyedCallback;
    allocator->vtbl->Free(allocator, self);
    return count;
}

QovResult QOV_CALL callback_create_instance(
    IQovCallback* iface, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    return qov_create_instance(callback_of(iface)->session, class_id, iid, out);
}

IQovRegistry* QOV_CALL callback_get_registry(IQovCallback*) { return nullptr; }

QovResult QOV_CALL callback_return_status(IQovCallback*, QovResult status, void** out)
{
    if (status != QOV_OK && out)
        *out = nullptr;
    return status;
}

QovResult QOV_CALL callback_reserved(IQovCallback*, void*, void*) { return QOV_OK; }

const IQovCallbackVtbl kCallbackVtbl = {
    callback_query_interface,
    callback_add_ref,
    callback_release,
    callback_create_instance,
    callback_get_registry,
    callback_return_status,
    callback_reserved,
};

QovResult make_parts(QovSession* session)
{
    IQovAllocator* allocator = session->allocator;
    auto* callback = static_cast<QovCallbackObject*>(
        allocator->vtbl->Alloc(allocator, sizeof(QovCallbackObject)));
    if (!callback)
        return QOV_E_OUT_OF_MEMORY;
    callback->iface.vtbl = &kCallbackVtbl;
    callback->session = session;
    callback->ref_count = 1;
    session->callback = callback;
    return qov_symbols_create(&session->symbols);
}

} // namespace

QovResult qov_session_create(IQovAllocator* outer, const QovGuid* host_class, QovSession** out)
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
    if (QovResult failed = make_parts(session)) {
        qov_session_close(session);
        return failed;
    }
    *out = session;
    return QOV_OK;
}

void qov_session_close(QovSession* session)
{
    if (!session)
        return;
    qov_classdict_free(session->class_dict);
    session->class_dict = nullptr;
    while (QovLibraryObject* library = session->libraries) {
        session->libraries = library->next;
        library->next = nullptr;
        library->iface.vtbl->Release(&library->iface);
    }
    // Only the context's own reference. Its memory goes with the allocator's below, so no
    // object may hold the callback object past the close (objects go before the context).
    if (session->callback)
        session->callback->iface.vtbl->Release(&session->callback->iface);
    qov_symbols_free(session->symbols);
    IQovAllocator* allocator = session->allocator;
    allocator->vtbl->Free(allocator, session);
    allocator->vtbl->Release(allocator);
}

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

void qov_callback_attach_host(QovSession* session, IQovUnknown* host)
{
    QovCallbackObject* callback = session->callback;
    if (host)
        host->vtbl->AddRef(host);
    IQovUnknown* old = callback->host;
    callback->host = host;
    if (old)
        old->vtbl->Release(old);
}

QovSession* qov_session_of_callback(IQovCallback* callback)
{
    return callback && callback->vtbl == &kCallbackVtbl ? callback_of(callback)->session : nullptr;
}
