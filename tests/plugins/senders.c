/* A plug-in library of event senders and transitions: the class sender "Ticker" (events "tick
 * count, label" and "ask"; the replies it hears are counted and the last one kept), the asset
 * type "Box", whose assets are icon senders ("clicked n"), and the transitions "Slide" (it reads
 * one parameter byte and reveals its rectangle from the left by the elapsed time; done only
 * when the byte is 1; it refuses the byte 0xEE), "SLIDE" (the same name in other case), "Broken"
 * (no actor) and one whose name is longer than 32 characters.
 *
 * Built with SENDERS_RUN (events.p32, for the end-to-end run) it also plays the senders' part
 * in a running piece: an idle client posts "early" through the piece while its variable go is
 * not 1, then "tick" (5, "five") and at the next idle "ask" with reply reference 77, each once; a
 * Box sprite posts "clicked" (7) through its sprite services when pressed; the Ticker appends each
 * reply it hears to the file EVENTS_OUT names ("reply EVENT VALUE REFCON"); "Slide" is its only
 * transition.
 *
 * Built with SENDERS_BANDS (bands.p32, for the transition benchmark) its one transition is
 * "Bands": its actor reveals the rectangle from the top in 8 bands by the elapsed time, each band
 * drawn once with DrawDib, and is done after the eighth. */
#include "asset_slots.h"
#include "facet.h"
#include "qov_abi.h"

#include <string.h>
#ifdef SENDERS_RUN
#include <stdio.h>
#include <stdlib.h>
#endif

/* Gives the entry points and exported counters default visibility so the host and the tests find
   them by name. */
#define SENDERS_EXPORT __attribute__((visibility("default")))

