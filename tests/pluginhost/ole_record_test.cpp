// The stored OLE object record: which headers are taken or refused, assembling a record again
// from what was read, and its byte-order conversion against a big-endian record written out
// by hand.
#include "platform/kernel/byte_io.h"
#include "runtime/display/picture/pig_swap.h"
#include "runtime/plugins/ole/ole.h"
#include "runtime/plugins/ole/ole_record.h"
#include "tests/display/pig_fixture.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A 2 x 2 24-bit DIB: a 40-byte header and two rows of 8 bytes (6 of colour, 2 of padding).
std::vector<uint8_t> small_dib()
{
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    w.u32le(40), w.u32le(2), w.u32le(2), w.u16le(1), w.u16le(24);
    for (int i = 0; i < 6; i++)
        w.u32le(0);
    for (uint8_t i = 0; i < 16; i++)
        w.u8(uint8_t(0xA0 + i));
    return out;
}

// A record of bounds 10 20 210 120, trigger 2, verb 1, option 1, 8 storage bytes and the DIB.
std::vector<uint8_t> good_record()
{
    std::vector<uint8_t> dib = small_dib();
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    w.u32le(uint32_t(42 + 8 + dib.size())), w.u16le(0), w.u32le(0);
    for (int v : { 10, 20, 210, 120, 2, 1, 1, 0 })
        w.u16le(uint16_t(v));
    w.u32le(50), w.u32le(uint32_t(dib.size())), w.u32le(42), w.u32le(8);
    for (uint8_t i = 1; i <= 8; i++)
        w.u8(i);
    w.bytes(dib.data(), dib.size());
    return out;
}

// Offsets of the header's fields and of the picture's header fields within the good record.
constexpr size_t kTotal = 0, kPictureOffset = 26, kPictureSize = 30, kStorageOffset = 34,
                 kStorageSize = 38, kDib = 50;
constexpr size_t kDibSize = kDib + 0, kDibWidth = kDib + 4, kDibHeight = kDib + 8,
                 kDibBits = kDib + 14, kDibColors = kDib + 32;

