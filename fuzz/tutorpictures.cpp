// Any bytes as one of the tutor's pictures once unpacked from its archive (a BMP file, whose
// packed DIB follows, or that DIB itself): the logical palette of its colour table and the
// device bitmap of its pixels, made with and without that palette, as the tutor draws them.
// A palette holds 256 entries at most; a bitmap has the picture's size and draws.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/palette.h"
#include "platform/gdi/rop.h"
#include "typing/data/bitmap_archive.h"
#include "typing/data/dib.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void draw(plat::GdiObject bitmap)
{
    plat::DcHandle memory = plat::create_compatible_dc(plat::DcHandle {});
    plat::DcHandle target = plat::create_compatible_dc(plat::DcHandle {});
    plat::GdiObject canvas = plat::bitmap_create(8, 8, 32, false);
    plat::GdiObject old_source = plat::select_object(memory, bitmap);
    plat::GdiObject old_target = plat::select_object(target, canvas);
    check(old_source && old_target);
    plat::bit_blt(target, 0, 0, 8, 8, memory, 0, 0, plat::SRCCOPY);
    plat::select_object(target, old_target);
    plat::select_object(memory, old_source);
    plat::delete_object(canvas);
    plat::delete_dc(target);
    plat::delete_dc(memory);
}

void make(std::span<const uint8_t> dib)
{
    plat::GdiObject palette = dib_palette_create(dib);
    if (palette) {
        std::vector<plat::PaletteEntry> entries(300);
        uint32_t count = plat::get_palette_entries(palette, 0, 300, entries.data());
        check(count >= 1 && count <= kDibPaletteMaxEntries);
    }
    for (plat::GdiObject with : { palette, plat::GdiObject {} }) {
        plat::GdiObject bitmap = dib_to_bitmap(dib, with);
        if (!bitmap)
            continue;
        plat::DibFormat format;
        check(plat::dib_read_format(dib, plat::DIB_RGB_COLORS, format));
        plat::BitmapInfo info;
        check(plat::get_object(bitmap, info) && info.width == format.width
            && info.height == format.height);
        draw(bitmap);
        plat::delete_object(bitmap);
    }
    if (palette)
        plat::delete_object(palette);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> exact(data, data + size); // a copy of the exact size shows overruns
    std::vector<uint8_t> dib = bmp_file_to_dib(exact);
    if (!dib.empty())
        make(dib);
    make(exact);
    plat::dc_reset();
    return 0;
}
