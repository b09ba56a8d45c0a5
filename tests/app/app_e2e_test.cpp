// End-to-end: svrun32 runs headless under scripts. Its log shows the main window, the boxes
// and, with the test build's trace, every start-up and release step; the exit code is 0 on
// every road that ends the program.
#include "platform/kernel/path.h"
#include "runtime/files/file.h"
#include "tests/app/app_pieces.h"
#include "tests/wintest/wintest_support.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace wintest;

// The steps in the order a full run takes them.
const std::vector<std::string> kStartSteps = {
    "early mem_note_physical",
    "early str_init",
    "early symdict_create",
    "early intl_init",
    "early fspec_manager_create",
    "early file_init",
    "init win_list_init",
    "init sched_init",
    "init ini_init",
    "init sysvar_build_table",
    "init sysfn_build_table",
    "init node_files_init",
    "init text_styles_init",
    "init list_tables_init",
    "init stem_init",
    "init pal_init_system",
    "ui font_map_create",
    "ui str_charmap_init",
    "ui font_init",
    "ui app_register_main_window",
    "ui nmenu_init",
    "ui app_sysmenu_init",
    "ui video_init",
    "ui modmsg_startup",
    "ui bmcache_init",
    "ui menu_init",
    "ui edit_module_init",
    "ui curs_init",
    "ui btn_init",
    "ui pig_tables_init",
    "ui rec_init",
    "ui clock_init",
    "ui lib_init",
    "ui lib_list_init",
    "ui dlg_register_classes",
    "ui dlg_progress_register_class",
    "ui dlg_register_bitmap_button_class",
    "ui btn_register_window_class",
    "ui ucode_reset_error_prompt",
    "ui app_quicktime_start",
    "ui qov_services_start",
    "ui ole_start",
    "ui sound_init",
    "ui netprof_init",
    "ui urldl_init",
};
const std::vector<std::string> kReleaseSteps = {
    "release app_quicktime_stop",
    "release video_shutdown",
    "release ini_term",
    "release font_term",
    "release sound_term",
    "release curs_term",
    "release btn_term",
    "release edit_module_term",
    "release sched_term",
    "release urldl_term",
    "release engine_term",
    "release rec_close_all",
    "release app_sysmenu_term",
    "release pal_free_current",
    "release win_restore_metrics",
    "release bmcache_free",
    "release print_release",
    "release dobj_free_background_brush",
    "release pig_tables_free",
    "release clock_term",
    "release ole_stop",
    "release app_close_file_table",
    "release text_styles_term",
    "release lib_term",
    "release node_files_free",
    "release qov_services_stop",
    "release xmo_shutdown",
    "release nmenu_term",
    "release fspec_manager_destroy",
    "release str_charmap_term",
    "release font_map_destroy",
    "release sysvar_free_name_index",
    "release sysfn_free_name_index",
    "release list_tables_free",
    "release stem_term",
    "release symdict_release",
};

// The start steps up to and including the one that fails or raises.
std::vector<std::string> started_through(const std::string& step)
{
    auto last = std::find(kStartSteps.begin(), kStartSteps.end(), step);
    if (last == kStartSteps.end())
        return {};
    return std::vector<std::string>(kStartSteps.begin(), last + 1);
}

constexpr const char* kTracePrefix = "svrun32 test: ";

struct ProgramRun {
    int exit_code = -1;
    std::vector<std::string> events; // without the trace lines
    std::vector<std::string> steps; // the trace lines without their prefix
    std::string errors;

    bool has(const std::string& event) const
    {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // Where the event is in the whole run, trace lines included; -1 when absent.
    int index_of(const std::string& event) const
    {
        auto it = std::find(all.begin(), all.end(), event);
        return it == all.end() ? -1 : int(it - all.begin());
    }
    std::vector<std::string> all;
    std::string log; // the whole event log, each line with its time in ms
};

class Svrun32Run : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(windows_folder());
        // The runs of the spine play a piece whose title is the program's first one.
        make_piece("piece.v5r", "kind PCRS\nicon map \"Top\" {\n prop 20 textz \"Storvel\"\n}\n");
    }

    std::string windows_folder() const { return folder + "/windows"; }
    std::string path(const std::string& name) const { return folder + "/" + name; }

    void make_piece(const std::string& name, const std::string& description)
    {
        PieceDescription piece;
        std::string error;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(pm_parse(description, folder, piece, error)) << error;
        ASSERT_TRUE(pm_make(piece, bytes, error)) << error;
        std::ofstream(path(name), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A copy of the program in the folder with a piece titled "Appended" appended to it, the
    // copy made by the file system: the test build's program is large.
    std::string make_program_copy()
    {
        PieceDescription piece;
        std::string error;
        EXPECT_TRUE(pm_parse(std::string("kind PCRS\nprogram \"") + SVRUN32_PATH
                            + "\"\nicon map \"Top\" {\n prop 20 textz \"Appended\"\n}\n",
                        folder, piece, error)
            && pm_make_file(piece, path("copy"), error))
            << error;
        return path("copy");
    }

    ProgramRun run(const std::string& script, std::vector<std::string> environment = {},
        std::vector<std::string> arguments = { "piece.v5r" },
        const std::string& program = SVRUN32_PATH)
    {
        environment.push_back("STORVEL_TEST_TRACE=1");
        environment.push_back("STORVEL_WINDOWS_DIR=" + windows_folder());
        for (std::string& argument : arguments)
            if (argument.find('/') == std::string::npos && argument.find('\\') == std::string::npos)
                argument = path(argument);
        HeadlessRun headless = run_headless(program, folder, script, arguments, environment);
        ProgramRun result;
        result.exit_code = headless.exit_code;
        result.errors = headless.errors;
        result.log = headless.log;
        result.all = events_of(headless.log);
        for (const std::string& event : result.all) {
            if (event.rfind(kTracePrefix, 0) == 0)
                result.steps.push_back(event.substr(std::string(kTracePrefix).size()));
            else
                result.events.push_back(event);
        }
        return result;
    }

    void show_errors(const char* value)
    {
        std::ofstream(windows_folder() + "/V5W.INI") << "[Debug]\r\nShowErrors=" << value << "\r\n";
    }
    std::string error_log() const { return read_text(windows_folder() + "/V5W.LOG"); }

    ScratchFolder scratch { "svrun32-e2e" };
    const std::string& folder = scratch.path();
};

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Ctrl+Q, the close box and the script's quit (the desktop's close) all end in the close of the
// main window, WM_QUIT and the release of every started module, once.
struct CloseRoad {
    const char* name;
    const char* script;
};
static const CloseRoad kCloseRoads[] = {
    { "ctrl+q", "wait 100\nkey Ctrl+Q\nwait 100\n" },
    { "close box",
        "wait 100\nclick 99 12\nwait 100\n" }, // the window keeps its smallest size at 0,0
    { "quit", "wait 100\nquit\n" },
};

