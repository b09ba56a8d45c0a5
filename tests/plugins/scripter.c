/* A scripting plug-in library with two Vozova (built with SCRIPTER_COURSE: the course-management
 * Plexa "CourseTest" alone, which notes each call in scripter_cmi_log; with SCRIPTER_COUNTER_ONLY:
 * "Counter" alone). "Counter" keeps a total per
 * object (saved through IQovPersist), describes itself in a class handler and offers two global
 * handlers; "Helper" repeats the global "twice" (refused: Counter had it first) and adds handlers
 * that report what they were given. What the handlers saw is read through the symbol table; a
 * program in another process reads the lines written to the file SCRIPTER_OUT names ("cmi " and
 * each call of CourseTest, "counter forget" and "counter load TOTAL"). */
#include "facet.h"
#include "qov_abi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Default visibility lets the host find the entry points and lets a test read the exported
   counters and log by name. */
#define SCRIPTER_EXPORT __attribute__((visibility("default")))

#ifdef SCRIPTER_COURSE
/* The build switches become 0 or 1 so scripter_register can test them with plain if statements. */
#define SCRIPTER_COURSE_ONLY 1
#else
#define SCRIPTER_COURSE_ONLY 0
#endif
#ifdef SCRIPTER_COUNTER_ONLY
#define SCRIPTER_WITH_HELPER 0
#else
#define SCRIPTER_WITH_HELPER 1
#endif
#ifdef SCRIPTER_COURSE
/* The course build registers through its own class id, so its registration is told apart from the
   counter builds'. */
static const QovGuid register_class
    = { 0x5C1A0005, 0x0001, 0x0001, { 0x5C, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05 } };
#else
static const QovGuid register_class
    = { 0x5C1A0001, 0x0001, 0x0001, { 0x5C, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01 } };
#endif
static const QovGuid counter_class
    = { 0x5C1A0002, 0x0001, 0x0001, { 0x5C, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02 } };
static const QovGuid helper_class
    = { 0x5C1A0003, 0x0001, 0x0001, { 0x5C, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03 } };

static const QovGuid course_class
    = { 0x5C1A0004, 0x0001, 0x0001, { 0x5C, 0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04 } };
static const char course_table[] = "plexa CourseTest\n"
                                   "new me\n"
                                   "*CMIGetScore\n"
                                   "*KLGetUserID\n"
                                   "*CMIGetAttempt\n"
                                   "*CMIGetAttemptScore integer n\n"
                                   "*CMISetScore integer s\n"
                                   "*CMISetTime integer t\n"
                                   "*CMISetFailed\n"
                                   "*CMISetPassed\n"
                                   "*CMISetLoggedOut\n"
                                   "*CMISetTimedOut\n"
                                   "*CMIAddInteraction a, b, c, d, e, f, g, h, i, j\n"
                                   "*CMIGetAttemptStatus integer n\n"
                                   "*CMIIsAttemptCompleted integer n\n"
                                   "*CMIIsAttemptFailed integer n\n"
                                   "*CMIIsAttemptPassed integer n\n"
                                   "*CMIIsAttemptStarted integer n\n"
                                   "*twice integer x\n";
/* Names in the same order as the course table's handler lines, indexed by record->handler to start
   each log line: handler 4 gives "CMIGetAttemptScore" and 17 gives "twice". */
static const char* const course_handlers[]
    = { "new", "CMIGetScore", "KLGetUserID", "CMIGetAttempt", "CMIGetAttemptScore", "CMISetScore",
          "CMISetTime", "CMISetFailed", "CMISetPassed", "CMISetLoggedOut", "CMISetTimedOut",
          "CMIAddInteraction", "CMIGetAttemptStatus", "CMIIsAttemptCompleted", "CMIIsAttemptFailed",
          "CMIIsAttemptPassed", "CMIIsAttemptStarted", "twice" };
/* One line per call: "NAME" and each argument, integers as numbers, texts quoted. */
SCRIPTER_EXPORT char scripter_cmi_log[4096];

/* Uses CRLF line ends and "--" remarks, unlike the other tables; scripter_call numbers its
   handlers from 0 for new to 6 for evaluate. */
static const char counter_table[] = "-- a counter per object\r\n"
                                    "plexa Counter\r\n"
                                    "new me, integer start\r\n"
                                    "forget me\r\n"
                                    "add me, integer n -- adds n\r\n"
                                    "total me\r\n"
                                    "+describe me\r\n"
                                    "*twice integer x\r\n"
                                    "*evaluate string text\r\n";
static const char helper_table[] = "plexa Helper\n"
                                   "new me\n"
                                   "*twice integer x\n"
                                   "*pair integer a, integer b\n"
                                   "*many float a, * rest\n"
                                   "*kinds integer i, float f, string s, symbol y, any z\n";

