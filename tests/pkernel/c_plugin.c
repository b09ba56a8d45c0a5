/* A plug-in library written against the plug-in header alone: one class made through its
 * class form, with a counter interface handed out by DllGetInterface. */
#include "qov_abi.h"

#include <stddef.h>
#include <string.h>

/* DllGetClassForm and DllGetInterface compare these byte for byte, and DllGetClassInfo lists both. */
const QovGuid c_plugin_class = { 0xC1A55C00, 0x0001, 0x0002, { 1, 2, 3, 4, 5, 6, 7, 8 } };
const QovGuid c_plugin_counter_iid = { 0xC1A55C01, 0x0001, 0x0002, { 1, 2, 3, 4, 5, 6, 7, 8 } };

/* Raised by init_object and lowered by free_object; DllCanUnloadNow reports busy while it is above
   0. */
static int live_objects;

/* header must come first: instance pointers are cast straight to CObject, and to IQovUnknown
   through the header. */
typedef struct CObject {
    QovInstanceHeader header;
    int32_t total;
} CObject;

typedef struct ICounter ICounter;
typedef struct ICounterVtbl {
    QovResult(QOV_CALL* QueryInterface)(ICounter* self, const QovGuid* iid, void** out);
    uint32_t(QOV_CALL* AddRef)(ICounter* self);
    uint32_t(QOV_CALL* Release)(ICounter* self);
    int32_t(QOV_CALL* Add)(ICounter* self, int32_t amount);
} ICounterVtbl;
/* A counter is its own block from the instance's allocator, with its own reference count, and it
   holds one reference on its object. */
struct ICounter {
    const ICounterVtbl* vtbl;
    CObject* object;
    uint32_t refs;
};

static int same(const QovGuid* a, const QovGuid* b) { return memcmp(a, b, sizeof(QovGuid)) == 0; }

static IQovUnknown* as_unknown(CObject* object) { return (IQovUnknown*)(void*)object; }

/* Queries go to the object itself, so asking a counter for an interface gives whatever the object
   gives. */
static QovResult QOV_CALL counter_query_interface(ICounter* self, const QovGuid* iid, void** out)
{
    return as_unknown(self->object)->vtbl->QueryInterface(as_unknown(self->object), iid, out);
}

static uint32_t QOV_CALL counter_add_ref(ICounter* self) { return ++self->refs; }

/* At zero, the allocator is read from the object while it is still held; then the counter frees
   itself, and only after that drops the reference that may free the object. */
static uint32_t QOV_CALL counter_release(ICounter* self)
{
    uint32_t count = --self->refs;
    if (count == 0) {
        CObject* object = self->object;
        IQovAllocator* allocator = object->header.allocator;
        allocator->vtbl->Free(allocator, self);
        as_unknown(object)->vtbl->Release(as_unknown(object));
    }
    return count;
}

static int32_t QOV_CALL counter_add(ICounter* self, int32_t amount)
{
    self->object->total += amount;
    return self->object->total;
}

static const ICounterVtbl counter_vtbl
    = { counter_query_interface, counter_add_ref, counter_release, counter_add };

/* Runs for each new instance. total starts at 100, so a first Add(5) returns 105. */
static QovResult QOV_CALL init_object(QovInstanceHeader* instance)
{
    ((CObject*)(void*)instance)->total = 100;
    live_objects++;
    return QOV_OK;
}

static void QOV_CALL free_object(QovInstanceHeader* instance)
{
    (void)instance;
    live_objects--;
}

/* Refuses every class whatever it is asked, leaving DllGetClassForm as the only description of the
   class. */
QovResult QOV_CALL DllGetClassObject(const QovGuid* class_id, const QovGuid* iid, void** out)
{
    (void)class_id;
    (void)iid;
    *out = NULL;
    return QOV_E_CLASS_NOT_AVAILABLE;
}

/* Only the counter interface is handed out, for any class id. The AddRef on the instance is
   balanced by counter_release. */
QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    ICounter* counter;
    (void)class_id;
    if (!same(iid, &c_plugin_counter_iid))
        return QOV_E_NO_INTERFACE;
    /* Taken from the instance's own allocator, the same one counter_release frees it to. */
    counter = (ICounter*)instance->allocator->vtbl->Alloc(instance->allocator, sizeof(ICounter));
    if (!counter)
        return QOV_E_OUT_OF_MEMORY;
    counter->vtbl = &counter_vtbl;
    counter->object = (CObject*)(void*)instance;
    counter->refs = 1;
    instance->vtbl->AddRef((IQovUnknown*)(void*)instance);
    *out = counter;
    return QOV_OK;
}

QovResult QOV_CALL DllGetClassForm(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    /* The size covers the header plus total. */
    if (!same(class_id, &c_plugin_class))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = (int32_t)sizeof(CObject);
    *init = init_object;
    *free_fn = free_object;
    return QOV_OK;
}

QovResult QOV_CALL DllCanUnloadNow(void) { return live_objects > 0 ? QOV_E_BUSY : QOV_OK; }

QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    QovClassInfo* table
        = (QovClassInfo*)allocator->vtbl->Alloc(allocator, 3 * sizeof(QovClassInfo));
    if (!table)
        return QOV_E_OUT_OF_MEMORY;
    table[0].class_id = c_plugin_class;
    table[0].version = 1;
    table[0].interface_id = QOV_IID_CLASS_FACTORY;
    table[0].revision = 1;
    /* Both entries name the same class; the second only swaps in the counter's interface ID. */
    table[1] = table[0];
    table[1].interface_id = c_plugin_counter_iid;
    *out = table;
    return QOV_OK;
}

int c_plugin_live_objects(void) { return live_objects; }

/* The layout facts a plug-in relies on, as C sees them. */
size_t c_plugin_instance_header_size(void) { return sizeof(QovInstanceHeader); }
size_t c_plugin_class_info_size(void) { return sizeof(QovClassInfo); }
size_t c_plugin_ref_count_offset(void) { return offsetof(QovInstanceHeader, ref_count); }
