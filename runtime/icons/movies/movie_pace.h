// When a playing movie next shows a new frame, so that the program sleeps till then instead of
// looking at it every few milliseconds. A movie that follows a clock shows frame n of its run
// from the run's start plus n frame periods; the start is not told (a driver keeps its own), so
// it is found from the looks: a look that sees a new frame is a time by which that frame showed,
// and the earliest such time, set back by the periods since, is the run's start as far as the
// looks know. A look that finds the frame late, or a frame the start cannot explain (a seek, a
// loop, a pause), forgets the start; the movie is then looked at soon until a look close to the
// last one sees the next frame.
#pragma once
#include <cstdint>

// The looks' answer when no frame is due while nothing changes (no period).
constexpr uint32_t kMovieNoFrameDue = UINT32_MAX;

class MoviePace {
public:
    // A look at ms now found the movie at frame (moving by step, 1 or -1, one frame every
    // period_ms; 0 or less: it stands). The ms until its next frame is due, at least 1; 0 when
    // that is not known yet (look again soon); kMovieNoFrameDue when it stands.
    uint32_t look(uint32_t now, int32_t frame, int step, double period_ms);
    void forget() { *this = MoviePace {}; }

private:
    bool looked_ = false;
    uint32_t last_look_ = 0;
    int32_t last_frame_ = 0;
    bool known_ = false;
    uint32_t start_ = 0; // anchor_frame_ showed by then
    int32_t anchor_frame_ = 0;
};

struct MovieObject;

// The ms until the movie object's next frame is due (MoviePace::look's answers), by the clock it
// plays on: a driver's rate, or the object's duration over its range; a driver's movie is looked
// at within kMovieFeedMs all the same, as it feeds its sound at the looks.
uint32_t movie_pace_next(uint32_t object_id, const MovieObject& m);
constexpr uint32_t kMovieFeedMs = 100;
// The object's looks are forgotten (erased, or every object at a reset).
void movie_pace_drop(uint32_t object_id);
void movie_pace_reset();
