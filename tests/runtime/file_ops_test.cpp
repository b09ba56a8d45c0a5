/*
 * Tests the file operations layer on a drive T: that the fspec fixture maps to a host folder,
 * while Q: is left unmapped and fails with 1118. Paths match case-insensitively but keep their
 * stored case on the host. Creating, deleting, renaming and classifying answer error codes, and
 * some of them also leave the code for file_take_last_error. Searches keep state between calls:
 * file_find_first starts one, file_find_next delivers each match into the caller's fspec, and
 * file_find_end releases it. Relative names can resolve against the piece folder set with
 * fspec_manager_set_piece, which each test resets to null.
 */
#include "fspec_fixture.h"
#include "runtime/files/file_ops.h"

#include <algorithm>
#include <unistd.h>
#include <vector>

namespace {

using FileOpsTest = FspecTest;

// Creating a file makes its missing folders and empties a file that is already there. An unmapped
// drive answers 1118 and also records it for file_take_last_error.
TEST_F(FileOpsTest, CreateMakesTheFoldersAndTruncates)
{
    FileSpec* made = fspec("T:\\Records\\Learners\\anna.rec");
    EXPECT_EQ(file_create(made), 0u);
    EXPECT_EQ(get("Records/Learners/anna.rec"), "");
    put("Records/Learners/anna.rec", "old");
    EXPECT_EQ(file_create(made), 0u);
    EXPECT_EQ(get("Records/Learners/anna.rec"), "");
    EXPECT_EQ(file_create(fspec("Q:\\x.rec")), 1118u);
    EXPECT_EQ(file_take_last_error(), 1118u);
}

// Relative paths resolve from the current folder, T:\Existing.
TEST_F(FileOpsTest, CreateFoldersWalksEveryLevel)
{
    make_folder("Existing");
    ASSERT_TRUE(plat::set_current_directory("T:\\Existing"));
    struct Case {
        const char* path;
        const char* made; // host folder that must exist afterwards
    };
    // Existing folders are matched without regard to case, so the second path reuses "Existing"
    // and "one" rather than making new ones. A trailing backslash makes the last part a folder
    // too. A bare file name needs no folder and still succeeds.
    static const Case kCases[] = {
        { "T:\\Existing\\one\\two\\f.txt", "Existing/one/two" },
        { "t:\\EXISTING\\One\\three\\", "Existing/one/three" },
        { "rel\\deeper\\f.txt", "Existing/rel/deeper" },
        { "..\\up\\f.txt", "up" },
        { "\\rooted\\f.txt", "rooted" },
        { "f.txt", "Existing" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_create_folders(fspec(c.path)), 0u);
        EXPECT_TRUE(exists(c.made));
    }
    put("plain", "file in the way");
    // A plain file standing where a folder must go gives 3. An unmapped drive gives 1005 here, not
    // the 1118 that file_create answers.
    EXPECT_EQ(file_create_folders(fspec("T:\\plain\\sub\\f.txt")), 3u);
    EXPECT_EQ(file_create_folders(fspec("Q:\\a\\f.txt")), 1005u);
}

// Deleting a folder works only while it is empty. Deleting it again gives 2, and deleting a
// non-empty folder gives 145. A memory fspec has nothing on disk, and deleting it answers 0.
TEST_F(FileOpsTest, DeleteRemovesFilesAndEmptyFolders)
{
    put("Gone/file.txt", "x");
    EXPECT_EQ(file_delete(fspec("t:\\gone\\FILE.TXT")), 0u);
    EXPECT_FALSE(exists("Gone/file.txt"));
    EXPECT_EQ(file_delete(fspec("T:\\Gone")), 0u);
    EXPECT_FALSE(exists("Gone"));
    EXPECT_EQ(file_delete(fspec("T:\\Gone")), 2u);
    put("Full/file.txt", "x");
    EXPECT_EQ(file_delete(fspec("T:\\Full")), 145u);
    EXPECT_EQ(file_delete(hold(fspec_new_memory())), 0u);
}

// Renaming onto an existing name answers 183 and leaves both files as they were. Renaming to
// another drive gives 1118.
TEST_F(FileOpsTest, RenameNeverReplaces)
{
    put("a.txt", "a");
    put("b.txt", "b");
    EXPECT_EQ(file_rename(fspec("T:\\A.TXT"), fspec("T:\\b.txt")), 183u);
    EXPECT_EQ(file_rename(fspec("T:\\A.TXT"), fspec("T:\\c.txt")), 0u);
    EXPECT_EQ(get("c.txt"), "a");
    EXPECT_EQ(get("b.txt"), "b");
    EXPECT_EQ(file_rename(fspec("T:\\c.txt"), fspec("Q:\\c.txt")), 1118u);
}

// A relative name is looked up from the piece's folder once a piece is set, not from the current
// folder.
TEST_F(FileOpsTest, ExistsLooksFromThePiecesFolder)
{
    put("Course/Media/Song.WAV", "x");
    make_folder("Elsewhere");
    ASSERT_TRUE(plat::set_current_directory("T:\\Elsewhere"));
    FileSpec* relative = fspec("media\\song.wav");
    EXPECT_FALSE(file_exists(relative));
    fspec_manager_set_piece(fspec("T:\\Course\\intro.v5r"));
    EXPECT_TRUE(file_exists(relative));
    // kExistsFromCurrentFolder turns the piece folder off, and the lookup leaves the current
    // folder unchanged.
    EXPECT_FALSE(file_exists_ex(relative, kExistsFromCurrentFolder));
    EXPECT_EQ(plat::get_current_directory(), "T:\\Elsewhere");
    EXPECT_TRUE(file_exists(fspec("T:\\COURSE\\MEDIA\\SONG.wav")));
    // A null fspec is reported as missing.
    EXPECT_FALSE(file_exists(nullptr));
    fspec_manager_set_piece(nullptr);
}

// Every entry of a search as "name" or "name/" for folders.
static std::vector<std::string> entries(FileSpec* out)
{
    // Drains the search in progress: each file_find_next overwrites out's name and sets is_folder,
    // so each name is copied out before the next call.
    std::vector<std::string> names;
    int is_folder = 0;
    while (file_find_next(out, &is_folder)) {
        char name[kPathBufferSize];
        fspec_get_name(out, name, sizeof name);
        names.push_back(std::string(name) + (is_folder ? "/" : ""));
    }
    return names;
}

// A folder listed with '?' for letters the code page lacks: whatever is looked for in it is
// missing for that reason (1113), not for want of the file (2).
TEST_F(FileOpsTest, ANameTheCodePageCannotHoldIsMissingForThatReason)
{
    put("한글/f.txt", "x");
    put("here.txt", "x");
    FileSpec* out = fspec("");
    ASSERT_EQ(file_find_first(fspec("T:\\"), "*.*"), 0);
    std::vector<std::string> listed = entries(out);
    EXPECT_NE(std::find(listed.begin(), listed.end(), "?\?/"), listed.end());
    struct Case {
        const char* path;
        int exists; // file_exists_error
        int search; // file_find_first_named
    };
    static const Case kCases[] = {
        { "T:\\here.txt", 0, 0 },
        { "T:\\gone.txt", 2, 2 },
        { "T:\\??\\f.txt", 1113, 1113 },
        { "T:\\??", 1113, 1113 },
    };
    // For each path, file_exists agrees with file_exists_error being 0, and a named search answers
    // the same code.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_exists_error(fspec(c.path)), c.exists);
        EXPECT_EQ(file_exists(fspec(c.path)), c.exists == 0);
        EXPECT_EQ(file_find_first_named(fspec(c.path)), c.search);
        // Each named search is ended before the next, so no search state carries between cases.
        file_find_end();
    }
}

