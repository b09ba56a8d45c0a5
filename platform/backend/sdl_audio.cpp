#include "platform/backend/sdl_audio.h"

#include "platform/kernel/clock.h"
#include "platform/sound/mixer.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace plat {

constexpr int kDeviceRate = 44100;
constexpr uint16_t kDeviceSamples = 1024; // about 23 ms: short enough for game effects

// What the audio thread reads; changed only with the device locked.
struct Voice {
    std::vector<uint8_t> pcm; // device format
    size_t position = 0;
    bool loop = false;
    bool active = false;
};

// SDL's audio thread fills a buffer each period, paused or not: only a closed device lets it
// end. A device that has played silence for a while is closed (resting) and opened again, with
// the same format, when there is something to play.
enum class DeviceState {
    untried, // not asked for yet
    running,
    resting, // closed after its silence; the subsystem stays
    failed, // could not open: not retried
};

struct AudioState {
    DeviceState state = DeviceState::untried;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec obtained {};
    Voice voice;
    std::vector<MixVoice> mixed; // the mixer's voices, summed over the sound
    uint32_t quiet_buffers = 0; // filled in a row with nothing to play
    std::map<uint32_t, std::unique_ptr<VoiceResampler>> resamplers; // main thread only
};

static AudioState s_audio;

// Called with the device locked (the callback always is).
static bool something_to_play()
{
    return (s_audio.voice.active && !s_audio.voice.pcm.empty())
        || mix_voices_waiting(s_audio.mixed);
}

static void fill(void*, Uint8* stream, int length)
{
    bool sounding = something_to_play();
    Voice& voice = s_audio.voice;
    size_t wanted = size_t(length);
    size_t done = 0;
    while (done < wanted && voice.active && !voice.pcm.empty()) {
        size_t chunk = std::min(wanted - done, voice.pcm.size() - voice.position);
        std::memcpy(stream + done, voice.pcm.data() + voice.position, chunk);
        done += chunk;
        voice.position += chunk;
        if (voice.position < voice.pcm.size())
            continue;
        voice.position = 0;
        voice.active = voice.loop;
    }
    std::memset(stream + done, s_audio.obtained.silence, wanted - done);
    // The device was opened without allowed changes: SDL converts from 16-bit stereo for us.
    mix_voices_add(reinterpret_cast<int16_t*>(stream), wanted / 4, s_audio.mixed);
    s_audio.quiet_buffers = sounding ? 0 : std::min(s_audio.quiet_buffers + 1, UINT32_MAX - 1);
}

static bool open_device()
{
    SDL_AudioSpec want {};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceSamples;
    want.callback = fill;
    s_audio.quiet_buffers = 0;
    s_audio.device = SDL_OpenAudioDevice(nullptr, 0, &want, &s_audio.obtained, 0);
    if (!s_audio.device) {
        s_audio.state = DeviceState::failed;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(s_audio.device, 0);
    s_audio.state = DeviceState::running;
    return true;
}

// The device's format is known: it was opened once (it may rest now). A failure is not retried.
static bool format_known()
{
    if (s_audio.state == DeviceState::untried) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            s_audio.state = DeviceState::failed;
            return false;
        }
        return open_device();
    }
    return s_audio.state != DeviceState::failed;
}

// Called once what is to play is in place, so that a device opened again starts with it.
static bool wake_device()
{
    return s_audio.state == DeviceState::resting ? open_device() : format_known();
}

// The audio thread is gone (a resting device, or none): what it reads is the caller's alone.
static void lock_device()
{
    if (s_audio.state == DeviceState::running)
        SDL_LockAudioDevice(s_audio.device);
}

static void unlock_device()
{
    if (s_audio.state == DeviceState::running)
        SDL_UnlockAudioDevice(s_audio.device);
}

static bool convert(const WaveSound& sound, std::vector<uint8_t>& out)
{
    SDL_AudioFormat format = sound.bits_per_sample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    SDL_AudioCVT cvt;
    int built
        = SDL_BuildAudioCVT(&cvt, format, uint8_t(sound.channels), int(sound.samples_per_second),
            s_audio.obtained.format, s_audio.obtained.channels, s_audio.obtained.freq);
    if (built < 0)
        return false;
    cvt.len = int(sound.sample_bytes);
    out.assign(size_t(cvt.len) * size_t(std::max(cvt.len_mult, 1)), 0);
    std::memcpy(out.data(), sound.samples, sound.sample_bytes);
    if (built == 0)
        return true;
    cvt.buf = out.data();
    if (SDL_ConvertAudio(&cvt) != 0)
        return false;
    out.resize(size_t(cvt.len_cvt));
    return true;
}

bool sdlaudio_play(const WaveSound& sound, SoundRepeat repeat)
{
    std::vector<uint8_t> pcm;
    if (!format_known() || !convert(sound, pcm))
        return false;
    lock_device();
    s_audio.voice.pcm.swap(pcm);
    s_audio.voice.position = 0;
    s_audio.voice.loop = repeat == SoundRepeat::loop;
    s_audio.voice.active = true;
    unlock_device();
    return wake_device(); // the old samples leave with pcm, outside the lock
}

void sdlaudio_stop()
{
    lock_device();
    s_audio.voice.active = false;
    unlock_device();
}

bool sdlaudio_playing()
{
    lock_device();
    bool active = s_audio.state == DeviceState::running && s_audio.voice.active;
    unlock_device();
    return active;
}

uint32_t sdlaudio_device_count()
{
    if (!format_known())
        return 0;
    int count = SDL_GetNumAudioDevices(0);
    return count > 0 ? uint32_t(count) : 1; // -1: SDL cannot list them, but one is open
}

