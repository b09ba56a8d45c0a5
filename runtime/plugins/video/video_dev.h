// The video devices: a player (driven over a serial port) and an overlay (which shows the
// player's picture in a rectangle of the screen), each served by a driver library NAME.vdr in
// the program's folder that exports vdo_entry (runtime/plugins/abi/vdo_abi.h). The
// configuration comes from the [Video] settings; drivers are loaded at the first need and stay
// bound until shutdown, until the learner switches video off, or until the setup replaces them.
// Two built-in entries stand in for drivers: the none stub ("None" chosen: every command
// succeeds) and the failed stub (a driver that failed, or video switched off).
#pragma once
#include "platform/kernel/library.h"
#include "platform/window/message_types.h"
#include "runtime/nodes/node_files.h"
#include "runtime/plugins/abi/vdo_abi.h"

#include <cstdint>
#include <string>

// Message 19: the setup refused the choice (sub-messages 1-4 say why).
constexpr uint32_t kMsgSetupRefused = 19;

// The answers of ensuring and of a command with no entry bound.
enum VideoFailure : int16_t {
    kVideoPlayerFailed = 4,
    kVideoOverlayFailed = 5,
};

// The answers of the drivers' check.
enum VideoCheck : int {
    kVideoUsable = 0,
    kVideoUnusable = 1,
    kVideoSwitchedOff = 2,
};

constexpr int16_t kVideoNormalSpeed = 3;
constexpr int kVideoNameSize = 22; // device names, with their NUL
constexpr int kVideoPortSize = 5; // "Com1", with its NUL
// Audio channel bits.
constexpr uint32_t kVideoChannel1 = 1;
constexpr uint32_t kVideoChannel2 = 2;

struct VideoConfig {
    std::string player_driver; // full Windows paths, "" when none is configured
    std::string overlay_driver;
    char player_name[kVideoNameSize] = {};
    char overlay_name[kVideoNameSize] = {};
    char port[kVideoPortSize] = {};
    VdoInstance player {};
    VdoInstance overlay {};
    IconId current = 0; // the current Video icon
    VdoEntry player_entry = nullptr;
    VdoEntry overlay_entry = nullptr;
    plat::ModuleHandle player_module;
    plat::ModuleHandle overlay_module;
    uint32_t channels = 0;
    plat::WindowHandle controller; // the controller window, null while closed
    int16_t speed = kVideoNormalSpeed;
    int16_t overlay_takes_key = 1; // 0 when the overlay refused key colours this run
};

// The live configuration.
VideoConfig& video_config();

// Clears the configuration (the start-up chain): 1.
int video_init();
// Clears it and reads the settings (the module's Startup).
void video_read_settings();
// The driver file named by a setting, as the full path in the program's folder: "" for an empty
// name and for one that could leave the folder (a path separator or "..").
std::string video_driver_path(const char* file_name);

// Loads the configured devices unless bound: 0, kVideoPlayerFailed or kVideoOverlayFailed.
int16_t video_ensure_drivers();
// 0 when the devices are usable; else kVideoUnusable, kVideoSwitchedOff, or the setup's answer.
// Interactive, the learner is asked what to do (messages 18 and 208).
int video_check_drivers(bool interactive);
// Closes the port and the overlay, frees both libraries and binds the failed stub to both.
void video_switch_off();
// The module's release: stops a player that answers, closes and frees everything, binds
// nothing; the status (command 13's answer, 0 when nothing was bound).
int16_t video_shutdown();

// A command to the bound entry with the configuration's instance; 4 (player) or 5 (overlay)
// when none is bound.
int16_t video_player_command(int16_t command, intptr_t argument);
int16_t video_overlay_command(int16_t command, intptr_t argument);

// Both entries bound (they always are together).
bool video_bound();
// The player's entry is a driver's, neither stub.
bool video_real_player();
// Binds the none stub (true) or the failed stub (false) to both devices.
void video_bind_stubs(bool none);
// Closes the port and the overlay and frees both libraries; binds nothing.
void video_close_drivers();

// Loads a driver library by full Windows path and binds its entry: the entry, or null (the
// library freed) when it cannot be loaded or lacks vdo_entry.
VdoEntry video_load_driver(const std::string& path, plat::ModuleHandle& module);

// The player and overlay of a driver, as its command 17 counts them: 0 for a version other than
// 2, and a count outside 0..64 counts as 0.
struct VideoDriverCounts {
    int players = 0;
    int overlays = 0;
};
VideoDriverCounts video_driver_counts(VdoEntry entry, VdoInstance* instance);
// Asks the driver for device `index` of `kind`: the name within its 22 bytes (a driver that
// wrote no NUL is cut), false when it answered an error.
bool video_device_name(
    VdoEntry entry, VdoInstance* instance, int index, int kind, char (&name)[kVideoNameSize]);

// Finds the named device of a kind among the driver's (the none stub has every one) and stores
// its index in the instance: false when the driver does not list it.
bool video_find_device(VdoEntry entry, VdoInstance& instance, const char* name, int kind);

// Back to the state before start-up (tests).
void video_reset();
