/*
 * Implements the kernel object list as an intrusive singly linked stack: each PluginDict carries
 * its own list_link and a back pointer to its list, so a push allocates nothing. Push takes a
 * reference on the dictionary, and release_item clears both links and gives that reference back;
 * clear and remove unlink an item before they release it. Walks go through a cursor that records
 * the following item before the caller sees the current one. The list's own count frees the list
 * through the allocator it was made with, after it has released every item and stored the
 * destroyed table.
 */
#include "runtime/pkernel/qov_objlist.h"

#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_object.h"

namespace {

// Valid because iface is the first member of PluginObjList, so both share one address.
PluginObjList* self_of(IQovObjList* iface) { return reinterpret_cast<PluginObjList*>(iface); }

void release_item(PluginDict* item)
{
    // The links are cleared before Release, because Release may free the dictionary, and after
    // that its fields must not be touched; clearing list also lets the dictionary be pushed again
    // later.
    item->list_link = nullptr;
    item->list = nullptr;
    item->iface.vtbl->Release(&item->iface);
}

QovResult QOV_CALL list_clear(IQovObjList* iface)
{
    PluginObjList* self = self_of(iface);
    // Head is advanced before the release, so the successor is read while the item is still alive.
    while (PluginDict* item = self->head) {
        self->head = item->list_link;
        release_item(item);
    }
    return QOV_OK;
}

QovResult QOV_CALL list_push(IQovObjList* iface, IQovDict* dict)
{
    PluginObjList* self = self_of(iface);
    PluginDict* item = plugin_dict_of(dict);
    if (!item || item->list) // two lists through one link would join them
        return QOV_E_INVALID_ARGUMENT;
    // The list's own reference, which release_item gives back.
    item->iface.vtbl->AddRef(&item->iface);
    item->list_link = self->head;
    item->list = self;
    self->head = item;
    return QOV_OK;
}

QovResult QOV_CALL list_reverse(IQovObjList* iface)
{
    PluginObjList* self = self_of(iface);
    PluginDict* reversed = nullptr;
    // Relinks the items in place; each item->list stays the same. Example: A->B->C becomes
    // C->B->A.
    while (PluginDict* item = self->head) {
        self->head = item->list_link;
        item->list_link = reversed;
        reversed = item;
    }
    self->head = reversed;
    return QOV_OK;
}

QovResult QOV_CALL list_remove(IQovObjList* iface, IQovDict* dict)
{
    PluginObjList* self = self_of(iface);
    PluginDict* item = plugin_dict_of(dict);
    // The back pointer settles membership in one check, so the walk below always reaches item
    // before it could run off the end.
    if (!item || item->list != self)
        return QOV_NOT_IN_LIST;
    PluginDict** link = &self->head;
    while (*link != item)
        link = &(*link)->list_link;
    *link = item->list_link;
    release_item(item);
    return QOV_OK;
}

QovResult QOV_CALL list_index_of(IQovObjList* iface, IQovDict* dict, int32_t* index)
{
    int32_t at = 0;
    // Compares interface pointers, not contents. The index counts from 0 at the head, which is the
    // newest item.
    for (PluginDict* item = self_of(iface)->head; item; item = item->list_link, at++) {
        if (&item->iface == dict) {
            if (index)
                *index = at;
            return QOV_OK;
        }
    }
    return QOV_NOT_IN_LIST;
}

QovResult QOV_CALL list_first(IQovObjList* iface, QovListCursor* cursor)
{
    if (!cursor)
        return QOV_E_INVALID_ARGUMENT;
    PluginDict* head = self_of(iface)->head;
    cursor->item = head ? &head->iface : nullptr;
    // The successor is taken now, so a caller may remove cursor->item, which clears its link,
    // without losing its place in the walk.
    cursor->next = head && head->list_link ? &head->list_link->iface : nullptr;
    return head ? QOV_OK : QOV_NOT_IN_LIST;
}

// The list argument is not needed: the cursor alone carries the position.
QovResult QOV_CALL list_next(IQovObjList*, QovListCursor* cursor)
{
    if (!cursor)
        return QOV_E_INVALID_ARGUMENT;
    // The item was fixed by the previous call, and its successor is read only now, after the
    // caller has finished with the previous item.
    PluginDict* item = plugin_dict_of(cursor->next);
    cursor->item = item ? &item->iface : nullptr;
    cursor->next = item && item->list_link ? &item->list_link->iface : nullptr;
    return item ? QOV_OK : QOV_NOT_IN_LIST;
}

QovResult QOV_CALL list_query_interface(IQovObjList*, const QovGuid*, void** out)
{
    if (!out)
        return QOV_E_INVALID_ARGUMENT;
    *out = nullptr;
    return QOV_E_NO_INTERFACE; // a list has no interface id of its own
}

uint32_t QOV_CALL list_add_ref(IQovObjList* iface) { return ++self_of(iface)->ref_count; }

uint32_t QOV_CALL list_release(IQovObjList* iface)
{
    PluginObjList* self = self_of(iface);
    uint32_t count = --self->ref_count;
    if (count != 0)
        return count;
    // Items are released before the destroyed table goes in and the block is freed.
    list_clear(iface);
    self->iface.vtbl = &kQovDestroyedObjList;
    self->allocator->vtbl->Free(self->allocator, self);
    return count;
}

const IQovObjListVtbl kObjListVtbl = {
    list_query_interface,
    list_add_ref,
    list_release,
    list_clear,
    list_push,
    list_reverse,
    list_remove,
    list_index_of,
    list_first,
    list_next,
};

} // namespace

QovResult plugin_objlist_create(IQovAllocator* allocator, IQovObjList** out)
{
    *out = nullptr;
    auto* self
        = static_cast<PluginObjList*>(allocator->vtbl->Alloc(allocator, sizeof(PluginObjList)));
    if (!self)
        return QOV_E_OUT_OF_MEMORY;
    // Only the table, the allocator and the count are set here.
    self->iface.vtbl = &kObjListVtbl;
    self->allocator = allocator;
    self->ref_count = 1;
    *out = &self->iface;
    return QOV_OK;
}
