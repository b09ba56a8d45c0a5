// The self-drawn vertical scroll bar of scrolling text: drawn into the presentation window next
// to its field from the program's own bitmap strips, in one of two looks, and tracking the
// mouse in a modal loop while the left button is held (arrows, page area, thumb). The look is
// chosen for the bars made from then on. Positions are pixels; the API counts in units.
#pragma once
#include "platform/kernel/window_types.h"
#include "platform/window/message_types.h"
#include "runtime/base/mem.h"
#include "runtime/base/rect.h"

#include <cstdint>

using SbarHandle = MemHandle;

enum SbarLook : int32_t { kSbarNewLook = 0, kSbarOldLook = 1 };
enum SbarPart : int16_t { kSbarNone = 0, kSbarArrows = 1, kSbarPage = 2, kSbarThumb = 3 };
enum SbarDirection : int16_t { kSbarStill = 0, kSbarDown = 1, kSbarUp = 2 };

constexpr int32_t kSbarWidth = 16;
constexpr uint32_t kSbarRepeatDelay = 200; // ms from the first step to the repeating ones
constexpr int32_t kSbarMaxSpeed = 9;
// The strips the parts are stretched from (with their depth variants).
constexpr uint32_t kSbarOldBitmap = 1;
constexpr uint32_t kSbarNewBitmap = 6;

// Called after every position change (position in pixels); notified when the change came with
// a redraw of the thumb (tracking, or sbar_set_pos asked for it).
using SbarCallback = void (*)(SbarHandle bar, int32_t position, bool notified, MemHandle context);

struct ScrollBar {
    int32_t left = 0, top = 0, width = 0, height = 1; // in the owner's stage coordinates
    int32_t line_step = 1;
    int32_t page_step = 1;
    int32_t unit = 1; // pixels per position unit
    int32_t last_index = 0;
    int32_t page_amount = 0; // units a click in the page area moves
    int32_t position = 0; // pixels, 0 to maximum
    int32_t maximum = 0;
    int16_t tracking_part = kSbarNone;
    uint32_t repeat_time = 0; // 0 before the first step
    int16_t direction = kSbarStill;
    plat::WindowHandle owner {};
    int32_t grab_offset = 0;
    int32_t speed = 0;
    SbarCallback callback = nullptr;
    MemHandle context {};
    SbarHandle self {};
    int32_t thumb_enabled = 1;
    MemHandle second_context {}; // the edit field whose borrowed DC draws, when it has one
    SbarLook look = kSbarNewLook;
};

// The parts' rectangles. The old look has one arrow box (in up; down is empty). No thumb when
// the track has no length or the thumb is disabled.
struct SbarGeometry {
    Rect up {};
    Rect down {};
    Rect track {};
    int32_t track_length = 0;
    int32_t thumb_height = 0;
    bool has_thumb = false;
    Rect thumb {};
};

// Null without memory.
SbarHandle sbar_create(plat::WindowHandle owner, int32_t left, int32_t top, int32_t width,
    int32_t height, SbarCallback callback, MemHandle context, MemHandle second_context,
    SbarLook look);
void sbar_destroy(SbarHandle bar);
// last index = count - 1, maximum = unit x (count - 1); the position is clamped again (the
// callback hears it without notification).
void sbar_set_range(SbarHandle bar, int32_t count, int32_t unit, int32_t page_amount,
    int32_t line_step, int32_t page_step);
// Sets position x unit, clamped; notify redraws the thumb. The callback always hears it. The
// previous position in units.
int32_t sbar_set_pos(SbarHandle bar, int32_t position, bool notify);
int32_t sbar_pos(SbarHandle bar);
void sbar_set_rect(SbarHandle bar, const Rect& rect);
void sbar_get_rect(SbarHandle bar, Rect* out);
void sbar_set_enabled(SbarHandle bar, bool on);
void sbar_set_owner(SbarHandle bar, plat::WindowHandle owner);
SbarGeometry sbar_geometry(SbarHandle bar);
void sbar_draw(SbarHandle bar, plat::DcHandle dc);
// True when the point lies on the bar, after tracking the mouse until the button is released.
bool sbar_mouse_down(SbarHandle bar, int32_t x, int32_t y);
// The look of bars made from now on.
void sbar_set_old_style(bool on);
bool sbar_old_style();
int32_t sbar_min_height(SbarHandle bar);

// Called once per pass of a tracking loop (tests end the loop from it); null: none.
using SbarPassHook = void (*)(SbarHandle bar);
void sbar_set_pass_hook(SbarPassHook hook);
SbarPassHook sbar_pass_hook();
// The new look again, no hook (tests, a restart).
void sbar_reset();
