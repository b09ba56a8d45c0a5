// The kernel's states. A step (exec_step) acts on the state it finds; every other change comes
// from outside a step: the kind handlers, the ends of the waits, GoTo paths and perpetual calls
// (exec_set_current, exec_restore_context), a restore.
//
//   state          a step does                              and leaves the kernel in
//   -------------  ---------------------------------------  -------------------------------------
//   Enter          logs the icon, kTrigRunState, a display   Running (IconDone when a container's
//                  number; a container gets Enter and        ChildDone began a wait); WaitingSound
//                  ChildDone, another icon its attached      when a Sound icon must wait for the
//                  calculation                               one playing
//   Running        IconDone first, then the kind's Enter     IconDone, or what the handler sets:
//                  (a container: Resume; Calc: nothing)      Waiting, WaitDrawing, SyncWaiting,
//                                                            Stopped, another current icon
//   IconDone       the done bit, kTrigIconDone; a pause      Paused; or by the finish: Enter (the
//                  before exit, else the finish: the         next icon of the list), Running (the
//                  container parent hears of it, or the      container parent), IconDone (the
//                  next icon of the list becomes current     parent of a list's last icon),
//                                                            Stopped, PieceEnded (the top icon)
//   PauseEnded     the finish, as IconDone                   as IconDone's finish
//   Waiting        nothing; a Decision gets Resume           IconDone when the icon completes
//                                                            (exec_icon_completed)
//   Paused         nothing                                   PauseEnded (exec_end_pause)
//   WaitDrawing,   nothing                                   Running when that wait ends
//   SyncWaiting,                                             (exec_wait_*_end, each ends its own);
//   WaitingSound                                             saved as Running
//   Stopped        nothing; values reach the icon            a GoTo, a jump, a restart
//                  (exec_stopped_value)
//   PieceEnded     nothing                                   a restart
#include "runtime/engine/kernel/kernel.h"

#include "platform/kernel/invariant.h"
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/kernel_data.h"
#include "runtime/engine/kernel/kernel_hooks.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <string>

namespace {

constexpr int kEraseKeepsNumber = 3;

} // namespace

static bool is_container_kind(int kind)
{
    return kind == kKindInteraction || kind == kKindDecision || kind == kKindFramework;
}

static bool is_state(int32_t state) { return state >= kStateEnter && state <= kStateWaitingSound; }

static std::string node_text(IconId icon) { return std::to_string(node_icon_number(icon)); }

static void trace_enter(IconId icon, int kind)
{
    if (!trace_on(kTraceKernel))
        return;
    char title[256] = "";
    node_title(icon, title, sizeof title);
    trace_line(kTraceKernel,
        "kernel enter " + node_text(icon) + " " + exec_kind_name(kind) + " "
            + plat::log_quote(title));
}

void exec_container_entered(IconId icon, int kind)
{
    exec_set_state(kStateRunning);
    (void)exec_send_to_kind(icon, kind, kKmChildDone, 0);
    int32_t state = g_kernel.context.state;
    if (state == kStateWaitDrawing || state == kStateSyncWaiting || state == kStateWaitingSound)
        exec_set_state(kStateIconDone);
}

int exec_query_child_done(IconId container, int kind, IconId child)
{
    if (kind == kKindCalc)
        return 0;
    return exec_send_to_kind(container, kind, kKmQueryChildDone, int32_t(child));
}

// --- pause before exit -------------------------------------------------------------------------

bool exec_pause_applies(IconId icon)
{
    if (node_icon_number(icon) == 1)
        return false;
    if (node_kind(icon) == kKindInteraction) {
        auto all_perpetual = hook_table<KernelHooks>().all_perpetual;
        if (all_perpetual && all_perpetual(icon))
            return true;
    }
    return node_parent_is_decision(icon);
}

void exec_run_deferred(KernelDeferredAction* action)
{
    switch (action->type) {
    case kDeferJump: {
        IconId target = IconId(action->argument);
        if (exec_is_return_response(target))
            (void)exec_enter_perpetual(target, 1);
        else
            kernel_goto(target, kGotoErase | kGotoCountTry);
        break;
    }
    case kDeferQuit: (void)exec_quit(0, 0); break;
    case kDeferRestart: exec_restart(); break;
    case kDeferCallback:
        if (action->callback) {
            auto callback = action->callback;
            action->callback = nullptr;
            callback(action->user);
        }
        break;
    default: break;
    }
}

