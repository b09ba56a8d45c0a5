/*
 * Keeps each DC's clip region in device coordinates and answers what is drawable. device_area
 * gives what the device allows: a window DC's visible rectangles moved from surface to device
 * coordinates, or else the whole device rectangle. clip_device_region intersects that with the
 * clip region when the DC is clipped. The select, combine and offset calls change attr.clip and
 * attr.clipped, then report drawable_kind. The query calls map logical coordinates to device ones
 * through the DC's mapping before testing them against the drawable region.
 */
#include "platform/gdi/clip.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"

#include <algorithm>

namespace plat {

// What the device itself lets a DC draw on, device coordinates.
static Region device_area(const DcRecord& record)
{
    if (record.kind != DcKind::window)
        return region_from_rect(dc_device_rect(record));
    Region visible = region_from_rects(record.visible);
    // Visible rectangles are in surface coordinates; subtracting the origin gives device ones:
    // with origin (50, 20), a rectangle at surface left 60 becomes device left 10.
    region_offset(visible, -record.origin.x, -record.origin.y);
    return visible;
}

bool clip_device_region(DcHandle dc, Region& out)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return false;
    out = device_area(*record);
    if (record->attr.clipped)
        out = region_combine(out, record->attr.clip, RGN_AND);
    return true;
}

static int drawable_kind(DcHandle dc)
{
    // A bitmap clipped to one rectangle, what every object's draw selects, needs no region.
    DcRecord* record = dc_find(dc);
    // This fast path answers from the single clip rectangle without building a region. No
    // rectangles gives NULLREGION, and one that misses the device rectangle also gives NULLREGION.
    if (record && record->kind != DcKind::window && record->attr.clipped
        && record->attr.clip.rects.size() <= 1) {
        Rect part;
        bool meets = !record->attr.clip.rects.empty()
            && intersect_rect(part, record->attr.clip.rects[0], dc_device_rect(*record));
        return meets ? SIMPLEREGION : NULLREGION;
    }
    Region drawable;
    // Window DCs and multi-rectangle clips build the full drawable region and classify it; a DC
    // that is not found gives REGION_ERROR.
    return clip_device_region(dc, drawable) ? region_kind(drawable) : REGION_ERROR;
}

// The clip region, or the whole device when there is none.
static Region clip_or_device(const DcRecord& record)
{
    // Used as the left operand of a combine, so RGN_DIFF or RGN_AND on an unclipped DC works on
    // the whole device rather than on nothing.
    return record.attr.clipped ? record.attr.clip : region_from_rect(dc_device_rect(record));
}

int select_clip_rgn(DcHandle dc, GdiObject region)
{
    return ext_select_clip_rgn(dc, region, RGN_COPY);
}

int ext_select_clip_rgn(DcHandle dc, GdiObject region, int mode)
{
    DcRecord* record = dc_find(dc);
    Region* data = gdi_data<Region>(region);
    // Rejects an unknown DC, a mode outside RGN_AND to RGN_COPY, a nonzero handle that is not a
    // region, and a null region with any mode but RGN_COPY.
    if (!record || mode < RGN_AND || mode > RGN_COPY || (region && !data)
        || (!data && mode != RGN_COPY))
        return REGION_ERROR;
    if (!data) {
        record->attr.clipped = false;
        record->attr.clip = Region {};
    } else if (mode == RGN_COPY) {
        // The Region value is copied, so later changes to the region object leave the clip alone.
        record->attr.clip = *data;
        record->attr.clipped = true;
    } else {
        record->attr.clip = region_combine(clip_or_device(*record), *data, mode);
        record->attr.clipped = true;
    }
    return drawable_kind(dc);
}

// The storage of the last object's rectangle is kept for the next.
static void set_clip_rect(DcAttributes& attr, const Rect& device)
{
    // Writes the one rectangle in place when there already is exactly one, so repeated per-object
    // calls reuse the vector's storage.
    std::vector<Rect>& rects = attr.clip.rects;
    // An empty rectangle still leaves the DC clipped, with no rectangles, so nothing is drawable.
    if (is_rect_empty(device))
        rects.clear();
    else if (rects.size() == 1)
        rects[0] = device;
    else
        rects.assign(1, device);
    attr.clipped = true;
}

