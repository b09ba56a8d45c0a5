// Transitions: every built-in effect is run on a clock the test drives, and the target is
// compared after each paced step with the region expected; the dissolve's shift register, the
// pending state with its flushes (read from the transition trace) and keep switch, Esc and the
// plain copies.
#include "platform/kernel/clock.h"
#include "platform/kernel/log.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "runtime/base/trace.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/screen_refresh.h"
#include "tests/display/stage_window.h"
#include "tests/platform/gdi_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using gditest::Canvas;
using gditest::kBlack;

constexpr int32_t kDuration = 1000;

Canvas* g_target = nullptr;
std::vector<std::string> g_frames; // distinct states of the target seen while waiting
int g_waits_before_escape = -1;

std::string picture(const Canvas& canvas, int32_t width, int32_t height)
{
    std::string text;
    for (int32_t y = 0; y < height; y++)
        text += (y ? "|" : "") + canvas.row(y, 0, width);
    return text;
}

void watch(uint32_t max_ms)
{
    if (g_target) {
        plat::PixelPlane plane = g_target->plane();
        std::string now = picture(*g_target, plane.width, plane.height);
        if (g_frames.empty() || g_frames.back() != now)
            g_frames.push_back(now);
    }
    if (g_waits_before_escape > 0 && --g_waits_before_escape == 0)
        plat::post_message(plat::WindowHandle {}, plat::WM_KEYDOWN, plat::VK_ESCAPE, 0);
    plat::clock_advance(max_ms == plat::INFINITE ? 1 : max_ms);
}

class FxTest : public testing::Test {
protected:
    void SetUp() override
    {
        plat::dc_reset();
        plat::clock_use_virtual(0x7FFFFF00u, 0); // a run that passes the 32-bit sign change
        plat::clock_set_wait_hook(watch);
        g_frames.clear();
        g_waits_before_escape = -1;
    }
    void TearDown() override
    {
        g_target = nullptr;
        plat::clock_reset();
        plat::dc_reset();
        fx_set_hooks(FxHooks {});
    }

    // Runs the effect from a black source onto a white target of the size; the states seen
    // while pacing, then the last.
    std::vector<std::string> run(int32_t effect, int32_t width, int32_t height, int32_t s)
    {
        Canvas source(width, height), target(width, height);
        plat::pat_blt(source.dc, 0, 0, width, height, plat::BLACKNESS);
        g_target = &target;
        bool done
            = fx_effect(effect, target.dc, source.dc, Rect { 0, 0, width, height }, s, kDuration);
        g_target = nullptr;
        EXPECT_TRUE(done);
        std::vector<std::string> frames = g_frames;
        frames.push_back(picture(target, width, height));
        return frames;
    }
};

TEST_F(FxTest, EachEffectRevealsItsRegionStepByStep)
{
    static const struct {
        int32_t effect;
        int32_t width, height, s;
        std::vector<std::string> frames;
    } kCases[] = {
        { kFxWipeDown, 6, 4, 2,
            { "......|......|......|......", "######|######|......|......",
                "######|######|######|######" } },
        { kFxWipeUp, 6, 4, 2,
            { "......|......|......|......", "......|......|######|######",
                "######|######|######|######" } },
        { kFxWipeRight, 6, 2, 3,
            { "......|......", "##....|##....", "####..|####..", "######|######" } },
        { kFxWipeLeft, 6, 2, 3,
            { "......|......", "....##|....##", "..####|..####", "######|######" } },
        { kFxWipeDown, 3, 5, 2,
            { "...|...|...|...|...", "###|###|###|...|...",
                "###|###|###|###|###" } }, // last band cut
        { kFxRingsIn, 6, 6, 3,
            { "......|......|......|......|......|......",
                "######|######|##..##|##..##|######|######",
                "######|######|######|######|######|######" } },
        { kFxRingsOut, 6, 6, 3,
            { "......|......|......|......|......|......",
                "......|......|..##..|..##..|......|......",
                "######|######|######|######|######|######" } },
        { kFxRows, 3, 4, 2, { "...|...|...|...", "###|...|###|...", "###|###|###|###" } },
        { kFxColumns, 6, 1, 3, { "......", "#.#.#.", "######" } },
        { kFxClose, 8, 1, 4, { "........", "##....##", "########" } },
        { kFxOpen, 9, 1, 4, { "....#....", "..#####..", "#########" } },
        { kFxPatterns, 8, 4, 64,
            { "........|........|........|........", "#.#.#.#.|........|#.#.#.#.|........",
                "#.#.#.#.|.#.#.#.#|#.#.#.#.|.#.#.#.#", "########|.#.#.#.#|########|.#.#.#.#",
                "########|########|########|########" } },
        // Smoothness 127 leaves the step parameter 1: the whole rectangle in one step.
        { kFxWipeDown, 4, 3, 1, { "....|....|....", "####|####|####" } },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE("effect " + std::to_string(c.effect) + " " + std::to_string(c.width) + "x"
            + std::to_string(c.height));
        g_frames.clear();
        EXPECT_EQ(run(c.effect, c.width, c.height, c.s), c.frames);
    }
}

