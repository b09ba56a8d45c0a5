/*
 * Tests the speed gauge's drawing on a square canvas filled with one colour. gauge_setup saves the
 * gauge's dial and strip from the canvas bitmap. gauge_sweep redraws the ring between the stored
 * value and a new one and reports whether it drew. gauge_release frees what setup saved.
 * Whole-canvas pixel vectors are compared to show that sweeps leave no trace and that any path of
 * values ends in the same picture as a single sweep.
 */
#include "test_util.h"
#include "typing/controls/speed_gauge.h"
#include "typing/data/bitmap_font.h"

#include <vector>

namespace {

constexpr uint32_t kPaper = 0x2050A0;
constexpr int kSide = 140;

class SpeedGauge : public ::testing::Test {
protected:
    void SetUp() override { plat::dc_reset(); }
    void TearDown() override { plat::dc_reset(); }
    // A gauge with only its centre set, for the direction arithmetic, which draws nothing.
    static Gauge centred()
    {
        Gauge gauge;
        gauge.cx = kSide / 2;
        gauge.cy = kSide / 2;
        return gauge;
    }
    // A gauge in the middle of the canvas, its dial and strip saved from it (as the screens
    // do, with the picture in no device context).
    static Gauge set_up(Canvas& canvas)
    {
        Gauge gauge;
        plat::select_object(canvas.dc, canvas.previous);
        gauge_setup(
            std::span(&gauge, 1), kSide / 2, kSide / 2, kSide - kFontCellSize, canvas.bitmap);
        // Selecting the bitmap back is what lets the later gauge_sweep calls through canvas.dc
        // land on the picture.
        plat::select_object(canvas.dc, canvas.bitmap);
        return gauge;
    }
    // Rows are gathered top to bottom, so two vectors are equal only when every pixel matches at
    // the same position.
    static std::vector<uint32_t> pixels(Canvas& canvas)
    {
        std::vector<uint32_t> all;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                all.push_back(canvas.at(x, y));
        return all;
    }
};

TEST_F(SpeedGauge, AQuarterTurnSweepsTheRingOnlyAndASecondSweepRestoresIt)
{
    Canvas canvas(kSide, kSide, kPaper);
    const std::vector<uint32_t> before = pixels(canvas);
    Gauge gauge = set_up(canvas);
    // From 0 to 200 the differences across and down are nearly equal: it must still be drawn.
    ASSERT_TRUE(gauge_sweep(canvas.dc, gauge, 200));
    // A drawn sweep stores its target, and the next sweep measures from it.
    EXPECT_EQ(gauge.value, 200);
    const int c = kSide / 2;
    static const struct {
        const char* name;
        int dx, dy;
        bool swept;
    } kPoints[] = {
        { "in the ring, between 12 and 3 o'clock", 15, -15, true },
        { "inside the inner diamond", 5, -5, false },
        { "outside the outer diamond", 30, -30, false },
        { "in the ring before 12 o'clock", -15, -15, false },
        { "in the ring after 3 o'clock", 15, 15, false },
    };
    // Offsets are from the centre with y growing downward, so a negative dy is above it; along the
    // diagonals the ring lies between 10 and 60 in |dx|+|dy|.
    for (const auto& point : kPoints) {
        SCOPED_TRACE(point.name);
        EXPECT_EQ(canvas.at(c + point.dx, c + point.dy) != kPaper, point.swept);
    }
    // Sweeping back to 0 must return every pixel to the canvas before setup, so the saved dial is
    // what the sweep restores.
    ASSERT_TRUE(gauge_sweep(canvas.dc, gauge, 0));
    EXPECT_EQ(pixels(canvas), before);
    gauge_release(std::span(&gauge, 1));
}

// However the needle got to a value, the dial looks as a single sweep from 0 leaves it: no
// pixel of an earlier sweep's edge stays behind.
TEST_F(SpeedGauge, TheDialShowsItsValueWhateverTheWayThere)
{
    static const struct {
        const char* name;
        std::vector<int32_t> values;
    } kPaths[] = {
        { "up in steps", { 100, 150, 230 } },
        { "up and part of the way back", { 300, 120 } },
        { "up in steps and back to 0", { 100, 150, 0 } },
        { "past half a turn and back", { 500, 700, 90 } },
        { "a line's speeds", { 213, 347, 288, 301 } },
        { "up, up and back", { 377, 511, 595, 443 } },
        { "round the dial", { 369, 661, 92, 765 } },
    };
    // Each path gets two fresh canvases and gauges, one taken through every value and one straight
    // to the last.
    for (const auto& path : kPaths) {
        SCOPED_TRACE(path.name);
        Canvas stepped(kSide, kSide, kPaper);
        Canvas direct(kSide, kSide, kPaper);
        Gauge by_steps = set_up(stepped);
        Gauge at_once = set_up(direct);
        for (int32_t value : path.values)
            gauge_sweep(stepped.dc, by_steps, value);
        gauge_sweep(direct.dc, at_once, path.values.back());
        EXPECT_EQ(pixels(stepped), pixels(direct));
        gauge_release(std::span(&by_steps, 1));
        gauge_release(std::span(&at_once, 1));
    }
}

TEST_F(SpeedGauge, OnlyAChangeSmallBothWaysIsSkipped)
{
    static const struct {
        const char* name;
        int32_t from, to;
        bool drawn;
    } kCases[] = {
        { "the same value", 300, 300, false }, { "a quarter turn", 0, 200, true },
        { "half a turn back", 400, 0, true },
        { "one stroke near the top", 0, 1, true }, // about 40 units across
    };
    // Each row starts from a fresh canvas with the stored value forced to from, so only the
    // from-to difference decides whether it draws.
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        Canvas canvas(kSide, kSide, kPaper);
        Gauge gauge = set_up(canvas);
        gauge.value = row.from;
        EXPECT_EQ(gauge_sweep(canvas.dc, gauge, row.to), row.drawn);
        // A skipped sweep keeps the old value, so a later sweep still measures from what is on
        // screen.
        EXPECT_EQ(gauge.value, row.drawn ? row.to : row.from);
        gauge_release(std::span(&gauge, 1));
    }
}

TEST_F(SpeedGauge, DirectionPointsUseRealArithmetic)
{
    Gauge gauge = centred();
    const plat::Point quarter = gauge_direction(gauge, 200);
    // Value 200 points almost straight right of the centre, 5099 across and 4 up.
    EXPECT_EQ(quarter.x - gauge.cx, 5099); // an integer v / 800 would be 0 here
    EXPECT_EQ(gauge.cy - quarter.y, 4);
}

} // namespace
