// Movie display objects: the one record a Movie icon's object carries (its stepping, loops and
// hold, the driver's words, and the executor's own playback settings) and the rule that picks the
// frame of each frame step. The record is kept in the object's bytes after its header as movie_sync
// names its fields (a saved stage keeps those bytes).
#pragma once
#include "platform/kernel/record_fields.h"
#include "runtime/files/clock.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

enum MovieSource : int16_t {
    kMovieNone = 0,
    kMovieDriver = 1,
    kMovieFrames = 2,
};

constexpr uint16_t kMovieFormatFrames = 4098;
constexpr uint16_t kMovieFormatDriver = 8192;

// The Movie icon's object kind, and the options and properties a movie object is opened from:
// the play mode, the outside movie's stored reference and its file name.
constexpr uint16_t kObjectKindMovie = 0;
constexpr uint32_t kAttrMoviePlayMode = 0x204000F;
constexpr uint16_t kPropMovieOutside = 33;
constexpr uint16_t kPropMovieFile = 1700;

// Movie flags.
constexpr uint16_t kMovieHold = 0x08; // do not advance

// Play modes of Movie icons.
enum MoviePlayMode : int16_t {
    kMoviePlayTimes = 1,
    kMoviePlayUntil = 2,
    kMoviePlayWhileMoving = 3,
    kMoviePlayPerMotion = 4,
    // The driver's own playing modes: their controller adds its height below the movie.
    kMoviePlayDriverFirst = 5,
    kMoviePlayDriverSecond = 6,
};

// hold_state of a driver movie (stored as these values): whether a pause or the end stood the
// driver still. The states and their moves are listed at the top of driver_movie.cpp (the play
// state of every movie object at the top of movie_icon.cpp).
enum MovieDriverHold : int16_t {
    kMovieDriverRunning = 0,
    kMovieDriverHeld = 2, // stood still; the next loop or the unpause starts at resume
};

struct MovieObject {
    int16_t source = kMovieNone;
    uint16_t format = 0; // first u16 of the header block
    // Stepping: done once the last loop ended; paused by MediaPause.
    int32_t done = 0;
    int32_t paused = 0; // by MediaPause, not by a suspend
    int16_t hold_state = kMovieDriverRunning;
    int16_t loop_count = 0; // 0: endless
    int16_t loops_played = 0;
    int32_t current = -1; // 0-based, -1 none
    int32_t last = -1; // frame count - 1
    int32_t start = 0; // the range played; end < start plays backwards
    int32_t end = 0;
    int32_t resume = -1;
    // Frame by frame: one pass over the range in ms. Clock mode: the period of one cycle.
    int32_t duration = 0;
    int32_t frame_by_frame = 0;
    Stopwatch stopwatch;
    uint16_t flags = 0;
    int32_t display_mode = 0;
    uint32_t last_shown_ms = 0; // stopwatch time of the last frame shown frame by frame

    // The executor's own.
    int32_t stopped = 1; // not asking for frame steps
    int32_t held = 0; // by the window's deactivation
    int32_t last_shown_frame = -1;
    int32_t fastest = 0;
    int32_t untimed = 0; // a rate of 0
    int16_t play_mode = kMoviePlayTimes;
    int32_t report_completion = 0;
    double rate = 0;
    int32_t start_frame = 0; // the settings the range is made from (0-based, clamped)
    int32_t end_frame = 0;
    int16_t times_per_motion = 0;
    IconId icon = 0;
};

// The stored record, field by field (little-endian; the rate as its 64 bits).
inline constexpr auto movie_fields = [](auto& s, auto& m) {
    s.u16le(m.source);
    s.u16le(m.format);
    s.u32le(m.done);
    s.u32le(m.paused);
    s.u16le(m.hold_state);
    s.u16le(m.loop_count);
    s.u16le(m.loops_played);
    s.u32le(m.current);
    s.u32le(m.last);
    s.u32le(m.start);
    s.u32le(m.end);
    s.u32le(m.resume);
    s.u32le(m.duration);
    s.u32le(m.frame_by_frame);
    s.u32le(m.stopwatch.value);
    s.u8(m.stopwatch.pause_bits);
    s.u8(m.stopwatch.stopped);
    s.u16le(m.flags);
    s.u32le(m.display_mode);
    s.u32le(m.last_shown_ms);
    s.u32le(m.stopped);
    s.u32le(m.held);
    s.u32le(m.last_shown_frame);
    s.u32le(m.fastest);
    s.u32le(m.untimed);
    s.u16le(m.play_mode);
    s.u32le(m.report_completion);
    s.f64le(m.rate);
    s.u32le(m.start_frame);
    s.u32le(m.end_frame);
    s.u16le(m.times_per_motion);
    s.u32le(m.icon);
};
constexpr size_t kMovieFieldsSize = plat::fields_size<MovieObject>(movie_fields);

// The frame the next step shows; done is set once the range and its loops are exhausted (the
// answer is then the end frame).
int32_t movie_next_frame(MovieObject& movie, int32_t& done);
// One frame step: the frame to show, or -1 when nothing changes (paused, done, the same frame,
// or a frame beyond the last).
int32_t movie_step(MovieObject& movie);
