/* A plug-in library whose interrogate class registers an idle and a frame-step client. At the
 * first idle notification with a playing piece it calls the host's piece, utility, list,
 * browser and graphics services once and writes one line per outcome to the file
 * HOSTPROBE_OUT names (nothing without it); its terminate class adds the frames it heard. */
#include "facet.h"
#include "qov_abi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Gives the exported functions default visibility with the GCC and Clang attribute, so they are
   exported from the shared library even when other symbols are hidden. */
#define HOSTPROBE_EXPORT __attribute__((visibility("default")))

/* DllGetInterface answers IQovRegister only for this class, and hostprobe_register enters only the
   other two classes in the registry. */
static const QovGuid register_class
    = { 0xC0C0C301, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCA } };
static const QovGuid interrogate_class
    = { 0xC0C0C302, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCA } };
static const QovGuid terminate_class
    = { 0xC0C0C303, 0x0001, 0x0001, { 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xCA } };

/* Raised by counted_init and lowered by counted_free from FACET_COUNTED_EXPORTS; DllCanUnloadNow
   answers busy while it is above zero. */
static int hostprobe_live_objects;
/* Set only once interrogate has registered the clients, and cleared by terminate, so idle
   notifications after termination start no probe. */
static IQovCallback* probe_callback; /* the interrogate class's, kept for the idle client */
/* Set to 1 before any output, so an idle notification reaching client_notify while the probe runs
   does not start it again; it stays 0 while no piece is playing yet. */
static int probed; /* 1 while probing, 2 when done: the probe runs once */
/* Raised on each frame-step notification and written out only by terminate. */
static int frames;

/* Prints any result as an unsigned 32-bit pattern for %08X. */
#define CODE(r) ((unsigned)(r))

/* ---- the notification clients (static objects: the host's references only count) */

typedef struct Client {
    /* Both clients share this one table and hold no state, so client_notify tells the
       notifications apart by kind, not by which client was called. */
    const IQovNotifyClientVtbl* vtbl;
} Client;

static QovResult QOV_CALL client_query_interface(
    IQovNotifyClient* self, const QovGuid* iid, void** out)
{
    (void)self;
    (void)iid;
    *out = NULL;
    /* The clients answer no interface, not even their own, so the host can reach them only through
       the pointers it was given at registration. */
    return QOV_E_NO_INTERFACE;
}

static uint32_t QOV_CALL client_add_ref(IQovNotifyClient* self)
{
    (void)self;
    /* The clients are static and never freed, so their counts are fixed: add-ref always answers 2
       and release always 1, never zero. */
    return 2;
}

static uint32_t QOV_CALL client_release(IQovNotifyClient* self)
{
    (void)self;
    return 1;
}

static void probe(IQovCallback* callback);

static QovResult QOV_CALL client_notify(
    IQovNotifyClient* self, const QovGuid* kind, void* data, uintptr_t user)
{
    (void)self;
    (void)data;
    (void)user;
    /* Frame steps are counted at any time; an idle starts the probe only while it has not begun
       and interrogate has kept a callback. */
    if (same(kind, &QOV_NOTIFY_FRAME_STEP))
        frames++;
    else if (same(kind, &QOV_NOTIFY_IDLE) && !probed && probe_callback)
        probe(probe_callback);
    return QOV_OK;
}

static const IQovNotifyClientVtbl client_vtbl
    = { client_query_interface, client_add_ref, client_release, client_notify };
/* Two separate objects, so each can be registered with the host for its own kind of notification. */
static Client idle_client = { &client_vtbl };
static Client frame_client = { &client_vtbl };

/* ---- helpers */

static void* ask(void* object, const QovGuid* iid)
{
    /* Returns the reference QueryInterface adds, or null for a null object or any failure; callers
       give it back through drop. */
    IQovUnknown* unknown = (IQovUnknown*)object;
    void* out = NULL;
    if (!unknown || unknown->vtbl->QueryInterface(unknown, iid, &out) != QOV_OK)
        return NULL;
    return out;
}

