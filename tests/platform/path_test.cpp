#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/path.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

// A fresh temp tree with mixed-case names, mapped as drive T: and made the current drive.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "plat_path_XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which needs the writable buffer that
        // std::string::data gives.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The reset comes before mapping T:, so drive roots and current folders left by another
        // test cannot leak in.
        path_reset();
        set_drive_root('T', root_);
        ASSERT_TRUE(set_current_directory("T:\\"));
        fs::create_directories(root_ + "/Docs/Sub");
        fs::create_directories(root_ + "/Media");
        touch("Docs/ReadMe.TXT");
        touch("Docs/Sub/Deep.dat");
        touch("Media/Sound.WAV");
    }
    void TearDown() override
    {
        path_reset();
        set_active_code_page(CP_WESTERN);
        fs::remove_all(root_);
    }
    // Writes one byte through a temporary stream, which is closed again by the end of the
    // statement.
    void touch(const std::string& relative) { std::ofstream(root_ + "/" + relative) << "x"; }
    std::string host(const std::string& relative) const { return root_ + "/" + relative; }

    std::string root_;
};

TEST_F(PathTest, WindowsPathsFindMixedCaseNames)
{
    struct Case {
        const char* name;
        const char* path;
        const char* host; // below the temp root
    };
    // Each case pairs a drive path with the host file, below the temp root, that it must resolve
    // to. Names that do not exist keep the spelling they were given from the first missing
    // component onward.
    static const Case kCases[] = {
        { "every component in other case", "T:\\docs\\readme.txt", "Docs/ReadMe.TXT" },
        { "forward slashes", "T:/DOCS/README.TXT", "Docs/ReadMe.TXT" },
        { "mixed separators, lower drive", "t:\\Docs/sub\\DEEP.DAT", "Docs/Sub/Deep.dat" },
        { "doubled separator", "T:\\docs\\\\readme.txt", "Docs/ReadMe.TXT" },
        { "dot and dot-dot", "T:\\docs\\.\\sub\\..\\README.TXT", "Docs/ReadMe.TXT" },
        { "dot-dot stops at the root", "T:\\..\\..\\docs", "Docs" },
        { "final dot dropped", "T:\\docs\\readme.txt.", "Docs/ReadMe.TXT" },
        { "missing name keeps its spelling", "T:\\docs\\NewFile.txt", "Docs/NewFile.txt" },
        { "below a missing folder", "T:\\NoDir\\sub\\Deep.DAT", "NoDir/sub/Deep.DAT" },
        { "rooted on the current drive", "\\media\\sound.wav", "Media/Sound.WAV" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path_to_host(c.path), host(c.host));
    }
}

TEST_F(PathTest, NamesDifferingOnlyInCasePickExactThenFirstInByteOrder)
{
    touch("Dup.txt");
    touch("DUP.txt");
    // An exact match wins. For dup.TXT neither name matches exactly, and DUP.txt sorts first
    // because 'U' (0x55) is below 'u' (0x75).
    EXPECT_EQ(path_to_host("T:\\Dup.txt"), host("Dup.txt"));
    EXPECT_EQ(path_to_host("T:\\DUP.txt"), host("DUP.txt"));
    EXPECT_EQ(path_to_host("T:\\dup.TXT"), host("DUP.txt"));
}

TEST_F(PathTest, RelativePathsUseTheCurrentFolderOfTheirDrive)
{
    // U: is mapped onto the Media folder and has its root as its current folder.
    set_drive_root('U', root_ + "/Media");
    ASSERT_TRUE(set_current_directory("T:\\docs\\sub"));
    EXPECT_EQ(get_current_directory(), "T:\\docs\\sub");
    EXPECT_EQ(path_to_host("deep.dat"), host("Docs/Sub/Deep.dat"));
    EXPECT_EQ(path_to_host("..\\readme.txt"), host("Docs/ReadMe.TXT"));
    // "U:name" resolves against U:'s current folder, not T:'s.
    EXPECT_EQ(path_to_host("U:sound.wav"), host("Media/Sound.WAV"));

    // Changing drive keeps T:'s own current folder for "T:name".
    ASSERT_TRUE(set_current_directory("U:\\"));
    EXPECT_EQ(get_current_directory(), "U:\\");
    EXPECT_EQ(path_to_host("sound.wav"), host("Media/Sound.WAV"));
    EXPECT_EQ(path_to_host("T:deep.dat"), host("Docs/Sub/Deep.dat"));
    EXPECT_EQ(get_full_path_name("T:"), "T:\\docs\\sub");
    // T:'s own current folder is still \docs\sub, so ".." climbs to \docs and x is added there.
    EXPECT_EQ(get_full_path_name("T:..\\x"), "T:\\docs\\x");
}

