// Frame-sequence movies from BMP files: the movie header (property 28), the movie data record
// (chunk record 1: colour tables, frame table, the frame bitmap's header) and one chunk record
// per frame holding the bits of the rectangle that changed, and its mask.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct PmMovieFrame {
    std::string image; // BMP file paths
    std::string mask; // "" for none: black pixels of the mask show the stage
    bool key = false;
};

struct PmMovieOptions {
    int rate = 0; // frames per second in the header
    bool rle = false;
    bool wrap = false;
    // Nonzero: the palette made of the movie's colours (all frames' distinct colours in
    // ascending RGB order) has this id, and index tables name each colour's entry in it.
    uint32_t palette_id = 0;
};

struct PmMovie {
    std::vector<uint8_t> header; // property 28
    std::vector<std::vector<uint8_t>> chunks; // chunk records 1, 2, ...
};

// Builds the movie; false with a message and the index of the frame that does not fit.
bool pm_movie_build(const std::vector<PmMovieFrame>& frames, const PmMovieOptions& options,
    PmMovie& out, std::string& error, size_t& failed);
