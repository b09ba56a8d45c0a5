#include "runtime/engine/kernel/goto.h"

#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel_hooks.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_tree.h"

#include <string>
#include <vector>

namespace {

constexpr int kEraseMomentExit = 2;
constexpr int kEraseMomentMatch = 1;

struct Nav {
    int32_t from = 0, to = 0, navigating = 0;
};

Nav s_nav;

std::string num(IconId icon) { return std::to_string(node_icon_number(icon)); }

bool is_container(int kind)
{
    return kind == kKindInteraction || kind == kKindDecision || kind == kKindFramework;
}

void trace_action(const KernelAction& a)
{
    if (!trace_on(kTraceGoto))
        return;
    // kActEnterContainer keeps the common ancestor where the others keep a state.
    std::string state = a.op == kActEnterContainer ? num(a.state) : std::to_string(a.state);
    trace_line(kTraceGoto,
        "goto op " + std::to_string(a.op) + " " + num(a.icon) + " " + state + " " + num(a.second)
            + " " + std::to_string(a.flags));
}

int send(IconId icon, int32_t type, int32_t argument, uint16_t flags = 0)
{
    return goto_send(icon, type, argument, flags);
}

void stamp(IconId icon)
{
    uint16_t number = icon_seq_next();
    if (icon)
        icon_state_set_seq(icon, number);
}

void notify_mark(IconId icon)
{
    if (icon_state_flags(icon) & kIconNotify)
        trig_fire(kTrigRunState, int32_t(icon));
}

// The plan of one move, pushed whole and run in the order pushed. A worked example: in
//
//     Top (Map)
//     |-- One
//     |-- Ask (Interaction)
//     |   |-- R1                <- the current icon
//     |   `-- R2
//     `-- Frame (Framework)
//         |-- Page              its page list
//         |-- In                its entry pane
//         `-- Out               its exit pane
//
// kernel_goto(Page, kGotoErase) walks up from R1, pushing an exit for each icon, until it meets
// the first icon above the target (Top, the common container); then it pushes the entries from
// Top down to Page, and last the arrival:
//
//     ExitIcon R1                   Ask erases R1 as a finished response
//     ExitIcon Ask                  Ask erases its exit displays and its own (kGotoErase)
//     EnterContainer Top, Frame     a Map: the displays of Frame's later siblings go
//     NewSequence Frame
//     NavValues 0 -> Page, 1        what the entry pane sees of the move
//     StartIcon In                  the run stops: the pane runs as icons, and its end
//                                   (FrameworkQuery) runs the rest of the queue
//     NavValues as they were
//     EnterContainer Frame, Page    EnterByJump, then ChildSelected for Page
//     GoTo Page, Enter
struct Plan {
    std::vector<KernelAction> actions;
    void push(uint32_t op, IconId icon, uint32_t state = 0, IconId second = 0, int flags = 0)
    {
        actions.push_back(KernelAction { op, icon, state, second, uint16_t(flags) });
    }
    void pane(int list, IconId framework, IconId from, IconId to, int navigating)
    {
        IconId first = node_child_list(framework, list);
        if (!first)
            return;
        Nav kept = s_nav;
        push(kActNavValues, from, 0, to, navigating);
        push(kActStartIcon, framework, 0, first);
        push(kActNavValues, IconId(kept.from), 0, IconId(kept.to), kept.navigating);
    }
    // Pushes the exits from `from` upwards and answers the common container (0 when the target
    // lies in another tree). A call left on the way is dropped, or passes to a target beside
    // its response. With a stop container the walk ends at its child; *called then tells
    // whether that child was the innermost call's response.
    IconId exits(IconId from, IconId target, IconId stop, int flags, bool* called)
    {
        // The innermost call not yet left: the icon it interrupted and its response.
        int depth = exec_context().depth;
        PerpetualCallFrame frame;
        IconId interrupted = 0, call_response = 0;
        if (depth > 0 && exec_frame(depth, &frame))
            interrupted = frame.context.icon, call_response = frame.response;
        // The icon being left, its parent, and the child of it that was left before.
        IconId leaving = from, parent = node_parent(from), left_child = 0;
        for (;;) {
            for (; leaving; left_child = leaving, leaving = parent, parent = node_parent(parent)) {
                if (target && leaving != target && node_has_ancestor(target, leaving))
                    return leaving;
                if (node_kind(leaving) == kKindFramework
                    && (!left_child || node_child_list_of(leaving, left_child) != kListExitPane))
                    pane(kListExitPane, leaving, left_child, 0, 1);
                push(kActExitIcon, leaving, 0, target, flags);
                if (stop && stop == parent) {
                    *called = leaving == call_response;
                    return leaving;
                }
                if (leaving == call_response)
                    break;
            }
            if (!leaving)
                return 0;
            if (target && node_parent(target) == parent
                && exec_frame_transferable(target, call_response, parent)) {
                push(kActTransferFrame, call_response, 0, target);
                return parent;
            }
            // The call is left: the walk goes on from the icon it interrupted.
            leave_call(leaving, parent, flags);
            depth--;
            leaving = interrupted, parent = node_parent(interrupted), left_child = 0;
            interrupted = call_response = 0;
            if (depth > 0 && exec_frame(depth, &frame))
                interrupted = frame.context.icon, call_response = frame.response;
        }
    }
    void leave_call(IconId response, IconId container, int flags)
    {
        bool framework = node_kind(container) == kKindFramework;
        if (framework) {
            pane(kListExitPane, container, response, 0, 1);
            push(kActFrameworkExit, container);
        }
        if ((flags & kGotoErase) || framework)
            push(kActEraseDisplays, container, 0, 0, kEraseMomentExit);
        push(kActDropFrame, response);
    }
    void framework_entry(IconId framework, IconId child)
    {
        push(kActNewSequence, framework);
        int list = node_child_list_of(framework, child);
        if (list == kListChildren) // a page
            pane(kListEntryPane, framework, 0, child, 1);
        else
            push(kActNewSequence, node_child_list(framework, list));
    }
    void entries(IconId common, IconId target, int flags)
    {
        IconId parent = node_parent(target);
        if (!parent)
            return;
        if (parent != common) {
            entries(common, parent, flags);
            if (node_kind(parent) == kKindFramework)
                framework_entry(parent, target);
        }
        push(kActEnterContainer, parent, common, target, flags);
    }
};

void enter_container_on_path(IconId container, IconId child, bool is_common, int flags)
{
    int kind = node_kind(container);
    bool live = icon_seq_live(container) != 0;
    if ((flags & kGotoErase) && (live || icon_stat_call_mark(container)))
        provider<EraseHooks>().erase_on_exit(container, kEraseMomentMatch);
    if (!live || (!is_common && kind != kKindFramework))
        stamp(container);
    stamp(child);
    if (!is_common)
        send(container, kKmEnterByJump, 0);
    else if (kind == kKindInteraction && hook_table<KernelHooks>().forget_event)
        hook_table<KernelHooks>().forget_event(container); // the matched event is forgotten
    // A Framework's selected child is its current page, which only its own ChildSelected sets:
    // a call into its entry pane (a perpetual Navigate control) must not take the page's place.
    if (kind != kKindFramework)
        icon_stat_set_selected_child(container, child);
    // The move's erase is the one above, not the container's own.
    exec_send_matched(container, child, flags & (kGotoCountTry | kGotoFollowOn));
}

// Entering a Map or Guidepack with the erase flag clears what the child's later siblings showed.
void enter_group_on_path(IconId child, int flags)
{
    if (!(flags & kGotoErase))
        return;
    provider<TransitionHooks>().transition_clear();
    for (IconId sibling = node_next(child); sibling; sibling = node_next(sibling)) {
        int low = icon_seq_live(sibling);
        if (low) {
            provider<EraseHooks>().erase_by_sequence(low, icon_seq_counter());
            // The record stops below the counter: the icons that run next take its number.
            icon_seq_mark_erased(low, 0);
        }
        provider<EraseHooks>().stop_media_of(sibling);
    }
}

IconId enclosing_container(IconId icon)
{
    IconId a = node_parent(icon);
    while (a && !is_container(node_kind(a)))
        a = node_parent(a);
    return a;
}

void exit_icon(IconId icon, IconId target, int flags)
{
    send(icon, kKmErase, 0);
    auto erase_interaction = hook_table<KernelHooks>().erase_interaction;
    if ((flags & kGotoErase) && node_kind(icon) == kKindInteraction && erase_interaction)
        erase_interaction(icon);
    provider<ButtonHooks>().continue_button_erase();
    IconId parent = node_parent(icon);
    if ((flags & kGotoErase) && is_container(node_kind(icon))) {
        provider<EraseHooks>().erase_on_exit(icon, kEraseMomentExit);
    } else if (parent && is_container(node_kind(parent))) {
        if (icon_seq_live(icon) && icon_seq_live(icon) == icon_seq_counter())
            (void)icon_seq_next();
        IconId keeper = target ? enclosing_container(target) : 0;
        if (keeper && keeper != parent && !exec_is_page(icon)
            && icon_state_branch_kind(icon) == kBranchReturn) {
            provider<EraseHooks>().erase_note_child(keeper, icon);
        } else {
            provider<EraseHooks>().erase_response(icon);
        }
    }
    notify_mark(icon);
}

} // namespace

