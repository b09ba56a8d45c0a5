#include "runtime/pkernel/qov_alloc.h"

#include "platform/kernel/invariant.h"
#include "platform/kernel/memory.h"
#include "runtime/pkernel/qov_object.h"

#include <cstring>

namespace {

struct Chunk {
    Chunk* next;
    int32_t total_size; // the first block's header follows at offset 12
};
constexpr size_t kFirstBlock = 12;
static_assert(offsetof(Chunk, total_size) + sizeof(int32_t) == kFirstBlock);

constexpr uint32_t kDirectMark = 0xD1EC7B10;

// A block straight from the system: a link in its allocator's list of direct blocks, then the
// 0 header just before the data, so that the data keeps the 16-byte alignment.
struct DirectBlock {
    DirectBlock* prev;
    DirectBlock* next;
    uint32_t mark; // kDirectMark while it is in use, so a stray Free of a 0 header is ignored
    uint32_t size;
    uint32_t reserved;
    int32_t header;
};
static_assert(sizeof(DirectBlock) % kQovBlockAlign == 0);
static_assert(offsetof(DirectBlock, header) + sizeof(int32_t) == sizeof(DirectBlock));

struct Allocator {
    IQovAllocator iface;
    uint32_t tag;
    uint32_t ref_count;
    uintptr_t context_word;
    IQovAllocator* outer;
    Chunk* chunks;
    int32_t* hint; // the header of a free block, or null
    uint8_t* hint_end; // the end of the hint's chunk
    uint32_t chunk_size;
    uint32_t threshold;
    DirectBlock direct; // head of the circular list of direct blocks
};

Allocator* self_of(IQovAllocator* iface) { return reinterpret_cast<Allocator*>(iface); }

// System memory: zero-filled blocks of the platform's memory, locked for their whole life.
void* system_alloc(size_t size)
{
    plat::GlobalHandle block = plat::global_alloc(plat::GHND, size);
    if (!block)
        return nullptr;
    void* address = plat::global_lock(block);
    INVARIANT(reinterpret_cast<uintptr_t>(address) % kQovBlockAlign == 0);
    return address;
}

void system_free(void* address)
{
    plat::GlobalHandle block = plat::global_handle(address);
    if (!block)
        return;
    (void)plat::global_unlock(block);
    (void)plat::global_free(block);
}

uint8_t* chunk_blocks(Chunk* chunk) { return reinterpret_cast<uint8_t*>(chunk) + kFirstBlock; }

// The end of the chunk's blocks: its size is a multiple of 16, so 4 bytes stay over at the end.
uint8_t* chunk_end(Chunk* chunk)
{
    return reinterpret_cast<uint8_t*>(chunk) + chunk->total_size - sizeof(int32_t);
}

int32_t* header_at(uint8_t* at) { return reinterpret_cast<int32_t*>(at); }

// Joins the free blocks that follow a free block into it.
void merge(int32_t* block, uint8_t* end)
{
    for (;;) {
        uint8_t* next = reinterpret_cast<uint8_t*>(block) + *block;
        if (next >= end || *header_at(next) <= 0)
            return;
        *block += *header_at(next);
    }
}

// Takes need bytes from the end of a free block of at least need bytes, so the free part
// keeps its address and stays the hint; a block with nothing over is taken whole.
void* carve(Allocator* self, int32_t* block, uint8_t* end, int32_t need)
{
    int32_t size = *block;
    int32_t* used = block;
    if (size - need < int32_t(kQovBlockAlign)) {
        *block = -size;
    } else {
        *block = size - need;
        self->hint = block;
        self->hint_end = end;
        used = header_at(reinterpret_cast<uint8_t*>(block) + (size - need));
        *used = -need;
    }
    std::memset(used + 1, 0, size_t(-*used) - sizeof(int32_t));
    return used + 1;
}

void* direct_alloc(Allocator* self, uint32_t size)
{
    auto* block = static_cast<DirectBlock*>(system_alloc(sizeof(DirectBlock) + size_t(size)));
    if (!block)
        return nullptr;
    block->mark = kDirectMark;
    block->size = size;
    block->prev = &self->direct;
    block->next = self->direct.next;
    self->direct.next->prev = block;
    self->direct.next = block;
    return block + 1;
}

void direct_free(DirectBlock* block)
{
    block->prev->next = block->next;
    block->next->prev = block->prev;
    block->mark = 0;
    system_free(block);
}

void* from_chunks(Allocator* self, int32_t need)
{
    for (Chunk* chunk = self->chunks; chunk; chunk = chunk->next) {
        uint8_t* end = chunk_end(chunk);
        for (uint8_t* at = chunk_blocks(chunk); at < end;) {
            int32_t* block = header_at(at);
            if (*block < 0) {
                at += -*block;
                continue;
            }
            if (*block == 0)
                break;
            self->hint = nullptr;
            merge(block, end);
            if (*block >= need)
                return carve(self, block, end, need);
            at += *block;
        }
    }
    return nullptr;
}

Chunk* new_chunk(Allocator* self)
{
    auto* chunk = static_cast<Chunk*>(system_alloc(self->chunk_size));
    if (!chunk)
        return nullptr;
    chunk->total_size = int32_t(self->chunk_size);
    *header_at(chunk_blocks(chunk)) = int32_t(self->chunk_size - kQovBlockAlign);
    chunk->next = self->chunks;
    self->chunks = chunk;
    return chunk;
}

void* QOV_CALL allocator_alloc(IQovAllocator* iface, uint32_t size)
{
    Allocator* self = self_of(iface);
    if (self->outer)
        return self->outer->vtbl->Alloc(self->outer, size);
    // The threshold is measured on the size rounded to 4 plus the header; the block itself is
    // rounded to 16. 64-bit sums, so a size near 2^32 cannot wrap to a small block.
    uint64_t request = (uint64_t(size) + 3) / 4 * 4 + sizeof(int32_t);
    uint64_t need
        = (uint64_t(size) + sizeof(int32_t) + kQovBlockAlign - 1) / kQovBlockAlign * kQovBlockAlign;
    if (request >= self->threshold) {
        if (void* block = direct_alloc(self, size))
            return block;
    }
    if (need > self->chunk_size - kQovBlockAlign)
        return nullptr; // no chunk holds it: never a block shorter than asked
    if (self->hint && uint64_t(*self->hint) >= need) {
        int32_t* block = self->hint;
        self->hint = nullptr;
        merge(block, self->hint_end);
        return carve(self, block, self->hint_end, int32_t(need));
    }
    if (void* block = from_chunks(self, int32_t(need)))
        return block;
    Chunk* chunk = new_chunk(self);
    if (!chunk)
        return direct_alloc(self, size);
    return carve(self, header_at(chunk_blocks(chunk)), chunk_end(chunk), int32_t(need));
}

void QOV_CALL allocator_free(IQovAllocator* iface, void* address)
{
    Allocator* self = self_of(iface);
    if (self->outer) {
        self->outer->vtbl->Free(self->outer, address);
        return;
    }
    if (!address)
        return;
    int32_t* header = static_cast<int32_t*>(address) - 1;
    if (*header < 0) {
        *header = -*header; // neighbours merge at a later Alloc
        return;
    }
    if (*header > 0)
        return; // freed already
    DirectBlock* block = static_cast<DirectBlock*>(address) - 1;
    if (block->mark == kDirectMark)
        direct_free(block);
}

QovResult QOV_CALL allocator_query_interface(IQovAllocator* iface, const QovGuid* iid, void** out)
{
    Allocator* self = self_of(iface);
    if (self->outer)
        return self->outer->vtbl->QueryInterface(self->outer, iid, out);
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    return QOV_E_NO_INTERFACE;
}

uint32_t QOV_CALL allocator_add_ref(IQovAllocator* iface) { return ++self_of(iface)->ref_count; }

void destroy(Allocator* self)
{
    if (self->outer)
        self->outer->vtbl->Release(self->outer);
    while (Chunk* chunk = self->chunks) {
        self->chunks = chunk->next;
        system_free(chunk);
    }
    while (self->direct.next != &self->direct)
        direct_free(self->direct.next);
    self->iface.vtbl = &kQovDestroyedAllocator;
    system_free(self);
}

uint32_t QOV_CALL allocator_release(IQovAllocator* iface)
{
    Allocator* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count == 0)
        destroy(self);
    return count;
}