TEST(OleRecord, HeadersTakenOrRefused)
{
    const uint32_t size = uint32_t(good_record().size());
    struct Patch {
        size_t at;
        uint32_t value;
        int width; // 2 or 4 bytes
    };
    struct Case {
        const char* what;
        std::vector<Patch> patches;
        bool taken;
    } cases[] = {
        { "good", {}, true },
        { "picture size 0", { { kPictureSize, 0, 4 } }, true },
        { "storage size 0", { { kStorageSize, 0, 4 } }, true },
        { "total past the record", { { kTotal, size + 1, 4 } }, false },
        { "total below the header", { { kTotal, 41, 4 } }, false },
        { "storage offset 41", { { kStorageOffset, 41, 4 } }, false },
        { "storage offset 43", { { kStorageOffset, 43, 4 } }, false },
        { "storage past the total", { { kStorageSize, size - 41, 4 } }, false },
        { "picture beyond the total", { { kPictureOffset, size - 10, 4 } }, false },
        { "offset and size wrap 32 bits",
            { { kPictureOffset, 0xFFFFFFF0u, 4 }, { kPictureSize, 0x20, 4 } }, false },
        { "storage size wraps 32 bits", { { kStorageSize, 0xFFFFFFF0u, 4 } }, false },
        { "picture size 1", { { kPictureSize, 1, 4 } }, false },
        { "picture size 39", { { kPictureSize, 39, 4 } }, false },
        { "info header of 12", { { kDibSize, 12, 4 } }, false },
        { "info header of 124", { { kDibSize, 124, 4 } }, false },
        { "bits exceed the picture", { { kDibHeight, 3, 4 } }, false },
        { "width 0", { { kDibWidth, 0, 4 } }, false },
        { "height below 0", { { kDibHeight, 0xFFFFFFFEu, 4 } }, false },
        { "width past 4096", { { kDibWidth, 4097, 4 } }, false },
        { "2 bits a pixel", { { kDibBits, 2, 2 } }, false },
        { "300 colours", { { kDibColors, 300, 4 } }, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> record = good_record();
        for (const Patch& p : c.patches) {
            if (p.width == 2)
                plat::store_u16le(&record[p.at], uint16_t(p.value));
            else
                plat::store_u32le(&record[p.at], p.value);
        }
        OleRecord read;
        ASSERT_EQ(ole_record_read(record, read), c.taken);
        if (!c.taken)
            continue;
        EXPECT_EQ(read.storage.size(), plat::load_u32le(&record[kStorageSize]));
        EXPECT_EQ(read.picture.size(), plat::load_u32le(&record[kPictureSize]));
    }
}

TEST(OleRecord, PictureOverTheHeaderRefused)
{
    // The picture starts at the storage size field (40) and goes on in the storage bytes as a
    // good 1 x 1 DIB: refused, converting it would swap that field twice.
    std::vector<uint8_t> record;
    plat::ByteWriter w(record);
    w.u32le(82), w.u16le(0), w.u32le(0);
    for (int v : { 0, 0, 10, 10, 0, -1, 1, 0 })
        w.u16le(uint16_t(v));
    w.u32le(38), w.u32le(44), w.u32le(42), w.u32le(40);
    w.u32le(1), w.u32le(1), w.u16le(1), w.u16le(24);
    for (int i = 0; i < 6; i++)
        w.u32le(0);
    w.u32le(0x00FF00FF);
    OleRecord read;
    EXPECT_FALSE(ole_record_read(record, read));
    plat::store_u32le(&record[26], 0);
    plat::store_u32le(&record[30], 0);
    EXPECT_TRUE(ole_record_read(record, read)); // the same bytes without a picture
}

TEST(OleRecord, ReadsSettingsAndAssemblesTheSameBytes)
{
    std::vector<uint8_t> record = good_record();
    OleRecord read;
    ASSERT_TRUE(ole_record_read(record, read));
    const OleRecordHeader& h = read.header;
    EXPECT_EQ((std::vector<int> { h.left, h.top, h.right, h.bottom }),
        (std::vector<int> { 10, 20, 210, 120 }));
    EXPECT_EQ(h.trigger, 2);
    EXPECT_EQ(h.trigger_verb, 1);
    EXPECT_EQ(h.option, 1);
    EXPECT_EQ(read.storage[0], 1);
    EXPECT_EQ(read.picture.data(), record.data() + kDib);
    EXPECT_EQ(ole_record_assemble(h, read.storage, read.picture), record);

    // Defaults: verb -1 stays -1 through the 16-bit field; no storage and no picture.
    OleRecordHeader defaults;
    std::vector<uint8_t> empty = ole_record_assemble(defaults, {}, {});
    ASSERT_EQ(empty.size(), 42u);
    ASSERT_TRUE(ole_record_read(empty, read));
    EXPECT_EQ(read.header.trigger_verb, -1);
    EXPECT_EQ(read.header.picture_offset, 42u);
    EXPECT_TRUE(read.picture.empty());
}

// A record of 88 bytes (bounds 1 2 3 4, trigger 1, verb -1, option 1, two storage bytes and a
// 1 x 1 24-bit picture), big-endian as another platform stores it and in native order.
const std::vector<uint8_t> kBigEndian = {
    0x00, 0x00, 0x00, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // total, the two zero words
    0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, // bounds
    0x00, 0x01, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x00, // trigger, verb, option, as icon
    0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x2C, // picture offset and size
    0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x02, // storage offset and size
    0x11, 0x22, // storage, never converted
    0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, // size, width, height
    0x00, 0x01, 0x00, 0x18, // planes, bit count
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, // compression, image
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // y, used, important
    0x0A, 0x0B, 0x0C, 0x00, // the pixel, never converted
};
const std::vector<uint8_t> kNative = {
    0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, //
    0x01, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00, //
    0x2C, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, //
    0x2A, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, //
    0x11, 0x22, //
    0x28, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, //
    0x01, 0x00, 0x18, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x0A, 0x0B, 0x0C, 0x00, //
};

TEST(OleRecord, ByteOrderBothWays)
{
    std::vector<uint8_t> record = kBigEndian;
    ASSERT_EQ(ole_record_swap(record.data(), record.size(), 1), 0);
    EXPECT_EQ(record, kNative);
    OleRecord read;
    EXPECT_TRUE(ole_record_read(record, read));
    ASSERT_EQ(ole_record_swap(record.data(), record.size(), 0), 0);
    EXPECT_EQ(record, kBigEndian);
    EXPECT_EQ(ole_record_swap(nullptr, 0, 1), 4);
}

TEST(OleRecord, ByteOrderOfRecordsWithoutOrWithBadPictures)
{
    // Picture size 0: the header alone converts; the bytes after it stay as they are.
    std::vector<uint8_t> record = kBigEndian;
    std::memset(&record[30], 0, 4);
    std::vector<uint8_t> expected = kNative;
    std::memset(&expected[30], 0, 4);
    std::memcpy(&expected[42], &kBigEndian[42], kBigEndian.size() - 42);
    ASSERT_EQ(ole_record_swap(record.data(), record.size(), 1), 0);
    EXPECT_EQ(record, expected);
    ASSERT_EQ(ole_record_swap(record.data(), record.size(), 0), 0);
    std::vector<uint8_t> back = kBigEndian;
    std::memset(&back[30], 0, 4);
    EXPECT_EQ(record, back);

    // A picture past the total, a record shorter than its header, a native record that does
    // not hold together: 11, and nothing past the header is touched.
    record = kBigEndian;
    record[31] = 0x40;
    EXPECT_EQ(ole_record_swap(record.data(), record.size(), 1), 11);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 42, record.end()),
        std::vector<uint8_t>(kBigEndian.begin() + 42, kBigEndian.end()));
    EXPECT_EQ(ole_record_swap(record.data(), 41, 1), 11);
    record = kNative;
    record[0] = 0x59;
    EXPECT_EQ(ole_record_swap(record.data(), record.size(), 0), 11);
    EXPECT_EQ(record[42 + 2], 0x28);
}

