// Creating plug-in objects by (class, interface), and the operations of every instance made
// through a class form: one block of the context allocator that starts with the instance
// header, counted, asking its library for every interface but IUnknown.
#pragma once

#include "runtime/pkernel/abi/qov_abi.h"

struct QovSession;

// Creates an object of the class and asks it for the interface: 0 with the caller holding the
// only reference in out (null on failure). QOV_E_WRONG_STATE without a class dictionary,
// QOV_E_CLASS_NOT_AVAILABLE when no library provides the class (or only the wildcard
// matches), QOV_E_INVALID_ARGUMENT for a class form shorter than the header, else the
// failure of the library, the class form or the factory.
[[nodiscard]] QovResult qov_create_instance(
    QovSession* session, const QovGuid* class_id, const QovGuid* iid, void** out);
// True when object is an instance made through a class form.
bool qov_is_instance(const void* object);
