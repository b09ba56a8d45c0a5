/*
 * Converts points between logical and device units with the DcMapping kept in each DC's
 * attributes. The public setters look the DC up with dc_find and change its mapping in place. In
 * MM_TEXT only the origins apply. The other modes also scale by viewport extent over window
 * extent, with rounding done on 128-bit products so that large values cannot overflow.
 */
#include "platform/gdi/mapping.h"

#include "platform/gdi/dc.h"

#include <algorithm>
#include <cstdlib>

namespace plat {

// The limit is 2^28 (268435456) in each direction.
constexpr int64_t kMappedLimit = int64_t(1) << 28;

static int32_t clamp_mapped(int64_t value)
{
    return int32_t(std::clamp(value, -kMappedLimit, kMappedLimit));
}

// value x num / den rounded to the nearest integer, halves away from zero (as MulDiv).
static int64_t scale(int64_t value, int64_t num, int64_t den)
{
    // The value may span about 2^33 once origins are subtracted, and a 32-bit extent widens it
    // further, so the product is taken in 128 bits. Rounding works on magnitudes: scale(3, 1, 2)
    // gives (3 + 1) / 2 = 2, and scale(-3, 1, 2) gives -2.
    __int128 product = __int128(value) * num;
    bool negative = (product < 0) != (den < 0);
    __int128 magnitude = product < 0 ? -product : product;
    __int128 divisor = den < 0 ? -__int128(den) : __int128(den);
    __int128 rounded = (magnitude + divisor / 2) / divisor;
    // The magnitude is capped at four times the mapped limit so the int64 conversion cannot
    // overflow; callers clamp again to the limit.
    __int128 limit = __int128(kMappedLimit) * 4;
    rounded = std::min(rounded, limit);
    return int64_t(negative ? -rounded : rounded);
}

static bool scaled(const DcMapping& mapping) { return mapping.mode != MM_TEXT; }

// Example: window origin (10, 0), window extent cx 1, viewport extent cx 2, viewport origin x 5.
// Logical x 15 gives dx 5, scaled to 10, so device x is 15.
Point mapping_to_device(const DcMapping& m, Point p)
{
    int64_t dx = int64_t(p.x) - m.window_org.x, dy = int64_t(p.y) - m.window_org.y;
    if (scaled(m)) {
        dx = scale(dx, m.viewport_ext.cx, m.window_ext.cx);
        dy = scale(dy, m.viewport_ext.cy, m.window_ext.cy);
    }
    return Point { clamp_mapped(dx + m.viewport_org.x), clamp_mapped(dy + m.viewport_org.y) };
}

Point mapping_to_logical(const DcMapping& m, Point p)
{
    int64_t dx = int64_t(p.x) - m.viewport_org.x, dy = int64_t(p.y) - m.viewport_org.y;
    if (scaled(m)) {
        dx = scale(dx, m.window_ext.cx, m.viewport_ext.cx);
        dy = scale(dy, m.window_ext.cy, m.viewport_ext.cy);
    }
    return Point { clamp_mapped(dx + m.window_org.x), clamp_mapped(dy + m.window_org.y) };
}

Rect mapping_rect_to_device(const DcMapping& mapping, const Rect& logical)
{
    Point a = mapping_to_device(mapping, Point { logical.left, logical.top });
    Point b = mapping_to_device(mapping, Point { logical.right, logical.bottom });
    if (!scaled(mapping))
        return Rect { a.x, a.y, b.x, b.y }; // MM_TEXT keeps an upside-down rectangle as it is
    // The sides are sorted because a negative extent puts the mapped corners in the opposite
    // order.
    return Rect { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

int32_t mapping_width_to_device(const DcMapping& mapping, int32_t width)
{
    if (!scaled(mapping))
        return width;
    // The absolute value keeps a flipped x extent from giving a negative pen width.
    return clamp_mapped(std::llabs(scale(width, mapping.viewport_ext.cx, mapping.window_ext.cx)));
}

bool mapping_is_unscaled(const DcMapping& mapping)
{
    // Equal extents count as unscaled even in MM_ANISOTROPIC. Extents of opposite sign differ, so
    // a flipped mapping counts as scaled.
    return !scaled(mapping) || (mapping.viewport_ext == mapping.window_ext);
}

static DcMapping* mapping_of(DcHandle dc)
{
    DcRecord* record = dc_find(dc);
    return record ? &record->attr.mapping : nullptr;
}

int set_map_mode(DcHandle dc, int mode)
{
    DcMapping* m = mapping_of(dc);
    if (!m || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC))
        return 0;
    int previous = m->mode;
    m->mode = mode;
    // Only MM_TEXT resets the extents to 1 x 1. Switching to the other modes keeps whatever
    // extents are already stored.
    if (mode == MM_TEXT) {
        m->window_ext = Size { 1, 1 };
        m->viewport_ext = Size { 1, 1 };
    }
    return previous;
}

int get_map_mode(DcHandle dc)
{
    DcMapping* m = mapping_of(dc);
    return m ? m->mode : 0;
}

// One helper serves both origins through a member pointer. previous is optional and receives the
// old value before it is overwritten.
static bool set_point(DcHandle dc, Point DcMapping::*field, Point value, Point* previous)
{
    DcMapping* m = mapping_of(dc);
    if (!m)
        return false;
    if (previous)
        *previous = m->*field;
    m->*field = value;
    return true;
}

static bool offset_point(
    DcHandle dc, Point DcMapping::*field, int32_t dx, int32_t dy, Point* previous)
{
    DcMapping* m = mapping_of(dc);
    if (!m)
        return false;
    // The sum is taken in 64 bits and clamped, so a large offset saturates at the limit instead of
    // wrapping.
    Point moved { clamp_mapped(int64_t((m->*field).x) + dx),
        clamp_mapped(int64_t((m->*field).y) + dy) };
    return set_point(dc, field, moved, previous);
}

static bool get_point(DcHandle dc, Point DcMapping::*field, Point& out)
{
    DcMapping* m = mapping_of(dc);
    if (!m)
        return false;
    out = m->*field;
    return true;
}

bool set_window_org_ex(DcHandle dc, int32_t x, int32_t y, Point* previous)
{
    return set_point(dc, &DcMapping::window_org, Point { x, y }, previous);
}
bool get_window_org_ex(DcHandle dc, Point& out)
{
    return get_point(dc, &DcMapping::window_org, out);
}
bool offset_window_org_ex(DcHandle dc, int32_t dx, int32_t dy, Point* previous)
{
    return offset_point(dc, &DcMapping::window_org, dx, dy, previous);
}
bool set_viewport_org_ex(DcHandle dc, int32_t x, int32_t y, Point* previous)
{
    return set_point(dc, &DcMapping::viewport_org, Point { x, y }, previous);
}
bool get_viewport_org_ex(DcHandle dc, Point& out)
{
    return get_point(dc, &DcMapping::viewport_org, out);
}
bool offset_viewport_org_ex(DcHandle dc, int32_t dx, int32_t dy, Point* previous)
{
    return offset_point(dc, &DcMapping::viewport_org, dx, dy, previous);
}

static bool set_extent(DcHandle dc, Size DcMapping::*field, int32_t cx, int32_t cy, Size* previous)
{
    DcMapping* m = mapping_of(dc);
    if (!m)
        return false;
    // previous gets the old extent even when the call goes on to ignore the new one or refuse a
    // zero.
    if (previous)
        *previous = m->*field;
    if (!scaled(*m))
        return true; // MM_TEXT ignores extents
    if (cx == 0 || cy == 0)
        return false;
    m->*field = Size { cx, cy };
    return true;
}

bool set_window_ext_ex(DcHandle dc, int32_t cx, int32_t cy, Size* previous)
{
    return set_extent(dc, &DcMapping::window_ext, cx, cy, previous);
}
bool set_viewport_ext_ex(DcHandle dc, int32_t cx, int32_t cy, Size* previous)
{
    return set_extent(dc, &DcMapping::viewport_ext, cx, cy, previous);
}

bool get_window_ext_ex(DcHandle dc, Size& out)
{
    DcMapping* m = mapping_of(dc);
    if (m)
        out = m->window_ext;
    return m != nullptr;
}

bool get_viewport_ext_ex(DcHandle dc, Size& out)
{
    DcMapping* m = mapping_of(dc);
    if (m)
        out = m->viewport_ext;
    return m != nullptr;
}

bool lp_to_dp(DcHandle dc, Point* points, int count)
{
    DcMapping* m = mapping_of(dc);
    // A count of zero or less with null points succeeds and changes nothing.
    if (!m || (count > 0 && !points))
        return false;
    for (int i = 0; i < count; i++)
        points[i] = mapping_to_device(*m, points[i]);
    return true;
}

bool dp_to_lp(DcHandle dc, Point* points, int count)
{
    DcMapping* m = mapping_of(dc);
    if (!m || (count > 0 && !points))
        return false;
    for (int i = 0; i < count; i++)
        points[i] = mapping_to_logical(*m, points[i]);
    return true;
}

} // namespace plat
