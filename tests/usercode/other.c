/* A second library that the fixture's header names as the holder of Elsewhere. */
#include "storvel_usercode.h"

#include <stdio.h>
#include <stdlib.h>

STORVEL_EXPORT const char storvel_dll_header[] = "Elsewhere\0\0"
                                                 "Elsewhere\0\0L\0L\0"
                                                 "\0";

STORVEL_EXPORT int32_t Elsewhere(int32_t a);
int32_t Elsewhere(int32_t a) { return a + 1000; }

__attribute__((destructor)) static void unloaded(void)
{
    const char* path = getenv("STORVEL_UCODE_UNLOAD_LOG");
    FILE* log = path ? fopen(path, "a") : 0;
    if (log) {
        fprintf(log, "other\n");
        fclose(log);
    }
}
