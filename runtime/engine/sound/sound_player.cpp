/*
 * Plays one sound at a time and answers the media functions, variables and triggers that ask about
 * it, all through the single file-wide Player record. sound_start stops the last sound, checks the
 * icon's options, records them through prepare, opens the stream through sound_open and adds a
 * scheduler task that runs service_task; sound_service does the same servicing between drawing
 * steps. Every ending goes through sound_end, which only sets end_requested while servicing is
 * true; the scheduler task carries that request out on its next run. sound_init installs the stop,
 * trigger and module hooks, and sound_term and sound_reset remove them and clear the record.
 */
#include "runtime/engine/sound/sound_player.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/invariant.h"
#include "platform/sound/sound.h"
#include "platform/sound/stream.h"
#include "runtime/base/mem.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/kernel_state.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/engine/vars/varpath_eval.h"
#include "runtime/files/err.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/msg.h"
#include "runtime/files/sched.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_chunks.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The media opening hook; its default has a null open, so sound_open skips the media step until
// sound_set_media_hooks supplies one.
SoundMediaHooks s_media {};

constexpr uint16_t kTrigFlagLogical = 128;
constexpr int kSubSoundDriver = 1; // "internal sound driver"
constexpr uint16_t kServiceTaskMask = 0x7FFF;
constexpr int32_t kLoopCount = -1; // repeat until the condition

// Header fields.
constexpr size_t kHeaderSamples = 6;
// Offsets into the header held in chunk record 1, read by sound_info and sound_header_rate.
constexpr size_t kHeaderFormatA = 24;
constexpr size_t kHeaderFormatB = 26;
constexpr size_t kHeaderRateCode = 27;
// The rate is read as a little-endian 8-byte double spanning bytes 28 to 35; it is used only when
// the rate code at byte 27 matches none of the fixed codes.
constexpr size_t kHeaderRate = 28;
constexpr size_t kHeaderPerSecond = 38;

// Everything the player knows; init, term and reset replace it with a value-initialised record, so
// every field below starts from its default again.
struct Player {
    // sound_term does nothing until sound_init has set this.
    bool created = false;
    // Set by prepare from play_now and cleared only by sound_end, so a deferred end leaves it true
    // until the service task runs.
    bool playing = false;
    bool started = false;
    bool paused = false;
    // True while a preroll of at least 1 holds back begun() until the stream reports that it has
    // started.
    bool prerolling = false;
    // Zero when no task is registered; remove_task and service_task reset it.
    uint32_t task = 0; // the service task's id
    // While true, sound_end only sets end_requested, so an ending cannot tear the stream down in
    // the middle of a service.
    bool servicing = false;
    bool end_requested = false;
    bool wait = false;
    IconId icon = 0;
    // The icon whose completion the kernel waits for, taken from the execution context when
    // prepare enters the waiting state.
    IconId waiting_icon = 0;
    IconId calc_icon = 0;
    // A count for kSoundTimes, or kLoopCount for kSoundUntil; sound_open only uses it when it is
    // greater than 1.
    int32_t repeat_count = 1;
    bool perpetual = false;
    bool wait_for_end = false;
    std::vector<uint8_t> data; // a WAVE image handed to sound_start
    int32_t rate = kSoundRateNormal;
    // Ticks at the last sound_service; serviced tells whether this value is meaningful yet.
    uint32_t last_service = 0;
    bool serviced = false;
    bool errors_off = false; // the learner asked not to see message 90 again
    // -1 until sound_available asks for the number of output devices; after that 1 or 0.
    int available = -1;
};

Player s_player;

struct ServiceTask {
    ScheduledTask head;
};

// Marks the trigger of the SoundPlaying variable whenever playing, paused or prerolling changes.
void mark_playing() { trig_mark(kTrigVariable, kVarSoundPlaying); }

// Mode 1 is sent when a sound begins or ends before opening, and mode 2 when a playing sound ends.
void sync_event(int mode, IconId icon) { exec_sync_event(mode, kKindSound, icon); }

std::string title_of(IconId icon)
{
    // The buffer is zeroed, so a title that node_title does not write comes back as an empty
    // string.
    char title[256] = {};
    node_title(icon, title, sizeof title);
    return title;
}

