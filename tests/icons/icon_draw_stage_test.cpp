// Shapes a calculation draws, each call flushed, on a stage where pictures and a text lie under
// and over them and an object moves across them: the window then shows, pixel for pixel, what
// repainting the drawing whole, and the whole stage, shows.
#include "platform/gdi/bitmap.h"
#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/dib_blit.h"
#include "platform/gdi/rop.h"
#include "platform/kernel/clock.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/icon_draw.h"
#include "runtime/icons/icons.h"
#include "tests/display/stage_window.h"
#include "tests/engine/engine_fixture.h"
#include "tests/icons/icons_fixture.h"

#include <gtest/gtest.h>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace enginetest;

constexpr int32_t kWidth = 240, kHeight = 160;

// Under: a blue square with a text, shown before the drawing on its layer (behind it). Over: a
// green square with a text on layer 2 (the middle plane, over the drawing's first shapes).
// Front: a red square on the drawing's layer shown after its first shapes (in front of them).
// Mover: a yellow square on layer 1 moved across the drawing between calls. Direct: a grey bar
// on the screen plane.
constexpr const char* kPiece = R"(kind PCRS
record 100 52 raw
    pic header 20 20 100 90
    pic fill-color 0 0 255
    pic line-off
    pic rect 20 20 100 90
    pic text 24 30 100 50 {
        run 1 "Hi there"
    }
end
record 101 52 raw
    pic header 130 40 210 120
    pic fill-color 0 160 0
    pic line-off
    pic rect 130 40 210 120
    pic text 134 60 210 80 {
        run 1 "Over"
    }
end
record 102 52 raw
    pic header 60 60 110 110
    pic fill-color 255 0 0
    pic line-off
    pic rect 60 60 110 110
end
record 103 52 raw
    pic header 0 0 24 24
    pic fill-color 255 255 0
    pic line-off
    pic rect 0 0 24 24
end
record 104 52 raw
    pic header 0 140 240 148
    pic fill-color 128 128 128
    pic line-off
    pic rect 0 140 240 148
end
icon map "Top" {
    icon display "Under" {
        attr 0x4040002 100
    }
    icon display "Over" {
        attr 0x4040002 101
        code 1044 "2"
    }
    icon display "Front" {
        attr 0x4040002 102
    }
    icon display "Mover" {
        attr 0x4040002 103
        code 1044 "1"
    }
    icon display "Direct" {
        attr 0x4040002 104
        attr 10 1
    }
    icon calc "Code"
}
)";

enum : int {
    kSetLayer = 45,
    kLine = 53,
    kBox = 66,
    kCircle = 67,
    kSetMode = 173,
    kSetFill = 174,
    kSetFrame = 175,
    kSetLine = 176,
};

// One call of a drawing function, or a move of the Mover to (x, y) when index is 0.
struct Step {
    int index;
    std::vector<int32_t> args;
};

