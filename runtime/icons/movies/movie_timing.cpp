/*
 * Recomputes a movie object's playback timing from its settings and from what the caller reads
 * about motion and the until condition. follow_motion runs first: it may stop a motion-following
 * movie outright, or take the duration and loop count from a timed motion. movie_timing then caps
 * the rate, swaps the range for a negative rate and derives the duration. It restarts the
 * stopwatch, moving it on to the current frame when that frame lies inside the range. Finally it
 * sets the stopped flag.
 */
#include "runtime/icons/movies/movie_timing.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// The range's duration; 64-bit and clamped, since rates below 1 make it large.
int32_t range_duration(int32_t first, int32_t last, double r)
{
    // Both ends of the range count. Example: first 1, last 10, r 30 gives (9·1000 + 1000) / 30 =
    // 333 ms for ten frames. It is only called with r nonzero.
    double ms = (std::abs(double(last) - double(first)) * 1000.0 + 1000.0) / r;
    if (ms >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(ms);
}

bool outside_range(const MovieObject& movie)
{
    if (movie.start <= movie.end)
        return movie.current < movie.start || movie.current > movie.end;
    // A reversed range, with start above end as after the swap for a negative rate, is tested the
    // other way round. Example: start 10, end 1, current 12 lies outside.
    return movie.current > movie.start || movie.current < movie.end;
}

// Modes 3 and 4 follow the object's motion: false when they are stopped by its absence.
bool follow_motion(MovieObject& movie, const MovieTimingInput& input, bool& duration_set)
{
    duration_set = false;
    if (movie.play_mode != kMoviePlayWhileMoving && movie.play_mode != kMoviePlayPerMotion)
        return true;
    if (!input.moving) {
        movie.stopped = 1;
        if (movie.current < 0)
            movie.current = movie.start_frame;
        return false;
    }
    if (movie.play_mode == kMoviePlayPerMotion && input.timed_motion) {
        // Times per motion of 0 or less leave the movie untimed (and stopped below).
        int16_t times = movie.times_per_motion > 0 ? movie.times_per_motion : 0;
        // Example: a motion of 3000 ms run 3 times gives 1000 ms per run and 3 loops. A count of 0
        // gives loop_count 0, which movie_timing turns into stopped.
        movie.duration = times > 0 ? input.motion_duration / times : 0;
        movie.loop_count = times;
        movie.current = movie.start_frame;
        duration_set = true;
    } else {
        movie.loop_count = 0; // while it moves
    }
    return true;
}

} // namespace

double movie_rate_played(double rate)
{
    // Only NaN compares unequal to itself, so a NaN rate plays as 0, that is, untimed.
    if (!(rate == rate))
        return 0;
    double r = std::fabs(rate);
    return r > kMovieRateCap ? kMovieRateCap : r;
}

uint32_t movie_frames_ms(int32_t frames, double r)
{
    if (r <= 0)
        return 0;
    double ms = std::fabs(double(frames)) * 1000.0 / r + 1;
    // Example: 5 frames at r 30 gives 5·1000/30 + 1 = 167.7, so 167 ms. Results past the 32-bit
    // range saturate at UINT32_MAX.
    return ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
}

MovieTimingAnswer movie_timing(MovieObject& movie, const MovieTimingInput& input)
{
    bool duration_set = false;
    if (!follow_motion(movie, input, duration_set))
        return kMovieTimingKept;
    double r = movie_rate_played(movie.rate);
    bool backwards_rate = movie.rate < 0;
    movie.start = movie.start_frame;
    movie.end = movie.end_frame;
    if (backwards_rate)
        std::swap(movie.start, movie.end);
    movie.untimed = r == 0 ? 1 : 0;
    if (!duration_set) {
        // No duration for a zero rate, for a one-frame range, or for a "fastest" movie already at
        // the cap.
        bool timed = r != 0 && movie.start != movie.end && !(r == kMovieRateCap && movie.fastest);
        movie.duration = timed ? range_duration(movie.start, movie.end, r) : 0;
    }
    clock_stopwatch_control(movie.stopwatch, kStopwatchStart);
    movie.loops_played = 0;
    movie.done = 0;
    movie.last_shown_ms = 0;
    MovieTimingAnswer answer = kMovieTimingKept;
    if (outside_range(movie)) {
        answer = kMovieTimingToFirst;
    } else if (movie.current != movie.start && movie.duration != 0 && r != 0) {
        clock_stopwatch_set_elapsed(
            movie.stopwatch, movie_frames_ms(movie.current - movie.start, r));
    }
    movie.last_shown_frame = -1;
    movie.held = 0;
    bool counted = movie.play_mode == kMoviePlayTimes || movie.play_mode == kMoviePlayPerMotion;
    // A one-frame range, a true until condition in mode 2, or a counted mode with no loops left
    // all leave the movie stopped.
    movie.stopped
        = (movie.start == movie.end || (movie.play_mode == kMoviePlayUntil && input.until_true)
              || (counted && movie.loop_count <= 0))
        ? 1
        : 0;
    return answer;
}