static void drop(void* object)
{
    /* Skips null, so the cleanup paths may drop whatever ask returned without checking it first. */
    if (object)
        ((IQovUnknown*)object)->vtbl->Release((IQovUnknown*)object);
}

static FILE* open_out(const char* mode)
{
    const char* path = getenv("HOSTPROBE_OUT");
    /* An unset or empty HOSTPROBE_OUT opens nothing, and the callers then write no output. */
    return path && *path ? fopen(path, mode) : NULL;
}

static int32_t integer_of(IQovValues* v, const QovValue* value)
{
    /* n starts at 0, so a value the conversion does not write to prints as 0. */
    int32_t n = 0;
    v->vtbl->ValueToInteger(v, value, &n);
    return n;
}

/* ---- the piece */

static void probe_piece(FILE* out, IQovPiece* piece, IQovCallback* callback, IQovValues* v)
{
    const IQovPieceVtbl* p = piece->vtbl;
    QovValue value = { 0, 0 };
    /* start and end begin at -1, so the error line shows whether the failing evaluation reported a
       span. */
    int32_t start = -1, end = -1, handle = 0;
    /* 99 shows in the output when a title lookup leaves its number unwritten. */
    uint32_t icon = 99, twin = 99, add = 0;
    QovResult r;
    IQovHandles* blocks;

    r = p->EvalExpression(piece, "6 * 7", &value, 0, &start, &end);
    fprintf(out, "eval %d 0x%08X\n", integer_of(v, &value), CODE(r));
    /* The result is released before value is reused for the failing expression. */
    v->vtbl->ReleaseValue(v, &value);
    /* Reset so the error line shows only what the failing parse wrote. */
    start = end = -1;
    r = p->EvalExpression(piece, "1 + * 2", &value, 0, &start, &end);
    fprintf(out, "eval-error 0x%08X %d %d\n", CODE(r), start, end);

    r = p->FindIconByTitle(piece, "Target", &icon);
    /* Only the low 16 bits of the icon number are printed. */
    fprintf(out, "icon %u 0x%08X\n", (unsigned)(icon & 0xFFFF), CODE(r));
    r = p->FindIconByTitle(piece, "Twin", &twin);
    fprintf(out, "twin 0x%08X %u\n", CODE(r), (unsigned)twin);

    r = p->GetVariableValue(piece, "hits", 0, &value);
    fprintf(out, "get hits %d 0x%08X\n", integer_of(v, &value), CODE(r));
    /* Released before IntegerToValue overwrites value for the sets that follow. */
    v->vtbl->ReleaseValue(v, &value);
    v->vtbl->IntegerToValue(v, 5, &value);
    fprintf(out, "set hits 0x%08X\n", CODE(p->SetVariableValue(piece, "hits", 0, 0, &value)));
    v->vtbl->IntegerToValue(v, 7, &value);
    fprintf(out, "set probed 0x%08X\n", CODE(p->SetVariableValue(piece, "probed", 0, 1, &value)));
    fprintf(out, "set nosuch 0x%08X\n", CODE(p->SetVariableValue(piece, "nosuch", 0, 0, &value)));

    /* The picture is a numbered block of the callback object the piece answers from. */
    r = p->GetIconDib(piece, &handle, 0, icon);
    blocks = (IQovHandles*)ask(callback, &QOV_IID_HANDLES);
    /* After the header is read the block is unlocked and disposed of; when GetIconDib or the
       lookup of the handles interface fails, zero sizes are printed with the result. */
    if (blocks && r == QOV_OK) {
        /* The block is read as a bitmap info header; a null lock prints -1 for both sizes. */
        const QovBitmapInfoHeader* header
            = (const QovBitmapInfoHeader*)blocks->vtbl->LockHandle(blocks, handle);
        fprintf(out, "dib %d %d 0x%08X\n", header ? header->width : -1,
            header ? header->height : -1, CODE(r));
        blocks->vtbl->UnlockHandle(blocks, handle);
        blocks->vtbl->DisposeHandle(blocks, handle);
    } else {
        fprintf(out, "dib 0 0 0x%08X\n", CODE(r));
    }
    /* Dropped after both branches, since blocks may be non-null even when GetIconDib failed. */
    drop(blocks);
    /* The lookup's result is not checked: add keeps 0 if it is not written, and only GetIconDib's
       result is printed. */
    p->FindIconByTitle(piece, "Add", &add);
    fprintf(out, "dib-calc 0x%08X\n", CODE(p->GetIconDib(piece, &handle, 0, add)));
}

