// End-to-end: a Calc icon reads the system variables of the running piece, its icons, the
// presentation window, the screen, the mouse and the keyboard, and assigns some; the learner's
// records keep what it found.
#include "runtime/files/file.h"
#include "tests/app/wave_file.h"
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

// A blue 40 x 30 picture at (100, 50) on layer 2, a second's wait, then the reads. Resume on.
constexpr const char* kReadsPiece = R"P(kind PCRS
var rtitle 0
var rsame 0
var rinside 0
var routside 0
var rroot 0
var rwindow 0
var rscreen 0
var rpic 0
var rlayer 0
var rstatus 0
var rfirst 0
var rsessions 0
var rshift 0
var rmouse 0
var rdirect 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Reads"
    icon display "Pic" {
        content 100
        positioning 1
        point 100 50
        layer "2"
    }
    icon wait "Pause" {
        wait time 1
    }
    icon calc "Reads" {
        calc "rtitle := IconTitle ^ \"/\" ^ IconTitle@\"Pic\"\rrsame := IconID@\"Reads\" = ExecutingIconID\rrinside := Within@\"Top\"\rroutside := Within@\"Pic\"\rrroot := RootIcon = IconID@\"Top\"\rrwindow := WindowWidth ^ \"x\" ^ WindowHeight\rrscreen := ScreenWidth ^ \"x\" ^ ScreenHeight ^ \"x\" ^ ScreenDepth\rrpic := DisplayLeft@\"Pic\" ^ \",\" ^ DisplayTop@\"Pic\" ^ \" \" ^ DisplayWidth@\"Pic\" ^ \"x\" ^ DisplayHeight@\"Pic\" ^ \" \" ^ DisplayX@\"Pic\" ^ \" \" ^ Layer@\"Pic\"\rrlayer := Layer\rEval(\"(1 + 2\")\rrstatus := EvalStatus\rUserName := \"smith, john\"\rrfirst := FirstName\rrsessions := Sessions\rrshift := ShiftDown\rrmouse := (CursorX + WindowLeft) ^ \",\" ^ (CursorY + WindowTop)\rDirectToScreen@\"Pic\" := 1\rrdirect := DirectToScreen@\"Pic\""
    }
}
record 100 52 zlib
    pic header 0 0 40 30
    pic fill-color 0 0 255
    pic rect 0 0 40 30
end
)P";

