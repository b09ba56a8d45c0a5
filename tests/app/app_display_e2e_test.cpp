// svrun32 in a real window under Xvfb, driven with real X input (xdotool) and photographed from
// outside (ImageMagick's import): what only a real window shows. A wait on a timer sleeps, and
// what a loop outside the message loop draws (a wrong drop's glide home) is shown as it goes.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/wintest/display_test.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

class Svrun32OnDisplay : public DisplayTest {
protected:
    void SetUp() override
    {
        DisplayTest::SetUp();
        if (IsSkipped())
            return;
        std::filesystem::create_directory(folder + "/windows");
    }

    pid_t start(const std::string& description)
    {
        return start_on(write_piece(description, folder, "piece"));
    }

    pid_t start_on(const std::string& piece)
    {
        std::vector<std::string> env = display_env({ "PLAT_BACKEND=sdl",
            "PLAT_LOG=" + folder + "/run.log", "SDL_AUDIODRIVER=dummy", "STORVEL_TRACE=kernel",
            "STORVEL_WINDOWS_DIR=" + folder + "/windows",
            "LSAN_OPTIONS=suppressions=" STORVEL_SOURCE_DIR "/tests/wintest/lsan_display.supp" });
        return spawn({ SVRUN32_PATH, piece }, env, folder + "/program.txt");
    }

    // An end signal closes the program in order; killed when it does not end.
    void quit(pid_t pid)
    {
        kill(pid, SIGTERM);
        EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
    }
};

// The bounding box of a colour on a screenshot; false when it is nowhere.
bool find_colour(const Picture& shot, uint32_t colour, int& left, int& top)
{
    for (int y = 0; y < shot.height; y++) {
        for (int x = 0; x < shot.width; x++) {
            if (shot.at(x, y) == colour) {
                left = x;
                top = y;
                return true;
            }
        }
    }
    return false;
}

// A Wait icon with a time limit on a still screen (its clock looks more often than the
// scheduler's early margin): the program sleeps until the limit.
TEST_F(Svrun32OnDisplay, ATimedWaitSleepsUntilItsLimit)
{
    pid_t pid = start(R"pmd(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Waits"
    icon display "Box" {
        content 100
        positioning 1
        point 40 40
    }
    icon wait "Timed" {
        wait time 6
    }
}
)pmd" + std::string(kMagentaSquare));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("wait \"Timed\"")) << read_text(folder + "/run.log");
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the page's paint
    long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    long used = cpu_ticks(pid) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << "clock ticks used in 2 s of a timed wait";
    quit(pid);
}

// The course's Go menu opened by Alt+G with no window manager: the pull-down shown must not
// take the keyboard, whose loss would let go of the Alt still held and end the menu at once.
TEST_F(Svrun32OnDisplay, AMenuOpenedFromTheKeyboardStaysOpenWithNoWindowManager)
{
    pid_t pid = start_on(COURSE_PIECE_PATH);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("kernel wait 10")) << read_text(folder + "/run.log"); // the title
    ASSERT_TRUE(tool({ "xdotool", "key", "space" }));
    ASSERT_TRUE(wait_for_log("kernel done 22")) << read_text(folder + "/run.log"); // the Sun's page
    // Alt held as a hand holds it, after the menu has opened.
    ASSERT_TRUE(tool({ "xdotool", "keydown", "alt", "key", "g", "sleep", "0.3", "keyup", "alt" }));
    ASSERT_TRUE(wait_for_log("menu opened \"Go\"")) << read_text(folder + "/run.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(log_has("menu closed")) << read_text(folder + "/run.log");
    ASSERT_TRUE(tool({ "xdotool", "key", "Escape", "Escape" }));
    EXPECT_TRUE(wait_for_log("menu closed")) << read_text(folder + "/run.log");
    quit(pid);
}

constexpr uint32_t kSun = 0xFFC800;

