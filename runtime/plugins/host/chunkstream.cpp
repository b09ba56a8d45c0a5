/*
 * Serves a read-only stream over the records of a chunk list, plus a source interface that sets
 * the list and a read-ahead size, and a cache interface that checks whether records are ready and
 * asks for them. All three vtables reach one QovChunkStreamInstance through their interface
 * object's owner. The list must be set while closed; open sums the record sizes and locks record
 * 1, reads move forward one locked record at a time, and close or free lets the held record go.
 * The cache side remembers what it already requested and checked, so repeated polls do not ask
 * again.
 */
#include "runtime/plugins/host/chunkstream.h"

#include "runtime/nodes/node_chunks.h"
#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/memstream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

QovChunkStreamInstance* stream_of(void* self)
{
    // The owner is the instance header, the first member of QovChunkStreamInstance, so the cast
    // reaches the whole instance.
    return reinterpret_cast<QovChunkStreamInstance*>(static_cast<QovInterfaceObject*>(self)->owner);
}

void let_go(QovChunkStreamInstance* s)
{
    // Unlocks the held block and releases the record, then clears both, so a call with no current
    // record does nothing.
    if (s->current > 0) {
        if (s->block)
            mem_unlock(s->block);
        node_chunk_release(s->chunks, s->current);
    }
    s->block = {};
    s->current = 0;
}

// Makes record n (1-based) current, starting at start; false when it cannot be had.
bool take(QovChunkStreamInstance* s, int32_t n, int32_t start)
{
    // The previous record goes first, so a failed take leaves the stream with no current record
    // (current 0) rather than the old one.
    let_go(s);
    MemHandle block = node_chunk_get(s->chunks, n);
    if (!block)
        return false;
    if (!mem_lock(block)) {
        // A block that cannot be locked is released again so the record is not left held.
        node_chunk_release(s->chunks, n);
        return false;
    }
    s->block = block;
    s->current = n;
    s->current_start = start;
    // The smaller of the listed size and the block's size, so copies never run past the block.
    s->current_size = int32_t(std::min<uint64_t>(node_chunk_size(s->chunks, n), mem_size(block)));
    // Starts at the record's beginning; stream_set_position adjusts it when the position falls
    // inside.
    s->offset = 0;
    return true;
}

// The record holding position p and where it starts (the total end maps to the last record).
int32_t record_at(QovChunkStreamInstance* s, int64_t p, int32_t* start)
{
    int64_t at = 0;
    for (int32_t n = 1; n <= s->count; n++) {
        int64_t size = node_chunk_size(s->chunks, n);
        // Sizes 10 and 20: p 9 gives record 1 at 0, p 10 gives record 2 at 10, and p 30, the total
        // end, also gives record 2 because it is the last.
        if (p < at + size || n == s->count) {
            *start = int32_t(at);
            return n;
        }
        at += size;
    }
    *start = 0;
    // Reached only with no records.
    return 0;
}

void request(QovChunkStreamInstance* s, int32_t first, int32_t last)
{
    // Asking resumes after the remembered range when first falls inside it: with 3 to 5
    // remembered, a call for 4 to 8 asks for 6 to 8 and the range becomes 3 to 8.
    if (s->requested_first > 0 && first >= s->requested_first && first <= s->requested_last)
        first = s->requested_last + 1;
    for (int32_t n = first; n <= last; n++)
        rec_chunks_item_request(s->chunks, n);
    // When nothing new was asked for, the remembered range stays as it was.
    if (first > last)
        return;
    if (s->requested_first == 0 || first < s->requested_first)
        s->requested_first = first;
    s->requested_last = std::max(s->requested_last, last);
}

// The records holding the bytes from the position to position + count.
void range_of(QovChunkStreamInstance* s, int32_t count, int32_t* first, int32_t* last)
{
    int32_t start;
    *first = record_at(s, s->position, &start);
    // The last byte of count bytes (at least one) from the position, held to the stream's last
    // byte: position 8, count 5, total 10 gives 9.
    int64_t end = std::min<int64_t>(
        int64_t(s->position) + std::max(count, 1) - 1, std::max(s->total - 1, 0));
    *last = std::max(record_at(s, end, &start), *first);
}

