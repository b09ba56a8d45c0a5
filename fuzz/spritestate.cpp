// Any bytes as what Sprite icons keep: eight parts, each after a u16 length (the last takes the
// rest): properties 74, 75, 76, 79 and 80 of the Sprite icon "Any", a sprite object's saved
// piece, and the asset state's index and data records. A piece with "Any" and the Sprite icon
// "Box" (type "Box", the fixture asset class registered in-process) is written for every input
// and opened; both are shown, hit, pressed, drawn, stepped and saved; the objects are restored
// from the piece, the assets from the records, the state saved again; then everything is
// erased, the cache cleared, the piece closed and the stage list freed. No sprite, asset or
// object may be left.
#include "fuzz/records_fixture.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/path.h"
#include "runtime/base/mem.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/records/urec.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_sprite.h"
#include "runtime/icons/icons.h"
#include "runtime/nodes/node_title.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_library.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_registry.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/assets/asset.h"
#include "runtime/plugins/assets/asset_cache.h"
#include "runtime/plugins/host/builtin.h"
#include "tests/pluginhost/inprocess_assets.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace fuzzrecords;
using inprocess_assets::g_sprites;

std::string hex(SizedChunk chunk)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < chunk.size; i++) {
        out += kDigits[chunk.data[i] >> 4];
        out += kDigits[chunk.data[i] & 15];
    }
    return out;
}

std::string description(const SizedChunk (&props)[5])
{
    static const int kTags[5] = { 74, 75, 76, 79, 80 };
    std::string out = "kind PCRS\nicon map \"Top\" {\n    icon sprite \"Any\" {\n";
    for (int i = 0; i < 5; i++)
        if (props[i].size)
            out += "        prop " + std::to_string(kTags[i]) + " hex \"" + hex(props[i]) + "\"\n";
    if (props[2].size && props[2].data[0] & 1)
        out += "        attr 0x2070780 1\n";
    out += "        point 20 30\n    }\n    icon sprite \"Box\" {\n        asset \"Box\"\n"
           "        point 100 60\n    }\n}\n";
    return out;
}

SizedChunk g_piece; // what restores hand back as piece 1

int32_t keep_nothing(int, void*, int32_t, void*) { return 0; }
int32_t give_piece(int tag, void*, int32_t, void*)
{
    if (tag != 1 || !g_piece.size)
        return 0;
    return int32_t(mem_alloc_copy(g_piece.data, g_piece.size).id);
}

void broadcast(int message, DisplayMsgArg arg) { dlist_broadcast(dlist_stage(), 0, message, &arg); }

void exercise(IconId any, IconId box, SizedChunk index, SizedChunk data)
{
    (void)icon_display(any, 6);
    (void)icon_display(box, 6);
    IconObjectRef ref;
    for (int32_t x : { 30, 110, 300 })
        dobj_icon_at_point(x, 40 + x / 2, ref);
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
    static const int kMessages[]
        = { kMsgMouseDown, kMsgMouseUp, 50, 51, kMsgKeyDown, kMsgChar, kMsgFocus, kMsgSuspendResume,
              kMsgFrameStep, kMsgIdle, kMsgDraw, kMsgAfterScreen, kMsgHitTest };
    for (int message : kMessages) {
        DisplayMsgArg arg;
        arg.x = 110;
        arg.y = 70;
        arg.sub_code = 1;
        arg.dc = dc;
        arg.word_param = 'a';
        broadcast(message, arg);
    }
    plat::delete_dc(dc);
    DisplayMsgArg save;
    save.stream = keep_nothing;
    broadcast(kMsgSaveData, save);
    DisplayMsgArg restore;
    restore.stream = give_piece;
    restore.word_param = 1;
    broadcast(kMsgRestoreData, restore);

    uint16_t numbers[2] = { urec_new_id(), urec_new_id() };
    (void)urec_write(numbers[0], index.data, index.size);
    (void)urec_write(numbers[1], data.data, data.size);
    uint8_t state[kAssetStateSize];
    plat::store_u16le(state, numbers[0]);
    plat::store_u16le(state + 2, numbers[1]);
    ModuleMessage message;
    message.size = kAssetStateSize;
    message.state = state;
    for (int32_t step : { kModRestore, kModSave, kModRestore, kModDelete }) {
        message.message = step;
        (void)asset_module_handler(&message);
    }
    dobj_erase_all();
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
    check(!dobj_icon_exists(any, 0) && !dobj_icon_exists(box, 0));
    asset_cache_clear();
    check(g_sprites == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = [] {
        make_folder("fuzz_spritestate");
        std::atexit(file_term);
        std::atexit(node_files_free);
        std::atexit(sysfn_reset);
        fspec_manager_create();
        sched_init();
        std::atexit(sched_term); // the motion task frame steps started
        bool ok = symdict_create() == 0 && list_tables_init() && sysfn_build_table() && file_init()
            && node_files_init() && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        screen_reset();
        screen_set_stage(Rect { 0, 0, 640, 480 });
        dobj_icon_init();
        icons_install();
        inprocess_assets::start(folder());
        return ok ? 1 : 0;
    }();
    check(ready == 1);
    SizedChunk props[5];
    for (SizedChunk& prop : props)
        prop = take_sized(data, size);
    g_piece = take_sized(data, size);
    SizedChunk index = take_sized(data, size);
    SizedChunk records { data, size };
    if (!write_piece(description(props).c_str()))
        return 0;
    queue_answers();
    RecordSpecs specs;
    std::remove((folder() + "/p.rec").c_str());
    if (piece_open(specs.piece, specs.records, 0) == 0) {
        int slot = piece_slot();
        exercise(node_find_by_title(slot, "Any", 0, nullptr),
            node_find_by_title(slot, "Box", 0, nullptr), index, records);
        engine_window_closing();
        piece_close(0);
    }
    // The stage list's block goes as the presentation module's release gives it back at the
    // end of a session (that module is not started here).
    dlist_free(dlist_stage());
    check(piece_slot() == 0 && g_sprites == 0 && asset_cache_count() == 0);
    plat::script_reset();
    return 0;
}
