// The page-history and found-page functions of the calculation language: PageHistoryID,
// PageHistoryTitle, PurgePageHistory, PageFoundID and PageFoundTitle.
#pragma once
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>

// Titles of history entries n to m (1 the latest; m clamped to the history), each followed by a
// carriage return; untitled entries are skipped; "" when m < n.
std::string page_history_titles(int32_t n, int32_t m);
// Titles of found pages n to m, each followed by a carriage return: it stops at the first
// missing entry and skips entries without a page or title.
std::string page_found_titles(int32_t n, int32_t m);
// Binds their handlers into the system-function table (start-up, after the table is built).
void page_bind_system_functions();
