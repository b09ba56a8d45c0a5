/*
 * Keeps strings in one movable memory block: a header of kStrPoolHeader bytes, with the used
 * length as a little-endian 32-bit value at byte 4, then NUL-terminated strings named by their
 * byte offset from the block's start. Every real offset is at least kStrPoolHeader, so 0 serves as
 * the failure result of the adding calls. strpool_lock and strpool_unlock nest through lock_count,
 * which holds one platform lock for all of them and caches its address in pool.address;
 * strpool_resize keeps that address current when the block moves. strpool_init copies a source
 * block, strpool_attach adopts one after checking its header, and strpool_detach hands the block
 * back.
 */
#include "runtime/base/strpool.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/invariant.h"
#include "runtime/base/errcode.h"

#include <algorithm>
#include <cstring>

// Spare room a new pool starts with and every growth adds, so adds rarely reallocate.
constexpr uint32_t kPoolSpare = 2048;
constexpr uint32_t kUsedOffset = 4;

// A locked pool's address is at hand: a caller reading many strings locks it once.
static uint8_t* pool_bytes(const StringPool& pool)
{
    return pool.lock_count > 0 ? pool.address : static_cast<uint8_t*>(mem_address(pool.block));
}

// The used length as the block says, never believed past the block.
static uint32_t used_length(const StringPool& pool)
{
    const uint8_t* bytes = pool.block ? pool_bytes(pool) : nullptr;
    size_t size = mem_size(pool.block);
    // A used length below the header counts as the header, and one past the block counts as the
    // block's size, so a damaged header can neither make the free space negative nor send a copy
    // past the block.
    if (!bytes || size < kStrPoolHeader)
        return 0;
    uint32_t used = plat::load_u32le(bytes + kUsedOffset);
    return uint32_t(std::clamp<size_t>(used, kStrPoolHeader, size));
}

static void set_used(StringPool& pool, uint32_t used)
{
    plat::store_u32le(pool_bytes(pool) + kUsedOffset, used);
}

bool strpool_init(StringPool& pool, MemHandle source)
{
    pool = StringPool {};
    size_t source_size = mem_size(source);
    // Sizes whose header and spare would pass the platform's largest block are refused before
    // anything is allocated; on any failure the pool stays empty.
    if (source_size > plat::kGlobalMaxBlockSize - kStrPoolHeader - kPoolSpare)
        return 0;
    // The source stays locked while the pool is made: the allocation could purge or move it.
    const void* source_bytes = source_size > 0 ? mem_lock(source) : nullptr;
    pool.block = mem_alloc(source_size + kStrPoolHeader + kPoolSpare, kMemMovableZero);
    if (pool.block && source_bytes)
        std::memcpy(pool_bytes(pool) + kStrPoolHeader, source_bytes, source_size);
    if (source_bytes)
        mem_unlock(source);
    if (!pool.block)
        return 0;
    set_used(pool, uint32_t(source_size + kStrPoolHeader));
    return 1;
}

int strpool_attach(StringPool& pool, MemHandle block)
{
    const uint8_t* bytes = block ? static_cast<const uint8_t*>(mem_address(block)) : nullptr;
    size_t size = mem_size(block);
    if (!bytes || size < kStrPoolHeader)
        return kErrFileDamaged;
    uint32_t used = plat::load_u32le(bytes + kUsedOffset);
    // The pool is reset only after the header checks pass, so a damaged block leaves the old pool
    // as it was.
    if (used < kStrPoolHeader || used > size)
        return kErrFileDamaged;
    pool = StringPool {};
    pool.block = block;
    return kErrOk;
}

MemHandle strpool_detach(StringPool& pool)
{
    MemHandle block = pool.block;
    // Nested locks share one platform lock, so one unlock releases the block whatever lock_count
    // was; after this the caller owns the block.
    if (pool.lock_count > 0)
        mem_unlock(block);
    pool = StringPool {};
    return block;
}

void strpool_free(StringPool& pool) { mem_free(strpool_detach(pool)); }

bool strpool_is_valid(const StringPool& pool) { return pool.block ? 1 : 0; }

uint32_t strpool_used(const StringPool& pool) { return used_length(pool); }

uint8_t* strpool_lock(StringPool& pool)
{
    if (!pool.block)
        return nullptr;
    if (pool.lock_count == 0) {
        pool.address = static_cast<uint8_t*>(mem_lock(pool.block));
        if (!pool.address)
            return nullptr;
    }
    pool.lock_count++;
    return pool.address;
}

