// Checks of the program's own invariants (lock counts, queue sizes, kernel states, tables our
// start-up fills): in the debug and test builds a broken one stops the program at once, saying
// where and what, instead of being absorbed by the tolerant fallback beside it. The optimised
// build (NDEBUG) compiles them out, so the expression must have no effects. Never for bytes
// read from files or for anything a piece or the learner can cause: those keep their error
// codes.
//
// Where the fallback tests the very condition the check names, ALWAYS and NEVER say it once:
// `if (NEVER(count == 0)) return;` stops the debug and test builds like INVARIANT(count != 0)
// and, in the optimised build, answers the condition so that the fallback still runs. Their
// expression is evaluated in every build.
#pragma once

namespace plat {

// Writes "FILE:LINE: FUNCTION: invariant failed: EXPRESSION" to stderr and aborts.
[[noreturn]] void invariant_failed(
    const char* expression, const char* file, int line, const char* function);

} // namespace plat

#ifdef NDEBUG
// Not evaluated, but still compiled, so that it keeps naming what it checks.
#define INVARIANT(expression) ((void)sizeof(!(expression)))
#define ALWAYS(expression) static_cast<bool>(expression)
#define NEVER(expression) static_cast<bool>(expression)
#else
#define INVARIANT(expression)                                                                      \
    ((expression) ? (void)0 : plat::invariant_failed(#expression, __FILE__, __LINE__, __func__))
// true, or stops saying the expression that failed.
#define ALWAYS(expression)                                                                         \
    ((expression) ? true                                                                           \
                  : (plat::invariant_failed(#expression, __FILE__, __LINE__, __func__), false))
// false, or stops saying the expression that should have held: !(EXPRESSION).
#define NEVER(expression)                                                                          \
    ((expression)                                                                                  \
            ? (plat::invariant_failed("!(" #expression ")", __FILE__, __LINE__, __func__), true)   \
            : false)
#endif
