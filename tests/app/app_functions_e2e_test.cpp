// End-to-end: calculations call the general, icon and display functions in a running piece:
// overlap and kinds of displayed icons, layers, moving and sizing the window (with the menu bar
// too), erasing an icon, a beep, and a GoTo that passes over the icon after it; shapes drawn by a
// calculation, traced, shown, raised over and erased over time.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// The marker (magenta, 8 x 8) and the display's picture (blue, 80 x 80).
constexpr const char* kSquares = R"P(record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic rect 0 0 8 8
end
record 101 52 zlib
    pic header 0 0 80 80
    pic fill-color 0 0 255
    pic rect 0 0 80 80
end
)P";

const std::string kPiece = std::string(R"P(kind PCRS
var rover 0
var rkind 0
var rapp 0
var rwindow 0
var rsmall 0
var rmenu 0
var rgone 0
var rnever 0
var rfar 0
var rlayers 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Functions"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Pic" {
        content 101
        positioning 1
        point 100 100
    }
    icon display "Raised" {
        content 100
        positioning 1
        point 300 300
        calc "LayerDisplay(3)"
    }
    icon calc "Ask" {
        calc "rover := Overlapping(IconID(\"Pic\"), IconID(\"Marker\")) ^ Overlapping(IconID(\"Pic\"), IconID(\"Pic\"))\rrkind := IconTypeName(IconType(IconID(\"Pic\")))\rrapp := Application() ^ \"|\"\rMoveWindow(10, 20)\rResizeWindow(300, 80)\rrwindow := WindowLeft ^ \",\" ^ WindowTop ^ \" \" ^ WindowWidth ^ \"x\" ^ WindowHeight\rResizeWindow(0, -5)\rrsmall := WindowWidth ^ \"x\" ^ WindowHeight\rEraseIcon(IconID(\"Pic\"))\rrgone := DisplayWidth@\"Pic\"\rLayerDisplay(5, IconID(\"Marker\"))\rrlayers := Layer@\"Raised\" ^ \",\" ^ Layer@\"Marker\"\rBeep()\rShowMenuBar(1)\rResizeWindow(300, 80)\rrmenu := WindowWidth ^ \"x\" ^ WindowHeight\rShowMenuBar(0)"
    }
    icon calc "Jump" {
        calc "GoTo(IconID(\"Far\"))\rrnever := 2"
    }
    icon calc "Never" {
        calc "rnever := 1"
    }
    icon calc "Far" {
        calc "rfar := 1"
    }
}
)P") + kSquares;

// The description made into NAME.v5r in the folder, with its Windows folder: the piece's path.
std::string write_piece(const std::string& folder, const char* text, const std::string& name)
{
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(pm_parse(text, folder, description, error)) << error;
    EXPECT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/" + name + ".v5r";
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    return piece;
}

// Runs the piece headless with its Windows folder in the scratch folder; the learner's
// records as piecemaker dumps them come back in out (empty when there are none).
HeadlessRun run_and_dump(const std::string& folder, const std::string& piece,
    const std::string& script, const std::string& name, std::string& out)
{
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, script, { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "PLAT_SCREEN=1024x768x16" });
    if (pm_dump_learner(folder + "/windows/V5W_DATA/" + name + ".rec", piece, out) != 0)
        out.clear();
    return run;
}