bool select_clip_rect(DcHandle dc, const Rect& device)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return false;
    set_clip_rect(record->attr, device);
    return true;
}

bool select_clip_rect_at_window_org(DcHandle dc, Rect rect)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return false;
    Point origin = record->attr.mapping.window_org;
    if (origin.x != 0 || origin.y != 0) // mostly none: nothing to move
        offset_rect(rect, -origin.x, -origin.y);
    set_clip_rect(record->attr, rect);
    return true;
}

static int combine_rect(
    DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int mode)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return REGION_ERROR;
    Rect device = mapping_rect_to_device(record->attr.mapping, Rect { left, top, right, bottom });
    // The mapping can flip an axis, so the corners are reordered: mapped (10, 50, 30, 20) becomes
    // (10, 20, 30, 50).
    device = Rect { std::min(device.left, device.right), std::min(device.top, device.bottom),
        std::max(device.left, device.right), std::max(device.top, device.bottom) };
    record->attr.clip = region_combine(clip_or_device(*record), region_from_rect(device), mode);
    record->attr.clipped = true;
    return drawable_kind(dc);
}

int exclude_clip_rect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return combine_rect(dc, left, top, right, bottom, RGN_DIFF);
}

int intersect_clip_rect(DcHandle dc, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return combine_rect(dc, left, top, right, bottom, RGN_AND);
}

int offset_clip_rgn(DcHandle dc, int32_t dx, int32_t dy)
{
    DcRecord* record = dc_find(dc);
    if (!record)
        return REGION_ERROR;
    // An unclipped DC has nothing to move, but it still reports what is drawable.
    if (record->attr.clipped) {
        const DcMapping& m = record->attr.mapping;
        Point origin = mapping_to_device(m, Point { 0, 0 });
        Point moved = mapping_to_device(m, Point { dx, dy });
        // The offset is a logical distance. Mapping both (0, 0) and (dx, dy) and taking the
        // difference removes the origin's translation: with a scale of 2 and an origin of (5, 5),
        // (3, 1) maps to (11, 7), a device move of (6, 2).
        region_offset(record->attr.clip, moved.x - origin.x, moved.y - origin.y);
    }
    return drawable_kind(dc);
}

int get_clip_box(DcHandle dc, Rect& rect)
{
    DcRecord* record = dc_find(dc);
    Region drawable;
    // Cleared first, so every failure and the empty case leave an empty rectangle.
    rect = Rect {};
    if (!record || !clip_device_region(dc, drawable))
        return REGION_ERROR;
    if (drawable.rects.empty())
        return NULLREGION;
    Rect bounds = region_bounds(drawable);
    Point a = mapping_to_logical(record->attr.mapping, Point { bounds.left, bounds.top });
    Point b = mapping_to_logical(record->attr.mapping, Point { bounds.right, bounds.bottom });
    // Device bounds are mapped back to logical coordinates and reordered, since the mapping may
    // flip axes.
    rect = Rect { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
    return region_kind(drawable);
}

int get_clip_rgn(DcHandle dc, GdiObject region)
{
    DcRecord* record = dc_find(dc);
    Region* data = gdi_data<Region>(region);
    if (!record || !data)
        return -1;
    // Without a clip region the region object is left unchanged.
    if (!record->attr.clipped)
        return 0;
    *data = record->attr.clip;
    return 1;
}

bool pt_visible(DcHandle dc, int32_t x, int32_t y)
{
    DcRecord* record = dc_find(dc);
    Region drawable;
    if (!record || !clip_device_region(dc, drawable))
        return false;
    return region_contains(drawable, mapping_to_device(record->attr.mapping, Point { x, y }));
}

bool rect_visible(DcHandle dc, const Rect& rect)
{
    DcRecord* record = dc_find(dc);
    Region drawable;
    if (!record || !clip_device_region(dc, drawable))
        return false;
    Rect device = mapping_rect_to_device(record->attr.mapping, rect);
    device = Rect { std::min(device.left, device.right), std::min(device.top, device.bottom),
        std::max(device.left, device.right), std::max(device.top, device.bottom) };
    // The mapped rectangle is normalised as in combine_rect before testing whether it meets any
    // part of the drawable area.
    return region_meets_rect(drawable, device);
}

} // namespace plat
