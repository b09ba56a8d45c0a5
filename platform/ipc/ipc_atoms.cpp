/*
 * Keeps the global atom table that the user's programs share as one file in their meeting folder.
 * Add and delete take an exclusive flock on a separate lock file, load the table, drop the
 * references of processes that no longer exist, change the table and write it to a per-process
 * temporary file that is renamed over the table. Find and name load without the lock. The stored
 * form is a little-endian header followed by entries, each holding the atom value, its UTF-8 name
 * and reference counts per pid; bytes that fail validation load as an empty table.
 */
#include "platform/ipc/ipc_atoms.h"

#include "platform/ipc/ipc_core.h"
#include "platform/ipc/ipc_folder.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

namespace plat {

constexpr uint32_t kAtomTableMagic = 0x54415653; // "SVAT"
constexpr uint16_t kAtomTableVersion = 1;
constexpr uint16_t kFirstAtom = 0xC000;
// 0x10000 - 0xC000 = 16384 usable values, 0xC000 through 0xFFFF.
constexpr uint32_t kAtomCount = 0x10000 - kFirstAtom;
constexpr size_t kNameBytesMax = 260 * 4; // 260 characters of up to four UTF-8 bytes
// The smallest entry: atom, name length, one name byte and holder count, 7 bytes. It bounds count
// before reserving, so with 70 bytes left at most 10 entries are accepted.
constexpr size_t kAtomEntryMin = 2 + 2 + 1 + 2;
constexpr uint32_t kLockWaitMs = 5000;

// On false, out may be partly filled (next and some atoms), so callers must discard it.
bool atom_table_read(const uint8_t* data, size_t size, AtomTable& out)
{
    ByteReader r(data, size);
    uint32_t magic = r.u32le();
    uint16_t version = r.u16le();
    out.next = r.u16le();
    uint32_t count = r.u32le();
    if (r.failed() || magic != kAtomTableMagic || version != kAtomTableVersion || count > kAtomCount
        || count > r.remaining() / kAtomEntryMin)
        return false;
    // Indexed by atom - 0xC000, so the same value appearing twice rejects the table.
    std::vector<bool> seen(kAtomCount, false);
    out.atoms.clear();
    out.atoms.reserve(count);
    for (uint32_t i = 0; i < count; i++) {
        SharedAtom entry;
        entry.atom = r.u16le();
        uint16_t length = r.u16le();
        if (r.failed() || entry.atom < kFirstAtom || seen[entry.atom - kFirstAtom] || length == 0
            || length > kNameBytesMax || length > r.remaining())
            return false;
        seen[entry.atom - kFirstAtom] = true;
        entry.name.assign(reinterpret_cast<const char*>(r.current()), length);
        r.skip(length);
        uint16_t holders = r.u16le();
        // Each holder takes 8 bytes (pid and count), so the holder count is bounded by the
        // remaining bytes before the loop.
        if (r.failed() || holders == 0 || holders > r.remaining() / 8)
            return false;
        for (uint16_t h = 0; h < holders; h++) {
            AtomReference reference { r.u32le(), r.u32le() };
            if (reference.count == 0)
                return false;
            entry.references.push_back(reference);
        }
        out.atoms.push_back(std::move(entry));
    }
    // Trailing bytes after the last entry also make the table unsound.
    return !r.failed() && r.remaining() == 0;
}

// Writes the fields in the order atom_table_read expects them.
std::vector<uint8_t> atom_table_write(const AtomTable& table)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.u32le(kAtomTableMagic);
    w.u16le(kAtomTableVersion);
    w.u16le(table.next);
    w.u32le(uint32_t(table.atoms.size()));
    for (const SharedAtom& entry : table.atoms) {
        w.u16le(entry.atom);
        w.u16le(uint16_t(entry.name.size()));
        w.bytes(entry.name.data(), entry.name.size());
        w.u16le(uint16_t(entry.references.size()));
        for (const AtomReference& reference : entry.references) {
            w.u32le(reference.pid);
            w.u32le(reference.count);
        }
    }
    return out;
}

static constexpr char kTableName[] = "atoms";

