/* A plug-in library with one asset type, "Box": three bytes of properties (its colour, red green
 * blue, blue until told), eight of media, 80 x 60. An integer in the icon's data slot 1 is its
 * colour (0xRRGGBB) too, watched: a change redraws its sprites (SetFlags 2, event 22, then each
 * sprite damages its rectangle through the companion). A colour the asset read back (properties
 * or its own state) stands over the slot's first value. Its sprites fill their rectangle with the
 * colour through DrawDib, ask for mouse and shown events, and append each mouse press to the file
 * BOXES_OUT names ("click X Y"), for the end-to-end run. A sprite keeps its count of presses
 * through its persist part ("loaded N" when it reads one back). */
#include "asset_slots.h"
#include "facet.h"
#include "qov_abi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* BOXES_EXPORT gives the exported counter and entry points default visibility, so the host can
   find them by name in the built library. */
#define BOXES_EXPORT __attribute__((visibility("default")))

static const QovGuid register_class
    = { 0xB0B0B001, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };
static const QovGuid box_class
    = { 0xB0B0B002, 0x0001, 0x0001, { 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7 } };

/* Exported live count handed to FACET_COUNTED_EXPORTS together with boxes_known; new_actor and
   sprite_release never touch it, so sprites are not included. */
BOXES_EXPORT int boxes_live_objects;

/* A persist part lives inside its owner, and its reference counting and queries go to that owner,
   so handing out &persist keeps the whole owner alive. Its vtbl decides whether it saves an
   asset's colour or a sprite's click count. */
typedef struct Persist {
    const IQovPersistVtbl* vtbl;
    IQovUnknown* owner;
} Persist;

/* asset_of casts the interface pointer straight to Asset, and asset_vtbl uses facet_add_ref
   directly, so the Facet and its vtbl must sit at offset zero. */
typedef struct Asset {
    Facet facet; /* first: the facet's slots serve the asset */
    IQovAssetCallback2* callback; /* held */
    Persist persist;
    uint8_t colour[3];
    uint8_t media[8];
    /* Set by colour_load or props_in; while it is set, set_callback notes slot 1's value as kept
       instead of taking it. notify still takes later slot changes whatever this flag says. */
    int stored; /* the colour came from stored properties or state: the slot's value waits */
} Asset;

/* new_actor makes one sprite per call from the asset's instance allocator; each sprite holds one
   reference on its asset, given back in sprite_release. */
typedef struct Sprite {
    const IQovSpriteVtbl* vtbl;
    uint32_t refs;
    Asset* asset; /* held */
    IQovSpriteCallback* callback;
    Persist persist;
    /* Counts code-1 events; the sprite's persist part saves and loads it as four raw bytes. */
    int32_t clicks;
    int changed; /* event 22 came: the next Update reports the rectangle */
} Sprite;

static Asset* asset_of(IQovAsset* self) { return (Asset*)(void*)self; }
static Sprite* sprite_of(IQovSprite* self) { return (Sprite*)(void*)self; }
/* The allocator belongs to the instance header the asset was made with; sprites are carved from it
   too, so freeing a sprite needs its asset still readable. */
static IQovAllocator* allocator_of(Asset* asset) { return asset->facet.instance->allocator; }

static QovResult QOV_CALL asset_query(IQovAsset* self, const QovGuid* iid, void** out)
{
    Asset* asset = asset_of(self);
    /* Only the persist id is answered here; the embedded part is returned with a facet reference,
       so counts on it land on the asset itself. Every other id goes to the facet. */
    if (!same(iid, &QOV_IID_PERSIST))
        return facet_query_interface(&asset->facet, iid, out);
    facet_add_ref(&asset->facet);
    *out = &asset->persist;
    return QOV_OK;
}

/* The last reference lets go of the callback too. */
static uint32_t QOV_CALL asset_release(IQovAsset* self)
{
    Asset* asset = asset_of(self);
    /* The callback is released while the asset is still readable, so the count is checked as it
       stands before facet_release takes one off; a count of 1 means this is the last release. */
    if (asset->facet.refs == 1 && asset->callback) {
        asset->callback->vtbl->Release(asset->callback);
        asset->callback = NULL;
    }
    return facet_release(&asset->facet);
}

