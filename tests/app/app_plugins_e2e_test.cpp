// End to end: svrun32 copied into a folder with VOZOVA beside it, playing the demo headless with
// the plugins trace: the plug-in system starts and stops with the program, its cache goes to the
// Windows folder, and the second run takes the registrations from it; a probe reaches the
// playing piece and the host's services.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

// The exact trace lines for counter.p32, each expected once per run.
const std::string kInterrogate
    = "plugins interrogate \"counter.p32\" {C0C0C002-0001-0001-C0C1-C2C3C4C5C6C7}";
const std::string kTerminate
    = "plugins terminate \"counter.p32\" {C0C0C003-0001-0001-C0C1-C2C3C4C5C6C7}";

// Each test gets its own folder: svrun32 under bin, with VOZOVA beside it holding the plug-ins,
// and a windows folder for the cache.
class PluginsRun : public testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(folder + "/bin/VOZOVA");
        fs::create_directories(folder + "/windows");
        place_program(SVRUN32_PATH, program());
        // Two real plug-ins and a text file named broken.p32, which loads as nothing and is
        // refused. That makes three .p32 files, matching "files 3" in the cache line.
        for (const char* plugin : { "basic.p32", "counter.p32" })
            put(plugin, plugin);
        std::ofstream(folder + "/bin/VOZOVA/broken.p32") << "not a library\n";
    }
    std::string program() const { return folder + "/bin/svrun32"; }
    // Creates the parent folders first, so a place such as "sub/basic.p32" works.
    void put(const char* plugin, const std::string& place)
    {
        fs::path to = fs::path(folder + "/bin/VOZOVA") / place;
        fs::create_directories(to.parent_path());
        fs::copy_file(fs::path(QOV_TEST_PLUGINS) / plugin, to);
    }
    // The answers go before the fixed wait and Ctrl+Q. EXPECT rather than ASSERT lets the events
    // come back even when the exit code is wrong.
    std::vector<std::string> play(const std::string& answers = "", const std::string& more_env = "")
    {
        std::vector<std::string> env { "STORVEL_WINDOWS_DIR=" + folder + "/windows",
            "STORVEL_TRACE=plugins" };
        if (!more_env.empty())
            env.push_back(more_env);
        HeadlessRun run = run_headless(program(), folder,
            answers + "wait 1000\nkey Ctrl+Q\nwait 100\n", { DEMO_PIECE_PATH }, env);
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return events_of(run.log);
    }
    // Counts exact whole-line matches only.
    static int count(const std::vector<std::string>& events, const std::string& line)
    {
        return int(std::count(events.begin(), events.end(), line));
    }
    // Returns the first exact match, or -1 when none matches.
    static int index(const std::vector<std::string>& events, const std::string& line)
    {
        auto at = std::find(events.begin(), events.end(), line);
        return at == events.end() ? -1 : int(at - events.begin());
    }
    // Counts every message box that opened, whatever its text.
    static int boxes(const std::vector<std::string>& events)
    {
        return int(std::count_if(events.begin(), events.end(),
            [](const std::string& e) { return e.rfind("message box \"", 0) == 0; }));
    }

    // scratch is declared before folder, and members are built in declaration order, so the
    // reference binds to an existing path.
    ScratchFolder scratch { "svrun32-plugins" };
    const std::string& folder = scratch.path();
};

