// Finding a jump's target piece, and the patterns that choose the variables a jump carries.
#include "runtime/engine/jump.h"
#include "runtime/store/fhdr.h"
#include "tests/runtime/fspec_fixture.h"

#include <gtest/gtest.h>

namespace {

class JumpFindTest : public FspecTest { };

// A program file of the kind the host cannot tell from a document by its name: an "MZ" head
// whose word at 0x20 is the base of an appended piece (0: none).
std::string mz_program(uint32_t base)
{
    std::string bytes(64, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    for (int i = 0; i < 4; ++i)
        bytes[0x20 + i] = char((base >> (8 * i)) & 0xFF);
    return bytes;
}

// An ELF program with a piece appended: the trailer names where the piece starts.
std::string elf_program()
{
    std::string bytes = "\x7f"
                        "ELF";
    bytes.resize(32, '\0');
    std::string trailer(kPieceTrailerMagic, 8);
    uint64_t base = 16;
    for (int i = 0; i < 8; ++i)
        trailer += char((base >> (8 * i)) & 0xFF);
    return bytes + trailer;
}

TEST_F(JumpFindTest, NamedThenPackagedThenAProgramCarryingAPiece)
{
    put("named.dat", "x");
    put("plain.v5r", "x");
    put("both", "x");
    put("both.v5r", "x");
    put("mz.exe", mz_program(64));
    put("elf.exe", elf_program());
    put("bare.exe", mz_program(0));
    static const struct {
        const char* asked;
        int exact;
        const char* found; // "" for 2
    } rows[] = {
        { "T:\\named.dat", 0, "T:\\named.dat" },
        { "T:\\plain", 0, "T:\\plain.v5r" },
        { "T:\\plain", 1, "" }, // exactly as named only
        { "T:\\both", 0, "T:\\both" }, // as named comes first
        { "T:\\mz", 0, "T:\\mz.exe" },
        { "T:\\elf", 0, "T:\\elf.exe" },
        { "T:\\bare", 0, "" }, // a program without a piece is no target
        { "T:\\missing", 0, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.asked);
        FileSpec* found = nullptr;
        int result = jump_find_piece(spec(row.asked), &found, row.exact);
        hold(found);
        if (*row.found) {
            ASSERT_EQ(result, 0);
            EXPECT_EQ(path_of(found), row.found);
        } else {
            EXPECT_EQ(result, 2);
            EXPECT_EQ(found, nullptr);
        }
    }
}

TEST(JumpPatternTest, CommaSeparatedWholeNamesWithoutCaseAndEscapes)
{
    static const struct {
        const char* patterns;
        const char* name;
        int matches;
    } rows[] = {
        { "Score*, Name", "Score1", 1 },
        { "Score*, Name", "SCORE", 1 },
        { "Score*, Name", "name", 1 },
        { "Score*, Name", "Names", 0 }, // whole names only
        { "Score*, Name", "MyScore", 0 },
        { "?ame", "Game", 1 },
        { "?ame", "ame", 0 },
        { "a\\*", "a*", 1 }, // an escaped star is a star
        { "a\\*", "ab", 0 },
        { "a\\,b", "a,b", 1 }, // an escaped comma does not split
        { "", "Name", 0 },
        { " , Name", "Name", 1 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.patterns) + " ~ " + row.name);
        EXPECT_EQ(jump_name_matches(row.patterns, row.name), row.matches);
    }
}

} // namespace