static MixVoice* mixed_voice(uint32_t id)
{
    for (MixVoice& voice : s_audio.mixed)
        if (voice.id == id)
            return &voice;
    return nullptr;
}

bool sdlaudio_voice_open(uint32_t id, int32_t rate, int32_t channels)
{
    if (!format_known())
        return false;
    s_audio.resamplers[id]
        = std::make_unique<VoiceResampler>(rate, channels, s_audio.obtained.freq);
    lock_device();
    s_audio.mixed.push_back(MixVoice { id, {}, false });
    unlock_device();
    return true;
}

void sdlaudio_voice_write(uint32_t id, const int16_t* frames, int32_t count)
{
    auto it = s_audio.resamplers.find(id);
    if (it == s_audio.resamplers.end() || s_audio.state == DeviceState::failed)
        return; // nobody would take the samples
    std::vector<int16_t> samples;
    it->second->convert(frames, count, samples);
    lock_device();
    if (MixVoice* voice = mixed_voice(id))
        voice->samples.insert(voice->samples.end(), samples.begin(), samples.end());
    unlock_device();
    if (!samples.empty())
        (void)wake_device(); // a device that cannot open again leaves the voice silent
}

void sdlaudio_voice_pause(uint32_t id, bool paused)
{
    if (!s_audio.resamplers.count(id))
        return;
    lock_device();
    if (MixVoice* voice = mixed_voice(id))
        voice->paused = paused;
    unlock_device();
    if (!paused)
        (void)wake_device();
}

void sdlaudio_voice_flush(uint32_t id)
{
    if (!s_audio.resamplers.count(id))
        return;
    std::deque<int16_t> dropped;
    lock_device();
    if (MixVoice* voice = mixed_voice(id))
        dropped.swap(voice->samples);
    unlock_device();
}

void sdlaudio_voice_close(uint32_t id)
{
    if (!s_audio.resamplers.erase(id))
        return;
    std::vector<MixVoice> kept;
    lock_device();
    for (MixVoice& voice : s_audio.mixed)
        if (voice.id != id)
            kept.push_back(std::move(voice));
    kept.swap(s_audio.mixed);
    unlock_device();
}

// How long the device takes to play what it holds (device locked); INFINITE for a loop.
static uint32_t ms_left()
{
    const Voice& voice = s_audio.voice;
    if (voice.active && voice.loop && !voice.pcm.empty())
        return INFINITE;
    size_t frame_bytes = size_t(SDL_AUDIO_BITSIZE(s_audio.obtained.format) / 8)
        * std::max<size_t>(s_audio.obtained.channels, 1);
    size_t frames = voice.active ? (voice.pcm.size() - voice.position) / frame_bytes : 0;
    for (const MixVoice& mixed : s_audio.mixed)
        if (!mixed.paused)
            frames = std::max(frames, mixed.samples.size() / 2);
    return uint32_t(std::min<uint64_t>(
        uint64_t(frames) * 1000 / uint64_t(s_audio.obtained.freq), INFINITE - 1));
}

uint32_t sdlaudio_rest_when_quiet(uint32_t quiet_ms)
{
    if (s_audio.state != DeviceState::running)
        return INFINITE;
    SDL_LockAudioDevice(s_audio.device);
    bool sounding = something_to_play();
    uint32_t left = ms_left();
    uint64_t quiet = uint64_t(s_audio.quiet_buffers) * s_audio.obtained.samples * 1000
        / uint64_t(s_audio.obtained.freq);
    SDL_UnlockAudioDevice(s_audio.device);
    if (sounding)
        return left == INFINITE
            ? INFINITE
            : uint32_t(std::min<uint64_t>(uint64_t(left) + quiet_ms, INFINITE - 1));
    if (quiet < quiet_ms)
        return uint32_t(quiet_ms - quiet);
    // Only this thread gives the device something to play: nothing can start before the close,
    // and the close (which waits for the audio thread) is made without the device's lock.
    SDL_CloseAudioDevice(s_audio.device);
    s_audio.device = 0;
    s_audio.state = DeviceState::resting;
    return INFINITE;
}

void sdlaudio_close()
{
    if (s_audio.state == DeviceState::running)
        SDL_CloseAudioDevice(s_audio.device);
    if (s_audio.state == DeviceState::running || s_audio.state == DeviceState::resting)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    s_audio = AudioState {};
}

namespace {

class SdlAudioDevice final : public AudioDevice {
public:
    bool play(const WaveSound& sound, SoundRepeat repeat) override
    {
        return sdlaudio_play(sound, repeat);
    }
    void stop() override { sdlaudio_stop(); }
    bool playing() override { return sdlaudio_playing(); }
    uint32_t device_count() override { return sdlaudio_device_count(); }
    bool voice_open(uint32_t id, int32_t rate, int32_t channels) override
    {
        return sdlaudio_voice_open(id, rate, channels);
    }
    void voice_write(uint32_t id, const int16_t* frames, int32_t count) override
    {
        sdlaudio_voice_write(id, frames, count);
    }
    void voice_pause(uint32_t id, bool paused) override { sdlaudio_voice_pause(id, paused); }
    void voice_flush(uint32_t id) override { sdlaudio_voice_flush(id); }
    void voice_close(uint32_t id) override { sdlaudio_voice_close(id); }
    void close() override { sdlaudio_close(); }
};

} // namespace

AudioDevice& sdlaudio_device()
{
    static SdlAudioDevice device;
    return device;
}

} // namespace plat
