/*
 * Builds transparency masks from a DIB given as separate info and bits. key_flags checks and opens
 * the DIB, reads its rows as colours and flags every pixel equal to the key. dib_color_mask turns
 * those flags into a monochrome bitmap and converts it to a 1-bit packed DIB. dib_matte_mask keeps
 * only the flags a flood fill reaches from the border and writes its own 1-bit DIB. Both then set
 * the two colour-table entries with set_table, and both report 0 or kOutOfMemory with out null on
 * failure.
 */
#include "runtime/display/draw/dib_mask.h"

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dib.h"
#include "platform/kernel/byte_io.h"

#include <cstring>
#include <vector>

// The only failure code these routines return, for a damaged DIB as well as for a failed
// allocation.
constexpr int kOutOfMemory = 8;

// One flag a pixel, rows top-down: 1 where the pixel shows the key colour. Pixels a run-length
// image leaves alone are not the key.
static bool key_flags(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t key,
    int32_t& width, int32_t& height, std::vector<uint8_t>& out)
{
    DibParts parts;
    plat::DibImage image;
    // A damaged info/bits pair or a damaged run-length stream is refused here, before any row is
    // read.
    if (!dib_check(info, bits, parts) || !dib_open_parts(parts, image))
        return false;
    width = image.format.width;
    height = image.format.height;
    // Swaps the COLORREF's red and blue bytes and drops its high byte, giving the order the rows
    // are compared in: key 0x00336699 becomes 0x996633.
    uint32_t key_rgb = (key & 0xFF) << 16 | (key & 0xFF00) | (key >> 16 & 0xFF);
    // One byte per pixel, row-major and top-down, all starting unflagged.
    out.assign(size_t(width) * size_t(height), 0);
    std::vector<uint32_t> rgb(static_cast<size_t>(width));
    std::vector<uint8_t> present(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; y++) {
        // present is 0 where a run-length image leaves a pixel alone, so such a pixel is never
        // flagged even if rgb happens to match.
        plat::dib_read_row(image, y, 0, width, rgb.data(), present.data());
        uint8_t* row = out.data() + size_t(y) * size_t(width);
        for (int32_t x = 0; x < width; x++)
            row[x] = present[size_t(x)] && rgb[size_t(x)] == key_rgb;
    }
    return true;
}

plat::GdiObject dib_mono_keyed(
    std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t key)
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> flags;
    if (!key_flags(info, bits, key, width, height, flags))
        return {};
    // For example, a width of 20 gives (20 + 15) / 16 * 2 = 4 bytes a row.
    size_t stride = (size_t(width) + 15) / 16 * 2; // monochrome rows are padded to words
    // Starts all white, including the extra bottom row, which dib_color_mask drops again by asking
    // dib_from_bitmap for one row fewer.
    std::vector<uint8_t> rows(stride * (size_t(height) + 1), 0xFF);
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            // A key pixel clears its bit to black: x = 10 clears bit 0x20 of byte 1.
            if (flags[size_t(y) * size_t(width) + size_t(x)])
                rows[size_t(y) * stride + size_t(x) / 8] &= uint8_t(~(0x80 >> (x & 7)));
        }
    }
    return plat::create_bitmap(width, height + 1, 1, 1, rows.data(), rows.size());
}

// Sets a 1-bit packed DIB's two colour-table entries.
static void set_table(PackedDib dib, uint32_t first, uint32_t second)
{
    // Assumes a 1-bit DIB with a two-entry table that starts right after the header; a failed lock
    // writes nothing.
    uint8_t* bytes = static_cast<uint8_t*>(mem_lock(dib));
    if (!bytes)
        return;
    // The header's first field is its own size, so the table's offset follows from it whatever the
    // header's length.
    uint32_t header_size = plat::load_u32le(bytes);
    dib_rgbquad(first, bytes + header_size);
    dib_rgbquad(second, bytes + header_size + 4);
    mem_unlock(dib);
}

// Colours of a table entry (RGBQUAD) as a COLORREF.
static uint32_t quad_color(const uint8_t* quad) { return quad[2] | quad[1] << 8 | quad[0] << 16; }

