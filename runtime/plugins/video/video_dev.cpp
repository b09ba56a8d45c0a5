/*
 * Binds and drives the two configured video devices, a player and an overlay, through driver entry
 * points kept in the shared s_config. Settings give each device a name and a driver file. A name
 * of "None" binds a stub that answers success. Otherwise the driver library is loaded from the
 * executable's folder, and if that fails a failing stub is bound. video_ensure_drivers binds both,
 * finds the named devices, opens the port and the overlay, and switches both off unless every step
 * succeeds. video_check_drivers judges whether video can be used and offers the setup, and
 * video_shutdown and video_reset close or forget everything.
 */
#include "runtime/plugins/video/video_dev.h"

#include "platform/kernel/path.h"
#include "runtime/base/str.h"
#include "runtime/base/trace.h"
#include "runtime/files/dll.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/ini.h"
#include "runtime/files/msg.h"
#include "runtime/plugins/video/video_setup.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kMsgNoCommunication = 18; // sub-message 1 player, 2 overlay
constexpr uint32_t kMsgNoDevices = 208;
// Button numbers msg_show answers for the two choices of the messages shown here.
constexpr int kButtonSetup = 1;
constexpr int kButtonWithoutVideo = 2;
// Driver counts outside 0 to this bound are taken as 0.
constexpr int kMaxDevices = 64;
constexpr int32_t kStubLastFrame = 65535;
constexpr const char* kNoDeviceName = "None";

VideoConfig s_config;

// What both stubs answer alike: the player answers, at frame 0 of 65535.
int16_t stub_common(int16_t command, intptr_t argument)
{
    // For these commands the argument points to an int32; a null argument gets nothing written,
    // and the answer is 0 for every command.
    auto* out = reinterpret_cast<int32_t*>(argument);
    switch (command) {
    case VDO_STATUS:
        if (out)
            *out = 1;
        break;
    case VDO_FRAME:
        if (out)
            *out = 0;
        break;
    case VDO_LAST_FRAME:
        if (out)
            *out = kStubLastFrame;
        break;
    default: break;
    }
    return 0;
}

int16_t none_stub(VdoInstance*, int16_t command, intptr_t argument)
{
    return stub_common(command, argument);
}

// Refuses to open a port and marks the instance; everything else succeeds, so that later calls
// do nothing (VideoResponding tells the truth).
int16_t failed_stub(VdoInstance* instance, int16_t command, intptr_t argument)
{
    if (command == VDO_OPEN_PORT) {
        if (instance)
            instance->device = 1;
        return -3;
    }
    return stub_common(command, argument);
}

// Compared without case, so "none" or "NONE" also binds the none stub.
bool is_none(const char* name) { return str_compare_nocase(name, kNoDeviceName) == 0; }

// The number a trace line shows for the argument: a value command's value, a record's first
// numeric field (read after the call), 0 for texts and missing records.
long trace_value(int16_t command, intptr_t argument)
{
    switch (command) {
    case VDO_OPEN_PORT:
    case VDO_TEXT:
    case VDO_SEND: return 0;
    case VDO_DEVICE:
    case VDO_DETAILS:
    case VDO_DRIVER_INFO:
    case VDO_OVERLAY_CAPS:
    case VDO_KEY_COLOUR: return argument ? *reinterpret_cast<const int16_t*>(argument) : 0;
    case VDO_PLAY:
    case VDO_STATUS:
    case VDO_FRAME:
    case VDO_LAST_FRAME:
    case VDO_WINDOW: return argument ? *reinterpret_cast<const int32_t*>(argument) : 0;
    default: return long(argument);
    }
}

