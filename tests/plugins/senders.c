/* A plug-in library of event senders and transitions: the class sender "Ticker" (events "tick
 * count, label" and "ask"; the replies it hears are counted and the last one kept), the asset
 * type "Box", whose assets are icon senders ("clicked n"), and the transitions "Slide" (it reads
 * one parameter byte and reveals its rectangle from the left by the elapsed time; done only
 * when the byte is 1), "SLIDE" (the same name in other case), "Broken" (no actor) and one whose
 * name is longer than 32 characters. */
#include "facet.h"
#include "qov_abi.h"

#include <string.h>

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

SENDERS_EXPORT int senders_live_objects;
SENDERS_EXPORT int senders_replies;
SENDERS_EXPORT int senders_reply_event; /* the event's symbol */
SENDERS_EXPORT int senders_reply_type;
SENDERS_EXPORT int senders_reply_payload;
SENDERS_EXPORT int senders_reply_refcon;
SENDERS_EXPORT int senders_tables_read;
SENDERS_EXPORT int senders_slide_parameter = -1; /* the byte StreamInProps read */
SENDERS_EXPORT int senders_slide_begun;
SENDERS_EXPORT int senders_slide_steps;
SENDERS_EXPORT int senders_slide_ended;
SENDERS_EXPORT int senders_slide_last_elapsed;
SENDERS_EXPORT int senders_twin_made;

static QovResult copy_text(char* buffer, int32_t size, const char* text)
{
    size_t length = strlen(text);
    if (!buffer || size <= 0 || length >= (size_t)size)
        return QOV_E_INVALID_ARGUMENT;
    memcpy(buffer, text, length + 1);
    return QOV_OK;
}

/* ---- the senders' table: which one is made by the class id it was asked for */

static QovResult QOV_CALL ticker_table(IQovEventSender* self, char* buffer, int32_t size)
{
    (void)self;
    senders_tables_read++;
    return copy_text(buffer, size, "tick count, label\nask\n");
}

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

static QovResult QOV_CALL reply(
    IQovEventSender* self, uint32_t event, const QovValue* value, int32_t refcon)
{
    (void)self;
    senders_replies++;
    senders_reply_event = (int)event;
    senders_reply_type = value ? value->type : -1;
    senders_reply_payload = value ? value->payload : 0;
    senders_reply_refcon = refcon;
    return QOV_OK;
}

static const IQovEventSenderVtbl ticker_vtbl
    = { FACET_SLOTS(IQovEventSender), ticker_table, no_table, ticker_name, reply };
static const IQovEventSenderVtbl box_sender_vtbl
    = { FACET_SLOTS(IQovEventSender), no_table, box_table, box_name, reply };

/* ---- the Box asset: nothing to keep */

