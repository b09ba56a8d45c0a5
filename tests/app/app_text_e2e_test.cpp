// End-to-end: a Display icon's styled text shows as a text object whose embedded value follows
// its variable: shots before, while and after a calculation changes it differ only in the
// value's line, and the trace tells the object and the rewritten value.
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Arial 24 in black (1), red (2) and blue hot text shown inverted (3); "n" embedded as 1600.
const char kPiece[] = R"(kind PCRS
styles 40 raw names long flags 0 default 1
style-name "Arial" "Arial" flags 0
style-font 1 24
style 1 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1
style 2 mask 0x4300 color 0x0000ff font-name 1 font 1 slot-flags 1
style 3 mask 0x6004300 color 0xff0000 font-name 1 font 1 slot-flags 1 hot 0
var n 7
icon map "Top" {
    window preset 3 title-bar title "Text"
    icon display "Words" {
        content 105
        code 1600 "n"
        deps 1600 1 n
    }
    icon wait "First" {
        wait time 1
    }
    icon calc "Change" {
        calc "n := 4242"
    }
    icon wait "Second" {
        wait time 1
    }
    icon calc "Back" {
        calc "n := 7"
    }
    icon wait "Last" {
        wait time 30
    }
}
record 105 52 raw
    pic header 40 40 440 200
    pic text 40 40 440 200 {
        mode 1
        run 1 "Score: "
        run 2 "n"
        mark 4 7 8 1600
        run 1 "\rPick an "
        run 3 "apple"
        mark 1 17 22 3
        run 1 " now"
    }
end
)";

constexpr uint32_t kRed = 0xFF0000; // as the shots hold pixels: 0x00RRGGBB
constexpr uint32_t kBlue = 0x0000FF;

// The rows holding a colour, or -1 when none does.
struct Rows {
    int first = -1, last = -1;
};
Rows rows_of(const Picture& shot, uint32_t colour)
{
    Rows rows;
    for (int y = 0; y < shot.height; y++)
        for (int x = 0; x < shot.width; x++)
            if (shot.at(x, y) == colour) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.last = y;
            }
    return rows;
}

// The lowest row where the shots differ, -1 when they are equal.
// The first and last rows where the pictures differ (-1 when they are equal).
Rows differing_rows(const Picture& a, const Picture& b)
{
    Rows rows;
    for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
            if (a.at(x, y) != b.at(x, y)) {
                rows.first = rows.first < 0 ? y : rows.first;
                rows.last = y;
            }
    return rows;
}

int last_difference(const Picture& a, const Picture& b) { return differing_rows(a, b).last; }

