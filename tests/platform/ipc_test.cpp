/*
 * Runs the cross-program layer against a real temporary folder. It covers numbered seats (a lock
 * file and a socket per number) and removal of stale sockets. It also covers the permission and
 * swap checks on the chosen folder, window ids that carry a program number, and the window layer's
 * link to other programs. The shared atom file and the script parser's commands aimed at other
 * programs are tested as well. IpcFolderTest hands each test an open MeetingFolder and undoes
 * everything in TearDown, so a test that calls ipc_start_in or adds atoms leaves nothing behind.
 */
#include "platform/ipc/ipc.h"
#include "platform/ipc/ipc_atoms.h"
#include "platform/ipc/ipc_folder.h"
#include "platform/ipc/ipc_script.h"
#include "platform/kernel/atom.h"
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"
#include "window_test_support.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace plat;

namespace {

// A fresh folder for programs to meet in, 0700, removed at the end.
class IpcFolderTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place and creates the folder with mode 0700, so the
        // pattern then holds the path to use.
        char pattern[] = "/tmp/ipc-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder = pattern;
        std::string reason;
        ASSERT_TRUE(ipc_folder_open(folder, meeting, reason)) << reason;
    }
    void TearDown() override
    {
        // Closes the folder before stopping ipc and resetting atoms, and deletes the files last.
        ipc_folder_close(meeting);
        ipc_stop();
        atom_reset();
        std::system(("rm -rf '" + folder + "'").c_str());
    }
    bool exists(const std::string& name)
    {
        return access((folder + "/" + name).c_str(), F_OK) == 0;
    }

    std::string folder;
    MeetingFolder meeting; // the folder, open
};

TEST_F(IpcFolderTest, ProgramsTakeTheLowestFreeNumber)
{
    // Numbers start at 1, and a number freed by a program that leaves goes to the next program
    // that takes a seat.
    FolderSeat first;
    FolderSeat second;
    std::string reason;
    ASSERT_TRUE(ipc_folder_take_seat(meeting, first, reason)) << reason;
    ASSERT_TRUE(ipc_folder_take_seat(meeting, second, reason)) << reason;
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(second.number, 2u);
    // The second argument is left out of the listing: with seats 1 and 2 taken, passing 2 yields
    // only 1.
    EXPECT_EQ(ipc_folder_programs(meeting, 2), std::vector<uint32_t> { 1 });
    ipc_folder_leave(meeting, first);
    EXPECT_FALSE(exists("1.sock"));
    EXPECT_TRUE(exists("1.lock")); // kept: removing it could give one number to two programs
    FolderSeat third;
    ASSERT_TRUE(ipc_folder_take_seat(meeting, third, reason));
    EXPECT_EQ(third.number, 1u);
    EXPECT_GE(fcntl(third.listen_fd, F_GETFD) & FD_CLOEXEC, 1); // children hold nothing
    ipc_folder_leave(meeting, second);
    ipc_folder_leave(meeting, third);
}

TEST_F(IpcFolderTest, StaleSocketIsRemovedByWhoeverMeetsIt)
{
    // Plays a program that died: binding creates 7.sock, and closing without unlinking leaves the
    // file behind with no lock held on 7.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/7.sock";
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd); // a program that died: its socket stays, its lock is free
    // The listing still reports 7, from the socket file alone. It is the failed connect that
    // removes the file.
    EXPECT_EQ(ipc_folder_programs(meeting, 0), std::vector<uint32_t> { 7 });
    EXPECT_EQ(ipc_folder_connect(meeting, 7), -1);
    EXPECT_FALSE(exists("7.sock"));
}

