// End-to-end: a Display icon whose picture holds a media element naming a file that is not there.
// The element keeps its place as a placeholder member (traced on the media channel), the rest
// of the picture shows around it and the piece runs on without an error box.
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Pictures is node 20: a red rectangle at 100,100-180,160 and, at 400,100, a media element whose
// path (property 1701) names a missing file.
const std::string kMediaPiece = std::string(R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Media"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Pictures" node 20 {
        content 110
        positioning 1
        point 100 100
        code 1701 "\"gone.png\""
    }
    icon wait "Stay" {
        wait time 30
    }
}
record 110 52 raw
    pic header 100 100 420 160
    pic fill-color 255 0 0
    pic line-off
    pic rect 100 100 180 160
    pic media 400 100 420 120 path 1701
end
)P") + kMagentaSquare;

constexpr uint32_t kMagenta = 0xFF00FF, kRed = 0xFF0000, kWhite = 0xFFFFFF;
constexpr int kOriginX = 192, kOriginY = 162; // the stage's origin on the headless screen

long count_of(const std::vector<std::string>& events, const std::string& prefix)
{
    return std::count_if(events.begin(), events.end(),
        [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

TEST(MediaRun, AMissingFileKeepsItsPlaceAndThePictureShows)
{
    ScratchFolder scratch { "svrun32-media" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    std::string path = write_piece(kMediaPiece, folder, "media");
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 1500\nshot " + folder + "/shown.png\nquit\n", { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,media,sound" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    EXPECT_EQ(count_of(events, "media attach 20 1 2 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "media placeholder 20 \""), 1) << run.log;
    EXPECT_EQ(count_of(events, "message box"), 0) << run.log;
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const std::string& e) {
        return e.rfind("kernel enter", 0) == 0 && e.find("wait \"Stay\"") != std::string::npos;
    })) << run.log; // through to the Wait icon
    Picture shot;
    ASSERT_TRUE(read_png(folder + "/shown.png", shot)) << run.log;
    auto at = [&](int x, int y) { return shot.at(kOriginX + x, kOriginY + y); };
    ASSERT_EQ(at(0, 0), kMagenta) << "the stage moved";
    EXPECT_EQ(at(110, 110), kRed);
    EXPECT_EQ(at(175, 155), kRed);
    EXPECT_EQ(at(185, 165), kWhite);
    EXPECT_EQ(at(410, 110), kWhite); // the placeholder draws nothing
}

} // namespace
