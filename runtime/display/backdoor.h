// BackDoor, the hidden maintenance function: its first argument picks a setting of the
// runtime (screen planes, record cache, memory budget, bitmap cache, variable-name
// dictionary, library paths, record counts, plug-in queries); the others go to it as given.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/calc/value.h"

#include <iterator>

// Selectors 12 and 13 belong to the plug-in host (12 the plug-in events, 13 the sprite
// functions); empty, 12 answers the integer 0 and 13 the empty text.
struct BackDoorHooks {
    void (*plugin_query)(int argc, ScriptValue* args, ScriptValue& result);
    void (*plugin_listing)(ScriptValue& result);
};
inline constexpr HookEntry kBackDoorHooksRows[] = {
    HOOK_ENTRY(BackDoorHooks, plugin_query, installed), // plugins (events)
    HOOK_ENTRY(BackDoorHooks, plugin_listing, installed), // plug-ins
};
static_assert(hook_rows_cover(sizeof(BackDoorHooks), std::size(kBackDoorHooksRows)));
void backdoor_set_hooks(const BackDoorHooks* hooks);
const BackDoorHooks& backdoor_hooks();

// The system function's handler: args[0] the selector (an integer), the rest its arguments.
void backdoor_function(int argc, ScriptValue* args, ScriptValue& result);
// Binds BackDoor into the system-function table (start-up).
void backdoor_bind();
