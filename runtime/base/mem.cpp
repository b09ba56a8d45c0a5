/*
 * Wraps the platform's global-memory handles with the size floors and limits containers depend on,
 * and keeps one process-wide MemState. Every resize goes through resize_block, which always asks
 * for a movable reallocation and passes on only the zero-fill bit. util_replace_bytes splices a
 * byte range by growing the block first, moving the tail, filling, and then shrinking. The MMX
 * decision is computed once, using settings callbacks registered through app_mmx_set_settings.
 * mem_reset puts the whole state back to its defaults.
 */
#include "runtime/base/mem.h"

#include "platform/kernel/system.h"

#include <algorithm>
#include <cstring>

// Sizes below this are raised to it: every block has room for a count or a terminator.
constexpr size_t kMemMinimumSize = 8;
// Subtracted from physical memory before the budget figure is taken.
constexpr uint64_t kReservedPhysical = 3 * 1024 * 1024;
// Both the budget and each delta stay within ±2^62, so their sum always fits in int64_t.
constexpr int64_t kBudgetMaximum = int64_t(1) << 62;
// The MMX decision in the process-wide flag word.
constexpr uint32_t kMmxProbed = 0x08;
constexpr uint32_t kMmxUsable = 0x10;

// The budget, the MMX decision bits and the settings callbacks; a null callback is skipped.
struct MemState {
    int64_t budget = 0;
    uint32_t mmx_flags = 0;
    MemSettingsRead settings_read = nullptr;
    MemSettingsWrite settings_write = nullptr;
};

static MemState s_mem;

// Resizes keeping the contents; a locked block may move, so the caller re-reads addresses.
static bool resize_block(MemHandle block, size_t size, uint32_t flags)
{
    // Oversized requests are refused before the platform is asked, which leaves the block
    // unchanged.
    if (size > plat::kGlobalMaxBlockSize)
        return false;
    return bool(plat::global_realloc(block, size, plat::GMEM_MOVEABLE | (flags & kMemZeroInit)));
}

int64_t mem_budget_from_physical(uint64_t total_physical)
{
    // Example: 8 GiB gives min(8 GiB - 3 MiB, 2 GiB) = 2 GiB, and 2 MiB gives 0.
    if (total_physical <= kReservedPhysical)
        return 0;
    return int64_t(
        std::min<uint64_t>(total_physical - kReservedPhysical, uint64_t(kMemBudgetCeiling)));
}

void mem_note_physical()
{
    plat::MemoryStatus status;
    plat::global_memory_status(status);
    s_mem.budget = mem_budget_from_physical(status.total_physical);
}

int64_t mem_budget() { return s_mem.budget; }

int64_t mem_budget_add(int64_t delta)
{
    // Clamped before adding, so the sum cannot overflow.
    delta = std::clamp(delta, -kBudgetMaximum, kBudgetMaximum);
    // Example: a budget of 100 plus a delta of -500 clamps to 0.
    s_mem.budget = std::clamp(s_mem.budget + delta, int64_t(0), kBudgetMaximum);
    return s_mem.budget;
}

uint64_t mem_free_space()
{
    plat::MemoryStatus status;
    plat::global_memory_status(status);
    return status.available_page_file;
}

uint64_t mem_free_space_any(int) { return mem_free_space(); }

MemHandle mem_alloc(size_t size, uint32_t flags)
{
    return plat::global_alloc(flags, std::max(size, kMemMinimumSize));
}

MemHandle mem_alloc_copy(const void* bytes, size_t length)
{
    return plat::global_alloc_copy(kMemMovableZero, bytes, length, 1);
}

MemHandle mem_duplicate(MemHandle block)
{
    // A null address means the block was discarded, so there is nothing to copy.
    if (!block || !plat::global_address(block))
        return MemHandle {};
    size_t size = plat::global_size(block);
    // Locked while the copy is made: an allocation under pressure purges unlocked blocks.
    const void* source = plat::global_lock(block);
    MemHandle copy = plat::global_alloc(kMemMovable, size);
    if (copy)
        std::memcpy(plat::global_address(copy), source, size);
    plat::global_unlock(block);
    return copy;
}

bool mem_resize(MemHandle block, size_t size, uint32_t flags)
{
    if (!block || size > kMemResizeLimit)
        return 0;
    return resize_block(block, std::max(size, kMemMinimumSize), flags) ? 1 : 0;
}

MemHandle mem_realloc(MemHandle block, int64_t size, uint32_t flags)
{
    // The negative check comes before the unsigned cast, which would otherwise turn -1 into a huge
    // size.
    if (!block || size < 0 || uint64_t(size) > plat::kGlobalMaxBlockSize)
        return MemHandle {};
    if (flags == 0)
        flags = kMemMovableZero;
    return resize_block(block, std::max(size_t(size), kMemMinimumSize), flags) ? block
                                                                               : MemHandle {};
}

