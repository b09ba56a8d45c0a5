// The mixer's arithmetic, apart from any device: a voice's frames converted to the device's
// format (interleaved stereo 16-bit at the device's rate, linearly interpolated, mono on both
// sides, channels past the second dropped), and the playing voices summed into an output
// buffer with saturation. The display backend's audio callback runs the sum.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace plat {

// Converts one voice's stream; keeps its place between writes so that a sound cut into
// pieces resamples as a whole.
class VoiceResampler {
public:
    VoiceResampler(int32_t rate, int32_t channels, int32_t device_rate);
    // Appends the device frames (two samples each) that count frames of the voice make.
    void convert(const int16_t* frames, int32_t count, std::vector<int16_t>& out);

private:
    int64_t rate_;
    int32_t channels_;
    int64_t device_rate_;
    int64_t position_; // of the next output frame after prev_, in 1/device_rate frames
    int16_t prev_[2] = { 0, 0 };
};

// A voice as the audio thread sees it.
struct MixVoice {
    uint32_t id = 0;
    std::deque<int16_t> samples; // device frames, interleaved stereo
    bool paused = false;
};

// Adds the next frames of every voice that is not paused to out (stereo, frames long), each
// sample clamped to 16 bits once all are summed; a voice whose samples run out adds nothing
// after them. Samples added leave their voice.
void mix_voices_add(int16_t* out, size_t frames, std::vector<MixVoice>& voices);
// Whether mix_voices_add would add anything: a voice that is not paused holds a frame.
bool mix_voices_waiting(const std::vector<MixVoice>& voices);

} // namespace plat
