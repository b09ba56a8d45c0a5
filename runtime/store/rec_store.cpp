/*
 * Keeps a fixed table of record-file slots, each with its file state, a clone of the disk file's
 * spec and an extra handle closed along with the slot. It opens and attaches files into slots, and
 * on close cuts a writable file back to its length at open. It serves record loads through the
 * shared record cache. A load looks the record up in the slot's directory, reuses a cached block
 * through use_cached, or reads it with load_record after making room within the memory budget.
 * Gets count uses on the cache entry; releases count them back down, and at zero the block becomes
 * purgeable and goes on the LRU. Most calls clear or set one shared error word, and test hooks can
 * mark records missing and record requests.
 */
#include "runtime/store/rec_store.h"

#include "platform/kernel/file_save.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"
#include "runtime/files/file_ops.h"
#include "runtime/files/fspec_func.h"
#include "runtime/store/rec_cache.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

namespace {
// Ids that rec_is_available reports as unavailable, and ids passed to rec_request while s_test_on
// is set.
std::vector<RecordId> s_test_missing, s_test_requests;
bool s_test_on = false; // set by the first mark, cleared by rec_reset
} // namespace

static struct {
    RecSlot slots[kRecSlotCount + 1]; // slot 0 names no file
    // The error word: cleared at the start of opens, closes and loads, and set by set_error. After
    // a null load it tells an error apart from an absent record (0).
    int error = 0;
    // Counts only records read from a file into the cache, not the loads a cached block answered.
    uint64_t loads = 0;
} s_store;

// Returns its argument, so a failure path can store the code and return it in one step.
static int set_error(int error)
{
    s_store.error = error;
    return error;
}

int rec_error_word() { return s_store.error; }
uint64_t rec_load_count() { return s_store.loads; }

void rec_set_error_word(int error) { s_store.error = error; }

bool rec_init()
{
    rec_cache_init();
    return true;
}

// Gives null for a number outside 1..kRecSlotCount and for a slot with no open file, so every
// caller treats a closed slot as missing.
RecSlot* rec_slot(int slot)
{
    if (slot < 1 || slot > kRecSlotCount)
        return nullptr;
    RecSlot& s = s_store.slots[slot];
    return (s.state.flags & kRecFileOpen) ? &s : nullptr;
}

static RecSlot* slot_of(RecordId id) { return rec_slot(int(rec_id_slot(id))); }

// --- opening and closing --------------------------------------------------------------------

static bool names_a_program(const FileSpec* fspec)
{
    // Only a readable "exe" extension, in any letter case, counts. A failed extension read means
    // the file is not a program.
    char extension[8] = "";
    return fspec_get_extension(fspec, extension, sizeof extension) == 0
        && strcasecmp(extension, "exe") == 0;
}

// Opens the fspec's file; a writable open makes it only when it is missing, so that an open
// refused for access or sharing never truncates someone's file.
static FileHandle open_or_create(FileSpec* fspec, uint32_t open_flags, bool* created, int* error)
{
    bool writable = (open_flags & kRecOpenWritable) != 0;
    // An in-place save that a cut left unfinished gets its old bytes back before anything
    // reads the file; a killed save's temporary file beside it goes.
    std::string path;
    // Memory-based specs, and specs with no path, skip the save recovery and the sweep.
    if (!fspec_is_memory(fspec) && file_spec_path(fspec, path) == 0) {
        if (!plat::save_recover(path)) {
            uint32_t code = file_take_last_error();
            *error = code != 0 ? int(code) : kErrWriteFault;
            return FileHandle {};
        }
        plat::save_sweep(path);
    }
    // A program file is opened read-only even for a writable open.
    int mode = names_a_program(fspec) ? kFileModeReadOnly
        : writable                    ? kFileModeReadWrite
                                      : kFileModeRead;
    FileHandle file = file_open(fspec, mode);
    if (file)
        return file;
    uint32_t code = file_take_last_error();
    // Only the codes 2 and 3 on a writable open lead to making the file. Any other failure is
    // returned unchanged.
    if (writable && (code == 2 || code == 3)) {
        code = file_create_new(fspec);
        if (code == 0) {
            *created = true;
            file = file_open(fspec, mode);
            code = file ? 0 : file_take_last_error();
        }
    }
    *error = code != 0 ? int(code) : 2;
    // *error only matters when the handle is empty; a failure that left no code reports 2.
    return file;
}