// The icon's property as bytes (empty when absent).
std::vector<uint8_t> property_bytes(IconId icon, uint16_t property)
{
    // A copy is taken and the block is freed in every case where it exists, so the caller owns
    // only the vector; a null block or kMemFailed gives an empty vector.
    std::vector<uint8_t> bytes;
    MemHandle block = node_get_prop(icon, property);
    if (!block || block == kMemFailed)
        return bytes;
    if (const auto* at = static_cast<const uint8_t*>(mem_lock(block))) {
        bytes.assign(at, at + mem_size(block));
        mem_unlock(block);
    }
    mem_free(block);
    return bytes;
}

// Chunk record 1 of the icon, when it holds the whole header.
bool read_header(IconId icon, uint8_t (&out)[kSoundHeaderSize])
{
    ChunkList list = node_chunks_open(icon);
    if (!list)
        return false;
    bool ok = false;
    // The record must pass the size test twice, once by the list's reported size and once by the
    // handle's size, before 48 bytes are copied.
    if (node_chunks_count(list) >= 1 && node_chunk_size(list, 1) >= kSoundHeaderSize) {
        MemHandle record = node_chunk_get(list, 1);
        if (record && mem_size(record) >= kSoundHeaderSize) {
            if (const auto* bytes = static_cast<const uint8_t*>(mem_lock(record))) {
                std::memcpy(out, bytes, kSoundHeaderSize);
                mem_unlock(record);
                ok = true;
            }
        }
        // The record is released only when it was obtained, and the list is closed on every path.
        if (record)
            node_chunk_release(list, 1);
    }
    node_chunks_close(list);
    return ok;
}

bool valid_sound_icon(IconId icon)
{
    return icon && node_is_valid(icon) && node_kind(icon) == kKindSound;
}

// A number held by the variable store (strings and objects stay the store's: not converted).
int32_t number_of(const ScriptValue& value)
{
    // Reals below 1, including negatives and NaN, give 0; others are truncated and capped, so 2.9
    // gives 2.
    switch (val_type(value)) {
    case kValInteger: return val_integer(value);
    case kValReal: {
        double real = val_real(value);
        return real >= 1 ? int32_t(std::min(real, double(INT32_MAX))) : 0;
    }
    default: return 0;
    }
}

} // namespace

// The icon's own preroll counts only when positive: own 0 with a global 3 gives 3, and own 5 gives
// 5 whatever the global value is.
int32_t icon_preroll(IconId icon)
{
    ScriptValue value;
    if (var_get_icon_preroll(icon, value)) {
        int32_t own = number_of(value);
        if (own > 0)
            return own;
    }
    return var_get(icon, kVarGlobalPreroll, 0, value) ? number_of(value) : 0;
}

