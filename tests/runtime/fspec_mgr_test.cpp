/*
 * Tests the FileSpec manager and the fspec_* functions over the three kinds of spec: disk, memory
 * and Internet. The manager lends specs from a fixed pool of kSpecPoolSize entries and falls back
 * to the heap once the pool is full. A pooled spec comes back reset when it is reused. Clone and
 * copy keep to one kind, and the functions answer null or the wrong kind with 2 or 8004. Full
 * paths and free space depend on the piece set with fspec_manager_set_piece, and drive letters map
 * to shares through a callback installed with fspec_manager_set_network_source, which the fixture
 * clears in TearDown.
 */
#include "fspec_fixture.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/fspec_inet.h"

#include <cstring>
#include <vector>

namespace {

// --- the pool ----------------------------------------------------------------------------

TEST_F(FspecTest, FiftyPooledSpecsThenTheHeap)
{
    std::vector<FileSpec*> taken;
    for (int i = 0; i < kSpecPoolSize + 1; ++i)
        taken.push_back(fspec_new());
    EXPECT_EQ(fspec_pool_in_use(), kSpecPoolSize);
    // The 51st came from the heap: freeing it leaves the pool as it was.
    fspec_free(taken.back());
    taken.pop_back();
    EXPECT_EQ(fspec_pool_in_use(), kSpecPoolSize);
    // Freeing a pooled one frees exactly its entry, which the next fspec takes.
    FileSpec* middle = taken[17];
    fspec_free(middle);
    EXPECT_EQ(fspec_pool_in_use(), kSpecPoolSize - 1);
    taken[17] = fspec_new();
    EXPECT_EQ(taken[17], middle);
    for (FileSpec* made : taken)
        fspec_free(made);
    EXPECT_EQ(fspec_pool_in_use(), 0);
}

TEST_F(FspecTest, ASpecBackFromThePoolIsEmptyWithBothSwitchesOn)
{
    FileSpec* first = fspec_new();
    ASSERT_EQ(fspec_set_path(first, "T:\\a\\b.txt"), 0);
    // The pointer is kept past fspec_free, and it is only read again once the assert shows the
    // pool handed back the same entry. The checks then show that reuse clears the path and
    // restores both switches to 1.
    DiskFileSpec* disk = fspec_as_disk(first);
    ASSERT_NE(disk, nullptr);
    disk->network_mapping = 0;
    disk->long_names = 0;
    fspec_free(first);
    FileSpec* again = hold(fspec_new());
    ASSERT_EQ(again, first);
    EXPECT_EQ(path_of(again), "");
    EXPECT_EQ(disk->flags, 0);
    EXPECT_EQ(disk->name_length, 0);
    EXPECT_EQ(disk->network_mapping, 1);
    EXPECT_EQ(disk->long_names, 1);
}

TEST(FspecManager, WithoutAManagerSpecsComeFromTheHeap)
{
    // With no manager, specs still come from the heap, no pool is counted, and network enumeration
    // answers 8003.
    FileSpec* made = fspec_new();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fspec_pool_in_use(), 0);
    EXPECT_EQ(fspec_network_begin(), 8003);
    fspec_free(made);
}

// --- clone and copy by kind --------------------------------------------------------------

