// The rest of a click that ended a dialog or the intro: the button still held after the
// press that ended it, or the second press of a double click whose first click did. Neither
// may act on what the ending uncovered; the next press after the button was released is a
// click of its own.
#pragma once
#include <cstdint>

// Called as a dialog or the intro ends, from the message that ended it: with the left button
// down, its release is kept from the windows below; with it up, a second press within the
// double-click time and distance of that message is kept, release and all.
void click_guard_arm();
// Whether a window that acts on clicks drops this mouse message (the one last taken from the
// queue). Each such window asks once per button message.
bool click_guard_swallows(uint32_t message);
void click_guard_reset(); // tests
