/*
 * Turns the kernel's resume flag on or off only for a piece whose top icon has the Resume
 * attribute, records the resume icon as a number within the current piece's slot, and branches
 * back to it. Turning resume off defers a callback that saves all records once more.
 */
#include "runtime/engine/kernel/resume.h"

#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/urec.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/pieces/piece_current.h"

static void forced_save(uint32_t) { (void)urec_save_all(1); }

void exec_set_resume(int on)
{
    IconId top = piece_top_icon();
    if (!top || node_get_attr(top, kAttrResume) == 0)
        return;
    exec_set_resume_flag(on ? 1 : 0);
    if (!on) {
        KernelDeferredAction action;
        action.type = kDeferCallback;
        action.callback = forced_save;
        exec_defer_action_after(&action);
    }
}

void exec_set_resume_icon(IconId icon)
{
    // An icon of another slot stores 0, which exec_run_resume_icon treats as no resume icon.
    exec_set_resume_icon_number(icon && node_icon_slot(icon) == uint32_t(piece_slot())
            ? uint16_t(node_icon_number(icon))
            : 0);
}

void exec_run_resume_icon()
{
    uint16_t node = exec_resume_icon_number();
    if (node)
        kernel_goto(node_make_icon(uint32_t(piece_slot()), node), kGotoErase | kGotoCountTry);
}
