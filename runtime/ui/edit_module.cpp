#include "runtime/ui/edit_module.h"

#include "runtime/engine/exec_hooks.h"
#include "runtime/ui/edit_edit.h"
#include "runtime/ui/sbar.h"

namespace {

void set_old_style(int on) { sbar_set_old_style(on != 0); }

} // namespace

void edit_module_set_hooks(bool on)
{
    ExecHooks hooks = exec_hooks();
    hooks.sbar_set_old_style = on ? set_old_style : nullptr;
    exec_set_hooks(&hooks);
}

void edit_module_init() { edit_module_set_hooks(true); }

void edit_module_term()
{
    edit_module_set_hooks(false);
    edit_edit_reset();
    sbar_reset();
}