// The search folder comes from the fspec's folder, and its name part is ignored. The pattern
// matches extensions case-insensitively and skips Media and notes.txt.
TEST_F(FileOpsTest, FolderSearchDeliversEveryMatchIntoTheCallersSpec)
{
    put("Pieces/Intro.V5R", "x");
    put("Pieces/outro.v5r", "x");
    put("Pieces/notes.txt", "x");
    make_folder("Pieces/Media");
    FileSpec* out = fspec("");
    EXPECT_EQ(file_find_first(fspec("t:\\pieces\\any.name"), "*.V5R"), 0);
    EXPECT_EQ(entries(out), (std::vector<std::string> { "Intro.V5R", "outro.v5r" }));
    // out takes the folder as the search spec spelled it, with each match's stored name, and is
    // left holding the last match.
    EXPECT_EQ(path_of(out), "t:\\pieces\\outro.v5r");

    // With a null pattern the search lists everything, including "." and "..". The expected order
    // is alphabetic without regard to case.
    EXPECT_EQ(file_find_first(fspec("T:\\Pieces\\"), nullptr), 0);
    EXPECT_EQ(entries(out),
        (std::vector<std::string> {
            "./", "../", "Intro.V5R", "Media/", "notes.txt", "outro.v5r" }));

    // A named search finds the stored "notes.txt" from "NOTES.TXT" and delivers the stored
    // spelling.
    EXPECT_EQ(file_find_first_named(fspec("T:\\Pieces\\NOTES.TXT")), 0);
    EXPECT_EQ(entries(out), (std::vector<std::string> { "notes.txt" }));
}

