/*
 * Serves plug-ins a stream over a memory block or over a record of the store, through three tables
 * that share one QovMemoryStreamInstance. The IQovMemoryStream table supplies the data: set_buffer
 * or set_record attaches a block, detach_buffer hands one back, and lock and unlock expose its
 * bytes. Only after that can IQovStream or IQovStream2 open the stream, read, peek, write and seek
 * within it, and close it. position, end and capacity are byte counts within the block, and writes
 * grow a growable block.
 */
#include "runtime/plugins/host/memstream.h"

#include "runtime/pkernel/qov_host_guard.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/store/rec_write.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

QovMemoryStreamInstance* stream_of(void* self)
{
    // Each slot passes its interface pointer, and the interface object's owner field is the
    // instance.
    return reinterpret_cast<QovMemoryStreamInstance*>(
        static_cast<QovInterfaceObject*>(self)->owner);
}

// Gives the block at least size bytes (zero-filled), growing it at least by half.
bool reserve(QovMemoryStreamInstance* s, int64_t size)
{
    int64_t have = int64_t(mem_size(s->buffer));
    if (size <= have)
        return true;
    // Grows to the larger of size and one and a half times the current size, capped at kMaxEnd;
    // for example, 100 bytes asked for 120 become 150.
    int64_t want = std::min(std::max(size, have + have / 2), kMaxEnd);
    MemHandle grown = mem_realloc(s->buffer, want, kMemMovableZero);
    if (!grown)
        return false;
    s->buffer = grown;
    return true;
}

void drop_buffer(QovMemoryStreamInstance* s)
{
    // Record streams drop their reference and delete the record only when delete_record_on_release
    // was called; block streams free their own block.
    if (s->is_record) {
        // The record's block belongs to the store.
        rec_ref_release(s->record, kReleaseOne);
        if (s->delete_record)
            (void)rec_ref_delete(s->record); // a record the store keeps costs only its space
    } else if (s->buffer) {
        mem_free(s->buffer);
    }
    // The mode fields are left as they are, because set_buffer, set_record and stream_open set
    // them again.
    s->buffer = {};
    s->record = {};
    s->has_buffer = s->open = s->growable = s->is_record = s->delete_record = 0;
    s->position = s->end = s->capacity = s->step = 0;
    s->fault = QOV_OK;
}

QovResult stream_open(void* self, int32_t access, int32_t seek_mode)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (s->open)
        return QOV_E_STREAM_OPEN;
    if (!s->has_buffer)
        return QOV_E_WRONG_STATE;
    // Access 0 reads, 1 reads and writes, and 2 writes, as peek refuses 2 and write refuses 0.
    // allowed uses the same numbers, so a request asking for more than the block allows is
    // refused.
    switch (access) {
    case 0:
        if (s->allowed == 2)
            return QOV_E_ACCESS;
        break;
    case 1:
        if (s->allowed != 1)
            return QOV_E_ACCESS;
        break;
    case 2:
        if (s->allowed == 0)
            return QOV_E_ACCESS;
        break;
    default: return QOV_E_BAD_MODE;
    }
    // Seek mode 0 forbids SetPosition; modes 1 and 2 are handled alike here.
    if (seek_mode < 0 || seek_mode > 2)
        return QOV_E_BAD_MODE;
    s->access = access;
    s->seek_mode = seek_mode;
    // Each open starts at byte 0, while end keeps what earlier writes left.
    s->position = 0;
    s->open = 1;
    return QOV_OK;
}

QovResult stream_close(void* self)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    s->open = 0;
    return QOV_OK;
}

QovResult peek(QovMemoryStreamInstance* s, void* buffer, int32_t count, int32_t* read)
{
    if (read)
        *read = 0;
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    if (s->access == 2)
        return QOV_E_ACCESS;
    if (count < 0)
        return QOV_E_POSITION;
    // Copies at most the bytes between position and end, and none when position is past end; for
    // example, end 10, position 7 and count 5 copy 3 bytes and answer QOV_E_END_OF_FILE.
    int32_t n = s->position < s->end ? std::min(count, s->end - s->position) : 0;
    if (n > 0) {
        // The block is locked only when bytes are copied, so a zero-length read needs none.
        MemLock lock(s->buffer);
        if (!lock)
            return QOV_E_READ_WRITE;
        std::memcpy(buffer, lock.as<uint8_t>() + s->position, size_t(n));
    }
    if (read)
        *read = n;
    return n < count ? QOV_E_END_OF_FILE : QOV_OK;
}

