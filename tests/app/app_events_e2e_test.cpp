// End to end: plug-in events and transitions. svrun32 copied beside VOZOVA/events.p32 (a C
// plug-in built against the plug-in header alone) plays a piece that reveals a picture through
// the plug-in's "Slide", two through a transition nobody registers, one through the zoom, and
// then waits in an interaction for the plug-in's events: the Ticker's posts from its idle
// client and the Box sprite's press. The traces, shots halfway through each transition, the
// sender's replies and the learner's records say what happened.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

const std::string kEventsPiece = std::string(R"P(kind PCRS
var go 0
var ticks 0
var label ""
var asked 0
var clicks 0
var who 0
var narg 0
var senders 0
var s0 ""
var s1 ""
var e1 ""
var e 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar menu-bar title "Events"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Slid" {
        content 101
        positioning 1
        point 40 40
        transition plugin "Slide" parameters "01" duration 1
    }
    icon display "Plain" {
        content 102
        positioning 1
        point 40 200
        transition plugin "Nowhere"
    }
    icon display "Also" {
        content 102
        positioning 1
        point 300 200
        transition plugin "Nowhere"
    }
    icon display "Zoomed" {
        content 103
        positioning 1
        point 360 20
        transition 1 duration 1
    }
    icon sprite "Box" {
        asset "Box"
        point 540 380
    }
    icon wait "Settle" {
        wait time 1
    }
    icon calc "Ask" {
        calc "senders := BackDoor(12, 0)\r\ns0 := BackDoor(12, 1, 0, 0)\r\ns1 := BackDoor(12, 1, 0, 1)\r\ne1 := BackDoor(12, 3, 0, 1, 0)\r\ngo := 1"
    }
    icon interaction "Wait" {
        interaction erase 2
        icon calc "Tick" response event {
            event-map name "Plexa Ticker" "tick"
            calc "e := EventLastMatched\r\nticks := e[#count]\r\nlabel := e[#label]"
        }
        icon calc "Question" response event {
            event-map name "Plexa Ticker" "ask"
            calc "asked := asked + 1\r\nSendEventReply(EventLastMatched, 99)"
        }
        icon calc "Clicked" response event {
            event-map icon "Box" "clicked"
            calc "e := EventLastMatched\r\nclicks := clicks + 1\r\nwho := e[#__SenderIconId]\r\nnarg := e[#n]"
        }
    }
}
record 101 52 zlib
    pic header 0 0 200 100
    pic fill-color 0 255 0
    pic line-color 0 255 0
    pic rect 0 0 200 100
end
record 102 52 zlib
    pic header 0 0 100 60
    pic fill-color 255 0 0
    pic line-color 255 0 0
    pic rect 0 0 100 60
end
record 103 52 zlib
    pic header 0 0 200 160
    pic fill-color 0 0 255
    pic line-color 0 0 255
    pic rect 0 0 200 160
end
)P") + kMagentaSquare;

// The stage's origin on the headless screen (the marker's top-left).
constexpr int kOriginX = 192, kOriginY = 182;

std::string at(int x, int y)
{
    return std::to_string(kOriginX + x) + " " + std::to_string(kOriginY + y);
}