/* ---- the plug-in's dialogs (hostprobe.rsb): the procedure keeps the initial parameter and
 * leaves the buttons to the host, which ends the dialog with the button's id */

#define PROBE_WM_INITDIALOG 0x0110
#define PROBE_WM_COMMAND 0x0111

/* -1 until a WM_INITDIALOG message stores its lparam, so the output shows which parameter each
   dialog started with. */
static intptr_t dialog_parameter = -1;
static int dialog_commands;

static intptr_t QOV_CALL dialog_proc(
    uint32_t dialog, uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    (void)dialog;
    (void)wparam;
    if (message == PROBE_WM_INITDIALOG)
        dialog_parameter = lparam;
    if (message == PROBE_WM_COMMAND)
        dialog_commands++;
    /* Answers 1 for WM_INITDIALOG and 0 for every other message. */
    return message == PROBE_WM_INITDIALOG;
}

static void probe_dialogs(FILE* out, IQovDialogs* dialogs)
{
    /* The instance is any address inside this library. */
    void* self = &dialog_parameter;
    /* Dialog resources named by number are passed as the number cast to a pointer, beside the
       named resource used below. */
    const void* number = (const void*)(uintptr_t)100;
    const void* missing = (const void*)(uintptr_t)999;
    intptr_t first = dialogs->vtbl->DialogBox(dialogs, self, number, dialog_proc);
    /* Read between the two boxes, since the second one's WM_INITDIALOG overwrites dialog_parameter
       with the lparam it delivers. */
    intptr_t init = dialog_parameter;
    intptr_t second = dialogs->vtbl->DialogBoxParam(dialogs, self, "settings", dialog_proc, 77);
    fprintf(out, "dialog %ld init %ld named %ld init %ld commands %d\n", (long)first, (long)init,
        (long)second, (long)dialog_parameter, dialog_commands);
    /* Each of these three calls changes one input: the resource number becomes 999, then the
       instance is null, then the procedure is null. */
    fprintf(out, "dialog-missing %ld %ld %ld\n",
        (long)dialogs->vtbl->DialogBox(dialogs, self, missing, dialog_proc),
        (long)dialogs->vtbl->DialogBox(dialogs, NULL, number, dialog_proc),
        (long)dialogs->vtbl->DialogBox(dialogs, self, number, NULL));
}

/* ---- the utility services of one host callback object */

