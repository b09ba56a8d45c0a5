// Arbitrary bytes as the response state of a fixed piece (written once by the piece maker into a
// temporary folder mapped as drive T:): the perpetual list's small state and record (slot 5) and
// the inactivity time-out's state (slot 19) put into records a fresh run saved, then, once the
// piece is resumed from them, the responses' stored areas, the object lists 30 and 39 and the
// Decision's options. A perpetual pass judges a click, a drop and a key, every area is computed
// and must lie within -1000..2000, the time-out fires, and the Decision is entered.
#include "fuzz/records_fixture.h"
#include "platform/kernel/byte_io.h"
#include "platform/window/message_loop.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_decision.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/timeout.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace fuzzrecords;

// Node numbers: Ask 7, Spot 8, Drop 9, Object 10, Expr 11, Cond 12, Time 13, Pick 14, A 15, B 16.
constexpr const char* kPiece = R"P(kind PCRS
var n 0
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Ask" {
        icon calc "Spot" response hot-spot {
            perpetual
            area 10 10 50 30
        }
        icon calc "Drop" response target {
            area 100 100 140 140
            prop 39 u16 8 0
        }
        icon calc "Object" response hot-object {
            prop 30 u16 8 4
        }
        icon calc "Expr" response hot-spot {
            area-expr left "n * 1000"
            area-expr width "0 - n * 40000"
        }
        icon calc "Cond" response condition {
            perpetual
            condition "n > 3"
        }
        icon calc "Time" response time {
            time-limit "0.5"
        }
    }
    icon decision "Pick" {
        decision branch calculated path "n" time "1"
        icon calc "A" {
            calc "n := n + 1"
        }
        icon calc "B"
    }
}
)P";

constexpr uint16_t kFieldPerpetual = 5;
constexpr uint16_t kFieldTimeOut = 19;
constexpr uint32_t kAsk = 7, kFirstResponse = 8, kLastResponse = 13, kPick = 14;

std::vector<uint8_t> s_base; // the records file a fresh run saved

IconId icon_at(uint32_t node) { return node_make_icon(piece_slot(), node); }

// The piece's own bytes changed in memory: areas, object lists, the Decision's options.
void change_piece(SizedChunk areas, SizedChunk objects, SizedChunk targets, SizedChunk options)
{
    for (uint32_t node = kFirstResponse; node <= kLastResponse && areas.size >= 8; node++) {
        (void)node_write_attr(icon_at(node), kAttrResponseRect, areas.data);
        areas.data += 8;
        areas.size -= 8;
    }
    if (objects.size)
        (void)node_put_prop(icon_at(10), 30, objects.data, uint32_t(objects.size));
    if (targets.size)
        (void)node_put_prop(icon_at(9), 39, targets.data, uint32_t(targets.size));
    IconId pick = icon_at(kPick);
    if (options.size >= 3) {
        node_set_attr(pick, kAttrDecisionBranch, options.data[0]);
        node_set_attr(pick, kAttrDecisionRepeat, options.data[1]);
        node_set_attr(pick, kAttrDecisionResetPaths, options.data[2] & 1);
    }
}

void check_area(IconId response)
{
    Rect area;
    (void)resp_get_rect(response, area);
    check(area.left >= -1000 && area.top >= -1000 && area.right <= 2000 && area.bottom <= 2000);
    check(area.right >= area.left && area.bottom >= area.top);
}

void run_responses(const SizedChunk& rest)
{
    // Every restored entry names a response of the piece or is passed over.
    for (int n = 1; n <= resp_perpetual_count(); n++)
        (void)resp_perpetual_node(n);
    IconId ask = icon_at(kAsk);
    exec_set_current(ask, kStateWaiting);
    resp_broadcast_message(ask, kRmActivate);
    for (uint32_t node = kFirstResponse; node <= kLastResponse; node++)
        check_area(icon_at(node));
    JudgeResult result;
    ResponseEvent click { kRespHotSpot };
    click.x = rest.size > 0 ? rest.data[0] : 20;
    click.y = rest.size > 1 ? rest.data[1] : 20;
    (void)judge_match_event(click, &result);
    ResponseEvent drop { kRespTargetArea };
    drop.drop_x = 120;
    drop.drop_y = 120;
    drop.object = icon_at(8);
    (void)judge_match_event(drop, &result);
    ResponseEvent object { kRespHotObject };
    object.object = icon_at(8);
    object.object_kind = 4;
    (void)judge_match_event(object, &result);
    (void)judge_match_event(ResponseEvent { kRespKeypress }, &result);
    for (uint32_t node = kFirstResponse; node <= kLastResponse; node++)
        (void)resp_area_from_expressions(icon_at(node), nullptr);
    // The time-out runs only beside a presentation window: one is pretended while it fires
    // into the restored target (checked first), or into the Decision when none was restored.
    struct Pretended final : PresentationHooks {
        PresentationHooks* live = nullptr;
        plat::WindowHandle presentation_window() override { return plat::WindowHandle(1); }
        int peek_message() override { return live->peek_message(); }
        void destroy_presentation() override { live->destroy_presentation(); }
        void dobj_send_idle() override { live->dobj_send_idle(); }
    };
    static Pretended pretended;
    PresentationHooks* kept = &provider<PresentationHooks>();
    pretended.live = kept;
    provider_install<PresentationHooks>(&pretended);
    bool ours = !exec_timeout_target();
    if (ours) {
        exec_timeout_set_target(icon_at(kPick));
        exec_timeout_set_limit(0.5);
    }
    (void)exec_timeout_remaining();
    exec_timeout_start();
    (void)exec_timeout_task();
    (void)exec_timeout_task();
    task_remove(kTaskTimeLimit, 1, 1); // run here, not by the scheduler: its entry goes too
    check(!ours || exec_timeout_target() == 0); // it fired, once
    provider_install<PresentationHooks>(kept);
    run_steps(20);
    resp_release_in_context(icon_at(1));
    kernel_goto(icon_at(kPick), 0);
    run_steps(100);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = start_runtime("fuzz_responses", kPiece, s_base);
    check(ready == 1);
    SizedChunk perpetual = take_sized(data, size);
    SizedChunk list = take_sized(data, size);
    SizedChunk timeout = take_sized(data, size);
    SizedChunk areas = take_sized(data, size);
    SizedChunk objects = take_sized(data, size);
    SizedChunk targets = take_sized(data, size);
    SizedChunk options = take_sized(data, size);
    SizedChunk rest { data, size };
    queue_answers();
    RecordSpecs specs;
    write_over_base(specs, s_base, { { kFieldPerpetual, perpetual }, { kFieldTimeOut, timeout } },
        { { chunk_u16(perpetual, 4), list } });
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        change_piece(areas, objects, targets, options);
        run_responses(rest);
        (void)urec_save_all(1);
        engine_window_closing();
        piece_close(0);
    }
    check(piece_slot() == 0 && !exec_records_open());
    plat::script_reset();
    return 0;
}
