/*
 * Tests a bounded byte reader. Each read takes little- or big-endian values and moves a position
 * forward. A read past the end sets a failure that stays set, after which every read gives zero.
 * sub() makes a reader limited to the next n bytes and moves the parent past them.
 */
#include "platform/kernel/byte_io.h"

#include <gtest/gtest.h>

using plat::ByteReader;

TEST(ByteReader, ReadsBothByteOrders)
{
    const uint8_t bytes[] = { 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 };
    ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.u16le(), 0x0201);
    // The 2-byte read left the position at 2, so this read takes 03 04 05 06 and ends exactly at
    // the end.
    EXPECT_EQ(r.u32be(), 0x03040506u);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(ByteReader, ReadPastEndIsStickyAndGivesZero)
{
    const uint8_t bytes[] = { 0xff, 0xff, 0xff };
    ByteReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.u32le(), 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.u8(), 0u); // even though a byte is there, the run has failed
    // The failed 4-byte read against 3 bytes did not move the position.
    EXPECT_EQ(r.position(), 0u);
}

TEST(ByteReader, CStringNeedsItsTerminator)
{
    const char with[] = "ab\0cd";
    ByteReader r(with, 5);
    EXPECT_EQ(r.cstring(), "ab");
    // "cd" has no NUL within the 5 bytes, so this read gives an empty string and fails.
    EXPECT_EQ(r.cstring(), "");
    EXPECT_TRUE(r.failed());
}

TEST(ByteReader, SubReaderIsBoundedAndAdvancesParent)
{
    const uint8_t bytes[] = { 1, 2, 3, 4 };
    ByteReader r(bytes, sizeof bytes);
    ByteReader s = r.sub(2);
    EXPECT_EQ(s.u16le(), 0x0201);
    EXPECT_EQ(s.u8(), 0);
    EXPECT_TRUE(s.failed());
    EXPECT_EQ(r.u16le(), 0x0403);
    EXPECT_FALSE(r.failed());
    // r is at its end, so a child of one byte cannot be carved and comes back failed.
    EXPECT_TRUE(r.sub(1).failed());
}
