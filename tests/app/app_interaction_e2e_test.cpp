// End-to-end: Interaction icons in the running program with nobody at the keys. Interactions
// without responses of their own are walked through, one with a response waits (showing its
// picture and its hot spot's mark) and keeps the flow, and one with the pause option holds it.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Node numbers: Through 7, its Keypress 8, Empty 9, Ask 10, Spot 11, Never 12.
const std::string kAskPiece = std::string(R"(kind PCRS
var asked 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Ask"
    icon interaction "Through" {
        icon calc "Any" response key {
            perpetual
        }
    }
    icon interaction "Empty"
    icon interaction "Ask" {
        content 100
        positioning 1
        point 0 0
        calc "asked := 1"
        icon calc "Spot" response hot-spot {
            mark
            area 100 100 200 140
            status correct
        }
    }
    icon calc "Never"
}
)") + kMagentaSquare;

// Node numbers as the test reads them: Halt 7, After 8. Halt has the pause option and no
// responses, so After is entered only if the flow moves past it.
constexpr const char* kHaltPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Halt" {
        interaction pause
    }
    icon calc "After"
}
)";

// Node numbers: Quiz 7, Slow 8, Enough 9, Twice 10, A 11, B 12, C 13, Clocked 14, its Wait 15.
const std::string kClockPiece = std::string(R"(kind PCRS
var n 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Clocks"
    icon interaction "Quiz" {
        content 100
        positioning 1
        point 0 0
        icon calc "Slow" response time {
            time-limit "1" restart show
            clock-at 300 100
            calc "n := n + 1"
        }
        icon calc "Enough" response condition {
            condition "n >= 2" auto 1
            branch exit
            status correct
            score "10"
        }
    }
    icon decision "Twice" {
        decision branch sequential repeat times count "2"
        icon calc "A"
        icon calc "B"
        icon calc "C"
    }
    icon decision "Clocked" {
        decision repeat until-input time "1.5"
        icon wait "Pause" {
            wait time 0.4
        }
    }
}
)") + kMagentaSquare;

// The stage starts at (3, 22) inside the window of preset 3 with a title bar.
constexpr int kStageX = 3, kStageY = 22;
// The screenshot's colour wherever nothing is drawn. The pixel checks compare against it.
constexpr uint32_t kBackground = 0xFFFFFF;

// One traced log line split at its first space: the leading decimal time and the text after it.
struct TimedLine {
    uint32_t time;
    std::string text;
};

// The log's lines of the given channels, with their times.
std::vector<TimedLine> traced(const std::string& log)
{
    // Keeps only lines whose first space follows one or more digits, so "1200 kernel enter 10 x"
    // becomes {1200, "kernel enter 10 x"}, while a line without a leading time or without a space
    // is dropped.
    std::vector<TimedLine> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        if (space == std::string::npos || space == 0
            || line.find_first_not_of("0123456789") != space)
            continue;
        std::string text = line.substr(space + 1);
        // Only the kernel, judge and goto channels and exact "beep" lines are kept. stoul cannot
        // fail on the time, because the check above proved it is all digits.
        if (text.rfind("kernel ", 0) == 0 || text.rfind("judge ", 0) == 0
            || text.rfind("goto ", 0) == 0 || text == "beep")
            out.push_back({ uint32_t(std::stoul(line.substr(0, space))), text });
    }
    return out;
}

// The time of the first line starting with prefix, -1 when none.
int64_t time_of(const std::vector<TimedLine>& lines, const std::string& prefix)
{
    // Scans in log order, so with repeated events the earliest time wins. -1 lies below every
    // uint32 time, which lets callers test presence with a >= 0 check.
    for (const TimedLine& line : lines)
        if (line.text.rfind(prefix, 0) == 0)
            return line.time;
    return -1;
}

// Fixture whose folder and make_piece come from PieceFolderTest. run starts the runtime on one
// piece file and points its windows folder into folder/windows, where the tests later read the
// learner records from V5W_DATA.
class InteractionRun : public PieceFolderTest {
protected:
    InteractionRun()
        : PieceFolderTest("svrun32-interaction")
    {
    }

