// End-to-end: the runtime started for an authoring window (wintest --author) notifies it, sends
// CallTarget's call there and keeps it below its own window; a refusal at start-up quits. The
// whole script also asks BackDoor and prints the screen on the file printer.
#include "runtime/files/file.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace wintest;

bool has(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

const char* const kCallsPiece
    = "kind PCRS\n"
      "icon map \"Top\" {\n    prop 20 textz \"Storvel\"\n"
      "    icon calc \"Calls\" {\n        calc \"CallTarget(\\\"UpperCase\\\", "
      "\\\"a long text of many bytes\\\")\"\n    }\n}\n";

// Top (a 640 x 480 window, a magenta 8 x 8 marker at its origin) asks BackDoor, calls the
// author and prints the screen.
const char* const kWholePiece = R"P(kind PCRS
var b1 0
var b2 0
var b3 0
var b4 0
icon map "Top" {
    prop 20 textz "Storvel"
    attr 0x2000308 1
    window preset 3
    icon display "Marker" {
        content 100
        positioning 1
        point 0 0
    }
    icon calc "Calls" {
        calc "b1 := BackDoor(2)\rb2 := BackDoor(16)\rb3 := BackDoor(25)\rb4 := BackDoor(1, 1)\rBackDoor(1, 3)\rCallTarget(\"UpperCase\", \"a long text of many bytes\")\rPrintScreen()"
    }
}
record 100 52 zlib
    pic header 0 0 8 8
    pic fill-color 255 0 255
    pic line-color 255 0 255
    pic rect 0 0 8 8
end
)P";

std::string make_piece(const std::string& folder, const char* text = kCallsPiece)
{
    const std::string description = text;
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(pm_parse(description, folder, piece, error)) << error;
    EXPECT_TRUE(pm_make(piece, bytes, error)) << error;
    const std::string path = folder + "/piece.v5r";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

struct Logs {
    std::vector<std::string> author, runtime;
};

// The author answering notifications with answer, then the runtime linked to it. With a
// folder given, the run's files stay there for the caller.
Logs run_linked(const char* answer, const std::string& runtime_script,
    const char* piece = kCallsPiece, const std::string& keep = "")
{
    Logs run;
    ScratchFolder scratch { "svrun32-wizard" };
    const std::string& folder = keep.empty() ? scratch.path() : keep;
    EXPECT_FALSE(folder.empty());
    const std::string runtime_dir = folder + "/rt";
    EXPECT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
    std::filesystem::create_directory(folder + "/windows");
    std::ofstream(folder + "/windows/WIN.INI") << "[windows]\ndevice=Storvel PNG,PNG,FILE:\n";
    std::string piece_path = make_piece(folder, piece);
    // The author serves until the runtime is done and is then stopped; the long window only
    // spares a loaded machine's slow run.
    Peer author(
        folder, "wintest", runtime_dir, "serve 120000\n", WINTEST_PATH, { "--author", answer });
    EXPECT_TRUE(author.wait_for("author window "));
    const std::string& line = author.matched();
    std::string id = line.substr(line.rfind(' ') + 1);
    Peer runtime(folder, "svrun32", runtime_dir, runtime_script, SVRUN32_PATH,
        { piece_path, "-TARGETWINDOW", id, "-TARGETICON", "7" },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=link",
            "PLAT_SCREEN=640x480" });
    run.runtime = runtime.finish();
    kill(author.pid(), SIGTERM);
    run.author = author.finish();
    return run;
}

TEST(WizardRun, TheRuntimeNotifiesItsAuthorAndCallsThere)
{
    Logs run = run_linked("1", "wait 500\nquit\n");
    EXPECT_TRUE(has(run.author, "author notified wparam ")) << ::testing::PrintToString(run.author);
    EXPECT_TRUE(has(run.author, " lparam 1 answered 1"));
    EXPECT_TRUE(has(run.author, "author call 31019 1 text \"a long text of many bytes\""));
    EXPECT_TRUE(has(run.author, "position flags 0x0253"));
    EXPECT_TRUE(has(run.author, " lparam 0 answered 1"));
    EXPECT_TRUE(has(run.runtime, "link notify 1 answered 1"))
        << ::testing::PrintToString(run.runtime);
    EXPECT_TRUE(has(run.runtime, "link call 31019 1 code 0"));
    EXPECT_TRUE(has(run.runtime, "link notify 0 answered 1"));
}

