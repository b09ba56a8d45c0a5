/*
 * Runs the inactivity time-out's scheduler task and sets its limit. exec_timeout_set_limit turns
 * seconds into milliseconds through exec_wait_limit_ms and hands them to the timeout switch. A run
 * returns 1, keeping the task, only when the switch asks to skip the first run. Otherwise it waits
 * for the switch to allow firing, drops a target the piece no longer accepts, and otherwise fires.
 */
#include "runtime/engine/kernel/timeout.h"

#include "runtime/base/trace.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/kernel/perpetual.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/pieces/piece_current.h"

#include <string>

namespace {

// The piece's course-management switch: class byte 11 bit 6 of its top icon.
constexpr uint32_t kAttrCourseManagement = 0x20B0640;

void fire()
{
    IconId target = timeout_fire_target();
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge, "judge timeout " + std::to_string(node_icon_number(target)));
    // Icon number 1 in the piece's slot carries the course-management attribute; when it is set,
    // the course hooks hear of the time-out before the jump.
    if (node_get_attr(node_make_icon(uint32_t(piece_slot()), 1), kAttrCourseManagement))
        provider<CourseHooks>().cmi_timed_out();
    // A target of the return branch kind is entered perpetually; any other target is reached by a
    // goto that counts a try.
    if (icon_state_branch_kind(target) == kBranchReturn)
        (void)exec_enter_perpetual(target, 0);
    else
        kernel_goto(target, kGotoCountTry);
}

} // namespace

void exec_timeout_set_limit(double seconds)
{
    timeout_set_limit_ms(uint32_t(exec_wait_limit_ms(seconds)));
}

int exec_timeout_task()
{
    if (timeout_skip_first_run())
        return 1;
    if (!timeout_may_fire())
        return 0;
    if (!exec_piece_icon_ok(exec_timeout_target(), 0)) {
        timeout_forget_target();
        return 0;
    }
    fire();
    return 0;
}
