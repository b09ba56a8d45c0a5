/*
 * Lends the edit module's hooks to lower libraries: a scroll-bar look setter for the engine, a
 * swap converter for stored text in property data, and a text converter for pictures.
 * edit_module_term takes them back and resets the edit and scroll-bar state.
 */
#include "runtime/ui/edit_module.h"

#include "platform/kernel/byte_io.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/store/swap.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/sbar.h"
#include "runtime/ui/edit_stored.h"

namespace {

void set_old_style(int on) { sbar_set_old_style(on != 0); }

int swap_text(uint8_t* bytes, size_t size, int to_native)
{
    return edit_swap_stored(bytes, size, to_native);
}

// Property data that is a stored text; the record store calls it only while it converts.
int swap_property(uint16_t, uint8_t* data, size_t length, int to_native)
{
    // Returns 0 without converting while swapping is off.
    return swap_enabled() ? edit_swap_stored(data, length, to_native) : 0;
}

} // namespace

void edit_module_set_hooks(bool on)
{
    // Static, so the address given to hook_install stays valid while installed.
    static constexpr ExecScrollBarHooks kScrollBars { .sbar_set_old_style = set_old_style };
    hook_install(on ? &kScrollBars : nullptr);
    swap_set_hook(kSwapHookDisplay, on ? swap_property : nullptr);
    pig_swap_set_text_converter(on ? swap_text : nullptr);
}

void edit_module_init() { edit_module_set_hooks(true); }

void edit_module_term()
{
    edit_module_set_hooks(false);
    edit_edit_reset();
    sbar_reset();
}
