// The file and network functions: external text files, folders, file kinds, reading addresses,
// the platform test and the transfer counters. Each reports its outcome in IOStatus (0, or the
// error: 1118 an unreachable path or not a web or file address, 5006 a failed or cancelled
// download, 1005 a volume that does not answer, 8, or the file layer's code); none stops the
// calculation.
//
// A path without a folder is taken in the learner's records folder for DeleteFile and
// CreateFolder, through the hook below, which the engine fills (empty: the current folder).
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/calc/values/value.h"

#include <cstddef>
#include <string>

struct CalcFileHooks {
    // The records folder with its final separator; "" for none.
    const char* (*records_folder)();
};

inline constexpr HookEntry kCalcFileHooksRows[] = {
    HOOK_ENTRY(CalcFileHooks, records_folder, installed), // engine
};
static_assert(hook_rows_cover(sizeof(CalcFileHooks), std::size(kCalcFileHooksRows)));

void calc_set_file_hooks(const CalcFileHooks* hooks);
const CalcFileHooks& calc_file_hooks();

// Caps of what the reading functions keep.
constexpr int32_t kReadExtFileCap = 30000;
constexpr int32_t kReadUrlCap = 32000;
constexpr int kNativePathSize = 261;
constexpr int kReadExtPathSize = 2048;

// IOStatus := status in the context of the call in progress.
void fn_set_io_status(int status);

// The value's text as a native path (pfs_path_to_native) into out (size bytes with the NUL);
// null when the value is not a text or the native path does not fit.
const char* pfs_value_to_native_path(const ScriptValue& value, char* out, size_t size);

// Writes the file at a native path whole through a temporary file, so a failure leaves the old
// contents: 0 or the file layer's code.
uint32_t fn_file_save_whole(const std::string& path, const std::string& bytes);

// Line ends as the reading functions give them: CR LF and a lone LF become CR; a NUL ends the
// text.
std::string fn_file_read_line_ends(const char* bytes, size_t size);
// Line ends as the writing functions write them: each CR becomes CR LF.
std::string fn_file_write_line_ends(const std::string& text);
