/*
 * Turns the STORVEL_TRACE list into g_trace_mask and sends the lines of enabled channels to the
 * platform event log.
 */
#include "runtime/base/trace.h"

#include "platform/kernel/log.h"

#include <cstdlib>

// The list is split at commas, and an empty or unknown piece adds nothing, so "net,,x,sound" gives
// 0x20 | 0x40 = 0x60.
unsigned trace_parse(std::string_view list)
{
    unsigned mask = 0;
    for (;;) {
        size_t end = list.find(',');
        std::string_view name = list.substr(0, end);
        for (const TraceRow& row : kTraceRows)
            if (name == row.name)
                mask |= row.bit;
        if (end == std::string_view::npos)
            return mask;
        list.remove_prefix(end + 1);
    }
}

int trace_read_mask()
{
    const char* text = std::getenv("STORVEL_TRACE");
    g_trace_mask = int(trace_parse(text ? text : ""));
    return g_trace_mask;
}

void trace_line(TraceChannel channel, std::string_view line)
{
    if (trace_on(channel))
        plat::log_event(line);
}

void trace_set(int mask) { g_trace_mask = mask; }
