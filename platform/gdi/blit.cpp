/*
 * Copies pixels between device contexts through any ROP3 code, with stretching, mirroring and
 * colour conversion. Logical rectangles are mapped to signed device extents, turned into one
 * mapping per axis, clipped to each of the target's clip rectangles, and each piece is sent down
 * the fastest path that applies: a straight byte copy, an in-place 32-bit ROP, an unstretched row
 * ROP with conversion, or the general path that gathers and combines source pixels per column and
 * row. When the source shares the destination's pixel memory, the area to be read is copied first.
 * The public calls open the destination with raster_open, run the blit and close it with
 * raster_close. bit_blt and copy_rects first try a direct row copy between plain 32-bit memory
 * bitmaps, and codes that read no source are handed to pat_blt.
 */
#include "platform/gdi/blit.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/rop.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace plat {

// Coordinates are clamped to ±2^28 before they are narrowed to int32_t, so the narrowed values
// always fit and stay far from overflow when offsets are added.
constexpr int64_t kAreaLimit = int64_t(1) << 28;

// --- Geometry ------------------------------------------------------------------------------

// One axis of a blit: destination pixels [dest_start, dest_start + dest_length) take the
// source pixels [source_start, source_start + source_length).
struct Axis {
    int64_t dest_start = 0, dest_length = 0;
    int64_t source_start = 0, source_length = 0;
    bool mirror = false;
    bool combine = false; // shrinking in BLACKONWHITE or WHITEONBLACK: every covered pixel counts

    // The source pixels [from, to) behind destination offset i.
    void range(int64_t i, int64_t& from, int64_t& to) const
    {
        // After make_axis, both lengths are positive, and callers pass i ≥ 0, so this is floor(i ×
        // source / dest). For example, source 10, dest 4, i = 1 gives k0 = 2. With combine, k1 =
        // 2×10/4 = 5, so the range is [2, 5); without it the range is [2, 3).
        int64_t k0 = i * source_length / dest_length;
        int64_t k1 = combine ? (i + 1) * source_length / dest_length : k0 + 1;
        // When enlarging with combine, k1 can equal k0: for source 2, dest 5, i = 1 both are 0.
        // This line keeps at least one pixel in every range.
        k1 = std::max(k1, k0 + 1);
        // Mirroring counts from the far edge. For source_length 10 and range [2, 3), the pixels
        // read are [start+7, start+8).
        from = mirror ? source_start + source_length - k1 : source_start + k0;
        to = mirror ? source_start + source_length - k0 : source_start + k1;
    }
    // With no scaling and no mirroring, each destination pixel has exactly one source pixel, which
    // is what lets the unstretched paths run.
    bool identity() const { return !mirror && dest_length == source_length; }
};

// A negative extent moves the start to the other end: start 10 with length -4 becomes start 6 with
// length 4, and flipped is set.
static void normalize(
    int64_t start, int64_t length, int64_t& out_start, int64_t& out_length, bool& flipped)
{
    flipped = length < 0;
    out_start = flipped ? start + length : start;
    out_length = flipped ? -length : length;
}

static Axis make_axis(int64_t dest_start, int64_t dest_length, int64_t source_start,
    int64_t source_length, bool shrink_combines)
{
    Axis axis;
    bool dest_flipped = false, source_flipped = false;
    normalize(dest_start, dest_length, axis.dest_start, axis.dest_length, dest_flipped);
    normalize(source_start, source_length, axis.source_start, axis.source_length, source_flipped);
    // The axis mirrors only when exactly one of the two extents was negative; two negative extents
    // cancel out.
    axis.mirror = dest_flipped != source_flipped;
    // Combining only happens on an axis that shrinks. An axis that grows or keeps its size reads
    // one pixel per destination pixel.
    axis.combine = shrink_combines && axis.source_length > axis.dest_length;
    return axis;
}

static int64_t clamp_area(int64_t value) { return std::clamp(value, -kAreaLimit, kAreaLimit); }

// The far corner is summed in 64 bits and clamped before narrowing, so x + width cannot overflow
// int32_t. The extents are differences of the two mapped corners, so they keep the mapping's sign,
// and a flip in the mapping shows up as a negative extent.
BlitArea blit_map_area(
    const DcMapping& mapping, int32_t x, int32_t y, int32_t width, int32_t height)
{
    int64_t right = clamp_area(int64_t(x) + width), bottom = clamp_area(int64_t(y) + height);
    Point a = mapping_to_device(mapping, Point { int32_t(clamp_area(x)), int32_t(clamp_area(y)) });
    Point b = mapping_to_device(mapping, Point { int32_t(right), int32_t(bottom) });
    return BlitArea { a.x, a.y, int64_t(b.x) - a.x, int64_t(b.y) - a.y };
}

// --- Sources -------------------------------------------------------------------------------

struct PlaneSource {
    // offset is added to every coordinate that is read. When mono is set, stored bits are passed
    // through unchanged instead of being converted to RGB.
    const PixelPlane* plane = nullptr;
    Point offset;
    bool mono = false;
};

