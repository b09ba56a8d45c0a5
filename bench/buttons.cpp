// 1,000 labelled buttons drawn by btn_draw on a memory DC: 500 push buttons of the newer look
// and 500 checked check boxes, beside the same platform calls made directly (the face's
// rectangles, the label's measuring and its text). The last line is "ratio: X", btn_draw's time
// over the direct calls'.
#include "bench/bench_dc.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/gdi_object.h"
#include "platform/text/text.h"
#include "runtime/display/fonts/font.h"
#include "runtime/ui/buttons/btn.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

constexpr int kButtons = 1000;
constexpr const char* kPushLabel = "Continue";
constexpr const char* kCheckLabel = "Sound on";
constexpr int kFont = 13;

// Lays the buttons out on a grid of 10 columns by 20 rows of 100 x 30 cells, each button 96 x 26.
// For example, i = 123 gives x = 300, y = (12 % 20) * 30 = 360, so {300, 360, 396, 386}. Index 200
// wraps back to row 0, so each cell is drawn five times per pass.
plat::Rect place(int i)
{
    int32_t x = (i % 10) * 100, y = (i / 10 % 20) * 30;
    return { x, y, x + 96, y + 26 };
}

void BM_BtnDraw(benchmark::State& state)
{
    BenchMemoryDc target(1000, 600);
    for (auto _ : state) {
        for (int i = 0; i < kButtons; ++i) {
            plat::Rect r = place(i);
            // Even indexes are push buttons with style 0; odd ones are check boxes with style 4.
            // The direct side below uses the same split.
            bool push = i % 2 == 0;
            btn_draw(target.dc, btn_make_ref(0, push ? 6 : 7), push ? kPushLabel : kCheckLabel,
                push ? 0 : 4, r.left, r.top, r.right, r.bottom, 0x01, nullptr);
        }
        // Keeps the drawing from being dropped as having no visible effect.
        benchmark::DoNotOptimize(target.dc);
    }
}
BENCHMARK(BM_BtnDraw)->Unit(benchmark::kMillisecond);

// Creates and deletes a brush on every call, so each rectangle on the direct side pays for its own
// brush.
void fill(plat::DcHandle dc, int32_t l, int32_t t, int32_t r, int32_t b, uint32_t color)
{
    plat::GdiObject brush = plat::create_solid_brush(color);
    plat::fill_rect(dc, { l, t, r, b }, brush);
    plat::delete_object(brush);
}

// Draws one-pixel edges: top and left in the first colour, then bottom and right in the second.
// Because the second pair is drawn last and spans the full length, it owns the shared corners.
void bevel(plat::DcHandle dc, const plat::Rect& r, uint32_t top_left, uint32_t bottom_right)
{
    fill(dc, r.left, r.top, r.right - 1, r.top + 1, top_left);
    fill(dc, r.left, r.top, r.left + 1, r.bottom - 1, top_left);
    fill(dc, r.left, r.bottom - 1, r.right, r.bottom, bottom_right);
    fill(dc, r.right - 1, r.top, r.right, r.bottom, bottom_right);
}

void label(plat::DcHandle dc, const char* text, int32_t x, int32_t y)
{
    // The two widths are measured and thrown away, so the direct side pays for the same measuring
    // as the label's layout.
    int length = int(std::strlen(text));
    benchmark::DoNotOptimize(font_stock_text_width(dc, kFont, text, int16_t(length)));
    benchmark::DoNotOptimize(font_stock_text_width(dc, kFont, " ", 1));
    // The save and restore keep the transparent mode, the text colour and the font from carrying
    // over into the next button's fills.
    int saved = plat::save_dc(dc);
    plat::set_bk_mode(dc, plat::TRANSPARENT);
    plat::set_text_color(dc, 0);
    plat::GdiObject previous = plat::select_object(dc, font_stock_handle(kFont));
    plat::text_out(dc, x, y, text, length);
    plat::select_object(dc, previous);
    plat::restore_dc(dc, saved);
}

void BM_PlatformCalls(benchmark::State& state)
{
    BenchMemoryDc target(1000, 600);
    plat::DcHandle dc = target.dc;
    for (auto _ : state) {
        for (int i = 0; i < kButtons; ++i) {
            plat::Rect r = place(i);
            if (i % 2 == 0) {
                fill(dc, r.left, r.top, r.right, r.bottom, 0xc0c0c0);
                bevel(dc, r, 0xffffff, 0);
                bevel(dc, { r.left + 1, r.top + 1, r.right - 1, r.bottom - 1 }, 0xc0c0c0, 0x808080);
                label(dc, kPushLabel, r.left + 20, r.top + 6);
                continue;
            }
            // Centres the 13-pixel box vertically. For a 26-high cell, (26 - 13) / 2 = 6, so the
            // box spans rows top + 6 to top + 19.
            int32_t top = r.top + (r.bottom - r.top - 13) / 2;
            plat::Rect box { r.left, top, r.left + 13, top + 13 };
            bevel(dc, box, 0x808080, 0xffffff);
            bevel(dc, { box.left + 1, box.top + 1, box.right - 1, box.bottom - 1 }, 0, 0xc0c0c0);
            fill(dc, box.left + 2, box.top + 2, box.right - 2, box.bottom - 2, 0xffffff);
            // Draws the tick as seven one-pixel columns, each three pixels tall. Column c starts
            // kTick[c] rows below the box's inner top, so column 2 is the lowest, at rows box.top
            // + 7 to box.top + 10.
            constexpr int kTick[7] = { 3, 4, 5, 4, 3, 2, 1 };
            for (int c = 0; c < 7; ++c)
                fill(dc, box.left + 3 + c, box.top + 2 + kTick[c], box.left + 4 + c,
                    box.top + 5 + kTick[c], 0);
            label(dc, kCheckLabel, r.left + 17, r.top + 6);
        }
        benchmark::DoNotOptimize(dc);
    }
}
BENCHMARK(BM_PlatformCalls)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    // The fonts are started before btn_init and ended after btn_term. Any btn_init result other
    // than 1 ends the run before timing.
    font_init();
    if (btn_init() != 1)
        return 1;
    btn_build_standard_set(0, 1); // no piece: the standard buttons draw with the stock font
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    int result = bench_print_ratio(times, "BM_BtnDraw", "BM_PlatformCalls");
    btn_term();
    font_term();
    return result;
}
