// The frame-sequence renderer: movies stored in the piece as a header (property 28), a movie
// data record (chunk record 1) and the frames' bits in further chunk records. Each frame holds
// only the rectangle that changed, as an 8-bit DIB with its own colour table, RLE8 or not, with
// a mask for masked display; key frames start a run of changes. Frames are decoded into a frame
// bitmap and drawn with the raster operations of the display mode.
//
// Every offset, chunk number, size, table index and rectangle the piece gives is checked
// against its record or chunk and the frame bitmap before it is used: a frame that does not fit
// fails to decode and the picture stays as it was.
#pragma once
#include "platform/kernel/window_types.h"
#include "runtime/base/rect.h"

#include <cstdint>
#include <span>
#include <vector>

// Display modes of frame-sequence movies.
enum MovieDisplayMode : int32_t {
    kMovieModeKey = 0, // the key colour shows the stage
    kMovieModeMasked = 1, // stored masks
    kMovieModeCopy = 3,
};

constexpr uint32_t kAttrMovieDisplayMode = 0x20505E0;
constexpr uint32_t kAttrMovieBlackKey = 0x2060780;

// Sizes and offsets of the stored movie.
constexpr size_t kMovieHeaderSize = 36;
constexpr size_t kMovieDataHeaderSize = 34;
constexpr size_t kMovieFrameEntrySize = 32;
constexpr uint16_t kMovieFrameRle = 0x01;
constexpr uint16_t kMovieMaskRle = 0x02;
constexpr uint16_t kMovieFrameKey = 0x40;
// The frame bitmap's sides are refused above this.
constexpr int32_t kMovieMaxSide = 4096;

// Where the movie's records come from: record n (1-based) of the icon's chunk list, held until
// released. An empty span is a record that cannot be had.
class MovieChunkSource {
public:
    virtual ~MovieChunkSource() = default;
    virtual std::span<const uint8_t> chunk_get(int32_t n) = 0;
    virtual void chunk_release(int32_t n) = 0;
};

// One frame table entry, as stored.
struct MovieFrameEntry {
    uint16_t flags = 0;
    Rect rect;
    uint16_t table = 0;
    uint16_t image_chunk = 0;
    uint32_t image_offset = 0;
    uint32_t image_size = 0;
    uint16_t mask_chunk = 0;
    uint32_t mask_offset = 0;
    uint32_t mask_size = 0;
};

struct MovieFm {
    MovieChunkSource* source = nullptr;
    std::span<const uint8_t> data; // chunk record 1, held while open
    int32_t count = 0; // frames of the header
    int32_t frames = 0; // with the wrap frame
    int32_t wrap = 0;
    int32_t width = 0, height = 0; // the frame bitmap's
    uint16_t table_count = 0;
    uint16_t table_size = 0; // bytes of one stored colour table
    uint32_t frame_table = 0;
    uint32_t tables = 0;
    uint32_t palette_id = 0;
    uint32_t index_tables = 0;
    bool palette_device = false; // colours as palette indices
    plat::GdiObject palette;
    int32_t display_mode = kMovieModeCopy;
    bool black_key = false;
    plat::GdiObject frame_bitmap;
    plat::GdiObject mask_bitmap;
    // Converted BITMAPINFO blocks by colour table, filled on first use (empty: not yet).
    std::vector<std::vector<uint8_t>> table_cache;
    std::vector<std::vector<uint8_t>> mask_cache;
    int32_t last_decoded = -1;
};

// What the renderer is opened with: the icon's settings and the device.
struct MovieFmSetup {
    int32_t display_mode = kMovieModeCopy;
    bool black_key = false;
    plat::DcHandle dc; // the screen: its raster capabilities choose the colour road
    plat::GdiObject palette; // the current palette (palette road)
    uint32_t palette_id = 0; // its id
};

// Checks the header and record 1 and makes the bitmaps; false (everything released) when
// something is missing or damaged or there is no memory.
bool movie_fm_open(MovieFm& fm, std::span<const uint8_t> header, MovieChunkSource& source,
    const MovieFmSetup& setup);
void movie_fm_release(MovieFm& fm);
// Reads frame n's table entry; false when n is outside the table.
bool movie_fm_entry(const MovieFm& fm, int32_t n, MovieFrameEntry& out);
// The first frame to decode so that the frame bitmap shows frame current, or -1 when it does.
int32_t movie_fm_span(const MovieFm& fm, int32_t current);
// The frame decoded after frame n on the way to another.
int32_t movie_fm_next(const MovieFm& fm, int32_t n);
// The union of the changed rectangles of the frames decoded for frame current.
Rect movie_fm_frame_rect(const MovieFm& fm, int32_t current);
// Decodes the span of frames that leads to current; false on a frame that does not fit (the
// frames before it stay decoded). service runs between frames (sound streaming; may be null).
bool movie_fm_decode(MovieFm& fm, int32_t current, void (*service)());
// Loads the chunks of the frame after current (wrapping), and in mode 1 its mask chunk, and lets
// them go again, so that the record store holds them for the next step.
void movie_fm_prepare_frame(MovieFm& fm, int32_t current);
// Draws the frame bitmap at the object's top-left corner, only inside area (destination
// coordinates), with the display mode's raster operations.
void movie_fm_blit(const MovieFm& fm, plat::DcHandle dc, Point corner, const Rect& area);