TEST_F(FspecTest, ClonesKeepTheirKindAndContents)
{
    FileSpec* memory = hold(fspec_new_memory());
    MemHandle data = mem_alloc_copy("bytes", 5);
    ASSERT_EQ(fspec_set_memory(memory, data, 5, 64), 0);
    // The source block is freed right away, so reading "bytes" from the clone later depends on the
    // memory spec holding its own block. The handle from fspec_get_memory is freed by the caller.
    mem_free(data);
    FileSpec* memory_clone = hold(fspec_clone(memory));
    ASSERT_NE(memory_clone, nullptr);
    EXPECT_TRUE(fspec_is_memory(memory_clone));
    MemHandle copy;
    int32_t length = 0, capacity = 0;
    ASSERT_EQ(fspec_get_memory(memory_clone, &copy, &length, &capacity), 0);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(capacity, 64);
    EXPECT_EQ(std::memcmp(mem_address(copy), "bytes", 5), 0);
    mem_free(copy);

    InetFileSpec* inet = fspec_manager_new_inet();
    hold(inet);
    ASSERT_EQ(inet_spec_set_url(*inet, "http://host/dir/page.htm"), 0);
    FileSpec* inet_clone = hold(fspec_clone(inet));
    EXPECT_EQ(inet_clone->kind(), kSpecInet);
    EXPECT_EQ(path_of(inet_clone), "http://host/dir/page.htm");

    FileSpec* disk = fspec("T:\\a\\b.txt");
    fspec_as_disk(disk)->long_names = 0;
    FileSpec* disk_clone = hold(fspec_clone(disk));
    EXPECT_TRUE(fspec_equal(disk, disk_clone));
    EXPECT_EQ(fspec_as_disk(disk_clone)->long_names, 0);

    // Contents move only between specs of one kind.
    EXPECT_EQ(fspec_copy(memory, disk), 8004);
    EXPECT_EQ(fspec_copy(disk, inet), 8004);
    EXPECT_EQ(fspec_copy(disk_clone, nullptr), 8004);
    EXPECT_EQ(fspec_copy(inet_clone, inet), 0);
}

// --- the functions' answers to null and to the wrong kind --------------------------------

