// The path reference's stored form: what a reader of a media record meets before the media's
// own bytes, so its sizes must agree with the bytes given.
#include "runtime/pieces/varpath.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

// Each row gives a stored form, the size pfs_varpath_stored_size_of should report for it, the
// status pfs_varpath_read should return, and the property the read should leave. A first word of 3
// expects the size from the next 32-bit word (10 and 64 in the rows), and any other first word
// expects six bytes. A row shorter than its expected size expects the read to return 8004.
TEST(VarPathStored, SizeAndReadFollowTheFirstWord)
{
    static const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t size;
        int read;
        uint16_t property; // after the read; 7 is what it held before
    } rows[] = {
        { "reference", { 2, 0, 0, 0, 0x34, 0x12 }, 6, 0, 0x1234 },
        { "reference with bytes after it", { 2, 0, 0, 0, 0xA5, 6, 9, 9, 9 }, 6, 0, 0x6A5 },
        { "any other first word", { 9, 0, 0, 0, 1, 0 }, 6, 0, 1 },
        { "skipped record", { 3, 0, 0, 0, 10, 0, 0, 0, 0xEE, 0xEE }, 10, 0, 7 },
        { "skipped record longer than the bytes", { 3, 0, 0, 0, 64, 0, 0, 0 }, 64, 8004, 7 },
        { "skipped record without its size", { 3, 0, 0, 0, 10 }, 6, 8004, 7 },
        { "reference cut short", { 2, 0, 0, 0, 0x34 }, 6, 8004, 7 },
        { "three bytes", { 2, 0, 0 }, 6, 8004, 7 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // When the expected size is beyond the buffer, only that fact is compared, not the exact
        // value; the 64-byte skipped record given in 8 bytes only has to report more than 8.
        EXPECT_EQ(pfs_varpath_stored_size_of(row.bytes.data(), row.bytes.size()) > row.bytes.size(),
            row.size > row.bytes.size());
        if (row.size <= row.bytes.size()) {
            EXPECT_EQ(pfs_varpath_stored_size_of(row.bytes.data(), row.bytes.size()), row.size);
        }
        VarPath path;
        // The icon 0x10005 and property 7 are bound first, so a failing read shows by leaving 7 in
        // place.
        pfs_varpath_set(&path, 0x10005, 7);
        EXPECT_EQ(pfs_varpath_read(&path, row.bytes.data(), row.bytes.size()), row.read);
        EXPECT_EQ(path.property, row.property);
        EXPECT_EQ(path.icon, 0x10005u); // reading never rebinds the icon
    }
    VarPath path;
    // A null buffer gives kErrVarPathMissing rather than the 8004 that short buffers give.
    EXPECT_EQ(pfs_varpath_read(&path, nullptr, 6), kErrVarPathMissing);
}

TEST(VarPathStored, WriteGivesSixBytesOrReservesTen)
{
    VarPath path;
    pfs_varpath_init(&path);
    pfs_varpath_set(&path, 0x20001, 1701);
    // The last argument chooses the form: 0 gives the plain six bytes and 1 gives the reserved
    // ten.
    EXPECT_EQ(pfs_varpath_size(&path, 0), 6u);
    EXPECT_EQ(pfs_varpath_size(&path, 1), 10u);

    std::vector<uint8_t> out(8, 0xCC);
    // The buffer is prefilled with 0xCC, so the check below shows that exactly six bytes were
    // written: first word 2, then 1701 as 0xA5, 0x06, low byte first.
    ASSERT_EQ(pfs_varpath_write(&path, out.data(), out.size(), 0), 0);
    EXPECT_EQ(out, (std::vector<uint8_t> { 2, 0, 0, 0, 0xA5, 0x06, 0xCC, 0xCC }));
    VarPath back;
    // The read-back uses only the six bytes of the plain form, so the round trip does not rely on
    // the trailing fill.
    ASSERT_EQ(pfs_varpath_read(&back, out.data(), pfs_varpath_size(&path, 0)), 0);
    EXPECT_EQ(back.property, 1701);

    std::vector<uint8_t> reserved(10, 0xCC);
    // The reserved form succeeds yet leaves all ten bytes as they were.
    EXPECT_EQ(pfs_varpath_write(&path, reserved.data(), reserved.size(), 1), 0);
    EXPECT_EQ(reserved, std::vector<uint8_t>(10, 0xCC));

    // A null buffer, or one of 5 bytes when 6 are needed, fails with 8004, as short reads do.
    EXPECT_EQ(pfs_varpath_write(&path, nullptr, 6, 0), 8004);
    EXPECT_EQ(pfs_varpath_write(&path, out.data(), 5, 0), 8004);
}