static void read_plane(
    const void* context, int32_t x, int32_t y, int32_t count, uint32_t* values, uint8_t*)
{
    // The present argument is ignored, because a plane has no gaps.
    const PlaneSource& source = *static_cast<const PlaneSource*>(context);
    pixels_read(*source.plane, x + source.offset.x, y + source.offset.y, count, values);
    if (!source.mono)
        pixels_row_to_rgb(*source.plane, values, count, values);
}

// A copy of the source pixels a blit reads, for blits within one set of pixels, which would
// otherwise read what they have already written.
struct Snapshot {
    // source points into reader, which points into plane, which describes pixels. A Snapshot
    // therefore refers to its own members, and blit_run builds it in place with emplace and never
    // moves it.
    Pixmap pixels;
    PixelPlane plane;
    PlaneSource reader;
    BlitSource source;
};

// Copies the rows of area (source coordinates) into a new pixmap with the same depth and palette.
// Rows are read through plane_offset, so the copy holds exactly the pixels the blit would have
// read.
static void take_snapshot(const BlitSource& source, const Rect& area, Snapshot& out)
{
    const PixelPlane& from = *source.plane;
    out.pixels.width = area.width();
    out.pixels.height = area.height();
    out.pixels.bits_per_pixel = from.bits_per_pixel;
    out.pixels.stride = pixels_stride(area.width(), from.bits_per_pixel);
    out.pixels.bits.assign(out.pixels.stride * size_t(area.height()), 0);
    out.pixels.colors.assign(from.colors, from.colors + from.color_count);
    out.plane = pixmap_plane(out.pixels);
    std::vector<uint32_t> row(size_t(area.width()));
    for (int32_t y = area.top; y < area.bottom; y++) {
        pixels_read(from, area.left + source.plane_offset.x, y + source.plane_offset.y,
            area.width(), row.data());
        pixels_write(out.plane, 0, y - area.top, area.width(), row.data());
    }
    // An offset of (-left, -top) makes source coordinate (area.left, area.top) land on snapshot
    // pixel (0, 0). For example, with area.left 5, a read at x = 7 takes snapshot column 2.
    out.reader
        = PlaneSource { &out.plane, Point { -area.left, -area.top }, from.bits_per_pixel == 1 };
    out.source = source;
    // The bounds shrink to the copied area, so clamping keeps every later read inside the
    // snapshot.
    out.source.bounds = area;
    out.source.context = &out.reader;
    out.source.read = read_plane;
    out.source.plane = &out.plane;
    // plane_offset matches the reader's offset, so the direct paths that index plane bytes
    // themselves address the snapshot correctly.
    out.source.plane_offset = out.reader.offset;
}

// --- Rows ----------------------------------------------------------------------------------

struct ColorCache {
    // Holds the last RGB-to-stored-value conversion, so a run of equal colours calls
    // pixels_from_rgb only once.
    uint32_t rgb = 0, value = 0;
    bool valid = false;
};

static void convert_row(const RasterTarget& target, const BlitSource& source, const uint32_t* in,
    int32_t count, uint32_t* out, ColorCache& cache)
{
    const PixelPlane& plane = target.plane;
    bool dest_mono = plane.bits_per_pixel == 1;
    // For a monochrome source, a bit is kept as it is on a monochrome destination; otherwise 1
    // becomes the background value and 0 the text value. A colour source on a monochrome
    // destination with mono_by_background gives 1 only where it equals background_rgb.
    // Destinations of 24 bits or more take the RGB value as it is. Everything else, including a
    // monochrome destination without mono_by_background, goes through pixels_from_rgb.
    for (int32_t i = 0; i < count; i++) {
        uint32_t v = in[i];
        if (source.mono)
            out[i] = dest_mono ? v : (v ? target.bk_value : target.text_value);
        else if (dest_mono && source.mono_by_background)
            out[i] = v == source.background_rgb ? 1 : 0;
        else if (plane.bits_per_pixel >= 24)
            out[i] = v;
        else {
            if (!cache.valid || cache.rgb != v)
                cache = ColorCache { v, pixels_from_rgb(plane, v), true };
            out[i] = cache.value;
        }
    }
}

// Buffers reused for every row of one blit.
struct RowWork {
    // The vectors are resized or reassigned as each row and piece needs, so their allocations are
    // reused across the whole blit.
    std::vector<int64_t> from, to; // per destination column of the piece: source columns
    int64_t first = 0, last = 0; // source columns read: [first, last)
    std::vector<uint32_t> line, gathered, values, pattern, dest, result;
    std::vector<uint8_t> line_present, present, seen;
};