/* Raised by scripter_init and lowered by scripter_free; DllCanUnloadNow answers busy while it is
   above zero. */
SCRIPTER_EXPORT int scripter_live_objects;
SCRIPTER_EXPORT int scripter_forgets;
SCRIPTER_EXPORT int scripter_calls;
/* The last call: its handler, count and each argument's public type and integer value. */
SCRIPTER_EXPORT int scripter_last_handler = -1;
SCRIPTER_EXPORT int scripter_last_count;
/* Only the first eight arguments are recorded; slots past the call's count are set to zero. */
SCRIPTER_EXPORT int scripter_last_types[8];
SCRIPTER_EXPORT int scripter_last_ints[8];
/* Helper's "new" fails to make its instance when set. */
SCRIPTER_EXPORT int scripter_refuse_helper;

/* DllGetClassForm gives every class this size, and the header comes first, so a facet's instance
   pointer can be cast to it for any class. */
typedef struct CounterData {
    QovInstanceHeader header;
    int32_t total;
} CounterData;

/* One line to the file SCRIPTER_OUT names, when it names one. */
static void note(const char* line)
{
    /* Opened in append mode and closed after each line, so lines from many calls accumulate in
       order; no variable or an empty one writes nothing. */
    const char* path = getenv("SCRIPTER_OUT");
    FILE* out;
    if (!path || !*path)
        return;
    out = fopen(path, "a");
    if (!out)
        return;
    fprintf(out, "%s\n", line);
    fclose(out);
}

/* Each caller must Release the service it gets; null means it could not be had. */
static IQovValues* values_of(QovInstanceHeader* instance)
{
    void* out = NULL;
    if (instance->callback->vtbl->CreateInstance(
            instance->callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_VALUES, &out)
        != QOV_OK)
        return NULL;
    return (IQovValues*)out;
}

static int32_t integer_of(IQovValues* v, const QovValue* value)
{
    /* Starts at zero and the read's result code is ignored, so integer_of never reports a failure. */
    int32_t x = 0;
    v->vtbl->ValueToInteger(v, value, &x);
    return x;
}

/* "a op b" with op one of + - * / */
static int32_t evaluate(const char* text)
{
    /* Parses number, operator, number with any spacing: "6 * 7" gives 42; "8 / 0", an unknown
       operator or text that does not parse give 0; results are cut to 32 bits. */
    long a = 0, b = 0;
    char op = 0;
    if (sscanf(text, "%ld %c %ld", &a, &op, &b) != 3)
        return 0;
    switch (op) {
    case '+': return (int32_t)(a + b);
    case '-': return (int32_t)(a - b);
    case '*': return (int32_t)(a * b);
    case '/': return b ? (int32_t)(a / b) : 0;
    default: return 0;
    }
}

/* One handler for all three scripting classes: it records the call in the exported globals, then
   acts by the instance's class id; unknown handlers leave the result unset and still succeed. */
