// The page history: the Framework pages the learner entered, oldest first, at most 100, with a
// cursor on the current entry that Back walks down. It is kSlotPageHistory and travels with the
// learner's records: a 22-byte small state and the 400-byte list as a record of its own, taken
// at the first save with pages to store (record 0: none yet, an empty history).
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t kHistCapacity = 100;
constexpr size_t kHistStateSize = 22;
constexpr size_t kHistRecordSize = kHistCapacity * 4;

// The small state as saved: the list's handle (written 0, never read), its size, count,
// capacity, cursor and record number.
struct HistoryState {
    uint32_t size = 0;
    uint32_t count = 0;
    uint32_t capacity = 0;
    int32_t cursor = 0; // signed: Back from the first entry leaves -1
    uint16_t record = 0;
};

inline constexpr auto hist_state_fields = [](auto& s, auto& h) {
    s.pad(4);
    s.u32le(h.size);
    s.u32le(h.count);
    s.u32le(h.capacity);
    s.u32le(h.cursor);
    s.u16le(h.record);
};
static_assert(plat::fields_size<HistoryState>(hist_state_fields) == kHistStateSize);

// Appends the page (not when do_not_record is set, nor when it is the latest entry, which only
// moves the cursor there; a full list drops its oldest): true when an entry was added.
[[nodiscard]] bool hist_add(IconId page, bool do_not_record);
// The entry before the cursor, 0 when there is none; the cursor falls by one (not below -1).
IconId hist_back();
// The n-th most recent entry (1 the latest); 0 for n of 0 or above the count.
IconId hist_get_recent(int32_t n);
// Empties the history (PurgePageHistory).
void hist_clear();
uint32_t hist_count();
int32_t hist_cursor();

// The module of kSlotPageHistory: 0, 8 or 5001.
int hist_module_message(ModuleMessage* message);
// No history, no record (tests, the engine's release).
void hist_reset();
