// The stage window of the benchmarks that refresh a display list: the headless backend on a
// 1024 x 768 screen and one visible popup window of the given size at the top left.
#pragma once
#include "platform/backend/headless.h"
#include "platform/window/defproc.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"

#include <string>

inline plat::WindowHandle bench_stage_window(const char* class_name, int32_t width, int32_t height)
{
    plat::HeadlessOptions options;
    options.screen = plat::Size { 1024, 768 };
    std::string error;
    plat::headless_start_with(options, {}, error);
    plat::WindowClass stage_class;
    stage_class.proc = plat::def_window_proc;
    stage_class.class_name = class_name;
    plat::register_class(stage_class);
    plat::WindowHandle window = plat::create_window_ex(0, class_name, "Stage",
        plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, width, height, {}, 0, {}, nullptr);
    // The first paint a message loop would deliver: left pending, the window's update region
    // would join every refresh's damage.
    plat::update_window(window);
    return window;
}
