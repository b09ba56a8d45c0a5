// End-to-end: a piece whose node table names OLE objects, on a system without OLE. Message 203
// says the support library is missing each time the piece opens; Browse names another file,
// which fails in turn. The objects show the pictures stored with them (one stored big-endian),
// a broken record shows nothing, the OLE functions answer what they answer without OLE, and a
// resumed run makes the objects again from the records the first run saved.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/display/pig_fixture.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// Doc is node 20, Doc2 21, Broken 22. Broken's record: total 42, a 40-byte picture at 42.
const std::string kOlePiece = std::string(R"P(kind PCRS
dir 1 130
var rget 0
var rset 0
var rverbs 0
var rtverb 0
var rdo 0
var ricon 0
var rupdate 0
var rplain 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Objects"
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon display "Doc" node 20 {
        content 110
        positioning 1
        point 100 100
    }
    icon display "Doc2" node 21 {
        content 111
        positioning 1
        point 100 250
    }
    icon display "Broken" node 22 {
        content 112
        positioning 1
        point 400 300
    }
    icon display "Plain" node 23 {
        content 113
        positioning 1
        point 400 100
    }
    icon calc "Ask" {
        calc "rget := OLEGetTrigger(IconID(\"Doc\"))\rrset := OLESetTrigger(IconID(\"Doc\"), 1)\rrverbs := OLEGetObjectVerbs(IconID(\"Doc\"))\rrtverb := OLEGetTriggerVerb(IconID(\"Doc\"))\rrdo := OLEDoVerb(IconID(\"Doc\"), \"Edit\")\rricon := OLEIconize(IconID(\"Doc\"))\rrupdate := OLEUpdateNow(IconID(\"Doc\"))\rrplain := OLEDoVerb(IconID(\"Plain\"), \"\")"
    }
    icon wait "Stay" {
        wait time 30
    }
}
record 110 52 raw
    pic header 0 0 200 100
    pic ole 0 0 200 100 trigger 2 verb 1 storage "doc.bin" picture "doc.bmp"
end
record 111 52 raw order big
    pic header 0 0 200 100
    pic ole 0 0 200 100 trigger 2 verb 1 storage "doc.bin" picture "doc.bmp"
end
record 112 52 raw
    pic header 0 0 50 50
    pic raw "\x99\0\x38\0\0\0\0\0\0\0\x32\0\x32\0\x2a\0\0\0\0\0\0\0\0\0\0\0\0\0\x32\0\x32\0\0\0\xff\xff\x01\0\0\0\x2a\0\0\0\x28\0\0\0\x2a\0\0\0\0\0\0\0"
end
record 113 52 raw
    pic header 0 0 50 50
    pic fill-color 0 255 0
    pic line-off
    pic rect 0 0 50 50
end
)P") + kMagentaSquare;

// The marker's colour and the three colours of the test bitmap; kWhite is the background just
// right of an object, since Doc spans x 100 to 300 of the stage.
constexpr uint32_t kMagenta = 0xFF00FF, kBlue = 0x0000FF, kYellow = 0xFFFF00, kRed = 0xFF0000,
                   kWhite = 0xFFFFFF;
constexpr int kOriginX = 192, kOriginY = 162; // the stage's origin on the headless screen

// Converts a stage point to a screen point by adding the stage origin before reading the shot.
uint32_t stage_pixel(const Picture& shot, int x, int y)
{
    return shot.at(kOriginX + x, kOriginY + y);
}

// Finds only an exact match. The -1 for a missing event makes any later EXPECT_GT or EXPECT_GE on
// it fail.
long index_of(const std::vector<std::string>& events, const std::string& event)
{
    auto found = std::find(events.begin(), events.end(), event);
    return found == events.end() ? -1 : long(found - events.begin());
}

// rfind(prefix, 0) can match only at position 0, so this is a "starts with" test; it returns the
// first such event.
long first_starting(const std::vector<std::string>& events, const std::string& prefix)
{
    for (size_t i = 0; i < events.size(); i++)
        if (events[i].rfind(prefix, 0) == 0)
            return long(i);
    return -1;
}

