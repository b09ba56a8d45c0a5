// A square 32-bit bitmap in memory, its header and its bits (a fixed pattern), for the
// benchmarks that draw one through a graphics context and through the platform.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct BenchPicture {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
    explicit BenchPicture(int side)
        : info(40, 0)
        , bits(size_t(side) * side * 4, 0)
    {
        QovBitmapInfoHeader h {};
        h.size = 40;
        h.width = side;
        h.height = side;
        h.planes = 1;
        h.bit_count = 32;
        std::memcpy(info.data(), &h, sizeof h);
        for (size_t i = 0; i < bits.size(); i++)
            bits[i] = uint8_t(i * 7);
    }
};
