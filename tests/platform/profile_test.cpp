/*
 * Tests the INI profile layer against Win32's profile answers: reading values, section lists and
 * key lists into fixed buffers with their cut and NUL rules, reading integers, editing a file
 * while keeping every other byte, and how saves reach disk. Save tests cover the temporary file
 * and rename, symbolic links, owner and mode, folder sync, the size cap, and in-place saves with a
 * copy of the old text. ProfileFiles gives each test a private folder under /tmp, with helpers
 * that write and read raw bytes. The table-driven tests reuse a single a.ini, and the ProfileText
 * tests call the in-memory entries on strings directly.
 */
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_save.h"
#include "platform/kernel/path.h"
#include "platform/kernel/profile.h"
#include "tests/other_user.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::literals;
namespace fs = std::filesystem;

namespace {

// The bytes from each case's size up to 72 are filled with 'X' and must still hold 'X' after the
// call. This leaves at least eight guard bytes after the largest size used.
constexpr uint32_t kBufferSize = 72; // cases use at most 64; the rest must stay untouched

// A private folder under /tmp; absolute host paths are their own Windows paths (C: is "/").
class ProfileFiles : public ::testing::Test {
protected:
    // A new folder for each test, so files never carry over from one test to the next.
    void SetUp() override
    {
        char pattern[] = "/tmp/plat_profile_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    // remove_all also deletes subfolders and links that tests create.
    void TearDown() override { fs::remove_all(m_folder); }

    // Joins a name onto the test folder. The name may include a subfolder.
    std::string path(const char* name) const { return m_folder + "/" + name; }
    // Binary mode and a string_view keep CR LF pairs and embedded NULs exactly as given.
    void put(const char* name, std::string_view bytes) const
    {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }
    // Reads the whole file as raw bytes, so tests can compare line endings and untouched lines to
    // the byte.
    std::string get(const char* name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string m_folder;
};

// A null section asks for the list of section names, and a null key asks for the list of keys in
// the section. The result is the count of bytes placed before the final NUL.
struct ReadCase {
    const char* name;
    std::string_view ini;
    const char* section;
    const char* key;
    const char* default_value;
    uint32_t size;
    std::string_view expected; // the bytes placed before the final NUL
    uint32_t result;
};

// Traced cuts: "value cut to size - 1" with size 5 places abcd and a NUL and returns 4. "section
// names cut in a name" with size 9 places alpha, a NUL, b and two NULs and returns 7, which is
// size - 2. With size 8, b no longer fits, so the list ends after alpha with two NULs and returns
// 6. Names and keys match without regard to case, only the first of any duplicates counts, and a
// missing key list gives the default.
static const ReadCase kReadCases[] = {
    { "plain value", "[s]\nk=v\n", "s", "k", "d", 64, "v", 1 },
    { "names match without case", "[SeCtIoN]\nKeY=v\n", "section", "kEy", "d", 64, "v", 1 },
    { "blanks around names and value", "  [ \t s  ]  \n \t k \t = \t a  b \t \n", " s ", "k ", "d",
        64, "a  b", 4 },
    { "missing key", "[s]\nk=v\n", "s", "x", "dflt", 64, "dflt", 4 },
    { "missing section", "[s]\nk=v\n", "t", "k", "dflt", 64, "dflt", 4 },
    { "null default is empty", "[s]\n", "s", "k", nullptr, 64, "", 0 },
    { "default loses trailing blanks", "", "s", "k", " d \t", 64, " d", 2 },
    { "empty value is not missing", "[s]\nk=\n", "s", "k", "d", 64, "", 0 },
    { "first duplicate key wins", "[s]\nk=1\nK=2\n", "s", "k", "d", 64, "1", 1 },
    { "first duplicate section wins", "[s]\na=1\n[t]\n[S]\na=2\nb=3\n", "s", "a", "d", 64, "1", 1 },
    { "later duplicate section unseen", "[s]\na=1\n[t]\n[S]\na=2\nb=3\n", "s", "b", "d", 64, "d",
        1 },
    { "double quotes dropped", "[s]\nk=\" q \"\n", "s", "k", "d", 64, " q ", 3 },
    { "single quotes dropped", "[s]\nk='q'\n", "s", "k", "d", 64, "q", 1 },
    { "unmatched quotes kept", "[s]\nk=\"q'\n", "s", "k", "d", 64, "\"q'", 3 },
    { "lone quote kept", "[s]\nk=\"\n", "s", "k", "d", 64, "\"", 1 },
    { "comments are no keys", "[s]\n;k=1\n  ; k=2\nk=3\n", "s", "k", "d", 64, "3", 1 },
    { "line without = is no key", "[s]\nnokey\n", "s", "nokey", "d", 64, "d", 1 },
    { "value keeps = and ;", "[s]\nk=a=b ;c\n", "s", "k", "d", 64, "a=b ;c", 6 },
    { "CR LF lines", "[s]\r\nk=v\r\n", "s", "k", "d", 64, "v", 1 },
    { "no final line break", "[s]\nk=v", "s", "k", "d", 64, "v", 1 },
    { "NUL ends a line's text", "[s]\nk=ab\0cd\nj=2\n"sv, "s", "k", "d", 64, "ab", 2 },
    { "line after a NUL still read", "[s]\nk=ab\0cd\nj=2\n"sv, "s", "j", "d", 64, "2", 1 },
    { "entry before any section", "k=v\n[s]\n", "s", "k", "d", 64, "d", 1 },
    { "header without ]", "[s\nk=v\n", "s", "k", "d", 64, "v", 1 },
    { "text after ] ignored", "[s] ; note\nk=v\n", "s", "k", "d", 64, "v", 1 },
    { "UTF-8 mark before the first header", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "d", 64, "v", 1 },
    { "empty key name gives the default", "[s]\n=v\n", "s", "", "d", 64, "d", 1 },
    { "value cut to size - 1", "[s]\nk=abcdefgh\n", "s", "k", "d", 5, "abcd", 4 },
    { "value that just fits", "[s]\nk=abcdefgh\n", "s", "k", "d", 9, "abcdefgh", 8 },
    { "one-byte buffer", "[s]\nk=abc\n", "s", "k", "d", 1, "", 0 },
    { "default cut too", "", "s", "k", "abcdef", 4, "abc", 3 },
    { "section names", "[a]\nx=1\n[ b ]\n[A]\n[]\n", nullptr, nullptr, "d", 64, "a\0b\0"sv, 4 },
    { "section names cut in a name", "[alpha]\n[beta]\n", nullptr, nullptr, "d", 9, "alpha\0b\0"sv,
        7 },
    { "section names cut after a name", "[alpha]\n[beta]\n", nullptr, nullptr, "d", 8,
        "alpha\0\0"sv, 6 },
    { "no sections", "k=v\n", nullptr, nullptr, "d", 64, ""sv, 0 },
    { "keys of a section", "[s]\nb=1\n;c=2\nnokey\n a =2\nB=3\n=4\n[t]\nt=1\n", "s", nullptr, "d",
        64, "b\0a\0"sv, 4 },
    { "keys cut", "[s]\nfirst=1\nsecond=2\n", "s", nullptr, "d", 10, "first\0se\0"sv, 8 },
    { "keys of a missing section", "[s]\nk=1\n", "t", nullptr, "dflt", 64, "dflt", 4 },
    { "keys of an empty section", "[s]\n; only a note\n", "s", nullptr, "dflt", 64, "dflt", 4 },
};

// Win32's answers, checked through a real file; bytes past the buffer must stay untouched.
TEST_F(ProfileFiles, ReadsValuesAndLists)
{
    // a.ini is rewritten for each case, so a case never sees an earlier case's file.
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        put("a.ini", c.ini);
        char out[kBufferSize];
        std::memset(out, 'X', sizeof out);
        // The path is absolute, so it is used as the file's own Windows path.
        uint32_t result = plat::get_private_profile_string(
            c.section, c.key, c.default_value, out, c.size, path("a.ini").c_str());
        EXPECT_EQ(result, c.result);
        // Only the first result bytes are compared, which lets a cut list's expected text include
        // its NUL terminators.
        EXPECT_EQ(std::string_view(out, result), c.expected.substr(0, result));
        // A NUL always follows the placed bytes, even when the value was cut.
        EXPECT_EQ(out[result], '\0');
        // A cut list ends with two NULs. A plain value's expected text is never longer than its
        // result, so this check applies only to lists.
        if (c.expected.size() > result) { // a cut list: its last NUL follows
            EXPECT_EQ(out[result + 1], '\0');
        }
        // ASSERT stops the case at the first overrun, which avoids one failure for every byte.
        for (uint32_t i = c.size; i < kBufferSize; ++i)
            ASSERT_EQ(out[i], 'X') << "written past the buffer at " << i;
    }
}

// With size 0 no byte may be written, not even a NUL, and 0 is returned.
TEST_F(ProfileFiles, ZeroSizeWritesNothing)
{
    put("a.ini", "[s]\nk=v\n");
    char out[4] = { 'X', 'X', 'X', 'X' };
    EXPECT_EQ(plat::get_private_profile_string("s", "k", "d", out, 0, path("a.ini").c_str()), 0u);
    EXPECT_EQ(plat::get_private_profile_section_names(out, 0, path("a.ini").c_str()), 0u);
    EXPECT_EQ(std::string_view(out, 4), "XXXX");
}

// Unlike ReadCase, the expected text lists every NUL placed, so the end of the entry list is
// checked too.
struct SectionCase {
    const char* name;
    const char* section;
    uint32_t size;
    std::string_view placed; // every byte placed, the final NULs included
    uint32_t result;
};

// From the shared file: blanks around names are dropped but quotes are kept, comments, lines
// without = and the duplicate K are skipped, and the empty j= is kept. The full list k="v", NUL,
// j=, NUL is 9 bytes. A size of 6 fits only k="v" followed by two NULs and returns 4.
static const SectionCase kSectionCases[] = {
    { "entries, first of each key, quotes kept", "s", 64, "k=\"v\"\0j=\0\0"sv, 9 },
    { "missing section is an empty list", "t", 64, "\0\0"sv, 0 },
    { "cut entry", "s", 6, "k=\"v\0\0"sv, 4 },
};

TEST_F(ProfileFiles, ReadsWholeSections)
{
    // A single file for every case. The [t2] entries must never appear in a list for [s].
    put("a.ini", "[s]\n k = \"v\" \n;c=1\nnokey\nK=dup\nj=\n[t2]\nx=1\n");
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.name);
        char out[kBufferSize];
        std::memset(out, 'X', sizeof out);
        uint32_t result
            = plat::get_private_profile_section(c.section, out, c.size, path("a.ini").c_str());
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::string_view(out, c.placed.size()), c.placed);
        // Only the first byte past the buffer is checked for an overrun.
        EXPECT_EQ(out[c.size], 'X');
    }
}

