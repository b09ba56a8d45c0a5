// The plug-in context the plug-in fuzz targets share: the built-in class library registered,
// made once.
#pragma once
#include "fuzz/pkernel_fuzz.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/builtin_ids.h"

inline QovSession* fuzz_plugin_session()
{
    static QovSession* made = [] {
        QovSession* s = nullptr;
        QovEntryPoints entry = qov_builtin_entry_points();
        check(qov_session_create(
                  nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &s)
            == QOV_OK);
        check(qov_registry_open(s) == QOV_OK && qov_register_builtin(s, &entry) == QOV_OK);
        check(qov_register_libraries(s, false, nullptr, nullptr) == QOV_OK);
        return s;
    }();
    return made;
}

// An interface of a new host callback object of that context: the runtime's services to plug-ins.
template <typename Interface> Interface* fuzz_host_interface(const QovGuid& iid)
{
    void* out = nullptr;
    check(qov_create_instance(fuzz_plugin_session(), &qov_builtin::kClassHostCallback, &iid, &out)
        == QOV_OK);
    return static_cast<Interface*>(out);
}