QovResult stream_peek(void* self, void* buffer, int32_t count, int32_t* read)
{
    return peek(stream_of(self), buffer, count, read);
}

QovResult stream_read(void* self, void* buffer, int32_t count, int32_t* read)
{
    QovMemoryStreamInstance* s = stream_of(self);
    int32_t n = 0;
    QovResult r = peek(s, buffer, count, &n);
    // The position advances by the bytes copied, even when the read ended short.
    s->position += n;
    if (read)
        *read = n;
    return r;
}

QovResult stream_write(void* self, const void* buffer, int32_t count, int32_t* written)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (written)
        *written = 0;
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    if (s->access == 0)
        return QOV_E_ACCESS;
    if (count < 0)
        return QOV_E_POSITION;
    QovResult result = QOV_OK;
    int64_t new_end = int64_t(s->position) + count;
    // A write reaching past kMaxEnd is cut there and answers QOV_E_BUFFER_FULL after writing what
    // fits.
    if (new_end > kMaxEnd) {
        new_end = kMaxEnd;
        result = QOV_E_BUFFER_FULL;
    }
    // Growth is needed only past both the data's end and the capacity, and capacity then becomes
    // the new end plus step. For example, capacity 16, step 8, position 10 and count 10 ask for
    // 28, while a fixed block writes 6 bytes up to 16 and answers QOV_E_BUFFER_FULL.
    if (new_end > s->end && new_end > s->capacity) {
        int64_t capacity = std::min(new_end + s->step, kMaxEnd);
        if (s->growable && reserve(s, capacity)) {
            s->capacity = int32_t(capacity);
        } else {
            result = s->growable ? QOV_E_OUT_OF_MEMORY : QOV_E_BUFFER_FULL;
            // When position is already past capacity, nothing is written.
            new_end = std::max<int64_t>(s->position, s->capacity); // cut at the capacity
        }
    }
    int32_t n = int32_t(new_end - s->position);
    if (n > 0) {
        MemLock lock(s->buffer);
        if (!lock)
            return QOV_E_READ_WRITE;
        std::memcpy(lock.as<uint8_t>() + s->position, buffer, size_t(n));
        s->end = std::max(s->end, int32_t(new_end));
        s->position = int32_t(new_end);
    }
    if (written)
        *written = n;
    // Only the first failure is kept, for qov_memory_stream_fault.
    if (result != QOV_OK && s->fault == QOV_OK)
        s->fault = result;
    return result;
}

QovResult stream_get_position(void* self, int32_t* position)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    *position = s->position;
    return QOV_OK;
}

QovResult stream_set_position(void* self, int32_t position)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    // Positions past end are accepted; reads there copy nothing and answer end of file.
    if (s->seek_mode == 0 || position < 0)
        return QOV_E_POSITION;
    s->position = position;
    return QOV_OK;
}

QovResult stream_get_end(void* self, int32_t* size)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    *size = s->end;
    return QOV_OK;
}

QovResult stream_flush(void* self)
{
    return stream_of(self)->open ? QOV_OK : QOV_E_STREAM_NOT_OPEN;
}

QovResult stream_get_modes(void* self, int32_t* access, int32_t* seek_mode)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (!s->open)
        return QOV_E_STREAM_NOT_OPEN;
    *access = s->access;
    *seek_mode = s->seek_mode;
    return QOV_OK;
}