TEST_F(FileOpsTest, FolderSearchWithoutMatchesEndsAtOnce)
{
    make_folder("Empty");
    FileSpec* out = fspec("T:\\kept.txt");
    // With no matches, file_find_first answers 2 and file_find_next returns false at once, leaving
    // out's earlier path in place.
    EXPECT_EQ(file_find_first(fspec("T:\\Empty\\"), "*.v5r"), 2);
    EXPECT_FALSE(file_find_next(out, nullptr));
    EXPECT_EQ(path_of(out), "T:\\kept.txt");
    EXPECT_EQ(file_find_first(fspec("T:\\Missing\\"), "*.*"), 2);
    EXPECT_FALSE(file_find_next(out, nullptr));
    // Starting again in the middle of a search abandons the first.
    put("Two/a", "x");
    put("Two/b", "x");
    // The second file_find_first replaces the first search, so only "b" is delivered.
    EXPECT_EQ(file_find_first(fspec("T:\\Two\\"), "a"), 0);
    EXPECT_EQ(file_find_first(fspec("T:\\Two\\"), "b"), 0);
    EXPECT_EQ(entries(out), (std::vector<std::string> { "b" }));
}

// Each file is empty: classification goes by whether something is there, then whether it is a
// folder, then the extension.
TEST_F(FileOpsTest, ClassifiesByWhatIsThereAndTheExtension)
{
    put("x.v5r", "");
    put("x.V5P", "");
    put("x.v4e", "");
    put("x.wav", "");
    put("x.jpeg", "");
    put("x.mpg", "");
    put("x.dll", "");
    put("x.p32", "");
    put("x.v5l", "");
    put("x.exe", "");
    put("x.rtf", "");
    put("x.v5d", "");
    put("x.svm", "");
    put("x", "");
    put("x.zip", "");
    make_folder("Folder.v5r");
    struct Case {
        const char* path;
        int kind;
    };
    // A folder named like a piece is still a folder, and a drive root counts as missing.
    // Extensions match without regard to case. A name with no extension, or an unknown one, is
    // kFileOther.
    static const Case kCases[] = {
        { "T:\\", kFileMissing },
        { "T:\\absent.v5r", kFileMissing },
        { "T:\\folder.v5r", kFileFolder },
        { "T:\\x.v5r", kFilePackagedPiece },
        { "T:\\x.v5p", kFileAuthoring },
        { "T:\\x.V4E", kFilePackagedLibrary },
        { "T:\\x.wav", kFileSound },
        { "T:\\x.jpeg", kFileImage }, // three characters decide: "JPE"
        { "T:\\x.mpg", kFileMovie },
        { "T:\\x.dll", kFileExternalCode },
        { "T:\\x.p32", kFilePluginLibrary },
        { "T:\\x.v5l", kFileLibrary },
        { "T:\\x.exe", kFileProgram },
        { "T:\\x.rtf", kFileText },
        { "T:\\x.v5d", kFileModel },
        { "T:\\x.svm", kFileAuthoring },
        { "T:\\x", kFileOther },
        { "T:\\x.zip", kFileOther },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_classify(fspec(c.path)), c.kind);
    }
    // A path on an unmapped drive is classified as missing and leaves 1118 to be taken.
    EXPECT_EQ(file_classify(fspec("Q:\\x.v5r")), kFileMissing);
    EXPECT_EQ(file_take_last_error(), 1118u);
}

// The list is split at semicolons and each folder is tried in turn. Relative entries resolve from
// the piece's folder, so "..\Shared\Sounds\" is taken from T:\Course.
TEST_F(FileOpsTest, FindsANameAlongAFolderList)
{
    put("Sounds/Click.wav", "x");
    put("Shared/Sounds/beep.wav", "x");
    make_folder("Course");
    fspec_manager_set_piece(fspec("T:\\Course\\intro.v5r"));
    struct Case {
        const char* name;
        const char* list;
        const char* found; // null: not found
    };
    // A found path joins the list entry as written with the name as asked: "T:\SOUNDS\click.wav",
    // not the stored "Click.wav". An empty or null list finds nothing.
    static const Case kCases[] = {
        { "click.wav", "T:\\none;T:\\SOUNDS", "T:\\SOUNDS\\click.wav" },
        { "beep.wav", "T:\\Sounds;..\\Shared\\Sounds\\",
            "T:\\Course\\..\\Shared\\Sounds\\beep.wav" },
        { "beep.wav", "T:\\Sounds", nullptr },
        { "beep.wav", "", nullptr },
        { "click.wav", nullptr, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " in " + (c.list ? c.list : "null"));
        // Preset to a non-null value so a failed search is seen to set found back to null.
        FileSpec* found = reinterpret_cast<FileSpec*>(1);
        bool result = file_find_in_folder_list(fspec(c.name), c.list, &found);
        EXPECT_EQ(result, c.found != nullptr);
        if (c.found) {
            EXPECT_EQ(path_of(hold(found)), c.found);
        } else {
            EXPECT_EQ(found, nullptr);
        }
    }
    fspec_manager_set_piece(nullptr);
}

