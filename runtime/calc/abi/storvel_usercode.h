/* User-code libraries: what a library author needs to be called from a piece's calculations.
 *
 * A user-code library is a shared object of the host's class and machine (file extension u32).
 * The runtime finds it by the piece's search folders and loads it by its absolute path only.
 *
 * The library describes its functions in one exported object, storvel_dll_header: a run of
 * NUL-ended strings read within the object's symbol size (an object of size 0 is refused):
 *   - the list of functions: "Name" or "Name=Entry" (the function Name is exported as Entry;
 *     blanks after '=' are skipped), ended by an empty string;
 *   - then per function: its name, the path of the library that really holds it ("" for this
 *     one), its result letter and its argument letters; the list ends with an empty name.
 * Names hold at most 40 characters. An entry "@n" names the export storvel_ordinal_n.
 * For example, a library with one function Add taking two integers:
 *   STORVEL_EXPORT const char storvel_dll_header[] = "Add\0\0" "Add\0\0L\0LL\0" "\0";
 *
 * Signature letters (the first is the result's, the others the arguments'):
 *   B C I L U W  a 32-bit integer (results: B the low byte unsigned, C signed, I the low 16 bits
 *                signed, W unsigned, L U all 32 bits)
 *   P            a 32-bit integer, or a const char* when given a text
 *   S            const char*: a NUL-ended copy the runtime owns for the call. As a result, text
 *                the library keeps (the runtime copies at most 30000 bytes at once and never
 *                frees it); a null result gives an empty text
 *   D            double;   F  float
 *   V            as the first argument letter: no arguments; as the result: nothing (0)
 *   A            as the first argument letter: a pointer to a StorvelWindowBlock comes first
 * Calls use the host's C convention. Surplus arguments are dropped; missing ones are 0, 0.0
 * or an empty text.
 *
 * A library that exports storvel_runtime_attach is given the runtime's table once, after it
 * is loaded.
 */
#ifndef STORVEL_USERCODE_H
#define STORVEL_USERCODE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STORVEL_EXPORT __attribute__((visibility("default")))

/* The window block of letter A. */
typedef struct StorvelWindowBlock {
    uint32_t size; /* 20 */
    uint32_t window; /* the presentation window's id */
    uint32_t reserved[3]; /* zeros */
} StorvelWindowBlock;

/* What the runtime lends a library. */
typedef struct StorvelRuntime {
    uint32_t size; /* sizeof(StorvelRuntime) */
    /* Sends a message to a window of the runtime and answers its result. */
    intptr_t (*send)(uint32_t window, uint32_t message, uintptr_t wparam, intptr_t lparam);
} StorvelRuntime;

typedef void (*StorvelRuntimeAttach)(const StorvelRuntime* runtime);

/* Messages a library sends to the presentation window (the window block's id) through the
 * runtime's send, from the runtime's own process only: another program's send of them fails.
 */
#define STORVEL_MSG_CREATE_OBJECT                                                                  \
    0x6000 /* lparam StorvelObjectCreate*: an object id, 0 without                                 \
              a library, -1 without an entry, -2 a library that does                               \
              not load or an object that cannot be added, -3 data                                  \
              over 1024 bytes (nothing loaded) */
#define STORVEL_MSG_ERASE_OBJECT 0x6001 /* lparam the object id: erased; 0 */
#define STORVEL_MSG_CALL_OBJECT                                                                    \
    0x6002 /* wparam a call code, lparam StorvelObjectArgs*: the                                   \
              object's entry called with them; its result */
#define STORVEL_MSG_DAMAGE_OBJECT                                                                  \
    0x6003 /* lparam StorvelObjectDamage*: the rectangle is drawn                                  \
              again (the entry's code 2); 0 */
#define STORVEL_MSG_GET_PALETTE 0x6004 /* the current palette's id */
#define STORVEL_MSG_SET_PALETTE                                                                    \
    0x6005 /* wparam a palette id, lparam flags (bit 1: as it is):                                 \
              1 when it became current */
#define STORVEL_MSG_PIECE_PALETTE 0x6006 /* the piece's palette made current; 0 */
#define STORVEL_MSG_COMPILE 0x6007 /* lparam StorvelEvalRecord*: compile the expression */
#define STORVEL_MSG_EVAL 0x6008 /* lparam StorvelEvalRecord*: run (and free) 0x6007's code */
#define STORVEL_MSG_COMPILE_EVAL 0x6009 /* lparam StorvelEvalRecord*: both; no code is left */
#define STORVEL_MSG_SPRITE_POINTER                                                                 \
    0x600A /* wparam a pointer, lparam an icon number: kept with                                   \
               the icon's sprite object; 0, -1 without one */
#define STORVEL_MSG_GET_VARIABLE 0x600B /* lparam StorvelVarRecord* */
#define STORVEL_MSG_SET_VARIABLE 0x600C /* lparam StorvelVarRecord* */
#define STORVEL_MSG_STOP_SOUND 0x600D /* stops the sound that plays */
/* The messages answer the calculation language's error codes: 0 success, 11 no memory,
 * 12 not assignable, 20 no code or a form or kind outside the list, 22 no such name, 23 no
 * such icon, or the compiler's code. */

