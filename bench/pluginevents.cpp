// Plug-in events: 100,000 events of two arguments posted through the piece service's PostEvent
// and each taken by an Event response whose calculation is empty (the kernel ticks until the
// interaction waits again), against the event's own data work written in the calculation
// language and run in the response's context: per event the record built with the list
// functions (7 pairs, one string), appended to a queue list, taken off, one hash look-up for
// the match (the event's name made a symbol) and the record stored. Goal: at most three times
// that. A line "against a bare queue: X" compares with a bare std::deque push, pop and call of
// an empty function per event, the earlier reference. The piece and its records are written
// into a folder of the run's own at start-up and removed at the end. Prints "ratio: X" last.
#include "bench/bench_piece.h"
#include "bench/bench_plugins.h"
#include "bench/bench_ratio.h"
#include "runtime/base/symdict.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/compile.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/piece/events.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

constexpr int kEvents = 100000;
constexpr int kRepetitions = 5;

const char* const kPiece = R"(kind PCRS
var q 0
var r 0
var e 0
var m 0
var last 0
var i 0
icon map "Top" {
    icon interaction "Wait" {
        interaction erase 2
        icon calc "Tick" response event {
            event-map name "Plexa Ticker" "tick"
        }
    }
}
)";

// The reference's program; EVENTS is replaced by the count.
constexpr const char* kEventDataWork = "q := []\r\n"
                                       "repeat with i := 1 to EVENTS\r\n"
                                       "r := [:]\r\n"
                                       "AddProperty(r, #event, \"tick\")\r\n"
                                       "AddProperty(r, #sender, 1)\r\n"
                                       "AddProperty(r, #icon, 2)\r\n"
                                       "AddProperty(r, #time, i)\r\n"
                                       "AddProperty(r, #count, 2)\r\n"
                                       "AddProperty(r, #tick, i)\r\n"
                                       "AddProperty(r, #label, 7)\r\n"
                                       "AddLinear(q, r)\r\n"
                                       "e := ValueAtIndex(q, 1)\r\n"
                                       "DeleteAtIndex(q, 1)\r\n"
                                       "m := Symbol(ValueAtIndex(e, 1))\r\n"
                                       "last := e\r\n"
                                       "end repeat";

std::string s_folder;
std::vector<uint8_t> s_data_work;
IQovPiece* s_piece = nullptr;
uint32_t s_tick = 0;
IconId s_response = 0;

// The sender of every event: a class sender named "Ticker" whose table names both arguments.
struct Ticker {
    const IQovEventSenderVtbl* vtbl;

    static QovResult QOV_CALL query(IQovEventSender*, const QovGuid*, void** out)
    {
        *out = nullptr;
        return QOV_E_NO_INTERFACE;
    }
    static uint32_t QOV_CALL count(IQovEventSender*) { return 1; }
    static QovResult QOV_CALL copy(char* buffer, int32_t size, const char* text)
    {
        if (int32_t(std::strlen(text)) >= size)
            return QOV_E_INVALID_ARGUMENT;
        std::strcpy(buffer, text);
        return QOV_OK;
    }
    static QovResult QOV_CALL table(IQovEventSender*, char* buffer, int32_t size)
    {
        return copy(buffer, size, "tick count, label\n");
    }
    static QovResult QOV_CALL name(IQovEventSender*, char* buffer, int32_t size)
    {
        return copy(buffer, size, "Ticker");
    }
    static QovResult QOV_CALL reply(IQovEventSender*, uint32_t, const QovValue*, int32_t)
    {
        return QOV_OK;
    }
};

const IQovEventSenderVtbl kTickerVtbl = { Ticker::query, Ticker::count, Ticker::count,
    Ticker::table, Ticker::table, Ticker::name, Ticker::reply };
Ticker s_ticker { &kTickerVtbl };

IQovEventSender* ticker() { return reinterpret_cast<IQovEventSender*>(&s_ticker); }

// One event posted, taken by the response and the kernel back at the interaction: false when the
// event was not taken.
bool post_and_take(int32_t n)
{
    QovValue args[2] = { { 1, n }, { 1, 7 } };
    if (s_piece->vtbl->PostEvent(s_piece, s_tick, ticker(), 2, args) != QOV_OK)
        return false;
    if (IconId(xevt_dispatch()) != s_response)
        return false;
    while (exec_tick() == 0) { }
    return true;
}

