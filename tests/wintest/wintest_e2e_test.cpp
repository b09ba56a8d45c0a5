// End-to-end: the wintest program runs headless under a script, and its event log and
// screenshots show the windows, colours and reactions a person would have seen.
#include "wintest_support.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Each test gets a fresh scratch folder. The script's shot files land in it: "shot start.png" is
// read back as folder + "/start.png".
class WintestRun : public testing::Test {
protected:
    // A fatal assertion in SetUp skips the test body, so no run starts without a folder.
    void SetUp() override { ASSERT_FALSE(folder.empty()); }

    // Runs the program with the script (none when empty) and waits for it to end.
    HeadlessRun run(const std::string& script)
    {
        // WINTEST_PATH names the program to start. An empty script means the program gets none.
        return run_headless(WINTEST_PATH, folder, script);
    }

    // scratch is declared before folder, so it is constructed first and folder binds to the path
    // of a live object. Swapping the two members would bind the reference to an unconstructed
    // ScratchFolder.
    ScratchFolder scratch { "wintest-e2e" };
    const std::string& folder = scratch.path();
};

// Expected pixel values, in the form Picture::at returns them for EXPECT_EQ.
constexpr uint32_t kDesktop = 0x008080;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kYellow = 0xFFFF00;
constexpr uint32_t kActiveCaption = 0x000080;
constexpr uint32_t kInactiveCaption = 0x808080;
constexpr uint32_t kFrameLight = 0xDFDFDF;
constexpr uint32_t kInactiveCaptionText = 0xC0C0C0;

// The main window is at (100, 80), 400 x 300, with a sizing frame (4) and a caption (19): its
// client area starts at (104, 103). The panel is at client (20, 20), 120 x 80; the close box
// is at the caption's right end, around (486, 93). The tool window is at (560, 80). The titles
// are drawn in the caption: "Win Test" from x 123 in the system font, "Tools" from x 565.
constexpr const char* kClickAndTypeScript = R"(# click the panel, type, and close
wait 100
shot start.png
click 184 163            # the panel
wait 100
type Hi!
key Enter
key F5
wait 1000
shot after.png
shot my shots/main.png Win Test # a folder with a blank
click 486 93             # the close box
)";

// A screen point, with the colour expected in start.png (before) and in after.png (after). In
// kMovedPixels before is 0 and unused.
struct PixelCase {
    const char* what;
    int x;
    int y;
    uint32_t before;
    uint32_t after;
};

// The panel spans client (20, 20) to (140, 100), which is screen (124, 123) to (244, 203). So
// (184, 163) is its centre, which the log reports as "panel click 60,40", and the click turns it
// from red to green. The typed squares sit at client x 10, 22, 34 and 46, 12 apart, at y 200, and
// each point is 4 pixels into one. Three characters of "Hi!" blacken three squares; the fourth
// stays blue.
static const PixelCase kScreenPixels[] = {
    { "desktop", 10, 10, kDesktop, kDesktop },
    { "main client", 114 + 300, 103 + 250, kBlue, kBlue },
    { "panel", 184, 163, kRed, kGreen },
    { "white area", 304 + 10, 123 + 10, kWhite, kWhite },
    { "first typed square", 104 + 10 + 4, 103 + 200 + 4, kBlue, kBlack },
    { "third typed square", 104 + 34 + 4, 103 + 200 + 4, kBlue, kBlack },
    { "no fourth square", 104 + 46 + 4, 103 + 200 + 4, kBlue, kBlue },
    { "active caption", 250, 90, kActiveCaption, kActiveCaption },
    { "caption title: the stem of W", 123, 89, kWhite, kWhite },
    { "caption title: the bar of T", 159, 88, kWhite, kWhite },
    { "caption title: the stem of T", 156, 93, kWhite, kWhite },
    { "caption title: inside the e", 165, 92, kActiveCaption, kActiveCaption },
    { "outer frame", 100, 200, kFrameLight, kFrameLight },
    { "tool window caption, inactive", 600, 86, kInactiveCaption, kInactiveCaption },
    { "tool window title: the bar of T", 566, 86, kInactiveCaptionText, kInactiveCaptionText },
    { "tool window client", 640, 150, kYellow, kYellow },
};

