/* A plug-in's reading of an internet address through the host's net stream, and its own
 * reports into a download-status object, as a downloader would make them. netprobe_read
 * writes one line per call and its result into report; the tests load the library and hand
 * it the context's callback object. */
#include "qov_abi.h"

#include <stdio.h>
#include <string.h>

#define NETPROBE_EXPORT __attribute__((visibility("default")))

#define CODE(r) ((unsigned)(r))

typedef struct Report {
    /* at is where the next line goes, and left the bytes still free there, terminator included. */
    char* at;
    size_t left;
} Report;

static void say(Report* report, const char* line)
{
    size_t n = strlen(line);
    /* A line needs its length plus a newline and a terminator; if that does not fit, the line is
       dropped whole and shorter later lines may still fit. With left 10 and a 7-character line, 9
       fit, 8 bytes are used and left becomes 2. */
    if (n + 2 > report->left)
        return;
    memcpy(report->at, line, n);
    report->at[n] = '\n';
    report->at[n + 1] = '\0';
    /* at stops on the terminator, so the next line overwrites it and the text stays one string. */
    report->at += n + 1;
    report->left -= n + 1;
}

static void* ask(void* object, const QovGuid* iid)
{
    IQovUnknown* unknown = (IQovUnknown*)object;
    void* out = NULL;
    if (!unknown || unknown->vtbl->QueryInterface(unknown, iid, &out) != QOV_OK)
        return NULL;
    return out;
}

static void drop(void* object)
{
    if (object)
        ((IQovUnknown*)object)->vtbl->Release((IQovUnknown*)object);
}

/* Opens the address, reads its first five bytes, peeks and seeks, then takes the data whole
 * once the stream is closed. data receives the block GetData handed over (the caller's). */
NETPROBE_EXPORT void netprobe_read(
    IQovCallback* callback, const char* address, char* text, int size, uint32_t* data)
{
    Report report = { text, (size_t)size };
    char line[200];
    void* made = NULL;
    IQovNetStream* net;
    IQovStream* stream;
    IQovStreamCache* cache;
    /* Eight zero bytes keep a five-byte read and a three-byte peek terminated when printed. */
    char bytes[8] = { 0 };
    /* -1 marks an output the host never wrote. */
    int32_t end = -1, got = -1, received = -1, length = -1;
    uint32_t url = 0;
    void* locked = NULL;
    QovResult r, r2, r3;

    /* The report and data start empty, so even the early return leaves a valid string and no
       block. */
    text[0] = '\0';
    *data = 0;
    r = callback->vtbl->CreateInstance(callback, &QOV_CLSID_NET_STREAM, &QOV_IID_NET_STREAM, &made);
    /* On failure only the create line is written and nothing else is touched. */
    if (r != QOV_OK) {
        snprintf(line, sizeof line, "create 0x%08X", CODE(r));
        say(&report, line);
        return;
    }
    net = (IQovNetStream*)made;
    stream = (IQovStream*)ask(net, &QOV_IID_STREAM);
    cache = (IQovStreamCache*)ask(net, &QOV_IID_STREAM_CACHE);
    /* Either missing interface skips every call, but the drops at done still run. */
    if (!stream || !cache) {
        say(&report, "interfaces missing");
        goto done;
    }
    net->vtbl->SetOptions(net, 3);
    snprintf(line, sizeof line, "url 0x%08X caching %d", CODE(net->vtbl->SetUrl(net, address)),
        (int)cache->vtbl->GetReadAhead(cache));
    say(&report, line);
    r = net->vtbl->GetUrl(net, &url);
    snprintf(line, sizeof line, "get-url 0x%08X %s", CODE(r), url ? "block" : "none");
    say(&report, line);
    r = stream->vtbl->Open(stream, 0, 1);
    snprintf(line, sizeof line, "open 0x%08X", CODE(r));
    say(&report, line);
    r = stream->vtbl->GetEnd(stream, &end);
    snprintf(line, sizeof line, "end 0x%08X %d", CODE(r), (int)end);
    say(&report, line);
    r = stream->vtbl->Read(stream, bytes, 5, &got);
    snprintf(line, sizeof line, "read 0x%08X %d \"%s\"", CODE(r), (int)got, bytes);
    say(&report, line);
    /* Cleared so the peek line shows only the bytes PeekRead wrote. */
    memset(bytes, 0, sizeof bytes);
    r = stream->vtbl->PeekRead(stream, bytes, 3, &got);
    snprintf(line, sizeof line, "peek 0x%08X %d \"%s\"", CODE(r), (int)got, bytes);
    say(&report, line);
    r = stream->vtbl->SetPosition(stream, 0);
    /* One past the end, then a one-byte write, each result kept for the same line. */
    r2 = stream->vtbl->SetPosition(stream, end + 1);
    r3 = stream->vtbl->Write(stream, "x", 1, &got);
    snprintf(
        line, sizeof line, "seek 0x%08X beyond 0x%08X write 0x%08X", CODE(r), CODE(r2), CODE(r3));
    say(&report, line);
    r = net->vtbl->WaitForBytes(net, end);
    snprintf(line, sizeof line, "wait 0x%08X available %d", CODE(r),
        (int)cache->vtbl->EnsureAvailable(cache, end));
    say(&report, line);
    /* "same" needs the locked data to start with Hello and the stream to be at least five bytes
       long. */
    r = net->vtbl->LockData(net, &locked);
    snprintf(line, sizeof line, "lock 0x%08X %s", CODE(r),
        locked && end >= 5 && memcmp(locked, "Hello", 5) == 0 ? "same" : "none");
    say(&report, line);
    net->vtbl->UnlockData(net);
    r = net->vtbl->GetResult(net, &received);
    snprintf(line, sizeof line, "result 0x%08X bytes %d complete %d", CODE(r), (int)received,
        (int)net->vtbl->IsComplete(net));
    say(&report, line);
    /* Asked while the stream is still open; the later call after Close is the one whose length and
       block are printed. */
    r = net->vtbl->GetData(net, data, &length);
    snprintf(line, sizeof line, "data-open 0x%08X", CODE(r));
    say(&report, line);
    r = stream->vtbl->Close(stream);
    /* Closed twice, to record what a second Close answers. */
    r2 = stream->vtbl->Close(stream);
    snprintf(line, sizeof line, "close 0x%08X again 0x%08X", CODE(r), CODE(r2));
    say(&report, line);
    r = net->vtbl->GetData(net, data, &length);
    snprintf(
        line, sizeof line, "data 0x%08X %d %s", CODE(r), (int)length, *data ? "block" : "none");
    say(&report, line);
done:
    /* drop skips null, so this cleanup also serves the early exit. */
    drop(cache);
    drop(stream);
    drop(net);
    /* The URL's copy is the caller's too: the test frees the data; this one goes with a
     * string value, which owns its block. */
    if (url) {
        /* The URL's block is handed to a string value built on a separate host object, and
           releasing that value frees it. */
        void* host = NULL;
        if (callback->vtbl->CreateInstance(
                callback, &QOV_CLSID_HOST_CALLBACK, &QOV_IID_VALUES, &host)
            == QOV_OK) {
            IQovValues* values = (IQovValues*)host;
            QovValue value;
            value.type = QOV_TYPE_STRING;
            value.payload = (int32_t)url;
            values->vtbl->ReleaseValue(values, &value);
            drop(values);
        }
    }
}

