// End-to-end: a piece jumps to another expecting a return, carries variables along, and comes
// back when the other quits; a quit of another kind leaves the return-point file behind.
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

// Inside a calculation, \r separates statements. Go counts the jump, sets Score1 to 7 and jumps to
// b expecting a return, carrying the variables that match "Score*, Name". Back runs only after the
// return and sets back to 1.
constexpr const char* kCaller = R"P(kind PCRS
var goes 0
var back 0
var Score1 5
var Name "Ann"
icon map "Top" {
    attr 0x2000308 1
    icon calc "Go" {
        calc "goes := goes + 1\rScore1 := 7\rJumpFileReturn(\"b\", \"Score*, Name\")"
    }
    icon calc "Back" {
        calc "back := 1"
    }
}
)P";

// QUIT is replaced by the quit the case asks for.
constexpr const char* kTarget = R"P(kind PCRS
var Score1 0
var Name ""
var got 0
icon map "Top" {
    attr 0x2000308 1
    attr 0x4070001 10
    icon calc "Take" {
        calc "got := Score1\rQUIT"
    }
}
)P";

// Parses and builds the description into folder/name.v5r. A failing ASSERT_TRUE returns from this
// helper alone and leaves no file for the run.
void write_piece(const std::string& folder, const std::string& text, const std::string& name)
{
    PieceDescription description;
    std::string error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(pm_parse(text, folder, description, error)) << error;
    ASSERT_TRUE(pm_make(description, bytes, error)) << error;
    std::ofstream(folder + "/" + name + ".v5r", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The results of one headless run started on a.v5r. caller and target hold the dumps of a.rec and
// b.rec, and each is empty when its dump fails.
struct JumpRun {
    HeadlessRun run;
    std::string caller; // the learner's records as piecemaker dumps them
    std::string target;
    std::string folder;
};

// Substitutes the quit into the target, writes both pieces and starts a.v5r alone. b runs only
// through the jump, and the final Ctrl+Q, sent after 2 s, ends whichever piece is open then.
JumpRun run_pieces(const std::string& folder, const std::string& quit)
{
    JumpRun out;
    out.folder = folder;
    std::string target = kTarget;
    // 4 is the length of "QUIT", and only its first occurrence is replaced.
    target.replace(target.find("QUIT"), 4, quit);
    write_piece(folder, kCaller, "a");
    write_piece(folder, target, "b");
    std::filesystem::create_directory(folder + "/windows");
    out.run = run_headless(SVRUN32_PATH, folder, "wait 2000\nkey Ctrl+Q\n", { folder + "/a.v5r" },
        { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=jump,transition" });
    // The records lie in V5W_DATA under the windows folder given to the runtime.
    std::string records = folder + "/windows/V5W_DATA/";
    if (pm_dump_learner(records + "a.rec", folder + "/a.v5r", out.caller) != 0)
        out.caller.clear();
    if (pm_dump_learner(records + "b.rec", folder + "/b.v5r", out.target) != 0)
        out.target.clear();
    // Releases the file table pm_dump_learner uses. Tests that dump again call it once more after
    // their own dumps.
    file_term(); // the dump's file table
    return out;
}

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The text with each "F/" and "H/" of it (not of what replaces them) replaced.
std::string with_folders(const std::string& text, const std::string& f, const std::string& h)
{
    std::string out;
    // Matches only on the input text and skips the slash with ++at, so a replacement is never
    // rescanned. With f = "C:/h/", "F/a" becomes "C:/h/a", and an "F" or "H" with no slash after
    // it is copied unchanged.
    for (size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "F/") == 0) {
            out += f;
            ++at;
        } else if (text.compare(at, 2, "H/") == 0) {
            out += h;
            ++at;
        } else {
            out += text[at];
        }
    }
    return out;
}

TEST(JumpRun, ReturnsToTheCallerWithTheCarriedVariables)
{
    ScratchFolder scratch { "svrun32-jump" };
    ASSERT_FALSE(scratch.path().empty());
    // In the target, Quit(0) is the quit that returns to the caller.
    JumpRun out = run_pieces(scratch.path(), "Quit(0)");
    ASSERT_EQ(out.run.exit_code, 0) << out.run.errors;
    const std::string& log = out.run.log;
    std::vector<std::string> pieces;
    // For piece events, the text up to the first quote is kept and joined to the rest from the
    // last slash. So 'piece opened "/tmp/s/a.v5r" title "a"' becomes 'piece opened /a.v5r" title
    // "a"', which hides the scratch folder.
    for (const std::string& event : events_of(log))
        if (event.rfind("piece ", 0) == 0)
            pieces.push_back(event.substr(0, event.find('"')) + event.substr(event.rfind('/')));
    // a opens and closes for the jump, b opens and closes on its quit, and a reopens until Ctrl+Q
    // closes it.
    const std::vector<std::string> expected_pieces = {
        "piece opened /a.v5r\" title \"a\"",
        "piece closed /a.v5r\"",
        "piece opened /b.v5r\" title \"b\"",
        "piece closed /b.v5r\"",
        "piece opened /a.v5r\" title \"a\"",
        "piece closed /a.v5r\"",
    };
    EXPECT_EQ(pieces, expected_pieces) << log;
    std::vector<std::string> jumps = events_after(log, "jump ");
    // Four jump events are expected: the jump to b with its records path in Windows form and
    // "carried 5", the stack depth after the jump, the stack depth after the return, and the
    // reopening of a.
    ASSERT_EQ(jumps.size(), 4u) << log;
    EXPECT_TRUE(jumps[0].rfind("file \"", 0) == 0 && has(jumps[0], "/b.v5r\" records \"")
        && has(jumps[0], "\\b.rec\" flags 4 carried 5"))
        << jumps[0];
    EXPECT_EQ(jumps[1], "stack 1");
    EXPECT_EQ(jumps[2], "stack 0"); // the return pops before it opens the caller
    EXPECT_TRUE(has(jumps[3], "/a.v5r\" records \"") && has(jumps[3], "flags 10 carried 5"))
        << jumps[3];
    // The called piece's exit transition (a wipe to the right, no icon) reveals the caller.
    std::vector<std::string> transitions = events_after(log, "transition ");
    // Exactly one transition is logged, starting "10 0", and it is logged only after the return's
    // jump line.
    ASSERT_EQ(transitions.size(), 1u) << log;
    EXPECT_EQ(transitions[0].rfind("10 0 ", 0), 0u) << transitions[0];
    EXPECT_LT(log.find("flags 10 carried 5"), log.find("transition 10 0 ")) << log;
    // Both of the caller's calculations ran, and the target received Score1 = 7 and Name "Ann"
    // through the carried variables.
    EXPECT_TRUE(has(out.caller, "var goes 1\n") && has(out.caller, "var back 1\n")) << out.caller;
    EXPECT_TRUE(has(out.target, "var got 7\n") && has(out.target, "var Name \"Ann\"\n"))
        << out.target;
    // The return deleted the file; the close wrote it anew for the resumable caller alone.
    std::string dump;
    ASSERT_EQ(pm_dump_jumps(out.folder + "/windows/V5W_DATA/RESUME.VP0", dump), 0) << log;
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "stack 1") << dump;
    EXPECT_TRUE(has(dump, "/a.v5r\" records ") && !has(dump, "b.v5r")) << dump;
    file_term();
}

// The restart flag of a return starts the called piece's records afresh before it goes back.
TEST(JumpRun, AReturnWithRestartLeavesTheCalledPieceFresh)
{
    ScratchFolder scratch { "svrun32-jump-restart" };
    ASSERT_FALSE(scratch.path().empty());
    // QuitRestart(0) returns to the caller as Quit(0) does, but the return's jump line reads flags
    // 11, and b's dump lacks got 7 because its records started afresh.
    JumpRun out = run_pieces(scratch.path(), "QuitRestart(0)");
    ASSERT_EQ(out.run.exit_code, 0) << out.run.errors;
    std::vector<std::string> jumps = events_after(out.run.log, "jump file ");
    ASSERT_EQ(jumps.size(), 2u) << out.run.log;
    EXPECT_TRUE(has(jumps[1], "flags 11 carried 5")) << jumps[1];
    EXPECT_TRUE(has(out.caller, "var back 1\n")) << out.caller;
    EXPECT_FALSE(has(out.target, "var got 7\n")) << out.target;
}

TEST(JumpRun, AnotherQuitLeavesTheReturnPointFile)
{
    ScratchFolder scratch { "svrun32-jump-quit" };
    ASSERT_FALSE(scratch.path().empty());
    // Quit(1) does not return to the caller. The return-point file stays behind with both pieces
    // on a stack of 2 and the carried-variable pattern.
    JumpRun out = run_pieces(scratch.path(), "Quit(1)");
    ASSERT_EQ(out.run.exit_code, 0) << out.run.errors;
    std::string dump;
    ASSERT_EQ(pm_dump_jumps(out.folder + "/windows/V5W_DATA/RESUME.VP0", dump), 0) << out.run.log;
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "stack 2") << dump;
    EXPECT_TRUE(has(dump, "/b.v5r\" records ") && has(dump, "/a.v5r\" records ")) << dump;
    EXPECT_TRUE(has(dump, "vars \"Score*, Name\"")) << dump;
    file_term();
}

} // namespace