static void probe_utilities(FILE* out, void* host, IQovValues* v)
{
    /* Each ask adds a reference; at done all seven are dropped, null or not, on the early exit
       too. */
    IQovAlert* alert = (IQovAlert*)ask(host, &QOV_IID_ALERT);
    IQovProgress* progress = (IQovProgress*)ask(host, &QOV_IID_PROGRESS);
    IQovAppInfo* app = (IQovAppInfo*)ask(host, &QOV_IID_APP_INFO);
    IQovWindows* windows = (IQovWindows*)ask(host, &QOV_IID_WINDOWS);
    IQovDialogs* dialogs = (IQovDialogs*)ask(host, &QOV_IID_DIALOGS);
    IQovHandles* h = (IQovHandles*)ask(host, &QOV_IID_HANDLES);
    IQovHandleDetach* detach = (IQovHandleDetach*)ask(host, &QOV_IID_HANDLE_DETACH);
    char text[300];
    const char* name;
    QovResult r, busy;
    /* module starts non-null, so "window" prints only when GetAppWindow both writes a window and
       clears module. */
    void* module = &text;
    uint32_t window = 0, block;
    int32_t last = 0, i, a, b, c;
    QovValue value = { 0, 0 };
    char* bytes;

    if (!alert || !progress || !app || !windows || !dialogs || !h || !detach) {
        fprintf(out, "utilities missing\n");
        goto done;
    }
    fprintf(out, "alert 0x%08X\n", CODE(alert->vtbl->Alert(alert, "Hello from a plug-in")));
    fprintf(out, "alert-null 0x%08X\n", CODE(alert->vtbl->Alert(alert, NULL)));

    r = progress->vtbl->Open(progress, 1);
    /* The second Open, made while the first is still open, records the host's answer to a nested
       open. */
    busy = progress->vtbl->Open(progress, 1);
    progress->vtbl->SetTitle(progress, "Probing");
    progress->vtbl->SetText(progress, "Step %s of 3");
    progress->vtbl->SetProgress(progress, 1, 3);
    a = progress->vtbl->CheckCancel(progress);
    /* Close is called while the arguments are evaluated, so it runs before this line is written. */
    fprintf(out, "progress 0x%08X busy 0x%08X cancel %d close 0x%08X\n", CODE(r), CODE(busy), a,
        CODE(progress->vtbl->Close(progress)));

    r = app->vtbl->GetAppString(app, 1, text, (int32_t)sizeof text);
    fprintf(out, "app 1 \"%s\" 0x%08X\n", r == QOV_OK ? text : "", CODE(r));
    r = app->vtbl->GetAppString(app, 4, text, (int32_t)sizeof text);
    /* A text of /a/b/host leaves name at "host", and C:\x\host does the same, so the line does not
       depend on the directory; if the call fails, name is not printed. */
    name = text; /* the name after the last separator, of either kind */
    for (i = 0; text[i]; i++)
        if (text[i] == '/' || text[i] == '\\')
            name = text + i + 1;
    fprintf(out, "app 4 \"%s\" 0x%08X\n", r == QOV_OK ? name : "", CODE(r));
    /* A buffer of 10 bytes and then one of 0 bytes record the host's answers to short buffers. */
    fprintf(out, "app 7 0x%08X\n", CODE(app->vtbl->GetAppString(app, 7, text, 10)));
    fprintf(out, "app size0 0x%08X\n", CODE(app->vtbl->GetAppString(app, 1, text, 0)));

    fprintf(out, "windows 0x%08X 0x%08X\n", CODE(windows->vtbl->Window5(windows, 0, 0)),
        CODE(windows->vtbl->Window1(windows, 0)));
    r = dialogs->vtbl->GetAppWindow(dialogs, &module, &window);
    /* DialogBox with all three arguments null, printed beside GetAppWindow's result. */
    fprintf(out, "dialogs %ld 0x%08X %s\n",
        (long)dialogs->vtbl->DialogBox(dialogs, NULL, NULL, NULL), CODE(r),
        window && !module ? "window" : "none");
    probe_dialogs(out, dialogs);

    /* 32 blocks of 16 bytes, with last the number of the 32nd; freeing 5 and then 2 and making
       three more shows in the output whether, and in which order, freed numbers come back. */
    for (i = 0; i < 32; i++)
        last = h->vtbl->NewHandle(h, 16);
    h->vtbl->DisposeHandle(h, 5);
    h->vtbl->DisposeHandle(h, 2);
    a = h->vtbl->NewHandle(h, 16);
    b = h->vtbl->NewHandle(h, 16);
    c = h->vtbl->NewHandle(h, 16);
    fprintf(out, "handles %d %d %d %d\n", last, a, b, c);
    /* Block 5 is resized to 100 bytes and its size read back; 999 goes through both GetHandleSize
       and SetHandleSize. */
    a = h->vtbl->SetHandleSize(h, 5, 100);
    fprintf(out, "handle-size %d %d %d %d\n", a, h->vtbl->GetHandleSize(h, 5),
        h->vtbl->GetHandleSize(h, 999), h->vtbl->SetHandleSize(h, 999, 1));

    bytes = (char*)h->vtbl->LockHandle(h, 2);
    /* "hello" with its terminator is six bytes, copied only when the lock gives an address. */
    if (bytes)
        memcpy(bytes, "hello", 6);
    h->vtbl->UnlockHandle(h, 2);
    /* Cleared first, so a failed conversion prints an empty string rather than the earlier text. */
    text[0] = 0;
    v->vtbl->HandleToStringValue(v, 2, &value);
    v->vtbl->ValueToString(v, &value, text, (int32_t)sizeof text);
    v->vtbl->ReleaseValue(v, &value);
    fprintf(out, "handle-string \"%s\" %d\n", text, h->vtbl->GetHandleSize(h, 2));

    /* 33 is detached twice; the size read in between and the second call's result show what the
       host keeps for a detached number. */
    block = detach->vtbl->DetachHandle(detach, 33);
    a = h->vtbl->GetHandleSize(h, 33);
    fprintf(out, "detach %s %d %u\n", block ? "block" : "none", a,
        (unsigned)detach->vtbl->DetachHandle(detach, 33));
    if (block) {
        /* The detached block is the plug-in's: a string value holding it frees it, as a value
         * HandleToStringValue made would. */
        value.type = QOV_TYPE_STRING;
        /* The block number goes in the payload, narrowed to int32_t. */
        value.payload = (int32_t)block;
        v->vtbl->ReleaseValue(v, &value);
    }
done:
    /* Released in the reverse order of the asks; drop skips the null ones. */
    drop(detach);
    drop(h);
    drop(dialogs);
    drop(windows);
    drop(app);
    drop(progress);
    drop(alert);
}

