// End-to-end: motion and the mouse in the running program. A Motion icon rolls a movable square
// along its path in its two seconds; then the square, dragged through the window, is dropped on
// a snapping target area, judged at its centre; a highlighted hot spot shows inverted while
// pressed and is taken at the release, no sooner than 150 ms after the press.
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Node numbers: Marker 7, Ball 8, Roll 9, Q 10, Target 11, Lit 12.
const std::string kDragPiece = std::string(R"P(kind PCRS
var n 0
icon map "Top" {
    window preset 3 title-bar menu-bar title "Drag"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Ball" {
        content 101
        positioning 1
        point 100 200
        attr 0x20306C0 1
    }
    icon motion "Roll" {
        reference "Ball" 0 0 0
        positioning 1
        path 120 220 520 220
        motion time "2"
    }
    icon interaction "Q" {
        icon calc "Target" response target {
            area 400 300 500 400
            attr 0x1090520 1
            attr 0x10906C0 2
            calc "n := n + 1"
        }
        icon calc "Lit" response hot-spot {
            area 20 400 120 450
            attr 0x10B0640 1
            calc "n := n + 10"
        }
    }
}
record 101 52 zlib
    pic header 0 0 40 40
    pic fill-color 0 255 0
    pic line-color 0 255 0
    pic rect 0 0 40 40
end
)P") + kMagentaSquare;

constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
// The stage's origin on the headless screen (the marker's top-left).
constexpr int kOriginX = 192, kOriginY = 182;

std::string at(int x, int y)
{
    return std::to_string(kOriginX + x) + " " + std::to_string(kOriginY + y);
}

// The time of the first log line that is the event, -1 when none.
long time_of(const std::string& log, const std::string& event)
{
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line.substr(space + 1) == event)
            return std::stol(line.substr(0, space));
    }
    return -1;
}

TEST(DragRun, ARolledSquareIsDroppedAndSnapsAndAHighlightedSpotInvertsWhilePressed)
{
    ScratchFolder scratch { "svrun32-drag" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    std::string path = write_piece(kDragPiece, folder, "drag");
    ASSERT_FALSE(path.empty());
    std::string shots = folder + "/drag";
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 2500\nshot " + shots + "-s.png\ndown " + at(520, 220) + "\nmove " + at(300, 300)
            + "\nmove " + at(430, 330) + "\nup " + at(430, 330) + "\nwait 300\nshot " + shots
            + "-d.png\ndown " + at(30, 410) + "\nwait 40\nshot " + shots + "-p.png\nup "
            + at(30, 410) + "\nwait 300\nshot " + shots + "-r.png\nquit\n",
        { path }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,motion" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    Picture start, dropped, pressed, released;
    ASSERT_TRUE(read_png(shots + "-s.png", start)) << run.log;
    ASSERT_TRUE(read_png(shots + "-d.png", dropped)) << run.log;
    ASSERT_TRUE(read_png(shots + "-p.png", pressed)) << run.log;
    ASSERT_TRUE(read_png(shots + "-r.png", released)) << run.log;
    ASSERT_EQ(start.at(kOriginX, kOriginY), kMagenta) << "the stage moved";
    // Rolled: its centre went from (120, 220) to the path's end (520, 220) in two seconds.
    EXPECT_NE(start.at(kOriginX + 110, kOriginY + 210), kGreen);
    ASSERT_EQ(start.at(kOriginX + 510, kOriginY + 210), kGreen);
    EXPECT_GE(time_of(run.log, "motion start 9 target 8 0 ms 2000"), 0) << run.log;
    long wait = time_of(run.log, "kernel wait 9");
    long done = time_of(run.log, "kernel done 9");
    ASSERT_GE(wait, 0) << run.log;
    EXPECT_GE(done - wait, 2000) << run.log;
    EXPECT_LE(done - wait, 2050) << run.log;

    std::vector<std::string> events;
    for (const std::string& event : events_of(run.log))
        for (const char* prefix : { "drag ", "drop ", "kernel calc " })
            if (event.rfind(prefix, 0) == 0)
                events.push_back(event);
    std::vector<std::string> expected { "drag 8 0 mode 0", "drop 8 0 at 430 330",
        "kernel calc 11 0", "kernel calc 12 0" };
    EXPECT_EQ(events, expected) << run.log;

    // Snapped: centred on the area's centre (450, 350), not where it was dropped.
    EXPECT_EQ(dropped.at(kOriginX + 458, kOriginY + 358), kGreen);
    EXPECT_NE(dropped.at(kOriginX + 422, kOriginY + 322), kGreen);
    EXPECT_NE(dropped.at(kOriginX + 110, kOriginY + 210), kGreen);

    EXPECT_EQ(dropped.at(kOriginX + 30, kOriginY + 410), kWhite);
    EXPECT_EQ(pressed.at(kOriginX + 30, kOriginY + 410), kBlack);
    EXPECT_EQ(released.at(kOriginX + 30, kOriginY + 410), kWhite);
    // The press came 300 ms after the drop and the release 40 ms after the press: the spot is
    // taken no sooner than 150 ms after the press.
    long drop = time_of(run.log, "drop 8 0 at 430 330");
    long taken = time_of(run.log, "kernel calc 12 0");
    ASSERT_GE(drop, 0) << run.log;
    EXPECT_GE(taken - drop, 300 + 150) << run.log;
}

} // namespace
