// The built-in class library: the runtime's own services offered to plug-ins as ten classes
// registered like a plug-in library's, made through their class forms. Every QueryInterface
// of a built-in interface makes a small interface object that holds its owner instance;
// interfaces whose services come later hand out objects whose service slots answer
// QOV_E_NOT_IMPLEMENTED (their rows in builtin_classes.cpp are empty on purpose until then).
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_library.h"

#include <cstdint>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// One interface object: the interface's operation table, the owner instance, the count. It
// holds one reference on its owner for its life and one more for each of its own.
struct QovBuiltinInterface;
struct QovInterfaceObject {
    const void* vtbl;
    QovInstanceHeader* owner;
    uint32_t refs;
    const QovBuiltinInterface* part; // its clean-up
};

// A built-in interface's own part: its table (slots 0-2 are qov_interface_query_interface,
// _add_ref and _release, then its services), and its initialisation and clean-up (either may
// be null).
struct QovBuiltinInterface {
    const void* table;
    QovResult (*init)(QovInterfaceObject* object);
    void (*cleanup)(QovInterfaceObject* object);
};

QovResult QOV_CALL qov_interface_query_interface(IQovUnknown* self, const QovGuid* iid, void** out);
uint32_t QOV_CALL qov_interface_add_ref(IQovUnknown* self);
uint32_t QOV_CALL qov_interface_release(IQovUnknown* self);

// Slots 0-2 of a built-in interface's table, typed for its interface.
template <typename Self>
QovResult QOV_CALL qov_slot_query(Self* self, const QovGuid* iid, void** out)
{
    return qov_interface_query_interface(reinterpret_cast<IQovUnknown*>(self), iid, out);
}
template <typename Self> uint32_t QOV_CALL qov_slot_add_ref(Self* self)
{
    return qov_interface_add_ref(reinterpret_cast<IQovUnknown*>(self));
}
template <typename Self> uint32_t QOV_CALL qov_slot_release(Self* self)
{
    return qov_interface_release(reinterpret_cast<IQovUnknown*>(self));
}

// The part of an interface that has its table and nothing to set up or clean up.
template <const auto& Table> const QovBuiltinInterface* qov_table_part()
{
    static const QovBuiltinInterface part { &Table, nullptr, nullptr };
    return &part;
}

// Class forms whose instance holds its C++ part (Part) through one pointer member: init makes
// the part (default-constructed; null when memory runs out), free deletes it.
template <typename Instance, auto Member>
using QovInstancePart
    = std::remove_pointer_t<std::remove_reference_t<decltype(std::declval<Instance&>().*Member)>>;
template <typename Instance, auto Member>
QovResult QOV_CALL qov_instance_part_init(QovInstanceHeader* header)
{
    auto* self = reinterpret_cast<Instance*>(header);
    self->*Member = new (std::nothrow) QovInstancePart<Instance, Member>();
    return self->*Member ? QOV_OK : QOV_E_OUT_OF_MEMORY;
}
template <typename Instance, auto Member>
void QOV_CALL qov_instance_part_free(QovInstanceHeader* header)
{
    auto* self = reinterpret_cast<Instance*>(header);
    delete (self->*Member);
    self->*Member = nullptr;
}

// A built-in library's classes and the interfaces they serve (klass: index in classes; own
// null: services still to come, every service slot answering QOV_E_NOT_IMPLEMENTED).
struct QovBuiltinClass {
    const QovGuid* id;
    int32_t size;
    QovInitFn init;
    QovFreeFn free_fn;
};
struct QovBuiltinInterfaceRow {
    int klass;
    const QovGuid* iid;
    const QovBuiltinInterface* (*own)();
};
struct QovBuiltinTable {
    std::span<const QovBuiltinClass> classes;
    std::span<const QovBuiltinInterfaceRow> interfaces;
};

// Walks a table (every class, or only class_id): class_fn for each class, then interface_fn
// for each of its interfaces, in table order (either may be null). A nonzero answer ends the
// walk and is returned.
using QovBuiltinClassFn = int (*)(const QovGuid* class_id, int32_t version, int32_t size,
    QovInitFn init, QovFreeFn free_fn, void* user);
using QovBuiltinInterfaceFn = int (*)(
    const QovGuid* class_id, int32_t version, const QovBuiltinInterfaceRow& row, void* user);
int qov_builtin_table_walk(const QovBuiltinTable& table, const QovGuid* class_id,
    QovBuiltinClassFn class_fn, QovBuiltinInterfaceFn interface_fn, void* user);
// The walk over this library's own table (builtin_classes.cpp).
int qov_builtin_classes(const QovGuid* class_id, QovBuiltinClassFn class_fn,
    QovBuiltinInterfaceFn interface_fn, void* user);

// A built-in library's entry points over its table: a new interface object of the instance
// (QOV_E_NO_INTERFACE when the class does not serve iid), the class form
// (QOV_E_CLASS_NOT_AVAILABLE), the class-info table in the allocator's block. Interface objects
// of every built-in library count in qov_builtin_live_objects.
[[nodiscard]] QovResult qov_builtin_table_interface(const QovBuiltinTable& table,
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out);
[[nodiscard]] QovResult qov_builtin_table_class_form(const QovBuiltinTable& table,
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn);
[[nodiscard]] QovResult qov_builtin_table_class_info(
    const QovBuiltinTable& table, IQovAllocator* allocator, QovClassInfo** out);

// A built-in library's GetClassObject: every class comes through its class form.
QovResult QOV_CALL qov_builtin_get_class_object(const QovGuid*, const QovGuid*, void** out);

// The library's five entry points, given to the kernel directly (builtin_classes.cpp).
QovEntryPoints qov_builtin_entry_points();
// Interface objects alive.
int32_t qov_builtin_live_objects();

// The allocator's Alloc; null when it fails (no new-handler is called).
void* qov_alloc_retry(uint32_t size, IQovAllocator* allocator);
void qov_free(void* block, IQovAllocator* allocator);