namespace {

// JumpOut requests in a piece whose next icon beeps, so that a log shows the piece went on.
// PROGRAM_CALL is replaced by the row's call; paths are Windows paths of the run's folder.
constexpr const char* kJumpOutPiece = R"P(kind PCRS
icon map "Top" {
    icon calc "Out" {
        calc "PROGRAM_CALL"
    }
    icon calc "After" {
        calc "Beep()"
    }
}
)P";

// Each row gets a fresh scratch folder holding an executable tool script, documents whose names
// contain spaces and semicolons, a batch file and a sub folder. The tool would create ran, so its
// absence shows that launches are only logged.
TEST(JumpOutRun, RequestsStartOpenLocateOrFailAsTheirFilesAllow)
{
    static const struct {
        const char* name;
        const char* call; // F stands for the run's folder as a Windows path
        const char* script; // before the final wait and Ctrl+Q
        const char* started; // the launch the log shows, "" for none
        const char* message; // a message box's text, "" for none
        bool closes; // the runtime closes by itself
    } rows[] = {
        { "exe added", "JumpOut(\\\"F/tool\\\")", "", "program started \"H/tool\"", "", true },
        { "document alone", "JumpOutReturn(\\\"\\\", \\\"F/a b;c.txt\\\")", "",
            "program started \"xdg-open\" \"H/a b;c.txt\"", "", false },
        { "program and document", "JumpOutReturn(\\\"F/tool\\\", \\\"F/a b;c.txt\\\")", "",
            "program started \"H/tool\" \"H/a b;c.txt\"", "", false },
        { "retried from the program's folder", "JumpOutReturn(\\\"F/tool\\\", \\\"F/sub/d.txt\\\")",
            "", "program started \"H/tool\" \"H/sub/d.txt\"", "", false },
        { "print falls back", "JumpPrintReturn(\\\"F/tool\\\", \\\"F/doc.txt\\\")", "",
            "program started \"H/tool\" \"H/doc.txt\"", "", false },
        { "print goes to the printer", "JumpPrintReturn(\\\"\\\", \\\"F/doc.txt\\\")", "",
            "document printed \"H/doc.txt\"", "", false },
        { "unknown address", "JumpOutReturn(\\\"\\\", \\\"gopher://x\\\")", "answer Cancel\n", "",
            "Unable to execute due to shell error: 31.", false },
        { "located program", "JumpOutReturn(\\\"F/missing\\\")", "choose-file H/tool\n",
            "program started \"H/tool\"", "", false },
        { "located for a document", "JumpOutReturn(\\\"\\\", \\\"F/gone.txt\\\")",
            "choose-file H/tool\n", "program started \"H/tool\" \"H/gone.txt\"", "", false },
        { "batch file is no program", "JumpOutReturn(\\\"F/old.bat\\\")", "choose-file cancel\n",
            "", "", false },
        { "shell characters are part of the name", "JumpOutReturn(\\\"F/nope;touch pwned\\\")",
            "choose-file cancel\n", "", "", false },
        { "no path", "JumpOut(\\\"F/a|b\\\")", "", "", "", false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch { "svrun32-jumpout" };
        const std::string& host = scratch.path();
        ASSERT_FALSE(host.empty());
        // F/ becomes "C:" plus the host path with forward slashes, and H/ becomes the host path
        // itself. With host /tmp/s, F/tool is C:/tmp/s/tool and H/tool is /tmp/s/tool.
        auto place = [&](const std::string& text) {
            return with_folders(text, "C:" + host + "/", host + "/");
        };
        std::string piece = kJumpOutPiece;
        // 12 is the length of PROGRAM_CALL. A row's \\\" becomes \" inside the calculation's
        // quoted text.
        piece.replace(piece.find("PROGRAM_CALL"), 12, place(row.call));
        write_piece(host, piece, "out");
        std::ofstream(host + "/tool") << "#!/bin/sh\ntouch ran\n";
        // owner_all gives the owner read, write and execute, so tool is executable.
        std::filesystem::permissions(host + "/tool", std::filesystem::perms::owner_all);
        std::ofstream(host + "/doc.txt") << "text";
        std::ofstream(host + "/a b;c.txt") << "text";
        std::ofstream(host + "/old.bat") << "echo";
        std::filesystem::create_directory(host + "/sub");
        std::ofstream(host + "/sub/d.txt") << "text";
        std::filesystem::create_directory(host + "/windows");
        // The row's script lines, such as answers to a message box or a file dialog, come before
        // the final wait and Ctrl+Q. Their H/ paths are placed too.
        std::string script = place(row.script) + "wait 1000\nkey Ctrl+Q\n";
        HeadlessRun run = run_headless(SVRUN32_PATH, host, script, { host + "/out.v5r" },
            { "STORVEL_WINDOWS_DIR=" + host + "/windows", "STORVEL_TRACE=jump" });
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        std::vector<std::string> events = events_of(run.log);
        auto seen = [&](const std::string& line) {
            return std::find(events.begin(), events.end(), line) != events.end();
        };
        // started records whether any launch was logged, for the rows that expect none.
        bool started = false;
        for (const std::string& event : events)
            started = started || event.rfind("program started", 0) == 0;
        if (*row.started)
            EXPECT_TRUE(seen(place(row.started))) << run.log;
        else
            EXPECT_FALSE(started) << run.log;
        // A row with a message needs that text in the log. Any other row must show no message box
        // at all.
        EXPECT_TRUE(*row.message ? has(run.log, row.message) : !has(run.log, "message box"))
            << run.log;
        // A runtime that closed by itself never reached the icon after the request.
        EXPECT_EQ(has(run.log, " beep"), !row.closes) << run.log;
        EXPECT_FALSE(std::filesystem::exists(host + "/ran")); // launches are only logged
        // The semicolon in the name must not have run touch pwned.
        EXPECT_FALSE(std::filesystem::exists(host + "/pwned"));
    }
}

} // namespace

