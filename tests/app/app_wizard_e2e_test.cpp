// End-to-end: the runtime started for an authoring window (wintest --author) notifies it, sends
// CallTarget's call there and keeps it below its own window; a refusal at start-up quits.
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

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

std::string make_piece(const std::string& folder)
{
    const std::string description
        = "kind PCRS\n"
          "icon map \"Top\" {\n    prop 20 textz \"Storvel\"\n"
          "    icon calc \"Calls\" {\n        calc \"CallTarget(\\\"UpperCase\\\", "
          "\\\"a long text of many bytes\\\")\"\n    }\n}\n";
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

// The author answering notifications with answer, then the runtime linked to it.
Logs run_linked(const char* answer, const std::string& runtime_script)
{
    Logs run;
    ScratchFolder scratch { "svrun32-wizard" };
    const std::string& folder = scratch.path();
    EXPECT_FALSE(folder.empty());
    const std::string runtime_dir = folder + "/rt";
    EXPECT_EQ(mkdir(runtime_dir.c_str(), 0700), 0);
    std::filesystem::create_directory(folder + "/windows");
    std::string piece_path = make_piece(folder);
    Peer author(
        folder, "wintest", runtime_dir, "serve 15000\n", WINTEST_PATH, { "--author", answer });
    EXPECT_TRUE(author.wait_for("author window "));
    const std::string& line = author.matched();
    std::string id = line.substr(line.rfind(' ') + 1);
    Peer runtime(folder, "svrun32", runtime_dir, runtime_script, SVRUN32_PATH,
        { piece_path, "-TARGETWINDOW", id, "-TARGETICON", "7" },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=link" });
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
