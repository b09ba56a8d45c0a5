// The plug-in manager: the runtime's one plug-in context, started as a step of the start-up
// chain and stopped in the release chain. Start: notifications, the context (cache read, the
// built-in library, the plug-in folder VOZOVA beside the program scanned 5 levels down,
// libraries registered, their interrogate classes called once), then the services: asset types
// and their cache, plug-in transitions, scripting plug-ins and the viewer, each started and
// stopped through the hooks below. Duplicates and failures show message
// 23. Stop runs the same in reverse, with the terminate classes called once.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

constexpr uint32_t kQovMessageStartup = 23;
constexpr int kQovSubDuplicate = 1;
constexpr int kQovSubFailure = 2;
constexpr uint32_t kQovStrPluginFolder = 7867; // "\VOZOVA\" after the program's folder
constexpr uint32_t kQovStrCacheName = 7868; // "\Run32V50.mch"

// Start-up's steps after the context and their stops, each filled by the module its row names;
// empty ones do nothing and answer 0.
struct PluginServiceHooks {
    QovResult (*asset_types_start)() = nullptr; // the asset-type registry and its scan
    QovResult (*asset_cache_start)() = nullptr;
    QovResult (*transitions_start)() = nullptr;
    QovResult (*splx_init)() = nullptr; // scripting plug-ins
    QovResult (*viewer_start)() = nullptr;
    void (*viewer_stop)() = nullptr;
    void (*splx_term)() = nullptr;
    void (*asset_types_free)() = nullptr;
    void (*transitions_stop)() = nullptr;
};
inline constexpr HookEntry kPluginServiceHooksRows[] = {
    HOOK_ENTRY(PluginServiceHooks, asset_types_start, installed), // plug-in assets
    HOOK_ENTRY(PluginServiceHooks, asset_cache_start, installed), // plug-in assets
    HOOK_ENTRY(PluginServiceHooks, transitions_start, installed), // plugins (transitions)
    HOOK_ENTRY(PluginServiceHooks, splx_init, installed), // scripting plug-ins
    HOOK_ENTRY(PluginServiceHooks, viewer_start, installed), // the viewer
    HOOK_ENTRY(PluginServiceHooks, viewer_stop, installed), // the viewer
    HOOK_ENTRY(PluginServiceHooks, splx_term, installed), // scripting plug-ins
    HOOK_ENTRY(PluginServiceHooks, asset_types_free, installed), // plug-in assets
    HOOK_ENTRY(PluginServiceHooks, transitions_stop, installed), // plugins (transitions)
};
static_assert(hook_rows_cover(sizeof(PluginServiceHooks), std::size(kPluginServiceHooksRows)));
void qov_set_service_hooks(const PluginServiceHooks& hooks);
const PluginServiceHooks& qov_service_hooks();

// The start-up chain's step: 1 when the plug-in system started (the chain's convention), 0
// when a step failed (message 23 sub-message 2 was shown when the context failed).
int qov_services_start();
// The release chain's step: always 1. Accepts a system that never started.
int qov_services_stop();
// The result of the last start (0 before any).
[[nodiscard]] QovResult qov_services_start_result();

// Opens the context: 0, or the failure of creating or opening it (a failing registration of a
// library shows sub-message 2 but answers 0).
[[nodiscard]] QovResult qov_manager_open();
void qov_manager_close();

// Calls every registration's class serving IQovInterrogate (interrogate) or IQovTerminate
// once per run, in the plug-in folders the flags name.
void qov_interrogate_pass(uint32_t folder_flags, bool interrogate);