void BM_PluginEvents(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kEvents; i++)
            if (!post_and_take(i)) {
                state.SkipWithError("an event was not taken");
                return;
            }
}
BENCHMARK(BM_PluginEvents)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

struct BareEvent {
    uint32_t event;
    QovValue args[2];
};

__attribute__((noinline)) void empty_response(const BareEvent& event)
{
    benchmark::DoNotOptimize(&event);
}

void BM_BareQueue(benchmark::State& state)
{
    std::deque<BareEvent> queue;
    void (*respond)(const BareEvent&) = empty_response;
    benchmark::DoNotOptimize(respond);
    for (auto _ : state)
        for (int i = 0; i < kEvents; i++) {
            queue.push_back(BareEvent { s_tick, { { 1, i }, { 1, 7 } } });
            BareEvent event = queue.front();
            queue.pop_front();
            respond(event);
        }
}
BENCHMARK(BM_BareQueue)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

// The block's run in the response's context: its result code.
int run_in_response(const std::vector<uint8_t>& block, ScriptValue& out)
{
    val_init(out);
    return eval_code(s_response, block.data(), block.size(), out, 1);
}

void BM_EventDataWork(benchmark::State& state)
{
    for (auto _ : state) {
        ScriptValue out;
        int code = run_in_response(s_data_work, out);
        val_free(out);
        if (code != 0) {
            state.SkipWithError("the events' data work did not run");
            return;
        }
    }
}
BENCHMARK(BM_EventDataWork)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

// The reference compiled and run once: the queue left empty, the last record stored whole with
// the last event's number.
bool prepare_data_work()
{
    std::string text = kEventDataWork;
    text.replace(text.find("EVENTS"), 6, std::to_string(kEvents));
    std::vector<uint8_t> check;
    int offset = 0, length = 0;
    if (code_compile(
            s_response, text.c_str(), s_data_work, kCompileStatements, '.', ',', &offset, &length)
        || code_compile(s_response, "ListCount(q) * 10 + ListCount(last) + ValueAtIndex(last, 4)",
            check, kCompileExpression, '.', ',', &offset, &length))
        return false;
    ScriptValue out;
    bool ran = run_in_response(s_data_work, out) == 0;
    val_free(out);
    ran = ran && run_in_response(check, out) == 0 && val_integer(out) == 7 + kEvents;
    val_free(out);
    return ran;
}

// The piece open and waiting in its interaction with the response active.
bool open_piece()
{
    if (!bench_open_piece(s_folder, "events"))
        return false;
    s_response = node_find_by_title(node_icon_slot(piece_top_icon()), "Tick", 0, nullptr);
    for (int i = 0; i < 100 && exec_tick() == 0; i++) { }
    void* made = nullptr;
    if (qov_create_instance(bench_plugin_session(), &QOV_CLSID_PIECE, &QOV_IID_PIECE, &made)
        != QOV_OK)
        return false;
    s_piece = static_cast<IQovPiece*>(made);
    s_tick = symdict_intern("tick", 0);
    return s_response && xevt_active_set().size() == 1 && post_and_take(0)
        && xevt_queue_count() == 0 && prepare_data_work();
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    bool ready = bench_start_stage("StorvelEventsBench", 640, 480);
    if (ready) {
        engine_bind_system_variables();
        xevt_install();
        s_folder = bench_write_piece("storvel_events_bench", kPiece, "events.v5r");
        ready = !s_folder.empty() && open_piece();
    }
    int result = 1;
    if (ready) {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        double bare = 0;
        if (bench_ratio(times, "BM_PluginEvents", "BM_BareQueue", bare))
            bench_print("against a bare queue", bare);
        result = bench_print_ratio(times, "BM_PluginEvents", "BM_EventDataWork");
    } else {
        std::fprintf(stderr, "the piece could not be made, opened or brought to its response\n");
    }
    if (s_piece)
        s_piece->vtbl->Release(s_piece);
    xevt_uninstall();
    bench_stop_engine(s_folder);
    return result;
}
