// Any bytes as the start of a palette file: what the reader accepts is a whole table of 1 to 256
// entries, made into a palette and handed to the palette module both merged and as it is (the
// module owns it when it answers true; a refusal leaves it to be deleted here).
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/palette.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/draw/palette_file.h"

#include <cstdint>
#include <span>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::span<const uint8_t> bytes(data, std::min(size, kPaletteFileHead));
    std::vector<uint8_t> log;
    if (!sysfn_read_palette(bytes, log)) {
        check(log.empty());
        return 0;
    }
    std::vector<plat::PaletteEntry> entries;
    check(pal_parse(log, entries));
    check(!entries.empty() && entries.size() <= 256 && log.size() == 4 + entries.size() * 4);
    for (PalUse use : { PalUse::merged, PalUse::as_is }) {
        plat::GdiObject palette = plat::create_palette(entries.data(), uint32_t(entries.size()));
        check(bool(palette));
        if (!pal_set_palette(palette, kPalFlagNoStatic, use))
            plat::delete_object(palette);
    }
    pal_reset();
    return 0;
}
