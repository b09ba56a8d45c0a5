// What the engine's core calls in modules that are built above it: icon executors, the
// presentation window, buttons, plug-ins and jumps. Each entry has one owner, the module its row
// below names, which sets it when it starts and clears it when it is reset. An empty entry does
// nothing and answers as noted, so that the kernel walks a piece of plain icons without any of
// them.
#pragma once
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "runtime/base/hook_table.h"
#include "runtime/base/key.h"
#include "runtime/base/rect.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct EraseEntry;
struct ScriptValue;

// The program's close request (app). Empty: a close is never asked for.
struct ExecCloseHooks {
    int (*close_requested)();
};
inline constexpr HookEntry kExecCloseHooksRows[] = {
    HOOK_ENTRY(ExecCloseHooks, close_requested, installed),
};
static_assert(hook_rows_cover(sizeof(ExecCloseHooks), std::size(kExecCloseHooksRows)));

// What a quit needs from above the bus: a return over a jump (true when the calling piece is
// open again) and the resume file (jumps), and a step of its own to run on (kernel), which a
// timed save takes as well. Empty: no piece to return to, no resume file, and the quit or the
// save runs at once.
struct ExecQuitHooks {
    bool (*file_return)(int restart);
    void (*write_resume_file)();
    void (*defer)(void (*callback)(uint32_t user), uint32_t user);
};
inline constexpr HookEntry kExecQuitHooksRows[] = {
    HOOK_ENTRY(ExecQuitHooks, file_return, installed),
    HOOK_ENTRY(ExecQuitHooks, write_resume_file, installed),
    HOOK_ENTRY(ExecQuitHooks, defer, installed),
};
static_assert(hook_rows_cover(sizeof(ExecQuitHooks), std::size(kExecQuitHooksRows)));

// The scroll bars' old style (ui: edit_module). Empty: the style stays as it is.
struct ExecScrollBarHooks {
    void (*sbar_set_old_style)(int on);
};
inline constexpr HookEntry kExecScrollBarHooksRows[] = {
    HOOK_ENTRY(ExecScrollBarHooks, sbar_set_old_style, installed),
};
static_assert(hook_rows_cover(sizeof(ExecScrollBarHooks), std::size(kExecScrollBarHooksRows)));

// The plug-ins' event queue, provided by the plug-ins' events (without it there are no events).
struct EventQueueHooks {
    // Dispatches the next queued event (its response, 0 for none).
    virtual int xevt_dispatch() { return 0; }
    virtual int xevt_has_pending() { return 0; }
    // A matched response may hold plug-in events (EventsSuspended) while its branch runs; the
    // hold ends when the kernel asks whether the branch is done.
    virtual void xevt_suspend_for_response(IconId /*response*/) { }
    virtual void xevt_resume_for_response(IconId /*response*/) { }
};

// When a container's child's displays are erased (its erase option).
enum EraseMoment : int {
    kEraseBeforeEntry = 0,
    kEraseAfterEntry = 1,
    kEraseOnExit = 2,
    kEraseNever = 3,
};

// Erasing, provided by the icons' icon_erase. Without it nothing is erased, the erase option
// answers 0 and no pending-erase entries wait.
struct EraseHooks {
    // A container's displays of the moment, and a finished response's displays.
    virtual void erase_on_exit(IconId, int /*moment*/) { }
    virtual void erase_response(IconId) { }
    // The icon's erase option.
    virtual int erase_option(IconId) { return 0; }
    // Containers' pending-erase entries: their live numbers join the grouping (erased entries
    // are dropped), then each takes its new number (0 drops it).
    virtual void seq_pending_collect(void (*add)(int number, void* user), void* user)
    {
        (void)add, (void)user;
    }
    virtual void seq_pending_renumber(const uint16_t* /*boundaries*/, int /*count*/) { }
    // The Erase icon's erasing: every live icon object except the listed ones, everything, one
    // icon's object of a kind.
    virtual void erase_all_but(const EraseEntry*, int /*count*/, IconId) { }
    virtual void erase_everything() { }
    virtual void erase_icon_object(IconId, int /*kind*/) { }
    // The erase bookkeeping after a return, and a left response's displays kept for a
    // container.
    virtual void erase_returned_response(IconId) { }
    virtual void erase_note_child(IconId /*container*/, IconId /*icon*/) { }
    // A Map or Guidepack entered with the erase flag: the display objects numbered low..high
    // go, and the sound and video of a sibling's branch stop.
    virtual void erase_by_sequence(int /*low*/, int /*high*/) { }
    virtual void stop_media_of(IconId /*branch*/) { }
    // Before a perpetual response of another interaction is called.
    virtual void erase_before_perpetual(IconId /*response*/) { }
};

// The push buttons, provided by the icons' resp_button. Without it no Continue button is made
// (exists answers 0), no button shows or is pressed, and the Enter key presses none (answers
// false, so the key goes on).
struct ButtonHooks {
    // The Continue button (object kind 4): create, exists, erase; enabled or disabled.
    virtual void continue_button_create(IconId /*icon*/) { }
    virtual int continue_button_exists() { return 0; }
    virtual void continue_button_erase() { }
    virtual void continue_enable(IconId /*interaction*/, bool /*enable*/) { }
    // Buttons whose look waits for the next idle pass.
    virtual void buttons_refresh_pending() { }
    // A push-button response's messages (activate, deactivate, refresh, active condition).
    virtual void button_message(IconId /*response*/, int /*message*/) { }
    // An area computed from expressions changed: the button object and the match mark move.
    virtual void area_moved(IconId /*response*/, const Rect& /*area*/) { }
    // Presses the push-button response that holds the keyboard focus, which takes its
    // response with one try: true when there was one.
    virtual bool press_focus_button() { return false; }
    // A hot key's response shown pressed.
    virtual void button_feedback(IconId /*response*/) { }
    // A Wait icon's buttons hidden during a perpetual call and shown after it.
    virtual void buttons_show(IconId /*icon*/, int /*shown*/) { }
};

