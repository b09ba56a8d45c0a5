// Tests of the program's own invariant checks (platform/kernel/invariant.h). An optimised build
// with the tests on (NDEBUG) compiles the checks out, so a broken invariant does not stop it and
// a check's expression is not evaluated: there such a test skips, saying why.
#pragma once
#include <gtest/gtest.h>

#ifdef NDEBUG
#define SKIP_WITHOUT_INVARIANTS()                                                                  \
    GTEST_SKIP() << "invariants are compiled out of an optimised (NDEBUG) build"
#else
#define SKIP_WITHOUT_INVARIANTS() static_cast<void>(0)
#endif
