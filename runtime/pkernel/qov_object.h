// What every kernel object shares: GUID comparison and the tables of destroyed objects. A
// destroyed kernel object gets its interface's destroyed table before its memory goes, so a
// late call through a stale pointer answers QOV_E_DESTROYED (null for operations that answer
// a pointer) for as long as the block is not handed out again.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_filestream.h"

#include <cstdint>
#include <type_traits>

// True when all 16 bytes are equal.
bool qov_guid_equal(const QovGuid* first, const QovGuid* second);
// True for the all-zero GUID that ends tables.
bool qov_guid_is_null(const QovGuid* guid);

// AddRef and Release of an object of any interface. Slots 0-2 of every table lie alike and
// take the interface itself, but each object's own table types them for its interface, so a
// call through IQovUnknown's slot types is one of another C++ type: the table layout makes it
// sound, and the check of the function's type is left out here alone.
#if defined(__clang__)
#define QOV_ANY_INTERFACE_CALL __attribute__((no_sanitize("function")))
#else
#define QOV_ANY_INTERFACE_CALL
#endif
QOV_ANY_INTERFACE_CALL inline uint32_t qov_any_add_ref(IQovUnknown* object)
{
    return object->vtbl->AddRef(object);
}
QOV_ANY_INTERFACE_CALL inline uint32_t qov_any_release(IQovUnknown* object)
{
    return object->vtbl->Release(object);
}
QOV_ANY_INTERFACE_CALL inline QovResult qov_any_query_interface(
    IQovUnknown* object, const QovGuid* iid, void** out)
{
    return object->vtbl->QueryInterface(object, iid, out);
}

extern const IQovUnknownVtbl kQovDestroyedUnknown;
extern const IQovAllocatorVtbl kQovDestroyedAllocator;
extern const IQovCallbackVtbl kQovDestroyedCallback;
extern const IQovDictVtbl kQovDestroyedDict;
extern const IQovObjListVtbl kQovDestroyedObjList;
extern const IQovLibraryVtbl kQovDestroyedLibrary;
extern const IQovFileStreamVtbl kQovDestroyedFileStream;
extern const IQovRegistryVtbl kQovDestroyedRegistry;

// One slot of a table that answers code (null for operations that answer a pointer), typed as
// the slot it replaces, so every call through it is a call of the right type.
template <typename Slot, QovResult Code> struct QovSlotAnswer;
template <typename Result, typename... Args, QovResult Code>
struct QovSlotAnswer<Result(QOV_CALL*)(Args...), Code> {
    static Result QOV_CALL call(Args...)
    {
        if constexpr (std::is_void_v<Result>)
            return;
        else if constexpr (std::is_pointer_v<Result>)
            return nullptr;
        else
            return static_cast<Result>(Code);
    }
};

// A slot of an emptied object: one a plug-in kept past the close of its context. Its count
// still works; every other operation answers QOV_E_WRONG_STATE.
template <typename Vtbl, typename Slot> constexpr auto qov_emptied(Slot Vtbl::*)
{
    return &QovSlotAnswer<Slot, QOV_E_WRONG_STATE>::call;
}