namespace {

// --- ending ----------------------------------------------------------------------------------

void remove_task()
{
    if (s_player.task)
        sched_remove(s_player.task);
    s_player.task = 0;
}

// The end of every playback; during servicing only requested.
void sound_end()
{
    // Called from inside a service, for example by sound_service when the stream runs out, this
    // only sets the flag, and service_task calls stream_finished on its next run.
    if (s_player.servicing) {
        s_player.end_requested = true;
        return;
    }
    remove_task();
    if (s_player.playing) {
        IconId icon = s_player.icon;
        sync_event(2, icon);
        s_player.playing = false;
        if (s_player.wait) {
            // Who is released when the sound ends: the waiting icon if it is this sound's own
            // icon, else an attached calculation set by sound_set_end_calc, else whichever icon
            // was waiting.
            if (s_player.waiting_icon && s_player.waiting_icon == icon) {
                (void)exec_icon_completed(icon);
            } else if (s_player.wait_for_end) {
                s_player.wait_for_end = false;
                IconId calc = s_player.calc_icon;
                s_player.calc_icon = 0;
                if (exec_wait_sound_end())
                    icon_run_attached_calc(calc);
            } else if (s_player.waiting_icon) {
                (void)exec_icon_completed(s_player.waiting_icon);
            }
        }
        trig_mark(kSoundEventState, int32_t(icon));
        trig_mark(kSoundEventProgress, int32_t(icon));
        s_player.icon = 0;
        s_player.waiting_icon = 0;
        mark_playing();
    }
    // These fields are cleared even when nothing was playing, and shrink_to_fit gives back the
    // memory of the copied WAVE image.
    s_player.prerolling = false;
    s_player.paused = false;
    s_player.data.clear();
    s_player.data.shrink_to_fit();
}

// An end before anything was opened.
void sound_end_early(IconId icon, int mode)
{
    // Clearing servicing lets sound_end run fully even when a start fails inside a service; since
    // prepare has not run, playing is usually false, so only the task and data are cleared.
    if (icon)
        sync_event(mode, icon);
    s_player.servicing = false;
    s_player.end_requested = false;
    sound_end();
}

// The stream has played out or was stopped: forget it and end.
void stream_finished()
{
    // The rate goes back to normal, so the next sound starts at 100 percent unless its rate
    // property says otherwise.
    plat::sound_stream_stop();
    s_player.rate = kSoundRateNormal;
    sound_end();
}

// --- starting --------------------------------------------------------------------------------

void begun()
{
    s_player.prerolling = false;
    sync_event(1, s_player.icon);
    trig_mark(kSoundEventProgress, int32_t(s_player.icon));
    mark_playing();
}

// Records a new sound, which must happen before it is opened; a preroll of 1 or more postpones
// begun() until the stream reports that it has started.
void prepare(IconId icon, bool wait, int concurrency, bool play_now)
{
    s_player.prerolling = false;
    s_player.icon = icon;
    s_player.wait = wait;
    s_player.started = true;
    s_player.playing = play_now;
    // The kernel waits only for a sound that plays now, is set to wait, and uses the Wait
    // concurrency.
    if (wait && concurrency == kSoundWait && play_now) {
        exec_set_state(kStateWaiting);
        s_player.waiting_icon = exec_context().icon;
    }
    s_player.prerolling = icon_preroll(icon) >= 1;
    trig_mark(kSoundEventState, int32_t(icon));
    if (play_now && !s_player.prerolling)
        begun();
}

// Runs every kSoundServiceMs: it first honours any deferred end, then services the stream, then
// decides whether to keep running.
int service_task(ScheduledTask*)
{
    if (s_player.end_requested) {
        s_player.end_requested = false;
        stream_finished();
        // stream_finished ends through sound_end, whose remove_task already takes the task out of
        // the scheduler.
        return kSchedContinue;
    }
    bool started = plat::sound_stream_service(kSoundServiceMs);
    if (started && s_player.prerolling && s_player.playing)
        begun();
    if (s_player.icon)
        trig_mark(kSoundEventService, int32_t(s_player.icon));
    // A paused sound keeps its task whatever the stream reports.
    if (s_player.paused && s_player.playing)
        return kSchedContinue;
    // Status 1 keeps the task; any other status ends the sound.
    if (plat::sound_stream_status() == 1)
        return kSchedContinue;
    // task is cleared first, so stream_finished's remove_task does not remove the task that this
    // return value already deletes.
    s_player.task = 0; // the scheduler drops it
    stream_finished();
    return kSchedDelete;
}

// The rate property as 16.16, at least 1.
int32_t rate_from_percent(double percent)
{
    // 65536 divided by 100 is 655.36, so 100 percent gives 65536 (kSoundRateNormal) and 50 gives
    // 32768; 0, negatives and NaN give 1.
    double rate = percent * 655.36;
    if (!(rate >= 1))
        return 1;
    return int32_t(std::min(rate, double(INT32_MAX)));
}

// Opens the stream: 0, kErrSoundFormat or the media's error, or kSoundNoMedia when the icon's
// sound has no stream here.
int sound_open(IconId icon, int repeat)
{
    // Sources in order: property 54 of the resolved icon, then the data given to sound_start, then
    // the media hook. Given data is therefore used only when the property is empty.
    IconId resolved = lib_resolve_icon(icon);
    std::vector<uint8_t> image = property_bytes(resolved, kPropSoundData);
    if (image.empty())
        image = s_player.data;
    if (image.empty() && s_media.open) {
        int error = s_media.open(resolved, image);
        // Negative answers from the hook, kSoundNoMedia among them, are treated like a missing
        // importer.
        if (error == kErrSoundNoImporter || error < 0)
            return kSoundNoMedia; // without importers every start ends at once
        if (error)
            return error;
    }
    if (image.empty())
        return kSoundNoMedia;
    // The rate and until properties are evaluated on the icon as given, not on the resolved one.
    s_player.rate = rate_from_percent(icon_eval_property_real(icon, kPropSoundRate, 100));
    // Example: kSoundTimes with a count of 3 opens the stream with 3 passes; kSoundUntil with a
    // condition that is still false loops; anything else plays once.
    uint32_t times = 1;
    if (repeat == kSoundTimes && s_player.repeat_count > 1)
        times = uint32_t(s_player.repeat_count);
    else if (repeat == kSoundUntil && !icon_eval_property_bool(icon, kPropSoundUntil, 0))
        times = plat::kStreamLoop;
    // Any nonzero answer from the stream becomes kErrSoundFormat.
    if (plat::sound_stream_open(
            image.data(), image.size(), title_of(icon), uint32_t(s_player.rate), times)
        != 0)
        return kErrSoundFormat;
    return 0;
}

// The length of the file the path names, found as the piece finds its files; 0 when there is
// none (an address has no length before it is fetched).
int32_t outside_length(const VarPath& path)
{
    // Addresses and files that cannot be found both give 0; a missing file's -1 is clamped to 0.
    if (pfs_varpath_is_url(&path))
        return 0;
    FileSpec* named = pfs_varpath_resolve(&path);
    FileSpec* found = nullptr;
    if (!named || !piece_locate_file(named, &found))
        found = nullptr;
    int64_t length = found ? file_length_of_spec(found) : -1;
    fspec_free(found);
    fspec_free(named);
    return int32_t(std::clamp<int64_t>(length, 0, INT32_MAX));
}

void report_open_error(IconId icon, int error)
{
    if (s_player.errors_off)
        return;
    std::string title = title_of(icon);
    int button = msg_show(kMsgSoundError, kSubSoundDriver, title.c_str(), msg_error_text(error));
    // Button 2 turns message 90 off until the Player record is next reset.
    if (button == 2)
        s_player.errors_off = true;
}

// --- hooks -----------------------------------------------------------------------------------

void hook_stop() { sound_stop(false); }

// Installs or removes the three hooks together, so the stop hook, the trigger handler and the
// module slot are either all present or all absent.
void set_hooks(bool on)
{
    util_set_sound_stop(on ? hook_stop : nullptr);
    trig_set_handler(kTrigSoundProps, on ? sound_property_changed : nullptr);
    modmsg_register(kSlotSound, on ? sound_module_handler : nullptr);
}

} // namespace

