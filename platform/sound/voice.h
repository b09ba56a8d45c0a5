// The mixer's voices: streams of 16-bit interleaved samples that play at once beside the sound
// functions' sound (movie drivers open them through the runtime). A voice drains at its own
// rate on the platform's clock, so a headless run (virtual clock) plays them silently in the
// same time a person would hear them. Opening, pausing, resuming and closing are logged:
//   sound voice N "TITLE" opens RATE Hz CHANNELS ch
//   sound voice N "TITLE" paused|resumed at MS
//   sound voice N "TITLE" closes after MS ms        MS: the sound it played
// With audio output (the display backend) a voice's frames are also resampled to the device
// and summed into it with the sound functions' sound; the timing above is the same either way.
#pragma once
#include <cstdint>

namespace plat {

// A new voice (1..), or 0 for a rate outside 1000..192000 or channels outside 1..8.
uint32_t voice_open(int32_t rate, int32_t channels, const char* title);
// Queues count frames (channels samples each): the frames taken, -1 for an unknown voice.
int32_t voice_write(uint32_t voice, const int16_t* frames, int32_t count);
// The sound queued and not yet played, in ms; -1 for an unknown voice.
int32_t voice_queued_ms(uint32_t voice);
void voice_pause(uint32_t voice, bool paused);
// Drops what is queued.
void voice_flush(uint32_t voice);
void voice_close(uint32_t voice);
// The sound the voice has played, in ms (-1 unknown): for tests.
int64_t voice_played_ms(uint32_t voice);
// Forgets every voice without a line (tests).
void voice_reset();

} // namespace plat