// Log times are script milliseconds. The click comes after "wait 100", so at 100. The typing comes
// after a second wait, so at 200. "wait 1000" brings the close box click to 1200. The two shots in
// between add no time.
TEST_F(WintestRun, ClicksKeysAndTimersShowInTheLogAndOnScreen)
{
    HeadlessRun result = run(kClickAndTypeScript);
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    const std::vector<std::string> expected {
        "0 window shown \"Win Test\"",
        "0 window shown \"Tools\"",
        "100 wintest: panel click 60,40",
        "200 wintest: char H",
        "200 wintest: char i",
        "200 wintest: char !",
        "200 wintest: typed \"Hi!\"",
        "200 wintest: key F5",
        "250 wintest: tick 1",
        "500 wintest: tick 2",
        "750 wintest: tick 3",
        "1200 wintest: close requested",
        "1200 window closed \"Tools\"",
        "1200 wintest: bye after 3 ticks",
        "1200 window closed \"Win Test\"",
        "1200 wintest: quit",
    };
    // The whole log is compared line by line, so an extra, missing or reordered event fails, not
    // only a wrong one.
    std::vector<std::string> lines;
    std::istringstream log(result.log);
    for (std::string line; std::getline(log, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, expected);

    Picture before, after;
    // start.png is taken before the panel click and after.png after the typing and the waits, so
    // each point can differ between them.
    ASSERT_TRUE(read_png(folder + "/start.png", before));
    ASSERT_TRUE(read_png(folder + "/after.png", after));
    // A plain "shot" holds the whole 1024 x 768 screen, so screen coordinates index it directly.
    ASSERT_EQ(before.width, 1024);
    ASSERT_EQ(before.height, 768);
    // SCOPED_TRACE tags each failure with the case's name, since the points all share the same two
    // checks.
    for (const PixelCase& c : kScreenPixels) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(before.at(c.x, c.y), c.before);
        EXPECT_EQ(after.at(c.x, c.y), c.after);
    }
}

// "shot my shots/main.png Win Test" writes only the window titled Win Test, at its 400 x 300 outer
// size. This also covers a folder name with a blank. Screen points shift by the window's origin
// (100, 80). The title's W at screen (123, 89) becomes (23, 9). The panel centre (184, 163)
// becomes (84, 83) and is green, because the shot follows the click.
TEST_F(WintestRun, AWindowShotHoldsThatWindowOnly)
{
    HeadlessRun result = run(kClickAndTypeScript);
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    Picture window;
    ASSERT_TRUE(read_png(folder + "/my shots/main.png", window));
    EXPECT_EQ(window.width, 400);
    EXPECT_EQ(window.height, 300);
    EXPECT_EQ(window.at(0, 100), kFrameLight);
    EXPECT_EQ(window.at(150, 10), kActiveCaption);
    EXPECT_EQ(window.at(123 - 100, 89 - 80), kWhite); // the title's W
    EXPECT_EQ(window.at(184 - 100, 163 - 80), kGreen);
}

// events_of gives the log's events without their times. The double click logs a plain click first,
// then the double click. The right click at screen (450, 300) is reported in client terms: 450 -
// 104 = 346 and 300 - 103 = 197. Alt+F4 closes the program the same way the close box does.
TEST_F(WintestRun, DoubleAndRightClicksAndAltF4)
{
    HeadlessRun result = run("dblclick 184 163\nwait 600\nclick 450 300 right\nkey Alt+F4\n");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::vector<std::string> events = events_of(result.log);
    const std::vector<std::string> expected {
        "window shown \"Win Test\"",
        "window shown \"Tools\"",
        "wintest: panel click 60,40",
        "wintest: panel double click",
        "wintest: tick 1",
        "wintest: tick 2",
        "wintest: main right click 346,197",
        "wintest: close requested",
        "window closed \"Tools\"",
        "wintest: bye after 2 ticks",
        "window closed \"Win Test\"",
        "wintest: quit",
    };
    EXPECT_EQ(events, expected);
}