// One integer case, always for key k of [s], with -3 as the default.
struct IntCase {
    const char* name;
    const char* line; // the entry for key k of [s]; null: no entry
    uint32_t expected;
};

// Quotes are dropped and leading blanks skipped. A sign may come first, and 0x or 0X starts a hex
// number. Parsing stops at the first non-digit. A negative value wraps into uint32_t, and
// 4294967297 is 2^32 + 1, so it wraps to 1. An empty value gives the default, although an empty
// string value does not.
static const IntCase kIntCases[] = {
    { "decimal", "k=42", 42 },
    { "blanks inside quotes", "k=\"  42\"", 42 },
    { "negative", "k=-7", uint32_t(-7) },
    { "plus sign", "k=+5", 5 },
    { "hexadecimal", "k=0x1F", 31 },
    { "hexadecimal upper X", "k=0X1f", 31 },
    { "stops at a letter", "k=12abc", 12 },
    { "decimal takes no hex digits", "k=12f", 12 },
    { "hex stops at a non-hex letter", "k=0x1g", 1 },
    { "no digits", "k=abc", 0 },
    { "bare 0x", "k=0x", 0 },
    { "blank after the sign", "k=- 5", 0 },
    { "largest", "k=4294967295", 0xFFFFFFFFu },
    { "wraps at 32 bits", "k=4294967297", 1 },
    { "empty value gives the default", "k=", uint32_t(-3) },
    { "missing key gives the default", nullptr, uint32_t(-3) },
};