/* A result: form 0 text, 1 integer, 2 real, 3 the value's own (then 0, 1 or 2 by its type). */
typedef struct StorvelResult {
    int32_t form;
    int32_t integer; /* form 1 */
    double real; /* form 2 */
    char* text; /* form 0: a copy with its NUL from malloc, which the library frees */
} StorvelResult;

typedef struct StorvelEvalRecord {
    const char* expression; /* in */
    uint32_t code; /* out of 0x6007, in to 0x6008: the compiled code, once only */
    uint32_t code_size; /* out */
    int32_t error_offset; /* out: where the compiler's error lies in the text */
    int32_t error_length;
    StorvelResult result; /* out of 0x6008 and 0x6009 */
} StorvelEvalRecord;

/* A display object drawn by an entry of a library. */
typedef struct StorvelObjectCreate {
    uint32_t kind; /* 44 when text is given */
    const char* library; /* its path */
    const char* entry; /* at most 63 characters; "@n" names storvel_ordinal_n */
    int32_t left, top, right, bottom;
    uint32_t plane; /* 1 or 2 for those drawing planes, else the icon's */
    const void* data;
    uint32_t data_length; /* at most 1024 */
    const char* text; /* kind 44 only */
} StorvelObjectCreate;

/* The call codes the runtime gives an object's entry, int32_t entry(StorvelObjectCall*, code).
 * Codes 0-14 come from the runtime; a library's own codes (0x6002) must avoid them and 0x7000. */
#define STORVEL_OBJ_CREATED 0 /* once, after the object is added */
#define STORVEL_OBJ_DELETED 1 /* the object goes; the library is freed after */
#define STORVEL_OBJ_DRAW 2 /* argument1 the drawing context, clipped to the damage */
#define STORVEL_OBJ_MOUSE_UP 7 /* argument1, argument2: the point */
#define STORVEL_OBJ_SHOWN 8
#define STORVEL_OBJ_CLOSING 9
#define STORVEL_OBJ_MOUSE_DOWN 5 /* 6 for a double click; the point */
#define STORVEL_OBJ_TRACK 13 /* the point */
#define STORVEL_OBJ_HIT_TEST 14 /* the point within the rectangle; 0 answers "hit" */
#define STORVEL_OBJ_SET_PROPERTY 10 /* property and value: SetProperty named the text */
#define STORVEL_OBJ_GET_PROPERTY 11 /* property: GetProperty named the text; set answer */
#define STORVEL_OBJ_CLOSE 12 /* CloseWindow named the text; 0 asks for the object's end */
#define STORVEL_OBJ_SAVE                                                                           \
    3 /* the stage is saved: point block at what to keep (at most 32000                            \
         bytes, else nothing is kept), copied at the return */
#define STORVEL_OBJ_RESTORE                                                                        \
    4 /* the stage came back (a resume loads the library again): block                             \
         holds the kept bytes, valid during the call only */
#define STORVEL_OBJ_DAMAGE 0x7000 /* never reaches the entry (message 0x6003) */

typedef struct StorvelObjectCall {
    uint32_t size; /* sizeof(StorvelObjectCall) */
    uint32_t object; /* the object's id */
    int32_t icon; /* the icon number that shows it */
    uint32_t window; /* the presentation window's id */
    int32_t argument1, argument2;
    int32_t left, top, right, bottom;
    const void* data; /* the object's copy of the creation data */
    uint32_t data_length;
    const char* text; /* the object's copy of the text */
    const char* property; /* codes 10 and 11, else null */
    const char* value; /* code 10, else null */
    const char* answer; /* code 11: the entry may point it at its text, copied at its return */
    const void* block; /* codes 3 and 4 */
    uint32_t block_length;
} StorvelObjectCall;

/* 0x6002's record. */
typedef struct StorvelObjectArgs {
    int32_t object;
    int32_t argument1, argument2;
} StorvelObjectArgs;

/* 0x6003's record: the rectangle on the object's plane 2 or any other. */
typedef struct StorvelObjectDamage {
    int32_t object;
    int32_t plane;
    int32_t left, top, right, bottom;
} StorvelObjectDamage;

typedef struct StorvelVarRecord {
    const char* name;
    const char* icon_title; /* the variable of that icon, or null */
    uint32_t icon; /* the icon's id when no title is given (0: none) */
    uint32_t flags; /* bit 0: 0x600C creates a custom variable of a new name */
    StorvelResult result; /* 0x600B */
    int32_t kind; /* 0x600C: 0 text, 1 integer, 2 real */
    const char* text;
    int32_t integer;
    double real;
} StorvelVarRecord;

#define STORVEL_DLL_HEADER_SYMBOL "storvel_dll_header"
#define STORVEL_RUNTIME_ATTACH_SYMBOL "storvel_runtime_attach"

#ifdef __cplusplus
}
#endif

#endif
