// Press-move-release sequences for the mouse road's tests, as text: "dX,Y" press, "mX,Y" move,
// "uX,Y" release, "DX,Y" a double-click's press, "RX,Y" and "rX,Y" a right press and release.
#pragma once
#include "runtime/icons/responses/resp_mouse.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

inline void play_mouse(const std::string& steps)
{
    std::istringstream in(steps);
    for (std::string step; in >> step;) {
        int x = 0, y = 0;
        ASSERT_EQ(std::sscanf(step.c_str() + 1, "%d,%d", &x, &y), 2) << step;
        switch (step[0]) {
        case 'd': resp_mouse_down(x, y, 0); break;
        case 'D': resp_mouse_down(x, y, 1); break;
        case 'm': resp_mouse_move(x, y); break;
        case 'u': resp_mouse_up(x, y); break;
        case 'R': resp_track_other_buttons(516, x, y); break;
        case 'r': resp_track_other_buttons(517, x, y); break;
        default: FAIL() << "unknown step " << step;
        }
    }
}
