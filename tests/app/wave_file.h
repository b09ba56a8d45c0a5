// A silent 8-bit mono WAVE file for the end-to-end tests that play sounds.
#pragma once
#include <cstdint>
#include <fstream>
#include <string>

namespace wintest {

// An 8-bit mono WAVE file of 8000 samples a second lasting ms.
inline void write_wave(const std::string& path, uint32_t ms)
{
    uint32_t samples = ms * 8;
    std::string bytes = "RIFF";
    auto u32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes += char(v >> (8 * i) & 0xFF);
    };
    auto u16 = [&bytes](uint16_t v) {
        bytes += char(v & 0xFF);
        bytes += char(v >> 8);
    };
    u32(36 + samples);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    bytes += "data";
    u32(samples);
    bytes += std::string(samples, char(0x80));
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace wintest
