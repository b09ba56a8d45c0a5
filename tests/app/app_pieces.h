// Pieces of the end-to-end tests' descriptions that several tests share, the writing of a
// described piece into a test's folder, and the fixture of a folder of its own.
#pragma once
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Record 100: a magenta 8 x 8 picture, for a display or interaction that must show.
inline constexpr const char* kMagentaSquare = R"(record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic line-color 255 0 255
    pic rect 0 0 8 8
end
)";

// A piece that sets v to 7, which the learner's records keep, then waits at a Wait in a
// framework's page, its window titled "Loop" with a menu bar: Course (its perpetual menu
// response Quit).
inline constexpr const char* kMenuLoopPiece = R"pmd(kind PCRS
var v 0
icon map "Loop" {
    attr 0x2000308 1
    window preset 3 title-bar menu-bar title "Loop"
    icon calc "Set" {
        calc "v := 7"
    }
    icon framework "F" {
        icon interaction "&Course" list 3 {
            icon calc "&Quit" response menu {
                perpetual
                keys "Q"
                calc "Quit()"
            }
        }
        icon map "P1" {
            icon wait "K" {
                wait key
            }
        }
    }
}
)pmd";

// Writes the described piece as FOLDER/NAME.v5r: its path.
inline std::string write_piece(
    const std::string& description, const std::string& folder, const std::string& name)
{
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(pm_parse(description, folder, piece, error)) << error;
    EXPECT_TRUE(pm_make(piece, bytes, error)) << error;
    std::string path = folder + "/" + name + ".v5r";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

// A folder of the test's own (gone afterwards) with the runtime's windows folder in it, and
// pieces written there.
class PieceFolderTest : public testing::Test {
protected:
    explicit PieceFolderTest(const char* prefix)
        : scratch(prefix)
    {
    }
    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(folder + "/windows");
    }
    std::string make_piece(const std::string& description, const std::string& name)
    {
        return write_piece(description, folder, name);
    }

    wintest::ScratchFolder scratch;
    const std::string& folder = scratch.path();
};
