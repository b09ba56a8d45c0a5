/*
 * Implements logical palettes as plain colour tables kept in GDI records, plus the DC calls that
 * select them and answer colour lookups. Entries are stored as given and read back or overwritten
 * in place; stock palettes refuse writes and resizing. Selecting a palette only records it in the
 * DC's attributes, and realizing changes nothing. palette_resolve and palette_colors are what the
 * drawing code calls to turn PALETTEINDEX colours and palette tables into plain 0x00RRGGBB values.
 */
#include "platform/gdi/palette.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/pixels.h"
#include "platform/gdi/raster.h"
#include "platform/kernel/error.h"

#include <algorithm>

namespace plat {

// Packs an entry as 0x00RRGGBB, the form the nearest-colour search compares.
static uint32_t entry_rgb(const PaletteEntry& entry)
{
    return uint32_t(entry.red) << 16 | uint32_t(entry.green) << 8 | entry.blue;
}

GdiObject create_palette(const PaletteEntry* entries, uint32_t count)
{
    // A null table, zero entries or more than a 16-bit count can hold fails with
    // ERROR_INVALID_PARAMETER and a null handle.
    if (!entries || count == 0 || count > kPaletteMaxEntries) {
        set_last_error(ERROR_INVALID_PARAMETER);
        return {};
    }
    GdiRecord record;
    record.kind = OBJ_PAL;
    // The entries are copied, so the caller's table may be freed after the call.
    record.data = PaletteData { std::vector<PaletteEntry>(entries, entries + count) };
    return gdi_add(std::move(record));
}

uint32_t get_palette_entries(GdiObject palette, uint32_t start, uint32_t count, PaletteEntry* out)
{
    PaletteData* data = gdi_data<PaletteData>(palette);
    if (!data)
        return 0;
    uint32_t size = uint32_t(data->entries.size());
    if (!out)
        return size;
    if (start >= size)
        return 0;
    // Clamps the run to the palette's end: with 16 entries, start 10 and count 20 copy 6 and
    // answer 6.
    count = std::min(count, size - start);
    std::copy_n(data->entries.begin() + start, count, out);
    return count;
}

uint32_t set_palette_entries(
    GdiObject palette, uint32_t start, uint32_t count, const PaletteEntry* entries)
{
    PaletteData* data = gdi_data<PaletteData>(palette);
    GdiRecord* record = gdi_find(palette);
    uint32_t size = data ? uint32_t(data->entries.size()) : 0;
    // Stock palettes are never written; a start at or past the end writes nothing and answers 0.
    if (!data || record->stock || !entries || start >= size)
        return 0;
    count = std::min(count, size - start);
    std::copy_n(entries, count, data->entries.begin() + start);
    return count;
}

bool resize_palette(GdiObject palette, uint32_t count)
{
    PaletteData* data = gdi_data<PaletteData>(palette);
    GdiRecord* record = gdi_find(palette);
    if (!data || record->stock || count == 0 || count > kPaletteMaxEntries)
        return false;
    // Growing appends value-initialised entries, which are black with no flags; shrinking drops
    // the tail.
    data->entries.resize(count);
    return true;
}

uint32_t get_nearest_palette_index(GdiObject palette, uint32_t color)
{
    PaletteData* data = gdi_data<PaletteData>(palette);
    if (!data || data->entries.empty())
        return CLR_INVALID;
    // A PALETTEINDEX colour answers its own index, clamped to the last entry: 0x01000007 on a
    // 4-entry palette gives 3.
    if ((color >> 24) == 0x01)
        return std::min<uint32_t>(color & 0xFFFF, uint32_t(data->entries.size()) - 1);
    // Otherwise the top byte (a PALETTERGB flag, say) is dropped and the first entry at the least
    // squared distance wins.
    std::vector<uint32_t> colors = palette_colors(palette);
    return pixels_nearest_index(
        colors.data(), uint32_t(colors.size()), pixel_from_colorref(color & 0xFFFFFF));
}

bool get_object(GdiObject palette, uint16_t& entry_count)
{
    PaletteData* data = gdi_data<PaletteData>(palette);
    if (!data)
        return false;
    entry_count = uint16_t(data->entries.size());
    return true;
}

GdiObject select_palette(DcHandle dc, GdiObject palette, bool force_background)
{
    DcRecord* record = dc_find(dc);
    if (!record || !gdi_data<PaletteData>(palette)) {
        set_last_error(ERROR_INVALID_HANDLE);
        return {};
    }
    // Holding the new palette before releasing the old keeps it held when the same palette is
    // selected again.
    gdi_hold(palette);
    GdiObject previous = record->attr.palette;
    record->attr.palette = palette;
    record->attr.background_palette = force_background;
    gdi_release(previous);
    return previous;
}

// No hardware palette exists, so a valid DC always reports 0 entries changed.
uint32_t realize_palette(DcHandle dc) { return dc_find(dc) ? 0 : CLR_INVALID; }

uint32_t get_nearest_color(DcHandle dc, uint32_t color)
{
    RasterTarget target;
    if (!raster_open(dc, target))
        return CLR_INVALID;
    // The colour goes through the DC's palette first, then, when the target has pixels,
    // round-trips through the plane's stored form: on a 16-bit plane 0x123456 comes back as
    // 0x103152.
    uint32_t rgb = pixel_from_colorref(raster_resolve(target, color));
    uint32_t nearest
        = target.plane.bits ? pixels_to_rgb(target.plane, pixels_from_rgb(target.plane, rgb)) : rgb;
    raster_close(target);
    return colorref_from_pixel(nearest);
}

// The system palette of a palette device: the first half of the static colours, black where
// no palette has been realised, the other half at the end. Other screens have none.
uint32_t get_system_palette_entries(DcHandle dc, uint32_t start, uint32_t count, PaletteEntry* out)
{
    if (!dc_find(dc) || !screen_is_palette_device())
        return 0;
    constexpr uint32_t kSize = kSystemPaletteSize;
    constexpr uint32_t kHalf = kStaticColorCount / 2;
    if (!out)
        return kSize;
    if (start >= kSize)
        return 0;
    count = std::min(count, kSize - start);
    const uint32_t* statics = pixels_static_colors();
    for (uint32_t i = 0; i < count; i++) {
        uint32_t index = start + i;
        // Indices below kHalf take the first static colours, the last kHalf indices take the
        // remaining ones, and everything between is black.
        uint32_t rgb = index < kHalf ? statics[index]
            : index >= kSize - kHalf ? statics[index - (kSize - kStaticColorCount)]
                                     : 0;
        out[i] = PaletteEntry { uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 0 };
    }
    return count;
}

uint32_t get_system_palette_use(DcHandle dc) { return dc_find(dc) ? SYSPAL_STATIC : SYSPAL_ERROR; }

uint32_t set_system_palette_use(DcHandle dc, uint32_t)
{
    // The requested use is ignored; the answer is the same as get_system_palette_use.
    return dc_find(dc) ? SYSPAL_STATIC : SYSPAL_ERROR;
}

uint32_t palette_resolve(GdiObject palette, uint32_t color)
{
    // Non-index colours just lose their top byte: palette_rgb(1, 2, 3), 0x02030201, resolves to
    // 0x030201.
    if ((color >> 24) != 0x01)
        return color & 0xFFFFFF;
    PaletteData* data = gdi_data<PaletteData>(palette, GdiLookup::pending);
    uint32_t index = color & 0xFFFF;
    // A missing palette or an index past its end resolves to black.
    if (!data || index >= data->entries.size())
        return 0;
    return colorref_from_pixel(entry_rgb(data->entries[index]));
}

std::vector<uint32_t> palette_colors(GdiObject palette)
{
    PaletteData* data = gdi_data<PaletteData>(palette, GdiLookup::pending);
    // Falls back to the stock default palette, so callers always get a non-empty table to search.
    if (!data)
        data = gdi_data<PaletteData>(get_stock_object(DEFAULT_PALETTE));
    std::vector<uint32_t> colors;
    for (const PaletteEntry& entry : data->entries)
        colors.push_back(entry_rgb(entry));
    return colors;
}

} // namespace plat
