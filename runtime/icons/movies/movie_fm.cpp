/*
 * Decodes a frame-table movie into an offscreen frame bitmap, plus a monochrome mask in key and
 * masked modes, and blits them onto a device. movie_fm_open reads the header and the data chunk
 * (chunk 1, held until movie_fm_release), checks tables and offsets against it, and makes the
 * bitmaps. Each frame entry names a changed rectangle, a colour table, and image and mask bytes in
 * source chunks. movie_fm_decode reaches a frame by replaying frames from a key frame, from the
 * one after last_decoded, or from the start, and movie_fm_frame_rect walks the same span.
 */
#include "runtime/icons/movies/movie_fm.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/rgb.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/byte_io.h"
#include "runtime/base/mem.h"
#include "runtime/icons/movies/movie_object.h"

#include <algorithm>

namespace {

using rgb::kWhite;

// [offset, offset + size) lies inside total; compared by subtraction so nothing wraps.
bool fits(uint64_t offset, uint64_t size, uint64_t total)
{
    // Example: offset 10, size 5 and total 12 fail because 5 > 12 - 10; no sum is formed that
    // could overflow.
    return offset <= total && size <= total - offset;
}

bool rect_inside(const Rect& r, int32_t width, int32_t height)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= width
        && r.bottom <= height;
}

// The stored BITMAPINFOHEADER gives the frame bitmap's size.
bool read_frame_size(MovieFm& fm, uint32_t info_offset)
{
    if (!fits(info_offset, plat::kBitmapInfoHeaderSize, fm.data.size()))
        return false;
    plat::DibHeader header;
    if (!plat::dib_read_header(fm.data.subspan(info_offset, plat::kBitmapInfoHeaderSize), header))
        return false;
    int64_t width = header.width;
    // A negative height marks a top-down DIB; only its size is kept.
    int64_t height = header.height < 0 ? -int64_t(header.height) : header.height;
    if (width <= 0 || height <= 0 || width > kMovieMaxSide || height > kMovieMaxSide)
        return false;
    // Two bitmaps of four bytes a pixel at most must fit the memory budget (0: not yet noted).
    int64_t budget = mem_budget();
    // Example: 640x480 needs 640 * 480 * 8 = 2,457,600 bytes of budget.
    if (budget > 0 && width * height * 8 > budget)
        return false;
    fm.width = int32_t(width);
    fm.height = int32_t(height);
    return true;
}

bool read_data(MovieFm& fm)
{
    // The fixed fields are read in order; a short chunk sets the reader's failed flag, and that
    // flag is checked once after all the reads.
    plat::ByteReader r(fm.data.data(), fm.data.size());
    r.skip(4);
    fm.table_count = r.u16le();
    fm.table_size = r.u16le();
    fm.frame_table = r.u32le();
    r.skip(4);
    uint32_t info_offset = r.u32le();
    fm.tables = r.u32le();
    r.skip(2);
    fm.palette_id = r.u32le();
    fm.index_tables = r.u32le();
    // A table holds whole four-byte entries, at most 256 of them (1024 bytes).
    if (r.failed() || fm.table_count == 0 || fm.table_size == 0 || fm.table_size % 4 != 0
        || fm.table_size > 256 * 4)
        return false;
    uint64_t tables_size = uint64_t(fm.table_count) * fm.table_size;
    if (!fits(fm.tables, tables_size, fm.data.size()))
        return false;
    // This uses fm.frames, which movie_fm_open sets before calling, so movie_fm_entry can read any
    // in-range entry without checks of its own.
    if (!fits(fm.frame_table, uint64_t(fm.frames) * kMovieFrameEntrySize, fm.data.size()))
        return false;
    // Index tables only count when they are there whole; otherwise colours are matched.
    if (fm.palette_id != 0 && !fits(fm.index_tables, tables_size / 2, fm.data.size()))
        fm.palette_id = 0;
    return read_frame_size(fm, info_offset);
}

