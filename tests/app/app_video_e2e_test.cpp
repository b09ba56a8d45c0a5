// End-to-end: a copy of svrun32 in a folder of its own beside the fake video driver, with
// V5W.INI naming the fake's devices on Com1 but a driver file that is not there, and the first
// serial port a file. The Video icon asks for the setup, the learner picks the configured
// choices, and the icon plays its frames over the framing Display icon; a Calc then reads the
// video variables and calls the functions, and the learner's records keep what it found.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

constexpr const char* kPiece = R"P(kind PCRS
var vframe 0
var vresp 0
var vdone 0
var vsend 0
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Video"
    icon display "Frame" {
        content 100
        positioning 1
        point 100 100
    }
    icon video "Clip" {
        video start 10 end 40 speed 3 output channel 1 end-action end frame "Frame"
    }
    icon calc "Reads" {
        calc "vframe := VideoFrame\rvresp := VideoResponding\rvdone := VideoDone\rvsend := VideoSend(\"ping\", 7)\rVideoChromaKey(65280, 0, 0)\rVideoSpeed(6)"
    }
}
record 100 52 zlib
    pic header 0 0 320 240
    pic fill-color 0 0 255
    pic rect 0 0 320 240
end
)P";

// The time in ms of the first log line holding text; -1 when none does.
long time_of(const std::string& log, const std::string& text)
{
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.find(text) != std::string::npos)
            return std::strtol(line.c_str(), nullptr, 10);
    return -1;
}

TEST(VideoRun, TheSetupMendsAMissingDriverAndTheIconPlaysOverItsFrame)
{
    ScratchFolder scratch { "svrun32-video" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    const std::string prog = folder + "/prog";
    std::filesystem::create_directories(prog);
    std::filesystem::create_directories(folder + "/windows");
    place_program(SVRUN32_PATH, prog + "/svrun32");
    std::filesystem::copy_file(STORVEL_TESTDRIVERS "/fake.vdr", prog + "/fakevdr.vdr");
    std::ofstream(prog + "/V5W.INI") << "[Video]\r\nPort=Com1\r\nPlayer=Fake Player\r\n"
                                        "Overlay=Fake Overlay\r\nPlayerDriver32=absent.vdr\r\n"
                                        "OverlayDriver32=fakevdr.vdr\r\n";
    std::ofstream(folder + "/ttyS0") << "port";
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(kPiece, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::string piece = folder + "/video.v5r";
    std::ofstream(piece, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    HeadlessRun run = run_headless(prog + "/svrun32", folder,
        "wait 300\nanswer Setup Video\nanswer OK\nwait 3000\nquit\n", { piece },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=kernel,video",
            "PLAT_SERIAL=" + folder + "/ttyS%d", "FAKE_VDR_LOG=" + folder + "/driver.log" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(
        run.log.find("Unable to communicate with the current player device."), std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("Preferences"), std::string::npos) << run.log;
    EXPECT_NE(read_text(prog + "/V5W.INI").find("PlayerDriver32=fakevdr.vdr"), std::string::npos)
        << read_text(prog + "/V5W.INI");

    std::string driver = read_text(folder + "/driver.log");
    for (const char* line : { "\n1 Com1\n", "\n5 10\n", "\n4 40 1 0\n", "\n20 ping 7\n" })
        EXPECT_NE(driver.find(line), std::string::npos) << line << driver;
    EXPECT_NE(driver.find(" 255\n"), std::string::npos) << driver; // the chroma key, red 255
    EXPECT_EQ(driver.find("\n9 6\n"), std::string::npos) << driver; // VideoSpeed(6) sends nothing
    // The overlay's window: the framing icon's 320 x 240 on the screen.
    std::istringstream commands(driver);
    std::string command;
    bool framed = false;
    while (std::getline(commands, command)) {
        long left = 0, top = 0, right = 0, bottom = 0;
        if (std::sscanf(command.c_str(), "29 %ld %ld %ld %ld", &left, &top, &right, &bottom) == 4
            && right - left == 320 && bottom - top == 240 && left >= 100 && top >= 100)
            framed = true;
    }
    EXPECT_TRUE(framed) << driver;

    long started = time_of(run.log, "start 10 target 40 speed 3");
    long done = time_of(run.log, "video done ");
    ASSERT_GE(started, 0) << run.log;
    ASSERT_GE(done, started) << run.log;
    EXPECT_LE(done - started, 1500) << run.log;

    std::string out;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/video.rec", piece, out), 0) << out;
    for (const char* line :
        { "var vframe 40\n", "var vresp 1\n", "var vdone 1\n", "var vsend \"pong 7\"\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out << run.log;
    file_term(); // the dump's file table
}

} // namespace
