// The runtime's one trace, off by default: STORVEL_TRACE names the channels (comma-separated)
// whose lines go to the event log (PLAT_LOG). Every channel is one row of kTraceRows, whichever
// library writes it; the channel list in docs/conventions.md is checked against the rows. The lines
// themselves are listed there too; tests and tools compare them.
#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>

enum TraceChannel : unsigned {
    kTraceKernel = 1u << 0,
    kTraceIdle = 1u << 1,
    kTraceRecords = 1u << 2,
    kTraceGoto = 1u << 3,
    kTraceJudge = 1u << 4,
    kTraceNet = 1u << 5,
    kTraceSound = 1u << 6,
    kTraceTransition = 1u << 7,
    kTraceNav = 1u << 8,
    kTraceText = 1u << 9,
    kTraceInput = 1u << 10,
    kTraceDraw = 1u << 11,
    kTraceSearch = 1u << 12,
    kTraceLink = 1u << 13,
    kTraceJump = 1u << 14,
    kTraceMotion = 1u << 15,
    kTraceButtons = 1u << 16,
    kTracePlugins = 1u << 17,
    kTraceMovie = 1u << 18,
    kTraceVideo = 1u << 19,
    kTraceOle = 1u << 20,
    kTraceEvents = 1u << 21,
    kTraceMedia = 1u << 22,
};

struct TraceRow {
    TraceChannel bit;
    const char* name; // as STORVEL_TRACE spells it
    const char* what; // what its lines show (docs/conventions.md says the same)
};

// One row per channel, in bit order; the library that writes the lines is named at the end.
inline constexpr TraceRow kTraceRows[] = {
    { kTraceKernel, "kernel",
        "icons entered, waited at and done; attached calculations" }, // engine
    { kTraceIdle, "idle", "each engine pass and its answer" }, // engine
    { kTraceRecords, "records",
        "the learner's records started, resumed, saved or refused" }, // engine
    { kTraceGoto, "goto",
        "jumps planned, queued kernel actions, messages, calls and returns" }, // engine
    { kTraceJudge, "judge",
        "events judged, responses taken, entry fields, time-outs, paths" }, // engine, icons
    { kTraceNet, "net", "downloads ended or refused" }, // files
    { kTraceSound, "sound", "Sound icons without a stream" }, // engine
    { kTraceTransition, "transition", "transitions revealing the damage, or escaped" }, // display
    { kTraceNav, "nav", "navigation asked for and pages entered" }, // engine
    { kTraceText, "text", "text objects shown, embedded values, clicked words, hot text" }, // ui
    { kTraceInput, "input", "keys taken, waiting or dropped; the cursor shown" }, // engine, icons
    { kTraceDraw, "draw",
        "shapes joining an icon's function picture; cached pictures" }, // icons, display
    { kTraceSearch, "search", "page searches: runs, index answers, hits, ends" }, // engine
    { kTraceLink, "link", "the authoring-window link's notifications, calls and answers" }, // ui
    { kTraceJump, "jump", "the jump stack's count after a push or pop" }, // engine
    { kTraceMotion, "motion", "Motion icons' runs, drags and drops" }, // icons
    { kTraceButtons, "buttons", "push-button objects" }, // icons
    { kTracePlugins, "plugins", "the plug-in kernel: cache, scan, libraries, classes" }, // pkernel
    { kTraceMovie, "movie", "Movie icons' objects, playback, frames and ends" }, // icons
    { kTraceVideo, "video",
        "video driver commands and their answers; Video icons played" }, // plugins
    { kTraceOle, "ole", "OLE members shown or refused, saved and restored" }, // icons, plugins
    { kTraceEvents, "events",
        "plug-in events queued, dropped, refused, taken by a response or lost" }, // plugins
    { kTraceMedia, "media", "media elements attached, kept as placeholders or attached again" },
    // plugins
};

constexpr bool trace_rows_in_bit_order()
{
    for (size_t i = 0; i < std::size(kTraceRows); ++i)
        if (kTraceRows[i].bit != 1u << i)
            return false;
    return true;
}
static_assert(trace_rows_in_bit_order(), "a trace channel is one row, its bit the next one");

// The channels a comma-separated list names; unknown names are skipped.
unsigned trace_parse(std::string_view list);

// The channels on, -1 until STORVEL_TRACE is read; trace_on is asked at every kernel step, so
// it is inline.
inline int g_trace_mask = -1;
int trace_read_mask();
// True when the channel is on (the variable is read once, at the first question).
inline bool trace_on(TraceChannel channel)
{
    int mask = g_trace_mask >= 0 ? g_trace_mask : trace_read_mask();
    return (unsigned(mask) & channel) != 0;
}
// Writes the line when the channel is on.
void trace_line(TraceChannel channel, std::string_view line);
// Sets the channels directly; -1 reads the variable again at the next question (tests).
void trace_set(int mask);
