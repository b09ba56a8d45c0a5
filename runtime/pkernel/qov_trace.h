// The plug-in kernel's trace, off by default: the channel "plugins" of STORVEL_TRACE sends its
// lines to the event log (PLAT_LOG). The lines are listed in the README; tests and tools
// compare them.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <string>
#include <string_view>

// True when STORVEL_TRACE names "plugins" (read at the first question).
bool qov_trace_on();
// Turns the channel on or off; reading the variable again at the next question (tests) with
// qov_trace_reset.
void qov_trace_set(bool on);
void qov_trace_reset();
// Writes the line when the channel is on.
void qov_trace(std::string_view line);
// CODE as the lines spell it: 0x%08X.
std::string qov_trace_code(QovResult code);
// A GUID braced, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string qov_guid_text(const QovGuid& guid);
// A path's last component quoted for a line ("FILE without folder").
std::string qov_trace_file(std::string_view path);
