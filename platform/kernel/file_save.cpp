#include "platform/kernel/file_save.h"

#include "platform/kernel/error.h"
#include "platform/kernel/file_host.h"
#include "platform/kernel/path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace plat {

static const char kTempStem[] = ".storvel-save-";
constexpr size_t kTempStemLength = sizeof kTempStem - 1;
constexpr size_t kTempDigits = 6;
static const char kBackupFolder[] = "SAVING";
static const char kBackupExtension[] = ".old";
// The copy of the old bytes ends with this trailer: the magic, the number of old bytes and
// their hash, all that the restore checks before it trusts the copy.
static const char kCopyMagic[8] = { 'S', 'V', 'O', 'L', 'D', 'C', 'P', '1' };
enum : size_t { kTrailerLength = 0, kTrailerHash = 8, kTrailerMagic = 16, kTrailerSize = 24 };
constexpr uint64_t kHashStart = 0xCBF29CE484222325ull;

static struct {
    uint32_t folder_syncs = 0;
    uint64_t temp_counter = 0;
} s_save;

static bool fail(uint32_t code)
{
    set_last_error(code);
    return false;
}

static bool fail_errno(int host_errno, const std::string& host)
{
    return fail(path_error_from_errno(host_errno, host));
}

static std::string folder_of(const std::string& host_path)
{
    size_t slash = host_path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : host_path.substr(0, slash);
}

static bool sync_folder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail_errno(errno, folder);
    bool synced = file_sync_host(fd);
    ::close(fd);
    if (synced)
        s_save.folder_syncs++;
    return synced;
}

// --- temporary files ----------------------------------------------------------------------

