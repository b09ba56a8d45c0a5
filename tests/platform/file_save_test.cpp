// Whole-file saves cut off by a kill, and saves through links that others planted.
#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/file_save.h"
#include "platform/kernel/path.h"
#include "tests/other_user.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;
namespace fs = std::filesystem;

namespace {

constexpr char kTempStem[] = ".storvel-save-";

class FileSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "plat_save_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        path_reset();
        set_drive_root('T', root_);
        fs::create_directory(host("Windows"));
        setenv("STORVEL_WINDOWS_DIR", host("Windows").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("STORVEL_WINDOWS_DIR");
        file_reset();
        path_reset();
        for (const auto& item : fs::recursive_directory_iterator(root_))
            if (item.is_directory() && !item.is_symlink())
                chmod(item.path().c_str(), 0755);
        fs::remove_all(root_);
    }
    std::string host(const std::string& relative) const { return root_ + "/" + relative; }
    static void put(const std::string& host_path, const std::string& content)
    {
        std::ofstream(host_path, std::ios::binary | std::ios::trunc) << content;
    }
    static std::string get(const std::string& host_path)
    {
        std::ifstream in(host_path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    // Temporary files of saves in the folder.
    static int litter_in(const std::string& folder)
    {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().filename().string().rfind(kTempStem, 0) == 0;
        return count;
    }
    // Saves text whole into the file: true, or false with the last error.
    static bool save_text(const std::string& host_path, const std::string& text)
    {
        FileSave save;
        if (!save_begin_host(host_path, save))
            return false;
        bool written = write_file(save.file, text.data(), uint32_t(text.size()), nullptr)
            && set_end_of_file(save.file);
        bool saved = written && (save_commit(save) || save.committed);
        if (!written)
            save_abandon(save);
        uint32_t code = get_last_error();
        close_handle(save.file);
        if (save.old_bytes)
            close_handle(save.old_bytes);
        set_last_error(code);
        return saved;
    }
    // The save run in a child killed once limit bytes are written: true when it was killed,
    // false when it finished.
    static bool save_killed_after(
        uint64_t limit, const std::string& host_path, const std::string& text)
    {
        std::fflush(stdout);
        pid_t child = fork();
        if (child == 0) {
            file_kill_writes_after(limit);
            _exit(save_text(host_path, text) ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == kWriteKillStatus) << "status " << code;
        return code == kWriteKillStatus;
    }

    std::string root_;
};

// A save killed between writing its temporary file and the rename leaves that file; the next
// save or sweep in the folder removes it, but never the file of a save still being written,
// whether this process or another one writes it.
TEST_F(FileSaveTest, AKilledSaveLeavesNoTemporaryFileForLong)
{
    fs::create_directory(host("recs"));
    const std::string file = host("recs/r.dat");
    const std::string old_text(300, 'o');
    const std::string new_text(400, 'n');
    int left = 0;
    for (uint64_t limit = 1;; limit += 7) {
        SCOPED_TRACE(limit);
        put(file, old_text);
        bool killed = save_killed_after(limit, file, new_text);
        EXPECT_EQ(get(file), killed ? old_text : new_text);
        left += litter_in(host("recs"));
        save_sweep_host(file);
        EXPECT_EQ(litter_in(host("recs")), 0);
        if (!killed)
            break;
    }
    EXPECT_GT(left, 50);

    // A live save's file stays through a sweep here and in another process, and through
    // another save of a file beside it.
    FileSave live;
    ASSERT_TRUE(save_begin_host(file, live));
    save_sweep_host(file);
    EXPECT_TRUE(save_text(host("recs/other.dat"), "other"));
    pid_t child = fork();
    if (child == 0) {
        save_sweep_host(file);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(fs::exists(live.temp));
    ASSERT_TRUE(write_file(live.file, "live", 4, nullptr));
    EXPECT_TRUE(save_commit(live));
    close_handle(live.file);
    EXPECT_EQ(get(file), "live");
    EXPECT_EQ(litter_in(host("recs")), 0);

    // The next save in the folder clears a killed one's file too.
    EXPECT_TRUE(save_killed_after(3, file, new_text));
    EXPECT_EQ(litter_in(host("recs")), 1);
    EXPECT_TRUE(save_text(host("recs/other.dat"), "again"));
    EXPECT_EQ(litter_in(host("recs")), 0);
}

// A file in a folder the user cannot write is saved in place, its old bytes copied first. Killed
// at every byte of the copy and of the new contents, the next open finds the old contents or
// the new ones, never a short copy written back over the file; the copies' folder keeps nothing
// once a save goes through.
TEST_F(FileSaveTest, AnInPlaceSaveKilledAtEveryByteLeavesTheOldOrTheNew)
{
    fs::create_directory(host("locked"));
    const std::string file = host("locked/r.dat");
    const std::string old_text = [] {
        std::string text;
        for (int i = 0; i < 120; i++)
            text += char('A' + i % 26);
        return text;
    }();
    const std::string new_text(80, 'n');
    put(file, old_text);
    if (geteuid() == 0) { // the child that drops to nobody must reach the file and the copies
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_EQ(chown(file.c_str(), testuser::kNobody, testuser::kNobody), 0);
        ASSERT_EQ(chown(host("Windows").c_str(), testuser::kNobody, testuser::kNobody), 0);
    }
    ASSERT_EQ(chmod(host("locked").c_str(), 0555), 0);
    bool ran = testuser::run_as_another_user([&] {
        int kills = 0;
        for (uint64_t limit = 1;; limit++) {
            SCOPED_TRACE(limit);
            put(file, old_text);
            bool killed = save_killed_after(limit, file, new_text);
            ASSERT_TRUE(save_recover_host(file)); // as the next open does
            std::string found = get(file);
            if (!killed) {
                EXPECT_EQ(found, new_text);
                break;
            }
            kills++;
            EXPECT_TRUE(found == old_text || found == new_text) << found.size() << " bytes";
            if (HasFailure())
                return;
        }
        EXPECT_GT(kills, 220); // the copy (120 bytes and its trailer), then the 80 new bytes
        EXPECT_TRUE(save_text(file, "done"));
        EXPECT_EQ(get(file), "done");
        EXPECT_TRUE(fs::is_empty(host("Windows/SAVING")));
        EXPECT_EQ(litter_in(host("locked")), 0);
    });
    if (!ran)
        GTEST_SKIP() << "the test runs as root and cannot drop to another user";
}

// A copy cut short, or one whose bytes changed, is never written back: it is discarded.
TEST_F(FileSaveTest, OnlyAWholeCopyIsWrittenBack)
{
    fs::create_directory(host("locked"));
    const std::string file = host("locked/r.dat");
    put(file, "the old text");
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
        ASSERT_EQ(chown(file.c_str(), testuser::kNobody, testuser::kNobody), 0);
        ASSERT_EQ(chown(host("Windows").c_str(), testuser::kNobody, testuser::kNobody), 0);
    }
    ASSERT_EQ(chmod(host("locked").c_str(), 0555), 0);
    bool ran = testuser::run_as_another_user([&] {
        // A save that stops after writing into the file: its copy stays, whole.
        FileSave save;
        ASSERT_TRUE(save_begin_host(file, save));
        ASSERT_TRUE(write_file(save.file, "half", 4, nullptr));
        const std::string copy = save.backup;
        const std::string whole = get(copy);
        close_handle(save.file);
        close_handle(save.old_bytes);
        ASSERT_EQ(get(file), "halfold text");
        struct Case {
            const char* name;
            std::string copy;
            std::string after;
        };
        std::string changed = whole;
        changed[2] ^= 1;
        const Case cases[] = {
            { "whole", whole, "the old text" },
            { "cut short", whole.substr(0, whole.size() - 1), "halfold text" },
            { "only the old bytes", whole.substr(0, 12), "halfold text" },
            { "a byte changed", changed, "halfold text" },
            { "empty", "", "halfold text" },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            put(file, "halfold text");
            put(copy, c.copy);
            EXPECT_TRUE(save_recover_host(file));
            EXPECT_EQ(get(file), c.after);
            EXPECT_FALSE(fs::exists(copy));
        }
    });
    if (!ran)
        GTEST_SKIP() << "the test runs as root and cannot drop to another user";
}

// In a folder others may write, a link is followed only when the running user or the folder's
// owner owns it; elsewhere any link is followed. A save and an append through the link are
// held to that alike; a refused one is error 5 and changes nothing: neither the file the link
// leads to nor the link. Reading follows any link.
TEST_F(FileSaveTest, AnotherUsersLinkInASharedFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a link to another user";
    const uid_t me = geteuid();
    const uid_t other = testuser::kNobody;
    struct Case {
        const char* name;
        mode_t folder_mode;
        uid_t folder_owner;
        uid_t link_owner;
        bool dangling;
        bool followed;
    };
    const Case cases[] = {
        { "my link in a shared folder", 0777, me, me, false, true },
        { "another's link in a sticky shared folder", 01777, me, other, false, false },
        { "another's link in a folder others may write", 0777, me, other, false, false },
        { "another's link in a folder its group may write", 0775, me, other, false, false },
        { "another's link leading nowhere yet", 01777, me, other, true, false },
        { "the folder owner's link in its shared folder", 01777, other, other, false, true },
        { "another's link in a folder only its owner writes", 0755, me, other, false, true },
    };
    struct Writer {
        const char* name;
        bool (*write)(const std::string& host_path, const std::string& windows_path);
        const char* result; // in the file the link leads to
    };
    const Writer writers[] = {
        { "save",
            [](const std::string& path, const std::string&) { return save_text(path, "planted"); },
            "planted" },
        { "append",
            [](const std::string&, const std::string& path) {
                FileHandle file = create_file(path, GENERIC_WRITE, 0, OPEN_ALWAYS, 0);
                bool written = file && set_file_pointer(file, 0, FILE_END) >= 0
                    && write_file(file, "+planted", 8, nullptr);
                uint32_t code = get_last_error();
                if (file)
                    close_handle(file);
                set_last_error(code);
                return written;
            },
            "precious+planted" },
    };
    fs::create_directory(host("private"));
    for (const Writer& w : writers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            fs::remove_all(host("shared"));
            fs::remove(host("private/target"));
            fs::create_directory(host("shared"));
            if (!c.dangling)
                put(host("private/target"), "precious");
            fs::create_symlink(host("private/target"), host("shared/link"));
            ASSERT_EQ(lchown(host("shared/link").c_str(), c.link_owner, c.link_owner), 0);
            ASSERT_EQ(chown(host("shared").c_str(), c.folder_owner, c.folder_owner), 0);
            ASSERT_EQ(chmod(host("shared").c_str(), c.folder_mode), 0);
            set_last_error(0);
            bool written = w.write(host("shared/link"), "T:\\shared\\link");
            EXPECT_EQ(written, c.followed);
            EXPECT_TRUE(fs::is_symlink(host("shared/link")));
            if (c.followed) {
                EXPECT_EQ(get(host("private/target")), w.result);
            } else {
                EXPECT_EQ(get_last_error(), uint32_t(ERROR_ACCESS_DENIED));
                EXPECT_EQ(fs::exists(host("private/target")), !c.dangling);
                if (!c.dangling) {
                    EXPECT_EQ(get(host("private/target")), "precious");
                    FileHandle read = create_file(
                        "T:\\shared\\link", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
                    EXPECT_TRUE(read);
                    close_handle(read);
                }
                EXPECT_EQ(litter_in(host("shared")) + litter_in(host("private")), 0);
            }
        }
    }
    // A link of mine that leads to another's link there is refused as well.
    fs::create_symlink(host("shared/link"), host("private/mine"));
    ASSERT_EQ(lchown(host("shared/link").c_str(), other, other), 0);
    ASSERT_EQ(chown(host("shared").c_str(), me, me), 0);
    ASSERT_EQ(chmod(host("shared").c_str(), 01777), 0);
    put(host("private/target"), "precious");
    EXPECT_FALSE(save_text(host("private/mine"), "planted"));
    EXPECT_EQ(get(host("private/target")), "precious");
}

} // namespace
