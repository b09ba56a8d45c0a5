/*
 * Implements IQovFileStream over a platform file handle, with a read-ahead buffer and a
 * write-behind buffer. stream_open allocates the buffers its mode needs and then opens an existing
 * file. Reads flush pending writes first, and writes first discard the read-ahead and move the
 * file back, so at most one buffer holds pending bytes at a time. Position, length and seek calls
 * fold the buffered bytes back in before they consult the file. The stream is reference counted,
 * and the last release closes the file and frees the path copy.
 */
#include "runtime/pkernel/qov_filestream.h"

#include "platform/kernel/error.h"
#include "platform/kernel/file.h"
#include "platform/kernel/memory.h"
#include "runtime/pkernel/qov_object.h"

#include <algorithm>
#include <cstring>

namespace {

// Platform error codes that open_failure maps to stream results.
enum : uint32_t {
    kErrorAccessDenied = 5,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidAccess = 12,
};

// The largest position stream_set_position accepts; anything above it gets QOV_E_POSITION.
constexpr int64_t kLargestPosition = 0x7FFFFFFF;

// requested is the buffer size asked for at creation, while read_size and write_size are what
// buffer_alloc actually obtained, which may be smaller.
struct FileStream {
    IQovFileStream iface;
    IQovAllocator* allocator;
    uint32_t ref_count;
    uint32_t requested;
    uint32_t read_size; // of the read buffer obtained
    uint32_t write_size;
    char* path;
    plat::GlobalHandle write_block;
    plat::GlobalHandle read_block;
    uint8_t* write_buffer;
    uint8_t* read_buffer;
    uint32_t waiting; // bytes in the write buffer
    uint32_t held; // bytes in the read buffer
    uint32_t next; // the next unread byte of the read buffer
    plat::FileHandle file;
};

FileStream* self_of(IQovFileStream* iface) { return reinterpret_cast<FileStream*>(iface); }

// An empty handle means closed, and stream_close resets the handle to that state.
bool is_open(const FileStream* self) { return bool(self->file); }

// A zero-filled buffer of the requested size, halved until the system gives one; its size in
// size (0 when none was had).
uint8_t* buffer_alloc(uint32_t requested, plat::GlobalHandle* block, uint32_t* size)
{
    // With requested 65536 and only 20000 bytes available, the tries are 65536, 32768 and 16384,
    // and 16384 is kept; a requested size of 0 tries nothing.
    for (uint32_t ask = requested; ask > 0; ask /= 2) {
        if (plat::GlobalHandle got = plat::global_alloc(plat::GHND, ask)) {
            *block = got;
            *size = ask;
            return static_cast<uint8_t*>(plat::global_lock(got));
        }
    }
    *size = 0;
    return nullptr;
}

// Handle, pointer and size are reset even when no block was held, so calling it twice does nothing
// more.
void buffer_free(plat::GlobalHandle* block, uint8_t** buffer, uint32_t* size)
{
    if (*block) {
        (void)plat::global_unlock(*block);
        (void)plat::global_free(*block);
    }
    *block = {};
    *buffer = nullptr;
    *size = 0;
}

void free_buffers(FileStream* self)
{
    buffer_free(&self->write_block, &self->write_buffer, &self->write_size);
    buffer_free(&self->read_block, &self->read_buffer, &self->read_size);
    // Clearing the counters makes a later open start with empty buffers.
    self->waiting = self->held = self->next = 0;
}

// Writes the waiting bytes; they are gone from the buffer whatever the outcome.
QovResult flush(FileStream* self)
{
    if (self->waiting == 0)
        return QOV_OK;
    uint32_t count = self->waiting;
    // waiting is cleared before the write, so a failed or short write drops those bytes rather
    // than keeping them for a retry.
    self->waiting = 0;
    uint32_t written = 0;
    if (!plat::write_file(self->file, self->write_buffer, count, &written) || written != count)
        return QOV_E_READ_WRITE;
    return QOV_OK;
}

// Forgets the read-ahead, moving the file back to the first byte not yet read.
QovResult discard_read_ahead(FileStream* self)
{
    // With held 4096 and next 1000, 3096 bytes are unread, and the file moves back 3096 bytes to
    // sit just after the last byte handed out.
    uint32_t unread = self->held - self->next;
    self->held = self->next = 0;
    if (unread == 0)
        return QOV_OK;
    return plat::set_file_pointer(self->file, -int64_t(unread), plat::FILE_CURRENT) < 0
        ? QOV_E_READ_WRITE
        : QOV_OK;
}

QovResult open_failure()
{
    switch (plat::get_last_error()) {
    case kErrorAccessDenied:
    case kErrorInvalidAccess: return QOV_E_ACCESS;
    case kErrorNotEnoughMemory: return QOV_E_OUT_OF_MEMORY;
    default: return QOV_E_READ_WRITE;
    }
}

QovResult QOV_CALL stream_open(IQovFileStream* iface, int32_t mode)
{
    FileStream* self = self_of(iface);
    if (is_open(self))
        return QOV_E_STREAM_OPEN;
    bool reads = mode == kQovStreamRead || mode == kQovStreamReadWrite;
    bool writes = mode == kQovStreamWrite || mode == kQovStreamReadWrite;
    // The buffers are allocated before the file is opened, and either allocation failing frees
    // both.
    if (reads) {
        self->read_buffer = buffer_alloc(self->requested, &self->read_block, &self->read_size);
        if (!self->read_buffer) {
            free_buffers(self);
            return QOV_E_OUT_OF_MEMORY;
        }
    }
    if (writes) {
        self->write_buffer = buffer_alloc(self->requested, &self->write_block, &self->write_size);
        if (!self->write_buffer) {
            free_buffers(self);
            return QOV_E_OUT_OF_MEMORY;
        }
    }
    uint32_t access = 0;
    uint32_t share = 0;
    if (reads)
        access |= plat::GENERIC_READ;
    if (writes)
        access |= plat::GENERIC_WRITE;
    // A mode that neither reads nor writes opens for reading with read and write sharing and no
    // buffers, so stream_read and stream_write then answer QOV_E_ACCESS.
    if (!reads && !writes) {
        access = plat::GENERIC_READ;
        share = plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE;
    }
    // OPEN_EXISTING makes a missing file an error instead of creating it.
    self->file = plat::create_file(
        self->path, access, share, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    if (!is_open(self)) {
        QovResult failure = open_failure();
        free_buffers(self);
        return failure;
    }
    return QOV_OK;
}

QovResult QOV_CALL stream_close(IQovFileStream* iface)
{
    FileStream* self = self_of(iface);
    if (!is_open(self))
        return QOV_E_STREAM_NOT_OPEN;
    // Pending writes go out before the buffers are freed. A failed close turns the result into
    // QOV_E_READ_WRITE; otherwise the flush result stands.
    QovResult result = flush(self);
    free_buffers(self);
    if (!plat::close_handle(self->file))
        result = QOV_E_READ_WRITE;
    self->file = {};
    return result;
}

QovResult QOV_CALL stream_read(IQovFileStream* iface, void* buffer, int32_t count)
{
    FileStream* self = self_of(iface);
    if (count < 0 || (count > 0 && !buffer))
        return QOV_E_INVALID_ARGUMENT;
    if (!self->read_buffer)
        return QOV_E_ACCESS;
    // Pending writes go out first, so the file pointer sits at the logical position before any
    // read-ahead.
    if (QovResult failed = flush(self))
        return failed;
    auto* to = static_cast<uint8_t*>(buffer);
    uint32_t wanted = uint32_t(count);
    while (wanted > 0) {
        // The buffer refills only once it is used up: a 10-byte read with 4 bytes left copies
        // those 4, refills, then copies 6.
        if (self->next == self->held) {
            uint32_t got = 0;
            self->held = self->next = 0;
            if (!plat::read_file(self->file, self->read_buffer, self->read_size, &got))
                return QOV_E_READ_WRITE;
            // Hitting end of file in the middle of a request returns QOV_E_END_OF_FILE, and the
            // bytes already copied stay consumed.
            if (got == 0)
                return QOV_E_END_OF_FILE;
            self->held = got;
        }
        uint32_t part = std::min(wanted, self->held - self->next);
        std::memcpy(to, self->read_buffer + self->next, part);
        self->next += part;
        to += part;
        wanted -= part;
    }
    return QOV_OK;
}

QovResult QOV_CALL stream_write(IQovFileStream* iface, const void* data, int32_t count)
{
    FileStream* self = self_of(iface);
    if (count < 0 || (count > 0 && !data))
        return QOV_E_INVALID_ARGUMENT;
    if (!self->write_buffer)
        return QOV_E_ACCESS;
    // The file moves back over any unread read-ahead, so the write lands at the logical position.
    if (QovResult failed = discard_read_ahead(self))
        return failed;
    uint32_t size = uint32_t(count);
    // A write larger than the whole buffer goes straight to the file after a flush, which keeps
    // the bytes in file order.
    if (size > self->write_size) {
        if (QovResult failed = flush(self))
            return failed;
        uint32_t written = 0;
        if (!plat::write_file(self->file, data, size, &written) || written != size)
            return QOV_E_READ_WRITE;
        return QOV_OK;
    }
    // With write_size 4096, 4000 bytes waiting plus a 200-byte write first flushes the 4000, then
    // buffers the 200.
    if (self->waiting + size > self->write_size) {
        if (QovResult failed = flush(self))
            return failed;
    }
    std::memcpy(self->write_buffer + self->waiting, data, size);
    self->waiting += size;
    return QOV_OK;
}

QovResult QOV_CALL stream_get_position(IQovFileStream* iface, int64_t* position)
{
    FileStream* self = self_of(iface);
    if (!position)
        return QOV_E_INVALID_ARGUMENT;
    *position = 0;
    if (!is_open(self))
        return QOV_E_STREAM_NOT_OPEN;
    int64_t at = plat::set_file_pointer(self->file, 0, plat::FILE_CURRENT);
    if (at < 0)
        return QOV_E_READ_WRITE;
    *position = at - int64_t(self->held - self->next) + int64_t(self->waiting);
    return QOV_OK;
}

QovResult QOV_CALL stream_set_position(IQovFileStream* iface, int64_t position)
{
    FileStream* self = self_of(iface);
    if (!is_open(self))
        return QOV_E_STREAM_NOT_OPEN;
    // Back to the logical place first, so that a refused position leaves it as it was.
    if (QovResult failed = discard_read_ahead(self))
        return failed;
    if (QovResult failed = flush(self))
        return failed;
    // The range is checked only after both buffers have been settled.
    if (position < 0 || position > kLargestPosition)
        return QOV_E_POSITION;
    return plat::set_file_pointer(self->file, position, plat::FILE_BEGIN) < 0 ? QOV_E_READ_WRITE
                                                                              : QOV_OK;
}

QovResult QOV_CALL stream_get_length(IQovFileStream* iface, int64_t* length)
{
    FileStream* self = self_of(iface);
    if (!length)
        return QOV_E_INVALID_ARGUMENT;
    *length = 0;
    if (!is_open(self))
        return QOV_E_STREAM_NOT_OPEN;
    // Flushing first makes pending writes count in the length.
    if (QovResult failed = flush(self))
        return failed;
    int64_t size = plat::get_file_size(self->file);
    if (size < 0)
        return QOV_E_READ_WRITE;
    *length = size;
    return QOV_OK;
}

QovResult QOV_CALL stream_flush(IQovFileStream* iface)
{
    FileStream* self = self_of(iface);
    // Flushing a closed stream is not an error.
    return is_open(self) ? flush(self) : QOV_OK;
}

QovResult QOV_CALL stream_query_interface(IQovFileStream*, const QovGuid*, void** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    // No interface is answered, not even the base one.
    return QOV_E_NO_INTERFACE;
}

uint32_t QOV_CALL stream_add_ref(IQovFileStream* iface) { return ++self_of(iface)->ref_count; }

uint32_t QOV_CALL stream_release(IQovFileStream* iface)
{
    FileStream* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    // Closing flushes pending writes before the buffers are freed.
    if (is_open(self))
        (void)stream_close(iface);
    free_buffers(self);
    IQovAllocator* allocator = self->allocator;
    allocator->vtbl->Free(allocator, self->path);
    // The interface table switches to kQovDestroyedFileStream before the memory is freed.
    self->iface.vtbl = &kQovDestroyedFileStream;
    allocator->vtbl->Free(allocator, self);
    return count;
}

const IQovFileStreamVtbl kFileStreamVtbl = {
    stream_query_interface,
    stream_add_ref,
    stream_release,
    stream_open,
    stream_close,
    stream_read,
    stream_write,
    stream_get_position,
    stream_set_position,
    stream_get_length,
    stream_flush,
};

} // namespace

IQovFileStream* plugin_file_stream_create(
    IQovAllocator* allocator, const char* path, uint32_t buffer_size)
{
    if (!path)
        return nullptr;
    auto* self = static_cast<FileStream*>(allocator->vtbl->Alloc(allocator, sizeof(FileStream)));
    if (!self)
        return nullptr;
    // The path is copied with its NUL into the stream's allocator, so the caller's string need not
    // outlive the call.
    size_t length = std::strlen(path) + 1;
    self->path = length <= UINT32_MAX
        ? static_cast<char*>(allocator->vtbl->Alloc(allocator, uint32_t(length)))
        : nullptr;
    if (!self->path) {
        allocator->vtbl->Free(allocator, self);
        return nullptr;
    }
    std::memcpy(self->path, path, length);
    self->iface.vtbl = &kFileStreamVtbl;
    self->allocator = allocator;
    self->ref_count = 1;
    // A buffer_size of 0 picks kQovCacheStreamBuffer, and stream_open may still obtain less than
    // the size chosen here.
    self->requested = buffer_size ? buffer_size : kQovCacheStreamBuffer;
    return &self->iface;
}
