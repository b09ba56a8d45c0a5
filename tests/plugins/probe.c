/* A plug-in library whose interrogate class tries the host's value and memory-stream services
 * through its callback object and writes one line per outcome to the file QOV_PROBE_OUT names
 * (nothing without it). */
#include "facet.h"
#include "qov_abi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives the marked entry points default visibility so the host can find them by name in the built
   shared object. */
#define PROBE_EXPORT __attribute__((visibility("default")))

/* Class id of the object that registers this library; DllGetInterface, probe_known and the class
   table all compare against it, so the three must agree. */
static const QovGuid register_class
    = { 0xC0C0C101, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC8 } };
static const QovGuid interrogate_class
    = { 0xC0C0C102, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC8 } };

static int probe_live_objects;

/* Files one entry that pairs the interrogate class with the interrogate interface, and passes the
   registry's result straight back; nothing is put into the entry. */
static QovResult QOV_CALL probe_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    (void)self;
    return registry->vtbl->AddEntry(
        registry, library, &interrogate_class, &QOV_IID_INTERROGATE, &entry);
}

/* Runs each value check in turn and prints one line per check; a check whose call fails still
   prints, showing whatever the output variables held before the call. */
static void probe_values(FILE* out, IQovValues* v, IQovValueConvert* c)
{
    QovValue x, y;
    int32_t n = 0, type = 0;
    uint32_t symbol = 0;
    char text[64];
    QovResult r;
    QovPoint point = { 20, 10 }, point_back;
    QovRect rect = { 1, 2, 3, 4 }, rect_back;

    v->vtbl->IntegerToValue(v, 42, &x);
    v->vtbl->ValueToInteger(v, &x, &n);
    v->vtbl->GetValueType(v, &x, &type);
    fprintf(out, "integer %d type %d\n", n, type);

    v->vtbl->FloatToValue(v, -2.7, &x);
    v->vtbl->GetValueType(v, &x, &type);
    v->vtbl->ValueToInteger(v, &x, &n);
    fprintf(out, "float -2.7 type %d integer %d\n", type, n);
    v->vtbl->ReleaseValue(v, &x);

    v->vtbl->StringToValue(v, "abcdef", &x);
    /* The 4 passed as the buffer size makes the line show how the host shortens a six-character
       string to fit four bytes. */
    v->vtbl->ValueToString(v, &x, text, 4);
    fprintf(out, "cut \"abcdef\" 4 \"%s\"\n", text);
    v->vtbl->ReleaseValue(v, &x);

    v->vtbl->StringToValue(v, "abc", &x);
    /* Preset to 7 so the line shows whether a failing integer read of a string writes the output
       or leaves it, beside the result code in hex. */
    n = 7;
    r = v->vtbl->ValueToInteger(v, &x, &n);
    fprintf(out, "wrong-reader \"abc\" integer %d 0x%08X\n", n, (unsigned)r);
    v->vtbl->ReleaseValue(v, &x);

    /* The numbers 3 and 9 in the two printed labels are fixed text, not read from the type
       constants. */
    v->vtbl->IntegerToValue(v, 42, &x);
    r = c->vtbl->ConvertValue(c, &x, QOV_TYPE_STRING, &y);
    /* Emptied first so that a refused conversion prints an empty string. */
    text[0] = 0;
    if (r == QOV_OK)
        v->vtbl->ValueToString(v, &y, text, (int32_t)sizeof text);
    fprintf(out, "convert 42 3 \"%s\"\n", text);
    v->vtbl->ReleaseValue(v, &y);
    r = c->vtbl->ConvertValue(c, &x, QOV_TYPE_RECT, &y);
    fprintf(out, "convert 42 9 0x%08X\n", (unsigned)r);

    text[0] = 0;
    if (v->vtbl->StringToSymbol(v, "probe", &symbol) == QOV_OK)
        v->vtbl->SymbolToString(v, symbol, text, (int32_t)sizeof text);
    fprintf(out, "symbol \"probe\" \"%s\"\n", text);

    /* Zeroed so that a failed read-back prints zeros instead of stack contents. */
    memset(&point_back, 0, sizeof point_back);
    v->vtbl->PointToValue(v, &point, &x);
    v->vtbl->GetValueType(v, &x, &type);
    v->vtbl->ValueToPoint(v, &x, &point_back);
    fprintf(out, "point h %d v %d type %d back h %d v %d\n", point.h, point.v, type, point_back.h,
        point_back.v);
    v->vtbl->ReleaseValue(v, &x);

    memset(&rect_back, 0, sizeof rect_back);
    v->vtbl->RectToValue(v, &rect, &x);
    v->vtbl->GetValueType(v, &x, &type);
    v->vtbl->ValueToRect(v, &x, &rect_back);
    fprintf(out, "rect %d %d %d %d type %d back %d %d %d %d\n", rect.top, rect.left, rect.bottom,
        rect.right, type, rect_back.top, rect_back.left, rect_back.bottom, rect_back.right);
    v->vtbl->ReleaseValue(v, &x);
}