int32_t nav_from() { return s_nav.from; }
int32_t nav_to() { return s_nav.to; }
int32_t nav_navigating() { return s_nav.navigating; }

int goto_send(IconId icon, int32_t type, int32_t argument, uint16_t flags)
{
    if (trace_on(kTraceGoto))
        trace_line(kTraceGoto,
            "goto message " + std::to_string(type) + " " + num(icon) + " " + num(IconId(argument)));
    KernelMessage message;
    message.message = type;
    message.icon = icon;
    message.argument = argument;
    message.flags = flags;
    return exec_icon_message(&message);
}

void exec_send_matched(IconId container, IconId child, int flags)
{
    uint16_t bits = uint16_t(((flags & kGotoErase) ? kSelectErase : 0)
        | ((flags & kGotoCountTry) ? kSelectCountTry : 0)
        | ((flags & kGotoFollowOn) ? kSelectFollowOn : 0));
    send(container, kKmChildSelected, int32_t(child), bits);
}

void exec_branch(IconId container, IconId child, int flags)
{
    if (flags & kGotoErase)
        provider<EraseHooks>().erase_on_exit(container, kEraseMomentMatch);
    exec_send_matched(container, child, flags);
    exec_set_current(child, kStateEnter);
}

int exec_do_action(const KernelAction& a)
{
    trace_action(a);
    switch (a.op) {
    case kActEnterContainer: {
        int kind = node_kind(a.icon);
        if (is_container(kind)) {
            exec_note_container(a.icon, kind);
            enter_container_on_path(a.icon, a.second, a.icon == a.state, a.flags);
        } else if (kind == kKindMap || kind == kKindGuidepack) {
            enter_group_on_path(a.second, a.flags);
        }
        notify_mark(a.icon);
        return 1;
    }
    case kActExitIcon: exit_icon(a.icon, a.second, a.flags); return 1;
    case kActStartIcon: exec_set_current(a.second, kStateEnter); return 0;
    case kActNewSequence: stamp(a.icon); return 1;
    case kActNavValues:
        s_nav = Nav { int32_t(a.icon), int32_t(a.second), int32_t(a.flags) };
        trig_fire(kTrigNavigation, 0);
        return 1;
    case kActFrameworkExit:
        if (auto release = hook_table<KernelHooks>().release_in_context)
            release(a.icon);
        return 1;
    case kActDropFrame: exec_action_drop_frame(a.icon); return 1;
    case kActTransferFrame: exec_action_transfer_frame(a.icon, a.second); return 1;
    case kActEraseDisplays: provider<EraseHooks>().erase_on_exit(a.icon, a.flags); return 1;
    case kActGoTo:
        exec_set_current(a.icon, int32_t(a.state));
        if (exec_is_page(a.icon) && hook_table<KernelHooks>().page_entered)
            hook_table<KernelHooks>().page_entered(a.icon, a.flags);
        return 1;
    case kActCallPerpetual:
        exec_set_current(a.icon, int32_t(a.state));
        (void)exec_enter_perpetual(a.second, 1);
        return 1;
    case kActReturnPerpetual: {
        // Without a call frame the run goes on after the response's parent.
        IconId parent = node_parent(a.icon);
        if (!exec_return_perpetual(a.icon) && parent)
            exec_set_current(parent, kStateIconDone);
        return 0;
    }
    case kActContinueAfter: exec_set_current(a.icon, kStateIconDone); return 0;
    default: return 1; // an unknown op is skipped
    }
}

