// Finding a jump's target piece, the patterns that choose the variables a jump carries, and
// the launches JumpOut asks the platform for.
#include "platform/kernel/process.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/jumps/jump_out.h"
#include "runtime/store/fhdr.h"
#include "tests/runtime/fspec_fixture.h"

#include <filesystem>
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
        int result = jump_find_piece(fspec(row.asked), &found, row.exact);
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

// What the launch observer saw: the argument vector and the working folder, one line each.
std::vector<std::string> g_launches;

plat::LaunchDecision record_launch(const std::vector<std::string>& argv, const std::string& folder)
{
    std::string line;
    for (const std::string& argument : argv)
        line += "[" + argument + "]";
    g_launches.push_back(line + " in " + folder);
    return plat::LaunchDecision::skip;
}

class JumpOutLaunchTest : public FspecTest {
protected:
    void SetUp() override
    {
        FspecTest::SetUp();
        g_launches.clear();
        plat::process_set_launch_observer(record_launch);
    }
    void TearDown() override
    {
        plat::process_reset();
        FspecTest::TearDown();
    }
};

// H stands for the host folder of drive T:.
TEST_F(JumpOutLaunchTest, ArgumentsAndWorkingFolderOfEachRequest)
{
    put("run.exe", "#!/bin/sh\n");
    put("tool", "#!/bin/sh\n");
    put("sub/d.txt", "text");
    for (const char* program : { "run.exe", "tool" })
        std::filesystem::permissions(host(program), std::filesystem::perms::owner_all);
    static const struct {
        const char* program;
        const char* document;
        int print;
        uint32_t result;
        const char* launch; // "" for none
    } rows[] = {
        // Found as named: started in the document's folder, the document one argument.
        { "T:\\run.exe", "T:\\sub\\d.txt", 0, 33, "[H/run.exe][H/sub/d.txt] in H/sub" },
        // NAME.EXE is not there: the command line form finds NAME, in the current folder.
        { "T:\\tool", "T:\\sub\\d.txt", 0, 33, "[H/tool][H/sub/d.txt] in H" },
        { "", "T:\\sub\\d.txt", 0, 33, "[xdg-open][H/sub/d.txt] in H/sub" },
        { "", "https://example.org/a b", 0, 33, "[xdg-open][https://example.org/a b] in H" },
        { "", "ftp://example.org/x", 0, 31, "" }, // other schemes start nothing
        { "", "T:\\sub\\d.txt", 1, 31, "" }, // no print verb and nothing to run
        { "T:\\run.exe", "T:\\sub\\d.txt", 1, 33, "[H/run.exe][H/sub/d.txt] in H" },
        { "T:\\gone", "", 0, 2, "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.program) + " " + row.document);
        g_launches.clear();
        JumpOutRequest request { row.program, row.document, row.print, 1, "" };
        EXPECT_EQ(jump_out_shell_execute(request), row.result);
        std::string expected = row.launch;
        for (size_t at = expected.find("H"); at != std::string::npos;
             at = expected.find("H", at + host("").size()))
            expected.replace(at, 1, host("").substr(0, host("").size() - 1));
        if (*row.launch) {
            ASSERT_EQ(g_launches.size(), 1u);
            EXPECT_EQ(g_launches[0], expected);
        } else {
            EXPECT_TRUE(g_launches.empty()) << g_launches[0];
        }
    }
}

} // namespace
