// Movie icons: the Movie kind's entry, the movie display object (kind table entry 2 for movies
// stored in the piece, 9 for outside movies played by a movie driver), its playback settings
// and their property triggers, and what MediaPlay, MediaPause, MediaSeek and the media variables
// do for Movie icons.
//
// The object's record carries its MovieObject fields one by one after the record's header, so
// a saved stage keeps where each movie was; the renderer's bitmaps live beside the stage list,
// keyed by object id, and are made again on the first draw or step after a restore.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/icons/movies/movie_object.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>
#include <string>

// The kind table entries of movie objects (the icon's object kind is movie_object.h's).
constexpr uint32_t kMovieFramesKind = 2;
constexpr uint32_t kMovieDriverKind = 9;

// Options and properties of Movie icons (those a movie object opens from are movie_object.h's).
constexpr uint32_t kAttrMovieConcurrency = 0x2050318;
constexpr uint32_t kAttrMovieDirect = 0x2050204;
constexpr uint32_t kAttrMovieFastest = 0x2060640;
constexpr uint16_t kPropMovieHeader = 28;
constexpr uint16_t kPropMovieStart = 1014;
constexpr uint16_t kPropMovieEnd = 1015;
constexpr uint16_t kPropMovieRate = 1016;
constexpr uint16_t kPropMovieTimes = 1017;
constexpr uint16_t kPropMovieUntil = 1018;
constexpr uint16_t kPropMovieTimesPerMotion = 1019;

// Message 101: an outside movie whose driver cannot open it.
constexpr uint32_t kMsgMovieDriver = 101;

// What movie_show answers.
enum MovieShowCode : int {
    kMovieNotAMovie = 0,
    kMovieFileNotFound = 1,
    kMovieDriverFailed = 2,
    kMoviePlaying = 3,
    kMovieStopped = 4,
    kMovieNoMemory = 5,
};

// The Movie kind's entry: shows the movie, lets the kernel wait for it unless concurrent.
void movie_enter(IconId icon);
// Shows the icon's movie (or sets an existing one up again): a MovieShowCode.
int movie_show(IconId icon);
// The handler of frame-sequence movie objects (kind table entry 2).
int32_t movie_frame_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// The handler of driver movie objects (kind table entry 9).
int32_t movie_driver_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// The trigger handler of kind 4: a watched property of a Movie icon changed.
struct ScriptValue;
void movie_property_changed(IconId icon, uint16_t property, ScriptValue* value, int32_t argument);
// LayerDisplay: the layer the icon's next show puts its object on.
void movie_layer_override(IconId icon, int32_t layer);

// The media functions and variables on a Movie icon.
int movie_play(IconId icon);
int movie_pause(IconId icon, int pause);
int movie_seek(IconId icon, int32_t frame);
int32_t movie_position(IconId icon);
// Icon 0: whether any movie object still advances.
bool movie_is_playing(IconId icon);
int32_t movie_length(IconId icon);
int32_t movie_rate(IconId icon);
// The Movie icon's arm of the media variables (MediaPosition, MediaPlaying, MediaLength,
// MediaRate; `index` counts from the first system variable); other indexes read 0.
int32_t movie_media_value(int index, IconId icon);

// Binds MediaPlay, MediaPause and MediaSeek (Movie icons here, Sound icons through the engine's
// handlers bound before) and the media variables, one reader each by the icon's kind.
void movie_bind_calculations();

// Whether a movie object's play state words are a combination the table at the top of
// movie_icon.cpp allows (each word 0 or 1).
bool movie_play_state_legal(const MovieObject& m);

// The icon's movie object's fields (false when it has none).
bool movie_object_of(IconId icon, MovieObject& out);

void movie_install();
// Forgets the renderers, the error switch and the hooks (tests).
void movie_reset();
