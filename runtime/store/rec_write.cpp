/*
 * Puts, reserves and deletes records in an open slot's file, and hands out new record numbers. A
 * put installs the block in the record's cache entry, off the LRU and holding a use.
 * rec_write_record then finds or makes the directory entry and packs the bytes through
 * rec_compress_for_write. rec_place_record sets the cache flags and picks a place: the old one, a
 * hole, or the grown end of the data area. Each layer undoes its own changes when a later step
 * fails: placement gives back space and cache flags, writing drops a fresh directory entry, and a
 * put restores the old block, uses and LRU place. Only a success marks the file dirty.
 */
#include "runtime/store/rec_write.h"

#include "runtime/base/errcode.h"
#include "runtime/store/rec_cache.h"
#include "runtime/store/rec_file.h"
#include "runtime/store/rec_space.h"
#include "runtime/store/rec_zip.h"
#include "runtime/store/swap_record.h"

#include <algorithm>

// Stores the error in the store's word and hands it back, so a failure path can end in a single
// return.
static int fail(int error)
{
    rec_set_error_word(error);
    return error;
}

// The packaged test comes first, so a packaged file that is also read-only reports
// kErrPackagedFile rather than access denied.
static int check_writable(const RecSlot& s)
{
    if (rec_is_packaged(s.state))
        return kErrPackagedFile;
    return (s.state.flags & kRecFileReadOnly) ? kErrAccessDenied : kErrOk;
}

// --- placement ------------------------------------------------------------------------------

// The cache flags a placement leaves on the record.
static uint8_t placed_flags(const RecSlot& s, RecPlaceMode mode, bool write_now)
{
    // A reservation is marked reserved. Bytes written now, or any placement while the lowest bit
    // of flags2 is set, leave no flag. Everything else gets kCacheWrite, so the flush writes the
    // block later.
    if (mode == kPlaceReserve)
        return kCacheReserved;
    if (write_now || (s.state.flags2 & 1))
        return 0;
    return kCacheWrite;
}

// Where placed bytes go, and what to undo when writing them fails.
struct Place {
    int64_t offset = 0;
    // from_hole and extended tell undo_place which change to take back; a reused old place or an
    // empty record sets neither, so there is nothing to undo.
    bool from_hole = false;
    bool extended = false;
};

// The old place when the record may reuse it and keeps its size, else the best-fitting hole,
// else the end of the data area (grown for it).
static int choose_place(
    RecordFileState& state, uint32_t length, bool reuse, const RecordDirEntry& entry, Place& out)
{
    if (length == 0) {
        // An empty record takes no space; at the end of the data area it would be left
        // outside the file once a hole before it is cut off.
        out.offset = state.data_start + int64_t(kRecordHeaderSize);
        return kErrOk;
    }
    // The old place is kept only for the same stored size: an entry of 120 bytes rewritten with
    // 120 stays put, while 121 bytes go to a hole or the end.
    if (reuse && length == entry.stored_size) {
        out.offset = entry.offset;
        return kErrOk;
    }
    // rec_take_hole gives 0 when no hole fits, which is why offset 0 means "not from a hole".
    out.offset = rec_take_hole(state, length);
    out.from_hole = out.offset != 0;
    if (out.from_hole)
        return kErrOk;
    // The offset is taken before growing, so the record starts at the old end of the allocated
    // area.
    out.offset = state.allocated_end;
    int result = rec_extend(state, length);
    // extended is set only when the growth succeeded, so a failed rec_extend is never shrunk back.
    out.extended = result == kErrOk;
    return result;
}

static void undo_place(RecordFileState& state, const Place& place, uint32_t length)
{
    if (place.from_hole)
        rec_free_space(state, place.offset, length);
    else if (place.extended)
        (void)rec_extend(state, -int64_t(length));
}

// A record's cache flags before a placement, to put back when it fails.
struct CacheFlags {
    uint8_t flags = 0;
    bool made = false; // the entry was made for the placement
};

