// The kernel's buffered file stream (IQovFileStream), through which the registration cache is
// read and written: it reads ahead and writes behind through buffers of the size asked at
// creation, halved until the memory is found.
//
// Positions are logical: what the caller read or wrote so far, whatever the buffers hold, so
// a write after reads lands where the reads ended and GetPosition tells that place. A failed
// write of the buffered bytes is reported by the call that flushed them (Flush, Close,
// SetPosition, GetLength, Read, Write).
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

typedef struct IQovFileStream IQovFileStream;

enum : int32_t {
    kQovStreamRead = 0, // read buffer; read access, no sharing
    kQovStreamReadWrite = 1, // both buffers; read and write access, no sharing
    kQovStreamWrite = 2, // write buffer; write access, no sharing
    // any other mode: no buffers (Read and Write answer QOV_E_ACCESS), read access, shared
};

enum : uint32_t { kQovCacheStreamBuffer = 32768 };

// No interface id of its own: QueryInterface answers QOV_E_NO_INTERFACE with null.
typedef struct IQovFileStreamVtbl {
    QovResult(QOV_CALL* QueryInterface)(IQovFileStream* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(IQovFileStream* self);
    uint32_t(QOV_CALL* Release)(IQovFileStream* self);
    // Opens the existing file: QOV_E_STREAM_OPEN when open already, QOV_E_OUT_OF_MEMORY without
    // a buffer; a refused open: QOV_E_ACCESS (access denied), QOV_E_OUT_OF_MEMORY, else
    // QOV_E_READ_WRITE.
    QovResult(QOV_CALL* Open)(IQovFileStream* self, int32_t mode);
    // Writes what waits, frees the buffers and closes the file, even when the write fails
    // (QOV_E_READ_WRITE); QOV_E_STREAM_NOT_OPEN when closed.
    QovResult(QOV_CALL* Close)(IQovFileStream* self);
    // count bytes or an error, never fewer: QOV_E_END_OF_FILE when the file ends first (the
    // bytes before the end are in buffer), QOV_E_ACCESS without a read buffer,
    // QOV_E_INVALID_ARGUMENT for a negative count.
    QovResult(QOV_CALL* Read)(IQovFileStream* self, void* buffer, int32_t count);
    // QOV_E_ACCESS without a write buffer, QOV_E_READ_WRITE when the system writes short.
    QovResult(QOV_CALL* Write)(IQovFileStream* self, const void* data, int32_t count);
    QovResult(QOV_CALL* GetPosition)(IQovFileStream* self, int64_t* position);
    // QOV_E_POSITION outside 0 to 2^31 - 1.
    QovResult(QOV_CALL* SetPosition)(IQovFileStream* self, int64_t position);
    // The file's length with the waiting bytes written; the position stays.
    QovResult(QOV_CALL* GetLength)(IQovFileStream* self, int64_t* length);
    QovResult(QOV_CALL* Flush)(IQovFileStream* self);
} IQovFileStreamVtbl;
struct IQovFileStream {
    const IQovFileStreamVtbl* vtbl;
};

// A closed stream on path (a Windows path) with one reference, or null when the object or the
// path's copy cannot be had. buffer_size: the size each buffer is first asked at (0: 32768).
IQovFileStream* plugin_file_stream_create(
    IQovAllocator* allocator, const char* path, uint32_t buffer_size);
