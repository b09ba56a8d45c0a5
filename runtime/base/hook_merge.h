// A module's own entries in a hook table that several modules fill (hook_table.h): the entries
// its own table sets are copied into the live table when it starts (on) and emptied when it is
// reset; the other modules' entries stay as they are.
#pragma once
#include "runtime/base/hook_table.h"

#include <cstring>

// The raw form, on a table of size bytes of function pointers.
inline void hook_entries_merge(void* live, const void* own, size_t size, bool on)
{
    void (*const none)() = nullptr;
    for (size_t at = 0; at + sizeof none <= size; at += sizeof none) {
        if (!hook_entry_filled(own, at))
            continue;
        std::memcpy(static_cast<char*>(live) + at,
            on ? static_cast<const char*>(own) + at : reinterpret_cast<const char*>(&none),
            sizeof none);
    }
}

template <typename Table>
void hook_entries_merge(const Table& (*get)(), void (*set)(const Table*), const Table& own, bool on)
{
    static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a table holds function pointers");
    Table table = get();
    hook_entries_merge(&table, &own, sizeof table, on);
    set(&table);
}