// The main window dragged by its caption from (250, 90) by (100, 200): it is then at (200, 280),
// its close box too (clear of the tool window), and the desktop shows where it was.
constexpr const char* kDragScript = R"(wait 100
down 250 90
move 300 190
move 350 290
up 350 290
wait 100
shot moved.png
click 586 293            # the close box, moved with the window
)";

// The drag moves everything by (100, 200). The caption point (250, 90) becomes (350, 290), and the
// client point (414, 353) becomes (514, 553). The old spots show the desktop. The tool window is
// not dragged and keeps its place.
static const PixelCase kMovedPixels[] = {
    // "after" only
    { "where the caption was", 250, 90, 0, kDesktop },
    { "where the client area was", 150, 150, 0, kDesktop },
    { "the caption now", 350, 290, 0, kActiveCaption },
    { "the panel now", 184 + 100, 163 + 200, 0, kRed },
    { "the client area now", 414 + 100, 353 + 200, 0, kBlue },
    { "the tool window stays", 640, 150, 0, kYellow },
};

// Each move logs a new position: the first step of (50, 100) gives 150,180 and the second gives
// 200,280. Releasing the button logs "moved". No wait lasts long enough for a tick, so the goodbye
// counts 0.
TEST_F(WintestRun, DraggingTheCaptionMovesTheWindow)
{
    HeadlessRun result = run(kDragScript);
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::vector<std::string> events = events_of(result.log);
    const std::vector<std::string> expected {
        "window shown \"Win Test\"",
        "window shown \"Tools\"",
        "wintest: main moving to 150,180",
        "wintest: main moving to 200,280",
        "wintest: main moved to 200,280",
        "wintest: close requested",
        "window closed \"Tools\"",
        "wintest: bye after 0 ticks",
        "window closed \"Win Test\"",
        "wintest: quit",
    };
    EXPECT_EQ(events, expected);
    Picture moved;
    ASSERT_TRUE(read_png(folder + "/moved.png", moved));
    for (const PixelCase& c : kMovedPixels) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(moved.at(c.x, c.y), c.after);
    }
}

// A script that just ends still closes the program. Closing the main window and quitting follow
// the goodbye, which is why it is third from last. ASSERT_GE keeps the index in range.
TEST_F(WintestRun, TheEndOfTheScriptClosesTheProgram)
{
    HeadlessRun result = run("wait 100\n");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::vector<std::string> events = events_of(result.log);
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "wintest: bye after 0 ticks");
    EXPECT_EQ(events.back(), "wintest: quit");
    // The close comes at 100, the moment the only wait ends.
    EXPECT_NE(result.log.find("100 wintest: close requested"), std::string::npos);
}

// With no script the close is requested at time 0 and the program quits at once.
TEST_F(WintestRun, WithoutAScriptTheRunEndsAtOnce)
{
    HeadlessRun result = run("");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_NE(result.log.find("0 wintest: close requested"), std::string::npos);
    EXPECT_NE(result.log.find("0 wintest: quit"), std::string::npos);
}

// The bad second line is refused with exit code 2, and the error names its line. The log stays
// empty, so not even the valid first line ran and no window was shown: the script is checked whole
// before it starts.
TEST_F(WintestRun, ABadScriptIsRefusedWithItsLine)
{
    HeadlessRun result = run("wait 10\nclick 10\n");
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_NE(result.errors.find("line 2: expected two coordinates"), std::string::npos)
        << result.errors;
    EXPECT_EQ(result.log, "");
}

