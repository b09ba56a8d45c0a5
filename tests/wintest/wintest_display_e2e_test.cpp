// End-to-end on a real display: the wintest program runs with the display backend under Xvfb,
// is driven with real X input (xdotool) and photographed from outside (ImageMagick's import),
// and must react as it does headless to the same steps: the same log events, the same pixels
// in its windows. An idle program must not use the processor.
#include "tests/wintest/display_test.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace wintest;

constexpr uint32_t kActiveCaption = 0x000080;
constexpr uint32_t kGreen = 0x00FF00;

class WintestOnDisplay : public DisplayTest {
protected:
    // wintest in a real window on the test display, logging to run.log.
    pid_t start_wintest()
    {
        return spawn({ WINTEST_PATH },
            display_env({ "PLAT_BACKEND=sdl", "PLAT_LOG=" + folder + "/run.log",
                "LSAN_OPTIONS=suppressions=" STORVEL_SOURCE_DIR
                "/tests/wintest/lsan_display.supp" }),
            folder + "/program.txt");
    }

    // wintest started and shown: its timer has ticked three times and its main window's caption
    // is active on the screen; -1 when it did not come so far.
    pid_t start_wintest_shown()
    {
        pid_t pid = start_wintest();
        Picture screen;
        bool shown = pid > 0 && wait_for_log("wintest: tick 3")
            && capture_when(250, 90, kActiveCaption, screen);
        EXPECT_TRUE(shown) << read_text(folder + "/program.txt");
        return shown ? pid : -1;
    }
};

// The same steps as the display run below, for the headless backend; SHOT is the picture.
constexpr const char* kHeadlessSteps = R"(wait 1000
dblclick 184 163
wait 600
type Hi!
key Enter
key F5
click 450 300 right
wait 100
shot SHOT
click 486 93
)";

struct WindowArea {
    const char* name;
    int left, top, right, bottom;
};

// wintest's main window and tool window; outside them the desktops differ.
static const WindowArea kWindows[] = {
    { "main window", 100, 80, 500, 380 },
    { "tool window", 560, 80, 720, 200 },
};

constexpr uint32_t kBlack = 0x000000;

std::vector<std::string> headless_events(
    const std::string& folder, Picture& shot, const char* headless_steps = kHeadlessSteps)
{
    std::string steps = headless_steps;
    steps.replace(steps.find("SHOT"), 4, folder + "/headless.png");
    std::ofstream(folder + "/headless.script") << steps;
    std::vector<std::string> env = environment_with({ "PLAT_BACKEND=headless",
        "PLAT_LOG=" + folder + "/headless.log", "PLAT_SCRIPT=" + folder + "/headless.script" });
    pid_t pid = spawn({ WINTEST_PATH }, env, folder + "/headless.txt");
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/headless.txt");
    EXPECT_TRUE(read_png(folder + "/headless.png", shot));
    return events_of(read_text(folder + "/headless.log"));
}

TEST_F(WintestOnDisplay, RealInputGivesTheHeadlessReactionsAndPixels)
{
    pid_t pid = start_wintest();
    ASSERT_GT(pid, 0);
    // The timer's ticks come first, as in the headless steps, so the events line up.
    ASSERT_TRUE(wait_for_log("wintest: tick 3")) << read_text(folder + "/program.txt");

    ASSERT_TRUE(tool(
        { "xdotool", "mousemove", "184", "163", "click", "--repeat", "2", "--delay", "80", "1" }));
    ASSERT_TRUE(wait_for_log("panel double click"));
    ASSERT_TRUE(tool({ "xdotool", "type", "--delay", "40", "Hi!" }));
    ASSERT_TRUE(tool({ "xdotool", "key", "Return", "F5" }));
    ASSERT_TRUE(wait_for_log("key F5"));
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "450", "300", "click", "3" }));
    ASSERT_TRUE(wait_for_log("main right click"));
    Picture screen;
    EXPECT_TRUE(capture_when(104 + 34 + 4, 103 + 200 + 4, kBlack, screen))
        << "the third typed square";

    // Idle: no timer, no input. The program must sleep, not poll.
    long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long used = cpu_ticks(pid) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 10) << "clock ticks used in 1 s of idling";

    ASSERT_TRUE(tool({ "xdotool", "mousemove", "486", "93", "click", "1" })); // the close box
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");

    Picture expected;
    std::vector<std::string> headless = headless_events(folder, expected);
    EXPECT_EQ(events_of(read_text(folder + "/run.log")), headless);
    ASSERT_EQ(screen.width, expected.width);
    ASSERT_EQ(screen.height, expected.height);
    EXPECT_EQ(screen.at(184, 163), kGreen);
    for (const WindowArea& area : kWindows) {
        SCOPED_TRACE(area.name);
        int differing = 0;
        for (int y = area.top; y < area.bottom; y++) {
            for (int x = area.left; x < area.right; x++)
                differing += screen.at(x, y) != expected.at(x, y);
        }
        EXPECT_EQ(differing, 0);
    }
}

