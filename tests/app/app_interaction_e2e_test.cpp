// End-to-end: Interaction icons in the running program with nobody at the keys. Interactions
// without responses of their own are walked through, one with a response waits (showing its
// picture and its hot spot's mark) and keeps the flow, and one with the pause option holds it.
#include "runtime/files/file.h"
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
constexpr const char* kAskPiece = R"(kind PCRS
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
record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic line-color 255 0 255
    pic rect 0 0 8 8
end
)";

constexpr const char* kHaltPiece = R"(kind PCRS
icon map "Top" {
    icon interaction "Halt" {
        interaction pause
    }
    icon calc "After"
}
)";

// The stage starts at (3, 22) inside the window of preset 3 with a title bar.
constexpr int kStageX = 3, kStageY = 22;
constexpr uint32_t kBackground = 0xFFFFFF;

struct TimedLine {
    uint32_t time;
    std::string text;
};

// The log's lines of the given channels, with their times.
std::vector<TimedLine> traced(const std::string& log)
{
    std::vector<TimedLine> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        if (space == std::string::npos || space == 0
            || line.find_first_not_of("0123456789") != space)
            continue;
        std::string text = line.substr(space + 1);
        if (text.rfind("kernel ", 0) == 0 || text.rfind("judge ", 0) == 0)
            out.push_back({ uint32_t(std::stoul(line.substr(0, space))), text });
    }
    return out;
}

// The time of the first line starting with prefix, -1 when none.
int64_t time_of(const std::vector<TimedLine>& lines, const std::string& prefix)
{
    for (const TimedLine& line : lines)
        if (line.text.rfind(prefix, 0) == 0)
            return line.time;
    return -1;
}

class InteractionRun : public testing::Test {
protected:
    ScratchFolder scratch { "svrun32-interaction" };
    const std::string& folder = scratch.path();

    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(folder + "/windows");
    }

    std::string make_piece(const std::string& description, const std::string& name)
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

    HeadlessRun run(const std::string& piece, const std::string& script)
    {
        HeadlessRun run = run_headless(SVRUN32_PATH, folder, script, { piece },
            { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,judge" });
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return run;
    }
};

TEST_F(InteractionRun, AnInteractionWithAResponseWaitsShowingItsMark)
{
    std::string piece = make_piece(kAskPiece, "ask");
    HeadlessRun ask = run(piece, "wait 1000\nshot " + folder + "/ask.png Ask\nwait 2000\nquit\n");
    std::vector<TimedLine> lines = traced(ask.log);
    for (const char* node : { "7", "9" }) {
        SCOPED_TRACE(node);
        int64_t entered = time_of(lines, std::string("kernel enter ") + node + " ");
        int64_t done = time_of(lines, std::string("kernel done ") + node);
        ASSERT_GE(entered, 0) << ask.log;
        ASSERT_GE(done, entered);
        EXPECT_LE(done - entered, 5);
    }
    int64_t entered = time_of(lines, "kernel enter 10 ");
    ASSERT_GE(entered, 0) << ask.log;
    EXPECT_GE(time_of(lines, "kernel wait 10"), entered) << ask.log;
    EXPECT_GE(time_of(lines, "kernel calc 10 0"), entered) << ask.log;
    EXPECT_EQ(time_of(lines, "kernel done 10"), -1) << ask.log;
    EXPECT_EQ(time_of(lines, "kernel enter 12 "), -1) << ask.log;

    Picture shot;
    ASSERT_TRUE(read_png(folder + "/ask.png", shot)) << ask.log;
    EXPECT_EQ(shot.at(kStageX + 2, kStageY + 2), 0xFF00FFu); // the interaction's picture
    EXPECT_EQ(shot.at(kStageX + 20, kStageY + 20), kBackground);
    // The unmatched glyph: a box centred on (area left + 14, area centre).
    EXPECT_NE(shot.at(kStageX + 111, kStageY + 117), kBackground);
    EXPECT_EQ(shot.at(kStageX + 114, kStageY + 120), kBackground);

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/ask.rec", piece, out), 0) << out;
    EXPECT_NE(out.find("scores interactions 1 responses 0 correct 0 wrong 0 first-correct 0 "
                       "first-wrong 0 total 0\n"),
        std::string::npos)
        << out;
    size_t stats = out.find("stats 10 ");
    ASSERT_NE(stats, std::string::npos) << out;
    std::string flags = out.substr(out.find(" flags 0x", stats) + 9, 4);
    EXPECT_TRUE(std::stoul(flags, nullptr, 16) & 0x4) << out; // the stay bit
    file_term(); // the dump's file table
}

TEST_F(InteractionRun, ThePauseOptionHoldsAnInteractionWithoutResponses)
{
    HeadlessRun halt = run(make_piece(kHaltPiece, "halt"), "wait 2000\nquit\n");
    std::vector<TimedLine> lines = traced(halt.log);
    EXPECT_GE(time_of(lines, "kernel done 7"), 0) << halt.log;
    EXPECT_EQ(time_of(lines, "kernel enter 8 "), -1) << halt.log;
}

} // namespace
