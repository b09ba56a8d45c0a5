// The icon functions' text of a calculation, which the CalcText variable reads.
#pragma once
#include "runtime/base/mem.h"

#include <cstdint>

// The icon's attached calculation (property 1001) as source with the names it has now, each CR
// LF pair one CR: a NUL-terminated block the caller owns; null without one.
MemHandle sys_calc_text(uint32_t icon);