int dib_color_mask(std::span<const uint8_t> info, std::span<const uint8_t> bits, PackedDib& out,
    uint32_t key, DibMaskTable table)
{
    out = {};
    // A null bitmap means either a damaged DIB or a failed allocation; both are reported as
    // kOutOfMemory.
    plat::GdiObject mono = dib_mono_keyed(info, bits, key);
    if (!mono)
        return kOutOfMemory;
    // A null palette selects the default palette; the one-row-shorter flag drops the extra white
    // row of the monochrome bitmap.
    PackedDib dib = dib_from_bitmap(mono, kDibOneRowShorter, 1, plat::GdiObject {});
    // The monochrome bitmap is deleted whether or not the conversion worked.
    plat::delete_object(mono);
    if (!dib)
        return kOutOfMemory;
    if (table == DibMaskTable::invert) {
        const uint8_t* bytes = static_cast<const uint8_t*>(mem_lock(dib));
        if (!bytes) {
            mem_free(dib);
            return kOutOfMemory;
        }
        uint32_t header_size = plat::load_u32le(bytes);
        // Reads both entries as they came from the conversion, so that each can be turned into the
        // opposite colour.
        uint32_t first = quad_color(bytes + header_size),
                 second = quad_color(bytes + header_size + 4);
        // Unlocked before set_table, which takes its own lock.
        mem_unlock(dib);
        // An entry that is black becomes white and any other entry becomes black, so the key
        // pixels come out white.
        set_table(dib, first == 0 ? 0xFFFFFF : 0, second == 0 ? 0xFFFFFF : 0);
    }
    out = dib;
    return 0;
}

// Marks the key pixels connected to the border through key pixels (4-connected, as GDI's
// surface fill spreads); false when none touches it.
static bool fill_from_border(
    const std::vector<uint8_t>& keyed, int32_t width, int32_t height, std::vector<uint8_t>& removed)
{
    removed.assign(keyed.size(), 0);
    std::vector<size_t> pending;
    auto seed = [&](int32_t x, int32_t y) {
        size_t at = size_t(y) * size_t(width) + size_t(x);
        // Marking before pushing means each pixel enters pending at most once, even when the
        // corners are seeded twice.
        if (keyed[at] && !removed[at]) {
            removed[at] = 1;
            pending.push_back(at);
        }
    };
    for (int32_t x = 0; x < width; x++)
        seed(x, 0), seed(x, height - 1);
    for (int32_t y = 0; y < height; y++)
        seed(0, y), seed(width - 1, y);
    // Only border seeds can make pending non-empty here, so any records whether a key pixel
    // touches the border.
    bool any = !pending.empty();
    // A depth-first walk: at most width × height pops, with no recursion.
    while (!pending.empty()) {
        size_t at = pending.back();
        pending.pop_back();
        int32_t x = int32_t(at % size_t(width)), y = int32_t(at / size_t(width));
        if (x > 0)
            seed(x - 1, y);
        if (x + 1 < width)
            seed(x + 1, y);
        if (y > 0)
            seed(x, y - 1);
        if (y + 1 < height)
            seed(x, y + 1);
    }
    return any;
}

// A bottom-up 1-bit packed DIB: index 0 where flags are set, 1 elsewhere.
static PackedDib one_bit_dib(const std::vector<uint8_t>& flags, int32_t width, int32_t height)
{
    size_t stride = plat::dib_stride(width, 1);
    // The header is followed by two 4-byte colour-table entries.
    size_t info_size = plat::kBitmapInfoHeaderSize + 8;
    PackedDib dib = mem_alloc(info_size + stride * size_t(height), kMemMovableZero);
    uint8_t* bytes = static_cast<uint8_t*>(mem_lock(dib));
    if (!bytes) {
        mem_free(dib);
        return {};
    }
    plat::DibHeader h;
    h.width = width;
    h.height = height;
    h.bit_count = 1;
    h.size_image = uint32_t(stride * size_t(height));
    plat::dib_write_header(h, bytes);
    for (int32_t y = 0; y < height; y++) {
        // The DIB is stored bottom-up, so flag row y goes to stored row height - 1 - y: with a
        // height of 3 the top row is stored last.
        uint8_t* row = bytes + info_size + size_t(height - 1 - y) * stride;
        for (int32_t x = 0; x < width; x++) {
            // Bits are only ever set, never cleared: a flagged pixel keeps index 0 and any other
            // pixel gets index 1.
            if (!flags[size_t(y) * size_t(width) + size_t(x)])
                row[x / 8] |= uint8_t(0x80 >> (x & 7));
        }
    }
    mem_unlock(dib);
    return dib;
}

int dib_matte_mask(std::span<const uint8_t> info, std::span<const uint8_t> bits, PackedDib& out,
    uint32_t key, uint32_t polarity)
{
    out = {};
    int32_t width = 0, height = 0;
    std::vector<uint8_t> keyed, removed;
    // A damaged DIB is reported with the same code as a failed allocation.
    if (!key_flags(info, bits, key, width, height, keyed))
        return kOutOfMemory;
    if (!fill_from_border(keyed, width, height, removed))
        return 0;
    PackedDib dib = one_bit_dib(removed, width, height);
    if (!dib)
        return kOutOfMemory;
    // Entry 0 is the removed area, so white polarity paints that area black and the picture white;
    // any other value does the reverse.
    if (polarity == kMattePolarityWhite)
        set_table(dib, 0x000000, 0xFFFFFF);
    else
        set_table(dib, 0xFFFFFF, 0x000000);
    out = dib;
    return 0;
}