TEST_F(PathTest, FullPathNamesAreNormalised)
{
    ASSERT_TRUE(set_current_directory("T:\\Docs"));
    struct Case {
        const char* path;
        const char* full;
    };
    // Trailing dots and spaces are dropped from each component, a component of only dots beyond
    // ".." vanishes, and on a UNC path ".." stops at the share.
    static const Case kCases[] = {
        { "a\\b\\..\\c", "T:\\Docs\\a\\c" },
        { "..\\..\\..\\x", "T:\\x" },
        { "/x/./y/", "T:\\x\\y\\" },
        { "c:\\A\\B.", "C:\\A\\B" },
        { "C:\\name.ext. . ", "C:\\name.ext" },
        { "C:\\dir.\\f", "C:\\dir\\f" },
        { "C:\\a\\...", "C:\\a" },
        { "\\\\srv\\share\\a\\..\\b", "\\\\srv\\share\\b" },
        { "T:\\", "T:\\" },
        { ".", "T:\\Docs" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(get_full_path_name(c.path), c.full);
    }
}

TEST_F(PathTest, UnusablePathsGiveEmptyAndTheirError)
{
    struct Case {
        const char* name;
        std::string_view path;
        uint32_t error;
    };
    static const Case kCases[] = {
        { "empty", "", ERROR_PATH_NOT_FOUND },
        { "UNC share", "\\\\server\\share\\x", ERROR_PATH_NOT_FOUND },
        { "unmapped drive", "Q:\\x", ERROR_PATH_NOT_FOUND },
        { "not a drive letter", "1:\\x", ERROR_INVALID_NAME },
        { "wildcard", "T:\\docs\\*.txt", ERROR_INVALID_NAME },
        { "colon inside", "T:\\a:b", ERROR_INVALID_NAME },
        { "angle bracket", "T:\\a<b", ERROR_INVALID_NAME },
        { "control character", "T:\\a\tb", ERROR_INVALID_NAME },
        { "NUL inside", std::string_view("T:\\a\0b", 6), ERROR_INVALID_NAME },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The error is cleared first, so each case proves that path_to_host itself set the code.
        set_last_error(0);
        EXPECT_EQ(path_to_host(c.path), "");
        EXPECT_EQ(get_last_error(), c.error);
    }
}

TEST_F(PathTest, HostPathsMapBackThroughTheLongestRoot)
{
    // The trailing slash is stored trimmed, as get_drive_root shows. U:'s root lies inside T:'s,
    // so the longer match must win for files under Media.
    set_drive_root('U', root_ + "/Media/");
    EXPECT_EQ(get_drive_root('u'), root_ + "/Media");
    EXPECT_EQ(path_from_host(root_ + "/Media/Sound.WAV"), "U:\\Sound.WAV");
    EXPECT_EQ(path_from_host(root_ + "//Docs/./Sub/../ReadMe.TXT"), "T:\\Docs\\ReadMe.TXT");
    EXPECT_EQ(path_from_host(root_), "T:\\");
    // After the reset, paths under neither mapped root fall back to C:, which covers the host's
    // root.
    EXPECT_EQ(path_from_host("/etc/passwd"), "C:\\etc\\passwd");
    EXPECT_EQ(path_to_host(path_from_host(host("Docs/Sub/Deep.dat"))), host("Docs/Sub/Deep.dat"));

    // Unmapping C: leaves this path with no drive at all. A relative host path has none either, so
    // it also maps to empty.
    set_drive_root('C', "");
    set_last_error(0);
    EXPECT_EQ(path_from_host("/etc/passwd"), "");
    EXPECT_EQ(get_last_error(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(path_from_host("relative/name"), "");
}

TEST_F(PathTest, SetCurrentDirectoryRefusesWhatIsNoFolder)
{
    struct Case {
        const char* path;
        uint32_t error;
    };
    // A missing last component gives FILE_NOT_FOUND, a missing folder before it gives
    // PATH_NOT_FOUND, and an existing file gives ERROR_DIRECTORY.
    static const Case kCases[] = {
        { "T:\\missing", ERROR_FILE_NOT_FOUND },
        { "T:\\missing\\deeper", ERROR_PATH_NOT_FOUND },
        { "T:\\docs\\readme.txt", ERROR_DIRECTORY },
        { "Q:\\", ERROR_PATH_NOT_FOUND },
    };
    ASSERT_TRUE(set_current_directory("T:\\docs"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(set_current_directory(c.path));
        EXPECT_EQ(get_last_error(), c.error);
        // A refused change leaves the current folder exactly as it was.
        EXPECT_EQ(get_current_directory(), "T:\\docs");
    }
}

TEST_F(PathTest, ProgramPathIsTheRunningExecutable)
{
    char exe[PATH_MAX];
    // readlink does not add a terminator, so one byte is kept free and the string is built from
    // the returned length.
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    std::string program = get_program_path();
    EXPECT_EQ(path_to_host(program), std::string(exe, size_t(length)));
    std::string folder = get_program_folder();
    // The program path must be the folder followed by a backslash and the file name.
    EXPECT_EQ(program.substr(0, folder.size() + 1), folder + "\\");
    EXPECT_EQ(
        path_to_host(folder), fs::path(std::string(exe, size_t(length))).parent_path().string());
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // A null value unsets the variable for the scope, and the destructor then restores or unsets
    // it to match what was there before.
    ScopedEnv(const char* name, const char* value)
        : name_(name)
    {
        // The old value is copied because the pointer getenv returns may not survive the setenv or
        // unsetenv that follows.
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    std::optional<std::string> old_;
};

TEST_F(PathTest, WindowsDirectoryFollowsTheEnvironmentAndIsCreated)
{
    struct Case {
        const char* name;
        const char* override_dir; // below the root, or null
        const char* data_home; // below the root, or null, or relative
        const char* expected;
    };
    // A data home starting with '!' is passed as the rest of the string without the temp root in
    // front, giving a relative path that must be ignored in favour of HOME.
    static const Case kCases[] = {
        { "override wins", "win/dir", "xdg", "T:\\win\\dir" },
        { "XDG data home", nullptr, "xdg", "T:\\xdg\\storvel\\windows" },
        { "relative XDG is ignored", nullptr, "!relative",
            "T:\\home\\.local\\share\\storvel\\windows" },
        { "home fallback", nullptr, nullptr, "T:\\home\\.local\\share\\storvel\\windows" },
    };
    ScopedEnv home("HOME", host("home").c_str());
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string override_dir = c.override_dir ? host(c.override_dir) : "";
        std::string data_home = !c.data_home ? ""
            : c.data_home[0] == '!'          ? c.data_home + 1
                                             : host(c.data_home);
        ScopedEnv o("STORVEL_WINDOWS_DIR", c.override_dir ? override_dir.c_str() : nullptr);
        ScopedEnv x("XDG_DATA_HOME", c.data_home ? data_home.c_str() : nullptr);
        std::string windows = get_windows_directory();
        EXPECT_EQ(windows, c.expected);
        // Beyond naming the folder, get_windows_directory has to create it on the host.
        EXPECT_TRUE(fs::is_directory(path_to_host(windows)));
    }
}

TEST(PathWildcard, DosRulesIgnoringCase)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    static const Case kCases[] = {
        { "*", "anything.at.all", true }, { "*.*", "noextension", true },
        { "*.*", ".hidden", true }, { "*.", "noextension", true }, { "*.", "name.txt", false },
        { "*.", "..", true }, { "*.txt", "README.TXT", true }, { "*.txt", "a.b.txt", true },
        { "*.txt", "a.txtx", false }, { "*.txt", "atxt", false },
        { "readme.*", "ReadMe", true }, // '.' before '*' also matches the end of the name
        { "a?c", "abc", true }, { "a?c", "a.c", false }, // '?' never takes the '.'
        { "a?.txt", "a.txt", true }, // but may take nothing before it
        { "???", "ab", true }, { "???", "abcd", false }, { "?????", "Sub", true },
        { "a.?.c", "A.B.C", true }, { "*a*b", "xxaxxb", true }, { "*a*b", "xxaxxbx", false },
        { "exact", "EXACT", true }, { "exact", "exacter", false }, { "exacter", "exact", false },
        { "a.b", "A.B", true }, { "a.b", "a.c", false }, { "a\xff", "A\xff", true },
        { "a\xff", "a\xfe", false }, // bytes that are not UTF-8
        { "\xc3\xa4rger.txt", "\xc3\x84RGER.TX", false },
        { "\xc3\xa4rger.txt", "\xc3\x84RGER.TXT", true }, // Latin-1 letters fold as ASCII does
        { "\xd0\xb4*", "\xd0\x94\xd0\xb0", true }, // and so do Cyrillic ones
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(path_wildcard_match(c.pattern, c.name), c.match);
    }
}

TEST_F(PathTest, CodePageNamesMapToUtf8HostNames)
{
    touch("\xc3\xa4rger.txt"); // "ärger.txt"
    EXPECT_EQ(path_to_host("T:\\\xc4RGER.TXT"), host("\xc3\xa4rger.txt")); // 'Ä' in 1252
    // Mapping back gives the name in the active code page's bytes, not in UTF-8.
    EXPECT_EQ(path_from_host(host("\xc3\xa4rger.txt")), "T:\\\xe4rger.txt");
}

// A host name in the code page it is read in: held, it maps both ways; else it comes back with
// '?' for the letters the page lacks, and every road through it answers 1113, which says why,
// where a search would answer 2 or 3 and an open 123. A '?' nobody got from the host stays 123.
TEST_F(PathTest, NamesTheCodePageCannotHoldAnswer1113OnEveryRoad)
{
    // Each case names a folder in UTF-8 on the host and gives how path_from_host should spell it
    // in the page, and whether the page can hold every character.
    struct Case {
        uint32_t page;
        const char* name; // UTF-8
        const char* spelled; // in the page
        bool held;
    };
    static const Case kCases[] = {
        { CP_WESTERN, "José x", "Jos\351 x", true },
        { CP_WESTERN, "Übung", "\334bung", true },
        { CP_WESTERN, "한글 과정", "?? ??", false },
        { CP_KOREAN, "한글 과정", "\307\321\261\333 \260\372\301\244", true },
        { CP_KOREAN, "José x", "Jos? x", false },
        { CP_KOREAN, "Übung", "?bung", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.page));
        ASSERT_TRUE(set_active_code_page(c.page));
        fs::create_directories(host(c.name));
        touch(std::string(c.name) + "/f.txt");
        // The folder is created inside the loop under the page being tested, and its spelling is
        // checked through the file inside it.
        std::string file = path_from_host(host(std::string(c.name) + "/f.txt"));
        std::string folder = std::string("T:\\") + c.spelled;
        EXPECT_EQ(file, folder + "\\f.txt");
        EXPECT_EQ(path_has_lost_name(file), !c.held);
        // Resolving succeeds only for held names; for the rest it returns empty and sets
        // ERROR_NO_UNICODE_TRANSLATION.
        auto reaches = [&](std::string_view path, const std::string& wanted) {
            set_last_error(0);
            EXPECT_EQ(path_to_host(path), c.held ? wanted : "") << path;
            EXPECT_EQ(get_last_error(), c.held ? 0u : ERROR_NO_UNICODE_TRANSLATION) << path;
        };
        reaches(file, host(std::string(c.name) + "/f.txt"));
        FindData found;
        // A wildcard search inside the folder and a search for the folder itself must both fail
        // the same way when the name was lost.
        for (const std::string& pattern : { folder + "\\*.txt", folder }) {
            set_last_error(0);
            FindHandle search = find_first_file(pattern, found);
            EXPECT_EQ(bool(search), c.held) << pattern;
            EXPECT_EQ(get_last_error(), c.held ? 0u : ERROR_NO_UNICODE_TRANSLATION) << pattern;
            find_close(search);
        }
        {
            // The Windows folder is placed inside the case's folder, so its lost name must also
            // block resolving a file within it.
            ScopedEnv windows("STORVEL_WINDOWS_DIR", host(std::string(c.name) + "/win").c_str());
            reaches(
                get_windows_directory() + "\\V5W.INI", host(std::string(c.name) + "/win/V5W.INI"));
        }
        // The host working directory is moved into the case's folder and the path state reset, so
        // the program's starting folder now carries that name; relative "f.txt" must resolve
        // through it.
        std::string started = fs::current_path();
        fs::current_path(host(c.name)); // a folder the program was started in
        path_reset();
        set_drive_root('T', root_);
        reaches("f.txt", host(std::string(c.name) + "/f.txt"));
        fs::current_path(started);
        if (!c.held) {
            // Adding an 'x' to the lost spelling gives a name no host lookup produced, so its '?'
            // is treated as an invalid character.
            EXPECT_EQ(path_to_host(folder + "x\\f.txt"), "");
            EXPECT_EQ(get_last_error(), ERROR_INVALID_NAME);
        }
    }
}

TEST_F(PathTest, DoubleByteTrailBytesAreNotSeparators)
{
    // Not every system can provide this code page, so the test skips instead of failing.
    if (!set_active_code_page(CP_SHIFT_JIS))
        GTEST_SKIP() << "code page 932 is not available";
    touch("\xe8\xa1\xa8.txt"); // U+8868, 0x95 0x5C in code page 932
    EXPECT_EQ(path_to_host("T:\\\x95\x5c.txt"), host("\xe8\xa1\xa8.txt"));
    // "T:\dir\" is 7 bytes long, so the name starts at offset 7; the 0x5C trail byte inside the
    // character is not taken as a separator.
    EXPECT_EQ(path_name_offset("T:\\dir\\\x95\x5c.txt"), 7u);
}

} // namespace
