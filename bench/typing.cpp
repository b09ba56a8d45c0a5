// Typing into an edit field: one character typed at the end of a field of 32,766 bytes with a
// scroll bar, with everything a key press costs the field (the insertion, the layout from the
// line before, the caret brought into view, the changed rectangle drawn into a memory DC).
// The reference is drawing the caret's line once with text_out in the line's font: a typed
// character has to draw at least that line. The last line is "ratio: X", typing over drawing.
#include "bench/bench_ratio.h"
#include "platform/backend/backend.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/clock.h"
#include "platform/text/text.h"
#include "platform/window/defproc.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit/sbar.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <string>

namespace {

// Each benchmark keeps its fastest run: other work on the machine only slows a run down.
constexpr int kRepetitions = 5;
constexpr int kSlot = 1;
constexpr int16_t kStyle = 1;
constexpr Rect kDisplay { 20, 20, 420, 320 };
constexpr int32_t kVisible = 300;

void make_style()
{
    int name = font_name_add(1, "Arial");
    FontDesc desc;
    font_desc_clear(&desc);
    font_desc_set_face(&desc, "Arial");
    font_desc_set_size(&desc, 12);
    TextStyle style;
    style.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor;
    style.slot_flags = kStyleInUse;
    style.font = uint16_t(font_add(name, &desc));
    style.font_name = uint16_t(name);
    style.size = 12;
    text_styles_replace(kSlot, { style }, 0, kStyle);
}

// A field with a bar, one byte short of full, laid out and scrolled to its end, drawing into a
// 640 x 480 memory DC.
struct Stage {
    plat::WindowHandle owner {};
    plat::DcHandle dc {};
    plat::GdiObject bitmap {};
    EditHandle field {};

    Stage()
    {
        plat::backend_set(nullptr);
        plat::clock_use_virtual(1000, 0);
        plat::window_system_reset();
        plat::dc_reset();
        font_init();
        make_style();
        plat::WindowClass window_class;
        window_class.proc = plat::def_window_proc;
        window_class.class_name = "BenchOwner";
        plat::register_class(window_class);
        owner = plat::create_window_ex(
            0, "BenchOwner", "", plat::WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, {}, 0, {}, nullptr);
        dc = plat::create_compatible_dc({});
        bitmap = plat::bitmap_create(640, 480, 32, false);
        plat::select_object(dc, bitmap);

        field = edit_create(
            Rect { kDisplay.left, kDisplay.top, kDisplay.right, kEditUnlimitedBottom }, kDisplay,
            kSlot, owner);
        std::string text;
        const std::string sentence = "The quick brown fox jumps over the lazy dog, 0123456789! ";
        for (int i = 0; text.size() < size_t(kEditMaxLength - 1); i++)
            text += (i % 9 == 8) ? std::string("\r") : sentence;
        text.resize(size_t(kEditMaxLength - 1));
        edit_replace_selection(field, text.data(), int32_t(text.size()));
        EditRun run;
        run.style = kStyle;
        (void)edit_set_runs(field, &run, 1);
        edit_set_has_scrollbar(field, true);
        edit_make_scrollbar(field, kVisible, nullptr);
        edit_layout(field, dc, nullptr, 0);
        edit_set_active(field, dc, true);
        edit_set_selection(field, dc, text.size(), text.size());
        edit_scroll_to_caret(field);
        edit_draw(field, dc, nullptr);
    }
    ~Stage()
    {
        edit_edit_reset();
        edit_destroy(field);
        plat::delete_dc(dc);
        plat::delete_object(bitmap);
        sbar_reset();
        text_styles_unload(kSlot);
        fonts_free();
        font_names_free();
        font_term();
        plat::window_system_reset();
        plat::dc_reset();
        plat::clock_reset();
    }
    // The layout of an active field brings the caret into view itself.
    void type(uint8_t byte)
    {
        edit_type_char(field, dc, byte);
        edit_show_change(field, dc);
    }
    void backspace()
    {
        edit_key_down(field, dc, kEditKeyBackspace);
        edit_show_change(field, dc);
    }
};

// Each key is timed on its own with the steady clock (UseManualTime), the backspace that
// undoes it left out. Pausing the library's timer instead charged every key a read of the
// thread's CPU clock, a system call that can cost as much as the reference's whole line.
void BM_Type(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        stage.type('x');
        auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        stage.backspace();
    }
    benchmark::DoNotOptimize(edit_text_length(stage.field));
}

// The caret's line, drawn with text_out in its style's font where the field draws it.
void BM_LineTextOut(benchmark::State& state)
{
    Stage stage;
    int32_t end = edit_text_length(stage.field);
    int32_t line = edit_line_of_position(stage.field, end);
    EditLine first = edit_line(stage.field, line);
    std::string bytes(size_t(end - first.first) + 1, '\0');
    edit_copy_text_range(stage.field, first.first, end, bytes.data(), bytes.size());
    bytes.resize(size_t(end - first.first));
    StockFont font;
    text_style_create_font(kStyle, kSlot, &font);
    DcTextState saved {};
    font_select(&saved, stage.dc, font.font);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            plat::text_out(stage.dc, first.x, first.baseline, bytes.data(), int(bytes.size())));
    font_select(&saved, stage.dc, {});
    font_release(&font);
}

BENCHMARK(BM_Type)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_LineTextOut)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_Type", "BM_LineTextOut");
}