namespace {

// Ask copies the location and option values into variables. PathType is read into option, then set
// to 0 and read back into kept.
constexpr const char* kLocationsPiece = R"P(kind PCRS
var where ""
var records ""
var started ""
var name ""
var net "x"
var option 0
var kept 0
var names 5
icon map "Top" {
    attr 0x2000308 1
    attr 0x20a0780 1
    icon calc "Ask" {
        calc "where := FileLocation\rrecords := RecordsLocation\rstarted := OrigWorkingDirectory\rname := FileName\rnet := NetLocation\roption := PathType\rPathType := 0\rkept := PathType\rnames := FileNameType"
    }
}
)P";

TEST(FileLocationsRun, FoldersInTheWindowsFormAndSettingsAssignedOverTheOption)
{
    ScratchFolder scratch { "svrun32-locations" };
    const std::string& host = scratch.path();
    ASSERT_FALSE(host.empty());
    write_piece(host, kLocationsPiece, "where");
    std::filesystem::create_directory(host + "/windows");
    HeadlessRun run = run_headless(SVRUN32_PATH, host, "wait 500\nkey Ctrl+Q\n",
        { host + "/where.v5r" }, { "STORVEL_WINDOWS_DIR=" + host + "/windows" });
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    std::string out;
    ASSERT_EQ(pm_dump_learner(host + "/windows/V5W_DATA/where.rec", host + "/where.v5r", out), 0)
        << run.log;
    file_term();
    // Builds the expected Windows form of the host folder, with each separator written as two
    // backslash characters, as the dump lines hold them. Host /tmp/s becomes C:, then tmp and s,
    // each preceded by two backslashes, then two more backslashes at the end.
    std::string windows = "C:" + host + "\\\\";
    for (size_t at; (at = windows.find('/')) != std::string::npos;)
        windows.replace(at, 1, "\\\\");
    // where, records and started all name the host folder, and records adds windows and V5W_DATA
    // below it. option is 1, read before the assignment, kept is the 0 assigned, and names reads
    // 0.
    for (const std::string& line : {
             "var where \"" + windows + "\"\n",
             "var records \"" + windows + "windows\\\\V5W_DATA\\\\\"\n",
             "var started \"" + windows + "\"\n", // the run's working folder
             std::string("var name \"where.v5r\"\n"),
             std::string("var net \"\"\n"),
             std::string("var option 1\n"),
             std::string("var kept 0\n"),
             std::string("var names 0\n"),
         })
        EXPECT_TRUE(has(out, line)) << line << out;
}

} // namespace

