// The companion help program: varnek.exe in the program folder, which the tutor needs to start
// and which the intro's pane and the menu's banner bring up.
#pragma once
#include <cstdint>

inline constexpr char kCompanionName[] = "varnek.exe";
constexpr int64_t kCompanionMinSize = 1000; // a smaller file is no program

// Brings the help program's window to the front, else starts varnek.exe from the program folder.
void companion_help_show();
