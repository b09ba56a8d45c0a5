// OLE members drawn from their stored pictures: a stage of 100 members, each a 64 x 48 picture
// stretched to 128 x 96, drawn through their handler (message 0, with the clip of the update
// list), against 100 plain StretchDIBits of the same DIBs into the same rectangles. The last
// line is "ratio: X", the members' time over the plain calls'.
#include "bench/bench_dc.h"
#include "bench/bench_ratio.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/byte_io.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/plugins/ole/ole_item.h"
#include "runtime/plugins/ole/ole_member.h"
#include "runtime/plugins/ole/ole_record.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace {

// The 100 members sit in 10 columns, so the stage is 10 rows of 128 x 96 cells, 1280 x 960 in all.
constexpr int kMembers = 100, kColumns = 10;
// Each picture is stretched by exactly two in each direction, 64 to 128 and 48 to 96.
constexpr int32_t kPictureWidth = 64, kPictureHeight = 48, kWidth = 128, kHeight = 96;

// A 24-bit DIB of the picture's size, a different colour ramp for each n.
std::vector<uint8_t> dib(int n)
{
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    // The 40-byte header follows the BITMAPINFOHEADER layout: a positive height makes the DIB
    // bottom-up, and the six zero words that follow leave it uncompressed with no colour table.
    w.u32le(40), w.u32le(kPictureWidth), w.u32le(kPictureHeight), w.u16le(1), w.u16le(24);
    for (int i = 0; i < 6; i++)
        w.u32le(0);
    // A row is 64 * 3 = 192 bytes, already a multiple of four, so rows need no padding and the DIB
    // is 40 + 192 * 48 = 9256 bytes.
    for (int32_t y = 0; y < kPictureHeight; y++)
        for (int32_t x = 0; x < kPictureWidth * 3; x++)
            w.u8(uint8_t(x * 3 + y * 5 + n * 11));
    return out;
}

Rect place(int n)
{
    // For n = 23 this gives column 3 and row 2, so the rectangle is {384, 192, 512, 288}.
    int32_t x = (n % kColumns) * kWidth, y = (n / kColumns) * kHeight;
    return Rect { x, y, x + kWidth, y + kHeight };
}

struct Stage {
    DisplayList members {};
    std::vector<std::vector<uint8_t>> pictures;
    Stage()
    {
        screen_reset();
        screen_set_stage(Rect { 0, 0, kColumns * kWidth, kMembers / kColumns * kHeight });
        ole_member_install(true);
        dlist_init(members);
        for (int n = 0; n < kMembers; n++) {
            pictures.push_back(dib(n));
            OleRecordHeader h;
            Rect r = place(n);
            // The largest coordinate is 1280, which fits the record's 16-bit fields.
            h.left = int16_t(r.left), h.top = int16_t(r.top);
            h.right = int16_t(r.right), h.bottom = int16_t(r.bottom);
            std::vector<uint8_t> storage(64, 1);
            std::vector<uint8_t> record = ole_record_assemble(h, storage, pictures.back());
            MemHandle block = mem_alloc_copy(record.data(), record.size());
            ole_member_append(block, 0, 0, members);
            mem_free(block);
        }
        // The list stays locked while it is walked, and each member's bounds go into the update
        // list so that drawing has a clip to use.
        dlist_lock(members);
        for (uint8_t* m = dlist_first(members); m; m = dlist_next(m))
            dobj_add_update(m, dobj_rect(m, kDobjBounds));
        dlist_unlock(members);
    }
};

void BM_OleMembers(benchmark::State& state)
{
    // The stage is built on the first call only and is shared by all three repetitions.
    static Stage stage;
    BenchMemoryDc target(kColumns * kWidth, kMembers / kColumns * kHeight);
    DisplayMsgArg arg;
    arg.dc = target.dc;
    arg.sub_code = kDobjPlaneBottom;
    // The list is locked once for the whole timed loop rather than once per pass.
    dlist_lock(stage.members);
    for (auto _ : state)
        for (uint8_t* m = dlist_first(stage.members); m; m = dlist_next(m))
            dobj_send(m, kMsgDraw, &arg);
    dlist_unlock(stage.members);
}
BENCHMARK(BM_OleMembers)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_StretchDibBits(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int n = 0; n < kMembers; n++)
        pictures.push_back(dib(n));
    BenchMemoryDc target(kColumns * kWidth, kMembers / kColumns * kHeight);
    for (auto _ : state)
        for (int n = 0; n < kMembers; n++) {
            // With no colour table, the pixel bits start straight after the 40-byte header, which
            // is passed on its own as the bitmap info.
            std::span<const uint8_t> bytes(pictures[size_t(n)]);
            Rect r = place(n);
            plat::stretch_dib_bits(target.dc, r.left, r.top, kWidth, kHeight, 0, 0, kPictureWidth,
                kPictureHeight, bytes.subspan(40), bytes.first(40), plat::DIB_RGB_COLORS,
                plat::SRCCOPY);
        }
}
BENCHMARK(BM_StretchDibBits)->Unit(benchmark::kMicrosecond)->Repetitions(3);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    // Each benchmark keeps the fastest of its repetitions, and the ratio printed is the members'
    // time over the plain calls'; its result is the exit code.
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_OleMembers", "BM_StretchDibBits");
}
