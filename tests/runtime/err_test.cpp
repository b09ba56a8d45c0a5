/*
 * Checks the error-text lookups and the error log. Fixed cases map Windows and runtime codes to
 * texts, once through the test_msg string table and once through the built-in rows. A scan of six
 * source folders then requires every k...Err... constant, except the listed exclusions, to have a
 * text in both sources. ErrLogTest writes V5W.LOG in a private Windows folder under a frozen
 * clock, where the ShowErrors setting decides whether anything is written and callbacks add
 * context lines. A nested or failing write must not block later ones, and err_internal must show
 * its box, log, and throw.
 */
#include "box_fixture.h"
#include "platform/kernel/path.h"
#include "runtime/files/err.h"
#include "runtime/files/ini.h"
#include "runtime/files/util.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Picks the lookup a case goes through: windows uses msg_error_text, runtime uses
// msg_runtime_error_text.
enum class Table { windows, runtime };

struct TextCase {
    const char* name;
    Table table;
    int32_t code;
    const char* expected;
};

// The windows lookup also answers runtime codes such as 5003, but the runtime lookup refuses a
// Windows code such as 2, while both know 4. Codes 5006 and 11 share the damaged-file text and
// 5014 shares the read-only text. Any unknown code, negatives included, reads "unknown error (N)".
static const TextCase kTextCases[] = {
    { "not found", Table::windows, 2, "no such file or directory" },
    { "second code of a row", Table::windows, 30,
        "bad file handle or attempt to write to read-only file" },
    { "third code of a row", Table::windows, 1130, "computer memory is full" },
    { "longer than 100 characters", Table::windows, 1118,
        "the filename format is incorrect, possibly because long filenames are not supported on "
        "this "
        "volume. Please use a valid name." },
    { "a name the code page cannot hold", Table::windows, 1113,
        "the name has letters that the code page in use cannot hold" },
    { "a runtime code goes through", Table::windows, 5003, "too many records" },
    { "no error goes through", Table::windows, 0, "no error" },
    { "unknown to both", Table::windows, 12345, "unknown error (12345)" },
    { "negative", Table::windows, -1, "unknown error (-1)" },
    { "damaged file", Table::runtime, 5000, "file is damaged or not an Storvel file" },
    { "second runtime code of a row", Table::runtime, 5007, "SVM file format too old (or new)" },
    { "plug-in", Table::runtime, 8009, "Plexa failed" },
    { "shared with the Windows table", Table::runtime, 4, "too many open files" },
    { "a Windows code is unknown here", Table::runtime, 2, "unknown error (2)" },
    { "a code between the rows", Table::runtime, 5010, "unknown error (5010)" },
    { "a file cut short", Table::windows, 5006, "file is damaged or not an Storvel file" },
    { "a record shorter than it claims", Table::windows, 11,
        "file is damaged or not an Storvel file" },
    { "a packaged file is not changed", Table::windows, 5014,
        "bad file handle or attempt to write to read-only file" },
    { "a volume that does not answer", Table::windows, 1005, "disk is not ready" },
};

// The same texts from the program's string table and, where it lacks them, from the built-in
// rows.
TEST(ErrorTexts, MapCodesToTexts)
{
    struct Source {
        const char* name;
        plat::ModuleHandle module;
    };
    const Source sources[] = {
        { "string table", plat::get_resource_module("test_msg") },
        { "built in", plat::ModuleHandle {} },
    };
    // A missing test_msg module would give an empty handle, and the first pass would silently test
    // the built-in rows twice.
    ASSERT_TRUE(sources[0].module);
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        // The chosen module stays set for the whole pass; msg_reset afterwards restores the
        // default so later tests are not affected.
        msg_set_resource_module(source.module);
        for (const TextCase& c : kTextCases) {
            SCOPED_TRACE(c.name);
            const char* text = c.table == Table::windows ? msg_error_text(c.code)
                                                         : msg_runtime_error_text(c.code);
            EXPECT_STREQ(text, c.expected);
        }
    }
    msg_reset();
}

// The error constants of the foundation, the file layer, the record files, the node store, the
// pieces and the engine, read from their sources as NAME = NUMBER: a constant named k...Err...
// is a code someone may show.
struct ErrorConstant {
    std::string name;
    std::string file;
    int32_t code;
};