// An RGBQUAD (blue, green, red) as a colour reference.
uint32_t quad_colour(const uint8_t* quad)
{
    // Red lands in the low byte: stored bytes {0x10,0x20,0x30,0} give 0x102030.
    return uint32_t(quad[2]) | uint32_t(quad[1]) << 8 | uint32_t(quad[0]) << 16;
}

// The BITMAPINFO block of one frame: a 40-byte header (its size set per frame) and the colours.
std::vector<uint8_t> info_block(uint32_t colours, size_t entry_size)
{
    // Entries take 4 bytes for RGB colours or 2 for palette indices, so a 256-colour block is 40 +
    // 1024 or 40 + 512 bytes.
    std::vector<uint8_t> info(plat::kBitmapInfoHeaderSize + colours * entry_size);
    plat::DibHeader header;
    header.width = 1;
    header.height = 1;
    header.bit_count = 8;
    header.clr_used = colours;
    plat::dib_write_header(header, info.data());
    return info;
}

const std::vector<uint8_t>& colour_table(MovieFm& fm, uint16_t table)
{
    // Each table's block is built once; an empty cached vector means not yet built, since a built
    // block always holds at least its header.
    std::vector<uint8_t>& cached = fm.table_cache[table];
    if (!cached.empty())
        return cached;
    uint32_t colours = fm.table_size / 4;
    // On a palette device the block holds 16-bit indices into fm.palette for DIB_PAL_COLORS;
    // otherwise it holds the stored RGBQUADs unchanged.
    cached = info_block(colours, fm.palette_device ? 2 : 4);
    const uint8_t* rgb = fm.data.data() + fm.tables + size_t(table) * fm.table_size;
    uint8_t* out = cached.data() + plat::kBitmapInfoHeaderSize;
    if (!fm.palette_device) {
        std::copy(rgb, rgb + fm.table_size, out);
        return cached;
    }
    if (fm.palette_id != 0) {
        // Stored for this palette: the indices are used as they stand.
        const uint8_t* indices
            = fm.data.data() + fm.index_tables + size_t(table) * (fm.table_size / 2);
        std::copy(indices, indices + fm.table_size / 2, out);
        return cached;
    }
    // Each stored colour is matched to the nearest entry of fm.palette and written as a
    // little-endian 16-bit index.
    for (uint32_t i = 0; i < colours; i++) {
        uint32_t colour = quad_colour(rgb + i * 4);
        uint32_t index = plat::get_nearest_palette_index(fm.palette, colour);
        out[i * 2] = uint8_t(index);
        out[i * 2 + 1] = uint8_t(index >> 8);
    }
    return cached;
}

void put_rgb(uint8_t* entry, uint32_t colour)
{
    entry[0] = uint8_t(colour >> 16);
    entry[1] = uint8_t(colour >> 8);
    entry[2] = uint8_t(colour);
    entry[3] = 0;
}

// Black where the stage shows through (white elsewhere) for a white key; the reverse for a black
// key. Mode 0 finds the key colour in the frame's own table; mode 1's stored mask marks the stage
// with index 0.
const std::vector<uint8_t>& mask_table(MovieFm& fm, uint16_t table)
{
    std::vector<uint8_t>& cached = fm.mask_cache[table];
    if (!cached.empty())
        return cached;
    // A white key gives stage 0 (black), opaque white and key white; a black key swaps all three.
    uint32_t stage = fm.black_key ? kWhite : 0;
    uint32_t opaque = fm.black_key ? 0 : kWhite;
    uint32_t key = fm.black_key ? 0 : kWhite;
    // Masked mode's mask bits are 8-bit indices, so all 256 are mapped; key mode runs the frame's
    // own image bits through this table, so it has the frame table's entry count.
    uint32_t colours = fm.display_mode == kMovieModeMasked ? 256 : fm.table_size / 4;
    cached = info_block(colours, 4);
    uint8_t* out = cached.data() + plat::kBitmapInfoHeaderSize;
    const uint8_t* rgb = fm.data.data() + fm.tables + size_t(table) * fm.table_size;
    for (uint32_t i = 0; i < colours; i++) {
        bool shows_stage
            = fm.display_mode == kMovieModeMasked ? i == 0 : quad_colour(rgb + i * 4) == key;
        put_rgb(out + i * 4, shows_stage ? stage : opaque);
    }
    return cached;
}