void sound_init()
{
    s_player = Player {};
    s_player.created = true;
    set_hooks(true);
}

void sound_term()
{
    if (!s_player.created)
        return;
    // Clearing perpetual first means the forced stop cannot leave the icon waiting to restart.
    s_player.perpetual = false;
    sound_stop(true);
    plat::sound_stream_reset();
    set_hooks(false);
    s_player = Player {};
}

void sound_set_media_hooks(const SoundMediaHooks* hooks)
{
    s_media = hooks ? *hooks : SoundMediaHooks {};
}
const SoundMediaHooks& sound_media_hooks() { return s_media; }

// Unlike sound_term this does not stop through sound_end, so no sync events or waits are resolved;
// it also clears errors_off.
void sound_reset()
{
    set_hooks(false);
    plat::sound_stream_reset();
    s_player = Player {};
}

// The second parameter is ignored; the When property defaults to 1, and the result is 0 for any
// valid Sound icon.
int sound_play_icon(IconId icon, int)
{
    if (!valid_sound_icon(icon))
        return kErrSoundNoOut;
    bool play_now = icon_eval_property_bool(icon, kPropSoundWhen, 1) != 0;
    int concurrency = int(node_get_attr(icon, kAttrSoundConcurrency));
    int repeat = int(node_get_attr(icon, kAttrSoundRepeat));
    sound_start(icon, nullptr, 0, true, play_now, concurrency, repeat);
    return 0;
}

