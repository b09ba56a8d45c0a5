// A Decision's paths by position, with a running count of the untaken ones, so that choosing a
// path costs O(log n) rather than a walk of the child list. Built on first use; the icon state
// words tell it of every change to a path's untaken bit or taken count, and a new state block
// (a start, a resume, a release) drops every index.
#pragma once
#include "runtime/nodes/node_files.h"

#include <cstdint>

// The number of the Decision's paths, and the n-th (1-based; 0 past the end).
int decision_paths_count(IconId decision);
IconId decision_paths_nth(IconId decision, int n);
// The number of untaken paths, and the n-th untaken one in child order (0 when none).
int decision_paths_untaken(IconId decision);
IconId decision_paths_nth_untaken(IconId decision, int n);
// True when every path was taken at least once since the counts were cleared.
bool decision_paths_all_taken(IconId decision);

// From the icon state words: a path's untaken bit, or whether its taken count is zero, changed.
void decision_paths_untaken_changed(IconId path, bool untaken);
void decision_paths_taken_changed(IconId path, bool never_taken);
// The whole state block was replaced or the piece changed.
void decision_paths_forget();