// Transitions, provided by the display's fx. Without it no transition is pending (effect and
// kept answer 0) or shown.
struct TransitionHooks {
    // The pending transition: its effect, clearing it, setting one.
    virtual int transition_effect() { return 0; }
    virtual void transition_clear() { }
    virtual void transition_set(uint32_t /*transition*/, IconId, int /*flags*/) { }
    // Whether a transition is kept for the next display.
    virtual int transition_kept() { return 0; }
    // A returning jump's exit transition: kept from the top icon of the piece left (its effect;
    // top 0 drops a kept one), then shown over the piece returned to.
    virtual int32_t piece_transition_keep(IconId /*top*/) { return 0; }
    virtual void piece_transition_show(int32_t /*effect*/) { }
};

// The pull-down menus, provided by the ui's resp_menu. Without it no menu entry is made, no
// accelerator or menu command takes a key (answers 0), the Erase icon removes no menu.
struct PulldownMenuHooks {
    // A PulldownMenu response's menu entry: its messages.
    virtual void menu_message(IconId /*response*/, int /*message*/) { }
    // The interaction's menu at a broadcast (messages 0, 1, 3, 14) with its counts of menu
    // responses and of perpetual ones.
    virtual void interaction_menus(IconId, int /*message*/, int /*menus*/, int /*perpetual*/) { }
    // The accelerators: 1 when one took the key.
    virtual int menu_accelerator(KeyCode) { return 0; }
    // A menu command (30001 Quit): 1 when it was carried out.
    virtual int menu_command(int /*command*/) { return 0; }
    // The Erase icon's removal of a pull-down menu.
    virtual void remove_menu(IconId) { }
};

// The interaction's entry field, provided by the icons' resp_entry. Without it no entry field is
// made, it has nothing to commit and takes no key (answers 0).
struct EntryFieldHooks {
    // Commits the entry field's text to the interaction's EntryText.
    virtual void entry_commit(IconId /*interaction*/) { }
    // The perpetual list module's Suspend (true) and Resume: the waiting interaction's entry
    // field is deactivated or armed again.
    virtual void entry_field_suspend(IconId /*interaction*/, bool /*suspend*/) { }
    // The interaction's entry field at a broadcast (0, 1, 2, 3, 14) and a text response's
    // messages 17 (show it) and 18 (erase it).
    virtual void entry_field_message(IconId /*interaction*/, int /*message*/) { }
    // The keyboard focus object's message 61 (key down), 63 (key up) or 64 (character): its
    // answer.
    virtual int focus_key(const KeyEvent&, KeyCode) { return 0; }
};

// Video icons, provided by the icons' video_play. Without it the devices are never ready
// (answers 0), so a Video icon plays nothing.
struct VideoHooks {
    // The interactive check of the video devices.
    virtual int video_ready(IconId) { return 0; }
    virtual void video_play(IconId, int /*mode*/) { }
    virtual void video_on_trigger(IconId, uint16_t /*property*/, const ScriptValue&, int /*flags*/)
    {
    }
    virtual void video_stop(IconId) { }
    virtual void video_controller(IconId, int /*open*/) { }
};

// An interaction's match marks, provided by the icons' resp_mark (without it no mark is drawn).
struct MarkHooks {
    virtual void mark_create(IconId /*interaction*/) { }
    virtual void mark_remove(IconId /*interaction*/) { }
    virtual void mark_match(IconId /*response*/) { }
};

// Course management, provided by the plug-ins' course (without it nothing is reported).
struct CourseHooks {
    virtual void cmi_end_session() { }
    // The inactivity time-out fired in a piece with course management on.
    virtual void cmi_timed_out() { }
    // Reports the tracked interaction as it is left.
    virtual void cmi_add_interaction(IconId) { }
};

// The presentation window, provided by the display's screen_window. Without it the program's
// main window stands for it, messages are peeked plainly, nothing is destroyed and idle objects
// hear nothing.
struct PresentationHooks {
    virtual plat::WindowHandle presentation_window();
    // 1 when a window message waits.
    virtual int peek_message();
    virtual void destroy_presentation() { }
    // Display objects that asked for idle time get it.
    virtual void dobj_send_idle() { }
};

// The screen's refresh, provided by the display's refresh (without it nothing is painted and
// no damage waits).
struct RefreshHooks {
    virtual void screen_flush() { }
    virtual int damage_pending() { return 0; }
    virtual void screen_invalidate_all() { }
};

// The plug-ins' idle work, provided by the plug-in manager. Without it there are no idle clients.
struct PluginIdleHooks {
    virtual void plugin_idle_notify() { }
    virtual int plugin_has_idle_clients() { return 0; }
    // The tick the next client is due at (UINT32_MAX: none).
    virtual uint32_t plugin_next_due() { return UINT32_MAX; }
};

// Display objects by sequence number for renumbering, provided by the display's dobj_icon.
// Without it there are no objects.
struct SeqObjectHooks {
    // 1 when a live icon display object has a sequence number in [low, high).
    virtual int seq_objects_between(int /*low*/, int /*high*/) { return 0; }
    // Every live object takes the 1-based position of the greatest boundary not above its
    // number (boundaries ascending).
    virtual void seq_objects_renumber(const uint16_t* /*boundaries*/, int /*count*/) { }
};

// The presentation window: the hook's, else the program's main window (from the pieces
// library's hooks); null when there is none.
plat::WindowHandle exec_presentation_window();
bool exec_presentation_exists();
