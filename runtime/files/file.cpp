/*
 * Keeps a table of open files, each identified by a (handle, kind) pair, and routes every
 * operation by kind. Memory files are copies of a memory fspec's block, read and written inside
 * the table, and handed back to that fspec at close only if they were written. Disk files wrap
 * platform handles and keep their path so the free space of their volume can be found. file_init
 * must run before any open, and file_term closes whatever is left. Failures are reported through
 * the platform's last error, with -1 or an empty FileHandle as the result.
 */
#include "runtime/files/file.h"

#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "runtime/base/errcode.h"
#include "runtime/base/recarr.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/netprof.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

// An open file. Memory files keep their bytes here; disk files keep the path they were opened
// by, to find the volume of an open file.
struct FileTableEntry {
    // For a disk file, the platform handle's id; for a memory file, a number counted up from
    // next_memory_handle.
    uint32_t handle;
    uint32_t kind;
    MemHandle data;
    int32_t length;
    // memory_seek keeps this within 0..length, but memory_set_length can shrink length below it;
    // memory_read then finds nothing available and returns 0.
    int32_t position;
    uint32_t spec_serial; // the memory fspec that gets the bytes back at close
    uint8_t written; // only a written file hands its bytes back
    char path[kPathBufferSize];
};

// Opening is tried this often: a file being closed by another program may refuse at first.
constexpr int kOpenAttempts = 3;

// Entries in the table are 1-based; the table is valid only while ready is true.
static struct FileState {
    RecordArray table;
    bool ready = false;
    // Wraps around and skips 0, so 0 is never handed out as a memory handle.
    uint32_t next_memory_handle = 1;
} s_file;

// Every kind from kFileKindMemory upward is handled in memory; lower kinds go to the platform.
static bool is_memory(uint32_t kind) { return kind >= kFileKindMemory; }

static plat::FileHandle disk_handle(uint32_t handle) { return plat::FileHandle(handle); }

// Returns the code so that callers can set it and return it in one step.
uint32_t file_set_error(uint32_t code)
{
    plat::set_last_error(code);
    return code;
}

// Reads the error and clears it, so the next caller does not see it again.
uint32_t file_take_last_error()
{
    uint32_t code = plat::get_last_error();
    plat::set_last_error(0);
    return code;
}

// Index of the newest entry of the pair, 0 when none.
static uint32_t find_entry(uint32_t handle, uint32_t kind, FileTableEntry* entry)
{
    if (!s_file.ready)
        return 0;
    // Searched from the end, so when the same pair was appended more than once, the last one
    // appended wins. An empty table skips the loop.
    for (uint32_t i = recarr_count(s_file.table); i >= 1; --i) {
        FileTableEntry candidate;
        (void)recarr_get(s_file.table, i, &candidate);
        if (candidate.handle == handle && candidate.kind == kind) {
            if (entry)
                *entry = candidate;
            return i;
        }
    }
    return 0;
}

// Calling it again after a successful start does nothing and returns true.
bool file_init()
{
    if (s_file.ready)
        return true;
    if (!recarr_init(s_file.table, sizeof(FileTableEntry), nullptr))
        return false;
    s_file.ready = true;
    return true;
}

void file_term()
{
    // Called even when the table was never started.
    file_find_end();
    if (!s_file.ready)
        return;
    // Always closes the last entry. file_close removes it from the table, so the count drops, and
    // written memory files go back to their fspecs.
    while (recarr_count(s_file.table) > 0) {
        FileTableEntry entry;
        (void)recarr_get(s_file.table, recarr_count(s_file.table), &entry);
        file_close(entry.handle, entry.kind);
    }
    recarr_free(s_file.table);
    s_file.ready = false;
}

int file_open_count() { return s_file.ready ? int(recarr_count(s_file.table)) : 0; }

// --- opening and closing -----------------------------------------------------------------

static FileHandle open_memory(const FileSpec* fspec)
{
    MemHandle copy;
    int32_t length = 0;
    int32_t capacity = 0;
    int result = fspec_get_memory(fspec, &copy, &length, &capacity);
    if (result != kErrOk || !copy) {
        file_set_error(result != kErrOk ? uint32_t(result) : plat::ERROR_FILE_NOT_FOUND);
        return FileHandle {};
    }
    FileTableEntry entry {};
    entry.handle = s_file.next_memory_handle++;
    // Skips 0 after the counter wraps.
    if (s_file.next_memory_handle == 0)
        s_file.next_memory_handle = 1;
    entry.kind = kFileKindMemory;
    entry.data = copy;
    // The fspec's fields are public: never believe a length past its block.
    entry.length = int32_t(std::min<size_t>(size_t(std::max(length, 0)), mem_size(copy)));
    // Bytes past the length read as zero when the file is extended.
    std::memset(static_cast<uint8_t*>(mem_address(copy)) + entry.length, 0,
        mem_size(copy) - size_t(entry.length));
    // Stored as a serial rather than a pointer: hand_back looks the fspec up again at close, and
    // frees the bytes if the fspec is gone by then.
    entry.spec_serial = static_cast<const MemoryFileSpec*>(fspec)->serial;
    // If the append fails, the copy is freed, so the caller owns nothing.
    if (!s_file.ready || recarr_append(s_file.table, &entry) == 0) {
        mem_free(copy);
        file_set_error(plat::ERROR_NOT_ENOUGH_MEMORY);
        return FileHandle {};
    }
    plat::set_last_error(0);
    return FileHandle { entry.handle, entry.kind };
}

