/*
 * Draws shapes and lines into a DC according to a DrawStyle, and also offers small origin, frame,
 * brush and rectangle-offset services. Each public shape call wraps its coordinates in a shape
 * record and a callback; draw_box moves the box inside the pen, and draw_styled chooses between
 * one and two passes. one_pass selects a pen and brush built from the style, sets the raster
 * operation and the colours a pattern brush's bits take, calls the shape, then restores the DC and
 * deletes both tools. Lines become filled rectangles or hull polygons in the line colour, with
 * arrow heads drawn first so that the line can be shortened under them.
 */
#include "runtime/display/draw/gdi_draw.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/mapping.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/rgb.h"
#include "platform/gdi/shape.h"
#include "runtime/display/draw/palette.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace plat;

using rgb::kBlack;
using rgb::kWhite;

// --- the stored form ----------------------------------------------------------------------

DrawStyle gdi_style_load(const uint8_t* b)
{
    // Starts from the defaults, so fields the read leaves untouched keep their default values; the
    // read's own result is ignored.
    DrawStyle s;
    (void)plat::read_fields(draw_style_fields, b, kDrawStyleStoredSize, s);
    return s;
}

void gdi_style_store(const DrawStyle& s, uint8_t* b)
{
    (void)plat::write_fields(draw_style_fields, s, b, kDrawStyleStoredSize);
}

// Resets every field to DrawStyle's defaults.
void gdi_style_init(DrawStyle* style) { *style = DrawStyle {}; }

// --- pen, brush and raster rules ----------------------------------------------------------

static bool pattern_is(const uint8_t pattern[8], uint8_t value)
{
    return std::all_of(pattern, pattern + 8, [value](uint8_t row) { return row == value; });
}

static bool pen_absent(const DrawStyle& s)
{
    // A line that is switched off, or whose width or height is zero or negative, gets no pen at
    // all.
    return !s.line_on || s.line_width <= 0 || s.line_height <= 0;
}

static uint32_t pen_color(const DrawStyle& s, uint32_t color)
{
    // Mode 3 draws in the caller's colour; mode 2, the XOR mode, or a line pattern of all 0xFF
    // rows draws in white; every other case uses the style's line colour.
    if (s.mode == 3)
        return color;
    if (s.mode == 2 || pattern_is(s.line_pattern, 0xFF))
        return kWhite;
    return s.line_color;
}

static GdiObject make_pen(const DrawStyle& s, uint32_t rgb)
{
    if (pen_absent(s))
        return get_stock_object(NULL_PEN);
    // Only the line width sizes the pen; the colour is marked palette-relative.
    return create_pen(PS_SOLID, s.line_width, rgb | kPaletteRelative);
}

static bool solid_fill(const DrawStyle& s)
{
    // A solid brush is made only in modes 0, 4 and 7, and only with an all-zero fill pattern;
    // every other fill becomes an 8×8 pattern brush.
    return (s.mode == 0 || s.mode == 4 || s.mode == 7) && pattern_is(s.fill_pattern, 0);
}

static GdiObject make_brush(DcHandle dc, const DrawStyle& s)
{
    if (!s.fill_on)
        return get_stock_object(NULL_BRUSH);
    if (solid_fill(s))
        return create_solid_brush(get_nearest_color(dc, s.fill_color | kPaletteRelative));
    return gdi_pattern_brush(s.fill_pattern);
}

struct BrushColors {
    uint32_t text;
    uint32_t back;
};

// The colours a pattern brush's 0 and 1 bits take.
static BrushColors brush_colors(const DrawStyle& s, uint32_t color)
{
    switch (s.mode) {
    case 0:
    case 4:
    case 7: return { s.fill_color, s.fill_back_color };
    case 3: return { color, kBlack };
    case 1:
        // Mode 1 uses the fill background as the colour of the 1 bits unless that background is
        // white once its high byte is ignored.
        if ((s.fill_back_color & 0xFFFFFF) != kWhite)
            return { kWhite, s.fill_back_color };
        return { kWhite, kBlack };
    default: return { kWhite, kBlack };
    }
}

