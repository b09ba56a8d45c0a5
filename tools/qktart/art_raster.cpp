/*
 * Turns drawn pictures into 8-bit palette bitmaps: colour_table_read loads the 256 palette colours
 * from a text file, png_read_rgba loads a picture as packed RGBA bytes, map_to_table gives each
 * pixel the index of its nearest palette entry under the MapRules, and bmp_8bit writes an
 * uncompressed BMP around those indexes. The same table must reach both map_to_table and bmp_8bit,
 * or the indexes would point at other colours. Each reader reports failure through its return
 * value and a message in error.
 */
#include "tools/qktart/art_raster.h"

#include "platform/kernel/byte_io.h"

#include <fstream>
#include <png.h>
#include <unordered_map>

bool colour_table_read(const std::string& path, ColourTable& table, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    int count = 0;
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that start with '#' followed by no space count as rows; shorter lines, other
        // text and "# " comments are passed over, so the file may carry remarks between rows.
        if (line.size() < 7 || line[0] != '#' || line[1] == ' ')
            continue;
        size_t used = 0;
        // Exactly six hex digits are needed: in "#12G456" stoul stops after two, used is 2, and
        // the row is refused.
        unsigned long value = std::stoul(line.substr(1, 6), &used, 16);
        // Checking count before the store keeps the table from being written past its 256 entries.
        if (used != 6 || count == kColourTableSize) {
            error = path + ": bad row or more than 256 rows: " + line;
            return false;
        }
        table[size_t(count++)] = uint32_t(value);
    }
    // Fewer than 256 rows are refused as well, so a successful read fills every entry.
    if (count != kColourTableSize) {
        error = path + ": " + std::to_string(count) + " rows, not 256";
        return false;
    }
    return true;
}

bool png_read_rgba(const std::string& path, Rgba& image, std::string& error)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = path + ": " + png.message;
        return false;
    }
    // The format must be set before PNG_IMAGE_SIZE, which sizes the buffer from it: four bytes for
    // every pixel.
    png.format = PNG_FORMAT_RGBA;
    image.width = int(png.width);
    image.height = int(png.height);
    image.pixels.assign(PNG_IMAGE_SIZE(png), 0);
    // A row stride of 0 asks for tightly packed rows, which is the layout map_to_table indexes
    // with 4 * i.
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = path + ": " + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

// Returns the index with the smallest weighted squared distance, never the key index and, under
// no_black, never an entry that is pure black. Because only a strictly smaller distance replaces
// the best, a tie keeps the lower index. For 0x808080 against an entry 0x808081 only db is -1, so
// the distance is 2.
static int nearest_entry(uint32_t rgb, const ColourTable& table, const MapRules& rules)
{
    int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    int best = -1;
    long best_distance = 0;
    for (int i = 0; i < kColourTableSize; ++i) {
        uint32_t c = table[size_t(i)];
        if (i == rules.key || (rules.no_black && c == 0))
            continue;
        long dr = r - int(c >> 16 & 0xFF), dg = g - int(c >> 8 & 0xFF), db = b - int(c & 0xFF);
        // green weighs most and blue least, as the eye sees differences
        long distance = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (best < 0 || distance < best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

std::vector<uint8_t> map_to_table(
    const Rgba& image, const ColourTable& table, const MapRules& rules)
{
    // One index per pixel, row after row from the top, as bmp_8bit expects.
    std::vector<uint8_t> out(size_t(image.width) * size_t(image.height));
    std::unordered_map<uint32_t, uint8_t> known; // flat pictures have few distinct colours
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = &image.pixels[4 * i];
        // Under masking, a pixel less than half opaque becomes the key index whatever its colour.
        if (rules.masked && p[3] < 128) {
            out[i] = uint8_t(rules.key);
            continue;
        }
        // what is not masked stands on white wherever the drawing left it see-through
        uint32_t alpha = rules.masked ? 255 : p[3];
        auto over_white
            = [alpha](uint8_t c) { return uint32_t((c * alpha + 255 * (255 - alpha)) / 255); };
        uint32_t rgb = over_white(p[0]) << 16 | over_white(p[1]) << 8 | over_white(p[2]);
        // The cache is keyed by the blended colour, so each distinct colour searches the table
        // only once.
        auto found = known.find(rgb);
        if (found == known.end())
            found = known.emplace(rgb, uint8_t(nearest_entry(rgb, table, rules))).first;
        out[i] = found->second;
    }
    return out;
}

std::vector<uint8_t> bmp_8bit(
    int width, int height, const std::vector<uint8_t>& indexes, const ColourTable& table)
{
    // 14 bytes of file header, 40 of info header and 4 per palette entry: 1078 bytes before the
    // pixels.
    constexpr uint32_t kHeaders = 14 + 40 + 4 * kColourTableSize;
    // Each row is padded to a multiple of four bytes: a width of 565 gives a stride of 568, three
    // zero bytes per row.
    uint32_t stride = (uint32_t(width) + 3) / 4 * 4;
    uint32_t bits_size = stride * uint32_t(height);
    std::vector<uint8_t> out;
    out.reserve(kHeaders + bits_size); // one allocation (and no false overread warning in GCC 12)
    plat::ByteWriter w(out);
    w.u8('B');
    w.u8('M');
    // File size, a zero reserved word, then the offset of the pixel bits, which start right after
    // the palette.
    w.u32le(kHeaders + bits_size);
    w.u32le(0);
    w.u32le(kHeaders);
    w.u32le(40);
    w.u32le(uint32_t(width));
    w.u32le(uint32_t(height));
    // One plane at 8 bits per pixel; the two 2835 values are the resolution in pixels per metre.
    w.u16le(1);
    w.u16le(8);
    w.u32le(0); // uncompressed
    w.u32le(bits_size);
    w.u32le(2835); // 72 dots per inch
    w.u32le(2835);
    // All 256 palette entries are used, and 0 marks every one as important.
    w.u32le(kColourTableSize);
    w.u32le(0);
    // Palette entries are written blue, green, red and a zero byte, the reverse of the 0xRRGGBB
    // order in the table.
    for (uint32_t c : table) {
        w.u8(uint8_t(c));
        w.u8(uint8_t(c >> 8));
        w.u8(uint8_t(c >> 16));
        w.u8(0);
    }
    // A positive height means rows are stored bottom first, so the last row of indexes is written
    // first; indexes must hold width * height entries.
    for (int y = height - 1; y >= 0; --y) {
        w.bytes(&indexes[size_t(y) * size_t(width)], size_t(width));
        for (uint32_t pad = uint32_t(width); pad < stride; ++pad)
            w.u8(0);
    }
    return out;
}
