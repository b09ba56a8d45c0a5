/*
 * Turns line, shape, pixel and flood-fill calls into span lists painted on a DC's raster target.
 * Each shape call goes through shape_begin, which opens the target and gathers the pen, brush and
 * scan window into a ShapeDraw. It then maps logical coordinates to device pixels, asks the scan
 * routines for spans, paints brush spans before pen spans, and closes through shape_end. One span
 * list is reused between passes, so paint empties it after drawing. set_pixel, get_pixel and
 * ext_flood_fill open the target themselves and work in plane coordinates, which are device
 * coordinates plus the target's offset.
 */
#include "platform/gdi/shape.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/raster.h"
#include "platform/gdi/scan.h"

#include <algorithm>

namespace plat {

// One shape call: the target with the DC's pen and brush made ready.
struct ShapeDraw {
    // The opened raster target; its attr supplies the mapping, current position, brush, ROP2 mode
    // and fill mode used below.
    RasterTarget target;
    // False when raster_pen reports no pen; every outline step is then skipped, and pixel_box
    // insets one pixel more.
    bool has_pen = false;
    RasterPaint pen;
    // Pen width in pixels as raster_pen reports it; above 1 the wide-path scanners are used
    // instead of thin lines.
    int32_t width = 1;
    // False when raster_brush reports no brush; every fill step is then skipped.
    bool has_brush = false;
    RasterPaint brush;
    Rect window; // device rows and columns worth scanning
};

// Fails only when the target cannot be opened; a missing pen or brush still succeeds, so callers
// can draw just the other part.
static bool shape_begin(DcHandle dc, ShapeDraw& out)
{
    if (!raster_open(dc, out.target))
        return false;
    const DcAttributes& attr = out.target.attr;
    out.has_pen = raster_pen(out.target, out.pen, out.width);
    // The brush is prepared for the ROP3 form of the DC's ROP2 mode, so fills combine with the
    // destination under the same mode as outlines.
    out.has_brush = raster_brush(out.target, attr.brush, rop2_to_rop3(attr.rop2), out.brush);
    out.window = raster_window(out.target);
    return true;
}

// Always true, so callers that return its result report success both for drawn shapes and for
// shapes that turned out empty.
static bool shape_end(ShapeDraw& draw)
{
    raster_close(draw.target);
    return true;
}

// Paints the spans and then empties the list; the scan routines append to their output, so a list
// left full would repaint the previous pass's spans.
static void paint(ShapeDraw& draw, const RasterPaint& with, std::vector<Span>& spans)
{
    raster_spans(draw.target, with, spans);
    spans.clear();
}

static Point device_point(const ShapeDraw& draw, int32_t x, int32_t y)
{
    return mapping_to_device(draw.target.attr.mapping, Point { x, y });
}

// The shape's rectangle in device pixels, sides in order.
static Rect device_box(
    const ShapeDraw& draw, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    // Both corners are mapped and then ordered, so swapped coordinates or a mapping that flips an
    // axis give the same box; e.g. device corners (10, 5) and (2, 20) give left 2, top 5, right
    // 10, bottom 20.
    Point a = device_point(draw, left, top), b = device_point(draw, right, bottom);
    return Rect { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

// The box of corner pixels a shape spans: one pixel in from right and bottom, one more
// without a pen.
static Rect pixel_box(const ShapeDraw& draw, const Rect& device)
{
    // Device rectangles exclude their right and bottom edges, so an inset of 1 makes the corners
    // inclusive; e.g. 0,0,10,10 gives pixels 0..9 with a pen and 0..8 without one.
    int32_t inset = draw.has_pen ? 1 : 2;
    return Rect { device.left, device.top, device.right - inset, device.bottom - inset };
}

// Corners are inclusive, so a box whose right equals its left is one pixel wide, not empty.
static bool box_empty(const Rect& box) { return box.right < box.left || box.bottom < box.top; }

// --- Lines ---------------------------------------------------------------------------------

static void draw_thin_segment(ShapeDraw& draw, Point a, Point b, LastPixel last)
{
    std::vector<Span> spans;
    scan_line(a, b, last, draw.window, spans);
    paint(draw, draw.pen, spans);
}

static void draw_path(ShapeDraw& draw, const std::vector<Point>& points, PathEnd end)
{
    // Wide pens scan the whole path at once, so its joins come out round; thin pens go segment by
    // segment.
    if (draw.width > 1) {
        std::vector<Span> spans;
        scan_wide_path(points.data(), int(points.size()), end, draw.width, draw.window, spans);
        paint(draw, draw.pen, spans);
        return;
    }
    // Closed paths add the segment from the last point back to the first through the modulo below;
    // e.g. 4 points give 3 segments open and 4 closed. Callers pass at least two points, which
    // keeps size - 1 from wrapping.
    size_t segments = end == PathEnd::closed ? points.size() : points.size() - 1;
    // Each segment leaves out its last pixel, which the next segment's first pixel covers, so
    // shared vertices are painted once and an open path's final point is not painted.
    for (size_t i = 0; i < segments; i++)
        draw_thin_segment(draw, points[i], points[(i + 1) % points.size()], LastPixel::excluded);
}

// Only stores the new logical position and draws nothing; previous may be null.
bool move_to_ex(DcHandle dc, int32_t x, int32_t y, Point* previous)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return false;
    if (previous)
        *previous = record->attr.position;
    record->attr.position = Point { x, y };
    return true;
}

bool get_current_position_ex(DcHandle dc, Point& out)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return false;
    out = record->attr.position;
    return true;
}

bool line_to(DcHandle dc, int32_t x, int32_t y)
{
    ShapeDraw draw;
    if (!shape_begin(dc, draw))
        return false;
    // The stored position is logical, so it is mapped to device pixels just like (x, y).
    Point from = draw.target.attr.position;
    if (draw.has_pen)
        draw_path(
            draw, { device_point(draw, from.x, from.y), device_point(draw, x, y) }, PathEnd::open);
    // The position moves even when there is no pen, and it is kept in logical coordinates.
    dc_find(dc)->attr.position = Point { x, y };
    return shape_end(draw);
}

static std::vector<Point> device_points(const ShapeDraw& draw, const Point* points, int count)
{
    std::vector<Point> out;
    for (int i = 0; i < count; i++)
        out.push_back(device_point(draw, points[i].x, points[i].y));
    return out;
}

bool polyline(DcHandle dc, const Point* points, int count)
{
    ShapeDraw draw;
    // Fewer than two points, or no points array, answer false before the target is opened.
    if (!points || count < 2 || !shape_begin(dc, draw))
        return false;
    if (draw.has_pen)
        draw_path(draw, device_points(draw, points, count), PathEnd::open);
    return shape_end(draw);
}

bool polygon(DcHandle dc, const Point* points, int count)
{
    ShapeDraw draw;
    // Two points are accepted; the closed outline then draws the segment out and back.
    if (!points || count < 2 || !shape_begin(dc, draw))
        return false;
    std::vector<Point> device = device_points(draw, points, count);
    if (draw.has_brush) {
        std::vector<Span> spans;
        // The inside is scanned under the DC's fill mode and painted before the outline, so the
        // pen lands on top.
        scan_polygon(device.data(), count, draw.target.attr.poly_fill_mode, draw.window, spans);
        paint(draw, draw.brush, spans);
    }
    if (draw.has_pen)
        draw_path(draw, device, PathEnd::closed);
    return shape_end(draw);
}

// --- Rectangles and ellipses ---------------------------------------------------------------

// A one-pixel frame around the box, only the rows inside the window.
static void thin_frame(const Rect& box, const Rect& window, std::vector<Span>& out)
{
    // The top row spans the full width; + 1 turns the inclusive right corner into the span's
    // exclusive end.
    if (box.top >= window.top && box.top < window.bottom)
        out.push_back(Span { box.top, box.left, box.right + 1 });
    // A one-row box has bottom equal to top; this test keeps that row from being added twice.
    if (box.bottom > box.top && box.bottom >= window.top && box.bottom < window.bottom)
        out.push_back(Span { box.bottom, box.left, box.right + 1 });
    // Side rows run from just below the top row to just above the bottom row, cut to the window;
    // e.g. box rows 0..9 and window rows 4..20 give side rows 4..8.
    int32_t first = std::max(box.top + 1, window.top), last = std::min(box.bottom, window.bottom);
    for (int32_t y = first; y < last; y++) {
        out.push_back(Span { y, box.left, box.left + 1 });
        // A one-column box gets one side span per row, not two on the same pixel.
        if (box.right > box.left)
            out.push_back(Span { y, box.right, box.right + 1 });
    }
}

bool rectangle(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    ShapeDraw draw;
    if (!shape_begin(dc, draw))
        return false;
    // A box that is empty after the inset draws nothing yet still answers true; e.g. 0,0,1,1
    // without a pen.
    Rect box = pixel_box(draw, device_box(draw, left, top, right, bottom));
    if (box_empty(box))
        return shape_end(draw);
    // The inside stops where the pen's inner edge starts: a pen covers [p - w/2, p - w/2 + w).
    int32_t w = draw.has_pen ? draw.width : 0;
    // For a 3-pixel pen the inside starts (3 + 1) / 2 = 2 past left and ends, exclusive, 3 / 2 + 1
    // = 2 before right + 1. A 1-pixel pen leaves just the inside of the frame. Without a pen
    // far_inset is 0, and the fill is the whole pixel box.
    int32_t far_inset = w > 0 ? w / 2 + 1 : 0;
    Rect inside { box.left + (w + 1) / 2, box.top + (w + 1) / 2, box.right + 1 - far_inset,
        box.bottom + 1 - far_inset };
    if (draw.has_brush)
        raster_fill(draw.target, draw.brush, inside);
    if (!draw.has_pen)
        return shape_end(draw);
    std::vector<Span> spans;
    // One-pixel pens use thin_frame; wider pens scan the four corners as a closed wide path
    // centred on the box edges.
    if (w == 1) {
        thin_frame(box, draw.window, spans);
    } else {
        const Point corners[] = { { box.left, box.top }, { box.right, box.top },
            { box.right, box.bottom }, { box.left, box.bottom } };
        scan_wide_path(corners, 4, PathEnd::closed, w, draw.window, spans);
    }
    paint(draw, draw.pen, spans);
    return shape_end(draw);
}

// Ellipse-like shapes: their fill and their outline as span lists of one box.
struct RoundShape {
    // The inclusive pixel box that pixel_box produced.
    Rect box;
    int32_t corner_w = -1, corner_h = -1; // a round rectangle's corners; -1: an ellipse
};

static void shape_fill(const RoundShape& shape, const Rect& window, std::vector<Span>& out)
{
    if (shape.corner_w < 0)
        scan_ellipse(shape.box, window, out);
    else
        scan_round_rect(shape.box, shape.corner_w, shape.corner_h, window, out);
}

static void shape_outline(
    const RoundShape& shape, int32_t width, const Rect& window, std::vector<Span>& out)
{
    // Ellipse or round rectangle, crossed with a thin or a wide pen, selects one of four outline
    // scanners.
    if (shape.corner_w < 0 && width == 1)
        scan_ellipse_outline(shape.box, window, out);
    else if (shape.corner_w < 0)
        scan_wide_ellipse_outline(shape.box, width, window, out);
    else if (width == 1)
        scan_round_rect_outline(shape.box, shape.corner_w, shape.corner_h, window, out);
    else
        scan_wide_round_rect_outline(shape.box, shape.corner_w, shape.corner_h, width, window, out);
}

static bool draw_round(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
    int32_t corner_w, int32_t corner_h)
{
    ShapeDraw draw;
    if (!shape_begin(dc, draw))
        return false;
    RoundShape shape { pixel_box(draw, device_box(draw, left, top, right, bottom)), corner_w,
        corner_h };
    // Corner sizes are mapped as a box from the origin, so they scale with the mapping and stay
    // non-negative even when it flips an axis.
    if (corner_w >= 0) {
        Rect corner = device_box(draw, 0, 0, corner_w, corner_h);
        shape.corner_w = corner.width();
        shape.corner_h = corner.height();
    }
    if (box_empty(shape.box))
        return shape_end(draw);
    std::vector<Span> spans;
    // paint empties spans after the fill, so the outline pass starts from an empty list.
    if (draw.has_brush) {
        shape_fill(shape, draw.window, spans);
        paint(draw, draw.brush, spans);
    }
    if (draw.has_pen) {
        shape_outline(shape, draw.width, draw.window, spans);
        paint(draw, draw.pen, spans);
    }
    return shape_end(draw);
}

bool ellipse(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return draw_round(dc, left, top, right, bottom, -1, -1);
}

bool round_rect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
    int32_t corner_width, int32_t corner_height)
{
    // Negative corner sizes become 0, which keeps -1 reserved for the ellipse case in RoundShape.
    return draw_round(
        dc, left, top, right, bottom, std::max(corner_width, 0), std::max(corner_height, 0));
}