// Cells of 1 pixel: the spiral's order is read from the frames, one new cell each.
std::vector<std::pair<int, int>> cells_in_order(const std::vector<std::string>& frames, int width)
{
    std::vector<std::pair<int, int>> order;
    std::string before(frames.front().size(), '.');
    for (const std::string& frame : frames) {
        for (size_t i = 0; i < frame.size(); i++) {
            if (frame[i] == '#' && before[i] != '#')
                order.push_back({ int(i % (width + 1)), int(i / (width + 1)) });
        }
        before = frame;
    }
    return order;
}

TEST_F(FxTest, SpiralVisitsTheBorderClockwiseAndShrinks)
{
    std::vector<std::string> frames = run(kFxSpiral, 4, 3, 4);
    EXPECT_EQ(frames.size(), 12u); // one cell per frame
    std::vector<std::pair<int, int>> expected = { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 3, 1 },
        { 3, 2 }, { 2, 2 }, { 1, 2 }, { 0, 2 }, { 0, 1 }, { 1, 1 }, { 2, 1 } };
    EXPECT_EQ(cells_in_order(frames, 4), expected);
}

struct Visits {
    std::vector<std::pair<int, int>> cells;
};

TEST_F(FxTest, DissolveRegisterVisitsEveryCellOnce)
{
    EXPECT_EQ(fx_dissolve_taps(8), 0xB8u);
    EXPECT_EQ(fx_dissolve_taps(16), 0xB400u);
    static const struct {
        int k, cols, rows;
    } kGrids[]
        = { { 2, 4, 4 }, { 3, 8, 8 }, { 3, 8, 2 }, { 5, 32, 12 }, { 6, 64, 64 }, { 7, 128, 1 } };
    for (const auto& g : kGrids) {
        SCOPED_TRACE(
            std::to_string(g.k) + ": " + std::to_string(g.cols) + "x" + std::to_string(g.rows));
        for (uint32_t start : { 1u, 5u, (1u << (2 * g.k)) - 1 }) {
            Visits visits;
            fx_dissolve_order(
                g.k, g.cols, g.rows, start,
                [](int col, int row, void* user) {
                    static_cast<Visits*>(user)->cells.push_back({ col, row });
                },
                &visits);
            std::set<std::pair<int, int>> seen(visits.cells.begin(), visits.cells.end());
            EXPECT_EQ(visits.cells.size(), size_t(g.cols * g.rows));
            EXPECT_EQ(seen.size(), visits.cells.size());
            EXPECT_EQ(visits.cells.back(), std::make_pair(0, 0));
        }
    }
    // s = 8: a 6-bit register over an 8 x 8 grid, one cell a frame.
    std::vector<std::string> frames = run(kFxDissolve, 8, 8, 8);
    EXPECT_EQ(frames.size(), 64u);
    EXPECT_EQ(frames.back(),
        std::string(8 * 9 - 1, '#')
            .replace(8, 1, "|")
            .replace(17, 1, "|")
            .replace(26, 1, "|")
            .replace(35, 1, "|")
            .replace(44, 1, "|")
            .replace(53, 1, "|")
            .replace(62, 1, "|"));
}

TEST_F(FxTest, PacingFollowsTheClockAcrossItsWrap)
{
    uint32_t start = plat::get_tick_count();
    run(kFxWipeDown, 4, 8, 4); // 4 bands of 2
    EXPECT_EQ(plat::get_tick_count() - start, uint32_t(kDuration));
}

