// The kernel allocator (IQovAllocator): small blocks are carved from large chunks of system
// memory with a first-fit walk, a one-block hint and lazy merging of free neighbours; large
// requests go straight to the system. All memory of the plug-in kernel, and what plug-ins ask
// of the host, comes from one.
//
// A block is a 32-bit header followed by its data, which is 16-byte aligned: the header is the
// block's whole size (header included, a multiple of 16) as a positive number while it is
// free, negative while it is in use, and 0 for a direct block from the system. A chunk is
// {next chunk, total size} with its blocks from offset 12 on; a direct block also sits in the
// allocator's list of direct blocks, which go back to the system at the last Release.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstddef>
#include <cstdint>

enum : uint32_t {
    kQovContextChunkSize = 65536, // the plug-in context's allocator
    kQovContextDirectThreshold = 4096,
    kQovSymbolChunkSize = 4096, // each symbol table's own allocator
    kQovSymbolDirectThreshold = 256,
    kQovAllocatorTag = 0xCA110C99,
    kQovBlockAlign = 16,
};

// A new allocator with one reference; 0 sizes mean 65536 and 4096. With an outer allocator
// every Alloc and Free goes to it (the new one holds a reference on it). Null when the system
// refuses, or when the threshold's blocks would not fit a chunk (threshold above chunk - 16).
IQovAllocator* qov_allocator_create(
    uint32_t chunk_size, uint32_t direct_threshold, IQovAllocator* outer, uintptr_t context_word);

// True when address lies inside one of the allocator's chunks (direct blocks are not).
bool qov_allocator_owns(IQovAllocator* allocator, const void* address);

// True when allocator is one of the kernel's.
bool qov_allocator_is_kernel(IQovAllocator* allocator);

// The header word of a block this kernel handed out: its size, negated while in use; 0 for a
// direct block.
inline int32_t qov_block_header(const void* address)
{
    return static_cast<const int32_t*>(address)[-1];
}