TEST_F(PluginsRun, StartAndStopWithTheProgramAndTheCacheOnTheSecondRun)
{
    // The first run finds no cache, so it loads the libraries and then writes the cache.
    std::vector<std::string> first = play();
    EXPECT_EQ(count(first, "plugins classes \"\" 51 library"), 1);
    EXPECT_EQ(count(first, "plugins loaded \"basic.p32\""), 1);
    EXPECT_EQ(count(first, "plugins refused \"broken.p32\" 0x80040009"), 1);
    EXPECT_EQ(count(first, kInterrogate), 1);
    EXPECT_EQ(boxes(first), 0);
    int started = index(first, "plugins start 0x00000000");
    int quit = index(first, "key down Ctrl+Q");
    int terminated = index(first, kTerminate);
    int written = -1;
    // Keeps the last cache line naming Run32V50.mch with three files.
    for (int i = 0; i < int(first.size()); i++)
        if (first[i].rfind("plugins cache written \"", 0) == 0
            && first[i].find("Run32V50.mch\" files 3") != std::string::npos)
            written = i;
    int stopped = index(first, "plugins stop");
    EXPECT_GE(started, 0);
    // The required order is start, then terminate, then cache written, then stop.
    EXPECT_LT(started, terminated);
    EXPECT_EQ(count(first, kTerminate), 1);
    EXPECT_LT(terminated, written);
    EXPECT_LT(written, stopped);
    // Checked only when the key press was traced.
    if (quit >= 0) {
        EXPECT_LT(quit, terminated);
    }
    EXPECT_TRUE(fs::exists(folder + "/windows/Run32V50.mch"));

    // Same folder, so the cache written above supplies the registrations and basic.p32 is not
    // loaded again.
    std::vector<std::string> second = play();
    EXPECT_EQ(count(second, "plugins classes \"basic.p32\" 6 cache"), 1);
    EXPECT_EQ(count(second, "plugins loaded \"basic.p32\""), 0);
    EXPECT_EQ(count(second, kInterrogate), 1);
    EXPECT_EQ(count(second, kTerminate), 1);
}

TEST_F(PluginsRun, ACopyInASubFolderShowsTheDuplicateMessageOnce)
{
    // A second basic.p32 in a subfolder produces one message box, answered Continue.
    put("basic.p32", "sub/basic.p32");
    std::vector<std::string> events = play("answer Continue\n");
    EXPECT_EQ(boxes(events), 1);
    EXPECT_EQ(count(events, "message box closed \"Continue\""), 1);
    EXPECT_EQ(count(events, "plugins start 0x00000000"), 1);
    // The piece still opens after the box.
    EXPECT_EQ(
        count(events,
            std::string("piece opened \"") + DEMO_PIECE_PATH + "\" title \"Shapes and Words\""),
        1); // start-up went on
}

TEST_F(PluginsRun, AProbeReachesTheValueAndStreamServices)
{
    put("probe.p32", "probe.p32");
    const std::string out = folder + "/probe.txt";
    // The probe writes to the file named by QOV_PROBE_OUT.
    std::vector<std::string> events = play("", "QOV_PROBE_OUT=" + out);
    EXPECT_EQ(count(events, "plugins start 0x00000000"), 1);
    std::ifstream in(out);
    // Reads the whole file. A missing file gives empty text, which fails the comparison.
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
        "integer 42 type 1\n"
        "float -2.7 type 6 integer -2\n"
        "cut \"abcdef\" 4 \"abc\"\n"
        "wrong-reader \"abc\" integer 0 0x800407D9\n"
        "convert 42 3 \"42\"\n"
        "convert 42 9 0x80040001\n"
        "symbol \"probe\" \"probe\"\n"
        "point h 10 v 20 type 8 back h 10 v 20\n"
        "rect 1 2 3 4 type 9 back 1 2 3 4\n"
        "memory growable wrote 3000 detach 3000\n"
        "memory fixed wrote 100 of 150 0x80040058\n"
        "memory read 4 of 10 0x80040054\n"
        "memory position -1 0x80040056\n");
    // Without the variable the probe writes nothing.
    fs::remove(out);
    // The file was removed just above, so its absence after this run shows the probe wrote
    // nothing.
    play();
    EXPECT_FALSE(fs::exists(out));
}

