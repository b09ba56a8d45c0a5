#include "platform/window/window_hooks.h"

namespace plat {

// Filled by the platform's setup before main, maybe before other files' state is made: so made
// before any code runs (constinit), and constant from then on.
static constinit WindowImeHooks s_ime_hooks;
static constinit WindowControlHooks s_control_hooks;

void window_set_ime_hooks(const WindowImeHooks& hooks) { s_ime_hooks = hooks; }
void window_set_control_hooks(const WindowControlHooks& hooks) { s_control_hooks = hooks; }
const WindowImeHooks& window_ime_hooks() { return s_ime_hooks; }
const WindowControlHooks& window_control_hooks() { return s_control_hooks; }

WindowIpc* g_window_ipc = nullptr;

void window_set_ipc(WindowIpc* ipc) { g_window_ipc = ipc; }

bool window_register_system_class(std::string_view class_name)
{
    return s_control_hooks.register_system_class
        && s_control_hooks.register_system_class(class_name);
}

} // namespace plat
