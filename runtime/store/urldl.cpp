/*
 * Fetches an address into a movable block and keeps a process-wide table of downloaded addresses
 * whose bytes live as records of the record file in kUrldlSlot. urldl_fetch_capped picks the path
 * by scheme: file addresses go through the file layer, http and https go to a downloader pumped by
 * wait_for, and anything else is refused. During a web fetch the DownloadStatus is shared by the
 * downloader, the MemStream and the wait loop: it forwards an announced size to the stream and
 * gives the loop its byte counts and activity time. The cache calls need a successful urldl_init
 * first; until then they report kUrldlNoEntry, and the count reports -1. Once an entry is added,
 * the table owns it: urldl_cache_remove, urldl_term or a failed reload in urldl_cache_find frees
 * it.
 */
#include "runtime/store/urldl.h"

#include "platform/kernel/clock.h"
#include "runtime/base/errcode.h"
#include "runtime/base/recarr.h"
#include "runtime/base/url.h"
#include "runtime/files/download_status.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_inet.h"
#include "runtime/files/mem_stream.h"
#include "runtime/files/net_stream.h"
#include "runtime/files/net_wait.h"
#include "runtime/files/sched.h"
#include "runtime/store/fhdr.h"
#include "runtime/store/rec_write.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr uint16_t kEventMaskDownload = 4;
constexpr int32_t kCursorWait = 5;
// compare_entries ignores its key argument, so the sort order comes only from compare_addresses.
constexpr KeyDescriptor kByAddress = recarr_key(8, 0);

// ready is set only after both the table and the slot open, and it guards urldl_term and every
// cache call.
struct Urldl {
    bool ready = false;
    // Indices into the record array start at 1, as find_index and free_table assume.
    RecordArray table; // DownloadEntry*, sorted by address
    // When this is null, make_downloader uses plat::net_downloader_new.
    UrldlDownloaderFactory factory = nullptr;
};

Urldl s_dl;

// The download's status object: what the downloader reports, and the time-out of inactivity.
struct DownloadStatus final : DownloadState, plat::NetSink {
    NetTransferCount counted;
    MemStream* stream = nullptr; // takes a size announced before the data
    int64_t limit = 0;

    void on_start(int32_t s) override
    {
        DownloadState::on_start(s);
        counted.started();
    }
    void on_complete(int32_t s) override
    {
        DownloadState::on_complete(s);
        counted.end();
    }
    void on_progress(int32_t s, int64_t reported_total, int32_t increment) override
    {
        // A report that brings no new bytes is taken as the announced total and handed to the
        // stream with the cap before the base class records it.
        if (increment == 0 && stream)
            stream->take_announced(reported_total, limit);
        DownloadState::on_progress(s, reported_total, increment);
        counted.add(increment);
    }
};

// Idle time-outs above what the i16 field holds are measured here.
struct IdleClock {
    uint32_t limit;
    bool expired(const DownloadStatus& status) const
    {
        return limit > 0 && plat::get_tick_count() - status.last_activity >= limit;
    }
};

// An empty string comes back when the block cannot be locked, so such entries compare as empty
// addresses.
std::string entry_text(MemHandle block)
{
    MemLock lock(block);
    return lock ? std::string(lock.as<const char>()) : std::string();
}

// Scheme and host without case, the rest exactly.
int compare_addresses(const std::string& a, const std::string& b)
{
    auto host_end = [](const std::string& text) {
        size_t scheme = text.find("://");
        size_t from = scheme == std::string::npos ? 0 : scheme + 3;
        size_t end = text.find_first_of("/\\?#", from);
        // Without "://" the head is empty, so the whole address is compared exactly.
        return scheme == std::string::npos ? 0 : (end == std::string::npos ? text.size() : end);
    };
    size_t ea = host_end(a), eb = host_end(b);
    int head = strcasecmp(a.substr(0, ea).c_str(), b.substr(0, eb).c_str());
    if (head != 0)
        return head;
    return a.compare(ea, std::string::npos, b, eb, std::string::npos);
}

// Table elements are DownloadEntry pointers, so each argument points at a pointer.
int compare_entries(const void* a, const void* b, KeyDescriptor)
{
    DownloadEntry* ea = *static_cast<DownloadEntry* const*>(a);
    DownloadEntry* eb = *static_cast<DownloadEntry* const*>(b);
    return compare_addresses(entry_text(ea->address), entry_text(eb->address));
}

// The index (from 1) of the address's entry, 0 when none.
uint32_t find_index(const char* address, DownloadEntry** out)
{
    uint32_t count = recarr_count(s_dl.table);
    for (uint32_t n = 1; n <= count; ++n) {
        DownloadEntry* entry = nullptr;
        (void)recarr_get(s_dl.table, n, &entry);
        if (entry && compare_addresses(entry_text(entry->address), address) == 0) {
            *out = entry;
            return n;
        }
    }
    return 0;
}

