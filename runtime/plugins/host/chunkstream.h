// The chunk stream: a read-only stream over the records of a chunk list (records of the piece
// that may still be arriving), holding the current record locked, with a read-ahead service
// that requests records before they are read. The list stays the caller's.
#pragma once
#include "runtime/base/mem.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

struct QovBuiltinInterface;

struct QovChunkStreamInstance {
    QovInstanceHeader header;
    MemHandle chunks;
    uint8_t open;
    int32_t access, seek_mode;
    int32_t position;
    int32_t total;
    int32_t count;
    int32_t current; // 1-based, 0 none
    int32_t offset; // in the current record
    int32_t current_size;
    int32_t current_start;
    MemHandle block; // of the current record, locked
    int32_t read_ahead;
    int32_t serviced; // position last serviced, -1 at start
    int32_t requested_first, requested_last;
    int32_t checked_first, checked_last, missing;
};

QovResult QOV_CALL qov_chunk_stream_init(QovInstanceHeader* instance);
void QOV_CALL qov_chunk_stream_free(QovInstanceHeader* instance);

const QovBuiltinInterface* qov_chunk_stream_stream();
const QovBuiltinInterface* qov_chunk_stream_source();
const QovBuiltinInterface* qov_chunk_stream_cache();
