/* What the fixture plug-ins share: comparing ids, and interface objects of an instance (a
 * table, the instance, a count) that hold the instance while they live. */
#ifndef FIXTURE_FACET_H
#define FIXTURE_FACET_H
#include "qov_abi.h"

#include <string.h>

/* Compares the two ids byte by byte over sizeof(QovGuid) and gives 1 when every byte matches, 0
   otherwise. */
static inline int same(const QovGuid* a, const QovGuid* b)
{
    return memcmp(a, b, sizeof(QovGuid)) == 0;
}

/* The table pointer must stay the first field: the facet itself is handed out as the interface
   pointer, and callers find their table at its start. */
typedef struct Facet {
    const void* vtbl;
    /* One reference on the instance, taken in facet_new and given back by facet_release when refs
       reaches zero. */
    QovInstanceHeader* instance;
    /* Counts references to this facet alone; the instance keeps its own count. */
    uint32_t refs;
} Facet;

/* Reads the instance header as an IQovUnknown, which requires the header to begin with the
   instance's own table, as the AddRef call in facet_new also does. */
static inline IQovUnknown* owner_of(Facet* facet) { return (IQovUnknown*)(void*)facet->instance; }

static inline QovResult QOV_CALL facet_query_interface(Facet* self, const QovGuid* iid, void** out)
{
    /* Queries are answered by the instance, so a facet gives for any id exactly what its instance
       gives, and the facet's own count is left untouched. */
    return owner_of(self)->vtbl->QueryInterface(owner_of(self), iid, out);
}

/* Only the facet's count rises; the instance already has the one reference the facet holds. */
static inline uint32_t QOV_CALL facet_add_ref(Facet* self) { return ++self->refs; }

static inline uint32_t QOV_CALL facet_release(Facet* self)
{
    uint32_t count = --self->refs;
    if (count == 0) {
        /* The owner and allocator are read before Free because both are reached through fields of
           the block being freed; the instance is released last, so it is still held while its
           allocator frees the facet. */
        IQovUnknown* owner = owner_of(self);
        IQovAllocator* allocator = self->instance->allocator;
        allocator->vtbl->Free(allocator, self);
        owner->vtbl->Release(owner);
    }
    return count;
}

/* The first three slots of a table of Type. */
#define FACET_SLOTS(Type)                                                                          \
    (QovResult(QOV_CALL*)(Type*, const QovGuid*, void**)) facet_query_interface,                   \
        (uint32_t(QOV_CALL*)(Type*))facet_add_ref, (uint32_t(QOV_CALL*)(Type*))facet_release

/* A new interface object with the table, holding the instance (null table: no interface). */
static inline QovResult facet_new(QovInstanceHeader* instance, const void* vtbl, void** out)
{
    Facet* facet;
    *out = NULL;
    /* A null table is how callers say the class and interface pair is unknown; out has already
       been set to null, so a failure never leaves a stale pointer. */
    if (!vtbl)
        return QOV_E_NO_INTERFACE;
    /* Allocated from the instance's allocator, the same one facet_release hands the block back to. */
    facet = (Facet*)instance->allocator->vtbl->Alloc(instance->allocator, sizeof(Facet));
    if (!facet)
        return QOV_E_OUT_OF_MEMORY;
    facet->vtbl = vtbl;
    facet->instance = instance;
    /* The caller gets the first reference; AddRef on the instance then keeps it alive for as long
       as this facet lives, however many facets exist. */
    facet->refs = 1;
    instance->vtbl->AddRef((IQovUnknown*)(void*)instance);
    *out = facet;
    return QOV_OK;
}

/* A class-info table of the rows (version and revision 1), ended by the all-zero entry. */
typedef struct ClassRow {
    const QovGuid* class_id;
    const QovGuid* iid;
} ClassRow;

static inline QovResult class_info_table(
    IQovAllocator* allocator, const ClassRow* rows, unsigned count, QovClassInfo** out)
{
    unsigned i;
    /* Allocates count + 1 entries so one more, left all zero, ends the table; six rows give seven
       entries. out is set before the check, so it is null when allocation fails. */
    QovClassInfo* table
        = (QovClassInfo*)allocator->vtbl->Alloc(allocator, (count + 1) * sizeof(QovClassInfo));
    *out = table;
    if (!table)
        return QOV_E_OUT_OF_MEMORY;
    /* Zeroing every entry leaves the terminator, and any field not set below, at zero. */
    memset(table, 0, (count + 1) * sizeof(QovClassInfo));
    for (i = 0; i < count; i++) {
        /* The ids are copied by value, so the table does not point into the rows. */
        table[i].class_id = *rows[i].class_id;
        table[i].version = 1;
        table[i].interface_id = *rows[i].iid;
        table[i].revision = 1;
    }
    return QOV_OK;
}

/* The exports of a library whose instances carry only the header and are counted in live:
 * no class objects, class forms for the classes known(class_id) accepts, unloading once no
 * instance lives. */
#define FACET_COUNTED_EXPORTS(EXPORT, live, known)                                                 \
    EXPORT QovResult QOV_CALL DllGetClassObject(                                                   \
        const QovGuid* class_id, const QovGuid* iid, void** out)                                   \
    {                                                                                              \
        (void)class_id;                                                                            \
        (void)iid;                                                                                 \
        *out = NULL;                                                                               \
        return QOV_E_CLASS_NOT_AVAILABLE;                                                          \
    }                                                                                              \
    static QovResult QOV_CALL counted_init(QovInstanceHeader* instance)                            \
    {                                                                                              \
        (void)instance;                                                                            \
        live++;                                                                                    \
        return QOV_OK;                                                                             \
    }                                                                                              \
    static void QOV_CALL counted_free(QovInstanceHeader* instance)                                 \
    {                                                                                              \
        (void)instance;                                                                            \
        live--;                                                                                    \
    }                                                                                              \
    EXPORT QovResult QOV_CALL DllGetClassForm(                                                     \
        const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)               \
    {                                                                                              \
        if (!known(class_id))                                                                      \
            return QOV_E_CLASS_NOT_AVAILABLE;                                                      \
        *size = (int32_t)sizeof(QovInstanceHeader);                                                \
        *init = counted_init;                                                                      \
        *free_fn = counted_free;                                                                   \
        return QOV_OK;                                                                             \
    }                                                                                              \
    EXPORT QovResult QOV_CALL DllCanUnloadNow(void) { return live > 0 ? QOV_E_BUSY : QOV_OK; }

#endif
