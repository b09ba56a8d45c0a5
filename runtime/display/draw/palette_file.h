// Palette files for SetPalette: a RIFF palette ("RIFF", size, "PAL ", "data", size, then a
// LOGPALETTE), else the colour table of a BMP file. Both are read from the file's first bytes
// only; the sizes the files claim are never trusted beyond the bytes there.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Enough of a file's start for either kind: a BMP's headers and 256 colours.
constexpr size_t kPaletteFileHead = 14 + 40 + 256 * 4;
constexpr uint16_t kPaletteFileVersion = 0x300;

// The LOGPALETTE bytes (version, count, count x {red, green, blue, flags}) of a palette file's
// first bytes; false when they hold no palette: a RIFF palette of 1 to 256 entries, all of them
// there; else a BMP with a 40-byte info header, 1 to 256 colours and its whole table after the
// header (red and blue swapped, flags 0, version 0x300).
[[nodiscard]] bool sysfn_read_palette(std::span<const uint8_t> head, std::vector<uint8_t>& out);

// Binds SetPalette (through the display library's binding).
void palette_file_bind();
