/*
 * Checks the practice result dialog's helpers first, then the dialog itself. The helpers covered
 * are the time text, the figures taken from a PracticeStats block, the fitting of a lesson's Johab
 * key text to the dialog's width, and the placing of its rows. The ResultDialog fixture then runs
 * the dialog under a scripted desktop and looks for its line in run.log. Lesson titles need
 * lessons_decode before lesson_keys_text, and lessons_free afterwards.
 */
#include "tutor_window_test.h"
#include "typing/data/johab.h"
#include "typing/dialogs/result_dialog.h"
#include "typing/practice/lessons.h"

#include <fstream>
#include <sstream>

namespace {

TEST(ResultTime, PartsAreJoinedWithoutSeparatorsAndSecondsAlwaysShow)
{
    // 3725 seconds is 3600 + 120 + 5, so one hour, two minutes and five seconds. Zero parts other
    // than the seconds are dropped.
    static const struct {
        const char* name;
        int32_t seconds;
        const char* expected;
    } kCases[] = {
        { "hour, minutes, seconds", 3725, "1 시간2 분5 초" },
        { "nothing", 0, "0 초" },
        { "minutes without hours", 125, "2 분5 초" },
        { "a day and seconds, the zero parts left out", 86400 + 7, "1 일7 초" },
        { "a negative time counts as none", -5, "0 초" },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(result_time_text(row.seconds), row.expected);
    }
}

TEST(ResultFigures, ComeFromTheBlock)
{
    PracticeStats stats;
    stats.at(kStatsTyped) = 40;
    stats.at(kStatsCorrect) = 30;
    stats.at(kStatsStrokes) = 100;
    stats.at(kStatsMilliseconds) = 60999;
    stats.at(kStatsKeyTyped + 1) = 7;
    // Characters are the typed count and accuracy is correct over typed (30 / 40 = 75). Keystrokes
    // come from the slot after kStatsKeyTyped, not from kStatsStrokes.
    ResultFigures figures = result_figures(stats);
    EXPECT_EQ(figures.keystrokes, 7);
    EXPECT_EQ(figures.characters, 40);
    EXPECT_EQ(figures.speed, speed_per_minute(100, 60999));
    EXPECT_EQ(figures.accuracy, 75);
    // 60999 ms gives 60 seconds: the milliseconds are cut, not rounded.
    EXPECT_EQ(figures.seconds, 60);
}

// A lesson's title is its keys: the 340-pixel dialog shows them whole where they fit in 28
// half-width characters, else as many whole keys as fit.
TEST(ResultTitle, LessonsKeepWholeKeys)
{
    ASSERT_TRUE(lessons_decode());
    static const struct {
        const char* name;
        int layout, lesson;
        const char* shown; // UTF-8, lone finals as their jamo
    } kCases[] = {
        { "390's home row: eight keys", 1, 0, "ㅇ ㄴ ㅣ ㅏ ㅇ ㄱ ㅈ ㅂ" },
        { "2-beolsik's upper row: eight keys", 0, 1, "ㅂ ㅃ ㅈ ㅉ ㄷ ㄸ ㄱ ㄲ" },
        { "390's twelve shifted finals: nine fit", 1, 7, "ㄷ ㄶ ㄺ ㄲ ㅈ ㅍ ㅌ ㅋ ㅊ" },
        { "the symbols: fourteen fit", 2, 7, "! @ # $ % ^ & * ( ) _ + - =" },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(johab_to_utf8(result_title_fit(lesson_keys_text(row.layout, row.lesson), 340)),
            row.shown);
    }
    // The key tables are released here; the syllable check below does not use them.
    lessons_free();
    std::string syllables;
    for (int i = 0; i < 20; ++i)
        syllables += "\x88\x61"; // 가
    // Each syllable is two bytes, so the 40 bytes with no blank are cut to 28, fourteen whole
    // syllables.
    EXPECT_EQ(result_title_fit(syllables, 340).size(), 28u) << "no blank: cut between characters";
}

// The title and the five rows stay between the blue bands of the 240-pixel picture (its top
// 9 and bottom 9 rows are the edge and the bands).
TEST(ResultTitle, RowsSitInsideTheFrame)
{
    const ResultRowsPlace place = result_rows_place(240);
    EXPECT_GE(place.top, 9 + 4);
    // The last row starts at top + 5 * pitch, and its 20-pixel text must end by 227, four pixels
    // clear of the bottom 9 rows. The top likewise keeps four pixels below row 9.
    EXPECT_LE(place.top + 5 * place.pitch + 20, 240 - 9 - 4) << "연습시간";
    EXPECT_GE(place.pitch, 20 + 4);
}

class ResultDialog : public TutorWindowTest {
protected:
    void SetUp() override
    {
        TutorWindowTest::SetUp();
        // A solid 340 x 240 bitmap as the dialog's picture, the size the title and row checks
        // above assume.
        use_archive({ solid_picture("vd-ttl.bmp", 340, 240, 5) });
    }
    std::string log_text()
    {
        std::ifstream in(path("run.log"));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
};

TEST_F(ResultDialog, EndsOnAClickTheSpaceBarOrAClosingCommandAndLogsItsFigures)
{
    static const struct {
        const char* name;
        const char* script;
    } kCases[] = {
        { "space bar", "wait 50\nkey A\nkey Space\n" },
        { "escape", "wait 50\nkey Esc\n" },
        { "enter", "wait 50\nkey Enter\n" },
        { "click", "wait 50\nclick 300 200\n" },
    };
    // Ten typed and ten correct give accuracy 100, and 3725000 ms is the 3725 seconds of the time
    // test. No per-key slot is set, so keystrokes log as 0.
    PracticeStats stats;
    stats.at(kStatsTyped) = 10;
    stats.at(kStatsCorrect) = 10;
    stats.at(kStatsStrokes) = 25;
    stats.at(kStatsMilliseconds) = 3725000;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        start_script(row.script);
        EXPECT_EQ(
            result_dialog_run(host, stats, "\xB4\xDC\xB9\xAE \xBF\xAC\xBD\xC0"), 0); // 단문 연습
        EXPECT_NE(log_text().find("result \"단문 연습\" keystrokes=0 characters=10 speed="
                      + std::to_string(speed_per_minute(25, 3725000))
                      + " accuracy=100 time=\"1 시간2 분5 초\""),
            std::string::npos)
            << log_text();
    }
}

// A lesson's keys come as Johab: 3-beolsik's lone finals show as their jamo in the log.
TEST_F(ResultDialog, AJohabTitleLogsLoneFinalsAsTheirJamo)
{
    ASSERT_TRUE(lessons_decode());
    start_script("wait 50\nkey Space\n");
    // The stats are empty, so only the title matters. Lesson 0 of layout 1 gives the same eight
    // keys as in the fitting test.
    EXPECT_EQ(result_dialog_run_johab(host, PracticeStats {}, lesson_keys_text(1, 0)), 0);
    EXPECT_NE(log_text().find("result \"ㅇ ㄴ ㅣ ㅏ ㅇ ㄱ ㅈ ㅂ\" keystrokes=0"), std::string::npos)
        << log_text();
    lessons_free();
}

} // namespace
