/*
 * Tests the platform's process layer: splitting and joining command lines by Windows rules,
 * building a code-page tail from host arguments, starting, waiting for, terminating and closing
 * processes, and WinExec- and ShellExecute-style launches. The launch tests install
 * record_and_skip as the launch observer, which records each argument vector and folder in
 * s_launches and skips the start, so what would have run can be checked without the programs
 * existing. ProcessTest resets process state and makes a private temporary folder for each test,
 * in both host and Windows forms. Tests that change the code page reset it before they end.
 */
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/path.h"
#include "platform/kernel/process.h"
#include "platform/print/print.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace plat;

namespace {

using Args = std::vector<std::string>;

// One splitting case: the raw line, whether its first word is read as a program name or as an
// argument, and the words it must give.
struct SplitCase {
    const char* line;
    CommandLineStart start;
    Args expected;
};

// Short names for the two starting modes, so each table row fits on one line.
constexpr CommandLineStart kProgram = CommandLineStart::program_name;
constexpr CommandLineStart kArgument = CommandLineStart::argument;

// Traced from the table: as an argument, a\\\"b has three backslashes before a quote, giving one
// backslash and a literal quote, so the word is a\"b. With four backslashes, as in a\\\\"b c", two
// backslashes remain and the quote opens a group, giving a\\b c. An unclosed quote runs to the end
// of the line.
static const SplitCase kSplitCases[] = {
    { "", kProgram, {} },
    { "   \t ", kProgram, {} },
    { "  prog  a\tb  ", kProgram, { "prog", "a", "b" } },
    // A program name keeps its backslashes; quotes only group.
    { R"("C:\Program Files\App\app.exe" -x)", kProgram,
        { R"(C:\Program Files\App\app.exe)", "-x" } },
    { R"(C:\dir\"sub dir"\a.exe x)", kProgram, { R"(C:\dir\sub dir\a.exe)", "x" } },
    { R"(C:\dir\ x)", kProgram, { R"(C:\dir\)", "x" } },
    // Arguments follow the backslash and quote rules.
    { R"("abc" d e)", kArgument, { "abc", "d", "e" } },
    { R"(a\\\b d"e f"g h)", kArgument, { R"(a\\\b)", "de fg", "h" } },
    { R"(a\\\"b c d)", kArgument, { R"(a\"b)", "c", "d" } },
    { R"(a\\\\"b c" d e)", kArgument, { R"(a\\b c)", "d", "e" } },
    { R"(a"b"" c d)", kArgument, { R"(ab" c d)" } },
    { R"("" x "")", kArgument, { "", "x", "" } },
    { R"("a\\" b)", kArgument, { R"(a\)", "b" } },
    { R"(C:\DATA\ "C:\My Docs\")", kArgument, { R"(C:\DATA\)", R"(C:\My Docs")" } },
    { R"("unclosed quote)", kArgument, { "unclosed quote" } },
    { R"(tail\)", kArgument, { R"(tail\)" } },
};

// SCOPED_TRACE adds the input line to every failure, so a bad row shows which line it was.
TEST(CommandLine, SplitsByWindowsRules)
{
    for (const SplitCase& c : kSplitCases) {
        SCOPED_TRACE(c.line);
        // Both the count and the order of the words must match.
        EXPECT_EQ(command_line_split(c.line, c.start), c.expected);
    }
}

// Joining must quote and escape each argument so that splitting gives back exactly the same
// vector.
TEST(CommandLine, JoinedArgumentsSplitBackUnchanged)
{
    // Covers an empty argument, an embedded quote, a trailing backslash, a tab and backslashes
    // before a quote. A trailing backslash inside quotes must be doubled by the join, or it would
    // escape the closing quote.
    static const Args kVectors[] = {
        { "prog", "plain", "two words", "", R"(a"b)", R"(trail\)", R"(tab	and\"quote\\)" },
        { R"(C:\Program Files\a.exe)", R"(C:\My Docs\)" },
        { "" },
    };
    for (const Args& args : kVectors) {
        // Splitting uses its default starting mode here, which must read the first joined word
        // back unchanged.
        std::string line = command_line_join(args);
        SCOPED_TRACE(line);
        EXPECT_EQ(command_line_split(line), args);
    }
}

// The words a program was started with, as WinMain's tail: in the active code page, quoted
// where they hold blanks, so that the runtime reads the names the host gave; a name the page
// cannot hold keeps its '?' and is known as lost.
TEST(CommandLine, HostArgumentsBecomeTheTailInTheCodePage)
{
    // One host launch: the code page to use, the words after the program, the exact tail bytes
    // expected, and whether the first word must be marked as lost.
    struct Case {
        uint32_t page;
        Args argv; // without the program
        const char* tail;
        bool lost;
    };
    // Expected tails are written as byte escapes in the target page. A word with blanks is quoted,
    // and a word that ends in a backslash has that backslash doubled so the closing quote still
    // ends the word. The sequence ?\? avoids a trigraph in the literal. The last row has no
    // blanks, so it stays unquoted even though it lost a character.
    static const Case kCases[] = {
        { CP_WESTERN, { "/tmp/Kurs für José/p.v5r" }, "\"/tmp/Kurs f\374r Jos\351/p.v5r\"", false },
        { CP_WESTERN, { "Übung é.v5r", "-TARGETICON", "7" }, "\"\334bung \351.v5r\" -TARGETICON 7",
            false },
        { CP_WESTERN, { "a  b\\" }, "\"a  b\\\\\"", false },
        { CP_WESTERN, { "" }, "\"\"", false },
        { CP_WESTERN, { "한글 과정/p.v5r" }, "\"?? ?\?/p.v5r\"", true },
        { CP_KOREAN, { "한글 과정/p.v5r" }, "\"\307\321\261\333 \260\372\301\244/p.v5r\"", false },
        { CP_KOREAN, { "C:\\Übung\\p.v5r" }, "C:\\?bung\\p.v5r", true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.tail);
        // ASSERT, because the expected bytes mean nothing if the host cannot switch to this page.
        ASSERT_TRUE(set_active_code_page(c.page));
        // argv[0] stands for the program, which the tail leaves out. The other pointers point into
        // the strings of the static table, so they stay valid for the call.
        std::vector<const char*> argv { "svrun32" };
        for (const std::string& word : c.argv)
            argv.push_back(word.c_str());
        // argc is taken from the vector, so the program name is counted exactly as a host main
        // would count it.
        std::string tail = command_line_from_host(int(argv.size()), argv.data());
        EXPECT_EQ(tail, c.tail);
        // Splits the tail back into words and asks the path layer whether the first word is a
        // known lost name. Only the first word is checked.
        EXPECT_EQ(path_has_lost_name(command_line_split(tail, kArgument)[0]), c.lost);
    }
    // Puts the global code page and path state back so that later tests start from their defaults.
    codepage_reset();
    path_reset();
}

// A launch the observer saw.
struct Launch {
    // The exact vector passed to process_start, with the program first.
    Args argv;
    std::string folder;
};

// Shared between the observer and the tests. It is cleared in SetUp and before each case, so a
// size check sees only the current launch.
static std::vector<Launch> s_launches;

// Has the signature of a launch observer. Returning skip means no process runs, yet the start
// still succeeds, as ObserverSeesLaunchesAndMaySkipThem shows.
static LaunchDecision record_and_skip(const Args& argv, const std::string& folder)
{
    s_launches.push_back({ argv, folder });
    return LaunchDecision::skip;
}

// A fixture that gives each test a fresh temporary folder and clean process state, so observers
// and files from one test cannot leak into another.
class ProcessTest : public testing::Test {
protected:
    // process_reset runs first, so a launch observer left by an earlier test cannot intercept this
    // one's starts.
    void SetUp() override
    {
        process_reset();
        s_launches.clear();
        // mkdtemp fills in the X's in place, which is why the pattern's buffer is passed through
        // data().
        std::string pattern = testing::TempDir() + "plat_process_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // The WinExec and ShellExecute cases build their commands from this Windows form, so an
        // empty result would make every command wrong.
        m_windows_folder = path_from_host(m_folder);
        ASSERT_FALSE(m_windows_folder.empty());
    }
    // Files are removed before folders because rmdir only removes an empty folder. The "with
    // space" folder exists in only one test, and rmdir's failure is ignored everywhere else.
    void TearDown() override
    {
        process_reset();
        for (const std::string& file : m_files)
            unlink(file.c_str());
        // Must come after the unlink loop, which removes "with space/my prog" from inside this
        // folder.
        rmdir((m_folder + "/with space").c_str());
        rmdir(m_folder.c_str());
    }