// A temporary file's writer holds a lock on it for as long as it has it open, so one that
// nobody holds was left by a writer that is gone (killed, or cut off by a power loss): such
// files of this kind are removed from the folder. A live writer's file is never touched, even
// in this process; files this user cannot open are left to their owners.
static void sweep_folder(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    int dir_fd = ::dirfd(dir);
    while (const struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strlen(name) != kTempStemLength + kTempDigits
            || std::strncmp(name, kTempStem, kTempStemLength) != 0)
            continue;
        int fd = ::openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            (void)::unlinkat(dir_fd, name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Locks a new temporary file for its writer; false when a sweep took the name first (the
// file it made is gone: another name is tried).
static bool hold_temporary(int fd, const std::string& temp)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return true; // no locks here: no sweep can lock it either
    }
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(temp.c_str(), &named) == 0
        && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// A new file beside the file named beside, made with mode; with old it takes the old file's
// place, readable and writable by its owner only until it has old's owner and permissions.
// -1 with errno.
static int create_temporary(
    const std::string& beside, mode_t mode, const struct stat* old, std::string& temp)
{
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string stem = folder_of(beside) + "/" + kTempStem;
    for (int attempt = 0; attempt < 100; attempt++) {
        uint64_t mix = (uint64_t(::getpid()) << 32) ^ ++s_save.temp_counter * 0x9E3779B97F4A7C15ull;
        temp = stem;
        for (size_t i = 0; i < kTempDigits; i++, mix /= 36)
            temp += kDigits[mix % 36];
        int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, old ? 0600 : mode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && !hold_temporary(fd, temp)) {
            ::close(fd);
            continue;
        }
        if (fd >= 0 && old != nullptr) {
            // Not permitted for another owner unless privileged: the file then becomes ours.
            (void)::fchown(fd, old->st_uid, old->st_gid);
            (void)::fchmod(fd, old->st_mode & 07777);
        }
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// --- the copy of the old bytes ------------------------------------------------------------

static uint64_t hash_bytes(uint64_t hash, const void* data, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++) {
        hash ^= bytes[i];
        hash *= 0x100000001B3ull;
    }
    return hash;
}

static std::string backup_folder()
{
    std::string windows = get_windows_directory();
    if (windows.empty())
        return "";
    std::string host = path_to_host(windows);
    return host.empty() ? host : host + "/" + kBackupFolder;
}

// Where the copy of the file's old bytes lives; "" (last error set) without a data folder.
static std::string backup_path(const std::string& target, const struct stat& file)
{
    std::string folder = backup_folder();
    if (folder.empty())
        return "";
    uint64_t hash = hash_bytes(kHashStart, target.data(), target.size() + 1);
    uint64_t device = file.st_dev;
    uint64_t inode = file.st_ino;
    hash = hash_bytes(hash, &device, sizeof device);
    hash = hash_bytes(hash, &inode, sizeof inode);
    char name[24];
    std::snprintf(name, sizeof name, "%016llX", static_cast<unsigned long long>(hash));
    return folder + "/" + name + kBackupExtension;
}

static void store_u64(uint8_t* at, uint64_t value)
{
    for (int i = 0; i < 8; i++)
        at[i] = uint8_t(value >> (8 * i));
}

static uint64_t load_u64(const uint8_t* at)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value |= uint64_t(at[i]) << (8 * i);
    return value;
}

// Reads count bytes at offset, or fails with the last error (a short file is an error too).
static bool read_at(int fd, void* data, size_t count, uint64_t offset)
{
    uint8_t* bytes = static_cast<uint8_t*>(data);
    while (count > 0) {
        ssize_t n = ::pread(fd, bytes, count, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail(n == 0 ? ERROR_HANDLE_EOF : error_from_errno(errno));
        bytes += n;
        count -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

// Copies length bytes of in from its start to the start of out, cuts out there and syncs it;
// hash gets the hash of the bytes copied. length -1 copies all of in.
static bool copy_from_start(int in, int out, int64_t length, uint64_t* hash)
{
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t done = 0;
    uint64_t sum = kHashStart;
    for (;;) {
        size_t want = buffer.size();
        if (length >= 0)
            want = size_t(std::min<uint64_t>(want, uint64_t(length) - done));
        if (want == 0)
            break;
        ssize_t n = ::pread(in, buffer.data(), want, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(error_from_errno(errno));
        if (n == 0 && length < 0)
            break;
        if (n == 0)
            return fail(ERROR_HANDLE_EOF);
        sum = hash_bytes(sum, buffer.data(), size_t(n));
        if (::lseek(out, off_t(done), SEEK_SET) < 0)
            return fail(error_from_errno(errno));
        if (!file_write_host(out, buffer.data(), size_t(n)))
            return false;
        done += uint64_t(n);
    }
    if (::ftruncate(out, off_t(done)) != 0)
        return fail(error_from_errno(errno));
    if (hash)
        *hash = sum;
    return file_sync_host(out);
}

// The number of old bytes a copy holds when its trailer vouches for every one of them; -1 for
// a copy that is not whole (its writing was cut off) or not a copy at all.
static int64_t whole_copy_length(int copy)
{
    struct stat info;
    uint8_t trailer[kTrailerSize];
    if (::fstat(copy, &info) != 0 || uint64_t(info.st_size) < kTrailerSize
        || !read_at(copy, trailer, kTrailerSize, uint64_t(info.st_size) - kTrailerSize)
        || std::memcmp(trailer + kTrailerMagic, kCopyMagic, sizeof kCopyMagic) != 0)
        return -1;
    uint64_t length = load_u64(trailer + kTrailerLength);
    if (length != uint64_t(info.st_size) - kTrailerSize)
        return -1;
    std::vector<uint8_t> buffer(1 << 16);
    uint64_t sum = kHashStart;
    for (uint64_t done = 0; done < length;) {
        size_t want = size_t(std::min<uint64_t>(buffer.size(), length - done));
        if (!read_at(copy, buffer.data(), want, done))
            return -1;
        sum = hash_bytes(sum, buffer.data(), want);
        done += want;
    }
    return sum == load_u64(trailer + kTrailerHash) ? int64_t(length) : -1;
}

// The old bytes back over the file, then the copy goes.
static bool write_back(
    const std::string& backup, int copy, int64_t length, const std::string& target)
{
    int out = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        return fail_errno(errno, target);
    bool restored = copy_from_start(copy, out, length, nullptr);
    ::close(out);
    if (!restored)
        return false;
    // Not synced: a copy that comes back after a power cut holds what the file holds now.
    ::unlink(backup.c_str());
    set_last_error(ERROR_SUCCESS);
    return true;
}

bool save_recover_host(const std::string& host_path)
{
    std::string target;
    if (!file_write_target_host(host_path, target))
        return true; // a link that is not followed leads to nothing of ours
    struct stat file;
    if (::stat(target.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
        return true; // nothing there to put anything back into
    std::string backup = backup_path(target, file);
    int copy = backup.empty() ? -1 : ::open(backup.c_str(), O_RDONLY | O_CLOEXEC);
    if (copy < 0)
        return true;
    // A copy is made whole before the file is touched: one that is not whole was cut off
    // while the file still held its old bytes.
    int64_t length = whole_copy_length(copy);
    bool restored = true;
    if (length < 0)
        ::unlink(backup.c_str());
    else
        restored = write_back(backup, copy, length, target);
    ::close(copy);
    return restored;
}

bool save_recover(std::string_view path)
{
    std::string host = path_to_host(path);
    return !host.empty() && save_recover_host(host);
}

void save_sweep_host(const std::string& host_path)
{
    std::string target;
    if (file_write_target_host(host_path, target))
        sweep_folder(folder_of(target));
}

void save_sweep(std::string_view path)
{
    std::string host = path_to_host(path);
    if (!host.empty())
        save_sweep_host(host);
}

// --- beginning ----------------------------------------------------------------------------

// Copies the file's old bytes into the copy, with its trailer, under a temporary name, syncs
// it and renames it into place, so that the copy's name stands only for a whole copy. -1 with
// the last error, or the copy open for reading and writing.
static int make_copy(int fd, const std::string& backup, int64_t* length)
{
    std::string folder = folder_of(backup);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        (void)fail_errno(errno, folder);
        return -1;
    }
    sweep_folder(folder);
    std::string temp;
    int copy = create_temporary(backup, 0600, nullptr, temp);
    if (copy < 0) {
        (void)fail_errno(errno, temp);
        return -1;
    }
    uint64_t hash = 0;
    bool made = copy_from_start(fd, copy, -1, &hash);
    off_t end = made ? ::lseek(copy, 0, SEEK_END) : -1;
    if (made && end < 0)
        made = fail(error_from_errno(errno));
    if (made) {
        uint8_t trailer[kTrailerSize];
        store_u64(trailer + kTrailerLength, uint64_t(end));
        store_u64(trailer + kTrailerHash, hash);
        std::memcpy(trailer + kTrailerMagic, kCopyMagic, sizeof kCopyMagic);
        made = file_write_host(copy, trailer, kTrailerSize) && file_sync_host(copy);
    }
    if (made && ::rename(temp.c_str(), backup.c_str()) != 0)
        made = fail_errno(errno, backup);
    else if (made)
        temp = backup;
    // The copy's name must be on the disk before the file is touched.
    if (made && !sync_folder(folder))
        made = false;
    if (!made) {
        uint32_t code = get_last_error();
        ::unlink(temp.c_str());
        ::close(copy);
        (void)fail(code);
        return -1;
    }
    *length = end;
    return copy;
}

static bool begin_in_place(const std::string& target, const struct stat& old, FileSave& save)
{
    int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail_errno(errno, target);
    std::string backup = backup_path(target, old);
    int64_t length = 0;
    int copy = backup.empty() ? -1 : make_copy(fd, backup, &length);
    if (copy < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        uint32_t code = backup.empty() ? ERROR_ACCESS_DENIED : get_last_error();
        if (copy >= 0) {
            ::close(copy);
            ::unlink(backup.c_str());
        }
        ::close(fd);
        return fail(code);
    }
    save.old_bytes = file_adopt_host(copy, backup, GENERIC_READ, FILE_SHARE_READ);
    if (!save.old_bytes) { // the file is untouched: its copy is not needed
        ::unlink(backup.c_str());
        ::close(fd);
        return false;
    }
    save.target = target;
    save.backup = backup;
    save.old_length = length;
    save.in_place = true;
    save.file = file_adopt_host(fd, target, GENERIC_READ | GENERIC_WRITE, 0);
    if (save.file)
        return true;
    uint32_t code = get_last_error();
    save_abandon(save);
    return fail(code);
}

bool save_begin_host(const std::string& host_path, FileSave& save)
{
    save = FileSave {};
    std::string target;
    if (!file_write_target_host(host_path, target))
        return false;
    struct stat old;
    bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT)
        return fail_errno(errno, target);
    if (exists && !S_ISREG(old.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    // What a cut left half written is put right before it is read or saved again.
    if (exists && !save_recover_host(target))
        return false;
    sweep_folder(folder_of(target));
    std::string temp;
    int fd = create_temporary(target, 0666, exists ? &old : nullptr, temp);
    if (fd < 0) {
        if (exists && (errno == EACCES || errno == EPERM))
            return begin_in_place(target, old, save);
        return fail_errno(errno, temp);
    }
    save.target = target;
    save.temp = temp;
    save.file = file_adopt_host(fd, temp, GENERIC_READ | GENERIC_WRITE, 0);
    if (save.file)
        return true;
    ::unlink(temp.c_str());
    return false;
}

bool save_begin(FileHandle open_file, FileSave& save)
{
    save = FileSave {};
    std::string host;
    if (file_host_of(open_file, &host) < 0)
        return false;
    return save_begin_host(host, save);
}

// --- ending -------------------------------------------------------------------------------

static bool commit_temporary(FileSave& save, int fd)
{
    struct stat made;
    if (::fstat(fd, &made) != 0 || ::rename(save.temp.c_str(), save.target.c_str()) != 0) {
        uint32_t code = path_error_from_errno(errno, save.target);
        save_abandon(save);
        return fail(code);
    }
    save.committed = true;
    file_follow_host_rename(made.st_dev, made.st_ino, save.target);
    save.temp.clear();
    return sync_folder(folder_of(save.target));
}

static bool commit_in_place(FileSave& save)
{
    save.committed = true;
    close_handle(save.old_bytes);
    save.old_bytes = FileHandle();
    ::unlink(save.backup.c_str());
    std::string folder = folder_of(save.backup);
    save.backup.clear();
    return sync_folder(folder);
}

bool save_commit(FileSave& save)
{
    int fd = file_host_of(save.file, nullptr);
    if (fd < 0 || !file_sync_host(fd)) {
        uint32_t code = get_last_error();
        save_abandon(save);
        return fail(code);
    }
    bool synced = save.in_place ? commit_in_place(save) : commit_temporary(save, fd);
    if (synced)
        set_last_error(ERROR_SUCCESS);
    return synced;
}

bool save_abandon(FileSave& save)
{
    if (!save.temp.empty()) {
        ::unlink(save.temp.c_str());
        save.temp.clear();
        return true;
    }
    if (save.backup.empty())
        return true;
    int copy = file_host_of(save.old_bytes, nullptr);
    if (copy < 0 || !write_back(save.backup, copy, save.old_length, save.target))
        return false;
    close_handle(save.old_bytes);
    save.old_bytes = FileHandle();
    save.backup.clear();
    return true;
}

uint32_t file_folder_sync_count() { return s_save.folder_syncs; }

} // namespace plat
