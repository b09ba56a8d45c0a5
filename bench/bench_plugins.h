// The plug-in context the plug-in benchmarks share: the built-in class library registered,
// made once; a failure ends the run.
#pragma once
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"

#include <cstdlib>

inline QovSession* bench_plugin_session()
{
    static QovSession* made = [] {
        QovSession* s = nullptr;
        QovEntryPoints entry = qov_builtin_entry_points();
        if (qov_session_create(
                nullptr, nullptr, &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &s)
                != QOV_OK
            || qov_registry_open(s) != QOV_OK || qov_register_builtin(s, &entry) != QOV_OK
            || qov_register_libraries(s, false, nullptr, nullptr) != QOV_OK)
            std::abort();
        return s;
    }();
    return made;
}
