/*
 * Saves a plug-in object's IQovPersist state into a new movable block and loads it back, both
 * through a host memory stream. qov_save_to_handle asks the object for its size and passes a Save
 * callback to qov_stream_out. That function sizes the stream's buffer, runs the callback, checks
 * for a cut write and detaches the buffer as the result. qov_load_from_handle and qov_stream_in go
 * the other way: they hand the given block to a stream and run Load. The block belongs to this
 * code from entry, so every path that does not give it to a stream frees it.
 */
#include "runtime/plugins/host/persist.h"

#include "runtime/base/mem.h"
#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_runtime.h"
#include "runtime/plugins/host/builtin_ids.h"
#include "runtime/plugins/host/memstream.h"

namespace {

// Growth step given to SetBuffer, both for saves of unknown size (-1) and for loading.
constexpr int32_t kSaveStep = 1024;

// A memory stream's two interfaces, released together.
struct StreamPair {
    IQovStream* stream = nullptr;
    IQovMemoryStream* buffer = nullptr;

    // One created memory-stream object is queried for both interfaces; on failure either pointer
    // may stay null, which the destructor skips.
    QovResult make()
    {
        void* first = nullptr;
        void* second = nullptr;
        QovResult r = qov_create_and_query(&qov_builtin::kClassMemoryStream, &qov_builtin::kIStream,
            &first, &qov_builtin::kIMemoryStream, &second);
        stream = static_cast<IQovStream*>(first);
        buffer = static_cast<IQovMemoryStream*>(second);
        return r;
    }
    ~StreamPair()
    {
        if (buffer)
            buffer->vtbl->Release(buffer);
        if (stream)
            stream->vtbl->Release(stream);
    }
};

struct PersistRef {
    IQovPersist* persist = nullptr;
    ~PersistRef()
    {
        if (persist)
            persist->vtbl->Release(persist);
    }
};

} // namespace

QovResult qov_save_to_handle(IQovUnknown* object, uint32_t* block, int32_t* size)
{
    *block = 0;
    *size = 0;
    // Declared before the query so that every return releases the interface.
    PersistRef p;
    void* out = nullptr;
    QovResult r = qov_any_query_interface(object, &QOV_IID_PERSIST, &out);
    if (r == QOV_E_NO_INTERFACE)
        return QOV_OK; // nothing to save
    if (r != QOV_OK)
        return r;
    p.persist = static_cast<IQovPersist*>(out);
    int32_t wanted = 0;
    r = p.persist->vtbl->GetSize(p.persist, &wanted);
    // A size of 0 ends here with OK and no block; -1 means the size is not known in advance.
    if (r != QOV_OK || wanted == 0)
        return r;
    if (wanted < -1)
        return QOV_E_INVALID_ARGUMENT;
    return qov_stream_out(
        wanted, kSaveStep,
        [&p](IQovStream* stream) { return p.persist->vtbl->Save(p.persist, stream); }, block, size);
}

QovResult qov_load_from_handle(IQovUnknown* object, uint32_t block, int32_t size)
{
    MemHandle given { block };
    PersistRef p;
    void* out = nullptr;
    QovResult r = qov_any_query_interface(object, &QOV_IID_PERSIST, &out);
    if (r == QOV_OK)
        p.persist = static_cast<IQovPersist*>(out);
    else if (r == QOV_E_NO_INTERFACE)
        r = QOV_OK;
    // With no IQovPersist, a failed query, no block or no bytes, the block is freed here because
    // nothing else will take it; a query error other than no-interface is returned.
    if (!p.persist || !given || size <= 0) {
        if (given)
            mem_free(given);
        return r;
    }
    return qov_stream_in(block, size, kSaveStep,
        [&p](IQovStream* stream) { return p.persist->vtbl->Load(p.persist, stream); });
}

QovResult qov_stream_out(int32_t wanted, int32_t step,
    const std::function<QovResult(IQovStream*)>& write, uint32_t* block, int32_t* size)
{
    *block = 0;
    *size = 0;
    if (wanted < -1)
        return QOV_E_INVALID_ARGUMENT;
    StreamPair s;
    QovResult r = s.make();
    if (r == QOV_OK)
        r = s.buffer->vtbl->SetBuffer(s.buffer, wanted == -1 ? 0 : wanted, 1, 0, 0, step);
    if (r == QOV_OK)
        r = write(s.stream);
    if (r == QOV_OK)
        r = qov_memory_stream_fault(s.buffer);
    if (r != QOV_OK)
        return r; // the stream frees what was written
    uint32_t saved = 0;
    int32_t length = 0;
    // The detached block and its length become the caller's; on failure the outputs stay 0.
    if ((r = s.buffer->vtbl->DetachBuffer(s.buffer, &saved, &length)) != QOV_OK)
        return r;
    *block = saved;
    *size = length;
    return QOV_OK;
}

QovResult qov_stream_in(
    uint32_t block, int32_t size, int32_t step, const std::function<QovResult(IQovStream*)>& read)
{
    MemHandle given { block };
    StreamPair s;
    QovResult r = s.make();
    if (r == QOV_OK)
        r = s.buffer->vtbl->SetBuffer(s.buffer, size, 0, block, size, step);
    if (r != QOV_OK) {
        mem_free(given); // never handed over
        return r;
    }
    // Once SetBuffer has succeeded the block is left to the stream and is not freed here, whatever
    // read returns.
    return read(s.stream);
}
