// End-to-end: a piece's Calc reads addresses of a server on 127.0.0.1 while it plays, writes
// what it read to an external file, and the net trace tells each download's end.
#include "runtime/files/file.h"
#include "tests/net_server.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace wintest;

// A text as a quoted text of a piece description.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

// A text as a text literal of a calculation.
std::string literal(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The net lines of a run's log with the (virtual) time each was written at.
std::vector<std::pair<uint32_t, std::string>> net_lines(const std::string& log)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, 4, "net ") == 0)
            out.emplace_back(uint32_t(std::stoul(line.substr(0, space))), line.substr(space + 1));
    }
    return out;
}

TEST(NetRun, APiecesCalcReadsAddressesAndWritesAFile)
{
    ScratchFolder scratch { "svrun32-net" };
    const std::string& folder = scratch.path();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directory(folder + "/windows");

    nettest::Server server;
    server.route("/hello.txt", { 200, "Hello\nWorld\n", "" });
    server.route("/big", { 200, std::string(100000, 'b'), "" });
    server.route("/redir", { 302, "", "Location: file:///etc/passwd\r\n" });
    server.route("/slow", { 200, "", "", true, -1, true });

    std::string out_path = "C:" + folder + "/out.txt"; // drive C is the host's root
    for (char& c : out_path)
        if (c == '/')
            c = '\\';
    const std::string calc = "t := ReadURL(" + literal(server.url("/hello.txt")) + ", 5000)\r\n"
        + "st := IOStatus\r\n" + "WriteExtFile(" + literal(out_path) + ", t)\r\n"
        + "b := CharCount(ReadURL(" + literal(server.url("/big")) + ", 5000))\r\n" + "x := ReadURL("
        + literal(server.url("/redir")) + ", 5000)\r\n" + "sx := IOStatus\r\n" + "y := ReadURL("
        + literal(server.url("/slow")) + ", 2000)\r\n" + "sy := IOStatus";
    const std::string description = "kind PCRS\nvar t \"\"\nvar b 0\nvar x \"unread\"\n"
                                    "var y \"unread\"\nvar st -1\nvar sx -1\nvar sy -1\n"
                                    "icon map \"Top\" {\n    attr 0x2000308 1\n"
                                    "    prop 20 textz \"Storvel\"\n    icon calc \"Fetch\" {\n"
                                    "        calc "
        + quoted(calc) + "\n    }\n}\n";
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(description, folder, piece, error)) << error;
    ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
    const std::string piece_path = folder + "/piece.v5r";
    std::ofstream(piece_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    auto started = std::chrono::steady_clock::now();
    HeadlessRun run = run_headless(SVRUN32_PATH, folder, "wait 5000\nquit\n", { piece_path },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=net" });
    auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started)
                       .count();
    ASSERT_EQ(run.exit_code, 0) << run.errors;

    EXPECT_EQ(read_text(folder + "/out.txt"), "Hello\r\nWorld\r\n");
    std::vector<std::pair<uint32_t, std::string>> lines = net_lines(run.log);
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.second);
    EXPECT_EQ(texts,
        (std::vector<std::string> {
            "net fetch \"" + server.url("/hello.txt") + "\" result 0 bytes 12 cancelled 0",
            "net fetch \"" + server.url("/big") + "\" result 0 bytes 32000 cancelled 0",
            "net refused \"" + server.url("/redir") + "\" redirect",
            "net fetch \"" + server.url("/slow") + "\" result 2 bytes 0 cancelled 1",
        }))
        << run.log;
    // The wait limit runs on the clock the run keeps; each of its passes also waits for the
    // network, so the real time is at least as long.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_GE(lines[3].first - lines[2].first, 2000u);
    EXPECT_LE(lines[3].first - lines[2].first, 2100u);
    EXPECT_GE(real_ms, 2000);

    std::string dump;
    ASSERT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/piece.rec", piece_path, dump), 0) << dump;
    for (const char* line : { "var t \"Hello\rWorld\r\"", "var b 32000", "var x \"\"", "var y \"\"",
             "var st 0", "var sx 5006", "var sy 5006" })
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    file_term(); // the dump's file table
    server.stop();
}

} // namespace
