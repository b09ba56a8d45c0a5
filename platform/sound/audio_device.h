// The device the sounds and the mixer's voices play on. The sound modules know only this
// interface; a backend with real audio (the display backend's SDL audio) installs its device
// when it starts and sets the sound output to audio. A call on no device does what a device
// that cannot open does: nothing plays and nothing is heard.
#pragma once
#include "platform/sound/wave.h"

#include <cstdint>

namespace plat {

enum class SoundRepeat { once, loop };

struct AudioDevice {
    // Starts the sound in place of any other; false when no device can play it.
    virtual bool play(const WaveSound& sound, SoundRepeat repeat)
    {
        (void)sound;
        (void)repeat;
        return false;
    }
    virtual void stop() { }
    virtual bool playing() { return false; }
    // Output devices (waveOutGetNumDevs); 0 when audio cannot start.
    virtual uint32_t device_count() { return 0; }
    // The mixer's voices by the mixer's ids, frames at the voice's rate and channel count.
    virtual bool voice_open(uint32_t id, int32_t rate, int32_t channels)
    {
        (void)id;
        (void)rate;
        (void)channels;
        return false;
    }
    virtual void voice_write(uint32_t id, const int16_t* frames, int32_t count)
    {
        (void)id;
        (void)frames;
        (void)count;
    }
    virtual void voice_pause(uint32_t id, bool paused)
    {
        (void)id;
        (void)paused;
    }
    virtual void voice_flush(uint32_t id) { (void)id; }
    virtual void voice_close(uint32_t id) { (void)id; }
    // Closes the device.
    virtual void close() { }
};

// Installs the device (null: none).
void audio_device_install(AudioDevice* device);
// The installed device, or one that plays nothing.
AudioDevice& audio_device();

} // namespace plat