TEST_F(Svrun32Run, EveryCloseRoadReleasesEveryModuleOnceAndExitsWithZero)
{
    for (const CloseRoad& road : kCloseRoads) {
        SCOPED_TRACE(road.name);
        ProgramRun result = run(road.script);
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        EXPECT_EQ(result.steps, joined(kStartSteps, kReleaseSteps));
        EXPECT_TRUE(result.has("window shown \"Storvel\""));
        // The window goes first (WM_QUIT follows its WM_DESTROY), then the modules.
        int closed = result.index_of("window closed \"Storvel\"");
        ASSERT_GE(closed, 0);
        EXPECT_LT(closed, result.index_of(std::string(kTracePrefix) + kReleaseSteps.front()));
    }
}

// A failed start-up step after the window exists: the "Internal Error" box with the module and
// line, the log entry when the settings ask for it, then the whole release chain, which also
// releases modules that never started.
TEST_F(Svrun32Run, FailedStartUpShowsTheInternalErrorAndReleasesEverything)
{
    for (const char* step : { "app_sysmenu_init", "qov_services_start" }) {
        SCOPED_TRACE(step);
        std::filesystem::remove(windows_folder() + "/V5W.LOG");
        show_errors("yes");
        ProgramRun result
            = run("wait 100\nanswer OK\n", { std::string("STORVEL_TEST_FAIL=") + step });
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_TRUE(result.has("message box \"Internal Error\" \"main2_w, 279\" buttons \"OK\""));
        EXPECT_TRUE(result.has("message box closed \"OK\""));
        std::vector<std::string> started = started_through(std::string("ui ") + step);
        EXPECT_EQ(result.steps, joined(started, kReleaseSteps));
        EXPECT_EQ(error_log().rfind("+++ Internal Error: main2_w, 279\r\n", 0), 0u) << error_log();
    }
}

