/*
 * Tests the functions behind the statistics chart. These cover each code's stroke weight and the
 * items each tab and group yields from a user's today, total and history blocks. They also cover
 * the arrow steps between a layout's groups, the scaling of bars, and the rolling 30-day history
 * under a virtual clock. Counts are written at a block's base offset plus a field or key index,
 * then read back as StatItem pairs of today and total.
 */
#include "platform/kernel/clock.h"
#include "typing/practice/stat_chart.h"

#include <gtest/gtest.h>

namespace {

TEST(StrokeWeight, CountsTheFieldsTheMasksAccept)
{
    static const struct {
        const char* name;
        uint16_t code;
        int32_t expected;
    } kCases[] = {
        { "a letter", 'a', 1 },
        { "a blank", ' ', 1 },
        { "an open syllable (가)", 0x8861, 2 },
        { "a closed syllable (각)", 0x8862, 3 },
        { "a lone initial with fill medial and final (ㄱ)", 0x8841, 1 },
        { "a lone medial (ㅏ)", 0x8461, 1 },
        { "all fields fill", 0x8441, 0 },
        { "final field 18 is no jamo", 0x8872, 2 },
    };
    // A plain character weighs 1, a syllable its non-fill jamo fields, so a code whose fields are
    // all fill weighs 0.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(syllable_stroke_weight(row.code), row.expected);
    }
}

TEST(StatChart, GroupsHoldTheirJamoOrKeys)
{
    static const struct {
        const char* name;
        uint16_t tab;
        int32_t group;
        size_t count;
    } kCases[] = {
        { "initials", kStatTabSpeed, kGroupInitials, 19 },
        { "medials", kStatTabAccuracy, kGroupMedials, 21 },
        { "finals", kStatTabSpeed, kGroupFinals, 27 },
        { "letters", kStatTabAccuracy, kGroupLetters, 26 },
        { "digits to '='", kStatTabSpeed, kGroupDigits, 22 },
        { "'$' to '}'", kStatTabSpeed, kGroupSymbols, 13 },
        { "the days ignore the group", kStatTabDays, kGroupSymbols, 30 },
        { "no such group", kStatTabSpeed, 6, 0 },
        { "no such tab", 500, kGroupInitials, 0 },
    };
    // A default record has nothing typed, so the counts depend on the tab and group alone; an
    // unknown group or tab gives an empty list, and the days tab always gives 30.
    UserRecord user;
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stat_chart_values(user, row.tab, row.group).size(), row.count);
    }
}

TEST(StatChart, ValuesComeFromTodayAndTheTotal)
{
    UserRecord user;
    // Initial field 2 (the first item): today 1000 correct in a minute, in total half that speed.
    user.today.at(kStatsJamoCorrect + 2) = 1000;
    user.today.at(kStatsJamoTime + 2) = 60000;
    user.today.at(kStatsJamoTyped + 2) = 1000;
    user.total.at(kStatsJamoCorrect + 2) = 1000;
    user.total.at(kStatsJamoTime + 2) = 120000;
    user.total.at(kStatsJamoTyped + 2) = 4000;
    // Final field 29, the last final item; '}' the last symbol key; '=' the last digit key.
    user.today.at(kStatsJamoCorrect + 2 * kJamoFields + 29) = 30;
    user.today.at(kStatsJamoTime + 2 * kJamoFields + 29) = 60000;
    user.total.at(kStatsKeyTyped + 61) = 8;
    user.total.at(kStatsKeyCorrect + 61) = 6;
    user.today.at(kStatsKeyCorrect + 48) = 10;
    user.today.at(kStatsKeyTime + 48) = 6000;

    // Speed is correct strokes per minute: today 1000 in 60000 ms gives 1000, and the total's 1000
    // in 120000 ms gives 500.
    std::vector<StatItem> speed = stat_chart_values(user, kStatTabSpeed, kGroupInitials);
    EXPECT_EQ(speed[0].today, 1000);
    EXPECT_EQ(speed[0].total, 500);
    // With no time recorded the item reads 0 rather than dividing by zero.
    EXPECT_EQ(speed[1].today, 0); // never typed
    EXPECT_EQ(speed[1].total, 0);
    std::vector<StatItem> accuracy = stat_chart_values(user, kStatTabAccuracy, kGroupInitials);
    // Accuracy is correct over typed in percent: today 1000 of 1000 gives 100, and the total's
    // 1000 of 4000 gives 25.
    EXPECT_EQ(accuracy[0].today, 100);
    EXPECT_EQ(accuracy[0].total, 25);
    // The last final reads 30 in 60000 ms as 30, key slot 61's total 6 of 8 as 75, and key slot
    // 48's 10 in 6000 ms as 100.
    EXPECT_EQ(stat_chart_values(user, kStatTabSpeed, kGroupFinals).back().today, 30);
    EXPECT_EQ(stat_chart_values(user, kStatTabAccuracy, kGroupSymbols).back().total, 75);
    EXPECT_EQ(stat_chart_values(user, kStatTabSpeed, kGroupDigits).back().today, 100);
}