// The same drag as the display run below: the main window's caption from (250, 90) by
// (100, 200), so that the window is at (200, 280), clear of the tool window.
constexpr const char* kHeadlessDrag = R"(wait 1000
down 250 90
move 300 190
move 350 290
up 350 290
wait 100
shot SHOT
click 586 293
)";

// The pointer's travel moves the window, though the window moves under the pointer on its way:
// the same log and the same pixels of the window at its new place as headless.
TEST_F(WintestOnDisplay, DraggingTheCaptionMovesTheWindowAsHeadless)
{
    pid_t pid = start_wintest_shown();
    ASSERT_GT(pid, 0);
    Picture screen;

    // Small quick steps: some are made while the window is still on its way to the place of the
    // one before, relative to where it was, and must not pull it back.
    std::vector<std::string> drag { "xdotool", "mousemove", "250", "90", "mousedown", "1" };
    for (int step = 1; step <= 20; step++) {
        drag.insert(drag.end(),
            { "mousemove", std::to_string(250 + 5 * step), std::to_string(90 + 10 * step), "sleep",
                "0.002" });
    }
    drag.insert(drag.end(), { "mouseup", "1" });
    ASSERT_TRUE(tool(drag));
    ASSERT_TRUE(wait_for_log("main moved to")) << read_text(folder + "/program.txt");
    EXPECT_TRUE(log_has("wintest: main moved to 200,280")) << read_text(folder + "/run.log");
    EXPECT_TRUE(capture_when(350, 290, kActiveCaption, screen)) << "the caption at its new place";

    ASSERT_TRUE(
        tool({ "xdotool", "mousemove", "586", "293", "click", "1" })); // the moved close box
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");

    // The steps differ from headless; each must go on from the one before.
    std::vector<std::string> events;
    int last_x = 100;
    int last_y = 80;
    for (const std::string& event : events_of(read_text(folder + "/run.log"))) {
        int x = 0;
        int y = 0;
        if (std::sscanf(event.c_str(), "wintest: main moving to %d,%d", &x, &y) != 2) {
            events.push_back(event);
            continue;
        }
        EXPECT_TRUE(x >= last_x && y >= last_y) << event << " after " << last_x << "," << last_y;
        last_x = x;
        last_y = y;
    }
    Picture expected;
    std::vector<std::string> headless;
    for (const std::string& event : headless_events(folder, expected, kHeadlessDrag)) {
        if (event.find("moving to") == std::string::npos)
            headless.push_back(event);
    }
    EXPECT_EQ(events, headless);
    ASSERT_EQ(screen.width, expected.width);
    ASSERT_EQ(screen.height, expected.height);
    int differing = 0;
    for (int y = 280; y < 580; y++) {
        for (int x = 200; x < 600; x++)
            differing += screen.at(x, y) != expected.at(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels of the moved main window";
}

// x, y, width, height
using Place = std::array<int, 4>;

// Where the X server has the window of the title and how large, read from outside; false when
// it cannot be read.
static bool server_place(const std::function<bool(const std::vector<std::string>&)>& run,
    const std::string& output, const std::string& title, Place& place)
{
    std::remove(output.c_str());
    if (!run({ "xdotool", "search", "--name", "^" + title + "$", "getwindowgeometry" }))
        return false;
    std::string text = read_text(output);
    size_t at = text.rfind("Position: ");
    size_t size_at = text.rfind("Geometry: ");
    int x = 0, y = 0, width = 0, height = 0;
    if (at == std::string::npos || size_at == std::string::npos
        || std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y) != 2
        || std::sscanf(text.c_str() + size_at, "Geometry: %dx%d", &width, &height) != 2)
        return false;
    place = Place { x, y, width, height };
    return true;
}

// Where the X server has the main window; false when it cannot be read.
static bool server_position(const std::function<bool(const std::vector<std::string>&)>& run,
    const std::string& output, int& x, int& y)
{
    Place place;
    if (!server_place(run, output, "Win Test", place))
        return false;
    x = place[0];
    y = place[1];
    return true;
}

// Slow drags of the caption one after another, each of five 10-pixel steps (right, down, left,
// up): every step moves the window on the server by that step, none lags behind the pointer,
// and each press starts its drag from where the window then is.
TEST_F(WintestOnDisplay, SlowCaptionDragsFollowThePointerStepByStep)
{
    pid_t pid = start_wintest_shown();
    ASSERT_GT(pid, 0);

    std::string output = folder + "/position.txt";
    auto run = [&](const std::vector<std::string>& argv) {
        pid_t tool_pid = spawn(argv, display_env(), output);
        return tool_pid > 0 && wait_for_exit(tool_pid) == 0;
    };
    struct Step {
        int dx, dy;
    };
    const Step kDrags[] = { { 10, 0 }, { 0, 10 }, { -10, 0 }, { 0, -10 } };
    int pointer_x = 250, pointer_y = 90;
    int window_x = 100, window_y = 80;
    for (const Step& drag : kDrags) {
        ASSERT_TRUE(tool({ "xdotool", "mousemove", std::to_string(pointer_x),
            std::to_string(pointer_y), "mousedown", "1" }));
        for (int step = 1; step <= 5; step++) {
            pointer_x += drag.dx;
            pointer_y += drag.dy;
            window_x += drag.dx;
            window_y += drag.dy;
            ASSERT_TRUE(tool(
                { "xdotool", "mousemove", std::to_string(pointer_x), std::to_string(pointer_y) }));
            // The window follows within moments, without a further event to push it.
            int x = 0, y = 0;
            auto deadline = Clock::now() + std::chrono::seconds(2);
            while (server_position(run, output, x, y) && (x != window_x || y != window_y)
                && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(x, window_x) << "drag by " << drag.dx << "," << drag.dy << " step " << step;
            EXPECT_EQ(y, window_y) << "drag by " << drag.dx << "," << drag.dy << " step " << step;
        }
        ASSERT_TRUE(tool({ "xdotool", "mouseup", "1" }));
    }
    ASSERT_TRUE(wait_for_log("wintest: main moved to 100,80")) << read_text(folder + "/run.log");
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "486", "93", "click", "1" })); // the close box
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
}