TEST_F(Svrun32Run, FailedCommandLineChainIsLine241AndNotLoggedUnlessAsked)
{
    show_errors("no");
    ProgramRun result = run("wait 100\nanswer OK\n", { "STORVEL_TEST_FAIL=sched_init" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.has("message box \"Internal Error\" \"main2_w, 241\" buttons \"OK\""));
    EXPECT_FALSE(result.has("window shown \"Storvel\""));
    std::vector<std::string> started = started_through("init sched_init");
    EXPECT_EQ(result.steps, joined(started, kReleaseSteps));
    EXPECT_FALSE(std::filesystem::exists(windows_folder() + "/V5W.LOG"));
}

// Raised from a window procedure while the loop runs: back to the recovery point, release once.
TEST_F(Svrun32Run, InternalErrorInTheLoopEndsTheProgramThroughTheRecoveryPoint)
{
    show_errors("1");
    ProgramRun result = run("wait 100\nanswer OK\nwait 100\n", { "STORVEL_TEST_RAISE=loop" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.has("message box \"Internal Error\" \"apptest, 2\" buttons \"OK\""));
    EXPECT_EQ(result.steps, joined(kStartSteps, kReleaseSteps));
    EXPECT_NE(error_log().find("+++ Internal Error: apptest, 2\r\n"), std::string::npos);
}

// Before the recovery point nothing is released: the program ends at once.
TEST_F(Svrun32Run, InternalErrorBeforeTheRecoveryPointExitsAtOnce)
{
    ProgramRun result = run("wait 100\nanswer OK\n", { "STORVEL_TEST_RAISE=file_init" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.has("message box \"Internal Error\" \"apptest, 1\" buttons \"OK\""));
    std::vector<std::string> started = started_through("early file_init");
    EXPECT_EQ(result.steps, started);
}

TEST_F(Svrun32Run, QuietStartUpFailureEndsWithoutAWord)
{
    ProgramRun result = run("wait 100\n", { "STORVEL_TEST_FAIL=symdict_create" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.events.empty());
    std::vector<std::string> started = started_through("early symdict_create");
    EXPECT_EQ(result.steps, started);
}

// A release step that raises shows its box; the chain still runs to its end, once.
TEST_F(Svrun32Run, InternalErrorWhileReleasingStillReleasesTheRestOnce)
{
    ProgramRun result
        = run("wait 100\nquit\nwait 100\nanswer OK\n", { "STORVEL_TEST_RAISE=sched_term" });
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    EXPECT_TRUE(result.has("message box \"Internal Error\" \"apptest, 1\" buttons \"OK\""));
    EXPECT_EQ(result.steps, joined(kStartSteps, kReleaseSteps));
}

// The end of the session releases everything while the loop still runs; the close that follows
// finds nothing more to release.
TEST_F(Svrun32Run, EndOfSessionReleasesOnceAndTheCloseAfterItDoesNotAgain)
{
    ProgramRun result = run("wait 100\nquit\n", { "STORVEL_TEST_ENDSESSION=1" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.steps,
        joined(joined(kStartSteps, kReleaseSteps), { "session ended, released yes" }));
    EXPECT_TRUE(result.has("window closed \"Storvel\""));
}

struct MessageCase {
    const char* name;
    const char* message; // STORVEL_TEST_MESSAGE
    const char* answer;
    const char* text;
    const char* buttons;
    int result;
};
static const MessageCase kMessages[] = {
    { "sub-message", "22,2", "Cancel",
        "The computer memory is full.  You must cancel the selected operation.", "\"Cancel\"", 1 },
    { "buttons placed by digit", "45", "Continue", nullptr, "\"Continue\" \"Quit\"", 2 },
    { "missing message, continue", "999", "Continue",
        "A serious error has occurred: Could not load message resource #999.  ",
        "\"Continue\" \"Quit\"", 1 },
};

TEST_F(Svrun32Run, MessageBoxesAreAnsweredByTheScript)
{
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(c.name);
        ProgramRun result = run(std::string("wait 100\nanswer ") + c.answer + "\n",
            { std::string("STORVEL_TEST_MESSAGE=") + c.message });
        EXPECT_EQ(result.exit_code, 0);
        std::string shown = "message box \"Storvel\" ";
        auto box = std::find_if(result.events.begin(), result.events.end(),
            [&](const std::string& e) { return e.rfind(shown, 0) == 0; });
        ASSERT_NE(box, result.events.end());
        if (c.text)
            EXPECT_EQ(*box, shown + "\"" + c.text + "\" buttons " + c.buttons);
        else
            EXPECT_NE(box->find(std::string("buttons ") + c.buttons), std::string::npos) << *box;
        std::string number(c.message,
            std::string(c.message).find(',') == std::string::npos
                ? std::string(c.message).size()
                : std::string(c.message).find(','));
        auto answered = "message " + number + " answered " + std::to_string(c.result);
        EXPECT_NE(
            std::find(result.steps.begin(), result.steps.end(), answered), result.steps.end());
        EXPECT_EQ(
            result.steps.back(), kReleaseSteps.back()); // closed by the script's end, released
    }
}

// Quit in the missing-message box is an internal error: box, release, exit 0.
TEST_F(Svrun32Run, QuitInTheMissingMessageBoxIsAnInternalError)
{
    ProgramRun result
        = run("wait 100\nanswer Quit\nwait 100\nanswer OK\n", { "STORVEL_TEST_MESSAGE=999" });
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_TRUE(result.has("message box \"Internal Error\" \"message, 284\" buttons \"OK\""));
    EXPECT_EQ(result.steps, joined(kStartSteps, kReleaseSteps));
}

// --- pieces ---------------------------------------------------------------------------------

// A library of two icons with recorded names, and a piece whose three links check by name:
// one by its node, one moved in the library (found by name), one of the wrong kind.
constexpr const char* kLibrary = R"(kind PLIB
icon map "Lib" node 1
icon map "Top" {
    icon display "Picture" link-name "Pic"
    icon sound "Bell" link-name "Bell"
}
)";
std::string linking_piece(const std::string& library)
{
    return "kind PCRS\nlibrary \"" + library + "\"\n" + R"(icon map "Course" {
    prop 20 textz "Course"
    attr 0x2010410 1
    icon display "Show" link 1 7 "Pic"
    icon sound "Ring" link 1 99 "Bell"
    icon calc "Lost" link 1 7 "Pic"
}
)";
}

TEST_F(Svrun32Run, PieceOpensWithItsLibraryAndClosesOnTheCloseRoad)
{
    make_piece("lib.v5e", kLibrary);
    make_piece("course.v5r", linking_piece("lib.v5e"));
    ProgramRun result = run("wait 100\nkey Ctrl+Q\n", {}, { "course.v5r" });
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    std::string piece = path("course.v5r");
    EXPECT_TRUE(result.has("library 1 \"lib.v5e\" in slot 2: 3 links, 2 resolved"));
    int opened = result.index_of("piece opened \"" + piece + "\" title \"Course\"");
    int closed = result.index_of("piece closed \"" + piece + "\"");
    ASSERT_GE(opened, 0);
    EXPECT_GT(closed, opened);
    EXPECT_LT(closed, result.index_of(std::string(kTracePrefix) + kReleaseSteps.front()));
    EXPECT_TRUE(result.has("window closed \"Course\""));
}

// A library that is not where the piece says is asked for until a file opens or Cancel.
struct MissingLibraryCase {
    const char* name;
    const char* choice; // choose-file argument
    const char* line;
};
static const MissingLibraryCase kMissingLibraries[] = {
    { "chosen", "elsewhere/lib.v5e", "library 1 \"lib.v5e\" in slot 2: 3 links, 2 resolved" },
    { "cancelled", "cancel", "library 1 \"gone.v5e\" not opened: 3 links" },
};

TEST_F(Svrun32Run, MissingLibraryIsAskedForInTheFindLibraryDialog)
{
    std::filesystem::create_directory(path("elsewhere"));
    make_piece("elsewhere/lib.v5e", kLibrary);
    make_piece("course.v5r", linking_piece("gone.v5e"));
    for (const MissingLibraryCase& c : kMissingLibraries) {
        SCOPED_TRACE(c.name);
        std::string choice = std::string(c.choice) == "cancel" ? "cancel" : path(c.choice);
        ProgramRun result
            = run("choose-file " + choice + "\nwait 100\nkey Ctrl+Q\n", {}, { "course.v5r" });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        int asked = result.index_of("window shown \"Find Library\"");
        ASSERT_GE(asked, 0);
        EXPECT_GT(result.index_of(c.line), asked);
        EXPECT_TRUE(result.has("piece opened \"" + path("course.v5r") + "\" title \"Course\""));
    }
}

// A fresh Windows folder and a program in a folder of its own: the piece dialog and Find
// Library start in the program's folder and remember the folders chosen in [Directory]; the next
// run starts where the piece was, and a cancel there changes nothing.
TEST_F(Svrun32Run, OpenDialogsRememberTheirFoldersInTheSettings)
{
    for (const char* sub : { "prog", "p", "lib" })
        std::filesystem::create_directory(path(sub));
    place_program(SVRUN32_PATH, path("prog/svrun32"));
    make_piece("lib/shapes.v5e", kLibrary);
    make_piece("p/intro.v5r",
        "kind PCRS\nlibrary \"" + path("nowhere/shapes.v5e")
            + "\"\n"
              "icon map \"Course\" {\n    attr 0x2010410 1\n    icon display \"Show\" link 1 7 "
              "\"Pic\"\n}\n");
    // Folders as the runtime names them, quoted as the log quotes them.
    auto quoted = [](const std::string& host) {
        std::string text = "\"";
        for (char c : plat::path_from_host(host))
            text += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return text;
    };
    std::string program = path("prog/svrun32");
    ProgramRun first = run("choose-file " + path("p/intro") + "\nchoose-file "
            + path("lib/shapes.v5e") + "\nwait 100\nkey Ctrl+Q\n",
        {}, {}, program);
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_TRUE(first.has("file dialog \"Open\" opened in " + quoted(path("prog")) + "\\\\\""))
        << first.log;
    EXPECT_TRUE(first.has("file dialog chose " + quoted(path("p/intro.v5r")) + "\""));
    EXPECT_TRUE(
        first.has("file dialog \"Find Library\" opened in " + quoted(path("prog")) + "\\\\\""));
    EXPECT_TRUE(first.has("library 1 \"shapes.v5e\" in slot 2: 1 links, 1 resolved"));
    std::string settings = read_text(windows_folder() + "/V5W.INI");
    EXPECT_NE(settings.find("[Directory]"), std::string::npos) << settings;
    EXPECT_NE(
        settings.find("Packages=" + plat::path_from_host(path("p")) + "\r\n"), std::string::npos)
        << settings;
    EXPECT_NE(
        settings.find("Libraries=" + plat::path_from_host(path("lib")) + "\r\n"), std::string::npos)
        << settings;

    ProgramRun second = run("choose-file cancel\n", {}, {}, program);
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_TRUE(second.has("file dialog \"Open\" opened in " + quoted(path("p")) + "\\\\\""))
        << second.log;
    EXPECT_EQ(read_text(windows_folder() + "/V5W.INI"), settings);
}

// A file that is no piece shows message 15 once, then the open dialog; Cancel ends the program.
struct BadPieceCase {
    const char* name;
    const char* description; // null: bytes that are no record file
    const char* error_text;
    const char* environment;
};
static const BadPieceCase kBadPieces[] = {
    { "damaged", nullptr, "file is damaged or not an Storvel file", nullptr },
    { "wrong kind", "kind PLIB\nicon map \"Lib\" node 1\nicon map \"Top\"\n",
        "file has bad or wrong type", nullptr },
    { "missing", "", "no such file or directory", nullptr },
    { "held writable", "", "file is already open elsewhere", "STORVEL_TEST_HOLD=" },
    // Trees whose links the engine would follow round and round, or past icons.
    { "a sibling cycle",
        "kind PCRS\nicon map \"Top\" {\n icon calc \"A\" node 7 {\n  links 1 8 0\n }\n"
        " icon calc \"B\" node 8 {\n  links 1 7 0\n }\n}\n",
        "file is damaged or not an Storvel file", nullptr },
    { "the top icon as a first child",
        "kind PCRS\nicon map \"Top\" {\n icon map \"A\" node 7 {\n  links 1 0 1\n }\n}\n",
        "file is damaged or not an Storvel file", nullptr },
    { "a child naming another parent",
        "kind PCRS\nicon map \"Top\" {\n icon map \"A\" node 7 {\n  icon calc \"C\" node 9\n }\n"
        " icon calc \"B\" node 8 {\n  links 1 9 0\n }\n}\n",
        "file is damaged or not an Storvel file", nullptr },
};

TEST_F(Svrun32Run, FileThatCannotOpenShowsTheBoxOnceThenTheDialog)
{
    for (const BadPieceCase& c : kBadPieces) {
        SCOPED_TRACE(c.name);
        std::string file = path(std::string(c.name) == "held writable" ? "held.v5r" : "bad.v5r");
        std::filesystem::remove(file);
        if (!c.description)
            std::ofstream(file) << "this is no piece at all, only some words";
        else if (*c.description)
            make_piece("bad.v5r", c.description);
        std::vector<std::string> environment;
        if (c.environment)
            environment.push_back(c.environment + file);
        ProgramRun result = run("answer OK\nchoose-file cancel\n", environment, { file });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        std::string box = "message box \"Storvel\" \"The file \\\"" + file
            + "\\\" cannot be opened because the following error has occurred: " + c.error_text
            + ".\" buttons \"OK\"";
        int shown = result.index_of(box);
        ASSERT_GE(shown, 0);
        EXPECT_EQ(std::count_if(result.events.begin(), result.events.end(),
                      [](const std::string& e) { return e.rfind("message box \"", 0) == 0; }),
            1);
        EXPECT_GT(result.index_of("window shown \"Open\""), shown);
        EXPECT_EQ(result.steps.back(), kReleaseSteps.back());
    }
}

// Before it opens a file, svrun32 asks every svrun32 window whether it holds it. A piece is
// open read-only, so a second instance plays the piece the first one holds.
TEST_F(Svrun32Run, SecondInstanceAsksTheFirstAndOpensThePieceItHolds)
{
    std::string piece = path("piece.v5r");
    Peer first(folder, "first", path("runtime"), "serve 60000\n", SVRUN32_PATH, { piece },
        { "STORVEL_WINDOWS_DIR=" + windows_folder() });
    ASSERT_TRUE(first.wait_for("piece opened \"" + piece + "\""));
    ProgramRun second = run("wait 100\nkey Ctrl+Q\n");
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_TRUE(second.has("piece opened \"" + piece + "\" title \"Storvel\""));
    // The question (WM_USER+12 with the path's atom) reached the first, which holds it read-only.
    EXPECT_TRUE(first.wait_for("lparam 0 to SVXMainClass \"Storvel\" answered 0"));
}

// A host path's Windows form as the log quotes it: each backslash doubled.
std::string logged_windows_path(const std::string& host)
{
    std::string text = "C:";
    for (char c : host)
        text += c == '/' ? std::string("\\\\") : std::string(1, c);
    return text;
}

// A relative name on the command line counts from the folder the program starts in (the
// test's folder), however many folders it names.
TEST_F(Svrun32Run, RelativeNamesOnTheCommandLineCountFromTheCurrentFolder)
{
    std::filesystem::create_directories(path("pieces/deeper"));
    make_piece(
        "pieces/deeper/piece.v5r", "kind PCRS\nicon map \"Top\" {\n prop 20 textz \"Deep\"\n}\n");
    for (const char* name : { "pieces/deeper/piece.v5r", "./pieces/deeper/piece.v5r",
             "pieces/../pieces/deeper/piece.v5r" }) {
        SCOPED_TRACE(name);
        ProgramRun result = run("wait 100\nanswer OK\nwait 100\nkey Ctrl+Q\n", {}, { name });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        std::string opened = "piece opened \""
            + logged_windows_path(path("pieces/deeper/piece.v5r")) + "\" title \"Deep\"";
        EXPECT_TRUE(result.has(opened)) << result.log;
    }
}

// A copy of the program with a piece appended opens it without arguments; with NETPROF.on
// beside it, Quit appends the transfer totals to NETPROF.txt there.
TEST_F(Svrun32Run, ProgramCopyOpensItsPieceAndWritesTheTransferLog)
{
    std::string copy = make_program_copy();
    std::ofstream(path("NETPROF.on")) << "on";
    ProgramRun result = run("wait 100\nkey Ctrl+Q\nwait 100\n", {}, {}, copy);
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    // The program names itself the Windows way.
    EXPECT_TRUE(result.has(
        "piece opened \"" + logged_windows_path(path("copy")) + "\" title \"Appended\""));
    std::string log = read_text(path("NETPROF.txt"));
    std::regex line("INET_READ_FILE        BytesRead = [1-9][0-9]*    Seconds = [0-9]+\\.[0-9]{3}  "
                    "Bandwidth\\(bytes/sec\\) = +[0-9]+\\.[0-9]\n");
    EXPECT_TRUE(std::regex_match(log, line)) << log;
    // Without the switch file nothing is written.
    std::filesystem::remove(path("NETPROF.on"));
    std::filesystem::remove(path("NETPROF.txt"));
    run("wait 100\nkey Ctrl+Q\n", {}, {}, copy);
    EXPECT_FALSE(std::filesystem::exists(path("NETPROF.txt")));
}

// Every road that closes the program from outside the piece runs the engine's quit, which
// appends the transfer totals beside the program.
TEST_F(Svrun32Run, EveryCloseRoadRunsTheEnginesQuit)
{
    std::string copy = make_program_copy();
    std::ofstream(path("NETPROF.on")) << "on";
    std::vector<CloseRoad> roads(std::begin(kCloseRoads), std::end(kCloseRoads));
    roads.push_back({ "alt+f4", "wait 100\nkey Alt+F4\nwait 100\n" });
    for (const CloseRoad& road : roads) {
        SCOPED_TRACE(road.name);
        std::filesystem::remove(path("NETPROF.txt"));
        ProgramRun result = run(road.script, {}, {}, copy);
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        EXPECT_TRUE(result.has("window closed \"Appended\"")) << result.log;
        std::string log = read_text(path("NETPROF.txt"));
        EXPECT_EQ(log.rfind("INET_READ_FILE        BytesRead = ", 0), 0u) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

} // namespace

namespace {

// A piece with the resume option whose walk the kernel trace shows.
constexpr const char* kResumePiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    prop 20 textz "Storvel"
    icon calc "One"
    icon map "Group" {
        icon calc "Two"
    }
}
)";

// The kernel and records lines of a run.
std::vector<std::string> engine_lines(const ProgramRun& result)
{
    std::vector<std::string> out;
    for (const std::string& event : result.events)
        if (event.rfind("kernel ", 0) == 0 || event.rfind("records ", 0) == 0)
            out.push_back(event);
    return out;
}

const std::vector<std::string> kFreshWalk
    = { "kernel enter 1 map \"\"", "kernel enter 7 calc \"One\"", "kernel done 7",
          "kernel enter 8 map \"Group\"", "kernel enter 9 calc \"Two\"", "kernel done 9",
          "kernel done 8", "kernel done 1", "kernel ended", "records saved" };

std::vector<std::string> with_front(
    std::vector<std::string> lines, const std::vector<std::string>& front)
{
    lines.insert(lines.begin(), front.begin(), front.end());
    return lines;
}

} // namespace