// --- Arcs, pies and chords -----------------------------------------------------------------

enum class ArcKind { arc, pie, chord };

// The outline's straight part: two radii for a pie, the chord for a chord.
static std::vector<Point> arc_closing_path(const ArcSweep& sweep, ArcKind kind)
{
    Point s = scan_arc_point(sweep.box, sweep.start), e = scan_arc_point(sweep.box, sweep.end);
    // The sums are taken in 64 bits so large coordinates cannot overflow before halving.
    Point centre { int32_t((int64_t(sweep.box.left) + sweep.box.right) / 2),
        int32_t((int64_t(sweep.box.top) + sweep.box.bottom) / 2) };
    if (kind == ArcKind::pie)
        return { s, centre, e };
    return { s, e };
}

static void arc_outline(
    const ShapeDraw& draw, const ArcSweep& sweep, ArcKind kind, std::vector<Span>& out)
{
    std::vector<Span> ring;
    // The full ellipse outline comes first, since RoundShape's default corners select the ellipse
    // scanners; only its pixels inside the sweep are kept.
    shape_outline(RoundShape { sweep.box }, draw.width, draw.window, ring);
    scan_filter(
        ring, [&](Point p) { return scan_in_sweep(sweep, p); }, out);
    if (kind == ArcKind::arc)
        return;
    std::vector<Point> path = arc_closing_path(sweep, kind);
    if (draw.width > 1) {
        scan_wide_path(path.data(), int(path.size()), PathEnd::open, draw.width, draw.window, out);
    } else {
        // Thin closing lines include their last pixel, so the ends meeting the arc and a pie's
        // centre point are drawn.
        for (size_t i = 0; i + 1 < path.size(); i++)
            scan_line(path[i], path[i + 1], LastPixel::included, draw.window, out);
    }
    spans_normalize(out); // a pixel on both the arc and a line is painted once
}

