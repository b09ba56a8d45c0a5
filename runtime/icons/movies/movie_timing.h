// The playback timing of Movie icons: from the settings of a MovieObject (start and end frame,
// rate, play mode, loop count) the range played, its direction, its duration and whether the
// object steps at all.
#pragma once
#include "runtime/icons/movies/movie_object.h"

#include <cstdint>

// The fastest rate a movie plays at, frames per second.
constexpr double kMovieRateCap = 240;
// The rate of "fastest" when no rate is given.
constexpr double kMovieRateFastest = 10000;

// What the caller reads for the timing: the object's motion and the until condition.
struct MovieTimingInput {
    int moving = 0; // a motion moves the object (modes 3 and 4)
    int timed_motion = 0; // that motion is a timed run
    int32_t motion_duration = 0; // its duration in ms
    int until_true = 0; // mode 2's condition holds
};

enum MovieTimingAnswer : int {
    kMovieTimingKept = 0, // the current frame stays where it is
    kMovieTimingToFirst = 1, // the current frame must become the range's first frame
};

// Recomputes the range, duration, loops and stepping, restarts the stopwatch (on from the
// current frame when it lies inside the range). Answers whether the first frame must be shown.
MovieTimingAnswer movie_timing(MovieObject& movie, const MovieTimingInput& input);
// The rate actually played: |rate| capped, 0 when the rate is 0 or not a number.
double movie_rate_played(double rate);
// The time from the range's first frame to frame index frames at rate r, +1 ms so the clock lands
// inside that frame.
uint32_t movie_frames_ms(int32_t frames, double r);