// The first run walks the piece and saves at the close; the second resumes where it ended
// and enters nothing; a damaged records file starts the piece fresh without a word.
TEST_F(Svrun32Run, PieceResumesFromItsRecordsAndStartsFreshWhenTheyAreDamaged)
{
    make_piece("piece.v5r", kResumePiece);
    const std::vector<std::string> trace = { "STORVEL_TRACE=kernel,records" };
    ProgramRun first = run("wait 100\nquit\n", trace);
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    EXPECT_EQ(
        engine_lines(first), with_front(kFreshWalk, { "records refused 5002", "records fresh" }));
    std::string records = windows_folder() + "/V5W_DATA/piece.rec";
    ASSERT_TRUE(std::filesystem::exists(records));

    ProgramRun second = run("wait 100\nquit\n", trace);
    EXPECT_EQ(
        engine_lines(second), (std::vector<std::string> { "records resumed", "records saved" }));

    static const struct {
        const char* name;
        size_t keep; // 0: bytes that are no records file
    } kDamage[] = { { "truncated", 120 }, { "random", 0 } };
    for (const auto& damage : kDamage) {
        SCOPED_TRACE(damage.name);
        std::string bytes = read_text(records);
        bytes = damage.keep ? bytes.substr(0, damage.keep) : std::string(500, '\x5a');
        std::ofstream(records, std::ios::binary | std::ios::trunc) << bytes;
        ProgramRun fresh = run("wait 100\nquit\n", trace);
        EXPECT_EQ(fresh.exit_code, 0) << fresh.errors;
        std::vector<std::string> lines = engine_lines(fresh);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - ptrdiff_t(kFreshWalk.size()), lines.end()),
            kFreshWalk);
        for (const std::string& event : fresh.events)
            EXPECT_EQ(event.rfind("message box", 0), std::string::npos) << event;
    }
}

