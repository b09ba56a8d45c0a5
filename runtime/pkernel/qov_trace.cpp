/*
 * Spells trace values as text: result codes as 0x followed by eight hex digits, GUIDs braced in
 * upper case, and file paths cut to their last component and quoted.
 */
#include "runtime/pkernel/qov_trace.h"

#include "platform/kernel/log.h"
#include "platform/kernel/path.h"

#include <cstdio>
#include <cstdlib>

std::string qov_trace_code(QovResult code)
{
    // 0x, eight digits and the NUL take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(code));
    return text;
}

std::string qov_guid_text(const QovGuid& g)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
        unsigned(g.data1), unsigned(g.data2), unsigned(g.data3), g.data4[0], g.data4[1], g.data4[2],
        g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
    return text;
}

std::string qov_trace_file(std::string_view path)
{
    return plat::log_quote(path.substr(plat::path_name_offset(path)));
}
