/* The fixture user-code library: functions for every signature letter, a text result without a
 * NUL in its first 30000 bytes, a null text, a reader of the window block and an ordinal
 * export. */
#include "storvel_usercode.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef FIXTURE_NAME
#define FIXTURE_NAME "fixture"
#endif

STORVEL_EXPORT const char storvel_dll_header[] = "Add\0Twice= Double\0Shout\0Elsewhere\0\0"
                                                 "Add\0\0L\0LL\0"
                                                 "Twice\0\0L\0L\0"
                                                 "Shout\0\0S\0S\0"
                                                 "Elsewhere\0other.u32\0L\0L\0"
                                                 "\0";

STORVEL_EXPORT int32_t Add(int32_t a, int32_t b);
int32_t Add(int32_t a, int32_t b) { return a + b; }

STORVEL_EXPORT int32_t Double(int32_t a);
int32_t Double(int32_t a) { return 2 * a; }

/* Its own argument, for every integer result letter. */
STORVEL_EXPORT int32_t Word(int32_t a);
int32_t Word(int32_t a) { return a; }

STORVEL_EXPORT double Half(double a);
double Half(double a) { return a / 2; }

STORVEL_EXPORT float Quarter(float a);
float Quarter(float a) { return a / 4; }

/* The text in capitals with "!" after it, at most 63 characters of it. */
STORVEL_EXPORT const char* Shout(const char* text);
const char* Shout(const char* text)
{
    static char shouted[65];
    size_t n = 0;
    for (; text[n] && n < 63; n++)
        shouted[n] = (char)(text[n] >= 'a' && text[n] <= 'z' ? text[n] - 32 : text[n]);
    shouted[n] = '!';
    shouted[n + 1] = 0;
    return shouted;
}

STORVEL_EXPORT const char* Long(void);
const char* Long(void)
{
    static char text[40001];
    memset(text, 'x', 40000);
    return text;
}

STORVEL_EXPORT const char* Nothing(void);
const char* Nothing(void) { return 0; }

/* Arguments of every kind in one call, to show each arrives in its place. */
STORVEL_EXPORT double Mix(int32_t a, double b, float c, const char* d, int32_t e);
double Mix(int32_t a, double b, float c, const char* d, int32_t e)
{
    return a * 10000.0 + b * 100.0 + c + (double)strlen(d) * 1000.0 + e * 0.5;
}

STORVEL_EXPORT int32_t Length(const char* text);
int32_t Length(const char* text) { return (int32_t)strlen(text); }

/* The text's length times 100 plus the integer. */
STORVEL_EXPORT int32_t LengthPlus(const char* text, int32_t value);
int32_t LengthPlus(const char* text, int32_t value) { return (int32_t)strlen(text) * 100 + value; }

STORVEL_EXPORT int32_t Seven(void);
int32_t Seven(void) { return 7; }

/* The window's id when the block is whole, else -1. */
STORVEL_EXPORT int32_t Win(const StorvelWindowBlock* block);
int32_t Win(const StorvelWindowBlock* block)
{
    if (block->size != 20 || block->reserved[0] || block->reserved[1] || block->reserved[2])
        return -1;
    return (int32_t)block->window;
}

/* Never to be called: signatures with an unknown letter name it. */
STORVEL_EXPORT int32_t Forbidden(void);
int32_t Forbidden(void)
{
    static volatile int* nowhere;
    return *nowhere;
}

/* An object's entry: each call noted (code, arguments, data length, text length). Code 14
 * (hit test) answers a hit left of x 20 only; code 99 the sum of its arguments. Code 10 keeps
 * the value, code 11 answers "PROPERTY=VALUE" with the value kept, code 12 answers
 * object_close_answer. Presses (code 5) are counted in object_clicks, which code 3 keeps as
 * its 4 bytes (object_save_size bytes when set) and code 4 takes back from 4 bytes. */
STORVEL_EXPORT int32_t object_calls[32][5];
STORVEL_EXPORT int32_t object_call_count;
STORVEL_EXPORT int32_t object_close_answer;
STORVEL_EXPORT int32_t object_clicks;
STORVEL_EXPORT uint32_t object_save_size;
int32_t object_calls[32][5];
int32_t object_call_count;
int32_t object_close_answer;
int32_t object_clicks;
uint32_t object_save_size;
static unsigned char object_saved[40000];
static char object_value[64];
STORVEL_EXPORT int32_t Draw(StorvelObjectCall* call, int32_t code);
int32_t Draw(StorvelObjectCall* call, int32_t code)
{
    static char answer[160];
    if (object_call_count < 32) {
        int32_t* row = object_calls[object_call_count];
        row[0] = code;
        row[1] = call->argument1;
        row[2] = call->argument2;
        row[3] = (int32_t)call->data_length;
        row[4] = (int32_t)strlen(call->text);
    }
    ++object_call_count;
    if (code == 10 && call->value) {
        strncpy(object_value, call->value, sizeof object_value - 1);
        object_value[sizeof object_value - 1] = 0;
    }
    if (code == 11) {
        snprintf(
            answer, sizeof answer, "%s=%s", call->property ? call->property : "", object_value);
        call->answer = answer;
    }
    if (code == 5)
        ++object_clicks;
    if (code == 3) {
        memcpy(object_saved, &object_clicks, sizeof object_clicks);
        call->block = object_saved;
        call->block_length = object_save_size ? object_save_size : sizeof object_clicks;
    }
    if (code == 4 && call->block_length == sizeof object_clicks)
        memcpy(&object_clicks, call->block, sizeof object_clicks);
    if (code == 12)
        return object_close_answer;
    if (code == 14)
        return call->argument1 < 20 ? 0 : 1;
    return code == 99 ? call->argument1 + call->argument2 : 0;
}

STORVEL_EXPORT int32_t storvel_ordinal_12(void);
int32_t storvel_ordinal_12(void) { return 12; }

/* The file named by STORVEL_UCODE_UNLOAD_LOG hears each unloading, to show the order. */
static void note_unload(const char* name)
{
    const char* path = getenv("STORVEL_UCODE_UNLOAD_LOG");
    FILE* log = path ? fopen(path, "a") : 0;
    if (log) {
        fprintf(log, "%s\n", name);
        fclose(log);
    }
}

__attribute__((destructor)) static void unloaded(void) { note_unload(FIXTURE_NAME); }