class ShapesOnStageTest : public EngineTest {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        EngineTest::SetUp();
        plat::clock_use_virtual(1000, 0);
        window = disptest::open_fresh_stage("ShapesStage", kWidth, kHeight);
        ASSERT_TRUE(window);
        icons_install();
        ASSERT_EQ(symdict_create(), 0);
        ASSERT_TRUE(list_tables_init());
        sysvar_build_table();
        ASSERT_TRUE(sysfn_build_table());
        icons_bind_calculations();
        sysfn_draw_state_reset();
        ASSERT_EQ(open_piece_file(kPiece), 0);
        // The pictures' texts are unpacked with one plain style.
        iconstest::use_plain_style(int(node_icon_slot(piece_icon("Under"))));
    }
    void TearDown() override
    {
        dobj_erase_all();
        dlist_purge_deleted(dlist_stage(), DlistWalk::forward);
        icon_display_reset();
        icon_draw_reset();
        sysfn_reset();
        sysvar_reset_table();
        list_tables_free();
        symdict_release();
        EngineTest::TearDown();
        disptest::close_fresh_stage(window);
    }
    void show(const char* name) { ASSERT_GT(icon_display(piece_icon(name), 6), 0); }
    void run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            if (step.index == 0) {
                DlistRecord mover = dobj_find_icon(piece_icon("Mover"), 0);
                ASSERT_TRUE(mover);
                icon_display_move(Point { step.args[0], step.args[1] }, mover.get());
                mover.unlock();
                screen_flush();
                continue;
            }
            std::vector<ScriptValue> args(step.args.size());
            for (size_t i = 0; i < args.size(); ++i)
                val_set_integer(step.args[i], args[i]);
            ScriptValue result;
            val_init(result);
            (void)sysfn_invoke(piece_icon("Code"), kSysFnFirstId + step.index, int(args.size()),
                args.data(), result);
            val_free(result);
        }
    }
    // The window's pixels after a flush, row by row, 0x00RRGGBB.
    std::vector<uint32_t> window_pixels()
    {
        screen_flush();
        plat::DcHandle dc = plat::get_dc(window);
        plat::DcHandle copy = plat::create_compatible_dc(dc);
        plat::GdiObject bitmap = plat::create_compatible_bitmap(dc, kWidth, kHeight);
        plat::GdiObject previous = plat::select_object(copy, bitmap);
        plat::bit_blt(copy, 0, 0, kWidth, kHeight, dc, 0, 0, plat::SRCCOPY);
        plat::select_object(copy, previous);
        plat::DibHeader header;
        header.width = kWidth;
        header.height = -kHeight; // top-down
        header.bit_count = 32;
        std::vector<uint8_t> info(plat::kBitmapInfoHeaderSize + 3 * 4);
        plat::dib_write_header(header, info.data());
        std::vector<uint32_t> pixels(size_t(kWidth * kHeight));
        std::span<uint8_t> bits(reinterpret_cast<uint8_t*>(pixels.data()), pixels.size() * 4);
        EXPECT_EQ(plat::get_dib_bits(copy, bitmap, 0, kHeight, bits, info, plat::DIB_RGB_COLORS),
            kHeight);
        plat::delete_object(bitmap);
        plat::delete_dc(copy);
        plat::release_dc(window, dc);
        for (uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
    // The drawing's object repainted whole from the planes below it, then the whole stage: the
    // window must not change.
    void expect_repaints_change_nothing()
    {
        std::vector<uint32_t> shown = window_pixels();
        ASSERT_EQ(shown[size_t(144 * kWidth + 2)], 0x808080u) << "the screen plane's bar";
        {
            DlistRecord drawing = dobj_find_icon(piece_icon("Code"), kFunctionPictureKind);
            ASSERT_TRUE(drawing);
            dobj_send(drawing.get(), kMsgDamage, nullptr);
        }
        expect_same(shown, window_pixels(), "the drawing repainted whole");
        screen_invalidate_all();
        expect_same(shown, window_pixels(), "the whole stage repainted");
    }
    static void expect_same(
        const std::vector<uint32_t>& shown, const std::vector<uint32_t>& again, const char* what)
    {
        ASSERT_EQ(shown.size(), again.size());
        int differing = 0;
        size_t first = 0;
        for (size_t i = 0; i < shown.size(); i++)
            if (shown[i] != again[i] && differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0) << what << ": first at (" << first % kWidth << ", "
                                << first / kWidth << ") shown " << std::hex << shown[first]
                                << ", repainted " << again[first];
    }
};

// Every kind of shape in every mode, over each other, under the middle plane's picture and the
// screen plane's bar and around the moving square; then pictures shown over the drawing, more
// shapes under the one in front, and the drawing raised over all of them. Inverting shapes
// (mode 2) drawn over each other show each once.
TEST_F(ShapesOnStageTest, ShapesDrawnOneByOneShowWhatARepaintShows)
{
    show("Under");
    show("Mover");
    show("Direct");
    const std::vector<Step> kUnder = {
        { kSetFill, { 1, 0x0080FF } },
        { kSetFrame, { 1, 0x000000 } },
        { kBox, { 1, 10, 10, 70, 60 } },
        { kCircle, { 2, 40, 40, 150, 100 } },
        { 0, { 30, 30 } },
        { kSetLine, { 3 } },
        { kLine, { 3, 5, 150, 230, 20 } },
        { kSetMode, { 2 } },
        { kBox, { 0, 30, 25, 90, 75 } },
        { kBox, { 0, 50, 45, 120, 95 } },
        { kCircle, { 0, 60, 10, 140, 70 } },
        { kLine, { 2, 0, 0, 239, 159 } },
        { 0, { 80, 50 } },
        { kSetMode, { 1 } },
        { kSetFill, { 1, 0xFF00FF } },
        { kBox, { 4, 100, 100, 200, 155 } },
        { kSetMode, { 3 } },
        { kCircle, { 1, 150, 5, 235, 60 } },
        { kSetMode, { 0 } },
        { kSetFill, { 0 } },
        { kBox, { 2, 140, 30, 220, 130 } },
        { kBox, { -1, 45, 45, 75, 75 } }, // erasing
        { 0, { 180, 90 } },
    };
    run(kUnder);
    expect_repaints_change_nothing();

    show("Over");
    show("Front");
    const std::vector<Step> kBehindFront = {
        { kSetMode, { 4 } },
        { kSetFill, { 1, 0x00FFFF } },
        { kBox, { 1, 70, 70, 130, 130 } },
        { kSetMode, { 2 } },
        { kCircle, { 0, 90, 50, 180, 110 } },
        { 0, { 100, 80 } },
        { kLine, { 5, 0, 100, 240, 100 } },
    };
    run(kBehindFront);
    expect_repaints_change_nothing();

    const std::vector<Step> kRaised = {
        { kSetLayer, { 3 } },
        { kSetMode, { 0 } },
        { kSetFill, { 1, 0x404040 } },
        { kBox, { 1, 120, 50, 170, 90 } },
        { kSetMode, { 2 } },
        { kBox, { 0, 150, 70, 230, 150 } },
        { kBox, { 0, 160, 60, 200, 100 } },
        { 0, { 150, 60 } },
    };
    run(kRaised);
    expect_repaints_change_nothing();
}

} // namespace