/* ---- lists */

static void probe_lists(FILE* out, void* host, IQovValues* v, IQovPiece* piece)
{
    IQovList* l = (IQovList*)ask(host, &QOV_IID_LIST);
    IQovPropList* pl = (IQovPropList*)ask(host, &QOV_IID_PROP_LIST);
    IQovListsOld* old = (IQovListsOld*)ask(host, &QOV_IID_LISTS_OLD);
    /* Every value starts all zero, so its fields are defined before any call writes it. */
    QovValue list = { 0, 0 }, props = { 0, 0 }, x = { 0, 0 }, key = { 0, 0 }, got = { 0, 0 };
    QovValue number = { 0, 0 };
    int32_t i, index = -1, count;
    uint32_t symbol = 0;
    QovResult at0, find, r;

    if (!l || !pl || !old) {
        fprintf(out, "lists missing\n");
        goto done;
    }
    l->vtbl->NewList(l, &list);
    /* The list holds the integers 1, 2 and 3. */
    for (i = 1; i <= 3; i++) {
        v->vtbl->IntegerToValue(v, i, &x);
        l->vtbl->Append(l, &list, &x);
    }
    count = l->vtbl->Count(l, &list);
    /* The integer printed from position 2 shows whether positions count from 0 or from 1; position
       0 is asked only for its result code. */
    l->vtbl->GetAt(l, &list, 2, &got);
    at0 = l->vtbl->GetAt(l, &list, 0, &x);
    v->vtbl->IntegerToValue(v, 9, &x);
    /* 9 is not in the list, so FindElement's result and index, left at -1 if unwritten, record a
       search that finds nothing. */
    find = l->vtbl->FindElement(l, &list, &x, &index);
    fprintf(out, "list %d %d 0x%08X 0x%08X %d\n", count, integer_of(v, &got), CODE(at0), CODE(find),
        index);
    v->vtbl->ReleaseValue(v, &got);

    pl->vtbl->NewPropList(pl, &props);
    /* Keys are symbols made into values: "a" gets the integer 1, then "b", never added, is deleted
       to record the answer for a missing key. */
    v->vtbl->StringToSymbol(v, "a", &symbol);
    v->vtbl->SymbolToValue(v, symbol, &key);
    v->vtbl->IntegerToValue(v, 1, &x);
    pl->vtbl->AddProp(pl, &props, &key, &x);
    count = pl->vtbl->Count(pl, &props);
    v->vtbl->StringToSymbol(v, "b", &symbol);
    v->vtbl->SymbolToValue(v, symbol, &key);
    fprintf(out, "proplist %d 0x%08X\n", count, CODE(pl->vtbl->DeleteProp(pl, &props, &key)));
    v->vtbl->ReleaseValue(v, &props);

    /* The old lists interface is given the linear list for AddProp and the integer 4 for Count,
       and both answers are printed. */
    r = old->vtbl->AddProp(old, &list, &key, &x);
    v->vtbl->IntegerToValue(v, 4, &number);
    fprintf(out, "lists-old 0x%08X %d\n", CODE(r), old->vtbl->Count(old, &number));

    /* The list is stored into the piece's fromplugin variable before this function releases its
       own list value. */
    fprintf(out, "set fromplugin 0x%08X\n",
        CODE(piece->vtbl->SetVariableValue(piece, "fromplugin", 0, 1, &list)));
    v->vtbl->ReleaseValue(v, &list);
done:
    drop(old);
    drop(pl);
    drop(l);
}

