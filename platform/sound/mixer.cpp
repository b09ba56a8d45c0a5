/*
 * Turns voice streams into the device's stereo format and mixes them. VoiceResampler keeps a
 * fixed-point position and the last input frame across writes, so consecutive convert calls
 * interpolate across the seam. mix_voices_add takes converted samples out of each voice's queue
 * into a 32-bit sum that is clamped once at the end.
 */
#include "platform/sound/mixer.h"

#include <algorithm>

namespace plat {

VoiceResampler::VoiceResampler(int32_t rate, int32_t channels, int32_t device_rate)
    : rate_(std::max(rate, 1))
    , channels_(std::max(channels, 1))
    , device_rate_(std::max(device_rate, 1))
    , position_(device_rate_) // the first output frame is the first input frame
{
}

void VoiceResampler::convert(const int16_t* frames, int32_t count, std::vector<int16_t>& out)
{
    if (!frames || count <= 0)
        return;
    // Positions count from prev_ (0); input frame j sits at j + 1.
    auto side = [&](int64_t at, int c) -> int32_t {
        if (at == 0)
            return prev_[c];
        const int16_t* frame = frames + (at - 1) * channels_;
        return frame[channels_ == 1 ? 0 : c];
    };
    // position_ counts in 1/device_rate_ input frames and advances by rate_ per output frame. At
    // 11025 Hz into 22050 Hz, positions 22050, 33075 and 44100 give input frame 0, halfway between
    // frames 0 and 1, then frame 1.
    for (;; position_ += rate_) {
        int64_t at = position_ / device_rate_;
        int64_t part = position_ % device_rate_;
        if (at > count || (at == count && part != 0))
            break; // the frame after waits for the next write
        for (int c = 0; c < 2; c++) {
            int64_t a = side(at, c);
            int64_t b = part ? side(at + 1, c) : a;
            out.push_back(int16_t(a + (b - a) * part / device_rate_));
        }
    }
    // Moves the origin to the last frame of this write, which becomes prev_ for the next call.
    position_ -= int64_t(count) * device_rate_;
    prev_[0] = int16_t(side(count, 0));
    prev_[1] = int16_t(side(count, 1));
}

void mix_voices_add(int16_t* out, size_t frames, std::vector<MixVoice>& voices)
{
    thread_local std::vector<int32_t> sum; // the audio thread's, kept between calls
    sum.assign(out, out + frames * 2);
    for (MixVoice& voice : voices) {
        if (voice.paused)
            continue;
        // Takes whole stereo frames only, never more than the output holds. Samples not consumed
        // stay queued for the next callback.
        size_t n = std::min(frames * 2, voice.samples.size() & ~size_t(1));
        for (size_t i = 0; i < n; i++)
            sum[i] += voice.samples[i];
        voice.samples.erase(voice.samples.begin(), voice.samples.begin() + ptrdiff_t(n));
    }
    for (size_t i = 0; i < sum.size(); i++)
        out[i] = int16_t(std::clamp<int32_t>(sum[i], INT16_MIN, INT16_MAX));
}

bool mix_voices_waiting(const std::vector<MixVoice>& voices)
{
    return std::any_of(voices.begin(), voices.end(),
        [](const MixVoice& voice) { return !voice.paused && voice.samples.size() >= 2; });
}

} // namespace plat