static bool draw_arc(DcHandle dc, ArcKind kind, int32_t left, int32_t top, int32_t right,
    int32_t bottom, int32_t x3, int32_t y3, int32_t x4, int32_t y4)
{
    ShapeDraw draw;
    if (!shape_begin(dc, draw))
        return false;
    // The two ray points are mapped to device pixels like the box.
    ArcSweep sweep { pixel_box(draw, device_box(draw, left, top, right, bottom)),
        device_point(draw, x3, y3), device_point(draw, x4, y4) };
    if (box_empty(sweep.box))
        return shape_end(draw);
    std::vector<Span> spans, kept;
    // An arc has no inside; pies and chords fill the ellipse cut to the sweep or to the chord's
    // side.
    if (kind != ArcKind::arc && draw.has_brush) {
        scan_ellipse(sweep.box, draw.window, spans);
        if (kind == ArcKind::pie)
            scan_filter(
                spans, [&](Point p) { return scan_in_sweep(sweep, p); }, kept);
        else
            scan_filter(
                spans, [&](Point p) { return scan_in_chord(sweep, p); }, kept);
        // spans becomes arc_outline's output, which appends, so it must be empty here.
        spans.clear();
        paint(draw, draw.brush, kept);
    }
    if (draw.has_pen) {
        arc_outline(draw, sweep, kind, spans);
        paint(draw, draw.pen, spans);
    }
    return shape_end(draw);
}

