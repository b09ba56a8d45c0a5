// The sync streams over a small record of every width, a signed field and a gap.
#include "platform/kernel/byte_sync.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// A record of each width, a signed field and a gap: {u8, pad 1, i16, u32, f64}.
struct SyncDemo {
    uint8_t kind = 0;
    int16_t delta = 0;
    uint32_t id = 0;
    double scale = 0;
};

template <class S> constexpr void demo_sync(S& s, SyncDemo& d)
{
    s.u8(d.kind);
    s.pad(1);
    s.u16le(d.delta);
    s.u32le(d.id);
    s.f64le(d.scale);
}

constexpr auto kDemoFields = [](auto& s, auto& d) { demo_sync(s, d); };
static_assert(plat::synced_size<SyncDemo>(kDemoFields) == 16);
static_assert(plat::synced_offset(kDemoFields, &SyncDemo::id) == 4);
static_assert(plat::synced_offset(kDemoFields, &SyncDemo::scale) == 8);

} // namespace

TEST(SyncStreams, OneSyncWritesAndReadsTheSameBytes)
{
    uint8_t area[20];
    std::memset(area, 0xee, sizeof area);
    SyncDemo d { 0x81, -2, 0x01020304, -0.5 };
    plat::SyncWriter w(area, 16);
    demo_sync(w, d);
    EXPECT_FALSE(w.failed());
    const uint8_t expected[20] = { 0x81, 0x00, 0xfe, 0xff, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0,
        0xe0, 0xbf, 0xee, 0xee, 0xee, 0xee };
    EXPECT_EQ(std::memcmp(area, expected, sizeof area), 0);

    SyncDemo back;
    plat::SyncReader r(area, 16);
    demo_sync(r, back);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(back.kind, 0x81);
    EXPECT_EQ(back.delta, -2);
    EXPECT_EQ(back.id, 0x01020304u);
    EXPECT_EQ(back.scale, -0.5);
}

// A record longer than its area: the writer stores nothing past the area, the reader gives
// zeros, and both say so once.
TEST(SyncStreams, AnAreaTooShortFailsWithoutTouchingWhatFollows)
{
    uint8_t area[12];
    std::memset(area, 0xee, sizeof area);
    SyncDemo d { 1, 2, 3, 4.0 };
    plat::SyncWriter w(area, 10);
    demo_sync(w, d);
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.position(), 8u);
    EXPECT_EQ(area[8], 0xee);
    EXPECT_EQ(area[10], 0xee);

    SyncDemo back { 9, 9, 9, 9.0 };
    plat::SyncReader r(area, 10);
    demo_sync(r, back);
    EXPECT_TRUE(r.failed());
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

template <class S> constexpr void kept_sync(S& s, KeptDemo& d)
{
    s.bytes(d.tag);
    s.keep(2);
    s.u16le(d.count);
}

constexpr auto kKeptFields = [](auto& s, auto& d) { kept_sync(s, d); };
static_assert(plat::synced_size<KeptDemo>(kKeptFields) == 6);
static_assert(plat::synced_offset(kKeptFields, &KeptDemo::count) == 4);

} // namespace

TEST(SyncStreams, KeptBytesStayAsTheyAreAndCopiedBytesRoundTrip)
{
    uint8_t area[6] = { 0, 0, 0x5a, 0xa5, 0, 0 };
    KeptDemo d { { 0x12, 0x34 }, 0x0102 };
    plat::SyncWriter w(area, sizeof area);
    kept_sync(w, d);
    EXPECT_FALSE(w.failed());
    const uint8_t expected[6] = { 0x12, 0x34, 0x5a, 0xa5, 0x02, 0x01 };
    EXPECT_EQ(std::memcmp(area, expected, sizeof area), 0);

    KeptDemo back;
    plat::SyncReader r(area, sizeof area);
    kept_sync(r, back);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(back.tag[0], 0x12);
    EXPECT_EQ(back.tag[1], 0x34);
    EXPECT_EQ(back.count, 0x0102);
}
