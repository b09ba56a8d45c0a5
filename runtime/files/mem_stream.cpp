/*
 * Keeps a download's bytes in one movable, zero-filled memory block. open allocates it, write
 * appends at size_ and grows the block when needed, reserve and take_announced size it ahead, and
 * take hands the block and the byte count to the caller and leaves the stream empty. size_ counts
 * the bytes written, which can be fewer than the block holds.
 */
#include "runtime/files/mem_stream.h"

#include <algorithm>
#include <cstring>

constexpr size_t kGrowStep = 1024;

MemStream::~MemStream()
{
    if (block_)
        mem_free(block_);
}

bool MemStream::open(size_t initial)
{
    if (block_)
        mem_free(block_);
    size_ = 0;
    block_ = mem_alloc(initial, kMemMovableZero);
    return bool(block_);
}

bool MemStream::write(const uint8_t* bytes, size_t size)
{
    if (!block_)
        return false;
    size_t end = size_t(size_) + size;
    size_t capacity = mem_size(block_);
    if (end > capacity) {
        // The block grows to the needed end or doubles, whichever is larger, by at least 1024
        // bytes. Capacity 1500 with end 1600 gives max(1600, 3000) = 3000. An empty block writing
        // 10 bytes gives 1024.
        size_t grown = std::max(end, capacity + std::max(capacity, kGrowStep));
        MemHandle bigger = mem_realloc(block_, int64_t(grown), kMemMovableZero);
        if (!bigger)
            return false;
        block_ = bigger;
    }
    MemLock lock(block_);
    if (!lock)
        return false;
    std::memcpy(static_cast<uint8_t*>(lock.as<uint8_t>()) + size_, bytes, size);
    size_ = int64_t(end);
    return true;
}

bool MemStream::reserve(size_t bytes)
{
    if (!block_)
        return false;
    if (bytes <= mem_size(block_))
        return true;
    MemHandle bigger = mem_realloc(block_, int64_t(bytes), kMemMovableZero);
    if (!bigger)
        return false;
    block_ = bigger;
    return true;
}

void MemStream::take_announced(int64_t total, int64_t limit)
{
    if (size_ == 0 && total > 0 && total <= limit)
        (void)reserve(size_t(total));
}

void MemStream::take(MemHandle* block, int64_t* size)
{
    *block = block_;
    *size = size_;
    block_ = {};
    size_ = 0;
}
