/*
 * The STORVEL_TRACE environment variable becomes a bit mask of trace channels, and lines on an
 * enabled channel are written to the platform event log. The mask is read lazily: while
 * g_exec_trace_mask is negative, exec_trace_on in the header calls exec_trace_read_mask, which
 * parses the variable and stores the result. Later checks then skip the environment.
 * exec_trace_set replaces the stored mask, and -1 forces a fresh read.
 */
#include "runtime/engine/exec_trace.h"

#include "platform/kernel/log.h"

#include <cstdlib>
#include <string>

// A null text counts as an empty list and gives mask 0. Names must match exactly, with case and
// blanks counting, and unknown or empty names add nothing; for example "kernel,goto" gives 1 | 8 =
// 9.
static int parse_channels(const char* text)
{
    int mask = 0;
    std::string list = text ? text : "";
    size_t start = 0;
    // A trailing comma gives one last empty name: for "kernel," the second pass starts at the end
    // of the string, finds no comma, ignores the empty name and leaves through the break below.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        std::string name
            = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (name == "kernel")
            mask |= kTraceKernel;
        else if (name == "idle")
            mask |= kTraceIdle;
        else if (name == "records")
            mask |= kTraceRecords;
        else if (name == "goto")
            mask |= kTraceGoto;
        else if (name == "judge")
            mask |= kTraceJudge;
        else if (name == "net")
            mask |= kTraceNet;
        else if (name == "sound")
            mask |= kTraceSound;
        else if (name == "transition")
            mask |= kTraceTransition;
        else if (name == "nav")
            mask |= kTraceNav;
        else if (name == "text")
            mask |= kTraceText;
        else if (name == "input")
            mask |= kTraceInput;
        else if (name == "draw")
            mask |= kTraceDraw;
        else if (name == "search")
            mask |= kTraceSearch;
        else if (name == "link")
            mask |= kTraceLink;
        else if (name == "jump")
            mask |= kTraceJump;
        else if (name == "motion")
            mask |= kTraceMotion;
        // The last name has no comma after it, so find returned npos and the walk ends here.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return mask;
}

int exec_trace_read_mask()
{
    // An unset variable gives 0, so tracing stays off and, because the mask is no longer -1, the
    // environment is not read again.
    g_exec_trace_mask = parse_channels(std::getenv("STORVEL_TRACE"));
    return g_exec_trace_mask;
}

void exec_trace(TraceChannel channel, std::string_view line)
{
    if (exec_trace_on(channel))
        plat::log_event(line);
}

void exec_trace_set(int mask) { g_exec_trace_mask = mask; }
