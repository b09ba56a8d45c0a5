/*
 * One static point holds the pointer position, and reset puts it back at the origin.
 */
#include "platform/window/pointer.h"

namespace plat {

static Point s_pointer;

Point pointer_position() { return s_pointer; }

void pointer_move_to(Point screen) { s_pointer = screen; }

void pointer_reset() { s_pointer = Point {}; }

} // namespace plat
