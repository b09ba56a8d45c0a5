// Files of the program folder that the tutor could not write. The learner must not believe a
// practice kept that was not: each file that failed is logged and told in a message box, once a
// run, and the files that failed together (the settings and the user file at the end) share one
// box.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Notes that the file (its name in the program folder) could not be written, with the Win32
// error: logged as "file not saved "NAME" error CODE" and kept for the next box. Nothing for a
// file told before in this run.
void save_report_failed(std::string_view name, uint32_t error);
// One message box (owned by the active window) for the files noted since the last: each file's
// path and the error's text. Nothing when none waits.
void save_report_show();
// The error's text as the box gives it, in the tutor's code page.
std::string save_report_error_text(uint32_t error);
void save_report_reset(); // tests: every file may be told again