static QovResult QOV_CALL no_value(IQovAsset* self, uint32_t symbol, QovValue* out)
{
    (void)self;
    (void)symbol;
    (void)out;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL set_prop(IQovAsset* self, uint32_t symbol, const QovValue* value)
{
    (void)self;
    (void)symbol;
    (void)value;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL call_handler(
    IQovAsset* self, uint32_t method, int32_t count, QovValue* values, QovValue* result)
{
    (void)self;
    (void)method;
    (void)count;
    (void)values;
    (void)result;
    return QOV_E_NOT_IMPLEMENTED;
}

static QovResult QOV_CALL set_callback(IQovAsset* self, IQovAssetCallback2* callback)
{
    (void)self;
    (void)callback;
    return QOV_OK;
}

static QovResult QOV_CALL notify(IQovAsset* self, int32_t message, void* data)
{
    (void)self;
    (void)message;
    (void)data;
    return QOV_OK;
}

static QovResult QOV_CALL default_rect(IQovAsset* self, QovRect* out)
{
    (void)self;
    out->top = 0;
    out->left = 0;
    out->bottom = 40;
    out->right = 40;
    return QOV_OK;
}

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

static QovResult QOV_CALL nothing(IQovAsset* self)
{
    (void)self;
    return QOV_OK;
}

static QovResult QOV_CALL zero_bytes(IQovAsset* self, int32_t* bytes)
{
    (void)self;
    *bytes = 0;
    return QOV_OK;
}

static QovResult QOV_CALL new_actor(IQovAsset* self, void** actor)
{
    (void)self;
    *actor = NULL;
    return QOV_E_NOT_IMPLEMENTED;
}

static const IQovAssetVtbl box_vtbl = { FACET_SLOTS(IQovAsset), no_value, set_prop, call_handler,
    set_callback, notify, default_rect, with_argument, with_stream, with_stream, nothing,
    zero_bytes, zero_bytes, with_stream, with_stream, nothing, nothing, zero_bytes, new_actor };

/* ---- the Slide transition: its actor reveals the rectangle from the left */

typedef struct Actor {
    Facet facet;
    IQovDrawSurface* destination;
    IQovDrawSurface* source;
    QovRect rect;
    QovTransitionSettings* settings;
} Actor;

static Actor* actor_of(IQovTransitionActor* self) { return (Actor*)(void*)self; }

static QovResult QOV_CALL slot3(IQovTransitionActor* self)
{
    (void)self;
    return QOV_E_NOT_IMPLEMENTED;
}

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
    if (part.right > part.left)
        a->destination->vtbl->DrawDib(a->destination, &part, a->source, &part, 0, NULL, 0);
    *done = part.right == a->rect.right && senders_slide_parameter == 1;
    return QOV_OK;
}

static QovResult QOV_CALL end(IQovTransitionActor* self)
{
    (void)self;
    senders_slide_ended++;
    return QOV_OK;
}

static const IQovTransitionActorVtbl actor_vtbl
    = { FACET_SLOTS(IQovTransitionActor), slot3, begin, step, end };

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
    return r;
}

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

static const IQovAssetVtbl slide_vtbl
    = { FACET_SLOTS(IQovAsset), no_value, set_prop, call_handler, set_callback, notify,
          default_rect, with_argument, with_stream, with_stream, nothing, zero_bytes, zero_bytes,
          with_stream, slide_props_in, nothing, nothing, zero_bytes, slide_actor };

/* ---- registering */

static QovResult add_transition(
    IQovRegistry* registry, IQovDict* library, const QovGuid* class_id, const char* name)
{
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
    r = add_transition(registry, library, &slide_class, "Slide");
    if (r == QOV_OK)
        r = add_transition(registry, library, &twin_class, "SLIDE");
    if (r == QOV_OK)
        r = add_transition(registry, library, &broken_class, "Broken");
    if (r == QOV_OK)
        r = add_transition(registry, library, &long_class, "ATransitionNameLongerThan32Chars!");
    if (r != QOV_OK)
        return r;
    r = registry->vtbl->AddEntry(registry, library, &ticker_class, &QOV_IID_EVENT_SENDER, &entry);
    if (r == QOV_OK)
        r = registry->vtbl->AddEntry(registry, library, &box_class, &QOV_IID_ASSET, &entry);
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &actor_type, 4, "actorType");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, "Box", 4, "symbolString");
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_INT32, &caps, 4, "assetCaps");
    return r;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), senders_register };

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
    if (same(class_id, &twin_class) && same(iid, &QOV_IID_ASSET))
        senders_twin_made++;
    if ((same(class_id, &slide_class) || same(class_id, &twin_class)) && same(iid, &QOV_IID_ASSET))
        return facet_new(instance, &slide_vtbl, out);
    if ((same(class_id, &broken_class) || same(class_id, &long_class)) && same(iid, &QOV_IID_ASSET))
        return facet_new(instance, &box_vtbl, out);
    return facet_new(instance, NULL, out);
}

static int senders_known(const QovGuid* class_id)
{
    return same(class_id, &register_class) || same(class_id, &ticker_class)
        || same(class_id, &box_class) || same(class_id, &slide_class) || same(class_id, &twin_class)
        || same(class_id, &broken_class) || same(class_id, &long_class);
}

FACET_COUNTED_EXPORTS(SENDERS_EXPORT, senders_live_objects, senders_known)

SENDERS_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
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
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
