// Shared by the tests that run the program's own message loop over the engine on the virtual
// clock: a backend that keeps time as the headless one does without a script, a main window
// that notes timer 2's wakes and ends the loop on its end timer, and the fixture around them.
#pragma once
#include "platform/backend/backend.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/message.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "runtime/app/app.h"
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace enginetest {

inline constexpr uintptr_t kEndTimer = 99;
inline constexpr uint32_t kTenMinutes = 600000;

// Time as the headless backend keeps it, without a script: a wait jumps to what is due, a peek
// that finds nothing lets 1 ms pass, and a wait for nothing ends the program.
class ClockBackend : public plat::Backend {
public:
    const char* name() const override { return "clock"; }
    plat::Size screen_size() const override { return { 640, 480 }; }
    int screen_bits_per_pixel() const override { return 32; }
    void window_changed(plat::WindowHandle, plat::WindowChange) override { }
    void surface_changed(plat::WindowHandle, const plat::Rect&) override { }
    void cursor_changed(plat::CursorHandle) override { }
    void cursor_moved(plat::Point) override { }
    bool wait(uint32_t max_ms) override
    {
        if (max_ms == plat::INFINITE)
            return false;
        plat::clock_advance(std::max(1u, max_ms));
        return true;
    }
    void poll() override { plat::clock_advance(1); }
};

struct LoopWatch {
    plat::WindowHandle window;
    std::vector<uint32_t> wakes; // ticks of timer 2's messages
    uint64_t passes_at_end = 0;
    uint32_t start = 0;
};
inline LoopWatch g_loop;

inline plat::LResult watch_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message == plat::WM_TIMER && wparam == kSchedWakeTimerId)
        g_loop.wakes.push_back(plat::get_tick_count() - g_loop.start);
    if (message == plat::WM_TIMER && wparam == kEndTimer) {
        g_loop.passes_at_end = exec_idle_pass_count();
        plat::kill_timer(window, kEndTimer);
        plat::post_quit_message(0);
    }
    return plat::def_window_proc(window, message, wparam, lparam);
}

// The main window (g_loop.window) gets its end timer ten minutes on.
class MessageLoopTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        plat::backend_set(std::make_unique<ClockBackend>());
        plat::window_system_reset();
        app_reset();
        g_loop = {};
        plat::WindowClass watch;
        watch.proc = watch_proc;
        watch.class_name = "Watch";
        ASSERT_NE(plat::register_class(watch), 0);
        g_loop.window = plat::create_window_ex(
            0, "Watch", "Watch", plat::WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, {}, 0, {}, nullptr);
        ASSERT_TRUE(g_loop.window);
        struct Pieces final : PieceHooks {
            plat::WindowHandle main_window() override { return g_loop.window; }
        };
        static Pieces pieces;
        provider_install<PieceHooks>(&pieces);
        g_loop.start = plat::get_tick_count();
        plat::set_timer(g_loop.window, kEndTimer, kTenMinutes, nullptr);
    }
    void TearDown() override
    {
        piece_close(0);
        app_reset();
        plat::window_system_reset();
        plat::backend_set(nullptr);
        plat::clock_reset();
        EngineTest::TearDown();
    }
};

} // namespace enginetest
