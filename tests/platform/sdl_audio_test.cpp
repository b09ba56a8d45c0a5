#include "platform/backend/sdl_audio.h"
#include "platform/kernel/clock.h"
#include "platform/sound/wave.h"

#include <SDL.h>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace plat;

// SDL's silent driver runs the audio thread on the real clock as a sound card would, so the
// device's life is seen in this process's threads.
constexpr uint32_t kQuietMs = 100;
constexpr int kVoice = 7;

int audio_threads()
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind("SDLAudioP", 0) == 0)
            count++;
    }
    closedir(tasks);
    return count;
}

bool within_ms(uint32_t limit, const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        SDL_Delay(5);
    }
    return true;
}

// A thread takes its name once it runs: a device just opened is given a moment.
bool audio_thread_runs()
{
    return within_ms(1000, [] { return audio_threads() == 1; });
}

// What the backend's wait does: ask, then sleep as long as the answer allows (a little at a
// time). True once the device rests.
bool rests_within_ms(uint32_t limit)
{
    return within_ms(limit, [] {
        uint32_t next = sdlaudio_rest_when_quiet(kQuietMs);
        if (next != INFINITE)
            SDL_Delay(std::min<uint32_t>(next, 20));
        return next == INFINITE;
    });
}

class SdlAudio : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // 300 ms of a 16-bit mono saw at 22050 Hz: long enough to be asked about while it plays.
        for (int i = 0; i < 6615; i++)
            samples.push_back(int16_t(i % 1000 * 20));
        sound.channels = 1;
        sound.bits_per_sample = 16;
        sound.block_align = 2;
        sound.samples_per_second = 22050;
        sound.samples = reinterpret_cast<const uint8_t*>(samples.data());
        sound.sample_bytes = uint32_t(samples.size() * 2);
    }
    void TearDown() override
    {
        sdlaudio_voice_close(kVoice);
        sdlaudio_close();
        unsetenv("SDL_AUDIODRIVER");
    }

    std::vector<int16_t> samples;
    WaveSound sound;
};

// The device's thread ends once the sound has played and its silence lasted; the next sound
// brings it back and plays to its end, and again the device rests.
TEST_F(SdlAudio, TheDeviceRestsAfterASoundAndWakesForTheNext)
{
    ASSERT_EQ(audio_threads(), 0);
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round == 0 ? "the first sound" : "after a rest");
        ASSERT_TRUE(sdlaudio_play(sound, SoundRepeat::once));
        EXPECT_TRUE(sdlaudio_playing());
        EXPECT_GT(sdlaudio_rest_when_quiet(kQuietMs), kQuietMs) << "it plays: ask after it";
        EXPECT_TRUE(audio_thread_runs());
        EXPECT_TRUE(within_ms(2000, [] { return !sdlaudio_playing(); }));
        EXPECT_TRUE(rests_within_ms(2000));
        EXPECT_EQ(audio_threads(), 0);
        EXPECT_FALSE(sdlaudio_playing());
    }
}

// What is left to play keeps the device running though it has been quiet for long: a sound
// started after the silence, a loop, a voice's frames. A paused voice's frames wait without it,
// and its resume wakes the device, which rests again once they have played.
TEST_F(SdlAudio, OnlyANothingLeftToPlayLetsTheDeviceRest)
{
    ASSERT_TRUE(sdlaudio_play(sound, SoundRepeat::once));
    ASSERT_TRUE(within_ms(2000, [] { return !sdlaudio_playing(); }));
    SDL_Delay(kQuietMs * 2); // the device has been quiet long enough, but nobody asked yet
    ASSERT_TRUE(sdlaudio_play(sound, SoundRepeat::once));
    EXPECT_NE(sdlaudio_rest_when_quiet(kQuietMs), INFINITE);
    EXPECT_TRUE(sdlaudio_playing()) << "the sound that came last is not lost";
    EXPECT_TRUE(audio_thread_runs());

    ASSERT_TRUE(sdlaudio_play(sound, SoundRepeat::loop));
    SDL_Delay(kQuietMs * 2);
    EXPECT_EQ(sdlaudio_rest_when_quiet(kQuietMs), INFINITE) << "a loop holds it till stopped";
    EXPECT_TRUE(audio_thread_runs());
    sdlaudio_stop();
    EXPECT_TRUE(rests_within_ms(2000));

    ASSERT_TRUE(sdlaudio_voice_open(kVoice, 22050, 1));
    sdlaudio_voice_write(kVoice, samples.data(), int32_t(samples.size()));
    EXPECT_TRUE(audio_thread_runs()) << "a voice's frames wake it";
    sdlaudio_voice_pause(kVoice, true);
    sdlaudio_voice_write(kVoice, samples.data(), int32_t(samples.size()));
    EXPECT_TRUE(rests_within_ms(2000)) << "a paused voice plays nothing";
    sdlaudio_voice_pause(kVoice, false);
    EXPECT_GT(sdlaudio_rest_when_quiet(kQuietMs), kQuietMs) << "its frames are still there";
    EXPECT_TRUE(audio_thread_runs());
    EXPECT_TRUE(rests_within_ms(2000));
}

} // namespace