static void note(const char* line)
{
    /* Each line reopens the BOXES_OUT file in append mode and closes it again. When the variable
       is unset or the file cannot open, the line is dropped silently. */
    const char* path = getenv("BOXES_OUT");
    FILE* out = path ? fopen(path, "a") : NULL;
    if (!out)
        return;
    fputs(line, out);
    fclose(out);
}

/* Declared ahead because the persist parts above their definitions already call them. */
static QovResult write_bytes(IQovStream* stream, const void* bytes, int32_t count);
static QovResult read_bytes(IQovStream* stream, void* bytes, int32_t count);

/* ---- the sprite */

static QovResult QOV_CALL sprite_query(IQovSprite* self, const QovGuid* iid, void** out)
{
    *out = NULL;
    /* Only the persist part is offered; any other id fails with out cleared. The reference is
       taken on the sprite's own count because the part shares it. */
    if (!same(iid, &QOV_IID_PERSIST))
        return QOV_E_NO_INTERFACE;
    sprite_of(self)->refs++;
    *out = &sprite_of(self)->persist;
    return QOV_OK;
}

static Sprite* persist_sprite(IQovPersist* self)
{
    /* Valid only for parts set up with persist_vtbl, whose owner is a Sprite; persist_asset is the
       counterpart for colour_vtbl parts. */
    return (Sprite*)(void*)((Persist*)(void*)self)->owner;
}

/* The persist parts answer for their owner, a sprite or an asset. */
static QovResult QOV_CALL persist_query(IQovPersist* self, const QovGuid* iid, void** out)
{
    IQovUnknown* owner = ((Persist*)(void*)self)->owner;
    /* Because the query goes to the owner, asking a part for the persist interface hands back the
       same part again. */
    return owner->vtbl->QueryInterface(owner, iid, out);
}

static uint32_t QOV_CALL persist_add_ref(IQovPersist* self)
{
    IQovUnknown* owner = ((Persist*)(void*)self)->owner;
    return owner->vtbl->AddRef(owner);
}

static uint32_t QOV_CALL persist_release(IQovPersist* self)
{
    IQovUnknown* owner = ((Persist*)(void*)self)->owner;
    return owner->vtbl->Release(owner);
}

static QovResult QOV_CALL persist_size(IQovPersist* self, int32_t* size)
{
    (void)self;
    *size = 4;
    return QOV_OK;
}

static Asset* persist_asset(IQovPersist* self)
{
    return (Asset*)(void*)((Persist*)(void*)self)->owner;
}

static QovResult QOV_CALL colour_size(IQovPersist* self, int32_t* size)
{
    (void)self;
    *size = 3;
    return QOV_OK;
}

static QovResult QOV_CALL colour_save(IQovPersist* self, IQovStream* stream)
{
    return write_bytes(stream, persist_asset(self)->colour, 3);
}

static QovResult QOV_CALL colour_load(IQovPersist* self, IQovStream* stream)
{
    char line[32];
    uint8_t colour[3];
    /* The read goes into a local first, so a failed read leaves the asset's colour alone. A
       success marks the colour stored, which makes set_callback keep it over slot 1's first value. */
    QovResult r = read_bytes(stream, colour, 3);
    if (r != QOV_OK)
        return r;
    memcpy(persist_asset(self)->colour, colour, 3);
    persist_asset(self)->stored = 1;
    /* Example: the bytes 12 34 56 note the line "colour 123456". */
    snprintf(line, sizeof line, "colour %02X%02X%02X\n", colour[0], colour[1], colour[2]);
    note(line);
    return QOV_OK;
}

static const IQovPersistVtbl colour_vtbl
    = { persist_query, persist_add_ref, persist_release, colour_size, colour_save, colour_load };

static QovResult QOV_CALL persist_save(IQovPersist* self, IQovStream* stream)
{
    /* The int32 is written in host byte order, and persist_load reads it back the same way. */
    return write_bytes(stream, &persist_sprite(self)->clicks, 4);
}