QovResult stream_open(void* self, int32_t access, int32_t seek_mode)
{
    QovChunkStreamInstance* s = stream_of(self);
    if (s->open)
        return QOV_E_STREAM_OPEN;
    s->access = access;
    s->seek_mode = seek_mode;
    // Cleared before the checks, so even a refused open forgets earlier requests and checks.
    s->serviced = -1;
    s->requested_first = s->requested_last = 0;
    s->checked_first = s->checked_last = s->missing = 0;
    // Only access 0 is served, though the modes asked for are still stored.
    if (access != 0)
        return QOV_E_ACCESS;
    if (!s->chunks)
        return QOV_E_NO_SOURCE;
    s->count = node_chunks_count(s->chunks);
    int64_t total = 0;
    // Summed in 64 bits and only then held to kMaxEnd, so a long list cannot overflow the 32-bit
    // total.
    for (int32_t n = 1; n <= s->count; n++)
        total += node_chunk_size(s->chunks, n);
    s->total = int32_t(std::min(total, kMaxEnd));
    s->position = 0;
    // An empty list opens with no current record; if record 1 cannot be locked the open fails and
    // open stays 0.
    if (s->count > 0 && !take(s, 1, 0))
        return QOV_E_OUT_OF_MEMORY;
    s->open = 1;
    return QOV_OK;
}

QovResult stream_close(void* self)
{
    QovChunkStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    let_go(s);
    s->open = 0;
    return QOV_OK;
}

QovResult stream_read(void* self, void* buffer, int32_t count, int32_t* read)
{
    QovChunkStreamInstance* s = stream_of(self);
    // Zeroed first so every failure reports nothing read.
    if (read)
        *read = 0;
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    if (count < 0)
        return QOV_E_POSITION;
    if (count == 0)
        return QOV_OK;
    if (s->position >= s->total)
        return QOV_E_END_OF_FILE;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    QovResult result = QOV_OK;
    while (done < count) {
        int32_t n = s->current > 0 ? std::min(count - done, s->current_size - s->offset) : 0;
        if (n > 0) {
            std::memcpy(out + done, static_cast<const uint8_t*>(mem_address(s->block)) + s->offset,
                size_t(n));
            done += n;
            s->offset += n;
            s->position += n;
        }
        if (done == count)
            break;
        // Moves to the next record, which starts where this one ended. Reaching the end or the
        // last record, or failing to lock the next one, ends the read with QOV_E_END_OF_FILE, yet
        // bytes already copied stay in the buffer and are counted in read.
        if (s->position >= s->total || s->current >= s->count
            || !take(s, s->current + 1, s->current_start + s->current_size)) {
            result = QOV_E_END_OF_FILE;
            break;
        }
    }
    if (read)
        *read = done;
    return result;
}

QovResult stream_set_position(void* self, int32_t position)
{
    QovChunkStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    // The total itself is a valid position, the end of the stream.
    if (position < 0 || position > s->total)
        return QOV_E_POSITION;
    if (position == s->position)
        return QOV_OK;
    int32_t start = 0;
    int32_t n = record_at(s, position, &start);
    // A new record is taken only when the position leaves the current one: with sizes 10 and 20,
    // position 15 takes record 2 at 10 and leaves offset 5.
    if (n != s->current && n > 0 && !take(s, n, start))
        return QOV_E_OUT_OF_MEMORY;
    s->position = position;
    s->offset = position - s->current_start;
    return QOV_OK;
}

QovResult stream_peek(void* self, void* buffer, int32_t count, int32_t* read)
{
    QovChunkStreamInstance* s = stream_of(self);
    int32_t at = s->position;
    QovResult r = stream_read(self, buffer, count, read);
    // Seeking back undoes the read's move, which may lock the earlier record again.
    if (s->open && s->position != at)
        stream_set_position(self, at);
    return r;
}

QovResult stream_write(void*, const void*, int32_t, int32_t* written)
{
    if (written)
        *written = 0;
    return QOV_E_ACCESS;
}

QovResult stream_get_position(void* self, int32_t* position)
{
    QovChunkStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    *position = s->position;
    return QOV_OK;
}

QovResult stream_get_end(void* self, int32_t* size)
{
    *size = stream_of(self)->total;
    return QOV_OK;
}

QovResult stream_flush(void*) { return QOV_OK; }

QovResult stream_get_modes(void* self, int32_t* access, int32_t* seek_mode)
{
    *access = stream_of(self)->access;
    *seek_mode = stream_of(self)->seek_mode;
    return QOV_OK;
}

QovResult set_chunks(void* self, uint32_t chunks)
{
    QovChunkStreamInstance* s = stream_of(self);
    if (s->open)
        return QOV_E_STREAM_OPEN;
    s->chunks = MemHandle { chunks };
    return QOV_OK;
}

QovResult set_read_ahead(void* self, int32_t bytes)
{
    // 0 stops the service from asking, since service acts only when read_ahead is above 0.
    if (bytes < 0)
        return QOV_E_POSITION;
    stream_of(self)->read_ahead = bytes;
    return QOV_OK;
}