// The source columns of the destination columns [x0, x1) (plane), clamped to the bounds.
static void map_columns(
    const Axis& ax, const Rect& bounds, int64_t plane_left, int32_t x0, int32_t x1, RowWork& work)
{
    size_t count = size_t(x1 - x0);
    work.from.resize(count);
    work.to.resize(count);
    // first and last start inverted, so if no column has any source left after clamping, first ≥
    // last and blit_row skips the row.
    work.first = INT64_MAX;
    work.last = INT64_MIN;
    for (size_t i = 0; i < count; i++) {
        int64_t from = 0, to = 0;
        // The offset is measured from the left edge of the destination rectangle in plane
        // coordinates, which is the i that Axis::range expects.
        ax.range(x0 + int64_t(i) - plane_left, from, to);
        // Clamping to the source bounds can leave a column empty (from ≥ to). Such a column never
        // gets seen set, so it keeps its destination pixel.
        from = std::max<int64_t>(from, bounds.left);
        to = std::min<int64_t>(to, bounds.right);
        work.from[i] = from;
        work.to[i] = to;
        if (from < to) {
            work.first = std::min(work.first, from);
            work.last = std::max(work.last, to);
        }
    }
}

// Combines source row r into the gathered values: each column's covered pixels, AND or OR.
static void gather_row(const BlitSource& source, int64_t r, bool use_and, RowWork& work)
{
    // One read covers the columns [first, last) that every destination column needs. Each column
    // then takes its own range out of that line.
    int32_t width = int32_t(work.last - work.first);
    work.line.resize(size_t(width));
    // All pixels count as present unless the source has gaps, in which case read fills in the
    // flags; otherwise a null pointer is passed.
    work.line_present.assign(size_t(width), 1);
    source.read(source.context, int32_t(work.first), int32_t(r), width, work.line.data(),
        source.has_gaps ? work.line_present.data() : nullptr);
    for (size_t i = 0; i < work.from.size(); i++) {
        for (int64_t c = work.from[i]; c < work.to[i]; c++) {
            size_t at = size_t(c - work.first);
            if (!work.line_present[at])
                continue;
            uint32_t v = work.line[at];
            // The first present pixel of a column seeds its value, and later ones are ANDed
            // (BLACKONWHITE) or ORed (WHITEONBLACK) into it. Without combine, a range holds a
            // single column, and only the number of source rows decides whether anything is
            // combined.
            work.gathered[i]
                = work.seen[i] ? (use_and ? work.gathered[i] & v : work.gathered[i] | v) : v;
            work.seen[i] = 1;
        }
    }
}

// The brush's values for the pixels [x0, x0 + count) of row y.
static const uint32_t* pattern_row(
    const RasterPaint& paint, int32_t y, int32_t x0, int32_t count, std::vector<uint32_t>& out)
{
    out.resize(size_t(count));
    if (!paint.patterned) {
        std::fill(out.begin(), out.end(), paint.solid);
        return out.data();
    }
    // In C++ the % of a negative number is negative, so the next two lines move the cell into [0,
    // width). For example, x0 3, origin 5 and width 8 give -2, which becomes 6.
    int64_t cx = (int64_t(x0) - paint.pattern_origin.x) % paint.pattern_width;
    int64_t cy = (int64_t(y) - paint.pattern_origin.y) % paint.pattern_height;
    cx += cx < 0 ? paint.pattern_width : 0;
    cy += cy < 0 ? paint.pattern_height : 0;
    // Pattern rows are stored 8 cells apart, whatever the pattern's width is.
    const uint32_t* cells = paint.pattern + cy * 8;
    for (int32_t i = 0; i < count; i++) {
        out[size_t(i)] = cells[cx];
        if (++cx == paint.pattern_width)
            cx = 0;
    }
    return out.data();
}

static void finish_row(RasterTarget& target, const BlitSource& source, uint8_t rop,
    const RasterPaint* brush, int32_t y, int32_t x0, RowWork& work, ColorCache& cache)
{
    int32_t count = int32_t(work.from.size());
    // all_present is false when a column got no source pixel. That forces the destination to be
    // read, so that such a column can be restored afterwards.
    bool all_present
        = std::all_of(work.seen.begin(), work.seen.end(), [](uint8_t s) { return s != 0; });
    work.values.resize(size_t(count));
    convert_row(target, source, work.gathered.data(), count, work.values.data(), cache);
    const uint32_t* pattern
        = rop3_uses_pattern(rop) ? pattern_row(*brush, y, x0, count, work.pattern) : nullptr;
    work.dest.resize(size_t(count));
    // The destination is read only when the ROP uses it or some columns must keep their old
    // values.
    if (rop3_uses_dest(rop) || !all_present)
        pixels_read(target.plane, x0, y, count, work.dest.data());
    // The result starts as a copy of the destination, and rop3_row overwrites it in place with the
    // ROP's output.
    work.result = work.dest;
    rop3_row(rop, pattern, work.values.data(), work.result.data(), count,
        pixels_value_mask(target.plane.bits_per_pixel));
    // Columns that had no source pixel get their old destination value back, undoing whatever the
    // ROP wrote there.
    for (int32_t i = 0; i < count && !all_present; i++) {
        if (!work.seen[size_t(i)])
            work.result[size_t(i)] = work.dest[size_t(i)];
    }
    pixels_write(target.plane, x0, y, count, work.result.data());
    // The changed rectangle grows by exactly this row span, one pixel high.
    union_rect(target.changed, target.changed, Rect { x0, y, x0 + count, y + 1 });
}

