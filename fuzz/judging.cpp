// Arbitrary bytes as the judging part of the learner's records of a fixed piece (written once by
// the piece maker into a temporary folder mapped as drive T:): the judging store's record, the
// icon statistics (slot 8's field) and the score counters (slot 17's field), each after a u16
// length, put into records saved by a fresh run (an empty part keeps what the run saved). The piece
// is resumed from them; every kept event must read back without a text reference, and a refused
// store must start empty. Then a key, a typed text and a Continue follow-on are judged, and the
// records are saved.
#include "fuzz/records_fixture.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using namespace fuzzrecords;

// "Go on" continues into "Next" with the same key g; the answer "typed" takes typed text.
constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Ask" {
        icon calc "g--Go on" class 6 {
            attr 0x1000430 2
            attr 0x100020C 1
        }
        icon calc "g--Next" class 6 {
            attr 0x100020C 2
        }
        icon calc "typed" class 2 {
            attr 0x100020C 1
        }
    }
    icon calc "After"
}
)P";

constexpr uint32_t kNodes = 8;
constexpr uint16_t kFieldJudging = 6;
constexpr uint16_t kFieldStats = 8;
constexpr uint16_t kFieldScores = 17;

std::vector<uint8_t> s_base; // the records file a fresh run saved

IconId icon_at(uint32_t node) { return node_make_icon(piece_slot(), node); }

// The base records with the chunks put in: record 1's fields 8 and 17, the store's record.
void write_input(
    FileSpec* piece, FileSpec* records, SizedChunk store, SizedChunk stats, SizedChunk scores)
{
    write_host("p.rec", s_base.data(), s_base.size());
    std::remove((folder() + "/p.bak").c_str());
    if (piece_open(piece, records, 0) != 0)
        return;
    std::vector<uint8_t> first;
    if (urec_read(1, first) == 0 && taglist_check(first.data(), first.size()) == 0) {
        TagList list = mem_alloc_copy(first.data(), first.size());
        uint8_t state[6] = {};
        uint16_t record = 0;
        if (taglist_get(first.data(), first.size(), kFieldJudging, state, sizeof state)
            == sizeof state)
            record = plat::load_u16le(state + 4);
        if (record && store.size)
            (void)urec_write(record, store.data, store.size);
        bool put = list
            && (!stats.size || taglist_put(&list, kFieldStats, stats.data, uint32_t(stats.size)))
            && (!scores.size
                || taglist_put(&list, kFieldScores, scores.data, uint32_t(scores.size)));
        if (put) {
            const uint8_t* bytes = static_cast<const uint8_t*>(mem_address(list));
            if (urec_write(1, bytes, taglist_size(bytes, mem_size(list))) == 0)
                (void)urec_flush();
        }
        taglist_free(list);
    }
    piece_close(0);
}

void judge_everything()
{
    IconId ask = node_first_child(icon_at(1));
    ResponseEvent kept;
    for (uint32_t node = 1; node <= kNodes; node++)
        if (judge_get_kept_event(icon_at(node), &kept))
            check(kept.text == nullptr);
    (void)judge_scores();
    // A key: "Go on" continues into "Next", which exits.
    exec_set_current(ask, kStateWaiting);
    ResponseEvent key;
    key.kind = kRespKeypress;
    key.key = 'g';
    JudgeResult result;
    if (judge_match_event(key, &result))
        resp_take(result.matched, 1);
    run_steps(50);
    // Typed text at the wait again.
    exec_set_current(ask, kStateWaiting);
    (void)var_set_icon_text(node_icon_number(ask), "typed");
    (void)judge_enter_text();
    run_steps(50);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = start_runtime("fuzz_judging", kPiece, s_base);
    check(ready == 1);
    SizedChunk store = take_sized(data, size);
    SizedChunk stats = take_sized(data, size);
    SizedChunk scores = take_sized(data, size);
    bool store_fits = !store.size || judge_store_load(store.data, store.size) == 0;
    judge_reset();
    queue_answers();
    RecordSpecs specs;
    write_input(specs.piece, specs.records, store, stats, scores);
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        if (!store_fits)
            check(judge_store_count() == 0);
        judge_everything();
        (void)urec_save_all(1);
        engine_window_closing();
        piece_close(0);
    }
    check(piece_slot() == 0 && !exec_records_open());
    plat::script_reset();
    return 0;
}
