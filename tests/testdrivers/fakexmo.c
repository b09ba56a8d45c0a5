/* A movie driver for the tests: the file types it offers, a log of the commands it gets and a
 * scripted answer per command. Its movie plays by the go-to commands only: the current frame
 * is the last go-to; it draws nothing, or when told a picture of one colour through the host's
 * DIB services. The tests set it up through the fake_xmo_ exports of the same loaded
 * library; a program that only loads it offers one type "Fake" for *.fak files. */
#include "xmo_abi.h"

#include <stdio.h>
#include <string.h>

#define FAKE_MAX_TYPES 8
#define FAKE_LOG_ROOM 16384
#define FAKE_COMMANDS 64

typedef struct FakeType {
    char name[22];
    char filter[80];
    int32_t value;
} FakeType;

static FakeType s_types[FAKE_MAX_TYPES];
static int s_type_count = -1; /* -1: the defaults are not set yet */
static int s_asked; /* the type asked last by command 2 */
static int16_t s_version = XMO_VERSION;
static int16_t s_answers[FAKE_COMMANDS];
static int s_answer_set[FAKE_COMMANDS];
static XmoMovieInfo s_info;
static XmoCapabilities s_caps;
static int16_t s_controller_height;
static int32_t s_frame;
static int32_t s_serial;
static char s_log[FAKE_LOG_ROOM];
static size_t s_log_used;
/* The picture it draws through the host when asked to: a DIB of the movie's size in one colour,
 * drawn into the bounds less an inset on every side. */
static const XmoHost* s_host;
static int s_picture_on;
static uint32_t s_picture_bgrx;
static int32_t s_picture_inset;
static uint32_t s_dib;
static void* s_bits;
static int32_t s_stride;

static void defaults(void)
{
    if (s_type_count >= 0)
        return;
    s_type_count = 1;
    strcpy(s_types[0].name, "Fake");
    strcpy(s_types[0].filter, "fake movies|*.fak|");
    s_info.bounds.right = 320;
    s_info.bounds.bottom = 240;
    s_info.frames = 24;
    s_info.rate = 12;
}

static void log_line(const char* line)
{
    size_t length = strlen(line);
    if (s_log_used + length + 2 < FAKE_LOG_ROOM) {
        memcpy(s_log + s_log_used, line, length);
        s_log_used += length;
        s_log[s_log_used++] = '\n';
        s_log[s_log_used] = 0;
    }
}

static void draw_picture(const XmoDraw* draw)
{
    int32_t width = s_info.bounds.right - s_info.bounds.left;
    int32_t height = s_info.bounds.bottom - s_info.bounds.top;
    int32_t y, x;
    XmoRect source, target;
    if (!s_host || width <= 0 || height <= 0)
        return;
    if (!s_dib)
        s_dib = s_host->dib_create(width, height, &s_bits, &s_stride);
    if (!s_dib)
        return;
    for (y = 0; y < height; y++)
        for (x = 0; x < width; x++)
            ((uint32_t*)((char*)s_bits + (size_t)y * (size_t)s_stride))[x] = s_picture_bgrx;
    source.left = source.top = 0;
    source.right = width;
    source.bottom = height;
    target = draw->bounds;
    target.left += s_picture_inset;
    target.top += s_picture_inset;
    target.right -= s_picture_inset;
    target.bottom -= s_picture_inset;
    (void)s_host->dib_draw(draw->dc, s_dib, &target, &source);
}

static void free_picture(void)
{
    if (s_dib && s_host)
        s_host->dib_free(s_dib);
    s_dib = 0;
}

static void log_point(char* line, int16_t command, intptr_t argument)
{
    const XmoPoint* p = (const XmoPoint*)argument;
    sprintf(line, "%d %ld %ld", command, (long)p->x, (long)p->y);
}

