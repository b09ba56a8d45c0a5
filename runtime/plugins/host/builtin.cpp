/*
 * Makes and counts the interface objects that built-in classes hand out, and walks built-in class
 * tables to answer a library's interface, class-form and class-info requests.
 * qov_builtin_table_interface finds the first row for the requested interface under the class and
 * allocates an object from the instance's allocator. That object carries the row's own table, or a
 * pending table whose services all answer not-implemented. Each reference on an interface object
 * also holds a reference on the owning instance, plus one held for the object's life.
 * QueryInterface, AddRef and Release on any such object go through the three shared functions in
 * slots 0-2.
 */
#include "runtime/plugins/host/builtin.h"

#include "platform/kernel/invariant.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_object.h"

#include <cstring>

namespace {

// Interface objects made and not yet freed, across every built-in table.
int32_t g_live = 0;

// The table of an interface whose services are still to come: every service slot answers
// QOV_E_NOT_IMPLEMENTED.
constexpr int kPendingSlots = 64;

QovResult QOV_CALL not_implemented() { return QOV_E_NOT_IMPLEMENTED; }

struct PendingTable {
    void* slots[3 + kPendingSlots];
};

const PendingTable& pending_table()
{
    // Built once on first use; slots 0-2 are the shared unknown functions and slots 3..66 all
    // return QOV_E_NOT_IMPLEMENTED.
    static const PendingTable table = [] {
        PendingTable t {};
        t.slots[0] = reinterpret_cast<void*>(qov_interface_query_interface);
        t.slots[1] = reinterpret_cast<void*>(qov_interface_add_ref);
        t.slots[2] = reinterpret_cast<void*>(qov_interface_release);
        for (int i = 3; i < 3 + kPendingSlots; i++)
            t.slots[i] = reinterpret_cast<void*>(not_implemented);
        return t;
    }();
    return table;
}

const QovBuiltinInterface& pending_interface()
{
    static const QovBuiltinInterface pending { &pending_table(), nullptr, nullptr };
    return pending;
}

const QovBuiltinInterface& own_part(const QovBuiltinInterfaceRow& row)
{
    // A row with no own function gets the shared pending interface, which has no init or clean-up.
    return row.own ? *row.own() : pending_interface();
}

QovInterfaceObject* object_of(IQovUnknown* self)
{
    return reinterpret_cast<QovInterfaceObject*>(self);
}

IQovUnknown* owner_unknown(QovInterfaceObject* object)
{
    return reinterpret_cast<IQovUnknown*>(object->owner);
}

QovResult create_object(QovInstanceHeader* instance, const QovBuiltinInterfaceRow& row, void** out)
{
    *out = nullptr;
    auto* object = static_cast<QovInterfaceObject*>(
        qov_alloc_retry(uint32_t(sizeof(QovInterfaceObject)), instance->allocator));
    if (!object)
        return QOV_E_OUT_OF_MEMORY;
    const QovBuiltinInterface& part = own_part(row);
    object->vtbl = part.table;
    object->owner = instance;
    object->refs = 1;
    object->part = &part;
    IQovUnknown* owner = owner_unknown(object);
    // Two owner references: one for the object's life and one for its first reference (refs starts
    // at 1).
    owner->vtbl->AddRef(owner);
    owner->vtbl->AddRef(owner);
    g_live++;
    if (part.init) {
        if (QovResult failed = qov_host_call([&] { return part.init(object); })) {
            // Releasing the only reference frees the object, runs clean-up, and gives back both
            // owner references.
            qov_interface_release(reinterpret_cast<IQovUnknown*>(object));
            return failed;
        }
    }
    *out = object;
    return QOV_OK;
}

} // namespace

QovResult QOV_CALL qov_interface_query_interface(IQovUnknown* self, const QovGuid* iid, void** out)
{
    IQovUnknown* owner = owner_unknown(object_of(self));
    // Delegating to the owner means any interface of the instance is reachable from any of its
    // interface objects.
    return owner->vtbl->QueryInterface(owner, iid, out); // a fresh interface object each time
}

uint32_t QOV_CALL qov_interface_add_ref(IQovUnknown* self)
{
    QovInterfaceObject* object = object_of(self);
    IQovUnknown* owner = owner_unknown(object);
    // Each reference on the object also holds one on its owner, matched in qov_interface_release.
    owner->vtbl->AddRef(owner);
    return ++object->refs;
}

uint32_t QOV_CALL qov_interface_release(IQovUnknown* self)
{
    QovInterfaceObject* object = object_of(self);
    // The owner is fetched before the count drops because the object is freed when it reaches
    // zero.
    IQovUnknown* owner = owner_unknown(object);
    uint32_t count = --object->refs; // the object may be gone below
    if (count == 0) {
        if (object->part && object->part->cleanup)
            object->part->cleanup(object);
        qov_free(object, object->owner->allocator);
        INVARIANT(g_live > 0); // counted when it was made
        g_live--;
        // Gives back the reference held for the object's life; the one below matches the reference
        // just dropped and is given back on every call.
        owner->vtbl->Release(owner);
    }
    owner->vtbl->Release(owner);
    return count;
}