static QovResult QOV_CALL persist_load(IQovPersist* self, IQovStream* stream)
{
    char line[32];
    int32_t clicks = 0;
    QovResult r = read_bytes(stream, &clicks, 4);
    if (r != QOV_OK)
        return r;
    /* The count changes only after the read reports OK; on failure the sprite keeps the clicks it
       had. */
    persist_sprite(self)->clicks = clicks;
    snprintf(line, sizeof line, "loaded %d\n", (int)clicks);
    note(line);
    return QOV_OK;
}

static const IQovPersistVtbl persist_vtbl
    = { persist_query, persist_add_ref, persist_release, persist_size, persist_save, persist_load };

static uint32_t QOV_CALL sprite_add_ref(IQovSprite* self) { return ++sprite_of(self)->refs; }

static QovResult QOV_CALL sprite_set_callback(IQovSprite* self, IQovSpriteCallback* callback)
{
    Sprite* sprite = sprite_of(self);
    /* AddRef comes before Release, so setting the same callback again cannot drop it to zero in
       between. Passing NULL just releases the old one. */
    if (callback)
        callback->vtbl->AddRef(callback);
    if (sprite->callback)
        sprite->callback->vtbl->Release(sprite->callback);
    sprite->callback = callback;
    return QOV_OK;
}

static uint32_t QOV_CALL sprite_release(IQovSprite* self)
{
    Sprite* sprite = sprite_of(self);
    uint32_t left = --sprite->refs;
    if (left == 0) {
        /* Order matters: the asset pointer is copied before the sprite is freed, the callback goes
           first, and the asset reference is dropped last, because allocator_of must read the
           asset. */
        Asset* asset = sprite->asset;
        sprite_set_callback(self, NULL);
        allocator_of(asset)->vtbl->Free(allocator_of(asset), sprite);
        asset_release((IQovAsset*)(void*)asset);
    }
    return left;
}

