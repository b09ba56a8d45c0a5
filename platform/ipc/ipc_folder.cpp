/*
 * Finds, checks and uses the per-user folder where programs meet. The folder is opened once and
 * checked through that descriptor, and every later file and socket operation goes through the same
 * descriptor. A program takes a seat by holding the lowest free number's lock with flock and
 * binding that number's listening socket. Others list the folder's socket names, connect, and
 * check the peer's user. A socket whose lock someone else can take has no live owner; it is
 * unlinked while that lock is held, so a live holder's socket is never removed.
 */
#include "platform/ipc/ipc_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace plat {

// How many connections may wait to be accepted on a program's listening socket.
constexpr int kListenBacklog = 64;

// Program 12 listens on "12.sock" and holds "12.lock"; ipc_folder_programs parses this same form
// back, so the two must change together.
static std::string socket_name(uint32_t number) { return std::to_string(number) + ".sock"; }

static std::string lock_name(uint32_t number) { return std::to_string(number) + ".lock"; }

// A socket's address names the folder by its descriptor, so bind and connect reach the folder
// that was checked whatever its path names now.
static std::string socket_address(const MeetingFolder& folder, uint32_t number)
{
    // For descriptor 5 and number 12 this gives "/proc/self/fd/5/12.sock", a path through the
    // descriptor's own link rather than the folder's name.
    return "/proc/self/fd/" + std::to_string(folder.fd) + "/" + socket_name(number);
}

int ipc_folder_open_file(const MeetingFolder& folder, const std::string& name, int flags)
{
    // O_NOFOLLOW refuses a symlink as the last component, O_CLOEXEC keeps the descriptor out of
    // started programs, and 0600 applies only when O_CREAT makes the file.
    return openat(folder.fd, name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// An environment value counts only when it is absolute; an empty or relative one falls through.
// The temporary base gets the user id appended so that users sharing it get separate folders.
static std::string default_folder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        return std::string(runtime) + "/storvel";
    const char* temp = std::getenv("TMPDIR");
    std::string base = temp && *temp == '/' ? temp : "/tmp";
    return base + "/storvel-" + std::to_string(getuid());
}

bool ipc_folder_open(const std::string& path, MeetingFolder& folder, std::string& reason)
{
    folder = MeetingFolder { path,
        open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) };
    if (folder.fd >= 0)
        return true;
    // With O_DIRECTORY and O_NOFOLLOW, a symlink fails with ELOOP and a non-folder with ENOTDIR;
    // both are reported as not a folder of its own, and any other failure as unreadable.
    reason = errno == ELOOP || errno == ENOTDIR ? path + " is not a folder of its own"
                                                : "cannot read " + path;
    return false;
}

void ipc_folder_close(MeetingFolder& folder)
{
    if (folder.fd >= 0)
        close(folder.fd);
    // Resetting leaves fd at -1, so a second close does nothing.
    folder = MeetingFolder {};
}

// The checks of the folder, made on the open folder itself.
static bool folder_is_private(const MeetingFolder& folder, std::string& reason)
{
    struct stat info { };
    if (fstat(folder.fd, &info) != 0) {
        reason = "cannot read " + folder.path;
        return false;
    }
    // The folder must be owned by the real user id of this process.
    if (info.st_uid != getuid()) {
        reason = folder.path + " belongs to another user";
        return false;
    }
    // 077 masks every group and other permission bit: 0700 passes, while 0750 or 0701 fails.
    if (info.st_mode & 077) {
        reason = folder.path + " is open to others";
        return false;
    }
    // The sockets' addresses must fit; "511.sock" is the longest name.
    if (socket_address(folder, kProgramNumberMax).size() >= sizeof(sockaddr_un {}.sun_path)) {
        reason = folder.path + " is too long a path for sockets";
        return false;
    }
    return true;
}

bool ipc_folder_choose(MeetingFolder& folder, std::string& reason)
{
    const char* chosen = std::getenv("STORVEL_RUNTIME_DIR");
    // An empty STORVEL_RUNTIME_DIR counts as unset.
    std::string path = chosen && *chosen ? chosen : default_folder();
    // Trailing slashes are dropped but a lone "/" is kept: "/run/x//" becomes "/run/x".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // EEXIST is accepted; an existing path that is not a fitting folder is caught by the open and
    // the checks that follow.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        reason = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!ipc_folder_open(path, folder, reason))
        return false;
    if (folder_is_private(folder, reason))
        return true;
    // A folder that fails its checks is closed, so the caller is never left holding an open
    // descriptor on failure.
    ipc_folder_close(folder);
    return false;
}