std::vector<std::string> lines_of(std::istream&& in)
{
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(EventsRun, PlugInEventsAndTransitionsPlayThroughAPiece)
{
    ScratchFolder scratch { "svrun32-events" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder + "/bin/VOZOVA");
    fs::create_directories(folder + "/windows");
    place_program(SVRUN32_PATH, folder + "/bin/svrun32");
    fs::copy_file(fs::path(QOV_TEST_PLUGINS) / "events.p32", folder + "/bin/VOZOVA/events.p32");
    std::string piece = write_piece(kEventsPiece, folder, "events");
    const std::string out = folder + "/events.txt";
    HeadlessRun run = run_headless(folder + "/bin/svrun32", folder,
        "answer Continue\nwait 200\nshot " + folder + "/slide.png\nwait 1000\nshot " + folder
            + "/zoom.png\nwait 2800\nclick " + at(560, 400) + "\nwait 500\nshot " + folder
            + "/end.png\nquit\n",
        { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,events,transition",
            "EVENTS_OUT=" + out });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);
    auto node_of = [&](const std::string& title) {
        for (const std::string& e : events)
            if (e.rfind("kernel enter ", 0) == 0
                && e.find(" \"" + title + "\"") != std::string::npos)
                return e.substr(13, e.find(' ', 13) - 13);
        return std::string("?");
    };
    auto count
        = [&](const std::string& line) { return std::count(events.begin(), events.end(), line); };
    // The registry's one transition is 256; the zoom is effect 1; each a second long.
    EXPECT_EQ(count("transition 256 " + node_of("Slid") + " 1000"), 1) << run.log;
    EXPECT_EQ(count("transition 1 " + node_of("Zoomed") + " 1000"), 1) << run.log;
    int missing = 0;
    for (const std::string& e : events)
        missing += e.rfind("message box ", 0) == 0 && e.find("Nowhere") != std::string::npos;
    EXPECT_EQ(missing, 1) << run.log;
    // Before any Event response the post is dropped; afterwards each event reaches its response.
    for (const std::string& line : {
             std::string("event dropped \"early\" sender \"Plexa Ticker\""),
             "event taken \"tick\" response " + node_of("Tick"),
             "event taken \"ask\" response " + node_of("Question"),
             "event queued \"clicked\" sender \"Plexa Box\" icon " + node_of("Box")
                 + " args 1 queue 1",
             "event taken \"clicked\" response " + node_of("Clicked"),
         })
        EXPECT_EQ(count(line), 1) << line << "\n" << run.log;
    for (const std::string& e : events)
        EXPECT_EQ(e.rfind("event lost", 0), std::string::npos) << run.log;
    EXPECT_EQ(lines_of(std::ifstream(out)), std::vector<std::string> { "reply ask 99 77" })
        << run.log;

    // The piece's variables as the learner's records keep them (the Box is node N of the
    // piece's file, slot 1).
    std::string learner;
    int dumped = pm_dump_learner(folder + "/windows/V5W_DATA/events.rec", piece, learner);
    file_term(); // the dump's file table
    ASSERT_EQ(dumped, 0) << run.log;
    const std::string who = std::to_string(1 << 16 | std::stoi(node_of("Box")));
    for (const std::string& line :
        { std::string("var ticks 5"), std::string("var label \"five\""), std::string("var asked 1"),
            std::string("var clicks 1"), "var who " + who, std::string("var narg 7"),
            std::string("var senders 2"), std::string("var s0 \"Icon Box\""),
            std::string("var s1 \"Plexa Ticker\""), std::string("var e1 \"tick\"") })
        EXPECT_EQ(learner.find(line + "\n") != std::string::npos, true) << line << "\n" << learner;

    // A fifth into the slide its left part is shown, the rest not yet; a fifth into the zoom
    // the picture has grown out of its middle (its own colour) but not to its corners; at the
    // end everything stands, the pictures of the missing transition copied plainly.
    constexpr uint32_t kGreen = 0x00FF00, kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
    struct Spot {
        const char* shot;
        int x, y;
        uint32_t colour;
        bool is;
    };
    const Spot kSpots[] = {
        { "slide", 50, 90, kGreen, true },
        { "slide", 230, 90, kWhite, true },
        { "zoom", 460, 100, kBlue, true },
        { "zoom", 365, 25, kWhite, true },
        { "zoom", 555, 175, kWhite, true },
        { "zoom", 230, 90, kGreen, true },
        { "end", 230, 90, kGreen, true },
        { "end", 90, 230, kRed, true },
        { "end", 350, 230, kRed, true },
        { "end", 365, 25, kBlue, true },
        { "end", 460, 100, kBlue, true },
        { "end", 555, 175, kBlue, true },
    };
    for (const Spot& s : kSpots) {
        Picture shot;
        ASSERT_TRUE(read_png(folder + "/" + s.shot + ".png", shot)) << run.log;
        EXPECT_EQ(shot.at(kOriginX + s.x, kOriginY + s.y) == s.colour, s.is)
            << s.shot << " " << s.x << "," << s.y;
    }
}

} // namespace
