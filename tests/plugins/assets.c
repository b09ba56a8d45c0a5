/* A plug-in library of asset types: "Plain" twice (the registration the walk meets first wins), a
 * type whose name is longer than 31 characters, and a transition ("actorType" 2) that is no asset
 * type; built with ASSETS_TILE_ONLY, the one type "Tile" with the display name "Tile maker". Its
 * assets keep three bytes of properties and eight of media and count what the host asks of them,
 * read through the symbol table. */
#include "asset_slots.h"
#include "facet.h"
#include "qov_abi.h"

#include <string.h>

/* Gives symbols default visibility so that the host finds the entry points and reads the counters
   through the symbol table. */
#define ASSETS_EXPORT __attribute__((visibility("default")))

/* The class whose Register interface lists the asset types. */
static const QovGuid register_class
    = { 0xC0C0C401, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCB } };
/* The first "Plain" registration, and in the ASSETS_TILE_ONLY build the "Tile" type. */
static const QovGuid plain_class
    = { 0xC0C0C402, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCB } };
/* The second "Plain" registration, with caps 6. Every asset made of this class is counted in
   assets_shadow_made. */
static const QovGuid shadow_class
    = { 0xC0C0C403, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCB } };
static const QovGuid long_class
    = { 0xC0C0C404, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCB } };
/* Registered with actorType 2, though DllGetInterface still makes assets of it. */
static const QovGuid wipe_class
    = { 0xC0C0C405, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCB } };

/* The live-object count handed to FACET_COUNTED_EXPORTS. */
ASSETS_EXPORT int assets_live_objects;
/* Counts new_media calls. */
ASSETS_EXPORT int assets_new_media;
/* Counts props_in calls. */
ASSETS_EXPORT int assets_props_in;
/* Counts media_in calls. */
ASSETS_EXPORT int assets_media_in;
/* Counts free_media calls, which free nothing. */
ASSETS_EXPORT int assets_media_freed;
ASSETS_EXPORT int assets_shadow_made; /* assets of the second "Plain" */
ASSETS_EXPORT int32_t assets_media_bytes = 1000; /* what GetMediaSize answers */

/* The property and media buffers are stored inline, and their sizes match the 3 and 8 that three()
   and eight() report. */
typedef struct Asset {
    Facet facet; /* first: the facet's slots serve the asset */
    uint8_t props[3];
    uint8_t media[8];
} Asset;

/* Valid only because the facet, whose vtbl pointer heads it, is the first member of Asset. */
static Asset* asset_of(IQovAsset* self) { return (Asset*)(void*)self; }

/* Every asset reports an 80-wide, 60-high rectangle at the origin. */
static QovResult QOV_CALL default_rect(IQovAsset* self, QovRect* out)
{
    (void)self;
    out->top = 0;
    out->left = 0;
    out->bottom = 60;
    out->right = 80;
    return QOV_OK;
}

/* Fills the properties and media with fixed bytes, so that a test can tell fresh media from bytes
   read back in. The argument is ignored. */
static QovResult QOV_CALL new_media(IQovAsset* self, int32_t argument)
{
    (void)argument;
    assets_new_media++;
    memcpy(asset_of(self)->props, "\x11\x22\x33", 3);
    memcpy(asset_of(self)->media, "NEWMEDIA", 8);
    return QOV_OK;
}