    // A file in the test's folder; mode 0755 makes it a program.
    std::string make_file(const std::string& name, const std::string& text, mode_t mode)
    {
        // Writes through a temporary stream that flushes and closes at the end of the statement,
        // so chmod acts on the complete file.
        std::string host = m_folder + "/" + name;
        std::ofstream(host) << text;
        chmod(host.c_str(), mode);
        m_files.push_back(host);
        return host;
    }

    std::string m_folder;
    std::string m_windows_folder;
    std::vector<std::string> m_files;
};

// Starts the process, waits without a time limit, reads the exit code and closes the handle. It
// uses EXPECT rather than ASSERT so that it can return a value; if any step fails, the test still
// records the failure and the function returns 0.
static uint32_t run_to_end(const Args& argv, const std::string& folder = "")
{
    ProcessHandle process = process_start(argv, folder);
    EXPECT_TRUE(process) << get_last_error();
    EXPECT_TRUE(process_wait(process, INFINITE));
    uint32_t code = 0;
    EXPECT_TRUE(process_get_exit_code(process, code));
    process_close(process);
    return code;
}

// Exit codes pass through unchanged, a bare name is looked up on PATH, and the working folder is
// applied to the child.
TEST_F(ProcessTest, StartsFromAnArgumentVector)
{
    EXPECT_EQ(run_to_end({ "/bin/true" }), 0u);
    // false exits with 1, which shows the bare name really ran rather than merely being accepted.
    EXPECT_EQ(run_to_end({ "false" }), 1u); // a bare name is found on PATH
    // Arguments arrive one by one, blanks and quotes untouched: no shell splits them.
    EXPECT_EQ(
        run_to_end({ "/bin/sh", "-c", R"(test "$1" = "a \"b\" c")", "sh", R"(a "b" c)" }), 0u);
    // A nonzero shell exit must come back as the same number.
    EXPECT_EQ(run_to_end({ "/bin/sh", "-c", "exit 7" }), 7u);
    // Compares physical paths with pwd -P on both sides, so the check still holds when the
    // temporary folder lies behind a symbolic link.
    EXPECT_EQ(run_to_end({ "/bin/sh", "-c", R"x(test "$(pwd -P)" = "$(cd "$1" && pwd -P)")x", "sh",
                             m_folder },
                  m_folder),
        0u);
}

// The code page is the system's on Windows: a program started from a Korean one is Korean too.
TEST_F(ProcessTest, AStartedProgramGetsTheActiveCodePage)
{
    // Each page is tried in turn; a page the host cannot set is skipped instead of failing.
    static const uint32_t kPages[] = { 1252, 949 };
    for (uint32_t page : kPages) {
        SCOPED_TRACE(page);
        if (!set_active_code_page(page))
            continue; // the host cannot convert it
        // The child must see this exact name=value line.
        std::string expected = "PLAT_CODEPAGE=" + std::to_string(page);
        // The shell first counts the lines that start with PLAT_CODEPAGE= and requires exactly
        // one, then requires the exact expected line. A missing variable fails the check, and so
        // does a duplicate.
        EXPECT_EQ(run_to_end({ "/bin/sh", "-c",
                      "env | grep -c '^PLAT_CODEPAGE=' | grep -qx 1 && env | grep -qx \"$1\"", "sh",
                      expected }),
            0u);
    }
    codepage_reset();
}

// Each start failure must set the Windows error code shown in its row.
TEST_F(ProcessTest, StartFailuresGiveWindowsCodes)
{
    // A plain, non-executable file that the "a document" row tries to run.
    make_file("notes.txt", "text\n", 0644);
    // The rows need m_folder, so the table is local to the test rather than static.
    const struct {
        const char* name;
        Args argv;
        std::string folder;
        uint32_t error;
    } kFailures[] = {
        { "missing program", { "/no/such/program" }, "", ERROR_FILE_NOT_FOUND },
        { "missing on PATH", { "no-such-program-anywhere" }, "", ERROR_FILE_NOT_FOUND },
        { "a folder", { m_folder }, "", ERROR_ACCESS_DENIED },
        { "a document", { m_folder + "/notes.txt" }, "", ERROR_BAD_EXE_FORMAT },
        { "missing working folder", { "/bin/true" }, m_folder + "/gone", ERROR_DIRECTORY },
        { "empty vector", {}, "", ERROR_FILE_NOT_FOUND },
    };
    for (const auto& c : kFailures) {
        SCOPED_TRACE(c.name);
        // Clearing the error first means a code left over from the previous row cannot pass the
        // check.
        set_last_error(0);
        EXPECT_FALSE(process_start(c.argv, c.folder));
        EXPECT_EQ(get_last_error(), c.error);
    }
}

// Waiting with a zero timeout on a running process must fail with WAIT_TIMEOUT, and its exit code
// must read as STILL_ACTIVE. After terminate, the given code 42 becomes the exit code.
TEST_F(ProcessTest, WaitTimesOutAndTerminateEnds)
{
    ProcessHandle process = process_start({ "/bin/sleep", "30" }, "");
    ASSERT_TRUE(process);
    // A zero timeout only polls; sleep 30 is still running, so the wait reports a timeout.
    EXPECT_FALSE(process_wait(process, 0));
    EXPECT_EQ(get_last_error(), WAIT_TIMEOUT);
    uint32_t code = 0;
    EXPECT_TRUE(process_get_exit_code(process, code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // The process ends with the code passed to terminate, not with a signal's value.
    EXPECT_TRUE(process_terminate(process, 42));
    EXPECT_TRUE(process_wait(process, INFINITE));
    EXPECT_TRUE(process_get_exit_code(process, code));
    EXPECT_EQ(code, 42u);

    // Once closed, the handle is no longer valid, so reading its exit code fails with
    // ERROR_INVALID_HANDLE.
    EXPECT_TRUE(process_close(process));
    EXPECT_FALSE(process_get_exit_code(process, code));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
    // A handle value that process_start never returned is rejected with the same error.
    EXPECT_FALSE(process_wait(ProcessHandle { 0x12345 }, 0));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
}

// With record_and_skip as the observer, a start is recorded and succeeds without running anything.
TEST_F(ProcessTest, ObserverSeesLaunchesAndMaySkipThem)
{
    // The observer stays installed until process_reset in TearDown.
    process_set_launch_observer(record_and_skip);
    ProcessHandle skipped = process_start({ "no-such-program-anywhere", "x" }, m_folder);
    // The program does not exist, yet the start succeeds: a bare name reaches the observer without
    // being found on PATH first.
    ASSERT_TRUE(skipped); // headless runs do not depend on what the host has installed
    // Starting from STILL_ACTIVE proves that the read really wrote 0, since a read that left code
    // alone would fail the next check.
    uint32_t code = STILL_ACTIVE;
    EXPECT_TRUE(process_get_exit_code(skipped, code));
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(s_launches.size(), 1u);
    EXPECT_EQ(s_launches[0].argv, (Args { "no-such-program-anywhere", "x" }));
    EXPECT_EQ(s_launches[0].folder, m_folder);

    // A path to a missing file fails before the observer is called, so the recorded launches stay
    // at one.
    EXPECT_FALSE(process_start({ "/no/such/program" }, "")); // a path is still checked
    EXPECT_EQ(s_launches.size(), 1u);
}

// One WinExec-style case. The result is the value start_program returns; arguments may contain
// {H}, which stands for the host folder.
struct WinExecCase {
    const char* name;
    const char* command; // {F} stands for the test folder's Windows path
    uint32_t result;
    const char* program; // the host program in the test folder; "" any; null none started
    Args arguments;
};

// In these rows 33 marks a started program. An unquoted command takes its name past blanks, as far
// as the first prefix that names a program; ".EXE" and letter case are matched against the
// extensionless host file. Arguments that are Windows paths are turned into host paths, and
// code-page text becomes UTF-8.
static const WinExecCase kWinExecCases[] = {
    { "quoted program with arguments", R"("{F}\tool" a "b c")", 33, "tool", { "a", "b c" } },
    { "unquoted name with blanks", R"({F}\with space\my prog one two)", 33, "with space/my prog",
        { "one", "two" } },
    { ".EXE finds the host program", R"({F}\TOOL.EXE x)", 33, "tool", { "x" } },
    { "Windows path arguments map", R"({F}\tool {F}\notes.txt)", 33, "tool", { "{H}/notes.txt" } },
    { "text in the code page goes as UTF-8", "{F}\\tool caf\351 \"{F}\\no\374.txt\"", 33, "tool",
        { "café", "{H}/noü.txt" } },
    { "bare name on PATH", "true -v", 33, "", { "-v" } },
    { "missing program", R"({F}\absent.exe a)", 2, nullptr, {} },
    { "missing folder", R"({F}\no\such\prog.exe)", 3, nullptr, {} },
    { "a document", R"({F}\notes.txt)", 11, nullptr, {} },
    { "empty line", "  ", 2, nullptr, {} },
};

// Replaces every {F} with the Windows folder and every {H} with the host folder. Each search
// starts again from the beginning of the text, so neither replacement may itself contain a marker.
static std::string expand(
    std::string text, const std::string& windows_folder, const std::string& host_folder)
{
    // The loop ends when find returns npos, which happens once no {F} is left.
    for (size_t at; (at = text.find("{F}")) != std::string::npos;)
        text.replace(at, 3, windows_folder);
    for (size_t at; (at = text.find("{H}")) != std::string::npos;)
        text.replace(at, 3, host_folder);
    return text;
}

// Builds a program, a document and a program inside a folder whose name has a blank, then checks
// what start_program would launch through the skipping observer.
TEST_F(ProcessTest, WinExecFindsProgramsByWindowsRules)
{
    make_file("tool", "#!/bin/sh\nexit 0\n", 0755);
    make_file("notes.txt", "text\n", 0644);
    mkdir((m_folder + "/with space").c_str(), 0755);
    make_file("with space/my prog", "#!/bin/sh\nexit 0\n", 0755);
    // Installed after the files are made, so every case below is recorded and none of them runs.
    process_set_launch_observer(record_and_skip);

    for (const WinExecCase& c : kWinExecCases) {
        SCOPED_TRACE(c.name);
        s_launches.clear();
        // Both the command and the expected arguments go through the same expansion, so the rows
        // stay free of the temporary paths.
        EXPECT_EQ(start_program(expand(c.command, m_windows_folder, m_folder)), c.result);
        if (!c.program) {
            EXPECT_TRUE(s_launches.empty());
            continue;
        }
        ASSERT_EQ(s_launches.size(), 1u);
        // For a named program the first word must be its host path. For "", whatever PATH resolved
        // is accepted, because where true lives differs from host to host.
        Args expected { *c.program ? m_folder + "/" + c.program : s_launches[0].argv[0] };
        for (const std::string& argument : c.arguments)
            expected.push_back(expand(argument, m_windows_folder, m_folder));
        EXPECT_EQ(s_launches[0].argv, expected);
    }
}

// Without an observer, start_program really starts /bin/true and returns 33. A missing name in an
// existing folder returns 2.
TEST_F(ProcessTest, WinExecReallyStarts)
{
    // The Windows form of a host path must find the same program.
    EXPECT_EQ(start_program(path_from_host("/bin/true")), 33u);
    EXPECT_EQ(start_program(path_from_host("/bin") + "\\no-such-program-anywhere"), 2u);
}

// Programs run directly with their parameters. Documents, folders and addresses go to xdg-open,
// and the print verb hands the host path to the printer observer, which records it in s_launches
// under the word "printed".
TEST_F(ProcessTest, ShellExecuteRunsProgramsAndOpensDocuments)
{
    make_file("tool", "#!/bin/sh\nexit 0\n", 0755);
    make_file("Notes.txt", "text\n", 0644);
    // Its mode bit alone does not make this file a program: the "executable bit alone" row expects
    // it to go to xdg-open.
    make_file("marked.txt", "a document on a file system that marks all files executable\n", 0755);
    process_set_launch_observer(record_and_skip);
    // The printer observer reports success by returning true and records the path in the same
    // shape as a launch.
    printer_set_document_observer([](const std::string& host_path) {
        s_launches.push_back({ { "printed", host_path }, "" });
        return true;
    });
    // A short alias, so the table rows stay readable.
    const std::string& w = m_windows_folder;
    // The rows show that verbs match without regard to case, that an empty verb acts like open,
    // and that file names are matched without case ("notes.TXT" finds Notes.txt). Parameters given
    // with a document are dropped. A relative name is looked up in the given folder. Missing
    // files, paths and working folders each give their own SE_ERR code.
    const struct {
        const char* name;
        std::string verb, file, parameters, folder;
        uint32_t result;
        Args argv; // what was launched, empty when nothing was
    } kCases[] = {
        { "program with parameters", "open", w + "\\tool", "-a \"b c\"", w, 33,
            { m_folder + "/tool", "-a", "b c" } },
        { "relative to the folder", "", "TOOL", "", w, 33, { m_folder + "/tool" } },
        { "document", "OPEN", "notes.TXT", "ignored", w, 33,
            { "xdg-open", m_folder + "/Notes.txt" } },
        { "executable bit alone", "open", w + "\\marked.txt", "", "", 33,
            { "xdg-open", m_folder + "/marked.txt" } },
        { "folder", "open", w, "", "", 33, { "xdg-open", m_folder } },
        { "address", "open", "https://example.org/a?b=1&c", "", "", 33,
            { "xdg-open", "https://example.org/a?b=1&c" } },
        { "mail address", "open", "mailto:someone@example.org", "", "", 33,
            { "xdg-open", "mailto:someone@example.org" } },
        { "print hands a document to the printer", "print", w + "\\Notes.txt", "", "", 33,
            { "printed", m_folder + "/Notes.txt" } },
        { "a program cannot be printed", "print", w + "\\tool", "", "", SE_ERR_NOASSOC, {} },
        { "no other verb", "edit", w + "\\Notes.txt", "", "", SE_ERR_NOASSOC, {} },
        { "missing file", "open", w + "\\absent.txt", "", "", SE_ERR_FNF, {} },
        { "missing path", "open", w + "\\no\\such\\a.txt", "", "", SE_ERR_PNF, {} },
        { "missing working folder", "open", "Notes.txt", "", w + "\\gone", SE_ERR_PNF, {} },
        { "empty file", "open", "", "", "", SE_ERR_FNF, {} },
    };
    // Each row starts with an empty record, so the size check counts only this row's launch.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        s_launches.clear();
        EXPECT_EQ(shell_execute(c.verb, c.file, c.parameters, c.folder), c.result);
        // An empty argv in a row means nothing may have been launched or printed.
        if (c.argv.empty()) {
            EXPECT_TRUE(s_launches.empty());
            continue;
        }
        ASSERT_EQ(s_launches.size(), 1u);
        EXPECT_EQ(s_launches[0].argv, c.argv);
    }
}

// With no opener found on PATH, opening a document reports that no program is associated with it.
TEST_F(ProcessTest, ShellExecuteWithoutAnOpenerIsNoAssociation)
{
    make_file("Notes.txt", "text\n", 0644);
    std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
    // PATH is set to the test folder, which holds only Notes.txt, so the lookup for xdg-open
    // fails.
    setenv("PATH", m_folder.c_str(), 1); // a desktop without xdg-open
    uint32_t result = shell_execute("open", m_windows_folder + "\\Notes.txt", "", "");
    // PATH is restored before the check, so a failing EXPECT cannot leave PATH changed for later
    // tests.
    setenv("PATH", saved_path.c_str(), 1);
    EXPECT_EQ(result, SE_ERR_NOASSOC);
}

} // namespace
