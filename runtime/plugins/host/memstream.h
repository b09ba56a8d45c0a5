// The memory stream plug-ins and assets save through: a stream over one movable block that the
// stream owns, fixed or growable by a step. A growable buffer keeps the capacity figure
// plug-ins expect (new end + step) while its block grows geometrically underneath, so writing
// in small pieces does not copy the whole block at every step. A record of the piece
// may be the buffer too (read-only, SetRecord takes a RecordRef*), released or deleted from
// the store when the stream lets it go.
#pragma once
#include "runtime/base/mem.h"
#include "runtime/pkernel/abi/qov_abi.h"
#include "runtime/store/rec_store.h"

#include <cstdint>
#include <limits>

// A stream's end stays within what a 32-bit offset can name.
constexpr int64_t kMaxEnd = std::numeric_limits<int32_t>::max();

struct QovBuiltinInterface;

struct QovMemoryStreamInstance {
    QovInstanceHeader header;
    uint8_t has_buffer;
    uint8_t open;
    uint8_t growable;
    uint8_t is_record;
    uint8_t delete_record;
    int32_t allowed; // access the buffer allows
    int32_t access; // of the current opening
    int32_t seek_mode;
    int32_t position;
    int32_t end; // bytes of valid data
    int32_t capacity; // as plug-ins see it
    int32_t step;
    MemHandle buffer; // may hold more bytes than the capacity
    QovResult fault; // the first write that was cut or failed
    RecordRef record; // when the buffer is a record
};

// The first write fault of the memory stream behind the interface (0 when none), for callers
// whose plug-in may have ignored it.
[[nodiscard]] QovResult qov_memory_stream_fault(IQovMemoryStream* buffer);

QovResult QOV_CALL qov_memory_stream_init(QovInstanceHeader* instance);
void QOV_CALL qov_memory_stream_free(QovInstanceHeader* instance);

const QovBuiltinInterface* qov_memory_stream_stream();
const QovBuiltinInterface* qov_memory_stream_stream2();
const QovBuiltinInterface* qov_memory_stream_buffer();
