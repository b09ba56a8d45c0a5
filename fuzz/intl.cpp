// Any bytes as WIN.INI, whose [intl] section gives the separators, the date pictures, the time's
// form and its markers: the character sets made from it, and every date, time and number text
// under it, at moments across the calendar (and past it), in both code pages and with Japanese
// rules, into buffers of room and cut short. Every text ends inside its buffer, the sets keep to
// their 42 bytes, and a date's parts agree with each other.
#include "runtime/text/intl.h"

#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

constexpr size_t kSetLimit = 42;

// Runtime seconds: the epoch, both sides of it, the 32-bit ends, far years and the ends of the
// 64-bit range, where no calendar time exists.
constexpr int64_t kMoments[] = {
    0,
    1'000'000'000,
    -2'000'000'000,
    int64_t(1) << 40,
    std::numeric_limits<int64_t>::max(),
};

constexpr size_t kTextSize = 200;
constexpr size_t kSmallSize = 9;

// A few zones: the standard offset moves the runtime's epoch, a summer time moves the hour.
constexpr const char* kZones[] = { "UTC0", "KST-9", "EST5EDT,M3.2.0,M11.1.0", "NPT-5:45" };

// Number format words: each field's values, the locale's separators (0) among them.
constexpr uint32_t kFormats[] = {
    0,
    kNumGroup | kNumHasDecimals | 2,
    kNumGroup | kNumHasDecimals | kNumKeepZeros | 31,
    kNumGroup | kNumHasDecimals | 0x200 | 0x1000 | 3,
    kNumPadZeros | (31u << kNumWidthShift),
    0xFFFFFFFF,
};

constexpr double kNumbers[] = { -0.0, 0.5, -1234567.891, 1e15, -1e300, 2.5e9 };

void check_set(const char* set) { check(std::strlen(set) <= kSetLimit); }

void check_text(const char* out, size_t size) { check(std::memchr(out, 0, size) != nullptr); }

// Each text read from WIN.INI once at full size and once cut.
void format_moment(int64_t seconds)
{
    char out[kTextSize];
    std::memset(out, 'x', sizeof out);
    intl_format_short_date(out, kSmallSize, seconds);
    check_text(out, kSmallSize);
    std::memset(out, 'x', sizeof out);
    intl_format_long_date(out, sizeof out, seconds);
    check_text(out, sizeof out);
    std::memset(out, 'x', sizeof out);
    intl_format_time(out, sizeof out, seconds, 0);
    check_text(out, sizeof out);
    std::memset(out, 'x', sizeof out);
    intl_format_time(out, kSmallSize, seconds, 1);
    check_text(out, kSmallSize);
    for (int which : { 0, 1 }) {
        std::memset(out, 'x', sizeof out);
        int length = intl_day_or_month_name(out, kSmallSize, seconds, which);
        check(length >= 0 && size_t(length) < kSmallSize && out[length] == 0);
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    intl_split_date(&year, &month, &day, &hour, &minute, &second, seconds);
    check(intl_date_part(seconds, 0) == day && intl_date_part(seconds, 1) == month
        && intl_date_part(seconds, 2) == year);
    check(month >= 0 && month <= 12 && day >= 0 && day <= 31);
}

void format_numbers()
{
    char out[120];
    for (uint32_t format : kFormats) {
        for (size_t size : { sizeof out, kSmallSize }) {
            for (double value : kNumbers) {
                std::memset(out, 'x', sizeof out);
                check(intl_format_number(value, format, out, size) == out);
                check_text(out, size);
            }
            std::memset(out, 'x', sizeof out);
            intl_format_integer(std::numeric_limits<int32_t>::min(), format, out, size);
            check_text(out, size);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The Windows folder is the run's own (fuzz/harness/own_folders.cpp).
    static const std::string win_ini = std::string(std::getenv("STORVEL_WINDOWS_DIR")) + "/WIN.INI";
    if (size < 1)
        return 0;
    uint8_t flags = data[0];
    std::ofstream(win_ini, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    setenv("TZ", kZones[flags >> 2 & 3], 1);
    plat::set_active_code_page(flags & 1 ? plat::CP_KOREAN : plat::CP_WESTERN);
    str_init_from_entry(flags & 2 ? "J" : "E");

    intl_init();
    for (const char* set : { intl_decimal_chars(), intl_thousand_chars(), intl_list_chars(),
             intl_sign_chars(), intl_digit_chars() })
        check_set(set);
    for (int64_t seconds : kMoments)
        format_moment(seconds);
    format_numbers();

    intl_reset();
    str_reset();
    plat::codepage_reset();
    return 0;
}