int16_t call(const char* which, VdoEntry entry, VdoInstance* instance, int16_t command,
    intptr_t argument, int16_t unbound)
{
    // Without an entry the caller's unbound code is the answer, so an unbound player answers
    // kVideoPlayerFailed. The trace value is read after the call, so a record shows what the
    // driver wrote into it.
    int16_t result = entry ? entry(instance, command, argument) : unbound;
    if (trace_on(kTraceVideo))
        trace_line(kTraceVideo,
            std::string("video ") + which + " " + std::to_string(command) + " "
                + std::to_string(trace_value(command, argument)) + " answered "
                + std::to_string(result));
    return result;
}

void free_module(plat::ModuleHandle& module)
{
    if (module)
        dll_free(module);
    // The handle is cleared even when it was empty, so a second call does nothing.
    module = {};
}

void read_name(IniSetting setting, char* out, uint32_t size)
{
    // Cleared first so that a missing setting leaves an empty name; the read's own result is
    // ignored.
    out[0] = '\0';
    (void)ini_read_setting(setting, nullptr, out, size);
}

// Binds the configured device of one kind: 0, or failure when it is not bound to a driver or
// the none stub.
int16_t bind_device(const char* name, bool needs_port, const std::string& path, VdoEntry& entry,
    plat::ModuleHandle& module, int16_t failure)
{
    // "None" needs neither a driver file nor a port.
    if (is_none(name)) {
        entry = none_stub;
        return 0;
    }
    // An empty name, a player without a port, or a driver path that video_driver_path refused
    // fails without touching entry.
    if (!name[0] || (needs_port && !s_config.port[0]) || path.empty())
        return failure;
    entry = video_load_driver(path, module);
    if (entry)
        return 0;
    // A driver that will not load leaves the failing stub bound, so later commands do nothing.
    entry = failed_stub;
    return failure;
}

int run_setup()
{
    (void)video_overlay_command(VDO_OVERLAY_CLOSE, 0);
    (void)video_player_command(VDO_CLOSE_PORT, 0);
    if (video_setup_run() != 0)
        return kVideoSwitchedOff;
    return video_ensure_drivers();
}

// The learner's answer to a box offering the setup or going on without video.
int ask(int button)
{
    if (button == kButtonSetup)
        return run_setup();
    if (button == kButtonWithoutVideo) {
        video_switch_off();
        return kVideoSwitchedOff;
    }
    return kVideoUnusable; // the program is quitting
}

} // namespace

VideoConfig& video_config() { return s_config; }

int video_init()
{
    // Forgets any earlier binding; the answer is 1 in every case.
    video_reset();
    return 1;
}

std::string video_driver_path(const char* file_name)
{
    // Only a bare file name is accepted: any slash, backslash, colon or ".." gives an empty path,
    // so a driver is loaded only from the executable's folder, e.g. "drv.dll" becomes that folder
    // followed by "drv.dll".
    if (!file_name || !file_name[0] || std::strchr(file_name, '/') || std::strchr(file_name, '\\')
        || std::strchr(file_name, ':') || std::strstr(file_name, ".."))
        return {};
    char folder[plat::MAX_PATH + 1];
    if (app_exe_folder_path(folder, int(sizeof folder), IniBackslash::keep) == 0)
        return {};
    return std::string(folder) + file_name;
}

void video_read_settings()
{
    read_name(IniSetting::video_port, s_config.port, kVideoPortSize);
    read_name(IniSetting::video_player, s_config.player_name, kVideoNameSize);
    read_name(IniSetting::video_overlay, s_config.overlay_name, kVideoNameSize);
    char driver[64];
    read_name(IniSetting::video_player_driver, driver, sizeof driver);
    // A refused name becomes an empty path, which bind_device treats as a failure of that device.
    s_config.player_driver = video_driver_path(driver);
    read_name(IniSetting::video_overlay_driver, driver, sizeof driver);
    s_config.overlay_driver = video_driver_path(driver);
}