// The box that names the records file by its host path.
std::string records_box(const std::string& records, const std::string& why)
{
    return "message box \"Storvel\" \"The file \\\"" + records + "\\\" cannot be opened because "
        + why + ".\" buttons \"OK\"";
}

// The records file another svrun32 holds is not touched: the piece with the resume option does
// not open (error 5), the box names the records, not the piece, and the file keeps its bytes.
TEST_F(Svrun32Run, RecordsAnotherInstanceHoldsFailTheOpeningAndStayAsTheyAre)
{
    make_piece("piece.v5r", kResumePiece);
    ProgramRun saved = run("wait 100\nquit\n");
    ASSERT_EQ(saved.exit_code, 0) << saved.errors;
    std::string records = windows_folder() + "/V5W_DATA/piece.rec";
    std::string piece = path("piece.v5r");
    Peer first(folder, "first", path("runtime"), "serve 60000\n", SVRUN32_PATH, { piece },
        { "STORVEL_WINDOWS_DIR=" + windows_folder() });
    ASSERT_TRUE(first.wait_for("piece opened \"" + piece + "\""));
    std::string before = read_text(records); // as the first holds it
    ASSERT_FALSE(before.empty());
    ProgramRun second = run("answer OK\nchoose-file cancel\n");
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_FALSE(second.has("piece opened \"" + piece + "\" title \"Storvel\""));
    EXPECT_TRUE(
        second.has(records_box(records, "another copy of the program has these records open")))
        << second.log;
    EXPECT_EQ(read_text(records), before);
}

// Records that cannot be opened are named in the box by their own host path, never the piece's.
// Records that cannot be made at all keep a piece with the resume option from opening; a name
// that cannot be opened for writing is left as it is and the piece runs on records in memory.
TEST_F(Svrun32Run, RecordsThatCannotBeOpenedAreNamedInTheBox)
{
    make_piece("piece.v5r", kResumePiece);
    const std::string data = windows_folder() + "/V5W_DATA";
    static const struct {
        const char* name;
        bool folder_is_a_file; // else the records file is a folder
        const char* why;
        bool opened;
    } kCases[] = {
        { "a file where the records folder should be", true,
            "the following error has occurred: invalid directory specification", false },
        { "a folder where the records file should be", false,
            "the following error has occurred: permission to access this file is denied", true },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(windows_folder());
        std::filesystem::create_directory(windows_folder());
        if (c.folder_is_a_file)
            std::ofstream(data) << "precious";
        else
            std::filesystem::create_directories(data + "/piece.rec");
        ProgramRun result = run("answer OK\nwait 100\nchoose-file cancel\nquit\n");
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        EXPECT_TRUE(result.has(records_box(data + "/piece.rec", c.why))) << result.log;
        EXPECT_EQ(
            result.has("piece opened \"" + path("piece.v5r") + "\" title \"Storvel\""), c.opened);
        if (c.folder_is_a_file)
            EXPECT_EQ(read_text(data), "precious");
        else
            EXPECT_TRUE(std::filesystem::is_directory(data + "/piece.rec"));
    }
}

namespace {

// The first Calc's calculation is one expression (a Test standing as a statement takes
// statements as its branches, so a bare 1 there is refused); the last one is statements.
constexpr const char* kTimedPiece = R"P(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    prop 20 textz "Storvel"
    icon calc "First" {
        attr 1 1
        code 1001 "Test(2 > 1, 1)"
    }
    icon wait "Timed" {
        code 1007 "1.5"
    }
    icon wait "Plain"
    icon calc "Last" {
        calc "if Test(2 > 1, 1) then exit"
    }
}
)P";

// The kernel lines of a run with the time each was logged at.
std::vector<std::pair<uint32_t, std::string>> timed_kernel_lines(const std::string& log)
{
    std::vector<std::pair<uint32_t, std::string>> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, 7, "kernel ") != 0)
            continue;
        out.emplace_back(uint32_t(std::stoul(line.substr(0, space))), line.substr(space + 1));
    }
    return out;
}

} // namespace

// Calcs run their calculations, the timed Wait ends 1.5 s (virtual) after it began waiting, the
// plain one at once; the second session resumes the ended piece and counts itself.
TEST_F(Svrun32Run, TimedWaitEndsOnTheVirtualClockAndTheSecondSessionIsCounted)
{
    make_piece("piece.v5r", kTimedPiece);
    ProgramRun first = run("wait 3000\nquit\n", { "STORVEL_TRACE=kernel,records" });
    EXPECT_EQ(first.exit_code, 0) << first.errors;
    std::vector<std::pair<uint32_t, std::string>> lines = timed_kernel_lines(first.log);
    std::vector<std::string> texts;
    uint32_t waited = 0, done = 0;
    for (const auto& [time, text] : lines) {
        texts.push_back(text);
        if (text == "kernel wait 8")
            waited = time;
        if (text == "kernel done 8")
            done = time;
    }
    EXPECT_EQ(texts,
        (std::vector<std::string> { "kernel enter 1 map \"\"", "kernel enter 7 calc \"First\"",
            "kernel calc 7 0", "kernel done 7", "kernel enter 8 wait \"Timed\"", "kernel wait 8",
            "kernel done 8", "kernel enter 9 wait \"Plain\"", "kernel wait 9", "kernel done 9",
            "kernel enter 10 calc \"Last\"", "kernel calc 10 0", "kernel done 10", "kernel done 1",
            "kernel ended" }));
    EXPECT_GE(done - waited, 1500u);
    EXPECT_LE(done - waited, 1520u);

    ProgramRun second = run("wait 100\nquit\n", { "STORVEL_TRACE=records" });
    EXPECT_EQ(second.exit_code, 0) << second.errors;
    EXPECT_TRUE(second.has("records resumed"));
    std::string out;
    ASSERT_EQ(pm_dump_learner(windows_folder() + "/V5W_DATA/piece.rec", path("piece.v5r"), out), 0)
        << out;
    EXPECT_NE(out.find("session count 2 seconds "), std::string::npos) << out;
    file_term(); // the dump's file table
}