// A shot of a window that does not exist is logged as a script error and described in the error
// output. The following click still runs and reaches the panel, and the exit code stays 0.
TEST_F(WintestRun, AFailingCommandIsLoggedAndTheRunGoesOn)
{
    HeadlessRun result = run("shot missing.png No Such Window\nclick 184 163\n");
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_NE(result.log.find("script error"), std::string::npos);
    EXPECT_NE(result.log.find("wintest: panel click"), std::string::npos);
    EXPECT_NE(result.errors.find("no visible window titled \"No Such Window\""), std::string::npos);
}

// With "--menu" the main window has a bar below its caption: rows 103 to 121, "File" from x 104,
// "Help" after it. File's pull-down opens at (104, 122); its first item is rows 125 to 142.
constexpr const char* kMenuScript = R"(wait 1000
click 115 112            # File
shot menu.png
click 130 134            # Toggle panel
key Alt
key Right
key Down
key Enter                # Help, About
key Alt+Space
shot system.png
key Escape
click 115 112
click 115 112            # a second click on an open title closes it
key Alt+F
key X                    # Exit
)";

// The extra argument "--menu" gives the main window its menu bar. The command numbers follow the
// choices: Toggle panel logs 1, Exit logs 2 and About logs 3.
TEST_F(WintestRun, TheMenuBarIsDrivenByClicksAndKeys)
{
    HeadlessRun result = run_headless(WINTEST_PATH, folder, kMenuScript, { "--menu" });
    ASSERT_EQ(result.exit_code, 0) << result.errors;
    std::vector<std::string> events;
    for (const std::string& event : events_of(result.log)) {
        // rfind(prefix, 0) == 0 is a starts-with test that drops the tick events. The goodbye
        // line, "bye after 3 ticks", does not start that way and still counts.
        if (event.rfind("wintest: tick", 0) != 0)
            events.push_back(event);
    }
    const std::vector<std::string> expected {
        "window shown \"Win Test\"",
        "window shown \"Tools\"",
        "menu opened \"File\"",
        "menu chose \"Toggle panel\"",
        "menu closed",
        "wintest: command 1",
        "menu opened \"Help\"",
        "menu chose \"About\"",
        "menu closed",
        "wintest: command 3",
        "menu opened \"System\"",
        "menu closed",
        "menu opened \"File\"",
        "menu closed",
        "menu opened \"File\"",
        "menu chose \"Exit\"",
        "menu closed",
        "wintest: command 2",
        "wintest: close requested",
        "window closed \"Tools\"",
        "wintest: bye after 3 ticks",
        "window closed \"Win Test\"",
        "wintest: quit",
    };
    EXPECT_EQ(events, expected);

    Picture menu, system;
    ASSERT_TRUE(read_png(folder + "/menu.png", menu));
    ASSERT_TRUE(read_png(folder + "/system.png", system));
    // The menu face colour; it has the same value as kInactiveCaptionText.
    constexpr uint32_t kMenuFace = 0xC0C0C0;
    // menu.png is taken while File's pull-down is open. (106, 106) lies in the bar's rows 103 to
    // 121 over the File title, and (108, 150) lies inside the pull-down, which covers the client
    // area. system.png shows the system menu opened by Alt+Space, with its first item, Restore,
    // highlighted.
    EXPECT_EQ(menu.at(106, 106), kActiveCaption) << "File is highlighted";
    EXPECT_EQ(menu.at(300, 106), kMenuFace) << "the rest of the bar";
    EXPECT_EQ(menu.at(108, 150), kMenuFace) << "the pull-down over the client area";
    EXPECT_EQ(menu.at(300, 300), kBlue) << "the client area below the bar";
    EXPECT_EQ(system.at(108, 108), kActiveCaption) << "Restore is highlighted below the system box";
}

} // namespace
