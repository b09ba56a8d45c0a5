// What the calculation language needs of the engine above it: variables, the learner's
// records, triggers, the kernel's suspended state, the presentation window and calls of
// functions. One table per providing module: the engine's (CalcHooks, through calc_set_hooks),
// the triggers' (CalcTrigHooks) and the display engine's window (CalcWindowHooks), the last two
// installed whole with hook_install and read with hook_table. An empty entry takes the failure
// path: a read gives the empty value, an assignment stores nothing, no variable has a place, a
// learner's-record string reads empty, no evaluation context is set, no variable maps into another
// file, no trigger hears of a changed list, the engine is never suspended, the window never
// changes, a call stops the run with error 21.
#pragma once
#include "runtime/base/hook_table.h"

#include <cstdint>

struct ScriptValue;

// Where the store keeps a variable's value (calc_place.h): value null for none; writable when a
// number stored there needs nothing more (no trigger watches the variable).
struct CalcPlace {
    ScriptValue* value = nullptr;
    bool writable = false;
};

struct CalcHooks {
    // The variable's value (the caller owns out); icon_arg is the file slot << 16 | icon number.
    // The interpreter reads a system variable from calc's own table (sysvar_read), not here.
    int (*var_get)(uint32_t context_icon, uint16_t variable, uint32_t icon_arg, ScriptValue& out);
    // Stores a copy of value: a status the interpreter ignores.
    int (*var_set)(
        uint32_t context_icon, uint16_t variable, uint32_t icon_arg, const ScriptValue& value);
    // The place of the variable's value, valid until calc_places_moved(): 0 when it has none
    // (var_get and var_set then do all).
    int (*var_place)(uint32_t context_icon, uint16_t variable, uint32_t icon_arg, CalcPlace& out);
    // The icon that stands for "this icon" while a trigger or an embedded expression runs (0:
    // none), and the variable of the same name in another file (0: it has none there).
    uint32_t (*var_get_eval_context)();
    uint16_t (*var_map_to_file)(int file_slot, uint16_t variable, int target_slot);
    // The characters of a learner's-records string (null: empty), and its release.
    const char* (*learner_string_lock)(uint16_t record);
    void (*learner_string_unlock)(uint16_t record);
    // Read before every instruction: a change stops the run without an error.
    int (*engine_suspended)();
    // System and user functions: the error word the call leaves (0 ok).
    int (*call)(uint32_t context_icon, int id, int argc, ScriptValue* args, ScriptValue& result);
};

// The entries by name: the engine fills them all (engine_init, cleared by engine_term).
inline constexpr HookEntry kCalcHooksRows[] = {
    HOOK_ENTRY(CalcHooks, var_get, installed),
    HOOK_ENTRY(CalcHooks, var_set, installed),
    HOOK_ENTRY(CalcHooks, var_place, installed),
    HOOK_ENTRY(CalcHooks, var_get_eval_context, installed),
    HOOK_ENTRY(CalcHooks, var_map_to_file, installed),
    HOOK_ENTRY(CalcHooks, learner_string_lock, installed),
    HOOK_ENTRY(CalcHooks, learner_string_unlock, installed),
    HOOK_ENTRY(CalcHooks, engine_suspended, installed),
    HOOK_ENTRY(CalcHooks, call, installed),
};
static_assert(hook_rows_cover(sizeof(CalcHooks), std::size(kCalcHooksRows)));

// The triggers' (trig): a variable that holds a changed list.
struct CalcTrigHooks {
    void (*trig_mark_variable)(uint32_t variable, uint16_t icon);
};
inline constexpr HookEntry kCalcTrigHooksRows[] = {
    HOOK_ENTRY(CalcTrigHooks, trig_mark_variable, installed),
};
static_assert(hook_rows_cover(sizeof(CalcTrigHooks), std::size(kCalcTrigHooksRows)));

// The display engine's (screen_window): the presentation window's id.
struct CalcWindowHooks {
    uint32_t (*presentation_window)();
};
inline constexpr HookEntry kCalcWindowHooksRows[] = {
    HOOK_ENTRY(CalcWindowHooks, presentation_window, installed),
};
static_assert(hook_rows_cover(sizeof(CalcWindowHooks), std::size(kCalcWindowHooksRows)));

// Copies the table (null: all entries empty).
void calc_set_hooks(const CalcHooks* hooks);
// The table itself is read inline: the interpreter reads it for every variable it reads or
// writes. Only calc_set_hooks writes it.
extern CalcHooks g_calc_hooks;
inline const CalcHooks& calc_hooks() { return g_calc_hooks; }
// True while the suspended state or the window has a hook: the interpreter asks this after
// every call out of its loop rather than calling out when neither is bound.
inline bool calc_watched()
{
    return g_calc_hooks.engine_suspended || hook_table<CalcWindowHooks>().presentation_window;
}
