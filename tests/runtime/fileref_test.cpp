// File references: stored forms read and written field by field, resolving to the best
// representation, text forms, and damage that must answer 8004 without a crash. The hex rows
// are written by hand from the stored layout, so reader and writer cannot share a mistake.
#include "fspec_fixture.h"
#include "hex_fixture.h"
#include "platform/kernel/byte_io.h"
#include "runtime/pieces/fileref.h"

#include <gtest/gtest.h>

namespace {

// Every test starts from an empty reference made after the FspecTest base is set up and the
// fileref services are installed. TearDown undoes these steps in reverse order: it destroys the
// reference, clears the provider, then runs the base teardown.
class FileRefTest : public FspecTest {
protected:
    void SetUp() override
    {
        FspecTest::SetUp();
        pfs_fileref_install();
        ref = pfs_fileref_new();
    }
    void TearDown() override
    {
        pfs_fileref_destroy(ref);
        provider_install<FileRefServices>(nullptr);
        FspecTest::TearDown();
    }
    int read(const std::string& hex)
    {
        // The decoded bytes stay in the member so that later write-back checks can compare against
        // exactly what was read.
        bytes = from_hex(hex);
        return pfs_fileref_read(ref, bytes.data(), bytes.size());
    }
    // Formats the resolved fspec as its kind number, a space and its text, or "none" when
    // resolving gives no fspec. It frees the fspec before returning, so each call resolves afresh.
    std::string resolved(int* changed = nullptr)
    {
        FileSpec* fspec = pfs_fileref_resolve(ref, changed);
        std::string text
            = fspec ? std::to_string(fspec->kind()) + " " + fspec_text(*fspec) : "none";
        fspec_free(fspec);
        return text;
    }
    FileRef* ref = nullptr;
    std::vector<uint8_t> bytes;
};

// One stored form with the text that pfs_fileref_text gives for it and what it resolves to.
struct RefCase {
    const char* name;
    const char* hex;
    const char* text; // pfs_fileref_text: representation 1
    const char* resolves; // kind and path of the fspec, or "none"
};
// "C:\a.txt" = 433a5c612e747874, "A" = 41, "http://x/y" = 687474703a2f2f782f79.
static const RefCase kRefs[] = {
    { "pair with second path",
        "01000000 02000000 | 00000000 | 13000000 09000000 433a5c612e74787400 02000000 4100",
        "C:\\a.txt (A)", "5 C:\\a.txt" },
    { "pair, first path only",
        "01000000 02000000 | 00000000 | 11000000 09000000 433a5c612e74787400 00000000", "C:\\a.txt",
        "5 C:\\a.txt" },
    { "plain path", "01000000 01000000 | 09000000 433a5c612e74787400", "", "5 C:\\a.txt" },
    { "url wins over the pair",
        "01000000 04000000 | 00000000 | 11000000 09000000 433a5c612e74787400 00000000 | 00000000 | "
        "0b000000 687474703a2f2f782f7900",
        "C:\\a.txt", "6 http://x/y" },
    // Tag 0, has-path 1, then the path: Disk:Folder:File.
    { "mac path",
        "01000000 03000000 | 00000000 | 00000000 | 17000000 00000000 0001 "
        "4469736b3a466f6c6465723a46696c6500",
        "", "5 C:\\Disk\\Folder\\File" },
    { "empty", "01000000 00000000", "", "none" },
};

// For each stored form, the test reads it and checks its text and what it resolves to. Writing it
// back must give the input bytes unchanged, and pfs_fileref_size must equal the number of bytes
// written.
TEST_F(FileRefTest, StoredFormsGiveTheirTextAndResolveToTheBestRepresentation)
{
    for (const RefCase& c : kRefs) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(read(c.hex), 0);
        char text[300];
        pfs_fileref_text(ref, text, sizeof text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(resolved(), c.resolves);
        // Written back, the same bytes.
        std::vector<uint8_t> out;
        pfs_fileref_write(ref, out);
        EXPECT_EQ(to_hex(out), to_hex(bytes));
        EXPECT_EQ(pfs_fileref_size(ref), out.size());
    }
}

TEST_F(FileRefTest, RawRepresentationIsKeptByteForByteAndShownAsUnknown)
{
    // This form has six items: five with size zero, then one of size 3 holding abcdef. The sixth
    // item is not understood, so it resolves to nothing, yet it must still be written back
    // unchanged.
    ASSERT_EQ(
        read("01000000 06000000 00000000 00000000 00000000 00000000 00000000 03000000 abcdef"), 0);
    ASSERT_EQ(ref->items.size(), 6u);
    ASSERT_NE(ref->items[5], nullptr);
    EXPECT_EQ(pfs_item_text(*ref->items[5]), "Unknown");
    EXPECT_EQ(resolved(), "none");
    std::vector<uint8_t> out;
    pfs_fileref_write(ref, out);
    EXPECT_EQ(to_hex(out), to_hex(bytes));
}

TEST_F(FileRefTest, OldFormSetsTheChangedFlagForOneResolve)
{
    // Three {size, data} items: the plain path, the pair's first path as text, nothing.
    ASSERT_EQ(read("09000000 433a5c612e74787400 | 00000000 | 00000000"), 0);
    // The first resolve of the old form reports 1. The second resolve of the same reference
    // reports 0, so the flag is cleared once it has been reported.
    int changed = 0;
    EXPECT_EQ(resolved(&changed), "5 C:\\a.txt");
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(resolved(&changed), "5 C:\\a.txt");
    EXPECT_EQ(changed, 0);
}

struct DamageCase {
    const char* name;
    const char* hex;
};
// Each row is damaged in a different place: the item count, an item size, a size word shorter than
// four bytes, a size inside the pair's item, old-form sizes near 0xFFFFFFFF, or a mac item too
// short for its fields.
static const DamageCase kDamaged[] = {
    { "count past the data", "01000000 ffffffff 00000000" },
    { "item size past the data", "01000000 01000000 ff000000 41" },
    { "size word cut short", "01000000 02000000 00000000 0100" },
    { "pair's first size past its item", "01000000 02000000 00000000 05000000 ff000000 41" },
    { "old form sizes that wrap", "ffffffff 41 | ffffffff | 02000000" },
    { "mac item shorter than its fields", "01000000 03000000 00000000 00000000 04000000 00000000" },
};

TEST_F(FileRefTest, DamagedFormsAnswer8004AndLeaveTheReferenceEmpty)
{
    // All cases share one reference, so each failed read must leave the item list empty, or the
    // next case would start with leftovers.
    for (const DamageCase& c : kDamaged) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.hex), 8004);
        EXPECT_TRUE(ref->items.empty());
        EXPECT_EQ(resolved(), "none");
    }
}

