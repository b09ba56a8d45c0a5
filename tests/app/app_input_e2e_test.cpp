// End-to-end: keys in the running program. A key list's key takes its Keypress response, the
// menu bar opens the interaction's menu by Alt and its letter, an accelerator chooses an item
// from the key queue, Ctrl+Q quits through the File menu's accelerator, and pointer moves reach the
// cursor areas.
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Node numbers: Marker 7, &Colours 8, &Red 9, (Blue) 10, a|b 11, Spot 12.
const std::string kKeysPiece = std::string(R"P(kind PCRS
var n 0
icon map "Top" {
    window preset 3 title-bar menu-bar title "Keys"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon interaction "&Colours" {
        icon calc "&Red" response menu {
            keys "R"
            calc "n := n + 1"
        }
        icon calc "(Blue)" response menu {
            calc "n := n + 10"
        }
        icon calc "a|b" response key {
            calc "n := n + 100"
        }
        icon calc "Spot" response hot-spot {
            area 300 300 400 400
            pointer 6
            in-area
            calc "n := n + 1000"
        }
    }
}
)P") + kMagentaSquare;

// The log's lines after their times: the key, menu, piece and attached-calculation lines.
std::vector<std::string> lines_of(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        std::string text = line.substr(space + 1);
        for (const char* prefix : { "key ", "menu ", "piece closed", "kernel calc " })
            if (text.rfind(prefix, 0) == 0)
                out.push_back(text);
    }
    return out;
}

// Makes the piece in the scratch folder and runs it headless with the script, traced.
HeadlessRun run_keys_piece(
    const ScratchFolder& scratch, const std::string& script, std::string& path)
{
    const std::string& folder = scratch.path();
    EXPECT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(kKeysPiece, folder, piece, error) || !pm_make(piece, bytes, error)) {
        ADD_FAILURE() << error;
        return {};
    }
    path = folder + "/keys.v5r";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return run_headless(SVRUN32_PATH, folder, script, { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,input" });
}

TEST(InputRun, KeysMenusAndAcceleratorsReachTheResponses)
{
    ScratchFolder scratch { "svrun32-input" };
    std::string path;
    HeadlessRun run = run_keys_piece(scratch,
        "wait 500\nkey A\nwait 200\nkey Alt+C\nwait 200\nkey R\nwait 200\nkey Ctrl+R\nwait "
        "200\nkey Ctrl+Q\nwait 500\n",
        path);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> expected {
        "key hotkey 0x00061",
        "kernel calc 11 0",
        "menu opened \"Colours\"",
        "menu chose \"Red\"",
        "menu closed",
        "kernel calc 9 0",
        "key icon 0x80043", // the window sees Alt+C too: the waiting interaction judges it
        "key menu 0x40052",
        "kernel calc 9 0",
        "key menu 0x40051",
        "piece closed \"" + path + "\"",
    };
    std::vector<std::string> got = lines_of(run.log);
    EXPECT_EQ(got, expected) << run.log;
}

// Pointer moves over the in-area hot spot take it once through the window's mouse road, and the
// cursor follows the pointer in and out. The marker shows the stage's origin at (192, 182) on the
// headless screen: (542, 532) is the area's centre.
TEST(InputRun, PointerMovesTakeTheHotSpotOnceAndTheCursorFollows)
{
    ScratchFolder scratch { "svrun32-pointer" };
    std::string path;
    HeadlessRun run = run_keys_piece(scratch,
        "wait 500\nmove 542 532\nwait 200\nmove 552 542\nwait 200\nmove 200 200\nwait "
        "200\nkey Ctrl+Q\nwait 500\n",
        path);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> got;
    std::istringstream in(run.log);
    for (std::string line; std::getline(in, line);) {
        std::string text = line.substr(line.find(' ') + 1);
        if (text.rfind("kernel calc ", 0) == 0 || text.rfind("cursor ", 0) == 0)
            got.push_back(text);
    }
    // The first line is the default cursor chosen as the interaction starts waiting; the second
    // move inside the area neither takes it again nor changes the cursor.
    std::vector<std::string> expected { "cursor 0", "cursor 6", "kernel calc 12 0", "cursor 0" };
    EXPECT_EQ(got, expected) << run.log;
}

} // namespace