// Draws the shape once with the tools given; they are deleted afterwards and the stock black
// pen and white brush take their place.
using ShapeFn = void (*)(DcHandle dc, const void* shape);

static void one_pass(DcHandle dc, GdiObject pen, GdiObject brush, int rop, BrushColors colors,
    ShapeFn fn, const void* shape)
{
    // The pen may be the stock null pen and the brush the stock null brush, as make_pen and
    // make_brush return.
    select_object(dc, pen);
    select_object(dc, brush);
    int old_rop = set_rop2(dc, rop);
    // A pattern brush takes these two colours for its bits, so they are set before the shape is
    // drawn and restored after it.
    uint32_t old_text = set_text_color(dc, colors.text | kPaletteRelative);
    uint32_t old_back = set_bk_color(dc, colors.back | kPaletteRelative);
    fn(dc, shape);
    set_bk_color(dc, old_back);
    set_text_color(dc, old_text);
    set_rop2(dc, old_rop);
    // Stock tools are selected first so that the pen and brush being deleted are no longer
    // selected in the DC.
    select_object(dc, get_stock_object(BLACK_PEN));
    select_object(dc, get_stock_object(WHITE_BRUSH));
    delete_object(pen);
    delete_object(brush);
}

static void draw_styled(
    DcHandle dc, const DrawStyle& s, uint32_t color, ShapeFn fn, const void* shape)
{
    if ((s.mode == 1 || s.mode == 3) && s.fill_on) {
        // A white pen merged, then the real pen masked: what the pattern leaves white shows
        // through the second pass.
        one_pass(dc, make_pen(s, kWhite), make_brush(dc, s), R2_MERGEPEN, brush_colors(s, color),
            fn, shape);
        // The second pass masks with the real pen; mode 3 pairs the caller's colour with white,
        // and mode 1 pairs the fill colours.
        BrushColors second = s.mode == 3 ? BrushColors { color, kWhite }
                                         : BrushColors { s.fill_color, s.fill_back_color };
        one_pass(
            dc, make_pen(s, pen_color(s, color)), make_brush(dc, s), R2_MASKPEN, second, fn, shape);
        return;
    }
    // Mode 2 XORs onto the target; every other single-pass mode copies.
    int rop = s.mode == 2 ? R2_XORPEN : R2_COPYPEN;
    one_pass(dc, make_pen(s, pen_color(s, color)), make_brush(dc, s), rop, brush_colors(s, color),
        fn, shape);
}

// The pen sits inside the rectangle: an even pen grows it by one first.
static Rect adjust_to_pen(const DrawStyle& s, Rect r)
{
    // Only line_height sizes this adjustment. With height 3, (0,0,10,10) becomes (1,1,9,9); with
    // height 2 it grows to (0,0,11,11) and then becomes (1,1,10,10); with the line off it simply
    // grows to (0,0,11,11).
    int32_t size = s.line_on ? s.line_height : 0;
    if (size % 2 == 0) {
        r.right++;
        r.bottom++;
    }
    int32_t half = size / 2;
    return Rect { r.left + half, r.top + half, r.right - half, r.bottom - half };
}

// --- shapes -------------------------------------------------------------------------------

struct BoxShape {
    Rect r;
    int32_t a = 0, b = 0, c = 0, d = 0; // corner size, or the arc's rays
};

static void shape_rect(DcHandle dc, const void* p)
{
    const Rect& r = static_cast<const BoxShape*>(p)->r;
    rectangle(dc, r.left, r.top, r.right, r.bottom);
}

static void shape_ellipse(DcHandle dc, const void* p)
{
    const Rect& r = static_cast<const BoxShape*>(p)->r;
    ellipse(dc, r.left, r.top, r.right, r.bottom);
}

