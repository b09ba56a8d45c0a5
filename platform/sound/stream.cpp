/*
 * Plays one global stream from its own copy of a WAV image. A media clock runs on ticks scaled by
 * the rate, so position, length and end are known with or without audio. Time is played_base in
 * milliseconds plus a fraction in 1/65536 ms, accrued since tick_base. Every pause, seek, rate
 * change or stop first calls rebase to fold in time elapsed at the old rate. With audio output,
 * device_start gives the device the rest of the current repeat with its sample rate scaled, and
 * sound_stream_service restarts it for the next repeat when the device falls silent. check_end
 * opens most calls and marks a finished stream ended once.
 */
#include "platform/sound/stream.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/sound/audio_device.h"
#include "platform/sound/sound.h"
#include "platform/sound/wave.h"

#include <algorithm>
#include <string>
#include <vector>

namespace plat {

namespace {

struct Stream {
    bool open = false;
    bool paused = false;
    bool ended = false;
    std::string title;
    std::vector<uint8_t> image;
    WaveSound wave;
    uint32_t length_ms = 0;
    // How many times the image plays; kStreamLoop means without end.
    uint32_t times = 1;
    uint32_t rate = kStreamRateNormal;
    int64_t played_base = 0; // media ms played when the clock was last taken
    uint32_t tick_base = 0;
    int64_t played_fraction = 0; // media ms x 65536 left over from the last rebase
};

Stream s_stream;

void log_line(const std::string& what)
{
    log_event("sound stream " + log_quote(s_stream.title) + " " + what);
}

bool audio() { return sound_output() == SoundOutput::audio; }

// Media time played, in 1/65536 ms, since the last rebase.
int64_t running_units()
{
    if (s_stream.paused || s_stream.ended)
        return 0;
    // Ticks multiplied by the rate give 1/65536 ms units, so a faster rate advances media time
    // faster. A paused or ended stream accrues nothing.
    return int64_t(get_tick_count() - s_stream.tick_base) * s_stream.rate
        + s_stream.played_fraction;
}

int64_t total_ms()
{
    // A looping stream's total is INT64_MAX, so played_ms never reaches it and the stream never
    // ends by itself.
    return s_stream.times == kStreamLoop ? INT64_MAX : int64_t(s_stream.length_ms) * s_stream.times;
}

int64_t played_ms() { return std::min(s_stream.played_base + running_units() / 65536, total_ms()); }

void rebase()
{
    int64_t units = running_units();
    // Whole milliseconds move into played_base and the remainder carries over: 200000 units add 3
    // ms and leave 3392.
    s_stream.played_base = std::min(s_stream.played_base + units / 65536, total_ms());
    s_stream.played_fraction = units % 65536;
    s_stream.tick_base = get_tick_count();
}

uint32_t position_ms()
{
    if (s_stream.length_ms == 0)
        return 0;
    int64_t played = played_ms();
    // A finished stream reports its full length rather than 0. With a length of 1000 and times 2,
    // 1500 ms played gives 500 and 2000 gives 1000.
    if (played >= total_ms())
        return s_stream.length_ms;
    return uint32_t(played % s_stream.length_ms);
}

// The device plays the rest of the current repeat at the rate; the next service starts the
// repeat after it.
void device_start()
{
    if (!audio() || s_stream.paused || s_stream.ended)
        return;
    WaveSound rest = s_stream.wave;
    uint64_t frames = rest.sample_bytes / rest.block_align;
    // Skips the frames already played in this repeat, never more than the image holds: 500 ms at
    // 22050 Hz skips 11025 frames.
    uint64_t skip
        = std::min<uint64_t>(uint64_t(position_ms()) * rest.samples_per_second / 1000, frames);
    rest.samples += skip * rest.block_align;
    rest.sample_bytes = uint32_t((frames - skip) * rest.block_align);
    // The rate is applied by scaling the sample rate the device is given, kept within 1 to 1000000
    // Hz.
    uint64_t scaled = uint64_t(rest.samples_per_second) * s_stream.rate / kStreamRateNormal;
    rest.samples_per_second = uint32_t(std::clamp<uint64_t>(scaled, 1, 1000000));
    if (rest.sample_bytes)
        audio_device().play(rest, SoundRepeat::once);
}

void device_stop()
{
    if (audio())
        audio_device().stop();
}

// A stream that has played out says so once.
void check_end()
{
    if (!s_stream.open || s_stream.ended || s_stream.paused)
        return;
    if (s_stream.times == kStreamLoop || played_ms() < total_ms())
        return;
    // Rebases before marking the stream ended, so played_base freezes at the total.
    rebase();
    s_stream.ended = true;
    device_stop();
    log_line("ended after " + std::to_string(total_ms()));
}

} // namespace

bool sound_stream_info(const uint8_t* data, size_t size, StreamInfo& out)
{
    out = StreamInfo {};
    WaveSound wave;
    if (!data || !wave_parse(data, size, wave))
        return false;
    out.frames = wave.sample_bytes / wave.block_align;
    out.samples_per_second = wave.samples_per_second;
    out.channels = wave.channels;
    out.bits_per_sample = wave.bits_per_sample;
    // Truncates to whole milliseconds: 22050 frames at 44100 Hz give 500 ms.
    out.length_ms = uint32_t(uint64_t(out.frames) * 1000 / wave.samples_per_second);
    return true;
}

int sound_stream_open(
    const uint8_t* data, size_t size, std::string_view title, uint32_t rate, uint32_t times)
{
    // Any earlier stream is stopped, and logged as stopped, before the new one is checked.
    sound_stream_stop();
    StreamInfo info;
    if (!sound_stream_info(data, size, info))
        return kStreamNotWave;
    s_stream = Stream {};
    // Keeps its own copy of the bytes and parses that copy again, so that wave's sample data lies
    // in memory the stream owns.
    s_stream.image.assign(data, data + size);
    (void)wave_parse(s_stream.image.data(), s_stream.image.size(), s_stream.wave);
    s_stream.open = true;
    s_stream.title = std::string(title);
    s_stream.length_ms = info.length_ms;
    s_stream.times = times;
    // A zero rate is raised to 1.
    s_stream.rate = std::max<uint32_t>(rate, 1);
    s_stream.tick_base = get_tick_count();
    log_line("plays " + std::to_string(info.length_ms) + " ms times " + std::to_string(times)
        + " rate " + std::to_string(uint64_t(s_stream.rate) * 100 / kStreamRateNormal));
    device_start();
    return kStreamOk;
}

bool sound_stream_service(uint32_t)
{
    if (!s_stream.open)
        return false;
    check_end();
    // The device falling silent marks the end of a repeat, so the next one is started here.
    if (audio() && !s_stream.ended && !s_stream.paused && !audio_device().playing())
        device_start();
    return true;
}

int sound_stream_status()
{
    check_end();
    return s_stream.open && !s_stream.ended ? 1 : 0;
}

void sound_stream_stop()
{
    if (!s_stream.open)
        return;
    check_end();
    // An ended stream was already logged by check_end, so only an unfinished stop is logged here.
    if (!s_stream.ended) {
        rebase();
        device_stop();
        log_line("stopped after " + std::to_string(played_ms()));
    }
    s_stream = Stream {};
}

int sound_stream_pause()
{
    check_end();
    if (!s_stream.open || s_stream.ended)
        return kStreamNotOpen;
    if (!s_stream.paused) {
        // Rebases before setting paused, because running_units counts nothing once paused is set.
        rebase();
        s_stream.paused = true;
        device_stop();
        log_line("paused at " + std::to_string(position_ms()));
    }
    return kStreamOk;
}

int sound_stream_resume()
{
    if (!s_stream.open || s_stream.ended)
        return kStreamNotOpen;
    if (s_stream.paused) {
        s_stream.paused = false;
        // Restarts the clock from now; the carried fraction is kept.
        s_stream.tick_base = get_tick_count();
        log_line("resumed at " + std::to_string(position_ms()));
        device_start();
    }
    return kStreamOk;
}

bool sound_stream_paused() { return s_stream.open && s_stream.paused; }

int sound_stream_position(uint32_t& out_ms)
{
    check_end();
    if (!s_stream.open)
        return kStreamNotOpen;
    out_ms = position_ms();
    return kStreamOk;
}

int sound_stream_seek(uint32_t ms)
{
    check_end();
    if (!s_stream.open || s_stream.ended)
        return kStreamNotOpen;
    rebase();
    // Seeks within the current repeat, clamped to its length: with a length of 1000 and 2300 ms
    // played, a seek to 400 gives 2400.
    int64_t repeat_start
        = s_stream.length_ms ? s_stream.played_base / s_stream.length_ms * s_stream.length_ms : 0;
    s_stream.played_base = repeat_start + std::min(ms, s_stream.length_ms);
    s_stream.played_fraction = 0;
    log_line("moved at " + std::to_string(position_ms()));
    if (!s_stream.paused) {
        device_stop();
        device_start();
    }
    return kStreamOk;
}

void sound_stream_set_rate(uint32_t rate)
{
    if (!s_stream.open)
        return;
    rebase();
    // Folds in the time played at the old rate before the new rate applies.
    s_stream.rate = std::max<uint32_t>(rate, 1);
    if (!s_stream.paused && !s_stream.ended) {
        device_stop();
        device_start();
    }
}

uint32_t sound_stream_rate() { return s_stream.open ? s_stream.rate : kStreamRateNormal; }
uint32_t sound_stream_length_ms() { return s_stream.open ? s_stream.length_ms : 0; }

void sound_stream_reset()
{
    // Stops without logging, unlike sound_stream_stop.
    if (s_stream.open)
        device_stop();
    s_stream = Stream {};
}

} // namespace plat