namespace {

// A valid piece, written as d.v5r, that rows jump to or are led to.
constexpr const char* kPlainPiece = R"P(kind PCRS
icon map "Top" {
    icon calc "Here"
}
)P";

// The jump and quit functions in a calculation whose next statement beeps, so the log shows
// whether the calculation went on (the icon after it does not beep here). F stands for the run's
// folder as a Windows path, H for the host path; c.v5r is no piece, d.v5r is one.
TEST(JumpFunctionsRun, JumpsResumesAndQuitsAsTheirArgumentsAndFilesAllow)
{
    // seen lists event prefixes that must appear in this order. beeps tells whether the
    // calculation went on to the Beep() after the call.
    static const struct {
        const char* name;
        const char* call;
        const char* script;
        std::vector<const char*> seen; // log events in this order
        bool beeps;
    } rows[] = {
        { "no file name", "JumpFile(\\\"\\\")", "answer Continue\n",
            { "message box \"Storvel\" \"JumpFile function cancelled.  No filename is "
              "specified.\" buttons \"Continue\"" },
            true },
        { "not a piece, located", "JumpFile(\\\"c\\\")", "answer OK\nchoose-file H/d.v5r\n",
            { "jump file \"H/c.v5r\"", "file dialog chose", "jump file \"F/d.v5r\"",
                "piece opened \"F/d.v5r\"" },
            false },
        { "not a piece, given up", "JumpFile(\\\"c\\\")", "answer OK\nchoose-file cancel\n",
            { "jump file \"H/c.v5r\"", "file dialog cancelled", "jump failed \"H/c.v5r\" 5000",
                "piece opened \"H/out.v5r\"" },
            false },
        { "records folder made", "JumpFile(\\\"d\\\", \\\"\\\", \\\"F/new/deeper\\\")", "",
            { "jump file \"H/d.v5r\" records \"C:H/new/deeper\\\\d.rec\" flags 0 carried 0",
                "piece opened \"H/d.v5r\"" },
            false },
        { "resume without a file", "ResumeFile()", "", { "piece opened \"H/out.v5r\"" }, false },
        { "quit at once", "Quit(3)", "", { "piece closed \"H/out.v5r\"" }, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch { "svrun32-jumpfn" };
        const std::string& host = scratch.path();
        ASSERT_FALSE(host.empty());
        // The host folder's Windows form with single backslashes, used when placing the row
        // scripts.
        std::string windows = "C:" + host;
        for (size_t at; (at = windows.find('/')) != std::string::npos;)
            windows.replace(at, 1, "\\");
        // The F replacement is followed by a backslash only when f is that Windows form, and by a
        // slash otherwise. Calls pass "C:" plus the host path with slashes.
        auto place = [&](const std::string& text, const std::string& f) {
            return with_folders(text, f + (f == windows ? "\\" : "/"), host + "/");
        };
        std::string piece = kJumpOutPiece;
        // The call is followed by Beep() in the same calculation. The After icon's Beep() becomes
        // FlushKeys(), 13 being the length of calc "Beep()", so any beep comes from the
        // calculation itself.
        piece.replace(piece.find("PROGRAM_CALL"), 12, place(row.call, "C:" + host) + "\\rBeep()");
        piece.replace(piece.find("calc \"Beep()\""), 13, "calc \"FlushKeys()\"");
        write_piece(host, piece, "out");
        write_piece(host, kPlainPiece, "d");
        // c.v5r exists but is not a piece, for the rows where it is located or given up.
        std::ofstream(host + "/c.v5r") << "not a piece at all";
        std::filesystem::create_directory(host + "/windows");
        HeadlessRun run = run_headless(SVRUN32_PATH, host,
            place(row.script, windows) + "wait 1000\nkey Ctrl+Q\n", { host + "/out.v5r" },
            { "STORVEL_WINDOWS_DIR=" + host + "/windows", "STORVEL_TRACE=jump" });
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        std::vector<std::string> events = events_of(run.log);
        // Each wanted prefix is searched from the previous match onward, so the events must occur
        // in the listed order.
        auto next = events.begin();
        // The log doubles a quoted path's backslashes.
        std::string logged;
        // Each backslash of windows becomes two, so C:\tmp becomes C:, two backslashes, then tmp.
        for (char c : windows)
            logged += c == '\\' ? std::string("\\\\") : std::string(1, c);
        for (const char* line : row.seen) {
            // F/ expands to that doubled folder plus two backslash characters, and H/ expands to
            // host/. An event need only start with the result.
            std::string wanted = with_folders(line, logged + "\\\\", host + "/");
            next = std::find_if(next, events.end(),
                [&](const std::string& event) { return event.rfind(wanted, 0) == 0; });
            ASSERT_NE(next, events.end()) << wanted << "\n" << run.log;
        }
        // A beep event shows that the calculation went on past the call.
        bool beeped = std::find(events.begin(), events.end(), "beep") != events.end();
        EXPECT_EQ(beeped, row.beeps) << run.log;
        // JumpFile with a records folder must create both levels of new/deeper on the host.
        if (std::string(row.name) == "records folder made") {
            EXPECT_TRUE(std::filesystem::is_directory(host + "/new/deeper"));
        }
    }
}

} // namespace
