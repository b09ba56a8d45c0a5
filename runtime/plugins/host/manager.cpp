/*
 * Runs the runtime's single plug-in context and the services that start after it.
 * qov_services_start calls start_services, which opens notifications and then qov_manager_open:
 * that builds the session, registers the built-in and media classes, scans the plug-in folder and
 * runs the interrogate pass. The asset, transition and scripting hook tables and the viewer then
 * start in turn. g_manager keeps the session, the registry reference and whether the interrogate
 * pass ran, so qov_manager_close knows to run the terminate pass and release them.
 */
#include "runtime/plugins/host/manager.h"

#include "platform/kernel/log.h"
#include "platform/kernel/path.h"
#include "runtime/base/str_edit.h"
#include "runtime/display/draw/palette.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/pkernel/qov_trace.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/notify.h"
#include "runtime/plugins/host/viewer.h"
#include "runtime/plugins/media/classes/library.h"

#include <string>

namespace {

// Size of the path buffers and of the texts loaded by text(); texts not found fall back to
// kDefaultTexts.
constexpr int kPathRoom = 260;
// Entry keys marking that a registration's interrogate or terminate class was already called;
// pass_entry stores byte 1 under them.
constexpr const char* kWasInterrogated = "_rt_WasInterrogated";
constexpr const char* kWasTerminated = "_rt_WasTerminated";
constexpr uint32_t kAllFolders = kQovPluginFolderOwn | kQovPluginFolderShared;

const StrTableDefault kDefaultTexts[] = {
    { kQovStrPluginFolder, "\\VOZOVA\\" },
    { kQovStrCacheName, "\\Run32V50.mch" },
};

// started holds the result of the last qov_services_start, answered by qov_services_start_result.
struct Manager {
    QovSession* session = nullptr;
    IQovRegistry* registry = nullptr; // one reference
    bool interrogated = false;
    QovResult started = QOV_OK;
};

Manager g_manager;

std::string text(uint32_t id) { return str_load_text(id, kPathRoom, kDefaultTexts); }

// The plug-in folder beside the program and the cache's path: the settings' folder when one
// is set, else the Windows folder.
void set_folders()
{
    char exe[kPathRoom];
    std::string folder;
    if (app_exe_folder_path(exe, sizeof exe, IniBackslash::drop) > 0)
        folder = std::string(exe) + text(kQovStrPluginFolder);
    char setting[kPathRoom] = "";
    ini_read_setting(IniSetting::plugin_folder, nullptr, setting, sizeof setting);
    std::string cache_folder = setting[0] ? std::string(setting) : plat::get_windows_directory();
    while (!cache_folder.empty() && cache_folder.back() == '\\')
        cache_folder.pop_back();
    std::string cache
        = cache_folder.empty() ? std::string() : cache_folder + text(kQovStrCacheName);
    // An empty folder or cache path is passed on as null.
    qov_plugin_folders_set(
        folder.empty() ? nullptr : folder.c_str(), cache.empty() ? nullptr : cache.c_str());
}

std::string file_name_of(QovSession* session, IQovDict* file)
{
    char path[kQovMaxPathBytes];
    if (qov_plugin_file_of(session, file, path, sizeof path) != QOV_OK)
        return "";
    std::string full = path;
    // Keeps only the file name after the folder part of the path, for the trace line; answers
    // empty when the file's path cannot be had.
    return full.substr(plat::path_name_offset(full));
}

struct Pass {
    QovSession* session;
    bool interrogate;
};

QovResult pass_entry(IQovDict* file, const char*, uint32_t, uint32_t, int32_t, IQovDict*,
    IQovDict* entry, const QovGuid* class_id, const QovGuid* iid, void* user)
{
    auto* pass = static_cast<Pass*>(user);
    const QovGuid* wanted = pass->interrogate ? &QOV_IID_INTERROGATE : &QOV_IID_TERMINATE;
    const char* done_key = pass->interrogate ? kWasInterrogated : kWasTerminated;
    // An entry is skipped when it has no interface id, serves the other interface or is already
    // marked done; a skip answers QOV_OK so the walk goes on.
    if (!iid || !qov_guid_equal(iid, wanted) || qov_dict_byte(entry, done_key) == 1)
        return QOV_OK;
    void* made = nullptr;
    // A class that cannot be created is skipped silently and left unmarked, so a later pass tries
    // it again.
    if (qov_create_instance(pass->session, class_id, wanted, &made) != QOV_OK || !made)
        return QOV_OK;
    trace_line(kTracePlugins,
        std::string("plugins ") + (pass->interrogate ? "interrogate " : "terminate ")
            + plat::log_quote(file_name_of(pass->session, file)) + " " + qov_guid_text(*class_id));
    auto* call = static_cast<IQovRunCall*>(made);
    (void)call->vtbl->Call(call);
    call->vtbl->Release(call);
    uint8_t one = 1;
    (void)entry->vtbl->Put(entry, QOV_TYPE_BYTE, &one, 1, done_key);
    return QOV_OK;
}

// The engine's idle work and the palette's change, which the plug-ins hear.
struct PluginIdle final : PluginIdleHooks {
    void plugin_idle_notify() override { (void)qov_notify(&QOV_NOTIFY_IDLE); }
    int plugin_has_idle_clients() override
    {
        return qov_notify_clients(&QOV_NOTIFY_IDLE) > 0 ? 1 : 0;
    }
    uint32_t plugin_next_due() override
    {
        int32_t due = qov_notify_next_due(false); // the engine takes its 2 ms off itself
        // A negative due means nothing is pending and is answered as the largest value.
        return due < 0 ? UINT32_MAX : uint32_t(due);
    }
};
void plugins_palette_changed() { (void)qov_notify(&QOV_NOTIFY_PALETTE_CHANGED); }

// Installs the idle provider and the palette callback when on, and removes both when off; the
// palette hooks are read and written back whole so the other hooks in them stay.
void fill_hooks(bool on)
{
    static PluginIdle idle;
    provider_install<PluginIdleHooks>(on ? &idle : nullptr);
    PalHooks palette = pal_hooks();
    palette.plugins_palette_changed = on ? plugins_palette_changed : nullptr;
    pal_set_hooks(palette);
}

QovResult run_hook(QovResult (*hook)()) { return hook ? hook() : QOV_OK; }
void run_hook(void (*hook)())
{
    if (hook)
        hook();
}

QovResult start_services()
{
    if (QovResult failed = qov_notify_init())
        return failed;
    if (QovResult failed = qov_manager_open())
        return failed;
    const AssetStepHooks& assets = hook_table<AssetStepHooks>();
    // The steps run in this order, and the first failure stops the chain; an uninstalled table's
    // empty entry answers QOV_OK through run_hook.
    for (QovResult (*step)() : { assets.asset_types_start, assets.asset_cache_start,
             hook_table<TransitionStepHooks>().transitions_start,
             hook_table<ScriptStepHooks>().splx_init })
        if (QovResult failed = run_hook(step))
            return failed;
    return qov_viewer_start();
}

} // namespace

