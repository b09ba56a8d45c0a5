// What the engine's core calls in modules that are built above it: icon executors, the
// presentation window, buttons, plug-ins and jumps. Each entry has one owner, the module its row
// below names, which sets it when it starts and clears it when it is reset. An empty entry does
// nothing and answers as noted, so that the kernel walks a piece of plain icons without any of
// them.
#pragma once
#include "platform/window/window.h"
#include "runtime/base/hook_table.h"
#include "runtime/base/rect.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct EraseEntry;

struct ExecHooks {
    // --- icons ----------------------------------------------------------------------------
    // Whether an Interaction shows its Continue button (empty: 0).
    int (*interaction_shows_continue)(IconId icon);

    // --- the program (empty: a close is never asked for) ------------------------------------
    int (*close_requested)();

    // --- plug-in events (empty: none) ------------------------------------------------------
    int (*xevt_dispatch)();
    int (*xevt_has_pending)();

    // --- jumps, course management -----------------------------------------------------------
    void (*cmi_end_session)();
    // The inactivity time-out fired in a piece with course management on.
    void (*cmi_timed_out)();
    void (*sbar_set_old_style)(int on);
};

// The entries by name: each filled by the module named (in its install, cleared in its uninstall),
// or empty on purpose (later) until the subsystem named is built.
inline constexpr HookEntry kExecHooksRows[] = {
    HOOK_ENTRY(ExecHooks, interaction_shows_continue, later), // responses and interactions
    HOOK_ENTRY(ExecHooks, close_requested, installed), // app
    HOOK_ENTRY(ExecHooks, xevt_dispatch, later), // plug-in events
    HOOK_ENTRY(ExecHooks, xevt_has_pending, later), // plug-in events
    HOOK_ENTRY(ExecHooks, cmi_end_session, installed), // plugins (course)
    HOOK_ENTRY(ExecHooks, cmi_timed_out, installed), // plugins (course)
    HOOK_ENTRY(ExecHooks, sbar_set_old_style, installed), // edit_module
};
static_assert(hook_rows_cover(sizeof(ExecHooks), std::size(kExecHooksRows)));

// Erasing, filled by the icons' icon_erase as one table. Empty entries: nothing is erased, the
// erase option answers 0 and no pending-erase entries wait.
struct EraseHooks {
    // A container's displays of the moment, and a finished response's displays.
    void (*erase_on_exit)(IconId icon, int moment);
    void (*erase_response)(IconId icon);
    // The icon's erase option.
    int (*erase_option)(IconId icon);
    // Containers' pending-erase entries: their live numbers join the grouping (erased entries
    // are dropped), then each takes its new number (0 drops it).
    void (*seq_pending_collect)(void (*add)(int number, void* user), void* user);
    void (*seq_pending_renumber)(const uint16_t* boundaries, int count);
    // The Erase icon's erasing: every live icon object except the listed ones, everything, one
    // icon's object of a kind.
    void (*erase_all_but)(const EraseEntry* entries, int count, IconId icon);
    void (*erase_everything)();
    void (*erase_icon_object)(IconId icon, int kind);
    // The erase bookkeeping after a return, and a left response's displays kept for a
    // container.
    void (*erase_returned_response)(IconId response);
    void (*erase_note_child)(IconId container, IconId icon);
    // A Map or Guidepack entered with the erase flag: the display objects numbered low..high
    // go, and the sound and video of a sibling's branch stop.
    void (*erase_by_sequence)(int low, int high);
    void (*stop_media_of)(IconId branch);
    // Before a perpetual response of another interaction is called.
    void (*erase_before_perpetual)(IconId response);
};
inline constexpr HookEntry kEraseHooksRows[] = {
    HOOK_ENTRY(EraseHooks, erase_on_exit, installed),
    HOOK_ENTRY(EraseHooks, erase_response, installed),
    HOOK_ENTRY(EraseHooks, erase_option, installed),
    HOOK_ENTRY(EraseHooks, seq_pending_collect, installed),
    HOOK_ENTRY(EraseHooks, seq_pending_renumber, installed),
    HOOK_ENTRY(EraseHooks, erase_all_but, installed),
    HOOK_ENTRY(EraseHooks, erase_everything, installed),
    HOOK_ENTRY(EraseHooks, erase_icon_object, installed),
    HOOK_ENTRY(EraseHooks, erase_returned_response, installed),
    HOOK_ENTRY(EraseHooks, erase_note_child, installed),
    HOOK_ENTRY(EraseHooks, erase_by_sequence, installed),
    HOOK_ENTRY(EraseHooks, stop_media_of, installed),
    HOOK_ENTRY(EraseHooks, erase_before_perpetual, installed),
};
static_assert(hook_rows_cover(sizeof(EraseHooks), std::size(kEraseHooksRows)));

