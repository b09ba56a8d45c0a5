// How the plug-in kernel's trace lines (the channel kTracePlugins of runtime/base/trace.h) spell
// codes, class ids and library files.
#pragma once
#include "runtime/base/trace.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <string>
#include <string_view>

// CODE as the lines spell it: 0x%08X.
std::string qov_trace_code(QovResult code);
// A GUID braced, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string qov_guid_text(const QovGuid& guid);
// A path's last component quoted for a line ("FILE without folder").
std::string qov_trace_file(std::string_view path);
