#include "platform/backend/platform_setup.h"

#include "platform/controls/ctl_classes.h"
#include "platform/controls/ctl_scroll.h"
#include "platform/controls/menu_track.h"
#include "platform/ime/ime.h"
#include "platform/ipc/ipc.h"
#include "platform/window/window_hooks.h"

namespace plat {

namespace {

class IpcForWindows final : public WindowIpc {
public:
    bool active() override { return ipc_active(); }
    bool is_foreign(WindowHandle window) override { return ipc_is_foreign(window); }
    void pump() override { ipc_pump(); }
    bool send(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, uint32_t flags,
        uint32_t timeout_ms, LResult& result) override
    {
        return ipc_send(window, message, wparam, lparam, flags, timeout_ms, result);
    }
    bool post(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override
    {
        return ipc_post(window, message, wparam, lparam);
    }
    bool place(const PlaceFrame& place, LResult& result) override
    {
        return ipc_place(place, result);
    }
    bool window_info(WindowHandle window, SnapshotWindow& out) override
    {
        return ipc_window_info(window, out);
    }
    std::vector<SnapshotWindow> other_windows() override { return ipc_other_windows(); }
};

IpcForWindows s_ipc_for_windows;

} // namespace

void platform_setup()
{
    window_set_ipc(&s_ipc_for_windows);

    WindowImeHooks ime;
    ime.takes_key = ime_takes_key;
    ime.translate_key = ime_translate_key;
    ime.default_proc = ime_default_proc;
    ime.focus_leaving = ime_focus_leaving;
    ime.reset = ime_reset;
    window_set_ime_hooks(ime);

    WindowControlHooks controls;
    controls.register_system_class = controls_register_system_class;
    controls.paint_scroll_bars = scrollbar_paint_nonclient;
    controls.track_scroll_bar = scrollbar_track_nonclient;
    controls.paint_menu_bar = menu_bar_paint;
    controls.track_menu_mouse = menu_track_mouse;
    controls.track_menu_keys = menu_track_keys;
    window_set_control_hooks(controls);
}

// Registration before main; the platform library's link options keep this file in every
// program (see platform_setup in platform/CMakeLists.txt).
namespace {
struct SetupBeforeMain {
    SetupBeforeMain() { platform_setup(); }
};
const SetupBeforeMain s_setup_before_main;
} // namespace

} // namespace plat