// A picture holding the record as opcode 153 (its 14-byte head, then the record), written by
// the piece maker from raw bytes.
std::vector<uint8_t> picture_with(const std::vector<uint8_t>& record)
{
    std::vector<uint8_t> op(14, 0);
    plat::store_u16le(&op[0], 153);
    plat::store_u16le(&op[2], uint16_t(14 + record.size()));
    op.insert(op.end(), record.begin(), record.end());
    std::string raw = "pic header 0 0 10 10\npic raw \"";
    for (uint8_t b : op) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        raw += hex;
    }
    return pigtest::picture(raw + "\"");
}

bool holds(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& part)
{
    return std::search(bytes.begin(), bytes.end(), part.begin(), part.end()) != bytes.end();
}

TEST(OleRecord, ThroughThePictureConverter)
{
    ole_install(true);
    std::vector<uint8_t> native = picture_with(kNative);
    ASSERT_TRUE(holds(native, kNative));
    std::vector<uint8_t> bytes = native;
    ASSERT_EQ(pig_swap_bytes(bytes.data(), bytes.size(), 0), 0);
    EXPECT_TRUE(holds(bytes, kBigEndian));
    ASSERT_EQ(pig_swap_bytes(bytes.data(), bytes.size(), 1), 0);
    EXPECT_EQ(bytes, native);

    std::vector<uint8_t> broken = kNative;
    broken[0] = 0x59; // a total past the record
    bytes = picture_with(broken);
    EXPECT_EQ(pig_swap_bytes(bytes.data(), bytes.size(), 0), kPigOverrun);
    ole_install(false);
}

// The piece maker's `pic ole`: the record after the rectangle reads back with the settings
// given (defaults otherwise), the file as storage and the BMP without its file header.
TEST(OleRecord, PieceMakerWritesRecordsThatRead)
{
    const std::string folder = STORVEL_SOURCE_DIR "/tests/platform/fixtures/bmp";
    std::vector<uint8_t> storage, bmp;
    ASSERT_TRUE(pm_read_file(folder + "/few.ppm", storage));
    ASSERT_TRUE(pm_read_file(folder + "/pal4.bmp", bmp));
    struct Case {
        const char* line;
        int trigger, verb, option, as_icon;
        bool with_files;
    } cases[] = {
        { "pic ole 1 2 300 400", 0, -1, 1, 0, false },
        { "pic ole 1 2 300 400 trigger 2 verb 1 option 5 as-icon storage \"few.ppm\" "
          "picture \"pal4.bmp\"",
            2, 1, 5, 1, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<uint8_t> bytes
            = pigtest::picture(std::string("pic header 0 0 10 10\n") + c.line, folder);
        const size_t at = pigtest::picture("pic header 0 0 10 10").size(); // the record's start
        ASSERT_GT(bytes.size(), at + 14);
        EXPECT_EQ(plat::load_u16le(&bytes[at]), 153);
        EXPECT_EQ(plat::load_u32le(&bytes[at + 2]), bytes.size() - at);
        EXPECT_EQ(plat::load_u16le(&bytes[at + 10]), 300);
        std::span<const uint8_t> record(bytes.data() + at + 14, bytes.size() - at - 14);
        OleRecord read;
        ASSERT_TRUE(ole_record_read(record, read));
        const OleRecordHeader& h = read.header;
        EXPECT_EQ((std::vector<int> { h.left, h.top, h.right, h.bottom, h.trigger, h.trigger_verb,
                      h.option, h.as_icon }),
            (std::vector<int> { 1, 2, 300, 400, c.trigger, c.verb, c.option, c.as_icon }));
        EXPECT_EQ(std::vector<uint8_t>(read.storage.begin(), read.storage.end()),
            c.with_files ? storage : std::vector<uint8_t> {});
        EXPECT_EQ(std::vector<uint8_t>(read.picture.begin(), read.picture.end()),
            c.with_files ? std::vector<uint8_t>(bmp.begin() + 14, bmp.end())
                         : std::vector<uint8_t> {});
        EXPECT_EQ(ole_record_assemble(h, read.storage, read.picture),
            std::vector<uint8_t>(record.begin(), record.end()));
    }
}

} // namespace