void sound_start(IconId icon, const uint8_t* data, size_t length, bool wait, bool play_now,
    int concurrency, int repeat)
{
    // Whatever sound was playing is always stopped first.
    sound_stop(true);
    if (s_player.playing) { // an end deferred during servicing is still to come
        sound_end();
        return;
    }
    s_player.perpetual = concurrency == kSoundPerpetual;
    // A non-perpetual sound that should not play now ends at once; a perpetual one goes on to
    // register its triggers and returns before opening.
    if ((!play_now && !s_player.perpetual) || !lib_resolve_icon(icon)) {
        sound_end_early(icon, 1);
        return;
    }
    // A null data pointer leaves the copy empty, whatever length is given.
    s_player.data.assign(data, data + (data ? length : 0));
    int32_t count = 1;
    if (repeat == kSoundTimes) {
        count = icon_eval_property_int(icon, kPropSoundTimes, 1);
        // A count below 1, such as 0, ends the sound before it starts.
        if (count < 1) {
            sound_end_early(icon, 1);
            return;
        }
        prepare(icon, wait, concurrency, play_now);
    } else if (repeat == kSoundUntil) {
        // An until condition that is already true ends a non-perpetual sound at once; a perpetual
        // sound still registers its trigger.
        if (icon_eval_property_bool(icon, kPropSoundUntil, 0) && !s_player.perpetual) {
            sound_end_early(icon, 1);
            return;
        }
        prepare(icon, wait, concurrency, play_now);
        (void)trig_register(kTrigSoundProps, icon, kPropSoundUntil, kTrigFlagLogical, 0);
        count = kLoopCount;
    } else {
        // Repeat options beyond the three play once.
        repeat = kSoundOnce;
        prepare(icon, wait, concurrency, play_now);
    }
    // A perpetual icon follows its When and Rate properties through sound_property_changed.
    if (s_player.perpetual) {
        (void)trig_register(kTrigSoundProps, icon, kPropSoundWhen, kTrigFlagLogical, 0);
        (void)trig_register(kTrigSoundProps, icon, kPropSoundRate, 0, 0);
    }
    s_player.repeat_count = count;
    if (!play_now)
        return; // a perpetual icon waits for its play-when condition
    int error = sound_open(icon, repeat);
    // With no stream available, the sound ends quietly and only a trace line is written.
    if (error == kSoundNoMedia) {
        trace_line(kTraceSound, "sound none " + std::to_string(node_icon_number(icon)));
        sound_end();
        return;
    }
    if (error) {
        report_open_error(icon, error);
        sound_end();
        return;
    }
    // An existing task is kept; if no task can be added, the stream is stopped at once, because
    // nothing would service it.
    if (!s_player.task) {
        ServiceTask task {};
        s_player.task = sched_add(
            0, &task.head, sizeof task, service_task, kSoundServiceMs, kServiceTaskMask);
        if (!s_player.task)
            sound_stop(true);
    }
}

// Without force, a stop acts only while a sound plays; with force, an open stream is also closed
// even if playing is false.
void sound_stop(bool force)
{
    if (s_player.playing || force) {
        if (plat::sound_stream_status() || s_player.playing)
            stream_finished();
    }
}

// Services at most once per kSoundServiceMs; the unsigned subtraction stays correct across tick
// wrap.
void sound_service()
{
    if (!s_player.playing)
        return;
    uint32_t now = plat::get_tick_count();
    if (s_player.serviced && now - s_player.last_service < kSoundServiceMs)
        return;
    // The first service counts as a full period; afterwards it is the measured gap, for example
    // last 1000 and now 1150 give 150.
    uint32_t elapsed = s_player.serviced ? now - s_player.last_service : kSoundServiceMs;
    INVARIANT(!s_player.servicing); // an end while servicing is only requested: no nesting
    s_player.serviced = true;
    s_player.last_service = now;
    s_player.servicing = true;
    if (plat::sound_stream_service(elapsed) && s_player.prerolling)
        begun();
    // A stream that played out reports its end now; the end waits for the next service.
    if (!s_player.paused && plat::sound_stream_status() == 0)
        sound_end();
    s_player.servicing = false;
}

IconId sound_playing_icon() { return s_player.playing ? s_player.icon : 0; }
bool sound_is_active() { return s_player.playing; }
// A sound that is paused or still prerolling counts as active but not as playing.
bool sound_is_playing() { return s_player.playing && !s_player.paused && !s_player.prerolling; }

// sound_end uses these values only when the playing sound waits and its waiting icon is not the
// sound's own icon.
void sound_set_end_calc(IconId icon)
{
    exec_wait_sound_begin();
    s_player.calc_icon = icon;
    s_player.wait_for_end = true;
}

// Example: a rate of 32768 gives 50; very small rates truncate to 0.
int sound_rate(IconId icon, int32_t* out)
{
    if (!out)
        return kErrSoundNoOut;
    *out = s_player.playing && icon == s_player.icon
        ? int32_t(int64_t(s_player.rate) * 100 / kSoundRateNormal)
        : 0;
    return 0;
}

