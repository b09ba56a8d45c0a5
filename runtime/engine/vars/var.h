// The variable store, the executor module of kSlotVariables: every value a piece computes. Values
// of user variables (declared in the piece and its libraries), custom variables (made by name at
// run time), stored system variables, a few per-icon values (entry text, matched event, preroll,
// tracking text) and the 2501 elements of ArrayGet/ArraySet. It lives in the learner's records:
// 22-byte value items {u32 context, u16 variable, ScriptValue} in one record, long strings each
// a record of their own, list objects and symbols saved by content and name, and seven tag
// lists. var_get and var_set are the only doors by variable id.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/vars/var_ids.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int kVarArrayCount = 2501;
constexpr int kVarCustomNameMax = 40;

enum : int {
    kErrVarNoRecord = 5003,
    kErrVarStoreUnusable = 8006,
};

// What the store needs of modules above it, each interface installed whole by its one module
// (provider_install). Without them no scripting object or event response is saved.
// Scripting objects in their record (plugins: scripting).
struct ScriptStoreHooks {
    // The bytes to save (false: keep what the record holds).
    virtual bool save(std::vector<uint8_t>& /*out*/) { return false; }
    // A saved record's bytes made into objects again.
    virtual void restore(const uint8_t* /*bytes*/, size_t /*size*/) { }
    // The objects forgotten when the store is released (the Vozova's shared instances stay).
    virtual void forget() { }
};
// Event responses of plug-ins (plugins: events).
struct EventStoreHooks {
    // Reset and shut down with the store.
    virtual void reset() { }
    virtual void shutdown() { }
    // The active Event responses for the record of small-state offset 8: the bytes to save
    // (false: none to keep), a saved record's bytes taken back.
    virtual bool active_set_save(std::vector<uint8_t>& /*out*/) { return false; }
    virtual void active_set_restore(const uint8_t* /*bytes*/, size_t /*size*/) { }
    // A saved event list's pair (key, value): the sender is forgotten (value set to 0) before
    // the event is stored with the learner's records. The live event keeps it.
    virtual void clear_saved_sender(const ScriptValue& /*key*/, ScriptValue& /*value*/) { }
};

// --- values -----------------------------------------------------------------------------------

// The variable's value (out owns nothing the store keeps: learner's-record strings and objects
// are the store's; the interpreter copies them). Nonzero when the value is not empty. at is the
// icon named with "@" (0 or no node part: none).
int var_get(uint32_t context, VariableId id, uint32_t at, ScriptValue& out);
// Stores a copy of value: true when stored.
[[nodiscard]] bool var_set(uint32_t context, VariableId id, uint32_t at, const ScriptValue* value);
[[nodiscard]] bool var_set_text(uint32_t context, VariableId id, uint32_t at, const char* text);
[[nodiscard]] bool var_set_int(uint32_t context, VariableId id, uint32_t at, int32_t number);
// Where a user or custom variable of the context keeps its value, for the interpreter to read
// and write numbers in place (CalcHooks::var_place): 1 with out filled, 0 for a variable found
// by name or icon at each use (a system variable, one named with "@", a library's).
int var_place(uint32_t context, VariableId id, uint32_t at, CalcPlace& out);
// Back to the initial value.
[[nodiscard]] bool var_reset_to_initial(uint32_t context, VariableId id, uint32_t at);
// The stored value of a context (0: the running piece's root); found / status.
int var_get_stored(uint32_t context, VariableId id, ScriptValue& out);
[[nodiscard]] bool var_set_stored(uint32_t context, VariableId id, const ScriptValue& value);

// Custom variables: created (the id, 0 when none is left or memory is short), released, found.
VariableId var_custom_create(uint32_t context, const char* name);
void var_custom_release(uint32_t context, VariableId id);
VariableId var_find_custom(uint32_t context, const char* name);
// The name of a custom variable: true with out filled.
[[nodiscard]] bool var_custom_name(VariableId id, char* out, size_t size);

// Per-icon values (icons by node number of the running piece).
int var_get_event_matched(uint32_t icon, ScriptValue& out);
[[nodiscard]] bool var_set_event_matched(uint32_t icon, const ScriptValue& value);
int var_get_icon_preroll(uint32_t icon, ScriptValue& out);
[[nodiscard]] bool var_set_icon_preroll(uint32_t icon, const ScriptValue& value);
// The text (null when none), held until the unlock; storing marks kTrigEntryText.
const char* var_lock_icon_text(uint32_t icon);
void var_unlock_icon_text(uint32_t icon);
[[nodiscard]] bool var_set_icon_text(uint32_t icon, const char* text);
const char* var_lock_icon_track_text(uint32_t icon);
void var_unlock_icon_track_text(uint32_t icon);
// Appends to the interaction's tracking text by its tracking mode (both are icons, not node
// numbers: the mode and the response's position are read from them); empties it.
void var_track_response_text(uint32_t interaction, uint32_t response);
void var_clear_track_text(uint32_t interaction);

// The icon standing for "this icon" while a trigger or an embedded expression runs.
uint32_t var_get_eval_context();
void var_set_eval_context(uint32_t icon);

// A user variable of another file: the number of the variable of the same name in the target
// file (user, then system); other ids unchanged; 0 when it has no name or none matches.
VariableId var_map_to_file(int file_slot, VariableId id, int target_slot);

// Makes a value storable in the learner's records: 0, 8 or 5003 (the value is then freed and
// empty). A long text names a record of its own, which takes the text at the next save.
[[nodiscard]] int var_store_value_data(ScriptValue& value);
// Frees what a stored value owns (its learner's record, a list reference).
void var_free_stored_value(ScriptValue& value);

// Initialize without arguments: the store made anew, the score and click variables emptied.
int var_initialize_all();

// The ArrayGet and ArraySet functions bound into the system-function table.
void var_bind_functions();

// The executor module of kSlotVariables.
int var_module(ModuleMessage* message);
// Nonzero while the store is open (from Init or Restore to Release or Delete).
bool var_store_open();
// The number of value items (tests, dumps).
uint32_t var_item_count();
// Calls visit for every value item in key order until it answers 0.
using VarItemVisit = int (*)(uint32_t context, VariableId id, const ScriptValue& value, void* user);
void var_for_each_item(VarItemVisit visit, void* user);
// Forgets everything without touching records (tests, shutdown).
void var_reset_all();
