/*
 * Implements the head and element operations on the two shared links. Append and unlink keep a
 * head's first and last child and the siblings' next and previous links consistent. Destroying a
 * head walks its children, unlinking each one before deleting it. Memory comes from the locked,
 * zeroed movable allocator and goes back through its matching free.
 */
#include "runtime/base/objlist.h"

#include "runtime/base/mem.h"

ObjectList::~ObjectList() { objlist_destruct(*this); }

int ObjectList::count_from() const
{
    int count = 0;
    // Follows next links until one is null, so the count includes this object.
    for (const ObjectList* object = this; object; object = object->first_or_next)
        count++;
    return count;
}

int ObjectList::count() const { return first_or_next ? first_or_next->count_from() : 0; }

void* objlist_alloc(size_t size) { return mem_alloc_locked(size, kMemMovableZero); }

void objlist_free(void* memory) { mem_free_locked(memory); }

void objlist_construct(ObjectList& object)
{
    object.first_or_next = nullptr;
    object.last_or_prev = nullptr;
}

void objlist_destruct(ObjectList& list)
{
    while (ObjectList* child = list.first_or_next) {
        objlist_unlink(list, child);
        // Flag 1 also frees the child's memory, so every child must come from objlist_alloc.
        objlist_delete(child, 1);
    }
}

void objlist_delete(ObjectList* object, int flags)
{
    if (!object)
        return;
    // The destructor is virtual, so a derived object's own cleanup runs before the base deletes
    // any children.
    object->~ObjectList();
    if (flags & 1)
        objlist_free(object);
}

int objlist_count_from(const ObjectList& object) { return object.count_from(); }

int objlist_count(const ObjectList& list) { return list.count(); }

void objlist_append(ObjectList& list, ObjectList* child)
{
    child->first_or_next = nullptr;
    child->last_or_prev = list.last_or_prev;
    if (list.last_or_prev)
        list.last_or_prev->first_or_next = child;
    else
        list.first_or_next = child;
    list.last_or_prev = child;
}

void objlist_unlink(ObjectList& list, ObjectList* child)
{
    if (!child)
        return;
    // A child with no previous sibling updates the head only if the head names it as first. The
    // next link is checked the same way against the head's last.
    if (child->last_or_prev)
        child->last_or_prev->first_or_next = child->first_or_next;
    else if (list.first_or_next == child)
        list.first_or_next = child->first_or_next;
    if (child->first_or_next)
        child->first_or_next->last_or_prev = child->last_or_prev;
    else if (list.last_or_prev == child)
        list.last_or_prev = child->last_or_prev;
    child->first_or_next = nullptr;
    child->last_or_prev = nullptr;
}

void objlist_iter_init(ObjectListIter& iter, const ObjectList& list)
{
    iter.next = list.first_or_next;
}

ObjectList* objlist_iter_next(ObjectListIter& iter)
{
    ObjectList* child = iter.next;
    if (child)
        iter.next = child->first_or_next;
    return child;
}
