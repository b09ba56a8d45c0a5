// End-to-end: typed answers in the running program. A learner types into two interactions'
// entry fields: a wrong answer, then the right one in another order and case (the field marked
// and kept at the exit); a three-character code judged as the field fills. And a Hangul answer
// composed through the input method under code page 949.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Node numbers: Corner 7, Fruit 8, red apple 9, * 10, Code 11, a?c 12, Rest 13. New fields
// write in style 2: Arial 12, black.
const std::string kFruitPiece = std::string(R"(kind PCRS
styles 40 raw names long flags 0 default 1
style-name "Arial" "Arial" flags 0
style-font 1 12
style 1 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1
style 2 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Fruit"
    icon display "Corner" {
        content 100
        positioning 1
        point 0 0
    }
    icon interaction "Fruit" {
        entry rect 100 100 300 120 marker
        icon calc "red apple" response text {
            answer ignore-case ignore-order
            branch exit
            status correct
        }
        icon calc "*" response text {
            answer ignore-surplus
            status wrong
        }
    }
    icon interaction "Code" {
        entry rect 100 200 300 220 limit 3 judge-when-full
        icon calc "a?c" response text {
            branch exit
            status correct
        }
    }
    icon wait "Rest" {
        wait time 30
    }
}
)") + kMagentaSquare;

// Node numbers: Word 7, its answer 8 ("한글" in code page 949).
constexpr const char* kHangulPiece = R"(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Hangul"
    icon interaction "Word" {
        entry rect 100 100 300 120
        icon calc "\xC7\xD1\xB1\xDB" response text {
            branch exit
        }
    }
    icon wait "Rest" {
        wait time 30
    }
}
)";

// The stage starts at (3, 22) inside the window of preset 3 with a title bar.
constexpr int kStageX = 3, kStageY = 22;
constexpr uint32_t kBackground = 0xFFFFFF;

// The judge channel's lines, in order.
std::vector<std::string> judge_lines(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, 6, "judge ") == 0)
            out.push_back(line.substr(space + 1));
    }
    return out;
}

// Where the line is among lines, lines.size() when absent.
size_t index_of(const std::vector<std::string>& lines, const std::string& wanted, size_t from = 0)
{
    for (size_t n = from; n < lines.size(); n++)
        if (lines[n] == wanted)
            return n;
    return lines.size();
}

class EntryRun : public PieceFolderTest {
protected:
    EntryRun()
        : PieceFolderTest("svrun32-entry")
    {
    }

    HeadlessRun run(
        const std::string& piece, const std::string& script, const std::string& code_page = "1252")
    {
        HeadlessRun run = run_headless(SVRUN32_PATH, folder, script, { piece },
            { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,judge",
                "PLAT_CODEPAGE=" + code_page });
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return run;
    }
};

bool black_at(const Picture& shot, int x, int top, int bottom)
{
    for (int y = top; y <= bottom; y++)
        if (shot.at(kStageX + x, kStageY + y) != kBackground)
            return true;
    return false;
}

bool blank(const Picture& shot, int left, int top, int right, int bottom)
{
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++)
            if (shot.at(kStageX + x, kStageY + y) != kBackground)
                return false;
    return true;
}