TEST(WizardRun, AnAuthorWhoseFileRunsEndsTheWizard)
{
    Logs run = run_linked("4", "answer OK\n");
    EXPECT_TRUE(has(run.runtime, "link notify 1 answered 4"))
        << ::testing::PrintToString(run.runtime);
    EXPECT_TRUE(has(run.runtime, "The target file is running. The wizard will quit."));
    EXPECT_FALSE(has(run.author, "author call"));
}

// The whole script: BackDoor's answers kept in the records, the author's call, the print.
TEST(WizardRun, TheWholeScriptAsksBackDoorCallsTheAuthorAndPrints)
{
    ScratchFolder scratch { "svrun32-whole" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    Logs run = run_linked("1", "answer OK\nwait 500\nquit\n", kWholePiece, folder);
    EXPECT_TRUE(has(run.author, " lparam 1 answered 1")) << ::testing::PrintToString(run.author);
    EXPECT_TRUE(has(run.author, "author call 31019 1 text \"a long text of many bytes\""));
    EXPECT_TRUE(has(run.author, "position flags 0x0253 to SVXMainClass \"Author\""));
    EXPECT_TRUE(has(run.author, " lparam 0 answered 1"));
    const std::string page = folder + "/windows/PRINTED/page-0001.png";
    EXPECT_TRUE(has(run.runtime,
        "printed \"Storvel PNG\" page 2480x3508 at 300 dpi picture 2000x1500 to \"" + page + "\""))
        << ::testing::PrintToString(run.runtime);
    Picture picture;
    ASSERT_TRUE(read_png(page, picture));
    // The marker, wherever the capture put it, is a 25 x 25 magenta block.
    int left = -1, top = -1;
    for (int y = 0; y < 1500 && left < 0; y++)
        for (int x = 0; x < 2000 && left < 0; x++)
            if (picture.at(x, y) == 0xFF00FF)
                left = x, top = y;
    ASSERT_GE(left, 0);
    int width = 0, height = 0;
    while (picture.at(left + width, top) == 0xFF00FF)
        width++;
    while (picture.at(left, top + height) == 0xFF00FF)
        height++;
    EXPECT_EQ(width, 25);
    EXPECT_EQ(height, 25);

    std::string out;
    ASSERT_EQ(
        pm_dump_learner(folder + "/windows/V5W_DATA/piece.rec", folder + "/piece.v5r", out), 0);
    for (const char* line : { "var b1 3\n", "var b2 1\n", "var b3 0\n", "var b4 1\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    file_term(); // the dump's file table
}

// UpperCase("abc") from another program: id 31019, 40 bytes, one inline text, tokens 1, 2, 3.
constexpr const char* kUpperCaseCall = "2B790000280000000100000001000000020000000300000000000000"
                                       "040000006162630000000000";

TEST(WizardRun, TheRuntimeAnswersAnotherProgramsCall)
{
    ScratchFolder scratch { "svrun32-called" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    const std::string runtime_dir = folder + "/rt";
    EXPECT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
    std::filesystem::create_directory(folder + "/windows");
    std::string piece_path = make_piece(folder);
    Peer runtime(folder, "svrun32", runtime_dir, "serve 5000\n", SVRUN32_PATH, { piece_path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=link" });
    ASSERT_TRUE(runtime.wait_for("serving"));
    Peer other(folder, "wintest", runtime_dir,
        std::string("copydata SVXMainClass * 1226 ") + kUpperCaseCall
            + "\npost SVXMainClass * 0x0010 0 0\n",
        WINTEST_PATH);
    std::vector<std::string> sent = other.finish();
    std::vector<std::string> received = runtime.finish();
    EXPECT_TRUE(has(sent, "copydata 1226 bytes 40 to SVXMainClass * answered 0"))
        << ::testing::PrintToString(sent);
    EXPECT_TRUE(has(received, "link answer 31019 code 0")) << ::testing::PrintToString(received);
    EXPECT_TRUE(has(sent, "copydata 1227 bytes 72"));
}

} // namespace