static void shape_round(DcHandle dc, const void* p)
{
    const BoxShape& s = *static_cast<const BoxShape*>(p);
    round_rect(dc, s.r.left, s.r.top, s.r.right, s.r.bottom, s.a, s.b);
}

static void shape_pie(DcHandle dc, const void* p)
{
    const BoxShape& s = *static_cast<const BoxShape*>(p);
    pie(dc, s.r.left, s.r.top, s.r.right, s.r.bottom, s.a, s.b, s.c, s.d);
}

static void shape_arc(DcHandle dc, const void* p)
{
    const BoxShape& s = *static_cast<const BoxShape*>(p);
    arc(dc, s.r.left, s.r.top, s.r.right, s.r.bottom, s.a, s.b, s.c, s.d);
}

// Rounded shapes inverted with a thin pen would invert the outline's pixels twice: the fill
// goes one pixel inside, then the outline alone.
static void draw_box(
    DcHandle dc, const DrawStyle& s, BoxShape shape, ShapeFn fn, uint32_t color, bool rounded)
{
    shape.r = adjust_to_pen(s, shape.r);
    // Only rounded shapes in XOR mode, filled and with a one-pixel outline, take the two-step
    // path.
    if (rounded && s.mode == 2 && s.line_on && s.fill_on && s.line_height == 1) {
        DrawStyle fill_only = s;
        fill_only.line_on = 0;
        BoxShape inside = shape;
        // The fill is drawn one pixel inside the box, so the outline drawn afterwards covers
        // pixels the fill has not already inverted.
        inside.r
            = Rect { shape.r.left + 1, shape.r.top + 1, shape.r.right - 1, shape.r.bottom - 1 };
        draw_styled(dc, fill_only, color, fn, &inside);
        DrawStyle line_only = s;
        line_only.fill_on = 0;
        draw_styled(dc, line_only, color, fn, &shape);
        return;
    }
    draw_styled(dc, s, color, fn, &shape);
}

void gdi_draw_rect(DcHandle dc, const DrawStyle* style, int32_t left, int32_t top, int32_t right,
    int32_t bottom, uint32_t color)
{
    draw_box(dc, *style, BoxShape { Rect { left, top, right, bottom } }, shape_rect, color, false);
}

void gdi_draw_ellipse(DcHandle dc, const DrawStyle* style, int32_t left, int32_t top, int32_t right,
    int32_t bottom, uint32_t color)
{
    draw_box(
        dc, *style, BoxShape { Rect { left, top, right, bottom } }, shape_ellipse, color, true);
}

void gdi_draw_round_rect(DcHandle dc, const DrawStyle* style, int32_t left, int32_t top,
    int32_t right, int32_t bottom, int32_t corner_width, int32_t corner_height, uint32_t color)
{
    BoxShape shape { Rect { left, top, right, bottom }, corner_width, corner_height };
    draw_box(dc, *style, shape, shape_round, color, true);
}

void gdi_draw_pie(DcHandle dc, const DrawStyle* style, int32_t left, int32_t top, int32_t right,
    int32_t bottom, int32_t x3, int32_t y3, int32_t x4, int32_t y4, uint32_t color)
{
    draw_box(dc, *style, BoxShape { Rect { left, top, right, bottom }, x3, y3, x4, y4 }, shape_pie,
        color, false);
}

void gdi_draw_arc(DcHandle dc, const DrawStyle* style, int32_t left, int32_t top, int32_t right,
    int32_t bottom, int32_t x3, int32_t y3, int32_t x4, int32_t y4, uint32_t color)
{
    if (style->fill_on) {
        // The fill is drawn as a wedge without its outline; the arc outline follows on its own.
        DrawStyle wedge = *style;
        wedge.line_on = 0;
        gdi_draw_pie(dc, &wedge, left, top, right, bottom, x3, y3, x4, y4, color);
    }
    DrawStyle outline = *style;
    outline.fill_on = 0;
    draw_box(dc, outline, BoxShape { Rect { left, top, right, bottom }, x3, y3, x4, y4 }, shape_arc,
        color, false);
}

