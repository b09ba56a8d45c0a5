// The frame-stepping rule of movie objects and the playback timing of Movie icons, as tables over
// a virtual clock.
#include "platform/kernel/clock.h"
#include "runtime/icons/movies/movie_object.h"
#include "runtime/icons/movies/movie_pace.h"
#include "runtime/icons/movies/movie_timing.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

class MovieClock : public ::testing::Test {
protected:
    void SetUp() override { plat::clock_use_virtual(5000, 0); }
    void TearDown() override { plat::clock_reset(); }
    // A stopwatch started now, then the time run on.
    static void run_for(Stopwatch& stopwatch, uint32_t ms)
    {
        clock_stopwatch_control(stopwatch, kStopwatchStart);
        plat::clock_advance(ms);
    }
};

struct StepCase {
    const char* name;
    int by_frame;
    uint16_t format;
    int32_t start, end, last;
    int16_t loop_count, loops_played;
    uint16_t flags;
    int32_t current;
    int32_t duration;
    uint32_t elapsed;
    int32_t frame; // expected
    int32_t done;
};

constexpr uint16_t kF = kMovieFormatFrames;
constexpr uint16_t kD = kMovieFormatDriver;

// Clock mode: twelve frames 0..11 in 1200 ms (100 ms each) or the backwards range 9..4 in 600.
// Frame by frame: a 1100 ms movie of frames 0..11 steps every 100 ms.
static const StepCase kStepCases[] = {
    // name                              frame fmt start end last loops played flags cur  dur
    // elapsed  frame done
    { "clock forward at 0", 0, kF, 0, 11, 11, 1, 0, 0, 0, 1200, 0, 0, 0 },
    { "clock forward at 450", 0, kF, 0, 11, 11, 1, 0, 0, 0, 1200, 450, 4, 0 },
    { "clock loop 1 ends", 0, kF, 0, 11, 11, 1, 0, 0, 11, 1200, 1200, 11, 1 },
    { "clock loop 2 goes round", 0, kF, 0, 11, 11, 2, 0, 0, 11, 1200, 1250, 0, 0 },
    { "clock loop 2 ends", 0, kF, 0, 11, 11, 2, 0, 0, 11, 1200, 2400, 11, 1 },
    { "clock loop 0 endless", 0, kF, 0, 11, 11, 0, 0, 0, 0, 1200, 6350, 3, 0 },
    { "clock backwards", 0, kF, 9, 4, 11, 1, 0, 0, 9, 600, 250, 7, 0 },
    { "clock backwards ends", 0, kF, 9, 4, 11, 1, 0, 0, 4, 600, 600, 4, 1 },
    { "clock backwards loop 2 back to start", 0, kF, 9, 4, 11, 2, 0, 0, 4, 600, 610, 9, 0 },
    { "clock backwards loop 0", 0, kF, 9, 4, 11, 0, 0, 0, 4, 600, 6050, 9, 0 },
    { "clock untimed stands", 0, kF, 0, 11, 11, 1, 0, 0, 3, 0, 5000, 3, 0 },
    { "clock ignores hold", 0, kF, 0, 11, 11, 1, 0, kMovieHold, 0, 1200, 450, 4, 0 },
    { "clock one frame never ends", 0, kF, 5, 5, 11, 1, 0, 0, 5, 1200, 99999, 5, 0 },
    { "frame not due", 1, kF, 0, 11, 11, 1, 0, 0, 3, 1100, 50, 3, 0 },
    { "frame due", 1, kF, 0, 11, 11, 1, 0, 0, 3, 1100, 100, 4, 0 },
    { "frame hold stops a due step", 1, kF, 0, 11, 11, 1, 0, kMovieHold, 3, 1100, 500, 3, 0 },
    { "frame loop 1 ends", 1, kF, 0, 11, 11, 1, 0, 0, 11, 1100, 100, 11, 1 },
    { "frame loop 2 goes round", 1, kF, 0, 11, 11, 2, 0, 0, 11, 1100, 100, 0, 0 },
    { "frame loop 2 ends", 1, kF, 0, 11, 11, 2, 1, 0, 11, 1100, 100, 11, 1 },
    { "frame loop 0 endless", 1, kF, 0, 11, 11, 0, 500, 0, 11, 1100, 100, 0, 0 },
    { "frame backwards", 1, kF, 9, 4, 11, 1, 0, 0, 7, 1100, 100, 6, 0 },
    { "frame backwards back to start", 1, kF, 9, 4, 11, 0, 0, 0, 4, 1100, 100, 9, 0 },
    { "frame backwards loop 1 ends", 1, kF, 9, 4, 11, 1, 0, 0, 4, 1100, 100, 4, 1 },
    { "frame one frame never ends", 1, kF, 5, 5, 11, 1, 0, 0, 5, 1100, 99999, 5, 0 },
    { "frame last 0 divides by 1", 1, kF, 0, 1, 0, 1, 0, 0, 0, 100, 100, 1, 0 },
    { "frame driver untimed steps", 1, kD, 0, 11, 11, 1, 0, kMovieHold, 3, 1100, 0, 4, 0 },
};

