/*
 * These tests check key timing: key_timing_restart starts the clock, and key_timing_interim steps
 * go into a ring. key_timing_final then divides the recorded intervals among the initial, medial
 * and final fields of the finished character and returns them as KeyTimes. The first test also
 * checks last_key, the point from which the next interval is measured.
 */
#include "typing/practice/key_timing.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct TimedStep {
    // Offset by 1000 when fed in, so that no step happens at time 0.
    uint32_t at; // ms since the clock started
    uint16_t code; // Johab
    bool interim;
};

// Each row types steps and checks the times the last final step gets.
TEST(KeyTiming, IntervalsGoToTheFieldsOfTheFinishedCharacter)
{
    // Johab codes built up in the order a user composes them.
    constexpr uint16_t g = 0x8841, gg = 0x8C41, ga = 0x8861, kka = 0x8C61, gak = 0x8862,
                       go = 0x89A1, gwa = 0x89C1;
    constexpr uint16_t a_jamo = 0x8461;
    static const struct {
        const char* name;
        std::vector<TimedStep> steps;
        KeyTimes expected;
        uint32_t clock_after; // where the next interval starts
    } kCases[] = {
        { "각 step by step",
            { { 100, g, true }, { 300, ga, true }, { 600, gak, true }, { 1000, gak, false } },
            { 100, 200, 300 }, 600 },
        { "a compound vowel takes two steps",
            { { 100, g, true }, { 300, go, true }, { 600, gwa, true }, { 700, gwa, false } },
            { 100, 500, 0 }, 600 },
        { "an initial typed twice (390) takes two steps",
            { { 100, g, true }, { 150, gg, true }, { 350, kka, true }, { 400, kka, false } },
            { 150, 200, 0 }, 350 },
        { "steps of the next syllable stay in the ring",
            { { 100, g, true }, { 300, ga, true }, { 600, gak, true }, { 900, ga, false } },
            { 100, 200, 0 }, 600 },
        { "a ring that runs out restarts the clock", { { 100, ga, true }, { 500, gak, false } },
            { 100, 0, 0 }, 500 },
        { "typed without composing: the initial", { { 250, ga, false } }, { 250, 0, 0 }, 250 },
        { "a letter", { { 40, 'a', false } }, { 40, 0, 0 }, 40 },
        { "a lone vowel's time is its medial's", { { 70, a_jamo, false } }, { 0, 70, 0 }, 70 },
        { "an interval is at most 2000 ms", { { 2500, 'a', false } }, { 2000, 0, 0 }, 2500 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        KeyTiming timing;
        // Each case starts from a new clock at 1000.
        key_timing_restart(timing, 1000);
        KeyTimes last;
        // Interim steps only fill the ring; only a final step returns times, and each table row
        // ends with one.
        for (const TimedStep& step : c.steps) {
            if (step.interim)
                key_timing_interim(timing, 1000 + step.at, step.code);
            else
                last = key_timing_final(timing, 1000 + step.at, step.code);
        }
        // For 각: g at 100, 가 at 300 and 각 at 600 give intervals of 100, 200 and 300, and the final
        // step at 1000 reports those.
        EXPECT_EQ(last.initial_ms, c.expected.initial_ms);
        EXPECT_EQ(last.medial_ms, c.expected.medial_ms);
        EXPECT_EQ(last.final_ms, c.expected.final_ms);
        // clock_after is relative: for 각, last_key is 1000 + 600, the last interim that belonged
        // to the character, not the final step at 1000.
        EXPECT_EQ(timing.last_key, 1000 + c.clock_after);
    }
}

TEST(KeyTiming, TheRingKeepsTheLastTen)
{
    KeyTiming timing;
    key_timing_restart(timing, 0);
    // Twelve steps of 0x8841, with the third moved to 35 ms, so the interval before it differs
    // from the rest.
    for (uint32_t i = 1; i <= 12; i++)
        key_timing_interim(timing, i * 10 + (i == 3 ? 5 : 0), 0x8841);
    EXPECT_EQ(timing.count, kKeyRingSize);
    // Once the two oldest steps are gone, step 3 (at 35) is first in the ring and follows step 2
    // (at 20), so its interval is 35 - 20 = 15.
    KeyTimes times = key_timing_final(timing, 200, 0x8841);
    EXPECT_EQ(times.initial_ms, 15)
        << "the oldest two gave way: the third step (35 - 20) is the first";
}

} // namespace
