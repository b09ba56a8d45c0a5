// Bytes as a plug-in's bitmap (header, colour table and as many bits as the header says, each
// in a block of exactly that size), two rectangles, a mode and a colour record, drawn through
// graphics contexts from the bitmap and from a DC into a memory DC, and made into the four
// masks: nothing is read outside the blocks, and a released mask leaves no bitmap behind.
#include "fuzz/pkernel_fuzz.h"
#include "fuzz/plugin_fuzz.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "runtime/pkernel/qov_instance.h"
#include "runtime/pkernel/qov_session.h"
#include "runtime/plugins/host/builtin.h"
#include "runtime/plugins/host/graphics.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

IQovCallback* callback() { return &fuzz_plugin_session()->callback->iface; }

IQovMask* masks()
{
    static IQovMask* made = [] {
        void* out = nullptr;
        check(callback()->vtbl->QueryInterface(callback(), &QOV_IID_MASK, &out) == QOV_OK);
        return static_cast<IQovMask*>(out);
    }();
    return made;
}

// What a well-behaved plug-in hands over for the header: its own size, then the table.
size_t table_bytes(const QovBitmapInfoHeader& h)
{
    if (h.bit_count <= 8)
        return 4 * size_t(h.colors_used ? h.colors_used : 1u << h.bit_count);
    if (h.compression == 3)
        return 12;
    return 4 * size_t(h.colors_used);
}

constexpr size_t kBitsMax = 1 << 20;

// A rectangle near the small DCs, so that a stretch stays short.
QovRect rect(Reader& in)
{
    auto near = [&] { return int32_t(int8_t(in.byte())) / 2; };
    QovRect r;
    r.left = near();
    r.top = near();
    r.right = near();
    r.bottom = near();
    return r;
}

// A memory DC with a bitmap of its own.
struct MemoryDc {
    plat::DcHandle dc = plat::create_compatible_dc(plat::DcHandle {});
    plat::GdiObject bitmap;
    plat::GdiObject before;
    MemoryDc(int depth)
    {
        bitmap = plat::create_bitmap(16, 16, 1, uint32_t(depth), nullptr, 0);
        before = plat::select_object(dc, bitmap);
    }
    ~MemoryDc()
    {
        plat::select_object(dc, before);
        plat::delete_object(bitmap);
        plat::delete_dc(dc);
    }
    QovDrawTarget target() const { return { 3, dc.id, 0, bitmap.id, nullptr, nullptr, 0 }; }
};

IQovDrawSurface* context(const QovDrawTarget& target)
{
    IQovDrawSurface* surface = nullptr;
    check(qov_new_gc(callback(), &target, &surface) == QOV_OK && surface);
    return surface;
}

void release_mask(QovResult r, IQovDrawSurface* mask)
{
    check(r == QOV_OK || !mask);
    if (!mask)
        return;
    QovDrawTarget t {};
    check(mask->vtbl->GetTarget(mask, &t) == QOV_OK && t.kind == 3);
    mask->vtbl->Release(mask);
    check(plat::get_object_type(plat::GdiObject { t.bitmap }) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < sizeof(QovBitmapInfoHeader))
        return 0;
    QovBitmapInfoHeader h;
    std::memcpy(&h, data, sizeof h);
    size_t header_size = std::clamp<size_t>(h.size, 40, 124);
    if (h.bit_count > 32 || h.colors_used > 256)
        return 0; // a plug-in's table could not be handed over whole
    std::vector<uint8_t> info(header_size + table_bytes(h), 0);
    size_t taken = std::min(info.size(), size);
    std::memcpy(info.data(), data, taken);
    int64_t rows = h.height < 0 ? -int64_t(h.height) : h.height;
    uint64_t stride = (uint64_t(uint32_t(h.width)) * h.bit_count + 31) / 32 * 4;
    if (h.width <= 0 || stride * uint64_t(rows) > kBitsMax)
        return 0;
    std::vector<uint8_t> bits(size_t(stride * uint64_t(rows)), 0);
    Reader in { data + taken, size - taken };
    for (uint8_t& b : bits)
        b = uint8_t(in.byte());
    QovRect destination = rect(in);
    QovRect source_rect = rect(in);
    const int32_t modes[] = { 0, 1, 2, 3, 4, 5, 6, 8, 36 };
    int32_t mode = modes[in.byte() % std::size(modes)];
    uint8_t colors[8];
    for (uint8_t& c : colors)
        c = uint8_t(in.byte() % 3);
    bool with_colors = in.byte() & 1;
    int32_t flag = int32_t(in.byte() & 1);

    auto* header = reinterpret_cast<const QovBitmapInfo*>(info.data());
    QovDrawTarget dib_target { 2, 0, 0, 0, header, bits.data(), 0 };
    IQovDrawSurface* from_dib = context(dib_target);
    MemoryDc middle(32);
    IQovDrawSurface* from_dc = context(middle.target());
    MemoryDc to(32);
    IQovDrawSurface* onto = context(to.target());
    const QovRect whole { 0, 0, 16, 16 };
    (void)from_dc->vtbl->DrawDib(from_dc, &whole, from_dib, &whole, 0, nullptr, 0);
    for (IQovDrawSurface* from : { from_dib, from_dc })
        (void)onto->vtbl->DrawDib(
            onto, &destination, from, &source_rect, mode, with_colors ? colors : nullptr, 0);

    IQovMask* m = masks();
    IQovDrawSurface* mask = nullptr;
    release_mask(m->vtbl->MatteMaskFromDib(m, header, bits.data(), &mask, flag), mask);
    release_mask(m->vtbl->ColorMaskFromDib(m, header, bits.data(), &mask, flag), mask);
    release_mask(m->vtbl->MatteMaskFromSurface(m, from_dc, &mask, flag), mask);
    release_mask(m->vtbl->ColorMaskFromSurface(m, from_dib, &mask, flag), mask);
    for (IQovDrawSurface* s : { from_dib, from_dc, onto })
        s->vtbl->Release(s);
    return 0;
}
