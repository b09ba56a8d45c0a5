/*
 * Keeps one process-wide state: a fixed pool of disk specs, the current piece's fspec, and a list
 * of network mappings that is refreshed only when stale. Creation fills the pool. New disk specs
 * come from the pool first and from the heap when it is full. Release finds a pooled spec by its
 * address and frees it, and deletes any other spec. Cloning makes a spec of the same kind and then
 * copies by kind. Full disk paths are resolved with the piece's folder as the current directory.
 * Iteration over the network list shares a single cursor across begin, next and end.
 */
#include "runtime/files/fspec_mgr.h"

#include "platform/kernel/path.h"
#include "runtime/base/errcode.h"
#include "runtime/files/fspec_disk.h"
#include "runtime/files/fspec_inet.h"

#include <new>

// in_use is 0 or 1, so fspec_pool_in_use can count taken entries by summing it.
struct PoolEntry {
    int in_use = 0;
    DiskFileSpec* fspec = nullptr; // null when its allocation failed
};

static struct ManagerState {
    bool created = false;
    PoolEntry pool[kSpecPoolSize];
    // Starts at 1, so the first refresh fills the list.
    int network_stale = 1;
    size_t cursor = 0; // of the network list's iteration
    std::vector<NetworkMapping> network;
    NetworkSource source = nullptr;
    FileSpec* piece = nullptr;
} s_mgr;

static const std::vector<NetworkMapping> kNoMappings;

void fspec_manager_create()
{
    // A second create frees the specs of the first, so anyone still holding one holds a dangling
    // pointer.
    if (s_mgr.created)
        fspec_manager_destroy();
    for (PoolEntry& entry : s_mgr.pool)
        entry = PoolEntry { 0, new (std::nothrow) DiskFileSpec() };
    s_mgr.created = true;
    s_mgr.network_stale = 1;
    s_mgr.cursor = 0;
    s_mgr.network.clear();
}

void fspec_manager_destroy()
{
    if (!s_mgr.created)
        return;
    // The piece's copy may be a pooled fspec: it goes back before the pool goes.
    fspec_manager_release(s_mgr.piece);
    s_mgr.piece = nullptr;
    for (PoolEntry& entry : s_mgr.pool) {
        delete entry.fspec;
        entry = PoolEntry {};
    }
    s_mgr.network.clear();
    s_mgr.created = false;
}

DiskFileSpec* fspec_pool_take()
{
    if (!s_mgr.created)
        return nullptr;
    for (PoolEntry& entry : s_mgr.pool) {
        if (entry.in_use == 0 && entry.fspec != nullptr) {
            entry.in_use = 1;
            return entry.fspec;
        }
    }
    return nullptr;
}

DiskFileSpec* fspec_manager_new_spec()
{
    DiskFileSpec* fspec = fspec_pool_take();
    return fspec ? fspec : new (std::nothrow) DiskFileSpec();
}

InetFileSpec* fspec_manager_new_inet()
{
    InetFileSpec* fspec = new (std::nothrow) InetFileSpec();
    // Only one retry: if both allocations fail, the result is null.
    return fspec ? fspec : new (std::nothrow) InetFileSpec();
}

MemoryFileSpec* fspec_manager_new_memory() { return new (std::nothrow) MemoryFileSpec(); }

static PoolEntry* pool_entry_of(const FileSpec* fspec)
{
    // Searches by address, so any spec not in the pool, or any spec while there is no manager,
    // counts as a heap spec.
    if (!s_mgr.created || fspec == nullptr)
        return nullptr;
    for (PoolEntry& entry : s_mgr.pool)
        if (entry.fspec == fspec)
            return &entry;
    return nullptr;
}

void fspec_manager_release(FileSpec* fspec)
{
    if (fspec == nullptr)
        return;
    if (PoolEntry* entry = pool_entry_of(fspec)) {
        // Reset before it is marked free, so the next take gets an empty spec.
        entry->fspec->reset();
        entry->in_use = 0;
        return;
    }
    delete fspec;
}

int fspec_pool_in_use()
{
    int count = 0;
    for (const PoolEntry& entry : s_mgr.pool)
        count += entry.in_use;
    return count;
}

// --- clone and copy, by kind -------------------------------------------------------------

static int copy_memory(MemoryFileSpec& destination, const MemoryFileSpec& source)
{
    MemHandle data;
    // With no source data the destination gets an empty handle.
    if (source.data) {
        data = mem_duplicate(source.data);
        if (!data)
            return kErrOutOfMemory;
    }
    // Reset only after the duplicate succeeded, so on out of memory the destination is left
    // unchanged.
    destination.reset();
    destination.data = data;
    destination.length = source.length;
    destination.capacity = source.capacity;
    return kErrOk;
}

int fspec_manager_copy(FileSpec* destination, const FileSpec* source)
{
    if (destination == nullptr || source == nullptr || destination->kind() != source->kind())
        return kErrBadValue;
    // Copying a spec onto itself returns at once with no change.
    if (destination == source)
        return kErrOk;
    switch (source->kind()) {
    case kSpecDisk: return fspec_disk_copy(*fspec_as_disk(destination), *fspec_as_disk(source));
    case kSpecInet:
        return str_holder_assign(fspec_as_inet(destination)->text, fspec_as_inet(source)->text);
    case kSpecMemory:
        return copy_memory(*static_cast<MemoryFileSpec*>(destination),
            *static_cast<const MemoryFileSpec*>(source));
    }
    // Reached only for a kind no case handles.
    return kErrBadValue;
}

