// Plug-in events: 100,000 events of two arguments posted through the piece service's PostEvent
// and each taken by an Event response whose calculation is empty (the kernel ticks until the
// interaction waits again), against a bare std::deque push, pop and call of an empty function
// per event. Goal: at most three times the bare queue. The piece and its records are written
// into /tmp at start-up and removed at the end. Prints "ratio: X" last.
#include "bench/bench_piece.h"
#include "bench/bench_plugins.h"
#include "bench/bench_ratio.h"
#include "runtime/base/symdict.h"
#include "runtime/base/trace.h"
#include "runtime/engine/engine_sysvar.h"
#include "runtime/engine/idle.h"
#include "runtime/engine/kernel.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/events.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

constexpr int kEvents = 100000;
constexpr int kRepetitions = 5;

const char* const kPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Wait" {
        interaction erase 2
        icon calc "Tick" response event {
            event-map name "Plexa Ticker" "tick"
        }
    }
}
)";

std::string s_folder;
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
        && xevt_queue_count() == 0;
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
        result = bench_print_ratio(times, "BM_PluginEvents", "BM_BareQueue");
    } else {
        std::fprintf(stderr, "the piece could not be made, opened or brought to its response\n");
    }
    if (s_piece)
        s_piece->vtbl->Release(s_piece);
    xevt_uninstall();
    bench_stop_engine(s_folder);
    return result;
}