MemHandle mem_set_size(MemHandle block, size_t size, uint32_t flags)
{
    // The floor here is 1 byte, not the 8 used by mem_alloc and mem_resize.
    size = std::max<size_t>(size, 1);
    if (!block)
        return plat::global_alloc(flags, size);
    // A copying reallocation: the contents survive growth, unlike a fresh block would.
    if (resize_block(block, size, flags))
        return block;
    plat::global_free(block);
    return MemHandle {};
}

// Copies bytes to offset of a block already large enough.
static void copy_in(MemHandle block, const void* bytes, size_t length, size_t offset)
{
    if (length > 0 && bytes)
        std::memcpy(static_cast<uint8_t*>(plat::global_address(block)) + offset, bytes, length);
}

// Zeroes the bytes between the old end and offset that a write past the end leaves behind.
static void zero_gap(MemHandle block, size_t old_size, size_t offset)
{
    if (offset > old_size)
        std::memset(
            static_cast<uint8_t*>(plat::global_address(block)) + old_size, 0, offset - old_size);
}

bool mem_write_at(MemHandle block, const void* bytes, size_t length, size_t offset)
{
    // The offset is tested first, so kMemWriteAtLimit - offset cannot wrap. Example: offset 0xFFF0
    // with length 0x10 would end at 0x10000 and is refused.
    if (!block || offset >= kMemWriteAtLimit || length >= kMemWriteAtLimit - offset)
        return 0;
    // The old size is read before resizing so that zero_gap knows where the old contents ended.
    size_t old_size = plat::global_size(block);
    if (!resize_block(block, std::max<size_t>(offset + length, 1), kMemZeroInit))
        return 0;
    // Example: with old size 8, offset 12 and length 4, the block grows to 16, bytes 8..11 are
    // zeroed and the new bytes fill 12..15. When the offset is within the old size, nothing is
    // zeroed.
    zero_gap(block, old_size, offset);
    copy_in(block, bytes, length, offset);
    return 1;
}

MemHandle mem_resize_write_at(MemHandle block, const void* bytes, size_t length, size_t offset)
{
    // Bounds are checked in the same order as in mem_write_at to avoid wraparound.
    if (!block || offset > plat::kGlobalMaxBlockSize || length > plat::kGlobalMaxBlockSize - offset)
        return MemHandle {};
    size_t old_size = plat::global_size(block);
    block = mem_set_size(block, offset + length, kMemZeroInit);
    if (!block)
        return MemHandle {};
    zero_gap(block, old_size, offset);
    copy_in(block, bytes, length, offset);
    return block;
}

MemHandle mem_free(MemHandle block)
{
    if (!block)
        return MemHandle {};
    return plat::global_free(block);
}

bool mem_is_purged(MemHandle block)
{
    if (!block)
        return 0;
    uint32_t flags = plat::global_flags(block);
    // An invalid handle's flag word is ruled out first so that it is never read as "discarded".
    return (flags != plat::GMEM_INVALID_HANDLE && (flags & plat::GMEM_DISCARDED)) ? 1 : 0;
}

bool mem_set_purgeable(MemHandle block, int purgeable)
{
    if (!block)
        return 0;
    uint32_t flags = plat::global_flags(block);
    if (flags == plat::GMEM_INVALID_HANDLE)
        return 0;
    // With GMEM_MODIFY and size 0, the realloc changes only the discardable attribute. The
    // returned bit comes from the flags read before the change.
    plat::global_realloc(block, 0, plat::GMEM_MODIFY | (purgeable ? plat::GMEM_DISCARDABLE : 0u));
    return (flags & plat::GMEM_DISCARDABLE) ? 1 : 0;
}

int mem_compare(MemHandle a, MemHandle b)
{
    if (!a || !b)
        return (!a && !b) ? 0 : (!b ? 1 : -1);
    size_t size_a = mem_size(a);
    size_t size_b = mem_size(b);
    size_t common = std::min(size_a, size_b);
    const void* bytes_a = plat::global_address(a);
    const void* bytes_b = plat::global_address(b);
    // memcmp runs only when common is nonzero, so discarded blocks, which have size 0 and a null
    // address, never reach it.
    int order = common > 0 ? std::memcmp(bytes_a, bytes_b, common) : 0;
    if (order != 0)
        return order < 0 ? -1 : 1;
    // Example: "ab" against "abc" matches on 2 bytes, then the shorter one gives -1.
    return size_a == size_b ? 0 : (size_a < size_b ? -1 : 1);
}

MemHandle mem_alloc_best(size_t minimum, size_t wanted)
{
    uint64_t free_space = mem_free_space();
    if (free_space < wanted)
        wanted = size_t(free_space);
    // Example: minimum 1000, wanted 5000, free space 3000. It tries 3000, then 1500, and stops
    // before 750, returning null. With minimum 0, the size == 0 test ends the loop, since halving
    // 0 gives 0 forever.
    for (size_t size = std::max(minimum, wanted); size >= minimum; size /= 2) {
        MemHandle block = plat::global_alloc(kMemMovableZero, std::max(size, kMemMinimumSize));
        if (block || size == 0)
            return block;
    }
    return MemHandle {};
}

void* mem_lock(MemHandle block) { return block ? plat::global_lock(block) : nullptr; }

