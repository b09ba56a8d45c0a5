/*
 * Builds a frame movie from BMP frames. Each frame is read as colours and reduced to a sorted
 * table of at most 256 distinct colours; frames with equal tables share one, and a frame may carry
 * an optional mask. Chunk 1 holds the data record: offsets, the frame table, an 8-bit bitmap
 * header, the colour tables and, with a palette id, index tables into one movie-wide palette.
 * Every frame-table entry then gets its own chunk. It holds the indexed pixels of the rectangle
 * that changed since the previous entry, or the whole frame for key entries, optionally run-length
 * coded and followed by its mask.
 */
#include "tools/piecemaker/records/pm_movie.h"

#include "platform/gdi/bmp.h"
#include "platform/gdi/rle.h"
#include "platform/kernel/byte_io.h"
#include "runtime/icons/movies/movie_fm.h"
#include "tools/piecemaker/piece/pm_piece.h"

#include <algorithm>

using namespace plat;

namespace {

constexpr uint16_t kFormatFrames = 4098;

// One frame read: its pixels as colours, top row first.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

// Fails with one message whether the file cannot be read, is not a BMP or cannot be opened as a
// DIB. On success rgb holds height rows of width colours each.
bool read_picture(const std::string& path, Picture& out, std::string& error)
{
    std::vector<uint8_t> file;
    BmpFile parts;
    DibImage image;
    if (!pm_read_file(path, file) || !bmp_read(file, parts)
        || !dib_open(parts.info, parts.bits, DIB_RGB_COLORS, {}, 0, parts.format.height, image)) {
        error = "cannot read BMP '" + path + "'";
        return false;
    }
    out.width = image.format.width;
    out.height = image.format.height;
    out.rgb.resize(size_t(out.width) * size_t(out.height));
    for (int32_t y = 0; y < out.height; y++)
        dib_read_row(
            image, y, 0, out.width, out.rgb.data() + size_t(y) * size_t(out.width), nullptr);
    return true;
}

// Writes little-endian into bytes already present: the vector must reach at + 1 (at + 3 for
// put32), since nothing is appended.
void put16(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

struct Rect16 {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The rectangle where two pictures differ (empty when they are the same).
Rect16 changed(const Picture& a, const Picture& b)
{
    // Starts inverted (left at the width, right at 0) so the first differing pixel sets all four
    // edges: only (3, 2) differing gives {3, 2, 4, 3}. With no difference left stays above right
    // and the zero rectangle is returned. b must have a's size, which the builder checks before
    // calling.
    Rect16 r { a.width, a.height, 0, 0 };
    for (int32_t y = 0; y < a.height; y++)
        for (int32_t x = 0; x < a.width; x++) {
            size_t i = size_t(y) * size_t(a.width) + size_t(x);
            if (a.rgb[i] == b.rgb[i])
                continue;
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, x + 1);
            r.bottom = std::max(r.bottom, y + 1);
        }
    return r.left < r.right ? r : Rect16 {};
}

// The rectangle's pixels as indices into colours, rows bottom-up and padded to four bytes.
std::vector<uint8_t> cut(const Picture& p, const Rect16& r, const std::vector<uint32_t>& colours)
{
    int32_t w = r.right - r.left;
    // Each pixel takes one byte and rows are padded to a multiple of four: a width of 5 gives a
    // stride of 8. An empty rectangle gives no rows at all.
    size_t stride = (size_t(w) + 3) & ~size_t(3);
    std::vector<uint8_t> out;
    for (int32_t y = r.bottom - 1; y >= r.top; y--) {
        std::vector<uint8_t> row(stride, 0);
        for (int32_t x = 0; x < w; x++) {
            uint32_t c = p.rgb[size_t(y) * size_t(p.width) + size_t(r.left + x)];
            // colours must be sorted and hold every colour in the rectangle, so lower_bound lands
            // on the colour's own position. The frame's own table meets this, and so does {0, 1}
            // for masks.
            row[size_t(x)]
                = uint8_t(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace

bool pm_movie_build(const std::vector<PmMovieFrame>& frames, const PmMovieOptions& options,
    PmMovie& out, std::string& error, size_t& failed)
{
    // Cleared first so a success reports 0.
    failed = 0;
    if (frames.empty()) {
        error = "a movie needs a frame";
        return false;
    }
    std::vector<Picture> pictures(frames.size());
    std::vector<std::vector<uint32_t>> tables;
    std::vector<uint16_t> table_of(frames.size());
    for (size_t n = 0; n < frames.size(); n++) {
        std::string why;
        if (!read_picture(frames[n].image, pictures[n], why)) {
            error = why;
            failed = n;
            return false;
        }
        const Picture& p = pictures[n];
        // Every frame and mask must match frame 0's size, because changed and cut index both
        // pictures with one width.
        if (p.width != pictures[0].width || p.height != pictures[0].height) {
            error = "a frame is not the first frame's size";
            failed = n;
            return false;
        }
        std::vector<uint32_t> colours = p.rgb;
        std::sort(colours.begin(), colours.end());
        colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
        if (colours.size() > 256) {
            error = "a frame has more than 256 colours";
            failed = n;
            return false;
        }
        // Frames with identical colour sets share one table, and table_of maps frame to table:
        // frames with tables A, B, A get 0, 1, 0.
        auto same = std::find(tables.begin(), tables.end(), colours);
        table_of[n] = uint16_t(same - tables.begin());
        if (same == tables.end())
            tables.push_back(colours);
    }
    std::vector<Picture> masks(frames.size());
    for (size_t n = 0; n < frames.size(); n++) {
        if (frames[n].mask.empty())
            continue;
        std::string why;
        if (!read_picture(frames[n].mask, masks[n], why)) {
            error = why;
            failed = n;
            return false;
        }
        if (masks[n].width != pictures[0].width || masks[n].height != pictures[0].height) {
            error = "the mask is not the frame's size";
            failed = n;
            return false;
        }
    }

    std::vector<uint32_t> palette;
    if (options.palette_id != 0) {
        for (const std::vector<uint32_t>& t : tables)
            palette.insert(palette.end(), t.begin(), t.end());
        std::sort(palette.begin(), palette.end());
        palette.erase(std::unique(palette.begin(), palette.end()), palette.end());
        if (palette.size() > 256) {
            error = "palette-id: the movie has more than 256 colours";
            // No single frame is at fault here, so failed holds the frame count.
            failed = frames.size();
            return false;
        }
    }

    int32_t count = int32_t(frames.size());
    size_t entries = frames.size() + (options.wrap ? 1 : 0);
    size_t table_size = 0;
    for (const std::vector<uint32_t>& t : tables)
        table_size = std::max(table_size, t.size() * 4);
    out.header.assign(kMovieHeaderSize, 0);
    put16(out.header, 0, kFormatFrames);
    put32(out.header, 2, uint32_t(count));
    put16(out.header, 16, uint32_t(pictures[0].width));
    put16(out.header, 18, uint32_t(pictures[0].height));
    put16(out.header, 20, options.wrap ? 1 : 0);
    put16(out.header, 34, uint32_t(options.rate));

    // The data record is laid out in this order: data header, one entry per frame plus the wrap
    // entry, the 8-bit bitmap header, the equal-sized colour tables, then index tables of 2 bytes
    // per colour (half a table slot). The index tables exist only with a palette id. The buffer is
    // sized once here, because put16 and put32 write in place.
    size_t frame_table = kMovieDataHeaderSize;
    size_t info = frame_table + entries * kMovieFrameEntrySize;
    size_t tables_at = info + kBitmapInfoHeaderSize;
    size_t index_at = tables_at + tables.size() * table_size;
    size_t index_size = options.palette_id != 0 ? tables.size() * (table_size / 2) : 0;
    std::vector<uint8_t> data(index_at + index_size, 0);
    if (options.palette_id != 0) {
        put32(data, 26, options.palette_id);
        put32(data, 30, uint32_t(index_at));
        for (size_t t = 0; t < tables.size(); t++)
            for (size_t i = 0; i < tables[t].size(); i++) {
                // Each table colour becomes its position in the ascending movie palette, which
                // contains every table's colours.
                size_t entry = size_t(std::lower_bound(palette.begin(), palette.end(), tables[t][i])
                    - palette.begin());
                put16(data, index_at + t * (table_size / 2) + i * 2, uint32_t(entry));
            }
    }
    put16(data, 4, uint32_t(tables.size()));
    put16(data, 6, uint32_t(table_size));
    put32(data, 8, uint32_t(frame_table));
    put32(data, 16, uint32_t(info));
    put32(data, 20, uint32_t(tables_at));
    DibHeader h;
    h.width = pictures[0].width;
    h.height = pictures[0].height;
    h.bit_count = 8;
    dib_write_header(h, data.data() + info);
    // Each colour's low three bytes fill the quad in order; the fourth byte stays zero.
    for (size_t t = 0; t < tables.size(); t++)
        for (size_t i = 0; i < tables[t].size(); i++) {
            uint8_t* quad = data.data() + tables_at + t * table_size + i * 4;
            quad[0] = uint8_t(tables[t][i]);
            quad[1] = uint8_t(tables[t][i] >> 8);
            quad[2] = uint8_t(tables[t][i] >> 16);
        }

    // Slot 0 is kept for the data record, which is moved in at the end, so frame chunks are
    // numbered from 2: entry e goes in chunk e + 2.
    out.chunks.assign(1, {});
    Rect16 whole { 0, 0, pictures[0].width, pictures[0].height };
    for (size_t e = 0; e < entries; e++) {
        // The wrap entry leads from the last frame back into frame 0.
        size_t n = e < frames.size() ? e : 0;
        // The wrap entry is never a key, so it always stores what changed from the last frame to
        // frame 0.
        bool key = e == 0 || (e < frames.size() && frames[e].key);
        const Picture& p = pictures[n];
        // For e > 0 the previous entry's picture is compared. An unchanged frame gets an empty
        // rectangle and no bits, leaving its chunk with the single padding byte.
        Rect16 r = key ? whole : changed(pictures[e == 0 ? 0 : e - 1], p);
        std::vector<uint8_t> bits = cut(p, r, tables[table_of[n]]);
        uint16_t flags = key ? kMovieFrameKey : 0;
        // Run-length coding takes rows of exactly w indices, so the four-byte padding added by cut
        // is dropped first. The rows stay bottom-up.
        if (options.rle && r.left < r.right) {
            std::vector<uint8_t> indices;
            int32_t w = r.right - r.left, rows = r.bottom - r.top;
            size_t stride = (size_t(w) + 3) & ~size_t(3);
            for (int32_t y = 0; y < rows; y++)
                indices.insert(indices.end(), bits.begin() + ptrdiff_t(size_t(y) * stride),
                    bits.begin() + ptrdiff_t(size_t(y) * stride + size_t(w)));
            bits.clear();
            rle_encode(indices.data(), 8, w, rows, bits);
            flags |= kMovieFrameRle;
        }
        std::vector<uint8_t> mask;
        if (!masks[n].rgb.empty()) {
            // Index 0 where the stage shows (black in the mask), 1 elsewhere.
            Picture m = masks[n];
            for (uint32_t& c : m.rgb)
                c = (c & 0xFFFFFF) == 0 ? 0 : 1;
            // The mask is cut to the frame's rectangle and stored uncoded, one padded byte per
            // pixel.
            mask = cut(m, r, { 0, 1 });
        }
        size_t at = frame_table + e * kMovieFrameEntrySize;
        uint16_t chunk = uint16_t(out.chunks.size() + 1);
        put16(data, at, flags);
        put16(data, at + 2, uint32_t(r.left));
        put16(data, at + 4, uint32_t(r.top));
        put16(data, at + 6, uint32_t(r.right));
        put16(data, at + 8, uint32_t(r.bottom));
        put16(data, at + 10, table_of[n]);
        put16(data, at + 12, chunk);
        put32(data, at + 14, 0);
        // +18 and +24 both hold the bits' length, because the mask is appended right after the
        // bits in the same chunk and so starts there. +22 names the chunk again only when there is
        // a mask.
        put32(data, at + 18, uint32_t(bits.size()));
        put16(data, at + 22, mask.empty() ? 0 : chunk);
        put32(data, at + 24, uint32_t(bits.size()));
        put32(data, at + 28, uint32_t(mask.size()));
        bits.insert(bits.end(), mask.begin(), mask.end());
        if (bits.empty())
            bits.push_back(0); // a record holds a byte at least
        out.chunks.push_back(std::move(bits));
    }
    // The data record is moved in last, after every entry has been written into it.
    out.chunks[0] = std::move(data);
    return true;
}