/* ---- the browser and the graphics */

typedef struct Bitmap {
    QovBitmapInfoHeader header;
    QovRgbQuad colors[2];
} Bitmap;

/* Builds a 40-byte info header with one plane; at one bit per pixel it uses two palette colours,
   black and then white, while other depths leave both colours zero and colors_used 0. */
static Bitmap bitmap_of(int32_t width, int32_t height, uint16_t bits)
{
    Bitmap b;
    memset(&b, 0, sizeof b);
    b.header.size = 40;
    b.header.width = width;
    b.header.height = height;
    b.header.planes = 1;
    b.header.bit_count = bits;
    if (bits == 1) {
        b.header.colors_used = 2;
        b.colors[1].red = b.colors[1].green = b.colors[1].blue = 255;
    }
    return b;
}

static void probe_graphics(FILE* out, void* host, IQovPiece* piece)
{
    IQovBrowser* browser = (IQovBrowser*)ask(host, &QOV_IID_BROWSER);
    IQovUtils2* utils = (IQovUtils2*)ask(host, &QOV_IID_UTILS2);
    IQovMask* masks = (IQovMask*)ask(host, &QOV_IID_MASK);
    static uint32_t pixels[16];
    static uint32_t blue = 0x000000FF; /* blue, green, red, spare */
    /* 8 x 8, one bit: a white border around black. */
    static const uint8_t picture[8][4]
        = { { 0xFF }, { 0x81 }, { 0x81 }, { 0x81 }, { 0x81 }, { 0x81 }, { 0x81 }, { 0xFF } };
    static const uint8_t form2[8] = { 0, 0, 255, 2, 255, 255, 255, 2 };
    /* own is 4 by 4 at 32 bits, its negative height marking top-down rows, filling the 16 pixels;
       dot is one pixel over blue; matte is the 8 by 8 one-bit picture, whose rows are padded to
       four bytes. */
    Bitmap own = bitmap_of(4, -4, 32), dot = bitmap_of(1, 1, 32), matte = bitmap_of(8, 8, 1);
    QovDrawTarget target, back, other;
    IQovDrawSurface *gc = NULL, *surface = NULL, *stage = NULL, *source = NULL;
    int32_t depth = 0;
    QovResult r, r2, mode5, colors;
    QovRect square = { 200, 300, 220, 320 }, one = { 0, 0, 1, 1 };

    if (!browser || !utils || !masks) {
        fprintf(out, "graphics missing\n");
        goto done;
    }
    fprintf(
        out, "browser 0x%08X\n", CODE(browser->vtbl->OpenUrl(browser, "https://example.org/a b")));
    fprintf(
        out, "browser-file 0x%08X\n", CODE(browser->vtbl->OpenUrl(browser, "file:///etc/passwd")));

    memset(&target, 0, sizeof target);
    target.kind = 2;
    target.info = (const QovBitmapInfo*)(const void*)&own;
    target.bits = pixels;
    r = utils->vtbl->NewGC(utils, &target, &gc);
    memset(&back, 0, sizeof back);
    /* depth and back stay zero when NewGC returns no surface. */
    if (gc) {
        gc->vtbl->GetDepth(gc, &depth);
        gc->vtbl->GetTarget(gc, &back);
    }
    other = target;
    other.kind = 4;
    r2 = utils->vtbl->NewGC(utils, &other, &surface);
    /* "same" means GetTarget returned the very header and pixel pointers it was given; other holds
       the same bitmap under kind 4. */
    fprintf(out, "gc 0x%08X depth %d target %d %s kind4 0x%08X\n", CODE(r), depth, back.kind,
        back.info == target.info && back.bits == target.bits ? "same" : "moved", CODE(r2));
    drop(surface);
    /* Reset so the mask line shows only what MatteMaskFromDib hands back. */
    surface = NULL;

    r = masks->vtbl->MatteMaskFromDib(
        masks, (const QovBitmapInfo*)(const void*)&matte, picture, &surface, 1);
    fprintf(out, "mask 0x%08X %s\n", CODE(r), surface ? "surface" : "none");
    drop(surface);

    r = piece->vtbl->GetStageGC(piece, &stage);
    /* target is reused for the one blue pixel, so the Retarget call below is given that bitmap. */
    target.info = (const QovBitmapInfo*)(const void*)&dot;
    target.bits = &blue;
    utils->vtbl->NewGC(utils, &target, &source);
    if (stage && source) {
        /* The one source pixel is drawn over square three times; the first draw's result is not
           printed. */
        stage->vtbl->DrawDib(stage, &square, source, &one, 0, NULL, 0);
        mode5 = stage->vtbl->DrawDib(stage, &square, source, &one, 5, NULL, 0);
        colors = stage->vtbl->DrawDib(stage, &square, source, &one, 0, form2, 0);
        fprintf(out, "stage 0x%08X mode5 0x%08X colors 0x%08X retarget %d\n", CODE(r), CODE(mode5),
            CODE(colors), (int)stage->vtbl->Retarget(stage, &target));
    } else {
        fprintf(out, "stage 0x%08X\n", CODE(r));
    }
    /* The surfaces are released only after drawing; drop skips any the host did not make. */
    drop(source);
    drop(stage);
    drop(gc);
done:
    drop(masks);
    drop(utils);
    drop(browser);
}