static void query(Report* report, IQovDownloadStatus* status, const char* when)
{
    char line[160];
    /* -1 marks any field Query leaves unwritten. */
    int32_t code = -1, bytes = -1, total = -1, timed_out = -1, done = -1;
    QovResult r = status->vtbl->Query(status, &code, &bytes, &total, &timed_out, &done);
    snprintf(line, sizeof line, "%s 0x%08X status %d bytes %d total %d timed-out %d done %d", when,
        CODE(r), (int)code, (int)bytes, (int)total, (int)timed_out, (int)done);
    say(report, line);
}

/* A plug-in downloader's reports into a download-status object: a start, 40 bytes of 100, a
 * status, and the completion, queried after each. */
NETPROBE_EXPORT void netprobe_status(IQovCallback* callback, char* text, int size)
{
    Report report = { text, (size_t)size };
    void* made = NULL;
    IQovDownloadStatus* status;
    IQovDownloadSink* sink;
    text[0] = '\0';
    if (callback->vtbl->CreateInstance(
            callback, &QOV_CLSID_DOWNLOAD_STATUS, &QOV_IID_DOWNLOAD_STATUS, &made)
        != QOV_OK) {
        say(&report, "create failed");
        return;
    }
    status = (IQovDownloadStatus*)made;
    /* The sink is asked of the status object, so reports made through it reach the same object the
       later queries read. */
    sink = (IQovDownloadSink*)ask(status, &QOV_IID_DOWNLOAD_SINK);
    if (!sink) {
        say(&report, "sink missing");
        drop(status);
        return;
    }
    query(&report, status, "made");
    sink->vtbl->OnStart(sink, 0);
    sink->vtbl->OnProgress(sink, 0, 0, 0, 100, 0, 40);
    query(&report, status, "progress");
    sink->vtbl->SetStatus(sink, 7);
    query(&report, status, "status");
    sink->vtbl->OnComplete(sink, 0);
    query(&report, status, "complete");
    /* The sink is released before the status it came from. */
    drop(sink);
    drop(status);
}