// A null fspec attaches no file handle. The error word ends as 0 or the returned code.
int rec_open_file(FileSpec* fspec, int slot, uint32_t open_flags, RecHeaderCallback callback,
    uint32_t expected_magic, RecEmpty empty)
{
    s_store.error = 0;
    FileHandle file;
    bool created = false;
    if (fspec) {
        int error = 0;
        file = open_or_create(fspec, open_flags, &created, &error);
        if (!file)
            return set_error(error);
    }
    int result = rec_file_setup(fspec, file, slot, open_flags, callback, expected_magic, empty);
    if (result == kErrOk)
        return kErrOk;
    // A failed setup does not close the handle, so it is closed here. The file is deleted only
    // when this call made it, so a failed open leaves no new empty file behind.
    if (file)
        file_close(file.handle, file.kind);
    if (created)
        (void)file_delete(fspec);
    return set_error(result);
}

// On failure the handle stays the caller's, and the slot ends closed.
int rec_file_setup(const FileSpec* fspec, FileHandle file, int slot, uint32_t open_flags,
    RecHeaderCallback callback, uint32_t expected_magic, RecEmpty empty)
{
    s_store.error = 0;
    // A slot number out of range reports kErrOutOfMemory.
    if (slot < 1 || slot > kRecSlotCount)
        return set_error(kErrOutOfMemory);
    // An open slot is closed first, which cuts its file back to the end at open and drops its
    // cached records.
    if (rec_slot(slot))
        (void)rec_close_file(slot);
    RecSlot& s = s_store.slots[slot];
    s = RecSlot {};
    int result
        = rec_file_attach(s.state, fspec, file, open_flags, expected_magic, callback, int(empty));
    // Only a disk file is replaced by a copy when flushed; that needs to know where it lives.
    if (result == kErrOk && fspec && !fspec_is_memory(fspec)) {
        s.fspec = fspec_clone(fspec);
        if (!s.fspec)
            result = kErrOutOfMemory;
    }
    // Resetting the slot clears its open flag, so rec_slot gives null for it again.
    if (result != kErrOk) {
        rec_file_detach(s.state);
        s = RecSlot {};
        return set_error(result);
    }
    // The slot number and the flags are stored only after a successful attach.
    s.state.slot = int16_t(slot);
    s.open_flags = open_flags;
    return kErrOk;
}

// What closing does to the file itself: a writable file loses what was added since the open
// or the last flush, which no header names, and keeps its time when it was never written.
static int close_slot_file(RecSlot& s)
{
    // A failure to cut the file is reported, but closing goes on: both handles are closed, the
    // state is detached and the slot is emptied in every case.
    RecordFileState& state = s.state;
    int result = kErrOk;
    if (state.file && !(state.flags & kRecFileReadOnly)) {
        if (file_set_length(state.file.handle, state.file.kind, state.end_at_open) < 0) {
            uint32_t error = file_take_last_error();
            result = error != 0 ? int(error) : kErrWriteFault;
        }
        // A zero file_time means no time to restore.
        if (!(state.flags & kRecFileFlushed) && state.file_time != 0)
            (void)file_set_time(state.file.handle, state.file.kind, state.file_time);
    }
    if (state.file)
        file_close(state.file.handle, state.file.kind);
    if (s.original)
        file_close(s.original.handle, s.original.kind);
    rec_file_detach(state);
    fspec_free(s.fspec);
    s = RecSlot {};
    return result;
}

// Closing a slot that is not open returns 0.
int rec_close_file(int slot)
{
    s_store.error = 0;
    RecSlot* s = rec_slot(slot);
    if (!s)
        return kErrOk;
    // The slot's cached records are dropped first, so a later file opened in the same slot never
    // finds this file's blocks.
    std::vector<uint32_t> entries;
    rec_cache_entries_of(uint32_t(slot), entries);
    for (uint32_t index : entries)
        rec_cache_remove(index);
    return set_error(close_slot_file(*s));
}