int16_t xmo_entry(XmoInstance* instance, int16_t command, intptr_t argument)
{
    char line[600];
    int16_t answer = 0;
    defaults();
    line[0] = 0;
    switch (command) {
    case XMO_DRIVER_INFO: {
        XmoDriverInfo* info = (XmoDriverInfo*)argument;
        info->version = s_version;
        info->type_count = (int16_t)s_type_count;
        break;
    }
    case XMO_TYPE_INFO: {
        XmoTypeInfo* type = (XmoTypeInfo*)argument;
        s_asked = type->index;
        if (type->index >= 1 && type->index <= s_type_count) {
            /* Whole fields: a name of 22 characters has no terminator. */
            memcpy(type->name, s_types[type->index - 1].name, sizeof type->name);
            type->value = s_types[type->index - 1].value;
        }
        sprintf(line, "2 %d", type->index);
        break;
    }
    case XMO_TYPE_FILTER: {
        XmoTypeFilter* filter = (XmoTypeFilter*)argument;
        if (s_asked >= 1 && s_asked <= s_type_count)
            memcpy(filter->filter, s_types[s_asked - 1].filter, sizeof filter->filter);
        sprintf(line, "3");
        break;
    }
    case XMO_OPEN: {
        const XmoOpen* open = (const XmoOpen*)argument;
        instance->words[0] = (uintptr_t)++s_serial;
        s_host = open->host;
        sprintf(line, "4 icon %lu host %d %ld %ld", (unsigned long)open->icon, open->host != 0,
            (long)open->one, (long)open->zero);
        break;
    }
    case XMO_CLOSE: free_picture(); break;
    case XMO_MOVIE_INFO: *(XmoMovieInfo*)argument = s_info; break;
    case XMO_CONTROLLER: {
        XmoController* controller = (XmoController*)argument;
        sprintf(line, "8 %d", controller->style);
        controller->height = s_controller_height;
        break;
    }
    case XMO_FILE_NAMES: {
        const XmoFileNames* names = (const XmoFileNames*)argument;
        sprintf(line, "10 %.500s", names->full);
        break;
    }
    case XMO_CAPABILITIES: *(XmoCapabilities*)argument = s_caps; break;
    case XMO_CURRENT_FRAME: *(int32_t*)argument = s_frame; break;
    case XMO_RATE: sprintf(line, "15 %g", *(const double*)argument); break;
    case XMO_PLAY_RANGE: {
        const XmoRange* range = (const XmoRange*)argument;
        sprintf(line, "16 %ld %ld", (long)range->end_frame, (long)range->forward);
        break;
    }
    case XMO_GO_TO: s_frame = (int32_t)argument; break;
    case XMO_PLACE: {
        const XmoPlace* place = (const XmoPlace*)argument;
        sprintf(line, "22 %ld %ld %ld %ld %s", (long)place->rect.left, (long)place->rect.top,
            (long)place->rect.right, (long)place->rect.bottom, place->window ? "window" : "0");
        break;
    }
    case XMO_DRAW: {
        const XmoDraw* draw = (const XmoDraw*)argument;
        sprintf(line, "23 %ld %ld %ld %ld", (long)draw->bounds.left, (long)draw->bounds.top,
            (long)draw->bounds.right, (long)draw->bounds.bottom);
        if (s_picture_on)
            draw_picture(draw);
        break;
    }
    case XMO_KEY_COLOUR: {
        const XmoKeyColour* key = (const XmoKeyColour*)argument;
        sprintf(line, "24 %d %06lX", key->index, (unsigned long)key->colour);
        break;
    }
    case XMO_INSTANCE: *(int32_t*)argument = (int32_t)instance->words[0]; break;
    case XMO_MOUSE_DOWN:
    case XMO_MOUSE_UP:
    case XMO_RIGHT_DOWN:
    case XMO_RIGHT_UP:
    case XMO_MIDDLE_DOWN:
    case XMO_MIDDLE_UP:
    case XMO_DOUBLE_CLICK:
    case XMO_RIGHT_DOUBLE:
    case XMO_MIDDLE_DOUBLE:
    case XMO_MOUSE_MOVE: log_point(line, command, argument); break;
    case XMO_KEY_DOWN:
    case XMO_FOCUS:
    case XMO_KEY_UP:
    case XMO_CHARACTER: sprintf(line, "%d %ld", command, (long)*(const int32_t*)argument); break;
    case XMO_INPUT_METHOD: {
        const XmoIme* ime = (const XmoIme*)argument;
        sprintf(line, "43 %ld %ld %ld", (long)ime->sub_code, (long)ime->icon, (long)ime->data);
        break;
    }
    default: break;
    }
    if (command >= 0 && command < FAKE_COMMANDS && s_answer_set[command])
        answer = s_answers[command];
    /* Value commands log their value; the record commands wrote their own line above. */
    if (!line[0])
        sprintf(line, "%d %ld", command, (long)argument);
    if (command != XMO_DRIVER_INFO && command != XMO_MOVIE_INFO && command != XMO_CAPABILITIES
        && command != XMO_CURRENT_FRAME && command != XMO_INSTANCE)
        log_line(line);
    return answer;
}

