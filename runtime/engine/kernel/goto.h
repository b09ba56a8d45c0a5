// GoTo paths: a jump from the current icon to any other icon tells every container left and
// entered on the way. The move is planned as kernel actions in the action queue and run from
// there; an action that starts an icon (a Framework pane) pauses the run until the pane ends.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/kernel/action_queue.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// A move's flags (kernel_goto, exec_branch, exec_send_matched, the page history).
enum GotoFlag : int {
    // Containers left erase their exit displays, Interactions their own; containers entered
    // erase what they show until a match.
    kGotoErase = 1,
    kGotoCountTry = 2, // the Interaction counts a try
    kGotoFollowOn = 4, // the response follows on from another: it is not judged anew
    kGotoNoHistory = 8, // a page stays out of the page history
};
// Flags: GotoFlag bits.
void kernel_goto(IconId target, int flags);
// Runs queued actions from the end until one starts icon execution; then re-evaluates triggers.
void exec_run_actions();
// One action; 0 when the run stops after it.
int exec_do_action(const KernelAction& action);

int32_t nav_from();
int32_t nav_to();
int32_t nav_navigating();

// A kernel message to the icon's kind handler, shown in the goto trace: the handler's answer.
int goto_send(IconId icon, int32_t type, int32_t argument, uint16_t flags);
// The container hears that the child was chosen (ChildSelected): kGotoErase becomes
// kSelectErase, kGotoCountTry kSelectCountTry, kGotoFollowOn kSelectFollowOn.
void exec_send_matched(IconId container, IconId child, int flags);
// exec_send_matched, then the child becomes current in state Enter; kGotoErase first erases the
// container's displays of the moment "on match".
void exec_branch(IconId container, IconId child, int flags);

// Pages and Frameworks: a page called like a perpetual response, a Framework left through
// its exit pane, and the entry pane's first icon made current (true when there is one).
void exec_call_page(IconId page);
void exec_leave_framework(IconId framework);
[[nodiscard]] bool exec_goto_entry_pane(IconId framework);

void goto_reset();
