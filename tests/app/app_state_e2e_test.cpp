// End-to-end: the stage a piece with the resume option shows is saved in the learner's records
// at the close and comes back, drawn the same, when the piece opens again.
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// These must match the size in kStageHead; run_and_shoot crops the shot and indexes the pixels
// with them.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Size and background with no icons: the second runs use only this, so anything drawn there came
// from the saved records.
constexpr const char* kStageHead = "size 320 200\nbackground F0E8D0\n";
// Two icons, one a group of three members, on two planes.
constexpr const char* kIcons = "icon 2 0 2\n"
                               "rect 10 10 120 90 FF0000 0000FF 3\n"
                               "oval 60 40 220 170 00FF00 - 1\n"
                               "line 5 190 310 15 000000 2 3\n"
                               "icon 3 5 4\n"
                               "rect 150 20 290 110 FFFF00 000000 1\n";

// Both runs of a test share the folder, so the windows directory written by the first run is still
// there for the second.
class StateRun : public ::testing::Test {
protected:
    ScratchFolder scratch { "svrun32-state" };
    const std::string& folder = scratch.path();

    void make_piece(bool resume)
    {
        // With resume set, the attr line is added inside "Top"; otherwise "Top" holds only an
        // empty map.
        std::string description = std::string("kind PCRS\nicon map \"Top\" {\n")
            + (resume ? " attr 0x2000308 1\n" : "") + " icon map \"Empty\"\n}\n";
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(pm_parse(description, folder, piece, error)) << error;
        ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
        std::ofstream(folder + "/piece.v5r", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The client area of a run that shows the stage text, as its shot has it.
    std::vector<uint32_t> run_and_shoot(const std::string& stage_text, const std::string& shot_name)
    {
        std::ofstream(folder + "/stage.txt") << stage_text;
        // create_directories does not fail when the first run has already made the folder.
        std::filesystem::create_directories(folder + "/windows");
        HeadlessRun result = run_headless(SVRUN32_PATH, folder,
            "wait 300\nshot " + shot_name + "\nquit\n", { folder + "/piece.v5r" },
            { "STORVEL_TEST_STAGE=" + folder + "/stage.txt",
                "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        int x0 = -1;
        int y0 = -1;
        std::smatch at;
        for (const std::string& event : events_of(result.log))
            if (std::regex_match(
                    event, at, std::regex("svrun32 test: stage at (-?[0-9]+) (-?[0-9]+)"))) {
                x0 = std::stoi(at[1]);
                y0 = std::stoi(at[2]);
            }
        Picture shot;
        // A missing position event, an unreadable shot or a shot too small for the client area all
        // count as a failure, and the function returns an empty vector that callers check.
        if (x0 < 0 || !read_png(folder + "/" + shot_name, shot) || shot.width < x0 + kWidth
            || shot.height < y0 + kHeight) {
            ADD_FAILURE() << "no stage in the shot: " << result.log;
            return {};
        }
        // Pixels go in row by row, kWidth per row, so (x, y) sits at y * kWidth + x: (30, 30) is
        // index 9630.
        std::vector<uint32_t> client;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                client.push_back(shot.at(x0 + x, y0 + y));
        return client;
    }
    static uint32_t at(const std::vector<uint32_t>& client, int x, int y)
    {
        // The index is not range-checked; x must be below kWidth and y below kHeight.
        return client[size_t(y * kWidth + x)];
    }
};

TEST_F(StateRun, AResumedPieceShowsTheStageItClosedWith)
{
    ASSERT_FALSE(folder.empty());
    make_piece(true);
    std::vector<uint32_t> shown = run_and_shoot(std::string(kStageHead) + kIcons, "first.png");
    ASSERT_FALSE(shown.empty());
    // (30, 30) lies inside the first rect (10..120 by 10..90), whose fill is FF0000; the pixel is
    // compared as 0xRRGGBB.
    ASSERT_EQ(at(shown, 30, 30), 0xFF0000u); // the rectangle's fill is there to compare
    // The second run shows nothing itself: what it shows came from the records.
    std::vector<uint32_t> resumed = run_and_shoot(kStageHead, "second.png");
    ASSERT_EQ(resumed.size(), shown.size());
    int differing = 0;
    // Each mismatch is reported with its position rebuilt from the index as i % kWidth, i /
    // kWidth, and at most five are shown.
    for (size_t i = 0; i < shown.size(); i++)
        if (resumed[i] != shown[i] && differing++ < 5)
            ADD_FAILURE() << "pixel " << i % kWidth << "," << i / kWidth << ": " << std::hex
                          << resumed[i] << " not " << shown[i];
    EXPECT_EQ(differing, 0);
}

TEST_F(StateRun, APieceWithoutResumeStartsWithAnEmptyStage)
{
    ASSERT_FALSE(folder.empty());
    make_piece(false);
    // The first run's pixels are not checked; it only gives the records a stage to keep.
    run_and_shoot(std::string(kStageHead) + kIcons, "first.png");
    std::vector<uint32_t> fresh = run_and_shoot(kStageHead, "second.png");
    ASSERT_FALSE(fresh.empty());
    // (30, 30) lies in icon 2's rect and (200, 50) in icon 3's rect (150..290 by 20..110); finding
    // the background at both means neither shape came back.
    EXPECT_EQ(at(fresh, 30, 30), 0xF0E8D0u);
    EXPECT_EQ(at(fresh, 200, 50), 0xF0E8D0u);
}

} // namespace
