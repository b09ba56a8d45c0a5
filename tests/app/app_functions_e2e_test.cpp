// End-to-end: calculations call the general, icon and display functions in a running piece:
// overlap and kinds of displayed icons, layers, moving and sizing the window, erasing an icon,
// a beep, and a GoTo that passes over the icon after it.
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

constexpr const char* kPiece = R"P(kind PCRS
var rover 0
var rkind 0
var rapp 0
var rwindow 0
var rsmall 0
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
        calc "rover := Overlapping(IconID(\"Pic\"), IconID(\"Marker\")) ^ Overlapping(IconID(\"Pic\"), IconID(\"Pic\"))\rrkind := IconTypeName(IconType(IconID(\"Pic\")))\rrapp := Application() ^ \"|\"\rMoveWindow(10, 20)\rResizeWindow(300, 80)\rrwindow := WindowLeft ^ \",\" ^ WindowTop ^ \" \" ^ WindowWidth ^ \"x\" ^ WindowHeight\rResizeWindow(0, -5)\rrsmall := WindowWidth ^ \"x\" ^ WindowHeight\rEraseIcon(IconID(\"Pic\"))\rrgone := DisplayWidth@\"Pic\"\rLayerDisplay(5, IconID(\"Marker\"))\rrlayers := Layer@\"Raised\" ^ \",\" ^ Layer@\"Marker\"\rBeep()"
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
record 100 52 zlib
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

TEST(FunctionsRun, CalculationsDriveTheWindowTheDisplayAndTheKernel)
{
    ScratchFolder scratch { "svrun32-functions" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kPiece, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/functions.v5r";
    std::ofstream(piece, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, "wait 1000\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "PLAT_SCREEN=1024x768x16" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.log.find(" beep"), std::string::npos) << run.log;

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/functions.rec", piece, out), 0) << out;
    for (const char* line : {
             "var rover \"01\"\n", // apart, and an icon with itself
             "var rkind \"Display\"\n",
             "var rapp \"KVD |\"\n",
             "var rwindow \"20,10 300x80\"\n", // MoveWindow takes (top, left)
             "var rsmall \"200x50\"\n", // the smallest client area
             "var rgone 0\n",
             "var rfar 1\n",
             "var rlayers \"3,5\"\n", // its own calculation set the layer it shows at; another's moved
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out << run.log;
    // Passed over by the GoTo, which also stopped its own calculation: never stored.
    EXPECT_EQ(out.find("var rnever"), std::string::npos) << out;
    file_term(); // the dump's file table
}

} // namespace
