// The engine's trace, off by default: STORVEL_TRACE names the channels (comma-separated:
// kernel, idle, records, goto, judge, net, sound, transition, nav, text, input, draw, search, link,
// jump, buttons) whose lines go to the event log (PLAT_LOG). The lines are listed in the README;
// tests and tools compare them.
#pragma once
#include <string_view>

enum TraceChannel : unsigned {
    kTraceKernel = 1,
    kTraceIdle = 2,
    kTraceRecords = 4,
    kTraceGoto = 8,
    kTraceJudge = 16,
    kTraceNet = 32, // written by the downloads through their hook (runtime/files/net_wait.h)
    kTraceSound = 64,
    kTraceTransition = 128,
    kTraceNav = 256,
    kTraceText = 512, // written by the text objects (runtime/ui/text_obj.h)
    kTraceInput = 1024,
    kTraceDraw = 2048,
    kTraceSearch = 4096, // page search (runtime/engine/page_search.h)
    kTraceLink = 8192, // the authoring-window link (runtime/ui/wizard.h)
    kTraceJump = 16384, // jumps between pieces (runtime/engine/jump_stack.h)
    kTraceMotion = 32768, // Motion icons' runs, drags and drops (runtime/icons/motion_icon.h)
    kTraceButtons = 65536, // push-button objects (runtime/icons/resp_button.h)
};

// The channels on, -1 until the variable is read; exec_trace_on is asked at every kernel step,
// so it is inline.
inline int g_exec_trace_mask = -1;
int exec_trace_read_mask();
// 1 when the channel is on (the variable is read once, at the first question).
inline int exec_trace_on(TraceChannel channel)
{
    int mask = g_exec_trace_mask >= 0 ? g_exec_trace_mask : exec_trace_read_mask();
    return (mask & int(channel)) ? 1 : 0;
}
// Writes the line when the channel is on.
void exec_trace(TraceChannel channel, std::string_view line);
// Sets the channels directly; -1 reads the variable again at the next question (tests).
void exec_trace_set(int mask);
