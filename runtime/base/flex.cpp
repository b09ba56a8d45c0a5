/*
 * Fills one movable block kept locked, so appends write through a raw pointer. Any failure frees
 * the block and leaves the buffer failed; after that, appends return false and flex_finish returns
 * null. flex_finish unlocks and shrinks the block, hands it over and resets the buffer.
 */
#include "runtime/base/flex.h"

#include <cstring>

// Returns 0 so that callers can return its result directly as false.
static int fail(FlexBuffer& buffer)
{
    if (buffer.block) {
        mem_unlock(buffer.block);
        mem_free(buffer.block);
    }
    buffer.block = MemHandle {};
    buffer.write = nullptr;
    buffer.failed = 1;
    return 0;
}

bool flex_init(FlexBuffer& buffer, size_t initial_size, size_t growth_step)
{
    buffer = FlexBuffer {};
    if (initial_size > plat::kGlobalMaxBlockSize || growth_step > plat::kGlobalMaxBlockSize)
        return fail(buffer);
    buffer.growth_step = int64_t(growth_step);
    buffer.block = mem_alloc(initial_size, kMemMovable);
    buffer.write = static_cast<uint8_t*>(mem_lock(buffer.block));
    if (!buffer.write)
        return fail(buffer);
    // free starts from the block's reported size, not from initial_size.
    buffer.free = int64_t(mem_size(buffer.block));
    return 1;
}

static bool grow(FlexBuffer& buffer, size_t length)
{
    // Example: with used 100, free 10, length 50 and step 64, free becomes 124 and the block 224
    // bytes.
    int64_t free = buffer.free + int64_t(length) + buffer.growth_step;
    if (buffer.used + free > int64_t(plat::kGlobalMaxBlockSize))
        return false;
    mem_unlock(buffer.block);
    if (!mem_realloc(buffer.block, buffer.used + free, kMemMovable))
        return false;
    buffer.free = free;
    // The block may have moved, so write is rebuilt from its new address plus used.
    buffer.write = static_cast<uint8_t*>(mem_lock(buffer.block)) + buffer.used;
    return true;
}

bool flex_append(FlexBuffer& buffer, const void* bytes, size_t length)
{
    if (buffer.failed || !buffer.block)
        return 0;
    if (length > plat::kGlobalMaxBlockSize)
        return fail(buffer);
    if (buffer.free < int64_t(length) && !grow(buffer, length))
        return fail(buffer);
    if (length > 0)
        std::memcpy(buffer.write, bytes, length);
    buffer.write += length;
    buffer.used += int64_t(length);
    buffer.free -= int64_t(length);
    return 1;
}

MemHandle flex_finish(FlexBuffer& buffer, size_t* length)
{
    if (length)
        *length = 0;
    if (buffer.failed || !buffer.block)
        return MemHandle {};
    MemHandle block = buffer.block;
    mem_unlock(block);
    mem_realloc(block, buffer.used, kMemMovable); // a failed shrink keeps the larger block
    if (length)
        *length = size_t(buffer.used);
    // The reset drops the buffer's reference to the block the caller now owns.
    buffer = FlexBuffer {};
    return block;
}