// Counts the events that start with the prefix; zero when none do.
long count_of(const std::vector<std::string>& events, const std::string& prefix)
{
    return std::count_if(events.begin(), events.end(),
        [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// Each object is 200 x 100 showing the 20 x 10 bitmap, so one bitmap pixel covers a 10 x 10 block.
// For Doc at (100, 100), point (150, 125) falls on bitmap pixel (5, 2), which is blue; (250, 125)
// falls on (15, 2), yellow; (200, 175) falls on (10, 7), red; (305, 150) lies past the right edge.
void expect_objects_shown(const Picture& shot)
{
    // Stops here, because if the stage moved every colour check below would compare the wrong
    // pixels.
    ASSERT_EQ(stage_pixel(shot, 0, 0), kMagenta) << "the stage moved";
    // 150 is Doc2's point (250) minus Doc's (100). The same colours on Doc2 show that its
    // big-endian record decodes to the same picture.
    for (int below : { 0, 150 }) {
        SCOPED_TRACE(below ? "Doc2" : "Doc");
        EXPECT_EQ(stage_pixel(shot, 150, 125 + below), kBlue);
        EXPECT_EQ(stage_pixel(shot, 250, 125 + below), kYellow);
        EXPECT_EQ(stage_pixel(shot, 200, 175 + below), kRed);
        EXPECT_EQ(stage_pixel(shot, 305, 150 + below), kWhite);
    }
}

TEST(OleRun, ObjectsShowTheirPicturesAndSurviveAResume)
{
    ScratchFolder scratch { "svrun32-ole" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    // The runtime saves the learner's records under windows/V5W_DATA, where both the dump and the
    // resumed run look for them.
    std::filesystem::create_directory(folder + "/windows");
    // 20 x 10: top-left quarter blue, top-right yellow, bottom half red.
    pigtest::write_bmp(folder + "/doc.bmp", 20, 10, 24, {}, [](int32_t x, int32_t y) -> uint32_t {
        // Rows 5 to 9 are red; above them, columns 0 to 9 are blue and 10 to 19 yellow.
        return y >= 5 ? kRed : x < 10 ? kBlue : kYellow;
    });
    // The 64 storage bytes count toward the saved size below.
    std::ofstream(folder + "/doc.bin", std::ios::binary) << std::string(64, 'D');
    // Not a library, so choosing it in the Browse dialog fails to load in turn.
    std::ofstream(folder + "/fake.dll", std::ios::binary) << "not a library";
    std::string path = write_piece(kOlePiece, folder, "objects");
    ASSERT_FALSE(path.empty());
    // Both runs share this environment, so the second run finds the first run's records.
    const std::vector<std::string> environment
        = { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,ole" };
    // 40 header bytes plus 20 pixels × 3 bytes × 10 rows = 640; 60 is a multiple of 4, so the rows
    // need no padding.
    const size_t dib_size = 40 + 20 * 3 * 10; // rows of 60 bytes, already padded
    // 42 + 64 + 640 = 746, giving "ole saved 20 bytes 746".
    const std::string saved = "ole saved 20 bytes " + std::to_string(42 + 64 + dib_size);

    // Browse at message 203, pick fake.dll, continue without OLE when that fails too, then shoot
    // and quit with Ctrl+Q.
    HeadlessRun first = run_headless(SVRUN32_PATH, folder,
        "answer Browse\nchoose-file " + folder + "/fake.dll\nanswer Continue Without OLE\n"
            + "wait 1500\nshot " + folder + "/first.png\nkey Ctrl+Q\nquit\n",
        { path }, environment);
    ASSERT_EQ(first.exit_code, 0) << first.errors;
    std::vector<std::string> events = events_of(first.log);
    // Finds the first event that carries both the message and the library's name.
    long missing = -1;
    for (size_t i = 0; i < events.size(); i++)
        if (events[i].find("Cannot load a DLL needed for OLE") != std::string::npos
            && events[i].find("V5WOLE32.DLL") != std::string::npos) {
            missing = long(i);
            break;
        }
    ASSERT_GE(missing, 0) << first.log;
    long dialog = first_starting(events, "file dialog \"Where is V5WOLE32.DLL?\" opened");
    EXPECT_GT(dialog, missing) << first.log;
    long again = -1;
    // Starts at max(dialog, 0) so that a missing dialog (-1) does not wrap to a huge size_t. The
    // loop keeps the last match.
    for (size_t i = size_t(std::max(dialog, 0L)); i < events.size(); i++)
        if (events[i].find("Cannot load a DLL needed for OLE") != std::string::npos
            && events[i].find("fake.dll") != std::string::npos)
            again = long(i);
    EXPECT_GT(again, dialog) << first.log;
    // Both records report the same 20 x 10 picture, whatever their byte order.
    EXPECT_GE(index_of(events, "ole member 20 0 0 200 100 picture 20 10"), 0) << first.log;
    EXPECT_GE(index_of(events, "ole member 21 0 0 200 100 picture 20 10"), 0) << first.log;
    EXPECT_GE(index_of(events, "ole member 22 refused"), 0) << first.log;
    EXPECT_GE(index_of(events, saved), 0) << first.log;
    // The refused record is not saved.
    EXPECT_EQ(count_of(events, "ole saved 22"), 0) << first.log;
    Picture shown;
    ASSERT_TRUE(read_png(folder + "/first.png", shown)) << first.log;
    expect_objects_shown(shown);

    std::string out;
    // The variables hold what each OLE function returned without OLE.
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/objects.rec", path, out), 0) << out;
    for (const char* line :
        { "var rget 0\n", "var rset 1\n", "var rverbs \"\"\n", "var rtverb \"\"\n", "var rdo 1\n",
            "var ricon 1\n", "var rupdate 1\n", "var rplain 0\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    file_term(); // the dump's file table

    // A single answer is enough, since the count below requires message 203 exactly once on the
    // resumed run.
    HeadlessRun second = run_headless(SVRUN32_PATH, folder,
        "answer Continue Without OLE\nwait 1500\nshot " + folder + "/second.png\nquit\n", { path },
        environment);
    ASSERT_EQ(second.exit_code, 0) << second.errors;
    std::vector<std::string> resumed = events_of(second.log);
    EXPECT_EQ(count_of(resumed, "message box \"Storvel\" \"Cannot load a DLL needed for OLE"), 1)
        << second.log;
    // The byte count restored must equal the byte count the first run saved.
    EXPECT_GE(index_of(resumed, "ole restored 20 bytes " + std::to_string(42 + 64 + dib_size)), 0)
        << second.log;
    Picture restored;
    ASSERT_TRUE(read_png(folder + "/second.png", restored)) << second.log;
    expect_objects_shown(restored);
}

// A piece whose node table names no OLE objects never shows message 203.
TEST(OleRun, APieceWithoutOleObjectsShowsNoMessage)
{
    ScratchFolder scratch { "svrun32-no-ole" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");
    std::string plain = kOlePiece;
    // "dir 1 130\n" is 10 characters; removing it drops the node table line.
    plain.erase(plain.find("dir 1 130\n"), 10);
    // Removes records 110 to 112 and keeps record 113 onwards.
    plain.erase(plain.find("record 110"), plain.find("record 113") - plain.find("record 110"));
    for (const char* icon : { "Doc", "Doc2", "Broken" }) {
        size_t at = plain.find(std::string("    icon display \"") + icon + "\"");
        // Erases from the icon's line through its closing "    }\n" (6 characters). The display
        // blocks hold no inner braces, so the first such closing line ends the block.
        plain.erase(at, plain.find("    }\n", at) + 6 - at);
    }
    std::string path = write_piece(plain, folder, "plain");
    ASSERT_FALSE(path.empty());
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, "wait 500\nquit\n", { path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,ole" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // The message text appears nowhere in the log.
    EXPECT_EQ(run.log.find("Cannot load a DLL needed for OLE"), std::string::npos) << run.log;
}

} // namespace
