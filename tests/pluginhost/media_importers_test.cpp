// The platform's media classes, their importers: which bytes are which format, what each
// importer makes of good bytes, and damaged bytes refused with the importer's failure.
#include "runtime/plugins/media/classes/importers.h"
#include "tests/pluginhost/media_images.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace media_classes;
using mediatest::Bytes;

// The format table matches names exactly and case-sensitively, so a lower-cased name, an unknown
// name and a null name all give kFormatNone; media_identify then judges by the bytes alone.
TEST(MediaImporters, FormatTableAndIdentification)
{
    EXPECT_EQ(media_format_number("kQovCfFormat_PNG"), kFormatPng);
    EXPECT_EQ(media_format_number("kQovCfFormat_V3Snd"), kFormatV3Snd);
    EXPECT_EQ(media_format_number("kQovCfFormat_VOX"), kFormatNone);
    EXPECT_EQ(media_format_number("kqovcfformat_png"), kFormatNone);
    EXPECT_EQ(media_format_number(nullptr), kFormatNone);
    // Each table row's number must name back to that row's own format string, so the two lookups
    // agree; 0 and 99 fall outside the table and name nothing.
    for (const ImporterRow& row : media_importers())
        EXPECT_STREQ(media_format_name(row.number), row.format);
    EXPECT_EQ(media_format_name(0), nullptr);
    EXPECT_EQ(media_format_name(99), nullptr);

    Bytes png = mediatest::png_filled(2, 2, 0xFFFF0000u);
    Bytes riff_other = mediatest::wave_pcm(1, 8, 8000, { 1, 2 });
    // Offset 8 is the RIFF form type, so writing "AVI " over "WAVE" keeps the RIFF signature but
    // must stop the bytes identifying as WAVE: identification has to look past the first four
    // bytes.
    std::memcpy(riff_other.data() + 8, "AVI ", 4);
    struct Row {
        const char* name;
        Bytes bytes;
        MediaFormat expected;
    } rows[] = {
        { "png", png, kFormatPng },
        { "png signature cut", Bytes(png.begin(), png.begin() + 7), kFormatNone },
        { "bmp", mediatest::bmp_of(1, 1, { 0 }), kFormatBmp },
        { "bm too short for a header", { 'B', 'M', 0, 0 }, kFormatNone },
        { "wave", mediatest::wave_pcm(1, 8, 8000, { 1, 2 }), kFormatWave },
        { "riff of another kind", riff_other, kFormatNone },
        { "stored sound has no signature", mediatest::stored_sound(8, 1, 3, 0, { 1 }),
            kFormatNone },
        { "empty", {}, kFormatNone },
    };
    // A PNG signature is eight bytes, so seven of them match nothing; "BM" in four bytes is too
    // short for a BMP header; a stored sound begins with 24 zero bytes, which carry no signature
    // to find.
    for (const Row& row : rows)
        EXPECT_EQ(media_identify(row.bytes.data(), row.bytes.size()), row.expected) << row.name;
    // A null pointer with a non-zero size is refused rather than read.
    EXPECT_EQ(media_identify(nullptr, 10), kFormatNone);
}

