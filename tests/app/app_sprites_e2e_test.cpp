// End to end: Sprite icons of a plug-in's asset type. svrun32 copied beside VOZOVA/boxes.p32 (a C
// plug-in built against the plug-in header alone) shows two "Box" sprites in their colours, a
// press on one reaches its sprite as event 1 at the stage point, and with the piece's resume
// option the sprite's and the asset's own state come back from the learner's records. A Sprite
// icon of a type nobody registers is reported with message 45.
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

// The resume option's piece: "Box" coloured by tint, "Saved" with stored properties and media
// that stand over its slot's green, tint red after a second, then a wait long enough for the run.
const std::string kBoxesPiece = std::string(R"P(kind PCRS
var tint 255
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar menu-bar title "Boxes"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon sprite "Box" {
        asset "Box"
        point 100 100
        code 1600 "tint"
        deps 1600 1 tint
    }
    icon sprite "Saved" {
        asset "Box" props "00FFFF"
        content 200
        point 300 100
        code 1600 "65280"
    }
    icon wait "First" {
        wait time 1
    }
    icon calc "Red" {
        calc "tint := 16711680"
    }
    icon wait "Hold" {
        wait time 5
    }
}
record 200 59 raw
    hex 53415645444D4544
end
)P") + kMagentaSquare;

const std::string kNothingPiece = std::string(R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar menu-bar title "Boxes"
    icon sprite "Nothing" {
        asset "Nothing"
    }
    icon wait "Hold" {
        wait time 5
    }
}
)P");

constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kRed = 0xFF0000;
// The stage's origin on the headless screen (the marker's top-left).
constexpr int kOriginX = 192, kOriginY = 182;

std::string at(int x, int y)
{
    return std::to_string(kOriginX + x) + " " + std::to_string(kOriginY + y);
}

// svrun32 copied into the folder with boxes.p32 beside it in VOZOVA.
void put_program(const std::string& folder)
{
    fs::create_directories(folder + "/bin/VOZOVA");
    fs::create_directories(folder + "/windows");
    place_program(SVRUN32_PATH, folder + "/bin/svrun32");
    fs::copy_file(fs::path(QOV_TEST_PLUGINS) / "boxes.p32", folder + "/bin/VOZOVA/boxes.p32");
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The first run: at 0.5 s both sprites in their colours, a press reaching the sprite under it;
// at 1.5 s the Box red. Resumed, the sprite loads its press and the asset its red from the
// learner's records, and the Box is red at once.
TEST(BoxesRun, SpritesOfAPlugInsTypeDrawTakeClicksAndResumeTheirState)
{
    ScratchFolder scratch { "svrun32-boxes" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    put_program(folder);
    std::string piece = write_piece(kBoxesPiece, folder, "boxes");
    const std::string out = folder + "/boxes.txt";
    const std::vector<std::string> env { "STORVEL_WINDOWS_DIR=" + folder + "/windows",
        "STORVEL_TRACE=kernel", "BOXES_OUT=" + out };
    HeadlessRun run = run_headless(folder + "/bin/svrun32", folder,
        "wait 500\nshot " + folder + "/half.png\nclick " + at(140, 130) + "\nwait 1000\nshot "
            + folder + "/late.png\nquit\n",
        { piece }, env);
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    Picture half;
    ASSERT_TRUE(read_png(folder + "/half.png", half)) << run.log;
    ASSERT_EQ(half.at(kOriginX, kOriginY), kMagenta) << "the stage moved\n" << run.log;
    // "Box" is 80 x 60 at (100, 100) in its own blue; "Saved" in the cyan of its properties.
    struct Spot {
        int x, y;
        uint32_t colour;
        bool is;
    };
    for (Spot s :
        { Spot { 140, 130, kBlue, true }, { 100, 100, kBlue, true }, { 179, 159, kBlue, true },
            { 190, 130, kBlue, false }, { 140, 160, kBlue, false }, { 99, 130, kBlue, false },
            { 340, 130, kCyan, true }, { 379, 159, kCyan, true }, { 380, 130, kCyan, false } })
        EXPECT_EQ(half.at(kOriginX + s.x, kOriginY + s.y) == s.colour, s.is)
            << s.x << "," << s.y << "\n"
            << run.log;

    // The slot's change to red at 1 s redrew the Box.
    Picture late;
    ASSERT_TRUE(read_png(folder + "/late.png", late)) << run.log;
    EXPECT_EQ(late.at(kOriginX + 140, kOriginY + 130), kRed) << run.log;
    EXPECT_EQ(late.at(kOriginX + 340, kOriginY + 130), kCyan) << run.log;

    // The plug-in saw each data slot 1 once, made new media for the fresh Box alone, read the
    // stored properties and media of "Saved"; the press reached the sprite under it, once, at the
    // stage point; the slot's change damaged the Box's own rectangle through the companion, once.
    std::vector<std::string> lines = lines_of(out);
    const size_t first_run = lines.size();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
        (std::vector<std::string> { "click 140 130", "damage 100 100 180 160", "media SAVEDMED",
            "new media", "props 00FFFF", "slot 1 0000FF", "slot 1 00FF00" }))
        << run.log;

    HeadlessRun second = run_headless(folder + "/bin/svrun32", folder,
        "wait 500\nshot " + folder + "/resumed.png\nquit\n", { piece }, env);
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    // The Box's sprite its press, its asset its red, "Saved" its state and its stored properties
    // and media again; the slot is read but nothing changes it, so nothing is damaged.
    lines = lines_of(out);
    ASSERT_GE(lines.size(), first_run);
    lines.erase(lines.begin(), lines.begin() + long(first_run));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
        (std::vector<std::string> { "colour 00FFFF", "colour FF0000", "loaded 0", "loaded 1",
            "media SAVEDMED", "new media", "props 00FFFF", "slot 1 00FF00", "slot 1 FF0000" }))
        << second.log;
    Picture resumed;
    ASSERT_TRUE(read_png(folder + "/resumed.png", resumed)) << second.log;
    EXPECT_EQ(resumed.at(kOriginX + 140, kOriginY + 130), kRed) << second.log;
}

TEST(BoxesRun, ASpriteOfAnUnknownTypeIsReported)
{
    ScratchFolder scratch { "svrun32-boxes-nothing" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    put_program(folder);
    std::string piece = write_piece(kNothingPiece, folder, "nothing");
    HeadlessRun run = run_headless(folder + "/bin/svrun32", folder,
        "wait 300\nanswer Continue\nwait 200\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // Message 45's box, naming the missing plug-in.
    int reported = 0;
    for (const std::string& e : events_of(run.log))
        if (e.rfind("message box \"", 0) == 0 && e.find("Plexa not found") != std::string::npos)
            reported++;
    EXPECT_EQ(reported, 1) << run.log;
}

} // namespace