// Builds the piece from kReadsPiece, runs it headless with the mouse moved and Shift held, then
// dumps the learner's records and looks for one line per variable the Calc set.
TEST(SysVarRun, ACalcReadsThePieceTheWindowTheScreenAndTheInput)
{
    ScratchFolder scratch { "svrun32-sysvars" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    // pm_parse reports problems through error; the folder is passed as the piece's base folder.
    ASSERT_TRUE(pm_parse(kReadsPiece, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/reads.v5r";
    // The records end up under windows/V5W_DATA, named after the piece file: reads.v5r gives
    // reads.rec.
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    // The mouse at screen (500, 400) and Shift held before the reads, at 1 s.
    HeadlessRun run = run_headless(SVRUN32_PATH, folder,
        "wait 400\nmove 500 400\nkeydown Shift\nwait 1600\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "PLAT_SCREEN=1024x768x16" });
    // A nonzero exit leaves no records worth dumping, so the test stops here.
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    std::string out;
    // Zero means the dump worked; the piece is passed along with the records so the dump can name
    // the variables.
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/reads.rec", piece, out), 0) << out;
    // Each expected line includes its trailing newline, so "var rsame 1" cannot be satisfied by a
    // longer value such as "var rsame 10". The order in the dump does not matter.
    for (const char* line : {
             "var rtitle \"Reads/Pic\"\n",
             "var rsame 1\n",
             "var rinside 1\n",
             "var routside 0\n",
             "var rroot 1\n",
             "var rwindow \"640x462\"\n",
             "var rscreen \"1024x768x16\"\n",
             "var rpic \"100,50 40x30 120 2\"\n", // left,top width x height, centre x, layer
             "var rlayer -1\n", // a Calc icon has no object
             "var rstatus 8\n",
             "var rfirst \"John\"\n",
             "var rsessions 1\n",
             "var rshift 1\n",
             "var rmouse \"500,400\"\n",
             "var rdirect 1\n",
             "var UserName \"smith, john\"\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << out << run.log;
    file_term(); // the dump's file table
}

// The interaction and the Decisions are each entered twice; the response and the path taken at
// the first entry were matched once, ever, and not since the last entry.
constexpr const char* kEverPiece = R"P(kind PCRS
var mew -1
var tmw -1
var sei -1
var tsi -1
var pmw -1
var pmn -1
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Ever"
    icon decision "Loop" {
        decision branch sequential repeat times count "2"
        icon interaction "Q" {
            icon calc "w" response key {
                branch exit
            }
            icon calc "c" response key {
                branch exit
            }
        }
    }
    icon decision "Outer" {
        decision branch sequential repeat times count "2"
        icon decision "Inner" {
            decision branch sequential repeat once
            icon calc "I1"
            icon calc "I2"
        }
    }
    icon calc "Read" {
        calc "mew := MatchedEver@\"w\"\r\ntmw := TimesMatched@\"w\"\r\nsei := SelectedEver@\"I1\"\r\ntsi := TimesSelected@\"I1\"\r\npmw := PreviousMatch@\"w\" = IconID@\"c\"\r\npmn := PreviousMatch@\"Read\""
    }
}
)P";

TEST(SysVarRun, MatchedEverAndSelectedEverOutliveAnEntry)
{
    // This scratch name differs from the other tests', so the records from the other pieces do not
    // mix with this one.
    ScratchFolder scratch { "svrun32-ever" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kEverPiece, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/ever.v5r";
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    // W at 500 ms and C 300 ms later each answer one of Q's two entries; the extra 300 ms lets the
    // Read icon run before quit.
    HeadlessRun run
        = run_headless(SVRUN32_PATH, folder, "wait 500\nkey W\nwait 300\nkey C\nwait 300\nquit\n",
            { piece }, { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    std::string out;
    // ever.v5r's records are read from ever.rec.
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/ever.rec", piece, out), 0) << out;
    // PreviousMatch: the response the interaction matched last ("c"); a Calc icon's is none.
    for (const char* line : { "var mew 1\n", "var tmw 0\n", "var sei 1\n", "var tsi 0\n",
             "var pmw 1\n", "var pmn 0\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out << run.log;
    file_term();
}

// A sound playing beside a motion along a path, a text, and an interaction with a hot spot, a
// time limit and a condition that reads the limit's time and the spot's area after two seconds.
constexpr const char* kStatePiece = R"P(kind PCRS
var savail 0
var splay 0
var mplay 0
var mpos 0
var mlen 0
var mrate 0
var sbytes 0
var rmoving 0
var anim 0
var drag 0
var pathpos 0
var words 0
var left 0
var rtop 0
var rleft 0
var rwidth 0
var rheight 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "State"
    icon display "Words" {
        content 101
        positioning 1
        point 0 0
    }
    icon display "Square" {
        content 100
        positioning 1
        point 100 200
    }
    icon sound "Snd" {
        sound "tone.wav"
        play concurrent
    }
    icon motion "Glide" {
        reference "Square" 0 0 0
        positioning 2
        path 120 220 520 220
        position x "100"
        position x-start "0"
        position x-end "100"
        motion go-on time "2"
    }
    icon wait "Pause" {
        wait time 1
    }
    icon calc "Read" {
        calc "savail := SoundAvailable\r\nsplay := SoundPlaying\r\nmplay := MediaPlaying@\"Snd\"\r\nmpos := MediaPosition@\"Snd\"\r\nmlen := MediaLength@\"Snd\"\r\nmrate := MediaRate@\"Snd\"\r\nsbytes := SoundBytes@\"Snd\"\r\nrmoving := Moving@\"Square\"\r\nanim := Animating@\"Square\"\r\ndrag := Dragging@\"Square\"\r\npathpos := PathPosition@\"Square\"\r\nwords := DisplayText@\"Words\""
    }
    icon interaction "Quiz" {
        icon calc "Spot" response hot-spot {
            area 100 120 200 160
        }
        icon calc "TL" response time {
            time-limit "30"
        }
        icon calc "Late" response condition {
            condition "TimeInInteraction > 2" auto 1
            calc "left := TimeRemaining@\"TL\"\r\nrtop := ResponseTop@\"Spot\"\r\nrleft := ResponseLeft@\"Spot\"\r\nrwidth := ResponseWidth@\"Spot\"\r\nrheight := ResponseHeight@\"Spot\""
            branch exit
        }
    }
    icon wait "Hold" {
        wait time 30
    }
}
record 100 52 zlib
    pic header 0 0 40 40
    pic fill-color 255 0 0
    pic rect 0 0 40 40
end
record 101 52 raw
    pic header 0 0 200 40
    pic text 0 0 200 40 {
        run 1 "Hello world"
    }
end
)P";

// The value a dump of the learner's records shows for the variable, empty when none.
std::string dumped(const std::string& out, const std::string& name)
{
    // Finds the first "var name " line and returns the rest of it. The leading "var " and the
    // trailing space stop "left" from matching "var rleft ". The offset of 5 covers "var " plus
    // the space after the name: from "var mpos 1000\n" this returns "1000".
    size_t at = out.find("var " + name + " ");
    if (at == std::string::npos)
        return "";
    at += 5 + name.size();
    // If the last line has no newline, find gives npos and substr takes the rest of the text.
    return out.substr(at, out.find('\n', at) - at);
}

TEST(SysVarRun, StateVariablesFollowTheSoundTheMotionTheTextAndTheInteraction)
{
    ScratchFolder scratch { "svrun32-state" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    // mlen is expected to be exactly 3000, the number passed here.
    write_wave(folder + "/tone.wav", 3000);
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    // The piece names "tone.wav" relative to this folder, which is why the wave file is written
    // first.
    ASSERT_TRUE(pm_parse(kStatePiece, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/state.v5r";
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::create_directory(folder + "/windows");
    // The 4000 ms run covers the Read icon after the one-second Pause, the condition that fires
    // once TimeInInteraction passes 2, and part of Hold's 30-second wait.
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, "wait 4000\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/state.rec", piece, out), 0) << out;
    // Both bounds are inclusive, and equal bounds demand an exact value.
    struct Range {
        const char* name;
        double low, high;
    };
    // The ranges allow for timing: mpos 800..1200 and pathpos 40..60 bracket reads about one
    // second into the sound and the two-second glide. left 27..28.5 is the 30-second limit less
    // about two seconds. The response values are the hot spot's area 100 120 200 160, read as left
    // 100, top 120, width 100 and height 40.
    const Range ranges[] = {
        { "savail", 1, 1 },
        { "splay", 1, 1 },
        { "mplay", 1, 1 },
        { "mpos", 800, 1200 },
        { "mlen", 3000, 3000 },
        { "mrate", 100, 100 },
        { "sbytes", 1, 1e9 },
        { "rmoving", 1, 1 },
        { "anim", 1, 1 },
        { "drag", 0, 0 },
        { "pathpos", 40, 60 },
        { "left", 27, 28.5 },
        { "rtop", 120, 120 },
        { "rleft", 100, 100 },
        { "rwidth", 100, 100 },
        { "rheight", 40, 40 },
    };
    for (const Range& range : ranges) {
        // Failures inside the loop carry the variable's name.
        SCOPED_TRACE(range.name);
        std::string value = dumped(out, range.name);
        // An empty value means the variable is missing, and the assert also keeps the empty string
        // away from stod, which would throw on it.
        ASSERT_FALSE(value.empty()) << out;
        double number = std::stod(value);
        EXPECT_GE(number, range.low) << value;
        EXPECT_LE(number, range.high) << value;
    }
    // The text variable is dumped with its quotes and is compared as a string, not a number.
    EXPECT_EQ(dumped(out, "words"), "\"Hello world\"") << out;
    file_term();
}

} // namespace
