// End to end: svrun32 copied beside a VOZOVA folder with a scripting Plexa "Counter" and the
// course-management Plexa "CourseTest". A piece with the resume option makes a Counter object,
// calls its handlers and the global ones, reaches course management by its functions and
// variables and tracks an interaction; the Plexa's own lines show what it was asked, and the
// object comes back with its total when the piece resumes. Without CourseTest, message 274 once.
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

constexpr const char* kPiece = R"P(kind PCRS
function twice plexa "Counter"
function evaluate plexa "Counter"
var c 0
var a 0
var b 0
var t 0
var e 0
var d 0
var wrong 0
var nope 0
var score 0
var uid 0
var tries 0
var total 0
icon map "Top" {
    attr 0x2000308 1
    course-management report-score log-out
    window preset 3 title-bar title "Scripts"
    icon calc "Calls" {
        calc "c := NewObject(\"Counter\", 10)\ra := CallObject(c, \"add\", 5)\rb := CallObject(c, \"add\", 2)\rt := twice(21)\re := evaluate(\"6 * 7\")\rd := CallParentObject(\"Counter\", \"describe\")\rwrong := CallObject(424242, \"add\", 1)\rnope := NewObject(\"Nope\")\rscore := CMIGetScore()\ruid := CMIGetUserID()\rCMIScore := 55\rCMIPassed := 0\rtries := CMIAttempts\rtries := CMIAttempts\rCMITrackAllInteractions := 1\rCMITrackInteraction@\"Quiz\" := 1"
    }
    icon interaction "Quiz" {
        icon calc "1" response key {
            branch exit
            status correct
            score "10"
        }
    }
    icon wait "Hold" {
        wait key
    }
    icon calc "Again" {
        calc "total := CallObject(c, \"total\")"
    }
    icon wait "End" {
        wait key
    }
}
)P";

constexpr const char* kCourseOnlyPiece = R"P(kind PCRS
var s1 -1
var s2 -1
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Scores"
    icon calc "Ask" {
        calc "s1 := CMIGetScore()\rs2 := CMIGetScore()"
    }
    icon wait "End" {
        wait key
    }
}
)P";

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class ScriptingRun : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        fs::create_directories(folder + "/bin/VOZOVA");
        fs::create_directories(folder + "/windows");
        place_program(SVRUN32_PATH, folder + "/bin/svrun32");
        fs::copy_file(
            fs::path(QOV_TEST_PLUGINS) / "counteronly.p32", folder + "/bin/VOZOVA/scripter.p32");
    }
    HeadlessRun play(const std::string& piece, const std::string& script, const std::string& out)
    {
        HeadlessRun run = run_headless(folder + "/bin/svrun32", folder, script, { piece },
            { "STORVEL_WINDOWS_DIR=" + folder + "/windows", "STORVEL_TRACE=plugins",
                "SCRIPTER_OUT=" + out });
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        return run;
    }
    std::string learner(const std::string& piece, const std::string& name)
    {
        std::string dump;
        EXPECT_EQ(pm_dump_learner(folder + "/windows/V5W_DATA/" + name + ".rec", piece, dump), 0)
            << dump;
        file_term(); // the dump's file table
        return dump;
    }
    // The message boxes of a run whose text holds the words.
    static int boxes(const std::string& log, const std::string& words)
    {
        std::vector<std::string> events = events_of(log);
        return int(std::count_if(events.begin(), events.end(), [&](const std::string& e) {
            return e.rfind("message box \"", 0) == 0 && e.find(words) != std::string::npos;
        }));
    }

    ScratchFolder scratch { "svrun32-scripting" };
    const std::string& folder = scratch.path();
};

