// Any bytes as a motion path property (32-byte records), in either byte order: converted,
// loaded, asked every query at points taken from the input (a prepared walk must answer as the
// path does), stored again, and rebuilt from its points and kinds, whose arcs must end where the
// next point is or be straight.
#include "runtime/display/draw/curve.h"
#include "runtime/store/swap.h"

#include <cstdint>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void ask_everything(const MotionPath& path, int32_t x, int32_t y, Fixed fraction)
{
    Point out;
    int segment = curve_nearest(path, x, y, out);
    check(segment >= 0 && size_t(segment) <= path.segments.size());
    int walked = segment;
    int answer = curve_constrain(path, x, y, walked, out);
    check(answer >= kCurveBefore && answer <= kCurvePast);
    curve_param_at(path, out.x, out.y, walked);
    curve_param_at(path, x, y, segment);
    curve_point_at(path, fraction);
    curve_point_at(path, kFixedOne);
    // The fraction's opposite, which the lowest fraction does not have in 32 bits.
    const Fixed opposite = fraction == INT32_MIN ? INT32_MAX : -fraction;
    curve_point_at(path, opposite);
    curve_point(path, segment);
    // The walk a motion step uses: the same points, whichever segment it found last.
    CurveWalk walk;
    curve_walk_prepare(path, walk);
    const Fixed asked[] = { fraction, opposite, kFixedOne, fraction / 2, fraction & 0xFFFF,
        (fraction & 0xFFFF) / 3, kFixedOne - (fraction & 0xFFFF), fraction & 0xFFFF };
    for (Fixed f : asked) {
        Point want = curve_point_at(path, f);
        Point got = curve_walk_point_at(walk, f);
        check(got.x == want.x && got.y == want.y);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 9)
        return 0;
    int to_native = data[0] & 1;
    int32_t x = int16_t(data[1] | data[2] << 8);
    int32_t y = int16_t(data[3] | data[4] << 8);
    Fixed fraction = Fixed(uint32_t(data[5]) | uint32_t(data[6]) << 8 | uint32_t(data[7]) << 16
        | uint32_t(data[8]) << 24);
    std::vector<uint8_t> bytes(data + 9, data + size);
    {
        SwapScope scope(to_native);
        int result = curve_swap(bytes.data(), bytes.size());
        check(result == 0 || bytes.size() % kPathSegmentSize != 0);
    }
    bytes.resize(bytes.size() / kPathSegmentSize * kPathSegmentSize);
    MotionPath path;
    check(curve_set_segments(path, bytes));
    check(path.total_length >= 0);
    ask_everything(path, x, y, fraction);
    check(curve_copy_segments(path) == bytes);

    // The same points rebuilt by the path's own rules.
    path.changed = true;
    check(curve_update_lengths(path));
    ask_everything(path, x, y, fraction);
    MotionPath again;
    check(curve_set_segments(again, curve_copy_segments(path)));
    check(again.total_length == path.total_length);
    check(curve_insert_point(path, 1, int16_t(x), int16_t(y), int16_t(fraction & 1)));
    check(curve_update_lengths(path));
    ask_everything(path, y, x, fraction);
    return 0;
}