TEST_F(FxTest, EmptyRectanglesAndPlainCodes)
{
    Canvas source(4, 4), target(4, 4);
    plat::pat_blt(source.dc, 0, 0, 4, 4, plat::BLACKNESS);
    uint32_t start = plat::get_tick_count();
    for (int32_t effect : { kFxSpiral, kFxWipeUp, kFxRingsIn, kFxDissolve, kFxPatterns })
        EXPECT_TRUE(fx_effect(effect, target.dc, source.dc, Rect { 2, 2, 2, 4 }, 4, kDuration));
    EXPECT_EQ(plat::get_tick_count(), start);
    EXPECT_EQ(target.count(kBlack), 0);
    for (int32_t effect : { 3, 4, 5, 7, 21, 0 })
        EXPECT_FALSE(fx_effect(effect, target.dc, source.dc, Rect { 0, 0, 4, 4 }, 4, kDuration))
            << effect;
}

// The piece-level transition supplies the timing when no icon does.
TEST_F(FxTest, EscapeCopiesTheRestAtOnce)
{
    FxPieceTransition piece;
    piece.smoothness = 8; // the step parameter itself: 8 bands
    piece.duration = 8000;
    fx_set_piece_transition(piece);
    Canvas source(4, 8), target(4, 8);
    plat::pat_blt(source.dc, 0, 0, 4, 8, plat::BLACKNESS);
    g_target = &target;
    g_waits_before_escape = 3;
    uint32_t start = plat::get_tick_count();
    fx_run(target.dc, source.dc, Rect { 0, 0, 4, 8 }, Rect { 0, 0, 4, 8 }, kFxWipeDown, 0, 0);
    EXPECT_LT(plat::get_tick_count() - start, 4000u);
    EXPECT_EQ(target.count(kBlack), 32);
    // Three bands were paced, Esc came before the fourth, and the rest came in one copy.
    std::vector<std::string> expected = { "....|....|....|....|....|....|....|....",
        "####|....|....|....|....|....|....|....", "####|####|....|....|....|....|....|...." };
    EXPECT_EQ(g_frames, expected);

    // A smoothness of 0 or above 128 still gives a step parameter that works.
    for (int32_t smoothness : { 0, 100000 }) {
        piece.smoothness = smoothness;
        piece.duration = 0;
        fx_set_piece_transition(piece);
        plat::pat_blt(target.dc, 0, 0, 4, 8, plat::WHITENESS);
        fx_run(target.dc, source.dc, Rect { 0, 0, 4, 8 }, Rect { 0, 0, 4, 8 }, kFxDissolve, 0, 0);
        EXPECT_EQ(target.count(kBlack), 32) << smoothness;
    }
    FxPieceTransition taken;
    EXPECT_FALSE(fx_take_piece_transition(taken)); // each run used it up
}

TEST_F(FxTest, DefaultsByEffect)
{
    static const struct {
        int32_t effect, size, smoothness, duration;
        bool changed_area;
    } kRows[] = {
        { 1, 0, 73, 500, false },
        { 6, 0, 112, 2000, false },
        { 8, 0, 64, 500, false },
        { 12, 0, 64, 500, false },
        { 13, 0, 65, 500, false },
        { 14, 480, 80, 1000, true },
        { 15, 645, 64, 1000, true },
        { 16, 0, 48, 500, false },
        { 19, 0, 96, 500, false },
        { 20, 0, 0, 500, false },
        { 21, 0, 0, 0, false },
        { 7, 0, 0, 0, false },
    };
    for (const auto& row : kRows) {
        bool changed = !row.changed_area;
        FxSettings settings = fx_default_settings(row.effect, row.size, changed);
        EXPECT_EQ(settings.smoothness, row.smoothness) << row.effect;
        EXPECT_EQ(settings.duration, row.duration) << row.effect;
        EXPECT_EQ(changed, row.changed_area) << row.effect;
    }
}

// The transition lines of the event log ("transition EFFECT NODE MS"), read afresh each time:
// which effect each flush painted with, for which icon, over how long.
class TransitionLog {
public:
    TransitionLog()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "fx_XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder_ = pattern;
        EXPECT_TRUE(plat::log_open(folder_ + "/run.log"));
        trace_set(kTraceTransition);
    }
    ~TransitionLog()
    {
        trace_set(-1);
        plat::log_close();
        std::filesystem::remove_all(folder_);
    }
    TransitionLog(const TransitionLog&) = delete;
    TransitionLog& operator=(const TransitionLog&) = delete;

    // The lines written since the last call, without their times.
    std::vector<std::string> take()
    {
        std::ifstream file(folder_ + "/run.log");
        std::vector<std::string> lines;
        size_t index = 0;
        for (std::string line; std::getline(file, line); index++) {
            line = line.substr(line.find(' ') + 1);
            if (index >= seen_ && line.rfind("transition ", 0) == 0)
                lines.push_back(line);
        }
        seen_ = index;
        return lines;
    }