/* A new memory stream's two interfaces; 0 when it cannot be made. */
static int new_stream(IQovCallback* callback, IQovMemoryStream** buffer, IQovStream** stream)
{
    void* out = NULL;
    if (callback->vtbl->CreateInstance(
            callback, &QOV_CLSID_MEMORY_STREAM, &QOV_IID_MEMORY_STREAM, &out)
        != QOV_OK)
        return 0;
    *buffer = (IQovMemoryStream*)out;
    /* If the stream interface cannot be had, the first reference is dropped, so a failed call
       holds nothing. */
    if ((*buffer)->vtbl->QueryInterface(*buffer, &QOV_IID_STREAM, &out) != QOV_OK) {
        (*buffer)->vtbl->Release(*buffer);
        return 0;
    }
    *stream = (IQovStream*)out;
    /* On success the caller holds one reference through each pointer and gives both back through
       done_stream. */
    return 1;
}

static void done_stream(IQovMemoryStream* buffer, IQovStream* stream)
{
    stream->vtbl->Release(stream);
    buffer->vtbl->Release(buffer);
}

/* Three separate streams, each made, used and released before the next: a 3000-byte write, a
   150-byte write, and a short read followed by a seek to -1. */
static void probe_memory(FILE* out, IQovCallback* callback)
{
    /* Static storage starts zeroed, so the written data is all zero bytes, and the 3000 bytes stay
       off the stack. */
    static char bytes[3000];
    IQovMemoryStream* buffer;
    IQovStream* stream;
    int32_t done = 0, size = 0;
    uint32_t block = 0;
    QovResult r;

    /* Prints the count the write reported next to the size of the block detached afterwards. */
    if (new_stream(callback, &buffer, &stream)) {
        buffer->vtbl->SetBuffer(buffer, 0, 1, 0, 0, 1024);
        stream->vtbl->Open(stream, 1, 1);
        stream->vtbl->Write(stream, bytes, 3000, &done);
        stream->vtbl->Close(stream);
        buffer->vtbl->DetachBuffer(buffer, &block, &size);
        fprintf(out, "memory growable wrote %d detach %d\n", done, size);
        /* Handed back, so that the stream frees it. */
        buffer->vtbl->SetBuffer(buffer, 0, 1, block, size, 1024);
        done_stream(buffer, stream);
    }
    if (new_stream(callback, &buffer, &stream)) {
        buffer->vtbl->SetBuffer(buffer, 100, 1, 0, 0, 1024);
        stream->vtbl->Open(stream, 1, 1);
        r = stream->vtbl->Write(stream, bytes, 150, &done);
        fprintf(out, "memory fixed wrote %d of 150 0x%08X\n", done, (unsigned)r);
        done_stream(buffer, stream);
    }
    if (new_stream(callback, &buffer, &stream)) {
        buffer->vtbl->SetBuffer(buffer, 4, 1, 0, 0, 1024);
        stream->vtbl->Open(stream, 1, 1);
        stream->vtbl->Write(stream, "abcd", 4, &done);
        stream->vtbl->SetPosition(stream, 0);
        r = stream->vtbl->Read(stream, bytes, 10, &done);
        fprintf(out, "memory read %d of 10 0x%08X\n", done, (unsigned)r);
        r = stream->vtbl->SetPosition(stream, -1);
        fprintf(out, "memory position -1 0x%08X\n", (unsigned)r);
        done_stream(buffer, stream);
    }
}

static QovResult QOV_CALL probe_interrogate(IQovRunCall* self)
{
    Facet* facet = (Facet*)(void*)self;
    IQovCallback* callback = facet->instance->callback;
    const char* path = getenv("QOV_PROBE_OUT");
    void* first = NULL;
    void* second = NULL;
    FILE* out;
    /* No variable or an empty one: nothing is written and the call still succeeds. */
    if (!path || !*path)
        return QOV_OK;
    out = fopen(path, "w");
    if (!out)
        return QOV_OK;
    /* The convert service is asked for only when the values service was obtained, and the value
       checks run only when both were. */
    if (callback->vtbl->CreateInstance(callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_VALUES, &first)
            == QOV_OK
        && callback->vtbl->CreateInstance(
               callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_VALUE_CONVERT, &second)
            == QOV_OK)
        probe_values(out, (IQovValues*)first, (IQovValueConvert*)second);
    /* Each pointer is released whenever it was filled, so a values service obtained without the
       convert service is still given back. */
    if (second)
        ((IQovUnknown*)second)->vtbl->Release((IQovUnknown*)second);
    if (first)
        ((IQovUnknown*)first)->vtbl->Release((IQovUnknown*)first);
    /* The memory checks need only the callback, so they run even without the value services. */
    probe_memory(out, callback);
    fclose(out);
    return QOV_OK;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), probe_register };
static const IQovRunCallVtbl interrogate_vtbl = { FACET_SLOTS(IQovRunCall), probe_interrogate };

/* Only two class and interface pairs get a table; any other pair reaches facet_new with a null
   table. */
PROBE_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    const void* vtbl = NULL;
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        vtbl = &register_vtbl;
    else if (same(class_id, &interrogate_class) && same(iid, &QOV_IID_INTERROGATE))
        vtbl = &interrogate_vtbl;
    return facet_new(instance, vtbl, out);
}

static int probe_known(const QovGuid* class_id)
{
    return same(class_id, &register_class) || same(class_id, &interrogate_class);
}

FACET_COUNTED_EXPORTS(PROBE_EXPORT, probe_live_objects, probe_known)

PROBE_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Each class is listed with the class-factory interface and the one interface it serves; the
       count is taken from the array itself. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &interrogate_class, &QOV_IID_CLASS_FACTORY },
        { &interrogate_class, &QOV_IID_INTERROGATE },
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