// Only a folder with no group or other permission bits is accepted. An empty expected reason is
// found at position 0 of any string, so the private row's reason check always passes.
TEST_F(IpcFolderTest, FolderOthersCouldReachIsRefused)
{
    static const struct {
        const char* name;
        mode_t mode;
        bool accepted;
        const char* reason;
    } kModes[] = {
        { "private", 0700, true, "" },
        { "readable by the group", 0750, false, "is open to others" },
        { "writable by all", 0703, false, "is open to others" },
    };
    for (const auto& test : kModes) {
        SCOPED_TRACE(test.name);
        std::string chosen = folder + "/f" + std::to_string(test.mode);
        // mkdir is subject to the umask, so chmod then sets the exact mode under test.
        ASSERT_EQ(mkdir(chosen.c_str(), 0700), 0);
        ASSERT_EQ(chmod(chosen.c_str(), test.mode), 0);
        setenv("STORVEL_RUNTIME_DIR", chosen.c_str(), 1);
        MeetingFolder found;
        std::string reason;
        EXPECT_EQ(ipc_folder_choose(found, reason), test.accepted);
        EXPECT_NE(reason.find(test.reason), std::string::npos) << reason;
        ipc_folder_close(found);
    }
    // A folder that does not yet exist is created by ipc_folder_choose, with mode 0700.
    std::string made = folder + "/made";
    setenv("STORVEL_RUNTIME_DIR", made.c_str(), 1);
    MeetingFolder found;
    std::string reason;
    ASSERT_TRUE(ipc_folder_choose(found, reason)) << reason;
    ipc_folder_close(found);
    struct stat info { };
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Cleared here so later tests do not choose these folders.
    unsetenv("STORVEL_RUNTIME_DIR");
}

