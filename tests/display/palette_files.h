// Palette files made in the tests: RIFF palettes and BMP headers with colour tables, each
// colour i distinct, so a reader's every entry can be checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace palfiles {

using Bytes = std::vector<uint8_t>;

inline void put_u16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void put_u32(Bytes& b, uint32_t v)
{
    put_u16(b, v & 0xFFFF);
    put_u16(b, v >> 16);
}
inline void put_tag(Bytes& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

// Colour i of a fixture: distinct red, green and blue bytes.
inline uint8_t red_of(size_t i) { return uint8_t(i * 3 + 1); }
inline uint8_t green_of(size_t i) { return uint8_t(i * 5 + 2); }
inline uint8_t blue_of(size_t i) { return uint8_t(i * 7 + 3); }

// A RIFF palette that claims count entries and holds the first present of them; its own sizes
// claim the whole palette.
inline Bytes riff(uint32_t count, size_t present, uint16_t version = 0x300)
{
    Bytes b;
    put_tag(b, "RIFF");
    put_u32(b, 4 + 8 + 4 + count * 4);
    put_tag(b, "PAL ");
    put_tag(b, "data");
    put_u32(b, 4 + count * 4);
    put_u16(b, version);
    put_u16(b, count);
    for (size_t i = 0; i < present; ++i) {
        b.push_back(red_of(i));
        b.push_back(green_of(i));
        b.push_back(blue_of(i));
        b.push_back(0);
    }
    return b;
}

// A BMP file's headers (info header of header_size bytes) and present colours (RGBQUAD, blue
// first); no pixels, as the reader never looks at them.
inline Bytes bmp(uint16_t bits, uint32_t clr_used, size_t present, uint32_t header_size = 40,
    const char* magic = "BM")
{
    Bytes b;
    b.push_back(uint8_t(magic[0]));
    b.push_back(uint8_t(magic[1]));
    put_u32(b, 0); // file size: not read
    put_u32(b, 0);
    put_u32(b, 14 + header_size + uint32_t(present) * 4);
    put_u32(b, header_size);
    put_u32(b, 4); // width
    put_u32(b, 4); // height
    put_u16(b, 1);
    put_u16(b, bits);
    for (uint32_t at = 16; at < header_size; at += 4)
        put_u32(b, at == 32 ? clr_used : 0);
    for (size_t i = 0; i < present; ++i) {
        b.push_back(blue_of(i));
        b.push_back(green_of(i));
        b.push_back(red_of(i));
        b.push_back(0x55); // the reserved byte: no palette flag
    }
    return b;
}

} // namespace palfiles
