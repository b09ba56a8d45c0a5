// Small pictures and sounds in the formats the platform's media classes import, made here.
#pragma once
#include "platform/kernel/byte_io.h"

#include <cstdint>
#include <cstring>
#include <png.h>
#include <vector>

namespace mediatest {

using Bytes = std::vector<uint8_t>;

// A PNG of width x height pixels given as 0xAARRGGBB, top row first; without an alpha
// channel when every pixel is opaque.
inline Bytes png_of(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_BGRA;
    const void* pixels = argb.data();
    Bytes bgr;
    bool opaque = true;
    for (uint32_t c : argb)
        opaque = opaque && (c >> 24) == 0xFF;
    if (opaque) {
        for (uint32_t c : argb)
            bgr.insert(bgr.end(), { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16) });
        image.format = PNG_FORMAT_BGR;
        pixels = bgr.data();
    }
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr))
        return {};
    Bytes out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

// A single-colour PNG.
inline Bytes png_filled(uint32_t width, uint32_t height, uint32_t argb)
{
    return png_of(width, height, std::vector<uint32_t>(size_t(width) * height, argb));
}

// A 24-bit BMP, stored bottom row first as BMP files are; rgb top row first.
inline Bytes bmp_of(int32_t width, int32_t height, const std::vector<uint32_t>& rgb)
{
    size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    Bytes out;
    plat::ByteWriter w(out);
    w.bytes("BM", 2);
    w.u32le(uint32_t(54 + stride * size_t(height)));
    w.u32le(0);
    w.u32le(54);
    w.u32le(40);
    w.u32le(uint32_t(width));
    w.u32le(uint32_t(height));
    w.u16le(1);
    w.u16le(24);
    for (int i = 0; i < 6; i++)
        w.u32le(0);
    for (int32_t y = height - 1; y >= 0; y--) {
        for (int32_t x = 0; x < width; x++) {
            uint32_t c = rgb[size_t(y) * size_t(width) + size_t(x)];
            w.u8(uint8_t(c));
            w.u8(uint8_t(c >> 8));
            w.u8(uint8_t(c >> 16));
        }
        for (size_t pad = size_t(width) * 3; pad < stride; pad++)
            w.u8(0);
    }
    return out;
}

// A PCM WAVE image holding the sample bytes as they stand.
inline Bytes wave_pcm(uint16_t channels, uint16_t bits, uint32_t rate, const Bytes& samples)
{
    Bytes out;
    plat::ByteWriter w(out);
    uint16_t align = uint16_t(channels * bits / 8);
    w.bytes("RIFF", 4);
    w.u32le(uint32_t(36 + samples.size()));
    w.bytes("WAVEfmt ", 8);
    w.u32le(16);
    w.u16le(1);
    w.u16le(channels);
    w.u32le(rate);
    w.u32le(rate * align);
    w.u16le(align);
    w.u16le(bits);
    w.bytes("data", 4);
    w.u32le(uint32_t(samples.size()));
    w.bytes(samples.data(), samples.size());
    return out;
}

// The runtime's stored sound: the 48-byte header, then the samples.
inline Bytes stored_sound(
    uint8_t bits, uint8_t channels, uint8_t code, double rate, const Bytes& samples)
{
    Bytes out(48, 0);
    out[24] = bits;
    out[26] = channels;
    out[27] = code;
    uint64_t raw = 0;
    std::memcpy(&raw, &rate, sizeof raw);
    plat::store_u32le(out.data() + 28, uint32_t(raw));
    plat::store_u32le(out.data() + 32, uint32_t(raw >> 32));
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

} // namespace mediatest
