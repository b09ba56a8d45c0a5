/*
 * Decodes picture and sound bytes into a MediaHolder and keeps the table of the four formats.
 * media_identify picks a format from the bytes' signature, and media_import dispatches on the
 * format number to one importer. out is either filled and tagged with that format or left empty.
 * Pictures come out as 0xAARRGGBB words capped at kMediaMaxPixels, and sounds keep their PCM bytes
 * with channel count, bits per sample and rate.
 */
#include "runtime/plugins/media/classes/importers.h"

#include "platform/gdi/bmp.h"
#include "platform/gdi/dib.h"
#include "platform/kernel/byte_io.h"
#include "platform/sound/wave.h"
#include "runtime/plugins/media/media_element.h"

#include <cmath>
#include <cstring>
#include <new>
#include <png.h>

namespace media_classes {

namespace {

// Row order matches the format numbers: the row for number n sits at index n - 1, which the
// registration code relies on. The stored sound claims no extension, only a format name.
const ImporterRow kImporters[] = {
    { kFormatPng, "kQovCfFormat_PNG", "png" },
    { kFormatBmp, "kQovCfFormat_BMP", "bmp;dib" },
    { kFormatWave, "kQovCfFormat_WAVE", "wav;wave" },
    { kFormatV3Snd, "kQovCfFormat_V3Snd", "" },
};

constexpr uint8_t kPngSignature[8] = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };

QovResult import_png(const uint8_t* data, size_t size, MediaHolder& out)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size))
        return kQovImportFailed; // libpng freed what it held
    // Taken before image.format is overwritten below, so it is the file's own depth: a colormapped
    // file counts as 8, otherwise 8 per channel, so 4 channels give 32.
    int32_t depth = (image.format & PNG_FORMAT_FLAG_COLORMAP)
        ? 8
        : int32_t(PNG_IMAGE_PIXEL_CHANNELS(image.format)) * 8;
    uint64_t pixels = uint64_t(image.width) * image.height;
    // The product is taken in 64 bits so a huge width and height cannot wrap. 4096 by 4096 is
    // exactly 1 << 24 pixels and passes, while 4097 by 4096 fails.
    if (image.width == 0 || image.height == 0 || pixels > kMediaMaxPixels) {
        png_image_free(&image);
        return kQovImportFailed;
    }
    image.format = PNG_FORMAT_BGRA; // little-endian words read as 0xAARRGGBB
    std::vector<uint32_t> rows;
    try {
        rows.resize(size_t(pixels));
    } catch (const std::bad_alloc&) {
        png_image_free(&image);
        return QOV_E_OUT_OF_MEMORY;
    }
    if (!png_image_finish_read(&image, nullptr, rows.data(), 0, nullptr))
        return kQovImportFailed;
    out.width = int32_t(image.width);
    out.height = int32_t(image.height);
    out.color_depth = depth;
    out.pixels = std::move(rows);
    return QOV_OK;
}

QovResult import_bmp(const uint8_t* data, size_t size, MediaHolder& out)
{
    plat::BmpFile file;
    if (!plat::bmp_read({ data, size }, file))
        return kQovImportFailed;
    const plat::DibFormat& f = file.format;
    // Checked in 64 bits as for PNG, with the same 1 << 24 pixel cap.
    if (f.width <= 0 || f.height <= 0 || uint64_t(f.width) * uint64_t(f.height) > kMediaMaxPixels)
        return kQovImportFailed;
    plat::DibImage image;
    if (!plat::dib_open(file.info, file.bits, 0, {}, 0, f.height, image))
        return kQovImportFailed;
    try {
        out.pixels.resize(size_t(f.width) * size_t(f.height));
    } catch (const std::bad_alloc&) {
        return QOV_E_OUT_OF_MEMORY;
    }
    // Each row is decoded straight into its place in out.pixels, then its top byte is forced to
    // 0xFF. A decoded 0x00123456 becomes 0xFF123456, so BMP pictures are fully opaque when a
    // sprite tests for hits.
    for (int32_t y = 0; y < f.height; y++) {
        uint32_t* row = out.pixels.data() + size_t(y) * size_t(f.width);
        plat::dib_read_row(image, y, 0, f.width, row, nullptr);
        for (int32_t x = 0; x < f.width; x++)
            row[x] = 0xFF000000u | (row[x] & 0x00FFFFFFu);
    }
    out.width = f.width;
    out.height = f.height;
    // The depth reported is the file's bits per pixel, not the 32 bits the pixels are stored in.
    out.color_depth = f.bits;
    return QOV_OK;
}