static QovResult QOV_CALL scripter_call(IQovScripting* self, QovCallRecord* record)
{
    Facet* facet = (Facet*)(void*)self;
    CounterData* data = (CounterData*)(void*)facet->instance;
    IQovValues* v = values_of(facet->instance);
    const QovValue* args = record->arguments;
    int i;
    /* Without the values service nothing is recorded and the call fails. */
    if (!v)
        return QOV_E_OUT_OF_MEMORY;
    scripter_calls++;
    scripter_last_handler = record->handler;
    scripter_last_count = record->count;
    /* Always runs to eight, so slots past this call's count lose the previous call's values. */
    for (i = 0; i < 8; i++) {
        int32_t type = 0;
        if (i < record->count)
            v->vtbl->GetValueType(v, &args[i], &type);
        scripter_last_types[i] = type;
        scripter_last_ints[i] = i < record->count ? integer_of(v, &args[i]) : 0;
    }
    if (same(facet->instance->class_id, &course_class)) {
        /* Built as "cmi NAME args"; the file gets the whole line and scripter_cmi_log gets it
           without the four-character prefix, one per newline. */
        char line[1024] = "cmi ";
        size_t at = strlen(line);
        int h = record->handler;
        /* A handler number outside the name table leaves only "cmi " followed by the arguments. */
        if (h >= 0 && h < (int)(sizeof course_handlers / sizeof course_handlers[0]))
            snprintf(line + at, sizeof line - at, "%s", course_handlers[h]);
        for (i = 0; i < record->count; i++) {
            char text[128] = "";
            int32_t type = 0;
            at = strlen(line);
            v->vtbl->GetValueType(v, &args[i], &type);
            /* Strings are quoted and all other arguments printed as integer_of reads them, so
               CMISetScore with 90 logs "CMISetScore 90". */
            if (type == QOV_TYPE_STRING) {
                v->vtbl->ValueToString(v, &args[i], text, (int32_t)sizeof text);
                snprintf(line + at, sizeof line - at, " \"%s\"", text);
            } else {
                snprintf(line + at, sizeof line - at, " %d", (int)integer_of(v, &args[i]));
            }
        }
        note(line);
        at = strlen(scripter_cmi_log);
        /* Each append is bounded by the room left, so once the log is full later lines are
           dropped. */
        snprintf(scripter_cmi_log + at, sizeof scripter_cmi_log - at, "%s\n", line + 4);
        /* Fixed answers by handler number: CMIGetScore 87, KLGetUserID "learner-7", CMIGetAttempt
           2, CMIGetAttemptScore ten times its argument (3 gives 30), CMIGetAttemptStatus "attempt
           N", CMIIsAttemptCompleted 1, twice double its argument; the rest set no result. */
        if (h == 1)
            v->vtbl->IntegerToValue(v, 87, &record->result);
        else if (h == 2)
            v->vtbl->StringToValue(v, "learner-7", &record->result);
        else if (h == 3)
            v->vtbl->IntegerToValue(v, 2, &record->result);
        else if (h == 4 && record->count > 0)
            v->vtbl->IntegerToValue(v, 10 * integer_of(v, &args[0]), &record->result);
        else if (h == 12 && record->count > 0) {
            char status[32];
            snprintf(status, sizeof status, "attempt %d", (int)integer_of(v, &args[0]));
            v->vtbl->StringToValue(v, status, &record->result);
        } else if (h == 13)
            v->vtbl->IntegerToValue(v, 1, &record->result);
        else if (h == 17 && record->count > 0)
            v->vtbl->IntegerToValue(v, 2 * integer_of(v, &args[0]), &record->result);
    } else if (same(facet->instance->class_id, &counter_class)) {
        switch (record->handler) {
        case 0: /* new me, integer start */
            /* The first argument is the object itself, so start is the second; without it the
               total begins at 0. */
            data->total = record->count > 1 ? integer_of(v, &args[1]) : 0;
            break;
        case 1: /* forget me */
            scripter_forgets++;
            note("counter forget");
            break;
        case 2: /* add me, integer n */
            /* Adds n and returns the new total, so 10 plus 5 returns 15; with no n the total comes
               back unchanged. */
            data->total += record->count > 1 ? integer_of(v, &args[1]) : 0;
            v->vtbl->IntegerToValue(v, data->total, &record->result);
            break;
        case 3: /* total me */ v->vtbl->IntegerToValue(v, data->total, &record->result); break;
        case 4: /* +describe me */
            v->vtbl->StringToValue(v, "Counter class", &record->result);
            break;
        case 5: /* *twice integer x */
            v->vtbl->IntegerToValue(v, 2 * integer_of(v, &args[0]), &record->result);
            break;
        case 6: { /* *evaluate string text */
            const char* text = NULL;
            /* The text is borrowed from the value and unlocked after evaluation; without an
               argument, or if the lock fails, no result is set. */
            if (record->count > 0 && v->vtbl->LockString(v, &args[0], &text) == QOV_OK) {
                v->vtbl->IntegerToValue(v, evaluate(text), &record->result);
                v->vtbl->UnlockString(v, &args[0]);
            }
            break;
        }
        default: break;
        }
    } else if (record->handler == 3 && record->count >= 2) { /* *pair: the sum */
        v->vtbl->IntegerToValue(
            v, integer_of(v, &args[0]) + integer_of(v, &args[1]), &record->result);
    }
    v->vtbl->Release(v);
    return QOV_OK;
}

/* Four bytes, the size of the total that counter_save writes. */
static QovResult QOV_CALL counter_size(IQovPersist* self, int32_t* size)
{
    (void)self;
    *size = 4;
    return QOV_OK;
}