// The per-slot cache entries are not removed one by one; rec_cache_term handles the whole cache.
// The error word is left as it was.
void rec_close_all()
{
    for (int slot = 1; slot <= kRecSlotCount; slot++)
        if (RecSlot* s = rec_slot(slot))
            close_slot_file(*s);
    rec_cache_term();
}

// Also uninstalls both cache providers and clears the test marks, requests and switch.
void rec_reset()
{
    rec_close_all();
    s_store.error = 0;
    provider_install<RecAssetCache>(nullptr);
    provider_install<RecBitmapCache>(nullptr);
    s_test_missing.clear();
    s_test_requests.clear();
    s_test_on = false;
}

// --- slot queries ---------------------------------------------------------------------------

FileHandle rec_file_handle(int slot)
{
    RecSlot* s = rec_slot(slot);
    return s ? s->state.file : FileHandle {};
}

// Gives -1 for a closed slot; rec_file_free_space also gives -1 for a slot with no file handle.
int64_t rec_file_end(int slot)
{
    RecSlot* s = rec_slot(slot);
    return s ? int64_t(s->state.header.end_of_data) : -1;
}

int64_t rec_file_free_space(int slot)
{
    RecSlot* s = rec_slot(slot);
    if (!s || !s->state.file)
        return -1;
    return file_free_space_of_handle(s->state.file.handle, s->state.file.kind);
}

int32_t rec_file_record_count(int slot)
{
    RecSlot* s = rec_slot(slot);
    return s ? s->state.header.entry_count : 0;
}

// Compares against slot_spec, the caller's spec, not the slot's clone. Gives 2 for no match (a
// closed slot, no file handle or a null spec included), 0 for a read-only match and 1 for a
// writable one.
int rec_file_matches(const FileSpec* slot_spec, int slot, const FileSpec* fspec)
{
    RecSlot* s = rec_slot(slot);
    if (!s || !s->state.file || !slot_spec || !fspec_equal(slot_spec, fspec))
        return 2;
    return (s->state.flags & kRecFileReadOnly) ? 0 : 1;
}

// --- loading --------------------------------------------------------------------------------

void rec_ref_init(RecordRef& ref, RecordId id, int type)
{
    ref.valid = 1;
    ref.type = int16_t(type);
    ref.id = id;
}

static RecordRef ref_of(RecordId id)
{
    RecordRef ref;
    rec_ref_init(ref, id, kRecTypeUntyped);
    return ref;
}

// False for a closed slot; stored_size is passed on to the directory lookup.
bool rec_lookup(RecordId id, RecordDirEntry& out, uint32_t* stored_size)
{
    RecSlot* s = slot_of(id);
    return s ? rec_dir_lookup(s->state, rec_id_number(id), out, stored_size) : 0;
}

// The budget is shared with the other caches; the loaded records give way first. A figure of
// 0 means it has not been taken yet (early start-up, tests): nothing is purged for it then.
static void keep_within_budget(int64_t wanted)
{
    // Example: a budget of 1000, other caches at 600, loaded records at 300 and 200 wanted give an
    // excess of 100. Half of it, 50, is asked of the loaded records. If only 30 are freed, the
    // remaining 70 come from whichever other cache holds the older entry, the bitmaps on a tie.
    int64_t budget = mem_budget();
    if (budget <= 0)
        return;
    RecOtherCaches& assets = provider<RecAssetCache>();
    RecOtherCaches& bitmaps = provider<RecBitmapCache>();
    int64_t other_bytes = assets.total_bytes() + bitmaps.total_bytes();
    int64_t excess = other_bytes + rec_loaded_bytes() + wanted - budget;
    if (excess <= 0)
        return;
    int64_t freed = 0;
    // A budget of 0 would mean "no budget": an excess of 1 byte must not empty the LRU.
    rec_purge_ex(0, 0, kPurgeAny, std::max<int64_t>(excess / 2, 1), &freed);
    excess -= freed;
    if (excess <= 0)
        return;
    if (assets.oldest_tick() < bitmaps.oldest_tick())
        assets.purge(excess);
    else
        bitmaps.purge(excess);
}