static const QovGuid register_class
    = { 0xC0C0C501, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
static const QovGuid ticker_class
    = { 0xC0C0C502, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
static const QovGuid box_class
    = { 0xC0C0C503, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
static const QovGuid slide_class
    = { 0xC0C0C504, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
static const QovGuid twin_class
    = { 0xC0C0C505, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
static const QovGuid broken_class
    = { 0xC0C0C506, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
static const QovGuid long_class
    = { 0xC0C0C507, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };

/* Tests read these by name: the live count is handed to FACET_COUNTED_EXPORTS, and the reply
   fields hold only the most recent reply. */
SENDERS_EXPORT int senders_live_objects;
SENDERS_EXPORT int senders_replies;
SENDERS_EXPORT int senders_reply_event; /* the event's symbol */
/* The replying value's type, or -1 when the reply came without a value. */
SENDERS_EXPORT int senders_reply_type;
SENDERS_EXPORT int senders_reply_payload;
SENDERS_EXPORT int senders_reply_refcon;
/* Raised on every call of ticker_table or box_table before the copy, so it counts calls even when
   the buffer is too small. */
SENDERS_EXPORT int senders_tables_read;
SENDERS_EXPORT int senders_slide_parameter = -1; /* the byte StreamInProps read */
/* Raised by begin, by each step, and by end respectively, whichever of Slide or Bands is built. */
SENDERS_EXPORT int senders_slide_begun;
SENDERS_EXPORT int senders_slide_steps;
SENDERS_EXPORT int senders_slide_ended;
SENDERS_EXPORT int senders_slide_last_elapsed;
/* Raised each time the twin's asset interface is asked for, even when senders_refuse_assets then
   refuses it. */
SENDERS_EXPORT int senders_twin_made;
SENDERS_EXPORT int senders_refuse_assets; /* set: no transition's asset is made */

/* Copies text with its terminating zero and needs room for it: "Ticker" fits a size of 7 but not
   6; a null buffer or a size of zero or less is refused with the buffer untouched. */
static QovResult copy_text(char* buffer, int32_t size, const char* text)
{
    size_t length = strlen(text);
    if (!buffer || size <= 0 || length >= (size_t)size)
        return QOV_E_INVALID_ARGUMENT;
    memcpy(buffer, text, length + 1);
    return QOV_OK;
}

#ifdef SENDERS_RUN
/* Writes the line as given with no newline added, so callers end their own lines; with no variable
   or a file that cannot be opened nothing is written. */
static void note(const char* line)
{
    const char* path = getenv("EVENTS_OUT");
    FILE* out = path ? fopen(path, "a") : NULL;
    if (!out)
        return;
    fputs(line, out);
    fclose(out);
}

/* The host's values service, or null. */
static IQovValues* values_of(QovInstanceHeader* instance)
{
    /* The caller must Release the service it gets. */
    void* out = NULL;
    IQovCallback* callback = instance->callback;
    if (callback->vtbl->CreateInstance(callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_VALUES, &out)
        != QOV_OK)
        return NULL;
    return (IQovValues*)out;
}

static uint32_t symbol_of(IQovValues* values, const char* name)
{
    /* Starts at 0 and the result code is ignored, so a name that cannot be interned gives whatever
       StringToSymbol left there. */
    uint32_t symbol = 0;
    values->vtbl->StringToSymbol(values, name, &symbol);
    return symbol;
}
#endif

/* ---- the senders' table: which one is made by the class id it was asked for */

static QovResult QOV_CALL ticker_table(IQovEventSender* self, char* buffer, int32_t size)
{
    (void)self;
    senders_tables_read++;
    return copy_text(buffer, size, "tick count, label\nask\n");
}

/* Fills the table slot a sender does not use; each sender answers through only one of its two
   table slots. */
static QovResult QOV_CALL no_table(IQovEventSender* self, char* buffer, int32_t size)
{
    (void)self;
    (void)buffer;
    (void)size;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL box_table(IQovEventSender* self, char* buffer, int32_t size)
{
    (void)self;
    senders_tables_read++;
    return copy_text(buffer, size, "clicked n\n");
}

static QovResult QOV_CALL ticker_name(IQovEventSender* self, char* buffer, int32_t size)
{
    (void)self;
    return copy_text(buffer, size, "Ticker");
}

static QovResult QOV_CALL box_name(IQovEventSender* self, char* buffer, int32_t size)
{
    (void)self;
    return copy_text(buffer, size, "Box");
}

/* Shared by both senders: counts the reply and records its event symbol, the value's type and raw
   payload, and the refcon; it always succeeds. */
static QovResult QOV_CALL reply(
    IQovEventSender* self, uint32_t event, const QovValue* value, int32_t refcon)
{
    (void)self;
    senders_replies++;
    senders_reply_event = (int)event;
    senders_reply_type = value ? value->type : -1;
    senders_reply_payload = value ? value->payload : 0;
    senders_reply_refcon = refcon;
#ifdef SENDERS_RUN
    {
        /* The run build also appends "reply NAME NUMBER REFCON"; without the values service the
           name stays "?" and the number 0, as it also does for a reply with no value. */
        IQovValues* values = values_of(((Facet*)(void*)self)->instance);
        char name[64] = "?", line[128];
        int32_t number = 0;
        if (values) {
            values->vtbl->SymbolToString(values, event, name, sizeof name);
            if (value)
                values->vtbl->ValueToInteger(values, value, &number);
            values->vtbl->Release(values);
        }
        snprintf(line, sizeof line, "reply %s %d %d\n", name, (int)number, (int)refcon);
        note(line);
    }
#endif
    return QOV_OK;
}

/* Slot order is first table, second table, name, reply: the Ticker answers through the first table
   slot and the Box through the second. */
static const IQovEventSenderVtbl ticker_vtbl
    = { FACET_SLOTS(IQovEventSender), ticker_table, no_table, ticker_name, reply };
static const IQovEventSenderVtbl box_sender_vtbl
    = { FACET_SLOTS(IQovEventSender), no_table, box_table, box_name, reply };

/* ---- the Box asset: nothing to keep */

static QovResult QOV_CALL default_rect(IQovAsset* self, QovRect* out)
{
    (void)self;
    /* A fixed 40 by 40 rectangle at the origin, whatever the asset. */
    out->top = 0;
    out->left = 0;
    out->bottom = 40;
    out->right = 40;
    return QOV_OK;
}

/* Accepts and ignores its input; the Box keeps no data of its own. */
static QovResult QOV_CALL with_argument(IQovAsset* self, int32_t argument)
{
    (void)self;
    (void)argument;
    return QOV_OK;
}

static QovResult QOV_CALL with_stream(IQovAsset* self, IQovStream* stream)
{
    (void)self;
    (void)stream;
    return QOV_OK;
}

static QovResult QOV_CALL zero_bytes(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = 0;
    return QOV_OK;
}

#ifdef SENDERS_RUN
/* ---- the Box's sprite: a press posts "clicked" (7) through the sprite's services */

typedef struct Sprite {
    /* The table pointer comes first so a Sprite pointer can be used as the IQovSprite itself. */
    const IQovSpriteVtbl* vtbl;
    uint32_t refs;
    /* The reference taken in new_actor is given up only in sprite_release, after the sprite's
       memory is freed. */
    Facet* asset; /* held */
    IQovSpriteCallback* callback; /* held */
} Sprite;

static Sprite* sprite_of(IQovSprite* self) { return (Sprite*)(void*)self; }

static QovResult QOV_CALL sprite_query(IQovSprite* self, const QovGuid* iid, void** out)
{
    (void)self;
    (void)iid;
    *out = NULL;
    return QOV_E_NO_INTERFACE;
}

static uint32_t QOV_CALL sprite_add_ref(IQovSprite* self) { return ++sprite_of(self)->refs; }

/* The new reference is taken before the old is dropped, so setting the same callback twice never
   drops it to zero in between; null clears it. */
static QovResult QOV_CALL sprite_set_callback(IQovSprite* self, IQovSpriteCallback* callback)
{
    Sprite* sprite = sprite_of(self);
    if (callback)
        callback->vtbl->AddRef(callback);
    if (sprite->callback)
        sprite->callback->vtbl->Release(sprite->callback);
    sprite->callback = callback;
    return QOV_OK;
}

/* On the last release the callback is dropped and the sprite freed through its asset's allocator
   before the asset reference goes, since that allocator is reached through the asset. */
static uint32_t QOV_CALL sprite_release(IQovSprite* self)
{
    Sprite* sprite = sprite_of(self);
    uint32_t left = --sprite->refs;
    if (left == 0) {
        Facet* asset = sprite->asset;
        IQovAllocator* allocator = asset->instance->allocator;
        sprite_set_callback(self, NULL);
        allocator->vtbl->Free(allocator, sprite);
        facet_release(asset);
    }
    return left;
}

static QovResult QOV_CALL sprite_no_prop(IQovSprite* self, uint32_t symbol, QovValue* out)
{
    (void)self;
    (void)symbol;
    (void)out;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL sprite_info(IQovSprite* self, QovSpriteInfo* out)
{
    (void)self;
    out->flags = 0x02; /* mouse events */
    out->flags2 = 1; /* no stepping */
    out->mode = 0;
    out->mode2 = 0;
    return QOV_OK;
}

static QovResult QOV_CALL sprite_update(
    IQovSprite* self, IQovStageChange* changes, const QovDrawInfo* info)
{
    (void)self;
    (void)changes;
    (void)info;
    return QOV_OK;
}

/* Half-open bounds: with top 0 and bottom 40, v of 39 hits and 40 misses; the same holds for left
   and right. */
static QovResult QOV_CALL sprite_hit(
    IQovSprite* self, const QovDrawInfo* info, int32_t v, int32_t h, int32_t* hit)
{
    (void)self;
    *hit = v >= info->top && v < info->bottom && h >= info->left && h < info->right;
    return QOV_OK;
}

static QovResult QOV_CALL sprite_draw(
    IQovSprite* self, IQovDrawSurface* surface, const QovDrawInfo* info)
{
    (void)self;
    (void)surface;
    (void)info;
    return QOV_OK;
}

/* Only event code 1 with a callback that offers sprite services posts anything; every other case
   returns success with handled left at 0. */
static QovResult QOV_CALL sprite_event(
    IQovSprite* self, const QovSpriteState* state, const QovSpriteEvent* event, int32_t* handled)
{
    Sprite* sprite = sprite_of(self);
    void* out = NULL;
    IQovValues* values;
    QovValue n = { QOV_TYPE_INTEGER, 7 };
    (void)state;
    *handled = 0;
    if (event->code != 1 || !sprite->callback
        || sprite->callback->vtbl->QueryInterface(sprite->callback, &QOV_IID_SPRITE_SERVICES, &out)
            != QOV_OK)
        return QOV_OK;
    values = values_of(sprite->asset->instance);
    if (values) {
        IQovSpriteServices* services = (IQovSpriteServices*)out;
        /* Posts "clicked" with one argument, the integer 7 built above. */
        services->vtbl->PostEvent(services, symbol_of(values, "clicked"), 1, &n);
        values->vtbl->Release(values);
    }
    ((IQovSpriteServices*)out)->vtbl->Release((IQovSpriteServices*)out);
    *handled = 1;
    return QOV_OK;
}

static const IQovSpriteVtbl sprite_vtbl = { sprite_query, sprite_add_ref, sprite_release,
    sprite_no_prop, NULL, NULL, sprite_set_callback, NULL, sprite_info, sprite_update, sprite_hit,
    sprite_draw, sprite_event };

/* The sprite comes from the asset's allocator, cleared so it starts with no callback, with one
   reference for the caller and one on the asset kept until the sprite goes. */
static QovResult QOV_CALL new_actor(IQovAsset* self, void** actor)
{
    Facet* asset = (Facet*)(void*)self;
    IQovAllocator* allocator = asset->instance->allocator;
    Sprite* sprite = (Sprite*)allocator->vtbl->Alloc(allocator, sizeof(Sprite));
    *actor = NULL;
    if (!sprite)
        return QOV_E_OUT_OF_MEMORY;
    memset(sprite, 0, sizeof *sprite);
    sprite->vtbl = &sprite_vtbl;
    sprite->refs = 1;
    sprite->asset = asset;
    facet_add_ref(asset);
    *actor = sprite;
    return QOV_OK;
}
#else
/* Outside the run build no asset yields an actor. */
static QovResult QOV_CALL new_actor(IQovAsset* self, void** actor)
{
    (void)self;
    *actor = NULL;
    return QOV_E_NOT_IMPLEMENTED;
}
#endif

/* The Box's asset table is made of stubs apart from default_rect, and its last slot is new_actor,
   whatever the build provides there. */
static const IQovAssetVtbl box_vtbl = { FACET_SLOTS(IQovAsset), asset_no_value, asset_no_set_prop,
    asset_no_call, asset_ignore_callback, asset_ignore_notify, default_rect, with_argument,
    with_stream, with_stream, asset_nothing, zero_bytes, zero_bytes, with_stream, with_stream,
    asset_nothing, asset_nothing, zero_bytes, new_actor };

/* ---- the Slide transition: its actor reveals the rectangle from the left */

typedef struct Actor {
    /* The facet comes first so one pointer serves as both the actor interface and its facet. */
    Facet facet;
    IQovDrawSurface* destination;
    IQovDrawSurface* source;
    QovRect rect;
    /* Held as a pointer, so each step reads the current elapsed time and duration. */
    QovTransitionSettings* settings;
    int32_t bands; /* drawn so far (Bands) */
} Actor;

static Actor* actor_of(IQovTransitionActor* self) { return (Actor*)(void*)self; }

/* Refuses the call with not implemented. */
static QovResult QOV_CALL slot3(IQovTransitionActor* self)
{
    (void)self;
    return QOV_E_NOT_IMPLEMENTED;
}

/* Keeps both surfaces, a copy of the rectangle and the settings pointer for the steps that follow,
   and counts the start. */
static QovResult QOV_CALL begin(IQovTransitionActor* self, IQovDrawSurface* destination,
    IQovDrawSurface* source, const QovRect* rect, QovTransitionSettings* settings)
{
    Actor* a = actor_of(self);
    senders_slide_begun++;
    a->destination = destination;
    a->source = source;
    a->rect = *rect;
    a->settings = settings;
    return QOV_OK;
}

#ifdef SENDERS_BANDS
#define BANDS 8
SENDERS_EXPORT int senders_bands_drawn;

/* The number of bands due is 8 times elapsed over duration: duration 1000 and elapsed 300 give 2,
   so bands 0 and 1 are drawn; 64-bit products keep the multiplications from overflowing. */
static QovResult QOV_CALL bands_step(IQovTransitionActor* self, int32_t* done)
{
    Actor* a = actor_of(self);
    int32_t height = a->rect.bottom - a->rect.top, duration = a->settings->duration;
    int32_t elapsed = a->settings->elapsed, reached = BANDS;
    senders_slide_steps++;
    /* A duration of zero or less, or elapsed at or past duration, leaves reached at 8, so every
       remaining band is drawn and the actor is done. */
    if (duration > 0 && elapsed < duration)
        reached = (int32_t)((int64_t)BANDS * elapsed / duration);
    /* bands persists in the actor, so each band is drawn once even when several steps arrive with
       the same elapsed time. */
    for (; a->bands < reached; a->bands++) {
        QovRect part = a->rect;
        /* Band edges split the height evenly: for a height of 100 at top 0, band 0 covers 0 to 12
           and band 1 covers 12 to 25. */
        part.top = a->rect.top + (int32_t)((int64_t)height * a->bands / BANDS);
        part.bottom = a->rect.top + (int32_t)((int64_t)height * (a->bands + 1) / BANDS);
        a->destination->vtbl->DrawDib(a->destination, &part, a->source, &part, 0, NULL, 0);
        senders_bands_drawn++;
    }
    *done = a->bands == BANDS;
    return QOV_OK;
}
#define STEP bands_step
#define SLIDE_NAME "Bands"
#else
/* Reveals the rectangle from the left by elapsed time: width 200, duration 1000 and elapsed 250
   give part.right at left plus 50. */
static QovResult QOV_CALL step(IQovTransitionActor* self, int32_t* done)
{
    Actor* a = actor_of(self);
    int32_t width = a->rect.right - a->rect.left, duration = a->settings->duration;
    int32_t elapsed = a->settings->elapsed;
    QovRect part = a->rect;
    senders_slide_steps++;
    senders_slide_last_elapsed = elapsed;
    if (duration > 0 && elapsed < duration)
        part.right = a->rect.left + (int32_t)((int64_t)width * elapsed / duration);
    /* At elapsed 0 the part has no width and nothing is drawn. */
    if (part.right > part.left)
        a->destination->vtbl->DrawDib(a->destination, &part, a->source, &part, 0, NULL, 0);
    *done = part.right == a->rect.right && senders_slide_parameter == 1;
    return QOV_OK;
}
#define STEP step
#define SLIDE_NAME "Slide"
#endif

static QovResult QOV_CALL end(IQovTransitionActor* self)
{
    (void)self;
    senders_slide_ended++;
    return QOV_OK;
}

/* STEP picks bands_step or step, so each build has exactly one transition actor. */
static const IQovTransitionActorVtbl actor_vtbl
    = { FACET_SLOTS(IQovTransitionActor), slot3, begin, STEP, end };

/* Reads one parameter byte and records it only on a full read; Close runs even when Open failed. */
static QovResult QOV_CALL slide_props_in(IQovAsset* self, IQovStream* stream)
{
    uint8_t byte = 0;
    int32_t got = 0;
    QovResult r = stream->vtbl->Open(stream, 0, 0);
    (void)self;
    if (r == QOV_OK)
        r = stream->vtbl->Read(stream, &byte, 1, &got);
    stream->vtbl->Close(stream);
    if (r == QOV_OK && got == 1)
        senders_slide_parameter = byte;
    /* The byte 0xEE is still recorded before being refused with an invalid-argument result. */
    return r == QOV_OK && byte == 0xEE ? QOV_E_INVALID_ARGUMENT : r; /* a byte it refuses */
}

/* Each request makes a new actor from the instance's allocator, starting with one reference, and
   takes a reference on the instance. */
static QovResult QOV_CALL slide_actor(IQovAsset* self, void** out)
{
    Facet* owner = (Facet*)(void*)self;
    QovInstanceHeader* instance = owner->instance;
    Actor* a = (Actor*)instance->allocator->vtbl->Alloc(instance->allocator, sizeof(Actor));
    *out = NULL;
    if (!a)
        return QOV_E_OUT_OF_MEMORY;
    memset(a, 0, sizeof *a);
    a->facet.vtbl = &actor_vtbl;
    a->facet.instance = instance;
    a->facet.refs = 1;
    instance->vtbl->AddRef((IQovUnknown*)(void*)instance);
    *out = a;
    return QOV_OK;
}

static const IQovAssetVtbl slide_vtbl = { FACET_SLOTS(IQovAsset), asset_no_value, asset_no_set_prop,
    asset_no_call, asset_ignore_callback, asset_ignore_notify, default_rect, with_argument,
    with_stream, with_stream, asset_nothing, zero_bytes, zero_bytes, with_stream, slide_props_in,
    asset_nothing, asset_nothing, zero_bytes, slide_actor };

#ifdef SENDERS_RUN
/* ---- the idle client that posts through the piece */

static const QovGuid interrogate_class
    = { 0xC0C0C508, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };
/* Class id filed under the terminate interface in the run build; run_terminate is reached through
   it. */
static const QovGuid terminate_class
    = { 0xC0C0C509, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCC } };

static IQovEventSender* run_ticker; /* made at the interrogation, released at the end */
static int run_posted; /* 1 after "early", 2 after "tick", 3 after "ask" */

typedef struct Client {
    /* The client has nothing but its table, so a single static object serves. */
    const IQovNotifyClientVtbl* vtbl;
} Client;

static QovResult QOV_CALL client_query_interface(
    IQovNotifyClient* self, const QovGuid* iid, void** out)
{
    (void)self;
    (void)iid;
    *out = NULL;
    return QOV_E_NO_INTERFACE;
}

/* The client is static and never freed, so add and release return fixed counts and do nothing. */
static uint32_t QOV_CALL client_add_ref(IQovNotifyClient* self)
{
    (void)self;
    return 2;
}

static uint32_t QOV_CALL client_release(IQovNotifyClient* self)
{
    (void)self;
    return 1;
}

/* Three steps, each at most once: "early" while go is not 1, "tick" once go is 1, then "ask" at
   the next idle; run_posted remembers how far it got. */
static void post_from(IQovPiece* piece, IQovValues* values)
{
    const IQovPieceVtbl* p = piece->vtbl;
    QovValue go = { 0, 0 }, args[2];
    int32_t on = 0;
    /* If go cannot be read, on stays 0 and the piece is treated as not yet going. */
    if (p->GetVariableValue(piece, "go", 0, &go) == QOV_OK) {
        values->vtbl->ValueToInteger(values, &go, &on);
        values->vtbl->ReleaseValue(values, &go);
    }
    /* When go is already 1 at the first idle, "early" is never posted and "tick" goes first. */
    if (on != 1 && run_posted == 0) {
        p->PostEvent(piece, symbol_of(values, "early"), run_ticker, 0, NULL);
        run_posted = 1;
    } else if (on == 1 && run_posted < 2) {
        values->vtbl->IntegerToValue(values, 5, &args[0]);
        values->vtbl->StringToValue(values, "five", &args[1]);
        /* The string argument is released after posting; the event goes to run_ticker as its
           sender. */
        p->PostEvent(piece, symbol_of(values, "tick"), run_ticker, 2, args);
        values->vtbl->ReleaseValue(values, &args[1]);
        run_posted = 2;
    } else if (on == 1 && run_posted == 2) {
        /* At the next idle: the interaction waits again once the tick's response is done. */
        p->PostEventWithReply(piece, symbol_of(values, "ask"), run_ticker, 0, NULL, 77);
        run_posted = 3;
    }
}

/* Acts only on idle notices while a ticker exists and "ask" has not yet been posted; it reaches
   the active piece through the host's player service and always returns success. */
static QovResult QOV_CALL client_notify(
    IQovNotifyClient* self, const QovGuid* kind, void* data, uintptr_t user)
{
    QovInstanceHeader* instance;
    IQovCallback* callback;
    IQovValues* values;
    IQovPlayer* player;
    IQovPiece* piece = NULL;
    void* out = NULL;
    (void)self;
    (void)data;
    (void)user;
    if (!same(kind, &QOV_NOTIFY_IDLE) || !run_ticker || run_posted == 3)
        return QOV_OK;
    /* The ticker's instance supplies the host callback and the values service. */
    instance = ((Facet*)(void*)run_ticker)->instance;
    callback = instance->callback;
    if (callback->vtbl->CreateInstance(callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_PLAYER, &out)
        != QOV_OK)
        return QOV_OK;
    player = (IQovPlayer*)out;
    values = values_of(instance);
    if (values && player->vtbl->GetActivePiece(player, &piece) == QOV_OK && piece) {
        post_from(piece, values);
        piece->vtbl->Release(piece);
    }
    if (values)
        values->vtbl->Release(values);
    player->vtbl->Release(player);
    return QOV_OK;
}

static const IQovNotifyClientVtbl client_vtbl
    = { client_query_interface, client_add_ref, client_release, client_notify };
static Client idle_client = { &client_vtbl };

/* The ticker is made only once; if it cannot be made, or the notify manager cannot be had, the
   idle client stays unregistered and nothing is ever posted. */
static QovResult QOV_CALL run_interrogate(IQovRunCall* self)
{
    Facet* facet = (Facet*)(void*)self;
    IQovCallback* callback = facet->instance->callback;
    void* out = NULL;
    IQovNotifyManager* manager;
    if (run_ticker || facet_new(facet->instance, &ticker_vtbl, (void**)&run_ticker) != QOV_OK
        || callback->vtbl->CreateInstance(
               callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_NOTIFY_MANAGER, &out)
            != QOV_OK)
        return QOV_OK;
    manager = (IQovNotifyManager*)out;
    /* Registers the static client for idle notices, then gives back the manager reference. */
    manager->vtbl->RegisterClient(
        manager, (IQovNotifyClient*)(void*)&idle_client, &QOV_NOTIFY_IDLE, NULL, 0);
    manager->vtbl->Release(manager);
    return QOV_OK;
}

static QovResult QOV_CALL run_terminate(IQovRunCall* self)
{
    (void)self;
    if (run_ticker)
        run_ticker->vtbl->Release(run_ticker);
    /* Cleared so later idle notices return at once. */
    run_ticker = NULL;
    return QOV_OK;
}

static const IQovRunCallVtbl interrogate_vtbl = { FACET_SLOTS(IQovRunCall), run_interrogate };
static const IQovRunCallVtbl terminate_vtbl = { FACET_SLOTS(IQovRunCall), run_terminate };
#endif

/* ---- registering */

static QovResult add_transition(
    IQovRegistry* registry, IQovDict* library, const QovGuid* class_id, const char* name)
{
    /* Files an asset entry with an actor type, the name with its terminating zero, and transition
       caps; the first failing step ends the function with its result. */
    IQovDict* entry = NULL;
    int32_t actor_type = 2, caps = 3;
    QovResult r = registry->vtbl->AddEntry(registry, library, class_id, &QOV_IID_ASSET, &entry);
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &actor_type, 4, "actorType");
    if (r == QOV_OK)
        r = entry->vtbl->Put(
            entry, QOV_TYPE_TEXT, name, (uint32_t)strlen(name) + 1, "symbolString");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &caps, 4, "transitionCaps");
    return r;
}

static QovResult QOV_CALL senders_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    int32_t actor_type = 1, caps = 5;
    QovResult r;
    (void)self;
    /* The first transition is always Slide, or Bands in the bands build; the name check variants
       follow only in the plain build. */
    r = add_transition(registry, library, &slide_class, SLIDE_NAME);
#if !defined SENDERS_RUN && !defined SENDERS_BANDS /* those know one transition, the first */
    if (r == QOV_OK)
        r = add_transition(registry, library, &twin_class, "SLIDE");
    if (r == QOV_OK)
        r = add_transition(registry, library, &broken_class, "Broken");
    if (r == QOV_OK)
        r = add_transition(registry, library, &long_class, "ATransitionNameLongerThan32Chars!");
#endif
#ifdef SENDERS_RUN
    if (r == QOV_OK)
        r = registry->vtbl->AddEntry(
            registry, library, &interrogate_class, &QOV_IID_INTERROGATE, &entry);
    if (r == QOV_OK)
        r = registry->vtbl->AddEntry(
            registry, library, &terminate_class, &QOV_IID_TERMINATE, &entry);
#endif
    /* Any failure so far stops registration before the senders are filed. */
    if (r != QOV_OK)
        return r;
    /* The Ticker's entry gets no keys; entry is then reused for the Box, which the Puts that
       follow fill. */
    r = registry->vtbl->AddEntry(registry, library, &ticker_class, &QOV_IID_EVENT_SENDER, &entry);
    if (r == QOV_OK)
        r = registry->vtbl->AddEntry(registry, library, &box_class, &QOV_IID_ASSET, &entry);
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &actor_type, 4, "actorType");
    /* Four bytes: "Box" with its terminating zero. */
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Box", 4, "symbolString");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &caps, 4, "assetCaps");
    return r;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), senders_register };

/* Checked in order, first match wins; any pair not matched here reaches facet_new with a null
   table. */
SENDERS_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        return facet_new(instance, &register_vtbl, out);
    if (same(class_id, &ticker_class) && same(iid, &QOV_IID_EVENT_SENDER))
        return facet_new(instance, &ticker_vtbl, out);
    if (same(class_id, &box_class) && same(iid, &QOV_IID_ASSET))
        return facet_new(instance, &box_vtbl, out);
    if (same(class_id, &box_class) && same(iid, &QOV_IID_EVENT_SENDER))
        return facet_new(instance, &box_sender_vtbl, out);
#ifdef SENDERS_RUN
    if (same(class_id, &interrogate_class) && same(iid, &QOV_IID_INTERROGATE))
        return facet_new(instance, &interrogate_vtbl, out);
    if (same(class_id, &terminate_class) && same(iid, &QOV_IID_TERMINATE))
        return facet_new(instance, &terminate_vtbl, out);
#endif
    /* Counted before the refusal check, so the count includes refused requests. */
    if (same(class_id, &twin_class) && same(iid, &QOV_IID_ASSET))
        senders_twin_made++;
    if ((same(class_id, &slide_class) || same(class_id, &twin_class)) && same(iid, &QOV_IID_ASSET)
        && senders_refuse_assets)
        return QOV_E_OUT_OF_MEMORY;
    if ((same(class_id, &slide_class) || same(class_id, &twin_class)) && same(iid, &QOV_IID_ASSET))
        return facet_new(instance, &slide_vtbl, out);
    /* Broken and the long-named class share the Box's asset table; outside the run build its
       new_actor returns not implemented, so they yield no actor. */
    if ((same(class_id, &broken_class) || same(class_id, &long_class)) && same(iid, &QOV_IID_ASSET))
        return facet_new(instance, &box_vtbl, out);
    return facet_new(instance, NULL, out);
}

static int senders_known(const QovGuid* class_id)
{
    /* Names every class this library can serve, the run-only ones included when built with
       SENDERS_RUN. */
    return same(class_id, &register_class) || same(class_id, &ticker_class)
        || same(class_id, &box_class) || same(class_id, &slide_class) || same(class_id, &twin_class)
        || same(class_id, &broken_class) || same(class_id, &long_class)
#ifdef SENDERS_RUN
        || same(class_id, &interrogate_class) || same(class_id, &terminate_class)
#endif
        ;
}

FACET_COUNTED_EXPORTS(SENDERS_EXPORT, senders_live_objects, senders_known)

SENDERS_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Every transition class is listed in every build, even those the bands and run builds do not
       register. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &ticker_class, &QOV_IID_CLASS_FACTORY },
        { &ticker_class, &QOV_IID_EVENT_SENDER },
        { &box_class, &QOV_IID_CLASS_FACTORY },
        { &box_class, &QOV_IID_ASSET },
        { &box_class, &QOV_IID_EVENT_SENDER },
        { &slide_class, &QOV_IID_CLASS_FACTORY },
        { &slide_class, &QOV_IID_ASSET },
        { &twin_class, &QOV_IID_CLASS_FACTORY },
        { &twin_class, &QOV_IID_ASSET },
        { &broken_class, &QOV_IID_CLASS_FACTORY },
        { &broken_class, &QOV_IID_ASSET },
        { &long_class, &QOV_IID_CLASS_FACTORY },
        { &long_class, &QOV_IID_ASSET },
#ifdef SENDERS_RUN
        { &interrogate_class, &QOV_IID_CLASS_FACTORY },
        { &interrogate_class, &QOV_IID_INTERROGATE },
        { &terminate_class, &QOV_IID_CLASS_FACTORY },
        { &terminate_class, &QOV_IID_TERMINATE },
#endif
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
