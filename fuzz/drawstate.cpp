// Arbitrary bytes as slot 23's 50-byte state of a fixed piece (the learner's records' drawing
// state), restored; then Line, Box and Circle with the pens -1, 0 and 7 at points taken from the
// input, drawn by a Calc icon into its function picture on a headless stage; then the records
// are saved. Input: 50 bytes of the state, then points as little-endian i16 pairs. Nothing may
// crash.
#include "fuzz/records_fixture.h"
#include "platform/backend/headless.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/records/urec.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/icons/icons.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace fuzzrecords;

constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon calc "Draw"
}
)P";
constexpr size_t kSlotSize = 50;
constexpr int kLine = 53, kBox = 66, kCircle = 67;

const uint8_t* s_data = nullptr;
size_t s_size = 0;

int16_t point_at(size_t& at)
{
    int16_t v = int16_t(at + 1 < s_size ? s_data[at] | s_data[at + 1] << 8 : 0);
    at += 2;
    return v;
}

void run_drawing()
{
    std::vector<uint8_t> state(kSlotSize, 0);
    std::memcpy(state.data(), s_data, std::min(s_size, kSlotSize));
    ModuleMessage restore;
    restore.message = kModRestore;
    restore.size = int16_t(kSlotSize);
    restore.state = state.data();
    (void)misc_module(&restore);
    int unique = 0;
    IconId draw = node_find_by_title(piece_slot(), "Draw", 0, &unique);
    size_t at = kSlotSize;
    for (int function : { kLine, kBox, kCircle })
        for (int32_t pen : { -1, 0, 7 }) {
            ScriptValue args[5];
            val_set_integer(pen, args[0]);
            for (int i = 1; i < 5; ++i)
                val_set_integer(point_at(at), args[i]);
            ScriptValue result;
            val_init(result);
            (void)sysfn_invoke(draw, kSysFnFirstId + function, 5, args, result);
            val_free(result);
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = [] {
        make_folder("fuzz_drawstate");
        std::atexit(file_term);
        std::atexit(node_files_free);
        std::atexit(sysfn_reset);
        std::atexit(sysvar_reset_table);
        plat::HeadlessOptions options;
        options.screen = plat::Size { 640, 480 };
        std::string error;
        sysvar_build_table();
        fspec_manager_create();
        sched_init();
        // Tasks still in the table at the end give their blocks back before the memory table goes.
        std::atexit(sched_term);
        bool ok = plat::headless_start_with(options, {}, error) && symdict_create() == 0
            && list_tables_init() && sysfn_build_table() && file_init() && node_files_init()
            && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        ok = ok && write_piece(kPiece);
        if (ok) {
            screen_init();
            icons_install();
        }
        // Last in, first out: the stage's list goes before the memory it lives in.
        std::atexit(dlist_reset);
        return ok ? 1 : 0;
    }();
    check(ready == 1);
    s_data = data;
    s_size = size;
    run_records(nullptr, 0, run_drawing);
    // The stage outlives the piece here (no presentation window closes): each input starts bare.
    dobj_erase_all();
    screen_refresh();
    s_data = nullptr;
    s_size = 0;
    return 0;
}