// Representation numbers are 16-bit: an item past 0xFFFF is damage, not an item to drop.
TEST_F(FileRefTest, ItemPastTheLastRepresentationNumberAnswers8004)
{
    // With 0x10001 = 65537 items, the buffer is 8 + 65537 * 4 + 1 = 262157 bytes. Every item is an
    // empty size word except the last, which is numbered 0x10000 and is one past the 16-bit range.
    const uint32_t count = 0x10001;
    bytes.assign(8 + size_t(count) * 4 + 1, 0);
    plat::store_u32le(bytes.data(), 1);
    plat::store_u32le(bytes.data() + 4, count);
    // The last size word sits at offset 8 + 65536 * 4 = 262152. The one trailing byte of the
    // buffer is that item's data, so the form is complete and the item number is the only fault.
    plat::store_u32le(bytes.data() + 8 + size_t(count - 1) * 4, 1); // the last item: one byte
    EXPECT_EQ(pfs_fileref_read(ref, bytes.data(), bytes.size()), 8004);
    EXPECT_TRUE(ref->items.empty());
}

struct MacCase {
    const char* path;
    const char* mac; // pfs_mac_path
};
// A drive prefix and the leading pair of backslashes are dropped, and both separator kinds become
// colons.
static const MacCase kMacPaths[] = {
    { "C:\\Dir\\File", "Dir:File" },
    { "\\\\server\\share\\x", "server:share:x" },
    { "rel/a.txt", "rel:a.txt" },
};

TEST_F(FileRefTest, PathsTurnIntoMacPathsAndBack)
{
    for (const MacCase& c : kMacPaths) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(pfs_mac_path(c.path), c.mac);
    }
    // The first mac component is placed under C: as a folder. Text without a colon comes back
    // unchanged.
    EXPECT_EQ(pfs_path_from_mac("Disk:Folder:File"), "C:\\Disk\\Folder\\File");
    EXPECT_EQ(pfs_path_from_mac("NoColon"), "NoColon");
}

TEST(NativePath, PiecesPathsBecomeNativeAndAddressesStay)
{
    struct Row {
        const char* text;
        const char* native;
    };
    // A leading colon becomes ".\" and each further leading colon adds one "..\" level, so "::A:B"
    // gives "..\A\B". Slashes turn into backslashes only where a colon in the text was also
    // turned. Drive paths without such colons, plain relative paths and URLs pass through
    // unchanged.
    const Row kRows[] = {
        { ":Sounds:Bell", ".\\Sounds\\Bell" },
        { "::A:B", "..\\A\\B" },
        { ":::A", "..\\..\\A" },
        { ":Plain", ".\\Plain" },
        { ":a/b:c", ".\\a\\b\\c" }, // slashes too, once the rest has a colon
        { "C:\\x", "C:\\x" },
        { "C:/x/y", "C:/x/y" },
        { "C:\\a:b/c", "C:\\a\\b\\c" },
        { "C:x:y", "C:x:y" },
        { "rel/a.txt", "rel/a.txt" },
        { "http://host:80/a:b", "http://host:80/a:b" },
        { "file://c:/a:b", "file://c:/a:b" },
        { "", "" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text);
        char out[261];
        ASSERT_EQ(pfs_path_to_native(row.text, out, sizeof out), out);
        EXPECT_STREQ(out, row.native);
    }
    // A 6-byte buffer holds five characters and a terminator, so ".\Sounds\Bell" is cut to
    // ".\Sou". A null output buffer makes the call return null.
    char small[6];
    EXPECT_STREQ(pfs_path_to_native(":Sounds:Bell", small, sizeof small), ".\\Sou"); // cut
    EXPECT_EQ(pfs_path_to_native("x", nullptr, 4), nullptr);
}

TEST_F(FileRefTest, TheFileLayerMakesAndResolvesSpecsThroughTheReference)
{
    FileSpec* fspec = nullptr;
    ASSERT_EQ(fspec_from_path("T:\\Course\\lib.v5e", &fspec), 0);
    ASSERT_EQ(fspec_fileref_set(ref, fspec), 0);
    FileSpec* back = nullptr;
    // The flag starts at 1 so the check shows that fspec_from_fileref writes 0 when nothing
    // changed.
    int changed = 1;
    ASSERT_EQ(fspec_from_fileref(ref, &back, &changed), 0);
    EXPECT_EQ(fspec_text(*back), "T:\\Course\\lib.v5e");
    EXPECT_EQ(changed, 0);
    fspec_free(back);
    fspec_free(fspec);
}

} // namespace
