// The media stream of the sound player: one RIFF WAVE image (PCM, 8 or 16 bits, mono or
// stereo) played a number of times or looping, at a 16.16 rate, with pause, resume, seek and
// position. Its time is the layer's clock, so a headless run on the virtual clock plays it
// silently in the same time a person would hear it; with audio output (the display backend)
// the device follows, resampled for the rate. Every start, pause, resume, seek and end is
// logged ("sound stream ..."), as docs/media.md lists.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat {

constexpr uint32_t kStreamRateNormal = 0x10000; // 16.16: normal speed
constexpr uint32_t kStreamLoop = 0; // a repeat count that loops until stopped

enum StreamError : int {
    kStreamOk = 0,
    kStreamNotWave = 1, // not a playable RIFF WAVE image
    kStreamNotOpen = 2, // nothing is playing
};

// Starts the image in place of any stream playing (the bytes are copied). rate is 16.16
// (at least 1), times the count (kStreamLoop: until stopped). title names it in the log.
[[nodiscard]] int sound_stream_open(
    const uint8_t* data, size_t size, std::string_view title, uint32_t rate, uint32_t times);
// Feeds the device; true once playback has begun.
bool sound_stream_service(uint32_t elapsed_ms);
// 1 while the stream plays or is paused, 0 once it has played out or was stopped.
int sound_stream_status();
// Stops it early (logged) or forgets one that played out.
void sound_stream_stop();
[[nodiscard]] int sound_stream_pause();
[[nodiscard]] int sound_stream_resume();
bool sound_stream_paused();
// Milliseconds into the sound (within the current repeat).
[[nodiscard]] int sound_stream_position(uint32_t& out_ms);
// Moves within the current repeat (clamped to the sound's length).
[[nodiscard]] int sound_stream_seek(uint32_t ms);
// A new 16.16 rate from now on (at least 1).
void sound_stream_set_rate(uint32_t rate);
uint32_t sound_stream_rate();
// The sound's length in ms (0 when nothing is open).
uint32_t sound_stream_length_ms();

// Reads the format of a WAVE image without playing it: length in ms (64-bit arithmetic),
// samples per second and frames; false when it is not a playable image.
struct StreamInfo {
    uint32_t frames = 0;
    uint32_t samples_per_second = 0;
    uint16_t channels = 0;
    uint16_t bits_per_sample = 0;
    uint32_t length_ms = 0;
};
bool sound_stream_info(const uint8_t* data, size_t size, StreamInfo& out);

// Forgets the stream without a log line (tests, shutdown).
void sound_stream_reset();

} // namespace plat