QovResult set_buffer(
    void* self, int32_t capacity, int32_t access, uint32_t block, int32_t length, int32_t step)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (s->has_buffer)
        return QOV_E_STREAM_OPEN;
    if (capacity < 0 || length < 0 || step < 0)
        return QOV_E_POSITION;
    if (access < 0 || access > 2)
        return QOV_E_BAD_MODE;
    MemHandle given { block };
    if (given && size_t(length) > mem_size(given))
        return QOV_E_INVALID_ARGUMENT; // more data than the block holds
    // Capacity 0 means a growable block whose starting capacity is the given data's length, or
    // step when there is none; for example, capacity 0, length 0 and step 64 allocate 64 zeroed
    // bytes.
    bool growable = capacity == 0;
    if (growable)
        capacity = length > 0 ? length : step;
    if (!given) {
        // At least one byte is allocated, so a zero capacity still gives a block.
        given = mem_alloc(size_t(std::max(capacity, 1)), kMemMovableZero);
        if (!given)
            return QOV_E_OUT_OF_MEMORY;
    } else if (length < capacity) {
        // A given block smaller than the capacity is grown to it, zero-filled.
        MemHandle grown = size_t(capacity) > mem_size(given)
            ? mem_realloc(given, capacity, kMemMovableZero)
            : given;
        if (!grown)
            return QOV_E_OUT_OF_MEMORY; // the block stays the caller's
        given = grown;
    } else {
        // Data at least as long as capacity sets the capacity to its length, and the block is used
        // as given.
        capacity = length;
    }
    // From here the stream owns the block and frees it in drop_buffer unless it is detached first.
    s->buffer = given;
    s->has_buffer = 1;
    s->growable = growable;
    s->allowed = access;
    s->capacity = capacity;
    s->step = step;
    s->end = length;
    s->position = 0;
    s->open = 0;
    return QOV_OK;
}

QovResult detach_buffer(void* self, uint32_t* block, int32_t* size)
{
    QovMemoryStreamInstance* s = stream_of(self);
    *block = 0;
    *size = 0;
    // Record streams cannot give their block away, since it belongs to the store.
    if (!s->has_buffer || s->is_record)
        return QOV_E_STREAM_NOT_OPEN;
    MemHandle out = s->buffer;
    // The block is trimmed to the data's length, at least one byte; if trimming fails, the larger
    // block is handed out instead.
    if (s->growable || size_t(s->end) < mem_size(out)) {
        MemHandle cut = mem_realloc(out, std::max(s->end, 1), 0);
        if (cut)
            out = cut;
    }
    *block = out.id;
    *size = s->end;
    // The handle is cleared first, so drop_buffer resets the stream without freeing the block now
    // owned by the caller.
    s->buffer = {};
    drop_buffer(s);
    return QOV_OK;
}

QovResult set_record(void* self, void* record)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (s->has_buffer)
        return QOV_E_STREAM_OPEN;
    if (!record)
        return QOV_E_INVALID_ARGUMENT;
    const RecordRef& ref = *static_cast<const RecordRef*>(record);
    MemHandle block = rec_ref_load(ref);
    if (!block) {
        int error = rec_error_word();
        // A load failure is mapped from the store's error word: 8 is a memory failure, while 0 and
        // any other word give two distinct codes.
        return error == 8 ? QOV_E_OUT_OF_MEMORY
            : error == 0  ? QovResult(0x800413C8u)
                          : QovResult(0x800413C9u);
    }
    // The size is the record's unpacked size but never more than the loaded block holds, and it is
    // capped at kMaxEnd below.
    uint32_t size = std::min<uint32_t>(rec_ref_size(ref, kSizeUnpacked), uint32_t(mem_size(block)));
    s->buffer = block;
    s->record = ref;
    s->has_buffer = s->is_record = 1;
    // Record streams are read-only and never grow, with capacity equal to end.
    s->allowed = 0;
    s->capacity = s->end = int32_t(std::min<uint32_t>(size, uint32_t(kMaxEnd)));
    s->position = 0;
    return QOV_OK;
}

QovResult lock_buffer(void* self, void** address)
{
    QovMemoryStreamInstance* s = stream_of(self);
    *address = s->buffer ? mem_lock(s->buffer) : nullptr;
    return QOV_OK;
}

QovResult unlock_buffer(void* self)
{
    QovMemoryStreamInstance* s = stream_of(self);
    if (s->buffer)
        mem_unlock(s->buffer);
    return QOV_OK;
}

QovResult delete_record_on_release(void* self)
{
    // Takes effect when the instance is freed, since detach_buffer refuses record streams.
    stream_of(self)->delete_record = 1;
    return QOV_OK;
}

QovResult not_offered() { return QOV_E_ENTRY_MISSING; }

