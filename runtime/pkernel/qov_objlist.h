// Object lists (IQovObjList): kernel dictionaries linked through their list link, newest
// first, one reference held per item. A dictionary hangs in at most one list at a time.
#pragma once

#include "runtime/pkernel/abi/qov_abi.h"

struct PluginDict;

struct PluginObjList {
    IQovObjList iface;
    IQovAllocator* allocator;
    uint32_t ref_count;
    PluginDict* head;
};

// 0 with a new empty list (one reference) in out, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult plugin_objlist_create(IQovAllocator* allocator, IQovObjList** out);
