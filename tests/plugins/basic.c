/* The plug-in library the plug-in host's tests load: a class made through its class form
 * (version 1, revision 1) and a class made by its class object, whose objects are plain
 * blocks that hold no reference on the library. Its counters are read through the symbol
 * table. Variants: QOV_TEST_NO_CLASS_INFO leaves out DllGetClassInfo, QOV_TEST_USE_HELPER
 * calls a library beside it at every creation. */
#include "qov_abi.h"

#include <stdlib.h>
#include <string.h>

#ifdef QOV_TEST_USE_HELPER
int qov_helper_value(void);
#endif

#define BASIC_EXPORT __attribute__((visibility("default")))

static const QovGuid form_class
    = { 0xBA51C001, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
static const QovGuid factory_class
    = { 0xBA51C002, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };

/* Counters the tests read. */
BASIC_EXPORT int basic_live_objects;
BASIC_EXPORT int basic_class_info_calls;
BASIC_EXPORT int basic_helper_value;

typedef struct BasicObject {
    QovInstanceHeader header;
    int32_t value;
} BasicObject;

static int same(const QovGuid* a, const QovGuid* b) { return memcmp(a, b, sizeof(QovGuid)) == 0; }

static QovResult QOV_CALL form_init(QovInstanceHeader* instance)
{
    ((BasicObject*)(void*)instance)->value = 7;
#ifdef QOV_TEST_USE_HELPER
    basic_helper_value = qov_helper_value();
#endif
    basic_live_objects++;
    return QOV_OK;
}

static void QOV_CALL form_free(QovInstanceHeader* instance)
{
    (void)instance;
    basic_live_objects--;
}

/* An object of the factory class: IUnknown alone, freed at its last release. */
typedef struct Plain {
    const IQovUnknownVtbl* vtbl;
    uint32_t refs;
} Plain;

static QovResult QOV_CALL plain_query_interface(IQovUnknown* self, const QovGuid* iid, void** out)
{
    if (!same(iid, &QOV_IID_UNKNOWN)) {
        *out = NULL;
        return QOV_E_NO_INTERFACE;
    }
    ((Plain*)(void*)self)->refs++;
    *out = self;
    return QOV_OK;
}

static uint32_t QOV_CALL plain_add_ref(IQovUnknown* self) { return ++((Plain*)(void*)self)->refs; }

static uint32_t QOV_CALL plain_release(IQovUnknown* self)
{
    uint32_t count = --((Plain*)(void*)self)->refs;
    if (count == 0) {
        free(self);
        basic_live_objects--;
    }
    return count;
}

static const IQovUnknownVtbl plain_vtbl = { plain_query_interface, plain_add_ref, plain_release };

static QovResult QOV_CALL factory_query_interface(
    IQovClassFactory* self, const QovGuid* iid, void** out)
{
    if (!same(iid, &QOV_IID_UNKNOWN) && !same(iid, &QOV_IID_CLASS_FACTORY)) {
        *out = NULL;
        return QOV_E_NO_INTERFACE;
    }
    *out = self;
    return QOV_OK;
}

static uint32_t QOV_CALL factory_add_ref(IQovClassFactory* self)
{
    (void)self;
    return 1;
}

static uint32_t QOV_CALL factory_release(IQovClassFactory* self)
{
    (void)self;
    return 1;
}

static QovResult QOV_CALL factory_create(
    IQovClassFactory* self, IQovUnknown* outer, const QovGuid* iid, void** out)
{
    Plain* plain;
    QovResult result;
    (void)self;
    (void)outer;
    plain = (Plain*)calloc(1, sizeof(Plain));
    if (!plain)
        return QOV_E_OUT_OF_MEMORY;
    plain->vtbl = &plain_vtbl;
    plain->refs = 1;
    basic_live_objects++;
    result = plain_query_interface((IQovUnknown*)(void*)plain, iid, out);
    plain_release((IQovUnknown*)(void*)plain);
    return result;
}

static QovResult QOV_CALL factory_lock_server(IQovClassFactory* self, int32_t lock)
{
    (void)self;
    (void)lock;
    return QOV_OK;
}

static const IQovClassFactoryVtbl factory_vtbl = { factory_query_interface, factory_add_ref,
    factory_release, factory_create, factory_lock_server };
static IQovClassFactory factory = { &factory_vtbl };

BASIC_EXPORT QovResult QOV_CALL DllGetClassObject(
    const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = NULL;
    if (!same(class_id, &factory_class))
        return QOV_E_CLASS_NOT_AVAILABLE;
    return factory_query_interface(&factory, iid, out);
}

BASIC_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    (void)instance;
    (void)class_id;
    (void)iid;
    *out = NULL;
    return QOV_E_NO_INTERFACE;
}

BASIC_EXPORT QovResult QOV_CALL DllGetClassForm(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    if (!same(class_id, &form_class))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = (int32_t)sizeof(BasicObject);
    *init = form_init;
    *free_fn = form_free;
    return QOV_OK;
}

BASIC_EXPORT QovResult QOV_CALL DllCanUnloadNow(void)
{
    return basic_live_objects > 0 ? QOV_E_BUSY : QOV_OK;
}

#ifndef QOV_TEST_NO_CLASS_INFO
BASIC_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    QovClassInfo* table
        = (QovClassInfo*)allocator->vtbl->Alloc(allocator, 3 * sizeof(QovClassInfo));
    basic_class_info_calls++;
    *out = table;
    if (!table)
        return QOV_E_OUT_OF_MEMORY;
    table[0].class_id = form_class;
    table[0].version = 1;
    table[0].interface_id = QOV_IID_CLASS_FACTORY;
    table[0].revision = 1;
    table[1].class_id = factory_class;
    table[1].version = 1;
    table[1].interface_id = QOV_IID_CLASS_FACTORY;
    table[1].revision = 1;
    return QOV_OK; /* the third entry stays zero: the end */
}
#endif