TEST(FunctionsRun, CalculationsDriveTheWindowTheDisplayAndTheKernel)
{
    ScratchFolder scratch { "svrun32-functions" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::string piece = write_piece(folder, kPiece.c_str(), "functions");
    std::string out;
    HeadlessRun run = run_and_dump(folder, piece, "wait 1000\nquit\n", "functions", out);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.log.find(" beep"), std::string::npos) << run.log;
    ASSERT_FALSE(out.empty()) << run.log;
    for (const char* line : {
             "var rover \"01\"\n", // apart, and an icon with itself
             "var rkind \"Display\"\n", "var rapp \"KVD |\"\n",
             "var rwindow \"20,10 300x80\"\n", // MoveWindow takes (top, left)
             "var rsmall \"200x50\"\n", // the smallest client area
             "var rmenu \"300x80\"\n", // a shown menu bar is added to the height
             "var rgone 0\n", "var rfar 1\n",
             "var rlayers \"3,5\"\n", // its own calculation set the layer it shows at; another's
                                      // moved
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out << run.log;
    // Passed over by the GoTo, which also stopped its own calculation: never stored.
    EXPECT_EQ(out.find("var rnever"), std::string::npos) << out;
    file_term(); // the dump's file table
}

// A piece that keeps its window's size when the menu bar comes and goes: the bar takes its
// height from the client area, both when it is shown and when ResizeWindow sizes the window.
constexpr const char* kKeepSizePiece = R"P(kind PCRS
var rshown 0
var rkeep 0
icon map "Top" {
    attr 0x2000308 1
    attr 0x2010640 1
    window preset 3 title-bar title "Keep"
    icon calc "Size" {
        calc "ResizeWindow(300, 80)\rShowMenuBar(1)\rrshown := WindowWidth ^ \"x\" ^ WindowHeight\rResizeWindow(300, 80)\rrkeep := WindowWidth ^ \"x\" ^ WindowHeight"
    }
}
)P";

TEST(FunctionsRun, ResizeWindowKeepsTheSizeWithTheMenuBarWhenThePieceSaysSo)
{
    ScratchFolder scratch { "svrun32-keep" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::string piece = write_piece(folder, kKeepSizePiece, "keep");
    std::string out;
    HeadlessRun run = run_and_dump(folder, piece, "wait 200\nquit\n", "keep", out);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    auto value = [&](const std::string& name) {
        size_t at = out.find("var " + name + " \"");
        return at == std::string::npos
            ? std::string()
            : out.substr(at, out.find('\n', at) - at).substr(name.size() + 6);
    };
    for (const char* name : { "rshown", "rkeep" }) {
        SCOPED_TRACE(name);
        std::string size = value(name);
        ASSERT_EQ(size.rfind("300x", 0), 0u) << out;
        int height = std::stoi(size.substr(4));
        EXPECT_LT(height, 80) << "the bar's height comes out of the client area";
        EXPECT_GT(height, 50);
    }
    file_term();
}

// A red frameless box, a green line of pen 3 and a lime ellipse join the Calc icon's function
// picture in front of a blue display; ZoomRect's inverted rectangles leave nothing behind;
// erasing the Calc icon takes every shape and leaves the display.
const std::string kDrawPiece = std::string(R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Draw"
    icon display "Pic" {
        content 101
        positioning 1
        point 100 100
    }
    icon calc "Draw" {
        calc "SetFill(1, RGB(255, 0, 0))\rSetFrame(0)\rBox(0, 140, 140, 220, 220)\rSetFrame(1, RGB(0, 128, 0))\rLine(3, 300, 300, 500, 300)\rSetFill(1, RGB(0, 255, 0))\rSetFrame(0)\rCircle(0, 400, 100, 480, 180)\rZoomRect(50, 50)"
    }
    icon wait "Look" {
        wait time 1
    }
    icon calc "Clear" {
        calc "EraseIcon(IconID(\"Draw\"))"
    }
    icon wait "Stay" {
        wait time 30
    }
}
)P") + kSquares;

TEST(FunctionsRun, ShapesJoinTheCalcIconsPictureAndLeaveWithIt)
{
    ScratchFolder scratch { "svrun32-draw" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::string piece = write_piece(folder, kDrawPiece.c_str(), "draw");
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 500\nshot " + folder + "/drawn.png Draw\nwait 1500\nshot " + folder
            + "/cleared.png Draw\nquit\n",
        { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "PLAT_SCREEN=1024x768x16",
            "STORVEL_TRACE=draw" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    size_t box = run.log.find("draw shape 8 1 140 140 220 220");
    size_t line = run.log.find("draw shape 8 0 300 300 500 300");
    size_t ellipse = run.log.find("draw shape 8 2 400 100 480 180");
    ASSERT_NE(box, std::string::npos) << run.log;
    EXPECT_LT(box, line);
    EXPECT_LT(line, ellipse);
    EXPECT_NE(ellipse, std::string::npos) << run.log;

    constexpr int kStageX = 3, kStageY = 22;
    Picture drawn, cleared;
    ASSERT_TRUE(read_png(folder + "/drawn.png", drawn)) << run.log;
    ASSERT_TRUE(read_png(folder + "/cleared.png", cleared)) << run.log;
    EXPECT_EQ(drawn.at(kStageX + 120, kStageY + 120), 0x0000FFu); // the display
    EXPECT_EQ(drawn.at(kStageX + 160, kStageY + 160), 0xFF0000u); // the box in front of it
    EXPECT_EQ(drawn.at(kStageX + 400, kStageY + 300), 0x008000u); // the line
    EXPECT_EQ(drawn.at(kStageX + 440, kStageY + 140), 0x00FF00u); // the ellipse's middle
    EXPECT_EQ(cleared.at(kStageX + 160, kStageY + 160), 0x0000FFu); // the display again
    EXPECT_NE(cleared.at(kStageX + 400, kStageY + 300), 0x008000u);
    EXPECT_NE(cleared.at(kStageX + 440, kStageY + 140), 0x00FF00u);
}

// A picture drawn before the close comes back with the resumed piece.
TEST(FunctionsRun, PicturesSurviveAResume)
{
    ScratchFolder scratch { "svrun32-draw-resume" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::string text = kDrawPiece;
    text.replace(
        text.find("icon map \"Top\" {\n"), 17, "icon map \"Top\" {\n    attr 0x2000308 1\n");
    // Without the erasing icon: the resumed piece goes on from the wait to the end.
    size_t clear = text.find("    icon calc \"Clear\"");
    text.erase(clear, text.find("    icon wait \"Stay\"") - clear);
    std::string piece = write_piece(folder, text.c_str(), "resumed");
    const std::vector<std::string> environment = { "STORVEL_WINDOWS_DIR=" + folder + "/windows",
        "PLAT_SCREEN=1024x768x16", "STORVEL_TRACE=records" };
    HeadlessRun first
        = run_headless(SVRUN32_PATH, folder, "wait 600\nquit\n", { piece }, environment);
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    HeadlessRun second = run_headless(SVRUN32_PATH, folder,
        "wait 100\nshot " + folder + "/again.png Draw\nquit\n", { piece }, environment);
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    ASSERT_NE(second.log.find("records resumed"), std::string::npos) << second.log;
    constexpr int kStageX = 3, kStageY = 22;
    Picture again;
    ASSERT_TRUE(read_png(folder + "/again.png", again)) << second.log;
    EXPECT_EQ(again.at(kStageX + 160, kStageY + 160), 0xFF0000u) << second.log;
    EXPECT_EQ(again.at(kStageX + 440, kStageY + 140), 0x00FF00u);
}

// The whole course of a drawing piece: a calculation draws a box, a line and an ellipse (traced
// as they join its picture) in front of a display, another raises the display over them, a GoTo
// passes over "Never", and the last erases the shapes and moves the window by (top, left).
// Node numbers: Marker 7, Pic 8, Draw 9, Never 14, Far 15.
const std::string kFullPiece = std::string(R"P(kind PCRS
var rover 0
var rkind 0
var rapp 0
var rnever 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Full"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Pic" {
        content 101
        positioning 1
        point 100 100
    }
    icon calc "Draw" {
        calc "SetFill(1, RGB(255, 0, 0))\rSetFrame(0)\rBox(0, 140, 140, 220, 220)\rSetFrame(1, RGB(0, 128, 0))\rLine(3, 300, 300, 500, 300)\rSetFill(1, RGB(0, 255, 0))\rSetFrame(0)\rCircle(0, 400, 100, 480, 180)\rBeep()"
    }
    icon wait "One" {
        wait time 1
    }
    icon calc "Raise" {
        calc "rover := Overlapping(IconID(\"Pic\"), IconID(\"Draw\")) ^ Overlapping(IconID(\"Marker\"), IconID(\"Draw\"))\rrkind := IconTypeName(IconType(IconID(\"Pic\")))\rrapp := Application() ^ \"|\"\rLayerDisplay(3, IconID(\"Pic\"))"
    }
    icon wait "Two" {
        wait time 1
    }
    icon calc "Jump" {
        calc "GoTo(IconID(\"Far\"))"
    }
    icon calc "Never" {
        calc "rnever := 1"
    }
    icon calc "Far" {
        calc "EraseIcon(IconID(\"Draw\"))\rMoveWindow(10, 20)"
    }
    icon wait "Stay" {
        wait time 30
    }
}
)P") + kSquares;

TEST(FunctionsRun, ShapesAreDrawnRaisedOverAndErasedOverTime)
{
    ScratchFolder scratch { "svrun32-full" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::string piece = write_piece(folder, kFullPiece.c_str(), "full");
    std::string out;
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 500\nshot " + folder + "/drawn.png Full\nwait 1000\nshot " + folder
            + "/raised.png Full\nwait 1000\nshot " + folder + "/moved.png\nquit\n",
        { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "PLAT_SCREEN=1024x768x16",
            "STORVEL_TRACE=kernel,goto,draw" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(events_after(run.log, "draw shape "),
        (std::vector<std::string> {
            "9 1 140 140 220 220", "9 0 300 300 500 300", "9 2 400 100 480 180" }))
        << run.log;
    EXPECT_EQ(run.log.find("kernel enter 14 "), std::string::npos) << "Never is passed over";
    EXPECT_NE(run.log.find("kernel enter 15 calc \"Far\""), std::string::npos) << run.log;
    size_t beep = run.log.find(" beep\n");
    ASSERT_NE(beep, std::string::npos) << run.log;
    EXPECT_EQ(run.log.find(" beep\n", beep + 1), std::string::npos) << "one beep";

    constexpr int kStageX = 3, kStageY = 22;
    Picture drawn, raised, moved;
    ASSERT_TRUE(read_png(folder + "/drawn.png", drawn)) << run.log;
    ASSERT_TRUE(read_png(folder + "/raised.png", raised)) << run.log;
    ASSERT_TRUE(read_png(folder + "/moved.png", moved)) << run.log;
    EXPECT_EQ(drawn.at(kStageX + 120, kStageY + 120), 0x0000FFu); // the display
    EXPECT_EQ(drawn.at(kStageX + 160, kStageY + 160), 0xFF0000u); // the box in front of it
    EXPECT_EQ(drawn.at(kStageX + 400, kStageY + 300), 0x008000u); // the line
    EXPECT_EQ(drawn.at(kStageX + 440, kStageY + 140), 0x00FF00u); // the ellipse's middle
    EXPECT_EQ(raised.at(kStageX + 160, kStageY + 160), 0x0000FFu); // the display in front
    EXPECT_EQ(raised.at(kStageX + 400, kStageY + 300), 0x008000u);
    // The shapes are gone, the display stays, and the stage's origin is at the screen's (20, 10).
    EXPECT_EQ(moved.at(20 + 4, 10 + 4), 0xFF00FFu); // inside the marker's frame
    EXPECT_EQ(moved.at(20 + 120, 10 + 120), 0x0000FFu);
    EXPECT_EQ(moved.at(20 + 200, 10 + 200), moved.at(20 + 300, 10 + 200)) << "the box is gone";
    EXPECT_NE(moved.at(20 + 400, 10 + 300), 0x008000u);
    EXPECT_NE(moved.at(20 + 440, 10 + 140), 0x00FF00u);

    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/full.rec", piece, out), 0) << out;
    for (const char* line :
        { "var rover \"10\"\n", // Pic over the box, the marker apart from every shape
            "var rkind \"Display\"\n", "var rapp \"KVD |\"\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_EQ(out.find("var rnever"), std::string::npos) << out;
    file_term();
}

// The learner drags a box out: a hot spot taken at the press runs DrawBox while the button is
// held; the band is inverted on the window, and the release adds the box kept inside the
// rectangle given (the press and the release both lie outside it); the response never erases
// what it showed. The stage's origin is at the headless screen's (192, 162).
constexpr const char* kDragPiece = R"P(kind PCRS
icon map "Top" {
    window preset 3 title-bar title "Drag"
    icon interaction "Q" {
        icon calc "Spot" response hot-spot {
            area 0 0 600 400
            erase-moment 3
            calc "SetFill(1, RGB(255, 0, 0))\rDrawBox(2, 100, 100, 300, 250)"
        }
    }
}
)P";

TEST(FunctionsRun, TheLearnerDragsABoxOutInsideItsLimit)
{
    ScratchFolder scratch { "svrun32-drag" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::string piece = write_piece(folder, kDragPiece, "drag");
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 300\ndown 242 232\nwait 50\nmove 342 332\nwait 50\nshot " + folder
            + "/band.png Drag\nmove 900 700\nwait 50\nup 900 700\nwait 300\nshot " + folder
            + "/done.png Drag\nquit\n",
        { piece }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=draw" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(
        events_after(run.log, "draw shape "), (std::vector<std::string> { "8 1 100 100 300 250" }))
        << run.log;
    constexpr int kStageX = 3, kStageY = 22;
    Picture band, done;
    ASSERT_TRUE(read_png(folder + "/band.png", band)) << run.log;
    ASSERT_TRUE(read_png(folder + "/done.png", done)) << run.log;
    uint32_t background = band.at(kStageX + 400, kStageY + 300);
    EXPECT_NE(band.at(kStageX + 125, kStageY + 125), background) << "the band is inverted";
    EXPECT_EQ(band.at(kStageX + 200, kStageY + 200), background) << "no shape before the release";
    EXPECT_EQ(done.at(kStageX + 200, kStageY + 200), 0xFF0000u);
    EXPECT_EQ(done.at(kStageX + 125, kStageY + 125), 0xFF0000u);
    EXPECT_EQ(done.at(kStageX + 350, kStageY + 270), background) << "kept inside the limit";
}

} // namespace