struct BlitJob {
    // The job holds references, so it must not outlive the target or the source it was built from.
    RasterTarget& target;
    const BlitSource& source;
    Axis ax, ay;
    Rect dest_plane; // destination rectangle in plane coordinates
    uint8_t rop;
    // use_and is only true for BLACKONWHITE. Other modes either OR (WHITEONBLACK) or never
    // combine, because their axes have combine unset.
    bool use_and;
    const RasterPaint* brush; // set when the ROP uses the pattern
};

static void blit_row(BlitJob& job, int32_t y, int32_t x0, RowWork& work, ColorCache& cache)
{
    int64_t r0 = 0, r1 = 0;
    // The source rows behind destination row y are clamped to the source bounds. If no rows or no
    // columns remain, the destination row is left untouched.
    job.ay.range(y - job.dest_plane.top, r0, r1);
    r0 = std::max<int64_t>(r0, job.source.bounds.top);
    r1 = std::min<int64_t>(r1, job.source.bounds.bottom);
    if (r0 >= r1 || work.first >= work.last)
        return;
    size_t count = work.from.size();
    // gathered and seen are reset for each row, because gather_row accumulates over all source
    // rows r0..r1. For example, shrinking 8 rows to 2 under BLACKONWHITE ANDs rows 0 to 3 into
    // destination row 0.
    work.gathered.assign(count, 0);
    work.seen.assign(count, 0);
    for (int64_t r = r0; r < r1; r++)
        gather_row(job.source, r, job.use_and, work);
    finish_row(job.target, job.source, job.rop, job.brush, y, x0, work, cache);
}

// Same format, no stretching, SRCCOPY: rows are copied as they are stored.
static bool copy_direct(BlitJob& job, const Rect& piece)
{
    // sx and sy are the plane coordinates of the source pixel behind the piece's top-left corner;
    // plane_offset turns source coordinates into plane coordinates.
    const PixelPlane& from = *job.source.plane;
    PixelPlane& to = job.target.plane;
    int bytes = to.bits_per_pixel / 8;
    int64_t sx
        = job.ax.source_start + (piece.left - job.dest_plane.left) + job.source.plane_offset.x;
    int64_t sy = job.ay.source_start + (piece.top - job.dest_plane.top) + job.source.plane_offset.y;
    // Formats under 8 bits per pixel have no whole bytes per pixel, so this returns false and the
    // caller falls back to a slower path.
    if (bytes == 0)
        return false;
    size_t row_bytes = size_t(piece.width()) * size_t(bytes);
    // When both strides equal the row length, the piece's rows form one contiguous block in each
    // plane, and a single memmove copies them all.
    if (row_bytes == from.stride && row_bytes == to.stride) {
        // Whole rows without padding on both sides: the rows are one block.
        std::memmove(to.bits + size_t(piece.top) * to.stride, from.bits + size_t(sy) * from.stride,
            row_bytes * size_t(piece.height()));
        union_rect(job.target.changed, job.target.changed, piece);
        return true;
    }
    for (int32_t y = piece.top; y < piece.bottom; y++, sy++) {
        const uint8_t* in = from.bits + size_t(sy) * from.stride + size_t(sx) * size_t(bytes);
        uint8_t* out = to.bits + size_t(y) * to.stride + size_t(piece.left) * size_t(bytes);
        std::memmove(out, in, size_t(piece.width()) * size_t(bytes));
    }
    union_rect(job.target.changed, job.target.changed, piece);
    return true;
}

// Unstretched between 32-bit planes: the ROP runs over the stored values in place, a row at a
// time, without the conversions other formats need; the brush's rows are made once.
using AliasedPixel = uint32_t __attribute__((may_alias));