int sound_pause(bool pause)
{
    if (!s_player.playing)
        return kErrSoundIdle;
    // When the platform call fails, paused keeps its old value.
    int error = pause ? plat::sound_stream_pause() : plat::sound_stream_resume();
    if (error)
        return kErrSoundIdle;
    s_player.paused = pause;
    trig_mark(kTrigVariable, kVarSoundPlaying);
    return 0;
}

int sound_seek(uint32_t ms)
{
    if (!s_player.playing || plat::sound_stream_seek(ms) != 0)
        return kErrSoundIdle;
    // After a seek an unpaused sound is resumed, so it keeps playing from the new place.
    if (!s_player.paused)
        (void)plat::sound_stream_resume();
    return 0;
}

int sound_position(int32_t* out)
{
    if (!out)
        return kErrSoundNoOut;
    uint32_t ms = 0;
    if (!s_player.playing || plat::sound_stream_position(ms) != 0)
        return kErrSoundIdle;
    *out = int32_t(std::min<uint32_t>(ms, INT32_MAX));
    return 0;
}

int32_t sound_header_rate(const uint8_t* header, size_t size)
{
    if (size < kSoundHeaderSize)
        return 0;
    switch (header[kHeaderRateCode]) {
    case 1: return 5563;
    case 2: return 7418;
    case 3:
    case 5: return 11025;
    case 4:
    case 6: return 22050;
    default: break;
    }
    uint64_t bits = uint64_t(plat::load_u32le(header + kHeaderRate))
        | uint64_t(plat::load_u32le(header + kHeaderRate + 4)) << 32;
    double rate = 0;
    std::memcpy(&rate, &bits, sizeof rate);
    if (!(rate >= 0) || rate > double(INT32_MAX))
        return 0;
    return int32_t(rate);
}

int sound_info(IconId icon, SoundInfo& out)
{
    // out is cleared first, so every failure leaves zeroes in it.
    out = SoundInfo {};
    if (!valid_sound_icon(icon))
        return kErrSoundNoOut;
    IconId resolved = lib_resolve_icon(icon);
    if (!resolved)
        return kErrSoundIdle;
    std::vector<uint8_t> image = property_bytes(resolved, kPropSoundData);
    plat::StreamInfo wave;
    if (!image.empty() && plat::sound_stream_info(image.data(), image.size(), wave)) {
        // A WAVE image puts samples per second both in sample_rate and in per_second and leaves
        // spare at 0.
        out = { int32_t(wave.frames), 0, wave.bits_per_sample, wave.channels,
            int32_t(wave.samples_per_second), int32_t(wave.samples_per_second) };
        return 0;
    }
    uint8_t header[kSoundHeaderSize];
    if (!read_header(resolved, header))
        return kErrSoundIdle;
    out.samples = int32_t(plat::load_u32le(header + kHeaderSamples));
    out.format_a = header[kHeaderFormatA];
    out.format_b = header[kHeaderFormatB];
    out.sample_rate = sound_header_rate(header, sizeof header);
    out.per_second = int32_t(plat::load_u32le(header + kHeaderPerSecond));
    return 0;
}

int sound_length(IconId icon, int32_t* out)
{
    if (!out)
        return kErrSoundNoOut;
    *out = 0;
    SoundInfo info;
    int error = sound_info(icon, info);
    if (error == 0)
        *out = info.samples;
    return error;
}

int sound_samples_to_ms(IconId icon, int32_t samples, int32_t* out)
{
    if (!out)
        return kErrSoundNoOut;
    *out = 0;
    SoundInfo info;
    int error = sound_info(icon, info);
    // Example: 22050 samples at 11025 per second give 2000 ms; a per_second of 0 leaves 0 but
    // still returns 0.
    if (error == 0 && info.per_second > 0)
        *out = int32_t(
            std::clamp<int64_t>(int64_t(samples) * 1000 / info.per_second, INT32_MIN, INT32_MAX));
    return error;
}

int sound_ms_to_samples(IconId icon, int32_t ms, int32_t* out)
{
    if (!out)
        return kErrSoundNoOut;
    *out = 0;
    SoundInfo info;
    int error = sound_info(icon, info);
    if (error == 0) {
        // Example: 500 ms at 22050 per second give 11025 samples.
        double samples = double(info.per_second) * ms * 0.001;
        *out = int32_t(std::clamp(samples, double(INT32_MIN), double(INT32_MAX)));
    }
    return error;
}