QovResult qov_manager_open()
{
    set_folders();
    char cache[kQovMaxPathBytes];
    // The cache path is optional; without one the session is created with none.
    bool has_cache = qov_plugin_folder(cache, kQovFolderCache) == QOV_OK;
    QovSession* session = nullptr;
    QovResult result = qov_session_create(nullptr, has_cache ? cache : nullptr,
        &QOV_CLSID_HOST_CALLBACK, kQovSessionNoProgress, &session);
    // Each registration step runs only when every earlier one succeeded.
    if (result == QOV_OK)
        result = qov_registry_open(session);
    QovEntryPoints builtin = qov_builtin_entry_points();
    if (result == QOV_OK)
        result = qov_register_builtin(session, &builtin);
    if (result == QOV_OK)
        result = media_classes::media_classes_register(session);
    if (result == QOV_OK) {
        char folder[kQovMaxPathBytes];
        if (qov_plugin_folder(folder, kQovFolderPlugins) == QOV_OK)
            (void)qov_scan_folder(session, folder, kQovScanDepth);
    }
    QovResult registered = QOV_OK;
    // Libraries are registered whenever a session exists, even after a failed step; that failure
    // is kept apart and only shows the message.
    if (session)
        registered = qov_register_libraries(session, false, nullptr, nullptr);
    qov_raise_held(); // what a host operation met while the plug-ins registered
    g_manager.session = session;
    IQovRegistry* registry
        = session ? session->callback->iface.vtbl->GetRegistry(&session->callback->iface) : nullptr;
    g_manager.registry = registry;
    qov_runtime_set(session, registry);
    if (registry) {
        // The interrogate pass runs only once a registry exists, and interrogated tells close to
        // run the matching terminate pass.
        qov_interrogate_pass(kAllFolders, true);
        g_manager.interrogated = true;
        if (qov_has_duplicates(session) == QOV_E_DUPLICATE_CLASS)
            (void)msg_show(kQovMessageStartup, kQovSubDuplicate);
    } else if (result == QOV_OK) {
        result = QOV_E_WRONG_STATE;
    }
    if (result != QOV_OK || registered != QOV_OK)
        (void)msg_show(kQovMessageStartup, kQovSubFailure);
    return result;
}

void qov_manager_close()
{
    if (g_manager.interrogated) {
        qov_interrogate_pass(kAllFolders, false);
        g_manager.interrogated = false;
    }
    // The runtime's pointers are cleared before the registry reference is released and the session
    // is closed.
    qov_runtime_set(nullptr, nullptr);
    if (g_manager.registry)
        g_manager.registry->vtbl->Release(g_manager.registry);
    g_manager.registry = nullptr;
    qov_session_close(g_manager.session);
    g_manager.session = nullptr;
}

void qov_interrogate_pass(uint32_t folder_flags, bool interrogate)
{
    if (!g_manager.session)
        return;
    Pass pass { g_manager.session, interrogate };
    // Walks every registration in the folders the flags name, and raises the held host errors
    // after the walk.
    qov_for_each_plugin_entry(g_manager.session, pass_entry, &pass, folder_flags);
    qov_raise_held();
}

int qov_services_start()
{
    QovResult result = start_services();
    g_manager.started = result;
    // The hooks are installed even when a step failed, and stop removes them first.
    fill_hooks(true);
    trace_line(kTracePlugins, "plugins start " + qov_trace_code(result));
    return result == QOV_OK ? 1 : 0;
}

int qov_services_stop()
{
    // The hooks come out first, so no idle or palette notification reaches plug-ins while the
    // services stop.
    fill_hooks(false);
    qov_viewer_stop();
    run_hook(hook_table<ScriptStepHooks>().splx_term);
    run_hook(hook_table<AssetStepHooks>().asset_types_free);
    run_hook(hook_table<TransitionStepHooks>().transitions_stop);
    qov_notify_release_clients();
    qov_manager_close();
    qov_notify_free();
    trace_line(kTracePlugins, "plugins stop");
    return 1;
}

QovResult qov_services_start_result() { return g_manager.started; }