/* Once a piece plays: every service, one line each. */
static void probe(IQovCallback* callback)
{
    void* player_out = NULL;
    void* host = NULL;
    IQovPlayer* player;
    IQovPiece* piece = NULL;
    IQovValues* values;
    QovResult r;
    FILE* out;

    /* A failure here returns with probed still 0, so a later idle tries again. */
    if (callback->vtbl->CreateInstance(
            callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_PLAYER, &player_out)
        != QOV_OK)
        return;
    player = (IQovPlayer*)player_out;
    r = player->vtbl->GetActivePiece(player, &piece);
    if (r != QOV_OK || !piece) {
        drop(player);
        return; /* not yet: the next idle tries again */
    }
    probed = 1;
    /* Opened for writing, so each probe replaces the file's earlier contents; terminate later
       appends to it. */
    out = open_out("w");
    /* The utilities come from a host callback object of their own, whose numbered blocks
     * start empty. */
    callback->vtbl->CreateInstance(callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_VALUES, &host);
    values = (IQovValues*)host;
    /* Without a file or a values interface nothing is probed, yet probed still ends at 2, so there
       is no retry. */
    if (out && values) {
        fprintf(out, "piece 0x%08X\n", CODE(r));
        probe_piece(out, piece, callback, values);
        probe_utilities(out, host, values);
        probe_lists(out, host, values, piece);
        probe_graphics(out, host, piece);
    }
    if (out)
        fclose(out);
    /* The host object, piece and player are released after the file is closed, each through drop,
       which skips null. */
    drop(host);
    drop(piece);
    drop(player);
    /* 2 lets terminate append the frame count to the file this probe wrote. */
    probed = 2;
}

/* ---- the classes' interface objects */

static QovResult QOV_CALL hostprobe_register(
    IQovRegister* self, IQovRegistry* registry, IQovDict* library)
{
    IQovDict* entry = NULL;
    QovResult result;
    (void)self;
    /* Only interrogate and terminate are entered, each under its run interface; the second entry
       is added only if the first succeeds, and the first failing result is returned. */
    result = registry->vtbl->AddEntry(
        registry, library, &interrogate_class, &QOV_IID_INTERROGATE, &entry);
    if (result == QOV_OK)
        result = registry->vtbl->AddEntry(
            registry, library, &terminate_class, &QOV_IID_TERMINATE, &entry);
    return result;
}