// A drag held by the capture in a window that stays put: each step of the pointer reaches the
// window where the pointer is, not only the first one.
TEST_F(WintestOnDisplay, ADragHeldByTheCaptureFollowsEveryStep)
{
    pid_t pid = start_wintest_shown();
    ASSERT_GT(pid, 0);

    // The client area's origin is at (104, 103) on the screen. Each step is made once the last
    // one has reached the window: moves the program has not yet looked at merge into one, so a
    // program slowed by the machine would otherwise see fewer steps than were made.
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "400", "250", "mousedown", "1" }));
    for (int step = 1; step <= 10; step++) {
        ASSERT_TRUE(tool({ "xdotool", "mousemove", std::to_string(400 + 5 * step),
            std::to_string(250 + 4 * step) }));
        std::string point = std::to_string(296 + 5 * step) + "," + std::to_string(147 + 4 * step);
        EXPECT_TRUE(wait_for_log("wintest: main drag " + point)) << point << "\n"
                                                                 << read_text(folder + "/run.log");
    }
    ASSERT_TRUE(tool({ "xdotool", "mouseup", "1" }));
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "486", "93", "click", "1" })); // the close box
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
}

// A capture held with the pointer outside every window of the program: the crossing into the
// window read only after the press (the program was stopped meanwhile), and the crossing the
// capture's grab makes as it starts, must not let the pointer go. Each step outside still
// reaches the window, and so does the release.
TEST_F(WintestOnDisplay, ACaptureHoldsThePointerThroughCrossingsReadAfterThePress)
{
    pid_t pid = start_wintest_shown();
    ASSERT_GT(pid, 0);

    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    bool pressed
        = tool({ "xdotool", "mousemove", "400", "250", "mousedown", "1", "mousemove", "50", "50" });
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    ASSERT_TRUE(pressed);
    // The client area's origin is at (104, 103) on the screen.
    ASSERT_TRUE(wait_for_log("wintest: main drag -54,-53")) << read_text(folder + "/run.log");
    for (int step = 1; step <= 3; step++) {
        ASSERT_TRUE(tool({ "xdotool", "mousemove", "50", std::to_string(50 + 150 * step) }));
        std::string point = "-54," + std::to_string(-53 + 150 * step);
        EXPECT_TRUE(wait_for_log("wintest: main drag " + point)) << point << "\n"
                                                                 << read_text(folder + "/run.log");
    }
    // The release ends the capture: the click on the close box after it is a click.
    ASSERT_TRUE(tool({ "xdotool", "mouseup", "1" }));
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "486", "93", "click", "1" }));
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
}

// The same drags as the display run below: the main window's bottom-right corner by (60, 40)
// to 460 x 340, its left edge far to the right, where it stops at the least width (112, the
// right edge staying at 560), and the tool window's frame, which has no sizing frame.
constexpr const char* kHeadlessSizing = R"(wait 1000
down 498 378
move 528 398
move 558 418
up 558 418
down 101 250
move 351 250
move 601 250
up 601 250
down 719 150
move 680 150
up 680 150
click 500 300
wait 100
shot SHOT
click 546 93
)";

constexpr uint32_t kMainBlue = 0x0000FF;

// A drag by xdotool in ten steps 2 ms apart; without a hold the pointer leaves at once.
static std::vector<std::string> drag_argv(int x, int y, int dx, int dy, bool hold)
{
    std::vector<std::string> argv { "xdotool", "mousemove", std::to_string(x), std::to_string(y),
        "mousedown", "1" };
    if (hold)
        argv.insert(argv.end(), { "sleep", "0.2" });
    for (int step = 1; step <= 10; step++) {
        argv.insert(argv.end(),
            { "mousemove", std::to_string(x + dx * step / 10), std::to_string(y + dy * step / 10),
                "sleep", "0.002" });
    }
    argv.insert(argv.end(), { "mouseup", "1" });
    return argv;
}

