// Locale formats: numbers under format words, date and time pictures, the clock of runtime
// seconds in the local zone, with WIN.INI of the test's own Windows folder.
#include "tests/display/text_fixture.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

namespace {

using texttest::LocaleScope;

// Each test builds a LocaleScope from a WIN.INI text, empty for the defaults, and optionally a TZ
// zone, then checks the number, date, time and clock functions against literal strings. Number
// output is steered by a format word made of flag bits plus a decimal count in the low bits;
// kGrouped2 groups thousands and allows 2 decimals. Date tests turn a day, month and year into
// runtime seconds with intl_date_to_seconds and pass those seconds to the formatters, so every
// date check also depends on that conversion.
constexpr uint32_t kGrouped2 = kNumGroup | kNumHasDecimals | 2;

struct NumberCase {
    const char* name;
    double value;
    uint32_t format;
    const char* expected;
};

// Worked rows: 0.125 to 2 decimals rounds away from zero to 0.13, and -0.001 rounds to 0 and loses
// its sign. A 12-digit integer part with 10 decimals keeps only 3 decimals, since at most 15
// significant digits are kept. A width field of 2 turns 7 into 007.
static const NumberCase kNumberCases[] = {
    { "grouped, trailing zero dropped", 1234.5, kGrouped2, "1,234.5" },
    { "grouped, trailing zeros kept", 1234.5, kGrouped2 | kNumKeepZeros, "1,234.50" },
    { "zero in the default real format", 0.0, kNumHasDecimals | 11, "0" },
    { "padded to width 2", 7.0, kNumPadZeros | (2u << kNumWidthShift), "007" },
    { "width below the digits pads nothing", 1234.0, kNumPadZeros | (2u << kNumWidthShift),
        "1234" },
    { "too long for a number", 1e100, 0, "#" },
    { "negative too long", -1e100, 0, "-#" },
    { "infinity", HUGE_VAL, kNumHasDecimals | 2, "#" },
    { "not a number", NAN, 0, "#" },
    { "negative rounds to zero", -0.001, kNumHasDecimals | 2, "0" },
    { "negative grouped", -1234567.25, kGrouped2, "-1,234,567.25" },
    { "below one", 0.25, kNumHasDecimals | 2, "0.25" },
    { "halves round away from zero", 2.5, 0, "3" },
    { "an exact half in the decimals", 0.125, kNumHasDecimals | 2, "0.13" },
    { "decimal comma and thousands point", 1234.5, kGrouped2 | 0x200 | 0x1000, "1.234,5" },
    { "fifteen digits at most", 123456789012.345678, kNumHasDecimals | 10, "123456789012.346" },
    { "group of exactly three", 123.0, kNumGroup, "123" },
    { "group of six", 123456.0, kNumGroup, "123,456" },
};

TEST(IntlNumber, FormatsUnderTheFormatWord)
{
    LocaleScope locale("");
    for (const NumberCase& c : kNumberCases) {
        SCOPED_TRACE(c.name);
        char out[120];
        EXPECT_STREQ(intl_format_number(c.value, c.format, out, sizeof out), c.expected);
    }
}

TEST(IntlNumber, TakesTheSeparatorsOfWinIni)
{
    // In the two-character strings the locale's character comes first and the default second:
    // sDecimal ',' gives ",." and sList ';' gives ";,".
    LocaleScope locale("[intl]\nsDecimal=,\nsThousand=.\nsList=;\n");
    char out[120];
    EXPECT_STREQ(intl_format_number(1234.5, kGrouped2, out, sizeof out), "1.234,5");
    EXPECT_EQ(intl_list_char(), ';');
    EXPECT_STREQ(intl_decimal_chars(), ",.");
    EXPECT_STREQ(intl_list_chars(), ";,");
    // A format word that names its characters ignores the locale's.
    EXPECT_STREQ(
        intl_format_number(1234.5, kGrouped2 | 0x100 | 0x2000, out, sizeof out), "1,234.5");
}

TEST(IntlNumber, TextThatDoesNotFitIsAHash)
{
    LocaleScope locale("");
    // Six bytes hold five characters plus the terminator, so 12345 fits exactly and 123456 does
    // not. The grouped lowest int, -2,147,483,648, needs 14 characters. It is written as
    // -2147483647 - 1 because 2147483648 does not fit an int literal.
    char out[6];
    EXPECT_STREQ(intl_format_number(123456.0, 0, out, sizeof out), "#");
    EXPECT_STREQ(intl_format_integer(12345, 0, out, sizeof out), "12345");
    EXPECT_STREQ(intl_format_integer(-2147483647 - 1, kNumGroup, out, sizeof out), "#");
}

struct PictureCase {
    const char* name;
    const char* picture;
    const char* expected;
};

// 4 July 1998 was a Saturday.
static const PictureCase kPictureCases[] = {
    { "long date", "dddd, MMMM d, yyyy", "Saturday, July 4, 1998" },
    { "short date", "M/d/yy", "7/4/98" },
    { "quoted letter then a day", "'d'd", "d4" },
    { "double quotes", "\"day\" dd", "day 04" },
    { "unclosed quote copies to the end", "d 'MMM", "4 MMM" },
    { "abbreviations", "ddd MMM", "Sat Jul" },
    { "padded", "dd/MM/yyyy", "04/07/1998" },
    { "year with century from one y", "y", "1998" },
    { "letters of another language copied", "G W n", "G W n" },
};

// Quotes copy their letters literally, and an unclosed quote copies the rest of the picture.
// Letters that are not picture codes pass through unchanged.
TEST(IntlDate, FormatsPictures)
{
    LocaleScope locale("");
    int64_t seconds = intl_date_to_seconds(4, 7, 1998);
    for (const PictureCase& c : kPictureCases) {
        SCOPED_TRACE(c.name);
        char out[100];
        format_date_picture(out, sizeof out, seconds, c.picture);
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(IntlDate, ShortAndLongDateFollowWinIni)
{
    // The seconds come from the first scope and are reused after it closes, so the second WIN.INI
    // changes only the pictures, not the date.
    int64_t seconds = 0;
    char out[100];
    {
        LocaleScope locale("");
        seconds = intl_date_to_seconds(4, 7, 1998);
        intl_format_short_date(out, sizeof out, seconds);
        EXPECT_STREQ(out, "7/4/98");
        intl_format_long_date(out, sizeof out, seconds);
        EXPECT_STREQ(out, "Saturday, July 4, 1998");
    }
    LocaleScope locale("[intl]\nsShortDate=dd.MM.yyyy\nsLongDate=d MMMM yyyy\n");
    intl_format_short_date(out, sizeof out, seconds);
    EXPECT_STREQ(out, "04.07.1998");
    intl_format_long_date(out, sizeof out, seconds);
    EXPECT_STREQ(out, "4 July 1998");
}

TEST(IntlDate, OutputStopsWithOneByteOfRoom)
{
    LocaleScope locale("");
    // Eight bytes leave room for seven characters before the terminator, which cuts Saturday to
    // Saturda.
    char out[8];
    format_date_picture(out, sizeof out, intl_date_to_seconds(4, 7, 1998), "dddd, MMMM");
    EXPECT_STREQ(out, "Saturda");
}

struct TimeCase {
    const char* name;
    const char* win_ini;
    int hour, minute, second;
    int with_seconds;
    const char* expected;
};

// Midnight and noon both show 12, and the marker (s1159 or s2359 when set) tells them apart.
// iTLzero=1 pads 7 to 07, and sTime sets the separator.
static const TimeCase kTimeCases[] = {
    { "twelve-hour afternoon with seconds", "[intl]\niTime=0\niTLzero=0\nsTime=:\n", 13, 5, 9, 1,
        "1:05:09 PM" },
    { "defaults without seconds", "", 13, 5, 9, 0, "1:05 PM" },
    { "midnight is twelve", "", 0, 30, 0, 0, "12:30 AM" },
    { "noon stays twelve", "", 12, 0, 0, 0, "12:00 PM" },
    { "24-hour with a leading zero", "[intl]\niTime=1\niTLzero=1\nsTime=.\n", 7, 5, 9, 1,
        "07.05.09" },
    { "own markers", "[intl]\ns1159=vorm\ns2359=nachm\n", 9, 1, 0, 0, "9:01 vorm" },
};

TEST(IntlTime, FormatsTheClock)
{
    for (const TimeCase& c : kTimeCases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new scope, so each case's WIN.INI replaces the previous one.
        LocaleScope locale(c.win_ini);
        int64_t seconds
            = intl_date_to_seconds(4, 7, 1998) + c.hour * 3600 + c.minute * 60 + c.second;
        char out[40];
        intl_format_time(out, sizeof out, seconds, c.with_seconds);
        EXPECT_STREQ(out, c.expected);
    }
}

struct DateCase {
    const char* name;
    const char* zone;
    int day, month, year;
    int weekday; // 0 Sunday
};

// 19 January 2038 is the day 2^31 seconds after 1970 passes, and 2104 is a leap year, so 29
// February exists. The two EST5EDT rows check that midnight in summer and in winter both split
// back to hour 0.
static const DateCase kDateCases[] = {
    { "before 2038", "UTC0", 4, 7, 1998, 6 },
    { "the 32-bit wrap", "UTC0", 19, 1, 2038, 2 },
    { "after 2038", "UTC0", 1, 1, 2040, 0 },
    { "far after", "UTC0", 29, 2, 2104, 5 },
    { "summer time in a zone with it", "EST5EDT,M3.2.0,M11.1.0", 4, 7, 2050, 1 },
    { "winter in that zone", "EST5EDT,M3.2.0,M11.1.0", 25, 12, 2060, 6 },
};

TEST(IntlClock, DatesGoAndComeBack)
{
    static const char* kDays[]
        = { "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday" };
    for (const DateCase& c : kDateCases) {
        SCOPED_TRACE(c.name);
        LocaleScope locale("", c.zone);
        int64_t seconds = intl_date_to_seconds(c.day, c.month, c.year);
        // Hour, minute and second start at -1, so a split that writes nothing fails the hour and
        // minute checks.
        int year = 0, month = 0, day = 0, hour = -1, minute = -1, second = -1;
        intl_split_date(&year, &month, &day, &hour, &minute, &second, seconds);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(month, c.month);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(hour, 0);
        EXPECT_EQ(minute, 0);
        EXPECT_EQ(intl_date_part(seconds, 2), c.year);
        char name[32];
        EXPECT_EQ(intl_day_or_month_name(name, sizeof name, seconds, 0),
            int(std::strlen(kDays[c.weekday])));
        EXPECT_STREQ(name, kDays[c.weekday]);
    }
}

TEST(IntlClock, RuntimeSecondsCountFromTheirEpoch)
{
    LocaleScope locale("", "UTC0");
    // In UTC, runtime seconds are Unix seconds minus kIntlEpochOffset. 2^32 seconds after 1970
    // falls in 2106, beyond 32 bits, and still splits into a year.
    EXPECT_EQ(intl_from_unix(0), -kIntlEpochOffset);
    EXPECT_EQ(intl_to_unix(intl_from_unix(4102444800)), 4102444800); // 2100-01-01
    // Past 2^31 seconds since 1970 the count keeps going.
    int64_t after = intl_from_unix(int64_t(1) << 32);
    EXPECT_EQ(intl_date_part(after, 2), 2106);
    // A zone west of UTC counts its standard time.
    LocaleScope west("", "EST5");
    EXPECT_EQ(intl_from_unix(0), -kIntlEpochOffset - 5 * 3600);
}

// Seconds that no host clock holds (the 64-bit ends) have no calendar time: every text is
// empty and every part 0.
TEST(IntlClock, SecondsPastTheHostsClockHaveNoDate)
{
    LocaleScope locale("", "EST5");
    for (int64_t seconds :
        { std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min() }) {
        SCOPED_TRACE(seconds);
        // The buffer starts as "x" so an empty result proves the formatter wrote a terminator.
        char out[40] = "x";
        intl_format_short_date(out, sizeof out, seconds);
        EXPECT_STREQ(out, "");
        intl_format_time(out, sizeof out, seconds, 1);
        EXPECT_STREQ(out, "");
        EXPECT_EQ(intl_day_or_month_name(out, sizeof out, seconds, 1), 0);
        EXPECT_EQ(intl_date_part(seconds, 2), 0);
    }
}

TEST(IntlLocale, DefaultsWithoutWinIni)
{
    LocaleScope locale("");
    EXPECT_EQ(intl_decimal_char(), '.');
    EXPECT_EQ(intl_thousand_char(), ',');
    EXPECT_EQ(intl_list_char(), ',');
    EXPECT_STREQ(intl_sign_chars(), "+-");
    EXPECT_STREQ(intl_digit_chars(), "0123456789");
    // C conversions are untouched by the locale: the host's LC_NUMERIC is never taken.
    char out[16];
    std::snprintf(out, sizeof out, "%.1f", 1.5);
    EXPECT_STREQ(out, "1.5");
}

} // namespace
