// The driver movie's display object: Movie icons' outside movies, played by a movie driver whose
// library half (the driver table, binding, open and close) is runtime/plugins/media/xmo_driver.h:
// the file located and opened for a new object, the object's driver words kept beside the stage
// list by object id, playing, placing, seeking, the frame step and the display messages the driver
// answers. The services the runtime lends drivers (clock, DIBs, invalidation, mixer voices) are
// runtime/icons/movies/driver_services.h.
#pragma once
#include "runtime/display/objects/dobj.h"
#include "runtime/icons/movies/movie_object.h"
#include "runtime/plugins/media/xmo_driver.h"

#include <cstdint>
#include <memory>
#include <string>

// One open driver movie of a movie object.
struct DriverMovie {
    XmoMovie xmo;
    XmoHeader header;
    std::string path; // the located file, host form
    int32_t run_option = 0; // run flags 3 when set
    int32_t icon_option = 0; // command 9's value
    bool replace = false; // the bounds follow the natural size and controller at the next play
};

// What driver_movie_open answers (the executor's show codes).
enum DriverMovieOpen : int {
    kDriverMovieOpened = 0,
    kDriverMovieNotFound = 1,
    kDriverMovieFailed = 2,
    kDriverMovieNoDriver = 3, // drivers exist, none takes the file: nothing to tell the learner
    kDriverMovieNoMemory = 4, // the driver had too little memory for it
};

// The file of property 1700 (a file reference, or a plain text), as the learner names it.
std::string driver_movie_file_text(IconId icon);
// Locates and opens the icon's outside movie (its header in property 33).
int driver_movie_open(IconId icon, std::unique_ptr<DriverMovie>& out);
// The located file of the icon's movie (piece folder, search folders, then the learner asked):
// its host path, "" when none.
std::string driver_movie_locate(IconId icon);
// The request opening and preloading need for the icon and its located file.
XmoOpenRequest driver_movie_request(IconId icon, const std::string& path, const XmoHeader& header);

// The object's driver movie from now on (the object owns it); null when it has none.
void driver_movie_attach(uint32_t object_id, std::unique_ptr<DriverMovie> movie);
DriverMovie* driver_movie_of(uint32_t object_id);
// The driver movie of the icon's shown object; null when none.
DriverMovie* driver_movie_of_icon(IconId icon);

// Starts playing at the rate: true when it did.
bool driver_movie_play(uint8_t* object, MovieObject& m, double rate);
bool driver_movie_set_rate(uint8_t* object, double rate);
// The object's range and its direction, from the frame the driver stands at.
void driver_movie_send_range(uint8_t* object, const MovieObject& m);
void driver_movie_place(uint8_t* object, bool visible);
void driver_movie_seek(uint8_t* object, MovieObject& m, int32_t frame);
// The driver's frame into current (-1 when it fails).
void driver_movie_sync_frame(uint8_t* object, MovieObject& m);
// Command 19 or 42 with the engine state (1 suspended).
void driver_movie_engine_state(uint8_t* object, int32_t suspended, bool activation);
// The frame step: 1 once the movie is done.
int32_t driver_movie_step(uint8_t* object, MovieObject& m);
// The display messages the driver answers; handled reports whether the message was one of them
// (then the answer is the driver's part; messages 11, 12, 27, 36 and 38 still go to the base).
int32_t driver_movie_message(uint8_t* object, int message, DisplayMsgArg& arg, bool& handled);
// Hides and closes the object's movie and forgets it.
void driver_movie_close(uint8_t* object);

// Whether the driver's words of a movie object are a combination its frame step allows (the
// table at the top of driver_movie.cpp).
bool driver_movie_state_legal(const MovieObject& m);

// Damages every driver movie's object where the stage rectangle meets it (a driver's
// invalidation, runtime/icons/movies/driver_services.h).
void driver_movie_damage(const Rect& changed);
// Forgets every driver movie without telling the drivers (tests, after the table is reset).
void driver_movie_reset();
