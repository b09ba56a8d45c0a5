// The score counters: what a judged interaction and its matched responses count, the percent
// variables, assignment, and Save and Restore with the learner's records.
#include "runtime/calc/values/value.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/judge_score.h"
#include "tests/engine/engine_fixture.h"

#include <gtest/gtest.h>

namespace enginetest {
namespace {

// "Plain" has only responses without a status; "Quiz" one correct (worth 2.5), one wrong.
constexpr const char* kScorePiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Plain" {
        icon calc "Any" class 6
    }
    icon interaction "Quiz" {
        icon calc "Right" class 6 {
            attr 0x100020C 1
            code 1056 "2.5"
        }
        icon calc "Wrong" class 6 {
            attr 0x100020C 2
        }
        icon calc "Neutral" class 6
    }
}
)";

// Reads one score variable as an integer through judge_get_score_var and fails the test if that id
// is refused. It suits the counters and percents, not the real total score.
int score_var(uint32_t id)
{
    ScriptValue value;
    EXPECT_TRUE(judge_get_score_var(id, value));
    return val_integer(value);
}

// The total score is read as a real because "Right" is worth 2.5.
double total_score()
{
    ScriptValue value;
    EXPECT_TRUE(judge_get_score_var(kVarTotalScore, value));
    return val_real(value);
}

// Opens kScorePiece before each test, so piece_icon finds "Plain", "Quiz" and their responses.
class ScoreTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(open_piece_file(kScorePiece), 0);
    }
    // The interaction takes the response at the try given.
    void take(const char* interaction, const char* response, int tries)
    {
        // The tries are set before scoring because the first-try counters follow them: a try of 1
        // is the first try.
        icon_stat_set_tries(piece_icon(interaction), tries);
        judge_response_scored(piece_icon(interaction), piece_icon(response));
    }
};

TEST_F(ScoreTest, OnlyInteractionsWithAStatusCount)
{
    // "Plain" has no response with a status, so it is not counted, and its response adds to
    // neither the interactions nor the responses.
    EXPECT_FALSE(judge_count_interaction(piece_icon("Plain")));
    take("Plain", "Any", 1);
    EXPECT_EQ(judge_scores().interactions, 0);
    EXPECT_EQ(judge_scores().responses, 0);
    EXPECT_TRUE(judge_count_interaction(piece_icon("Quiz")));

    // Of the five responses judged, two are Right and two are Wrong. Only the try-1 Right and the
    // try-1 Wrong count as first tries. The total is 2 × 2.5 = 5.0, since only "Right" carries a
    // score.
    take("Quiz", "Right", 2); // correct, not on the first try
    take("Quiz", "Wrong", 1);
    take("Quiz", "Wrong", 3);
    take("Quiz", "Neutral", 1); // judged, neither correct nor wrong
    take("Quiz", "Right", 1);
    // Judged interactions stays 1 although "Quiz" took five responses, because it was counted once
    // by judge_count_interaction.
    EXPECT_EQ(score_var(kVarJudgedInteractions), 1);
    EXPECT_EQ(score_var(kVarJudgedResponses), 5);
    EXPECT_EQ(score_var(kVarTotalCorrect), 2);
    EXPECT_EQ(score_var(kVarTotalWrong), 2);
    EXPECT_EQ(score_var(kVarFirstTryCorrect), 1);
    EXPECT_EQ(score_var(kVarFirstTryWrong), 1);
    EXPECT_EQ(total_score(), 5.0);
}

TEST_F(ScoreTest, PercentsAreWholeNumbersOfTheJudgedOnes)
{
    // With nothing judged, both percents read 0.
    EXPECT_EQ(score_var(kVarPercentCorrect), 0); // nothing judged yet
    EXPECT_EQ(score_var(kVarPercentWrong), 0);
    take("Quiz", "Right", 1);
    take("Quiz", "Wrong", 2);
    take("Quiz", "Wrong", 3);
    // One correct of three gives 33 and two wrong of three give 66, so percents are truncated
    // (66.67 becomes 66), not rounded.
    EXPECT_EQ(score_var(kVarPercentCorrect), 33);
    EXPECT_EQ(score_var(kVarPercentWrong), 66);
    ScriptValue unknown;
    EXPECT_FALSE(judge_get_score_var(8227, unknown));
}

TEST_F(ScoreTest, AssignmentClampsToTheCountersRange)
{
    struct Row {
        uint32_t id;
        double value;
        bool integer;
        bool taken;
        int stored;
    };
    // Counters hold 0 to 65535: -5 is stored as 0, while 70000 and 1e300 are stored as 65535. A
    // real 12.75 is cut to 12. The percent variables and the total score refuse assignment.
    const Row rows[] = {
        { kVarTotalCorrect, -5, true, true, 0 },
        { kVarTotalCorrect, 70000, true, true, 65535 },
        { kVarTotalWrong, 12.75, false, true, 12 },
        { kVarFirstTryWrong, 1e300, false, true, 65535 },
        { kVarJudgedInteractions, 4, true, true, 4 },
        { kVarPercentCorrect, 50, true, false, 0 },
        { kVarTotalScore, 3, true, false, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        ScriptValue value;
        if (row.integer)
            val_set_integer(int32_t(row.value), value);
        else
            val_set_real(row.value, value);
        EXPECT_EQ(judge_set_score_var(row.id, value), row.taken);
        if (row.taken) {
            EXPECT_EQ(score_var(row.id), row.stored);
        }
    }
    // The refused assignment of 3 left the total score at 0.0.
    EXPECT_EQ(total_score(), 0.0);
}

// The 20 bytes come back after a resume; Initialize keeps only the total score.
TEST_F(ScoreTest, CountersSurviveAResume)
{
    EXPECT_TRUE(judge_count_interaction(piece_icon("Quiz")));
    take("Quiz", "Right", 1);
    take("Quiz", "Wrong", 2);
    close_piece();
    // judge_score_reset empties the counters, so whatever reopen shows comes back through the
    // learner's records.
    EXPECT_EQ(judge_scores().correct, 1); // still the last values until the next open
    judge_score_reset();
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(judge_scores().interactions, 1);
    EXPECT_EQ(judge_scores().responses, 2);
    EXPECT_EQ(judge_scores().correct, 1);
    EXPECT_EQ(judge_scores().wrong, 1);
    EXPECT_EQ(judge_scores().first_correct, 1);
    EXPECT_EQ(total_score(), 2.5);
    // judge_scores_clear zeroes the counters but keeps the total score of 2.5.
    judge_scores_clear();
    EXPECT_EQ(judge_scores().correct, 0);
    EXPECT_EQ(total_score(), 2.5);

    // A Restore whose state is 19 bytes, one short of the counters' 20, is refused with
    // kErrStateSize.
    ModuleMessage message;
    uint8_t state[19] = {};
    message.message = kModRestore;
    message.size = 19;
    message.state = state;
    EXPECT_EQ(judge_score_module(&message), kErrStateSize);
}

} // namespace
} // namespace enginetest
