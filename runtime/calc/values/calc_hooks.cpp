#include "runtime/calc/values/calc_hooks.h"

#include "runtime/calc/values/calc_place.h"

CalcHooks g_calc_hooks;

void calc_set_hooks(const CalcHooks* hooks)
{
    g_calc_hooks = hooks ? *hooks : CalcHooks {};
    calc_places_moved(); // the places came from the table before
}