TEST_F(MovieClock, NextFrameByTable)
{
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(c.name);
        MovieObject m;
        m.frame_by_frame = c.by_frame;
        m.format = c.format;
        m.start = c.start;
        m.end = c.end;
        m.last = c.last;
        m.loop_count = c.loop_count;
        m.loops_played = c.loops_played;
        m.flags = c.flags;
        m.current = c.current;
        m.duration = c.duration;
        run_for(m.stopwatch, c.elapsed);
        int32_t done = 0;
        EXPECT_EQ(movie_next_frame(m, done), c.frame);
        EXPECT_EQ(done, c.done);
    }
}

// A due frame by frame step restarts the interval from the time it was shown.
TEST_F(MovieClock, FrameByFrameCountsFromTheFrameShown)
{
    MovieObject m;
    m.frame_by_frame = 1;
    m.format = kMovieFormatFrames;
    m.end = m.last = 11;
    m.loop_count = 1;
    m.current = 0;
    m.duration = 1100;
    run_for(m.stopwatch, 130);
    int32_t done = 0;
    m.current = movie_next_frame(m, done);
    EXPECT_EQ(m.current, 1);
    plat::clock_advance(60);
    EXPECT_EQ(movie_next_frame(m, done), 1);
    plat::clock_advance(40);
    EXPECT_EQ(movie_next_frame(m, done), 2);
}

TEST_F(MovieClock, StepShowsNothingBeyondTheLastFramePausedOrDone)
{
    MovieObject m;
    m.frame_by_frame = 1;
    m.format = kMovieFormatDriver;
    m.start = 0;
    m.end = 20; // the range says more frames than the movie has
    m.last = 11;
    m.loop_count = 1;
    m.current = 11;
    EXPECT_EQ(movie_step(m), -1);
    m.current = 3;
    EXPECT_EQ(movie_step(m), 4);
    m.paused = 1;
    EXPECT_EQ(movie_step(m), -1);
    m.paused = 0;
    m.done = 1;
    EXPECT_EQ(movie_step(m), -1);
    // The end of the last loop marks the object done.
    m.done = 0;
    m.end = 11;
    m.current = 11;
    EXPECT_EQ(movie_step(m), -1);
    EXPECT_EQ(m.done, 1);
}

struct TimingCase {
    const char* name;
    int16_t mode;
    int32_t start_frame, end_frame; // 0-based settings
    double rate;
    int fastest;
    int16_t loop_count, times_per_motion;
    int32_t current;
    MovieTimingInput input;
    // expected
    int32_t start, end, duration;
    int16_t loops;
    int32_t stopped;
    MovieTimingAnswer answer;
    int32_t current_after;
    uint32_t elapsed;
};

constexpr int32_t kMaxMs = std::numeric_limits<int32_t>::max();