// The folder is swapped after its check (another folder, or a link to one, put at its path):
// the program's files, its socket, the listing, connections and the atom table all stay in the
// folder that was checked, and nothing enters the one at the path now.
TEST_F(IpcFolderTest, TheCheckedFolderIsTheOneUsed)
{
    // After the check, the chosen folder is renamed away, and a fresh folder or a link to one is
    // put at its old path. Every later call through found must land in the renamed folder. This
    // holds only if found reaches the folder without resolving the path again.
    for (bool by_link : { false, true }) {
        SCOPED_TRACE(by_link ? "a link put in its place" : "a folder put in its place");
        std::string path = folder + "/meet";
        std::string checked = folder + (by_link ? "/checked-l" : "/checked-f");
        std::string planted = folder + (by_link ? "/planted-l" : "/planted-f");
        setenv("STORVEL_RUNTIME_DIR", path.c_str(), 1);
        MeetingFolder found;
        std::string reason;
        ASSERT_TRUE(ipc_folder_choose(found, reason)) << reason;
        unsetenv("STORVEL_RUNTIME_DIR");
        ASSERT_EQ(rename(path.c_str(), checked.c_str()), 0);
        ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
        if (by_link) {
            ASSERT_EQ(symlink(planted.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(rename(planted.c_str(), path.c_str()), 0);
        }
        FolderSeat seat;
        ASSERT_TRUE(ipc_folder_take_seat(found, seat, reason)) << reason;
        EXPECT_EQ(access((checked + "/1.sock").c_str(), F_OK), 0);
        EXPECT_EQ(access((checked + "/1.lock").c_str(), F_OK), 0);
        EXPECT_EQ(ipc_folder_programs(found, 0), std::vector<uint32_t> { 1 });
        int connection = ipc_folder_connect(found, 1);
        EXPECT_GE(connection, 0);
        if (connection >= 0)
            close(connection);
        EXPECT_NE(ipc_atom_add(found, "Swapped"), 0);
        EXPECT_EQ(access((checked + "/atoms").c_str(), F_OK), 0);
        ipc_folder_leave(found, seat);
        EXPECT_NE(access((checked + "/1.sock").c_str(), F_OK), 0);
        ipc_folder_close(found);
        // In the link case the path leads into planted; otherwise planted itself now sits at the
        // path.
        std::string now = by_link ? planted : path;
        EXPECT_TRUE(std::filesystem::is_empty(now)) << "entered " << now;
        // Removes the link or the empty folder at the path, so the next pass can choose the same
        // path. The checked and planted names differ per pass, so the passes never collide.
        std::filesystem::remove(path);
    }
}

// The window ids of a program carry its number; ids made before it had one stay good.
class IpcWindowIdTest : public wintest::WindowTest {
protected:
    void TearDown() override
    {
        // Back to program 0, so windows made by later tests carry no number.
        wintree_set_program(0);
        wintest::WindowTest::TearDown();
    }
};

TEST_F(IpcWindowIdTest, IdsCarryTheProgramNumber)
{
    WindowHandle alone = make_top("Alone");
    EXPECT_EQ(window_program_of(alone), 0u);
    // An id made by program 0 is still above 0xFFFF, the range of special handles.
    EXPECT_GT(alone.id, 0xFFFFu); // never a special handle
    wintree_set_program(kProgramNumberMax);
    WindowHandle numbered = make_top("Numbered");
    EXPECT_EQ(window_program_of(numbered), kProgramNumberMax);
    // Even the largest program number leaves the top bit of the id clear.
    EXPECT_LT(numbered.id, 0x80000000u);
    EXPECT_TRUE(is_window(alone));
    EXPECT_TRUE(is_window(numbered));
    destroy_window(numbered);
    EXPECT_FALSE(is_window(numbered));
    // The same id with its program bits cleared names no window either.
    EXPECT_FALSE(
        is_window(WindowHandle(numbered.id & ~(kWindowProgramMask << kWindowProgramShift))));
}

// A program that has met nobody has no link for the window layer to ask, and another program's
// window id is a window it does not have; the first meeting joins the link.
TEST_F(IpcFolderTest, TheWindowLayerReachesOtherProgramsOnceTheProgramMeetsThem)
{
    window_set_ipc(nullptr); // as before main, whatever an earlier test joined
    // An id carrying the largest program number with low bits 0x123: a window of some other
    // program.
    const WindowHandle foreign(kProgramNumberMax << kWindowProgramShift | 0x123);
    EXPECT_EQ(window_ipc(), nullptr);
    EXPECT_FALSE(post_message(foreign, WM_USER, 0, 0));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_WINDOW_HANDLE);

    std::string reason;
    ASSERT_TRUE(ipc_start_in(folder, reason)) << reason;
    ASSERT_NE(window_ipc(), nullptr);
    EXPECT_TRUE(window_ipc()->active());
    // Ids of other programs go to the link; ids carrying this program's own number get nullptr and
    // stay local.
    EXPECT_EQ(window_ipc_for(foreign), window_ipc());
    EXPECT_EQ(
        window_ipc_for(WindowHandle(ipc_program_number() << kWindowProgramShift | 0x123)), nullptr);
    set_last_error(0);
    EXPECT_FALSE(post_message(foreign, WM_USER, 0, 0)); // nobody holds that number here
    EXPECT_EQ(get_last_error(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(IpcFolderTest, AtomsAreSharedThroughTheFolder)
{
    std::string reason;
    ASSERT_TRUE(ipc_start_in(folder, reason)) << reason;
    // Names compare without regard to case, and the stored name keeps the case of the first add.
    // 19 is the name's length without the terminator.
    Atom atom = global_add_atom("C:\\Course\\Intro.v5r");
    ASSERT_GE(atom, kAtomFirstString);
    EXPECT_EQ(global_add_atom("c:\\course\\INTRO.V5R"), atom);
    EXPECT_EQ(global_find_atom("C:\\COURSE\\INTRO.V5R"), atom);
    char name[300];
    EXPECT_EQ(global_get_atom_name(atom, name, sizeof name), 19u);
    EXPECT_STREQ(name, "C:\\Course\\Intro.v5r");
    // What the table holds: one atom, two references of this process.
    std::ifstream file(folder + "/atoms", std::ios::binary);
    std::vector<uint8_t> bytes(
        (std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    AtomTable table;
    ASSERT_TRUE(atom_table_read(bytes.data(), bytes.size(), table));
    ASSERT_EQ(table.atoms.size(), 1u);
    // Both adds came from this process, so the file holds one reference with a count of 2, not two
    // references.
    EXPECT_EQ(table.atoms[0].references.size(), 1u);
    EXPECT_EQ(table.atoms[0].references[0].count, 2u);
    // Each delete drops one count and returns 0. After the second delete the atom is gone, so
    // finding it fails with ERROR_FILE_NOT_FOUND. A third delete returns the atom itself with
    // ERROR_INVALID_HANDLE.
    EXPECT_EQ(global_delete_atom(atom), 0);
    EXPECT_EQ(global_delete_atom(atom), 0);
    EXPECT_EQ(global_find_atom("C:\\Course\\Intro.v5r"), 0);
    EXPECT_EQ(get_last_error(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(global_delete_atom(atom), atom);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_HANDLE);
}

TEST_F(IpcFolderTest, GoneProgramsReferencesGoAtTheNextWrite)
{
    // The child exits at once, and waitpid reaps it, so its pid names no live process when the
    // table is read.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0); // a process that is gone
    AtomTable table;
    table.atoms.push_back(
        SharedAtom { 0xC005, "LEFTOVER", { AtomReference { uint32_t(child), 3 } } });
    // SHARED holds a reference from the gone child and one from this process. LEFTOVER holds only
    // the child's reference.
    table.atoms.push_back(SharedAtom { 0xC006, "SHARED",
        { AtomReference { uint32_t(child), 1 }, AtomReference { uint32_t(getpid()), 1 } } });
    std::vector<uint8_t> bytes = atom_table_write(table);
    std::ofstream(folder + "/atoms", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::string reason;
    ASSERT_TRUE(ipc_start_in(folder, reason)) << reason;
    EXPECT_EQ(global_find_atom("leftover"), 0xC005); // reading changes nothing
    // The add writes the table, and that write drops the gone pid's references. LEFTOVER, which
    // had no other reference, disappears. SHARED keeps this process's reference and survives.
    EXPECT_NE(global_add_atom("NEW"), 0);
    EXPECT_EQ(global_find_atom("LEFTOVER"), 0);
    EXPECT_EQ(global_find_atom("SHARED"), 0xC006);
}

TEST_F(IpcFolderTest, DamagedAtomTableStartsAfresh)
{
    static const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } kTables[] = {
        { "empty", {} },
        { "wrong magic", { 'S', 'V', 'A', 'X', 1, 0, 0, 0, 0, 0, 0, 0 } },
        { "count past the end", { 'S', 'V', 'A', 'T', 1, 0, 0, 0, 0xFF, 0xFF, 0, 0 } },
        { "atom below 0xC000",
            { 'S', 'V', 'A', 'T', 1, 0, 0, 0, 1, 0, 0, 0, 0x01, 0xB0, 1, 0, 'A', 1, 0, 1, 0, 0, 0,
                1, 0, 0, 0 } },
        { "name past the end",
            { 'S', 'V', 'A', 'T', 1, 0, 0, 0, 1, 0, 0, 0, 0x01, 0xC0, 9, 0, 'A' } },
        { "no references",
            { 'S', 'V', 'A', 'T', 1, 0, 0, 0, 1, 0, 0, 0, 0x01, 0xC0, 1, 0, 'A', 0, 0 } },
        { "bytes after the table", { 'S', 'V', 'A', 'T', 1, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    std::string reason;
    ASSERT_TRUE(ipc_start_in(folder, reason)) << reason;
    // Each damaged image must be refused by atom_table_read and then, once it is on disk, be
    // treated as an empty table. Deleting B at the end of each pass leaves the next pass facing
    // only its own damaged bytes.
    for (const auto& test : kTables) {
        SCOPED_TRACE(test.name);
        AtomTable table;
        EXPECT_FALSE(atom_table_read(test.bytes.data(), test.bytes.size(), table));
        std::ofstream(folder + "/atoms", std::ios::binary)
            .write(reinterpret_cast<const char*>(test.bytes.data()),
                std::streamsize(test.bytes.size()));
        EXPECT_EQ(global_find_atom("A"), 0);
        Atom atom = global_add_atom("B");
        EXPECT_EQ(atom, global_find_atom("b"));
        EXPECT_EQ(global_delete_atom(atom), 0);
    }
}

TEST(IpcScriptTest, CommandsOnOtherProgramsParse)
{
    static const struct {
        const char* source;
        bool good;
        ScriptOp op;
        const char* window_class;
        const char* title;
        bool any_title;
        uint32_t message;
        uint64_t wparam;
        int64_t lparam;
        uint32_t ms;
    } kLines[] = {
        { "send SVXMainClass \"Intro\" 0x040C 49153 0", true, ScriptOp::send, "SVXMainClass",
            "Intro", false, 0x40C, 49153, 0, 5000 },
        { "send * * 1025 0xFFFFFFFFFFFFFFFF -1 250", true, ScriptOp::send, "*", "*", true, 1025,
            UINT64_MAX, -1, 250 },
        { "post WinTestMain \"*\" 16 0 0", true, ScriptOp::post, "WinTestMain", "*", false, 16, 0,
            0, 5000 },
        { "post * * 16 0 0 250", false, ScriptOp::post, "", "", false, 0, 0, 0, 0 },
        { "send * * 0x1g 0 0", false, ScriptOp::send, "", "", false, 0, 0, 0, 0 },
        { "send * \"open 0x401 0 0", false, ScriptOp::send, "", "", false, 0, 0, 0, 0 },
        { "send * * 0x100000000 0 0", false, ScriptOp::send, "", "", false, 0, 0, 0, 0 },
        { "send * * 1 -1 0", false, ScriptOp::send, "", "", false, 0, 0, 0, 0 },
        { "serve 1500", true, ScriptOp::serve, "", "", false, 0, 0, 0, 1500 },
        { "serve soon", false, ScriptOp::serve, "", "", false, 0, 0, 0, 0 },
        { "windows", true, ScriptOp::windows, "", "", false, 0, 0, 0, 0 },
        { "windows all", false, ScriptOp::windows, "", "", false, 0, 0, 0, 0 },
        { "copydata * * 1226 00ff", true, ScriptOp::copy_data, "*", "*", true, 0, 1226, 0, 0 },
        { "copydata * * 1226 0f0", false, ScriptOp::copy_data, "", "", false, 0, 0, 0, 0 },
        { "atom add C:\\A.V5R", true, ScriptOp::atom, "", "C:\\A.V5R", false, 0, 0, 0, 0 },
        { "atom remove A", false, ScriptOp::atom, "", "", false, 0, 0, 0, 0 },
        { "atom find", false, ScriptOp::atom, "", "", false, 0, 0, 0, 0 },
    };
    // Rows that must parse fix every field. Send and post default to a 5000 ms timeout. Post takes
    // no timeout, so a sixth field is refused. Numbers may be hex or decimal, the message must fit
    // 32 bits and wparam is unsigned, so -1 is refused. An unquoted * sets any_title, while a
    // quoted "*" is a literal title. Copydata puts its number in wparam and needs whole hex bytes.
    // Among the atom rows only add parses here.
    for (const auto& test : kLines) {
        SCOPED_TRACE(test.source);
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_EQ(script_parse(test.source, commands, error), test.good) << error;
        // The remaining fields of a refused row are placeholders and are never compared.
        if (!test.good)
            continue;
        const ScriptCommand& command = commands.at(0);
        EXPECT_EQ(command.op, test.op);
        EXPECT_EQ(command.window_class, test.window_class);
        EXPECT_EQ(command.title, test.title);
        EXPECT_EQ(command.any_title, test.any_title);
        EXPECT_EQ(command.message, test.message);
        EXPECT_EQ(command.wparam, test.wparam);
        EXPECT_EQ(command.lparam, test.lparam);
        EXPECT_EQ(command.ms, test.ms);
    }
}

} // namespace