// --- one step ----------------------------------------------------------------------------------

static void stamp_icon(IconId icon, int kind)
{
    if (is_container_kind(kind)) {
        icon_state_set_seq(icon, icon_seq_next());
        return;
    }
    // A response entered again keeps the number its displays carry, so they are erased together.
    bool keeps = icon_state_matches(icon) >= 2 && node_in_container(icon)
        && provider<EraseHooks>().erase_option(icon) == kEraseKeepsNumber;
    if (!keeps)
        icon_state_set_seq(icon, uint16_t(icon_seq_counter()));
}

struct IconLinks {
    IconId parent = 0;
    IconId next = 0;
};

// From the remembered header when the icon is the one remembered.
static IconLinks links_of(IconId icon)
{
    NodeHeader header = kernel_entry_header(icon);
    uint32_t slot = node_icon_slot(icon);
    return { header.parent ? node_make_icon(slot, header.parent) : 0,
        header.next ? node_make_icon(slot, header.next) : 0 };
}

// Only an Interaction, or an icon on a Decision's path, has a pause option: the others finish
// without asking for it.
static bool may_pause(IconId icon, int kind)
{
    if (kind == kKindInteraction)
        return true;
    IconId parent = links_of(icon).parent;
    return parent && kernel_entry_parent_kind(icon, parent) == kKindDecision;
}

static void run_attached_calc(IconId icon)
{
    if (kernel_entry_may_have_calc(icon))
        icon_run_attached_calc(icon);
}

// Entered while another sound plays, a Sound icon with the option waits for its end.
static bool sound_waits(IconId icon)
{
    const KernelHooks& sound = hook_table<KernelHooks>();
    return sound.sound_playing && sound.sound_playing() && sound.sound_wait_end
        && node_get_attr(icon, kAttrSoundWaitPrevious);
}

static int step_enter()
{
    const KernelContext& context = g_kernel.context;
    IconId icon = context.icon;
    int kind = context.kind;
    if (g_kernel.log.size)
        exec_log_icon(icon);
    if (icon_state_flags(icon) & kIconNotify)
        trig_fire(kTrigRunState, int32_t(icon));
    exec_set_state(kStateRunning);
    trace_enter(icon, kind);
    stamp_icon(icon, kind);
    if (is_container_kind(kind)) {
        exec_note_container(icon, kind);
        (void)exec_send_to_kind(icon, kind, kKmEnter, 0);
        exec_container_entered(icon, kind);
    } else if (kind == kKindSound && sound_waits(icon)) {
        exec_set_state(kStateWaitingSound);
        hook_table<KernelHooks>().sound_wait_end(icon);
    } else {
        run_attached_calc(icon);
    }
    return 0;
}

// After the icon is finished: its run-state event and the synchronisation clock.
static void after_finish(IconId icon, int kind)
{
    if (icon_state_flags(icon) & kIconNotify)
        trig_fire(kTrigRunState, int32_t(icon));
    bool plain
        = kind == kKindMap || kind == kKindGuidepack || kind == kKindCalc || kind == kKindWait;
    if (plain && session_sync_waits_mode2())
        exec_sync_event(2, kind, icon);
}

// The finished icon is inside a container: the container decides what comes next.
static int finish_in_container(IconId icon, IconId parent, int parent_kind)
{
    provider<EraseHooks>().erase_response(icon);
    if (exec_query_child_done(parent, parent_kind, icon) == kChildDoneStop) {
        exec_stop();
        return 1;
    }
    exec_set_current_of_kind(parent, parent_kind, kStateRunning);
    exec_note_container(parent, parent_kind);
    (void)exec_send_to_kind(parent, parent_kind, kKmChildDone, int32_t(icon));
    const KernelContext& context = g_kernel.context;
    if (context.state == kStateWaitDrawing)
        exec_set_state(kStateIconDone);
    else if (context.state == kStateSyncWaiting)
        exec_set_state(kStateRunning);
    return 0;
}