// Two pixels are not opaque, so png_of keeps an alpha channel, and the importer must report depth
// 32 and give back the 0xAARRGGBB values as given, in the same top-row-first order.
TEST(MediaImporters, PicturesComeTopRowFirstWithTheirAlpha)
{
    // Four distinct pixels show a flipped or mirrored picture; one is fully transparent.
    std::vector<uint32_t> argb = { 0xFFFF0000u, 0x00000000u, 0xFF0000FFu, 0x8000FF00u };
    MediaHolder holder;
    Bytes png = mediatest::png_of(2, 2, argb);
    ASSERT_EQ(media_import(kFormatPng, png.data(), png.size(), holder), QOV_OK);
    EXPECT_TRUE(holder.is_picture());
    EXPECT_EQ(holder.width, 2);
    EXPECT_EQ(holder.height, 2);
    EXPECT_EQ(holder.color_depth, 32);
    EXPECT_EQ(holder.pixels, argb);

    // Every pixel here is opaque, so png_of writes three-byte BGR pixels with no alpha, and the
    // importer reports depth 24.
    Bytes opaque = mediatest::png_filled(3, 1, 0xFF102030u);
    ASSERT_EQ(media_import(kFormatPng, opaque.data(), opaque.size(), holder), QOV_OK);
    EXPECT_EQ(holder.color_depth, 24);

    // 3 pixels wide: rows are padded to four bytes.
    std::vector<uint32_t> rgb = { 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xABCDEF, 0x000000 };
    // Worked stride: 3 pixels x 3 bytes = 9, rounded up to 12, so each row carries 3 zero pad
    // bytes and the file is 54 + 2 x 12 = 78 bytes; the importer has to skip the pad and undo the
    // bottom-up row order.
    Bytes bmp = mediatest::bmp_of(3, 2, rgb);
    ASSERT_EQ(media_import(kFormatBmp, bmp.data(), bmp.size(), holder), QOV_OK);
    EXPECT_EQ(holder.format, kFormatBmp);
    EXPECT_EQ(holder.width, 3);
    EXPECT_EQ(holder.height, 2);
    EXPECT_EQ(holder.color_depth, 24);
    // BMP pixels carry no alpha, so each imported pixel comes back with alpha 0xFF above the RGB
    // given.
    for (size_t i = 0; i < rgb.size(); i++)
        EXPECT_EQ(holder.pixels[i], 0xFF000000u | rgb[i]) << i;
}

TEST(MediaImporters, SoundsKeepTheirFormatAndWholeFrames)
{
    // Stereo 16-bit gives a block align of 4, so these eight bytes are two whole frames and all of
    // them are kept.
    Bytes samples = { 1, 2, 3, 4, 5, 6, 7, 8 };
    MediaHolder holder;
    Bytes wave = mediatest::wave_pcm(2, 16, 22050, samples);
    ASSERT_EQ(media_import(kFormatWave, wave.data(), wave.size(), holder), QOV_OK);
    EXPECT_TRUE(holder.is_sound());
    EXPECT_EQ(holder.channels, 2);
    EXPECT_EQ(holder.sample_size, 16);
    EXPECT_EQ(holder.sample_rate, 22050);
    EXPECT_EQ(holder.samples, samples);

    struct Row {
        const char* name;
        uint8_t bits, channels, code;
        double rate;
        Bytes samples;
        double expected_rate;
        size_t expected_bytes;
    } rows[] = {
        { "code 3", 8, 1, 3, 0, { 1, 2, 3 }, 11025, 3 },
        { "code 6 like 4", 8, 1, 6, 8000, { 1 }, 22050, 1 },
        { "code 0 takes the stored rate", 16, 1, 0, 8000, { 1, 2, 3, 4 }, 8000, 4 },
        { "a part frame is left out", 16, 2, 4, 0, { 1, 2, 3, 4, 5, 6, 7 }, 22050, 4 },
        { "no samples", 8, 2, 3, 0, {}, 11025, 0 },
    };
    // Rate code 3 gives 11025 and codes 4 and 6 give 22050 whatever the stored double; code 0
    // takes the double at offset 28. The fourth row's 7 bytes of 16-bit stereo make one 4-byte
    // frame, so 4 bytes stay and 3 are dropped; a sound with no samples still imports.
    for (const Row& row : rows) {
        Bytes stored
            = mediatest::stored_sound(row.bits, row.channels, row.code, row.rate, row.samples);
        ASSERT_EQ(media_import(kFormatV3Snd, stored.data(), stored.size(), holder), QOV_OK)
            << row.name;
        EXPECT_EQ(holder.sample_rate, row.expected_rate) << row.name;
        EXPECT_EQ(holder.channels, row.channels) << row.name;
        EXPECT_EQ(holder.sample_size, row.bits) << row.name;
        // The expected samples are the first expected_bytes of the row's samples.
        EXPECT_EQ(holder.samples,
            Bytes(row.samples.begin(), row.samples.begin() + long(row.expected_bytes)))
            << row.name;
    }
}