// A wrong drop glides home in 1.5 s before the response goes on; the glide steps in a loop of
// its own, and each of its steps must reach the screen, not only the last.
TEST_F(Svrun32OnDisplay, AWrongDropsGlideHomeIsShownOnTheWay)
{
    pid_t pid = start(R"pmd(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Put back"
    icon display "Sun" node 20 {
        content 100
        positioning 1
        point 480 60
        movable 1
    }
    icon interaction "Return" node 21 {
        icon calc "Mars" node 22 response target {
            area 400 250 600 350
            prop 39 u16 20 0
            attr 0x10906C0 1
            branch exit
            calc ""
        }
    }
    icon wait "Later" node 23 {
        wait time 20
    }
}
record 100 52 zlib
    pic header 0 0 20 20
    pic fill-color 255 200 0
    pic line-color 255 200 0
    pic rect 0 0 20 20
end
)pmd");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("window shown")) << read_text(folder + "/program.txt");
    std::string path = folder + "/screen.png";
    Picture shot;
    int home_x = -1, home_y = -1;
    auto deadline = Clock::now() + kPatience;
    while (home_y < 0 && Clock::now() < deadline) {
        if (!tool({ "import", "-window", "root", path }) || !read_png(path, shot)
            || !find_colour(shot, kSun, home_x, home_y))
            home_y = -1;
    }
    ASSERT_GE(home_y, 0) << "the sun is not shown";
    // Dropped 230 pixels lower, inside the target area, whose response puts it back.
    int x = home_x + 10, y = home_y + 10;
    ASSERT_TRUE(tool({ "xdotool", "mousemove", std::to_string(x), std::to_string(y), "mousedown",
        "1", "sleep", "0.1", "mousemove", std::to_string(x), std::to_string(y + 80), "sleep", "0.1",
        "mousemove", std::to_string(x + 10), std::to_string(y + 180), "sleep", "0.1", "mousemove",
        std::to_string(x + 10), std::to_string(y + 230), "sleep", "0.1", "mouseup", "1" }));
    int drop_y = home_y + 230;
    // Photographs through the glide: one of them shows the sun on its way.
    bool on_the_way = false;
    std::vector<int> seen;
    deadline = Clock::now() + std::chrono::seconds(3);
    while (!on_the_way && Clock::now() < deadline) {
        int left = 0, top = 0;
        if (tool({ "import", "-window", "root", path }) && read_png(path, shot)
            && find_colour(shot, kSun, left, top)) {
            seen.push_back(top);
            on_the_way = top > home_y + 10 && top < drop_y - 10;
        }
    }
    std::string tops;
    for (int top : seen)
        tops += std::to_string(top) + " ";
    EXPECT_TRUE(on_the_way) << "home " << home_y << ", dropped at " << drop_y
                            << ", photographed at " << tops;
    quit(pid);
}

// The start's "cannot be opened" box has OK alone: an end signal while it is up answers it,
// as Enter would, cancels the open dialog that comes next and ends the program.
TEST_F(Svrun32OnDisplay, AnEndSignalAnswersTheStartsBoxAndEndsTheProgram)
{
    pid_t pid = start_on(folder + "/nothing.v5r");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("message box")) << read_text(folder + "/program.txt");
    quit(pid);
    std::string log = read_text(folder + "/run.log");
    size_t answered = log.find("message box closed \"OK\"");
    EXPECT_NE(answered, std::string::npos) << log;
    EXPECT_GT(log.find("file dialog cancelled"), answered) << log;
}

// Each loop that waits for the learner on a real display, with the X input that takes the learner
// into it; the line that says it is up.
struct DisplayLoop {
    const char* name;
    std::vector<std::string> input; // xdotool's arguments
    const char* up;
};

// An end signal in a menu (however opened) or in a move by the keys ends the program in order,
// as in the other loops that wait for the learner (the headless table in app_e2e_test.cpp):
// the menu or the move ends first, then the main window closes and saves the records.
TEST_F(Svrun32OnDisplay, AnEndSignalInAMenuOrAMoveByTheKeysEndsTheProgramInOrder)
{
    const DisplayLoop kLoops[] = {
        { "a menu opened by Alt and its letter", { "key", "alt+c" }, "menu opened \"Course\"" },
        { "a menu opened by a click", { "mousemove", "245", "172", "click", "1" },
            "menu opened \"Course\"" },
        { "a menu with the button held on its title",
            { "mousemove", "245", "172", "mousedown", "1" }, "menu opened \"Course\"" },
        { "the system menu", { "key", "alt+space" }, "menu opened \"System\"" },
        { "moving the window by the keys", { "key", "alt+space", "m", "Right" },
            "menu chose \"Move\"" },
    };
    std::string piece = write_piece(kMenuLoopPiece, folder, "loop");
    // Each signal in turn: the headless table has every loop with every signal.
    const int kSignals[] = { SIGTERM, SIGHUP, SIGINT };
    int row = 0;
    for (const DisplayLoop& loop : kLoops) {
        int number = kSignals[row++ % 3];
        SCOPED_TRACE(std::string(loop.name) + ", signal " + std::to_string(number));
        std::filesystem::remove_all(folder + "/windows");
        std::filesystem::create_directory(folder + "/windows");
        std::remove((folder + "/run.log").c_str());
        pid_t pid = start_on(piece);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_log("kernel wait")) << read_text(folder + "/program.txt");
        std::vector<std::string> input { "xdotool" };
        input.insert(input.end(), loop.input.begin(), loop.input.end());
        ASSERT_TRUE(tool(input));
        EXPECT_TRUE(wait_for_log(loop.up)) << read_text(folder + "/run.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, number);
        EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
        ASSERT_TRUE(tool({ "xdotool", "mouseup", "1" })); // a button held is let go
        std::vector<std::string> events = events_of(read_text(folder + "/run.log"));
        std::string log = read_text(folder + "/run.log");
        EXPECT_NE(
            std::find(events.begin(), events.end(), "piece closed \"" + piece + "\""), events.end())
            << log;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "window closed \"Loop\"") << log;
        std::string records;
        EXPECT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/loop.rec", piece, records), 0) << log;
        EXPECT_NE(records.find("\nvar v 7"), std::string::npos) << records << log;
        file_term(); // the dump's file table
    }
}

} // namespace