// The standard folders start with the piece's folder. The name comes back as it was asked, not as
// stored.
TEST_F(FileOpsTest, FindsANameInTheStandardFolders)
{
    put("Course/local.dat", "x");
    fspec_manager_set_piece(fspec("T:\\Course\\intro.v5r"));
    FileSpec* found = nullptr;
    EXPECT_TRUE(file_find_in_standard_folders(fspec("LOCAL.DAT"), &found));
    EXPECT_EQ(path_of(hold(found)), "T:\\Course\\LOCAL.DAT");
    EXPECT_FALSE(file_find_in_standard_folders(fspec("no-such-file.dat"), &found));
    EXPECT_EQ(found, nullptr);
    fspec_manager_set_piece(nullptr);

    // The program's own folder comes next.
    FileSpec* exe = nullptr;
    ASSERT_EQ(fspec_new_exe(&exe), 0);
    hold(exe);
    char name[kPathBufferSize];
    ASSERT_EQ(fspec_get_name(exe, name, sizeof name), 0);
    // The program's own file name, asked bare, is found in the program's folder as an fspec equal
    // to the program's.
    EXPECT_TRUE(file_find_in_standard_folders(fspec(name), &found));
    EXPECT_TRUE(fspec_equal(hold(found), exe));
    FileSpec* folder = nullptr;
    ASSERT_EQ(fspec_new_exe_folder(&folder), 0);
    EXPECT_TRUE(fspec_same_folder(hold(folder), exe));
    // The program-folder fspec has no file name to give, and fspec_get_name answers 2.
    EXPECT_EQ(fspec_get_name(folder, name, sizeof name), 2);
}

TEST_F(FileOpsTest, CurrentFoldersAndDrives)
{
    make_folder("Work/Here");
    // Setting the current folder uses the spec's folder and drops its name, x.v5r.
    EXPECT_EQ(file_set_current_folder(fspec("t:\\work\\here\\x.v5r")), 0u);
    FileSpec* out = fspec("name.txt");
    // Drive 0 means the current drive, and T's number is 'T' - 'A' + 1 = 20. Both answers put the
    // current folder in front of out's name, with the drive letter in capitals and the rest as it
    // was set.
    EXPECT_EQ(file_get_current_folder(0, out), 0);
    EXPECT_EQ(path_of(out), "T:\\work\\here\\name.txt");
    EXPECT_EQ(file_get_current_folder('T' - 'A' + 1, out), 0);
    EXPECT_EQ(path_of(out), "T:\\work\\here\\name.txt");
    // A drive with no current folder leaves out as the bare name, and still answers 0.
    EXPECT_EQ(file_get_current_folder('Q' - 'A' + 1, out), 0);
    EXPECT_EQ(path_of(out), "name.txt");
    // A missing last folder gives 2; a missing folder further up gives 3.
    EXPECT_EQ(file_set_current_folder(fspec("T:\\absent\\x")), 2u);
    EXPECT_EQ(file_set_current_folder(fspec("T:\\absent\\deeper\\x")), 3u);

    EXPECT_EQ(file_drive_type(fspec("T:\\x")), uint32_t(plat::DRIVE_FIXED));
    EXPECT_EQ(file_drive_type(fspec("Q:\\x")), uint32_t(plat::DRIVE_NO_ROOT_DIR));
    // A relative spec has no drive to ask about, so the answer is 0.
    EXPECT_EQ(file_drive_type(fspec("x")), 0u);
    EXPECT_TRUE(file_volume_ready(fspec("T:\\x")));
    EXPECT_FALSE(file_volume_ready(fspec("Q:\\x")));
    // A fixed disk is never checked or touched.
    EXPECT_EQ(file_check_removable(
                  fspec("T:\\new\\x.rec"), kRemovableCreateFolders | kRemovableCreateFile),
        0u);
    EXPECT_FALSE(exists("new"));
}

// A folder counts as write-protected when the check cannot write there. Whatever the check writes
// there is gone afterwards, so the open folder stays empty.
TEST_F(FileOpsTest, WriteProtectedFolders)
{
    make_folder("Open");
    make_folder("Closed");
    EXPECT_FALSE(file_folder_write_protected(fspec("T:\\Open\\x")));
    EXPECT_TRUE(std::filesystem::is_empty(host("Open")));
    // A relative spec is never reported as protected.
    EXPECT_FALSE(file_folder_write_protected(fspec("x")));
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    std::filesystem::permissions(
        host("Closed"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_TRUE(file_folder_write_protected(fspec("T:\\Closed\\x")));
    // Owner permissions are restored so the fixture can remove the folder afterwards.
    std::filesystem::permissions(host("Closed"), std::filesystem::perms::owner_all);
}

} // namespace
