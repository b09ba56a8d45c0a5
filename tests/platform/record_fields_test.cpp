// A record's list of fields streams over a small record of every width, a signed field and a gap.
#include "platform/kernel/record_fields.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A record of each width, a signed field and a gap: {u8, pad 1, i16, u32, f64}.
struct FieldsDemo {
    uint8_t kind = 0;
    int16_t delta = 0;
    uint32_t id = 0;
    double scale = 0;
};

constexpr auto demo_fields = [](auto& s, auto& d) {
    s.u8(d.kind);
    s.pad(1);
    s.u16le(d.delta);
    s.u32le(d.id);
    s.f64le(d.scale);
};
static_assert(plat::fields_size<FieldsDemo>(demo_fields) == 16);
static_assert(plat::field_offset(demo_fields, &FieldsDemo::id) == 4);
static_assert(plat::field_offset(demo_fields, &FieldsDemo::scale) == 8);

} // namespace

TEST(RecordFields, OneListWritesAndReadsTheSameBytes)
{
    uint8_t area[20];
    std::memset(area, 0xee, sizeof area);
    const FieldsDemo d { 0x81, -2, 0x01020304, -0.5 };
    EXPECT_TRUE(plat::write_fields(demo_fields, d, area, 16));
    const uint8_t expected[20] = { 0x81, 0x00, 0xfe, 0xff, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0,
        0xe0, 0xbf, 0xee, 0xee, 0xee, 0xee };
    EXPECT_EQ(std::memcmp(area, expected, sizeof area), 0);

    FieldsDemo back;
    EXPECT_TRUE(plat::read_fields(demo_fields, area, 16, back));
    EXPECT_EQ(back.kind, 0x81);
    EXPECT_EQ(back.delta, -2);
    EXPECT_EQ(back.id, 0x01020304u);
    EXPECT_EQ(back.scale, -0.5);
}

// A record longer than its area: the writer stores nothing past the area, the reader gives
// zeros, and both say so.
TEST(RecordFields, AnAreaTooShortFailsWithoutTouchingWhatFollows)
{
    uint8_t area[12];
    std::memset(area, 0xee, sizeof area);
    FieldsDemo d { 1, 2, 3, 4.0 };
    plat::FieldWriter w(area, 10);
    demo_fields(w, d);
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.position(), 8u);
    EXPECT_EQ(area[8], 0xee);
    EXPECT_EQ(area[10], 0xee);
    EXPECT_FALSE(plat::write_fields(demo_fields, d, area, 10));
    EXPECT_EQ(area[8], 0xee);

    FieldsDemo back { 9, 9, 9, 9.0 };
    EXPECT_FALSE(plat::read_fields(demo_fields, area, 10, back));
    EXPECT_EQ(back.id, 3u);
    EXPECT_EQ(back.scale, 0.0);
}

namespace {

// Bytes kept as they are ({bytes 2, keep 2, u16}): a record's reserved bytes that another owner
// fills, beside bytes copied whole.
struct KeptDemo {
    uint8_t tag[2] = {};
    uint16_t count = 0;
};

constexpr auto kept_fields = [](auto& s, auto& d) {
    s.bytes(d.tag);
    s.keep(2);
    s.u16le(d.count);
};
static_assert(plat::fields_size<KeptDemo>(kept_fields) == 6);
static_assert(plat::field_offset(kept_fields, &KeptDemo::count) == 4);

} // namespace

TEST(RecordFields, KeptBytesStayAsTheyAreAndCopiedBytesRoundTrip)
{
    uint8_t area[6] = { 0, 0, 0x5a, 0xa5, 0, 0 };
    const KeptDemo d { { 0x12, 0x34 }, 0x0102 };
    EXPECT_TRUE(plat::write_fields(kept_fields, d, area, sizeof area));
    const uint8_t expected[6] = { 0x12, 0x34, 0x5a, 0xa5, 0x02, 0x01 };
    EXPECT_EQ(std::memcmp(area, expected, sizeof area), 0);

    KeptDemo back;
    EXPECT_TRUE(plat::read_fields(kept_fields, area, sizeof area, back));
    EXPECT_EQ(back.tag[0], 0x12);
    EXPECT_EQ(back.tag[1], 0x34);
    EXPECT_EQ(back.count, 0x0102);
}

namespace {

// A record inside another ({u16, KeptDemo, u32}): stored by its own list at its place, and found
// as a whole or by the fields after it.
struct OuterDemo {
    uint16_t head = 0;
    KeptDemo inner;
    uint32_t tail = 0;
};

constexpr auto outer_fields = [](auto& s, auto& d) {
    s.u16le(d.head);
    s.part(d.inner, kept_fields);
    s.u32le(d.tail);
};
static_assert(plat::fields_size<OuterDemo>(outer_fields) == 12);
static_assert(plat::field_offset(outer_fields, &OuterDemo::inner) == 2);
static_assert(plat::field_offset(outer_fields, &OuterDemo::tail) == 8);

} // namespace

TEST(RecordFields, ARecordInsideAnotherTakesItsPlace)
{
    uint8_t area[12];
    std::memset(area, 0xee, sizeof area);
    const OuterDemo d { 0x0a0b, { { 1, 2 }, 0x0304 }, 0x05060708 };
    EXPECT_TRUE(plat::write_fields(outer_fields, d, area, sizeof area));
    const uint8_t expected[12]
        = { 0x0b, 0x0a, 1, 2, 0xee, 0xee, 0x04, 0x03, 0x08, 0x07, 0x06, 0x05 };
    EXPECT_EQ(std::memcmp(area, expected, sizeof area), 0);

    OuterDemo back;
    EXPECT_TRUE(plat::read_fields(outer_fields, area, sizeof area, back));
    EXPECT_EQ(back.inner.tag[1], 2);
    EXPECT_EQ(back.inner.count, 0x0304);
    EXPECT_EQ(back.tail, 0x05060708u);
}
