// The jump stack: push and pop order, the stored record and stack byte for byte against rows
// written by hand from the layout, the stack file written and read back, and damaged files
// that must give no stack without a crash.
#include "platform/kernel/log.h"
#include "runtime/base/trace.h"
#include "runtime/engine/jumps/jump_stack.h"
#include "runtime/pieces/fileref.h"
#include "tests/runtime/fspec_fixture.h"
#include "tests/runtime/hex_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <gtest/gtest.h>

namespace {

class JumpStackTest : public FspecTest {
protected:
    void SetUp() override
    {
        FspecTest::SetUp();
        pfs_fileref_install();
    }
    void TearDown() override
    {
        jump_stack_free();
        trace_set(0);
        provider_install<FileRefServices>(nullptr);
        FspecTest::TearDown();
    }
    bool push(const char* piece, const char* records, const char* patterns = nullptr)
    {
        return jump_stack_push(fspec(piece), fspec(records), patterns);
    }
    // "PIECE RECORDS PATTERNS" of the popped record, or "none".
    std::string pop()
    {
        FileSpec* piece = nullptr;
        FileSpec* records = nullptr;
        std::string patterns;
        if (!jump_stack_pop(&piece, &records, &patterns))
            return "none";
        hold(piece);
        hold(records);
        return path_of(piece) + " " + path_of(records) + " " + patterns;
    }
    std::string stack_hex()
    {
        std::vector<uint8_t> bytes = jump_stack_bytes();
        return to_hex(bytes.data(), bytes.size());
    }
};

// A file reference of the path pair "T:\a.v5r" (the second path is the same name: short names
// are the long names here): u32 1, u32 count 2, index 0 empty, index 1 {u32 size 26, u32 9,
// the text with its NUL, u32 9, the text again}.
const char* const kRefA = "01000000 02000000 00000000 1a000000"
                          "09000000 543a5c612e76357200 09000000 543a5c612e76357200";
// The same for "T:\a.rec".
const char* const kRefARec = "01000000 02000000 00000000 1a000000"
                             "09000000 543a5c612e72656300 09000000 543a5c612e72656300";

std::string strip(std::string text)
{
    std::erase(text, ' ');
    return text;
}

// The record of a push of T:\a.v5r, T:\a.rec, "Score*, Name": tags 1 and 2 the references (42
// bytes each), tag 3 the text with its NUL (13 bytes and a pad byte), the terminator; 112 bytes.
std::string record_a()
{
    return strip(std::string("0100 2a00") + kRefA + "0200 2a00" + kRefARec
        + "0300 0d00 53636f72652a2c204e616d6500 00" + "0000");
}
// Tag 1 the count 1, as the stack ends once a push has stored it.
const char* const kCountOne = "0100 0200 0100";

TEST_F(JumpStackTest, RecordAndStackMatchTheLayoutByteForByte)
{
    ASSERT_TRUE(push("T:\\a.v5r", "T:\\a.rec", "Score*, Name"));
    // The list puts a new tag first: the record under tag 101, then the count, the terminator.
    EXPECT_EQ(stack_hex(), strip("6500 7000" + record_a() + kCountOne + "0000"));
}

TEST_F(JumpStackTest, PushAndPopKeepOrderAndCount)
{
    trace_set(kTraceJump);
    ASSERT_TRUE(plat::log_open(host("jump.log")));
    ASSERT_TRUE(push("T:\\a.v5r", "T:\\a.rec", "Score*"));
    EXPECT_EQ(jump_stack_count(), 1);
    ASSERT_TRUE(push("T:\\b.v5r", "T:\\b.rec"));
    EXPECT_EQ(jump_stack_count(), 2);
    EXPECT_EQ(pop(), "T:\\b.v5r T:\\b.rec ");
    EXPECT_EQ(jump_stack_count(), 1);
    EXPECT_EQ(pop(), "T:\\a.v5r T:\\a.rec Score*");
    EXPECT_TRUE(jump_stack_is_empty());
    EXPECT_EQ(pop(), "none");
    EXPECT_EQ(jump_stack_count(), 0);
    plat::log_close();
    std::vector<std::string> lines;
    std::ifstream in(host("jump.log"));
    for (std::string line; std::getline(in, line);)
        if (line.find("jump stack") != std::string::npos)
            lines.push_back(line.substr(line.find("jump stack")));
    EXPECT_EQ(lines,
        (std::vector<std::string> {
            "jump stack 1", "jump stack 2", "jump stack 1", "jump stack 0" }));
}

TEST_F(JumpStackTest, SaveLoadAndPeekRoundTrip)
{
    ASSERT_TRUE(push("T:\\a.v5r", "T:\\a.rec"));
    ASSERT_TRUE(push("T:\\b.v5r", "T:\\b.rec", "X"));
    std::vector<uint8_t> saved = jump_stack_bytes();
    ASSERT_EQ(jump_stack_save("T:\\RESUME.VP0"), 0u);
    std::string file = get("RESUME.VP0");
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), saved);

    FileSpec* top = hold(jump_stack_peek_file("T:\\RESUME.VP0"));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(path_of(top), "T:\\b.v5r");

    jump_stack_free();
    ASSERT_TRUE(jump_stack_load("T:\\RESUME.VP0"));
    EXPECT_EQ(jump_stack_bytes(), saved);
    EXPECT_EQ(pop(), "T:\\b.v5r T:\\b.rec X");

    // No stack: the file goes, and a missing file is no error.
    jump_stack_free();
    EXPECT_EQ(jump_stack_save("T:\\RESUME.VP0"), 0u);
    EXPECT_FALSE(exists("RESUME.VP0"));
    EXPECT_EQ(jump_stack_save("T:\\RESUME.VP0"), 0u);
    EXPECT_FALSE(jump_stack_load("T:\\RESUME.VP0"));
}

