// The record store: numbered records of up to 25 open record files, handed out as movable
// blocks. A record is named by a RecordId (slot << 16 | number). The store opens record files
// into slots, loads a record on first use (read, unpack, convert to native order), keeps it in
// the table of loaded records with a use count, and puts records nobody uses on the LRU, from
// which they are freed when the list is full or the memory budget is exceeded (rec_cache.h).
// Writing, placement and deletion are rec_write.h; flushing and saving a copy rec_flush.h.
//
// Every operation that can fail sets the store's error word (0 on success); most return 0 or
// null on failure, so callers read the word for the reason. A record that does not exist comes
// back as null with the word 0.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/base/mem.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec.h"
#include "runtime/store/rec_file.h"
#include "runtime/store/rec_types.h"

#include <cstdint>
#include <vector>

constexpr int kRecSlotCount = 25;

// A reference to a record on the caller's stack.
struct RecordRef {
    uint32_t valid = 0; // 1 once set
    int16_t type = kRecTypeUntyped; // -1: any
    RecordId id = 0;
};

// One slot's open file and what the store needs to write it again.
struct RecSlot {
    RecordFileState state;
    FileSpec* fspec = nullptr; // a clone of the fspec the file was opened from; null without
    uint32_t open_flags = 0;
    // Set while state.file is a stand-in holding the old bytes of a file that a failed save
    // left half written: the file itself, which the next flush saves.
    FileHandle original;
};

// Whether an empty file may be opened as a new record file.
enum RecEmpty : int {
    kRecRefuseEmpty = 0,
    kRecAcceptEmpty = 1,
};

// How many uses a release drops.
enum RecRelease : int {
    kReleaseOne = 0,
    kReleaseAll = 1,
};

// Which size rec_size gives.
enum RecSizeKind : int {
    kSizeStored = 0,
    kSizeUnpacked = 1,
};

// A cache of another subsystem that shares the memory budget with loaded records. Without a
// provider it is empty.
struct RecOtherCaches {
    virtual int64_t total_bytes() { return 0; }
    // The oldest entry's last use, compared across the caches; 0xFFFFFFFF when empty.
    virtual uint32_t oldest_tick() { return 0xFFFFFFFFu; }
    // Frees about that many bytes; the bytes freed.
    virtual int64_t purge(int64_t /*bytes*/) { return 0; }
};
// The two that share it, each provided by its cache: the plug-in assets (plugins' asset_cache)
// and the bitmap cache (display's bmcache).
struct RecAssetCache : RecOtherCaches { };
struct RecBitmapCache : RecOtherCaches { };

// --- the store ----------------------------------------------------------------------------

// The table of loaded records; true (kept for the start-up steps that test their result).
bool rec_init();
// Closes every slot without writing, frees every loaded record and the tables (shutdown).
void rec_close_all();
// rec_close_all, then forgets the error word and uninstalls the other caches (tests).
void rec_reset();
// The reason of the last failure, 0 after a success.
// Records read from their files since start-up (a use of a loaded one is not a load).
uint64_t rec_load_count();
int rec_error_word();
void rec_set_error_word(int error);

// --- slots --------------------------------------------------------------------------------

// Opens the fspec's file into the slot (null fspec: a slot without file) and sets it up. A
// writable open creates the file only when it does not exist (2 or 3), and deletes what it
// created when the setup fails; a name ending in ".EXE" is opened for reading only. 0 or the
// error (also in the word).
[[nodiscard]] int rec_open_file(FileSpec* fspec, int slot, uint32_t open_flags,
    RecHeaderCallback callback, uint32_t expected_magic, RecEmpty empty);
// Sets up an open file (or none) in the slot; the store closes the file with the slot. A slot
// already open is closed first, so none of its records is served as the new file's. 0, 8 for
// a slot outside 1-25, or the reader's error (the file is then left open).
[[nodiscard]] int rec_file_setup(const FileSpec* fspec, FileHandle file, int slot,
    uint32_t open_flags, RecHeaderCallback callback, uint32_t expected_magic, RecEmpty empty);
// Frees the slot's loaded records; a writable file is cut at its end at open and, unless it
// was flushed, gets back the last-write time it had when opened; closes it. 0 or the error of
// the cut.
[[nodiscard]] int rec_close_file(int slot);
// The open slot, null when the slot is not open.
RecSlot* rec_slot(int slot);

// The file handle, end of data (-1 when not open), free bytes of its volume (-1 without file)
// and number of records of a slot.
FileHandle rec_file_handle(int slot);
int64_t rec_file_end(int slot);
int64_t rec_file_free_space(int slot);
int32_t rec_file_record_count(int slot);
// 2 when the slot has no file or slot_spec is not fspec, else 1 open writable, 0 read-only.
int rec_file_matches(const FileSpec* slot_spec, int slot, const FileSpec* fspec);

// --- records ------------------------------------------------------------------------------

void rec_ref_init(RecordRef& ref, RecordId id, int type);
// The directory entry of an open slot's record: 1 found, 0 not.
[[nodiscard]] bool rec_lookup(RecordId id, RecordDirEntry& out, uint32_t* stored_size);

// The record's block with its use count raised, loading it when needed; null on failure or
// when the record does not exist (word 0).
MemHandle rec_get(RecordId id);
MemHandle rec_ref_load(const RecordRef& ref);
// A block the caller owns: the cached block itself when nobody else uses it and it has nothing
// to write, else a copy (the caller's use is dropped). Null as rec_get.
MemHandle rec_take(RecordId id);
MemHandle rec_ref_take(const RecordRef& ref);
// Lowers the use count; at 0 a block with nothing to write goes on the LRU.
void rec_release(RecordId id, RecRelease release);
void rec_ref_release(const RecordRef& ref, RecRelease release);
// The record's unpacked or stored size, 0 when absent.
uint32_t rec_size(RecordId id, RecSizeKind kind);
uint32_t rec_ref_size(const RecordRef& ref, RecSizeKind kind);
// The loaded block when it has users, else null; loads and counts nothing.
MemHandle rec_peek(RecordId id);
// 1 when the record is loaded with exactly one use and its cached block became block (the old
// block stays the caller's).
[[nodiscard]] bool rec_replace_handle(RecordId id, MemHandle block);
// 1 when the record's bytes can be read now; asking for them (local files always have them).
bool rec_is_available(RecordId id);
int rec_request(RecordId id);
// Tests: the record reads as not yet arrived (rec_is_available 0) until marked again with 0;
// once a test has marked one, rec_test_requests lists every rec_request until rec_reset.
void rec_test_mark_missing(RecordId id, int missing);
const std::vector<RecordId>& rec_test_requests();
// 1 when the record was on the LRU and has been freed.
bool rec_discard(RecordId id);
bool rec_ref_discard(const RecordRef& ref);