// Table slots: the interface pointer passed as the object's address.
template <auto Operation, typename Self, typename... Args>
QovResult QOV_CALL slot(Self* self, Args... args)
{
    // Each call runs inside qov_host_call, with the interface pointer as the self that stream_of
    // reads.
    return qov_host_call([&] { return Operation(static_cast<void*>(self), args...); });
}
template <typename Self> QovResult QOV_CALL unoffered(Self*) { return not_offered(); }
// The extra argument is ignored, and the stream closes as with Close.
QovResult QOV_CALL close_with(IQovStream2* self, int32_t)
{
    return slot<stream_close, IQovStream2>(self);
}

// Slots 0-12 of both stream tables, each typed for its own interface.
template <typename Self, typename Vtbl> constexpr Vtbl stream_table()
{
    // Fields are set by name, so both tables share these entries whatever the layout beyond them.
    Vtbl t {};
    t.QueryInterface = qov_slot_query<Self>;
    t.AddRef = qov_slot_add_ref<Self>;
    t.Release = qov_slot_release<Self>;
    t.Open = slot<stream_open, Self, int32_t, int32_t>;
    t.Close = slot<stream_close, Self>;
    t.Read = slot<stream_read, Self, void*, int32_t, int32_t*>;
    t.PeekRead = slot<stream_peek, Self, void*, int32_t, int32_t*>;
    t.Write = slot<stream_write, Self, const void*, int32_t, int32_t*>;
    t.GetPosition = slot<stream_get_position, Self, int32_t*>;
    t.SetPosition = slot<stream_set_position, Self, int32_t>;
    t.GetEnd = slot<stream_get_end, Self, int32_t*>;
    t.Flush = slot<stream_flush, Self>;
    t.GetModes = slot<stream_get_modes, Self, int32_t*, int32_t*>;
    return t;
}

const IQovStreamVtbl kStreamVtbl = stream_table<IQovStream, IQovStreamVtbl>();

const IQovStream2Vtbl kStream2Vtbl = [] {
    IQovStream2Vtbl t = stream_table<IQovStream2, IQovStream2Vtbl>();
    // The remaining slots of IQovStream2 answer QOV_E_ENTRY_MISSING.
    t.Slot13 = t.Slot14 = t.Slot15 = unoffered<IQovStream2>;
    t.CloseWith = close_with;
    t.Slot17 = t.Slot18 = t.Slot19 = t.Slot20 = unoffered<IQovStream2>;
    return t;
}();

const IQovMemoryStreamVtbl kBufferVtbl = {
    qov_slot_query<IQovMemoryStream>,
    qov_slot_add_ref<IQovMemoryStream>,
    qov_slot_release<IQovMemoryStream>,
    slot<set_buffer, IQovMemoryStream, int32_t, int32_t, uint32_t, int32_t, int32_t>,
    slot<detach_buffer, IQovMemoryStream, uint32_t*, int32_t*>,
    slot<set_record, IQovMemoryStream, void*>,
    slot<lock_buffer, IQovMemoryStream, void**>,
    slot<unlock_buffer, IQovMemoryStream>,
    slot<delete_record_on_release, IQovMemoryStream>,
};

} // namespace

// Answers the first write failure since the block was attached, and QOV_OK after drop_buffer.
QovResult qov_memory_stream_fault(IQovMemoryStream* buffer) { return stream_of(buffer)->fault; }

QovResult QOV_CALL qov_memory_stream_init(QovInstanceHeader* instance)
{
    auto* s = reinterpret_cast<QovMemoryStreamInstance*>(instance);
    // Everything after the header is zeroed, so a new stream starts closed and without a block.
    std::memset(reinterpret_cast<uint8_t*>(s) + sizeof(QovInstanceHeader), 0,
        sizeof *s - sizeof(QovInstanceHeader));
    return QOV_OK;
}

void QOV_CALL qov_memory_stream_free(QovInstanceHeader* instance)
{
    // Frees the stream's block, or releases its record, when the instance goes.
    drop_buffer(reinterpret_cast<QovMemoryStreamInstance*>(instance));
}

// One static part per interface, each naming its table with its other two fields empty.
const QovBuiltinInterface* qov_memory_stream_stream()
{
    static const QovBuiltinInterface part { &kStreamVtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_memory_stream_stream2()
{
    static const QovBuiltinInterface part { &kStream2Vtbl, nullptr, nullptr };
    return &part;
}

const QovBuiltinInterface* qov_memory_stream_buffer()
{
    static const QovBuiltinInterface part { &kBufferVtbl, nullptr, nullptr };
    return &part;
}
