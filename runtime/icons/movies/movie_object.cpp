/*
 * Picks the frame a movie object shows next. movie_step skips paused or finished objects, asks
 * movie_next_frame, marks the object done once the range and its loops end, and answers -1 for an
 * unchanged frame or one outside 0..last. Frame-by-frame movies advance only after a stopwatch
 * interval; other movies take their position from the stopwatch's cycle.
 */
#include "runtime/icons/movies/movie_object.h"

namespace {

int32_t next_by_frame(MovieObject& movie, int32_t& done)
{
    if (movie.format == kMovieFormatFrames) {
        if (movie.flags & kMovieHold)
            return movie.current;
        uint32_t t = clock_stopwatch_elapsed(movie.stopwatch);
        // A one-frame movie would divide by zero: its interval is the whole duration.
        uint32_t frames = movie.last > 0 ? uint32_t(movie.last) : 1;
        // For example, duration 1000 and last 9 give 1000 / 9 = 111 ms per frame.
        uint32_t interval = uint32_t(movie.duration) / frames;
        if (t - movie.last_shown_ms < interval)
            return movie.current;
        movie.last_shown_ms = t;
    }
    int32_t step = movie.end > movie.start ? 1 : -1;
    int32_t n = movie.current + step;
    if (step > 0 ? n <= movie.end : n >= movie.end)
        return n;
    movie.loops_played++;
    // A loop_count of 3 replays from start until the third pass ends.
    if (movie.loop_count == 0 || movie.loops_played < movie.loop_count)
        return movie.start;
    done = 1;
    return movie.end;
}

int32_t next_by_clock(MovieObject& movie, int32_t& done)
{
    if (movie.duration == 0)
        return movie.current;
    // Both ends count, so start 2 and end 5 give 4; a backward range (start 5, end 2) gives -4.
    int32_t frames
        = movie.end >= movie.start ? movie.end - movie.start + 1 : movie.end - movie.start - 1;
    int32_t position = 0;
    if (!clock_stopwatch_cycle(movie.stopwatch, movie.duration, frames, movie.loop_count, position))
        return movie.start + position;
    done = 1;
    return movie.end;
}

} // namespace

int32_t movie_next_frame(MovieObject& movie, int32_t& done)
{
    if (movie.start == movie.end)
        return movie.start;
    if (movie.frame_by_frame)
        return next_by_frame(movie, done);
    return next_by_clock(movie, done);
}

int32_t movie_step(MovieObject& movie)
{
    if (movie.paused || movie.done)
        return -1;
    int32_t done = 0;
    int32_t n = movie_next_frame(movie, done);
    if (done)
        movie.done = 1;
    if (n == movie.current || n > movie.last || n < 0)
        return -1;
    return n;
}
