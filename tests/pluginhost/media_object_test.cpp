// Media objects: their stored record read and written around the element, the damaged records
// a piece may hold, the sound constructors, and where media is placed in its rectangle.
#include "platform/kernel/byte_io.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/media/media_object.h"
#include "tests/engine/wave_image.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Two raw text records of six bytes each, "first " and "second", are the Bell icon's chunks, so a
// sound read through them holds 12 bytes.
constexpr const char* kSoundPiece = R"P(kind PCRS
record 40 -1 raw text "first "
record 41 -1 raw text "second"
icon map "Top" {
    icon sound "Bell" {
        chunks 40 41
    }
}
)P";

// A media object record to build field by field; the defaults give a well-formed record with no
// element.
struct Layout {
    int32_t version = 2;
    std::string type = "sound";
    int16_t kind = 0;
    Bytes element {};
    Bytes additional {};
    uint8_t fit = 0;
    uint8_t alignment = 0;
    // Offsets as stored; 0 takes the written ones.
    uint32_t element_offset = 0;
    uint32_t additional_offset = 0;
    int64_t element_size = -1; // as stored; -1 the element's length
    int64_t additional_size = -1;
};

// Lays out the 56-byte header: version at 0, up to 32 type-name bytes at 4, kind at 36, element
// size and offset at 38 and 42, additional size and offset at 46 and 50, fit and alignment at 54
// and 55. Offsets left at 0 put the element straight after the header and the additional data
// straight after the element.
Bytes record_of(const Layout& l)
{
    uint32_t element_offset = l.element_offset ? l.element_offset : 56;
    uint32_t additional_offset
        = l.additional_offset ? l.additional_offset : 56 + uint32_t(l.element.size());
    Bytes out(56, 0);
    plat::store_u32le(out.data(), uint32_t(l.version));
    // Only 32 bytes are copied, so a longer name fills the field with no terminator.
    std::memcpy(out.data() + 4, l.type.data(), std::min<size_t>(l.type.size(), 32));
    plat::store_u16le(out.data() + 36, uint16_t(l.kind));
    plat::store_u32le(out.data() + 38,
        l.element_size >= 0 ? uint32_t(l.element_size) : uint32_t(l.element.size()));
    plat::store_u32le(out.data() + 42, element_offset);
    plat::store_u32le(out.data() + 46,
        l.additional_size >= 0 ? uint32_t(l.additional_size) : uint32_t(l.additional.size()));
    plat::store_u32le(out.data() + 50, additional_offset);
    out[54] = l.fit;
    out[55] = l.alignment;
    // The record ends at the furthest block end, so it covers both blocks in either order; with
    // additional data at 56 and a 262-byte element at 58 it is 320 bytes.
    size_t end = std::max<size_t>(
        { 56, element_offset + l.element.size(), additional_offset + l.additional.size() });
    out.resize(end, 0);
    // An offset into the header is stored as given; the header keeps its fields.
    if (element_offset >= 56)
        std::copy(l.element.begin(), l.element.end(), out.begin() + element_offset);
    if (additional_offset >= 56)
        std::copy(l.additional.begin(), l.additional.end(), out.begin() + additional_offset);
    return out;
}

// A blob element: a u32 of 2 and a u16 of 0, the format name from byte 10, the media length at 266
// and the media from 270; for "pcm!" it is 274 bytes.
Bytes blob_element(const std::string& media)
{
    Bytes out(6 + 264 + media.size(), 0);
    plat::store_u32le(out.data(), 2);
    plat::store_u16le(out.data() + 4, 0);
    std::memcpy(out.data() + 10, "kQovCfFormat_WAVE", 17);
    plat::store_u32le(out.data() + 6 + 260, uint32_t(media.size()));
    std::memcpy(out.data() + 6 + 264, media.data(), media.size());
    return out;
}

// Each test runs with the fixture's session as the runtime, cleared again before the fixture's own
// teardown.
class MediaObjectTest : public pluginhost::NotifyFixture {
protected:
    void SetUp() override
    {
        NotifyFixture::SetUp();
        if (HasFatalFailure())
            return;
        qov_runtime_set(session, session->registry);
    }
    void TearDown() override
    {
        qov_runtime_set(nullptr, nullptr);
        NotifyFixture::TearDown();
    }
};

} // namespace

