// End-to-end: push buttons in the running program. An Interaction shows a push button, a check
// box and an inactive button over a blue backdrop; a click on the check box ticks it, a click on
// the push button leaves the interaction, and the Wait icon after it shows its Continue button,
// whose click ends the wait. The buttons trace tells where each button went.
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Node numbers: Backdrop 7, Ask 8, Red 9, Sound on 10, Off 11, Pause 12, After 13.
constexpr const char* kButtonsPiece = R"(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Buttons"
    continue-label "Go"
    icon display "Backdrop" {
        content 100
        positioning 1
        point 0 0
    }
    icon interaction "Ask" {
        icon calc "Red" response button {
            branch exit
            area 100 100 200 130
            button-style 6
        }
        icon calc "Sound on" response button {
            area 100 150 260 170
            button-style 7
        }
        icon calc "Off" response button {
            area 100 190 200 220
            active "0"
        }
    }
    icon wait "Pause" {
        wait button
    }
    icon calc "After"
}
record 100 52 zlib
    pic header 0 0 640 480
    pic fill-color 0 0 255
    pic line-color 0 0 255
    pic rect 0 0 640 480
end
)";

// Colours are 0xRRGGBB, matching the backdrop's fill colour of 0 0 255.
constexpr uint32_t kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0, kFace = 0xC0C0C0,
                   kShadow = 0x808080;
// The stage inside the window's shot (preset 3 with a title bar).
constexpr int kStageX = 3, kStageY = 22;

// Counts matching pixels in the half-open stage rectangle [left, right) by [top, bottom), shifted
// by the stage offset. For example, the inactive button's area of 100 by 30 holds 3000 pixels.
int count(const Picture& shot, uint32_t color, int left, int top, int right, int bottom)
{
    int n = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            n += shot.at(kStageX + x, kStageY + y) == color;
    return n;
}

class ButtonsRun : public testing::Test {
protected:
    ScratchFolder scratch { "svrun32-buttons" };
    // Members are initialised in declaration order, so scratch exists before this reference binds
    // to its path.
    const std::string& folder = scratch.path();
    std::string piece;

