// A memory DC holding a bitmap of its own, for tests that draw and read pixels back.
#pragma once
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/shape.h"
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>
#include <vector>

namespace pluginhost {

// A memory DC holding a bitmap of its own.
struct MemoryDc {
    plat::DcHandle dc;
    plat::GdiObject bitmap;
    plat::GdiObject before;

    MemoryDc(int width, int height, int depth = 32)
    {
        dc = plat::create_compatible_dc(plat::DcHandle {});
        bitmap = plat::create_bitmap(width, height, 1, uint32_t(depth), nullptr, 0);
        before = plat::select_object(dc, bitmap);
    }
    ~MemoryDc()
    {
        plat::select_object(dc, before);
        plat::delete_object(bitmap);
        plat::delete_dc(dc);
    }
    void fill(const uint32_t* pixels, int width, int height)
    {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                plat::set_pixel(dc, x, y, pixels[y * width + x]);
    }
    std::vector<uint32_t> pixels(int width, int height) const
    {
        std::vector<uint32_t> out;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                out.push_back(plat::get_pixel(dc, x, y) & 0xFFFFFF);
        return out;
    }
    QovDrawTarget target() const { return { 3, dc.id, 0, bitmap.id, nullptr, nullptr, 0 }; }
};

} // namespace pluginhost
