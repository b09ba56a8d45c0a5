// Handle kinds that the window layer shares with the drawing, cursor and menu layers, kept here
// below them all, and the types of a window procedure's call. Each handle is a 32-bit id; the
// layer that owns the kind makes and checks them.
#pragma once
#include "platform/kernel/handle.h"

#include <cstdint>

namespace plat {

using DcHandle = Handle<struct DcTag>; // HDC
using GdiObject = Handle<struct GdiObjectTag>; // HGDIOBJ: brushes, and later pens, fonts, bitmaps
using CursorHandle = Handle<struct CursorTag>; // HCURSOR
using IconHandle = Handle<struct IconTag>; // HICON
using MenuHandle = Handle<struct MenuTag>; // HMENU
using WindowHandle = Handle<struct WindowTag>; // HWND

// Window handles with a meaning of their own: send and post to every top-level window; places
// in the z-order for set_window_pos.
constexpr WindowHandle HWND_BROADCAST { 0xFFFF };
constexpr WindowHandle HWND_TOP { 0 };
constexpr WindowHandle HWND_BOTTOM { 1 };
constexpr WindowHandle HWND_TOPMOST { 0xFFFFFFFF };
constexpr WindowHandle HWND_NOTOPMOST { 0xFFFFFFFE };

// The last error of a call given a window handle that names no window.
constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;

using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;
using WindowProc = LResult (*)(WindowHandle window, uint32_t message, WParam wparam, LParam lparam);

} // namespace plat
