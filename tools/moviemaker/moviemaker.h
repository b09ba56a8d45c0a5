// Makes a movie file from a scene drawn in code and a tone: the container and codecs follow the
// file's extension, and the same settings give the same bytes.
#pragma once
#include <cstdint>
#include <string>

struct MovieMakerSpec {
    std::string output;
    std::string scene = "code"; // "code": frame n one flat colour; "orbits": a sun and planets
    int width = 320;
    int height = 240;
    int frames = 48;
    int rate = 12; // frames per second
    int tone = 440; // Hz, 0 for none
    int key_every = 12;
};

// The code table: frame n is entry n mod 16 (0xRRGGBB).
inline constexpr uint32_t kMovieCodeColours[16]
    = { 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000, 0x8000FF, 0x0080FF,
          0x80FF00, 0xFF0080, 0x00FF80, 0x800000, 0x008000, 0x000080, 0x808080 };
inline constexpr int kMovieToneRate = 22050;

// True when written; else false with one line saying why.
bool moviemaker_make(const MovieMakerSpec& settings, std::string& error);