static QovResult QOV_CALL sprite_no_prop(IQovSprite* self, uint32_t symbol, QovValue* out)
{
    (void)self;
    (void)symbol;
    (void)out;
    /* Serves the property slot; every property lookup on a sprite fails as not implemented. */
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL sprite_info(IQovSprite* self, QovSpriteInfo* out)
{
    (void)self;
    out->flags = 0x02 | 0x40; /* mouse and shown events */
    out->flags2 = 1; /* no stepping */
    out->mode = 0;
    out->mode2 = 0;
    return QOV_OK;
}

/* After event 22 the sprite's own rectangle is damaged through the companion, and noted. */
static QovResult QOV_CALL sprite_update(
    IQovSprite* self, IQovStageChange* changes, const QovDrawInfo* info)
{
    Sprite* sprite = sprite_of(self);
    QovRect rect;
    QovResult r;
    char line[64];
    /* With no pending change, or no change sink or draw info, nothing is damaged. In the last two
       cases changed stays set for a later update. */
    if (!sprite->changed || !changes || !info)
        return QOV_OK;
    /* Cleared before AddDamageRect, so a failed damage call is not retried on the next update. */
    sprite->changed = 0;
    rect.top = info->top;
    rect.left = info->left;
    rect.bottom = info->bottom;
    rect.right = info->right;
    r = changes->vtbl->AddDamageRect(changes, &rect);
    if (r == QOV_OK) {
        /* Example: a draw rectangle with left 10, top 20, right 90, bottom 80 notes "damage 10 20
           90 80". */
        snprintf(line, sizeof line, "damage %d %d %d %d\n", (int)rect.left, (int)rect.top,
            (int)rect.right, (int)rect.bottom);
        note(line);
    }
    return r;
}

static QovResult QOV_CALL sprite_hit(
    IQovSprite* self, const QovDrawInfo* info, int32_t v, int32_t h, int32_t* hit)
{
    (void)self;
    *hit = v >= info->top && v < info->bottom && h >= info->left && h < info->right;
    return QOV_OK;
}

/* A bitmap header followed by two palette entries, laid out so its address can pass as
   QovBitmapInfo. The memset leaves the palette entries zero. */
typedef struct Dot {
    QovBitmapInfoHeader header;
    QovRgbQuad colors[2];
} Dot;

static QovResult QOV_CALL sprite_draw(
    IQovSprite* self, IQovDrawSurface* surface, const QovDrawInfo* info)
{
    Asset* asset = sprite_of(self)->asset;
    IQovCallback* callback = asset->facet.instance->callback;
    void* out = NULL;
    IQovUtils2* utils;
    IQovDrawSurface* source = NULL;
    QovDrawTarget target;
    Dot dot;
    /* blue, green, red, spare */
    uint32_t pixel = (uint32_t)asset->colour[2] | (uint32_t)asset->colour[1] << 8
        | (uint32_t)asset->colour[0] << 16;
    /* Example: colour 12 34 56 gives the pixel above as 0x00123456, which in little-endian memory
       reads 56 34 12 00. one covers the whole one-pixel bitmap. */
    QovRect to, one = { 0, 0, 1, 1 };
    /* Utilities are fetched on each draw and released at the end. If that fetch fails, the call
       returns before anything is drawn. */
    QovResult r
        = callback->vtbl->CreateInstance(callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_UTILS2, &out);
    if (r != QOV_OK)
        return r;
    utils = (IQovUtils2*)out;
    memset(&dot, 0, sizeof dot);
    dot.header.size = 40;
    dot.header.width = 1;
    dot.header.height = 1;
    dot.header.planes = 1;
    dot.header.bit_count = 32;
    /* target wraps pixel as a 1 x 1, 32-bit bitmap; NewGC turns it into the source surface that
       DrawDib reads. */
    memset(&target, 0, sizeof target);
    target.kind = 2;
    target.info = (const QovBitmapInfo*)(const void*)&dot;
    target.bits = &pixel;
    r = utils->vtbl->NewGC(utils, &target, &source);
    /* If NewGC fails, its result is returned and nothing is drawn. If it succeeds but yields no
       surface, r stays OK. */
    if (r == QOV_OK && source) {
        to.top = info->top;
        to.left = info->left;
        to.bottom = info->bottom;
        to.right = info->right;
        /* The whole one-pixel source rectangle is drawn into the sprite's rectangle, and the
           source is released straight after. */
        r = surface->vtbl->DrawDib(surface, &to, source, &one, 0, NULL, 0);
        source->vtbl->Release(source);
    }
    utils->vtbl->Release(utils);
    return r;
}

static QovResult QOV_CALL sprite_event(
    IQovSprite* self, const QovSpriteState* state, const QovSpriteEvent* event, int32_t* handled)
{
    char line[64];
    (void)state;
    *handled = 0;
    /* Event 22 marks the sprite only when it has a callback, and returns AssetChanged's result
       with handled left 0. Without a callback the event falls through unhandled. */
    if (event->code == 22 && sprite_of(self)->callback) {
        sprite_of(self)->changed = 1;
        return sprite_of(self)->callback->vtbl->AssetChanged(sprite_of(self)->callback);
    }
    if (event->code == 1) {
        sprite_of(self)->clicks++;
        /* The line puts h before v: h 5 and v 7 note "click 5 7". */
        snprintf(line, sizeof line, "click %d %d\n", (int)event->h, (int)event->v);
        note(line);
        *handled = 1;
    }
    return QOV_OK;
}

/* Slot order follows IQovSpriteVtbl; the three NULL slots have no implementation in this library. */
static const IQovSpriteVtbl sprite_vtbl = { sprite_query, sprite_add_ref, sprite_release,
    sprite_no_prop, NULL, NULL, sprite_set_callback, NULL, sprite_info, sprite_update, sprite_hit,
    sprite_draw, sprite_event };

/* ---- the asset */

/* An integer value becomes the colour; anything else leaves it. */
static int take_colour(Asset* asset, const QovValue* value)
{
    /* Example: payload 0xFF8000 gives the colour FF 80 00; bits above 24 are dropped, so 0x1FF8000
       gives the same. It returns 1 only when the colour was taken, and notify relies on that. */
    if (!value || value->type != QOV_TYPE_INTEGER)
        return 0;
    asset->colour[0] = (uint8_t)(value->payload >> 16);
    asset->colour[1] = (uint8_t)(value->payload >> 8);
    asset->colour[2] = (uint8_t)value->payload;
    return 1;
}

static QovResult QOV_CALL set_callback(IQovAsset* self, IQovAssetCallback2* callback)
{
    Asset* asset = asset_of(self);
    void* out = NULL;
    QovValue value;
    char line[32];
    /* The callback is swapped with the same AddRef-before-Release order as sprites. A NULL
       callback, or one without icon data, leaves the colour as it was, and the call still
       succeeds. */
    if (callback)
        callback->vtbl->AddRef(callback);
    if (asset->callback)
        asset->callback->vtbl->Release(asset->callback);
    asset->callback = callback;
    if (!callback || callback->vtbl->QueryInterface(callback, &QOV_IID_ICON_DATA, &out) != QOV_OK)
        return QOV_OK;
    memset(&value, 0, sizeof value);
    /* A stored colour (properties, or the asset's state) stands until the slot changes. */
    if (((IQovIconData*)out)->vtbl->EvaluateData((IQovIconData*)out, 1, &value) == QOV_OK
        && value.type == QOV_TYPE_INTEGER) {
        /* Example: a slot value of 0x0000FF on an asset with a stored colour notes "slot 1 0000FF
           kept". */
        snprintf(line, sizeof line, "slot 1 %06X%s\n", (unsigned)(value.payload & 0xFFFFFF),
            asset->stored ? " kept" : "");
        note(line);
        /* Only an integer slot value is taken and watched; a failed evaluation or another type
           leaves both colour and watch alone. */
        if (!asset->stored)
            take_colour(asset, &value);
        ((IQovIconData*)out)->vtbl->WatchData((IQovIconData*)out, 1, &value);
    }
    ((IQovIconData*)out)->vtbl->Release((IQovIconData*)out);
    return QOV_OK;
}

static QovResult QOV_CALL notify(IQovAsset* self, int32_t message, void* data)
{
    Asset* asset = asset_of(self);
    const QovDataChange* change = (const QovDataChange*)data;
    /* Only a data change on slot 1 carrying an integer recolours. take_colour runs before the
       callback check, so the colour changes even when no callback is set, but flag 2 is only asked
       of an existing callback. */
    if (message != QOV_NOTIFY_DATA_CHANGED || !change || change->slot != 1
        || !take_colour(asset, change->value) || !asset->callback)
        return QOV_OK;
    return asset->callback->vtbl->SetFlags(asset->callback, 2);
}

static QovResult QOV_CALL default_rect(IQovAsset* self, QovRect* out)
{
    (void)self;
    /* An 80-wide, 60-tall rectangle anchored at the origin. */
    out->top = 0;
    out->left = 0;
    out->bottom = 60;
    out->right = 80;
    return QOV_OK;
}

static QovResult QOV_CALL new_media(IQovAsset* self, int32_t argument)
{
    (void)argument;
    /* The eight bytes carry no terminator, which is why media_in prints them with %.8s. */
    memcpy(asset_of(self)->media, "BOXMEDIA", 8);
    note("new media\n");
    return QOV_OK;
}

static QovResult write_bytes(IQovStream* stream, const void* bytes, int32_t count)
{
    /* Close runs whether or not Open succeeded; the result is Open's failure or else Write's. The
       written count is not asked for. */
    QovResult r = stream->vtbl->Open(stream, 2, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Write(stream, bytes, count, NULL);
    stream->vtbl->Close(stream);
    return r;
}

static QovResult read_bytes(IQovStream* stream, void* bytes, int32_t count)
{
    int32_t got = 0;
    /* Close runs after any Open attempt; the result is Open's failure or else Read's. */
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
    char line[32];
    uint8_t* media = asset_of(self)->media;
    QovResult r = read_bytes(stream, media, 8);
    if (r == QOV_OK) {
        /* Example: the media set by new_media notes "media BOXMEDIA". */
        snprintf(line, sizeof line, "media %.8s\n", (const char*)media);
        note(line);
    }
    return r;
}

static QovResult QOV_CALL eight(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = 8;
    return QOV_OK;
}

static QovResult QOV_CALL props_out(IQovAsset* self, IQovStream* stream)
{
    return write_bytes(stream, asset_of(self)->colour, 3);
}

static QovResult QOV_CALL props_in(IQovAsset* self, IQovStream* stream)
{
    /* A short or failed read keeps the colour it had. */
    uint8_t colour[3];
    /* Same pattern as colour_load, noted as "props" and marking the colour stored. */
    QovResult r = read_bytes(stream, colour, 3);
    char line[32];
    if (r == QOV_OK) {
        memcpy(asset_of(self)->colour, colour, 3);
        asset_of(self)->stored = 1;
        snprintf(line, sizeof line, "props %02X%02X%02X\n", colour[0], colour[1], colour[2]);
        note(line);
    }
    return r;
}

static QovResult QOV_CALL three(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = 3;
    return QOV_OK;
}

static QovResult QOV_CALL new_actor(IQovAsset* self, void** actor)
{
    Asset* asset = asset_of(self);
    /* Each sprite starts with one reference for the caller, no callback, zero clicks and its
       persist part wired to itself. On allocation failure actor stays NULL. */
    Sprite* sprite = (Sprite*)allocator_of(asset)->vtbl->Alloc(allocator_of(asset), sizeof(Sprite));
    *actor = NULL;
    if (!sprite)
        return QOV_E_OUT_OF_MEMORY;
    memset(sprite, 0, sizeof *sprite);
    sprite->vtbl = &sprite_vtbl;
    sprite->refs = 1;
    sprite->asset = asset;
    sprite->persist.vtbl = &persist_vtbl;
    sprite->persist.owner = (IQovUnknown*)(void*)sprite;
    /* This asset reference is the one sprite_release gives back. */
    facet_add_ref(&asset->facet);
    *actor = sprite;
    return QOV_OK;
}

/* Slot order follows IQovAssetVtbl. facet_add_ref is cast to the asset signature, which works only
   because Facet is the first member of Asset. */
static const IQovAssetVtbl asset_vtbl
    = { asset_query, (uint32_t(QOV_CALL*)(IQovAsset*))facet_add_ref, asset_release, asset_no_value,
          asset_no_set_prop, asset_no_call, set_callback, notify, default_rect, new_media,
          media_out, media_in, asset_nothing, eight, eight, props_out, props_in, asset_nothing,
          asset_nothing, three, new_actor };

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
    /* A new asset starts blue (0, 0, 255), with one reference for the caller and a reference taken
       on its instance. */
    asset->colour[2] = 255;
    asset->persist.vtbl = &colour_vtbl;
    asset->persist.owner = (IQovUnknown*)(void*)asset;
    instance->vtbl->AddRef((IQovUnknown*)(void*)instance);
    *out = asset;
    return QOV_OK;
}

/* ---- registering */

static QovResult QOV_CALL boxes_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    int32_t one = 1;
    QovResult r;
    (void)self;
    /* Each Put runs only if the step before succeeded. The length 4 for "Box" counts its
       terminating zero. */
    r = registry->vtbl->AddEntry(registry, library, &box_class, &QOV_IID_ASSET, &entry);
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &one, 4, "actorType");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Box", 4, "symbolString");
    return r;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), boxes_register };

BOXES_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    /* The register class yields a register facet and the box class a fresh asset; any other pair
       goes to facet_new with no vtbl. */
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        return facet_new(instance, &register_vtbl, out);
    if (same(class_id, &box_class) && same(iid, &QOV_IID_ASSET))
        return new_asset(instance, out);
    return facet_new(instance, NULL, out);
}

static int boxes_known(const QovGuid* class_id)
{
    /* Lists the two classes for the counted exports macro. */
    return same(class_id, &register_class) || same(class_id, &box_class);
}

FACET_COUNTED_EXPORTS(BOXES_EXPORT, boxes_live_objects, boxes_known)

BOXES_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Each class is listed with the class-factory interface and with its own, and the row count
       comes from the array size. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &box_class, &QOV_IID_CLASS_FACTORY },
        { &box_class, &QOV_IID_ASSET },
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
