// A backend for benchmarks that play a piece in their own process: the headless backend's script
// on the virtual clock, where time moves only while the program waits or looks at its queue. A
// benchmark derives from it to look at the program between the script's steps.
#pragma once

#include "platform/backend/backend.h"
#include "platform/backend/script.h"
#include "platform/kernel/clock.h"
#include "platform/window/message.h"

#include <algorithm>
#include <cstdio>
#include <string>

class BenchScriptBackend : public plat::Backend {
public:
    const char* name() const override { return "headless"; }
    plat::Size screen_size() const override { return { 1024, 768 }; }
    int screen_bits_per_pixel() const override { return 32; }
    void window_changed(plat::WindowHandle, plat::WindowChange) override { }
    void surface_changed(plat::WindowHandle, const plat::Rect&) override { }
    void cursor_changed(plat::CursorHandle) override { }
    void cursor_moved(plat::Point) override { }
    bool wait(uint32_t max_ms) override { return wait_on_script(max_ms); }
    void poll() override { poll_script(); }

    bool failed = false; // a command of the script failed (or the benchmark's own check)

protected:
    // The clock moves to the script's next command (at most max_ms) or the command runs; after
    // the script's quit a program that still waits is told to end, and time passes for its
    // closing pause. False once the program should stop waiting.
    bool wait_on_script(uint32_t max_ms)
    {
        int32_t until = int32_t(plat::script_next_due() - plat::get_tick_count());
        if (until > 0) {
            plat::clock_advance(std::max(1u, std::min(uint32_t(until), max_ms)));
            return true;
        }
        if (plat::script_has_next()) {
            run_command();
            return true;
        }
        if (quit_posted_) {
            plat::clock_advance(std::clamp(max_ms, 1u, 1000u));
            return false;
        }
        quit_posted_ = true;
        plat::post_quit_message(0);
        return true;
    }
    // A look at the queue: 1 ms passes, and a command now due runs.
    void poll_script()
    {
        plat::clock_advance(1);
        if (int32_t(plat::script_next_due() - plat::get_tick_count()) > 0)
            return;
        if (plat::script_has_next())
            run_command();
        else if (!quit_posted_) {
            // A program that keeps looking after the script's quit is told to end.
            quit_posted_ = true;
            plat::post_quit_message(0);
        }
    }
    virtual void run_command() { run_script_command(); }
    void run_script_command()
    {
        std::string error;
        if (!plat::script_run_next(error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            failed = true;
        }
    }

private:
    bool quit_posted_ = false;
};