struct DamagedCase {
    const char* name;
    std::string hex; // the whole file
};

TEST_F(JumpStackTest, DamagedFilesGiveNoStack)
{
    std::string record = record_a();
    std::string good = strip("6500 7000" + record + kCountOne + "0000");
    // The piece reference's index 1 claims more bytes than the record holds.
    std::string bad_ref = record;
    bad_ref.replace(32, 8, "ff000000");
    const DamagedCase cases[] = {
        { "empty file", "" },
        { "no terminator", good.substr(0, good.size() - 4) },
        { "count above the records", "6500 7000" + record + "0100 0200 0200 0000" },
        { "count below the records", "6500 7000" + record + "0100 0200 0000 0000" },
        { "record under a stray tag", "6600 7000" + record + kCountOne + "0000" },
        { "no count", "6500 7000" + record + "0000" },
        { "unreadable reference", "6500 7000" + bad_ref + kCountOne + "0000" },
        { "bytes after the terminator", good + "00" },
    };
    // The good form loads, so each row fails by its own damage.
    put("RESUME.VP0",
        std::string(reinterpret_cast<const char*>(from_hex(good).data()), from_hex(good).size()));
    ASSERT_TRUE(jump_stack_load("T:\\RESUME.VP0"));
    jump_stack_free();
    for (const DamagedCase& c : cases) {
        std::vector<uint8_t> bytes = from_hex(c.hex);
        put("RESUME.VP0", std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(push("T:\\z.v5r", "T:\\z.rec"));
        EXPECT_FALSE(jump_stack_load("T:\\RESUME.VP0")) << c.name;
        EXPECT_TRUE(jump_stack_is_empty()) << c.name;
        EXPECT_EQ(jump_stack_peek_file("T:\\RESUME.VP0"), nullptr) << c.name;
    }
}

TEST_F(JumpStackTest, DumpListsTheRecordsNewestFirst)
{
    ASSERT_TRUE(push("T:\\a.v5r", "T:\\a.rec", "Score*, Name"));
    ASSERT_TRUE(push("T:\\b.v5r", "T:\\b.rec"));
    ASSERT_EQ(jump_stack_save("T:\\RESUME.VP0"), 0u);
    std::string out;
    EXPECT_EQ(pm_dump_jumps(host("RESUME.VP0"), out), 0);
    EXPECT_EQ(out,
        "stack 2\n"
        "record 102 piece \"T:\\b.v5r\" records \"T:\\b.rec\"\n"
        "record 101 piece \"T:\\a.v5r\" records \"T:\\a.rec\"\n"
        "vars \"Score*, Name\"\n");

    put("RESUME.VP0", "xx");
    out.clear();
    EXPECT_EQ(pm_dump_jumps(host("RESUME.VP0"), out), 1);
    EXPECT_EQ(out, "error 5000\n");
}

} // namespace