TEST_F(ProfileFiles, ReadsIntegersAsWin32)
{
    for (const IntCase& c : kIntCases) {
        SCOPED_TRACE(c.name);
        // A null line still leaves the [s] header and an empty line, so the section exists but the
        // key does not.
        put("a.ini", std::string("[s]\n") + (c.line ? c.line : "") + "\n");
        EXPECT_EQ(plat::get_private_profile_int("s", "k", -3, path("a.ini").c_str()), c.expected);
    }
}

// A missing file gives every default and sets ERROR_FILE_NOT_FOUND. The section-name list comes
// back empty, written as two NULs.
TEST_F(ProfileFiles, MissingFileGivesDefaultsAndError2)
{
    char out[16];
    std::string missing = path("none.ini");
    // The default "dflt" is 4 bytes, which is the count returned.
    EXPECT_EQ(
        plat::get_private_profile_string("s", "k", "dflt", out, sizeof out, missing.c_str()), 4u);
    EXPECT_STREQ(out, "dflt");
    EXPECT_EQ(plat::get_last_error(), plat::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(plat::get_private_profile_int("s", "k", 7, missing.c_str()), 7u);
    EXPECT_EQ(plat::get_private_profile_section_names(out, sizeof out, missing.c_str()), 0u);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[1], '\0');
    // A folder in the file's place is not a crash either.
    EXPECT_EQ(
        plat::get_private_profile_string("s", "k", "d", out, sizeof out, m_folder.c_str()), 1u);
}

// Chooses which write entry a WriteCase calls.
enum class WriteOp { string, section };

// before and after are whole file contents. A null before means the file is removed first; a null
// after means the file must not exist afterward.
struct WriteCase {
    const char* name;
    const char* before; // null: no file
    WriteOp op;
    const char* section;
    const char* key; // string writes only
    const char* value; // the value, or a section's entry list; null deletes
    const char* after; // null: still no file
    bool result;
};

