// The audio device of the display backend: the sound functions' sound, played by SDL's audio
// thread from a copy converted to the device's format, once or looping, and the mixer's voices
// summed over it. The device opens at the first sound or voice, rests (closed, its thread gone)
// once it has played silence for a while, and opens again when there is something to play.
#pragma once
#include "platform/sound/audio_device.h"

#include <cstdint>

namespace plat {

// The device the sound modules play on (audio_device_install), calling the functions below.
AudioDevice& sdlaudio_device();

// Starts the sound in place of any other; false when no device can play it.
bool sdlaudio_play(const WaveSound& sound, SoundRepeat repeat);
void sdlaudio_stop();
bool sdlaudio_playing();
// Output devices SDL sees (waveOutGetNumDevs); 0 when audio cannot start.
uint32_t sdlaudio_device_count();
// The mixer's voices by the mixer's ids: frames queued at the voice's rate and channel count
// are resampled to the device as they come. Open is false when no device plays them.
bool sdlaudio_voice_open(uint32_t id, int32_t rate, int32_t channels);
void sdlaudio_voice_write(uint32_t id, const int16_t* frames, int32_t count);
void sdlaudio_voice_pause(uint32_t id, bool paused);
void sdlaudio_voice_flush(uint32_t id);
// Stops the voice's sound at once.
void sdlaudio_voice_close(uint32_t id);
// Closes the device.
void sdlaudio_close();
// Called by the thread that plays sounds whenever it is about to sleep: closes the device once
// it has played quiet_ms of silence, and answers how long the caller may sleep before it asks
// again (INFINITE: nothing to watch until a sound or voice starts).
uint32_t sdlaudio_rest_when_quiet(uint32_t quiet_ms);

} // namespace plat
