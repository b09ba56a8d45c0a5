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

// Calls fn(item) for every item of list (a null list has none); the current item may remove
// itself. A nonzero answer ends the walk and is returned.
template <typename Fn> QovResult qov_list_each(IQovObjList* list, Fn&& fn)
{
    if (!list)
        return QOV_OK;
    QovListCursor cursor {};
    for (QovResult at = list->vtbl->First(list, &cursor); at == QOV_OK;
         at = list->vtbl->Next(list, &cursor)) {
        if (QovResult stop = fn(cursor.item))
            return stop;
    }
    return QOV_OK;
}

// The same for a walk that never stops early.
template <typename Fn> void qov_list_for_all(IQovObjList* list, Fn&& fn)
{
    (void)qov_list_each(list, [&](IQovDict* item) {
        fn(item);
        return QOV_OK;
    });
}
