// URL downloads: fetching an address into a movable block while the learner waits (the wait
// cursor turns, the periodic tasks of mask 4 and the screen flush run, Escape or Ctrl+Break
// cancels, a wait limit or 30 s without activity ends it), and the table of downloaded
// addresses that plug-in file references reuse, whose data lives as records of the scratch
// record file in slot 22.
//
// Only http and https reach the network (through the downloader); a file: address is read
// through the file layer (its host must be empty or localhost); every other address fails.
#pragma once
#include "platform/net/downloader.h"
#include "runtime/base/mem.h"
#include "runtime/store/rec_store.h"

#include <cstdint>
#include <memory>

enum : int {
    kUrldlOk = 0,
    kUrldlFailed = 2,
    kUrldlBadArguments = 8004,
    kUrldlNoEntry = 8006, // no table, or no entry for the address
};

constexpr int kUrldlSlot = 22;
constexpr int kUrldlRecordType = 0xFFFE;
constexpr uint32_t kUrldlIdleTimeoutMs = 30000; // without a wait limit

// One downloaded address kept for reuse.
struct DownloadEntry {
    MemHandle data; // the bytes until they are stored, then none
    MemHandle address;
    MemHandle local_name; // or none
    uint32_t start = 0; // tick when made
    uint32_t reserved = 0;
    RecordRef record; // where the bytes are stored, or none
};

// Makes the table and opens the scratch record file in slot 22 (a table already there is freed
// first): 1, or 0 when either cannot be made.
[[nodiscard]] bool urldl_init();
// Frees every entry and the table and closes slot 22.
void urldl_term();

// Fetches the address. With data, the bytes come back in a new movable block (at most the cap;
// the caller owns it) and their count in bytes; without it the call only checks that the
// address answers (success at the first byte or a known size). With name, the address's last
// part goes there on success. cancelled tells whether Escape, Ctrl+Break, the wait limit (ms;
// 0 none) or 30 s of silence ended it. 0, 2, or 8004 without address, bytes or cancelled.
[[nodiscard]] int urldl_fetch(const char* address, uint32_t wait_ms, MemHandle* data, char* name,
    int name_size, int32_t* bytes, int* cancelled);
// The same with the caller's cap (urldl_fetch: 64 MiB, a bigger resource fails).
[[nodiscard]] int urldl_fetch_capped(const char* address, uint32_t wait_ms,
    const plat::NetLimits& limits, MemHandle* data, char* name, int name_size, int32_t* bytes,
    int* cancelled);
// The part after the last '/' or '\' (the whole text without one), cut to size.
void urldl_file_name_part(const char* address, char* out, int size);

// Who makes the downloader of each fetch; null: the libcurl one (tests and fuzz targets lend
// their own).
using UrldlDownloaderFactory = std::unique_ptr<plat::NetDownloader> (*)();
void urldl_set_downloader_factory(UrldlDownloaderFactory factory);

// A new entry with copies of both texts (name may be null) taking the data block; null without
// memory (the block then stays the caller's).
DownloadEntry* urldl_entry_init(const char* address, const char* local_name, MemHandle data);
// Frees the texts, deletes the stored record and the entry.
void urldl_entry_free(DownloadEntry* entry);
// Stores the entry's data as a new record of slot 22 (type 0xFFFE), then adds the entry to the
// table; an entry without data is added as it is. 0, 8006 without a table, 8, or the record
// store's error (the entry then stays the caller's).
[[nodiscard]] int urldl_cache_add(DownloadEntry* entry);
// The entry of the address (scheme and host compared without case, the rest exactly): 0 when
// it is there and its record still loads; otherwise 8006, and an entry whose record is gone is
// removed and freed.
[[nodiscard]] int urldl_cache_find(const char* address, DownloadEntry** out);
// Removes and frees the address's entry: 0, or 8006 when there is none.
[[nodiscard]] int urldl_cache_remove(const char* address);
// Entries in the table; -1 without one.
int urldl_cache_count();
