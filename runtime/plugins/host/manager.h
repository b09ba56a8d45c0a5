// The plug-in manager: the runtime's one plug-in context, started as a step of the start-up
// chain and stopped in the release chain. Start: notifications, the context (cache read, the
// built-in library, the plug-in folder VOZOVA beside the program scanned 5 levels down,
// libraries registered, their interrogate classes called once), then the services: asset types
// and their cache, plug-in transitions, scripting plug-ins and the viewer. The viewer is this
// library's own and always runs; the other services join through the tables below, each filled
// whole by its module as that module is installed (the program installs them all). Duplicates
// and failures show message 23. Stop runs the same in reverse, with the terminate classes called
// once.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

constexpr uint32_t kQovMessageStartup = 23;
constexpr int kQovSubDuplicate = 1;
constexpr int kQovSubFailure = 2;
constexpr uint32_t kQovStrPluginFolder = 7867; // "\VOZOVA\" after the program's folder
constexpr uint32_t kQovStrCacheName = 7868; // "\Run32V50.mch"

// Start-up's steps after the context and their stops: one table per service, each installed whole
// by its module (hook_install); empty ones do nothing and answer 0. Started in the order assets,
// transitions, scripting, then the viewer; stopped as viewer, scripting, assets, transitions.

// The plug-in assets' (asset_cache).
struct AssetStepHooks {
    QovResult (*asset_types_start)(); // the asset-type registry and its scan
    QovResult (*asset_cache_start)();
    void (*asset_types_free)();
};
inline constexpr HookEntry kAssetStepHooksRows[] = {
    HOOK_ENTRY(AssetStepHooks, asset_types_start, installed), // plugins (asset_cache)
    HOOK_ENTRY(AssetStepHooks, asset_cache_start, installed), // plugins (asset_cache)
    HOOK_ENTRY(AssetStepHooks, asset_types_free, installed), // plugins (asset_cache)
};
static_assert(hook_rows_cover(sizeof(AssetStepHooks), std::size(kAssetStepHooksRows)));

// The plug-in transitions' (transitions).
struct TransitionStepHooks {
    QovResult (*transitions_start)();
    void (*transitions_stop)();
};
inline constexpr HookEntry kTransitionStepHooksRows[] = {
    HOOK_ENTRY(TransitionStepHooks, transitions_start, installed), // plugins (transitions)
    HOOK_ENTRY(TransitionStepHooks, transitions_stop, installed), // plugins (transitions)
};
static_assert(hook_rows_cover(sizeof(TransitionStepHooks), std::size(kTransitionStepHooksRows)));

// The scripting plug-ins' (scripting).
struct ScriptStepHooks {
    QovResult (*splx_init)();
    void (*splx_term)();
};
inline constexpr HookEntry kScriptStepHooksRows[] = {
    HOOK_ENTRY(ScriptStepHooks, splx_init, installed), // plugins (scripting)
    HOOK_ENTRY(ScriptStepHooks, splx_term, installed), // plugins (scripting)
};
static_assert(hook_rows_cover(sizeof(ScriptStepHooks), std::size(kScriptStepHooksRows)));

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