static bool blit_rows_32(BlitJob& job, const Rect& piece, RowWork& work)
{
    const PixelPlane& from = *job.source.plane;
    PixelPlane& to = job.target.plane;
    // Returns false unless both planes are 32-bit and the source is not monochrome, so blit_piece
    // falls through to blit_rows_unstretched.
    if (to.bits_per_pixel != 32 || from.bits_per_pixel != 32 || job.source.mono)
        return false;
    int64_t sx
        = job.ax.source_start + (piece.left - job.dest_plane.left) + job.source.plane_offset.x;
    int64_t sy = job.ay.source_start + (piece.top - job.dest_plane.top) + job.source.plane_offset.y;
    const uint8_t* first_in = from.bits + size_t(sy) * from.stride + size_t(sx) * 4;
    uint8_t* first_out = to.bits + size_t(piece.top) * to.stride + size_t(piece.left) * 4;
    // The start addresses and both strides must be multiples of 4, so that every 32-bit access
    // through AliasedPixel is aligned; otherwise this path is declined.
    if ((reinterpret_cast<uintptr_t>(first_in) | reinterpret_cast<uintptr_t>(first_out)
            | from.stride | to.stride)
        & 3)
        return false;
    int32_t count = piece.width();
    int32_t period = 1;
    std::vector<PatternRow> kinds;
    if (rop3_uses_pattern(job.rop)) {
        const RasterPaint& paint = *job.brush;
        // A patterned brush needs one prepared row per pattern row; a solid brush needs a single
        // row.
        period = paint.patterned ? paint.pattern_height : 1;
        work.pattern.resize(size_t(count) * size_t(period));
        std::vector<uint32_t> row;
        for (int32_t r = 0; r < period; r++) {
            // Row r is built at y = origin.y + r, so pattern_row picks pattern row r. The lookup
            // below, (y - origin_y) mod period, then indexes the same rows.
            pattern_row(paint, int32_t(paint.pattern_origin.y + r), piece.left, count, row);
            std::copy(row.begin(), row.end(), work.pattern.begin() + ptrdiff_t(r) * count);
            // Each prepared row is classified into a PatternRow kind, which rop3_row is given
            // along with the row. PatternRow::mixed is the default used when no pattern is
            // present.
            kinds.push_back(rop3_pattern_row(row.data(), count, 0xFFFFFF));
        }
    }
    int64_t origin_y = job.brush ? job.brush->pattern_origin.y : 0;
    for (int32_t y = piece.top; y < piece.bottom; y++) {
        const uint32_t* pattern = nullptr;
        PatternRow kind = PatternRow::mixed;
        if (!work.pattern.empty() && rop3_uses_pattern(job.rop)) {
            int64_t cy = (int64_t(y) - origin_y) % period;
            size_t at = size_t(cy < 0 ? cy + period : cy);
            pattern = work.pattern.data() + at * size_t(count);
            kind = kinds[at];
        }
        const auto* in
            = reinterpret_cast<const AliasedPixel*>(first_in + size_t(y - piece.top) * from.stride);
        auto* out = reinterpret_cast<AliasedPixel*>(first_out + size_t(y - piece.top) * to.stride);
        // out is both the destination and the result. The stored 32-bit values go through the ROP
        // with the 0xFFFFFF mask and without any RGB conversion.
        rop3_row(job.rop, kind, pattern, in, out, count, 0xFFFFFF);
    }
    union_rect(job.target.changed, job.target.changed, piece);
    return true;
}