bool wants_masks(const MovieFm& fm)
{
    return fm.display_mode == kMovieModeKey || fm.display_mode == kMovieModeMasked;
}

bool make_bitmaps(MovieFm& fm, plat::DcHandle dc)
{
    fm.frame_bitmap = plat::create_compatible_bitmap(dc, fm.width, fm.height);
    if (!fm.frame_bitmap)
        return false;
    if (!wants_masks(fm))
        return true;
    // Masks are monochrome, made without a device.
    fm.mask_bitmap = plat::create_bitmap(fm.width, fm.height, 1, 1, nullptr, 0);
    // In key and masked modes a failed mask fails the open, which then releases the frame bitmap.
    return bool(fm.mask_bitmap);
}

// Sets bits cut to rect into the bitmap at rect's place, through a memory DC.
bool set_bits(const MovieFm& fm, plat::GdiObject bitmap, const Rect& rect,
    std::span<const uint8_t> bits, std::vector<uint8_t> info, bool rle, uint32_t usage)
{
    plat::DibHeader header;
    header.width = rect.width();
    header.height = rect.height();
    header.bit_count = 8;
    header.compression = rle ? plat::BI_RLE8 : plat::BI_RGB;
    // RLE bits need their byte count in the header; uncompressed bits leave it 0.
    header.size_image = rle ? uint32_t(bits.size()) : 0;
    // The colour count comes back from the block's length, so blocks from both colour_table and
    // mask_table describe themselves.
    header.clr_used = uint32_t(
        (info.size() - plat::kBitmapInfoHeaderSize) / (usage == plat::DIB_PAL_COLORS ? 2 : 4));
    // info is a copy, so rewriting its header with this frame's size leaves the cached block
    // untouched.
    plat::dib_write_header(header, info.data());
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle());
    plat::GdiObject old = plat::select_object(dc, bitmap);
    plat::GdiObject old_palette;
    // Palette indices only mean something once fm.palette is selected and realized in the memory
    // DC; the old palette goes back before the DC is deleted.
    if (usage == plat::DIB_PAL_COLORS && fm.palette) {
        old_palette = plat::select_palette(dc, fm.palette, false);
        plat::realize_palette(dc);
    }
    plat::set_stretch_blt_mode(dc, plat::COLORONCOLOR);
    // Source and destination sizes match, so this is a 1:1 copy of the rectangle into place; any
    // row written counts as success.
    int rows = plat::stretch_dib_bits(dc, rect.left, rect.top, rect.width(), rect.height(), 0, 0,
        rect.width(), rect.height(), bits, info, usage, plat::SRCCOPY);
    if (old_palette)
        plat::select_palette(dc, old_palette, false);
    plat::select_object(dc, old);
    plat::delete_dc(dc);
    return rows > 0;
}

std::span<const uint8_t> cut(std::span<const uint8_t> chunk, uint32_t offset, uint32_t size)
{
    // An empty span stands for a missing chunk, a zero size or a range outside the chunk, and
    // callers treat it as a failed frame.
    if (chunk.empty() || size == 0 || !fits(offset, size, chunk.size()))
        return {};
    return chunk.subspan(offset, size);
}

