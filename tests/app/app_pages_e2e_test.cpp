// End-to-end: a Framework of four coloured pages walked by Navigate icons on the virtual clock
// (back with nothing before, next, last, previous, first, then back through the history); the
// nav trace gives the kinds and pages chosen and the history after each page, shots show one
// page at a time, and the saved records hold the history and what a calculation read from it.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Nodes: Top 1, Book 7, Marker 8, Red 9 (its square 10, wait 11, Back 12, Next 13), Green 14
// (15, 16, Last 17), Blue 18 (square 19, Count 20, wait 21, First 22), Yellow 23 (24, 25,
// Previous 26).
constexpr const char* kPiece = R"P(kind PCRS
var b 0
var h ""
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Book"
    icon framework "Book" {
        icon display "Marker" list 3 {
            content 100
            positioning 1
            point 0 0
        }
        icon map "Red" {
            icon display "Red square" {
                content 101
                positioning 1
                point 40 100
            }
            icon wait "Red wait" {
                wait time 0.5
            }
            icon navigate "Back" {
                navigate back
            }
            icon navigate "Next" {
                navigate next
            }
        }
        icon map "Green" {
            icon display "Green square" {
                content 102
                positioning 1
                point 160 100
            }
            icon wait "Green wait" {
                wait time 0.5
            }
            icon navigate "Last" {
                navigate last
            }
        }
        icon map "Blue" {
            icon display "Blue square" {
                content 103
                positioning 1
                point 400 100
            }
            icon calc "Count" {
                calc "b := b + 1\r\nh := Replace(Char(\"13\"), \"/\", PageHistoryTitle(1, 9))"
            }
            icon wait "Blue wait" {
                wait time "Test(b > 1, 60, 0.5)"
            }
            icon navigate "First" {
                navigate first
            }
        }
        icon map "Yellow" {
            icon display "Yellow square" {
                content 104
                positioning 1
                point 280 100
            }
            icon wait "Yellow wait" {
                wait time 0.5
            }
            icon navigate "Previous" {
                navigate previous
            }
        }
    }
}
record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic rect 0 0 8 8
end
record 101 52 zlib
    pic header 0 0 80 80
    pic fill-color 255 0 0
    pic rect 0 0 80 80
end
record 102 52 zlib
    pic header 0 0 80 80
    pic fill-color 0 255 0
    pic rect 0 0 80 80
end
record 103 52 zlib
    pic header 0 0 80 80
    pic fill-color 0 0 255
    pic rect 0 0 80 80
end
record 104 52 zlib
    pic header 0 0 80 80
    pic fill-color 255 255 0
    pic rect 0 0 80 80
end
)P";

// The stage starts at (3, 22) inside the window of preset 3 with a title bar.
constexpr int kStageX = 3, kStageY = 22;
constexpr uint32_t kWhite = 0xFFFFFF;

TEST(PagesRun, NavigateIconsWalkTheBookAndTheHistoryFollows)
{
    ScratchFolder scratch { "svrun32-pages" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kPiece, folder, piece, error)) << error;
    ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
    std::string path = folder + "/book.v5r";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    std::string script = "wait 250\n";
    for (int n = 0; n < 6; n++)
        script += "shot " + folder + "/at" + std::to_string(n) + ".png Book\nwait 500\n";
    script += "quit\n";
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, script, { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,nav" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    using Lines = std::vector<std::string>;
    // Back on the first page finds nothing; then next, last, previous, first and back.
    EXPECT_EQ(events_after(run.log, "nav go "),
        (Lines { "12 6 0", "13 1 14", "17 4 23", "26 2 18", "22 3 9", "12 6 18" }))
        << run.log;
    EXPECT_EQ(events_after(run.log, "nav page "),
        (Lines { "9 1 0", "14 2 1", "23 3 2", "18 4 3", "9 5 4", "18 5 3" }))
        << run.log;

    struct Square {
        const char* page;
        int x;
        uint32_t colour;
    };
    static const Square kSquares[] = {
        { "Red", 40, 0xFF0000 },
        { "Green", 160, 0x00FF00 },
        { "Blue", 400, 0x0000FF },
        { "Yellow", 280, 0xFFFF00 },
    };
    static const int kShown[] = { 0, 1, 3, 2, 0, 2 }; // Red, Green, Yellow, Blue, Red, Blue
    for (int n = 0; n < 6; n++) {
        SCOPED_TRACE(n);
        Picture shot;
        ASSERT_TRUE(read_png(folder + "/at" + std::to_string(n) + ".png", shot)) << run.log;
        EXPECT_EQ(shot.at(kStageX + 4, kStageY + 4), 0xFF00FFu) << "the entry pane's marker";
        for (int s = 0; s < 4; s++) {
            const Square& square = kSquares[s];
            EXPECT_EQ(shot.at(kStageX + square.x + 40, kStageY + 140),
                s == kShown[n] ? square.colour : kWhite)
                << square.page;
        }
    }

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/book.rec", path, out), 0) << out;
    EXPECT_NE(out.find("history count 5 cursor 3 pages 9 14 23 18 9\n"), std::string::npos) << out;
    EXPECT_NE(out.find("var h \"Red/Blue/Yellow/Green/Red/\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("var b 2\n"), std::string::npos) << out;
    file_term(); // the dump's file table
}

} // namespace
