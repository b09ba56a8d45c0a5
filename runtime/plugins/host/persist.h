// Plug-in objects saved in and loaded from movable blocks through their IQovPersist and a
// memory stream.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>
#include <functional>

// The object's saved bytes in a new block the caller owns. An object without IQovPersist, or
// with nothing to save, gives 0 and no block; a failing GetSize, Save or stream write (a cut
// write too) gives its code and no block.
[[nodiscard]] QovResult qov_save_to_handle(IQovUnknown* object, uint32_t* block, int32_t* size);
// Loads the object from the block, which is always taken (freed when it cannot be handed to a
// stream). An object without IQovPersist gives 0.
[[nodiscard]] QovResult qov_load_from_handle(IQovUnknown* object, uint32_t block, int32_t size);

// Writes through write into a new memory stream of wanted bytes (-1: growable by step) and
// detaches what was written into a block the caller owns; a failing or cut write gives its
// code and no block.
[[nodiscard]] QovResult qov_stream_out(int32_t wanted, int32_t step,
    const std::function<QovResult(IQovStream*)>& write, uint32_t* block, int32_t* size);
// Hands the block (always taken) to a memory stream as its read-only buffer and reads through
// read.
[[nodiscard]] QovResult qov_stream_in(
    uint32_t block, int32_t size, int32_t step, const std::function<QovResult(IQovStream*)>& read);
