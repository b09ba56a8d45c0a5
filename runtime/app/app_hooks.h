// The start-up check of the runtime's hook tables: each entry that no module filled and whose
// row is marked installed (not later or tests), named by table and entry; and each module-bus
// listener the program expects, named ModuleBus.EVENT.MODULE.
#pragma once
#include "runtime/base/hook_table.h"

// Calls report for each such entry; the number reported.
int app_hooks_report_empty(HookReport report, void* user);
// Whether the check reads the table of that name.
bool app_hooks_knows(const char* table);
// Debug builds, after start-up: one line "svrun32: hook TABLE.ENTRY is empty" on standard
// error for each. Release builds: nothing.
void app_hooks_check();
