/*
 * Keeps a table of voices keyed by ids handed out from 1 upward. Each voice holds counts of frames
 * queued and played, never the samples, and frames leave the queue only as the platform clock
 * advances. Every public call that reads or changes a voice first runs drain, which turns the
 * milliseconds since the voice's last look into frames at its rate, so the counts stay current
 * without any timer. When audio output is active and the device accepted the voice, writes,
 * pauses, flushes and closes are passed on to the device as well; the counts are kept the same way
 * either way.
 */
#include "platform/sound/voice.h"

#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/sound/audio_device.h"
#include "platform/sound/sound.h"

#include <algorithm>
#include <map>
#include <string>

namespace plat {

namespace {

struct Voice {
    std::string title;
    int32_t rate = 0;
    int32_t channels = 0;
    int64_t queued = 0; // frames
    int64_t played = 0; // frames
    // Keeps the part of elapsed ms times rate that is below one frame (under 1000), so fractions
    // add up across drains: at 22050 Hz one elapsed ms gives 22050, so 22 frames leave and 50
    // stays owed.
    uint64_t owed = 0; // ms x rate not yet a whole frame
    uint32_t last_tick = 0;
    bool paused = false;
    bool heard = false; // the display backend's device plays it too
};

std::map<uint32_t, Voice> s_voices;
uint32_t s_next = 1;

Voice* find(uint32_t id)
{
    auto it = s_voices.find(id);
    return it == s_voices.end() ? nullptr : &it->second;
}

// Plays what the clock has had time for since the last look.
void drain(Voice& v)
{
    uint32_t now = get_tick_count();
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps around.
    uint32_t elapsed = now - v.last_tick;
    v.last_tick = now;
    // The tick has already moved forward, so time spent paused is dropped rather than played after
    // resuming.
    if (v.paused)
        return;
    v.owed += uint64_t(elapsed) * uint64_t(v.rate);
    int64_t frames = int64_t(v.owed / 1000);
    v.owed %= 1000;
    int64_t taken = std::min(frames, v.queued);
    v.queued -= taken;
    v.played += taken;
    if (v.queued == 0)
        v.owed = 0; // an empty voice does not bank time
}

// Rounds down; rate is at least 1000 because voice_open refuses smaller rates, so this never
// divides by zero.
int64_t ms_of(const Voice& v, int64_t frames) { return frames * 1000 / v.rate; }

void line(uint32_t id, const Voice& v, const std::string& rest)
{
    log_event("sound voice " + std::to_string(id) + " " + log_quote(v.title) + " " + rest);
}

} // namespace

uint32_t voice_open(int32_t rate, int32_t channels, const char* title)
{
    if (rate < 1000 || rate > 192000 || channels < 1 || channels > 8)
        return 0;
    uint32_t id = s_next++;
    Voice& v = s_voices[id];
    v.title = title ? title : "";
    v.rate = rate;
    v.channels = channels;
    v.last_tick = get_tick_count();
    // A refusal from the device leaves the voice timed on the clock alone, with nothing sent to
    // the device later.
    v.heard = sound_output() == SoundOutput::audio && audio_device().voice_open(id, rate, channels);
    line(id, v, "opens " + std::to_string(rate) + " Hz " + std::to_string(channels) + " ch");
    return id;
}

int32_t voice_write(uint32_t id, const int16_t* frames, int32_t count)
{
    Voice* v = find(id);
    if (!v)
        return -1;
    if (!frames || count <= 0)
        return 0;
    drain(*v);
    if (v->queued == 0)
        v->last_tick = get_tick_count();
    v->queued += count;
    if (v->heard)
        audio_device().voice_write(id, frames, count);
    return count;
}

int32_t voice_queued_ms(uint32_t id)
{
    Voice* v = find(id);
    if (!v)
        return -1;
    drain(*v);
    // Queued frames are 64-bit, so the milliseconds are clamped to fit the 32-bit answer.
    return int32_t(std::min<int64_t>(ms_of(*v, v->queued), INT32_MAX));
}

void voice_pause(uint32_t id, bool paused)
{
    Voice* v = find(id);
    // Asking for the state the voice already has does nothing and logs nothing.
    if (!v || v->paused == paused)
        return;
    // Drains before the flag changes, so the time up to now is counted under the old state.
    drain(*v);
    v->paused = paused;
    if (v->heard)
        audio_device().voice_pause(id, paused);
    line(id, *v,
        std::string(paused ? "paused" : "resumed") + " at " + std::to_string(ms_of(*v, v->played)));
}

void voice_flush(uint32_t id)
{
    if (Voice* v = find(id)) {
        drain(*v);
        v->queued = 0;
        // Played frames stay; owed time is cleared so it cannot play frames written after the
        // flush.
        v->owed = 0;
        if (v->heard)
            audio_device().voice_flush(id);
    }
}

void voice_close(uint32_t id)
{
    Voice* v = find(id);
    if (!v)
        return;
    drain(*v);
    line(id, *v, "closes after " + std::to_string(ms_of(*v, v->played)) + " ms");
    if (v->heard)
        audio_device().voice_close(id);
    // Erased only after the log line, which reads the voice's title and played count.
    s_voices.erase(id);
}

int64_t voice_played_ms(uint32_t id)
{
    Voice* v = find(id);
    if (!v)
        return -1;
    drain(*v);
    return ms_of(*v, v->played);
}

void voice_reset()
{
    for (auto& [id, v] : s_voices)
        if (v.heard)
            audio_device().voice_close(id);
    // Ids start again from 1 after a reset.
    s_voices.clear();
    s_next = 1;
}

} // namespace plat
