// A video driver inside the target answers every command from the bytes: results, versions,
// device counts, names without terminators, hidden words, key-colour capabilities, frames, busy
// answers, and VideoSend's answer pointed at bytes without a NUL. Behind it run the setup's
// scan, finding the devices, the check, every video function and variable, and shutdown; every
// text the runtime keeps must end inside its field.
#include "runtime/base/symdict.h"
#include "runtime/calc/fn_common.h"
#include "runtime/calc/list_table.h"
#include "runtime/calc/sysvar.h"
#include "runtime/calc/value.h"
#include "runtime/plugins/video_dev.h"
#include "runtime/plugins/video_play.h"
#include "runtime/plugins/video_setup.h"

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
        (void)symdict_create();
        (void)list_tables_init();
        (void)sysvar_build_table();
        return true;
    }();
    (void)ready;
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
    return 0;
}
