#include "runtime/pkernel/qov_instance.h"

#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_session.h"

namespace {

QovInstanceHeader* header_of(IQovUnknown* iface)
{
    return reinterpret_cast<QovInstanceHeader*>(iface);
}

QovResult QOV_CALL instance_query_interface(IQovUnknown* iface, const QovGuid* iid, void** out)
{
    if (!out || !iid)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    QovInstanceHeader* self = header_of(iface);
    if (qov_guid_equal(iid, &QOV_IID_UNKNOWN)) {
        self->ref_count++;
        *out = self;
        return QOV_OK;
    }
    QovSession* session = qov_session_of_callback(self->callback);
    IQovLibrary* library = self->library;
    if (session && session->class_dict)
        library = qov_classdict_find(session->class_dict, self->class_id, iid, nullptr);
    if (!library)
        return QOV_E_NO_INTERFACE;
    return library->vtbl->GetInterface(library, self, self->class_id, iid, out);
}

uint32_t QOV_CALL instance_add_ref(IQovUnknown* iface)
{
    return uint32_t(++header_of(iface)->ref_count);
}

uint32_t QOV_CALL instance_release(IQovUnknown* iface)
{
    QovInstanceHeader* self = header_of(iface);
    int32_t count = --self->ref_count; // kept here: the block goes below
    if (count != 0)
        return uint32_t(count);
    IQovLibrary* library = self->library;
    int32_t size = 0;
    QovInitFn init = nullptr;
    QovFreeFn free_fn = nullptr;
    if (library->vtbl->GetClassForm(library, self->class_id, &size, &init, &free_fn) == QOV_OK
        && free_fn) {
        library->vtbl->Lock(library);
        self->ref_count = 1;
        free_fn(self);
        self->ref_count = 0;
        library->vtbl->Unlock(library);
    }
    library->vtbl->Release(library);
    IQovAllocator* allocator = self->allocator;
    self->vtbl = &kQovDestroyedUnknown;
    allocator->vtbl->Free(allocator, self);
    return 0;
}

const IQovUnknownVtbl kInstanceVtbl = {
    instance_query_interface,
    instance_add_ref,
    instance_release,
};

struct ClassForm {
    int32_t size;
    QovInitFn init;
    QovFreeFn free_fn;
};

// One instance through a class form; on failure nothing is left: the class's free runs once
// at count 1 (before the library goes, as its code lives there), the block goes back and the
// library reference is dropped.
QovResult create_through_form(QovSession* session, IQovLibrary* library, const ClassForm& form,
    const QovGuid* class_id, const QovGuid* iid, void** out)
{
    if (form.size < int32_t(sizeof(QovInstanceHeader)))
        return QOV_E_INVALID_ARGUMENT;
    IQovAllocator* allocator = session->allocator;
    library->vtbl->AddRef(library);
    auto* self
        = static_cast<QovInstanceHeader*>(allocator->vtbl->Alloc(allocator, uint32_t(form.size)));
    if (!self) {
        library->vtbl->Release(library);
        return QOV_E_OUT_OF_MEMORY;
    }
    self->vtbl = &kInstanceVtbl;
    self->library = library;
    self->callback = &session->callback->iface;
    self->allocator = allocator;
    self->class_id = class_id;
    self->ref_count = 1;
    QovResult result = form.init ? form.init(self) : QOV_OK;
    self->ref_count = 0;
    if (result == QOV_OK) {
        self->ref_count = 1;
        result = instance_query_interface(reinterpret_cast<IQovUnknown*>(self), iid, out);
        self->ref_count--;
        if (result == QOV_OK)
            return QOV_OK;
    }
    if (form.free_fn) {
        self->ref_count = 1;
        form.free_fn(self);
    }
    self->vtbl = &kQovDestroyedUnknown;
    allocator->vtbl->Free(allocator, self);
    library->vtbl->Release(library);
    return result;
}

// The class-object road: the extended factory's slot 5 when the class object offers it, else
// the class factory's CreateInstance. The class object may type its first slots for either
// factory interface, so they are called as any interface's.
QovResult create_through_factory(QovSession* session, IQovLibrary* library, const QovGuid* class_id,
    const QovGuid* iid, void** out)
{
    void* object = nullptr;
    if (QovResult failed
        = library->vtbl->GetClassObject(library, class_id, &QOV_IID_CLASS_FACTORY, &object))
        return failed;
    if (!object)
        return QOV_E_CLASS_NOT_AVAILABLE;
    auto* factory = static_cast<IQovClassFactory*>(object);
    auto* unknown = static_cast<IQovUnknown*>(object);
    void* extended = nullptr;
    QovResult result = QOV_OK;
    if (qov_any_query_interface(unknown, &QOV_IID_CLASS_FACTORY_EX, &extended) == QOV_OK
        && extended) {
        auto* ex = static_cast<IQovClassFactoryEx*>(extended);
        result = ex->vtbl->CreateInstanceEx(ex, nullptr, iid, out, &session->callback->iface);
        ex->vtbl->Release(ex);
    } else {
        result = factory->vtbl->CreateInstance(factory, nullptr, iid, out);
    }
    qov_any_release(unknown);
    return result;
}

} // namespace

QovResult qov_create_instance(
    QovSession* session, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    if (!out || !class_id || !iid)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    if (!session || !session->class_dict)
        return QOV_E_WRONG_STATE;
    const QovGuid* matched = nullptr;
    IQovLibrary* library
        = qov_classdict_find(session->class_dict, class_id, &QOV_IID_CLASS_FACTORY, &matched);
    if (!library || qov_guid_equal(matched, &QOV_CLSID_WILDCARD))
        return QOV_E_CLASS_NOT_AVAILABLE;
    ClassForm form {};
    if (library->vtbl->GetClassForm(library, class_id, &form.size, &form.init, &form.free_fn)
        == QOV_OK) {
        library->vtbl->Lock(library);
        QovResult result = create_through_form(session, library, form, matched, iid, out);
        library->vtbl->Unlock(library);
        return result;
    }
    return create_through_factory(session, library, class_id, iid, out);
}

bool qov_is_instance(const void* object)
{
    return object && static_cast<const QovInstanceHeader*>(object)->vtbl == &kInstanceVtbl;
}
