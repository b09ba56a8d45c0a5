// Where the pointer is, in screen coordinates. The input module moves it as the display
// reports the mouse; the queue stamps it on every message. It sits below both so that the
// queue, which every window module uses, needs nothing of input.
#pragma once
#include "platform/kernel/geometry.h"

namespace plat {

Point pointer_position();
void pointer_move_to(Point screen);
void pointer_reset();

} // namespace plat