static FileSpec* new_spec_of_kind(int kind)
{
    switch (kind) {
    case kSpecDisk: return fspec_manager_new_spec();
    case kSpecInet: return fspec_manager_new_inet();
    case kSpecMemory: return fspec_manager_new_memory();
    }
    return nullptr;
}

FileSpec* fspec_manager_clone(const FileSpec* fspec)
{
    if (fspec == nullptr)
        return nullptr;
    // A disk clone takes a free pool entry when there is one.
    FileSpec* clone = new_spec_of_kind(fspec->kind());
    if (clone == nullptr)
        return nullptr;
    // A failed copy hands the new spec back through release, so a pooled one is freed rather than
    // deleted.
    if (fspec_manager_copy(clone, fspec) != kErrOk) {
        fspec_manager_release(clone);
        return nullptr;
    }
    return clone;
}

// --- path texts --------------------------------------------------------------------------

int fspec_mgr_get_path(const FileSpec* fspec, char* buffer, int size)
{
    std::string text = fspec ? fspec_text(*fspec) : std::string();
    fspec_copy_text(buffer, size, text);
    // An empty text still empties the buffer but reports the part as missing.
    return text.empty() ? kErrPartMissing : kErrOk;
}

// GetFullPathName of text with the piece's folder as the current folder.
static std::string full_path_in_piece_folder(const std::string& text)
{
    std::string saved = plat::get_current_directory();
    // Without a saved directory it could not be restored, so the text is returned unresolved.
    if (saved.empty())
        return text;
    std::string piece_folder;
    if (s_mgr.piece != nullptr)
        fspec_read_part(*s_mgr.piece, &FileSpec::get_folder, piece_folder);
    // With no piece folder, or a failed switch, the path resolves against the process's own
    // current directory.
    bool switched = !piece_folder.empty() && plat::set_current_directory(piece_folder);
    std::string full = plat::get_full_path_name(text);
    // Restored so the process's current directory is the same after the call.
    if (switched)
        plat::set_current_directory(saved);
    return full.empty() ? text : full;
}

int fspec_mgr_get_full_path(const FileSpec* fspec, char* buffer, int size)
{
    std::string text = fspec ? fspec_text(*fspec) : std::string();
    // Only disk specs are resolved; other kinds give their stored text unchanged.
    if (!text.empty() && fspec->kind() == kSpecDisk)
        text = full_path_in_piece_folder(text);
    fspec_copy_text(buffer, size, text);
    return text.empty() ? kErrPartMissing : kErrOk;
}

int fspec_mgr_get_short_path(const FileSpec* fspec, char* buffer, int size)
{
    const DiskFileSpec* disk = fspec_as_disk(fspec);
    if (disk == nullptr)
        return fspec_mgr_get_path(fspec, buffer, size);
    // The conversions work on a stack copy, so the caller's spec stays as it was.
    DiskFileSpec scratch;
    int result = fspec_disk_copy(scratch, *disk);
    if (result == kErrOk)
        result = fspec_disk_to_unc(scratch);
    if (result == kErrOk)
        result = fspec_disk_to_short_names(scratch);
    // On failure the buffer is emptied and the failing step's code is returned.
    fspec_copy_text(buffer, size, result == kErrOk ? fspec_text(scratch) : std::string());
    return result;
}

// --- the current piece -------------------------------------------------------------------

void fspec_manager_set_piece(const FileSpec* fspec)
{
    // Cloning before the release keeps fspec_manager_set_piece(fspec_manager_piece()) working; a
    // null fspec clones to null and clears the piece.
    FileSpec* copy = fspec_manager_clone(fspec);
    fspec_manager_release(s_mgr.piece);
    s_mgr.piece = copy;
}

const FileSpec* fspec_manager_piece() { return s_mgr.piece; }

// --- network drives ----------------------------------------------------------------------

void fspec_manager_mark_activated() { s_mgr.network_stale = 1; }

void fspec_manager_set_network_source(NetworkSource source)
{
    s_mgr.source = source;
    s_mgr.network_stale = 1;
}

int fspec_network_refresh()
{
    if (!s_mgr.created)
        return kErrNetworkList;
    if (!s_mgr.network_stale)
        return kErrOk;
    s_mgr.network.clear();
    // Without a source there is nothing to enumerate, which is a complete list.
    if (s_mgr.source == nullptr || s_mgr.source(s_mgr.network) == 0)
        s_mgr.network_stale = 0;
    return kErrOk;
}

int fspec_network_begin()
{
    if (!s_mgr.created)
        return kErrNetworkList;
    s_mgr.cursor = 0;
    // An empty list gives the out-of-memory code, not an error of its own.
    return s_mgr.network.empty() ? kErrOutOfMemory : kErrOk;
}

const NetworkMapping* fspec_network_next()
{
    // The cursor is shared, so only one iteration can run at a time.
    if (!s_mgr.created || s_mgr.cursor >= s_mgr.network.size())
        return nullptr;
    return &s_mgr.network[s_mgr.cursor++];
}

void fspec_network_end() { s_mgr.cursor = 0; }

const std::vector<NetworkMapping>& fspec_network_list()
{
    // A static empty vector keeps the returned reference valid when there is no manager.
    return s_mgr.created ? s_mgr.network : kNoMappings;
}
