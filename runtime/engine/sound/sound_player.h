// The sound player: one sound at a time, started by a Sound icon with its options (how often,
// until when, whether the kernel waits, whether the icon is perpetual and follows its
// expressions), and reached by the media functions and variables. A scheduler task services
// the stream every 100 ms; sound_service does the same between drawing steps, so that sound
// keeps streaming while the engine is busy. It draws nothing.
//
// The stream plays a RIFF WAVE image (platform/sound/stream.h): property 54 of the icon or a
// data block given to sound_start, else what the media objects make of the icon's outside file
// (property 73) or its chunk records (SoundMediaHooks). A sound none of them gives (no sound
// at all, no importer, a missing file whose path is computed) ends at once, with the trace line
// "sound none NODE"; the media's other failures (a missing file, bytes no importer reads) show
// message 90.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/varpath.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ScriptValue;

// The opening's road through the media objects, which the plug-ins library above provides: a
// WAVE image of the samples an importer reads from the icon's outside file or chunk records
// into image, and 0; kSoundNoMedia when the icon has no sound there (or its computed path
// names no file yet), kErrSoundNoImporter without an importer; any other answer is the error
// message 90 shows.
struct SoundMediaHooks {
    int (*open)(IconId icon, std::vector<uint8_t>& image);
};
inline constexpr HookEntry kSoundMediaHooksRows[] = {
    HOOK_ENTRY(SoundMediaHooks, open, installed), // plugins (media_sound)
};
static_assert(hook_rows_cover(sizeof(SoundMediaHooks), std::size(kSoundMediaHooksRows)));
void sound_set_media_hooks(const SoundMediaHooks* hooks);

// The icon's own Preroll when at least 1, else GlobalPreroll for the icon, as a whole number
// (0 for none): how far ahead the sound and attached media read.
int32_t icon_preroll(IconId icon);
const SoundMediaHooks& sound_media_hooks();

// The Sound icon's options.
enum : uint32_t {
    kAttrSoundConcurrency = 0x20206C0,
    kAttrSoundRepeat = 0x2020430,
};
enum : uint16_t {
    kPropSoundData = 54,
    kPropSoundFile = 73,
    kPropSoundRate = 1020,
    kPropSoundWhen = 1021,
    kPropSoundTimes = 1022,
    kPropSoundUntil = 1023,
};
enum SoundConcurrency : int {
    kSoundWait = 0,
    kSoundConcurrent = 1,
    kSoundPerpetual = 2,
};
enum SoundRepeat : int {
    kSoundOnce = 0,
    kSoundTimes = 1,
    kSoundUntil = 2,
};

constexpr uint32_t kMsgSoundError = 90;
constexpr int kSoundNoMedia = -1;
// Property 73 is a path reference (varpath.h) to the property that holds the outside file's
// path expression, one of these.
constexpr uint16_t kPropSoundPathFirst = 1700;
constexpr uint16_t kPropSoundPathLast = 1999;
constexpr uint32_t kSoundServiceMs = 100;
constexpr int32_t kSoundRateNormal = 0x10000; // 16.16
constexpr size_t kSoundHeaderSize = 48;

enum : int {
    kErrSoundNoOut = 8004, // no out value, or not a Sound icon
    kErrSoundIdle = 8006, // nothing plays, or the information cannot be read
    kErrSoundFormat = 8012, // data the stream cannot play
    kErrSoundNoImporter = 8011, // plug-in media unavailable: the media give nothing
};

// Trigger events the player marks.
enum : int {
    kSoundEventService = 21, // the icon: its sound was serviced
    kSoundEventState = 22, // the icon: started or ended
    kSoundEventProgress = 24, // the icon: begun, rate changed, ended
};
constexpr uint16_t kVarSoundPlaying = 8321;
constexpr uint16_t kVarGlobalPreroll = 8403;

// Start-up and shutdown.
void sound_init();
void sound_term();

// The Sound icon's entry (from_outside 1), MediaPlay and property changes.
[[nodiscard]] int sound_play_icon(IconId icon, int from_outside);
// Starts the icon's sound (data: a WAVE image, else the icon's own) after stopping the last.
void sound_start(IconId icon, const uint8_t* data, size_t length, bool wait, bool play_now,
    int concurrency, int repeat);
// Stops the device when a sound plays or when forced.
void sound_stop(bool force);
// The 100 ms service between drawing steps: at most once per 100 ms, only while playing.
void sound_service();

IconId sound_playing_icon();
bool sound_is_active();
// SoundPlaying: playing, not paused and not prerolling.
bool sound_is_playing();
// The kernel waits for the end of the sound playing, then runs the icon's attached calculation.
void sound_set_end_calc(IconId icon);

// MediaRate of the icon: percent of normal speed, 0 for an icon not playing; 8004 without out.
[[nodiscard]] int sound_rate(IconId icon, int32_t* out);
[[nodiscard]] int sound_pause(bool pause);
[[nodiscard]] int sound_seek(uint32_t ms);
[[nodiscard]] int sound_position(int32_t* out);

struct SoundInfo {
    int32_t samples = 0;
    int32_t spare = 0;
    int32_t format_a = 0; // header byte 24 (bits per sample)
    int32_t format_b = 0; // header byte 26 (channels)
    int32_t sample_rate = 0;
    int32_t per_second = 0; // the divisor of the millisecond conversions
};
// From property 54's WAVE image, else the 48-byte header of chunk record 1.
[[nodiscard]] int sound_info(IconId icon, SoundInfo& out);
[[nodiscard]] int sound_length(IconId icon, int32_t* out);
[[nodiscard]] int sound_samples_to_ms(IconId icon, int32_t samples, int32_t* out);
[[nodiscard]] int sound_ms_to_samples(IconId icon, int32_t ms, int32_t* out);
// SoundBytes: what the icon's sound takes in the piece; for an outside sound its file's length.
int32_t sound_bytes(IconId icon);
// The path reference of the icon's outside file (property 73, naming a property from 1700 to
// 1999), bound to the icon: false when the icon has none.
bool sound_outside_path(IconId icon, VarPath* out);
// SoundAvailable: an output device exists (asked once).
bool sound_available();
// Binds SoundPlaying, SoundAvailable and SoundBytes (the engine's binding entry).
void sound_bind_system_variables();
// The sample rate a header's code names (1 5563, 2 7418, 3 and 5 11025, 4 and 6 22050); other
// codes take the f64 at byte 28. Truncated; 0 for what is not a rate.
int32_t sound_header_rate(const uint8_t* header, size_t size);

// Trigger handler of kind 5 and the module of slot 16.
void sound_property_changed(IconId icon, uint16_t property, ScriptValue* value, int32_t argument);
int sound_module_handler(ModuleMessage* message);

// Back to the start: no sound, messages on again (tests).
void sound_reset();
