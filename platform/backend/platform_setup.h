// Joins the folders of the platform library to the layers below them, which know nothing of
// them: the window layer's hooks for the input method, the controls and the other programs'
// windows (window_hooks.h).
//
// It runs before main, and the platform library makes every program link it (as text_setup),
// so that each window has its input method and system classes whatever the program includes.
// What runs before main has no order; the tables it fills are constant until then.
#pragma once

namespace plat {

void platform_setup();

} // namespace plat