/* --- the tests' controls ------------------------------------------------------------------ */

void fake_xmo_reset(void)
{
    memset(s_types, 0, sizeof s_types);
    memset(s_answer_set, 0, sizeof s_answer_set);
    memset(&s_info, 0, sizeof s_info);
    memset(&s_caps, 0, sizeof s_caps);
    s_type_count = -1;
    defaults();
    s_type_count = 0;
    s_version = XMO_VERSION;
    s_controller_height = 0;
    s_frame = 0;
    s_serial = 0;
    s_log_used = 0;
    s_log[0] = 0;
    s_picture_on = 0;
    s_dib = 0; /* the host's, gone with the movie that used it */
}

/* Texts are copied whole into their fields: longer ones lose their terminator. */
void fake_xmo_add_type(const char* name, const char* filter, int32_t value)
{
    FakeType* type;
    if (s_type_count < 0)
        defaults();
    if (s_type_count >= FAKE_MAX_TYPES)
        return;
    type = &s_types[s_type_count++];
    memset(type, 0, sizeof *type);
    memcpy(type->name, name, strlen(name) < sizeof type->name ? strlen(name) : sizeof type->name);
    memcpy(type->filter, filter,
        strlen(filter) < sizeof type->filter ? strlen(filter) : sizeof type->filter);
    type->value = value;
}

/* A type count that is not the number of types added (0 or beyond 256). */
void fake_xmo_set_type_count(int count) { s_type_count = count; }
void fake_xmo_set_version(int version) { s_version = (int16_t)version; }
void fake_xmo_answer(int command, int answer)
{
    if (command >= 0 && command < FAKE_COMMANDS) {
        s_answers[command] = (int16_t)answer;
        s_answer_set[command] = 1;
    }
}
void fake_xmo_set_info(int32_t width, int32_t height, int32_t frames, double rate, int32_t flags)
{
    s_info.bounds.left = s_info.bounds.top = 0;
    s_info.bounds.right = width;
    s_info.bounds.bottom = height;
    s_info.frames = frames;
    s_info.rate = rate;
    s_info.flags = flags;
}
void fake_xmo_set_capability(int word, int32_t value)
{
    if (word >= 0 && word < XMO_CAP_WORDS)
        s_caps.word[word] = value;
}
/* colour: 0x00BBGGRR, as the runtime's pixels read; the picture is drawn from the next draw on. */
void fake_xmo_set_picture(int on, uint32_t colour, int32_t inset)
{
    s_picture_on = on;
    s_picture_bgrx = ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    s_picture_inset = inset;
}
void fake_xmo_set_controller_height(int height) { s_controller_height = (int16_t)height; }
const char* fake_xmo_take_log(void)
{
    static char taken[FAKE_LOG_ROOM];
    memcpy(taken, s_log, s_log_used + 1);
    s_log_used = 0;
    s_log[0] = 0;
    return taken;
}