// Sets the flags on the record's entry, making one without block when it is not loaded.
static int set_cache_flags(RecordId id, uint8_t flags, CacheFlags* before)
{
    // When the record has no entry and no flag is wanted, no entry is made just to hold nothing.
    uint32_t index = rec_cache_find(id);
    if (index == 0 && flags == 0)
        return kErrOk;
    if (index == 0) {
        int result = rec_cache_add(id, &index);
        if (result != kErrOk)
            return result;
        before->made = true;
    }
    RecCacheEntry* e = rec_cache_at(index);
    before->flags = e->flags;
    // Only the LRU bit survives from the old flags; reserved and write marks are replaced by the
    // new ones.
    e->flags = uint8_t((e->flags & kCacheOnLru) | flags);
    return kErrOk;
}

static void restore_cache_flags(RecordId id, const CacheFlags& before)
{
    uint32_t index = rec_cache_find(id);
    // An entry made for the placement is detached again; an existing one gets its old flags back.
    if (before.made)
        rec_cache_detach(index);
    else if (RecCacheEntry* e = rec_cache_at(index))
        e->flags = before.flags;
}

int rec_place_record(
    RecSlot& s, const uint8_t* bytes, uint32_t length, RecPlaceMode mode, RecordDirEntry& entry)
{
    RecordFileState& state = s.state;
    // Old space may be reused or freed only when it was allocated since the last flush or the file
    // owns its space, and only when the entry has a place (offset non-zero). Otherwise the
    // committed bytes must stay until a flush writes the directory.
    bool reuse
        = ((entry.bits & kEntryNewSpace) || (state.flags & kRecFileOwnsSpace)) && entry.offset != 0;
    // Writing now needs an open file; kPlaceWrite writes now only on a write-through file.
    bool write_now = state.file
        && (mode == kPlaceWriteNow
            || (mode == kPlaceWrite && (state.flags & kRecFileWriteThrough)));
    RecordId id = rec_make_id(uint32_t(state.slot), entry.number);
    CacheFlags before;
    // Flags are set before any space is taken, so a failure can restore them after undoing the
    // place.
    int result = set_cache_flags(id, placed_flags(s, mode, write_now), &before);
    if (result != kErrOk)
        return result;
    Place place;
    result = choose_place(state, length, reuse, entry, place);
    if (result == kErrOk && write_now && length > 0)
        result = rec_write_at(state, place.offset, bytes, length);
    // Undo runs in reverse order: space first, then the cache flags.
    if (result != kErrOk) {
        undo_place(state, place, length);
        restore_cache_flags(id, before);
        return result;
    }
    // The old space is freed only after the new place is final, so a failed write leaves the old
    // bytes where the entry still points.
    if (reuse && place.offset != int64_t(entry.offset))
        rec_free_space(state, entry.offset, entry.stored_size);
    entry.offset = uint32_t(place.offset);
    entry.stored_size = length;
    // Marking the space new lets a later rewrite before the next flush reuse or free it.
    entry.bits |= kEntryNewSpace;
    return kErrOk;
}

// --- writing --------------------------------------------------------------------------------

// The directory entry to write the record under: found, or new (stored at once).
static int entry_for(
    RecordFileState& state, const RecordRef& ref, RecordDirEntry& entry, bool* fresh)
{
    uint32_t number = rec_id_number(ref.id);
    *fresh = !rec_dir_lookup(state, number, entry, nullptr);
    if (*fresh) {
        entry = RecordDirEntry {};
        entry.number = number;
        // A fresh entry is stored at once with the ref's type and that type's format version;
        // rec_write_record removes it if anything later fails.
        entry.type = ref.type;
        entry.format_version = swap_type_version(ref.type);
        return rec_dir_store(state, entry);
    }
    // An untyped entry adopts the ref's type, while a typed entry keeps its own even when the ref
    // names another.
    if (entry.type == kRecTypeUntyped && ref.type != kRecTypeUntyped) {
        entry.type = ref.type;
        entry.format_version = swap_type_version(ref.type);
    }
    return kErrOk;
}

