/*
 * Checks the sound mixer's voice summing and its resampler. mix_voices_add adds each unpaused
 * voice's interleaved stereo samples into a buffer that already holds other sound and clamps each
 * sum to int16_t once. It consumes from each voice the samples it played, leaving the rest, and
 * leaves a paused voice untouched. VoiceResampler converts a voice's rate and channel count to the
 * device's stereo, and a stream written in pieces gives the same output as one written whole.
 */
#include "platform/sound/mixer.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using namespace plat;

MixVoice voice_of(uint32_t id, std::vector<int16_t> samples, bool paused = false)
{
    // Copies the samples into the voice by iterator range, whatever container the voice holds them
    // in.
    return MixVoice { id, { samples.begin(), samples.end() }, paused };
}

// Sums into a buffer that already holds the sound functions' sound (two stereo frames here).
TEST(Mixer, VoicesAreSummedOverTheSoundAndClampedOnce)
{
    struct Case {
        const char* what;
        std::vector<int16_t> sound;
        std::vector<std::vector<int16_t>> voices;
        std::vector<int16_t> expected;
    };
    // In the clamped-once case, 30000 + 30000 - 30000 gives 30000, where clamping after each voice
    // would give 32767 - 30000 = 2767. In the ending-voice case, {1, 1} covers only the first
    // frame, so it sums 5 + 1 + 2 = 8, and the second frame sums 5 + 2 = 7.
    const Case kCases[] = {
        { "no voice leaves the sound", { 1, -2, 3, -4 }, {}, { 1, -2, 3, -4 } },
        { "several voices add up", { 100, 0, 0, 0 }, { { 1, 2, 3, 4 }, { 10, 20, 30, 40 } },
            { 111, 22, 33, 44 } },
        { "loud voices saturate both ways", { 0, 0, 0, 0 },
            { { 30000, -30000, 20000, -20000 }, { 30000, -30000, 20000, -20000 } },
            { 32767, -32768, 32767, -32768 } },
        // Clamped after the whole sum, not voice by voice: the second voice pulls it back.
        { "clamped once at the end", { 30000, 0, 0, 0 },
            { { 30000, 0, 0, 0 }, { -30000, 0, 0, 0 } }, { 30000, 0, 0, 0 } },
        { "a voice that ends adds nothing after its last frame", { 5, 5, 5, 5 },
            { { 1, 1 }, { 2, 2, 2, 2 } }, { 8, 8, 7, 7 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> out = c.sound;
        std::vector<MixVoice> voices;
        for (size_t i = 0; i < c.voices.size(); i++)
            voices.push_back(voice_of(uint32_t(i + 1), c.voices[i]));
        // The frame count is half the sample count, because the buffer is interleaved stereo.
        mix_voices_add(out.data(), out.size() / 2, voices);
        EXPECT_EQ(out, c.expected);
        for (const MixVoice& v : voices)
            EXPECT_TRUE(v.samples.empty()) << "every sample given was played";
    }
}

TEST(Mixer, APausedVoiceKeepsItsSamplesAndALongOneKeepsTheRest)
{
    std::vector<MixVoice> voices
        = { voice_of(1, { 7, 7, 7, 7 }, true), voice_of(2, { 1, 2, 3, 4, 5, 6 }) };
    std::vector<int16_t> out(2, 0);
    // One frame: voice 2 adds 1 and 2 and keeps 3..6, while paused voice 1 keeps all four samples.
    mix_voices_add(out.data(), 1, voices);
    EXPECT_EQ(out, (std::vector<int16_t> { 1, 2 }));
    EXPECT_EQ(voices[0].samples.size(), 4u);
    EXPECT_EQ(std::vector<int16_t>(voices[1].samples.begin(), voices[1].samples.end()),
        (std::vector<int16_t> { 3, 4, 5, 6 }));
    voices[0].paused = false;
    std::vector<int16_t> next(4, 0);
    // Once unpaused, voice 1's 7s are added to voice 2's 3, 4, 5, 6 over two frames, giving
    // 10..13.
    mix_voices_add(next.data(), 2, voices);
    EXPECT_EQ(next, (std::vector<int16_t> { 10, 11, 12, 13 }));
}

// Conversion to the device's stereo: the same rate copies, mono goes to both sides, channels
// past two are dropped, a doubled rate interpolates, and a stream cut into pieces converts as
// it would whole.
TEST(Mixer, VoicesAreResampledToTheDeviceAcrossWrites)
{
    struct Case {
        const char* what;
        int32_t rate, channels, device;
        std::vector<std::vector<int16_t>> writes;
        std::vector<int16_t> expected;
    };
    // At half the rate, the frame added between 0 and 100 is 50, and each mono frame is written to
    // both sides; at twice the rate, frames 0, 2 and 4 are kept.
    const Case kCases[] = {
        { "stereo at the device's rate", 44100, 2, 44100, { { 1, 2, 3, 4 } }, { 1, 2, 3, 4 } },
        { "mono on both sides", 44100, 1, 44100, { { 5, -6 } }, { 5, 5, -6, -6 } },
        { "four channels keep the first two", 44100, 4, 44100, { { 1, 2, 3, 4, 5, 6, 7, 8 } },
            { 1, 2, 5, 6 } },
        { "half the rate doubles the frames", 22050, 1, 44100, { { 0, 100, 200 } },
            { 0, 0, 50, 50, 100, 100, 150, 150, 200, 200 } },
        { "pieces interpolate across their joins", 22050, 1, 44100, { { 0 }, { 100 }, { 200 } },
            { 0, 0, 50, 50, 100, 100, 150, 150, 200, 200 } },
        { "twice the rate takes every other frame", 88200, 1, 44100, { { 0, 1, 2, 3, 4, 5 } },
            { 0, 0, 2, 2, 4, 4 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        VoiceResampler resampler(c.rate, c.channels, c.device);
        std::vector<int16_t> out;
        for (const auto& frames : c.writes)
            resampler.convert(frames.data(), int32_t(frames.size() / size_t(c.channels)), out);
        EXPECT_EQ(out, c.expected);
    }
}

} // namespace
