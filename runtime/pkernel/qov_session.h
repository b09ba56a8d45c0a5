// The plug-in context (one per runtime): its allocator, the callback object handed to every
// plug-in object, the symbol table, the class dictionary and the list of library objects.
// The registry of plug-in files joins it with the registry's own module.
#pragma once

#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/pkernel/qov_classdict.h"
#include "runtime/pkernel/qov_symbols.h"

struct QovSession;
struct QovLibraryObject;

// IQovCallback. Its registry entry is empty on purpose until the registry of plug-in files
// is built (later: plug-in registry): GetRegistry answers null.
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
};

// A new context in out: its allocator (64 KB chunks, direct from 4096 bytes, forwarding to
// outer when given), callback object and symbol table. QOV_E_CLASS_NOT_AVAILABLE when the
// host class is the wildcard class; QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_session_create(
    IQovAllocator* outer, const QovGuid* host_class, QovSession** out);
// Frees the class dictionary, releases every library object of the list and the context's
// own references, and frees the context with its allocator.
void qov_session_close(QovSession* session);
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