// A record read back must report its stored size as the header counts it, while write_size rounds
// an odd size up with one pad byte. Worked: the odd-additional row is 56 + 274 + 3 = 333 bytes
// stored and 334 written; the odd-media row is 56 + 273 = 329 and 330.
TEST_F(MediaObjectTest, RecordsReadBackAndWriteWithThePadByte)
{
    const struct {
        const char* name;
        Layout layout;
        int32_t media;
    } rows[] = {
        { "no element", { .kind = 0 }, 0 },
        { "blob with odd additional data",
            { .type = "wave",
                .kind = 6,
                .element = blob_element("pcm!"),
                .additional = { 1, 2, 3 },
                .fit = 2,
                .alignment = 8 },
            4 },
        { "blob with even additional data",
            { .kind = 6, .element = blob_element("pcmx"), .additional = { 1, 2, 3, 4 } }, 4 },
        { "blob with odd media", { .kind = 6, .element = blob_element("pcm") }, 3 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes stored = record_of(row.layout);
        MediaObject object;
        ASSERT_EQ(object.read(stored.data(), stored.size()), 0);
        EXPECT_EQ(object.stored_size(stored.data(), stored.size()), stored.size());
        EXPECT_EQ(object.version(), 2);
        EXPECT_STREQ(object.type_name(), row.layout.type.c_str());
        EXPECT_EQ(object.fit(), row.layout.fit);
        EXPECT_EQ(object.alignment(), row.layout.alignment);
        EXPECT_EQ(object.element() != nullptr, row.layout.kind != 0);
        int32_t size = -1;
        // media_size reports the blob's media length, and 0 when there is no element.
        EXPECT_EQ(object.media_size(&size), 0);
        EXPECT_EQ(size, row.media);

        uint64_t written = object.write_size(0);
        EXPECT_EQ(written, stored.size() + (stored.size() & 1));
        // Filled with 0xCC so that any byte the write leaves untouched shows in the comparison.
        Bytes out(size_t(written), 0xCC);
        ASSERT_EQ(object.write(out.data(), out.size(), 0), 0);
        Bytes expected = stored;
        if (stored.size() & 1)
            expected.push_back(0); // the pad byte, not counted by the stored size
        EXPECT_EQ(out, expected);
        // stored_size goes by the header, so the written copy still measures without its pad byte.
        EXPECT_EQ(object.stored_size(out.data(), out.size()), stored.size());
    }
}

TEST_F(MediaObjectTest, DamagedRecordsAreRefusedWithoutReadingOutside)
{
    // A 262-byte element starting with a u32 of 2, placed in the kind-3 rows.
    Bytes chunks(6 + 256, 0);
    plat::store_u32le(chunks.data(), 2);
    const struct {
        const char* name;
        Layout layout;
        size_t cut; // bytes taken off the end
        int read;
    } rows[] = {
        { "kind 5", { .kind = 5 }, 0, 5000 },
        { "kind 7", { .kind = 7 }, 0, 5000 },
        { "negative kind", { .kind = -1 }, 0, 5000 },
        { "element beyond the record", { .kind = 3, .element = chunks }, 1, 5000 },
        { "element inside the header", { .kind = 3, .element = chunks, .element_offset = 20 }, 0,
            5000 },
        { "element size that wraps",
            { .kind = 3, .element = chunks, .element_offset = 56, .element_size = 0xFFFFFFFE }, 0,
            5000 },
        { "additional data beyond the record",
            { .kind = 0, .additional = { 1, 2 }, .additional_size = 100 }, 0, 5000 },
        { "additional data inside the header",
            { .kind = 0, .additional = { 1, 2 }, .additional_offset = 8 }, 0, 5000 },
        { "element size that disagrees with the element",
            { .kind = 3, .element = chunks, .element_size = 200 }, 0, 5000 },
        { "run-time element", { .kind = 4 }, 0, 2 },
        { "header cut short", { .kind = 0 }, 1, 5000 },
    };
    // Kinds 5, 7 and negative ones are refused with 5000, as is any block that reaches past the
    // bytes given or starts inside the 56-byte header. Worked: an element size of 0xFFFFFFFE at
    // offset 56 passes 2^32 and in 32 bits would wrap to 54, yet must still be refused; a stored
    // size of 200 against a 262-byte element is refused too. Kind 4 answers 2.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes stored = record_of(row.layout);
        stored.resize(stored.size() - row.cut);
        // Exactly the bytes given, so a read past them is seen.
        std::vector<uint8_t> exact(stored);
        MediaObject object;
        EXPECT_EQ(object.read(exact.data(), exact.size()), row.read);
        // Whatever the answer, kind 4 included, no element is kept.
        EXPECT_EQ(object.element(), nullptr);
    }

    // Readers go by the stored offsets: the additional data may come first.
    Layout swapped { .kind = 3,
        .element = chunks,
        .additional = { 9, 9 },
        .element_offset = 58,
        .additional_offset = 56 };
    // The additional data sits at 56 and the element at 58, the reverse of the order record_of
    // writes by default.
    Bytes stored = record_of(swapped);
    MediaObject object;
    ASSERT_EQ(object.read(stored.data(), stored.size()), 0);
    ASSERT_NE(object.element(), nullptr);
    EXPECT_EQ(object.additional_size(), 2u);

    // A type name of 32 characters keeps 31 and the terminator.
    Layout named { .type = std::string(40, 't') };
    stored = record_of(named);
    // The same object reads a second record; the 40-character name, stored as 32 bytes with no
    // terminator, comes back as 31 characters.
    ASSERT_EQ(object.read(stored.data(), stored.size()), 0);
    EXPECT_EQ(std::strlen(object.type_name()), 31u);
}