bool arc(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x3,
    int32_t y3, int32_t x4, int32_t y4)
{
    return draw_arc(dc, ArcKind::arc, left, top, right, bottom, x3, y3, x4, y4);
}

bool pie(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x3,
    int32_t y3, int32_t x4, int32_t y4)
{
    return draw_arc(dc, ArcKind::pie, left, top, right, bottom, x3, y3, x4, y4);
}

bool chord(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t x3,
    int32_t y3, int32_t x4, int32_t y4)
{
    return draw_arc(dc, ArcKind::chord, left, top, right, bottom, x3, y3, x4, y4);
}

// --- Pixels --------------------------------------------------------------------------------

// The plane pixel of a logical point, when the clip allows drawing there.
static bool clipped_pixel(const RasterTarget& target, int32_t x, int32_t y, Point& out)
{
    Point device = mapping_to_device(target.attr.mapping, Point { x, y });
    // Plane coordinates are device coordinates plus the target's offset; the clip is tested in
    // these coordinates.
    out = Point { device.x + target.offset.x, device.y + target.offset.y };
    // Also fails when the plane has no pixel bits.
    return target.plane.bits && region_contains(target.clip, out);
}

uint32_t set_pixel(DcHandle dc, int32_t x, int32_t y, uint32_t color)
{
    RasterTarget target;
    Point p;
    if (!raster_open(dc, target))
        return CLR_INVALID;
    if (!clipped_pixel(target, x, y, p))
        return CLR_INVALID;
    // The colour is turned into the plane's pixel value and written as is, with no ROP2 mode
    // applied.
    uint32_t value = raster_value(target, color);
    pixels_write(target.plane, p.x, p.y, 1, &value);
    // Records the one-pixel area as changed before the target is closed.
    target.changed = Rect { p.x, p.y, p.x + 1, p.y + 1 };
    raster_close(target);
    // Converting the written value back reports the colour the plane holds rather than the one
    // passed in.
    return colorref_from_pixel(pixels_to_rgb(target.plane, value));
}

