#include "runtime/calc/values/calc_place.h"

CalcPlaceState g_calc_places;

CalcPlaceEntry& calc_place_resolve(uint32_t context, uint16_t variable, uint32_t icon_arg)
{
    CalcPlace place;
    auto find = calc_hooks().var_place;
    if (!find || find(context, variable, icon_arg, place) == 0)
        place = CalcPlace {};
    // Read after the call: finding a place may add the variable's item, which moves the others.
    CalcPlaceEntry& entry = g_calc_places.entries[variable % kCalcPlaceEntries];
    entry.context = context;
    entry.icon_arg = icon_arg;
    entry.variable = variable;
    entry.epoch = g_calc_places.epoch;
    entry.value = place.value;
    entry.writable = place.value && place.writable;
    return entry;
}

void calc_places_moved()
{
    // Past the last epoch every entry is emptied, so none can match again by wrapping round.
    if (++g_calc_places.epoch == 0)
        g_calc_places = CalcPlaceState {};
}