// Walks every .h and .cpp file under the six folders and collects each NAME = NUMBER match found
// on a line. The same name found in two files gives two entries, and each is checked.
std::vector<ErrorConstant> error_constants()
{
    static const char* const kFolders[] = { "runtime/base", "runtime/files", "runtime/store",
        "runtime/nodes", "runtime/pieces", "runtime/engine" };
    // The name must start with k and contain Err followed by a capital letter, so kFileErrNotReady
    // matches but kErrorCount does not, since Err is followed by "o". The value may be negative.
    const std::regex constant(R"(\b(k[A-Za-z0-9]*Err[A-Z][A-Za-z0-9_]*)\s*=\s*(-?[0-9]+)\b)");
    std::vector<ErrorConstant> out;
    for (const char* folder : kFolders) {
        for (const auto& entry :
            fs::recursive_directory_iterator(fs::path(STORVEL_SOURCE_DIR) / folder)) {
            std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                if (line.find("Err") == std::string::npos)
                    continue; // the expression is slow; most lines name no error
                // Several constants on one line each become an entry; the number is parsed as
                // long, then narrowed to int32_t.
                for (std::sregex_iterator it(line.begin(), line.end(), constant), end; it != end;
                     ++it)
                    out.push_back({ (*it)[1].str(), entry.path().filename().string(),
                        int32_t(std::stol((*it)[2].str())) });
            }
        }
    }
    return out;
}

// Numbers that never reach the error texts.
static const std::set<std::string> kNotShownConstants = {
    "kErrRecordRead", // a picture's record read: it picks a sub-message of the display error
    "kErrNoProperty", // an icon without the property: its caller takes a fallback value
};

// Every error code these layers can raise has its text in the tables, from the string table and
// built in: a new constant without a row fails here.
TEST(ErrorTexts, EveryErrorConstantOfTheLowerLayersHasItsText)
{
    std::vector<ErrorConstant> constants = error_constants();
    auto named = [&](const std::string& name) {
        return std::any_of(constants.begin(), constants.end(),
            [&](const ErrorConstant& c) { return c.name == name; });
    };
    // The walk found the sources (a moved folder would let every constant pass unseen).
    ASSERT_TRUE(named("kErrShortRead"));
    ASSERT_TRUE(named("kFileErrNotReady"));
    ASSERT_TRUE(named("kErrStampDiffers"));
    ASSERT_TRUE(named("kErrDamagedRecord"));
    // Each excluded name must still be found in the sources, so the exclusion list cannot keep
    // names that no longer exist.
    for (const std::string& name : kNotShownConstants)
        EXPECT_TRUE(named(name)) << name << " is gone: take it off the list";
    // The same two sources as MapCodesToTexts: the test_msg string table, then an empty handle for
    // the built-in rows.
    const plat::ModuleHandle sources[] = { plat::get_resource_module("test_msg"), {} };
    ASSERT_TRUE(sources[0]);
    for (plat::ModuleHandle source : sources) {
        msg_set_resource_module(source);
        for (const ErrorConstant& c : constants) {
            if (kNotShownConstants.count(c.name))
                continue;
            // Every constant goes through msg_error_text, because the windows lookup also answers
            // runtime codes.
            std::string text = msg_error_text(c.code);
            EXPECT_EQ(text.find("unknown error"), std::string::npos)
                << c.name << " = " << c.code << " (" << c.file << ") has no text"
                << (source ? " in the string table" : " built in");
        }
    }
    msg_reset();
}

// A Windows folder of the test's own with V5W.INI in it, a program folder without one, and a
// fixed local time.
class ErrLogTest : public BoxTest {
protected:
    // saved_windows_dir keeps the caller's STORVEL_WINDOWS_DIR so TearDown can restore it, or
    // unset it when there was none.
    std::string windows, saved_windows_dir;

