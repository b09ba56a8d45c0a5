// The Find Library dialog: the open dialog on template 1001, whose item 200 names the library.
#pragma once
#include "runtime/files/fspec.h"

// True when the learner chose a file for the library (*out: a new fspec the caller frees);
// false for Cancel.
[[nodiscard]] bool lib_locate(const char* library_name, FileSpec** out);