// The push buttons, filled by the icons' resp_button as one table. Empty entries: no Continue
// button is made (exists answers 0), no button shows or is pressed, and the Enter key presses
// none (answers false, so the key goes on).
struct ButtonHooks {
    // The Continue button (object kind 4): create, exists, erase; enabled or disabled.
    void (*continue_button_create)(IconId icon);
    int (*continue_button_exists)();
    void (*continue_button_erase)();
    void (*continue_enable)(IconId interaction, bool enable);
    // Buttons whose look waits for the next idle pass.
    void (*buttons_refresh_pending)();
    // A push-button response's messages (activate, deactivate, refresh, active condition).
    void (*button_message)(IconId response, int message);
    // An area computed from expressions changed: the button object and the match mark move.
    void (*area_moved)(IconId response, const Rect& area);
    // Presses the push-button response that holds the keyboard focus, which takes its
    // response with one try: true when there was one.
    bool (*press_focus_button)();
    // A hot key's response shown pressed.
    void (*button_feedback)(IconId response);
    // A Wait icon's buttons hidden during a perpetual call and shown after it.
    void (*buttons_show)(IconId icon, int shown);
};
inline constexpr HookEntry kButtonHooksRows[] = {
    HOOK_ENTRY(ButtonHooks, continue_button_create, installed),
    HOOK_ENTRY(ButtonHooks, continue_button_exists, installed),
    HOOK_ENTRY(ButtonHooks, continue_button_erase, installed),
    HOOK_ENTRY(ButtonHooks, continue_enable, installed),
    HOOK_ENTRY(ButtonHooks, buttons_refresh_pending, installed),
    HOOK_ENTRY(ButtonHooks, button_message, installed),
    HOOK_ENTRY(ButtonHooks, area_moved, installed),
    HOOK_ENTRY(ButtonHooks, press_focus_button, installed),
    HOOK_ENTRY(ButtonHooks, button_feedback, installed),
    HOOK_ENTRY(ButtonHooks, buttons_show, installed),
};
static_assert(hook_rows_cover(sizeof(ButtonHooks), std::size(kButtonHooksRows)));

// Transitions, filled by the display's fx as one table. Empty entries: no transition is
// pending (effect and kept answer 0) or shown.
struct TransitionHooks {
    // The pending transition: its effect, clearing it, setting one.
    int (*transition_effect)();
    void (*transition_clear)();
    void (*transition_set)(uint32_t transition, IconId icon, int flags);
    // Whether a transition is kept for the next display.
    int (*transition_kept)();
    // A returning jump's exit transition: kept from the top icon of the piece left (its effect;
    // top 0 drops a kept one), then shown over the piece returned to.
    int32_t (*piece_transition_keep)(IconId top);
    void (*piece_transition_show)(int32_t effect);
};
inline constexpr HookEntry kTransitionHooksRows[] = {
    HOOK_ENTRY(TransitionHooks, transition_effect, installed),
    HOOK_ENTRY(TransitionHooks, transition_clear, installed),
    HOOK_ENTRY(TransitionHooks, transition_set, installed),
    HOOK_ENTRY(TransitionHooks, transition_kept, installed),
    HOOK_ENTRY(TransitionHooks, piece_transition_keep, installed),
    HOOK_ENTRY(TransitionHooks, piece_transition_show, installed),
};
static_assert(hook_rows_cover(sizeof(TransitionHooks), std::size(kTransitionHooksRows)));