private:
    std::string folder_;
    size_t seen_ = 0;
};

// Icon 0x10005 is no node: its timing is the effect's default of no icon kind, 0 ms.
TEST_F(FxTest, PendingTransitionFlushesWhenTheEffectChanges)
{
    plat::WindowHandle window = disptest::open_fresh_stage("FxStage", 64, 48);
    ASSERT_TRUE(window);
    TransitionLog log;
    using Lines = std::vector<std::string>;
    auto damage = [] { screen_damage_rect(Rect { 0, 0, 64, 48 }, kPlaneBottom); };
    fx_reset();

    EXPECT_EQ(fx_set_pending(kFxSpiral, 0x10005, kPropFxIcon), 0);
    EXPECT_EQ(fx_set_pending(kFxSpiral, 0x10007, 67), 0); // the same effect keeps icon and property
    EXPECT_EQ(fx_pending_icon(), 0x10005u);
    EXPECT_EQ(screen_pending_transition().parameter, kPropFxIcon);

    damage();
    EXPECT_EQ(fx_set_pending(kFxWipeRight, 0x10007, kPropFxIcon), 0);
    EXPECT_EQ(log.take(), Lines { "transition 6 5 0" }); // 6's damage painted with 6 first
    EXPECT_FALSE(screen_refresh_needed());
    EXPECT_EQ(fx_pending_effect(), kFxWipeRight);

    fx_set_pending_effect(kFxZoomIn);
    damage();
    EXPECT_EQ(fx_set_pending(kFxWipeRight, 0x10007, kPropFxIcon), 0);
    EXPECT_TRUE(screen_refresh_needed()); // from a zoom: no flush
    EXPECT_EQ(log.take(), Lines {});

    fx_set_keep(true);
    EXPECT_EQ(fx_clear_pending(), 1);
    EXPECT_EQ(fx_pending_effect(), kFxWipeRight);
    EXPECT_TRUE(fx_is_kept());
    screen_flush(); // a resetting flush ends the keep
    EXPECT_EQ(log.take(), Lines { "transition 10 7 0" });
    EXPECT_FALSE(fx_is_kept());
    EXPECT_EQ(fx_pending_effect(), kFxNone);

    fx_set_pending_effect(kFxUnchosen);
    damage();
    EXPECT_EQ(fx_set_pending(kFxDissolve, 0, 0), 0); // nothing chosen yet: no flush
    EXPECT_TRUE(screen_refresh_needed());
    EXPECT_EQ(log.take(), Lines {});
    disptest::close_fresh_stage(window);
}

// A flush paints with the pending effect over about its time on the clock (the pacing makes up
// for the time painting took); the plain codes copy at once and write no line.
TEST_F(FxTest, FlushRevealsThroughThePendingEffect)
{
    plat::WindowHandle window = disptest::open_fresh_stage("FxStage", 64, 48);
    ASSERT_TRUE(window);
    TransitionLog log;
    static const struct {
        int32_t effect;
        std::vector<std::string> lines;
        uint32_t ms_from, ms_to;
    } kRows[] = {
        { kFxWipeDown, { "transition 9 0 400" }, 390, 410 },
        { kFxDissolve, { "transition 18 0 400" }, 350, 410 },
        { kFxNone, {}, 0, 5 },
        { kFxZoomOut, {}, 0, 5 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.effect);
        FxPieceTransition piece;
        piece.smoothness = 4;
        piece.duration = 400;
        fx_set_piece_transition(piece);
        fx_show_piece_transition(row.effect);
        screen_damage_rect(Rect { 0, 0, 64, 48 }, kPlaneBottom);
        uint32_t start = plat::get_tick_count();
        screen_flush();
        uint32_t took = plat::get_tick_count() - start;
        EXPECT_GE(took, row.ms_from);
        EXPECT_LE(took, row.ms_to);
        EXPECT_EQ(log.take(), row.lines);
    }
    disptest::close_fresh_stage(window);
}

} // namespace

// The zoom's step and step count, worked by hand: n = max(128 - smoothness, 1), the step
// (w + h + n / 2) / n but at least 1, the steps h / (2 * step) + 1.
TEST(FxZoomTest, StepAndStepsBySizeAndSmoothness)
{
    static const struct {
        int32_t w, h, smoothness, step, steps;
    } cases[] = {
        { 100, 50, 0, 1, 26 },
        { 100, 50, 73, 3, 9 },
        { 300, 200, 118, 50, 3 },
        { 300, 200, 128, 500, 1 },
        { 300, 200, 200, 500, 1 }, // above 128 divides by 1, not by 0 or less
        { 300, 200, -50, 3, 34 }, // n = 178: (500 + 89) / 178
        { 10, 10, 0, 1, 6 },
        { 0, 0, 50, 1, 1 },
    };
    for (const auto& c : cases) {
        FxZoomStep got = fx_zoom_step(c.w, c.h, c.smoothness);
        EXPECT_EQ(got.step, c.step) << c.w << "x" << c.h << " s " << c.smoothness;
        EXPECT_EQ(got.steps, c.steps) << c.w << "x" << c.h << " s " << c.smoothness;
    }
}

