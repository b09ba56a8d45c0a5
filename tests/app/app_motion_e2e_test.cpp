// End-to-end: a Motion icon rolls a green square along its path while the kernel waits; the
// trace tells the run's start, the kernel waits about its two seconds, and a shot 1200 ms into
// the piece finds the square's centre where the elapsed time puts it.
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

constexpr const char* kRollPiece = R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Roll"
    icon display "Marker" {
        content 101
        positioning 1
        point 0 0
    }
    icon display "Ball" {
        content 100
        positioning 1
        point 100 200
        movable 1
    }
    icon motion "Roll" {
        reference "Ball" 0 0 0
        positioning 1
        path 120 220 520 220
        motion time "2"
    }
    icon wait "Hold" {
        wait time 1
    }
}
record 100 52 zlib
    pic header 0 0 40 40
    pic fill-color 0 255 0
    pic rect 0 0 40 40
end
record 101 52 zlib
    pic header 0 0 4 4
    pic fill-color 255 0 255
    pic rect 0 0 4 4
end
)P";

constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kMagenta = 0xFF00FF;

// The node the kernel entered for the icon ("motion \"Roll\""), empty when none.
std::string node_of(const std::string& log, const std::string& kind_and_title)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::string text = line.substr(line.find(' ') + 1);
        if (text.rfind("kernel enter ", 0) == 0 && text.size() > kind_and_title.size()
            && text.compare(text.size() - kind_and_title.size(), std::string::npos, kind_and_title)
                == 0)
            return text.substr(13, text.find(' ', 13) - 13);
    }
    return "";
}

// The time stamp of the first log line that reads exactly text, -1 when none does.
long stamp_of(const std::string& log, const std::string& text)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.substr(line.find(' ') + 1) == text)
            return std::stol(line.substr(0, line.find(' ')));
    return -1;
}

TEST(MotionRun, TheRollTakesItsTwoSecondsAndTheSquareIsWhereTheTimePutsIt)
{
    ScratchFolder scratch { "svrun32-motion" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kRollPiece, folder, piece, error)) << error;
    ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
    std::string path = folder + "/roll";
    std::ofstream(path + ".v5r", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 1200\nshot " + path + ".png Roll\nwait 2000\nquit\n", { path + ".v5r" },
        { "STORVEL_TRACE=kernel,motion" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    std::string roll = node_of(run.log, "motion \"Roll\"");
    std::string ball = node_of(run.log, "display \"Ball\"");
    ASSERT_FALSE(roll.empty()) << run.log;
    EXPECT_GE(stamp_of(run.log, "motion start " + roll + " target " + ball + " 0 ms 2000"), 0)
        << run.log;
    EXPECT_GE(stamp_of(run.log, "motion done " + roll), 0) << run.log;
    long wait = stamp_of(run.log, "kernel wait " + roll);
    long done = stamp_of(run.log, "kernel done " + roll);
    ASSERT_GE(wait, 0) << run.log;
    ASSERT_GE(done, 0) << run.log;
    EXPECT_GE(done - wait, 2000) << run.log;
    EXPECT_LE(done - wait, 2050) << run.log;

    Picture shot;
    ASSERT_TRUE(read_png(path + ".png", shot)) << run.log;
    // The marker's top-left is the stage's origin in the shot.
    int origin_x = -1, origin_y = -1;
    for (int y = 0; y < shot.height && origin_x < 0; y++)
        for (int x = 0; x < shot.width; x++)
            if (shot.at(x, y) == kMagenta) {
                origin_x = x, origin_y = y;
                break;
            }
    ASSERT_GE(origin_x, 0);
    int row = origin_y + 220;
    int first = -1, last = -1;
    for (int x = origin_x; x < shot.width; x++)
        if (shot.at(x, row) == kGreen) {
            if (first < 0)
                first = x;
            last = x;
        }
    ASSERT_GE(first, 0);
    // Green inside a one-pixel frame: 40 pixels in all.
    ASSERT_GT(first, origin_x);
    EXPECT_NE(shot.at(first - 1, row), 0xFFFFFFu);
    EXPECT_NE(shot.at(last + 1, row), 0xFFFFFFu);
    EXPECT_EQ(last - first + 3, 40);
    int centre = (first - 1 + last + 2) / 2 - origin_x;
    int expected = 120 + int(1200 - wait) / 5;
    EXPECT_NEAR(centre, expected, 1) << "wait at " << wait;
}

} // namespace