// Drags of the frame in real windows: the server's window takes each new size, the program
// logs as headless and its pixels are those of headless.
TEST_F(WintestOnDisplay, DraggingTheFrameResizesTheWindowAsHeadless)
{
    Picture expected;
    std::vector<std::string> headless = headless_events(folder, expected, kHeadlessSizing);
    ASSERT_GE(expected.width, 720) << "the headless run's picture";
    pid_t pid = start_wintest_shown();
    ASSERT_GT(pid, 0);
    Picture screen;
    std::string output = folder + "/place.txt";
    auto run = [&](const std::vector<std::string>& argv) {
        pid_t tool_pid = spawn(argv, display_env(), output);
        return tool_pid > 0 && wait_for_exit(tool_pid) == 0;
    };
    // The press is held a moment, as a person's is, before the pointer leaves the window.
    auto drag = [&](int x, int y, int dx, int dy) { return tool(drag_argv(x, y, dx, dy, true)); };

    ASSERT_TRUE(drag(498, 378, 60, 40));
    ASSERT_TRUE(wait_for_log("main sized to 460x340")) << read_text(folder + "/run.log");
    Place place;
    ASSERT_TRUE(server_place(run, output, "Win Test", place));
    EXPECT_EQ(place, (Place { 100, 80, 460, 340 }));
    EXPECT_TRUE(capture_when(300, 410, kMainBlue, screen)) << "the client area below the old frame";

    ASSERT_TRUE(drag(101, 250, 500, 0));
    ASSERT_TRUE(wait_for_log("main sized to 112x340")) << read_text(folder + "/run.log");
    EXPECT_TRUE(log_has("wintest: main moved to 448,80")) << read_text(folder + "/run.log");
    ASSERT_TRUE(server_place(run, output, "Win Test", place));
    EXPECT_EQ(place, (Place { 448, 80, 112, 340 }));

    // The click after it comes when the drag on the tool window's frame was taken.
    ASSERT_TRUE(drag(719, 150, -39, 0));
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "500", "300", "click", "1" }));
    ASSERT_TRUE(wait_for_log("main click")) << read_text(folder + "/run.log");
    ASSERT_TRUE(server_place(run, output, "Tools", place));
    EXPECT_EQ(place, (Place { 560, 80, 160, 120 }));
    // The main window's left frame, where its client area was before.
    ASSERT_TRUE(capture_when(449, 300, expected.at(449, 300), screen)) << "the frame at its place";

    ASSERT_TRUE(tool({ "xdotool", "mousemove", "546", "93", "click", "1" })); // the close box
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");

    auto settled = [](const std::vector<std::string>& all) {
        std::vector<std::string> kept;
        for (const std::string& event : all) {
            if (event.find("moving to") == std::string::npos
                && event.find("sizing to") == std::string::npos)
                kept.push_back(event);
        }
        return kept;
    };
    EXPECT_EQ(settled(events_of(read_text(folder + "/run.log"))), settled(headless));
    ASSERT_EQ(screen.width, expected.width);
    ASSERT_EQ(screen.height, expected.height);
    const WindowArea kResized[]
        = { { "main window", 448, 80, 560, 420 }, { "tool window", 560, 80, 720, 200 } };
    for (const WindowArea& area : kResized) {
        SCOPED_TRACE(area.name);
        int differing = 0;
        for (int y = area.top; y < area.bottom; y++) {
            for (int x = area.left; x < area.right; x++)
                differing += screen.at(x, y) != expected.at(x, y);
        }
        EXPECT_EQ(differing, 0);
    }
}

// A press on the frame followed at once by motion outside the window, as a fast hand makes:
// the window follows the pointer to its end and the release ends the drag, so the click after
// it is a click.
TEST_F(WintestOnDisplay, AFrameDragThatLeavesAtOnceFollowsThePointerToTheRelease)
{
    pid_t pid = start_wintest_shown();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(tool(drag_argv(498, 378, 60, 40, false)));
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "300", "200", "click", "1" }));
    ASSERT_TRUE(wait_for_log("main click")) << read_text(folder + "/run.log");
    EXPECT_TRUE(log_has("main sized to 460x340")) << read_text(folder + "/run.log");
    std::string output = folder + "/place.txt";
    auto run = [&](const std::vector<std::string>& argv) {
        pid_t tool_pid = spawn(argv, display_env(), output);
        return tool_pid > 0 && wait_for_exit(tool_pid) == 0;
    };
    Place place;
    ASSERT_TRUE(server_place(run, output, "Win Test", place));
    EXPECT_EQ(place, (Place { 100, 80, 460, 340 }));
    ASSERT_TRUE(tool({ "xdotool", "mousemove", "546", "93", "click", "1" })); // the close box
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
}

// A desktop for the menus' test: an X server of its own, with or without a window manager.
struct Desktop {
    const char* name;
    bool managed; // openbox runs on it
};

static const Desktop kDesktops[] = {
    { "no window manager", false },
    { "openbox", true },
};

