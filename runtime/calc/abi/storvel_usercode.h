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

#define STORVEL_DLL_HEADER_SYMBOL "storvel_dll_header"
#define STORVEL_RUNTIME_ATTACH_SYMBOL "storvel_runtime_attach"

#ifdef __cplusplus
}
#endif

#endif