bool decode_mask(MovieFm& fm, const MovieFrameEntry& e, std::span<const uint8_t> image)
{
    const std::vector<uint8_t>& table = mask_table(fm, e.table);
    // Key mode runs the frame's own image bits through the mask table, so pixels whose colour is
    // the key become stage pixels.
    if (fm.display_mode == kMovieModeKey)
        return set_bits(fm, fm.mask_bitmap, e.rect, image, table, e.flags & kMovieFrameRle,
            plat::DIB_RGB_COLORS);
    std::span<const uint8_t> chunk = fm.source->chunk_get(e.mask_chunk);
    std::span<const uint8_t> bits = cut(chunk, e.mask_offset, e.mask_size);
    bool ok = !bits.empty()
        && set_bits(
            fm, fm.mask_bitmap, e.rect, bits, table, e.flags & kMovieMaskRle, plat::DIB_RGB_COLORS);
    // A chunk is released only when its get returned bytes, one release for each get that
    // succeeded.
    if (!chunk.empty())
        fm.source->chunk_release(e.mask_chunk);
    return ok;
}

bool decode_frame(MovieFm& fm, int32_t n)
{
    MovieFrameEntry e;
    // A bad entry, a table number past table_count or a rectangle outside the frame fails the
    // decode instead of writing out of range.
    if (!movie_fm_entry(fm, n, e) || e.table >= fm.table_count
        || !rect_inside(e.rect, fm.width, fm.height))
        return false;
    if (e.rect.width() == 0 || e.rect.height() == 0)
        return true; // nothing changed
    std::span<const uint8_t> chunk = fm.source->chunk_get(e.image_chunk);
    std::span<const uint8_t> image = cut(chunk, e.image_offset, e.image_size);
    bool ok = !image.empty();
    // The mask is set before the frame, so a failed mask leaves the frame bitmap as it was.
    if (ok && wants_masks(fm))
        ok = decode_mask(fm, e, image);
    if (ok) {
        uint32_t usage = fm.palette_device ? plat::DIB_PAL_COLORS : plat::DIB_RGB_COLORS;
        ok = set_bits(fm, fm.frame_bitmap, e.rect, image, colour_table(fm, e.table),
            e.flags & kMovieFrameRle, usage);
    }
    if (!chunk.empty())
        fm.source->chunk_release(e.image_chunk);
    return ok;
}

void blit_bitmap(
    plat::DcHandle dest, plat::GdiObject bitmap, const Rect& area, Point corner, uint32_t rop)
{
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle());
    plat::GdiObject old = plat::select_object(dc, bitmap);
    // Source coordinates are area minus corner, which places the bitmap's origin at corner: with
    // corner (100,50) and area left 120, reading starts at bitmap column 20.
    plat::bit_blt(dest, area.left, area.top, area.width(), area.height(), dc, area.left - corner.x,
        area.top - corner.y, rop);
    plat::select_object(dc, old);
    plat::delete_dc(dc);
}

} // namespace

bool movie_fm_entry(const MovieFm& fm, int32_t n, MovieFrameEntry& out)
{
    // Out-of-range frames answer false; in range, read_data has already checked that the whole
    // frame table lies in the data chunk.
    if (n < 0 || n >= fm.frames)
        return false;
    plat::ByteReader r(
        fm.data.data() + fm.frame_table + size_t(n) * kMovieFrameEntrySize, kMovieFrameEntrySize);
    out.flags = r.u16le();
    // Edges are stored as signed 16-bit values, so 0xFFFF reads as -1 and then fails rect_inside.
    out.rect.left = int16_t(r.u16le());
    out.rect.top = int16_t(r.u16le());
    out.rect.right = int16_t(r.u16le());
    out.rect.bottom = int16_t(r.u16le());
    out.table = r.u16le();
    out.image_chunk = r.u16le();
    out.image_offset = r.u32le();
    out.image_size = r.u32le();
    out.mask_chunk = r.u16le();
    out.mask_offset = r.u32le();
    out.mask_size = r.u32le();
    return !r.failed();
}