// A cached entry answers a load (true, *out the block or null), or is dropped because its
// block was discarded (false: load it again).
static bool use_cached(uint32_t index, MemHandle* out)
{
    // The entry leaves the LRU whatever the outcome: a block in use must not be purged from it,
    // and a dropped entry is removed anyway.
    RecCacheEntry* e = rec_cache_at(index);
    rec_lru_remove(index);
    *out = MemHandle {};
    if (e->block && !mem_is_purged(e->block)) {
        // At UINT32_MAX uses, a further use would wrap the count, so the load fails with
        // kErrOutOfMemory instead.
        if (e->uses == UINT32_MAX) {
            set_error(kErrOutOfMemory);
            return true;
        }
        // The first use of a block not being written makes it unpurgeable until the last release.
        if (e->uses == 0 && !(e->flags & kCacheWrite))
            mem_set_purgeable(e->block, 0);
        e->uses++;
        *out = e->block;
        return true;
    }
    if (!e->block && (e->flags & kCacheReserved))
        return true; // reserved space holds no record yet
    // A discarded block that is still in use, being written or reserved is not read again from the
    // file: the load fails with kErrOutOfMemory.
    if (e->uses > 0 || (e->flags & (kCacheWrite | kCacheReserved))) {
        set_error(kErrOutOfMemory);
        return true;
    }
    // Only an idle entry whose block was discarded is dropped, and false makes the caller load the
    // record fresh.
    rec_cache_remove(index);
    return false;
}

// The new entry starts with one use and off the LRU, sized by the record's unpacked size. A
// failure frees the loaded block and returns null with the error word set.
static MemHandle load_record(RecSlot& s, RecordId id, const RecordDirEntry& entry)
{
    keep_within_budget(entry.unpacked_size);
    RecordDescriptor loaded;
    int result;
    // Each out-of-memory failure purges one loaded record and tries again, and stops once a purge
    // frees nothing.
    while ((result = rec_load_record(s.state, entry, loaded)) == kErrOutOfMemory
        && rec_purge(1, 0, kPurgeAny, 0) > 0) { }
    if (result != kErrOk) {
        set_error(result);
        return MemHandle {};
    }
    uint32_t index = 0;
    result = rec_cache_add(id, &index);
    if (result != kErrOk) {
        mem_free(loaded.data);
        set_error(result);
        return MemHandle {};
    }
    RecCacheEntry* e = rec_cache_at(index);
    e->block = loaded.data;
    e->uses = 1;
    s_store.loads++;
    rec_cache_set_size(index, entry.unpacked_size);
    return loaded.data;
}

// Returns null for an invalid ref, a closed slot or a record absent from the directory. A cache
// index of 0 means the record is not cached.
MemHandle rec_ref_load(const RecordRef& ref)
{
    s_store.error = 0;
    RecSlot* s = slot_of(ref.id);
    RecordDirEntry entry;
    if (!ref.valid || !s || !rec_dir_lookup(s->state, rec_id_number(ref.id), entry, nullptr))
        return MemHandle {};
    if (uint32_t index = rec_cache_find(ref.id)) {
        MemHandle block;
        if (use_cached(index, &block))
            return block;
    }
    return load_record(*s, ref.id, entry);
}

MemHandle rec_get(RecordId id) { return rec_ref_load(ref_of(id)); }

// The caller gets a block that is no longer counted by the cache.
MemHandle rec_ref_take(const RecordRef& ref)
{
    MemHandle block = rec_ref_load(ref);
    if (!block)
        return block;
    uint32_t index = rec_cache_find(ref.id);
    RecCacheEntry* e = rec_cache_at(index);
    // The only user of a block that is neither written nor reserved takes the block itself,
    // detached from the cache.
    if (e->uses == 1 && !(e->flags & (kCacheWrite | kCacheReserved))) {
        rec_cache_detach(index);
        return block;
    }
    // Otherwise the caller gets a copy, and the use this call added is given back; a failed copy
    // returns null with the error word set.
    MemHandle copy = mem_duplicate(block);
    rec_ref_release(ref, kReleaseOne);
    if (!copy)
        set_error(kErrOutOfMemory);
    return copy;
}

MemHandle rec_take(RecordId id) { return rec_ref_take(ref_of(id)); }