int32_t sound_bytes(IconId icon)
{
    // Icon numbers of 6 or less give 0.
    if (node_icon_number(icon) <= 6 || !valid_sound_icon(icon))
        return 0;
    IconId resolved = lib_resolve_icon(icon);
    if (!resolved)
        return 0;
    // An outside sound counts only its file's length; otherwise the chunk records are added to the
    // size of property 54.
    if (VarPath path; sound_outside_path(resolved, &path))
        return outside_length(path);
    uint64_t total
        = node_chunks_total_size(resolved) + property_bytes(resolved, kPropSoundData).size();
    return int32_t(std::min<uint64_t>(total, INT32_MAX));
}

bool sound_outside_path(IconId icon, VarPath* out)
{
    std::vector<uint8_t> stored = property_bytes(icon, kPropSoundFile);
    VarPath path;
    pfs_varpath_init(&path);
    // Property 73 must decode as a path reference to a property between kPropSoundPathFirst and
    // kPropSoundPathLast; the path written to out is then bound to the icon itself.
    if (stored.empty() || pfs_varpath_read(&path, stored.data(), stored.size()) != 0
        || path.property < kPropSoundPathFirst || path.property > kPropSoundPathLast)
        return false;
    pfs_varpath_set(out, icon, path.property);
    return true;
}

bool sound_available()
{
    if (s_player.available < 0)
        s_player.available = plat::wave_out_get_num_devs() > 0 ? 1 : 0;
    return s_player.available == 1;
}

// Rate changes apply only to the icon that is playing; a missing value, or one that cannot be
// converted, means 100 percent.
void sound_property_changed(IconId icon, uint16_t property, ScriptValue* value, int32_t)
{
    bool this_plays = s_player.playing && s_player.icon == icon;
    switch (property) {
    case kPropSoundRate: {
        if (!this_plays)
            return;
        ScriptValue copy;
        val_init(copy);
        double percent = 100;
        if (value && val_copy(copy, *value) == 0 && val_convert(copy, kValReal) == 0)
            percent = val_real(copy);
        val_free(copy);
        s_player.rate = rate_from_percent(percent);
        plat::sound_stream_set_rate(uint32_t(s_player.rate));
        trig_mark(kSoundEventProgress, int32_t(icon));
        return;
    }
    case kPropSoundWhen:
        // A true When starts the icon only when it is not already the sound that plays.
        if (!this_plays && value && val_is_true(*value))
            (void)sound_play_icon(icon, 1);
        return;
    case kPropSoundUntil:
        // A true Until stops the playing icon and drops its trigger; when the icon is not playing,
        // the trigger is kept only for a perpetual sound.
        if (this_plays) {
            if (value && val_is_true(*value)) {
                sound_stop(true);
                trig_unregister_property(icon, kPropSoundUntil);
            }
        } else if (!s_player.perpetual) {
            trig_unregister_property(icon, kPropSoundUntil);
        }
        return;
    // A change to any other registered property plays the icon.
    default: (void)sound_play_icon(icon, 1); return;
    }
}

int sound_module_handler(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit: message->size = 0; return 0;
    case kModRestore:
        // Nothing is saved, so a restore accepts at most one byte.
        return message->size <= 1 ? 0 : kErrStateSize; // nothing is stored: one zero byte
    case kModSave:
    case kModRelease:
    case kModDelete:
    case kModSuspend:
    case kModWindowClosing:
        // Each of these messages stops the sound and clears perpetual, so it does not restart.
        s_player.perpetual = false;
        sound_stop(true);
        return 0;
    default: return 0;
    }
}

// --- system variables ----------------------------------------------------------------------

static void read_sound_variable(uint16_t id, uint32_t icon, ScriptValue& out)
{
    // ids are relative to kSysVarFirstId; any other id leaves out unchanged.
    switch (int(id) - kSysVarFirstId) {
    case kSvSoundPlaying: val_set_integer(sound_is_playing() ? 1 : 0, out); return;
    case kSvSoundAvailable: val_set_integer(sound_available() ? 1 : 0, out); return;
    case kSvSoundBytes: val_set_integer(sound_bytes(icon), out); return;
    default: return;
    }
}

static const SysVarBinding kSoundBindings[] = {
    { kSvSoundPlaying, read_sound_variable, nullptr },
    { kSvSoundAvailable, read_sound_variable, nullptr },
    { kSvSoundBytes, read_sound_variable, nullptr },
};

void sound_bind_system_variables() { sysvar_bind_all(kSoundBindings, std::size(kSoundBindings)); }
