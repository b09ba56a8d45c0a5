// End-to-end: an Erase icon takes a direct-to-screen display off the screen in each of its
// modes: a shot after the erase equals a shot of the same piece whose display never showed.
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// A red square on the bottom plane, a blue one straight on the screen half over it, a wait,
// then the erase. Without the blue display the same icon is a Calc icon that shows nothing.
std::string erase_piece(const std::string& erase, bool front_shows)
{
    std::string front = front_shows
        ? "    icon display \"Front\" {\n        content 101\n        positioning 1\n"
          "        point 40 40\n        direct-to-screen\n    }\n"
        : "    icon calc \"Front\"\n";
    return "kind PCRS\nicon map \"Top\" {\n    window preset 3 title-bar title \"Erase\"\n"
           "    icon display \"Back\" {\n        content 100\n        positioning 1\n        point "
           "10 10\n    }\n"
        + front
        + "    icon wait \"Look\" {\n        wait time 1\n    }\n    icon erase \"Clear\" {\n      "
          "  "
        + erase
        + "\n    }\n}\n"
          "record 100 52 zlib\n    pic header 0 0 100 100\n    pic fill-color 255 0 0\n    pic "
          "rect 0 0 100 100\nend\n"
          "record 101 52 zlib\n    pic header 0 0 100 100\n    pic fill-color 0 0 255\n    pic "
          "rect 0 0 100 100\nend\n";
}

struct EraseCase {
    const char* name;
    const char* erase;
};
static const EraseCase kEraseCases[] = {
    { "listed", "erase listed \"Front\"" },
    { "all but the listed", "erase all-but \"Back\"" },
    { "everything", "erase everything" },
};

class EraseRun : public testing::Test {
protected:
    ScratchFolder scratch { "svrun32-erase" };
    const std::string& folder = scratch.path();

    // The window's shot 2 s into the piece, a second after the erase.
    Picture shot_of(const std::string& description, const std::string& name)
    {
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        Picture shot;
        EXPECT_TRUE(pm_parse(description, folder, piece, error)) << error;
        EXPECT_TRUE(pm_make(piece, bytes, error)) << error;
        std::string path = folder + "/" + name;
        std::ofstream(path + ".v5r", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::filesystem::create_directory(folder + "/windows");
        HeadlessRun run
            = run_headless(SVRUN32_PATH, folder, "wait 2000\nshot " + path + ".png Erase\nquit\n",
                { path + ".v5r" }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(read_png(path + ".png", shot)) << run.log;
        return shot;
    }
};

TEST_F(EraseRun, AnErasedDirectToScreenDisplayLeavesTheScreen)
{
    ASSERT_FALSE(folder.empty());
    for (const EraseCase& c : kEraseCases) {
        SCOPED_TRACE(c.name);
        Picture erased = shot_of(erase_piece(c.erase, true), "shown");
        Picture never = shot_of(erase_piece(c.erase, false), "never");
        ASSERT_GT(erased.width, 0);
        EXPECT_EQ(erased.width, never.width);
        EXPECT_EQ(erased.height, never.height);
        EXPECT_TRUE(erased.pixels == never.pixels);
        // The stage starts at (3, 22) inside the window: where only the blue square was, the
        // background shows again.
        EXPECT_EQ(erased.at(3 + 120, 22 + 120), 0xFFFFFFu);
    }
}

} // namespace
