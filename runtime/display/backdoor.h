// BackDoor, the hidden maintenance function: its first argument picks a setting of the
// runtime (screen planes, record cache, memory budget, bitmap cache, variable-name
// dictionary, library paths, record counts, plug-in queries); the others go to it as given.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/calc/values/value.h"

#include <iterator>

// Selectors 12 and 13 belong to the plug-in host, one table each.
// 12, the plug-in events (plugins: events); empty, it answers the integer 0.
struct BackDoorEventHooks {
    void (*plugin_query)(int argc, ScriptValue* args, ScriptValue& result);
};
inline constexpr HookEntry kBackDoorEventHooksRows[] = {
    HOOK_ENTRY(BackDoorEventHooks, plugin_query, installed),
};
static_assert(hook_rows_cover(sizeof(BackDoorEventHooks), std::size(kBackDoorEventHooksRows)));
// 13, the sprite functions' listing of plug-in types (plugins: sprite_fn); empty, the empty text.
struct BackDoorSpriteHooks {
    void (*plugin_listing)(ScriptValue& result);
};
inline constexpr HookEntry kBackDoorSpriteHooksRows[] = {
    HOOK_ENTRY(BackDoorSpriteHooks, plugin_listing, installed),
};
static_assert(hook_rows_cover(sizeof(BackDoorSpriteHooks), std::size(kBackDoorSpriteHooksRows)));

// The system function's handler: args[0] the selector (an integer), the rest its arguments.
void backdoor_function(int argc, ScriptValue* args, ScriptValue& result);
// Binds BackDoor into the system-function table (start-up).
void backdoor_bind();