uint32_t get_pixel(DcHandle dc, int32_t x, int32_t y)
{
    RasterTarget target;
    Point p;
    if (!raster_open(dc, target) || !clipped_pixel(target, x, y, p))
        return CLR_INVALID;
    return colorref_from_pixel(pixels_to_rgb(target.plane, pixels_get(target.plane, p.x, p.y)));
}

// --- Flood fill ----------------------------------------------------------------------------

struct FloodArea {
    const RasterTarget& target;
    Rect bounds; // the clip's bounds: the visited flags cover these
    // The target's pixel value for the given colour, compared against each candidate pixel.
    uint32_t value;
    // True for FLOODFILLSURFACE, which fills pixels equal to value; false fills pixels that differ
    // from it.
    bool surface;
    // One bit per pixel of bounds, row by row, 64 to a word.
    std::vector<uint64_t> visited;

    bool fillable(int32_t x, int32_t y)
    {
        // Bounds are checked first so index never leaves visited; already marked pixels are
        // refused, which stops the fill from revisiting them.
        if (!pt_in_rect(bounds, Point { x, y }) || seen(x, y)
            || !region_contains(target.clip, Point { x, y }))
            return false;
        bool same = pixels_get(target.plane, x, y) == value;
        return surface ? same : !same;
    }
    size_t index(int32_t x, int32_t y) const
    {
        // Row-major from the bounds' top-left; e.g. with width 100, a point 2 rows down and 5
        // columns in gives 205, bit 13 of word 3.
        return size_t(y - bounds.top) * size_t(bounds.width()) + size_t(x - bounds.left);
    }
    bool seen(int32_t x, int32_t y) const
    {
        return visited[index(x, y) / 64] >> (index(x, y) % 64) & 1;
    }
    void mark(int32_t x, int32_t y)
    {
        visited[index(x, y) / 64] |= uint64_t(1) << (index(x, y) % 64);
    }
};