void strpool_unlock(StringPool& pool)
{
    // An unbalanced unlock returns without touching the block.
    if (!ALWAYS(pool.lock_count > 0))
        return;
    if (--pool.lock_count == 0) {
        mem_unlock(pool.block);
        pool.address = nullptr;
    }
}

bool strpool_resize(StringPool& pool, uint32_t size)
{
    // A size below the used length is refused, so resizing never cuts off strings.
    if (!pool.block || size < used_length(pool))
        return 0;
    // Unlocked around the reallocation and locked again, so a nested lock survives growth.
    if (pool.lock_count > 0)
        mem_unlock(pool.block);
    bool resized = bool(mem_realloc(pool.block, size, kMemMovableZero));
    if (pool.lock_count > 0)
        pool.address = static_cast<uint8_t*>(mem_lock(pool.block));
    return resized ? 1 : 0;
}

uint32_t strpool_replace(
    StringPool& pool, uint32_t offset, uint32_t old_length, uint32_t new_length)
{
    uint32_t used = used_length(pool);
    if (used == 0)
        return 0;
    // An offset inside the header means appending at the end of the used area, as strpool_add asks
    // for by passing 0.
    if (offset < kStrPoolHeader)
        offset = used;
    if (offset > used)
        return 0;
    old_length = std::min(old_length, used - offset); // a range past the used area is cut there
    // With used 100, offset 40, old 10 and new 4, bytes 50 to 99 move down to 44, bytes 94 to 99
    // are zeroed and used becomes 94. The new range itself is left for the caller to fill.
    int64_t difference = int64_t(new_length) - old_length;
    int64_t new_used = int64_t(used) + difference;
    uint64_t size = mem_size(pool.block);
    // The block also grows when the new used length would reach its size exactly; growth adds the
    // spare on top of the increase.
    if (uint64_t(new_used) >= size) {
        uint64_t grown = size + uint64_t(difference) + kPoolSpare;
        if (grown > plat::kGlobalMaxBlockSize || !strpool_resize(pool, uint32_t(grown)))
            return 0;
    }
    uint8_t* bytes = pool_bytes(pool);
    std::memmove(
        bytes + offset + new_length, bytes + offset + old_length, used - offset - old_length);
    if (difference < 0)
        std::memset(bytes + new_used, 0, size_t(-difference)); // spare bytes stay zero
    set_used(pool, uint32_t(new_used));
    return offset;
}

uint32_t strpool_add(StringPool& pool, const char* text)
{
    if (!text)
        return 0;
    size_t length = std::strlen(text) + 1;
    if (length > plat::kGlobalMaxBlockSize)
        return 0;
    uint32_t offset = strpool_replace(pool, 0, 0, uint32_t(length));
    // pool_bytes is read again after the replace because growth may have moved the block.
    if (offset != 0)
        std::memcpy(pool_bytes(pool) + offset, text, length);
    return offset;
}

void strpool_get(const StringPool& pool, uint32_t offset, char* buffer, size_t size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    uint32_t used = used_length(pool);
    if (offset < kStrPoolHeader || offset >= used)
        return;
    // Only the string's own bytes: most are short, and the buffer holds a long one's room.
    const uint8_t* start = pool_bytes(pool) + offset;
    // Copies up to the string's NUL, the end of the used area or size - 1 bytes, whichever comes
    // first; a bad offset leaves the empty text.
    size_t room = std::min<size_t>(used - offset, size - 1);
    const void* end = std::memchr(start, 0, room);
    size_t count = end ? size_t(static_cast<const uint8_t*>(end) - start) : room;
    std::memcpy(buffer, start, count);
    buffer[count] = '\0';
}

uint32_t strpool_area(StringPool& pool, int whole, const uint8_t** address)
{
    // The pool stays locked on success, so each call that returns bytes needs a matching
    // strpool_unlock. whole chooses between the view that includes the header and the strings
    // alone.
    uint8_t* bytes = strpool_lock(pool);
    uint32_t used = used_length(pool);
    if (address)
        *address = bytes ? (whole ? bytes : bytes + kStrPoolHeader) : nullptr;
    if (!bytes)
        return 0;
    return whole ? used : used - kStrPoolHeader;
}
