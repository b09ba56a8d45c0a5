/*
 * Converts floating values and angles to 16.16 Fixed, divides with saturation instead of wrapping,
 * takes integer square roots and moves angles by whole turns. Every floating result, from
 * fix_from_double and both atan2 helpers, passes through from_long_double, which holds the
 * saturation rules.
 */
#include "runtime/base/fix.h"

#include <cmath>
#include <cstdlib>

// The largest value a Fixed holds, 0x7FFFFFFF / 65536.
constexpr long double kFixedLimit = 2147483647.0L / 65536.0L;

static Fixed from_long_double(long double x)
{
    if (std::isnan(x))
        return 0;
    if (x >= kFixedLimit)
        return kFixedMax;
    // The negative limit is one above INT32_MIN, mirroring kFixedMax.
    if (x <= -kFixedLimit)
        return kFixedMinFromFloat;
    return Fixed(x * 65536.0L); // truncates toward zero; in range by the tests above
}

Fixed fix_from_double(double x) { return from_long_double(x); }

Fixed fix_div(Fixed a, Fixed b)
{
    if (b == 0)
        return a < 0 ? kFixedMinFromDivision : kFixedMax;
    // Here a * 65536 needs at most 48 bits, so the 64-bit quotient is exact.
    if (a >= -32768 && a < 32768) {
        // -32768 / -1 is the one quotient past 31 bits: it saturates.
        int64_t q = int64_t(a) * 65536 / b;
        return q > kFixedMax ? kFixedMax : Fixed(q);
    }
    uint32_t abs_a = fix_magnitude(a);
    uint32_t abs_b = fix_magnitude(b);
    uint32_t q;
    // A large dividend drops all 16 fraction bits of b, so 256.0 / 2.0 is 0x1000000 / 2 =
    // 0x800000, which is 128.0; any |b| below 1.0 gives d = 0 and saturates.
    if (abs_a > 0xFFFFFF) {
        uint32_t d = abs_b >> 16;
        q = d == 0 ? uint32_t(kFixedMax) : abs_a / d;
    } else {
        // abs_a fits in 24 bits here, so abs_a << 8 cannot overflow, and b loses only its low 8
        // bits.
        uint32_t d = abs_b >> 8;
        q = d == 0 ? uint32_t(kFixedMax) : (abs_a << 8) / d;
    }
    if (q > uint32_t(kFixedMax))
        q = uint32_t(kFixedMax); // would flip the sign
    return fix_with_sign(q, (a < 0) != (b < 0));
}

int32_t fix_isqrt(int32_t value)
{
    if (value <= 0)
        return 0;
    uint32_t rest = uint32_t(value);
    uint32_t root = 0;
    // Digit-by-digit root: for 10, bit starts at 4, and root goes to 4, then 3.
    uint32_t bit = 1u << 30;
    while (bit > rest)
        bit >>= 2;
    for (; bit != 0; bit >>= 2) {
        if (rest >= root + bit) {
            rest -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
    }
    return int32_t(root);
}

Fixed fix_atan2(int32_t y, int32_t x)
{
    return from_long_double(std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
}

Fixed fix_angle_of_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // 64-bit differences: points far apart must not wrap to the opposite direction.
    long double dy = static_cast<long double>(int64_t(y2) - y1);
    long double dx = static_cast<long double>(int64_t(x2) - x1);
    return from_long_double(std::atan2(dy, dx));
}

static Fixed clamp_fixed(int64_t value)
{
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : Fixed(value);
}

Fixed fix_angle_normalize(Fixed angle, Fixed reference)
{
    int64_t a = angle;
    int64_t ref = reference;
    // Rounds up to whole turns: angle 1235328 (three turns) with reference 0 moves by (1235328 +
    // 205887) / 411776 = 3 turns, to 0.
    if (a < ref - kFixedHalfTurn)
        a += (ref - a + kFixedHalfTurn - 1) / kFixedFullTurn * kFixedFullTurn;
    if (a > ref + kFixedHalfTurn)
        a -= (a - ref + kFixedHalfTurn - 1) / kFixedFullTurn * kFixedFullTurn;
    return clamp_fixed(a);
}