void exec_run_actions()
{
    KernelAction action;
    while (exec_queue_take(&action)) {
        if (!exec_do_action(action))
            break;
    }
    trig_update();
}

void kernel_goto(IconId target, int flags)
{
    IconId start = exec_public_icon();
    exec_end_pause(1);
    exec_queue_reset(kKernelActionSize, 0);
    s_nav = Nav {};
    if (trace_on(kTraceGoto))
        trace_line(
            kTraceGoto, "goto " + num(start) + " " + num(target) + " " + std::to_string(flags));
    Plan plan;
    bool called = false;
    IconId common = plan.exits(start, target, 0, flags, &called);
    if (target != common)
        plan.entries(common, target, flags);
    plan.push(kActGoTo, target, kStateEnter, 0, flags);
    // A move runs whole or not at all.
    if (!exec_queue_push_plan(plan.actions))
        return;
    exec_run_actions();
}

void exec_call_page(IconId page)
{
    IconId framework = node_parent(page);
    exec_queue_reset(kKernelActionSize, 1);
    Plan plan;
    plan.push(kActNewSequence, 0);
    plan.pane(kListEntryPane, framework, 0, page, 1);
    plan.push(kActCallPerpetual, exec_public_icon(), uint32_t(exec_context().state), page);
    (void)exec_queue_push_plan(plan.actions);
    exec_run_actions();
}

void exec_leave_framework(IconId framework)
{
    exec_end_pause(1);
    exec_queue_reset(kKernelActionSize, 1);
    Plan plan;
    bool called = false;
    IconId reached
        = plan.exits(exec_public_icon(), 0, framework, kGotoErase | kGotoCountTry, &called);
    int list = reached ? node_child_list_of(framework, reached) : 0;
    if (list == kListEntryPane)
        called = false, reached = 0;
    if (list != kListExitPane) {
        plan.pane(kListExitPane, framework, reached, 0, 0);
        if (called) {
            plan.push(kActEraseDisplays, framework, 0, 0, kEraseMomentExit);
            plan.push(kActFrameworkExit, framework);
            plan.push(kActReturnPerpetual, reached);
        } else {
            plan.push(kActExitIcon, framework, 0, 0, kGotoErase | kGotoCountTry);
            plan.push(kActContinueAfter, framework);
        }
    }
    (void)exec_queue_push_plan(plan.actions);
    exec_run_actions();
}

bool exec_goto_entry_pane(IconId framework)
{
    IconId first = node_child_list(framework, kListEntryPane);
    if (!first)
        return false;
    exec_set_current(first, kStateEnter);
    return true;
}

void goto_reset() { s_nav = Nav {}; }
