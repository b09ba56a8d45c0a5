/* The plug-in library the plug-in host's tests load: a class made through its class form
 * (version 1, revision 1) that answers IQovInitFromEntry, a class made by its class object,
 * whose objects are plain blocks that hold no reference on the library, and a registering
 * class whose Register adds two entries (a text, an integer, an object and a nested
 * dictionary on the first). Its counters are read through the symbol table. Variants:
 * QOV_TEST_NO_CLASS_INFO leaves out DllGetClassInfo, QOV_TEST_USE_HELPER calls a library
 * beside it at every creation, QOV_TEST_ALWAYS_REGISTER asks to register on every run,
 * QOV_TEST_REGISTER_FAILS fails Register after adding an entry, QOV_TEST_REGISTER_UNMADE
 * lists a registering class that cannot be made, QOV_TEST_LOAD_OPTIONS=N makes
 * the second entry carry load options N. */
#include "facet.h"
#include "qov_abi.h"

#include <stdlib.h>
#include <string.h>

#ifdef QOV_TEST_USE_HELPER
/* Provided by the helper library that the QOV_TEST_USE_HELPER build is linked against. */
int qov_helper_value(void);
#endif

#define BASIC_EXPORT __attribute__((visibility("default")))

/* Made through DllGetClassForm; its objects answer IQovInitFromEntry. */
static const QovGuid form_class
    = { 0xBA51C001, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
/* Made through DllGetClassObject, whose static factory builds Plain objects. */
static const QovGuid factory_class
    = { 0xBA51C002, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
/* Also made through the class form, so its objects count as live like form objects. */
static const QovGuid register_class
    = { 0xBA51C003, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
/* The interfaces the two entries name. */
static const QovGuid entry_iid
    = { 0xBA51C010, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
#ifndef QOV_TEST_LOAD_OPTIONS
/* Needed only when the second entry names a plain interface; with load options it names
   QOV_IID_LOAD_OPTIONS instead. */
static const QovGuid second_iid
    = { 0xBA51C011, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
#endif

/* Counters the tests read. */
BASIC_EXPORT int basic_live_objects;
/* Counts the calls to DllGetClassInfo. */
BASIC_EXPORT int basic_class_info_calls;
/* Set at each form creation in the helper build. */
BASIC_EXPORT int basic_helper_value;
/* Counts Register calls, failed ones included. */
BASIC_EXPORT int basic_register_calls;
/* Counts the calls to basic_init_from_entry. */
BASIC_EXPORT int basic_init_from_entry_calls;

/* The host allocates sizeof(BasicObject) for each form object, so the header must come first. */
typedef struct BasicObject {
    QovInstanceHeader header;
    int32_t value;
} BasicObject;

/* Runs for every form_class and register_class object, so each one counts as live until form_free. */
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
    /* Points at plain_vtbl. */
    const IQovUnknownVtbl* vtbl;
    /* Starts at 1; the object is freed when it reaches 0. */
    uint32_t refs;
} Plain;

/* Answers only IUnknown, adding a reference on success. */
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

/* At zero the block is freed and the live count drops, so that DllCanUnloadNow reflects only
   objects still alive. */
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

/* Serves both IUnknown and the factory itself without counting references, because the factory is
   a static object. */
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

/* The static factory is never freed, so its count stays at 1. */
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

/* The new object starts at 1 reference. A successful query adds one (2), and the release leaves
   the caller's single reference (1). A failed query leaves 1, and the release frees the object and
   undoes the live count. The outer object is ignored. */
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

/* Makes a Plain holding one reference, for use inside Register. */
static QovResult new_plain(void** out) { return factory_create(NULL, NULL, &QOV_IID_UNKNOWN, out); }

/* Locking has no effect. */
static QovResult QOV_CALL factory_lock_server(IQovClassFactory* self, int32_t lock)
{
    (void)self;
    (void)lock;
    return QOV_OK;
}

static const IQovClassFactoryVtbl factory_vtbl = { factory_query_interface, factory_add_ref,
    factory_release, factory_create, factory_lock_server };
static IQovClassFactory factory = { &factory_vtbl };

/* The output is cleared first, so every failure leaves it null. Only factory_class is available
   here. */
BASIC_EXPORT QovResult QOV_CALL DllGetClassObject(
    const QovGuid* class_id, const QovGuid* iid, void** out)
{
    *out = NULL;
    if (!same(class_id, &factory_class))
        return QOV_E_CLASS_NOT_AVAILABLE;
    return factory_query_interface(&factory, iid, out);
}

/* The size includes the terminator, so "basic" takes 6 bytes. */
static QovResult put_text(IQovDict* dict, const char* key, const char* text)
{
    return dict->vtbl->Put(dict, QOV_TYPE_TEXT, text, (uint32_t)strlen(text) + 1, key);
}

static QovResult put_int(IQovDict* dict, const char* key, int32_t value)
{
    return dict->vtbl->Put(dict, QOV_TYPE_INT32, &value, sizeof value, key);
}

static QovResult new_plain(void** out);

/* The first entry, under form_class and naming entry_iid, gets a symbol, an actorType, an object
   and a nested dictionary. The second entry goes under factory_class. Each step runs only after
   success, and the first failure is returned. */
static QovResult QOV_CALL basic_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    IQovDict* details = NULL;
    void* object = NULL;
    QovResult result;
    (void)self;
    basic_register_calls++;
#ifdef QOV_TEST_ALWAYS_REGISTER
    result = registry->vtbl->SetAlwaysRegister(registry, library);
    if (result != QOV_OK)
        return result;
#endif
    result = registry->vtbl->AddEntry(registry, library, &form_class, &entry_iid, &entry);
    if (result == QOV_OK)
        result = put_text(entry, "symbolString", "basic");
    if (result == QOV_OK)
        result = put_int(entry, "actorType", 1);
    if (result == QOV_OK)
        result = new_plain(&object);
    if (result == QOV_OK) {
        /* The reference from new_plain is released whether the Put succeeded or not. */
        result = entry->vtbl->Put(entry, QOV_TYPE_OBJECT, &object, sizeof object, "basicObject");
        ((IQovUnknown*)object)->vtbl->Release((IQovUnknown*)object);
    }
    if (result == QOV_OK)
        result = entry->vtbl->NewSubDict(entry, &details, "basicDetails");
    if (result == QOV_OK)
        result = put_text(details, "Format", "BAS");
    if (result == QOV_OK)
        result = put_int(details, "basicLevel", 2);
#ifdef QOV_TEST_REGISTER_FAILS
    /* Fails only after the first entry, with all its keys, has been added. */
    if (result == QOV_OK)
        return QOV_E_INVALID_ARGUMENT;
#endif
#ifdef QOV_TEST_LOAD_OPTIONS
    /* The second entry carries the build's load options instead of a display name. */
    if (result == QOV_OK)
        result = registry->vtbl->AddEntry(
            registry, library, &factory_class, &QOV_IID_LOAD_OPTIONS, &entry);
    if (result == QOV_OK)
        result = put_int(entry, QOV_KEY_LOAD_OPTIONS, QOV_TEST_LOAD_OPTIONS);
#else
    if (result == QOV_OK)
        result = registry->vtbl->AddEntry(registry, library, &factory_class, &second_iid, &entry);
    if (result == QOV_OK)
        result = put_text(entry, "displayNameString", "Basic second");
#endif
    return result;
}

/* Succeeds only if the entry holds "symbolString". The type that GetInfo writes is not used. */
static QovResult QOV_CALL basic_init_from_entry(IQovInitFromEntry* self, IQovDict* entry)
{
    int32_t type = 0;
    (void)self;
    basic_init_from_entry_calls++;
    /* the entry the object was made from carries the text put at registration */
    return entry->vtbl->GetInfo(entry, &type, NULL, "symbolString");
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), basic_register };

static const IQovInitFromEntryVtbl init_vtbl
    = { FACET_SLOTS(IQovInitFromEntry), basic_init_from_entry };

/* Picks the table for the class and interface asked for. Anything unmatched reaches facet_new with
   a null table. */
BASIC_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    const void* vtbl = NULL;
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        vtbl = &register_vtbl;
    else if (same(class_id, &form_class) && same(iid, &QOV_IID_INIT_FROM_ENTRY))
        vtbl = &init_vtbl;
    else if (same(class_id, &form_class) && same(iid, &entry_iid))
        vtbl = &init_vtbl; /* any table will do: the tests only count it */
#ifdef QOV_TEST_REGISTER_UNMADE
    /* Keeps register_class listed in the class info while it can never be made through here. */
    if (vtbl == &register_vtbl)
        vtbl = NULL;
#endif
    return facet_new(instance, vtbl, out);
}

/* The form and registering classes share a size and init and free functions. The factory class is
   made only by its class object. */
BASIC_EXPORT QovResult QOV_CALL DllGetClassForm(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    if (!same(class_id, &form_class) && !same(class_id, &register_class))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = (int32_t)sizeof(BasicObject);
    *init = form_init;
    *free_fn = form_free;
    return QOV_OK;
}

/* Busy while any form object or Plain object is still alive. */
BASIC_EXPORT QovResult QOV_CALL DllCanUnloadNow(void)
{
    return basic_live_objects > 0 ? QOV_E_BUSY : QOV_OK;
}

#ifndef QOV_TEST_NO_CLASS_INFO
/* Lists the factory, init and entry interfaces for form_class, the factory alone for
   factory_class, and the factory and Register for register_class. */
BASIC_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    static const ClassRow rows[] = {
        { &form_class, &QOV_IID_CLASS_FACTORY },
        { &form_class, &QOV_IID_INIT_FROM_ENTRY },
        { &form_class, &entry_iid },
        { &factory_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
    };
    basic_class_info_calls++;
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
#endif
