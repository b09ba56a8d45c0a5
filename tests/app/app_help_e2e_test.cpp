// End-to-end: the tutor's help program (varnek.exe, assets/help) headless in the tutor's code
// page 949: it opens on its contents page, the Go menu's keys page through every topic, and hot
// text leads from the contents to a topic and back. Shots show each page's Korean heading and
// its hot text.
#include "tests/wintest/wintest_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;
using Lines = std::vector<std::string>;

// Pages: the contents 200, then one topic a node from 201 to 206.
// The stage lies at (3, 41) in a shot of the window and at (192, 182) on the headless screen.
constexpr int kShotY = 41;
constexpr int kScreenX = 192, kScreenY = 182;
constexpr uint32_t kNavy = 0x000080; // headings
constexpr uint32_t kHotBlue = 0x0000FF;

std::string press(int x, int y)
{
    std::string where = std::to_string(kScreenX + x) + " " + std::to_string(kScreenY + y);
    return "down " + where + "\nwait 100\nup " + where + "\nwait 400\n";
}

// Whether some pixel of the colour lies in the stage's rows top..bottom.
bool band_has(const Picture& picture, int top, int bottom, uint32_t colour)
{
    for (int y = kShotY + top; y <= kShotY + bottom && y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            if (picture.at(x, y) == colour)
                return true;
    return false;
}

TEST(HelpRun, OpensOnTheContentsAndPagesThroughEveryTopic)
{
    ScratchFolder scratch { "varnek-help" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    const std::string title = "누리솔 도움말"; // scripts name windows in UTF-8
    auto shot = [&](int page) { return folder + "/page" + std::to_string(page) + ".png"; };
    auto take = [&](int page) { return "shot " + shot(page) + " " + title + "\n"; };
    // The contents, six topics by the Right arrow, Home back to the contents, then the
    // contents' second hot line (글쇠 익히기, y 160) and that page's way back (y 340).
    std::string script = "wait 500\n" + take(200);
    for (int page = 201; page <= 206; page++)
        script += "key Right\nwait 500\n" + take(page);
    script += "key Home\nwait 500\n" + press(70, 170) + press(50, 350) + "quit\n";
    HeadlessRun run = run_headless(VARNEK_PATH, folder, script, {},
        { "PLAT_CODEPAGE=949", "STORVEL_WINDOWS_DIR=" + folder, "STORVEL_TRACE=nav,text" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.log.find("window closed \"누리솔 도움말\""), std::string::npos) << run.log;
    EXPECT_EQ(events_after(run.log, "nav page "),
        (Lines { "200 1 0", "201 2 1", "202 3 2", "203 4 3", "204 5 4", "205 6 5", "206 7 6",
            "200 8 7", "202 9 8", "200 10 9" }))
        << run.log;
    Lines hot = events_after(run.log, "text hot ");
    ASSERT_EQ(hot.size(), 2u) << run.log;
    // The words come in the piece's code page, written to the log as UTF-8.
    EXPECT_NE(hot[0].find("\"글쇠 익히기\""), std::string::npos) << hot[0];
    EXPECT_NE(hot[1].find("\"차례로 가기\""), std::string::npos) << hot[1];

    for (int page = 200; page <= 206; page++) {
        SCOPED_TRACE(page);
        Picture picture;
        ASSERT_TRUE(read_png(shot(page), picture)) << run.log;
        EXPECT_TRUE(band_has(picture, 40, 80, kNavy)) << "the heading";
        // The contents' hot lines fill y 120-350; a topic's two lie at y 340-410.
        EXPECT_EQ(band_has(picture, 120, 150, kHotBlue), page == 200) << "the first topic line";
        EXPECT_EQ(band_has(picture, 380, 410, kHotBlue), page != 200) << "the related topic";
    }
}

} // namespace
