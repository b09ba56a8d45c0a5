/*
 * Checks INVARIANT, ALWAYS and NEVER in a build where the checks are live. A condition that holds
 * passes quietly and is evaluated exactly once. A broken one ends the process with a message
 * giving file, line and the expression; NEVER reports its expression negated.
 */
#include "platform/kernel/invariant.h"
#include "tests/invariant_skip.h"

#include <gtest/gtest.h>

namespace {

// Counts each evaluation, so a test can tell whether a macro evaluated its condition once, more
// than once or not at all.
int counted(int& calls, int value)
{
    calls++;
    return value;
}

// The test build is the debug build: the checks are live in it.
TEST(Invariant, HoldsQuietlyAndEvaluatesOnce)
{
    SKIP_WITHOUT_INVARIANTS();
    int calls = 0;
    INVARIANT(counted(calls, 2) == 2);
    EXPECT_EQ(calls, 1);
}

TEST(InvariantDeathTest, BrokenStopsWithFileLineAndExpression)
{
    SKIP_WITHOUT_INVARIANTS();
    // The threadsafe style re-runs the test binary for the dying child instead of only forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int depth = -1;
    EXPECT_DEATH(
        INVARIANT(depth >= 0), "invariant_test\\.cpp:[0-9]+: .*: invariant failed: depth >= 0");
}

// Not skipped: ALWAYS and NEVER must answer a holding condition whether the checks are live or
// not.
TEST(Invariant, AlwaysAndNeverAnswerAHoldingConditionOnce)
{
    int calls = 0;
    EXPECT_TRUE(ALWAYS(counted(calls, 2) == 2));
    EXPECT_FALSE(NEVER(counted(calls, 2) != 2));
    EXPECT_EQ(calls, 2);
}

TEST(InvariantDeathTest, BrokenAlwaysAndNeverStopWithTheExpression)
{
    SKIP_WITHOUT_INVARIANTS();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int depth = -1;
    EXPECT_DEATH(
        (void)ALWAYS(depth >= 0), "invariant_test\\.cpp:[0-9]+: .*: invariant failed: depth >= 0");
    EXPECT_DEATH((void)NEVER(depth < 0),
        "invariant_test\\.cpp:[0-9]+: .*: invariant failed: !\\(depth < 0\\)");
}

} // namespace
