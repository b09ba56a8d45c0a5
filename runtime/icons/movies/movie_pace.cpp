#include "runtime/icons/movies/movie_pace.h"

#include "runtime/files/clock.h"
#include "runtime/icons/movies/movie_object.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {

// Looks this close together find a frame's start closely enough to time the next ones by.
constexpr uint32_t kCloseLooksMs = 20;
// A frame this much past its time is late: the movie no longer runs as the start says.
constexpr double kLateMs = 1;

} // namespace

uint32_t MoviePace::look(uint32_t now, int32_t frame, int step, double period_ms)
{
    if (!(period_ms > 0) || std::isinf(period_ms) || step == 0) {
        forget();
        return kMovieNoFrameDue;
    }
    bool changed = looked_ && frame != last_frame_;
    bool close = looked_ && now - last_look_ <= kCloseLooksMs;
    // Times in ms from the start; when the start says frame n showed. Frame numbers may lie at
    // either end of their range, so their differences and the next number are 64-bit.
    auto at = [&](uint32_t t) { return double(int32_t(t - start_)); };
    auto shown = [&](int64_t n) { return double((n - anchor_frame_) * step) * period_ms; };
    const int64_t next = int64_t(frame) + step;
    if (known_) {
        bool behind = (int64_t(frame) - anchor_frame_) * step < 0;
        // A new frame the start says showed before the last look, which saw an older one; or
        // the next frame, which the start says is shown by now.
        bool early = changed && shown(frame) + kLateMs <= at(last_look_);
        bool late = !changed && shown(next) + kLateMs <= at(now);
        if (behind || early || late)
            known_ = false;
    }
    if (changed && (known_ || close)) {
        // The earliest time the looks know the frame by.
        if (!known_ || shown(frame) > at(now)) {
            start_ = now;
            anchor_frame_ = frame;
        }
        known_ = true;
    }
    looked_ = true;
    last_look_ = now;
    last_frame_ = frame;
    if (!known_)
        return 0;
    double due = shown(next) - at(now);
    return due <= 1 ? 1 : due >= 2147483647.0 ? 2147483647u : uint32_t(std::ceil(due));
}

namespace {

std::unordered_map<uint32_t, MoviePace> s_paces; // by object id

} // namespace

uint32_t movie_pace_next(uint32_t object_id, const MovieObject& m)
{
    if (m.stopped || m.paused || m.held || m.done) {
        movie_pace_drop(object_id);
        return kMovieNoFrameDue;
    }
    double period = 0;
    if (m.source == kMovieDriver) {
        double rate = std::fabs(m.rate);
        period = rate > 0 ? 1000.0 / rate : 0;
    } else if (m.frame_by_frame) {
        return 0; // a frame at every look
    } else {
        period = double(m.duration) / (std::fabs(double(m.end) - double(m.start)) + 1);
    }
    uint32_t due
        = s_paces[object_id].look(clock_now_ms(), m.current, m.end < m.start ? -1 : 1, period);
    return m.source == kMovieDriver ? std::min(due, kMovieFeedMs) : due;
}

void movie_pace_drop(uint32_t object_id) { s_paces.erase(object_id); }

void movie_pace_reset() { s_paces.clear(); }
