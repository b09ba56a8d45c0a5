/*
 * Tests disk fspecs in two ways: as parsed text, and on a real temporary folder. Parsing splits a
 * path into root, folder and name spans with a flags word, and the set, relative/absolute,
 * compare, abbreviate and display tests build on those spans. The Parsed helper takes a path
 * through fspec_disk_parse only, so each case sees the spans exactly as parsed. The tests after
 * the divider use the FspecTest fixture to touch files on drive T: and check long names, short
 * paths, shortcuts and temporary names.
 */
#include "fspec_fixture.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/fspec_text.h"
#include "text_scope.h"

#include <cstring>
#include <string>

namespace {

// A disk fspec holding the path as parsed, without the rewrites of setting a path.
class Parsed {
public:
    // Parse failures are reported with EXPECT, so a bad case still runs its later checks against
    // whatever the parse left.
    explicit Parsed(const char* path) { EXPECT_EQ(fspec_disk_parse(fspec, path), 0); }
    std::string text() const { return fspec_text(fspec); }
    DiskFileSpec fspec;
};

// A member pointer lets one helper serve get_folder, get_name and get_root. The buffer is filled
// with 'x' first, so an expected empty string proves the getter wrote its terminator.
static std::string part(
    const FileSpec& fspec, int (FileSpec::*getter)(char*, int) const, int* result)
{
    char buffer[kPathBufferSize];
    std::memset(buffer, 'x', sizeof buffer);
    *result = (fspec.*getter)(buffer, sizeof buffer);
    return buffer;
}

TEST(FspecDiskParse, SplitsPathsIntoTheirParts)
{
    struct Case {
        const char* path;
        int flags;
        int root_length;
        int folder_end;
        const char* folder; // "" with result 2 when there is none
        const char* name; // "" with result 2 when there is none
        const char* root;
    };
    // In "C:\a\b.txt", root_length is 2 for "C:" and folder_end is 5, just past "C:\a\". "C:name"
    // has no folder, yet its root is reported as "C:\". A share path has root_length 0 but still
    // reports "\\server\share\" as its root.
    static const Case kCases[] = {
        { "C:\\a\\b.txt", 15, 2, 5, "C:\\a\\", "b.txt", "C:\\" },
        { "b.txt", 12, 0, 0, "", "b.txt", "" },
        { "readme", 4, 0, 0, "", "readme", "" },
        { "C:name", 5, 2, 2, "", "name", "C:\\" },
        { "a/b\\c", 6, 0, 4, "a/b\\", "c", "" },
        { "C:\\a\\", 3, 2, 5, "C:\\a\\", "", "C:\\" },
        { "\\\\server\\share\\x\\y.v5r", 14, 0, 17, "\\\\server\\share\\x\\", "y.v5r",
            "\\\\server\\share\\" },
        { "..\\media\\a.wav", 14, 0, 9, "..\\media\\", "a.wav", "" },
        { "", 0, 0, 0, "", "", "" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        Parsed parsed(c.path);
        EXPECT_EQ(parsed.fspec.flags, c.flags);
        EXPECT_EQ(parsed.fspec.root_length, c.root_length);
        EXPECT_EQ(parsed.fspec.folder_end, c.folder_end);
        EXPECT_EQ(parsed.text(), c.path);
        int result = 0;
        EXPECT_EQ(part(parsed.fspec, &FileSpec::get_folder, &result), c.folder);
        // A getter returns 2 exactly when its part is empty, and 0 otherwise.
        EXPECT_EQ(result, *c.folder ? 0 : 2);
        EXPECT_EQ(part(parsed.fspec, &FileSpec::get_name, &result), c.name);
        EXPECT_EQ(result, *c.name ? 0 : 2);
        EXPECT_EQ(part(parsed.fspec, &FileSpec::get_root, &result), c.root);
    }
}

TEST(FspecDiskParse, ABackslashTrailByteIsNoSeparator)
{
    // In 949, B0 5C is one character whose second byte is the backslash's code.
    TextScope scope(949, "K");
    Parsed parsed("C:\\dir\\\xB0\x5C.txt");
    int result = 0;
    EXPECT_EQ(part(parsed.fspec, &FileSpec::get_name, &result), "\xB0\x5C.txt");
    EXPECT_EQ(part(parsed.fspec, &FileSpec::get_folder, &result), "C:\\dir\\");
}

TEST(FspecDiskSet, FoldersNamesAndExtensionsReplaceTheirSpan)
{
    enum Op { kFolder, kName, kExtension };
    struct Case {
        const char* name;
        const char* path;
        Op op;
        const char* value;
        int result;
        const char* expected;
        int flags;
    };
    // A folder given without a trailing backslash gets one, as "D:\x" becomes "D:\x\". Setting a
    // name keeps only the text after its last separator. Setting the extension on a spec with
    // neither name nor extension returns 2 and changes nothing.
    static const Case kCases[] = {
        { "folder replaced", "C:\\a\\b.txt", kFolder, "D:\\x", 0, "D:\\x\\b.txt", 15 },
        { "folder given to a bare name", "b.txt", kFolder, "C:\\y\\", 0, "C:\\y\\b.txt", 15 },
        { "empty folder removes it", "C:\\a\\b.txt", kFolder, "", 0, "b.txt", 12 },
        { "folder replaces a drive prefix", "C:name", kFolder, "D:\\q", 0, "D:\\q\\name", 7 },
        { "name without extension", "C:\\a\\b.txt", kName, "c", 0, "C:\\a\\c", 7 },
        { "only the last part of a name", "C:\\a\\", kName, "x\\y.z", 0, "C:\\a\\y.z", 15 },
        { "empty name", "C:\\a\\b.txt", kName, "", 0, "C:\\a\\", 3 },
        { "extension removed", "C:\\a\\b.txt", kExtension, "", 0, "C:\\a\\b", 7 },
        { "extension added", "C:\\a\\b", kExtension, "doc", 0, "C:\\a\\b.doc", 15 },
        { "only the last dot counts", "C:\\a\\b.c.txt", kExtension, "v5r", 0, "C:\\a\\b.c.v5r",
            15 },
        { "extension alone becomes the name", "C:\\a\\", kExtension, "txt", 0, "C:\\a\\.txt", 15 },
        { "no name, no extension", "C:\\a\\", kExtension, "", 2, "C:\\a\\", 3 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.path);
        // Only one setter runs per case, so each row shows the effect of a single replacement on
        // its flags.
        int result = c.op == kFolder ? parsed.fspec.set_folder(c.value)
            : c.op == kName          ? parsed.fspec.set_name(c.value)
                                     : parsed.fspec.set_extension(c.value);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(parsed.text(), c.expected);
        EXPECT_EQ(parsed.fspec.flags, c.flags);
    }
}

TEST(FspecDiskSet, ALongBaseIsShortenedToMakeRoomForTheExtension)
{
    // The name is 258 characters long. Adding "txt" shortens the base to 255 characters, giving a
    // 259-character name "nnn...n.txt".
    std::string name(258, 'n');
    Parsed parsed(("C:\\" + name).c_str());
    EXPECT_EQ(parsed.fspec.set_extension("txt"), 0);
    EXPECT_EQ(parsed.text(), "C:\\" + std::string(255, 'n') + ".txt");
}

TEST(FspecDiskRelative, MakeRelativeAndAbsolute)
{
    struct Case {
        const char* name;
        const char* path;
        bool absolute; // make_absolute, else make_relative
        const char* base; // null: no base
        int result;
        const char* expected;
    };
    // make_relative cuts the base's folder only at a separator boundary, so "C:\x\" does not
    // prefix "C:\xy\". The base's own name is ignored. make_absolute joins the base folder and the
    // relative text without folding "." or "..". A root-relative path takes only the base's drive,
    // if the base has one. A missing base returns 8006, and a base without a folder returns 2 for
    // make_absolute.
    static const Case kCases[] = {
        { "under the base, case ignored", "C:\\x\\y\\f", false, "C:\\X\\", 0, ".\\y\\f" },
        { "the base's own folder", "C:\\x\\f", false, "C:\\x\\p.v5r", 0, ".\\f" },
        { "elsewhere", "C:\\x\\y\\f", false, "D:\\x\\", 0, "C:\\x\\y\\f" },
        { "a longer name is no prefix", "C:\\xy\\f", false, "C:\\x\\", 0, "C:\\xy\\f" },
        { "already relative", ".\\y\\f", false, nullptr, 0, ".\\y\\f" },
        { "no base", "C:\\x\\f", false, nullptr, 8006, "C:\\x\\f" },
        { "a base without folder", "C:\\x\\f", false, "p.v5r", 0, "C:\\x\\f" },
        { "dot folder", ".\\y\\f", true, "C:\\x\\z.v5r", 0, "C:\\x\\.\\y\\f" },
        { "parent folder", "..\\media\\a.wav", true, "C:\\COURSE\\a.v5r", 0,
            "C:\\COURSE\\..\\media\\a.wav" },
        { "root-relative takes the drive", "\\root\\f", true, "D:\\x\\p", 0, "D:\\root\\f" },
        { "root-relative, base without drive", "\\root\\f", true, "\\\\srv\\sh\\p", 0,
            "\\root\\f" },
        { "drive path", "C:\\a\\f", true, "D:\\x\\p", 0, "C:\\a\\f" },
        { "network path", "\\\\srv\\sh\\f", true, "D:\\x\\p", 0, "\\\\srv\\sh\\f" },
        { "no folder stays", "f.txt", true, "D:\\x\\p", 0, "f.txt" },
        { "relative without base", "sub\\f", true, nullptr, 8006, "sub\\f" },
        { "base without folder", "sub\\f", true, "p.v5r", 2, "sub\\f" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.path);
        // The base is parsed from "" when there is none, so only a null pointer, never a null
        // string, reaches the call.
        Parsed base(c.base ? c.base : "");
        const FileSpec* base_spec = c.base ? &base.fspec : nullptr;
        int result = c.absolute ? parsed.fspec.make_absolute(base_spec)
                                : parsed.fspec.make_relative(base_spec);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(parsed.text(), c.expected);
    }
}

TEST(FspecDiskCompare, PartsCompareIgnoringCase)
{
    enum Op { kEquals, kFolder, kName, kExtension };
    struct Case {
        const char* name;
        Op op;
        const char* a;
        const char* b; // null: no second fspec
        int expected;
    };
    // A missing second fspec compares like an empty one, so an empty or partless first fspec
    // matches it. "C:\A\f" and "C:\A\f\" differ because one ends in a name and the other in a
    // folder.
    static const Case kCases[] = {
        { "equal ignoring case", kEquals, "C:\\A\\f", "c:\\a\\F", 1 },
        { "other name", kEquals, "C:\\A\\f", "C:\\A\\g", 0 },
        { "folder and file of the same text", kEquals, "C:\\A\\f", "C:\\A\\f\\", 0 },
        { "empty equals nothing", kEquals, "", nullptr, 1 },
        { "a path is not nothing", kEquals, "C:\\A\\f", nullptr, 0 },
        { "same folder", kFolder, "C:\\a\\x", "c:\\A\\y.txt", 1 },
        { "other folder", kFolder, "C:\\a\\x", "C:\\b\\x", 0 },
        { "no folder is like nothing", kFolder, "x.txt", nullptr, 1 },
        { "a folder is not nothing", kFolder, "C:\\a\\x", nullptr, 0 },
        { "same name", kName, "C:\\a\\X.txt", "D:\\x.TXT", 1 },
        { "other name", kName, "C:\\a\\X.txt", "D:\\x.TXT2", 0 },
        { "no name is like nothing", kName, "C:\\a\\", nullptr, 1 },
        { "same extension", kExtension, "a.TXT", "C:\\b.txt", 1 },
        { "one without extension", kExtension, "a.TXT", "C:\\b", 0 },
        { "no extension is like nothing", kExtension, "a", nullptr, 1 },
        { "an extension is not nothing", kExtension, "a.txt", nullptr, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Parsed a(c.a);
        Parsed b(c.b ? c.b : "");
        const FileSpec* other = c.b ? &b.fspec : nullptr;
        int result = c.op == kEquals ? a.fspec.equals(other)
            : c.op == kFolder        ? a.fspec.same_folder(other)
            : c.op == kName          ? a.fspec.same_name(other)
                                     : a.fspec.same_extension(other);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(FspecAbbreviate, KeepsTheNameAndAsMuchOfBothEndsAsFits)
{
    struct Case {
        const char* path;
        int width;
        const char* expected;
    };
    // The width counts the terminator. At 30, "C:\...\Pieces\intro.v5r" (23 characters) fits, but
    // adding "Courses\" would make 31. At 41, the full 41-character path must still shrink. At 16,
    // "C:\...\intro.v5r" is exactly 16, so only the name is left. At 5, even the name is cut to
    // "intr". Slashes come out as backslashes.
    static const Case kCases[] = {
        { "C:\\Program Files\\Courses\\Pieces\\intro.v5r", 30, "C:\\...\\Pieces\\intro.v5r" },
        { "C:\\Program Files\\Courses\\Pieces\\intro.v5r", 100,
            "C:\\Program Files\\Courses\\Pieces\\intro.v5r" },
        { "C:\\Program Files\\Courses\\Pieces\\intro.v5r", 41,
            "C:\\Program Files\\...\\Pieces\\intro.v5r" },
        { "C:\\Program Files\\Courses\\Pieces\\intro.v5r", 5, "intr" },
        { "C:\\Program Files\\Courses\\Pieces\\intro.v5r", 16, "intro.v5r" },
        { "\\\\server\\share\\deep\\folder\\name.txt", 30, "\\\\server\\share\\...\\name.txt" },
        { "C:/a/b/c/d/e/name.txt", 18, "C:\\...\\e\\name.txt" },
        { "name.txt", 0, "" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.path) + " @" + std::to_string(c.width));
        char text[kPathBufferSize];
        std::strcpy(text, c.path);
        EXPECT_EQ(fspec_abbreviate_path(text, c.width), 0);
        EXPECT_EQ(std::string(text), c.expected);
        // This is the invariant for every width: the result leaves room for its terminator, and
        // width 0 is treated as 1.
        EXPECT_LT(int(std::strlen(text)), std::max(c.width, 1));
    }
}

TEST(FspecDiskDisplay, FormsOfTheText)
{
    struct Case {
        const char* name;
        const char* path;
        int size;
        int form;
        const char* expected;
    };
    // An empty fspec shows "Unknown" in the name and menu forms, but nothing in the plain form. An
    // unknown form number leaves the buffer as it was and still returns 0. A size of 5 cuts
    // "C:\a\b.txt" to four characters.
    static const Case kCases[] = {
        { "name", "C:\\a\\b.txt", 64, kDisplayName, "b.txt" },
        { "name cut", "C:\\a\\intro.v5r", 5, kDisplayName, "intr" },
        { "menu doubles ampersands", "C:\\R&D\\b.txt", 64, kDisplayMenu, "C:\\R&&D\\b.txt" },
        { "menu abbreviated", "C:\\Program Files\\Courses\\Pieces\\intro.v5r", 30, kDisplayMenu,
            "C:\\...\\Pieces\\intro.v5r" },
        { "path cut", "C:\\a\\b.txt", 5, kDisplayPath, "C:\\a" },
        { "empty fspec, name", "", 64, kDisplayName, "Unknown" },
        { "empty fspec, menu", "", 64, kDisplayMenu, "Unknown" },
        { "empty fspec, path", "", 64, kDisplayPlain, "" },
        { "unknown form writes nothing", "C:\\a\\b.txt", 64, 5, "untouched" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Parsed parsed(c.path);
        char buffer[64] = "untouched";
        EXPECT_EQ(parsed.fspec.display_text(buffer, c.size, c.form), 0);
        EXPECT_STREQ(buffer, c.expected);
    }
}

TEST(FspecDiskFree, ByteCountsBecomeClustersOfSectors)
{
    struct Case {
        uint64_t bytes;
        int32_t clusters;
        int32_t per_cluster;
        int32_t per_sector;
    };
    // Each row multiplies back to its byte count. For example, 1000 = 125 * 1 * 8 and 2^42 =
    // 4194304 * 1024 * 1024. The byte count 2^31 no longer fits 2147483647 one-byte sectors, so it
    // becomes 2097152 * 1024. For 2^62, the clusters are capped at 2147483647, and zero bytes
    // gives 0 clusters of one 1024-byte sector.
    static const Case kCases[] = {
        { 0, 0, 1, 1024 },
        { 1000, 125, 1, 8 },
        { 3072, 3, 1, 1024 },
        { 2147483647, 2147483647, 1, 1 },
        { 2147483648, 2097152, 1, 1024 },
        { uint64_t(1) << 42, 4194304, 1024, 1024 },
        { uint64_t(1) << 62, 2147483647, 1024, 1024 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bytes);
        // The outputs start at -1 so that a value the call never writes is caught.
        int32_t clusters = -1, per_cluster = -1, per_sector = -1;
        fspec_disk_split_free(c.bytes, &clusters, &per_cluster, &per_sector);
        EXPECT_EQ(clusters, c.clusters);
        EXPECT_EQ(per_cluster, c.per_cluster);
        EXPECT_EQ(per_sector, c.per_sector);
    }
}

// --- on a real folder --------------------------------------------------------------------

TEST_F(FspecTest, LongNamesTakeTheFileSystemsSpellingOnlyWhenForced)
{
    // The file is made with mixed case, but the spec is named in lower case.
    put("Course Files/Media/Intro.V5R", "x");
    FileSpec* given = fspec("t:\\course files\\MEDIA\\intro.v5r");
    // A difference in case alone is no reason to rewrite what the piece wrote.
    EXPECT_EQ(path_of(given), "t:\\course files\\MEDIA\\intro.v5r");
    EXPECT_EQ(fspec_expand_long_names(given), 0);
    EXPECT_EQ(path_of(given), "t:\\Course Files\\Media\\Intro.V5R");

    // Each path stops the expansion: a missing component, a wildcard component, or no root to walk
    // down from. The call still returns 0.
    static const char* const kUnchanged[] = {
        "t:\\course files\\missing\\intro.v5r", // a component that is not there
        "t:\\course files\\*\\intro.v5r", // a pattern is no name
        "course files\\media\\intro.v5r", // no root to start from
    };
    for (const char* path : kUnchanged) {
        SCOPED_TRACE(path);
        FileSpec* kept = fspec(path);
        EXPECT_EQ(fspec_expand_long_names(kept), 0);
        EXPECT_EQ(path_of(kept), path);
    }
}

TEST_F(FspecTest, ShortPathsAreTheLongOnes)
{
    put("Long Folder Name/Some File.text", "x");
    // The short path comes back spelled exactly as given, not in the on-disk case.
    FileSpec* given = fspec("T:\\long folder name\\some file.text");
    char buffer[kPathBufferSize];
    EXPECT_EQ(fspec_get_short_path(given, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "T:\\long folder name\\some file.text");
}

TEST_F(FspecTest, ShortcutsDoNotExist)
{
    // Only the lower-case ".lnk" extension answers 8. ".LNK" and other extensions answer 0.
    EXPECT_EQ(fspec("T:\\a\\b.lnk")->resolve_shortcut(), 8);
    EXPECT_EQ(fspec("T:\\a\\b.LNK")->resolve_shortcut(), 0);
    EXPECT_EQ(fspec("T:\\a\\b.txt")->resolve_shortcut(), 0);
}

TEST_F(FspecTest, TemporaryNamesAreNewEmptyFiles)
{
    // Two specs from empty paths must each get their own existing file whose name begins with
    // "unt". Both are deleted so nothing is left in the folder.
    FileSpec* first = fspec("");
    FileSpec* second = fspec("");
    EXPECT_EQ(first->make_temp_name(), 0);
    EXPECT_EQ(second->make_temp_name(), 0);
    EXPECT_EQ(file_classify(first), kFileOther);
    EXPECT_FALSE(fspec_same_name(first, second));
    char name[kPathBufferSize];
    fspec_get_name(first, name, sizeof name);
    EXPECT_EQ(std::string(name).substr(0, 3), "unt");
    EXPECT_EQ(file_delete(first), 0u);
    EXPECT_EQ(file_delete(second), 0u);
}

} // namespace