struct PointsShape {
    const Point* points;
    int count;
};

static void shape_polygon(DcHandle dc, const void* p)
{
    const PointsShape& s = *static_cast<const PointsShape*>(p);
    polygon(dc, s.points, s.count);
}

static void shape_polyline(DcHandle dc, const void* p)
{
    const PointsShape& s = *static_cast<const PointsShape*>(p);
    polyline(dc, s.points, s.count);
}

void gdi_draw_polygon(
    DcHandle dc, const DrawStyle* style, const Point* points, int count, uint32_t color)
{
    // An empty point list or a null pointer draws nothing.
    if (count <= 0 || !points)
        return;
    PointsShape shape { points, count };
    // With no line, or when the last point repeats the first, a single polygon call can both fill
    // and outline the shape.
    if (!style->line_on || points[0] == points[count - 1]) {
        draw_styled(dc, *style, color, shape_polygon, &shape);
        return;
    }
    if (style->fill_on) {
        DrawStyle fill_only = *style;
        fill_only.line_on = 0;
        // An open outline must not be closed, so the fill is drawn as a polygon and the outline
        // separately as a polyline.
        draw_styled(dc, fill_only, color, shape_polygon, &shape);
    }
    DrawStyle line_only = *style;
    line_only.fill_on = 0;
    draw_styled(dc, line_only, color, shape_polyline, &shape);
}

// --- lines --------------------------------------------------------------------------------

int32_t gdi_arrow_size(int32_t width)
{
    if (width == 1)
        return 10;
    if (width == 2)
        return 13;
    // For example, width 3 gives (15 + 20) / 2 - 1 = 16, and width 4 gives 19.
    return (5 * width + 20) / 2 - 1;
}

// The offset after steps of a Bresenham walk from (0, 0) towards (dx, dy).
static Point bresenham_offset(int32_t dx, int32_t dy, int32_t steps)
{
    // Absolute values are taken in 64 bits so that a delta of INT32_MIN cannot overflow.
    int64_t ax = std::llabs(int64_t(dx)), ay = std::llabs(int64_t(dy));
    int32_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    Point at;
    int64_t error = ax - ay;
    // Stops at the end point even when steps remain; a walk from (0,0) towards (10,0) over 3 steps
    // ends at (3,0).
    for (int32_t i = 0; i < steps && (at.x != dx || at.y != dy); i++) {
        int64_t twice = 2 * error;
        if (twice > -ay) {
            error -= ay;
            at.x += sx;
        }
        if (twice < ax) {
            error += ax;
            at.y += sy;
        }
    }
    return at;
}

// A style that fills in the line colour without a pen.
static DrawStyle ink_fill(const DrawStyle& s, uint8_t mode)
{
    DrawStyle ink = s;
    ink.mode = mode;
    ink.fill_on = 1;
    ink.fill_color = s.line_color;
    std::memset(ink.fill_pattern, 0, 8);
    ink.line_on = 0;
    return ink;
}

static void draw_head(DcHandle dc, const DrawStyle& s, Point tip, int sign, double angle,
    int32_t size, uint32_t color)
{
    // The head is a triangle from the tip to two points on either side of the line's axis, about
    // size + 1 along it, closed back at the tip; sign -1 turns it round for the far end.
    int32_t t = size + 1;
    int32_t u = int32_t(std::lround(t * std::sin(angle)));
    int32_t w = int32_t(std::lround(t * std::cos(angle)));
    int32_t v = int32_t(std::lround(t * 0.4067366));
    double b = angle - 1.57079635;
    int32_t a_off = int32_t(v * std::cos(b));
    int32_t b_off = int32_t(v * std::sin(b));
    Point head[4] = { tip, { tip.x + sign * (w - a_off), tip.y + sign * (u - b_off) },
        { tip.x + sign * (w + a_off), tip.y + sign * (u + b_off) }, tip };
    // Mode 1 becomes mode 4 so that the head is filled solid in a single pass instead of taking
    // the two-pass path.
    DrawStyle ink = ink_fill(s, s.mode == 1 ? 4 : s.mode);
    gdi_draw_polygon(dc, &ink, head, 4, color);
}