// sound_from_record builds a chunk element over the icon's records, in the stored-sound format, 12
// bytes from the two six-byte records. sound_from_file over the same chunk list makes a handle
// element: with true it keeps the format set on the element beforehand, here WAVE, and with false
// it takes the stored-sound format again.
TEST_F(MediaObjectTest, SoundConstructorsTakeTheStoredSoundFormat)
{
    ASSERT_EQ(open_piece_file(kSoundPiece), 0);
    IconId bell = piece_icon("Bell");
    MediaObject object;
    ASSERT_EQ(object.sound_from_record(bell), 0);
    EXPECT_EQ(object.icon(), bell);
    ASSERT_NE(object.element(), nullptr);
    EXPECT_EQ(object.element()->kind(), kMediaChunks);
    char format[64];
    ASSERT_EQ(object.format(format, sizeof format), 0);
    EXPECT_STREQ(format, "kQovCfFormat_V3Snd");
    int32_t size = 0;
    EXPECT_EQ(object.media_size(&size), 0);
    EXPECT_EQ(size, 12);

    ChunkList chunks = node_chunks_open(bell);
    object.element()->set_format("kQovCfFormat_WAVE");
    ASSERT_EQ(object.sound_from_file(chunks, true), 0);
    EXPECT_EQ(object.element()->kind(), kMediaHandle);
    object.format(format, sizeof format);
    EXPECT_STREQ(format, "kQovCfFormat_WAVE");
    EXPECT_EQ(object.media_size(&size), 0);
    EXPECT_EQ(size, 12);
    ASSERT_EQ(object.sound_from_file(chunks, false), 0);
    object.format(format, sizeof format);
    EXPECT_STREQ(format, "kQovCfFormat_V3Snd");
    // The element is cleared while the chunk list is still open; the list is closed after.
    object.set_element(nullptr, true);
    node_chunks_close(chunks);

    // An object with no element answers 8006 when asked its format.
    MediaObject empty;
    EXPECT_EQ(empty.format(format, sizeof format), 8006);
}

// The piece maker's sound-chunks: the header in chunk record 1, the samples after it, no file
// property, so a sound object reads header and samples through the icon's chunk records.
TEST_F(MediaObjectTest, SoundChunksHoldTheHeaderAndTheSamples)
{
    std::vector<uint8_t> wave = enginetest::wave_of(5000); // 40000 bytes of samples
    std::ofstream(host("chime.wav"), std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), std::streamsize(wave.size()));
    ASSERT_EQ(open_piece_file("kind PCRS\nicon map \"Top\" {\n    icon sound \"Chime\" {\n"
                              "        sound-chunks \""
                  + host("chime.wav") + "\"\n    }\n}\n"),
        0);
    IconId chime = piece_icon("Chime");
    // Property 54 comes back as the empty handle.
    EXPECT_EQ(node_get_prop(chime, 54), MemHandle {});
    ChunkList chunks = node_chunks_open(chime);
    EXPECT_EQ(node_chunks_count(chunks), 3); // the header and two records of samples
    node_chunks_close(chunks);

    MediaObject object;
    ASSERT_EQ(object.sound_from_record(chime), 0);
    int32_t size = 0;
    ASSERT_EQ(object.media_size(&size), 0);
    // 48 header bytes plus 40000 sample bytes gives 40048.
    ASSERT_EQ(size, 48 + 40000);
    IQovStream* stream = nullptr;
    ASSERT_EQ(object.element()->open_stream(&stream), 0);
    // The stream is opened at 0, read whole in one call, then closed and released.
    ASSERT_EQ(stream->vtbl->Open(stream, 0, 0), QOV_OK);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    int32_t got = 0;
    EXPECT_EQ(stream->vtbl->Read(stream, bytes.data(), size, &got), QOV_OK);
    stream->vtbl->Close(stream);
    stream->vtbl->Release(stream);
    ASSERT_EQ(got, size);
    // With 8-bit mono every frame is one byte, so 40000 frames match the 40000 sample bytes.
    EXPECT_EQ(plat::load_u32le(bytes.data() + 6), 40000u); // sample frames
    EXPECT_EQ(bytes[24], 8); // bits per sample
    EXPECT_EQ(bytes[26], 1); // channels
    EXPECT_EQ(bytes[27], 0); // no rate code: the f64 at 28
    double rate = 0;
    std::memcpy(&rate, bytes.data() + 28, sizeof rate);
    EXPECT_EQ(rate, 8000.0);
    // The bytes after the 48-byte header must equal the last 40000 bytes of the wave file, where
    // its sample data sits.
    EXPECT_TRUE(std::equal(bytes.begin() + 48, bytes.end(), wave.end() - 40000));
}

