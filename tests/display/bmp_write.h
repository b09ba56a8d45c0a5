// A 24-bit BMP file written from a colour function, for the tests that build movies and pictures
// from files.
#pragma once
#include "platform/gdi/dib.h"
#include "platform/kernel/byte_io.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace disptest {

// w x h pixels, each pixel's COLORREF from f(x, y) (y 0 at the top).
template <typename F> void write_bmp(const std::string& path, int32_t w, int32_t h, F f)
{
    size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    size_t bits = 14 + plat::kBitmapInfoHeaderSize;
    std::vector<uint8_t> file(bits + stride * size_t(h));
    file[0] = 'B';
    file[1] = 'M';
    plat::store_u32le(file.data() + 2, uint32_t(file.size()));
    plat::store_u32le(file.data() + 10, uint32_t(bits));
    plat::DibHeader header;
    header.width = w;
    header.height = h;
    header.bit_count = 24;
    plat::dib_write_header(header, file.data() + 14);
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            uint32_t c = f(x, y);
            uint8_t* px = file.data() + bits + size_t(h - 1 - y) * stride + size_t(x) * 3;
            px[0] = uint8_t(c >> 16);
            px[1] = uint8_t(c >> 8);
            px[2] = uint8_t(c);
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

} // namespace disptest