static const TimingCase kTimingCases[] = {
    { "rate 4, twelve frames", 1, 0, 11, 4, 0, 1, 0, -1, {}, 0, 11, 3000, 1, 0, kMovieTimingToFirst,
        -1, 0 },
    { "rate 500 plays at 240", 1, 0, 11, 500, 0, 1, 0, -1, {}, 0, 11, 50, 1, 0, kMovieTimingToFirst,
        -1, 0 },
    { "start 10 end 5 plays backwards", 1, 9, 4, 4, 0, 1, 0, -1, {}, 9, 4, 1500, 1, 0,
        kMovieTimingToFirst, -1, 0 },
    { "negative rate 5 to 10 plays down", 1, 4, 9, -4, 0, 1, 0, -1, {}, 9, 4, 1500, 1, 0,
        kMovieTimingToFirst, -1, 0 },
    { "times 0 shows the first and stands", 1, 0, 11, 4, 0, 0, 0, -1, {}, 0, 11, 3000, 0, 1,
        kMovieTimingToFirst, -1, 0 },
    { "fastest at the cap is untimed", 1, 0, 11, kMovieRateFastest, 1, 1, 0, -1, {}, 0, 11, 0, 1, 0,
        kMovieTimingToFirst, -1, 0 },
    { "rate 0 is untimed", 1, 0, 11, 0, 0, 1, 0, -1, {}, 0, 11, 0, 1, 0, kMovieTimingToFirst, -1,
        0 },
    { "a tiny rate clamps the duration", 1, 0, 11, 1e-9, 0, 1, 0, -1, {}, 0, 11, kMaxMs, 1, 0,
        kMovieTimingToFirst, -1, 0 },
    { "one frame range stands", 1, 3, 3, 4, 0, 1, 0, -1, {}, 3, 3, 0, 1, 1, kMovieTimingToFirst, -1,
        0 },
    { "inside the range goes on", 1, 0, 11, 4, 0, 1, 0, 5, {}, 0, 11, 3000, 1, 0, kMovieTimingKept,
        5, 1251 },
    { "backwards inside goes on", 1, 9, 4, 4, 0, 1, 0, 7, {}, 9, 4, 1500, 1, 0, kMovieTimingKept, 7,
        501 },
    { "until holds: stopped", 2, 0, 11, 4, 0, 0, 0, -1, { 0, 0, 0, 1 }, 0, 11, 3000, 0, 1,
        kMovieTimingToFirst, -1, 0 },
    { "until open: endless", 2, 0, 11, 4, 0, 0, 0, -1, {}, 0, 11, 3000, 0, 0, kMovieTimingToFirst,
        -1, 0 },
    { "while moving, not moving", 3, 2, 11, 4, 0, 1, 0, -1, {}, 0, 0, 0, 1, 1, kMovieTimingKept, 2,
        0 },
    { "while moving, moving", 3, 0, 11, 4, 0, 1, 0, -1, { 1, 0, 0, 0 }, 0, 11, 3000, 0, 0,
        kMovieTimingToFirst, -1, 0 },
    { "per motion divides the motion", 4, 0, 11, 4, 0, 1, 3, -1, { 1, 1, 3000, 0 }, 0, 11, 1000, 3,
        0, kMovieTimingKept, 0, 0 },
    { "per motion 0 is untimed", 4, 0, 11, 4, 0, 1, 0, -1, { 1, 1, 3000, 0 }, 0, 11, 0, 0, 1,
        kMovieTimingKept, 0, 0 },
    // Moving without a timed run: nothing counts, so the count is spent.
    { "per motion, untimed motion", 4, 0, 11, 4, 0, 1, 3, -1, { 1, 0, 0, 0 }, 0, 11, 3000, 0, 1,
        kMovieTimingToFirst, -1, 0 },
};

TEST_F(MovieClock, TimingByTable)
{
    for (const TimingCase& c : kTimingCases) {
        SCOPED_TRACE(c.name);
        MovieObject m;
        m.play_mode = c.mode;
        m.start_frame = c.start_frame;
        m.end_frame = c.end_frame;
        m.rate = c.rate;
        m.fastest = c.fastest;
        m.loop_count = c.loop_count;
        m.times_per_motion = c.times_per_motion;
        m.current = c.current;
        m.last = 11;
        EXPECT_EQ(movie_timing(m, c.input), c.answer);
        EXPECT_EQ(m.current, c.current_after);
        EXPECT_EQ(m.stopped, c.stopped);
        EXPECT_EQ(m.loop_count, c.loops);
        if (c.mode == kMoviePlayWhileMoving && !c.input.moving)
            continue; // nothing more is computed
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.end, c.end);
        EXPECT_EQ(m.duration, c.duration);
        EXPECT_EQ(clock_stopwatch_elapsed(m.stopwatch), c.elapsed);
    }
}

// Played from the timing's start, a backwards range shows its frames in order at the rate.
TEST_F(MovieClock, TimedRangePlaysEachFrameOnTime)
{
    MovieObject m;
    m.format = kMovieFormatFrames;
    m.last = 11;
    m.start_frame = 9;
    m.end_frame = 4;
    m.rate = 4;
    m.loop_count = 1;
    ASSERT_EQ(movie_timing(m, {}), kMovieTimingToFirst);
    m.current = m.start;
    std::vector<int32_t> shown;
    for (int ms = 0; ms <= 1600 && !m.done; ms += 25) {
        int32_t n = movie_step(m);
        if (n >= 0) {
            m.current = n;
            shown.push_back(n);
        }
        if (n == 7) {
            // 500 ms in, at the first step after the 16.16 fraction passes two frames.
            EXPECT_GE(ms, 500);
            EXPECT_LE(ms, 525);
        }
        plat::clock_advance(25);
    }
    EXPECT_EQ(shown, (std::vector<int32_t> { 8, 7, 6, 5, 4 }));
    EXPECT_EQ(m.done, 1);
}

