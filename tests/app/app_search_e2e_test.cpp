// End-to-end: a calculation searches a small book with FindText (keywords, a whole word by its
// stem, texts only and both); the search trace shows the word index deciding per page and the
// saved records hold the counts and the found page's title. Then a Navigate icon opens the Find
// window, the learner types a word, Enter searches and the button's key enters the found page.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Nodes: Top 1, Ask 7, Finder 8, Book 9, Blank 10, Veg 11, Fruit 12.
constexpr const char* kPiece = R"P(kind PCRS
var n1 0
var n2 0
var n3 0
var n4 0
var t1 ""
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Book"
    prop 47 textz "&Go to Page"
    icon calc "Ask" {
        calc "n1 := FindText(\"pear\", 0, 1)\r\nt1 := PageFoundTitle(1)\r\nn2 := FindText(\"banana\", 0, 0)\r\nn3 := FindText(\"apple\", 0, 0)\r\nn4 := FindText(\"apple\", 0, 2)"
    }
    icon navigate "Finder" {
        navigate find search both
    }
    icon framework "Book" {
        icon display "Blank"
        icon display "Veg" {
            content 100
            keywords "leek"
            word-index "leeks" "grow"
        }
        icon display "Fruit" {
            content 101
            keywords "apple" "pear"
            word-index "bananas" "kiwis"
        }
    }
}
record 100 52 raw
    pic header 0 0 200 40
    pic text 0 0 200 40 {
        run 1 "Leeks grow"
    }
end
record 101 52 raw
    pic header 0 0 200 40
    pic text 0 0 200 40 {
        run 1 "Bananas and kiwis"
    }
end
)P";

TEST(SearchRun, FindTextOverABookWithItsWordIndexAndKeywords)
{
    ScratchFolder scratch { "svrun32-search" };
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

    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 250\ntype pear\nkey Enter\nwait 250\nkey Alt+G\nwait 250\nquit\n", { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,search" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    using Lines = std::vector<std::string>;
    // "banana" by its stem: Fruit's index holds it, Veg's does not, Blank has no entry (its
    // text is read: none, no hit); "apple" is in no index, only in Fruit's keywords; the
    // window's "pear" is in no index either.
    EXPECT_EQ(events_after(run.log, "search index "),
        (Lines { "10 0", "11 -1", "12 1", "10 0", "11 -1", "12 -1", "10 0", "11 -1", "12 -1",
            "10 0", "11 -1", "12 -1" }))
        << run.log;
    EXPECT_EQ(events_after(run.log, "search end "),
        (Lines { "1 100", "1 100", "0 100", "1 100", "1 100" }))
        << run.log;

    // The window: its title, the search the typed word and Enter ran (in Fruit's keywords),
    // and Alt+G (the piece's "&Go to Page") entering Fruit.
    Lines events = events_of(run.log);
    auto at = [&](const std::string& line) {
        return std::find(events.begin(), events.end(), line) - events.begin();
    };
    ptrdiff_t shown = at("window shown \"Find\""),
              ran = at("search run \"pear\" from 0 mode 2 whole 1 details 0");
    ASSERT_LT(shown, ptrdiff_t(events.size())) << run.log;
    ASSERT_LT(ran, ptrdiff_t(events.size())) << run.log;
    EXPECT_LT(shown, ran);
    EXPECT_EQ(events[size_t(ran) + 4], "search hit 12 12 -1 0 0 4") << run.log;
    EXPECT_GT(at("kernel enter 12 display \"Fruit\""), ran + 4) << run.log;
    EXPECT_LT(at("kernel enter 12 display \"Fruit\""), ptrdiff_t(events.size())) << run.log;

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/book.rec", path, out), 0) << out;
    for (const char* line : { "var n1 1\n", "var n2 1\n", "var n3 0\n", "var n4 1\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("var t1 \"Fruit\r\"\n"), std::string::npos) << out;
    file_term(); // the dump's file table
}

} // namespace