static QovResult QOV_CALL hostprobe_interrogate(IQovRunCall* self)
{
    /* self is the facet that DllGetInterface made, so the instance and its callback are reached
       through it. */
    Facet* facet = (Facet*)(void*)self;
    IQovCallback* callback = facet->instance->callback;
    void* out = NULL;
    IQovNotifyManager* manager;
    /* Without a notify manager the call still reports success, and probe_callback stays null so no
       probe can start. */
    if (callback->vtbl->CreateInstance(
            callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_NOTIFY_MANAGER, &out)
        != QOV_OK)
        return QOV_OK;
    /* Kept for client_notify until terminate clears it. */
    probe_callback = callback;
    manager = (IQovNotifyManager*)out;
    manager->vtbl->RegisterClient(
        manager, (IQovNotifyClient*)(void*)&idle_client, &QOV_NOTIFY_IDLE, NULL, 0);
    manager->vtbl->RegisterClient(
        manager, (IQovNotifyClient*)(void*)&frame_client, &QOV_NOTIFY_FRAME_STEP, NULL, 0);
    /* Only this function's reference to the manager is given back; the clients were handed over
       before it. */
    manager->vtbl->Release(manager);
    return QOV_OK;
}

static QovResult QOV_CALL hostprobe_terminate(IQovRunCall* self)
{
    /* Opened only after a finished probe, and in append mode so the probe's lines are kept. */
    FILE* out = probed == 2 ? open_out("a") : NULL;
    (void)self;
    probe_callback = NULL;
    if (out) {
        fprintf(out, "frames %d\n", frames);
        fclose(out);
    }
    return QOV_OK;
}

/* Each table starts with the three shared facet slots, followed by the class's own call. */
static const IQovRegisterVtbl register_vtbl = { FACET_SLOTS(IQovRegister), hostprobe_register };
static const IQovRunCallVtbl interrogate_vtbl = { FACET_SLOTS(IQovRunCall), hostprobe_interrogate };
static const IQovRunCallVtbl terminate_vtbl = { FACET_SLOTS(IQovRunCall), hostprobe_terminate };

HOSTPROBE_EXPORT QovResult QOV_CALL DllGetInterface(
    QovInstanceHeader* instance, const QovGuid* class_id, const QovGuid* iid, void** out)
{
    const void* vtbl = NULL;
    /* Any other pair leaves vtbl null, and facet_new then answers no-interface with out set to
       null. */
    if (same(class_id, &register_class) && same(iid, &QOV_IID_REGISTER))
        vtbl = &register_vtbl;
    else if (same(class_id, &interrogate_class) && same(iid, &QOV_IID_INTERROGATE))
        vtbl = &interrogate_vtbl;
    else if (same(class_id, &terminate_class) && same(iid, &QOV_IID_TERMINATE))
        vtbl = &terminate_vtbl;
    return facet_new(instance, vtbl, out);
}

static int hostprobe_known(const QovGuid* class_id)
{
    /* DllGetClassForm accepts only these three classes. */
    return same(class_id, &register_class) || same(class_id, &interrogate_class)
        || same(class_id, &terminate_class);
}

/* Instances are the bare header size and are counted in hostprobe_live_objects while they live. */
FACET_COUNTED_EXPORTS(HOSTPROBE_EXPORT, hostprobe_live_objects, hostprobe_known)

HOSTPROBE_EXPORT QovResult QOV_CALL DllGetClassInfo(IQovAllocator* allocator, QovClassInfo** out)
{
    /* Each class is listed under the class-factory interface and under its own, so the six rows
       make a seven-entry table. */
    static const ClassRow rows[] = {
        { &register_class, &QOV_IID_CLASS_FACTORY },
        { &register_class, &QOV_IID_REGISTER },
        { &interrogate_class, &QOV_IID_CLASS_FACTORY },
        { &interrogate_class, &QOV_IID_INTERROGATE },
        { &terminate_class, &QOV_IID_CLASS_FACTORY },
        { &terminate_class, &QOV_IID_TERMINATE },
    };
    return class_info_table(allocator, rows, sizeof rows / sizeof rows[0], out);
}
