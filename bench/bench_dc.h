// A memory DC with a 32-bit bitmap of its own, for the benchmarks that draw between bitmaps.
#pragma once
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"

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