    // Builds and writes the piece anew for each test, in that test's own scratch folder.
    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(folder + "/windows");
        PieceDescription description;
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(pm_parse(kButtonsPiece, folder, description, error)) << error;
        ASSERT_TRUE(pm_make(description, bytes, error)) << error;
        piece = folder + "/buttons.v5r";
        std::ofstream(piece, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Traces kernel and button events. Since the exit code is only checked with EXPECT, a failed
    // run still returns its log for inspection.
    HeadlessRun run(const std::string& script)
    {
        HeadlessRun result = run_headless(SVRUN32_PATH, folder, script, { piece },
            { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,buttons" });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        return result;
    }
    Picture shot(const std::string& name)
    {
        Picture picture;
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value. An unreadable file yields a default Picture.
        EXPECT_TRUE(read_png(folder + "/" + name + ".png", picture)) << name;
        return picture;
    }
};

TEST_F(ButtonsRun, ButtonsShowTickAndLeadOnToTheContinueButton)
{
    // Where the stage lies on the screen: the backdrop's first blue pixel.
    run("wait 1000\nshot " + folder + "/screen.png\nquit\n");
    // The first run only locates the stage. Rows are scanned top-down and each row left to right,
    // and the backdrop starts at stage (0, 0), so the first blue pixel is the stage origin. The
    // break leaves the inner loop, and the test origin_x < 0 stops the outer loop.
    Picture screen = shot("screen");
    int origin_x = -1, origin_y = -1;
    for (int y = 0; y < screen.height && origin_x < 0; ++y)
        for (int x = 0; x < screen.width; ++x)
            if (screen.at(x, y) == kBlue) {
                origin_x = x;
                origin_y = y;
                break;
            }
    ASSERT_GE(origin_x, 0) << "no backdrop on the screen";
    // Turns stage coordinates into the screen coordinates that the click command expects.
    auto at = [&](int x, int y) {
        return std::to_string(origin_x + x) + " " + std::to_string(origin_y + y);
    };
    // (105, 160) falls inside Sound on (100..260, 150..170). (150, 115) falls inside Red
    // (100..200, 100..130), whose branch exits the interaction. (40, 36) falls inside the Continue
    // button, which the trace places at 4, 24, 84, 48.
    HeadlessRun result = run("wait 1000\nshot " + folder + "/ask.png Buttons\nclick " + at(105, 160)
        + "\nwait 500\nshot " + folder + "/ticked.png Buttons\nclick " + at(150, 115)
        + "\nwait 500\nshot " + folder + "/pause.png Buttons\nclick " + at(40, 36)
        + "\nwait 500\nquit\n");

    Picture ask = shot("ask");
    auto px = [](const Picture& p, int x, int y) { return p.at(kStageX + x, kStageY + y); };
    // Red's raised frame: white at its top-left pixel, black at its last pixel (199, 129), face
    // grey and shadow grey one pixel inside.
    EXPECT_EQ(px(ask, 100, 100), kWhite);
    EXPECT_EQ(px(ask, 199, 129), kBlack);
    EXPECT_EQ(px(ask, 101, 101), kFace);
    EXPECT_EQ(px(ask, 198, 128), kShadow);
    EXPECT_GT(count(ask, kBlack, 102, 102, 198, 128), 0) << "no label";
    // Off is inactive and draws nothing, so all 100 × 30 pixels of its area stay backdrop blue.
    EXPECT_EQ(count(ask, kBlue, 100, 190, 200, 220), 100 * 30) << "the inactive button shows";

    Picture ticked = shot("ticked");
    // The tick shows as exactly 21 more black pixels in the 14-pixel strip at the check box's left
    // than before the click.
    EXPECT_EQ(
        count(ticked, kBlack, 100, 150, 114, 170) - count(ask, kBlack, 100, 150, 114, 170), 21);

    Picture pause = shot("pause");
    // The Continue button's frame corners, matching the traced area 4, 24 to 84, 48.
    EXPECT_EQ(px(pause, 4, 24), kWhite);
    EXPECT_EQ(px(pause, 83, 47), kBlack);

    // Trace lines are compared whole, with the node numbers listed above the piece.
    std::vector<std::string> buttons = events_after(result.log, "button ");
    auto has = [&](const std::string& line) {
        return std::find(buttons.begin(), buttons.end(), line) != buttons.end();
    };
    EXPECT_TRUE(has("9 1 at 100 100 200 130 state 0")) << result.log;
    EXPECT_TRUE(has("11 1 at 100 190 200 220 state 3")) << result.log;
    EXPECT_TRUE(has("10 1 clicked")) << result.log;
    EXPECT_TRUE(has("9 1 clicked")) << result.log;
    EXPECT_TRUE(has("12 4 at 4 24 84 48 state 0")) << result.log;
    EXPECT_TRUE(has("12 4 clicked")) << result.log;
    // "done 12" shows the wait ended on the click, and "done 13" shows that After ran next.
    std::vector<std::string> kernel = events_after(result.log, "kernel ");
    EXPECT_NE(std::find(kernel.begin(), kernel.end(), "done 12"), kernel.end()) << result.log;
    EXPECT_NE(std::find(kernel.begin(), kernel.end(), "done 13"), kernel.end()) << result.log;
}

// A button set of an old version, or one in the other byte order whose header is not the
// current version, is reported with its own message as the piece opens; the piece runs on.
TEST(ButtonSetRun, OldAndForeignSetsShowTheirOwnMessages)
{
    struct Row {
        const char* name;
        const char* set;
        const char* text;
        // Appended to the button line, so one row can give the record a different length.
        const char* button = ""; // more of the button's line
    };
    const Row rows[] = {
        { "version 3", "buttons 50 raw version 3",
            "This file contains an old version of the button data. Please convert and "
            "repackage." },
        { "big-endian version 5", "buttons 50 raw order big version 5",
            "The button set of this file has a header of the wrong size or version and was not "
            "converted." },
        { "big-endian record of the wrong size", "buttons 50 raw order big",
            "A button record of this file has the wrong size and was not converted.",
            " length 150" },
    };
    // A fresh scratch folder for each row, so no row sees another's files or records.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch { "svrun32-buttonset" };
        const std::string& folder = scratch.path();
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(folder + "/windows");
        // A piece with one calc, followed by the row's button set and a single button record.
        std::string text
            = std::string("kind PCRS\nicon map \"Top\" {\n    icon calc \"After\"\n}\n") + row.set
            + "\nbutton 60 flags 0x01 look 0 size 30 20" + row.button + "\n";
        PieceDescription description;
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(pm_parse(text, folder, description, error)) << error;
        ASSERT_TRUE(pm_make(description, bytes, error)) << error;
        std::string piece = folder + "/set.v5r";
        std::ofstream(piece, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // After 500 ms the script answers OK to the message box the set raises, then lets the
        // piece go on.
        HeadlessRun result
            = run_headless(SVRUN32_PATH, folder, "wait 500\nanswer OK\nwait 500\nquit\n", { piece },
                { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel" });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        // The log shows a message box as its quoted text followed by its buttons.
        std::string box = std::string("\"") + row.text + "\" buttons \"OK\"";
        EXPECT_NE(result.log.find(box), std::string::npos) << result.log;
        // The first and last occurrences match only when the message was logged exactly once.
        EXPECT_EQ(result.log.find(box), result.log.rfind(box)) << "shown once";
        // The text must be the set's own message, not the fallback for a missing message resource.
        EXPECT_EQ(result.log.find("Could not load message resource"), std::string::npos)
            << result.log;
        std::vector<std::string> kernel = events_after(result.log, "kernel ");
        // "done 7" shows the piece ran on past the message.
        EXPECT_NE(std::find(kernel.begin(), kernel.end(), "done 7"), kernel.end()) << result.log;
    }
}

} // namespace
