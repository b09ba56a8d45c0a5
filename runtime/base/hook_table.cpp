/*
 * Reads hook entries as raw bytes and reports each row marked installed whose entry no module
 * filled.
 */
#include "runtime/base/hook_table.h"

#include <cstring>

bool hook_entry_filled(const void* table, size_t offset)
{
    void (*entry)() = nullptr;
    std::memcpy(&entry, static_cast<const char*>(table) + offset, sizeof entry);
    return entry != nullptr;
}

int hook_table_report_empty(const char* table_name, const void* table, const HookEntry* rows,
    size_t count, HookReport report, void* user)
{
    int reported = 0;
    for (size_t i = 0; i < count; i++) {
        // Rows marked later or tests are skipped, since those entries are meant to stay empty.
        if (rows[i].fill != HookFill::installed || hook_entry_filled(table, rows[i].offset))
            continue;
        report(table_name, rows[i].name, user);
        reported++;
    }
    return reported;
}