// Every file under a folder, by its path inside it, with its bytes.
std::map<std::string, std::string> files_under(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()]
                = read_text(entry.path());
    }
    return files;
}

// Logging out, shutting down or kill while a piece waits at its timed Wait leaves what the close
// box leaves at that moment (the road they share): the learner's records with the Wait's elapsed
// time.
TEST_F(Svrun32Run, AnEndSignalMidPieceSavesWhatTheCloseBoxSaves)
{
    make_piece("piece.v5r", kTimedPiece);
    const std::vector<std::string> trace = { "STORVEL_TRACE=records" };
    ProgramRun quit = run("wait 500\nquit\n", trace);
    EXPECT_EQ(quit.exit_code, 0) << quit.errors;
    ASSERT_TRUE(quit.has("records saved")) << quit.log;
    std::map<std::string, std::string> expected = files_under(windows_folder());
    ASSERT_TRUE(expected.count("V5W_DATA/piece.rec"));

    std::string piece = path("piece.v5r");
    for (int number : { SIGTERM, SIGHUP, SIGINT }) {
        SCOPED_TRACE(number);
        std::filesystem::remove_all(windows_folder());
        std::filesystem::create_directory(windows_folder());
        Peer svrun32(folder, "signal", path("runtime"), "wait 500\nserve 20000\nkey Ctrl+Q\n",
            SVRUN32_PATH, { piece },
            { "STORVEL_WINDOWS_DIR=" + windows_folder(), "STORVEL_TRACE=records" });
        ASSERT_TRUE(svrun32.wait_for("serving")) << read_text(path("signal.stderr"));
        kill(svrun32.pid(), number);
        std::vector<std::string> events = svrun32.finish();
        EXPECT_NE(std::find(events.begin(), events.end(), "piece closed \"" + piece + "\""),
            events.end());
        EXPECT_EQ(files_under(windows_folder()), expected);
    }
}

// The start's "cannot be opened" box has OK alone and no close: an end signal while it is up
// answers it as Enter would, then cancels the open dialog and closes the main window.
TEST_F(Svrun32Run, AnEndSignalWhileTheStartsBoxIsUpAnswersItAndEndsTheProgram)
{
    std::string missing = path("nothing.v5r");
    for (int number : { SIGTERM, SIGHUP, SIGINT }) {
        SCOPED_TRACE(number);
        Peer svrun32(folder, "signal", path("runtime"), "serve 20000\n", SVRUN32_PATH, { missing },
            { "STORVEL_WINDOWS_DIR=" + windows_folder() });
        ASSERT_TRUE(svrun32.wait_for("serving")) << read_text(path("signal.stderr"));
        kill(svrun32.pid(), number);
        std::vector<std::string> events = svrun32.finish();
        auto at = [&](const std::string& event) {
            return std::find(events.begin(), events.end(), event) - events.begin();
        };
        std::string log;
        for (const std::string& event : events)
            log += event + "\n";
        ptrdiff_t answered = at("message box closed \"OK\"");
        ptrdiff_t cancelled = at("file dialog cancelled");
        ASSERT_LT(answered, ptrdiff_t(events.size())) << log;
        EXPECT_GT(cancelled, answered);
        EXPECT_LT(cancelled, ptrdiff_t(events.size()));
        EXPECT_EQ(events.back(), "window closed \"Storvel\"");
    }
}

// Each loop that waits for the learner, with a piece that stops in it: the line that says the
// loop is up, and the script's steps that take the learner into it.
struct WaitingLoop {
    const char* name;
    std::string piece;
    const char* up;
    const char* steps = "";
    bool set_first = true; // the piece's first Calc has set v to 7
};

// Whether the program ended within the time, collected; a program that stays is killed.
static bool ended_within(Peer& peer, int ms)
{
    for (int waited = 0; waited < ms; waited += 50) {
        if (waitpid(peer.pid(), nullptr, WNOHANG) == peer.pid()) {
            peer.forget();
            return true;
        }
        usleep(50 * 1000);
    }
    kill(peer.pid(), SIGKILL);
    waitpid(peer.pid(), nullptr, 0);
    peer.forget();
    return false;
}

// An end signal in any loop that waits for the learner ends the program in order: a modal
// dialog first, whether it has an owner or not (the runtime's file dialogs have none), a menu
// or a move by the keys, then the main window, whose close saves the records.
TEST_F(Svrun32Run, AnEndSignalInEveryLoopThatWaitsForTheLearnerEndsTheProgram)
{
    const std::string top = "var v 0\nicon map \"Loop\" {\n    attr 0x2000308 1\n"
                            "    prop 20 textz \"Loop\"\n"
                            "    icon calc \"Set\" {\n        calc \"v := 7\"\n    }\n";
    const std::string head = "kind PCRS\n" + top;
    const WaitingLoop kLoops[] = {
        { "Where is movie", head + R"(    icon movie "M" node 255 {
        movie-file "nothere.mp4"
        movie wait times 1
    }
    icon wait "K" {
        wait key
    }
}
)",
            "window shown \"Where is movie nothere.mp4?\"" },
        { "Find Library",
            "kind PCRS\nlibrary \"gone.v5e\"\n" + top
                + "    icon display \"Show\" link 1 7 \"Pic\"\n    icon wait \"K\" {\n"
                  "        wait key\n    }\n}\n",
            "window shown \"Find Library\"", "", false },
        { "the Find window", head + R"(    icon navigate "Finder" {
        navigate find search both
    }
    icon framework "Book" {
        icon display "Blank"
    }
}
)",
            "window shown \"Find\"" },
        { "a Wait icon", head + "    icon wait \"K\" {\n        wait key\n    }\n}\n",
            "piece opened" },
        { "a menu opened by Alt and its letter", kMenuLoopPiece, "menu opened \"Course\"",
            "key Alt+C\n" },
        { "a menu opened by a click", kMenuLoopPiece, "menu opened \"Course\"", "click 245 172\n" },
        { "a menu with the button held on its title", kMenuLoopPiece, "menu opened \"Course\"",
            "down 245 172\n" },
        { "the system menu", kMenuLoopPiece, "menu opened \"System\"", "key Alt+Space\n" },
        { "moving the window by the keys", kMenuLoopPiece, "menu chose \"Move\"",
            "key Alt+Space\nkey M\nkey Right\n" },
    };
    for (const WaitingLoop& loop : kLoops) {
        for (int number : { SIGTERM, SIGHUP, SIGINT }) {
            SCOPED_TRACE(std::string(loop.name) + ", signal " + std::to_string(number));
            std::filesystem::remove_all(windows_folder());
            std::filesystem::create_directory(windows_folder());
            make_piece("loop.v5r", loop.piece);
            std::string piece = path("loop.v5r");
            Peer svrun32(folder, "loop", path("runtime"),
                std::string("wait 300\n") + loop.steps + "wait 100\nserve 20000\n", SVRUN32_PATH,
                { piece }, { "STORVEL_WINDOWS_DIR=" + windows_folder() });
            ASSERT_TRUE(svrun32.wait_for(loop.up)) << read_text(path("loop.stderr"));
            ASSERT_TRUE(svrun32.wait_for("serving")) << read_text(path("loop.stderr"));
            kill(svrun32.pid(), number);
            bool ended = ended_within(svrun32, 10000);
            std::vector<std::string> events = svrun32.finish();
            std::string log;
            for (const std::string& event : events)
                log += event + "\n";
            EXPECT_TRUE(ended) << log;
            EXPECT_NE(std::find(events.begin(), events.end(), "piece closed \"" + piece + "\""),
                events.end())
                << log;
            EXPECT_EQ(events.back(), "window closed \"Loop\"") << log;
            std::string records;
            EXPECT_EQ(pm_dump_learner(windows_folder() + "/V5W_DATA/loop.rec", piece, records), 0)
                << log;
            if (loop.set_first) {
                EXPECT_NE(records.find("\nvar v 7"), std::string::npos) << records << log;
            }
            file_term(); // the dump's file table
        }
    }
}

