// Variable ids and their classes, and the stored form of the variable store's small state and
// value items: what the store's own sources, the variable names and the records' readers share
// without calling the store.
#pragma once
#include "platform/kernel/record_fields.h"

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

// A value item as stored: its context, its variable and the value's bytes. The store keeps
// items sorted by context and variable, compared in place.
struct VarItemRecord {
    uint32_t context = 0;
    VariableId id = 0;
    uint8_t value[16] = {};
};

inline constexpr auto var_item_fields = [](auto& s, auto& v) {
    s.u32le(v.context);
    s.u16le(v.id);
    s.bytes(v.value);
};
static_assert(plat::fields_size<VarItemRecord>(var_item_fields) == kVarItemSize);
constexpr size_t kVarItemAtContext = plat::field_offset(var_item_fields, &VarItemRecord::context);
constexpr size_t kVarItemAtId = plat::field_offset(var_item_fields, &VarItemRecord::id);
constexpr size_t kVarItemAtValue = plat::field_offset(var_item_fields, &VarItemRecord::value);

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