// The part of a destination piece whose source pixels exist, for unstretched blits.
static bool inside_source(const BlitJob& job, Rect& piece)
{
    // Destination x maps to source x + dx, so the allowed destination columns are the bounds minus
    // dx. For example, source_start 10, dest_plane.left 4 and bounds [0, 20) give dx 6 and allowed
    // [-6, 14). An empty result makes the caller skip the piece.
    int64_t dx = job.ax.source_start - job.dest_plane.left,
            dy = job.ay.source_start - job.dest_plane.top;
    const Rect& b = job.source.bounds;
    Rect allowed { int32_t(std::clamp<int64_t>(b.left - dx, INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(b.top - dy, INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(b.right - dx, INT32_MIN, INT32_MAX)),
        int32_t(std::clamp<int64_t>(b.bottom - dy, INT32_MIN, INT32_MAX)) };
    return intersect_rect(piece, piece, allowed);
}

// Unstretched rows: each destination pixel has its own source pixel, read in one run.
static void blit_rows_unstretched(BlitJob& job, const Rect& piece, RowWork& work, ColorCache& cache)
{
    size_t count = size_t(piece.width());
    // sx and sy are source coordinates, not plane coordinates, because source.read applies its own
    // offset.
    int64_t sx = job.ax.source_start + (piece.left - job.dest_plane.left);
    int64_t sy = job.ay.source_start + (piece.top - job.dest_plane.top);
    // work.from is only resized here so that finish_row, which takes the column count from its
    // size, sees the width of this piece.
    work.from.resize(count);
    work.gathered.resize(count);
    // Every column starts present. A source with gaps clears the flags for the pixels it skips,
    // and finish_row restores those pixels.
    work.seen.assign(count, 1);
    for (int32_t y = piece.top; y < piece.bottom; y++, sy++) {
        job.source.read(job.source.context, int32_t(sx), int32_t(sy), int32_t(count),
            work.gathered.data(), job.source.has_gaps ? work.seen.data() : nullptr);
        finish_row(job.target, job.source, job.rop, job.brush, y, piece.left, work, cache);
    }
}

static void blit_piece(BlitJob& job, Rect piece, RowWork& work, ColorCache& cache)
{
    bool identity = job.ax.identity() && job.ay.identity();
    // Unstretched pieces are cut down to the part that has source pixels. Stretched pieces handle
    // missing source per column instead.
    if (identity && !inside_source(job, piece))
        return;
    // 0xCC is the ROP3 index of SRCCOPY. Gapless sources of the same format can be copied as raw
    // bytes.
    bool direct = identity && job.rop == 0xCC && job.source.plane && !job.source.has_gaps
        && pixels_same_format(*job.source.plane, job.target.plane);
    if (direct && copy_direct(job, piece))
        return;
    // This applies to any ROP that reads the source. blit_rows_32 declines everything except
    // 32-bit planes.
    bool same = identity && rop3_uses_source(job.rop) && job.source.plane && !job.source.has_gaps
        && pixels_same_format(*job.source.plane, job.target.plane);
    if (same && blit_rows_32(job, piece, work))
        return;
    if (identity) {
        blit_rows_unstretched(job, piece, work, cache);
        return;
    }
    // The column mapping depends only on the piece's columns, so it is made once and reused for
    // every row.
    map_columns(job.ax, job.source.bounds, job.dest_plane.left, piece.left, piece.right, work);
    for (int32_t y = piece.top; y < piece.bottom; y++)
        blit_row(job, y, piece.left, work, cache);
}

// Returns the source rectangle the blit can read, clamped and intersected with the source bounds.
// blit_run uses it to size the snapshot.
static Rect source_area(const Axis& ax, const Axis& ay, const Rect& bounds)
{
    Rect area { int32_t(clamp_area(ax.source_start)), int32_t(clamp_area(ay.source_start)),
        int32_t(clamp_area(ax.source_start + ax.source_length)),
        int32_t(clamp_area(ay.source_start + ay.source_length)) };
    intersect_rect(area, area, bounds);
    return area;
}

void blit_run(RasterTarget& target, const BlitArea& dest, const BlitSource& source,
    const BlitArea& from, uint8_t rop)
{
    // A zero extent on either side draws nothing. It also keeps Axis::range from ever dividing by
    // a zero dest_length.
    if (!target.plane.bits || dest.width == 0 || dest.height == 0 || from.width == 0
        || from.height == 0)
        return;
    int mode = target.attr.stretch_mode;
    bool combines = mode == BLACKONWHITE || mode == WHITEONBLACK;
    Axis ax = make_axis(dest.x, dest.width, from.x, from.width, combines);
    Axis ay = make_axis(dest.y, dest.height, from.y, from.height, combines);
    // Both large: made only when this blit needs them.
    std::optional<Snapshot> snapshot;
    std::optional<RasterPaint> paint;
    const BlitSource* reading = &source;
    // When source and destination share pixel memory, reads go through a snapshot, so rows written
    // earlier in the blit are never read back as source.
    if (rop3_uses_source(rop) && source.plane && source.plane->bits == target.plane.bits) {
        Rect area = source_area(ax, ay, source.bounds);
        // If the blit can read no source pixels at all, it returns before anything is drawn.
        if (is_rect_empty(area))
            return;
        take_snapshot(source, area, snapshot.emplace());
        reading = &snapshot->source;
    }
    // Adding target.offset turns device coordinates into plane coordinates, the space that pieces
    // and rows work in.
    Rect dest_plane { int32_t(clamp_area(ax.dest_start + target.offset.x)),
        int32_t(clamp_area(ay.dest_start + target.offset.y)),
        int32_t(clamp_area(ax.dest_start + ax.dest_length + target.offset.x)),
        int32_t(clamp_area(ay.dest_start + ay.dest_length + target.offset.y)) };
    BlitJob job { target, *reading, ax, ay, dest_plane, rop, mode == BLACKONWHITE, nullptr };
    if (rop3_uses_pattern(rop)) {
        // If raster_brush fails, the blit returns early and leaves the target as it was.
        if (!raster_brush(target, target.attr.brush, rop, paint.emplace()))
            return; // no brush: nothing to draw with
        job.brush = &*paint;
    }
    RowWork work;
    ColorCache cache;
    Rect piece;
    // Each clip rectangle is intersected with the destination separately. work and cache carry
    // over from one piece to the next.
    for (const Rect& clip : target.clip.rects) {
        if (intersect_rect(piece, clip, dest_plane))
            blit_piece(job, piece, work, cache);
    }
}

// --- Calls ---------------------------------------------------------------------------------

static bool open_source(DcHandle dc, RasterTarget& target, PlaneSource& reader, BlitSource& out)
{
    // Opens the source DC as a raster target for reading, and fills in a BlitSource whose context
    // is reader; both must outlive the blit.
    DcRecord* record = dc_find(dc);
    if (!record || !raster_open(dc, target))
        return false;
    const PixelPlane& plane = target.plane;
    Rect device = dc_device_rect(*record);
    // These are the plane's pixels in device coordinates: device = plane − offset. Intersecting
    // them with the DC's device rectangle gives the bounds that reads stay inside.
    Rect pixels { -target.offset.x, -target.offset.y, plane.width - target.offset.x,
        plane.height - target.offset.y };
    intersect_rect(out.bounds, device, pixels);
    reader = PlaneSource { &target.plane, target.offset, plane.bits_per_pixel == 1 };
    out.mono = reader.mono;
    out.mono_by_background = true;
    // The background colour is passed through the plane's format and back, so it compares equal to
    // the RGB values read_plane produces. On a palette plane it becomes the RGB of the nearest
    // stored value.
    out.background_rgb
        = plane.bits ? pixels_to_rgb(plane, pixels_from_rgb(plane, target.bk_rgb)) : 0;
    out.context = &reader;
    out.read = read_plane;
    out.plane = plane.bits ? &target.plane : nullptr;
    out.plane_offset = target.offset;
    // A DC without pixels gets empty bounds and a null plane, so every read is clamped away and no
    // direct path is taken.
    if (!plane.bits)
        out.bounds = Rect {};
    return true;
}

static bool blit_between(DcHandle dest, const BlitArea& to, DcHandle source, int32_t sx, int32_t sy,
    int32_t swidth, int32_t sheight, uint32_t rop)
{
    RasterTarget target, source_target;
    PlaneSource reader;
    BlitSource from;
    if (!raster_open(dest, target))
        return false;
    if (!open_source(source, source_target, reader, from))
        return false;
    // The source rectangle is mapped by the source DC's own mapping. If the two DCs map
    // differently, the extents can differ and the blit stretches.
    BlitArea area = blit_map_area(source_target.attr.mapping, sx, sy, swidth, sheight);
    blit_run(target, to, from, area, rop3_index(rop));
    raster_close(target);
    return true;
}

// The 32-bit bitmap of a memory DC that draws without clipping or mapping; null otherwise.
static Pixmap* plain_bitmap(const DcRecord& record)
{
    // Only memory DCs with no clipping, MM_TEXT and zero origins qualify, because there logical
    // and device coordinates are the same.
    const DcMapping& m = record.attr.mapping;
    if (record.kind != DcKind::memory || record.attr.clipped || m.mode != MM_TEXT
        || m.window_org != Point {} || m.viewport_org != Point {})
        return nullptr;
    BitmapData* bitmap = gdi_data<BitmapData>(record.attr.bitmap, GdiLookup::pending);
    if (!bitmap || bitmap->discarded || bitmap->pixmap.bits_per_pixel != 32
        || bitmap->pixmap.bits.empty())
        return nullptr;
    return &bitmap->pixmap;
}

// A copy between two such bitmaps, device and logical coordinates alike; what lies outside
// either bitmap is left as it is, as the general path leaves it.
static void copy_plain(Pixmap& to, const Pixmap& from, int32_t x, int32_t y, int32_t width,
    int32_t height, int32_t source_x, int32_t source_y)
{
    // dx and dy shift source positions to destination positions. The copied span is the
    // destination rectangle cut to both bitmaps. For example, x 10 and source_x -5 give dx 15, so
    // left is 15, because source columns below 0 do not exist.
    int64_t dx = int64_t(x) - source_x, dy = int64_t(y) - source_y;
    int64_t left = std::max<int64_t>({ x, 0, dx }), top = std::max<int64_t>({ y, 0, dy });
    int64_t right = std::min<int64_t>({ int64_t(x) + width, to.width, from.width + dx });
    int64_t bottom = std::min<int64_t>({ int64_t(y) + height, to.height, from.height + dy });
    // A copy that is empty in width skips the loop entirely.
    for (int64_t row = top; row < bottom && left < right; row++)
        std::memcpy(to.bits.data() + size_t(row) * to.stride + size_t(left) * 4,
            from.bits.data() + size_t(row - dy) * from.stride + size_t(left - dx) * 4,
            size_t(right - left) * 4);
}

// A plain copy between two such bitmaps (the copies transitions make by the hundred) goes row by
// row without opening the DCs' whole drawing state. False when the copy is not of that kind.
static bool quick_copy(const DcRecord& to_record, int32_t x, int32_t y, int32_t width,
    int32_t height, DcHandle source, int32_t source_x, int32_t source_y)
{
    // Non-positive extents, including mirrored ones, go to the general path.
    if (width <= 0 || height <= 0)
        return false;
    const DcRecord* from_record = dc_find(source);
    Pixmap* to = plain_bitmap(to_record);
    Pixmap* from = from_record ? plain_bitmap(*from_record) : nullptr;
    // Copies within one bitmap are left to the general path, which snapshots the source first.
    if (!to || !from || to == from)
        return false;
    copy_plain(*to, *from, x, y, width, height, source_x, source_y);
    return true;
}

bool bit_blt(DcHandle dest, int32_t x, int32_t y, int32_t width, int32_t height, DcHandle source,
    int32_t source_x, int32_t source_y, uint32_t rop)
{
    // A code that reads no source is a pattern fill, so pat_blt draws it.
    if (!rop3_uses_source(rop3_index(rop)))
        return pat_blt(dest, x, y, width, height, rop);
    DcRecord* record = dc_find(dest);
    if (!record)
        return false;
    // Only an exact SRCCOPY between two plain bitmaps takes the quick copy.
    if (rop == SRCCOPY && quick_copy(*record, x, y, width, height, source, source_x, source_y))
        return true;
    BlitArea to = blit_map_area(record->attr.mapping, x, y, width, height);
    return blit_between(dest, to, source, source_x, source_y, width, height, rop);
}

bool copy_rects(DcHandle dest, DcHandle source, const Rect* rects, size_t count)
{
    DcRecord* record = dc_find(dest);
    if (!record)
        return false;
    if (count == 0)
        return true;
    const DcRecord* from_record = dc_find(source);
    Pixmap* to = plain_bitmap(*record);
    Pixmap* from = from_record ? plain_bitmap(*from_record) : nullptr;
    // On the quick path each rectangle is copied to the same position, because both bitmaps draw
    // unmapped.
    if (to && from && to != from) {
        for (size_t i = 0; i < count; i++) {
            const Rect& r = rects[i];
            if (r.right > r.left && r.bottom > r.top)
                copy_plain(*to, *from, r.left, r.top, r.width(), r.height(), r.left, r.top);
        }
        return true;
    }
    RasterTarget target, source_target;
    PlaneSource reader;
    BlitSource blit_from;
    if (!raster_open(dest, target))
        return false;
    if (!open_source(source, source_target, reader, blit_from))
        return false;
    for (size_t i = 0; i < count; i++) {
        const Rect& r = rects[i];
        if (r.right <= r.left || r.bottom <= r.top)
            continue;
        // Each rectangle is mapped by its own DC's mapping, the same way bit_blt maps its two
        // corners.
        BlitArea to_area = blit_map_area(target.attr.mapping, r.left, r.top, r.width(), r.height());
        BlitArea from_area
            = blit_map_area(source_target.attr.mapping, r.left, r.top, r.width(), r.height());
        blit_run(target, to_area, blit_from, from_area, rop3_index(SRCCOPY));
    }
    raster_close(target);
    return true;
}

bool stretch_blt(DcHandle dest, int32_t x, int32_t y, int32_t width, int32_t height,
    DcHandle source, int32_t source_x, int32_t source_y, int32_t source_width,
    int32_t source_height, uint32_t rop)
{
    if (!rop3_uses_source(rop3_index(rop)))
        return pat_blt(dest, x, y, width, height, rop);
    DcRecord* record = dc_find(dest);
    if (!record)
        return false;
    // The source extents pass through as they are, so different sizes or signs stretch or mirror
    // the copy in blit_run.
    BlitArea to = blit_map_area(record->attr.mapping, x, y, width, height);
    return blit_between(dest, to, source, source_x, source_y, source_width, source_height, rop);
}

static Rect ordered(const BlitArea& area)
{
    // Signed extents become an ordered rectangle: x 10 with width -4 gives [6, 10).
    int64_t left = area.width < 0 ? area.x + area.width : area.x;
    int64_t top = area.height < 0 ? area.y + area.height : area.y;
    return Rect { int32_t(clamp_area(left)), int32_t(clamp_area(top)),
        int32_t(clamp_area(left + std::abs(area.width))),
        int32_t(clamp_area(top + std::abs(area.height))) };
}

// Paints a device rectangle with the DC's brush (or nothing) under the code.
static bool paint_device_rect(
    RasterTarget& target, const Rect& device, uint8_t rop, GdiObject brush)
{
    // A solid paint with value 0 stands when the code ignores the pattern, as DSTINVERT does.
    // Returns true on every path, including when nothing is painted.
    RasterPaint paint = raster_solid(0, rop);
    if (rop3_uses_pattern(rop) && !raster_brush(target, brush, rop, paint))
        return true; // a null brush paints nothing
    raster_fill(target, paint, device);
    return true;
}

bool pat_blt(DcHandle dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop)
{
    uint8_t index = rop3_index(rop);
    RasterTarget target;
    // Codes that read a source fail here, before the DC is opened.
    if (rop3_uses_source(index) || !raster_open(dc, target))
        return false;
    paint_device_rect(target, ordered(blit_map_area(target.attr.mapping, x, y, width, height)),
        index, target.attr.brush);
    raster_close(target);
    return true;
}

int frame_rect(DcHandle dc, const Rect& rect, GdiObject brush)
{
    RasterTarget target;
    if (!gdi_data<BrushData>(brush) || !raster_open(dc, target))
        return 0;
    Rect r = mapping_rect_to_device(target.attr.mapping, rect);
    if (!is_rect_empty(r)) {
        // The top and bottom rows span the full width, and the side columns run between them. For
        // (0, 0, 4, 3), that is row 0, row 2, column 0 at y 1 and column 3 at y 1.
        const Rect sides[] = {
            { r.left, r.top, r.right, r.top + 1 },
            { r.left, r.bottom - 1, r.right, r.bottom },
            { r.left, r.top + 1, r.left + 1, r.bottom - 1 },
            { r.right - 1, r.top + 1, r.right, r.bottom - 1 },
        };
        for (const Rect& side : sides)
            paint_device_rect(target, side, 0xF0, brush);
    }
    raster_close(target);
    return 1;
}

bool invert_rect(DcHandle dc, const Rect& rect)
{
    RasterTarget target;
    if (!raster_open(dc, target))
        return false;
    // DSTINVERT ignores the pattern, so no brush is looked up.
    raster_fill(target, raster_solid(0, rop3_index(DSTINVERT)),
        mapping_rect_to_device(target.attr.mapping, rect));
    raster_close(target);
    return true;
}

bool fill_rgn(DcHandle dc, GdiObject region, GdiObject brush)
{
    Region* area = gdi_data<Region>(region);
    RasterTarget target;
    if (!area || !gdi_data<BrushData>(brush) || !raster_open(dc, target))
        return false;
    // Each rectangle of the region is mapped to the device on its own and painted with PATCOPY.
    for (const Rect& rect : area->rects)
        paint_device_rect(target, mapping_rect_to_device(target.attr.mapping, rect), 0xF0, brush);
    raster_close(target);
    return true;
}

} // namespace plat
