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

// A program alone has no foreign window to send, post, place or describe.
bool WindowIpc::send(WindowHandle window, uint32_t message, WParam wparam, LParam lparam,
    uint32_t flags, uint32_t timeout_ms, LResult& result)
{
    (void)window, (void)message, (void)wparam, (void)lparam, (void)flags, (void)timeout_ms;
    result = 0;
    return false;
}

bool WindowIpc::post(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    (void)window, (void)message, (void)wparam, (void)lparam;
    return false;
}

bool WindowIpc::place(const PlaceFrame& place, LResult& result)
{
    (void)place;
    result = 0;
    return false;
}

bool WindowIpc::window_info(WindowHandle window, SnapshotWindow& out)
{
    (void)window, (void)out;
    return false;
}

static WindowIpc s_alone;
static constinit WindowIpc* s_ipc = &s_alone;

void window_set_ipc(WindowIpc* ipc) { s_ipc = ipc ? ipc : &s_alone; }
WindowIpc& window_ipc() { return *s_ipc; }

bool window_register_system_class(std::string_view class_name)
{
    return s_control_hooks.register_system_class
        && s_control_hooks.register_system_class(class_name);
}

} // namespace plat
