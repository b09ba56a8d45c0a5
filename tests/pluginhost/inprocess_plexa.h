// A scripting class registered in-process beside the built-in library, for the fuzz target and
// the benchmark that need a Plexa without loading a plug-in file: its instances are counted, and
// its handler calls go to `on_call` (QOV_OK when unset). The message table is put on `entry` by
// the user before the class is registered with the bridge. Other in-process fixtures reuse its
// facets, its class table and its library.
#pragma once
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"

#include <cstring>
#include <iterator>

namespace inprocess_plexa {

inline const QovGuid kRegisterClass
    = { 0x5C1AF001, 0x0001, 0x0001, { 0x5C, 0x1A, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x01 } };
inline const QovGuid kFixtureClass
    = { 0x5C1AF002, 0x0001, 0x0001, { 0x5C, 0x1A, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x02 } };

inline int live = 0; // instances of the fixture class
inline IQovDict* entry = nullptr;
inline QovResult (*on_call)(QovCallRecord* record) = nullptr;

struct Facet {
    const void* vtbl;
    QovInstanceHeader* instance;
    uint32_t refs;
};

inline QovResult QOV_CALL facet_query(Facet* self, const QovGuid* iid, void** out)
{
    auto* owner = reinterpret_cast<IQovUnknown*>(self->instance);
    return owner->vtbl->QueryInterface(owner, iid, out);
}
inline uint32_t QOV_CALL facet_add_ref(Facet* self) { return ++self->refs; }
inline uint32_t QOV_CALL facet_release(Facet* self)
{
    uint32_t count = --self->refs;
    if (count == 0) {
        auto* owner = reinterpret_cast<IQovUnknown*>(self->instance);
        delete self;
        owner->vtbl->Release(owner);
    }
    return count;
}

// The first three slots of a table of interface I over a facet, each typed as its slot: a call
// through a slot of another type is undefined (clang's function check stops it).
template <typename I> struct FacetSlots {
    static QovResult QOV_CALL query(I* self, const QovGuid* iid, void** out)
    {
        return facet_query(reinterpret_cast<Facet*>(self), iid, out);
    }
    static uint32_t QOV_CALL add_ref(I* self)
    {
        return facet_add_ref(reinterpret_cast<Facet*>(self));
    }
    static uint32_t QOV_CALL release(I* self)
    {
        return facet_release(reinterpret_cast<Facet*>(self));
    }
};

inline QovResult QOV_CALL fixture_register(IQovRegister*, IQovRegistry* registry, IQovDict* library)
{
    return registry->vtbl->AddEntry(registry, library, &kFixtureClass, &QOV_IID_SCRIPTING, &entry);
}
inline QovResult QOV_CALL fixture_call(IQovScripting*, QovCallRecord* record)
{
    return on_call ? on_call(record) : QOV_OK;
}

inline const IQovRegisterVtbl kRegisterTable = { FacetSlots<IQovRegister>::query,
    FacetSlots<IQovRegister>::add_ref, FacetSlots<IQovRegister>::release, fixture_register };
inline const IQovScriptingVtbl kScriptingTable = { FacetSlots<IQovScripting>::query,
    FacetSlots<IQovScripting>::add_ref, FacetSlots<IQovScripting>::release, fixture_call };

inline QovResult QOV_CALL get_class_object(const QovGuid*, const QovGuid*, void** out)
{
    *out = nullptr;
    return QOV_E_CLASS_NOT_AVAILABLE;
}
inline QovResult QOV_CALL get_interface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = nullptr;
    const void* table = nullptr;
    if (qov_guid_equal(class_id, &kRegisterClass) && qov_guid_equal(iid, &QOV_IID_REGISTER))
        table = &kRegisterTable;
    else if (qov_guid_equal(class_id, &kFixtureClass) && qov_guid_equal(iid, &QOV_IID_SCRIPTING))
        table = &kScriptingTable;
    if (!table)
        return QOV_E_NO_INTERFACE;
    instance->vtbl->AddRef(reinterpret_cast<IQovUnknown*>(instance));
    *out = new Facet { table, instance, 1 };
    return QOV_OK;
}
inline QovResult QOV_CALL init_instance(QovInstanceHeader* instance)
{
    live += qov_guid_equal(instance->class_id, &kFixtureClass);
    return QOV_OK;
}
inline void QOV_CALL free_instance(QovInstanceHeader* instance)
{
    live -= qov_guid_equal(instance->class_id, &kFixtureClass);
}
inline QovResult QOV_CALL get_class_form(
    const QovGuid*, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    *size = int32_t(sizeof(QovInstanceHeader));
    *init = init_instance;
    *free_fn = free_instance;
    return QOV_OK;
}
inline QovResult QOV_CALL can_unload_now() { return live ? QOV_E_BUSY : QOV_OK; }
// A library's class information: each (class, interface) row, then the empty row that ends it.
inline QovResult class_info_table(
    IQovAllocator* allocator, const QovGuid* const (*rows)[2], size_t count, QovClassInfo** out)
{
    auto* table = static_cast<QovClassInfo*>(
        allocator->vtbl->Alloc(allocator, uint32_t((count + 1) * sizeof(QovClassInfo))));
    *out = table;
    if (!table)
        return QOV_E_OUT_OF_MEMORY;
    std::memset(table, 0, (count + 1) * sizeof(QovClassInfo));
    for (size_t i = 0; i < count; i++)
        table[i] = { *rows[i][0], 1, *rows[i][1], 1 };
    return QOV_OK;
}
inline QovResult QOV_CALL get_class_info(IQovAllocator* allocator, QovClassInfo** out)
{
    const QovGuid* const rows[][2] = {
        { &kRegisterClass, &QOV_IID_CLASS_FACTORY },
        { &kRegisterClass, &QOV_IID_REGISTER },
        { &kFixtureClass, &QOV_IID_CLASS_FACTORY },
        { &kFixtureClass, &QOV_IID_SCRIPTING },
    };
    return class_info_table(allocator, rows, std::size(rows), out);
}

// Adds a library of the given entry points as the file (F:\fix.p32 unless named) to a session
// whose libraries are not registered yet, registers them all and makes the session the
// runtime's; false when any step fails. Other in-process fixtures bring their own classes this
// way.
inline bool add_library_of(
    QovSession* session, const QovEntryPoints& points, const char* path = "F:\\fix.p32")
{
    IQovCallback* callback = &session->callback->iface;
    IQovRegistry* registry = callback->vtbl->GetRegistry(callback); // a reference of ours
    IQovDict* file = nullptr;
    IQovLibrary* library = nullptr;
    bool added = registry->vtbl->AddFile(registry, path, 0, 0, 0, &file) == QOV_OK
        && qov_builtin_library_create(session, &points, &library) == QOV_OK
        && registry->vtbl->AddLibrary(registry, file, library, nullptr) == QOV_OK;
    if (library)
        library->vtbl->Release(library);
    added = added && qov_register_libraries(session, false, nullptr, nullptr) == QOV_OK;
    if (added)
        qov_runtime_set(session, registry); // the session holds it from here
    registry->vtbl->Release(registry);
    return added;
}

// The scripting fixture's library: also false when its class was not registered.
inline bool add_library(QovSession* session)
{
    return add_library_of(session,
               { get_class_object, get_interface, get_class_form, can_unload_now, get_class_info })
        && entry;
}

} // namespace inprocess_plexa