static QovResult QOV_CALL counter_save(IQovPersist* self, IQovStream* stream)
{
    CounterData* data = (CounterData*)(void*)((Facet*)(void*)self)->instance;
    int32_t written = 0;
    /* Close runs even when Open failed, and the result of Open or Write is what is returned. */
    QovResult r = stream->vtbl->Open(stream, 2, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Write(stream, &data->total, 4, &written);
    stream->vtbl->Close(stream);
    return r;
}

static QovResult QOV_CALL counter_load(IQovPersist* self, IQovStream* stream)
{
    CounterData* data = (CounterData*)(void*)((Facet*)(void*)self)->instance;
    int32_t read = 0;
    int32_t total = 0;
    QovResult r = stream->vtbl->Open(stream, 0, 0);
    if (r == QOV_OK)
        r = stream->vtbl->Read(stream, &total, 4, &read);
    stream->vtbl->Close(stream);
    /* The total is replaced and the load noted only after a full four-byte read; a short read
       keeps the old total and still returns the stream's result. */
    if (r == QOV_OK && read == 4) {
        char line[64];
        data->total = total;
        snprintf(line, sizeof line, "counter load %d", (int)total);
        note(line);
    }
    return r;
}

/* Files one scripting entry for a class, with its table under the message-table key; the size
   includes the terminating zero because callers pass sizeof the array. */
static QovResult put_table(IQovRegistry* registry, IQovDict* library, const QovGuid* class_id,
    const char* table, uint32_t size)
{
    IQovDict* entry = NULL;
    QovResult r = registry->vtbl->AddEntry(registry, library, class_id, &QOV_IID_SCRIPTING, &entry);
    if (r == QOV_OK)
        r = entry->vtbl->Put(entry, QOV_TYPE_TEXT, table, size, QOV_KEY_MESSAGE_TABLE);
    return r;
}

static QovResult QOV_CALL scripter_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    QovResult r;
    (void)self;
    if (SCRIPTER_COURSE_ONLY)
        return put_table(registry, library, &course_class, course_table, sizeof course_table);
    /* The registry walks a library's entries newest first: Counter's come first. */
    r = SCRIPTER_WITH_HELPER
        ? put_table(registry, library, &helper_class, helper_table, sizeof helper_table)
        : QOV_OK;
    /* Counter is filed only after Helper's entry succeeded, so a failure there ends registration
       with nothing more added. */
    if (r == QOV_OK)
        r = put_table(registry, library, &counter_class, counter_table, sizeof counter_table);
    return r;
}

static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), scripter_register };
static const IQovScriptingVtbl scripting_vtbl = { FACET_SLOTS(IQovScripting), scripter_call };
static const IQovPersistVtbl persist_vtbl
    = { FACET_SLOTS(IQovPersist), counter_size, counter_save, counter_load };

SCRIPTER_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    const void* vtbl = NULL;
    /* All three scripting classes share one table, but only Counter also offers persistence; any
       other pair reaches facet_new with a null table. */
    int scripting = same(class_id, &counter_class) || same(class_id, &helper_class)
        || same(class_id, &course_class);
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        vtbl = &register_vtbl;
    else if (scripting && same(iid, &QOV_IID_SCRIPTING))
        vtbl = &scripting_vtbl;
    else if (same(class_id, &counter_class) && same(iid, &QOV_IID_PERSIST))
        vtbl = &persist_vtbl;
    return facet_new(instance, vtbl, out);
}

/* Refuses every request, so instances come only through DllGetClassForm and DllGetInterface. */
SCRIPTER_EXPORT QovResult QOV_CALL DllGetClassObject(
    const QovGuid* class_id, const QovGuid* iid, void** out)
{
    (void)class_id;
    (void)iid;
    *out = NULL;
    return QOV_E_CLASS_NOT_AVAILABLE;
}

static QovResult QOV_CALL scripter_init(QovInstanceHeader* instance)
{
    /* Helper is refused before the count is raised, so a refused instance is never counted live. */
    if (scripter_refuse_helper && same(instance->class_id, &helper_class))
        return QOV_E_OUT_OF_MEMORY;
    scripter_live_objects++;
    return QOV_OK;
}

static void QOV_CALL scripter_free(QovInstanceHeader* instance)
{
    (void)instance;
    scripter_live_objects--;
}

/* Every known class, the registering one included, gets the same size and the same init and free
   functions. */
SCRIPTER_EXPORT QovResult QOV_CALL DllGetClassForm(
    const QovGuid* class_id, int32_t* size, QovInitFn* init, QovFreeFn* free_fn)
{
    if (!same(class_id, &register_class) && !same(class_id, &counter_class)
        && !same(class_id, &helper_class) && !same(class_id, &course_class))
        return QOV_E_CLASS_NOT_AVAILABLE;
    *size = (int32_t)sizeof(CounterData);
    *init = scripter_init;
    *free_fn = scripter_free;
    return QOV_OK;
}

SCRIPTER_EXPORT QovResult QOV_CALL DllCanUnloadNow(void)
{
    return scripter_live_objects > 0 ? QOV_E_BUSY : QOV_OK;
}

SCRIPTER_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* The rows depend on the build: the course build lists only its course class, and the
       counter-only build leaves Helper out. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
#ifdef SCRIPTER_COURSE
        { &course_class, &QOV_IID_CLASS_FACTORY },
        { &course_class, &QOV_IID_SCRIPTING },
#else
        { &counter_class, &QOV_IID_CLASS_FACTORY },
        { &counter_class, &QOV_IID_SCRIPTING },
        { &counter_class, &QOV_IID_PERSIST },
#ifndef SCRIPTER_COUNTER_ONLY
        { &helper_class, &QOV_IID_CLASS_FACTORY },
        { &helper_class, &QOV_IID_SCRIPTING },
#endif
#endif
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