int32_t QOV_CALL ensure_available(IQovStreamCache* self, int32_t count)
{
    QovChunkStreamInstance* s = stream_of(self);
    if (!s->open || s->count == 0 || count <= 0)
        return 1;
    int32_t first, last;
    range_of(s, count, &first, &last);
    int32_t from = first;
    // A repeat check of the same range resumes at the record missing last time, or skips the loop
    // when all were ready: range 2 to 4 with record 3 missing returns 0, and the next call for 2
    // to 4 starts at 3.
    if (first == s->checked_first && last == s->checked_last)
        from = s->missing > 0 ? s->missing : last + 1;
    s->checked_first = first;
    s->checked_last = last;
    s->missing = 0;
    for (int32_t n = from; n <= last; n++) {
        if (!rec_chunks_item_ready(s->chunks, n)) {
            s->missing = n;
            request(s, n, last);
            return 0;
        }
    }
    return 1;
}

int32_t QOV_CALL get_read_ahead(IQovStreamCache* self) { return stream_of(self)->read_ahead; }

QovResult QOV_CALL service(IQovStreamCache* self)
{
    QovChunkStreamInstance* s = stream_of(self);
    // Asks for the records under the next read_ahead bytes once per position; serviced starts at
    // -1 so the first call at position 0 still acts.
    if (s->open && s->chunks && s->read_ahead > 0 && s->position != s->serviced && s->count > 0) {
        int32_t first, last;
        range_of(s, s->read_ahead, &first, &last);
        request(s, first, last);
        s->serviced = s->position;
    }
    return QOV_OK;
}

template <auto Operation, typename Self, typename... Args>
QovResult QOV_CALL slot(Self* self, Args... args)
{
    // Hands self to the operation as void* inside qov_host_call and returns its result; the
    // kCacheVtbl functions are called directly instead.
    return qov_host_call([&] { return Operation(static_cast<void*>(self), args...); });
}

// Filled by position, so entries must follow the field order of IQovStreamVtbl.
const IQovStreamVtbl kStreamVtbl = {
    qov_slot_query<IQovStream>,
    qov_slot_add_ref<IQovStream>,
    qov_slot_release<IQovStream>,
    slot<stream_open, IQovStream, int32_t, int32_t>,
    slot<stream_close, IQovStream>,
    slot<stream_read, IQovStream, void*, int32_t, int32_t*>,
    slot<stream_peek, IQovStream, void*, int32_t, int32_t*>,
    slot<stream_write, IQovStream, const void*, int32_t, int32_t*>,
    slot<stream_get_position, IQovStream, int32_t*>,
    slot<stream_set_position, IQovStream, int32_t>,
    slot<stream_get_end, IQovStream, int32_t*>,
    slot<stream_flush, IQovStream>,
    slot<stream_get_modes, IQovStream, int32_t*, int32_t*>,
};

const IQovChunkSourceVtbl kSourceVtbl = {
    qov_slot_query<IQovChunkSource>,
    qov_slot_add_ref<IQovChunkSource>,
    qov_slot_release<IQovChunkSource>,
    slot<set_chunks, IQovChunkSource, uint32_t>,
    slot<set_read_ahead, IQovChunkSource, int32_t>,
};

const IQovStreamCacheVtbl kCacheVtbl = {
    qov_slot_query<IQovStreamCache>,
    qov_slot_add_ref<IQovStreamCache>,
    qov_slot_release<IQovStreamCache>,
    ensure_available,
    get_read_ahead,
    service,
};

} // namespace

QovResult QOV_CALL qov_chunk_stream_init(QovInstanceHeader* instance)
{
    auto* s = reinterpret_cast<QovChunkStreamInstance*>(instance);
    // Everything after the header is zeroed; the header is left as it was made.
    std::memset(reinterpret_cast<uint8_t*>(s) + sizeof(QovInstanceHeader), 0,
        sizeof *s - sizeof(QovInstanceHeader));
    s->serviced = -1;
    return QOV_OK;
}

void QOV_CALL qov_chunk_stream_free(QovInstanceHeader* instance)
{
    // Only the held record goes back; the chunk list itself is not freed.
    let_go(reinterpret_cast<QovChunkStreamInstance*>(instance));
}

const QovBuiltinInterface* qov_chunk_stream_stream()
{
    static const QovBuiltinInterface part { &kStreamVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_chunk_stream_source()
{
    static const QovBuiltinInterface part { &kSourceVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_chunk_stream_cache()
{
    static const QovBuiltinInterface part { &kCacheVtbl, nullptr, nullptr };
    return &part;
}