QovResult import_wave(const uint8_t* data, size_t size, MediaHolder& out)
{
    plat::WaveSound sound;
    if (!plat::wave_parse(data, size, sound) || sound.samples_per_second == 0)
        return kQovImportFailed;
    out.channels = sound.channels;
    out.sample_size = sound.bits_per_sample;
    out.sample_rate = double(sound.samples_per_second);
    out.samples.assign(sound.samples, sound.samples + sound.sample_bytes);
    return QOV_OK;
}

// The runtime's own stored sound: a 48-byte header (bits per sample at 24, channels at 26, a
// rate code at 27, the rate as an f64 at 28) and the samples after it.
constexpr size_t kStoredSoundHeader = 48;

QovResult import_stored_sound(const uint8_t* data, size_t size, MediaHolder& out)
{
    if (size < kStoredSoundHeader)
        return kQovImportFailed;
    // Bits and channels are read from single bytes; the checks below limit them to 8 or 16 bits
    // and 1 or 2 channels.
    uint16_t bits = data[24];
    uint16_t channels = data[26];
    // The two little-endian halves are joined into one 64-bit pattern and copied bit for bit into
    // a double, so the stored f64 is read without an unaligned load.
    uint64_t raw
        = uint64_t(plat::load_u32le(data + 28)) | (uint64_t(plat::load_u32le(data + 32)) << 32);
    double rate = 0;
    std::memcpy(&rate, &raw, sizeof rate);
    (void)media_sample_rate_scale(&rate, data[27], rate, 1.0);
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2) || !std::isfinite(rate)
        || rate < 1 || rate > 1e6)
        return kQovImportFailed;
    // Trailing bytes that do not fill a frame are dropped: 16-bit stereo gives a 4-byte frame, so
    // 1003 sample bytes keep 1000.
    size_t frame = size_t(bits / 8) * channels;
    size_t bytes = (size - kStoredSoundHeader) / frame * frame;
    out.channels = channels;
    out.sample_size = bits;
    out.sample_rate = rate;
    out.samples.assign(data + kStoredSoundHeader, data + kStoredSoundHeader + bytes);
    return QOV_OK;
}

} // namespace

std::span<const ImporterRow> media_importers() { return kImporters; }

MediaFormat media_format_number(const char* name)
{
    if (!name)
        return kFormatNone;
    for (const ImporterRow& row : kImporters)
        if (std::strcmp(row.format, name) == 0)
            return row.number;
    return kFormatNone;
}

const char* media_format_name(int number)
{
    for (const ImporterRow& row : kImporters)
        if (row.number == number)
            return row.format;
    return nullptr;
}

MediaFormat media_identify(const uint8_t* data, size_t size)
{
    if (!data)
        return kFormatNone;
    // Checked in the order PNG, BMP, WAVE. Each test first makes sure enough bytes are present, so
    // short or empty input yields kFormatNone.
    if (size >= sizeof kPngSignature && std::memcmp(data, kPngSignature, sizeof kPngSignature) == 0)
        return kFormatPng;
    if (size >= plat::kBmpFileHeaderSize && data[0] == 'B' && data[1] == 'M')
        return kFormatBmp;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0)
        return kFormatWave;
    return kFormatNone;
}

QovResult media_import(MediaFormat format, const uint8_t* data, size_t size, MediaHolder& out)
{
    // out is cleared first and again on any failure, so callers never see a half-filled holder;
    // format is set only after success.
    out = MediaHolder {};
    if (!data && size > 0)
        return kQovImportFailed;
    QovResult result = kQovImportFailed;
    switch (format) {
    case kFormatPng: result = import_png(data, size, out); break;
    case kFormatBmp: result = import_bmp(data, size, out); break;
    case kFormatWave: result = import_wave(data, size, out); break;
    case kFormatV3Snd: result = import_stored_sound(data, size, out); break;
    // kFormatNone, and any number with no case here, leave result at kQovImportFailed.
    case kFormatNone: break;
    }
    if (result != QOV_OK) {
        out = MediaHolder {};
        return result;
    }
    out.format = format;
    return QOV_OK;
}

} // namespace media_classes
