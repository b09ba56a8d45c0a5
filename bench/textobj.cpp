// Text objects: drawing one (message 0) of 40 lines in four styles, transparent (mode 1), into a
// 640 x 480 memory DC, against text_out of the same runs in their fonts at the same points,
// which any drawing of the text has to do. The last line is "ratio: X", the object's time
// over text_out's.
#include "bench/bench_ratio.h"
#include "platform/backend/backend.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/text/text.h"
#include "platform/window/window.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/ui/edit/edit_field.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/text/text_obj.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Each benchmark runs this many times, and main keeps the fastest repetition for the ratio.
constexpr int kRepetitions = 5;
// The style slot shared by make_styles, the edit field, the text object, text_style_create_font
// and text_styles_unload in teardown.
constexpr int kSlot = 1;
constexpr int kLines = 40;
// The field's left, top and right edges. edit_create replaces the bottom with kEditUnlimitedBottom
// and passes this rect as the second argument.
constexpr Rect kDisplay { 20, 10, 620, 470 };

// Styles are numbered 1 to 4 in row order. The runs in Stage use those numbers, and BM_TextOutRuns
// indexes its fonts by them.
void make_styles()
{
    struct Row {
        const char* face;
        int16_t points;
        uint16_t bits;
        uint32_t color;
    };
    const Row rows[] = {
        { "Arial", 10, 0, 0x000000 },
        { "Arial", 10, kFontBold, 0x0000FF },
        { "Times New Roman", 11, kFontItalic, 0xFF0000 },
        { "Courier New", 10, 0, 0x008000 },
    };
    std::vector<TextStyle> styles;
    for (const Row& row : rows) {
        FontDesc desc;
        font_desc_clear(&desc);
        font_desc_set_face(&desc, row.face);
        font_desc_set_size(&desc, row.points);
        TextStyle style;
        // The mask marks which fields of the style are set: style bits, font, size and colour.
        style.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor;
        style.slot_flags = kStyleInUse;
        // The face is registered as a font name first, and the font is added under that name with
        // the description built above.
        style.font_name = uint16_t(font_name_add(1, row.face));
        style.font = uint16_t(font_add(style.font_name, &desc));
        style.size = row.points;
        style.style_bits = row.bits;
        style.color = row.color;
        styles.push_back(style);
    }
    text_styles_replace(kSlot, std::move(styles), 0, 1);
}

// One run of one line as text_out draws it.
struct Piece {
    // Style number 1 to 4, the x of the caret at the run's first byte, and the baseline of its
    // line.
    int style;
    int32_t x, y;
    std::string text;
};

// Builds the text object and reads back each run's text, position and style from that object's own
// field, so both benchmarks draw the same runs at the same points.
struct Stage {
    plat::DcHandle dc {};
    plat::GdiObject bitmap {};
    DisplayList list {};
    uint32_t id = 0;
    std::vector<Piece> pieces;

