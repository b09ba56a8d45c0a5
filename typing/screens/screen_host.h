// The main window as the host of the screens: the intro shows in it first, then the activities'
// screens, one at a time, each opened over the whole window and closed back to the menu. The
// shell opens screens by command; a screen closes itself.
#pragma once
#include "platform/kernel/resource.h"
#include "platform/kernel/window_types.h"

#include <cstdint>

constexpr int32_t kMainWidth = 640;
constexpr int32_t kMainHeight = 480;

// The main window, null before it is made and after it is gone.
plat::WindowHandle main_window();
// The shell made its main window; screens are made with the instance.
void screen_host_start(plat::WindowHandle main, plat::ModuleHandle instance);
// The main window is going: the open screen is destroyed, and both are forgotten.
void screen_host_end();

// Opens a child of the class over the main window (closing the current one first); null when
// it cannot be made, and then the menu stays as it was.
plat::WindowHandle screen_open(
    plat::WindowHandle main, uint16_t identifier, const char* class_name);
// Closes the screen back to the menu (screens call it on their own window); 1.
int screen_close(plat::WindowHandle screen);
plat::WindowHandle screen_current();
uint16_t screen_current_id(); // 0 when the menu shows

// The intro window while it shows, else null.
plat::WindowHandle screen_intro();
void screen_intro_set(plat::WindowHandle intro);
// The intro window was destroyed: the menu takes its place.
void shell_intro_gone(plat::WindowHandle intro);

void screen_host_reset(); // tests: forgets the windows
