// The frame-stepping rule of movie objects and the playback timing of Movie icons, as tables over
// a virtual clock.
#include "platform/kernel/clock.h"
#include "runtime/icons/movies/movie_object.h"
#include "runtime/icons/movies/movie_pace.h"
#include "runtime/icons/movies/movie_timing.h"
#include "tests/runtime/hex_fixture.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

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

// The stored record, each field a distinct value: saved stages hold these bytes, so no field may
// move, widen or change its byte order; the bytes past the fields are not the record's.
TEST(MovieRecord, EachFieldKeepsItsStoredPlace)
{
    MovieObject m;
    m.source = 0x0102;
    m.format = 0x0304;
    m.done = 0x05060708;
    m.paused = 0x090a0b0c;
    m.hold_state = 0x0d0e;
    m.loop_count = 0x0f10;
    m.loops_played = 0x1112;
    m.current = 0x13141516;
    m.last = 0x1718191a;
    m.start = 0x1b1c1d1e;
    m.end = 0x1f202122;
    m.resume = 0x23242526;
    m.duration = 0x2728292a;
    m.frame_by_frame = 0x2b2c2d2e;
    m.stopwatch = { 0x2f303132, 0x33, 0x34 };
    m.flags = 0x3536;
    m.display_mode = 0x3738393a;
    m.last_shown_ms = 0x3b3c3d3e;
    m.stopped = 0x3f404142;
    m.held = 0x43444546;
    m.last_shown_frame = -2;
    m.fastest = 0x4748494a;
    m.untimed = 0x4b4c4d4e;
    m.play_mode = 0x4f50;
    m.report_completion = 0x51525354;
    m.rate = 1.5;
    m.start_frame = 0x55565758;
    m.end_frame = 0x595a5b5c;
    m.times_per_motion = -3;
    m.icon = 0x5d5e5f60;
    static const struct {
        const char* field;
        const char* bytes;
    } kLayout[] = {
        { "source", "0201" },
        { "format", "0403" },
        { "done", "08070605" },
        { "paused", "0c0b0a09" },
        { "hold_state", "0e0d" },
        { "loop_count", "100f" },
        { "loops_played", "1211" },
        { "current", "16151413" },
        { "last", "1a191817" },
        { "start", "1e1d1c1b" },
        { "end", "2221201f" },
        { "resume", "26252423" },
        { "duration", "2a292827" },
        { "frame_by_frame", "2e2d2c2b" },
        { "stopwatch", "3231302f 33 34" },
        { "flags", "3635" },
        { "display_mode", "3a393837" },
        { "last_shown_ms", "3e3d3c3b" },
        { "stopped", "4241403f" },
        { "held", "46454443" },
        { "last_shown_frame", "feffffff" },
        { "fastest", "4a494847" },
        { "untimed", "4e4d4c4b" },
        { "play_mode", "504f" },
        { "report_completion", "54535251" },
        { "rate (its bits)", "000000000000f83f" },
        { "start_frame", "58575655" },
        { "end_frame", "5c5b5a59" },
        { "times_per_motion", "fdff" },
        { "icon", "605f5e5d" },
    };
    std::vector<uint8_t> area(128, 0xee);
    ASSERT_TRUE(plat::write_fields(movie_fields, m, area.data(), kMovieFieldsSize));
    size_t at = 0;
    for (const auto& row : kLayout) {
        SCOPED_TRACE(row.field);
        std::vector<uint8_t> expected = from_hex(row.bytes);
        ASSERT_LE(at + expected.size(), area.size());
        EXPECT_EQ(to_hex(area.data() + at, expected.size()), to_hex(expected));
        at += expected.size();
    }
    EXPECT_EQ(at, kMovieFieldsSize);
    EXPECT_EQ(to_hex(area.data() + at, area.size() - at), std::string(2 * (128 - at), 'e'));

    MovieObject read;
    EXPECT_TRUE(plat::read_fields(movie_fields, area.data(), kMovieFieldsSize, read));
    std::vector<uint8_t> again(kMovieFieldsSize);
    EXPECT_TRUE(plat::write_fields(movie_fields, read, again.data(), again.size()));
    EXPECT_EQ(to_hex(again), to_hex(area.data(), kMovieFieldsSize));
    EXPECT_EQ(read.rate, 1.5);
    EXPECT_EQ(read.last_shown_frame, -2);
    EXPECT_EQ(read.times_per_motion, -3);
}

} // namespace