// A piece with the resume option for the host probe: GlobalTempo 20, a magenta marker at the
// stage's origin, the red "Target" 40 x 30 at (50, 50), two Calc icons titled "Twin", a Calc
// "Add", two seconds' wait and then a sum of the list the plug-in set.
constexpr const char* kHostProbePiece = R"P(kind PCRS
var hits 3
var total 0
var fromplugin 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Probe"
    icon calc "Tempo" {
        calc "GlobalTempo := 20"
    }
    icon display "Marker" {
        content 101
        positioning 1
        point 0 0
    }
    icon display "Target" {
        content 100
        positioning 1
        point 50 50
    }
    icon calc "Twin"
    icon calc "Twin"
    icon calc "Add"
    icon wait "Hold" {
        wait time 2
    }
    icon calc "Sum" {
        calc "total := fromplugin[1] + fromplugin[2] + fromplugin[3]"
    }
}
record 100 52 zlib
    pic header 0 0 40 30
    pic fill-color 255 0 0
    pic line-color 255 0 0
    pic rect 0 0 40 30
end
record 101 52 zlib
    pic header 0 0 10 10
    pic fill-color 255 0 255
    pic line-color 255 0 255
    pic rect 0 0 10 10
end
)P";

// The node the kernel entered for the icon ("display \"Target\""), empty when none.
std::string node_of(const std::vector<std::string>& events, const std::string& kind_and_title)
{
    // Takes the first "kernel enter" line that ends with the kind and title. Checking size first
    // keeps the compare's start in range. 13 is the length of "kernel enter ", so for "kernel
    // enter 13 erase \"Uncover\"" this returns "13".
    for (const std::string& e : events)
        if (e.rfind("kernel enter ", 0) == 0 && e.size() > kind_and_title.size()
            && e.compare(e.size() - kind_and_title.size(), std::string::npos, kind_and_title) == 0)
            return e.substr(13, e.find(' ', 13) - 13);
    return "";
}

