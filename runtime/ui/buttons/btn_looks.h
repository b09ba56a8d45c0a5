// The faces of the twelve standard buttons: three push buttons, three check boxes and three
// radio buttons in the old, the newer and the other platform's looks, drawn in the button
// colours. The label is the caller's.
#pragma once
#include "platform/kernel/geometry.h"
#include "platform/kernel/window_types.h"

#include <cstdint>

struct BtnColors {
    uint32_t window;
    uint32_t frame;
    uint32_t face;
    uint32_t highlight;
    uint32_t shadow;
    uint32_t button_text;
    uint32_t window_text;
};
// Fixed colours, or the system's when the piece's top icon asks for them.
BtnColors btn_sys_colors();

// The look a standard button is drawn with (6, 11 and 12 follow the shell).
int btn_mapped_look(int look);
int btn_map_look(int look, bool new_shell);

// Draws look 1-12 (6, 11 and 12 mapped by the shell) in state 0-7 on the face rectangle.
// stock_font nonzero: a control's button, whose old-look push frame keeps square corners.
void btn_draw_look(plat::DcHandle dc, int look, int state, const plat::Rect& face, bool is_default,
    int stock_font);
