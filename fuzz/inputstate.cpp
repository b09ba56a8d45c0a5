// Arbitrary bytes as the input state of a fixed piece's learner's records (written once by the
// piece maker into a temporary folder mapped as drive T:): the hot-key sets (slot 11 and its two
// records), the menu bar's content (slot 14 and its record) and the cursor areas (slot 18 and
// its two records), put into records a fresh run saved. The piece is resumed from them; a
// refused state leaves empty sets. Then keys go through the queue (a key list's key, an
// accelerator, any key from the bytes), the pointer moves into a hot spot, within it and out,
// and the records are saved.
#include "fuzz/records_fixture.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/ui/presentation/resp_menu.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace fuzzrecords;

// Node numbers: Ask 7, Red 8, Keys 9, Always 10.
constexpr const char* kPiece = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    window title-bar menu-bar
    icon interaction "Ask" {
        icon calc "Red" response menu {
            keys "R"
        }
        icon calc "a|b" response key
        icon calc "Always" response key {
            perpetual
        }
        icon calc "Spot" response hot-spot {
            area 10 10 60 60
            pointer 3
            in-area
        }
    }
}
)P";

constexpr uint16_t kFieldHotKeys = 11;
constexpr uint16_t kFieldMenus = 14;
constexpr uint16_t kFieldCursorAreas = 18;

std::vector<uint8_t> s_base;

void press(KeyCode code)
{
    exec_key_post(KeyEvent { kKeyEventDown, int32_t(code), 0, 0 });
    exec_key_post(KeyEvent { kKeyEventUp, int32_t(code), 0, 0 });
    for (int n = 0; n < 4 && exec_key_drain(); n++) { }
    run_steps(20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = (resp_menu_install(), resp_cursor_install(),
        start_runtime("fuzz_inputstate", kPiece, s_base));
    check(ready == 1);
    SizedChunk keys = take_sized(data, size);
    SizedChunk set_a = take_sized(data, size);
    SizedChunk set_b = take_sized(data, size);
    SizedChunk menus = take_sized(data, size);
    SizedChunk content = take_sized(data, size);
    SizedChunk areas = take_sized(data, size);
    SizedChunk area_list = take_sized(data, size);
    SizedChunk overrides = take_sized(data, size);
    queue_answers();
    RecordSpecs specs;
    write_over_base(specs, s_base,
        { { kFieldHotKeys, keys }, { kFieldMenus, menus }, { kFieldCursorAreas, areas } },
        { { chunk_u16(keys, 8), set_a }, { chunk_u16(keys, 10), set_b },
            { chunk_u16(menus, 0), content }, { chunk_u16(areas, 16), area_list },
            { chunk_u16(areas, 20), overrides } });
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        run_steps(20);
        press('a');
        press(kKeyCtrl | 'R');
        press(size >= 4 ? plat::load_u32le(data) : 'x');
        for (Point point : { Point { 30, 30 }, Point { 35, 35 }, Point { 200, 200 } })
            (void)resp_cursor_in_area(&point, true, true);
        (void)urec_save_all(1);
        engine_window_closing();
        piece_close(0);
    }
    check(piece_slot() == 0 && !exec_records_open());
    exec_key_flush();
    plat::script_reset();
    return 0;
}
