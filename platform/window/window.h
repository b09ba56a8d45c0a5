// Windows made and destroyed with Win32's message order, and the changes to a window that move
// the focus, capture and visibility (enable, new parent). What a window holds is window_data.h's.
#pragma once
#include "platform/window/window_data.h"

#include <cstdint>
#include <string_view>

namespace plat {

// CreateWindowEx. parent is the parent of a WS_CHILD window and the owner of any other;
// menu_or_id is a child's id. The standard control classes (controls/controls.h) need no
// registering. Sends WM_GETMINMAXINFO (resizable and overlapped windows),
// WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, then WM_SIZE and WM_MOVE, and shows a WS_VISIBLE
// window. Null when the class is unknown (1407), a child has no valid parent (1406),
// WM_NCCREATE answers 0 or WM_CREATE answers -1 (the window is destroyed again).
WindowHandle create_window_ex(uint32_t ex_style, std::string_view class_name, const char* title,
    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
    uintptr_t menu_or_id, ModuleHandle instance, void* param);
constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr uint32_t ERROR_TLW_WITH_WSCHILD = 1406;

// DestroyWindow: hides the window (activation moves on), destroys the windows it owns, sends
// WM_DESTROY to it and then to its descendants, and WM_NCDESTROY to the descendants and then
// to it. A second call during the destruction does nothing and answers true.
bool destroy_window(WindowHandle window);

// EnableWindow: sends WM_ENABLE when the state changes; a disabled window loses the focus and
// the capture, though a child that has the focus keeps it. Answers whether the window was
// disabled before.
bool enable_window(WindowHandle window, bool enable);

// SetParent: the previous parent.
WindowHandle set_parent(WindowHandle child, WindowHandle new_parent);

// Destroys every window, class, timer and queued message, and forgets focus, capture and key
// state, without sending messages; the backend stays. Tests call it between cases.
void window_system_reset();

} // namespace plat