// media_place gives the part of the media to take and where it goes. Fit 0 scales the whole media
// onto the bounds whatever the alignment; fit 1 takes a bounds-sized window from larger media, or
// places smaller media unscaled; fit 2 keeps the media's own size and may run past the bounds. The
// row names fit alignment = row x 3 + column, 0 top-left to 8 bottom-right.
TEST(MediaPlacementTable, FitModesAndAlignments)
{
    using plat::Rect;
    const Rect bounds { 100, 100, 200, 150 }; // 100 x 50
    const Rect large { 0, 0, 200, 100 }; // twice the bounds
    const Rect small { 0, 0, 40, 30 };
    const struct {
        const char* name;
        uint8_t fit;
        uint8_t alignment;
        Rect natural;
        Rect source;
        Rect dest;
    } rows[] = {
        { "scale larger", 0, 8, large, large, bounds },
        { "scale smaller", 0, 4, small, small, bounds },
        { "crop larger top-left", 1, 0, large, { 0, 0, 100, 50 }, bounds },
        { "crop larger centre shows the middle half", 1, 4, large, { 50, 25, 150, 75 }, bounds },
        { "crop larger bottom-right", 1, 8, large, { 100, 50, 200, 100 }, bounds },
        { "crop smaller top-left", 1, 0, small, small, { 100, 100, 140, 130 } },
        { "crop smaller centre", 1, 4, small, small, { 130, 110, 170, 140 } },
        { "crop smaller bottom-right", 1, 8, small, small, { 160, 120, 200, 150 } },
        { "natural larger top-left", 2, 0, large, large, { 100, 100, 300, 200 } },
        { "natural larger bottom-right corners meet", 2, 8, large, large, { 0, 50, 200, 150 } },
        { "natural larger centre", 2, 4, large, large, { 50, 75, 250, 175 } },
        { "natural smaller bottom-right", 2, 8, small, small, { 160, 120, 200, 150 } },
        { "natural smaller top-centre", 2, 1, small, small, { 130, 100, 170, 130 } },
        { "natural smaller middle-left", 2, 3, small, small, { 100, 110, 140, 140 } },
        // Centring truncates toward zero: 100 - 41 = 59 moves 29; 50 - 200 moves -75.
        { "natural odd difference", 2, 4, { 0, 0, 41, 200 }, { 0, 0, 41, 200 },
            { 129, 25, 170, 225 } },
        { "natural source offset", 2, 0, { 10, 20, 50, 50 }, { 10, 20, 50, 50 },
            { 100, 100, 140, 130 } },
        { "crop source offset", 1, 4, { 10, 10, 210, 110 }, { 60, 35, 160, 85 }, bounds },
    };
    // Worked centre crop: 200 x 100 against 100 x 50 leaves 100 and 50 over, halved to 50 and 25,
    // so the source is {50, 25, 150, 75}; a natural rectangle starting at {10, 10} shifts this to
    // {60, 35, 160, 85}, while in fit 2 the natural origin does not move the destination.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MediaPlacement p = media_place(row.fit, row.alignment, bounds, row.natural);
        EXPECT_EQ(p.source, row.source);
        EXPECT_EQ(p.dest, row.dest);
    }
    // Bounds of zero width become width x height from their top-left, even with a height of 80;
    // bounds with both sides set stay as they are.
    EXPECT_EQ(
        media_fill_empty_bounds({ 300, 100, 300, 100 }, 20, 20), (Rect { 300, 100, 320, 120 }));
    EXPECT_EQ(
        media_fill_empty_bounds({ 300, 100, 300, 180 }, 20, 20), (Rect { 300, 100, 320, 120 }));
    EXPECT_EQ(media_fill_empty_bounds(bounds, 20, 20), bounds);

    // Each listed ink maps to its code, and inks 4, 5, 102 and -1 give 0.
    const struct {
        int ink;
        int32_t code;
    } inks[] = { { 0, 8 }, { 1, 36 }, { 2, 1000 }, { 3, 3 }, { 4, 0 }, { 5, 0 }, { 7, 9 },
        { 100, 1001 }, { 101, 1002 }, { 102, 0 }, { -1, 0 } };
    for (const auto& row : inks) {
        SCOPED_TRACE(row.ink);
        EXPECT_EQ(media_ink_code(row.ink), row.code);
    }
}
