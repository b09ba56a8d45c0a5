// The optimised build's checks, seen from a file compiled as that build compiles them.
#include <gtest/gtest.h>

// Only this header sees the optimised build's switch.
#ifndef NDEBUG
#define NDEBUG
#endif
#include "platform/kernel/invariant.h"

namespace {

TEST(InvariantRelease, ChecksAreOffAndAlwaysAndNeverAnswerTheCondition)
{
    int calls = 0;
    auto one = [&calls] { return ++calls, 1; };
    INVARIANT(one() == 2); // not evaluated
    EXPECT_EQ(calls, 0);
    // A broken condition no longer stops: the caller's fallback sees it.
    EXPECT_FALSE(ALWAYS(one() == 2));
    EXPECT_TRUE(NEVER(one() == 1));
    EXPECT_TRUE(ALWAYS(one() == 1));
    EXPECT_FALSE(NEVER(one() == 2));
    EXPECT_EQ(calls, 4);
}

} // namespace
