/*
 * Builds bitmaps from RT_BITMAP resources. The packed DIB is split into its BITMAPINFO and bits. A
 * 1-bit DIB with a black-then-white table becomes a 1-bit bitmap filled through set_dib_bits; any
 * other DIB goes through create_dib_bitmap against the screen DC, which is taken before and
 * released after. load_image dispatches on the IMAGE_ kind and returns the handle's id.
 */
#include "platform/gdi/image.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/dib_blit.h"
#include "platform/kernel/error.h"
#include "platform/window/cursor.h"

namespace plat {

// A 1-bit DIB whose colours are black then white loads as a monochrome bitmap, as Win32's does:
// blitted onto colour it then takes the DC's text and background colours.
static bool black_and_white(std::span<const uint8_t> info)
{
    DibHeader header;
    // At least two 4-byte colour entries must follow the header, which is 8 bytes past
    // header.size.
    if (!dib_read_header(info, header) || header.bit_count != 1 || info.size() < header.size + 8)
        return false;
    const uint8_t* table = info.data() + header.size;
    static const uint8_t kBlackWhite[8] = { 0, 0, 0, 0, 255, 255, 255, 0 };
    // Every fourth byte is the entry's reserved byte and is not compared.
    for (int i = 0; i < 8; i++) {
        if (i % 4 != 3 && table[i] != kBlackWhite[i])
            return false;
    }
    return true;
}

GdiObject load_bitmap(ModuleHandle module, ResourceId name)
{
    ResourceBytes bytes = find_resource(module, RT_BITMAP, name);
    if (!bytes.data)
        return {};
    std::span<const uint8_t> info;
    std::span<const uint8_t> bits;
    if (!dib_split_packed(std::span<const uint8_t>(bytes.data, bytes.size), info, bits)) {
        set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
        return {};
    }
    DcHandle screen = get_dc({});
    GdiObject bitmap;
    if (black_and_white(info)) {
        DibHeader header;
        (void)dib_read_header(info, header);
        // A negative height marks a top-down DIB, so the row count is its absolute value.
        int32_t rows = header.height < 0 ? -header.height : header.height;
        bitmap = bitmap_create(header.width, rows, 1, false);
        // If no rows could be set, the new bitmap is deleted so that no half-made bitmap is
        // returned.
        if (bitmap
            && set_dib_bits(screen, bitmap, 0, uint32_t(rows), bits, info, DIB_RGB_COLORS) == 0) {
            delete_object(bitmap);
            bitmap = {};
        }
    } else {
        // The same info span serves as both the header that gives the size and the BITMAPINFO that
        // describes the bits.
        bitmap = create_dib_bitmap(screen, info, CBM_INIT, bits, info, DIB_RGB_COLORS);
    }
    release_dc({}, screen);
    // Any failure to build the bitmap reports ERROR_RESOURCE_DATA_NOT_FOUND, replacing whatever
    // error the inner calls set.
    if (!bitmap)
        set_last_error(ERROR_RESOURCE_DATA_NOT_FOUND);
    return bitmap;
}

uint32_t load_image(ModuleHandle module, ResourceId name, uint32_t type)
{
    switch (type) {
    case IMAGE_BITMAP: return load_bitmap(module, name).id;
    case IMAGE_ICON: return load_icon(module, name).id;
    case IMAGE_CURSOR: return load_cursor(module, name).id;
    default: set_last_error(ERROR_INVALID_PARAMETER); return 0;
    }
}

} // namespace plat