int qov_builtin_table_walk(const QovBuiltinTable& table, const QovGuid* class_id,
    QovBuiltinClassFn class_fn, QovBuiltinInterfaceFn interface_fn, void* user)
{
    // A row belongs to the class whose index in classes equals its klass; all rows are scanned for
    // each class, so interfaces come out in table order. Every class is reported with version 1.
    for (size_t c = 0; c < table.classes.size(); c++) {
        const QovBuiltinClass& klass = table.classes[c];
        if (class_id && !qov_guid_equal(class_id, klass.id))
            continue;
        if (class_fn) {
            if (int stop = class_fn(klass.id, 1, klass.size, klass.init, klass.free_fn, user))
                return stop;
        }
        for (const QovBuiltinInterfaceRow& row : table.interfaces) {
            if (size_t(row.klass) != c || !interface_fn)
                continue;
            if (int stop = interface_fn(klass.id, 1, row, user))
                return stop;
        }
    }
    return 0;
}

QovResult qov_builtin_table_interface(const QovBuiltinTable& table, QovInstanceHeader* instance,
    const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = nullptr;
    struct Find {
        const QovGuid* iid;
        const QovBuiltinInterfaceRow* row;
    } find { iid, nullptr };
    (void)qov_builtin_table_walk(
        table, class_id, nullptr,
        [](const QovGuid*, int32_t, const QovBuiltinInterfaceRow& row, void* user) {
            auto* f = static_cast<Find*>(user);
            // The first row with a matching iid wins and stops the walk; a class id that matches
            // no class also yields QOV_E_NO_INTERFACE.
            if (!qov_guid_equal(row.iid, f->iid))
                return 0;
            f->row = &row;
            return 1;
        },
        &find);
    return find.row ? create_object(instance, *find.row, out) : QOV_E_NO_INTERFACE;
}

QovResult qov_builtin_table_class_form(const QovBuiltinTable& table, const QovGuid* class_id,
    int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    struct FormFind {
        int32_t* size;
        QovInitFn* init;
        QovFreeFn* free_fn;
    } find { size, init, free_fn };
    // The first matching class fills the outputs and stops the walk; with a null class_id that is
    // the first class in the table.
    int found = qov_builtin_table_walk(
        table, class_id,
        [](const QovGuid*, int32_t, int32_t size, QovInitFn init, QovFreeFn free_fn, void* user) {
            auto* f = static_cast<FormFind*>(user);
            *f->size = size;
            *f->init = init;
            *f->free_fn = free_fn;
            return 1;
        },
        nullptr, &find);
    return found ? QOV_OK : QOV_E_CLASS_NOT_AVAILABLE;
}

QovResult qov_builtin_table_class_info(
    const QovBuiltinTable& table, IQovAllocator* allocator, QovClassInfo** out)
{
    *out = nullptr;
    uint32_t count = uint32_t(table.classes.size() + table.interfaces.size());
    auto* info = static_cast<QovClassInfo*>(
        qov_alloc_retry((count + 1) * uint32_t(sizeof(QovClassInfo)), allocator));
    if (!info)
        return QOV_E_OUT_OF_MEMORY;
    std::memset(info, 0, (count + 1) * sizeof(QovClassInfo));
    QovClassInfo* at = info;
    (void)qov_builtin_table_walk(
        table, nullptr,
        [](const QovGuid* class_id, int32_t version, int32_t, QovInitFn, QovFreeFn, void* user) {
            auto** next = static_cast<QovClassInfo**>(user);
            **next = { *class_id, version, QOV_IID_CLASS_FACTORY, 1 };
            (*next)++;
            return 0;
        },
        [](const QovGuid* class_id, int32_t version, const QovBuiltinInterfaceRow& row,
            void* user) {
            auto** next = static_cast<QovClassInfo**>(user);
            **next = { *class_id, version, *row.iid, 1 };
            (*next)++;
            return 0;
        },
        &at);
    *out = info;
    return QOV_OK;
}

QovResult QOV_CALL qov_builtin_get_class_object(const QovGuid*, const QovGuid*, void** out)
{
    if (out)
        *out = nullptr;
    return QOV_E_CLASS_NOT_AVAILABLE; // every class comes through its class form
}

int32_t qov_builtin_live_objects() { return g_live; }

void* qov_alloc_retry(uint32_t size, IQovAllocator* allocator)
{
    // A null allocator gives null, as a failed allocation does.
    return allocator ? allocator->vtbl->Alloc(allocator, size) : nullptr;
}

void qov_free(void* block, IQovAllocator* allocator)
{
    // Null blocks and a null allocator are ignored.
    if (allocator && block)
        allocator->vtbl->Free(allocator, block);
}
