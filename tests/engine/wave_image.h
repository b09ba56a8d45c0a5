// A small sound for tests that play one through the sound player.
#pragma once
#include "platform/kernel/byte_io.h"

#include <cstdint>
#include <vector>

namespace enginetest {

// An 8-bit mono WAVE image of 8000 samples a second lasting ms (format 2: one the stream
// cannot play).
inline std::vector<uint8_t> wave_of(uint32_t ms, uint16_t format = 1)
{
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    uint32_t samples = ms * 8;
    w.bytes("RIFF", 4);
    w.u32le(36 + samples);
    w.bytes("WAVEfmt ", 8);
    w.u32le(16);
    w.u16le(format);
    w.u16le(1);
    w.u32le(8000);
    w.u32le(8000);
    w.u16le(1);
    w.u16le(8);
    w.bytes("data", 4);
    w.u32le(samples);
    for (uint32_t i = 0; i < samples; i++)
        w.u8(uint8_t(128 + (i & 15)));
    return out;
}

} // namespace enginetest