    void SetUp() override
    {
        BoxTest::SetUp();
        if (const char* old = std::getenv("STORVEL_WINDOWS_DIR"))
            saved_windows_dir = old;
        windows = folder + "/WinDir";
        fs::create_directories(windows);
        fs::create_directories(folder + "/Prog");
        // The last argument 1 overwrites any value already set, so err and ini read this test's
        // folder.
        setenv("STORVEL_WINDOWS_DIR", windows.c_str(), 1);
        // Clears settings read by an earlier test before the program folder is pointed at the
        // empty Prog folder.
        ini_reset();
        app_set_exe_folder(plat::path_from_host(folder + "/Prog").c_str());
        uint64_t file_time = 0;
        // Judging by the log stamp the tests expect, the fields are year, month, an unprinted
        // field (4), day, hour, minute, second and millisecond. The stamp shows
        // month/day/two-digit year, then hour:minute:second.
        plat::SystemTime time { 2026, 12, 4, 10, 15, 4, 5, 0 };
        ASSERT_TRUE(plat::system_time_to_file_time(time, file_time));
        // The virtual clock starts at that file time; both entries in
        // EntriesAreAppendedAndTheCategoryIsCut carry the same stamp.
        plat::clock_use_virtual(1000, file_time);
    }
    void TearDown() override
    {
        ini_reset();
        // Puts the environment back as it was before SetUp.
        if (saved_windows_dir.empty())
            unsetenv("STORVEL_WINDOWS_DIR");
        else
            setenv("STORVEL_WINDOWS_DIR", saved_windows_dir.c_str(), 1);
        BoxTest::TearDown();
    }
    // Writes V5W.INI first and only then calls ini_init, so the settings are read from the new
    // file.
    void settings(const std::string& text)
    {
        std::ofstream(windows + "/V5W.INI", std::ios::binary) << text;
        ini_init(0);
    }
    std::string log_path() const { return windows + "/V5W.LOG"; }
    std::string log_text() const
    {
        std::ifstream in(log_path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Program path, a space and the version text, then CRLF: the third line of every log entry.
    static std::string program_line()
    {
        char version[256] = {};
        util_version_text(version, int(sizeof version), 1);
        return plat::get_program_path() + " " + version + "\r\n";
    }
};

struct ShowErrorsCase {
    const char* name;
    const char* settings;
    bool written;
};

// yes, True and 1 turn the log on. no, 0, a missing key, or the key under another section leave it
// off.
static const ShowErrorsCase kShowErrorsCases[] = {
    { "yes", "[Debug]\r\nShowErrors=yes\r\n", true },
    { "True", "[Debug]\r\nShowErrors=True\r\n", true },
    { "1", "[Debug]\r\nShowErrors=1\r\n", true },
    { "no", "[Debug]\r\nShowErrors=no\r\n", false },
    { "0", "[Debug]\r\nShowErrors=0\r\n", false },
    { "missing key", "[Debug]\r\nOther=yes\r\n", false },
    { "other section", "[Options]\r\nShowErrors=yes\r\n", false },
};

TEST_F(ErrLogTest, ShowErrorsDecidesWhetherTheLogIsWritten)
{
    for (const ShowErrorsCase& c : kShowErrorsCases) {
        SCOPED_TRACE(c.name);
        // Removing the log first makes the exists check reflect only this case's write.
        fs::remove(log_path());
        settings(c.settings);
        EXPECT_EQ(err_write_log("Internal Error", "pigutl, 146"), c.written);
        EXPECT_EQ(fs::exists(log_path()), c.written);
    }
}

TEST_F(ErrLogTest, WithoutSettingsFileNothingIsLogged)
{
    // The Windows folder is new for each test and no V5W.INI was written, so ShowErrors is unset.
    ini_init(0);
    EXPECT_FALSE(err_write_log("Internal Error", "pigutl, 146"));
    EXPECT_FALSE(fs::exists(log_path()));
}

std::string course_path() { return "C:\\COURSE\\INTRO.V5R"; }
std::string records_path() { return "C:\\V5W_DATA\\INTRO.REC"; }
std::string nothing_open() { return ""; }

TEST_F(ErrLogTest, TheEntryHasItsContextLines)
{
    // A one-letter Y also turns logging on.
    settings("[Debug]\r\nShowErrors=Y\r\n");
    err_set_log_context(course_path, records_path);
    EXPECT_TRUE(err_write_log("Internal Error", "pigutl, 146"));
    // Entry layout: "+++ category: detail", the stamp, the program line and "Windows 5.1". Course
    // and Records lines from the two callbacks follow, then a blank line.
    std::string expected = "+++ Internal Error: pigutl, 146\r\n"
                           "12/10/26 15:04:05\r\n"
        + program_line()
        + "Windows 5.1\r\n"
          "Course: C:\\COURSE\\INTRO.V5R\r\n"
          "Records: C:\\V5W_DATA\\INTRO.REC\r\n"
          "\r\n";
    EXPECT_EQ(log_text(), expected);
}

TEST_F(ErrLogTest, EntriesAreAppendedAndTheCategoryIsCut)
{
    settings("[Debug]\r\nShowErrors=1\r\n");
    std::ofstream(log_path(), std::ios::binary) << "old entry\r\n";
    // nothing_open returns an empty path and the records callback is null, so the entries carry no
    // Course or Records line.
    err_set_log_context(nothing_open, nullptr);
    EXPECT_TRUE(err_write_log("Internal Error", "first"));
    // The category is cut to 20 characters: "A category longer th" is exactly 20.
    EXPECT_TRUE(err_write_log("A category longer than twenty", "second"));
    std::string entry_tail = "12/10/26 15:04:05\r\n" + program_line() + "Windows 5.1\r\n\r\n";
    std::string expected = "old entry\r\n"
                           "+++ Internal Error: first\r\n"
        + entry_tail + "+++ A category longer th: second\r\n" + entry_tail;
    EXPECT_EQ(log_text(), expected);
}

// A second write while one is under way (an error raised by the first) answers 1 and writes
// nothing of its own.
bool g_inner_result = false;
// Used as the course callback, so it calls err_write_log while the outer write is still under way.
std::string write_again()
{
    g_inner_result = err_write_log("Inner", "x");
    return "";
}

TEST_F(ErrLogTest, AWriteDuringAWriteIsSkipped)
{
    settings("[Debug]\r\nShowErrors=1\r\n");
    err_set_log_context(write_again, nullptr);
    EXPECT_TRUE(err_write_log("Outer", "y"));
    EXPECT_TRUE(g_inner_result);
    std::string text = log_text();
    // Exactly one entry: "+++ " at offset 0 and nowhere after it.
    EXPECT_EQ(text.find("+++ "), 0u);
    EXPECT_EQ(text.find("+++ ", 1), std::string::npos);
    EXPECT_TRUE(err_write_log("Outer", "y")); // the flag is clear again
}

// An internal error raised while the log is written leaves the write; the errors after it
// (a release step's, say) are still logged.
std::string raise_while_writing() { plat::raise_internal_error("inner", 7); }

TEST_F(ErrLogTest, AnErrorThatLeavesAWriteDoesNotStopLaterEntries)
{
    settings("[Debug]\r\nShowErrors=1\r\n");
    err_set_log_context(raise_while_writing, nullptr);
    // The exception raised in the callback leaves err_write_log as plat::InternalError.
    EXPECT_THROW(err_write_log("Internal Error", "first"), plat::InternalError);
    // Clearing the callbacks keeps the second write from raising again.
    err_set_log_context(nullptr, nullptr);
    // Succeeds because the in-write flag was cleared even though the first write left by an
    // exception.
    EXPECT_TRUE(err_write_log("Internal Error", "second"));
    EXPECT_NE(log_text().find("+++ Internal Error: second\r\n"), std::string::npos) << log_text();
}

TEST_F(ErrLogTest, AnInternalErrorShowsTheBoxLogsAndThrows)
{
    settings("[Debug]\r\nShowErrors=yes\r\n");
    // Feeds the message box that err_internal shows; the box is answered with OK.
    start_script("wait 10\nanswer OK\n");
    try {
        err_internal("pigutl", 146);
        ADD_FAILURE() << "err_internal returned";
    } catch (const plat::InternalError& error) {
        EXPECT_STREQ(error.module, "pigutl");
        EXPECT_EQ(error.line, 146);
    }
    // log_lines is the box fixture's record of beeps and boxes, kept apart from the V5W.LOG text.
    std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "beep hand");
    EXPECT_EQ(lines[1], "message box \"Internal Error\" \"pigutl, 146\" buttons \"OK\"");
    // The fresh log starts with this entry, so the file was written before the throw.
    EXPECT_EQ(log_text().find("+++ Internal Error: pigutl, 146\r\n"), 0u);
    // The window host is enabled again once the box is answered.
    EXPECT_TRUE(plat::is_window_enabled(host));
}

} // namespace
