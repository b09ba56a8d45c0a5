// What the variable store's sources share: the store's one state and the item helpers.
#pragma once
#include "runtime/calc/values/value.h"
#include "runtime/engine/vars/var_ids.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

constexpr uint32_t kVarRecordsSlot = 23;

// One value item as stored: {u32 context, u16 variable, ScriptValue}.
struct VarItem {
    uint8_t bytes[kVarItemSize];
};

struct VarState {
    bool open = false;
    // Sorted by {context, variable}. A vector rather than a movable block: a program that ends
    // through an internal error never releases the store, and the vector goes with the process.
    // The interpreter keeps pointers into it (var_place): whatever adds, removes or reorders
    // items calls calc_places_moved().
    std::vector<VarItem> items;
    uint16_t records[13] = {}; // the record numbers of the small state, offsets 0 to 24
    uint16_t next_custom = 12289;
    uint32_t eval_context = 0;
    struct HeldText {
        uint16_t record;
        uint16_t tag;
        uint8_t* data;
    };
    std::vector<HeldText> locked_texts; // entry and tracking texts held by a lock
    // Learner's records holding the long texts of saved lists: the live lists keep their own
    // texts, so each save writes these anew and drops the ones no list refers to any more.
    std::vector<uint16_t> list_texts;
    // Long texts of stored values that their learner's records do not hold yet, by record
    // number: a variable given text after text keeps its one record and writes it at the next
    // save rather than at every assignment. A text stays where it is while others come and go.
    std::unordered_map<uint16_t, std::string> unsaved_texts;
};
extern VarState s_var;

inline uint16_t& var_record(VarStateOffset offset) { return s_var.records[offset / 2]; }

uint32_t var_piece_root();
// A system variable back by its own reset (sysvar_reset_stored), marked changed when it was
// reset: false when it is left as it was.
bool var_reset_system(VariableId id);
// Item n (1 up) into / from 22 bytes.
void var_item_get(uint32_t n, uint8_t* out);
void var_item_set(uint32_t n, const uint8_t* item);
// The items in key order again (after a restore).
void var_items_sort();
// The item's index (1 up), its value into out when given; 0 when missing.
uint32_t var_item_find(uint32_t context, VariableId id, ScriptValue* out);
// Inserts or overwrites the item: false when the store is closed.
[[nodiscard]] bool var_item_put(uint32_t context, VariableId id, const ScriptValue& value);
void var_item_delete(uint32_t context, VariableId id);
// Puts the text into a new learner's record and makes value (freed first) name it: 0, or an
// error with value freed and empty.
[[nodiscard]] int var_text_into_record(ScriptValue& value, const char* text, size_t length);
// Writes the texts their records do not hold yet: 0 or the first write error.
[[nodiscard]] int var_save_texts();
// The text of a learner's record for string values of storage 3 (null: none), and its release.
const char* var_learner_string_lock(uint16_t number);
void var_learner_string_unlock(uint16_t number);
