// Library objects (IQovLibrary): the kernel's view of one plug-in library, forwarding to its
// five entry points and keeping its class-info table, its lock count and its library
// dictionary. Every object the kernel creates goes through one. A library object either has
// its entry points given directly (the runtime's built-in library, test libraries) or a
// module: a shared object "NAME.p32" loaded when something first needs it, whose five
// exports are bound by name.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovSession;

struct QovEntryPoints {
    QovGetClassObjectFn get_class_object;
    QovGetInterfaceFn get_interface;
    QovGetClassFormFn get_class_form;
    QovCanUnloadNowFn can_unload_now;
    QovGetClassInfoFn get_class_info;
};

enum : uint32_t { kQovMaxPathBytes = 260 }; // a library's path with its NUL

enum : int32_t {
    kQovLoadAtOnce = 1, // load options: load as soon as the options are set
    kQovLoadNeverUnload = 2, // never report the library as unloadable
};

// A library's shared object; its path follows the record.
struct QovModule {
    uint32_t handle; // the platform's module id, 0 until loaded
    bool enabled;
    QovResult bind_error; // a missing export, answered by every Load
};

struct QovLibraryObject {
    IQovLibrary iface;
    uintptr_t reserved; // the allocator's context word
    QovSession* session;
    uint32_t ref_count;
    QovLibraryObject* next; // in the context's list
    QovModule* module; // null: the entry points were given directly
    QovEntryPoints entry;
    int32_t lock_count;
    IQovDict* library_dict; // not referenced: the dictionary holds the library
    QovClassInfo* class_info; // from the context allocator, or null
    int32_t load_options;
};

// A library object for the given entry points (any may be null), pushed on the context's
// list: 0 with the caller's own reference in out, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_builtin_library_create(
    QovSession* session, const QovEntryPoints* entry, IQovLibrary** out);
// A library object for the shared object at path (a Windows path), not loaded yet, pushed on
// the context's list: 0 with the caller's own reference in out, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult plugin_class_entry_create(
    QovSession* session, const char* path, IQovLibrary** out);
// The path of a library object's shared object, or null when it has none.
const char* qov_library_path(const QovLibraryObject* library);
// Removes and releases every library object of the context's list without a library
// dictionary; objects that instances still hold live on.
void qov_drop_unbound_libraries(QovSession* session);
// The kernel's library object behind an interface, or null.
QovLibraryObject* qov_library_of(IQovLibrary* library);
