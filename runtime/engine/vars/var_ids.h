// Variable ids and their classes, and the stored form of the variable store's small state and
// value items: what the store's own sources, the variable names and the records' readers share
// without calling the store.
#pragma once
#include <cstddef>
#include <cstdint>

using VariableId = uint16_t;

// Variable id classes.
enum VarClass : int {
    kVarClassNone = 0,
    kVarClassUser = 1, // 1..8192
    kVarClassSystem = 2, // 8193..12288
    kVarClassCustom = 3, // 12289..16383
};
constexpr VariableId kVarLastUser = 8192;
constexpr VariableId kVarLastSystem = 12288;
constexpr VariableId kVarLastCustom = 16383;
constexpr size_t kVarItemSize = 22;
constexpr size_t kVarStateSize = 32;

// Small-state offsets of kSlotVariables (record numbers unless said otherwise).
enum VarStateOffset : int {
    kVarStItems = 0,
    kVarStSymbols1 = 2,
    kVarStSymbols2 = 4,
    kVarStScripting = 6,
    kVarStEvents = 8,
    kVarStLists = 10,
    kVarStSpare = 12,
    kVarStCustomNames = 14,
    kVarStEntryTexts = 16,
    kVarStMatchedEvents = 18,
    kVarStPreroll = 20,
    kVarStArray = 22,
    kVarStTracking = 24,
    kVarStNextCustom = 26, // u16
    kVarStItemCount = 28, // i32
};

// The id's VarClass (kVarClassNone outside 1..16383).
int var_id_class(uint32_t id);