static bool make_address(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path and its terminator must fit; a path of exactly sun_path's size is refused.
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The lock of a number, held; -1 when someone else holds it.
static int take_lock(const MeetingFolder& folder, uint32_t number)
{
    // The lock file is created at 0600 the first time a number is tried, and is kept afterwards.
    int fd = ipc_folder_open_file(folder, lock_name(number), O_RDWR | O_CREAT);
    if (fd < 0)
        return -1;
    // LOCK_NB makes a held lock fail at once instead of waiting; the lock lasts as long as fd
    // stays open.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

static int listen_on(const MeetingFolder& folder, uint32_t number)
{
    sockaddr_un address;
    if (!make_address(socket_address(folder, number), address))
        return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A former holder's, left by a crash: the lock is ours now.
    unlinkat(folder.fd, socket_name(number).c_str(), 0);
    // bind fails when the name already exists, which is why a leftover socket is unlinked first.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || listen(fd, kListenBacklog) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ipc_folder_take_seat(const MeetingFolder& folder, FolderSeat& seat, std::string& reason)
{
    // Numbers are tried from 1 upward, so the lowest number whose lock is free is taken; held
    // numbers are skipped.
    for (uint32_t number = 1; number <= kProgramNumberMax; number++) {
        int lock = take_lock(folder, number);
        if (lock < 0)
            continue;
        int listener = listen_on(folder, number);
        if (listener < 0) {
            // The number's lock is let go so the number is free again; a failure to listen ends
            // the search instead of trying the next number.
            close(lock);
            reason = std::string("cannot listen in the folder: ") + std::strerror(errno);
            return false;
        }
        seat = FolderSeat { number, lock, listener };
        return true;
    }
    reason = "all program numbers are taken";
    return false;
}

void ipc_folder_leave(const MeetingFolder& folder, FolderSeat& seat)
{
    if (seat.listen_fd >= 0) {
        // The socket is unlinked while the lock is still held, so it cannot remove a socket that a
        // new holder of this number has bound.
        unlinkat(folder.fd, socket_name(seat.number).c_str(), 0);
        close(seat.listen_fd);
    }
    if (seat.lock_fd >= 0)
        close(seat.lock_fd); // the lock file stays: removing it could give one number to two
    seat = FolderSeat {};
}

void ipc_folder_remove_if_stale(const MeetingFolder& folder, uint32_t number)
{
    // A held lock means a live owner, so nothing is removed.
    int lock = take_lock(folder, number);
    if (lock < 0)
        return;
    unlinkat(folder.fd, socket_name(number).c_str(), 0);
    close(lock);
}

bool ipc_peer_credentials(int fd, uint32_t& uid, uint32_t& pid)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED reports the user and process of the socket's other end as they were when the
    // connection was made.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    uid = uint32_t(credentials.uid);
    pid = uint32_t(credentials.pid);
    return true;
}

int ipc_folder_connect(const MeetingFolder& folder, uint32_t number)
{
    sockaddr_un address;
    if (!make_address(socket_address(folder, number), address))
        return -1;
    // Non-blocking from the start: a listener that stopped with a full backlog must not hold
    // the connect.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        close(fd);
        // ECONNREFUSED means a socket file with no listener, so its lock is tried; other failures
        // return without removing anything.
        if (error == ECONNREFUSED)
            ipc_folder_remove_if_stale(folder, number);
        return -1;
    }
    uint32_t uid = 0;
    uint32_t pid = 0;
    // A listener of another user is refused even inside this folder.
    if (!ipc_peer_credentials(fd, uid, pid) || uid != getuid()) {
        close(fd);
        return -1;
    }
    return fd;
}

std::vector<uint32_t> ipc_folder_programs(const MeetingFolder& folder, uint32_t own)
{
    std::vector<uint32_t> numbers;
    // A reading of its own of the folder the descriptor holds.
    int listing = openat(folder.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes over the descriptor on success and closedir later closes it, which is why a
    // fresh descriptor is opened instead of handing over folder.fd; on failure it is closed by
    // hand.
    DIR* dir = listing < 0 ? nullptr : fdopendir(listing);
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return numbers;
    }
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        unsigned long number = std::strtoul(entry->d_name, &end, 10);
        // "12.sock" gives 12. "012.sock" is refused by its leading zero, and "12.lock", "." and
        // "x.sock" by their endings or lack of digits.
        bool named
            = end != entry->d_name && std::strcmp(end, ".sock") == 0 && entry->d_name[0] != '0';
        if (named && number >= 1 && number <= kProgramNumberMax && number != own)
            numbers.push_back(uint32_t(number));
    }
    closedir(dir);
    // readdir returns entries in no set order, so the numbers are sorted.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace plat