// The read-only flag wins over the low two bits. Any low-two-bit value other than read or write
// gives read and write.
static uint32_t access_of(int mode)
{
    if (mode & kFileModeReadOnly)
        return plat::GENERIC_READ;
    switch (mode & 3) {
    case kFileModeRead: return plat::GENERIC_READ;
    case kFileModeWrite: return plat::GENERIC_WRITE;
    default: return plat::GENERIC_READ | plat::GENERIC_WRITE;
    }
}

static FileHandle open_disk(const FileSpec* fspec, int mode)
{
    std::string path;
    uint32_t result = file_spec_path(fspec, path);
    if (result != 0) {
        file_set_error(result);
        return FileHandle {};
    }
    plat::FileHandle opened;
    // Tries up to three times with no pause, stopping at the first success. The file must already
    // exist, and other programs may only read it while it is open.
    for (int attempt = 0; attempt < kOpenAttempts && !opened; ++attempt)
        opened = plat::create_file(path, access_of(mode), plat::FILE_SHARE_READ,
            plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (!opened)
        return FileHandle {};
    FileTableEntry entry {};
    entry.handle = opened.id;
    entry.kind = kFileKindDisk;
    // Kept for file_free_space_of_handle, which finds the volume from this path.
    fspec_copy_text(entry.path, sizeof entry.path, path);
    // On failure the platform handle is closed, so it does not outlive the missing entry.
    if (!s_file.ready || recarr_append(s_file.table, &entry) == 0) {
        plat::close_handle(opened);
        file_set_error(plat::ERROR_NOT_ENOUGH_MEMORY);
        return FileHandle {};
    }
    return FileHandle { entry.handle, entry.kind };
}

FileHandle file_open(const FileSpec* fspec, int mode)
{
    if (fspec_is_memory(fspec))
        return open_memory(fspec);
    return open_disk(fspec, mode);
}

// A written memory file's bytes go back to its fspec; otherwise they are dropped.
static void hand_back(const FileTableEntry& entry)
{
    // An unwritten file, or one whose fspec has since gone away, just has its block freed.
    MemoryFileSpec* fspec = entry.written ? fspec_memory_by_serial(entry.spec_serial) : nullptr;
    if (fspec == nullptr) {
        mem_free(entry.data);
        return;
    }
    // The fspec takes ownership of the block; the table entry was already removed, so the block
    // has exactly one owner. The capacity is capped at INT32_MAX.
    fspec->reset();
    fspec->data = entry.data;
    fspec->length = entry.length;
    fspec->capacity = int32_t(std::min<size_t>(mem_size(entry.data), INT32_MAX));
}

void file_close(uint32_t handle, uint32_t kind)
{
    FileTableEntry entry;
    uint32_t index = find_entry(handle, kind, &entry);
    if (index == 0)
        return;
    // The entry is deleted before the handle or block is released, so a second close of the same
    // pair finds nothing and does nothing.
    recarr_delete(s_file.table, index);
    if (is_memory(kind))
        hand_back(entry);
    else
        plat::close_handle(disk_handle(handle));
}

// Registers a new platform handle under a copy of an existing disk entry (same path). On any
// failure the new handle is closed, so the caller never has to close it.
FileHandle file_adopt_disk(uint32_t platform_handle, FileHandle like)
{
    FileTableEntry entry;
    if (like.kind != kFileKindDisk || find_entry(like.handle, like.kind, &entry) == 0) {
        plat::close_handle(disk_handle(platform_handle));
        file_set_error(plat::ERROR_INVALID_HANDLE);
        return FileHandle {};
    }
    entry.handle = platform_handle;
    if (recarr_append(s_file.table, &entry) == 0) {
        plat::close_handle(disk_handle(platform_handle));
        file_set_error(plat::ERROR_NOT_ENOUGH_MEMORY);
        return FileHandle {};
    }
    return FileHandle { entry.handle, entry.kind };
}

// --- memory files ------------------------------------------------------------------------

// The entry of a memory pair, or 0 with error 2.
static uint32_t memory_entry(uint32_t handle, uint32_t kind, FileTableEntry& entry)
{
    uint32_t index = find_entry(handle, kind, &entry);
    if (index == 0)
        file_set_error(plat::ERROR_FILE_NOT_FOUND);
    return index;
}

static int64_t memory_seek(uint32_t handle, uint32_t kind, int64_t offset, int origin)
{
    FileTableEntry entry;
    uint32_t index = memory_entry(handle, kind, entry);
    if (index == 0)
        return -1;
    // For example, with length 100 and position 40, an offset of -50 from the current position
    // goes below 0 and fails; 60 reaches 100 and succeeds; 61 fails. A memory seek never goes past
    // the end.
    int64_t base = origin == kFileBegin ? 0
        : origin == kFileCurrent        ? entry.position
                                        : entry.length;
    if (origin < kFileBegin || origin > kFileEnd || offset < -base
        || offset > entry.length - base) {
        file_set_error(kFileErrBadArguments);
        return -1;
    }
    entry.position = int32_t(base + offset);
    (void)recarr_set(s_file.table, index, &entry);
    plat::set_last_error(0);
    return entry.position;
}

// Makes the block hold at least size bytes, new bytes zero; false with error 112.
static bool memory_reserve(FileTableEntry& entry, int64_t size)
{
    // Sizes beyond INT32_MAX are reported as a full disk, like a failed reallocation.
    if (size > INT32_MAX) {
        file_set_error(kFileErrDiskFull);
        return false;
    }
    if (mem_size(entry.data) >= size_t(size))
        return true;
    // New bytes come back zeroed, so a write past the end leaves zeros in any gap.
    if (!mem_realloc(entry.data, size, kMemMovableZero)) {
        file_set_error(kFileErrDiskFull);
        return false;
    }
    return true;
}

static int32_t memory_read(uint32_t handle, uint32_t kind, void* buffer, int32_t count)
{
    FileTableEntry entry;
    uint32_t index = memory_entry(handle, kind, entry);
    if (index == 0)
        return -1;
    // Clamped at 0 for a position left past a shrunk length.
    int32_t available = std::max(entry.length - entry.position, 0);
    int32_t taken = std::min(count, available);
    if (taken > 0)
        std::memcpy(buffer, static_cast<const uint8_t*>(mem_address(entry.data)) + entry.position,
            size_t(taken));
    entry.position += taken;
    (void)recarr_set(s_file.table, index, &entry);
    plat::set_last_error(0);
    return taken;
}

static int32_t memory_write(uint32_t handle, uint32_t kind, const void* bytes, int32_t count)
{
    FileTableEntry entry;
    uint32_t index = memory_entry(handle, kind, entry);
    if (index == 0)
        return -1;
    // Computed in 64 bits: a position of 2147483600 plus 100 bytes exceeds INT32_MAX, so
    // memory_reserve refuses it rather than letting it wrap.
    int64_t end = int64_t(entry.position) + count;
    if (!memory_reserve(entry, end))
        return -1;
    if (count > 0)
        std::memcpy(
            static_cast<uint8_t*>(mem_address(entry.data)) + entry.position, bytes, size_t(count));
    entry.position = int32_t(end);
    entry.length = std::max(entry.length, int32_t(end));
    // Marks the file so that its bytes go back to the fspec at close.
    entry.written = 1;
    (void)recarr_set(s_file.table, index, &entry);
    plat::set_last_error(0);
    return count;
}

static int64_t memory_set_length(uint32_t handle, uint32_t kind, int64_t length)
{
    FileTableEntry entry;
    uint32_t index = memory_entry(handle, kind, entry);
    if (index == 0 || !memory_reserve(entry, length))
        return -1;
    // Bytes beyond the length are kept zero, so that a later extension or a write past the
    // end never brings old contents back.
    uint8_t* bytes = static_cast<uint8_t*>(mem_address(entry.data));
    // Shrinking zeroes the cut-off bytes but keeps the block at its size.
    if (length < entry.length)
        std::memset(bytes + length, 0, size_t(entry.length - length));
    entry.length = int32_t(length);
    entry.written = 1;
    (void)recarr_set(s_file.table, index, &entry);
    plat::set_last_error(0);
    return length;
}

// --- handle operations -------------------------------------------------------------------

int64_t file_seek(uint32_t handle, uint32_t kind, int64_t offset, int origin)
{
    if (is_memory(kind))
        return memory_seek(handle, kind, offset, origin);
    // A disk seek passes origin on to the platform unchanged after this range check.
    if (origin < kFileBegin || origin > kFileEnd) {
        file_set_error(plat::ERROR_INVALID_PARAMETER);
        return -1;
    }
    return plat::set_file_pointer(disk_handle(handle), offset, uint32_t(origin));
}

int32_t file_read(
    uint32_t handle, uint32_t kind, void* buffer, int32_t count, int origin, int64_t offset)
{
    if (count < 0 || (buffer == nullptr && count > 0)) {
        file_set_error(plat::ERROR_INVALID_PARAMETER);
        return -1;
    }
    // Every read seeks first; passing kFileCurrent with an offset of 0 reads from the current
    // position.
    if (file_seek(handle, kind, offset, origin) < 0)
        return -1;
    if (is_memory(kind))
        return memory_read(handle, kind, buffer, count);
    // Each disk read is one transfer of kind 0, timed around the read itself.
    netprof_timer_start(kTransferDiskRead, handle);
    uint32_t read = 0;
    bool ok = plat::read_file(disk_handle(handle), buffer, uint32_t(count), &read);
    // A failed read is recorded as -1 bytes.
    netprof_timer_end(kTransferDiskRead, handle, ok ? int32_t(read) : -1);
    return ok ? int32_t(read) : -1;
}

int32_t file_write(
    uint32_t handle, uint32_t kind, const void* bytes, int32_t count, int origin, int64_t offset)
{
    if (count < 0 || (bytes == nullptr && count > 0)) {
        file_set_error(plat::ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (file_seek(handle, kind, offset, origin) < 0)
        return -1;
    if (is_memory(kind))
        return memory_write(handle, kind, bytes, count);
    uint32_t written = 0;
    if (!plat::write_file(disk_handle(handle), bytes, uint32_t(count), &written))
        return -1;
    return int32_t(written);
}

int64_t file_set_length(uint32_t handle, uint32_t kind, int64_t length)
{
    if (length < 0) {
        file_set_error(plat::ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (is_memory(kind))
        return memory_set_length(handle, kind, length);
    // Moves the file pointer to the new length and truncates or extends there; the pointer stays
    // at that length afterwards.
    if (plat::set_file_pointer(disk_handle(handle), length, plat::FILE_BEGIN) < 0
        || !plat::set_end_of_file(disk_handle(handle)))
        return -1;
    return length;
}

int64_t file_length(uint32_t handle, uint32_t kind)
{
    // Found by seeking to the end, which leaves the disk file's pointer there.
    if (!is_memory(kind))
        return plat::set_file_pointer(disk_handle(handle), 0, plat::FILE_END);
    FileTableEntry entry;
    if (memory_entry(handle, kind, entry) == 0)
        return -1;
    return entry.length;
}

int file_flush(uint32_t handle, uint32_t kind)
{
    if (!is_memory(kind))
        plat::flush_file_buffers(disk_handle(handle));
    // Always 0; memory files have nothing to flush.
    return 0;
}

bool file_get_time(uint32_t handle, uint32_t kind, uint64_t* last_write)
{
    // Memory files have no time stamps, so both the get and the set fail for them.
    if (is_memory(kind))
        return false;
    return plat::get_file_time(disk_handle(handle), nullptr, nullptr, last_write);
}

bool file_set_time(uint32_t handle, uint32_t kind, uint64_t last_write)
{
    if (is_memory(kind))
        return false;
    return plat::set_file_time(disk_handle(handle), nullptr, nullptr, &last_write);
}

// Every range counts as ready at once: requests do nothing, and readiness is always true.
int file_request_range(uint32_t, uint32_t, int64_t, int64_t) { return 0; }

bool file_range_ready(uint32_t, uint32_t, int64_t, int64_t) { return true; }

int32_t file_free_space_of_handle(uint32_t handle, uint32_t kind)
{
    FileTableEntry entry;
    if (find_entry(handle, kind, &entry) == 0) {
        file_set_error(kFileErrBadArguments);
        return -1;
    }
    // A memory file reports unlimited room as INT32_MAX.
    if (is_memory(kind))
        return INT32_MAX;
    FileSpec* fspec = nullptr;
    (void)fspec_from_path(entry.path, &fspec);
    // The volume is found from the path stored when the file was opened.
    int32_t free_bytes = fspec_disk_free(fspec);
    fspec_free(fspec);
    return free_bytes;
}

int64_t file_length_of_spec(const FileSpec* fspec)
{
    // Opens read-only and closes again; -1 when the fspec cannot be opened.
    FileHandle file = file_open(fspec, kFileModeReadOnly);
    if (!file)
        return -1;
    int64_t length = file_length(file.handle, file.kind);
    file_close(file.handle, file.kind);
    return length;
}