// A movie that follows its own clock (frame n from its start plus n periods, as a driver plays)
// looked at when the looks' answers say, 1 ms on when they do not know: it is looked at about
// once a frame once a frame's time is found, and sees each next frame within 2 ms (the looks
// find a frame to the millisecond, and the next one is due at a whole millisecond). A
// seek and a pause make it look soon until it finds the frames' times again; a movie that stands
// is not looked at again.
TEST(MoviePace, APlayingMovieIsLookedAtOnceAFrameAndNeverLate)
{
    struct Case {
        const char* name;
        double rate; // frames a second, negative backwards
        uint32_t seek_at; // the movie goes to frame 40 then (0: never)
        uint32_t pause_at, pause_ms; // its clock stands that long
        int most_looks; // in 3 s
    };
    const Case kCases[] = {
        { "15 a second", 15, 0, 0, 0, 120 },
        { "29.97 a second", 29.97, 0, 0, 0, 150 },
        { "backwards", -12, 0, 0, 0, 130 },
        { "a seek", 15, 1000, 0, 0, 190 },
        { "a pause it is not told of: looked at soon through it", 15, 0, 1530, 300, 450 },
        { "standing", 0, 0, 0, 0, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        double period = c.rate == 0 ? 0 : 1000.0 / std::fabs(c.rate);
        int step = c.rate < 0 ? -1 : 1;
        int32_t base = c.rate < 0 ? 1000 : 0; // shown from base_ms
        double base_ms = 7;
        auto stood = [&](double t) {
            return c.pause_ms && t > c.pause_at ? std::min(t - c.pause_at, double(c.pause_ms)) : 0;
        };
        auto frame_at = [&](uint32_t t) {
            if (period == 0)
                return base;
            double run = double(t) - base_ms - stood(t);
            return base + step * int32_t(std::floor(run / period + 1e-9));
        };
        auto shown_from = [&](int32_t frame) {
            double ms = base_ms + std::abs(frame - base) * period;
            return ms + (c.pause_ms && ms > c.pause_at ? c.pause_ms : 0);
        };
        MoviePace pace;
        int looks = 0;
        int32_t seen = base;
        for (uint32_t t = 7; t < 3000;) {
            if (c.seek_at && t >= c.seek_at && base_ms < c.seek_at) {
                base = 40;
                base_ms = t;
            }
            int32_t frame = frame_at(t);
            looks++;
            if (frame == seen + step) {
                EXPECT_LT(double(t) - shown_from(frame), 2.0) << "frame " << frame << " at " << t;
            }
            seen = frame;
            uint32_t answer = pace.look(t, frame, step, period);
            if (answer == kMovieNoFrameDue)
                break;
            t += answer == 0 ? 1 : answer;
        }
        EXPECT_LE(looks, c.most_looks);
    }
}

// Frame numbers come from the driver or the piece and may lie anywhere in their range: a frame
// at either end, and a jump across the range, are timed like any other. Three looks: the first
// frame, the next one 10 ms later (its time found: the one after is due in a period), then the
// third frame 40 ms on.
TEST(MoviePace, FramesAtTheEndsOfTheirRange)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const struct {
        const char* name;
        int32_t frames[3];
        int step;
        uint32_t third; // the third look's answer
    } kCases[] = {
        { "forwards to the last number", { kMax - 2, kMax - 1, kMax }, 1, 40 },
        { "backwards to the first number", { kMin + 2, kMin + 1, kMin }, -1, 40 },
        { "a jump up across the range", { kMin, kMin + 1, kMax }, 1, 40 },
        { "a jump down across the range", { kMax, kMax - 1, kMin }, -1, 40 },
        { "a jump back across the range forgets the start", { kMax - 1, kMax, kMin }, 1, 0 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MoviePace pace;
        EXPECT_EQ(pace.look(100, c.frames[0], c.step, 40), 0u);
        EXPECT_EQ(pace.look(110, c.frames[1], c.step, 40), 40u);
        EXPECT_EQ(pace.look(150, c.frames[2], c.step, 40), c.third);
    }
}

} // namespace