static int finish_in_list(IconId icon, IconId next, IconId parent, int parent_kind)
{
    if (next) {
        exec_enter_next(next, parent, parent_kind);
        return 0;
    }
    if (parent_kind == kKindFramework) {
        switch (exec_send_to_kind(parent, parent_kind, kKmFrameworkQuery, int32_t(icon))) {
        case kFrameworkStay: return 0;
        case kFrameworkRunQueue: exec_run_actions(); return 0;
        case kFrameworkStop: exec_stop(); return 1;
        default: break;
        }
    }
    // The parent finishes on the next step.
    exec_set_current_of_kind(parent, parent_kind, kStateIconDone);
    return 0;
}

static int step_finish()
{
    const KernelContext& context = g_kernel.context;
    IconId icon = context.icon;
    int kind = context.kind;
    if (is_container_kind(kind)) {
        provider<EraseHooks>().erase_on_exit(icon, kEraseOnExit);
        (void)exec_send_to_kind(icon, kind, kKmExit, 0);
    }
    // Parent and next sibling: every icon the kernel runs asks.
    IconLinks links = links_of(icon);
    IconId parent = links.parent;
    // A damaged tree whose top is not node 1 ends the piece as well.
    if (node_icon_number(icon) == 1 || parent == 0) {
        exec_set_state(kStatePieceEnded);
        trace_line(kTraceKernel, "kernel ended");
        return 1;
    }
    int parent_kind = kernel_entry_parent_kind(icon, parent);
    bool in_container = parent_kind == kKindInteraction || parent_kind == kKindDecision
        || (parent_kind == kKindFramework && node_child_list_of(parent, icon) == kListChildren);
    int result = in_container ? finish_in_container(icon, parent, parent_kind)
                              : finish_in_list(icon, links.next, parent, parent_kind);
    if (result == 0)
        after_finish(icon, kind);
    return result;
}

static int step_done()
{
    const KernelContext& context = g_kernel.context;
    IconId icon = context.icon;
    icon_state_set_word(icon, uint16_t(icon_state_word(icon) | kIconDone));
    trig_fire(kTrigIconDone, int32_t(icon));
    if (trace_on(kTraceKernel))
        trace_line(kTraceKernel, "kernel done " + node_text(icon));
    if (may_pause(icon, context.kind) && node_get_attr(icon, kAttrPauseOption)
        && exec_pause_applies(icon)) {
        exec_pause_at(icon);
        return 1;
    }
    return step_finish();
}

static int step_running()
{
    const KernelContext& context = g_kernel.context;
    IconId icon = context.icon;
    int kind = context.kind;
    exec_set_state(kStateIconDone);
    if (is_container_kind(kind))
        (void)exec_send_to_kind(icon, kind, kKmResume, 0);
    else if (kind != kKindCalc)
        (void)exec_send_to_kind(icon, kind, kKmEnter, 0);
    return 0;
}

static int step_state()
{
    const KernelContext& context = g_kernel.context;
    INVARIANT(is_state(context.state));
    switch (context.state) {
    case kStateEnter: return step_enter();
    case kStateIconDone: return step_done();
    case kStateWaiting:
        if (context.kind != kKindDecision)
            return 1;
        (void)exec_send_to_kind(context.icon, context.kind, kKmResume, 0);
        return 0;
    case kStateRunning: return step_running();
    case kStatePauseEnded: return step_finish();
    default: return 1; // the waits, a pause, the end, a stop
    }
}

static void idle_step()
{
    if (exec_key_count())
        return;
    provider<PresentationHooks>().dobj_send_idle();
    provider<PluginIdleHooks>().plugin_idle_notify();
}

int exec_step()
{
    // A SyncWait keeps the program's passes going from inside a step: what they ask for
    // (a jump, a quit) waits for that step to end, which runs it.
    if (g_kernel.context.state == kStateSyncWaiting)
        return 1;
    if (trig_dirty())
        trig_update();
    kernel_take_waiting_action();
    KernelDeferredAction action;
    if (kernel_take_deferred(&action)) {
        exec_run_deferred(&action);
        return 0;
    }
    int result = step_state();
    if (result == 0 && kernel_take_deferred(&action))
        exec_run_deferred(&action);
    if (result == 1)
        idle_step();
    return result;
}

// --- the module --------------------------------------------------------------------------------

int exec_kernel_module(ModuleMessage* message)
{
    // Init empties the key queue too, which the kernel's state leaves to the step machine.
    if (message->message == kModInit)
        exec_key_flush();
    return kernel_state_module(message);
}
