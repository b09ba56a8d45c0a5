/*
 * Parses and checks BITMAPINFO data into a DibFormat, turns a DIB's stored rows into 0x00RRGGBB
 * colours, and packs colours or indices back into DIB rows. dib_read_format runs read_header, the
 * depth and size checks, read_masks and a bounds check on the colour table, in that order.
 * dib_open builds on it: it expands the table into a lookup of 2^bits colours, then either decodes
 * a whole run-length stream or checks that the uncompressed bits cover the requested stored rows.
 * dib_read_row maps a top-based row to its stored row and reads from the decoded indices or the
 * raw bits. Masked 16- and 32-bit pixels go through field_value when read and pack_field when
 * written.
 */
#include "platform/gdi/dib.h"

#include "platform/gdi/rle.h"
#include "platform/kernel/byte_io.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plat {

// Header sizes in use: core, info, the two with masks in the header, and versions 4 and 5.
static bool known_header_size(uint32_t size)
{
    return size == 12 || size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

uint32_t dib_color_count(const DibHeader& header)
{
    // Worked cases: at 4 bits, clr_used 0 or 20 gives 16 and clr_used 5 gives 5; at 1 bit the
    // answer is always 2; at 24 bits clr_used is returned as is, so 0 means no table.
    int bits = header.bit_count;
    if (bits > 8)
        return header.clr_used;
    if (bits <= 1)
        return 2;
    uint32_t full = 1u << bits;
    return (header.clr_used >= 1 && header.clr_used < full) ? header.clr_used : full;
}

size_t dib_stride(int32_t width, int bits)
{
    // The product is taken in 64 bits so it cannot wrap. Width 3 at 24 bits gives (72 + 31) / 32 x
    // 4 = 12 bytes: 9 of pixels and 3 of padding.
    return (uint64_t(width) * uint64_t(bits) + 31) / 32 * 4;
}

static bool read_header(ByteReader& r, DibHeader& h)
{
    h.size = r.u32le();
    // The size field has already been consumed, so only size - 4 more bytes must be present; this
    // keeps every later fixed read inside the buffer.
    if (r.failed() || !known_header_size(h.size) || h.size - 4 > r.remaining())
        return false;
    // A core header has unsigned 16-bit width and height, so its height is never negative and the
    // image is always bottom-up; compression and clr_used keep their defaults of BI_RGB and 0.
    if (h.size == kBitmapCoreHeaderSize) {
        h.width = r.u16le();
        h.height = r.u16le();
        h.planes = r.u16le();
        h.bit_count = r.u16le();
        return !r.failed();
    }
    // For headers longer than 40 bytes only the first 40 are read here; masks stored inside them
    // are picked up by read_masks.
    h.width = r.i32le();
    h.height = r.i32le();
    h.planes = r.u16le();
    h.bit_count = r.u16le();
    h.compression = r.u32le();
    h.size_image = r.u32le();
    h.x_pels_per_meter = r.i32le();
    h.y_pels_per_meter = r.i32le();
    h.clr_used = r.u32le();
    h.clr_important = r.u32le();
    return !r.failed();
}

static bool valid_depth(const DibHeader& h)
{
    switch (h.compression) {
    case BI_RGB:
        return h.bit_count == 1 || h.bit_count == 4 || h.bit_count == 8 || h.bit_count == 16
            || h.bit_count == 24 || h.bit_count == 32;
    case BI_RLE8: return h.bit_count == 8 && h.height > 0; // run-length images are bottom-up
    case BI_RLE4: return h.bit_count == 4 && h.height > 0;
    case BI_BITFIELDS:
        return (h.bit_count == 16 || h.bit_count == 32) && h.size != kBitmapCoreHeaderSize;
    default: return false;
    }
}

static bool valid_size(const DibHeader& h)
{
    if (h.planes != 1 || h.width < 1 || h.width > kDibMaxSide || h.height == 0)
        return false;
    // The row count is negated in 64 bits so that a height of INT32_MIN cannot overflow. 4096 x
    // 4096 = 2^24 pixels passes the pixel cap; 4097 x 4096 does not.
    int64_t rows = h.height < 0 ? -int64_t(h.height) : h.height;
    return rows <= kDibMaxSide && uint64_t(h.width) * uint64_t(rows) <= kDibMaxPixels;
}

static void default_masks(DibFormat& f)
{
    // These are the layouts BI_RGB implies at 16 and 32 bits; other depths keep zero masks, and
    // their readers never use them.
    if (f.header.bit_count == 16) {
        f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
    } else if (f.header.bit_count == 32) {
        f.masks[0] = 0xFF0000, f.masks[1] = 0x00FF00, f.masks[2] = 0x0000FF;
    }
}

bool dib_read_header(std::span<const uint8_t> header, DibHeader& out)
{
    ByteReader r(header.data(), header.size());
    DibHeader h;
    // out is written only when every check passes, so a failed call leaves it unchanged.
    if (!read_header(r, h) || !valid_depth(h) || !valid_size(h))
        return false;
    out = h;
    return true;
}

// Masks follow a 40-byte header, or sit inside a longer one at offset 40.
static bool read_masks(std::span<const uint8_t> info, DibFormat& f)
{
    // Defaults are set first so that BI_RGB images at 16 and 32 bits also have masks; table_offset
    // starts right after the header.
    default_masks(f);
    f.table_offset = f.header.size;
    if (f.header.compression != BI_BITFIELDS)
        return true;
    ByteReader r(info.data(), info.size());
    r.seek(kBitmapInfoHeaderSize);
    for (uint32_t& mask : f.masks)
        mask = r.u32le();
    // With a 40-byte header the three masks take the 12 bytes after it, so the table starts at 52.
    // A longer header already holds them, so the table follows it directly.
    if (f.header.size == kBitmapInfoHeaderSize)
        f.table_offset += 12;
    return !r.failed();
}

bool dib_read_format(std::span<const uint8_t> info, uint32_t usage, DibFormat& out)
{
    ByteReader r(info.data(), info.size());
    DibFormat f;
    if (!read_header(r, f.header) || !valid_depth(f.header) || !valid_size(f.header)
        || !read_masks(info, f))
        return false;
    f.width = f.header.width;
    f.top_down = f.header.height < 0;
    f.height = f.top_down ? -f.header.height : f.header.height;
    f.bits = f.header.bit_count;
    f.color_count = dib_color_count(f.header);
    bool core = f.header.size == kBitmapCoreHeaderSize;
    // Palette-index tables use 2-byte entries even with a core header; otherwise a core header
    // uses 3-byte triples and the rest use 4-byte quads.
    f.entry_size = usage == DIB_PAL_COLORS ? 2 : core ? 3 : 4;
    uint64_t table_bytes = uint64_t(f.color_count) * f.entry_size;
    // The offset is checked before the subtraction so that it cannot wrap. A 40-byte header at 8
    // bits with clr_used 0 needs 256 x 4 = 1024 table bytes, giving info_size 1064.
    if (f.table_offset > info.size() || table_bytes > info.size() - f.table_offset)
        return false;
    f.info_size = f.table_offset + size_t(table_bytes);
    out = f;
    return true;
}

void dib_write_header(const DibHeader& h, uint8_t* out)
{
    // The size field is always 40, whatever h.size holds, so a caller with a longer header must
    // store its own size afterwards; 40 writable bytes are required.
    store_u32le(out, kBitmapInfoHeaderSize);
    store_u32le(out + 4, uint32_t(h.width));
    store_u32le(out + 8, uint32_t(h.height));
    store_u16le(out + 12, h.planes);
    store_u16le(out + 14, h.bit_count);
    store_u32le(out + 16, h.compression);
    store_u32le(out + 20, h.size_image);
    store_u32le(out + 24, uint32_t(h.x_pels_per_meter));
    store_u32le(out + 28, uint32_t(h.y_pels_per_meter));
    store_u32le(out + 32, h.clr_used);
    store_u32le(out + 36, h.clr_important);
}

// --- Reading pixels ------------------------------------------------------------------------

static std::vector<uint32_t> table_colors(
    std::span<const uint8_t> info, const DibFormat& f, const std::vector<uint32_t>& palette)
{
    // The lookup always has 2^bits entries so that any index the bits can hold finds a colour.
    // Entries past the table, and palette indices outside palette, stay black.
    std::vector<uint32_t> colors(size_t(1) << f.bits, 0);
    uint32_t entries = std::min<uint32_t>(f.color_count, uint32_t(colors.size()));
    const uint8_t* table = info.data() + f.table_offset;
    for (uint32_t i = 0; i < entries; i++) {
        const uint8_t* e = table + size_t(i) * f.entry_size;
        if (f.entry_size == 2) {
            uint16_t index = load_u16le(e);
            colors[i] = index < palette.size() ? palette[index] : 0;
        } else {
            // Quads and triples store blue, green, red in that order; a quad's fourth byte is
            // ignored.
            colors[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
        }
    }
    return colors;
}

bool dib_open(std::span<const uint8_t> info, std::span<const uint8_t> bits, uint32_t usage,
    const std::vector<uint32_t>& palette, int32_t first_row, int32_t row_count, DibImage& out)
{
    // The format is parsed straight into out, so a later failure returns false with out partly
    // filled.
    DibFormat& f = out.format;
    if (!dib_read_format(info, usage, f))
        return false;
    if (f.bits <= 8)
        out.colors = table_colors(info, f, palette);
    out.bits = bits;
    bool compressed = f.header.compression == BI_RLE4 || f.header.compression == BI_RLE8;
    if (compressed) {
        // A run-length stream is decoded whole into indices and present. The caller's first_row
        // and row_count are ignored, and the image claims every row.
        out.first_row = 0;
        out.row_count = f.height;
        return rle_decode(bits, f.bits, f.width, f.height, out.indices, out.present);
    }
    // Written as row_count > height - first_row so that no sum can overflow. With height 10,
    // first_row 8 allows row_count 2 but not 3.
    if (first_row < 0 || row_count < 0 || first_row > f.height || row_count > f.height - first_row)
        return false;
    out.first_row = first_row;
    out.row_count = row_count;
    // Division avoids a multiply. Width 10 at 8 bits has stride 12, so 3 rows need 36 bytes; 35
    // bytes yields only 2 rows and fails. bits is only a span, so its buffer must outlive every
    // read through out.
    return bits.size() / dib_stride(f.width, f.bits) >= uint64_t(row_count);
}

Rect dib_rows_rect(const DibImage& image)
{
    const DibFormat& f = image.format;
    // Bottom-up stored rows [first, first + count) are image rows [height - first - count, height
    // - first). With height 10, first 2 and count 3, the rect covers rows 5 to 7, which hold
    // stored rows 4, 3 and 2.
    int32_t top = f.top_down ? image.first_row : f.height - image.first_row - image.row_count;
    return Rect { 0, top, f.width, top + image.row_count };
}

// An 8-bit value of a mask's field: wider fields drop low bits, narrower ones repeat theirs.
static uint32_t field_value(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    // shift is the lowest set bit and width the span up to the highest set bit, so any holes
    // inside a mask are counted. For 0x7C00, shift is 10 and width is 5.
    int shift = std::countr_zero(mask);
    int width = 32 - std::countl_zero(mask) - shift;
    uint32_t v = (pixel & mask) >> shift;
    if (width >= 8)
        return (v >> (width - 8)) & 0xFF;
    // A narrow field is repeated until 8 bits are filled, then the top 8 are kept. The 5-bit value
    // 0x10 becomes 0x210 after two copies and 0x84 after the shift; 0x1F becomes 0xFF.
    uint32_t wide = 0;
    int filled = 0;
    while (filled < 8) {
        wide = wide << width | v;
        filled += width;
    }
    return (wide >> (filled - 8)) & 0xFF;
}

static uint32_t masked_rgb(const DibFormat& f, uint32_t pixel)
{
    return field_value(pixel, f.masks[0]) << 16 | field_value(pixel, f.masks[1]) << 8
        | field_value(pixel, f.masks[2]);
}

static void read_stored_row(
    const DibImage& image, const uint8_t* row, int32_t x, int32_t count, uint32_t* rgb)
{
    const DibFormat& f = image.format;
    const uint32_t* colors = image.colors.data();
    // The usual 8-8-8 layout skips the per-field work and keeps the low 24 bits.
    bool plain32 = f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF;
    switch (f.bits) {
    case 1:
        // 1-bit pixels run from the most significant bit of each byte: pixel 9 is bit 6 of byte 1.
        for (int32_t i = 0, p = x; i < count; i++, p++)
            rgb[i] = colors[row[p >> 3] >> (7 - (p & 7)) & 1];
        break;
    case 4:
        for (int32_t i = 0, p = x; i < count; i++, p++)
            rgb[i] = colors[(p & 1) ? row[p >> 1] & 0x0F : row[p >> 1] >> 4];
        break;
    case 8:
        for (int32_t i = 0; i < count; i++)
            rgb[i] = colors[row[x + i]];
        break;
    case 16:
        for (int32_t i = 0; i < count; i++)
            rgb[i] = masked_rgb(f, load_u16le(row + size_t(x + i) * 2));
        break;
    case 24:
        for (int32_t i = 0; i < count; i++) {
            const uint8_t* p = row + size_t(x + i) * 3;
            rgb[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
        break;
    default:
        for (int32_t i = 0; i < count; i++) {
            uint32_t pixel = load_u32le(row + size_t(x + i) * 4);
            rgb[i] = plain32 ? pixel & 0xFFFFFF : masked_rgb(f, pixel);
        }
        break;
    }
}

void dib_read_row(
    const DibImage& image, int32_t y, int32_t x, int32_t count, uint32_t* rgb, uint8_t* present)
{
    const DibFormat& f = image.format;
    int32_t stored = f.top_down ? y : f.height - 1 - y;
    if (!image.indices.empty()) {
        // Decoded indices are laid out by stored row, width entries per row. The caller must keep
        // y, and x + count, within the image; nothing here checks them.
        size_t at = size_t(stored) * size_t(f.width) + size_t(x);
        for (int32_t i = 0; i < count; i++) {
            rgb[i] = image.colors[image.indices[at + size_t(i)]];
            if (present)
                present[i] = image.present[at + size_t(i)];
        }
        return;
    }
    const uint8_t* row
        = image.bits.data() + size_t(stored - image.first_row) * dib_stride(f.width, f.bits);
    read_stored_row(image, row, x, count, rgb);
    if (present)
        std::fill_n(present, count, uint8_t(1));
}

// --- Writing pixels ------------------------------------------------------------------------

static uint32_t pack_field(uint32_t component, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = std::countr_zero(mask);
    int width = 32 - std::countl_zero(mask) - shift;
    // Works as the inverse of field_value. A narrow field keeps the component's top bits; a wide
    // one puts the component at its top and leaves the low bits zero. For 0x07E0 (shift 5, width
    // 6), 0xFF becomes 0x3F and then 0x07E0. The final mask trims bits that fall into holes.
    uint32_t v = width >= 8 ? component << (width - 8) : component >> (8 - width);
    return (v << shift) & mask;
}

static uint32_t pack_rgb(const DibFormat& f, uint32_t rgb)
{
    return pack_field(rgb >> 16 & 0xFF, f.masks[0]) | pack_field(rgb >> 8 & 0xFF, f.masks[1])
        | pack_field(rgb & 0xFF, f.masks[2]);
}

void dib_write_row(const DibFormat& f, const uint32_t* values, int32_t width, uint8_t* out)
{
    // The whole stride, padding included, is cleared first because the 1- and 4-bit cases OR into
    // bytes shared by several pixels.
    std::memset(out, 0, dib_stride(width, f.bits));
    for (int32_t x = 0; x < width; x++) {
        uint32_t v = values[x];
        switch (f.bits) {
        case 1: out[x >> 3] = uint8_t(out[x >> 3] | (v & 1) << (7 - (x & 7))); break;
        case 4: out[x >> 1] = uint8_t(out[x >> 1] | ((x & 1) ? v & 0x0F : (v & 0x0F) << 4)); break;
        case 8: out[x] = uint8_t(v); break;
        // 16 and 32 bits pack through the masks, so a format with zero masks stores zeros at these
        // depths.
        case 16: store_u16le(out + size_t(x) * 2, uint16_t(pack_rgb(f, v))); break;
        case 24:
            // Written blue, green, red, the order read_stored_row expects for 24-bit pixels.
            out[x * 3] = uint8_t(v), out[x * 3 + 1] = uint8_t(v >> 8),
                    out[x * 3 + 2] = uint8_t(v >> 16);
            break;
        default: store_u32le(out + size_t(x) * 4, pack_rgb(f, v)); break;
        }
    }
}

} // namespace plat