// The presentation window, filled by the display's screen_window as one table (empty: the
// program's main window stands for it, messages are peeked plainly, nothing is destroyed, idle
// objects hear nothing).
struct PresentationHooks {
    plat::WindowHandle (*presentation_window)();
    // 1 when a window message waits.
    int (*peek_message)();
    void (*destroy_presentation)();
    // Display objects that asked for idle time get it.
    void (*dobj_send_idle)();
};
inline constexpr HookEntry kPresentationHooksRows[] = {
    HOOK_ENTRY(PresentationHooks, presentation_window, installed),
    HOOK_ENTRY(PresentationHooks, peek_message, installed),
    HOOK_ENTRY(PresentationHooks, destroy_presentation, installed),
    HOOK_ENTRY(PresentationHooks, dobj_send_idle, installed),
};
static_assert(hook_rows_cover(sizeof(PresentationHooks), std::size(kPresentationHooksRows)));

// The screen's refresh, filled by the display's refresh as one table (empty: nothing is
// painted, no damage waits).
struct RefreshHooks {
    void (*screen_flush)();
    int (*damage_pending)();
    void (*screen_invalidate_all)();
};
inline constexpr HookEntry kRefreshHooksRows[] = {
    HOOK_ENTRY(RefreshHooks, screen_flush, installed),
    HOOK_ENTRY(RefreshHooks, damage_pending, installed),
    HOOK_ENTRY(RefreshHooks, screen_invalidate_all, installed),
};
static_assert(hook_rows_cover(sizeof(RefreshHooks), std::size(kRefreshHooksRows)));

// The plug-ins' idle work, filled by the plug-in manager as one table (empty: no idle clients).
struct PluginIdleHooks {
    void (*plugin_idle_notify)();
    int (*plugin_has_idle_clients)();
    // The tick the next client is due at (UINT32_MAX: none).
    uint32_t (*plugin_next_due)();
};
inline constexpr HookEntry kPluginIdleHooksRows[] = {
    HOOK_ENTRY(PluginIdleHooks, plugin_idle_notify, installed),
    HOOK_ENTRY(PluginIdleHooks, plugin_has_idle_clients, installed),
    HOOK_ENTRY(PluginIdleHooks, plugin_next_due, installed),
};
static_assert(hook_rows_cover(sizeof(PluginIdleHooks), std::size(kPluginIdleHooksRows)));

// Display objects by sequence number for renumbering, filled by the display's dobj_icon as one
// table (empty: no objects).
struct SeqObjectHooks {
    // 1 when a live icon display object has a sequence number in [low, high).
    int (*seq_objects_between)(int low, int high);
    // Every live object takes the 1-based position of the greatest boundary not above its
    // number (boundaries ascending).
    void (*seq_objects_renumber)(const uint16_t* boundaries, int count);
};
inline constexpr HookEntry kSeqObjectHooksRows[] = {
    HOOK_ENTRY(SeqObjectHooks, seq_objects_between, installed),
    HOOK_ENTRY(SeqObjectHooks, seq_objects_renumber, installed),
};
static_assert(hook_rows_cover(sizeof(SeqObjectHooks), std::size(kSeqObjectHooksRows)));

// Installs a copy of the table (null: every entry empty).
void exec_set_hooks(const ExecHooks* hooks);
const ExecHooks& exec_hooks();

// The presentation window: the hook's, else the program's main window (from the pieces
// library's hooks); null when there is none.
plat::WindowHandle exec_presentation_window();
int exec_presentation_exists();
void exec_fire(int event, IconId icon);