// Freeing each entry also deletes its stored record, so this runs while the slot is still open.
void free_table()
{
    uint32_t count = recarr_count(s_dl.table);
    for (uint32_t n = 1; n <= count; ++n) {
        DownloadEntry* entry = nullptr;
        (void)recarr_get(s_dl.table, n, &entry);
        urldl_entry_free(entry);
    }
    recarr_free(s_dl.table);
}

bool web_address(const char* address)
{
    return strncasecmp(address, "http://", 7) == 0 || strncasecmp(address, "https://", 8) == 0;
}

// Any status that is not a redirect or size refusal is traced as a scheme refusal.
NetRefusal refusal_of(int32_t status)
{
    switch (status) {
    case plat::kNetRefusedRedirect: return NetRefusal::redirect;
    case plat::kNetRefusedSize: return NetRefusal::size;
    default: return NetRefusal::scheme;
    }
}

bool is_refusal(int32_t status)
{
    return status == plat::kNetRefusedScheme || status == plat::kNetRefusedRedirect
        || status == plat::kNetRefusedSize;
}

// A file's bytes through the file layer, at most the cap; a bigger file is refused when the cap
// asks for whole files.
int read_local(const std::string& path, const plat::NetLimits& limits, MemHandle* data,
    int32_t* bytes, bool* too_big)
{
    FileSpec* fspec = nullptr;
    int result = kUrldlFailed;
    if (fspec_from_path(path.c_str(), &fspec) == 0) {
        FileHandle file = file_open(fspec, kFileModeRead);
        int64_t length = file ? file_length(file.handle, file.kind) : -1;
        *too_big = length > limits.max_bytes && limits.cap == plat::NetCap::fail;
        int64_t wanted = std::min(length, limits.max_bytes);
        // The block is one byte larger than the bytes read. No block is made when the open failed
        // (length -1), so read stays -1.
        MemHandle block = length >= 0 && !*too_big ? mem_alloc(size_t(wanted) + 1, kMemMovableZero)
                                                   : MemHandle {};
        int32_t read = -1;
        if (block) {
            MemLock lock(block);
            read = lock
                ? file_read(file.handle, file.kind, lock.get(), int32_t(wanted), kFileBegin, 0)
                : -1;
        }
        if (file)
            file_close(file.handle, file.kind);
        if (read >= 0) {
            result = kUrldlOk;
            *bytes = read;
        }
        // The block goes to the caller only after a successful read with data given; in every
        // other case it is freed here.
        if (read >= 0 && data)
            *data = block;
        else if (block)
            mem_free(block);
    }
    fspec_free(fspec);
    return result;
}

int fetch_file(const char* address, const plat::NetLimits& limits, MemHandle* data, int32_t* bytes)
{
    std::string path;
    bool too_big = false;
    // An address that yields no local path is traced as a scheme refusal.
    if (!inet_file_url_path(address, path)) {
        net_trace_refused(address, NetRefusal::scheme);
        return kUrldlFailed;
    }
    int result = read_local(path, limits, data, bytes, &too_big);
    if (too_big)
        net_trace_refused(address, NetRefusal::size);
    else
        net_trace_fetch(address, result, *bytes, 0);
    return result;
}

std::unique_ptr<plat::NetDownloader> make_downloader()
{
    return s_dl.factory ? s_dl.factory() : plat::net_downloader_new();
}

struct WaitResult {
    bool cancelled = false;
    bool failed = false;
};

constexpr int kBusySteps = 64;