    Stage()
    {
        // Window, DC and font state are reset, then styles are made and the text object is
        // installed, all before any object is created.
        plat::backend_set(nullptr);
        plat::window_system_reset();
        plat::dc_reset();
        font_init();
        make_styles();
        text_obj_install();
        dc = plat::create_compatible_dc({});
        bitmap = plat::bitmap_create(640, 480, 32, false);
        plat::select_object(dc, bitmap);
        // The surface is whitened once here and never again, so every draw lands on what the
        // earlier draws left.
        plat::pat_blt(dc, 0, 0, 640, 480, plat::WHITENESS);

        // Forty lines, each a paragraph of four runs, one in each style.
        std::string text;
        std::vector<EditRun> runs;
        const char* words[4]
            = { "The quick brown fox ", "jumps over ", "the lazy dog ", "0123456789" };
        for (int line = 0; line < kLines; line++) {
            for (int16_t style = 1; style <= 4; style++) {
                EditRun run;
                run.first = int16_t(text.size());
                run.style = style;
                runs.push_back(run);
                text += words[style - 1];
            }
            if (line + 1 < kLines)
                text += '\r';
        }
        EditHandle field = edit_create(
            Rect { kDisplay.left, kDisplay.top, kDisplay.right, kEditUnlimitedBottom }, kDisplay,
            kSlot, {});
        edit_replace_selection(field, text.data(), int32_t(text.size()));
        (void)edit_set_runs(field, runs.data(), int32_t(runs.size()));
        // The field is given appearance 1 with white (0xFFFFFF) and single spacing before packing,
        // so the stored form carries these settings.
        edit_set_appearance(field, 1, 0xFFFFFF, kEditSingleSpacing);
        size_t length = 0;
        // The field is packed and destroyed, and the object is made from the packed bytes, which
        // are freed once text_obj_create returns.
        MemHandle stored = edit_pack(field, 0, 0x7FFF, &length);
        edit_destroy(field);
        Rect bounds {};
        dlist_init(list);
        id = text_obj_create(stored, 0, kSlot, 0, false, list, &bounds, 0);
        mem_free(stored);

        // The list stays locked while the object pointer is in use. The object's update list is
        // given a rect list holding its bounds.
        DlistLock lock(list);
        uint8_t* object = dlist_find(list, id);
        dobj_set_list_word(object, kDobjUpdate, rlist_add(0, bounds));
        EditHandle shown = text_obj_field(object);
        // A run ends where the next run starts, or at the end of the text. The copy buffer has one
        // spare byte and is then cut to the count copied. A trailing '\r' is dropped because it
        // marks the paragraph break.
        for (int32_t r = 0; r < edit_run_count(shown); r++) {
            EditRun run = edit_run(shown, r);
            int32_t end = r + 1 < edit_run_count(shown) ? edit_run(shown, r + 1).first
                                                        : edit_text_length(shown);
            std::string bytes(size_t(end - run.first) + 1, '\0');
            bytes.resize(
                size_t(edit_copy_text_range(shown, run.first, end, bytes.data(), bytes.size())));
            if (!bytes.empty() && bytes.back() == '\r')
                bytes.pop_back();
            Rect caret;
            edit_position_rect(shown, run.first, &caret, 0);
            EditLine line = edit_line(shown, edit_line_of_position(shown, run.first));
            pieces.push_back(Piece { run.style, caret.left, line.baseline, bytes });
        }
    }
    // The object is sent kMsgDestroy while the list is locked. The list, DC and bitmap are freed
    // next, then text objects, styles and fonts, then DC state.
    ~Stage()
    {
        {
            DlistLock lock(list);
            dobj_send(dlist_find(list, id), kMsgDestroy, nullptr);
        }
        dlist_free(list);
        plat::delete_dc(dc);
        plat::delete_object(bitmap);
        text_obj_reset();
        text_styles_unload(kSlot);
        fonts_free();
        font_names_free();
        font_term();
        plat::dc_reset();
    }
};

void BM_DrawObject(benchmark::State& state)
{
    // The stage is built before the loop, and the list stays locked through every iteration. Each
    // draw message asks for the bottom plane on the stage's DC.
    Stage stage;
    DlistLock lock(stage.list);
    uint8_t* object = dlist_find(stage.list, stage.id);
    for (auto _ : state) {
        DisplayMsgArg arg;
        arg.dc = stage.dc;
        arg.sub_code = kDobjPlaneBottom;
        benchmark::DoNotOptimize(dobj_send(object, kMsgDraw, &arg));
    }
}

void BM_TextOutRuns(benchmark::State& state)
{
    Stage stage;
    // The vector has five entries so that each index equals its style number. Entry 0 stays
    // unfilled, but the final loop releases it along with the rest.
    std::vector<StockFont> fonts(5);
    for (int style = 1; style <= 4; style++)
        text_style_create_font(style, kSlot, &fonts[size_t(style)]);
    plat::set_bk_mode(stage.dc, plat::TRANSPARENT);
    // Baseline alignment makes piece.y, a line's baseline, the drawing point, which is the point
    // the object drew at.
    plat::set_text_align(stage.dc, plat::TA_BASELINE);
    for (auto _ : state) {
        for (const Piece& piece : stage.pieces) {
            // Font and colour are selected again for every run, in every iteration.
            plat::select_object(stage.dc, fonts[size_t(piece.style)].font);
            plat::set_text_color(stage.dc, text_style_color(piece.style, kSlot));
            plat::text_out(stage.dc, piece.x, piece.y, piece.text.data(), int(piece.text.size()));
        }
    }
    for (StockFont& font : fonts)
        font_release(&font);
}

BENCHMARK(BM_DrawObject)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);
BENCHMARK(BM_TextOutRuns)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    // Prints the object's time over text_out's.
    return bench_print_ratio(times, "BM_DrawObject", "BM_TextOutRuns");
}