VdoEntry video_load_driver(const std::string& path, plat::ModuleHandle& module)
{
    // Cleared first so that no failure leaves the caller an old handle.
    module = {};
    if (path.empty())
        return nullptr;
    DiskFileSpec file;
    if (fspec_disk_set_path(file, path.c_str()) != 0)
        return nullptr;
    module = dll_load(&file);
    if (!module)
        return nullptr;
    DllProcRef ref;
    if (dll_get_proc(&ref, module, "vdo_entry") != kDllOk) {
        // A library without "vdo_entry" is freed at once.
        free_module(module);
        return nullptr;
    }
    return reinterpret_cast<VdoEntry>(ref.address);
}

VideoDriverCounts video_driver_counts(VdoEntry entry, VdoInstance* instance)
{
    VdoDriverInfo info {};
    VideoDriverCounts counts;
    // No entry, a failed query or a different version all answer zero devices.
    if (!entry || entry(instance, VDO_DRIVER_INFO, reinterpret_cast<intptr_t>(&info)) != 0
        || info.version != VDO_VERSION)
        return counts;
    // Out-of-range counts become 0 rather than being capped, e.g. a driver reporting 70 players
    // offers none.
    auto in_range = [](int16_t count) { return count >= 0 && count <= kMaxDevices ? count : 0; };
    counts.players = in_range(info.players);
    counts.overlays = in_range(info.overlays);
    return counts;
}

bool video_device_name(
    VdoEntry entry, VdoInstance* instance, int index, int kind, char (&name)[kVideoNameSize])
{
    VdoDevice device {};
    device.index = int16_t(index);
    device.kind = int16_t(kind);
    name[0] = '\0';
    if (entry(instance, VDO_DEVICE, reinterpret_cast<intptr_t>(&device)) != 0)
        return false;
    static_assert(sizeof device.name == kVideoNameSize);
    std::memcpy(name, device.name, kVideoNameSize);
    // The name is copied at full size and its last byte forced to NUL, so a name filling every
    // byte loses its last character.
    name[kVideoNameSize - 1] = '\0';
    return true;
}

bool video_find_device(VdoEntry entry, VdoInstance& instance, const char* name, int kind)
{
    // The none stub has no devices to search and always counts as found.
    if (entry == none_stub)
        return true;
    VideoDriverCounts counts = video_driver_counts(entry, &instance);
    // Indexes run from the count down to 1, so the highest index with a matching name wins; index
    // 0 is never tried.
    for (int index = kind == VDO_KIND_PLAYER ? counts.players : counts.overlays; index >= 1;
         --index) {
        char found[kVideoNameSize];
        if (video_device_name(entry, &instance, index, kind, found)
            && str_compare_nocase(found, name) == 0) {
            instance.device = int16_t(index);
            return true;
        }
    }
    return false;
}

int16_t video_player_command(int16_t command, intptr_t argument)
{
    return call(
        "player", s_config.player_entry, &s_config.player, command, argument, kVideoPlayerFailed);
}

int16_t video_overlay_command(int16_t command, intptr_t argument)
{
    return call("overlay", s_config.overlay_entry, &s_config.overlay, command, argument,
        kVideoOverlayFailed);
}

// Stubs count as bound, so after video_switch_off this is true and video_ensure_drivers returns at
// once.
bool video_bound() { return s_config.player_entry && s_config.overlay_entry; }

bool video_real_player()
{
    // Only an entry loaded from a driver library counts as a real player.
    return s_config.player_entry && s_config.player_entry != none_stub
        && s_config.player_entry != failed_stub;
}

void video_bind_stubs(bool none)
{
    s_config.player_entry = none ? none_stub : failed_stub;
    s_config.overlay_entry = none ? none_stub : failed_stub;
}

void video_close_drivers()
{
    (void)video_player_command(VDO_CLOSE_PORT, 0);
    (void)video_overlay_command(VDO_OVERLAY_CLOSE, 0);
    free_module(s_config.player_module);
    free_module(s_config.overlay_module);
}

