// The places where the variable store keeps variables' values, remembered so that the
// interpreter reads and writes numbers there without a call out. A variable is resolved once,
// through CalcHooks::var_place, for each (context icon, variable, icon argument); what it found
// holds until the store says its places moved (calc_places_moved()), which it does whenever a
// value item is added, removed or reordered, the store is made anew, or the set of variables the
// triggers watch changes. Only a number is read or written in place: a text, an object or an
// assignment that must be announced takes var_get and var_set, as a variable without a place
// does.
#pragma once
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/value.h"

#include <cstdint>

struct CalcPlaceEntry {
    uint32_t context = 0;
    uint32_t icon_arg = 0;
    uint32_t epoch = 0; // 0: never filled
    uint16_t variable = 0;
    bool writable = false;
    ScriptValue* value = nullptr; // null: the variable has no place
};

constexpr int kCalcPlaceEntries = 256; // by variable id, direct-mapped

struct CalcPlaceState {
    uint32_t epoch = 1;
    CalcPlaceEntry entries[kCalcPlaceEntries];
};
extern CalcPlaceState g_calc_places;

// The entry of the variable, asked of the store when it is not known for this epoch.
CalcPlaceEntry& calc_place_resolve(uint32_t context, uint16_t variable, uint32_t icon_arg);

inline CalcPlaceEntry& calc_place_entry(uint32_t context, uint16_t variable, uint32_t icon_arg)
{
    CalcPlaceEntry& entry = g_calc_places.entries[variable % kCalcPlaceEntries];
    if (entry.epoch == g_calc_places.epoch && entry.variable == variable && entry.context == context
        && entry.icon_arg == icon_arg)
        return entry;
    return calc_place_resolve(context, variable, icon_arg);
}

inline bool calc_place_is_number(const ScriptValue& v)
{
    return val_type(v) == kValInteger || val_type(v) == kValReal;
}

// The variable's number read where the store keeps it: true with out set (it owns nothing);
// false, out untouched, when the variable must be read through var_get.
inline bool calc_place_read(
    uint32_t context, uint16_t variable, uint32_t icon_arg, ScriptValue& out)
{
    const ScriptValue* held = calc_place_entry(context, variable, icon_arg).value;
    if (!held || !calc_place_is_number(*held))
        return false;
    out = *held;
    return true;
}

// Stores the number where the store keeps the variable, as var_set would have: true when done;
// false when the assignment must go through var_set (the value or the variable's value is no
// number, the variable has no place, or a trigger watches it).
inline bool calc_place_write(
    uint32_t context, uint16_t variable, uint32_t icon_arg, const ScriptValue& value)
{
    if (!calc_place_is_number(value))
        return false;
    CalcPlaceEntry& entry = calc_place_entry(context, variable, icon_arg);
    if (!entry.writable || !entry.value || !calc_place_is_number(*entry.value))
        return false;
    *entry.value = value;
    return true;
}

// Every place found so far is forgotten (the store's items moved, or the hooks changed).
void calc_places_moved();