bool movie_fm_open(MovieFm& fm, std::span<const uint8_t> header, MovieChunkSource& source,
    const MovieFmSetup& setup)
{
    // Any earlier state is released first, so reopening a MovieFm does not leave its old bitmaps
    // or chunk held.
    movie_fm_release(fm);
    plat::ByteReader h(header.data(), header.size());
    // The header starts with a format code and a 32-bit frame count; a 16-bit wrap flag sits at
    // offset 20.
    if (h.u16le() != kMovieFormatFrames)
        return false;
    int32_t count = int32_t(h.u32le());
    h.seek(20);
    int16_t wrap = int16_t(h.u16le());
    if (h.failed() || count <= 0)
        return false;
    fm.count = count;
    fm.wrap = wrap != 0 ? 1 : 0;
    // A wrapping movie gets one extra index, count, which draws frame 0: count 10 with wrap gives
    // frames 11, indices 0 to 10.
    fm.frames = count + fm.wrap;
    fm.source = &source;
    fm.data = source.chunk_get(1);
    fm.display_mode = setup.display_mode;
    fm.black_key = setup.black_key;
    // Whether the setup DC is palette-based decides between index tables and RGB tables.
    fm.palette_device = (plat::get_device_caps(setup.dc, plat::RASTERCAPS) & plat::RC_PALETTE) != 0;
    fm.palette = setup.palette;
    if (fm.data.empty() || !read_data(fm)) {
        movie_fm_release(fm);
        return false;
    }
    // Stored index tables are used only on a palette device whose palette id equals the one they
    // were stored for.
    if (!fm.palette_device || fm.palette_id != setup.palette_id)
        fm.palette_id = 0;
    fm.table_cache.assign(fm.table_count, {});
    if (wants_masks(fm))
        fm.mask_cache.assign(fm.table_count, {});
    if (!make_bitmaps(fm, setup.dc)) {
        movie_fm_release(fm);
        return false;
    }
    // -1 means the bitmaps hold no frame yet, so the first decode starts from a key frame or frame
    // 0.
    fm.last_decoded = -1;
    return true;
}

void movie_fm_release(MovieFm& fm)
{
    if (fm.frame_bitmap)
        plat::delete_object(fm.frame_bitmap);
    if (fm.mask_bitmap)
        plat::delete_object(fm.mask_bitmap);
    // Chunk 1 is released only if it was obtained, so release also works on an empty or
    // half-opened MovieFm.
    if (fm.source && !fm.data.empty())
        fm.source->chunk_release(1);
    fm = MovieFm {};
}

// After the last index the walk goes on at 1, not 0: with frames 11, next(10) is 1.
int32_t movie_fm_next(const MovieFm& fm, int32_t n) { return n >= fm.frames - 1 ? 1 : n + 1; }

int32_t movie_fm_span(const MovieFm& fm, int32_t current)
{
    // -1 means there is nothing to decode: current is already in the bitmaps or out of range.
    if (current == fm.last_decoded || current < 0 || current >= fm.frames)
        return -1;
    MovieFrameEntry e;
    // The walk goes back from current to the nearest place decoding can start: a key frame or the
    // frame right after last_decoded, whichever comes first.
    for (int32_t f = current;; f--) {
        if (movie_fm_entry(fm, f, e) && (e.flags & kMovieFrameKey))
            return f;
        if (fm.last_decoded >= 0 && f == fm.last_decoded + 1)
            return f;
        if (f == 0) {
            // A wrapping movie goes on from the last frame it decoded, through its wrap frame.
            if (fm.wrap && fm.last_decoded >= 0)
                return movie_fm_next(fm, fm.last_decoded);
            return 0;
        }
    }
}

namespace {

// Reached frame current: the wrap frame draws frame 0.
bool reaches(const MovieFm& fm, int32_t n, int32_t current)
{
    return n == current || (fm.wrap && current == 0 && n == fm.count);
}

} // namespace