    // The trace defaults to the kernel and judge channels. A test that needs goto lines passes its
    // own list.
    HeadlessRun run(const std::string& piece, const std::string& script,
        const std::string& trace = "kernel,judge")
    {
        HeadlessRun run = run_headless(SVRUN32_PATH, folder, script, { piece },
            { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=" + trace });
        // EXPECT rather than ASSERT, so the run and its log still reach the test for its own
        // checks.
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return run;
    }
};

// Ask's only response is a hot spot nobody clicks, so it should still be waiting when the script
// quits after three seconds.
TEST_F(InteractionRun, AnInteractionWithAResponseWaitsShowingItsMark)
{
    std::string piece = make_piece(kAskPiece, "ask");
    HeadlessRun ask = run(piece, "wait 1000\nshot " + folder + "/ask.png Ask\nwait 2000\nquit\n");
    std::vector<TimedLine> lines = traced(ask.log);
    // Through (7) and Empty (9) must pass without waiting: each is done within 5 ms of being
    // entered, although Through holds a perpetual keypress response.
    for (const char* node : { "7", "9" }) {
        SCOPED_TRACE(node);
        int64_t entered = time_of(lines, std::string("kernel enter ") + node + " ");
        int64_t done = time_of(lines, std::string("kernel done ") + node);
        ASSERT_GE(entered, 0) << ask.log;
        ASSERT_GE(done, entered);
        EXPECT_LE(done - entered, 5);
    }
    // Ask (10) is entered and logs its wait and its attached calculation, yet is never done. Never
    // (12) is never entered, so the flow stays on Ask until the quit.
    int64_t entered = time_of(lines, "kernel enter 10 ");
    ASSERT_GE(entered, 0) << ask.log;
    EXPECT_GE(time_of(lines, "kernel wait 10"), entered) << ask.log;
    EXPECT_GE(time_of(lines, "kernel calc 10 0"), entered) << ask.log;
    EXPECT_EQ(time_of(lines, "kernel done 10"), -1) << ask.log;
    EXPECT_EQ(time_of(lines, "kernel enter 12 "), -1) << ask.log;

    Picture shot;
    ASSERT_TRUE(read_png(folder + "/ask.png", shot)) << ask.log;
    // The picture is placed at the stage's origin, so stage (2, 2) lies on it, and (20, 20) is
    // expected to lie past its edge.
    EXPECT_EQ(shot.at(kStageX + 2, kStageY + 2), 0xFF00FFu); // the interaction's picture
    EXPECT_EQ(shot.at(kStageX + 20, kStageY + 20), kBackground);
    // The unmatched glyph: a box centred on (area left + 14, area centre).
    EXPECT_NE(shot.at(kStageX + 111, kStageY + 117), kBackground);
    // With the area 100 100 200 140, the box's centre is (100 + 14, (100 + 140) / 2) = (114, 120).
    // Three pixels up and left of it are drawn, while the centre itself stays background, so the
    // box is hollow there.
    EXPECT_EQ(shot.at(kStageX + 114, kStageY + 120), kBackground);

    std::string out;
    // pm_dump_learner reads the learner's record file against the piece and returns 0 on success.
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/ask.rec", piece, out), 0) << out;
    // One interaction was entered and no response matched, so every count and the total stay 0.
    EXPECT_NE(out.find("scores interactions 1 responses 0 correct 0 wrong 0 first-correct 0 "
                       "first-wrong 0 total 0\n"),
        std::string::npos)
        << out;
    size_t stats = out.find("stats 10 ");
    ASSERT_NE(stats, std::string::npos) << out;
    // Skips the 9 characters of " flags 0x" and takes the next four. stoul reads whatever hex
    // digits lead them.
    std::string flags = out.substr(out.find(" flags 0x", stats) + 9, 4);
    EXPECT_TRUE(std::stoul(flags, nullptr, 16) & 0x4) << out; // the stay bit
    file_term(); // the dump's file table
}

TEST_F(InteractionRun, ThePauseOptionHoldsAnInteractionWithoutResponses)
{
    // Halt (7) is done, but After (8) is never entered within two seconds, so the pause keeps the
    // flow from moving on.
    HeadlessRun halt = run(make_piece(kHaltPiece, "halt"), "wait 2000\nquit\n");
    std::vector<TimedLine> lines = traced(halt.log);
    EXPECT_GE(time_of(lines, "kernel done 7"), 0) << halt.log;
    EXPECT_EQ(time_of(lines, "kernel enter 8 "), -1) << halt.log;
}

// Nobody at the keys: a time limit takes its response twice (a clock shown, a beep each time)
// until a condition exits the interaction; a Decision takes two paths of three; one with a time
// limit leaves in the middle of its fourth path.
TEST_F(InteractionRun, TimeLimitsConditionsAndDecisionsRunByThemselves)
{
    std::string piece = make_piece(kClockPiece, "clocks");
    // The shot at 300 ms comes before the one-second limit first fires, so the clock face must
    // already be drawn while the limit runs.
    HeadlessRun clocks = run(piece,
        "wait 300\nshot " + folder + "/clock.png Clocks\nwait 5000\nquit\n", "kernel,goto,judge");
    std::vector<TimedLine> lines = traced(clocks.log);
    int64_t quiz = time_of(lines, "kernel enter 7 ");
    ASSERT_GE(quiz, 0) << clocks.log;

    // slow, message and beeps collect times. twice collects the path numbers that Twice (10) logs,
    // and enough keeps only the first take of Enough (9).
    std::vector<int64_t> slow, message, beeps, twice;
    int64_t enough = -1;
    for (const TimedLine& line : lines) {
        if (line.text == "judge time 8")
            slow.push_back(line.time);
        if (line.text == "goto message 3 7 8")
            message.push_back(line.time);
        if (line.text == "beep")
            beeps.push_back(line.time);
        if (line.text == "judge take 9 0" && enough < 0)
            enough = line.time;
        // 14 is the length of "judge path 10 ", so stol reads the path number that follows it.
        if (line.text.rfind("judge path 10 ", 0) == 0)
            twice.push_back(std::stol(line.text.substr(14)));
    }
    ASSERT_EQ(slow.size(), 2u) << clocks.log;
    ASSERT_EQ(message.size(), 2u) << clocks.log;
    // The first limit fires 1000 to 1020 ms after Quiz is entered. The restart puts the second
    // 1000 to 1040 ms after the first, and each logs its goto message at the same time.
    EXPECT_GE(slow[0] - quiz, 1000);
    EXPECT_LE(slow[0] - quiz, 1020);
    EXPECT_GE(slow[1] - slow[0], 1000);
    EXPECT_LE(slow[1] - slow[0], 1040);
    EXPECT_EQ(message[0], slow[0]);
    EXPECT_EQ(message[1], slow[1]);
    // Enough is taken within 30 ms of the second timeout, once n has reached 2, and Quiz is done
    // no earlier than that.
    ASSERT_GE(enough, slow[1]) << clocks.log;
    EXPECT_LE(enough - slow[1], 30);
    EXPECT_GE(time_of(lines, "kernel done 7"), enough);
    EXPECT_EQ(beeps.size(), 2u) << clocks.log;

    // Zero path numbers are dropped. The sequential decision repeated twice must choose A (11) and
    // then B (12), leaving C unused.
    std::vector<long> chosen;
    for (long path : twice)
        if (path)
            chosen.push_back(path);
    EXPECT_EQ(chosen, (std::vector<long> { 11, 12 })) << clocks.log;

    // Clocked leaves 1500 to 1540 ms after being entered. With a 0.4 s Pause per path, three paths
    // take 1.2 s, so a fourth "judge path 14 15" is logged before time runs out.
    int64_t clocked = time_of(lines, "kernel enter 14 ");
    int64_t left = time_of(lines, "kernel done 14");
    ASSERT_GE(clocked, 0) << clocks.log;
    EXPECT_GE(left - clocked, 1500) << clocks.log;
    EXPECT_LE(left - clocked, 1540) << clocks.log;
    int paths = 0;
    for (const TimedLine& line : lines)
        paths += line.text == "judge path 14 15";
    EXPECT_EQ(paths, 4) << clocks.log;

    Picture shot;
    ASSERT_TRUE(read_png(folder + "/clock.png", shot)) << clocks.log;
    // The clock sits at stage (300, 100), and the pixel six below that point must be drawn.
    EXPECT_NE(shot.at(kStageX + 300, kStageY + 106), kBackground); // the clock's face

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/clocks.rec", piece, out), 0) << out;
    // Each of the two timeouts added 1 to n.
    EXPECT_NE(out.find("var n 2\n"), std::string::npos) << out;
    // The count of 3 responses matches the two timeouts plus Enough. There is one correct, and
    // Enough's score of 10 makes the total.
    EXPECT_NE(out.find("scores interactions 1 responses 3 correct 1 wrong 0 first-correct 0 "
                       "first-wrong 0 total 10\n"),
        std::string::npos)
        << out;
    // Twice's stats show B (12) as last selected, after 2 tries.
    EXPECT_NE(out.find("stats 10 selected 12 tries 2 "), std::string::npos) << out;
    size_t stats = out.find("stats 14 ");
    ASSERT_NE(stats, std::string::npos) << out;
    std::string flags = out.substr(out.find(" flags 0x", stats) + 9, 4);
    // Bit 0x8 of Clocked's flags must be set in the dump.
    EXPECT_TRUE(std::stoul(flags, nullptr, 16) & 0x8) << out;
    // After the run, every field of the dump's timeout line reads 0.
    EXPECT_NE(out.find("timeout target 0 limit 0 running 0\n"), std::string::npos) << out;
    // Releases the file table the dump opened, as in the first test.
    file_term();
}

} // namespace
