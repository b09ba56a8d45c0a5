// The platform's media classes, their decoding half: the four importers and the format table
// they share. Decoding is plain C++ over the bytes given; the class library wraps it.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace media_classes {

// Format numbers of the format table; 0 is none.
enum MediaFormat : int16_t {
    kFormatNone = 0,
    kFormatPng = 1,
    kFormatBmp = 2,
    kFormatWave = 3,
    kFormatV3Snd = 4,
};

// What an importer could not read: damaged or unknown bytes, a format nobody imports.
inline constexpr QovResult kQovImportFailed = QovResult(0x80042711u);

// One importer's registration: its format name ("Format") and the extensions it claims
// ("FileExts"). The texts are chosen so that the substring rule picks no real extension wrongly.
struct ImporterRow {
    MediaFormat number;
    const char* format;
    const char* file_exts;
};
std::span<const ImporterRow> media_importers();
// The number of a format name (case-sensitive, as stored); kFormatNone when none imports it.
MediaFormat media_format_number(const char* name);
// The name of a format number; null for none.
const char* media_format_name(int number);
// The format the bytes are in, by their signature. The stored sound has none: it is only read
// when asked for by name.
MediaFormat media_identify(const uint8_t* data, size_t size);

// Largest picture an importer makes (pixels), as for device-independent bitmaps.
inline constexpr uint64_t kMediaMaxPixels = uint64_t(1) << 24;

// What an importer made: a picture (0xAARRGGBB rows, top first) or a sound (PCM as stored).
struct MediaHolder {
    MediaFormat format = kFormatNone;
    int32_t width = 0, height = 0;
    int32_t color_depth = 0;
    std::vector<uint32_t> pixels;
    uint16_t channels = 0, sample_size = 0; // bits per sample
    double sample_rate = 0;
    std::vector<uint8_t> samples; // whole frames only

    bool is_picture() const { return format == kFormatPng || format == kFormatBmp; }
    bool is_sound() const { return format == kFormatWave || format == kFormatV3Snd; }
};

// Reads the bytes as the format into out (replaced): QOV_OK or kQovImportFailed, out then
// empty. QOV_E_OUT_OF_MEMORY when a picture's pixels cannot be had.
QovResult media_import(MediaFormat format, const uint8_t* data, size_t size, MediaHolder& out);

} // namespace media_classes
