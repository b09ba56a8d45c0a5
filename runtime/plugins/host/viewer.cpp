/*
 * Starts and stops the plug-in system's single viewer service and keeps it in a file-wide pointer.
 * qov_viewer_start walks the plug-in registrations through find_viewer to take the first
 * registered viewer instance from the registry. Failing that, it creates the viewer class, then
 * the platform's media viewer, and finally calls Start. qov_viewer_stop clears the pointer, calls
 * Stop and releases the viewer; qov_viewer hands out the pointer without a reference.
 */
#include "runtime/plugins/host/viewer.h"

#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_trace.h"
#include "runtime/plugins/media/classes/library.h"

#include <string>

namespace {

// Holds the one reference taken in qov_viewer_start until qov_viewer_stop.
IQovViewerService* g_viewer = nullptr;

// State shared with find_viewer across the registration walk.
struct Search {
    IQovRegistry* registry;
    QovSession* session;
    QovResult result = QOV_OK;
    void* instance = nullptr;
    std::string file;
};

QovResult QOV_CALL find_viewer(IQovDict* file, const char*, uint32_t, uint32_t, int32_t, IQovDict*,
    IQovDict* entry, const QovGuid* class_id, const QovGuid* iid, void* user)
{
    auto* search = static_cast<Search*>(user);
    // Once an instance is found or a lookup has failed, remaining entries are skipped; only
    // entries registering the viewer class with the viewer interface count.
    if (search->instance || search->result != QOV_OK || !class_id || !iid
        || !qov_guid_equal(class_id, &QOV_CLSID_VIEWER_SERVICE)
        || !qov_guid_equal(iid, &QOV_IID_VIEWER_SERVICE))
        return QOV_OK;
    search->result = search->registry->vtbl->GetInstance(
        search->registry, entry, &QOV_IID_VIEWER_SERVICE, &search->instance);
    char path[kQovMaxPathBytes];
    // The plug-in's file is recorded only for the trace line; a failed path lookup leaves it
    // empty.
    if (search->result == QOV_OK
        && qov_plugin_file_of(search->session, file, path, sizeof path) == QOV_OK)
        search->file = path;
    return QOV_OK;
}

} // namespace

QovResult qov_viewer_start()
{
    QovSession* session = qov_session();
    IQovRegistry* registry = qov_registry();
    // Without a session or registry there is simply no viewer.
    if (!session || !registry)
        return QOV_OK;
    Search search { registry, session, QOV_OK, nullptr, {} };
    // Switches to the platform class when the fallback is used, so the trace names the class
    // actually started.
    const QovGuid* class_id = &QOV_CLSID_VIEWER_SERVICE;
    qov_for_each_plugin_entry(
        session, find_viewer, &search, kQovPluginFolderOwn | kQovPluginFolderShared);
    if (search.result != QOV_OK)
        return search.result;
    if (!search.instance) {
        QovResult made = qov_create_instance(
            session, &QOV_CLSID_VIEWER_SERVICE, &QOV_IID_VIEWER_SERVICE, &search.instance);
        if (made == QOV_E_CLASS_NOT_AVAILABLE) {
            // No plug-in offers one: the platform's media classes stand in.
            made = qov_create_instance(session, &media_classes::kClassPlatformViewer,
                &QOV_IID_VIEWER_SERVICE, &search.instance);
            class_id = &media_classes::kClassPlatformViewer;
        }
        // A created class that returns no instance counts as no viewer.
        if (made == QOV_E_CLASS_NOT_AVAILABLE || (made == QOV_OK && !search.instance)) {
            trace_line(kTracePlugins, "plugins viewer none");
            return QOV_OK;
        }
        if (made != QOV_OK)
            return made;
    }
    g_viewer = static_cast<IQovViewerService*>(search.instance);
    trace_line(kTracePlugins,
        "plugins viewer " + qov_trace_file(search.file) + " " + qov_guid_text(*class_id)
            + " started");
    (void)g_viewer->vtbl->Start(g_viewer);
    return QOV_OK;
}

void qov_viewer_stop()
{
    if (!g_viewer)
        return;
    // The pointer is cleared before Stop, so qov_viewer already returns null while the viewer
    // stops.
    IQovViewerService* viewer = g_viewer;
    g_viewer = nullptr;
    (void)viewer->vtbl->Stop(viewer);
    viewer->vtbl->Release(viewer);
    trace_line(kTracePlugins, "plugins viewer stopped");
}

IQovViewerService* qov_viewer() { return g_viewer; }