/* Returns the first failure of Open or Write; Close runs even when Open failed. */
static QovResult write_bytes(IQovStream* stream, const void* bytes, int32_t count)
{
    QovResult r = stream->vtbl->Open(stream, 2, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Write(stream, bytes, count, NULL);
    stream->vtbl->Close(stream);
    return r;
}

/* Reads up to count bytes into the buffer and returns the result of Open or Read. Close runs
   either way. */
static QovResult read_bytes(IQovStream* stream, void* bytes, int32_t count)
{
    int32_t got = 0;
    QovResult r = stream->vtbl->Open(stream, 0, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Read(stream, bytes, count, &got);
    stream->vtbl->Close(stream);
    return r;
}

static QovResult QOV_CALL media_out(IQovAsset* self, IQovStream* stream)
{
    return write_bytes(stream, asset_of(self)->media, 8);
}

static QovResult QOV_CALL media_in(IQovAsset* self, IQovStream* stream)
{
    assets_media_in++;
    return read_bytes(stream, asset_of(self)->media, 8);
}

/* Only counts the call, since the media lives inside the asset. */
static QovResult QOV_CALL free_media(IQovAsset* self)
{
    (void)self;
    assets_media_freed++;
    return QOV_OK;
}

/* Reports whatever assets_media_bytes holds, independent of the 8-byte buffer, so tests can vary
   the size the host sees. */
static QovResult QOV_CALL media_size(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = assets_media_bytes;
    return QOV_OK;
}

static QovResult QOV_CALL eight(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = 8;
    return QOV_OK;
}

static QovResult QOV_CALL props_out(IQovAsset* self, IQovStream* stream)
{
    return write_bytes(stream, asset_of(self)->props, 3);
}

static QovResult QOV_CALL props_in(IQovAsset* self, IQovStream* stream)
{
    assets_props_in++;
    return read_bytes(stream, asset_of(self)->props, 3);
}

static QovResult QOV_CALL three(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = 3;
    return QOV_OK;
}

/* Assets make no actor: the output is set to null and the call answers not implemented. */
static QovResult QOV_CALL new_actor(IQovAsset* self, void** actor)
{
    (void)self;
    *actor = NULL;
    return QOV_E_NOT_IMPLEMENTED;
}

/* The table is filled by position, so the order of the slots must follow the field order of
   IQovAssetVtbl. The shared helpers from asset_slots.h fill the property, call, callback, notice
   and argumentless slots. */
static const IQovAssetVtbl asset_vtbl = { FACET_SLOTS(IQovAsset), asset_no_value, asset_no_set_prop,
    asset_no_call, asset_ignore_callback, asset_ignore_notify, default_rect, new_media, media_out,
    media_in, free_media, media_size, eight, props_out, props_in, asset_nothing, asset_nothing,
    three, new_actor };

/* Takes memory from the instance's allocator and zeroes it, so both buffers start as zeros. It
   starts the asset with one reference and adds one to the instance. On allocation failure the
   output stays null. */
static QovResult new_asset(QovInstanceHeader* instance, void** out)
{
    Asset* asset = (Asset*)instance->allocator->vtbl->Alloc(instance->allocator, sizeof(Asset));
    *out = NULL;
    if (!asset)
        return QOV_E_OUT_OF_MEMORY;
    memset(asset, 0, sizeof *asset);
    asset->facet.vtbl = &asset_vtbl;
    asset->facet.instance = instance;
    asset->facet.refs = 1;
    instance->vtbl->AddRef((IQovUnknown*)(void*)instance);
    *out = asset;
    return QOV_OK;
}

/* ---- registering */

static QovResult add_type(IQovRegistry* registry, IQovDict* library, const QovGuid* class_id,
    int32_t actor_type, const char* name, int32_t caps)
{
    /* Each Put runs only if everything before it succeeded, so the first failure is returned and
       later keys are not written. The name's size includes its terminator, so "Plain" takes 6
       bytes. */
    IQovDict* entry = NULL;
    QovResult r = registry->vtbl->AddEntry(registry, library, class_id, &QOV_IID_ASSET, &entry);
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &actor_type, 4, "actorType");
    if (r == QOV_OK)
        r = entry->vtbl->Put(
            entry, QOV_TYPE_TEXT, name, (uint32_t)strlen(name) + 1, "symbolString");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &caps, 4, "assetCaps");
    if (r == QOV_OK && caps == 6) /* the "Plain" that wins has a display name */
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Plain maker", 12, "displayNameString");
    /* "Tile maker" is 10 characters, so 11 bytes with the terminator; likewise "Plain maker" above
       takes 12. */
    if (r == QOV_OK && strcmp(name, "Tile") == 0)
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Tile maker", 11, "displayNameString");
    return r;
}

static QovResult QOV_CALL assets_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    QovResult r;
    (void)self;
#ifdef ASSETS_TILE_ONLY
    r = add_type(registry, library, &plain_class, 1, "Tile", 5);
#else
    /* The types are registered in this order, and each one only if the ones before it succeeded.
       The later "Plain" differs only in its class and its caps of 6. */
    r = add_type(registry, library, &plain_class, 1, "Plain", 5);
    if (r == QOV_OK)
        r = add_type(registry, library, &shadow_class, 1, "Plain", 6);
    if (r == QOV_OK)
        r = add_type(
            registry, library, &long_class, 1, "LongTypeNameThatRunsPastThirtyTwoBytes", 7);
    if (r == QOV_OK)
        r = add_type(registry, library, &wipe_class, 2, "Wipe", 8);
#endif
    return r;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), assets_register };

/* All four registered types count, the actorType 2 transition included. */
static int is_asset_class(const QovGuid* class_id)
{
    return same(class_id, &plain_class) || same(class_id, &shadow_class)
        || same(class_id, &long_class) || same(class_id, &wipe_class);
}

/* The registering class hands out only its Register interface, and the asset classes only
   IQovAsset. Every other request goes to facet_new with no table. */
ASSETS_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        return facet_new(instance, &register_vtbl, out);
    if (is_asset_class(class_id) && same(iid, &QOV_IID_ASSET)) {
        /* A shadow asset is counted before it is made, so the count rises even if the allocation
           fails. */
        if (same(class_id, &shadow_class))
            assets_shadow_made++;
        return new_asset(instance, out);
    }
    return facet_new(instance, NULL, out);
}

/* The classes the counted exports are told the library knows. */
static int assets_known(const QovGuid* class_id)
{
    return same(class_id, &register_class) || is_asset_class(class_id);
}

FACET_COUNTED_EXPORTS(ASSETS_EXPORT, assets_live_objects, assets_known)

ASSETS_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Each class is listed with the class factory and the one interface it serves. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &plain_class, &QOV_IID_CLASS_FACTORY },
        { &plain_class, &QOV_IID_ASSET },
        { &shadow_class, &QOV_IID_CLASS_FACTORY },
        { &shadow_class, &QOV_IID_ASSET },
        { &long_class, &QOV_IID_CLASS_FACTORY },
        { &long_class, &QOV_IID_ASSET },
        { &wipe_class, &QOV_IID_CLASS_FACTORY },
        { &wipe_class, &QOV_IID_ASSET },
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