const IQovAllocatorVtbl kAllocatorVtbl = {
    allocator_query_interface,
    allocator_add_ref,
    allocator_release,
    allocator_alloc,
    allocator_free,
};

} // namespace

IQovAllocator* qov_allocator_create(
    uint32_t chunk_size, uint32_t direct_threshold, IQovAllocator* outer, uintptr_t context_word)
{
    uint64_t chunk = chunk_size ? chunk_size : kQovContextChunkSize;
    chunk = (chunk + kQovBlockAlign - 1) / kQovBlockAlign * kQovBlockAlign;
    uint64_t threshold = direct_threshold ? direct_threshold : kQovContextDirectThreshold;
    uint64_t largest = (threshold + kQovBlockAlign - 1) / kQovBlockAlign * kQovBlockAlign;
    if (chunk > 0x7FFFFFF0 || chunk < largest + kQovBlockAlign)
        return nullptr;
    auto* self = static_cast<Allocator*>(system_alloc(sizeof(Allocator)));
    if (!self)
        return nullptr;
    self->iface.vtbl = &kAllocatorVtbl;
    self->tag = kQovAllocatorTag;
    self->ref_count = 1;
    self->context_word = context_word;
    self->chunk_size = uint32_t(chunk);
    self->threshold = uint32_t(threshold);
    self->direct.prev = self->direct.next = &self->direct;
    if (outer) {
        outer->vtbl->AddRef(outer);
        self->outer = outer;
    }
    return &self->iface;
}

bool qov_allocator_is_kernel(IQovAllocator* allocator)
{
    return allocator && allocator->vtbl == &kAllocatorVtbl
        && self_of(allocator)->tag == kQovAllocatorTag;
}

bool qov_allocator_owns(IQovAllocator* allocator, const void* address)
{
    if (!qov_allocator_is_kernel(allocator))
        return false;
    auto* at = static_cast<const uint8_t*>(address);
    for (Chunk* chunk = self_of(allocator)->chunks; chunk; chunk = chunk->next) {
        if (at >= chunk_blocks(chunk) && at < chunk_end(chunk))
            return true;
    }
    return false;
}
