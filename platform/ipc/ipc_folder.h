// The per-user folder that programs meet in: for each running program N (1-511) a lock file
// N.lock that it holds for life and a socket N.sock that it listens on. A socket whose lock
// nobody holds is stale and is removed, under that lock, by whoever meets it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

constexpr uint32_t kProgramNumberMax = 511;

// The folder as it was checked: every later file operation in it goes through fd (openat and
// the like; sockets by the descriptor's /proc name), so a folder put in its place after the
// check is never entered.
struct MeetingFolder {
    std::string path; // for messages
    int fd = -1;
};

// The folder: STORVEL_RUNTIME_DIR, else $XDG_RUNTIME_DIR/storvel, else storvel-UID in the
// temporary folder; made 0700 when missing, then opened and checked through its descriptor.
// False with the reason when it is a symlink, belongs to someone else or lets others in, or
// cannot be made.
bool ipc_folder_choose(MeetingFolder& folder, std::string& reason);
// Opens a given folder without those checks (tests), refusing a symlink.
bool ipc_folder_open(const std::string& path, MeetingFolder& folder, std::string& reason);
void ipc_folder_close(MeetingFolder& folder);

// A program's place in the folder.
struct FolderSeat {
    uint32_t number = 0;
    int lock_fd = -1;
    int listen_fd = -1; // non-blocking
};

// Takes the lowest free number and listens on its socket. False with the reason.
bool ipc_folder_take_seat(const MeetingFolder& folder, FolderSeat& seat, std::string& reason);
// Removes the program's own socket and lets its number go.
void ipc_folder_leave(const MeetingFolder& folder, FolderSeat& seat);

// Connects to program number's socket: a non-blocking descriptor, or -1 when nobody listens
// there (a stale socket is removed on the way) or the listener is another user.
int ipc_folder_connect(const MeetingFolder& folder, uint32_t number);

// Removes program number's socket when nobody holds its lock.
void ipc_folder_remove_if_stale(const MeetingFolder& folder, uint32_t number);

// The numbers that have a socket in the folder, lowest first, without own.
std::vector<uint32_t> ipc_folder_programs(const MeetingFolder& folder, uint32_t own);

// The user and process at the other end of a connected socket; false when unknown.
bool ipc_peer_credentials(int fd, uint32_t& uid, uint32_t& pid);

// Opens a file of the folder by name through its descriptor (never through a symlink): -1
// with errno.
int ipc_folder_open_file(const MeetingFolder& folder, const std::string& name, int flags);

} // namespace plat
