// Bytes as a program of Alloc and Free of any size on a kernel allocator with small chunks,
// checked against a model of the live blocks: every block is aligned, zeroed, apart from every
// other, in a chunk exactly when it is below the direct threshold, and keeps its bytes until
// it is freed; sizes the system cannot give are refused, never shortened.
#include "fuzz/pkernel_fuzz.h"
#include "platform/kernel/memory.h"
#include "runtime/pkernel/qov_alloc.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>

namespace {

struct Settings {
    uint32_t chunk_size, threshold;
};

const Settings kSettings[] = { { 256, 64 }, { 512, 256 }, { 1024, 1000 }, { 4096, 256 } };

uint8_t pattern_of(const uint8_t* block)
{
    return uint8_t(reinterpret_cast<uintptr_t>(block) >> 4) | 1;
}

bool holds(const uint8_t* block, uint32_t size, uint8_t value)
{
    for (uint32_t i = 0; i < size; i++) {
        if (block[i] != value)
            return false;
    }
    return true;
}

void alloc_one(IQovAllocator* allocator, const Settings& settings,
    std::map<uint8_t*, uint32_t>& live, uint32_t size)
{
    auto* block = static_cast<uint8_t*>(allocator->vtbl->Alloc(allocator, size));
    if (size >= 0x80000000u) { // more than the system gives, and more than any chunk holds
        check(block == nullptr);
        return;
    }
    check(block != nullptr);
    check(reinterpret_cast<uintptr_t>(block) % kQovBlockAlign == 0);
    check(holds(block, size, 0));
    check(qov_allocator_owns(allocator, block)
        == ((uint64_t(size) + 3) / 4 * 4 + 4 < settings.threshold));
    auto after = live.lower_bound(block);
    check(after == live.end() || block + size <= after->first);
    check(after == live.begin() || std::prev(after)->first + std::prev(after)->second <= block);
    check(after == live.end() || after->first != block);
    std::memset(block, pattern_of(block), size);
    live[block] = size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in { data, size };
    const Settings& settings = kSettings[in.byte() % std::size(kSettings)];
    size_t blocks_before = plat::memory_block_count();
    IQovAllocator* allocator
        = qov_allocator_create(settings.chunk_size, settings.threshold, nullptr, 0);
    check(allocator != nullptr);
    std::map<uint8_t*, uint32_t> live;
    while (in.more()) {
        uint32_t op = in.byte();
        switch (op % 4) {
        case 0: alloc_one(allocator, settings, live, in.byte()); break;
        case 1: alloc_one(allocator, settings, live, in.word() % 20000); break;
        case 2: alloc_one(allocator, settings, live, in.dword() | 0x80000000u); break;
        case 3: {
            if (live.empty())
                break;
            auto victim = live.begin();
            std::advance(victim, in.byte() % live.size());
            check(holds(victim->first, victim->second, pattern_of(victim->first)));
            bool in_chunk = qov_allocator_owns(allocator, victim->first);
            allocator->vtbl->Free(allocator, victim->first);
            if ((op & 4) && in_chunk) // a direct block went back to the system
                allocator->vtbl->Free(allocator, victim->first); // a second free changes nothing
            live.erase(victim);
            break;
        }
        }
    }
    for (auto& [block, block_size] : live)
        check(holds(block, block_size, pattern_of(block)));
    check(allocator->vtbl->Release(allocator) == 0);
    check(plat::memory_block_count() == blocks_before); // chunks and direct blocks went back
    return 0;
}