Rect movie_fm_frame_rect(const MovieFm& fm, int32_t current)
{
    Rect out;
    int32_t n = movie_fm_span(fm, current);
    if (n < 0)
        return out;
    MovieFrameEntry e;
    // The union covers exactly the frames movie_fm_decode would pass, so the damaged area matches
    // what decoding changes; the i bound stops a walk that never reaches current.
    for (int32_t i = 0; i <= fm.frames; i++, n = movie_fm_next(fm, n)) {
        if (movie_fm_entry(fm, n, e) && rect_inside(e.rect, fm.width, fm.height))
            plat::union_rect(out, out, e.rect);
        if (reaches(fm, n, current))
            break;
    }
    return out;
}

bool movie_fm_decode(MovieFm& fm, int32_t current, void (*service)())
{
    int32_t n = movie_fm_span(fm, current);
    // With nothing to walk, the answer is true only when current is already decoded, not when it
    // is out of range.
    if (n < 0)
        return current == fm.last_decoded;
    // Each frame is passed once at most: a walk that does not reach current stops.
    for (int32_t i = 0; i <= fm.frames; i++, n = movie_fm_next(fm, n)) {
        // A failed frame stops the walk with last_decoded unchanged, even though frames before it
        // are already in the bitmaps.
        if (!decode_frame(fm, n))
            return false;
        if (service)
            service();
        if (reaches(fm, n, current)) {
            fm.last_decoded = current;
            return true;
        }
    }
    return false;
}

void movie_fm_prepare_frame(MovieFm& fm, int32_t current)
{
    MovieFrameEntry e;
    // The chunks of the frame after current are fetched and released at once, ahead of that
    // frame's decode; the mask chunk is fetched only in masked mode, the one mode with separate
    // mask bytes.
    if (!fm.source || current < 0 || !movie_fm_entry(fm, movie_fm_next(fm, current), e))
        return;
    if (!fm.source->chunk_get(e.image_chunk).empty())
        fm.source->chunk_release(e.image_chunk);
    if (fm.display_mode == kMovieModeMasked && !fm.source->chunk_get(e.mask_chunk).empty())
        fm.source->chunk_release(e.mask_chunk);
}

void movie_fm_blit(const MovieFm& fm, plat::DcHandle dc, Point corner, const Rect& area)
{
    Rect bounds { corner.x, corner.y, corner.x + fm.width, corner.y + fm.height };
    Rect part;
    // Only the part of the frame, placed at corner, that lies inside area is drawn.
    if (!fm.frame_bitmap || !plat::intersect_rect(part, bounds, area))
        return;
    if (fm.display_mode == kMovieModeCopy) {
        blit_bitmap(dc, fm.frame_bitmap, part, corner, plat::SRCCOPY);
        return;
    }
    if (!wants_masks(fm)) {
        // Modes with neither copy nor masks combine the frame with the destination through
        // DSTXNORSRC.
        blit_bitmap(dc, fm.frame_bitmap, part, corner, plat::DSTXNORSRC);
        return;
    }
    // A monochrome mask blitted into a colour DC takes its 0 bits as the text colour and its 1
    // bits as the background, here black and white.
    uint32_t text = plat::set_text_color(dc, 0);
    uint32_t back = plat::set_bk_color(dc, kWhite);
    int mode = plat::set_bk_mode(dc, plat::OPAQUE);
    // With a white key, ORing the mask whitens opaque pixels and leaves the stage alone; ANDing
    // the frame then keeps its colours there and keeps the stage under white key pixels. A black
    // key does the same with AND first, then OR.
    blit_bitmap(dc, fm.mask_bitmap, part, corner, fm.black_key ? plat::SRCAND : plat::SRCPAINT);
    blit_bitmap(dc, fm.frame_bitmap, part, corner, fm.black_key ? plat::SRCPAINT : plat::SRCAND);
    // The DC's colours and background mode go back as they were.
    plat::set_text_color(dc, text);
    plat::set_bk_color(dc, back);
    plat::set_bk_mode(dc, mode);
}