TEST_F(ScriptingRun, ObjectsGlobalsAndCourseManagementAcrossAResume)
{
    fs::copy_file(
        fs::path(QOV_TEST_PLUGINS) / "coursetest.p32", folder + "/bin/VOZOVA/coursetest.p32");
    std::string piece = write_piece(kPiece, folder, "scripts");
    // Three boxes to answer: the second "twice", the object that is none and the Plexa "Nope".
    const std::string out = folder + "/first.txt";
    HeadlessRun first = play(piece,
        "answer Continue\nanswer Continue\nanswer Continue\nwait 1000\nkey 1\nwait 1000\nquit\n",
        out);
    std::vector<std::string> registered = events_after(first.log, "plugins scripting ");
    std::sort(registered.begin(), registered.end());
    // CourseTest: new, its own twice and the sixteen course-management handlers it answers.
    EXPECT_EQ(registered,
        (std::vector<std::string> { "\"Counter\" handlers 7", "\"CourseTest\" handlers 18" }))
        << first.log;
    // The walk's order decides which "twice" wins; the other is refused once.
    EXPECT_EQ(boxes(first.log, "Duplicate global Scripting Plexa method \\\"twice\\\""), 1)
        << first.log;
    EXPECT_EQ(boxes(first.log,
                  "Invalid, possibly destroyed, Scripting Plexa object passed to CallObject() "
                  "of function \\\"add\\\"."),
        1)
        << first.log;
    EXPECT_EQ(boxes(first.log,
                  "Unable to locate Scripting Plexa \\\"Nope\\\" needed by function "
                  "\\\"NewObject\\\""),
        1)
        << first.log;
    EXPECT_EQ(boxes(first.log, "CMI"), 0) << first.log;

    // What the Plexas were asked, in order, without the attempts' own questions (asked once,
    // with the count) and CourseTest's "twice" (when it won); the interaction's report with the
    // day and the time of the run; at the quit the score, the log-out and the object's forget.
    std::vector<std::string> said = lines_of(out);
    std::vector<std::string> asked;
    int attempts = 0;
    for (const std::string& line : said) {
        bool per_attempt = line.rfind("cmi CMIGetAttemptScore", 0) == 0
            || line.rfind("cmi CMIGetAttemptStatus", 0) == 0
            || line.rfind("cmi CMIIsAttempt", 0) == 0;
        attempts += per_attempt;
        if (!per_attempt && line != "cmi twice 21")
            asked.push_back(line);
    }
    EXPECT_EQ(attempts, 12) << testing::PrintToString(said);
    ASSERT_EQ(asked.size(), 9u) << testing::PrintToString(said);
    EXPECT_TRUE(std::regex_match(asked[5],
        std::regex("cmi CMIAddInteraction \"[0-3][0-9]/[01][0-9]/[0-9][0-9]\" "
                   "\"[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\" \"Quiz\" \"\" \"C\" \"1\" \"1\" \"C\" "
                   "\"0.000000\" \"00:00:0[0-9]\"")))
        << asked[5];
    asked[5] = "report";
    EXPECT_EQ(asked,
        (std::vector<std::string> { "cmi CMIGetScore", "cmi KLGetUserID", "cmi CMISetScore 55",
            "cmi CMISetFailed", "cmi CMIGetAttempt", "report", "cmi CMISetScore 10",
            "cmi CMISetLoggedOut", "counter forget" }));

    std::string dump = learner(piece, "scripts");
    for (const char* line :
        { "var a 15\n", "var b 17\n", "var t 42\n", "var e 42\n", "var d \"Counter class\"\n",
            "var wrong 0\n", "var nope 0\n", "var score 87\n", "var uid \"learner-7\"\n" })
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump << first.log;
    EXPECT_EQ(dump.find("var total "), std::string::npos) << dump; // the wait holds it back

    // Resumed at the wait: the object is made again with its total, and answers for it.
    const std::string again = folder + "/second.txt";
    HeadlessRun second
        = play(piece, "answer Continue\nwait 1000\nkey Space\nwait 1000\nquit\n", again);
    std::vector<std::string> resumed = lines_of(again);
    EXPECT_NE(std::find(resumed.begin(), resumed.end(), "counter load 17"), resumed.end())
        << testing::PrintToString(resumed) << second.log;
    dump = learner(piece, "scripts");
    EXPECT_NE(dump.find("var total 17\n"), std::string::npos) << dump << second.log;
}

TEST_F(ScriptingRun, WithoutCourseTestMessage274OnceAndZero)
{
    std::string piece = write_piece(kCourseOnlyPiece, folder, "scores");
    HeadlessRun run
        = play(piece, "answer Don't Show Further Errors\nwait 1000\nquit\n", folder + "/out.txt");
    EXPECT_EQ(boxes(run.log,
                  "Cannot complete CMI operation because the CMI Scripting Plexa was not found"),
        1)
        << run.log;
    std::string dump = learner(piece, "scores");
    for (const char* line : { "var s1 0\n", "var s2 0\n" })
        EXPECT_NE(dump.find(line), std::string::npos) << line << dump << run.log;
}

} // namespace