void video_switch_off()
{
    video_close_drivers();
    // Binding the failing stubs to both is what video_check_drivers recognises as switched off.
    video_bind_stubs(false);
}

int16_t video_ensure_drivers()
{
    if (video_bound())
        return 0;
    video_read_settings();
    // The controller state starts over whenever the devices are bound again.
    s_config.controller = {};
    int16_t player = bind_device(s_config.player_name, true, s_config.player_driver,
        s_config.player_entry, s_config.player_module, kVideoPlayerFailed);
    int16_t overlay = bind_device(s_config.overlay_name, false, s_config.overlay_driver,
        s_config.overlay_entry, s_config.overlay_module, kVideoOverlayFailed);
    // The player's failure is reported before the overlay's.
    int16_t result = player ? player : overlay;
    if (result == 0
        && video_find_device(
            s_config.player_entry, s_config.player, s_config.player_name, VDO_KIND_PLAYER)
        && video_find_device(
            s_config.overlay_entry, s_config.overlay, s_config.overlay_name, VDO_KIND_OVERLAY)) {
        // A port that will not open is the player's failure like a missing device.
        if (video_player_command(VDO_OPEN_PORT, reinterpret_cast<intptr_t>(s_config.port)) != 0)
            result = kVideoPlayerFailed;
        else if (video_overlay_command(VDO_OVERLAY_OPEN, 0) != 0)
            result = kVideoOverlayFailed;
        else {
            VdoOverlayCaps caps {};
            caps.index = s_config.overlay.device;
            // Preset to 1; the overlay takes a key colour only when the command answers 0 and the
            // driver leaves this field nonzero.
            caps.key_colour = 1;
            s_config.overlay_takes_key
                = video_overlay_command(VDO_OVERLAY_CAPS, reinterpret_cast<intptr_t>(&caps)) == 0
                && caps.key_colour != 0;
            return 0;
        }
    }
    // Unless every step succeeded, both devices end up switched off before the result is returned.
    video_switch_off();
    return result;
}

int video_check_drivers(bool interactive)
{
    // Configured when either device has a name other than empty or "None".
    bool configured = (s_config.player_name[0] && !is_none(s_config.player_name))
        || (s_config.overlay_name[0] && !is_none(s_config.overlay_name));
    bool switched_off
        = s_config.player_entry == failed_stub && s_config.overlay_entry == failed_stub;
    if (configured && !switched_off) {
        int16_t result = video_ensure_drivers();
        // Usable only when binding succeeds and the player answers its status with 0.
        if (result == 0 && video_player_command(VDO_STATUS, 0) == 0)
            return kVideoUsable;
        if (!interactive)
            return kVideoUnusable;
        // A player that will not answer its status is the player's failure too.
        return ask(msg_show(kMsgNoCommunication, result == kVideoOverlayFailed ? 2 : 1));
    }
    if (switched_off || !interactive)
        return kVideoUnusable;
    // With nothing configured, an interactive check offers the setup through message 208.
    return ask(msg_show(kMsgNoDevices));
}

int16_t video_shutdown()
{
    int16_t status = 0;
    if (video_bound()) {
        status = video_player_command(VDO_STATUS, 0);
        // Stop and output are sent only to a player that answers its status.
        if (status == 0) {
            (void)video_player_command(VDO_STOP, 0);
            (void)video_player_command(VDO_OUTPUT, 0);
        }
        video_close_drivers();
        // Cleared rather than stubbed, so the next video_ensure_drivers reads the settings and
        // binds again.
        s_config.player_entry = nullptr;
        s_config.overlay_entry = nullptr;
    }
    // The answer is the player's status, or 0 when nothing was bound.
    s_config.current = 0;
    return status;
}

void video_reset()
{
    free_module(s_config.player_module);
    free_module(s_config.overlay_module);
    // The libraries are freed without close commands, and the whole configuration, entries
    // included, goes back to its defaults.
    s_config = VideoConfig {};
}
