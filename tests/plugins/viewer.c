/* A plug-in library offering the viewer service: its registering class adds the viewer's
 * entry; the viewer counts its Start and Stop calls and its live instances, read through the
 * symbol table. */
#include "facet.h"
#include "qov_abi.h"

/* Exported counters and entry points get default visibility, so they stay in the library's dynamic
   symbol table. This holds whatever default visibility the build uses, and lets the loader and the
   tests look them up by name. */
#define VIEWER_EXPORT __attribute__((visibility("default")))

/* Class id of the registering class. DllGetInterface, viewer_known and DllGetClassInfo all compare
   against this one value, so the three agree on which class it is. */
static const QovGuid register_class
    = { 0xC0C0C201, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC9 } };

/* Live-instance counter handed to FACET_COUNTED_EXPORTS below; tests read it through the symbol
   table. */
VIEWER_EXPORT int viewer_live_objects;
/* Each viewer_start call adds one and nothing here resets it, so a test compares the value before
   and after. */
VIEWER_EXPORT int viewer_start_calls;
VIEWER_EXPORT int viewer_stop_calls;

/* Adds the viewer service's entry to the library dict, pairing its class id with the viewer
   interface id. The entry handed back is not used further, and AddEntry's result is returned
   unchanged. */
static QovResult QOV_CALL viewer_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    (void)self;
    return registry->vtbl->AddEntry(
        registry, library, &QOV_CLSID_VIEWER_SERVICE, &QOV_IID_VIEWER_SERVICE, &entry);
}

static QovResult QOV_CALL viewer_start(IQovViewerService* self)
{
    (void)self;
    viewer_start_calls++;
    return QOV_OK;
}

static QovResult QOV_CALL viewer_stop(IQovViewerService* self)
{
    (void)self;
    viewer_stop_calls++;
    return QOV_OK;
}

/* Fills every slot of the viewer vtable that this library does not serve, answering
   not-implemented. */
static QovResult QOV_CALL viewer_reserved(IQovViewerService* self)
{
    (void)self;
    return QOV_E_NOT_IMPLEMENTED;
}

/* *out is set to NULL before the failure is returned, so the caller's pointer holds NULL rather
   than whatever it held before. */
static QovResult QOV_CALL viewer_registrations(IQovViewerService* self, int32_t flags,
    const QovGuid* iid, int32_t current, IQovRegistrationList** out)
{
    (void)self, (void)flags, (void)iid, (void)current;
    *out = NULL;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL viewer_media_for_file(
    IQovViewerService* self, const char* native, IQovUnknown** out)
{
    (void)self, (void)native;
    *out = NULL;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL viewer_asset_from_media(
    IQovViewerService* self, IQovUnknown* media, char* type, int32_t size, IQovAsset** out)
{
    (void)self, (void)media, (void)type, (void)size;
    *out = NULL;
    return QOV_E_NOT_IMPLEMENTED;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), viewer_register };
/* Slot order must match IQovViewerServiceVtbl after the FACET_SLOTS entries. Start, stop and
   registrations come first, media_for_file is the sixth viewer slot, asset_from_media the
   fifteenth, and every other slot is viewer_reserved. */
static const IQovViewerServiceVtbl viewer_vtbl = { FACET_SLOTS(IQovViewerService), viewer_start,
    viewer_stop, viewer_registrations, viewer_reserved, viewer_reserved, viewer_media_for_file,
    viewer_reserved, viewer_reserved, viewer_reserved, viewer_reserved, viewer_reserved,
    viewer_reserved, viewer_reserved, viewer_reserved, viewer_asset_from_media };

/* Chooses the vtable for the exact class and interface pair asked for. Any other pair leaves vtbl
   NULL, and facet_new decides what that NULL yields. */
VIEWER_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    const void* vtbl = NULL;
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        vtbl = &register_vtbl;
    else if (same(class_id, &QOV_CLSID_VIEWER_SERVICE) && same(iid, &QOV_IID_VIEWER_SERVICE))
        vtbl = &viewer_vtbl;
    return facet_new(instance, vtbl, out);
}

/* True only for the two class ids this library serves; FACET_COUNTED_EXPORTS is given it to decide
   which classes to answer. */
static int viewer_known(const QovGuid* class_id)
{
    return same(class_id, &register_class) || same(class_id, &QOV_CLSID_VIEWER_SERVICE);
}

FACET_COUNTED_EXPORTS(VIEWER_EXPORT, viewer_live_objects, viewer_known)

VIEWER_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Each class is listed with the class-factory interface and with its own interface, four rows
       in all; class_info_table builds the reply from them with the caller's allocator. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &QOV_CLSID_VIEWER_SERVICE, &QOV_IID_CLASS_FACTORY },
        { &QOV_CLSID_VIEWER_SERVICE, &QOV_IID_VIEWER_SERVICE },
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
