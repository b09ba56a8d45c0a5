/* A plug-in library with run-time calls: its registering class adds an entry for its
 * interrogate class and one for its terminate class. The interrogate class, once called,
 * registers an idle client with the host's notification manager (period 5, 80 ms). Its
 * counters are read through the symbol table. */
#include "facet.h"
#include "qov_abi.h"

#include <stdlib.h>
#include <string.h>

#define COUNTER_EXPORT __attribute__((visibility("default")))

static const QovGuid register_class
    = { 0xC0C0C001, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7 } };
static const QovGuid interrogate_class
    = { 0xC0C0C002, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7 } };
static const QovGuid terminate_class
    = { 0xC0C0C003, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7 } };

/* Counters the test reads; the live count also includes idle clients, raised when one is made and
   lowered at its final release. */
COUNTER_EXPORT int counter_live_objects;
COUNTER_EXPORT int counter_interrogate_calls;
COUNTER_EXPORT int counter_terminate_calls;
COUNTER_EXPORT int counter_idle_calls;
COUNTER_EXPORT int counter_last_elapsed;
/* Holds CreateInstance's result, or RegisterClient's once the manager was obtained; it stays -1
   until interrogate runs. */
COUNTER_EXPORT int counter_register_result = -1; /* the idle client's registration */
/* The idle client's period in 16-ms units, read by the host at every idle notification. */
COUNTER_EXPORT int32_t counter_period = 5;

/* ---- the idle client, freed at its last release */

typedef struct IdleClient {
    /* Clients are calloc'd in counter_interrogate and freed with free, so they never touch the
       instance allocator. */
    const IQovNotifyClientVtbl* vtbl;
    uint32_t refs;
} IdleClient;

static QovResult QOV_CALL idle_query_interface(
    IQovNotifyClient* self, const QovGuid* iid, void** out)
{
    (void)self;
    (void)iid;
    *out = NULL;
    /* Every query fails with out cleared, whatever the id. */
    return QOV_E_NO_INTERFACE;
}

static uint32_t QOV_CALL idle_add_ref(IQovNotifyClient* self)
{
    return ++((IdleClient*)(void*)self)->refs;
}

static uint32_t QOV_CALL idle_release(IQovNotifyClient* self)
{
    /* At zero the client is freed and the live count drops; the count returned is the value after
       decrementing. */
    uint32_t count = --((IdleClient*)(void*)self)->refs;
    if (count == 0) {
        free(self);
        counter_live_objects--;
    }
    return count;
}

static QovResult QOV_CALL idle_notify(
    IQovNotifyClient* self, const QovGuid* kind, void* data, uintptr_t user)
{
    (void)self;
    (void)user;
    /* Only idle notifications are counted; their data is read as an int32 elapsed value. Other
       kinds return OK untouched. */
    if (same(kind, &QOV_NOTIFY_IDLE)) {
        counter_idle_calls++;
        counter_last_elapsed = *(const int32_t*)data;
    }
    return QOV_OK;
}

static const IQovNotifyClientVtbl idle_vtbl
    = { idle_query_interface, idle_add_ref, idle_release, idle_notify };

/* ---- the classes' interface objects */

static QovResult QOV_CALL counter_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    QovResult result;
    (void)self;
    /* Both entries go into the same library dictionary, and the second is added only if the first
       succeeded; entry is overwritten by the second. */
    result = registry->vtbl->AddEntry(
        registry, library, &interrogate_class, &QOV_IID_INTERROGATE, &entry);
    if (result == QOV_OK)
        result = registry->vtbl->AddEntry(
            registry, library, &terminate_class, &QOV_IID_TERMINATE, &entry);
    return result;
}

static QovResult QOV_CALL counter_interrogate(IQovRunCall* self)
{
    Facet* facet = (Facet*)(void*)self;
    IQovCallback* callback = facet->instance->callback;
    void* out = NULL;
    IQovNotifyManager* manager;
    IdleClient* client;
    /* Counts the call before anything can fail. Without a manager it still returns OK, leaving the
       failure in counter_register_result. */
    counter_interrogate_calls++;
    counter_register_result = (int)callback->vtbl->CreateInstance(
        callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_NOTIFY_MANAGER, &out);
    if (counter_register_result != 0)
        return QOV_OK;
    manager = (IQovNotifyManager*)out;
    /* If calloc fails, the recorded result stays at CreateInstance's success and no client is
       registered. */
    client = (IdleClient*)calloc(1, sizeof(IdleClient));
    if (client) {
        client->vtbl = &idle_vtbl;
        client->refs = 1;
        counter_live_objects++;
        /* counter_period is passed by address, so changing the exported value changes the period
           the host reads. */
        counter_register_result = (int)manager->vtbl->RegisterClient(
            manager, (IQovNotifyClient*)(void*)client, &QOV_NOTIFY_IDLE, &counter_period, 0);
        /* This drops the creation reference. The client survives only if RegisterClient took its
           own; otherwise it is freed here and the live count falls back. */
        idle_release((IQovNotifyClient*)(void*)client);
    }
    manager->vtbl->Release(manager);
    return QOV_OK;
}

static QovResult QOV_CALL counter_terminate(IQovRunCall* self)
{
    (void)self;
    /* Terminate only counts its calls. */
    counter_terminate_calls++;
    return QOV_OK;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), counter_register };
static const IQovRunCallVtbl interrogate_vtbl = { FACET_SLOTS(IQovRunCall), counter_interrogate };
static const IQovRunCallVtbl terminate_vtbl = { FACET_SLOTS(IQovRunCall), counter_terminate };

COUNTER_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    const void* vtbl = NULL;
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        vtbl = &register_vtbl;
    else if (same(class_id, &interrogate_class) && same(iid, &QOV_IID_INTERROGATE))
        vtbl = &interrogate_vtbl;
    else if (same(class_id, &terminate_class) && same(iid, &QOV_IID_TERMINATE))
        vtbl = &terminate_vtbl;
    /* A pair matching no class leaves vtbl NULL and still goes to facet_new. */
    return facet_new(instance, vtbl, out);
}

static int counter_known(const QovGuid* class_id)
{
    return same(class_id, &register_class) || same(class_id, &interrogate_class)
        || same(class_id, &terminate_class);
}

FACET_COUNTED_EXPORTS(COUNTER_EXPORT, counter_live_objects, counter_known)

COUNTER_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Each class is listed with the class-factory interface and its own run or register interface. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &interrogate_class, &QOV_IID_CLASS_FACTORY },
        { &interrogate_class, &QOV_IID_INTERROGATE },
        { &terminate_class, &QOV_IID_CLASS_FACTORY },
        { &terminate_class, &QOV_IID_TERMINATE },
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