// Draws the heads the length allows and shortens the line under them.
static void draw_heads(DcHandle dc, const DrawStyle& s, Point& p, Point& q, uint32_t color)
{
    int32_t size = gdi_arrow_size(s.line_width);
    int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    int64_t length = std::llround(std::sqrt(double(dx * dx + dy * dy)));
    bool both = (s.arrows & 3) == 3;
    // A line too short for its heads gets none: with width 1 (size 10) and both heads, the length
    // must exceed 20.
    if (length <= (both ? 2 * int64_t(size) : size))
        return;
    // The same offset pulls each end in under its head: size 10 walks 7 steps, so a line from
    // (0,0) to (100,0) with a start head begins at (7,0).
    Point offset = bresenham_offset(int32_t(dx), int32_t(dy), size * 7 / 10);
    double angle = std::atan2(double(dy), double(dx));
    if (s.arrows & 1) {
        draw_head(dc, s, p, 1, angle, size, color);
        p = Point { p.x + offset.x, p.y + offset.y };
    }
    if (s.arrows & 2) {
        draw_head(dc, s, q, -1, angle, size, color);
        q = Point { q.x - offset.x, q.y - offset.y };
    }
}

static void shape_line(DcHandle dc, const void* p)
{
    const Rect& r = static_cast<const BoxShape*>(p)->r;
    move_to_ex(dc, r.left, r.top, nullptr);
    line_to(dc, r.right, r.bottom);
}

// The six corners of the hull of the pen rectangles at both ends, p left of q.
static void draw_wide_body(
    DcHandle dc, const DrawStyle& ink, Point p, Point q, int32_t w, int32_t h, uint32_t color)
{
    // The hull's corner order below assumes p is the left end.
    if (q.x < p.x)
        std::swap(p, q);
    // Moves both ends to the top-left corners of their w × h pen rectangles.
    p = Point { p.x - w / 2, p.y - h / 2 };
    q = Point { q.x - w / 2, q.y - h / 2 };
    Point hull[6];
    // A line that runs downward or level and one that runs upward need different corners on the
    // outside of the hull.
    if (q.y >= p.y) {
        Point down[6] = { p, { p.x + w, p.y }, { q.x + w, q.y }, { q.x + w, q.y + h },
            { q.x, q.y + h }, { p.x, p.y + h } };
        std::copy(down, down + 6, hull);
    } else {
        Point up[6] = { p, q, { q.x + w, q.y }, { q.x + w, q.y + h }, { p.x + w, p.y + h },
            { p.x, p.y + h } };
        std::copy(up, up + 6, hull);
    }
    gdi_draw_polygon(dc, &ink, hull, 6, color);
}

// Fills the rectangle in the line colour without a pen, as GDI fills it (the right column
// and bottom row left out).
static void fill_ink(DcHandle dc, const DrawStyle& ink, const Rect& r, uint32_t color)
{
    BoxShape box { r };
    draw_styled(dc, ink, color, shape_rect, &box);
}

