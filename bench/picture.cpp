// Picture drawing: 2,000 shapes (rectangles, ovals, rounded rectangles, lines and closed
// polygons, with colour and pen changes) drawn from one picture stream into a 640 x 480 memory
// DC, against a loop making the same platform GDI calls directly, pens and brushes made only
// when a colour or the pen changes. The last line is "ratio: X", the picture's time over the
// direct loop's.
#include "bench/bench_ratio.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "runtime/display/picture/pig_draw.h"
#include "tools/piecemaker/records/pm_picture.h"

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

namespace {

// Shapes start at x below 580 and y below 420 with sides of 10 to 59, so the farthest corner is
// (638, 478), inside the DC.
constexpr int32_t kWidth = 640, kHeight = 480;
constexpr int kShapes = 2000;

// This is a memory DC with a 32-bit bitmap selected in and cleared to white; the destructor
// selects the previous object back first, because GDI cannot delete a bitmap that is still
// selected.
struct Memory {
    plat::DcHandle dc;
    plat::GdiObject bitmap, previous;
    Memory()
    {
        dc = plat::create_compatible_dc(plat::DcHandle {});
        bitmap = plat::bitmap_create(kWidth, kHeight, 32, false);
        previous = plat::select_object(dc, bitmap);
        plat::pat_blt(dc, 0, 0, kWidth, kHeight, plat::WHITENESS);
    }
    ~Memory()
    {
        plat::select_object(dc, previous);
        plat::delete_dc(dc);
        plat::delete_object(bitmap);
    }
};

// One shape of the run and the state it is drawn in.
struct Shape {
    int kind; // 0 rectangle, 1 oval, 2 rounded rectangle, 3 line, 4 triangle
    int32_t x, y, size;
    uint32_t fill, line; // COLORREFs
    int pen; // odd widths, so that the primitives pass boxes unchanged
    // These flags mark the shapes before which new colours or a new pen must be set, in both the
    // stream and the direct loop.
    bool colors_change, pen_changes;
};

std::vector<Shape> shapes()
{
    std::vector<Shape> out;
    uint32_t seed = 12345;
    // This is a linear congruential generator with a fixed seed, so both benchmarks get the same
    // shapes; the low eight bits are dropped before taking the range.
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245 + 12345;
        return (seed >> 8) % range;
    };
    // As a COLORREF, 0x0000FF is pure red, and the pen starts black.
    uint32_t fill = 0x0000FF, line = 0;
    int pen = 1;
    for (int i = 0; i < kShapes; i++) {
        Shape s { i % 5, int32_t(next(580)), int32_t(next(420)), 10 + int32_t(next(50)), fill, line,
            pen, false, false };
        // Shape 0 meets both tests, so the first shape always sets colours and toggles the pen to
        // 3. That makes shapes 0 to 24 width 3, 25 to 49 width 1, and so on.
        if (i % 10 == 0) {
            s.fill = fill = next(0x1000000), s.line = line = next(0x1000000);
            s.colors_change = true;
        }
        if (i % 25 == 0) {
            s.pen = pen = pen == 1 ? 3 : 1;
            s.pen_changes = true;
        }
        out.push_back(s);
    }
    return out;
}

// Every argument is passed as a plain number, and any error the statement reports is dropped.
void statement(std::vector<uint8_t>& bytes, const std::string& op, std::vector<int64_t> numbers)
{
    std::vector<PmPicArg> args;
    for (int64_t n : numbers)
        args.push_back(PmPicArg { false, n, {} });
    std::string error;
    pm_picture_statement(op, args, "", bytes, error);
}