TEST(HostProbeRun, APlugInReachesThePieceAndTheHostsServices)
{
    ScratchFolder scratch { "svrun32-hostprobe" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    fs::create_directories(folder + "/bin/VOZOVA");
    fs::create_directories(folder + "/windows");
    place_program(SVRUN32_PATH, folder + "/bin/svrun32");
    // The plug-in goes in with its .rsb file.
    for (const char* file : { "hostprobe.p32", "hostprobe.rsb" })
        fs::copy_file(fs::path(QOV_TEST_PLUGINS) / file, folder + "/bin/VOZOVA/" + file);
    std::string piece = write_piece(kHostProbePiece, folder, "probe");
    const std::string out = folder + "/hostprobe.txt";
    // Three answers for the boxes the probe raises. The shot is taken before the two-second Hold
    // ends, and the run quits after it.
    HeadlessRun run = run_headless(folder + "/bin/svrun32", folder,
        "answer Continue\nanswer Done\nanswer OK\nwait 1500\nshot " + folder
            + "/probe.png Probe\nwait 2000\nquit\n",
        { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel",
            "HOSTPROBE_OUT=" + out });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::vector<std::string> events = events_of(run.log);

    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // At least three lines are needed, because lines[2] is read next.
    ASSERT_GE(lines.size(), 3u) << run.log;
    // The calculation error's code and range vary with the parser; the frames with the machine.
    ASSERT_EQ(lines[2].rfind("eval-error 0x8004", 0), 0u) << lines[2];
    // Dropped so the remaining lines compare exactly.
    lines.erase(lines.begin() + 2);
    ASSERT_EQ(lines.back().rfind("frames ", 0), 0u) << lines.back();
    // 7 is the length of "frames ". The count must lie between 20 and 100.
    int frames = std::stoi(lines.back().substr(7));
    EXPECT_GE(frames, 20);
    EXPECT_LE(frames, 100);
    lines.pop_back();
    // The icon line expects the node the kernel entered for Target.
    std::string node = node_of(events, "display \"Target\"");
    ASSERT_FALSE(node.empty()) << run.log;
    const std::vector<std::string> expected {
        "piece 0x00000000",
        "eval 42 0x00000000",
        "icon " + node + " 0x00000000",
        "twin 0x8004137D 0",
        "get hits 3 0x00000000",
        "set hits 0x00000000",
        "set probed 0x00000000",
        "set nosuch 0x80041379",
        "dib 40 30 0x00000000",
        "dib-calc 0x80040001",
        "alert 0x00000000",
        "alert-null 0x80040001",
        "progress 0x00000000 busy 0x80040003 cancel 0 close 0x00000000",
        "app 1 \"Projector\" 0x00000000",
        "app 4 \"svrun32\" 0x00000000",
        "app 7 0x80040013",
        "app size0 0x80040001",
        "windows 0x00000000 0x800407D0",
        "dialogs -1 0x00000000 window",
        "dialog 7 init 0 named 1 init 77 commands 2",
        "dialog-missing -1 -1 -1",
        "handles 32 5 2 33",
        "handle-size 1 100 0 0",
        "handle-string \"hello\" 0",
        "detach block 0 0",
        "list 3 2 0x80040001 0x80040001 0",
        "proplist 1 0x80040001",
        "lists-old 0x80040002 0",
        "set fromplugin 0x00000000",
        "browser 0x00000000",
        "browser-file 0x80040001",
        "gc 0x00000000 depth 32 target 2 same kind4 0x80040001",
        "mask 0x00000000 surface",
        "stage 0x00000000 mode5 0x800407D0 colors 0x80040001 retarget -1",
    };
    EXPECT_EQ(lines, expected) << run.log;

    // The alert's box and one opener started, for the web address alone.
    int boxes = 0, opened = 0, files = 0;
    for (const std::string& e : events) {
        if (e.rfind("message box \"", 0) == 0
            && e.find("\"Hello from a plug-in\" buttons \"Continue\"") != std::string::npos)
            boxes++;
        // Exactly one opener, for the web address, and no event mentioning "file:" at all.
        if (e == "program started \"xdg-open\" \"https://example.org/a b\"")
            opened++;
        if (e.find("file:") != std::string::npos)
            files++;
    }
    EXPECT_EQ(boxes, 1) << run.log;
    EXPECT_EQ(opened, 1) << run.log;
    EXPECT_EQ(files, 0) << run.log;

    // The blue square drawn through the stage's context, at (300, 200)-(320, 220) of the stage.
    Picture shot;
    ASSERT_TRUE(read_png(folder + "/probe.png", shot)) << run.log;
    int origin_x = -1, origin_y = -1;
    // The break leaves only the inner loop; the outer condition stops the scan once the marker is
    // found.
    for (int y = 0; y < shot.height && origin_x < 0; y++)
        for (int x = 0; x < shot.width; x++)
            if (shot.at(x, y) == 0xFF00FFu) {
                origin_x = x, origin_y = y;
                break;
            }
    ASSERT_GE(origin_x, 0) << run.log;
    // The square covers x 300 to 319 and y 200 to 219: corners inside are blue, neighbours just
    // outside are not.
    for (auto [x, y] : { std::pair { 300, 200 }, { 319, 219 }, { 310, 210 } })
        EXPECT_EQ(shot.at(origin_x + x, origin_y + y), 0x0000FFu) << x << "," << y;
    for (auto [x, y] : { std::pair { 299, 200 }, { 320, 219 }, { 310, 220 } })
        EXPECT_NE(shot.at(origin_x + x, origin_y + y), 0x0000FFu) << x << "," << y;

    std::string dump;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/probe.rec", piece, dump), 0) << dump;
    // total is fromplugin[1] + fromplugin[2] + fromplugin[3], so 6 is the sum of the list the
    // plug-in set.
    for (const char* line : { "var hits 5\n", "var total 6\n", "var probed 7\n" })
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump << run.log;
    file_term(); // the dump's file table
}

} // namespace