TEST(MediaImporters, DamagedBytesGiveTheImportersFailure)
{
    Bytes png = mediatest::png_filled(4, 4, 0xFF00FF00u);
    Bytes png_bad_crc = png;
    // In PNG layout the IHDR data runs from byte 16 to 28 and its CRC from 29 to 32, so flipping
    // byte 30 breaks the chunk's checksum.
    png_bad_crc[30] ^= 0xFF; // inside the header chunk
    Bytes png_huge = png;
    plat::store_u32le(png_huge.data() + 16, 0x00100000u); // width 2^20 (big-endian field)
    Bytes bmp = mediatest::bmp_of(2, 2, { 0, 0, 0, 0 });
    Bytes bmp_bits_outside = bmp;
    // Offset 10 holds the pixel-data offset; 1000 points past this 70-byte file of 54 header bytes
    // and 2 rows of 8.
    plat::store_u32le(bmp_bits_outside.data() + 10, 1000);
    Bytes bmp_huge = bmp;
    // Offsets 18 and 22 hold width and height; 100000 x 100000 is 10^10 pixels.
    plat::store_u32le(bmp_huge.data() + 18, 100000);
    plat::store_u32le(bmp_huge.data() + 22, 100000);
    Bytes wave = mediatest::wave_pcm(1, 8, 8000, { 1, 2, 3 });
    Bytes wave_compressed = wave;
    // Offset 20 holds the WAVE format tag; 2 replaces the PCM tag 1 that wave_pcm writes.
    plat::store_u16le(wave_compressed.data() + 20, 2);
    Bytes wave_no_rate = wave;
    // Offset 24 holds the sample rate.
    plat::store_u32le(wave_no_rate.data() + 24, 0);
    // A double divided by zero gives positive infinity, and with rate code 0 the importer takes
    // that stored rate.
    Bytes inf_rate = mediatest::stored_sound(8, 1, 0, 1.0 / 0.0, { 1 });
    struct Row {
        const char* name;
        MediaFormat format;
        Bytes bytes;
    } rows[] = {
        { "png cut in its data", kFormatPng, Bytes(png.begin(), png.end() - 20) },
        { "png header damaged", kFormatPng, png_bad_crc },
        { "png beyond the pixel limit", kFormatPng, png_huge },
        { "bmp read as png", kFormatPng, bmp },
        { "bmp bits outside", kFormatBmp, bmp_bits_outside },
        { "bmp beyond the pixel limit", kFormatBmp, bmp_huge },
        { "bmp cut", kFormatBmp, Bytes(bmp.begin(), bmp.begin() + 20) },
        { "wave not pcm", kFormatWave, wave_compressed },
        { "wave without a rate", kFormatWave, wave_no_rate },
        { "wave cut in its format", kFormatWave, Bytes(wave.begin(), wave.begin() + 30) },
        { "stored sound of 12 bits", kFormatV3Snd, mediatest::stored_sound(12, 1, 3, 0, { 1 }) },
        { "stored sound of 3 channels", kFormatV3Snd, mediatest::stored_sound(8, 3, 3, 0, { 1 }) },
        { "stored sound with no rate", kFormatV3Snd, mediatest::stored_sound(8, 1, 0, 0, { 1 }) },
        { "stored sound with an endless rate", kFormatV3Snd, inf_rate },
        { "stored sound header cut", kFormatV3Snd, Bytes(47, 0) },
        { "no format", kFormatNone, png },
        { "an unknown format number", MediaFormat(9), png },
        { "nothing", kFormatPng, {} },
    };
    // Every row must fail with kQovImportFailed and leave the holder emptied, with no format,
    // width 0 and no pixels or samples, even though it held a width before. Among the rows, a WAVE
    // cut at byte 30 ends inside its 16-byte fmt chunk, and 47 bytes fall one short of the
    // stored-sound header.
    for (const Row& row : rows) {
        MediaHolder holder;
        holder.width = 5; // what was there goes
        EXPECT_EQ(
            media_import(row.format, row.bytes.data(), row.bytes.size(), holder), kQovImportFailed)
            << row.name;
        EXPECT_EQ(holder.format, kFormatNone) << row.name;
        EXPECT_EQ(holder.width, 0) << row.name;
        EXPECT_TRUE(holder.pixels.empty() && holder.samples.empty()) << row.name;
    }
}

} // namespace