// A new file is written with CR LF. An existing file keeps its own line ending, and a file without
// any line break gets CR LF. A new key goes after the section's last entry, ahead of blank lines
// and the next section's comments. Only a value's bytes change, and the first of any duplicates is
// written. Deleting a section removes it up to its last entry. Each refused row must leave the
// file unchanged and set ERROR_INVALID_PARAMETER.
static const WriteCase kWriteCases[] = {
    { "creates file and section", nullptr, WriteOp::string, "s", "k", "v", "[s]\r\nk=v\r\n", true },
    { "new section at the end, LF kept", "[a]\nx=1\n", WriteOp::string, "s", "k", "v",
        "[a]\nx=1\n[s]\nk=v\n", true },
    { "new section after a last line without break", "[a]\nx=1", WriteOp::string, "s", "k", "v",
        "[a]\nx=1\n[s]\nk=v\n", true },
    { "new key after the last entry, not after the next section's comment",
        "; top\n[a]\nx=1\n\n; about b\n[b]\ny=2\n", WriteOp::string, "A", "z", "3",
        "; top\n[a]\nx=1\nz=3\n\n; about b\n[b]\ny=2\n", true },
    { "new key in an empty section", "[a]\n[b]\n", WriteOp::string, "a", "k", "v",
        "[a]\nk=v\n[b]\n", true },
    { "new key after a header without break", "[a]", WriteOp::string, "a", "k", "v",
        "[a]\r\nk=v\r\n", true },
    { "only the value's bytes change", "[a]\n  X  =  old  \ny=2\n", WriteOp::string, "a", "x",
        "new", "[a]\n  X  =  new  \ny=2\n", true },
    { "empty value on a CR LF line", "[a]\r\nk=\r\n", WriteOp::string, "a", "k", "v",
        "[a]\r\nk=v\r\n", true },
    { "quoted value replaced whole", "[a]\nk=\"old\"\n", WriteOp::string, "a", "k", "new",
        "[a]\nk=new\n", true },
    { "first duplicate key written", "[a]\nk=1\nk=2\n", WriteOp::string, "a", "K", "9",
        "[a]\nk=9\nk=2\n", true },
    { "first duplicate section written", "[a]\n[A]\nj=2\n", WriteOp::string, "a", "j", "1",
        "[a]\nj=1\n[A]\nj=2\n", true },
    { "delete a key and its duplicates", "[a]\nk=1\nj=0\nK=2\n[b]\nk=3\n", WriteOp::string, "a",
        "k", nullptr, "[a]\nj=0\n[b]\nk=3\n", true },
    { "delete a missing key creates no file", nullptr, WriteOp::string, "a", "k", nullptr, nullptr,
        true },
    { "delete a missing key", "[a]\nx=1\n", WriteOp::string, "a", "k", nullptr, "[a]\nx=1\n",
        true },
    { "delete a section, comments below it stay",
        "; head\n[a]\nx=1\n; mid\ny=2\n\n; about b\n[b]\ny=2\n", WriteOp::string, "a", nullptr,
        nullptr, "; head\n\n; about b\n[b]\ny=2\n", true },
    { "delete every duplicate section", "[a]\nx=1\n[b]\n[A]\ny=2\n", WriteOp::string, "a", nullptr,
        nullptr, "[b]\n", true },
    { "delete the last section without break", "[b]\nk=1\n[a]\nx=1", WriteOp::string, "a", nullptr,
        nullptr, "[b]\nk=1\n", true },
    { "section list replaces the entries", "[a]\nx=1\n;c\ny=2\n\n[b]\n", WriteOp::section, "a",
        nullptr, "p=1\0q=2\0", "[a]\np=1\nq=2\n\n[b]\n", true },
    { "section list creates the file", nullptr, WriteOp::section, "a", nullptr, "p=1\0",
        "[a]\r\np=1\r\n", true },
    { "empty section list empties it", "[a]\nx=1\n[b]\n", WriteOp::section, "a", nullptr, "",
        "[a]\n[b]\n", true },
    { "null section list deletes it", "[a]\nx=1\n[b]\n", WriteOp::section, "a", nullptr, nullptr,
        "[b]\n", true },
    { "refused: '=' in a key", "[a]\n", WriteOp::string, "a", "k=x", "v", "[a]\n", false },
    { "refused: key reads as a comment", "[a]\n", WriteOp::string, "a", " ;k", "v", "[a]\n",
        false },
    { "refused: key reads as a header", "[a]\n", WriteOp::string, "a", "[k", "v", "[a]\n", false },
    { "refused: empty key", "[a]\n", WriteOp::string, "a", "  ", "v", "[a]\n", false },
    { "refused: ']' in a section", "[a]\n", WriteOp::string, "a]b", "k", "v", "[a]\n", false },
    { "refused: line break in a value", nullptr, WriteOp::string, "a", "k", "v\n[x]", nullptr,
        false },
    { "refused: null section", "[a]\n", WriteOp::string, nullptr, "k", "v", "[a]\n", false },
    { "refused: a header in a section list", "[a]\n", WriteOp::section, "a", nullptr, "k=1\0[x]\0",
        "[a]\n", false },
};

