// The runtime's one plug-in context as the rest of the runtime reaches it (the plug-in manager
// sets it at start-up and clears it at shutdown), creation with a second interface, and the
// translations between plug-in result codes and the runtime's error numbers.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovSession;

// The context and its registry (no reference added), or null outside start-up and shutdown.
QovSession* qov_session();
IQovRegistry* qov_registry();
// The context's callback object (no reference added), or null without a context.
IQovCallback* qov_runtime_callback();
// The plug-in manager's: sets both (null clears them).
void qov_runtime_set(QovSession* session, IQovRegistry* registry);

// Creates (class, iid) on the runtime's context and asks it for second_iid: 0 with both
// interfaces (a reference each); any failure releases what was made and nulls both.
[[nodiscard]] QovResult qov_create_and_query(const QovGuid* class_id, const QovGuid* iid,
    void** first, const QovGuid* second_iid, void** second);

// A plug-in result code as the runtime's error number (8008 for codes it has no name for).
int32_t qov_error_to_runtime(QovResult code);
// A runtime error number as a plug-in result code (0x80040014 for numbers without one).
QovResult runtime_error_to_qov(int32_t number);
// A calculation error (0-46) as a plug-in result code; others 0x80041375.
QovResult script_error_to_qov(int32_t number);