// The piece made in the folder: its path without ".v5r", empty on failure. Unmarked, the hot
// word is hot through its run's style alone.
std::string make_piece(const std::string& folder, bool marked = true)
{
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    std::string text = kPiece;
    if (!marked)
        text.erase(text.find("        mark 1 17 22 3\n"), 23);
    if (folder.empty() || !pm_parse(text, folder, piece, error) || !pm_make(piece, bytes, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    std::string path = folder + "/text";
    std::ofstream(path + ".v5r", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    return path;
}

TEST(TextRun, AnEmbeddedValueFollowsItsVariable)
{
    ScratchFolder scratch { "svrun32-text" };
    const std::string& folder = scratch.path();
    std::string path = make_piece(folder);
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 500\nshot " + path + "-a.png Text\nwait 1000\nshot " + path
            + "-b.png Text\nwait 1000\nshot " + path + "-c.png Text\nquit\n",
        { path + ".v5r" },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,text" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    Picture a, b, c;
    ASSERT_TRUE(read_png(path + "-a.png", a)) << run.log;
    ASSERT_TRUE(read_png(path + "-b.png", b)) << run.log;
    ASSERT_TRUE(read_png(path + "-c.png", c)) << run.log;
    Rows red = rows_of(a, kRed), blue = rows_of(a, kBlue);
    ASSERT_GE(red.first, 0);
    ASSERT_GE(blue.first, 0);
    EXPECT_LT(red.last, blue.first) << "the value's line lies above the hot word's";
    int changed = last_difference(a, b);
    EXPECT_GE(changed, 0);
    EXPECT_LT(changed, blue.first);
    EXPECT_EQ(last_difference(a, c), -1);

    std::ifstream in(folder + "/run.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (line.find(" text ") != std::string::npos)
            lines.push_back(line.substr(line.find(" text ") + 1));
    ASSERT_GE(lines.size(), 3u) << run.log;
    std::istringstream shown(lines[0]);
    std::string word, kind, node;
    int index = -1, left = 0, top = 0, right = 0;
    shown >> word >> kind >> node >> index >> left >> top >> right;
    EXPECT_EQ(kind, "shown");
    EXPECT_EQ(index, 0);
    EXPECT_EQ(left, 40);
    EXPECT_EQ(top, 40);
    EXPECT_EQ(right, 440);
    EXPECT_EQ(lines[1], "text value " + node + " 1600 \"4242\"");
    EXPECT_EQ(lines[2], "text value " + node + " 1600 \"7\"");
}

// A press on the hot word reaches the text object through the window: the clicked words are set
// and the hot text taken. On the headless screen the word lies at about x 346-418, y 246-275.
class HotWordPress : public testing::TestWithParam<bool> { };

TEST_P(HotWordPress, APressOnTheHotWordTakesIt)
{
    ScratchFolder scratch { "svrun32-textpress" };
    const std::string& folder = scratch.path();
    std::string path = make_piece(folder, GetParam());
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 2500\nshot " + path + "-s.png\ndown 382 260\nwait 100\nshot " + path
            + "-h.png\nup 382 260\nwait 300\nshot " + path + "-r.png\nquit\n",
        { path + ".v5r" },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,text" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    Picture screen;
    ASSERT_TRUE(read_png(path + "-s.png", screen)) << run.log;
    Rows blue = rows_of(screen, kBlue);
    ASSERT_TRUE(blue.first <= 260 && 260 <= blue.last)
        << "the word moved: rows " << blue.first << "-" << blue.last;
    // Held, the word shows inverted and nothing else changes; released, the screen is as before.
    Picture held, released;
    ASSERT_TRUE(read_png(path + "-h.png", held)) << run.log;
    ASSERT_TRUE(read_png(path + "-r.png", released)) << run.log;
    Rows inverted = differing_rows(screen, held);
    ASSERT_GE(inverted.first, 0) << "the held word is not inverted";
    EXPECT_GE(inverted.first, blue.first - 8);
    EXPECT_LE(inverted.last, blue.last + 8);
    EXPECT_EQ(last_difference(screen, released), -1);
    EXPECT_NE(run.log.find(" text click 7 line 2 paragraph 2 \"apple\"\n"), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find(" text hot 7 \"apple\"\n"), std::string::npos) << run.log;
}

INSTANTIATE_TEST_SUITE_P(TextRun, HotWordPress, testing::Values(true, false),
    [](const testing::TestParamInfo<bool>& info) {
        return info.param ? "MarkedBesideItsRun" : "ByItsRunAlone";
    });

// Dark pixels (all channels below 0x60) in a rectangle of the screen.
int dark_pixels(const Picture& shot, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, shot.height); y++)
        for (int x = std::max(left, 0); x < std::min(right, shot.width); x++) {
            uint32_t p = shot.at(x, y);
            count += ((p >> 16) & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
        }
    return count;
}

// A Display icon's text shows whatever its styles: without any, in styles stored without the
// in-use flag, and in a style past the table. The stage's 0,0 lies at 192,162 on the screen.
TEST(TextRun, TextInAStyleThePieceCannotGiveIsShown)
{
    struct Row {
        const char* name;
        const char* styles;
        int run_style;
    } rows[] = {
        { "no styles", "", 1 },
        { "styles not in use",
            "styles 40 raw names long flags 0 default 1\nstyle-name \"Arial\" \"Arial\" flags 0\n"
            "style-font 1 24\nstyle 1 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 0\n",
            1 },
        { "a style past the table",
            "styles 40 raw names long flags 0 default 1\nstyle-name \"Arial\" \"Arial\" flags 0\n"
            "style-font 1 24\nstyle 1 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1\n",
            7 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch { "svrun32-textstyles" };
        const std::string& folder = scratch.path();
        ASSERT_FALSE(folder.empty());
        std::string text = std::string("kind PCRS\n") + row.styles
            + "icon map \"Top\" {\n    window preset 3 title-bar title \"Text\"\n"
              "    icon display \"Words\" {\n        content 105\n    }\n"
              "    icon wait \"Last\" {\n        wait time 30\n    }\n}\n"
              "record 105 52 raw\n    pic header 40 40 440 200\n    pic text 40 40 440 200 {\n"
              "        mode 1\n        run "
            + std::to_string(row.run_style) + " \"Hello there\"\n    }\nend\n";
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(pm_parse(text, folder, piece, error)) << error;
        ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
        std::string path = folder + "/styles";
        std::ofstream(path + ".v5r", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::filesystem::create_directory(folder + "/windows");
        HeadlessRun run
            = run_headless(SVRUN32_PATH, folder, "wait 500\nshot " + path + ".png\nquit\n",
                { path + ".v5r" }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        Picture shot;
        ASSERT_TRUE(read_png(path + ".png", shot)) << run.log;
        EXPECT_GT(dark_pixels(shot, 192 + 40, 162 + 40, 192 + 440, 162 + 200), 20) << run.log;
    }
}

} // namespace