int rec_write_record(
    RecSlot& s, const RecordRef& ref, MemHandle block, uint32_t size, RecPlaceMode mode)
{
    RecordFileState& state = s.state;
    RecordDirEntry entry;
    bool fresh = false;
    int result = entry_for(state, ref, entry, &fresh);
    if (result != kErrOk)
        return result;
    RecordDescriptor record = rec_descriptor_of(entry, uint32_t(state.slot));
    record.scheme = rec_default_scheme(ref.id, entry.type);
    record.unpacked_size = record.stored_size = size;
    record.byte_order = kOrderNative;
    record.data = block;
    // No bytes are carried for a reservation, a null block or size 0. Such a write, other than a
    // reservation, is stored raw; a reservation keeps the default scheme.
    bool with_data = mode != kPlaceReserve && block && size > 0;
    if (with_data)
        result = rec_compress_for_write(record);
    else if (mode != kPlaceReserve)
        record.scheme = kSchemeRaw;
    if (result == kErrOk) {
        // The block stays locked through placement because a write-now copies straight from it.
        const uint8_t* bytes
            = with_data ? static_cast<const uint8_t*>(mem_lock(record.data)) : nullptr;
        result = rec_place_record(s, bytes, record.stored_size, mode, entry);
        if (with_data)
            mem_unlock(record.data);
    }
    // rec_compress_for_write may swap in a packed block; that copy is freed on success and failure
    // alike, while the caller's block is never freed here.
    if (record.data != block)
        mem_free(record.data); // the packed copy
    if (result == kErrOk) {
        entry.scheme = record.scheme;
        // The byte order is only set when bytes were written; a reservation leaves the entry's
        // order as it was.
        if (with_data)
            entry.byte_order = kOrderNative;
        entry.unpacked_size = size;
        result = rec_dir_store(state, entry);
    }
    // A fresh entry goes on any failure, including a failed final directory store.
    if (result != kErrOk && fresh)
        rec_dir_remove(state, entry.number);
    return result;
}

// A failed put leaves the record as it was: a new entry goes, a cached one gets its block,
// its uses and its place on the LRU back.
static void undo_put(uint32_t index, bool fresh, const RecCacheEntry& before)
{
    RecCacheEntry* e = rec_cache_at(index);
    if (fresh) {
        rec_cache_detach(index);
        return;
    }
    e->block = before.block;
    e->uses = before.uses;
    // The old block goes back on the LRU only if it was there and existed; it is made purgeable
    // again because the put cleared that.
    if ((before.flags & kCacheOnLru) && before.block) {
        mem_set_purgeable(before.block, 1);
        rec_lru_add(index);
    }
}

int rec_ref_put(const RecordRef& ref, MemHandle block, uint32_t size)
{
    // The word is cleared up front, so the early no-op returns below report success with word 0.
    rec_set_error_word(0);
    if (!block)
        return rec_ref_delete(ref);
    RecSlot* s = rec_slot(int(rec_id_slot(ref.id)));
    // An unset ref, a purged block, a closed slot or number 0 are ignored silently: 0 comes back
    // and the word is not set.
    if (!ref.valid || mem_is_purged(block) || !s || rec_id_number(ref.id) == 0)
        return kErrOk;
    int result = check_writable(*s);
    if (result == kErrOk && size > mem_size(block))
        result = kErrBadValue;
    uint32_t index = rec_cache_find(ref.id);
    bool fresh = index == 0;
    if (result == kErrOk && fresh)
        result = rec_cache_add(ref.id, &index);
    if (result != kErrOk)
        return fail(result);
    RecCacheEntry* e = rec_cache_at(index);
    // The entry leaves the LRU before its old state is saved, and the new block is kept from being
    // purged while it is written.
    rec_lru_remove(index);
    const RecCacheEntry before = *e;
    e->block = block;
    // The record holds at least one use afterwards, which the caller releases.
    e->uses = std::max<uint32_t>(e->uses, 1);
    mem_set_purgeable(block, 0);
    result = rec_write_record(*s, ref, block, size, kPlaceWrite);
    if (result != kErrOk) {
        undo_put(index, fresh, before);
        return fail(result);
    }
    // The old block is freed only after success, and never when the caller passed the same block
    // again.
    if (before.block && before.block != block)
        mem_free(before.block);
    rec_cache_set_size(index, size);
    s->state.flags |= kRecFileDirty;
    return kErrOk;
}

int rec_put(RecordId id, int type, MemHandle block, uint32_t size)
{
    RecordRef ref;
    rec_ref_init(ref, id, type);
    return rec_ref_put(ref, block, size);
}