// Seeds one point of each fillable run of row y within [left, right].
static void seed_row(
    FloodArea& area, int32_t y, int32_t left, int32_t right, std::vector<Point>& seeds)
{
    // One seed per run is enough, because flood grows each seed into its whole run.
    for (int32_t x = left; x <= right; x++) {
        if (!area.fillable(x, y))
            continue;
        seeds.push_back(Point { x, y });
        // Skips the rest of the run; the loop's x++ then steps onto a pixel that is not fillable.
        while (x < right && area.fillable(x + 1, y))
            x++;
    }
}

// Scanline fill: each seed grows into its row's run, which seeds the rows above and below.
static void flood(FloodArea& area, Point start, std::vector<Span>& out)
{
    // The seeds form a stack, and one pixel can be pushed more than once, so each pop checks
    // fillable again.
    std::vector<Point> seeds { start };
    while (!seeds.empty()) {
        Point p = seeds.back();
        seeds.pop_back();
        if (!area.fillable(p.x, p.y))
            continue;
        int32_t left = p.x, right = p.x;
        while (area.fillable(left - 1, p.y))
            left--;
        while (area.fillable(right + 1, p.y))
            right++;
        // The run is marked before its neighbours are seeded, so it cannot be found again; each
        // pixel lands in one span, and the loop ends.
        for (int32_t x = left; x <= right; x++)
            area.mark(x, p.y);
        out.push_back(Span { p.y, left, right + 1 });
        // Only the rows directly above and below the run are searched, which makes the fill
        // 4-connected.
        seed_row(area, p.y - 1, left, right, seeds);
        seed_row(area, p.y + 1, left, right, seeds);
    }
}

bool ext_flood_fill(DcHandle dc, int32_t x, int32_t y, uint32_t color, int type)
{
    RasterTarget target;
    Point start;
    // Unknown fill kinds fail before the target is opened.
    if ((type != FLOODFILLBORDER && type != FLOODFILLSURFACE) || !raster_open(dc, target))
        return false;
    if (!clipped_pixel(target, x, y, start))
        return false;
    // The visited flags cover the clip's bounds in plane coordinates, the same space that
    // clipped_pixel returns.
    FloodArea area { target, region_bounds(target.clip), raster_value(target, color),
        type == FLOODFILLSURFACE, {} };
    // The bit count is rounded up to whole words; e.g. 10 by 10 bounds need 100 bits, which is 2
    // words.
    area.visited.assign((size_t(area.bounds.width()) * size_t(area.bounds.height()) + 63) / 64, 0);
    // A start pixel that does not qualify fills nothing and answers false.
    if (!area.fillable(start.x, start.y))
        return false;
    std::vector<Span> spans;
    flood(area, start, spans);
    for (Span& span : spans) { // back to device coordinates for painting
        span.y -= target.offset.y;
        span.x0 -= target.offset.x;
        span.x1 -= target.offset.x;
    }
    RasterPaint brush;
    // The spans are painted with the DC's brush; when no brush is ready, nothing is painted yet
    // the call still answers true.
    if (raster_brush(target, target.attr.brush, 0xF0, brush))
        raster_spans(target, brush, spans);
    raster_close(target);
    return true;
}

bool flood_fill(DcHandle dc, int32_t x, int32_t y, uint32_t color)
{
    // The border kind: the fill spreads until it meets the given colour.
    return ext_flood_fill(dc, x, y, color, FLOODFILLBORDER);
}

} // namespace plat