// --- window placement -------------------------------------------------------------------------

// Preset 3 (640 x 480) with a title bar.
constexpr const char* kPlacedPiece = "kind PCRS\nicon map \"Top\" {\n prop 20 textz \"Placed\"\n "
                                     "attr 0x20004f0 3\n attr 0x2000102 1\n}\n";

TEST_F(Svrun32Run, PresetThreeWithATitleBarIsCentredWithItsCaptionTakenFromTheHeight)
{
    make_piece("placed.v5r", kPlacedPiece);
    ProgramRun result = run(
        "wait 100\nshot " + path("screen.png") + "\nshot " + path("window.png") + " Placed\nquit\n",
        {}, { "placed.v5r" });
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    Picture screen;
    Picture window;
    ASSERT_TRUE(read_png(path("screen.png"), screen));
    ASSERT_TRUE(read_png(path("window.png"), window));
    ASSERT_EQ(screen.width, 1024);
    ASSERT_EQ(screen.height, 768);
    // 640 x (480 - 18) inside a 3-pixel dialog frame and a 19-pixel caption.
    int frame = 3;
    int caption = 19;
    EXPECT_EQ(window.width, 640 + 2 * frame);
    EXPECT_EQ(window.height, 462 + 2 * frame + caption);
    int left = (1024 - window.width) / 2;
    int top = (768 - window.height) / 2;
    uint32_t desktop = screen.at(0, 0);
    EXPECT_EQ(screen.at(left - 1, top + 100), desktop);
    EXPECT_NE(screen.at(left, top + 100), desktop);
    EXPECT_EQ(screen.at(left + window.width, top + 100), desktop);
    EXPECT_NE(screen.at(left + 100, top), desktop);
    EXPECT_EQ(screen.at(left + 100, top - 1), desktop);
    EXPECT_EQ(screen.at(left + 100, top + window.height), desktop);
    EXPECT_NE(screen.at(left + 100, top + window.height - 1), desktop);
}

// --- about box --------------------------------------------------------------------------------

struct AboutCase {
    const char* name;
    const char* screen; // PLAT_SCREEN
    bool white_behind; // the 16-colour picture sits on white
};
static const AboutCase kAboutCases[] = {
    { "true colour", "1024x768x32", false },
    { "16 colours", "1024x768x4", true },
};

TEST_F(Svrun32Run, AboutBoxFromTheSystemMenuClosesByItselfAfterThreeSeconds)
{
    for (const AboutCase& row : kAboutCases) {
        SCOPED_TRACE(row.name);
        make_piece("placed.v5r", kPlacedPiece);
        std::string shot = path(std::string("about-") + row.screen + ".png");
        ProgramRun result = run("wait 100\nkey Alt+Space\nwait 100\nkey A\nwait 100\nshot " + shot
                + "\nwait 3000\nquit\n",
            { std::string("PLAT_SCREEN=") + row.screen }, { "placed.v5r" });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        int chose = result.index_of("menu chose \"About...\"");
        int shown = result.index_of("window shown \"\"");
        int closed = result.index_of("window closed \"\"");
        ASSERT_GE(chose, 0) << result.log;
        EXPECT_GT(shown, chose);
        EXPECT_GT(closed, shown);
        // Shown and closed 3000 ms apart on the virtual clock.
        auto time_of = [&](const std::string& event) {
            std::istringstream lines(result.log);
            for (std::string line; std::getline(lines, line);)
                if (line.substr(line.find(' ') + 1) == event)
                    return std::stoi(line);
            return -1;
        };
        EXPECT_EQ(time_of("window closed \"\"") - time_of("window shown \"\""), 3000);
        Picture screen;
        ASSERT_TRUE(read_png(shot, screen));
        // The box's client area is 177 x 234 centred on the screen in a 3-pixel frame; the
        // picture's corner is light grey with true colour and white with 16 colours.
        int left = 1024 / 2 - 177 / 2;
        int top = 768 / 2 - 234 / 2;
        EXPECT_EQ(screen.at(left + 2, top + 2), row.white_behind ? 0xffffffu : 0xc0c0c0u);
        EXPECT_NE(screen.at(512, top + 117), screen.at(left + 2, top + 2)); // the picture
    }
}

// A box over the presentation window has the keys: its caption is the active one and the
// window's the inactive one until the box is gone. The about box has no caption of its own.
TEST_F(Svrun32Run, ABoxOverTheWindowTakesTheActiveCaptionAndGivesItBack)
{
    constexpr uint32_t kActive = 0x000080, kInactive = 0x808080;
    constexpr int kWindowX = 400, kWindowY = 150; // the window's caption, clear of its title
    struct BoxCase {
        const char* name;
        const char* open; // from a second after the start
        const char* close;
        int x, y; // a pixel of the box's caption; x 0: none
    };
    static const BoxCase kBoxes[] = {
        { "the print question", "", "answer Cancel\n", 560, 349 },
        { "the about box", "key Alt+Space\nwait 100\nkey A\n", "wait 3100\n", 0, 0 },
    };
    make_piece("boxes.v5r",
        "kind PCRS\nicon map \"Top\" {\n prop 20 textz \"Placed\"\n attr 0x20004f0 3\n"
        " attr 0x2000102 1\n icon wait \"Second\" {\n wait time 1\n }\n"
        " icon calc \"Print\" {\n calc \"PrintScreen()\"\n }\n"
        " icon wait \"Long\" {\n wait time 100\n }\n}\n");
    for (const BoxCase& box : kBoxes) {
        SCOPED_TRACE(box.name);
        const std::string open = path("open.png"), closed = path("closed.png");
        const char* print = *box.open ? "answer Cancel\nwait 100\n" : "";
        ProgramRun result = run(std::string("wait 1100\n") + print + box.open + "wait 100\nshot "
                + open + "\n" + box.close + "wait 200\nshot " + closed + "\nquit\n",
            {}, { "boxes.v5r" });
        EXPECT_EQ(result.exit_code, 0) << result.errors;
        Picture up, gone;
        ASSERT_TRUE(read_png(open, up));
        ASSERT_TRUE(read_png(closed, gone));
        EXPECT_EQ(up.at(kWindowX, kWindowY), kInactive) << "the window under the box";
        if (box.x) {
            EXPECT_EQ(up.at(box.x, box.y), kActive) << "the box";
        }
        EXPECT_EQ(gone.at(kWindowX, kWindowY), kActive) << "the window once the box is gone";
    }
}