bool rec_ref_reserve(const RecordRef& ref, uint32_t size)
{
    rec_set_error_word(0);
    RecSlot* s = rec_slot(int(rec_id_slot(ref.id)));
    // Unlike a put, an unset ref or closed slot is reported here as kErrBadValue.
    if (!ref.valid || !s || rec_id_number(ref.id) == 0) {
        fail(kErrBadValue);
        return 0;
    }
    int result = check_writable(*s);
    if (result == kErrOk)
        result = rec_write_record(*s, ref, MemHandle {}, size, kPlaceReserve);
    if (result != kErrOk) {
        fail(result);
        return 0;
    }
    s->state.flags |= kRecFileDirty;
    return 1;
}

// --- deleting and numbering -----------------------------------------------------------------

int rec_ref_delete(const RecordRef& ref)
{
    rec_set_error_word(0);
    RecSlot* s = rec_slot(int(rec_id_slot(ref.id)));
    RecordDirEntry entry;
    // An absent record, unset ref or closed slot returns 0 without setting the word.
    if (!ref.valid || !s || !rec_dir_lookup(s->state, rec_id_number(ref.id), entry, nullptr))
        return kErrOk;
    int result = check_writable(*s);
    if (result != kErrOk)
        return fail(result);
    if (uint32_t index = rec_cache_find(ref.id))
        rec_cache_remove(index);
    RecordFileState& state = s->state;
    // Space is freed only when allocated since the last flush or owned by the file; otherwise it
    // stays until the flush drops it from the directory.
    if ((entry.bits & kEntryNewSpace) || (state.flags & kRecFileOwnsSpace))
        rec_free_space(state, entry.offset, entry.stored_size);
    rec_dir_remove(state, entry.number);
    state.flags |= kRecFileDirty;
    return kErrOk;
}

int rec_delete(RecordId id)
{
    RecordRef ref;
    rec_ref_init(ref, id, kRecTypeUntyped);
    return rec_ref_delete(ref);
}

// The first number from `from` up that the directory does not hold, 0 when none is left.
static uint32_t first_free_number(RecordFileState& state, uint32_t from)
{
    // A negative index means from itself is free. Otherwise it walks entries at successive indexes
    // while their numbers run on without a gap: with entries 2, 3, 4 and 7, starting from 2 yields
    // 5.
    int32_t index = rec_dir_find(state, from);
    if (index < 0)
        return from;
    uint32_t number = from;
    RecordDirEntry entry;
    while (rec_dir_entry_at(state, index, entry) && entry.number == number) {
        // 0 is returned only when every number up to kMaxRecordNumber is held.
        if (number == kMaxRecordNumber)
            return 0;
        number++;
        index++;
    }
    return number;
}

uint32_t rec_ref_new_empty(const RecordRef& ref)
{
    rec_set_error_word(0);
    RecSlot* s = rec_slot(int(rec_id_slot(ref.id)));
    if (!s)
        return 0;
    // Only packaged files are refused here; a read-only file is reported by the put below.
    if (rec_is_packaged(s->state)) {
        fail(kErrPackagedFile);
        return 0;
    }
    // Number 0 is never handed out: a ref with number 0 starts the search at 1.
    uint32_t number = first_free_number(s->state, std::max<uint32_t>(rec_id_number(ref.id), 1));
    if (number == 0) {
        fail(kErrTooManyRecords);
        return 0;
    }
    MemHandle block = mem_alloc(0, kMemMovable);
    if (!block) {
        fail(kErrOutOfMemory);
        return 0;
    }
    RecordRef made;
    rec_ref_init(made, rec_make_id(rec_id_slot(ref.id), number), ref.type);
    // A failed put leaves the block with the caller, so it is freed here; the put has already set
    // the word.
    if (rec_ref_put(made, block, 0) != kErrOk) {
        mem_free(block);
        return 0;
    }
    // This drops the use the put left, so the new record is not held by anyone.
    rec_ref_release(made, kReleaseOne);
    return number;
}

int rec_ref_init_new(RecordRef& ref, int slot, int type)
{
    RecordRef probe;
    // The search starts at 2, so this never hands out record 1.
    rec_ref_init(probe, rec_make_id(uint32_t(slot), 2), type);
    uint32_t number = rec_ref_new_empty(probe);
    if (number == 0)
        return rec_error_word() != kErrOk ? rec_error_word() : fail(kErrTooManyRecords);
    rec_ref_init(ref, rec_make_id(uint32_t(slot), number), type);
    return kErrOk;
}