TEST_F(EntryRun, TypedAnswersAreJudgedAtEnterAndWhenTheFieldIsFull)
{
    std::string piece = make_piece(kFruitPiece, "fruit");
    HeadlessRun fruit = run(piece,
        "wait 500\nshot " + folder + "/first.png Fruit\ntype apple\nkey Enter\nwait 300\n"
            + "type Apple RED\nkey Enter\nwait 300\ntype abc\nwait 300\nshot " + folder
            + "/second.png Fruit\nquit\n");
    std::vector<std::string> lines = judge_lines(fruit.log);

    size_t shown = lines.size();
    for (size_t n = 0; n < lines.size() && shown == lines.size(); n++)
        if (lines[n].rfind("judge entry 8 shown 100 100 300 ", 0) == 0)
            shown = n;
    ASSERT_LT(shown, lines.size()) << fruit.log;
    EXPECT_GE(std::stoi(lines[shown].substr(32)), 120);
    size_t wrong = index_of(lines, "judge text 8 \"apple\"", shown);
    ASSERT_LT(wrong + 1, lines.size()) << fruit.log;
    EXPECT_EQ(lines[wrong + 1], "judge 2 10");
    size_t right = index_of(lines, "judge text 8 \"Apple RED\"", wrong);
    ASSERT_LT(right + 1, lines.size()) << fruit.log;
    EXPECT_EQ(lines[right + 1], "judge 2 9");
    EXPECT_LT(index_of(lines, "judge entry 8 kept", right), lines.size()) << fruit.log;
    EXPECT_NE(fruit.log.find("kernel done 8"), std::string::npos) << fruit.log;
    size_t code = index_of(lines, "judge text 11 \"abc\"", right);
    ASSERT_LT(code + 1, lines.size()) << fruit.log;
    EXPECT_EQ(lines[code + 1], "judge 2 12");

    Picture first, second;
    ASSERT_TRUE(read_png(folder + "/first.png", first)) << fruit.log;
    ASSERT_TRUE(read_png(folder + "/second.png", second)) << fruit.log;
    EXPECT_EQ(first.at(kStageX + 2, kStageY + 2), 0xFF00FFu); // the corner
    EXPECT_TRUE(black_at(first, 94, 100, 120)); // the marker's shaft
    EXPECT_TRUE(blank(first, 110, 102, 290, 118));
    EXPECT_FALSE(blank(second, 100, 102, 290, 118)); // the kept answer
    EXPECT_FALSE(black_at(second, 94, 100, 120));

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/fruit.rec", piece, out), 0) << out;
    EXPECT_NE(out.find("scores interactions 2 responses 3 correct 2 wrong 1 first-correct 1 "
                       "first-wrong 1 total 0\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("stats 8 selected 9 tries 2 "), std::string::npos) << out;
    file_term(); // the dump's file table
}

// A key typed into the entry field hides the pointer (the input trace's line), not before; a
// move of the mouse over the window (centred on the screen) shows it again before the close.
TEST_F(EntryRun, TypingIntoTheFieldHidesThePointerUntilItMoves)
{
    std::string piece = make_piece(kFruitPiece, "hidden");
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 500\ntype abc\nwait 300\nmove 512 384\nwait 300\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=input,judge" });
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    size_t shown = run.log.find("judge entry 8 shown");
    size_t hidden = run.log.find(" cursor hidden\n");
    ASSERT_NE(hidden, std::string::npos) << run.log;
    EXPECT_LT(shown, hidden) << run.log;
    size_t again = run.log.find(" cursor 0\n", hidden);
    size_t closed = run.log.find(" piece closed ");
    ASSERT_NE(again, std::string::npos) << run.log;
    ASSERT_NE(closed, std::string::npos) << run.log;
    // The time each line starts with: the pointer came back at the move, before the close.
    auto time_of = [&run](size_t at) {
        size_t start = run.log.rfind('\n', at);
        return std::stoi(run.log.substr(start == std::string::npos ? 0 : start + 1));
    };
    EXPECT_LT(time_of(again), time_of(closed)) << run.log;
}

// A piece without text styles still shows what is typed, while typing and as the kept answer.
TEST_F(EntryRun, TypedTextShowsInAPieceWithoutStyles)
{
    std::string plain = kFruitPiece;
    plain.erase(plain.find("styles "), plain.find("icon map") - plain.find("styles "));
    std::string piece = make_piece(plain, "plain");
    HeadlessRun fruit = run(piece,
        "wait 500\nshot " + folder + "/empty.png Fruit\ntype apple\nwait 100\nshot " + folder
            + "/typed.png Fruit\nkey Enter\nwait 300\ntype Apple RED\nkey Enter\nwait 300\nshot "
            + folder + "/kept.png Fruit\nquit\n");
    EXPECT_LT(index_of(judge_lines(fruit.log), "judge entry 8 kept"), judge_lines(fruit.log).size())
        << fruit.log;
    Picture empty, typed, kept;
    ASSERT_TRUE(read_png(folder + "/empty.png", empty)) << fruit.log;
    ASSERT_TRUE(read_png(folder + "/typed.png", typed)) << fruit.log;
    ASSERT_TRUE(read_png(folder + "/kept.png", kept)) << fruit.log;
    EXPECT_TRUE(blank(empty, 110, 102, 290, 118));
    EXPECT_FALSE(blank(typed, 110, 102, 290, 118)) << "the typed answer is not drawn";
    EXPECT_FALSE(blank(kept, 110, 102, 290, 118)) << "the kept answer is not drawn";
}

TEST_F(EntryRun, AHangulAnswerComposedThroughTheInputMethodMatches)
{
    HeadlessRun hangul = run(make_piece(kHangulPiece, "hangul"),
        "wait 500\ncompose 한글\nkey Enter\nwait 300\nquit\n", "949");
    std::vector<std::string> lines = judge_lines(hangul.log);
    size_t typed = index_of(lines, "judge text 7 \"한글\"");
    ASSERT_LT(typed + 1, lines.size()) << hangul.log;
    EXPECT_EQ(lines[typed + 1], "judge 2 8");
    EXPECT_NE(hangul.log.find("kernel done 7"), std::string::npos) << hangul.log;
}

} // namespace