// Every case starts from the exact bytes in its before column, or from no file at all.
TEST_F(ProfileFiles, WritesKeepEveryOtherLine)
{
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        // Removed first, so that a case with a null before really starts without a file.
        fs::remove(path("a.ini"));
        if (c.before)
            put("a.ini", c.before);
        std::string file = path("a.ini");
        // A string write takes a key and a value. A section write replaces the section with a
        // NUL-separated list of entries, and a null list deletes the section.
        bool result = c.op == WriteOp::string
            ? plat::write_private_profile_string(c.section, c.key, c.value, file.c_str())
            : plat::write_private_profile_section(c.section, c.value, file.c_str());
        EXPECT_EQ(result, c.result);
        // A refused write must say why through the last error; a successful write's error is not
        // checked.
        if (!c.result) {
            EXPECT_EQ(plat::get_last_error(), plat::ERROR_INVALID_PARAMETER);
        }
        // A write that fails, or a delete that finds nothing, must not create the file.
        EXPECT_EQ(fs::exists(file), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(get("a.ini"), c.after);
        }
    }
}

// Each value written must read back the same through differently cased names.
TEST_F(ProfileFiles, WrittenValuesReadBack)
{
    std::string file = path("a.ini");
    static const char* const kValues[] = { "plain", "with = and ; inside", "'single'", "", "x" };
    for (const char* value : kValues) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(plat::write_private_profile_string("Sec", "Key", value, file.c_str()));
        char out[64];
        // A value wrapped in matched single quotes reads back without them, so 'single' reads as
        // single. The empty value reads back empty, not as the default "d".
        std::string expected = value[0] == '\'' ? "single" : value;
        EXPECT_EQ(
            plat::get_private_profile_string("sec", "key", "d", out, sizeof out, file.c_str()),
            expected.size());
        EXPECT_EQ(out, expected);
    }
}

