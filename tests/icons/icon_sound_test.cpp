// The Sound icons' arm of the media variables over the sound player on the virtual clock: the
// position, playing flag, length and rate of a sound as it plays, pauses, ends, and plays at
// half speed; another Sound icon than the one playing has no position and does not play.
#include "platform/kernel/clock.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/var.h"
#include "runtime/files/sched.h"
#include "runtime/icons/sound/icon_sound.h"
#include "tests/engine/wave_image.h"
#include "tests/icons/icons_fixture.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace iconstest {
namespace {

// Fixture for both tests: sound starts on a virtual clock, so playback moves only when run_for
// advances it. Both Sound icons share one wave file whose length reads 2000.
class IconSoundTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        sound_init();
        sysvar_build_table();
        icon_sound_bind_system_variables();
        std::vector<uint8_t> wave = enginetest::wave_of(2000);
        std::ofstream(host("two.wav"), std::ios::binary)
            .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    }
    // Tears down in reverse: the player stops and resets before the variable table and fixture go,
    // and the clock is reset last.
    void TearDown() override
    {
        sound_term();
        sound_reset();
        sysvar_reset_table();
        IconsTest::TearDown();
        plat::clock_reset();
    }
    // Two Sound icons on the same file; "Half" plays at the rate given.
    std::string piece(const char* rate) const
    {
        std::string sound = "        sound \"" + host("two.wav") + "\"\n";
        return "kind PCRS\nicon map \"Top\" {\n    icon sound \"Whole\" {\n" + sound
            + "        play concurrent\n    }\n    icon sound \"Half\" {\n" + sound
            + "        play concurrent\n        rate \"" + rate
            + "\"\n    }\n    icon calc \"After\"\n}\n";
    }
    // Reads system variable `index` as the "After" calculation sees it with "@at". The status of
    // var_get is ignored, so only the converted integer is checked.
    int32_t read(int index, const char* at)
    {
        ScriptValue out;
        val_init(out);
        (void)var_get(piece_icon("After"), uint16_t(kSysVarFirstId + index), piece_icon(at), out);
        int32_t value = val_integer(out);
        val_free(out);
        return value;
    }
    // Steps in 10 ms, ticking the scheduler each time so the player's task runs as playback goes
    // on. A span that is not a multiple of 10 rounds up: 505 gives 51 steps, or 510 ms.
    static void run_for(uint32_t ms)
    {
        for (uint32_t spent = 0; spent < ms; spent += 10) {
            plat::clock_advance(10);
            sched_tick(kAllTaskKinds);
        }
    }
};

TEST_F(IconSoundTest, MediaVariablesFollowTheSoundThatPlays)
{
    ASSERT_EQ(open_piece_file(piece("100")), 0);
    ASSERT_EQ(sound_play_icon(piece_icon("Whole"), 1), 0);
    run_for(500);
    struct Row {
        const char* state;
        const char* at;
        int32_t position, playing, length, rate;
    };
    auto check = [this](const Row& row) {
        SCOPED_TRACE(std::string(row.state) + " @" + row.at);
        // The 20 ms margin allows for the 10 ms tick steps.
        EXPECT_NEAR(read(kSvMediaPosition, row.at), row.position, 20);
        EXPECT_EQ(read(kSvMediaPlaying, row.at), row.playing);
        EXPECT_EQ(read(kSvMediaLength, row.at), row.length);
        EXPECT_EQ(read(kSvMediaRate, row.at), row.rate);
    };
    check({ "playing", "Whole", 500, 1, 2000, 100 });
    // "Half" names the same file, so it reports the length, but it is not the one playing, so
    // position, playing flag and rate read 0.
    check({ "not the one playing", "Half", 0, 0, 2000, 0 });
    check({ "not a Sound icon", "After", 0, 0, 0, 0 });
    ASSERT_EQ(sound_pause(true), 0);
    run_for(300);
    // While paused, the position stays at 500 through the 300 ms.
    check({ "paused", "Whole", 500, 0, 2000, 100 });
    ASSERT_EQ(sound_pause(false), 0);
    // After resuming, 2000 ms passes the 1500 ms left in the sound. Once it has ended, position,
    // playing flag and rate drop to 0 and the length remains.
    run_for(2000);
    check({ "ended", "Whole", 0, 0, 2000, 0 });
}

TEST_F(IconSoundTest, AtHalfSpeedTheRateReadsFifty)
{
    ASSERT_EQ(open_piece_file(piece("50")), 0);
    ASSERT_EQ(sound_play_icon(piece_icon("Half"), 1), 0);
    // The rate "50" shows as soon as play starts, before any tick; "Whole" is not playing and
    // reads 0.
    EXPECT_EQ(read(kSvMediaRate, "Half"), 50);
    EXPECT_EQ(read(kSvMediaPlaying, "Half"), 1);
    EXPECT_EQ(read(kSvMediaRate, "Whole"), 0);
}

} // namespace
} // namespace iconstest
