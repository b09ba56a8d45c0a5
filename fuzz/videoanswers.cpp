// A video driver inside the target answers every command from the bytes: results, versions,
// device counts, names without terminators, hidden words, key-colour capabilities, frames, busy
// answers, and VideoSend's answer pointed at bytes without a NUL. Behind it run the setup's
// scan, finding the devices, the check, a Video icon of a piece played through its task, every
// video function and variable, and shutdown; every text the runtime keeps must end inside its
// field.
#include "fuzz/records_fixture.h"
#include "platform/kernel/clock.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/icons/video/video_play.h"
#include "runtime/plugins/video/video_dev.h"
#include "runtime/plugins/video/video_setup.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const uint8_t* s_bytes = nullptr;
size_t s_size = 0;
size_t s_at = 0;
char s_foreign[256]; // the driver's own answer, filled from the bytes with no NUL

uint8_t take() { return s_at < s_size ? s_bytes[s_at++] : 0; }
int16_t take16() { return int16_t(take() | take() << 8); }
int32_t take32() { return int32_t(uint32_t(take16() & 0xFFFF) | uint32_t(take16()) << 16); }

int16_t driver(VdoInstance*, int16_t command, intptr_t argument)
{
    switch (command) {
    case VDO_DEVICE: {
        auto* device = reinterpret_cast<VdoDevice*>(argument);
        for (char& c : device->name)
            c = char(take() | 1); // never a NUL
        break;
    }
    case VDO_DETAILS: reinterpret_cast<VdoDetails*>(argument)->hidden = take16(); break;
    case VDO_STATUS:
        if (argument)
            *reinterpret_cast<int32_t*>(argument) = take32();
        break;
    case VDO_FRAME:
    case VDO_LAST_FRAME:
        if (argument)
            *reinterpret_cast<int32_t*>(argument) = take32();
        break;
    case VDO_DRIVER_INFO: {
        auto* info = reinterpret_cast<VdoDriverInfo*>(argument);
        info->version = take() & 1 ? VDO_VERSION : take16();
        info->players = int16_t(take() & 0x80 ? take16() : take() & 7);
        info->overlays = int16_t(take() & 0x80 ? take16() : take() & 7);
        break;
    }
    case VDO_SEND: {
        auto* send = reinterpret_cast<VdoSend*>(argument);
        uint8_t where = take() % 3;
        if (where == 1) {
            for (char& c : s_foreign)
                c = char(take() | 1);
            send->answer = s_foreign;
        } else if (where == 2)
            send->answer = nullptr;
        else
            for (size_t i = 0; i < 256; ++i)
                send->answer[i] = char(take() | 1);
        break;
    }
    case VDO_OVERLAY_CAPS: {
        auto* caps = reinterpret_cast<VdoOverlayCaps*>(argument);
        caps->key_colour = take32();
        caps->hidden = take16();
        break;
    }
    default: break;
    }
    return take() & 3 ? 0 : take16();
}

// The Video icon is node 7, the only icon under the top map.
constexpr const char* kVideoPiece = R"(kind PCRS
icon map "Top" {
    icon video "Clip" {
        video go-on start 10 end 40 speed 3 output channel 1 end-action end
    }
}
)";

// The piece's Video icon (the piece stays open for the whole run: opening it is far slower than
// the rest of an input) started, resuming or not, and its task run until it completes or 64
// turns have passed.
void play_icon()
{
    static const IconId icon = [] {
        static fuzzrecords::RecordSpecs specs;
        std::remove((fuzzrecords::folder() + "/p.rec").c_str());
        check(piece_open(specs.piece, specs.records, 0) == 0);
        std::atexit([] {
            engine_window_closing();
            piece_close(0);
        });
        return node_make_icon(uint32_t(piece_slot()), 7);
    }();
    video_play_icon(icon, take() & 1);
    for (int turn = 0; turn < 64 && video_task(icon, 0) == 1; ++turn)
        plat::clock_advance(50);
    video_close_current();
}

ScriptValue number(int32_t x)
{
    ScriptValue v;
    val_set_integer(x, v);
    return v;
}

void call(int index, int argc)
{
    ScriptValue args[3];
    for (int i = 0; i < argc; ++i)
        args[i] = number(take() & 1 ? take32() : take() % 8 - 4);
    if (index == 87 || index == 139)
        (void)val_set_string(args[0], "ping");
    ScriptValue result;
    val_init(result);
    (void)sysfn_invoke(0, kSysFnFirstId + index, argc, args, result);
    if (val_type(result) == kValString) {
        const char* text = var_lock_value_data(result);
        check(std::strlen(text) <= 255);
        var_unlock_value_data(result);
    }
    val_free(result);
    for (int i = 0; i < argc; ++i)
        val_free(args[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static bool ready = [] {
        fuzzrecords::make_folder("fuzz_videoanswers");
        std::atexit(file_term);
        std::atexit(node_files_free);
        plat::clock_use_virtual(1000, 0);
        fspec_manager_create();
        sched_init();
        (void)sysvar_build_table();
        bool written = symdict_create() == 0 && list_tables_init() && sysfn_build_table()
            && file_init() && node_files_init() && rec_init();
        pieces_init();
        lib_list_init();
        engine_init();
        written = written && fuzzrecords::write_piece(kVideoPiece);
        // The piece maker named variables through the name index; the inputs never do.
        sysvar_free_name_index();
        return written;
    }();
    check(ready);
    if (size > 8192)
        return 0;
    s_bytes = bytes;
    s_size = size;
    s_at = 0;
    (void)sysfn_build_table();
    video_install();

    VideoDeviceList list;
    video_scan_driver(list, driver, "fuzz.vdr");
    for (const VideoDeviceRecord& record : list.records) {
        check(std::strlen(record.player_name) < kVideoNameSize);
        check(std::strlen(record.overlay_name) < kVideoNameSize);
    }

    video_reset();
    VideoConfig& config = video_config();
    std::strcpy(config.player_name, "Fake Player");
    std::strcpy(config.overlay_name, "Fake Overlay");
    std::strcpy(config.port, "Com1");
    config.player_entry = driver;
    config.overlay_entry = driver;
    (void)video_find_device(driver, config.player, config.player_name, VDO_KIND_PLAYER);
    (void)video_find_device(driver, config.overlay, config.overlay_name, VDO_KIND_OVERLAY);
    (void)video_check_drivers(false);
    fuzzrecords::queue_answers();
    play_icon();

    static const struct {
        int index;
        int argc;
    } kCalls[] = { { 63, 1 }, { 64, 2 }, { 65, 1 }, { 87, 2 }, { 134, 0 }, { 135, 1 }, { 136, 1 },
        { 137, 1 }, { 138, 1 }, { 138, 3 }, { 139, 2 } };
    while (s_at < s_size) {
        uint8_t pick = take();
        if (pick < 200) {
            const auto& c = kCalls[pick % std::size(kCalls)];
            call(c.index, c.argc);
        } else {
            static const int kVariables[] = { kSvVideoFrame, kSvVideoDone, kSvVideoResponding };
            ScriptValue out;
            val_init(out);
            sysvar_read(0, uint16_t(kSysVarFirstId + kVariables[pick % 3]), 0, out);
            val_free(out);
        }
    }
    (void)video_shutdown();
    video_uninstall();
    video_reset();
    sysfn_reset();
    plat::script_reset();
    return 0;
}