// A save goes through a new file renamed over the old one: an unchanged write does not save,
// a changed one leaves no temporary behind and keeps the old file's permissions.
TEST_F(ProfileFiles, SavesThroughATemporaryFile)
{
    // The first write repeats the stored value and must not rewrite the file, so the inode stays
    // the same. The second write changes the value and must rename a new file over the old one,
    // giving a new inode while keeping mode 0640.
    std::string file = path("a.ini");
    put("a.ini", "[s]\nk=v\n");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    struct stat before, after;
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_TRUE(plat::write_private_profile_string("s", "k", "v", file.c_str()));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // An inode that stayed the same shows that nothing was saved.
    EXPECT_EQ(after.st_ino, before.st_ino) << "an unchanged write saved the file";

    ASSERT_TRUE(plat::write_private_profile_string("s", "k", "w", file.c_str()));
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A new inode shows that a new file was renamed into place.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // Exactly one entry left in the folder means the temporary file was removed or renamed away.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

// The write must reach the link's target and leave the link itself in place, not replace it with a
// plain file.
TEST_F(ProfileFiles, WritesThroughASymbolicLink)
{
    put("real.ini", "[s]\nk=v\n");
    fs::create_symlink(path("real.ini"), path("link.ini"));
    ASSERT_TRUE(plat::write_private_profile_string("s", "k", "w", path("link.ini").c_str()));
    EXPECT_TRUE(fs::is_symlink(path("link.ini")));
    EXPECT_EQ(get("real.ini"), "[s]\nk=w\n");
}

// Root may give the new file away: it keeps the old one's owner and mode; the folder is
// synced after the rename.
TEST_F(ProfileFiles, ASavedFileKeepsItsOwnerAndItsFolderIsSynced)
{
    // Handing a file to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    std::string file = path("a.ini");
    put("a.ini", "[s]\nk=v\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(::chown(file.c_str(), testuser::kNobody, testuser::kNobody), 0);
    // The sync counter must rise by exactly one during the save, which shows the folder is synced
    // once after the rename.
    uint32_t syncs = plat::file_folder_sync_count();
    ASSERT_TRUE(plat::write_private_profile_string("s", "k", "w", file.c_str()));
    EXPECT_EQ(plat::file_folder_sync_count(), syncs + 1);
    struct stat after;
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, testuser::kNobody);
    EXPECT_EQ(after.st_gid, testuser::kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(get("a.ini"), "[s]\nk=w\n");
}

// A file in a missing folder fails with ERROR_PATH_NOT_FOUND, and the write must not create the
// folder.
TEST_F(ProfileFiles, WriteIntoAMissingFolderFails)
{
    std::string file = path("no-folder/a.ini");
    EXPECT_FALSE(plat::write_private_profile_string("s", "k", "v", file.c_str()));
    EXPECT_EQ(plat::get_last_error(), plat::ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(path("no-folder")));
}

// A settings file past the 4 MiB cap is read as far as its whole lines within the cap go, and
// never written; nor is a file written past the cap by an edit, which would not read back.
TEST_F(ProfileFiles, FilesAroundTheCapAreReadAsFarAsTheCapAndWrittenOnlyWithin)
{
    // The cap is 4 MiB, which is 4194304 bytes.
    constexpr size_t kCap = 4u << 20;
    // Each flag says whether that operation must succeed at this file size.
    struct CapCase {
        const char* name;
        size_t size; // of the whole file
        bool last_line_read; // the key on the file's last line
        bool same_size_write; // a value replaced by one as long
        bool growing_write; // a new key
    };
    // A same-size edit succeeds up to and at the cap. A growing write adds "Level=2" and a line
    // break, 8 bytes, so it succeeds only well below the cap. Past the cap, the whole lines within
    // the cap are still read, but nothing is written.
    static const CapCase kCases[] = {
        { "well below the cap", kCap - 4096, true, true, true },
        { "one byte below the cap", kCap - 1, true, true, false },
        { "at the cap", kCap, true, true, false },
        { "one byte past the cap", kCap + 1, false, false, false },
        { "far past the cap", 3 * kCap, false, false, false },
    };
    // The head lies well within the cap, so LastSlot is read in every case. The tail's key sits on
    // the file's last line.
    const std::string head = "[User]\nLastSlot=3\nJob=201\n";
    const std::string tail = "[Tail]\nk=v\n";
    for (const CapCase& c : kCases) {
        SCOPED_TRACE(c.name);
        // Comment lines between the two sections, the last one sized to make the file's length.
        std::string text = head;
        // Each full comment line is 100 bytes long.
        const std::string line = ";" + std::string(98, '-') + "\n";
        // Stops while the last filler line, the tail and 2 more bytes, for the filler's ";" and
        // line break, can still fit.
        while (text.size() + line.size() + tail.size() + 2 < c.size)
            text += line;
        // The filler line takes exactly the bytes still missing. At this point text + 100 + tail +
        // 2 >= size, so the filler always holds fewer than 99 dots.
        text += ";" + std::string(c.size - text.size() - tail.size() - 2, '.') + "\n" + tail;
        ASSERT_EQ(text.size(), c.size);
        put("big.ini", text);
        const std::string file = path("big.ini");
        // The head's key is always within the cap, so it reads 3 in every case.
        EXPECT_EQ(plat::get_private_profile_int("User", "LastSlot", -1, file.c_str()), 3u);
        char value[8] = "";
        plat::get_private_profile_string("Tail", "k", "none", value, sizeof value, file.c_str());
        // The tail key is found only when the whole file fits the cap.
        EXPECT_STREQ(value, c.last_line_read ? "v" : "none");

        // Cleared first, so the error checked afterward comes from this write.
        plat::set_last_error(0);
        EXPECT_EQ(plat::write_private_profile_string("User", "LastSlot", "4", file.c_str()),
            c.same_size_write);
        std::string expected = text;
        // Replaces the only '3' in the head, the one in LastSlot=3, because a same-size write
        // changes just that byte.
        if (c.same_size_write)
            expected.replace(head.find('3'), 1, "4");
        else
            EXPECT_EQ(plat::get_last_error(), plat::ERROR_FILE_TOO_LARGE);
        // EXPECT_TRUE on a comparison, instead of EXPECT_EQ, avoids printing megabytes of file
        // text when the check fails.
        EXPECT_TRUE(get("big.ini") == expected);
        // A growing write that is refused must leave the file exactly as the previous step left
        // it.
        EXPECT_EQ(plat::write_private_profile_string("User", "Level", "2", file.c_str()),
            c.growing_write);
        if (!c.growing_write) {
            EXPECT_EQ(plat::get_last_error(), plat::ERROR_FILE_TOO_LARGE);
            EXPECT_TRUE(get("big.ini") == expected); // as it was, to the byte
        }
        EXPECT_EQ(plat::get_private_profile_int("User", "Level", 0, file.c_str()),
            c.growing_write ? 2u : 0u);
    }
}

// Sets a variable for one test and puts the old value back.
class EnvironmentGuard {
public:
    // Records whether the variable was set at all, so the destructor can tell an unset variable
    // apart from an empty one.
    EnvironmentGuard(const char* name, const char* value)
        : m_name(name)
    {
        const char* old = std::getenv(name);
        m_had_value = old != nullptr;
        m_old_value = old ? old : "";
        ::setenv(name, value, 1);
    }
    // Restores the old value, or unsets the variable if it had none.
    ~EnvironmentGuard()
    {
        if (m_had_value)
            ::setenv(m_name, m_old_value.c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is stored, so the name passed in must outlive the guard. Both callers pass
    // literals.
    const char* m_name;
    bool m_had_value;
    std::string m_old_value;
};

// A writable file in a folder the user cannot write is saved in place, its old text kept in
// the Windows folder until the new one is synced: cut after any byte, the next read finds the
// old text or the new one.
TEST_F(ProfileFiles, AFileInAFolderTheUserCannotWriteIsSavedInPlace)
{
    // The Windows folder is pointed into the test folder, so the SAVING copy of the old text is
    // written there.
    std::string windows = path("windows");
    EnvironmentGuard guard("STORVEL_WINDOWS_DIR", windows.c_str());
    fs::create_directory(windows);
    fs::create_directory(path("locked"));
    std::string file = path("locked/a.ini");
    const std::string before = "[s]\nk=old value\n";
    put("locked/a.ini", before);
    // As root, permissions would not stop the write, so the file and the Windows folder go to
    // another user. The test folder is opened up so that user can reach them.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(m_folder.c_str(), 0755), 0);
        ASSERT_EQ(::chown(file.c_str(), testuser::kNobody, testuser::kNobody), 0);
        ASSERT_EQ(::chown(windows.c_str(), testuser::kNobody, testuser::kNobody), 0);
    }
    // A folder with mode 0555 blocks creating a temporary file, so the save must happen in place.
    ASSERT_EQ(::chmod(path("locked").c_str(), 0555), 0);
    // Returns false when the test cannot switch to another user. In that case the body has not
    // run, and the test is skipped below.
    bool ran = testuser::run_as_another_user([&] {
        int failures = 0;
        // Each pass lets one more write unit through before writes fail, simulating a cut at every
        // point until a save succeeds.
        for (uint64_t limit = 1; limit < 4096; limit++) {
            SCOPED_TRACE(limit);
            put("locked/a.ini", before);
            // From here on, writes after the limit fail.
            plat::file_fail_writes_after(limit);
            bool saved = plat::write_private_profile_string("s", "k", "new", file.c_str());
            // Lifted before reading and checking, so the checks themselves cannot be cut.
            plat::file_fail_writes_after(0);
            char value[16] = "";
            plat::get_private_profile_string("s", "k", "", value, sizeof value, file.c_str());
            EXPECT_STREQ(value, saved ? "new" : "old value");
            EXPECT_EQ(get("locked/a.ini"), saved ? "[s]\nk=new\n" : before);
            // After a failed save as well as a successful one, the copy of the old text must be
            // gone.
            EXPECT_TRUE(fs::is_empty(windows + "/SAVING")); // the copy of the old text is gone
            // Stops at the first save that succeeds, or at the first failed check, instead of
            // repeating that failure for every limit.
            if (saved || ::testing::Test::HasFailure())
                break;
            failures++;
        }
        // Requiring more than 16 failing limits shows the save does more than write the new text.
        EXPECT_GT(failures, 16); // the copy of the old text, then the new text
    });
    ::chmod(path("locked").c_str(), 0755);
    // The locked folder's mode has already been restored, so TearDown can remove it before the
    // skip.
    if (!ran)
        GTEST_SKIP() << "the test runs as root and cannot drop to another user";
}

// A bare file name, and WIN.INI, live in the Windows folder.
TEST_F(ProfileFiles, BareNamesLiveInTheWindowsFolder)
{
    // Points the Windows folder at the test folder, so that bare names and WIN.INI land there.
    EnvironmentGuard guard("STORVEL_WINDOWS_DIR", m_folder.c_str());
    // Maps the Windows folder back to a host path, which locates the files written by bare name.
    std::string windows = plat::path_to_host(plat::get_windows_directory());
    ASSERT_FALSE(windows.empty());
    // The process id in the name keeps runs that share a Windows folder from writing the same
    // file.
    std::string own = windows + "/plat_profile_test_" + std::to_string(::getpid()) + ".ini";
    std::string bare = own.substr(windows.size() + 1);

    ASSERT_TRUE(plat::write_private_profile_string("s", "k", "v", bare.c_str()));
    EXPECT_TRUE(fs::exists(own));
    // Read through the full path, the value "v" has no digits, so it gives 0.
    EXPECT_EQ(plat::get_private_profile_int("S", "K", 0, own.c_str()), 0u); // "v" has no digits
    char out[8];
    EXPECT_EQ(plat::get_private_profile_string("s", "k", "", out, sizeof out, own.c_str()), 1u);
    fs::remove(own);

    // If the Windows folder was set before this guard took effect, WIN.INI would be written into
    // that real folder, so the rest is skipped.
    if (windows != m_folder)
        GTEST_SKIP() << "the Windows folder was fixed before this test; WIN.INI left alone";
    // Without a file name, the write goes to WIN.INI in the Windows folder. A new file gets CR LF,
    // and names match without regard to case.
    ASSERT_TRUE(plat::write_profile_string("intl", "sDecimal", ","));
    EXPECT_EQ(get("WIN.INI"), "[intl]\r\nsDecimal=,\r\n");
    EXPECT_EQ(plat::get_profile_string("INTL", "sdecimal", ".", out, sizeof out), 1u);
    EXPECT_STREQ(out, ",");
    EXPECT_EQ(plat::get_profile_int("intl", "iDigits", 2), 2u);
}

// Hostile text through the in-memory entry the fuzz target uses: nothing read or written out of
// bounds, answers still exact.
TEST(ProfileText, HostileBytes)
{
    // A value of 1 MiB: with 8 bytes, 7 are placed and ERROR_MORE_DATA is set.
    std::string long_value = "[s]\nk=" + std::string(1 << 20, 'v');
    char out[8];
    EXPECT_EQ(plat::profile_get_string(long_value, "s", "k", "", out, sizeof out), 7u);
    EXPECT_EQ(plat::get_last_error(), plat::ERROR_MORE_DATA);

    // Builds 40000 headers, with [s] repeated before each numbered one. The list shows s only
    // once.
    std::string many_sections;
    for (int i = 0; i < 20000; ++i)
        many_sections += "[s]\n[" + std::to_string(i) + "]\n";
    // Traced: s, NUL, 0, NUL, 1, NUL fill 6 bytes and two NULs end the cut list, so the result is
    // 6, which is size - 2.
    EXPECT_EQ(plat::profile_get_section_names(many_sections, out, sizeof out), 6u);
    EXPECT_EQ(std::string_view(out, 8),
        "s\0"
        "0\0"
        "1\0\0\0"sv);

    // Text of nothing but NULs has no sections, so the name list returns 0.
    std::string nuls(4096, '\0');
    EXPECT_EQ(plat::profile_get_string(nuls, nullptr, nullptr, "d", out, sizeof out), 0u);

    // 5 MiB is past the cap. A read gives the default "d" with ERROR_NOT_ENOUGH_MEMORY, and an
    // edit is refused.
    std::string too_large(5u << 20, '\n');
    EXPECT_EQ(plat::profile_get_string(too_large, "s", "k", "d", out, sizeof out), 1u);
    EXPECT_EQ(plat::get_last_error(), plat::ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(plat::profile_set_string(too_large, "s", "k", "v"), plat::ProfileEdit::refused);
}

// A NUL ends a line's text for reading, but an edit replaces only the value's bytes and keeps what
// follows the NUL.
TEST(ProfileText, EditKeepsBytesAfterANul)
{
    // The s suffix keeps the embedded NUL and the bytes after it in the string.
    std::string text = "[s]\nk=old\0tail\nj=1"s;
    EXPECT_EQ(plat::profile_set_string(text, "s", "k", "new"), plat::ProfileEdit::changed);
    EXPECT_EQ(text, "[s]\nk=new\0tail\nj=1"s);
    // Writing the same value again reports unchanged.
    EXPECT_EQ(plat::profile_set_string(text, "s", "k", "new"), plat::ProfileEdit::unchanged);
}

} // namespace

// In code page 949 the trail byte of a character may be an ASCII letter: "\x81\x61" and
// "\x81\x41" are different characters and must not match as the same name.
TEST(ProfileText, NamesFoldOnlySingleByteLetters)
{
    // The names below are byte sequences in this page, so it must be active.
    ASSERT_TRUE(plat::set_active_code_page(plat::CP_KOREAN));
    std::string text = "[s]\n\x81\x61x=1\n";
    char out[8];
    // S folds to s, and the X after the two-byte character still folds to x, so the key matches
    // and 1 is read.
    EXPECT_EQ(plat::profile_get_string(text, "S", "\x81\x61X", "d", out, sizeof out), 1u);
    EXPECT_STREQ(out, "1");
    // Only the trail byte differs, so the key does not match and the default "d" is returned.
    EXPECT_EQ(plat::profile_get_string(text, "s", "\x81\x41x", "d", out, sizeof out), 1u);
    EXPECT_STREQ(out, "d");
    // Puts the default page back for later tests.
    plat::codepage_reset();
}
