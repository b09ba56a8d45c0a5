/*
 * Compares GUIDs byte by byte and defines one destroyed table per kernel interface, each slot of
 * which is a QovSlotAnswer instantiation answering QOV_E_DESTROYED. Every table is built by
 * aggregate initialization, so its entries are matched to the Vtbl struct's fields by position and
 * must follow that struct's field order. A field left without an initializer would stay null. The
 * helper destroyed() takes a pointer to member only so the compiler can deduce the slot's exact
 * function-pointer type; the member pointer itself is never read. The object list and registry
 * releases store the matching table just before they free the block.
 */
#include "runtime/pkernel/qov_object.h"

#include <cstring>

// memcmp over sizeof(QovGuid) compares the raw bytes, so two GUIDs are equal only when every byte
// matches; neither pointer may be null.
bool qov_guid_equal(const QovGuid* first, const QovGuid* second)
{
    return std::memcmp(first, second, sizeof(QovGuid)) == 0;
}

bool qov_guid_is_null(const QovGuid* guid)
{
    // Value-initialized once with every byte zero, so a GUID counts as null only when all of its
    // bytes are zero.
    static const QovGuid kNull = {};
    return qov_guid_equal(guid, &kNull);
}

namespace {

// The unnamed argument lets Vtbl and Slot be deduced from an expression such as
// &IQovDictVtbl::Get, so the function answered has exactly the slot's type and no cast is needed.
// Being constexpr, it can be used in the initializers of the const tables below.
template <typename Vtbl, typename Slot> constexpr auto destroyed(Slot Vtbl::*)
{
    return &QovSlotAnswer<Slot, QOV_E_DESTROYED>::call;
}

} // namespace

// Holds only the three slots that every interface shares, in the same order as every other table
// here.
const IQovUnknownVtbl kQovDestroyedUnknown = {
    destroyed(&IQovUnknownVtbl::QueryInterface),
    destroyed(&IQovUnknownVtbl::AddRef),
    destroyed(&IQovUnknownVtbl::Release),
};

const IQovAllocatorVtbl kQovDestroyedAllocator = {
    destroyed(&IQovAllocatorVtbl::QueryInterface),
    destroyed(&IQovAllocatorVtbl::AddRef),
    destroyed(&IQovAllocatorVtbl::Release),
    destroyed(&IQovAllocatorVtbl::Alloc),
    destroyed(&IQovAllocatorVtbl::Free),
};

const IQovCallbackVtbl kQovDestroyedCallback = {
    destroyed(&IQovCallbackVtbl::QueryInterface),
    destroyed(&IQovCallbackVtbl::AddRef),
    destroyed(&IQovCallbackVtbl::Release),
    destroyed(&IQovCallbackVtbl::CreateInstance),
    destroyed(&IQovCallbackVtbl::GetRegistry),
    destroyed(&IQovCallbackVtbl::ReturnStatus),
    destroyed(&IQovCallbackVtbl::Reserved),
};

const IQovDictVtbl kQovDestroyedDict = {
    destroyed(&IQovDictVtbl::QueryInterface),
    destroyed(&IQovDictVtbl::AddRef),
    destroyed(&IQovDictVtbl::Release),
    destroyed(&IQovDictVtbl::Reserve),
    destroyed(&IQovDictVtbl::NewSubDict),
    destroyed(&IQovDictVtbl::Get),
    destroyed(&IQovDictVtbl::Put),
    destroyed(&IQovDictVtbl::Remove),
    destroyed(&IQovDictVtbl::Count),
    destroyed(&IQovDictVtbl::GetEntryInfo),
    destroyed(&IQovDictVtbl::GetInfo),
    destroyed(&IQovDictVtbl::InternKey),
};

// Stored by list_release just before the list's block goes back to its allocator.
const IQovObjListVtbl kQovDestroyedObjList = {
    destroyed(&IQovObjListVtbl::QueryInterface),
    destroyed(&IQovObjListVtbl::AddRef),
    destroyed(&IQovObjListVtbl::Release),
    destroyed(&IQovObjListVtbl::Clear),
    destroyed(&IQovObjListVtbl::Push),
    destroyed(&IQovObjListVtbl::Reverse),
    destroyed(&IQovObjListVtbl::Remove),
    destroyed(&IQovObjListVtbl::IndexOf),
    destroyed(&IQovObjListVtbl::First),
    destroyed(&IQovObjListVtbl::Next),
};