namespace {

struct PaceLog {
    int escape_at = 0; // the step that finds Esc; 0: none
    std::vector<std::pair<int32_t, int32_t>> asked;
    std::vector<Rect> shown; // what each step's wait had on the screen
};

bool pace_logged(int32_t step, int32_t steps, const Rect& shown, void* user)
{
    auto* log = static_cast<PaceLog*>(user);
    log->asked.emplace_back(step, steps);
    log->shown.push_back(shown);
    return step != log->escape_at;
}

} // namespace

// Each effect, showing and erasing: the rectangles step by step (step 3 for 20 x 10 at
// smoothness 118). Effect 1 moves every side, effect 2 only the top and bottom; showing starts
// inset around the middle, erasing ends on the middle line.
TEST(FxZoomTest, FramesGrowAndShrinkAroundTheMiddle)
{
    const Rect r { 0, 0, 20, 10 };
    static const struct {
        int32_t effect;
        bool showing;
        Rect start; // on the screen during the first wait
        std::vector<Rect> frames;
    } cases[] = {
        { kFxZoomIn, true, { 4, 4, 16, 6 }, { { 1, 1, 19, 9 }, { 0, 0, 20, 10 } } },
        { kFxZoomOut, true, { 0, 4, 20, 6 }, { { 0, 1, 20, 9 }, { 0, 0, 20, 10 } } },
        { kFxZoomIn, false, r, { { 3, 3, 17, 7 }, { 10, 5, 10, 5 } } },
        { kFxZoomOut, false, r, { { 0, 3, 20, 7 }, { 0, 5, 20, 5 } } },
    };
    for (const auto& c : cases) {
        PaceLog log;
        EXPECT_EQ(fx_zoom_frames(r, c.effect, 118, c.showing, pace_logged, &log), c.frames)
            << c.effect << " " << c.showing;
        EXPECT_EQ(log.asked, (std::vector<std::pair<int32_t, int32_t>> { { 1, 2 }, { 2, 2 } }));
        // The wait before step 2 shows step 1's rectangle, so the zoom is seen as it goes.
        ASSERT_EQ(log.shown.size(), 2u);
        EXPECT_EQ(log.shown[1], c.frames[0]) << c.effect << " " << c.showing;
        EXPECT_EQ(log.shown[0], c.start) << c.effect << " " << c.showing;
    }
    // A tall object under effect 1 starts inset by half its width on every side, so its first
    // step already reaches the whole rectangle and never leaves it.
    PaceLog log;
    EXPECT_EQ(fx_zoom_frames(Rect { 0, 0, 10, 40 }, kFxZoomIn, 118, true, pace_logged, &log),
        (std::vector<Rect> { { 0, 0, 10, 40 } }));
    // Nothing to animate in an empty rectangle, and nothing is paced.
    EXPECT_TRUE(fx_zoom_frames(Rect { 5, 5, 5, 9 }, kFxZoomIn, 0, true, pace_logged, &log).empty());
    EXPECT_EQ(log.asked.size(), 1u);
}

// Esc found while pacing a step ends the zoom with the final rectangle at once.
TEST(FxZoomTest, EscapeEndsWithTheFinalRectangle)
{
    const Rect r { 0, 0, 100, 50 }; // step 1, 26 steps at smoothness 0
    for (bool showing : { true, false }) {
        PaceLog log;
        log.escape_at = 2;
        std::vector<Rect> frames = fx_zoom_frames(r, kFxZoomIn, 0, showing, pace_logged, &log);
        std::vector<Rect> expected = showing
            ? std::vector<Rect> { { 23, 23, 77, 27 }, r }
            : std::vector<Rect> { { 1, 1, 99, 49 }, { 50, 25, 50, 25 } };
        EXPECT_EQ(frames, expected) << showing;
        EXPECT_EQ(log.asked, (std::vector<std::pair<int32_t, int32_t>> { { 1, 26 }, { 2, 26 } }));
    }
}
