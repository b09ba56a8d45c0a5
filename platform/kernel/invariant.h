// Checks of the program's own invariants (lock counts, queue sizes, kernel states, tables our
// start-up fills): in the debug and test builds a broken one stops the program at once, saying
// where and what, instead of being absorbed by the tolerant fallback beside it. The optimised
// build (NDEBUG) compiles them out, so the expression must have no effects. Never for bytes
// read from files or for anything a piece or the learner can cause: those keep their error
// codes.
#pragma once

namespace plat {

// Writes "FILE:LINE: FUNCTION: invariant failed: EXPRESSION" to stderr and aborts.
[[noreturn]] void invariant_failed(
    const char* expression, const char* file, int line, const char* function);

} // namespace plat

#ifdef NDEBUG
// Not evaluated, but still compiled, so that it keeps naming what it checks.
#define INVARIANT(expression) ((void)sizeof(!(expression)))
#else
#define INVARIANT(expression)                                                                      \
    ((expression) ? (void)0 : plat::invariant_failed(#expression, __FILE__, __LINE__, __func__))
#endif