const IQovLibraryVtbl kQovDestroyedLibrary = {
    destroyed(&IQovLibraryVtbl::QueryInterface),
    destroyed(&IQovLibraryVtbl::AddRef),
    destroyed(&IQovLibraryVtbl::Release),
    destroyed(&IQovLibraryVtbl::Load),
    destroyed(&IQovLibraryVtbl::IsUnloaded),
    destroyed(&IQovLibraryVtbl::DisableModule),
    destroyed(&IQovLibraryVtbl::CanUnloadNow),
    destroyed(&IQovLibraryVtbl::GetClassForm),
    destroyed(&IQovLibraryVtbl::GetClassObject),
    destroyed(&IQovLibraryVtbl::GetInterface),
    destroyed(&IQovLibraryVtbl::Lock),
    destroyed(&IQovLibraryVtbl::Unlock),
    destroyed(&IQovLibraryVtbl::GetClassInfo),
    destroyed(&IQovLibraryVtbl::StoreClassInfo),
    destroyed(&IQovLibraryVtbl::GetClassDictionary),
    destroyed(&IQovLibraryVtbl::GetFileInfo),
    destroyed(&IQovLibraryVtbl::Reserved),
    destroyed(&IQovLibraryVtbl::GetLibraryDict),
    destroyed(&IQovLibraryVtbl::SetLibraryDict),
    destroyed(&IQovLibraryVtbl::Next),
    destroyed(&IQovLibraryVtbl::SetLoadOptions),
};

const IQovFileStreamVtbl kQovDestroyedFileStream = {
    destroyed(&IQovFileStreamVtbl::QueryInterface),
    destroyed(&IQovFileStreamVtbl::AddRef),
    destroyed(&IQovFileStreamVtbl::Release),
    destroyed(&IQovFileStreamVtbl::Open),
    destroyed(&IQovFileStreamVtbl::Close),
    destroyed(&IQovFileStreamVtbl::Read),
    destroyed(&IQovFileStreamVtbl::Write),
    destroyed(&IQovFileStreamVtbl::GetPosition),
    destroyed(&IQovFileStreamVtbl::SetPosition),
    destroyed(&IQovFileStreamVtbl::GetLength),
    destroyed(&IQovFileStreamVtbl::Flush),
};

// Stored by registry_release and emptied_release just before std::free, since the registry block
// comes from calloc.
const IQovRegistryVtbl kQovDestroyedRegistry = {
    destroyed(&IQovRegistryVtbl::QueryInterface),
    destroyed(&IQovRegistryVtbl::AddRef),
    destroyed(&IQovRegistryVtbl::Release),
    destroyed(&IQovRegistryVtbl::EnumFiles),
    destroyed(&IQovRegistryVtbl::EnumLibraries),
    destroyed(&IQovRegistryVtbl::EnumEntries),
    destroyed(&IQovRegistryVtbl::SetAlwaysRegister),
    destroyed(&IQovRegistryVtbl::AddEntry),
    destroyed(&IQovRegistryVtbl::GetInstance),
    destroyed(&IQovRegistryVtbl::NewInstance),
    destroyed(&IQovRegistryVtbl::ScanFolder),
    destroyed(&IQovRegistryVtbl::GetFilePath),
    destroyed(&IQovRegistryVtbl::ReadCache),
    destroyed(&IQovRegistryVtbl::WriteCache),
    destroyed(&IQovRegistryVtbl::BuildIndex),
    destroyed(&IQovRegistryVtbl::AddFile),
    destroyed(&IQovRegistryVtbl::RemoveFile),
    destroyed(&IQovRegistryVtbl::AddLibrary),
    destroyed(&IQovRegistryVtbl::RegisterAll),
    destroyed(&IQovRegistryVtbl::CallRegister),
    destroyed(&IQovRegistryVtbl::ApplyLoadOptions),
};