namespace {

// A piece with the resume option whose one interaction waits for one kind of response.
struct WaitingKind {
    const char* name;
    const char* response; // the response icon's lines
    const char* first; // what the first session does before it closes
    const char* answer; // the last session's answer
};

// The styles an entry field types in: with them the field makes no style of its own.
constexpr const char* kEntryStyles = R"(styles 40 raw names long flags 0 default 1
style-name "Arial" "Arial" flags 0
style-font 1 12
style 1 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1
style 2 mask 0x4300 color 0x000000 font-name 1 font 1 slot-flags 1
)";

// The stage's 0,0 is at 192,162 on the headless screen (window preset 3 with its title bar).
static const WaitingKind kWaitingKinds[] = {
    { "typed text",
        "icon calc \"jupiter\" node 30 response text {\n branch exit\n }\n"
        "icon calc \"Other\" node 31 response text {\n answer anything\n }\n",
        "type jup\n", "key End\ntype iter\nkey Enter\n" },
    { "key", "icon calc \"y\" node 30 response key {\n branch exit\n }\n", "", "key Y\n" },
    { "hot spot",
        "icon calc \"Spot\" node 30 response hot-spot {\n area 100 100 200 150\n branch exit\n }\n",
        "", "click 342 287\n" },
};

} // namespace

// A question closed and resumed, twice, still takes its answer: a typed answer keeps its text
// and its field takes keys again.
TEST_F(Svrun32Run, AQuestionResumedTwiceStillTakesItsAnswer)
{
    for (const WaitingKind& kind : kWaitingKinds) {
        SCOPED_TRACE(kind.name);
        std::filesystem::remove_all(windows_folder());
        std::filesystem::create_directory(windows_folder());
        make_piece("piece.v5r",
            std::string("kind PCRS\n") + kEntryStyles
                + "icon map \"Top\" {\n attr 0x2000308 1\n"
                  " window preset 3 title-bar title \"Resume\"\n"
                  " icon interaction \"Ask\" node 20 {\n"
                + kind.response + " }\n}\n");
        const std::vector<std::string> trace = { "STORVEL_TRACE=judge" };
        ProgramRun first = run(
            std::string("wait 500\n") + kind.first + "wait 300\nkey Ctrl+Q\nwait 300\n", trace);
        EXPECT_EQ(first.exit_code, 0) << first.errors;
        ProgramRun second = run("wait 500\nkey Ctrl+Q\nwait 300\n", trace);
        EXPECT_EQ(second.exit_code, 0) << second.errors;
        ProgramRun third = run(
            std::string("wait 500\n") + kind.answer + "wait 500\nkey Ctrl+Q\nwait 300\n", trace);
        EXPECT_EQ(third.exit_code, 0) << third.errors;
        EXPECT_TRUE(third.has("judge take 30 1")) << third.log;
    }
}

// A typed answer comes back armed as it was left: the caret where typing or a key put it, or
// the answer a wrong try left selected, which the next typing replaces.
TEST_F(Svrun32Run, ATypedAnswerComesBackWithItsCaretAndSelection)
{
    struct Row {
        const char* why;
        const char* first; // typed before the learner quits
        const char* then; // typed after the return, then Enter
    };
    const Row kRows[] = {
        { "caret after the text", "type jup\n", "type iter\n" },
        { "caret moved to the start", "type iter\nkey Home\n", "type jup\n" },
        { "a wrong try's answer selected", "type mars\nkey Enter\n", "type jupiter\n" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.why);
        std::filesystem::remove_all(windows_folder());
        std::filesystem::create_directory(windows_folder());
        make_piece("piece.v5r",
            std::string("kind PCRS\n") + kEntryStyles
                + "icon map \"Top\" {\n attr 0x2000308 1\n"
                  " window preset 3 title-bar title \"Resume\"\n"
                  " icon interaction \"Ask\" node 20 {\n"
                  "icon calc \"jupiter\" node 30 response text {\n branch exit\n }\n"
                  "icon calc \"Other\" node 31 response text {\n answer anything\n }\n"
                  " }\n}\n");
        const std::vector<std::string> trace = { "STORVEL_TRACE=judge" };
        ProgramRun first = run(
            std::string("wait 500\n") + row.first + "wait 300\nkey Ctrl+Q\nwait 300\n", trace);
        EXPECT_EQ(first.exit_code, 0) << first.errors;
        ProgramRun second = run(
            std::string("wait 500\n") + row.then + "key Enter\nwait 500\nkey Ctrl+Q\nwait 300\n",
            trace);
        EXPECT_EQ(second.exit_code, 0) << second.errors;
        EXPECT_TRUE(second.has("judge take 30 1")) << second.log;
    }
}

// A wrong drop with put back: the object glides home before the response's icons run, so they
// see it where it went back to, not where it was dropped.
TEST_F(Svrun32Run, APutBackGlidesHomeBeforeTheResponsesIconsRun)
{
    make_piece("piece.v5r", R"pmd(kind PCRS
var during ""
var after ""
icon map "Top" {
    attr 0x2000308 1
    window preset 3 title-bar title "Put back"
    icon display "Sun" node 20 {
        content 100
        positioning 1
        point 480 60
        movable 1
    }
    icon interaction "Return" node 21 {
        icon calc "Mars" node 22 response target {
            area 400 250 600 350
            prop 39 u16 20 0
            attr 0x10906C0 1
            branch exit
            calc "during := String(DisplayX@\"Sun\") ^ \",\" ^ String(DisplayY@\"Sun\")"
        }
    }
    icon wait "Later" node 23 {
        wait time 3
    }
    icon calc "Check" node 24 {
        calc "after := String(DisplayX@\"Sun\") ^ \",\" ^ String(DisplayY@\"Sun\")"
    }
}
record 100 52 zlib
    pic header 0 0 20 20
    pic fill-color 255 200 0
    pic line-color 255 200 0
    pic rect 0 0 20 20
end
)pmd");
    ProgramRun result = run("wait 500\ndown 682 232\nwait 100\nmove 682 312\nwait 100\n"
                            "move 692 412\nwait 100\nmove 692 462\nwait 100\nup 692 462\n"
                            "wait 5500\nkey Ctrl+Q\nwait 300\n");
    EXPECT_EQ(result.exit_code, 0) << result.errors;
    std::string out;
    ASSERT_EQ(pm_dump_learner(windows_folder() + "/V5W_DATA/piece.rec", path("piece.v5r"), out), 0)
        << out;
    file_term();
    std::smatch during, after;
    ASSERT_TRUE(std::regex_search(out, during, std::regex("var during \"([^\"]*)\""))) << out;
    ASSERT_TRUE(std::regex_search(out, after, std::regex("var after \"([^\"]*)\""))) << out;
    EXPECT_FALSE(during[1].str().empty()) << out;
    EXPECT_EQ(during[1].str(), after[1].str()) << out;
}
