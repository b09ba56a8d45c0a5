/*
 * Writes a broken invariant's place and expression to stderr, flushes so the line survives, then
 * aborts.
 */
#include "platform/kernel/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

void invariant_failed(const char* expression, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "%s:%d: %s: invariant failed: %s\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}

} // namespace plat
