// End-to-end: Display pictures drawn through the bitmap cache in the running program. Images on
// a layer become cache entries the first time and blits after (a picture that is one image is
// kept whole); a text member lies under a rectangle drawn after it in the same picture; a hot
// object's highlight inverts the picture's shape while pressed, not its bounds.
#include "tests/app/app_pieces.h"
#include "tests/display/pig_fixture.h"
#include "tests/wintest/wintest_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Photo is record 102, Tiles 103; Uncover is node 13, Disc node 20 and its response node 22.
const std::string kPicturesPiece = std::string(R"P(kind PCRS
styles 40 raw names long flags 0 default 1
style-name "Arial" "Arial" flags 0
style-font 1 24
style 1 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1
var n 0
icon map "Top" {
    window preset 3 title-bar title "Pictures"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Words" {
        content 101
        positioning 1
        point 100 40
    }
    icon display "Photo" {
        content 102
        positioning 1
        point 100 200
        layer 1
    }
    icon display "Tiles" {
        content 103
        positioning 1
        point 300 200
        layer 1
    }
    icon display "Cover" {
        content 104
        positioning 1
        point 90 190
        layer 2
    }
    icon wait "Look" {
        wait time 0.5
    }
    icon erase "Uncover" {
        erase listed "Cover"
    }
    icon display "Disc" node 20 {
        content 105
        positioning 1
        point 200 320
    }
    icon interaction "Q" node 21 {
        icon calc "Press" node 22 response hot-object {
            prop 30 u16 20 0
            attr 0x10B0640 1
            calc "n := n + 1"
        }
    }
}
record 101 52 raw
    pic header 0 0 300 60
    pic text 0 0 300 60 {
        mode 1
        run 1 "MMMMMMMMMMMMMMMM"
    }
    pic fill-color 0 0 255
    pic line-off
    pic rect 0 0 150 60
end
record 102 52 raw
    pic header 0 0 64 64
    pic image 0 0 16 16 0 0 64 64 "green.bmp"
end
record 103 52 raw
    pic header 0 0 96 32
    pic image 0 0 8 8 0 0 32 32 "red.bmp"
    pic image 0 0 8 8 32 0 64 32 "green8.bmp"
    pic image 0 0 8 8 64 0 96 32 "blue.bmp"
end
record 104 52 raw
    pic header 0 0 320 80
    pic fill-color 255 255 0
    pic line-off
    pic rect 0 0 320 80
end
record 105 52 raw
    pic header 0 0 100 100
    pic fill-color 255 0 0
    pic line-color 255 0 0
    pic oval 0 0 100 100
end
)P") + kMagentaSquare;

constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kCyan = 0x00FFFF;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;
// The stage's origin on the headless screen (the marker's top-left).
constexpr int kOriginX = 192, kOriginY = 162;

std::string at(int x, int y)
{
    return std::to_string(kOriginX + x) + " " + std::to_string(kOriginY + y);
}

uint32_t stage_pixel(const Picture& shot, int x, int y)
{
    return shot.at(kOriginX + x, kOriginY + y);
}

struct Area {
    int left, top, right, bottom;
};

int count_in(const Picture& shot, Area r, uint32_t colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++)
            n += stage_pixel(shot, x, y) == colour;
    return n;
}

// Where the event stands in the events, -1 when it does not.
long index_of(const std::vector<std::string>& events, const std::string& event)
{
    auto found = std::find(events.begin(), events.end(), event);
    return found == events.end() ? -1 : long(found - events.begin());
}

TEST(PicturesRun, ImagesAreCachedTextsLieUnderLaterShapesAndAHighlightInvertsTheShape)
{
    ScratchFolder scratch { "svrun32-pictures" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    auto solid = [&](const char* name, int32_t side, uint32_t rgb) {
        pigtest::write_bmp(
            folder + "/" + name, side, side, 24, {}, [rgb](int32_t, int32_t) { return rgb; });
    };
    solid("green.bmp", 16, kGreen);
    solid("red.bmp", 8, kRed);
    solid("green8.bmp", 8, kGreen);
    solid("blue.bmp", 8, kBlue);
    std::string path = write_piece(kPicturesPiece, folder, "pictures");
    ASSERT_FALSE(path.empty());
    std::string shots = folder + "/pictures";
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 1500\nshot " + shots + "-s.png\ndown " + at(250, 370) + "\nwait 40\nshot " + shots
            + "-p.png\nup " + at(250, 370) + "\nwait 300\nshot " + shots + "-r.png\nquit\n",
        { path }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,draw" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    Picture shown, pressed, released;
    ASSERT_TRUE(read_png(shots + "-s.png", shown)) << run.log;
    ASSERT_TRUE(read_png(shots + "-p.png", pressed)) << run.log;
    ASSERT_TRUE(read_png(shots + "-r.png", released)) << run.log;
    ASSERT_EQ(stage_pixel(shown, 0, 0), kMagenta) << "the stage moved";

    std::vector<std::string> events = events_of(run.log);
    // The photo: one entry, kept whole, then blitted whole.
    long made = index_of(events, "draw cache made 102 1 64 64");
    long whole = index_of(events, "draw cache whole 102");
    long hit = index_of(events, "draw cache hit 102 0");
    EXPECT_GE(made, 0) << run.log;
    EXPECT_GT(whole, made) << run.log;
    EXPECT_GT(hit, whole) << run.log;
    EXPECT_EQ(stage_pixel(shown, 132, 232), kGreen);
    // The tiles: three entries, never whole, each blitted after the cover went.
    long erased = index_of(events, "kernel enter 13 erase \"Uncover\"");
    ASSERT_GE(erased, 0) << run.log;
    for (int n = 1; n <= 3; n++) {
        SCOPED_TRACE(n);
        EXPECT_GE(index_of(events, "draw cache made 103 " + std::to_string(n) + " 32 32"), 0)
            << run.log;
        EXPECT_GT(index_of(events, "draw cache hit 103 " + std::to_string(n)), erased) << run.log;
    }
    EXPECT_EQ(index_of(events, "draw cache whole 103"), -1) << run.log;
    EXPECT_EQ(stage_pixel(shown, 316, 216), kRed);
    EXPECT_EQ(stage_pixel(shown, 348, 216), kGreen);
    EXPECT_EQ(stage_pixel(shown, 380, 216), kBlue);
    // The rectangle after the text hides it; past the rectangle the text shows.
    EXPECT_EQ(count_in(shown, Area { 100, 40, 250, 100 }, kBlack), 0);
    EXPECT_GT(count_in(shown, Area { 250, 40, 400, 100 }, kBlack), 0);
    // The disc's highlight: its shape inverted while pressed, the corner of its bounds not.
    EXPECT_EQ(stage_pixel(shown, 250, 370), kRed);
    EXPECT_EQ(stage_pixel(pressed, 250, 370), kCyan);
    EXPECT_EQ(stage_pixel(pressed, 203, 323), kWhite);
    EXPECT_EQ(stage_pixel(released, 250, 370), kRed);
    EXPECT_GE(index_of(events, "kernel calc 22 0"), 0) << run.log;
}

} // namespace