// Ids of slot 0 and records with no cache entry are ignored.
void rec_ref_release(const RecordRef& ref, RecRelease release)
{
    if (rec_id_slot(ref.id) == 0)
        return;
    uint32_t index = rec_cache_find(ref.id);
    RecCacheEntry* e = rec_cache_at(index);
    if (!e)
        return;
    if (!ALWAYS(e->uses > 0)) // every release pairs with a get
        return;
    // kReleaseAll drops every use at once, whatever the count.
    e->uses = release == kReleaseAll ? 0 : e->uses - 1;
    // A written entry, or one with no block, stays unpurgeable. A reserved entry becomes purgeable
    // but stays off the LRU.
    if (e->uses != 0 || (e->flags & kCacheWrite) || !e->block)
        return;
    mem_set_purgeable(e->block, 1);
    if (!(e->flags & kCacheReserved))
        rec_lru_add(index);
}

void rec_release(RecordId id, RecRelease release) { rec_ref_release(ref_of(id), release); }

// 0 for a record the slot's directory lacks, the same answer as for an empty record.
uint32_t rec_ref_size(const RecordRef& ref, RecSizeKind kind)
{
    RecordDirEntry entry;
    if (!rec_lookup(ref.id, entry, nullptr))
        return 0;
    return kind == kSizeUnpacked ? entry.unpacked_size : entry.stored_size;
}

uint32_t rec_size(RecordId id, RecSizeKind kind) { return rec_ref_size(ref_of(id), kind); }

// Adds no use and leaves the LRU alone; a block with no current users gives null.
MemHandle rec_peek(RecordId id)
{
    RecCacheEntry* e = rec_cache_at(rec_cache_find(id));
    return e && e->uses > 0 ? e->block : MemHandle {};
}

// Only the sole user may swap the block. The old block is not freed here, and the entry's size
// becomes the new block's size.
bool rec_replace_handle(RecordId id, MemHandle block)
{
    uint32_t index = rec_cache_find(id);
    RecCacheEntry* e = rec_cache_at(index);
    if (!e || e->uses != 1 || !block)
        return 0;
    e->block = block;
    rec_cache_set_size(index, int64_t(mem_size(block)));
    return 1;
}

// Removing the id first keeps at most one mark per id; a missing value of 0 only unmarks it.
void rec_test_mark_missing(RecordId id, int missing)
{
    s_test_on = true;
    std::erase(s_test_missing, id);
    if (missing)
        s_test_missing.push_back(id);
}

const std::vector<RecordId>& rec_test_requests() { return s_test_requests; }

// A marked id is unavailable before any file is consulted. A closed slot gives false.
bool rec_is_available(RecordId id)
{
    if (!s_test_missing.empty() && std::ranges::find(s_test_missing, id) != s_test_missing.end())
        return false;
    RecSlot* s = slot_of(id);
    if (!s)
        return false;
    RecordDirEntry entry;
    // A slot with no file handle, or a record the directory lacks, counts as available.
    if (!s->state.file || !rec_dir_lookup(s->state, rec_id_number(id), entry, nullptr))
        return true;
    const FileHandle& file = s->state.file;
    return file_range_ready(file.handle, file.kind, entry.offset, entry.stored_size);
}

// Always returns 1; the file layer's answer to the range request is not checked.
int rec_request(RecordId id)
{
    if (s_test_on)
        s_test_requests.push_back(id);
    RecSlot* s = slot_of(id);
    RecordDirEntry entry;
    if (s && s->state.file && rec_dir_lookup(s->state, rec_id_number(id), entry, nullptr))
        (void)file_request_range(
            s->state.file.handle, s->state.file.kind, entry.offset, entry.stored_size);
    return 1;
}

// Only an entry on the LRU, that is one with no users, is removed; an entry in use stays and gives
// false.
bool rec_ref_discard(const RecordRef& ref)
{
    uint32_t index = rec_cache_find(ref.id);
    RecCacheEntry* e = rec_cache_at(index);
    if (!e || !(e->flags & kCacheOnLru))
        return 0;
    rec_cache_remove(index);
    return 1;
}

bool rec_discard(RecordId id) { return rec_ref_discard(ref_of(id)); }
