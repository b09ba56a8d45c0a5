// The plug-in context (one per runtime): its allocator, the callback object handed to every
// plug-in object, the symbol table, the registry of plug-in files, the class dictionary and the
// list of library objects; and the steps that fill it: open the registry (reading the
// registration cache), register the host's own library, scan the plug-in folder, register the
// libraries; the close writes the cache.
#pragma once

#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_classdict.h"
#include "runtime/pkernel/qov_symbols.h"

struct QovEntryPoints;

struct QovSession;
struct QovLibraryObject;

// IQovCallback.
struct QovCallbackObject {
    IQovCallback iface;
    QovSession* session;
    IQovUnknown* host; // the aggregated host instance, referenced, or null
    uintptr_t reserved;
    uint32_t ref_count;
};

struct QovSession {
    IQovAllocator* allocator;
    QovCallbackObject* callback;
    QovGuid host_class;
    QovClassDict* class_dict; // null until the first rebuild
    QovSymbolTable* symbols;
    QovLibraryObject* libraries; // newest first; the list holds one reference on each
    bool duplicate_seen; // at the last rebuild
    char* cache_path; // a copy in the allocator, or null
    int32_t flags;
    IQovRegistry* registry; // the context's reference
    bool open; // scanning and registering allowed
    bool cache_read;
    bool registered;
};

enum : int32_t {
    kQovSessionNoProgress = 1, // flags: the host shows no progress while registering
};

// A new context in out: its allocator (64 KB chunks, direct from 4096 bytes, forwarding to
// outer when given), callback object, symbol table and empty registry; cache_path (or null)
// is where the registration cache is read and written. QOV_E_CLASS_NOT_AVAILABLE when the
// host class is the wildcard class; QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_session_create(IQovAllocator* outer, const char* cache_path,
    const QovGuid* host_class, int32_t flags, QovSession** out);
// Writes the registration cache when the context has a path, frees the class dictionary,
// releases every library object of the list and the context's own references, and frees the
// context with its allocator.
void qov_session_close(QovSession* session);
// Opens the registry for scanning and registering: reads the cache once (a failed read leaves
// it empty) and builds the file index. QOV_E_WRONG_STATE when open already.
[[nodiscard]] QovResult qov_registry_open(QovSession* session);
// Registers the host's own library (no file) under the empty path. QOV_E_WRONG_STATE unless
// the registry is open.
[[nodiscard]] QovResult qov_register_builtin(QovSession* session, const QovEntryPoints* entry);
// Adds every file of the folder (a path ending in a separator) and its sub-folders down to
// depth levels to the registry. QOV_E_WRONG_STATE unless open.
[[nodiscard]] QovResult qov_scan_folder(QovSession* session, const char* folder, int32_t depth);
// Ends the open state and registers: library objects for every library file, the class
// dictionary, the host class bound to the callback object, Register called where registrations
// are missing, load options applied; with per_library, callback for each library dictionary.
// A class that cannot register leaves its library without entries; the first such failure is
// the result, after every other library was asked.
using QovLibraryDictFn = QovResult (*)(IQovDict* library, void* user);
[[nodiscard]] QovResult qov_register_libraries(
    QovSession* session, bool per_library, QovLibraryDictFn callback, void* user);
// Builds the class dictionary anew from the class-info table of every library that has a
// library dictionary (a library without a table is left out) and notes duplicates.
[[nodiscard]] QovResult qov_rebuild_class_dictionary(QovSession* session);
// QOV_E_DUPLICATE_CLASS when the last rebuild saw a duplicate class, else 0.
[[nodiscard]] QovResult qov_has_duplicates(const QovSession* session);
// Attaches the host instance to the callback object (which takes a reference), releasing the
// one before; null detaches.
void qov_callback_attach_host(QovSession* session, IQovUnknown* host);
// The session behind a callback object the kernel handed out.
QovSession* qov_session_of_callback(IQovCallback* callback);
