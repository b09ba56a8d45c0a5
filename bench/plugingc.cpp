// A 64 x 64 32-bit bitmap in memory drawn with mode 0 through a graphics context into a memory
// DC, 100,000 times, against the platform's stretch_dib_bits of the same bitmap into the same
// DC. Prints "ratio: X" last (the context's time over the platform's).
#include "bench/bench_picture.h"
#include "bench/bench_plugins.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/rop.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/graphics.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

constexpr int kSide = 64;
constexpr int kDraws = 100000;
constexpr int kRepetitions = 5;

// Member initialisers run in declaration order, so the DC exists before the bitmap is made and
// selected into it, and `before` keeps whatever the DC held until then.
struct Target {
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
    plat::GdiObject bitmap = plat::create_bitmap(kSide, kSide, 1, 32, nullptr, 0);
    plat::GdiObject before = plat::select_object(dc, bitmap);
    ~Target()
    {
        // Teardown reverses construction: the DC gets its first object back before the bitmap and
        // then the DC itself are deleted.
        plat::select_object(dc, before);
        plat::delete_object(bitmap);
        plat::delete_dc(dc);
    }
};

void BM_GraphicsContext(benchmark::State& state)
{
    BenchPicture picture(kSide);
    Target target;
    IQovCallback* callback = &bench_plugin_session()->callback->iface;
    // The source surface is described by the picture's header and pixel bytes; the target is
    // described only by the DC's and bitmap's ids.
    QovDrawTarget from_target { 2, 0, 0, 0,
        reinterpret_cast<const QovBitmapInfo*>(picture.info.data()), picture.bits.data(), 0 };
    QovDrawTarget onto_target { 3, target.dc.id, 0, target.bitmap.id, nullptr, nullptr, 0 };
    IQovDrawSurface* from = nullptr;
    IQovDrawSurface* onto = nullptr;
    // A context that cannot be made aborts the whole run rather than leave a benchmark timing
    // nothing.
    if (qov_new_gc(callback, &from_target, &from) != QOV_OK
        || qov_new_gc(callback, &onto_target, &onto) != QOV_OK)
        std::abort();
    // One rectangle serves as both source and destination, so each draw is an unscaled 64 x 64
    // copy, the same work as the platform side.
    const QovRect whole { 0, 0, kSide, kSide };
    for (auto _ : state)
        for (int i = 0; i < kDraws; i++)
            if (onto->vtbl->DrawDib(onto, &whole, from, &whole, 0, nullptr, 0) != QOV_OK)
                std::abort();
    // The contexts are released while `target` still exists, since it is destroyed only when the
    // function returns.
    from->vtbl->Release(from);
    onto->vtbl->Release(onto);
}
BENCHMARK(BM_GraphicsContext)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

void BM_StretchDibBits(benchmark::State& state)
{
    BenchPicture picture(kSide);
    Target target;
    // A zero result counts as failure; any failure aborts, as on the context side.
    for (auto _ : state)
        for (int i = 0; i < kDraws; i++)
            if (plat::stretch_dib_bits(target.dc, 0, 0, kSide, kSide, 0, 0, kSide, kSide,
                    std::span<const uint8_t>(picture.bits), std::span<const uint8_t>(picture.info),
                    plat::DIB_RGB_COLORS, plat::SRCCOPY)
                == 0)
                std::abort();
}
BENCHMARK(BM_StretchDibBits)->Repetitions(kRepetitions)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    // Each benchmark keeps its fastest repetition, and bench_print_ratio's result becomes the exit
    // code.
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_GraphicsContext", "BM_StretchDibBits");
}
