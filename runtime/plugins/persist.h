// Plug-in objects saved in and loaded from movable blocks through their IQovPersist and a
// memory stream.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

// The object's saved bytes in a new block the caller owns. An object without IQovPersist, or
// with nothing to save, gives 0 and no block; a failing GetSize, Save or stream write (a cut
// write too) gives its code and no block.
QovResult qov_save_to_handle(IQovUnknown* object, uint32_t* block, int32_t* size);
// Loads the object from the block, which is always taken (freed when it cannot be handed to a
// stream). An object without IQovPersist gives 0.
QovResult qov_load_from_handle(IQovUnknown* object, uint32_t block, int32_t size);
