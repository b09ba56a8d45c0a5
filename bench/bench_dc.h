// A memory DC with a 32-bit bitmap of its own, for the benchmarks that draw between bitmaps.
#pragma once
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/rop.h"

#include <benchmark/benchmark.h>

struct BenchMemoryDc {
    plat::DcHandle dc;
    plat::GdiObject bitmap, previous;
    BenchMemoryDc(int32_t width, int32_t height)
    {
        dc = plat::create_compatible_dc(plat::DcHandle {});
        bitmap = plat::bitmap_create(width, height, 32, false);
        previous = plat::select_object(dc, bitmap);
    }
    ~BenchMemoryDc()
    {
        plat::select_object(dc, previous);
        plat::delete_dc(dc);
        plat::delete_object(bitmap);
    }
    BenchMemoryDc(const BenchMemoryDc&) = delete;
    BenchMemoryDc& operator=(const BenchMemoryDc&) = delete;
};

// The transitions' reference: one SRCCOPY bit_blt of a whole width x height window per
// iteration, the copy every effect ends up making.
inline void bench_copy_window(benchmark::State& state, int32_t width, int32_t height)
{
    plat::dc_reset();
    BenchMemoryDc source(width, height), target(width, height);
    plat::pat_blt(source.dc, 0, 0, width, height, plat::BLACKNESS);
    for (auto _ : state)
        plat::bit_blt(target.dc, 0, 0, width, height, source.dc, 0, 0, plat::SRCCOPY);
}