// The loop while the download runs.
WaitResult wait_for(
    plat::NetDownloader& downloader, DownloadStatus& status, uint32_t wait_ms, bool whole)
{
    uint32_t start = plat::get_tick_count();
    // The idle clock runs only without a wait limit. A limit of 0 here switches it off, because
    // the limit check covers that case.
    IdleClock idle { wait_ms == 0 ? kUrldlIdleTimeoutMs : 0 };
    WaitResult r;
    int64_t seen = 0;
    uint32_t last_turn = start;
    int busy_steps = 0;
    for (;;) {
        if (r.cancelled || status.status != 0)
            break;
        // net_wait_step runs once for each pass in which the byte count grew since the last pass.
        if (status.bytes > seen) {
            seen = status.bytes;
            net_wait_step();
        }
        downloader.service();
        if (status.done)
            break;
        // In check-only mode (whole false) the first byte or a known total is enough.
        if (!whole && (status.bytes > 0 || status.total >= 0))
            break;
        // While data keeps arriving, the keyboard, the scheduler and the screen get their turn
        // once per millisecond (and every kBusySteps steps at the latest); a step that brought
        // nothing gives it to them at once.
        uint32_t now = plat::get_tick_count();
        // While bytes keep arriving within the same tick, up to 63 passes in a row skip the
        // cancel, limit and idle checks. The 64th falls through.
        if (status.bytes > seen && now == last_turn && ++busy_steps < kBusySteps)
            continue;
        last_turn = now;
        busy_steps = 0;
        if (net_wait_cancel_key()) {
            r.cancelled = true;
            break;
        }
        // Exceeding the wait limit counts as cancelled but not failed.
        if (wait_ms > 0 && plat::get_tick_count() - start > wait_ms) {
            r.cancelled = true;
            break;
        }
        if (idle.expired(status)) {
            r.cancelled = true;
            r.failed = true;
            break;
        }
        sched_tick(kEventMaskDownload);
        net_screen_flush();
    }
    return r;
}

int fetch_web(const char* address, uint32_t wait_ms, const plat::NetLimits& limits, MemHandle* data,
    int32_t* bytes, int* cancelled)
{
    std::unique_ptr<plat::NetDownloader> downloader = make_downloader();
    MemStream stream;
    // A missing downloader or stream fails before anything is traced or waited on.
    if (!downloader || !stream.open(kStreamStart))
        return kUrldlFailed;
    DownloadStatus status;
    status.stream = &stream;
    status.limit = limits.max_bytes;
    status.counted.begin();
    // A nonzero result here is an immediate refusal, traced before any wait begins.
    int32_t refused = downloader->download(address, stream, status, limits);
    if (refused != plat::kNetOk) {
        net_trace_refused(address, refusal_of(refused));
        return kUrldlFailed;
    }
    net_wait_begin();
    status.set_timeout(0); // the wait measures silence itself (30 s does not fit the field)
    WaitResult r = wait_for(*downloader, status, wait_ms, data != nullptr);
    *cancelled = r.cancelled ? 1 : 0;
    // Without data, success does not need completion: the first byte or a known size is enough.
    bool ok = !r.cancelled && !r.failed && status.status == 0 && (data ? status.done : true);
    // stop runs on every path past the wait, before net_wait_end.
    downloader->stop(plat::kNetFailed);
    net_wait_end();
    // A refusal reported during the transfer is traced as a refusal instead of a fetch, and
    // *cancelled keeps the value set above.
    if (is_refusal(status.status)) {
        net_trace_refused(address, refusal_of(status.status));
        return kUrldlFailed;
    }
    if (ok && data) {
        int64_t size = 0;
        // The stream's size is narrowed to int32_t for *bytes.
        stream.take(data, &size);
        *bytes = int32_t(size);
    }
    net_trace_fetch(address, ok ? kUrldlOk : kUrldlFailed, ok && data ? *bytes : 0, *cancelled);
    return ok ? kUrldlOk : kUrldlFailed;
}

} // namespace

// Calling this again first tears down any earlier table and slot. If the slot cannot open, the new
// table is freed and ready stays false.
bool urldl_init()
{
    urldl_term();
    if (!recarr_init(s_dl.table, sizeof(DownloadEntry*), compare_entries))
        return 0;
    if (rec_open_file(nullptr, kUrldlSlot, kRecOpenWritable, fhdr_check, kKindAny, kRecAcceptEmpty)
        != 0) {
        recarr_free(s_dl.table);
        return 0;
    }
    s_dl.ready = true;
    return 1;
}

// Entries, and so their records, are freed before slot kUrldlSlot is closed.
void urldl_term()
{
    if (!s_dl.ready)
        return;
    free_table();
    (void)rec_close_file(kUrldlSlot);
    s_dl.ready = false;
}

void urldl_set_downloader_factory(UrldlDownloaderFactory factory) { s_dl.factory = factory; }

int urldl_fetch(const char* address, uint32_t wait_ms, MemHandle* data, char* name, int name_size,
    int32_t* bytes, int* cancelled)
{
    return urldl_fetch_capped(
        address, wait_ms, plat::NetLimits {}, data, name, name_size, bytes, cancelled);
}