bool mem_unlock(MemHandle block) { return block ? plat::global_unlock(block) : false; }

void* mem_alloc_locked(size_t size, uint32_t flags)
{
    MemHandle block = mem_alloc(size, flags);
    return block ? plat::global_lock(block) : nullptr;
}

void* mem_alloc_copy_locked(const void* bytes, size_t length)
{
    MemHandle block = mem_alloc_copy(bytes, length);
    return block ? plat::global_lock(block) : nullptr;
}

void mem_free_locked(void* address)
{
    if (!address)
        return;
    // The owning handle is found from any address inside the block and freed without unlocking it
    // first.
    MemHandle block = plat::global_handle(address);
    if (block)
        plat::global_free(block);
}

void* mem_clear_190(void* address)
{
    // One memset is the widest store the compiler knows for the target, MMX or not.
    std::memset(address, 0, 190);
    return address;
}

// Moves the tail after a replaced range: from position + old_length up to size, to
// position + new_length.
static void move_tail(
    uint8_t* bytes, int64_t size, int64_t position, int64_t old_length, int64_t new_length)
{
    // memmove is used because the source and destination overlap. Example: size 10, position 2,
    // old length 3, new length 5 moves bytes 5..9 to 7..11.
    if (old_length != new_length)
        std::memmove(bytes + position + new_length, bytes + position + old_length,
            size_t(size - position - old_length));
}

static void fill_range(uint8_t* at, const void* new_bytes, int64_t new_length)
{
    if (new_bytes)
        std::memcpy(at, new_bytes, size_t(new_length));
    else if (new_length == 190)
        mem_clear_190(at);
    else
        std::memset(at, 0, size_t(new_length));
}

int64_t util_replace_bytes(MemHandle block, int64_t size, int64_t position, int64_t old_length,
    const void* new_bytes, int64_t new_length)
{
    // The size is read before the null checks; mem_size gives 0 for null anyway.
    int64_t block_size = int64_t(mem_size(block));
    if (!block || !mem_address(block) || old_length < 0 || new_length < 0 || position < 0)
        return -1;
    // A negative size or one larger than the block means the whole block.
    size = (size < 0 || size > block_size) ? block_size : size;
    position = std::min(position, size);
    old_length = std::min(old_length, size - position); // a range past the end is cut there
    if (new_length > int64_t(plat::kGlobalMaxBlockSize) - block_size)
        return -1;
    int64_t growth = new_length - old_length;
    // Growth happens before the move so the tail has room. Shrinking waits until after the move,
    // because cutting first would drop tail bytes that are still needed.
    if (growth > 0 && !resize_block(block, size_t(block_size + growth), 0))
        return -1;
    auto* bytes = static_cast<uint8_t*>(plat::global_lock(block));
    move_tail(bytes, size, position, old_length, new_length);
    // Example: block 10, position 4, old 2, new 5. It grows to 13, moves 6..9 to 9..12, fills 4..8
    // and returns 9.
    fill_range(bytes + position, new_bytes, new_length);
    plat::global_unlock(block);
    // After a shrink the block keeps at least 1 byte.
    if (growth < 0 && !resize_block(block, size_t(std::max<int64_t>(block_size + growth, 1)), 0))
        return -1;
    return position + new_length;
}

void app_mmx_set_settings(MemSettingsRead read, MemSettingsWrite write)
{
    s_mem.settings_read = read;
    s_mem.settings_write = write;
}

static bool processor_has_mmx()
{
#if defined(__i386__) || defined(__x86_64__)
    // This is a compiler builtin that checks the running processor; targets other than x86 never
    // use MMX.
    return __builtin_cpu_supports("mmx");
#else
    return false;
#endif
}

bool app_mmx_available()
{
    // The result is cached after the first call, so later changes to the settings have no effect
    // until mem_reset.
    if (s_mem.mmx_flags & kMmxProbed)
        return (s_mem.mmx_flags & kMmxUsable) ? 1 : 0;
    // Probed is set and Usable cleared before deciding, so any path that does not set Usable
    // leaves MMX off.
    s_mem.mmx_flags = (s_mem.mmx_flags | kMmxProbed) & ~kMmxUsable;
    // The default "1" applies when no reader is registered or the reader leaves the value as it
    // was.
    char value[8] = "1";
    if (s_mem.settings_read)
        s_mem.settings_read(value, sizeof value, "MMXTechnology", "MMXEnableCheck", "1");
    // Anything not starting with "0" means on, and the key is written back in its clean form.
    const char* check = value[0] == '0' ? "0" : "1";
    if (s_mem.settings_write)
        s_mem.settings_write("MMXTechnology", "MMXEnableCheck", check);
    // The setting can only disable MMX; a processor without it stays disabled regardless.
    if (check[0] == '1' && processor_has_mmx())
        s_mem.mmx_flags |= kMmxUsable;
    return (s_mem.mmx_flags & kMmxUsable) ? 1 : 0;
}

// Budget back to 0, MMX undecided, and no settings access.
void mem_reset() { s_mem = MemState {}; }