void gdi_draw_line(DcHandle dc, const DrawStyle* style, int32_t x1, int32_t y1, int32_t x2,
    int32_t y2, uint32_t color)
{
    const DrawStyle& s = *style;
    if (pen_absent(s))
        return;
    Point p { x1, y1 }, q { x2, y2 };
    if (s.arrows & 3)
        draw_heads(dc, s, p, q, color);
    int32_t w = s.line_width, h = s.line_height;
    DrawStyle ink = ink_fill(s, s.mode);
    // The original end points choose this case. For w = h = 3 from (0,5) to (10,5), body is
    // (-1,4,13,8).
    if (x1 == x2 || y1 == y2) {
        Rect body { std::min(p.x, q.x) - w / 2, std::min(p.y, q.y) - h / 2,
            std::max(p.x, q.x) + (w + 1) / 2 + 1, std::max(p.y, q.y) + (h + 1) / 2 + 1 };
        fill_ink(dc, ink, body, color);
    } else if (w == 1) {
        // The pen leaves out the last pixel; the end pixel follows on its own.
        BoxShape segment { Rect { p.x, p.y, q.x, q.y } };
        // The same raster operation draw_styled uses for a thin pen.
        int rop = s.mode == 2 ? R2_XORPEN : R2_COPYPEN;
        one_pass(dc, make_pen(s, pen_color(s, color)), get_stock_object(NULL_BRUSH), rop,
            BrushColors { kBlack, kWhite }, shape_line, &segment);
        // A 2×2 rectangle, with its right column and bottom row left out, fills exactly the end
        // pixel q.
        fill_ink(dc, ink, Rect { q.x, q.y, q.x + 2, q.y + 2 }, color);
    } else {
        draw_wide_body(dc, ink, p, q, w, h, color);
    }
}

void gdi_line_bounds(
    Rect* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int arrows)
{
    // In 64 bits and clamped: a stored line may lie at the edge of the coordinate range.
    Rect r = rect_from_points(x1, y1, x2, y2);
    // For width 3, the box grows by 1 before and by 2 after the points; arrows add (15 + 20) / 4 =
    // 8 to both sides, and a width of 1 counts as 0 for arrows, adding 5.
    int64_t half = width / 2;
    int64_t grow_before = half;
    int64_t grow_after = half + (width % 2 != 0 ? 1 : 0);
    if (arrows) {
        int64_t w = width == 1 ? 0 : width;
        int64_t grow = (w * 5 + 20) / 4;
        grow_before += grow;
        grow_after += grow;
    }
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    *out = Rect { clamp32(r.left - grow_before), clamp32(r.top - grow_before),
        clamp32(r.right + grow_after), clamp32(r.bottom + grow_after) };
}

// --- small services -----------------------------------------------------------------------

void gdi_frame_rect(DcHandle dc, const Rect* rect)
{
    // Framing with a null brush draws only the outline; the caller's brush is put back afterwards.
    GdiObject previous = select_object(dc, get_stock_object(NULL_BRUSH));
    rectangle(dc, rect->left, rect->top, rect->right, rect->bottom);
    select_object(dc, previous);
}

void gdi_set_origin(DcHandle dc, int32_t x, int32_t y) { set_window_org_ex(dc, x, y, nullptr); }

Point gdi_get_origin(DcHandle dc)
{
    Point origin;
    get_window_org_ex(dc, origin);
    return origin;
}

void gdi_offset_origin(DcHandle dc, int32_t dx, int32_t dy)
{
    offset_window_org_ex(dc, dx, dy, nullptr);
}

GdiObject gdi_pattern_brush(const uint8_t pattern[8])
{
    // Pattern row i goes into byte 2i, and each odd byte stays 0 as padding.
    uint8_t rows[16] = {}; // monochrome rows are padded to 2 bytes
    for (int i = 0; i < 8; i++)
        rows[2 * i] = pattern[i];
    GdiObject bitmap = create_bitmap(8, 8, 1, 1, rows, sizeof rows);
    GdiObject brush = create_pattern_brush(bitmap);
    delete_object(bitmap);
    return brush;
}

// Wraps at the ends of the 32-bit range, as the window system's own offset does.
static int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

void crect_offset(Rect* rect, int32_t dx, int32_t dy)
{
    *rect = Rect { wrap_add(rect->left, dx), wrap_add(rect->top, dy), wrap_add(rect->right, dx),
        wrap_add(rect->bottom, dy) };
}

void crect_move_to(Rect* rect, int32_t x, int32_t y)
{
    // The differences are taken as unsigned values so that they cannot overflow; the width and
    // height are kept modulo 2^32.
    crect_offset(rect, int32_t(uint32_t(x) - uint32_t(rect->left)),
        int32_t(uint32_t(y) - uint32_t(rect->top)));
}