int urldl_fetch_capped(const char* address, uint32_t wait_ms, const plat::NetLimits& limits,
    MemHandle* data, char* name, int name_size, int32_t* bytes, int* cancelled)
{
    // Outputs are cleared before the argument check, so even a kUrldlBadArguments return leaves
    // data and name empty.
    if (data)
        *data = {};
    if (name && name_size > 0)
        name[0] = '\0';
    if (!address || !bytes || !cancelled)
        return kUrldlBadArguments;
    *bytes = 0;
    *cancelled = 0;
    if (!*address)
        return kUrldlFailed;
    // There is no return between here and the restore, so every path puts the previous cursor
    // back.
    int32_t previous_cursor = net_cursor_set_standard(kCursorWait);
    int result;
    if (url_is_file(address)) {
        result = fetch_file(address, limits, data, bytes);
    } else if (web_address(address)) {
        result = fetch_web(address, wait_ms, limits, data, bytes, cancelled);
    } else {
        net_trace_refused(address, NetRefusal::scheme);
        result = kUrldlFailed;
    }
    if (result == kUrldlOk && name)
        urldl_file_name_part(address, name, name_size);
    net_cursor_set_standard(previous_cursor);
    return result;
}

void urldl_file_name_part(const char* address, char* out, int size)
{
    if (!out || size <= 0)
        return;
    const char* text = address ? address : "";
    const char* part = text;
    for (const char* p = text; *p; ++p)
        if (*p == '/' || *p == '\\')
            part = p + 1;
    size_t length = std::min(std::strlen(part), size_t(size - 1));
    std::memcpy(out, part, length);
    out[length] = '\0';
}

DownloadEntry* urldl_entry_init(const char* address, const char* local_name, MemHandle data)
{
    auto* entry = new DownloadEntry;
    const char* text = address ? address : "";
    entry->address = mem_alloc_copy(text, std::strlen(text) + 1);
    if (local_name)
        entry->local_name = mem_alloc_copy(local_name, std::strlen(local_name) + 1);
    // On failure the data block is never touched, so it stays the caller's.
    if (!entry->address || (local_name && !entry->local_name)) {
        if (entry->address)
            mem_free(entry->address);
        if (entry->local_name)
            mem_free(entry->local_name);
        delete entry;
        return nullptr;
    }
    entry->data = data;
    entry->start = plat::get_tick_count();
    return entry;
}

void urldl_entry_free(DownloadEntry* entry)
{
    if (!entry)
        return;
    if (entry->address)
        mem_free(entry->address);
    if (entry->local_name)
        mem_free(entry->local_name);
    if (entry->data)
        mem_free(entry->data);
    if (entry->record.valid)
        (void)rec_ref_delete(entry->record);
    delete entry;
}

int urldl_cache_add(DownloadEntry* entry)
{
    if (!s_dl.ready)
        return kUrldlNoEntry;
    if (!entry)
        return kErrBadValue;
    // The bytes are stored before the table changes. An error from the record store returns with
    // the entry and its block unchanged.
    if (entry->data && !entry->record.valid) {
        RecordRef ref;
        int error = rec_ref_init_new(ref, kUrldlSlot, kUrldlRecordType);
        if (error == 0)
            error = rec_ref_put(ref, entry->data, uint32_t(mem_size(entry->data)));
        if (error != 0)
            return error;
        rec_ref_release(ref, kReleaseOne);
        // From here on the entry holds only the record reference, not the block.
        entry->data = {};
        entry->record = ref;
    }
    // Every add appends and re-sorts the whole table. An address already present gets a second
    // entry.
    if (!recarr_append(s_dl.table, &entry))
        return kErrOutOfMemory;
    recarr_sort(s_dl.table, kByAddress);
    return kUrldlOk;
}

int urldl_cache_find(const char* address, DownloadEntry** out)
{
    if (out)
        *out = nullptr;
    if (!s_dl.ready || !address)
        return kUrldlNoEntry;
    DownloadEntry* entry = nullptr;
    uint32_t n = find_index(address, &entry);
    if (n == 0)
        return kUrldlNoEntry;
    // The record must still load. The loaded handle is released at once and is not kept in the
    // entry.
    if (entry->record.valid) {
        MemHandle loaded = rec_ref_load(entry->record);
        if (!loaded) {
            // An entry whose record no longer loads is dropped from the table and freed, and the
            // caller sees kUrldlNoEntry.
            recarr_delete(s_dl.table, n);
            urldl_entry_free(entry);
            return kUrldlNoEntry;
        }
        rec_ref_release(entry->record, kReleaseOne);
    }
    if (out)
        *out = entry;
    return kUrldlOk;
}

int urldl_cache_remove(const char* address)
{
    if (!s_dl.ready || !address)
        return kUrldlNoEntry;
    DownloadEntry* entry = nullptr;
    uint32_t n = find_index(address, &entry);
    if (n == 0)
        return kUrldlNoEntry;
    recarr_delete(s_dl.table, n);
    urldl_entry_free(entry);
    return kUrldlOk;
}

int urldl_cache_count() { return s_dl.ready ? int(recarr_count(s_dl.table)) : -1; }
