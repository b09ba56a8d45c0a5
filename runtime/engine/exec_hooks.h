// What the engine's core calls in modules that are built above it: icon executors, the
// presentation window, buttons, plug-ins and jumps. Each entry has one owner, the module its row
// below names, which sets it when it starts and clears it when it is reset. An empty entry does
// nothing and answers as noted, so that the kernel walks a piece of plain icons without any of
// them.
#pragma once
#include "platform/window/window.h"
#include "runtime/base/hook_table.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct ExecHooks {
    // --- icons ----------------------------------------------------------------------------
    // Erases a container's displays of the moment, and a finished response's displays.
    void (*erase_on_exit)(IconId icon, int moment);
    void (*erase_response)(IconId icon);
    // The icon's erase option (empty: 0) and whether an Interaction shows its Continue button
    // (empty: 0).
    int (*erase_option)(IconId icon);
    int (*interaction_shows_continue)(IconId icon);
    // The Continue button (object kind 4): create, exists (empty: 0), erase.
    void (*continue_button_create)(IconId icon);
    int (*continue_button_exists)();
    void (*continue_button_erase)();

    // --- the program (empty: a close is never asked for) ------------------------------------
    int (*close_requested)();

    // --- the presentation window (empty: the program's main window stands for it) ---------
    plat::WindowHandle (*presentation_window)();
    // 1 when a window message waits (empty: a plain queue peek).
    int (*peek_message)();
    void (*screen_flush)();
    int (*damage_pending)();
    void (*screen_invalidate_all)();
    void (*destroy_presentation)();
    void (*dobj_send_idle)();
    void (*buttons_refresh_pending)();

    // --- plug-ins (empty: no events, no idle clients) -------------------------------------
    int (*xevt_dispatch)();
    int (*xevt_has_pending)();
    void (*plugin_idle_notify)();
    int (*plugin_has_idle_clients)();
    uint32_t (*plugin_next_due)();

    // --- jumps, course management -----------------------------------------------------------
    // A returning jump's exit transition: kept from the top icon of the piece left (its effect;
    // top 0 drops a kept one), then shown over the piece returned to.
    int32_t (*piece_transition_keep)(IconId top);
    void (*piece_transition_show)(int32_t effect);
    void (*cmi_end_session)();
    // The inactivity time-out fired in a piece with course management on.
    void (*cmi_timed_out)();
    void (*sbar_set_old_style)(int on);

    // --- display objects and renumbering (empty: no objects) -------------------------------
    // 1 when a live icon display object has a sequence number in [low, high).
    int (*seq_objects_between)(int low, int high);
    // Every live object and pending-erase entry takes the 1-based position of the greatest
    // boundary not above its number (boundaries ascending).
    void (*seq_objects_renumber)(const uint16_t* boundaries, int count);
    // Containers' pending-erase entries (empty: none): their live numbers join the grouping
    // (erased entries are dropped), then each takes its new number (0 drops it).
    void (*seq_pending_collect)(void (*add)(int number, void* user), void* user);
    void (*seq_pending_renumber)(const uint16_t* boundaries, int count);
};

// The entries by name: each filled by the module named (in its install, cleared in its uninstall),
// or empty on purpose (later) until the subsystem named is built.
inline constexpr HookEntry kExecHooksRows[] = {
    HOOK_ENTRY(ExecHooks, erase_on_exit, installed), // icon_erase
    HOOK_ENTRY(ExecHooks, erase_response, installed), // icon_erase
    HOOK_ENTRY(ExecHooks, erase_option, installed), // icon_erase
    HOOK_ENTRY(ExecHooks, interaction_shows_continue, later), // responses and interactions
    HOOK_ENTRY(ExecHooks, continue_button_create, installed), // icons: resp_button
    HOOK_ENTRY(ExecHooks, continue_button_exists, installed), // icons: resp_button
    HOOK_ENTRY(ExecHooks, continue_button_erase, installed), // icons: resp_button
    HOOK_ENTRY(ExecHooks, close_requested, installed), // app
    HOOK_ENTRY(ExecHooks, presentation_window, installed), // screen_window
    HOOK_ENTRY(ExecHooks, peek_message, installed), // screen_window
    HOOK_ENTRY(ExecHooks, screen_flush, installed), // refresh
    HOOK_ENTRY(ExecHooks, damage_pending, installed), // refresh
    HOOK_ENTRY(ExecHooks, screen_invalidate_all, installed), // refresh
    HOOK_ENTRY(ExecHooks, destroy_presentation, installed), // screen_window
    HOOK_ENTRY(ExecHooks, dobj_send_idle, installed), // screen_window
    HOOK_ENTRY(ExecHooks, buttons_refresh_pending, installed), // icons: resp_button
    HOOK_ENTRY(ExecHooks, xevt_dispatch, later), // plug-in events
    HOOK_ENTRY(ExecHooks, xevt_has_pending, later), // plug-in events
    HOOK_ENTRY(ExecHooks, plugin_idle_notify, installed), // plugins manager
    HOOK_ENTRY(ExecHooks, plugin_has_idle_clients, installed), // plugins manager
    HOOK_ENTRY(ExecHooks, plugin_next_due, installed), // plugins manager
    HOOK_ENTRY(ExecHooks, piece_transition_keep, installed), // fx
    HOOK_ENTRY(ExecHooks, piece_transition_show, installed), // fx
    HOOK_ENTRY(ExecHooks, cmi_end_session, installed), // plugins (course)
    HOOK_ENTRY(ExecHooks, cmi_timed_out, installed), // plugins (course)
    HOOK_ENTRY(ExecHooks, sbar_set_old_style, installed), // edit_module
    HOOK_ENTRY(ExecHooks, seq_objects_between, installed), // dobj_icon
    HOOK_ENTRY(ExecHooks, seq_objects_renumber, installed), // dobj_icon
    HOOK_ENTRY(ExecHooks, seq_pending_collect, installed), // icon_erase
    HOOK_ENTRY(ExecHooks, seq_pending_renumber, installed), // icon_erase
};
static_assert(hook_rows_cover(sizeof(ExecHooks), std::size(kExecHooksRows)));

// Installs a copy of the table (null: every entry empty).
void exec_set_hooks(const ExecHooks* hooks);
const ExecHooks& exec_hooks();

// The presentation window: the hook's, else the program's main window (from the pieces
// library's hooks); null when there is none.
plat::WindowHandle exec_presentation_window();
int exec_presentation_exists();
void exec_fire(int event, IconId icon);
