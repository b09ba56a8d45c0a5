// Function pictures and the drawing functions (Line, Box, Circle and the Set functions of the
// drawing state). The drawing state is the 48-byte stored front of a DrawStyle; slot 23 of the
// learner's records keeps it through the hooks icon_draw_install fills.
#pragma once
#include "runtime/base/rect.h"
#include "runtime/display/objects/dobj_icon.h"

#include <cstdint>
#include <vector>

// ZoomRect's animation: the rectangles it inverts, in order. Step i (0 to 22) draws, up to step
// 16, the rectangle at a / 136 of the way (a = i(i+1)/2 growing, i(33-i)/2 shrinking) and, from
// step 6 on, the one of six steps before again, which takes it away.
struct ZoomStep {
    int step;
    Rect rect;
};
std::vector<ZoomStep> sysfn_zoom_steps(const Rect& from, const Rect& to, bool growing);

// The default DrawStyle and layer 0; the stored 48 bytes out and in.
void sysfn_draw_state_reset();
void sysfn_draw_state_get(uint8_t* out48);
void sysfn_draw_state_set(const uint8_t* in48);

// Binds the drawing functions (through icons_bind_calculations).
void icon_draw_bind();
// Registers the function picture's kind and fills slot 23's hooks; the reset takes them out.
void icon_draw_install();
void icon_draw_reset();