// A missing file leaves data empty, which fails atom_table_read and so gives a fresh table with
// next 0 and no atoms.
static AtomTable load(const MeetingFolder& folder)
{
    std::string data;
    int fd = ipc_folder_open_file(folder, kTableName, O_RDONLY);
    if (fd >= 0) {
        char chunk[4096];
        ssize_t got;
        // Keeps reading while bytes arrive or a read was interrupted; it stops at end of file or
        // on any other error.
        while ((got = read(fd, chunk, sizeof chunk)) > 0 || (got < 0 && errno == EINTR)) {
            if (got > 0)
                data.append(chunk, size_t(got));
        }
        close(fd);
    }
    AtomTable table;
    if (!atom_table_read(reinterpret_cast<const uint8_t*>(data.data()), data.size(), table))
        table = AtomTable {}; // missing or damaged: a fresh table
    return table;
}

static bool store(const MeetingFolder& folder, const AtomTable& table)
{
    // The temporary name carries the pid, so two programs never write the same temporary file.
    std::string temporary = std::string(kTableName) + "." + std::to_string(getpid());
    std::vector<uint8_t> bytes = atom_table_write(table);
    int fd = ipc_folder_open_file(folder, temporary, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    close(fd);
    // A short write removes the temporary file and leaves the old table in place.
    if (done < bytes.size()) {
        unlinkat(folder.fd, temporary.c_str(), 0);
        return false;
    }
    // The rename replaces the table in one step, so a reader that takes no lock sees either the
    // old file or the new one.
    return renameat(folder.fd, temporary.c_str(), folder.fd, kTableName) == 0;
}

// The table's lock file, held: a writer waits for another at most kLockWaitMs.
class TableLock {
public:
    // Retries a non-blocking exclusive flock every millisecond until kLockWaitMs has passed. If
    // the open fails or time runs out, held() is false. Closing the descriptor in the destructor
    // releases the lock.
    explicit TableLock(const MeetingFolder& folder)
    {
        m_fd = ipc_folder_open_file(folder, "atoms.lock", O_RDWR | O_CREAT);
        uint64_t deadline = ipc_now_ms() + kLockWaitMs;
        while (m_fd >= 0 && flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if (ipc_now_ms() >= deadline) {
                close(m_fd);
                m_fd = -1;
                break;
            }
            timespec pause { 0, 1000000 };
            nanosleep(&pause, nullptr);
        }
    }
    ~TableLock()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Signal 0 only probes the process; EPERM means it exists but belongs to someone else, so it still
// counts as alive.
static bool process_alive(uint32_t pid) { return kill(pid_t(pid), 0) == 0 || errno == EPERM; }

static void drop_gone_programs(AtomTable& table)
{
    for (SharedAtom& entry : table.atoms) {
        std::erase_if(
            entry.references, [](const AtomReference& r) { return !process_alive(r.pid); });
    }
    // An atom whose last holder is gone is removed, which frees its value for reuse.
    std::erase_if(table.atoms, [](const SharedAtom& entry) { return entry.references.empty(); });
}

static std::string folded(std::string_view name_in_code_page)
{
    std::string text(name_in_code_page);
    char_upper(text.data(), text.size());
    return text;
}

// Each stored UTF-8 name is converted to the active code page before folding, so names compare
// without case in the reader's code page.
static SharedAtom* by_name(AtomTable& table, std::string_view name)
{
    std::string wanted = folded(name);
    for (SharedAtom& entry : table.atoms) {
        if (folded(utf8_to_code_page(CP_ACP, entry.name)) == wanted)
            return &entry;
    }
    return nullptr;
}

static SharedAtom* by_value(AtomTable& table, uint16_t atom)
{
    for (SharedAtom& entry : table.atoms) {
        if (entry.atom == atom)
            return &entry;
    }
    return nullptr;
}

// Searches circularly from table.next. Example: next 0xC005, with 0xC005 used and 0xC006 free,
// gives 0xC006 and sets next to 0xC007. After 0xFFFF the search wraps to 0xC000. A next below
// 0xC000, such as a fresh table's 0, starts at 0xC000. False only when all 16384 values are taken.
static bool free_value(AtomTable& table, uint16_t& atom)
{
    std::vector<bool> used(kAtomCount, false);
    for (const SharedAtom& entry : table.atoms)
        used[entry.atom - kFirstAtom] = true;
    uint32_t start = table.next >= kFirstAtom ? table.next - kFirstAtom : 0;
    for (uint32_t tried = 0; tried < kAtomCount; tried++) {
        uint32_t candidate = (start + tried) % kAtomCount;
        if (!used[candidate]) {
            atom = uint16_t(kFirstAtom + candidate);
            table.next = uint16_t(kFirstAtom + (candidate + 1) % kAtomCount);
            return true;
        }
    }
    return false;
}

static void add_reference(SharedAtom& entry, uint32_t pid)
{
    for (AtomReference& reference : entry.references) {
        if (reference.pid == pid) {
            // The count stops at UINT32_MAX instead of wrapping to 0.
            if (reference.count < UINT32_MAX)
                reference.count++;
            return;
        }
    }
    entry.references.push_back(AtomReference { pid, 1 });
}

// Returns 0 with ERROR_TIMEOUT if the lock is not held, ERROR_NOT_ENOUGH_MEMORY if every value is
// taken, or ERROR_ACCESS_DENIED if the store fails. An existing name matched without case gets
// another reference from this pid and keeps its value.
uint16_t ipc_atom_add(const MeetingFolder& folder, std::string_view name)
{
    TableLock lock(folder);
    if (!lock.held()) {
        set_last_error(ERROR_TIMEOUT);
        return 0;
    }
    AtomTable table = load(folder);
    drop_gone_programs(table);
    uint32_t pid = uint32_t(getpid());
    uint16_t atom = 0;
    if (SharedAtom* entry = by_name(table, name)) {
        add_reference(*entry, pid);
        atom = entry->atom;
    } else if (free_value(table, atom)) {
        table.atoms.push_back(
            SharedAtom { atom, code_page_to_utf8(CP_ACP, name), { AtomReference { pid, 1 } } });
    } else {
        set_last_error(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!store(folder, table)) {
        set_last_error(ERROR_ACCESS_DENIED);
        return 0;
    }
    return atom;
}

// Takes no lock and drops no gone programs, so it can still find an atom whose holders have all
// exited since the last write.
uint16_t ipc_atom_find(const MeetingFolder& folder, std::string_view name)
{
    AtomTable table = load(folder);
    if (SharedAtom* entry = by_name(table, name))
        return entry->atom;
    set_last_error(ERROR_FILE_NOT_FOUND);
    return 0;
}

// Only the program's own references can be dropped: another program's atom stays.
uint16_t ipc_atom_delete(const MeetingFolder& folder, uint16_t atom)
{
    // Answers 0 on success and gives back the atom itself on failure, with the error set.
    TableLock lock(folder);
    if (!lock.held()) {
        set_last_error(ERROR_TIMEOUT);
        return atom;
    }
    AtomTable table = load(folder);
    drop_gone_programs(table);
    SharedAtom* entry = by_value(table, atom);
    uint32_t pid = uint32_t(getpid());
    auto own = entry ? std::find_if(entry->references.begin(), entry->references.end(),
                   [pid](const AtomReference& r) { return r.pid == pid; })
                     : std::vector<AtomReference>::iterator {};
    if (!entry || own == entry->references.end()) {
        set_last_error(ERROR_INVALID_HANDLE);
        return atom;
    }
    // Drops one of this program's references; the holder entry goes only when its count reaches
    // zero.
    if (--own->count == 0)
        entry->references.erase(own);
    if (entry->references.empty())
        std::erase_if(table.atoms, [atom](const SharedAtom& e) { return e.atom == atom; });
    if (!store(folder, table)) {
        set_last_error(ERROR_ACCESS_DENIED);
        return atom;
    }
    return 0;
}

// Reads without the lock; the name is converted from UTF-8 into the active code page.
bool ipc_atom_name(const MeetingFolder& folder, uint16_t atom, std::string& name)
{
    AtomTable table = load(folder);
    SharedAtom* entry = by_value(table, atom);
    if (!entry) {
        set_last_error(ERROR_INVALID_HANDLE);
        return false;
    }
    name = utf8_to_code_page(CP_ACP, entry->name);
    return true;
}

} // namespace plat