TEST(StatChart, GroupStepsStayInTheLayoutsGroups)
{
    static const struct {
        const char* name;
        uint16_t tab;
        int32_t group;
        int32_t step;
        bool english;
        int32_t expected;
    } kCases[] = {
        { "Korean forward", kStatTabSpeed, 0, 1, false, 1 },
        { "Korean steps over the letters forward", kStatTabSpeed, 2, 1, false, 4 },
        { "and back", kStatTabAccuracy, 4, -1, false, 2 },
        { "Korean back on the first does nothing", kStatTabSpeed, 0, -1, false, 0 },
        { "the last group forward does nothing", kStatTabSpeed, 5, 1, false, 5 },
        { "English back on the letters does nothing", kStatTabSpeed, 3, -1, true, 3 },
        { "English forward", kStatTabAccuracy, 3, 1, true, 4 },
        { "English last", kStatTabSpeed, 5, 1, true, 5 },
        { "the days ignore the arrows", kStatTabDays, 0, 1, false, 0 },
    };
    // Korean walks groups 0 to 5 but skips 3, the letters; English starts at 3; neither steps past
    // its ends, and the days tab stays at 0.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stat_group_step(row.tab, row.group, row.step, row.english), row.expected);
    }
    EXPECT_EQ(stat_group_first(kStatTabSpeed, false), 0);
    EXPECT_EQ(stat_group_first(kStatTabAccuracy, true), 3);
    EXPECT_EQ(stat_group_first(kStatTabDays, true), 0);
    EXPECT_EQ(stat_label_row(kStatTabDays, 5), 0);
    EXPECT_EQ(stat_label_row(kStatTabSpeed, 5), 6);
}

TEST(StatChart, BarsScaleTo182PixelsAndValuesAboveTheMaximumCountAsNothing)
{
    static const struct {
        const char* name;
        uint16_t tab;
        int32_t value;
        int32_t height;
    } kCases[] = {
        { "speed 1000 fills the chart", kStatTabSpeed, 1000, 182 },
        { "accuracy 100 fills the chart", kStatTabAccuracy, 100, 182 },
        { "half", kStatTabSpeed, 500, 91 },
        { "a day of 999", kStatTabDays, 999, 181 },
        { "zero", kStatTabAccuracy, 0, 0 },
        { "above the maximum", kStatTabAccuracy, 101, 0 },
        { "a damaged negative value", kStatTabSpeed, -5, 0 },
    };
    // Speed and days scale 1000 to 182 pixels and accuracy 100, truncating, so 999 gives
    // 999*182/1000 = 181.8, or 181; anything negative or above the maximum is 0.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(stat_bar_height(row.tab, row.value), row.height);
    }
}

// Each day's practice goes into today's block; the chart brings the history up to date and
// keeps the last 30 days, the newest last.
TEST(StatChart, TheDaysChartFollowsTheCalendar)
{
    // The chart reads today's date from this virtual clock, which clock_advance moves one day per
    // loop and clock_reset restores at the end.
    plat::clock_use_virtual(0, plat::file_time_from_unix(1767225600, 0)); // 2026-01-01
    UserRecord user;
    for (int day = 0; day < 32; ++day) {
        user.today = {};
        user.today.at(kStatsStrokes) = 100 * (day + 1);
        user.today.at(kStatsMilliseconds) = 60000;
        std::vector<StatItem> days = stat_chart_values(user, kStatTabDays, 0);
        ASSERT_EQ(days.size(), 30u);
        // The day being practised is last, at index day until the 30 entries fill and 29 after;
        // its speed is held at 1000, so from the tenth day on it reads 1000.
        EXPECT_EQ(days[size_t(std::min(day, 29))].today, std::min(1000, 100 * (day + 1)));
        plat::clock_advance(24 * 3600 * 1000);
    }
    user.today = {}; // a day without practice
    std::vector<StatItem> days = stat_chart_values(user, kStatTabDays, 0);
    // After 32 practised days and one empty one, the 30 kept are day indices 3 to 32: the fourth
    // day's 400 first, index 31's 3200 held to 1000, and the empty today 0.
    EXPECT_EQ(days[0].today, 400); // the fourth day is now the oldest
    EXPECT_EQ(days[28].today, 1000);
    EXPECT_EQ(days[29].today, 0);
    plat::clock_reset();
}

} // namespace