// wintest with its menu bar: the pull-down is the window's own, so the caption stays active while
// it is open and the menu stays open after Alt+F (the keyboard stays where it was). Minimize from
// the system menu: a window manager iconifies the window, and it stays so until brought back;
// without one the window stays on the screen, and the program takes it back (the menu's picture
// goes, clicks reach it again).
TEST_F(WintestOnDisplay, AWindowsOwnMenuKeepsItsCaptionAndMinimizeLeavesItWorking)
{
    constexpr uint32_t kPanelRed = 0xFF0000;
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        Display own;
        std::string why;
        if (!own.start(why))
            GTEST_SKIP() << why;
        std::vector<std::string> env = environment_with({ "DISPLAY=" + own.name,
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "PLAT_BACKEND=sdl",
            "PLAT_LOG=" + folder + "/run.log",
            "LSAN_OPTIONS=suppressions=" STORVEL_SOURCE_DIR "/tests/wintest/lsan_display.supp" });
        auto run = [&](const std::vector<std::string>& argv) {
            pid_t tool_pid = spawn(argv, env, folder + "/tools.txt");
            return tool_pid > 0 && wait_for_exit(tool_pid) == 0;
        };
        pid_t manager = desktop.managed ? spawn({ "openbox" }, env, folder + "/openbox.txt") : 0;
        if (manager < 0)
            GTEST_SKIP() << "openbox is not installed";
        // Ready once it announces its desktops on the root window.
        auto deadline = Clock::now() + kPatience;
        while (manager && !run({ "xdotool", "get_num_desktops" }) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::remove((folder + "/run.log").c_str());
        pid_t pid = spawn({ WINTEST_PATH, "--menu" }, env, folder + "/program.txt");
        ASSERT_GT(pid, 0);
        std::string path = folder + "/screen.png";
        Picture screen;
        auto pixel = [&](int x, int y) {
            return run({ "import", "-window", "root", path }) && read_png(path, screen)
                ? screen.at(x, y)
                : 0xFFFFFFFFu;
        };
        auto caption = [&]() { return pixel(250, 90); };
        ASSERT_TRUE(wait_for_log("wintest: tick 3")) << read_text(folder + "/program.txt");
        // A click in the main window makes it the active one (a manager gives the keys to the
        // tool window shown after it).
        deadline = Clock::now() + kPatience;
        while (caption() != kActiveCaption && Clock::now() < deadline)
            ASSERT_TRUE(run({ "xdotool", "mousemove", "350", "300", "click", "1" }));
        ASSERT_EQ(caption(), kActiveCaption) << "the main window's caption";

        ASSERT_TRUE(run({ "xdotool", "key", "alt+f" }));
        ASSERT_TRUE(wait_for_log("menu opened \"File\"")) << read_text(folder + "/run.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the desktop's answer
        EXPECT_EQ(caption(), kActiveCaption) << "the caption with the menu open";
        EXPECT_FALSE(log_has("menu closed")) << read_text(folder + "/run.log");
        ASSERT_TRUE(run({ "xdotool", "key", "Escape", "Escape" }));
        ASSERT_TRUE(wait_for_log("menu closed")) << read_text(folder + "/run.log");
        EXPECT_EQ(caption(), kActiveCaption) << "the caption after the menu";

        // The system box (a manager keeps Alt+Space for its own menu).
        ASSERT_TRUE(run({ "xdotool", "mousemove", "111", "91", "click", "1" }));
        ASSERT_TRUE(wait_for_log("menu opened \"System\"")) << read_text(folder + "/run.log");
        ASSERT_TRUE(run({ "xdotool", "key", "n" }));
        ASSERT_TRUE(wait_for_log("menu chose \"Minimize\"")) << read_text(folder + "/run.log");
        if (desktop.managed) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_FALSE(run({ "xdotool", "search", "--onlyvisible", "--name", "^Win Test$" }))
                << "the main window shown a second after Minimize";
            ASSERT_TRUE(run({ "xdotool", "search", "--name", "^Win Test$", "windowactivate" }));
        }
        // The panel, which the system menu covered, drawn again.
        deadline = Clock::now() + kPatience;
        while (pixel(150, 170) != kPanelRed && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(screen.at(150, 170), kPanelRed) << "the panel";
        ASSERT_TRUE(run({ "xdotool", "mousemove", "486", "93", "click", "1" })); // the close box
        EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/run.log");
        if (manager) {
            kill(manager, SIGTERM);
            wait_for_exit(manager);
        }
    }
}

// Move and Size from the system menu in a real window, with and without a window manager: the
// arrows move the window and its edge on the server too, Enter keeps them, Esc puts the window
// back, and the loop sleeps between keys.
TEST_F(WintestOnDisplay, TheSystemMenusMoveAndSizeTakeTheArrowKeysAndSleep)
{
    for (const Desktop& desktop : kDesktops) {
        SCOPED_TRACE(desktop.name);
        Display own;
        std::string why;
        if (!own.start(why))
            GTEST_SKIP() << why;
        std::vector<std::string> env = environment_with({ "DISPLAY=" + own.name,
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "PLAT_BACKEND=sdl",
            "PLAT_LOG=" + folder + "/run.log",
            "LSAN_OPTIONS=suppressions=" STORVEL_SOURCE_DIR "/tests/wintest/lsan_display.supp" });
        std::string output = folder + "/tools.txt";
        auto run = [&](const std::vector<std::string>& argv) {
            pid_t tool_pid = spawn(argv, env, output);
            return tool_pid > 0 && wait_for_exit(tool_pid) == 0;
        };
        pid_t manager = desktop.managed ? spawn({ "openbox" }, env, folder + "/openbox.txt") : 0;
        if (manager < 0)
            GTEST_SKIP() << "openbox is not installed";
        auto deadline = Clock::now() + kPatience;
        while (manager && !run({ "xdotool", "get_num_desktops" }) && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::remove((folder + "/run.log").c_str());
        pid_t pid = spawn({ WINTEST_PATH }, env, folder + "/program.txt");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(wait_for_log("wintest: tick 3")) << read_text(folder + "/program.txt");

        // The system box (a manager keeps Alt+Space for its own menu), then Move.
        ASSERT_TRUE(run({ "xdotool", "mousemove", "111", "91", "click", "1" }));
        ASSERT_TRUE(wait_for_log("menu opened \"System\"")) << read_text(folder + "/run.log");
        ASSERT_TRUE(run({ "xdotool", "key", "m" }));
        ASSERT_TRUE(wait_for_log("menu chose \"Move\"")) << read_text(folder + "/run.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long before = cpu_ticks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_LT(cpu_ticks(pid) - before, sysconf(_SC_CLK_TCK) / 10)
            << "clock ticks used in 2 s of a move by the keys";
        ASSERT_TRUE(run({ "xdotool", "key", "Right", "Right", "Down", "Return" }));
        ASSERT_TRUE(wait_for_log("wintest: main moved to")) << read_text(folder + "/run.log");
        EXPECT_TRUE(log_has("wintest: main moved to 116,88")) << read_text(folder + "/run.log");
        Place place {};
        deadline = Clock::now() + kPatience;
        while ((!server_place(run, output, "Win Test", place) || place[0] != 116)
            && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(place[0], 116) << "the window's place on the server";
        EXPECT_EQ(place[1], 88) << "the window's place on the server";

        // Size: Right chooses the right edge, two more move it.
        ASSERT_TRUE(run({ "xdotool", "mousemove", "127", "99", "click", "1" }));
        ASSERT_TRUE(run({ "xdotool", "key", "s", "Right", "Right", "Right", "Return" }));
        ASSERT_TRUE(wait_for_log("wintest: main sized to")) << read_text(folder + "/run.log");
        EXPECT_TRUE(log_has("wintest: main sized to 416x300")) << read_text(folder + "/run.log");
        deadline = Clock::now() + kPatience;
        while ((!server_place(run, output, "Win Test", place) || place[2] != 416)
            && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(place[2], 416) << "the window's width on the server";

        // Move again: Esc puts the window back. Then its close box, where it now is. (A second
        // click on the system box so soon after the first would be a double click: a close.)
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        ASSERT_TRUE(run({ "xdotool", "mousemove", "127", "99", "click", "1" }));
        ASSERT_TRUE(run({ "xdotool", "key", "m", "Left", "Left" }));
        ASSERT_TRUE(wait_for_log("wintest: main moving to 100,88"))
            << read_text(folder + "/run.log");
        ASSERT_TRUE(run({ "xdotool", "key", "Escape" }));
        ASSERT_TRUE(wait_for_log("wintest: main moving to 116,88"))
            << read_text(folder + "/run.log");
        ASSERT_TRUE(run({ "xdotool", "mousemove", "518", "101", "click", "1" }));
        EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/run.log");
        std::vector<std::string> events = events_of(read_text(folder + "/run.log"));
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[events.size() - 2], "window closed \"Win Test\"");
        auto moved = std::find(events.rbegin(), events.rend(), "wintest: main moved to 116,88");
        EXPECT_NE(moved, events.rend()) << read_text(folder + "/run.log");
        if (manager) {
            kill(manager, SIGTERM);
            wait_for_exit(manager);
        }
    }
}

// The tutor on the display from a folder of its own, with what it needs beside it (linked, not
// symbolically: the tutor's folder is where its program file really is).
class TutorOnDisplay : public WintestOnDisplay {
protected:
    void SetUp() override
    {
        WintestOnDisplay::SetUp();
        if (IsSkipped())
            return;
        const std::string bin = STORVEL_BINARY_DIR "/bin/";
        for (const char* name : { "qkt32", "qktbmp.map", "PNXBMP.FNT", "varnek.exe" }) {
            std::error_code error;
            std::filesystem::create_hard_link(bin + name, folder + "/" + name, error);
            if (error)
                std::filesystem::copy_file(bin + name, folder + "/" + name, error);
            ASSERT_FALSE(error) << name << ": " << error.message();
        }
    }

    // Starts the tutor on the display named; its event log is run.log.
    pid_t start_tutor(const std::string& display)
    {
        std::vector<std::string> env = environment_with({ "DISPLAY=" + display,
            "DBUS_SESSION_BUS_ADDRESS=disabled:", "PLAT_BACKEND=sdl",
            "PLAT_LOG=" + folder + "/run.log", "STORVEL_RUNTIME_DIR=" + folder,
            "LSAN_OPTIONS=suppressions=" STORVEL_SOURCE_DIR "/tests/wintest/lsan_display.supp" });
        return spawn({ folder + "/qkt32" }, env, folder + "/program.txt");
    }

    // Waits up to ms for the process to end: its exit code, or -1 when it still runs.
    static int exit_within(pid_t pid, int ms)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        int status = 0;
        do {
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (Clock::now() < deadline);
        return -1;
    }

    // The children of pid with their state letters ('Z': ended and not collected).
    static std::vector<std::pair<pid_t, char>> children_of(pid_t pid)
    {
        std::vector<std::pair<pid_t, char>> children;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::string stat = read_text(entry.path().string() + "/stat");
            size_t close = stat.rfind(')');
            char state = 0;
            int parent = 0;
            if (close != std::string::npos
                && std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2
                && parent == pid)
                children.emplace_back(std::atoi(entry.path().filename().c_str()), state);
        }
        return children;
    }

    // Within 5 s the tutor has ended with 0 through its close: the window closed, the settings
    // written.
    void expect_ended_in_order(pid_t pid)
    {
        int code = exit_within(pid, 5000);
        if (code < 0)
            kill(pid, SIGKILL);
        EXPECT_EQ(code, 0) << read_text(folder + "/program.txt");
        EXPECT_TRUE(log_has("window closed \"뷔렌타자교사\"")) << read_text(folder + "/run.log");
        EXPECT_TRUE(std::filesystem::exists(folder + "/qkt.ini"));
    }

    static int zombie_children(pid_t pid)
    {
        std::vector<std::pair<pid_t, char>> children = children_of(pid);
        return int(std::count_if(children.begin(), children.end(),
            [](const auto& child) { return child.second == 'Z'; }));
    }
};

// The typing tutor on the display: its statistics screen has no timer and must sleep while
// nothing happens. It runs from a folder of its own holding what it needs beside it.
TEST_F(TutorOnDisplay, TheTutorsStatisticsScreenUsesNoProcessorWhileIdle)
{
    pid_t pid = start_tutor(s_display->name);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("window shown")) << read_text(folder + "/program.txt");
    // The window is centred on the 1024 x 768 screen; the pointer over it gives it the keys.
    // Enter ends the intro, 4 on the menu opens the statistics; a busy machine may take its
    // time to show the window and the menu, so both are pressed until the screen opens.
    auto deadline = Clock::now() + 2 * kPatience;
    while (!log_has("stat chart tab=501 group=0 items=19") && Clock::now() < deadline) {
        ASSERT_TRUE(tool({ "xdotool", "mousemove", "250", "600", "key", "Return", "4" }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(wait_for_log("stat chart tab=501 group=0 items=19"))
        << read_text(folder + "/run.log");

    std::this_thread::sleep_for(std::chrono::seconds(1)); // its first paint
    long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    EXPECT_EQ(cpu_ticks(pid) - before, 0) << "clock ticks used in 10 s on the statistics screen";

    ASSERT_TRUE(tool({ "xdotool", "key", "Escape" }));
    ASSERT_TRUE(wait_for_log("screen close Stat")) << read_text(folder + "/run.log");
    ASSERT_TRUE(tool({ "xdotool", "key", "alt+F4" }));
    EXPECT_EQ(wait_for_exit(pid), 0) << read_text(folder + "/program.txt");
}

struct Area {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const Area&) const = default;
};

// The pixels that differ between two pictures of the same size: how many, and their bounds.
static int differing_pixels(const Picture& a, const Picture& b, Area& bounds)
{
    int count = 0;
    bounds = Area { a.width, a.height, 0, 0 };
    for (int y = 0; y < a.height; y++) {
        for (int x = 0; x < a.width; x++) {
            if (a.at(x, y) == b.at(x, y))
                continue;
            count++;
            bounds = Area { std::min(bounds.left, x), std::min(bounds.top, y),
                std::max(bounds.right, x + 1), std::max(bounds.bottom, y + 1) };
        }
    }
    return count;
}

// A lesson waits for a key with its caret blinking: each blink reaches the screen (its pixels
// are sent without waiting for the server's answer), nothing else on the screen changes, and
// the waiting costs next to nothing.
TEST_F(TutorOnDisplay, TheLessonsCaretBlinksOnTheScreenWhileItWaits)
{
    // The lessons' words beside the tutor.
    std::error_code error;
    std::filesystem::copy(STORVEL_BINARY_DIR "/bin/data", folder + "/data",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::create_hard_links,
        error);
    ASSERT_FALSE(error) << error.message();
    pid_t pid = start_tutor(s_display->name);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("window shown")) << read_text(folder + "/program.txt");
    // Enter ends the intro, 1 on the menu opens the lessons; both go again until the lesson opens.
    auto deadline = Clock::now() + 2 * kPatience;
    while (!log_has("screen open QKLesson") && Clock::now() < deadline) {
        ASSERT_TRUE(tool({ "xdotool", "mousemove", "250", "600", "key", "Return" }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(tool({ "xdotool", "key", "1" }));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(wait_for_log("screen open QKLesson")) << read_text(folder + "/run.log");
    std::this_thread::sleep_for(std::chrono::seconds(1)); // its first paint

    // Photographs until the caret has been seen both ways, twice over: the pictures differ by
    // the caret's block alone (3 x 20 pixels), always the same one.
    std::string path = folder + "/screen.png";
    Picture last;
    ASSERT_TRUE(tool({ "import", "-window", "root", path }) && read_png(path, last));
    Area caret;
    int changes = 0;
    deadline = Clock::now() + kPatience;
    while (changes < 4 && Clock::now() < deadline) {
        Picture shot;
        ASSERT_TRUE(tool({ "import", "-window", "root", path }) && read_png(path, shot));
        Area bounds;
        int differing = differing_pixels(last, shot, bounds);
        if (differing == 0)
            continue;
        EXPECT_EQ(differing, 3 * 20);
        EXPECT_EQ(bounds.width(), 3);
        EXPECT_EQ(bounds.height(), 20);
        if (changes > 0) {
            EXPECT_TRUE(bounds == caret) << "the caret's place";
        }
        caret = bounds;
        last = shot;
        changes++;
    }
    EXPECT_EQ(changes, 4) << "the caret's blinks seen on the screen";

    long before = cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_LT(cpu_ticks(pid) - before, sysconf(_SC_CLK_TCK) / 20)
        << "clock ticks used in 5 s of a lesson waiting for a key (1 % of a core)";
    kill(pid, SIGTERM);
    expect_ended_in_order(pid);
}

// A signal on the display ends the tutor through its own close: the window closes and the
// settings are written, though the program sleeps in the display's wait.
TEST_F(TutorOnDisplay, AnEndSignalClosesTheTutorInOrder)
{
    pid_t pid = start_tutor(s_display->name);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("window shown")) << read_text(folder + "/program.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // asleep in its wait
    kill(pid, SIGTERM);
    expect_ended_in_order(pid);
}

// The X server going away ends the tutor within moments, through the same close, instead of
// spinning in the display library or ending without a word.
TEST_F(TutorOnDisplay, LosingTheDisplayEndsTheTutorInOrder)
{
    Display own;
    std::string why;
    if (!own.start(why))
        GTEST_SKIP() << why;
    pid_t pid = start_tutor(own.name);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("window shown")) << read_text(folder + "/program.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    own.kill_now();
    expect_ended_in_order(pid);
}

// The help program started from the banner adds to the tutor's log, and once it ends the tutor
// collects it at once: no zombie is left while the tutor runs on.
TEST_F(TutorOnDisplay, TheHelpProgramSharesTheLogAndIsCollectedAsItEnds)
{
    pid_t pid = start_tutor(s_display->name);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_log("window shown")) << read_text(folder + "/program.txt");
    // The window is centred on the 1024 x 768 screen: the intro ends, then the banner is
    // clicked; a busy machine may take its time, so both are repeated until the help starts.
    // A click is repeated only when the last one started nothing in a long while: the tutor
    // starts a help program for each click on the banner.
    auto deadline = Clock::now() + 2 * kPatience;
    // The help program's window takes the piece's title as the piece opens.
    const std::string opened = "title \"누리솔 도움말\"";
    while (!log_has("program started") && Clock::now() < deadline) {
        ASSERT_TRUE(tool({ "xdotool", "mousemove", "250", "600", "key", "Return", "mousemove",
            "712", "250", "click", "1" }));
        auto given = Clock::now() + kPatience;
        while (!log_has("program started") && Clock::now() < given)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    while (!log_has(opened) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(log_has(opened)) << read_text(folder + "/run.log");
    std::vector<std::string> events = events_of(read_text(folder + "/run.log"));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "window shown \"뷔렌타자교사\"")
        << "the help program did not empty the log";
    std::vector<std::pair<pid_t, char>> children = children_of(pid);
    ASSERT_EQ(children.size(), 1u);
    pid_t help = children.front().first;
    kill(help, SIGTERM);
    deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline
        && (!log_has("window closed \"누리솔 도움말\"") || zombie_children(pid) > 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(log_has("window closed \"누리솔 도움말\"")) << read_text(folder + "/run.log");
    EXPECT_EQ(zombie_children(pid), 0);
    EXPECT_EQ(exit_within(pid, 0), -1) << "the tutor runs on";
    kill(pid, SIGTERM);
    EXPECT_EQ(exit_within(pid, 5000), 0) << read_text(folder + "/program.txt");
}

} // namespace
