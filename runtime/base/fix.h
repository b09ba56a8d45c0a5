// 16.16 fixed-point maths of motion paths, clock hands and elapsed time. Positions computed
// here are visible on screen, so each function keeps its exact rounding; results that do not
// fit saturate instead of trapping or wrapping.
#pragma once
#include <cstdint>

using Fixed = int32_t; // value / 65536

constexpr Fixed kFixedOne = 0x10000;
constexpr Fixed kFixedMax = 0x7FFFFFFF;
constexpr Fixed kFixedMinFromFloat = int32_t(0x80000001u);
constexpr Fixed kFixedMinFromDivision = int32_t(0x80000000u);

// Angles are 16.16 radians.
constexpr Fixed kFixedFullTurn = 411776;
constexpr Fixed kFixedHalfTurn = 205888;
constexpr Fixed kFixedQuarterTurn = 102944;

// x * 65536 truncated toward zero; kFixedMax / kFixedMinFromFloat beyond +-32767.99998;
// NaN gives 0.
Fixed fix_from_double(double x);
// |a| * |b| / 65536 truncated, kFixedMax when it needs more than 31 bits, with the product's
// sign.
inline Fixed fix_mul(Fixed a, Fixed b);
// a / b; division by 0 gives kFixedMinFromDivision for negative a, else kFixedMax.
Fixed fix_div(Fixed a, Fixed b);
// The square root truncated; 0 for 0 and below.
int32_t fix_isqrt(int32_t value);
// The angle of (x, y), -pi to pi.
Fixed fix_atan2(int32_t y, int32_t x);
Fixed fix_angle_of_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The angle moved by whole turns to within half a turn of reference.
Fixed fix_angle_normalize(Fixed angle, Fixed reference);
// 16.16 sine by table and correction terms.
inline Fixed fix_sin(Fixed angle);

// Inline: a motion step takes two sines and a product per moving object.

inline uint32_t fix_magnitude(Fixed value)
{
    return value < 0 ? 0u - uint32_t(value) : uint32_t(value);
}

// q with the sign given, q already saturated to 31 bits.
inline Fixed fix_with_sign(uint32_t q, bool negative) { return negative ? -Fixed(q) : Fixed(q); }

inline Fixed fix_mul(Fixed a, Fixed b)
{
    uint64_t product = (uint64_t(fix_magnitude(a)) * fix_magnitude(b)) >> 16;
    uint32_t q = product > uint64_t(kFixedMax) ? uint32_t(kFixedMax) : uint32_t(product);
    return fix_with_sign(q, (a < 0) != (b < 0));
}

// sin(i / 16 radian) * 65536 for i = 0 to 25.
inline constexpr uint16_t kFixSineTable[26]
    = { 0, 4093, 8170, 12216, 16213, 20148, 24004, 27766, 31419, 34950, 38344, 41589, 44671, 47579,
          50301, 52827, 55146, 57250, 59130, 60780, 62192, 63361, 64283, 64953, 65370, 65532 };

inline Fixed fix_sin(Fixed angle)
{
    // Within a turn already for most callers: the remainder is the angle.
    int32_t r = angle > -kFixedFullTurn && angle < kFixedFullTurn ? angle : angle % kFixedFullTurn;
    int32_t sign = 1;
    if (r < 0) {
        r = -r;
        sign = -1;
    }
    if (r > kFixedHalfTurn) {
        sign = -sign;
        r -= kFixedHalfTurn;
    }
    if (r > kFixedQuarterTurn)
        r = kFixedHalfTurn - r;
    if (r == kFixedQuarterTurn)
        return sign * kFixedOne;
    int32_t i = r >> 12;
    int32_t s = kFixSineTable[i];
    int32_t c = i == 0 ? kFixedOne : kFixSineTable[26 - i];
    int32_t f = r & 0xFFF;
    // Bounded: f < 4096, c <= 65536, t < 70000, so no product passes 31 bits.
    int32_t t = s + ((f * c) >> 16);
    int32_t q = (((f * f) >> 10) * t) >> 16;
    return sign * (t - ((q * 192) >> 13));
}