std::vector<uint8_t> stream(const std::vector<Shape>& list)
{
    std::vector<uint8_t> bytes;
    statement(bytes, "header", { 0, 0, kWidth, kHeight });
    statement(bytes, "mode", { 4 });
    statement(bytes, "flags", { 8 });
    for (const Shape& s : list) {
        if (s.colors_change) {
            // The COLORREF is split into its low, middle and high bytes: 0x123456 becomes 0x56,
            // 0x34, 0x12.
            statement(bytes, "fill-color", { s.fill & 0xFF, s.fill >> 8 & 0xFF, s.fill >> 16 });
            statement(bytes, "line-color", { s.line & 0xFF, s.line >> 8 & 0xFF, s.line >> 16 });
        }
        if (s.pen_changes)
            statement(bytes, "pen", { s.pen, s.pen });
        // Every shape's box is a square of side size, from (x, y) to (r, b).
        int32_t r = s.x + s.size, b = s.y + s.size;
        switch (s.kind) {
        case 0: statement(bytes, "rect", { s.x, s.y, r, b }); break;
        case 1: statement(bytes, "oval", { s.x, s.y, r, b }); break;
        case 2: statement(bytes, "round-rect", { s.x, s.y, r, b, 8, 8 }); break;
        case 3: statement(bytes, "line", { s.x, s.y, r, b }); break;
        // The last six numbers are the triangle's corners (x, y), (r, y) and (x, b), the same
        // corners the direct loop passes.
        default: statement(bytes, "polygon", { s.x, s.y, r, b, s.x, s.y, r, s.y, s.x, b }); break;
        }
    }
    return bytes;
}

void BM_PictureShapes(benchmark::State& state)
{
    // The picture tables must be set up before any pig_draw call, and they are freed only after
    // the block.
    plat::dc_reset();
    pig_tables_init();
    std::vector<uint8_t> bytes = stream(shapes());
    MemHandle block = mem_alloc_copy(bytes.data(), bytes.size());
    Memory memory;
    PigDrawRequest request;
    request.dc = memory.dc;
    request.picture = block;
    // A failed draw marks the benchmark as errored, but the loop still runs to its end.
    for (auto _ : state)
        if (pig_draw(&request) != 0)
            state.SkipWithError("the picture did not draw");
    mem_free(block);
    pig_tables_free();
}
BENCHMARK(BM_PictureShapes);

// The same shapes with GDI called directly.
void BM_DirectShapes(benchmark::State& state)
{
    plat::dc_reset();
    std::vector<Shape> list = shapes();
    Memory memory;
    plat::DcHandle dc = memory.dc;
    // Pen and brush start empty on each pass, so every pass makes its own objects. Shape 0 has
    // both flags set, which fills them in straight away.
    for (auto _ : state) {
        plat::GdiObject pen {}, brush {};
        for (const Shape& s : list) {
            // Both objects are remade when either changes. That happens for 200 colour changes
            // plus 80 pen changes, less the 40 shapes that have both, so 240 of the 2000 shapes.
            if (s.colors_change || s.pen_changes) {
                plat::GdiObject new_pen = plat::create_pen(plat::PS_SOLID, s.pen, s.line);
                plat::GdiObject new_brush = plat::create_solid_brush(s.fill);
                // The new objects are selected before the old ones are deleted, so GDI is never
                // asked to delete an object that is still selected.
                plat::select_object(dc, new_pen);
                plat::select_object(dc, new_brush);
                plat::delete_object(pen);
                plat::delete_object(brush);
                pen = new_pen, brush = new_brush;
            }
            int32_t r = s.x + s.size, b = s.y + s.size;
            switch (s.kind) {
            case 0: plat::rectangle(dc, s.x, s.y, r, b); break;
            case 1: plat::ellipse(dc, s.x, s.y, r, b); break;
            case 2: plat::round_rect(dc, s.x, s.y, r, b, 8, 8); break;
            case 3:
                plat::move_to_ex(dc, s.x, s.y, nullptr);
                plat::line_to(dc, r, b);
                break;
            default: {
                // The first corner is repeated at the end so that the four points close the
                // triangle.
                plat::Point points[] = { { s.x, s.y }, { r, s.y }, { s.x, b }, { s.x, s.y } };
                plat::polygon(dc, points, 4);
            }
            }
        }
        // Stock objects are selected back so that the last pen and brush made are no longer in the
        // DC when they are deleted.
        plat::select_object(dc, plat::get_stock_object(plat::BLACK_PEN));
        plat::select_object(dc, plat::get_stock_object(plat::WHITE_BRUSH));
        plat::delete_object(pen);
        plat::delete_object(brush);
    }
}
BENCHMARK(BM_DirectShapes);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::fastest);
    return bench_print_ratio(times, "BM_PictureShapes", "BM_DirectShapes");
}
