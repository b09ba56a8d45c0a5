// One full refresh of a 640 x 480 stage showing 100 Sprite icons of the in-process type "Box"
// (each sprite fills its 40 x 40 rectangle with a 40 x 40 32-bit bitmap through DrawDib on a
// graphics context) against the same 100 bitmaps put through the platform's stretch_dib_bits by
// objects of a plain kind on the same plane, with the same plane copies. Each is run five times
// and its fastest run kept. Prints "ratio: X" last (the sprites' refresh over the plain one).
#include "bench/bench_picture.h"
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "bench/bench_window.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/rop.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/nodes/node_title.h"
#include "runtime/plugins/host/graphics.h"
#include "tests/pluginhost/inprocess_assets.h"

#include <benchmark/benchmark.h>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 40;
constexpr int kColumns = 10, kRows = 10;
constexpr int kWidth = 640, kHeight = 480;
constexpr int kRepetitions = 5;
constexpr uint32_t kPlainKind = kDobjOtherKinds + 15; // a kind id no library kind uses

BenchPicture g_picture(kSide);
IQovDrawSurface* g_source = nullptr; // the bitmap as a context, made once

QovResult draw_picture(IQovDrawSurface* surface, const QovDrawInfo* info)
{
    const QovRect whole { 0, 0, kSide, kSide };
    const QovRect to { info->top, info->left, info->bottom, info->right };
    return surface->vtbl->DrawDib(surface, &to, g_source, &whole, 0, nullptr, 0);
}

// The reference kind: the same bitmap straight through the platform, inside its update list.
int32_t plain_kind(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message != kMsgDraw)
        return dobj_default_handler(object, message, arg);
    Rect bounds = dobj_rect(object, kDobjBounds);
    if (rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, arg->dc))
        plat::stretch_dib_bits(arg->dc, bounds.left, bounds.top, kSide, kSide, 0, 0, kSide, kSide,
            std::span<const uint8_t>(g_picture.bits), std::span<const uint8_t>(g_picture.info),
            plat::DIB_RGB_COLORS, plat::SRCCOPY);
    return 0;
}

Point place(int n) { return { (n % kColumns) * 64 + 12, (n / kColumns) * 48 + 4 }; }

std::string description()
{
    std::string out = "kind PCRS\nicon map \"Top\" {\n";
    for (int n = 0; n < kColumns * kRows; n++) {
        Point at = place(n);
        out += "    icon sprite \"S" + std::to_string(n) + "\" {\n        asset \"Box\" size "
            + std::to_string(kSide) + " " + std::to_string(kSide) + "\n        point "
            + std::to_string(at.x) + " " + std::to_string(at.y) + "\n    }\n";
    }
    return out + "}\n";
}

struct Stage {
    plat::WindowHandle window;
    std::string folder;
    bool ok = false;

    Stage()
    {
        window = bench_stage_window("SpriteBench", kWidth, kHeight);
        folder = bench_write_piece("sprites_bench", description(), "sprites.v5r");
        if (folder.empty() || symdict_create() != 0 || !bench_start_engine())
            return;
        screen_reset();
        screen_init();
        screen_set_window(window);
        dobj_icon_init();
        icons_install();
        dobj_register_kind(kPlainKind, plain_kind);
        if (dobj_handler_of(kPlainKind) != plain_kind)
            return; // the reference would draw nothing
        inprocess_assets::start(folder);
        QovDrawTarget from { 2, 0, 0, 0,
            reinterpret_cast<const QovBitmapInfo*>(g_picture.info.data()), g_picture.bits.data(),
            0 };
        if (qov_new_gc(&qov_session()->callback->iface, &from, &g_source) != QOV_OK)
            return;
        inprocess_assets::g_draw = draw_picture;
        FileSpec* piece = bench_spec_of(folder, "sprites.v5r");
        FileSpec* records = bench_spec_of(folder, "sprites.rec");
        ok = piece && records && piece_open(piece, records, 0) == 0;
        fspec_free(piece);
        fspec_free(records);
    }
    void show_sprites()
    {
        for (int n = 0; n < kColumns * kRows; n++) {
            std::string title = "S" + std::to_string(n);
            if (icon_display(node_find_by_title(piece_slot(), title.c_str(), 0, nullptr), 6) == 0)
                std::abort();
        }
        if (inprocess_assets::g_sprites != kColumns * kRows)
            std::abort();
    }
    void show_plain()
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        for (int n = 0; n < kColumns * kRows; n++) {
            std::vector<uint8_t> record(kDobjHeaderSize + 2, 0);
            plat::store_u16le(record.data(), uint16_t(record.size()));
            dobj_set_kind(record.data(), kPlainKind);
            dobj_set_flags(record.data(), uint16_t(kDobjVisible | kDobjPlaneBottom));
            Point at = place(n);
            dobj_set_rect(
                record.data(), kDobjBounds, Rect { at.x, at.y, at.x + kSide, at.y + kSide });
            if (dlist_append(dlist_stage(), record.data()) == 0)
                std::abort();
        }
    }
};

Stage& stage()
{
    static Stage made;
    if (!made.ok)
        std::abort();
    return made;
}

void refresh(benchmark::State& state)
{
    screen_invalidate_all();
    screen_flush(); // the planes made, the first paint done
    for (auto _ : state) {
        screen_damage_rect(Rect { 0, 0, kWidth, kHeight }, kPlaneBottom);
        screen_flush();
    }
}

void BM_SpriteRefresh(benchmark::State& state)
{
    stage().show_sprites();
    refresh(state);
    dobj_erase_all();
    dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
}
BENCHMARK(BM_SpriteRefresh)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

void BM_PlainRefresh(benchmark::State& state)
{
    stage().show_plain();
    refresh(state);
    dlist_free(dlist_stage()); // plain records are no icon objects: the whole list goes
}
BENCHMARK(BM_PlainRefresh)->Repetitions(kRepetitions)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_SpriteRefresh", "BM_PlainRefresh");
}