TEST_F(FspecTest, NullAndMemorySpecsGetClearAnswers)
{
    char buffer[16] = "untouched";
    // A null spec answers 2 and leaves the buffer alone. An empty spec also answers 2 but writes
    // an empty string.
    EXPECT_EQ(fspec_get_path(nullptr, buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(fspec_get_path(fspec(""), buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(fspec_get_name(nullptr, buffer, sizeof buffer), 8004);
    EXPECT_EQ(fspec_set_name(nullptr, "x"), 8004);
    EXPECT_EQ(fspec_set_path(nullptr, "x"), 8004);
    EXPECT_EQ(fspec_check_arg(nullptr), 8004);
    EXPECT_EQ(fspec_check_arg(buffer), 0);
    EXPECT_FALSE(fspec_is_valid(nullptr));
    EXPECT_FALSE(fspec_is_memory(nullptr));
    EXPECT_EQ(fspec_disk_free(nullptr), 0);
    EXPECT_EQ(fspec_cluster_size(nullptr), 0);

    FileSpec* folder_only = fspec("T:\\a\\");
    FileSpec* memory = hold(fspec_new_memory());
    EXPECT_FALSE(fspec_equal(folder_only, nullptr));
    EXPECT_TRUE(fspec_same_folder(fspec("name.txt"), nullptr));
    EXPECT_FALSE(fspec_same_folder(folder_only, nullptr));
    EXPECT_FALSE(fspec_same_folder(folder_only, memory));
    // A memory spec is not equal even to itself. It rejects path and name calls with 8004, but it
    // counts as valid.
    EXPECT_FALSE(fspec_equal(memory, memory));
    EXPECT_EQ(fspec_set_path(memory, "T:\\x"), 8004);
    EXPECT_EQ(fspec_get_name(memory, buffer, sizeof buffer), 8004);
    EXPECT_TRUE(fspec_is_valid(memory));
    EXPECT_EQ(fspec_get_display_text(memory, buffer, sizeof buffer, 0x100), 0);
    // With a 16-byte buffer, the display text is cut to 15 characters.
    EXPECT_STREQ(buffer, "Memory Based Fi"); // cut to the buffer
    // A length the block does not hold is refused.
    MemHandle small = mem_alloc_copy("ab", 2);
    // A length of 100 is larger than the 2-byte block, and a disk spec refuses memory of any
    // length.
    EXPECT_EQ(fspec_set_memory(memory, small, 100, 0), 8004);
    EXPECT_EQ(fspec_set_memory(folder_only, small, 2, 0), 8004);
    mem_free(small);
}

TEST_F(FspecTest, FoldersTravelAsMovableTexts)
{
    FileSpec* source = fspec("T:\\Course\\Media\\a.wav");
    MemHandle folder;
    int size = 0;
    // The folder arrives as a handle to a text whose buffer size is kPathBufferSize, and the
    // caller frees it.
    ASSERT_EQ(fspec_get_folder_handle(source, &folder, &size), 0);
    EXPECT_EQ(size, kPathBufferSize);
    EXPECT_STREQ(static_cast<const char*>(mem_address(folder)), "T:\\Course\\Media\\");
    FileSpec* target = fspec("b.wav");
    EXPECT_EQ(fspec_set_folder_handle(target, folder), 0);
    EXPECT_EQ(path_of(target), "T:\\Course\\Media\\b.wav");
    // An empty handle is accepted with 0 and leaves the folder as it was.
    EXPECT_EQ(fspec_set_folder_handle(target, MemHandle {}), 0);
    EXPECT_EQ(path_of(target), "T:\\Course\\Media\\b.wav");
    mem_free(folder);

    FileSpec* from_folder = nullptr;
    // fspec_from_folder adds the trailing backslash, so the result compares as the same folder as
    // a file path inside it.
    EXPECT_EQ(fspec_from_folder("T:\\Course", &from_folder), 0);
    hold(from_folder);
    EXPECT_EQ(path_of(from_folder), "T:\\Course\\");
    EXPECT_TRUE(fspec_same_folder(from_folder, fspec("t:\\course\\x.v5r")));
}

TEST_F(FspecTest, ExtensionCodesCarryThreeCharacters)
{
    FileSpec* made = fspec("T:\\dir\\piece");
    // The code holds the first three characters, the first in the lowest byte, and ignores the
    // rest. A code of 0 removes the extension.
    EXPECT_EQ(fspec_extension_code("v5rx"), uint32_t('v' | '5' << 8 | 'r' << 16));
    EXPECT_EQ(fspec_set_extension_code(made, fspec_extension_code("v5r")), 0);
    EXPECT_EQ(path_of(made), "T:\\dir\\piece.v5r");
    char extension[4];
    // A 4-byte buffer holds three characters, so "jpeg" comes back as "jpe".
    EXPECT_EQ(fspec_get_extension(fspec("T:\\a.jpeg"), extension, sizeof extension), 0);
    EXPECT_STREQ(extension, "jpe");
    EXPECT_EQ(fspec_get_extension(fspec("T:\\readme"), extension, sizeof extension), 0);
    EXPECT_STREQ(extension, "");
    EXPECT_EQ(fspec_set_extension_code(made, 0), 0);
    EXPECT_EQ(path_of(made), "T:\\dir\\piece");
}

TEST_F(FspecTest, UsableSpecs)
{
    InetFileSpec* inet = fspec_manager_new_inet();
    hold(inet);
    struct Case {
        const char* name;
        const char* path; // null: the Internet fspec with url
        const char* url;
        bool valid;
    };
    // A disk spec needs a mapped drive, but a folder alone is usable even on an unmapped drive. A
    // URL needs a name, and a blank is refused only in the name. A name of 255 characters is valid
    // and one of 256 is not.
    static const Case kCases[] = {
        { "file on a mapped drive", "T:\\a\\b.txt", nullptr, true },
        { "relative file on the current drive", "a\\b.txt", nullptr, true },
        { "folder alone", "Q:\\a\\", nullptr, true },
        { "unmapped drive", "Q:\\a\\b.txt", nullptr, false },
        { "network share", "\\\\server\\share\\b.txt", nullptr, false },
        { "url", nullptr, "http://host/dir/page.htm", true },
        { "url with a blank in its name", nullptr, "http://host/dir/my page.htm", false },
        { "url with a blank in its folder", nullptr, "http://host/my dir/page.htm", true },
        { "url without name", nullptr, "http://host/dir/", false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (c.url != nullptr) {
            ASSERT_EQ(inet_spec_set_url(*inet, c.url), 0);
            EXPECT_EQ(fspec_is_valid(inet), c.valid);
        } else {
            EXPECT_EQ(fspec_is_valid(fspec(c.path)), c.valid);
        }
    }
    EXPECT_TRUE(fspec_is_valid(fspec(("T:\\" + std::string(255, 'n')).c_str())));
    EXPECT_FALSE(fspec_is_valid(fspec(("T:\\" + std::string(256, 'n')).c_str())));
}

// --- Internet specs ----------------------------------------------------------------------

TEST_F(FspecTest, AUrlsNameKeepsItsQuery)
{
    InetFileSpec* inet = fspec_manager_new_inet();
    hold(inet);
    // The query belongs to the name, even though it contains a slash. The folder is everything up
    // to the last slash before it.
    ASSERT_EQ(inet_spec_set_url(*inet, "http://host/dir/page.php?a=b/c"), 0);
    char buffer[kUrlBufferSize];
    EXPECT_EQ(fspec_get_name(inet, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "page.php?a=b/c");
    EXPECT_EQ(fspec_get_folder(inet, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "http://host/dir/");
    EXPECT_EQ(fspec_get_root(inet, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "Internet");

    EXPECT_EQ(fspec_set_name(inet, "other.htm"), 0);
    EXPECT_EQ(path_of(inet), "http://host/dir/other.htm");
    EXPECT_EQ(fspec_set_folder(inet, "https://mirror/x/"), 0);
    EXPECT_EQ(path_of(inet), "https://mirror/x/other.htm");
    // Both over-long values are refused, the folder with 8004 and the name with 2, and the URL is
    // left as it was.
    EXPECT_EQ(fspec_set_folder(inet, std::string(2040, 'f').c_str()), 8004);
    EXPECT_EQ(fspec_set_name(inet, std::string(2040, 'n').c_str()), 2);
    EXPECT_EQ(path_of(inet), "https://mirror/x/other.htm");

    static const struct {
        int form;
        const char* text;
    } kForms[] = {
        { kDisplayName, "other.htm" },
        { kDisplayPath, "https://mirror/x/other.htm" },
        { kDisplayRoot, "Internet" },
    };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.form);
        EXPECT_EQ(fspec_get_display_text(inet, buffer, sizeof buffer, form.form), 0);
        EXPECT_STREQ(buffer, form.text);
    }

    // Internet specs are never "equal", but their parts compare as texts.
    FileSpec* twin = hold(fspec_clone(inet));
    EXPECT_FALSE(fspec_equal(inet, twin));
    EXPECT_TRUE(fspec_same_folder(inet, twin));
    EXPECT_TRUE(fspec_same_name(inet, twin));
    EXPECT_EQ(inet->disk_free(nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(fspec_disk_free(inet), INT32_MAX);
}

// --- full paths and the piece ------------------------------------------------------------

TEST_F(FspecTest, FullPathsResolveAgainstThePiecesFolder)
{
    make_folder("Course");
    make_folder("Other");
    ASSERT_TRUE(plat::set_current_directory("T:\\Other"));
    // With no piece set, "..\Media" is resolved from the current folder T:\Other and gives
    // T:\Media.
    FileSpec* relative = fspec("..\\Media\\a.wav");
    char buffer[kPathBufferSize];
    EXPECT_EQ(fspec_get_full_path(relative, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "T:\\Media\\a.wav");

    // Once the piece is set, the same relative path is resolved from T:\Course\Sub, which goes up
    // to T:\Course\Media. Course/Sub is made before that resolution is checked.
    fspec_manager_set_piece(fspec("T:\\Course\\Sub\\intro.v5r"));
    make_folder("Course/Sub");
    EXPECT_EQ(fspec_get_full_path(relative, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "T:\\Course\\Media\\a.wav");
    // The current folder is put back.
    EXPECT_EQ(plat::get_current_directory(), "T:\\Other");
    EXPECT_EQ(fspec_get_full_path(nullptr, buffer, sizeof buffer), 2);
    fspec_manager_set_piece(nullptr);
}

TEST_F(FspecTest, FreeSpaceIsMeasuredOnTheSpecsOwnVolume)
{
    fspec_manager_set_piece(fspec("T:\\Course\\intro.v5r"));
    uint64_t bytes = 0;
    // A relative path is measured where the piece is; a missing folder on its root's volume.
    EXPECT_EQ(fspec_disk_free_ex(fspec("records\\x.rec"), &bytes), 0);
    EXPECT_GT(bytes, 0u);
    EXPECT_GT(fspec_disk_free(fspec("T:\\not\\yet\\made\\x.rec")), 0);
    EXPECT_GT(fspec_cluster_size(fspec("T:\\x.rec")), 0);
    // Another drive is measured there: one that does not answer is unknown, not full.
    EXPECT_EQ(fspec_disk_free_ex(fspec("Q:\\x.rec"), &bytes), 2);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(fspec_disk_free(fspec("Q:\\x.rec")), INT32_MAX);
    EXPECT_EQ(fspec_cluster_size(fspec("Q:\\x.rec")), 0);
    fspec_manager_set_piece(nullptr);
}

// --- network drives ----------------------------------------------------------------------

static int s_enumerations = 0;

// This enumeration callback counts its calls and always reports F: mapped to \\server\share.
static int one_share(std::vector<NetworkMapping>& out)
{
    ++s_enumerations;
    out.push_back({ "F:", "\\\\server\\share" });
    return 0;
}

TEST_F(FspecTest, MappedDrivesAreWrittenAsTheirShareAndBack)
{
    // The counter is static, so it is reset before this test counts calls.
    s_enumerations = 0;
    fspec_manager_set_network_source(one_share);
    // A drive-letter path on F: is stored as its share on creation, matched without regard to
    // case. Making a T: spec afterwards does not enumerate again, so the count stays 1.
    FileSpec* mapped = fspec("f:\\docs\\a.txt");
    EXPECT_EQ(path_of(mapped), "\\\\server\\share\\docs\\a.txt");
    fspec("T:\\docs\\a.txt");
    EXPECT_EQ(s_enumerations, 1);
    // An activation makes the next conversion enumerate again, once.
    fspec_manager_mark_activated();
    fspec("F:\\x\\y.txt");
    fspec("F:\\x\\z.txt");
    EXPECT_EQ(s_enumerations, 2);

    char buffer[kPathBufferSize];
    // The short path turns the share back into F:.
    EXPECT_EQ(fspec_get_short_path(mapped, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "F:\\docs\\a.txt");
    // For a share path, fspec_disk_to_unc writes the drive letter in place of the matching share,
    // even when the case differs, and turns network_mapping off for that spec.
    DiskFileSpec* disk = fspec_as_disk(fspec("\\\\SERVER\\Share\\docs\\b.txt"));
    EXPECT_EQ(fspec_disk_to_unc(*disk), 0);
    EXPECT_EQ(path_of(disk), "F:\\docs\\b.txt");
    EXPECT_EQ(disk->network_mapping, 0);
    // A share whose name only begins the same is another share.
    DiskFileSpec* other = fspec_as_disk(fspec("\\\\server\\shared\\b.txt"));
    EXPECT_EQ(fspec_disk_to_unc(*other), 0);
    EXPECT_EQ(path_of(other), "\\\\server\\shared\\b.txt");

    // Enumeration yields the single mapping and then null. It must be closed with
    // fspec_network_end.
    EXPECT_EQ(fspec_network_begin(), 0);
    const NetworkMapping* first = fspec_network_next();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->local_name, "F:");
    EXPECT_EQ(fspec_network_next(), nullptr);
    fspec_network_end();
}

TEST_F(FspecTest, WithoutNetworkDrivesPathsStayAsGiven)
{
    // With no network source installed, F: paths stay as given and network enumeration answers 8.
    FileSpec* made = fspec("F:\\docs\\a.txt");
    EXPECT_EQ(path_of(made), "F:\\docs\\a.txt");
    EXPECT_EQ(fspec_network_begin(), 8);
}

} // namespace
