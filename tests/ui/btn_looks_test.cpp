// The standard faces at named pixels (corners, edges, inside, mark) for every look, in the
// states that change them, with and without the default flag, on a memory DC painted green
// first so that untouched pixels show.
#include "platform/gdi/gdi_object.h"
#include "runtime/ui/buttons/btn.h"
#include "runtime/ui/buttons/btn_looks.h"
#include "tests/platform/gdi_test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using plat::Rect;

constexpr uint32_t kGreen = 0x00ff00; // the same in both colour notations
constexpr uint32_t W = 0xffffff, K = 0, F = 0xc0c0c0, S = 0x808080, G = 0x7f7f7f;
constexpr Rect kFace { 0, 0, 40, 24 };

struct Pixel {
    int look;
    int state;
    bool is_default;
    int32_t x, y;
    uint32_t color;
    const char* what;
};

const Pixel kPixels[] = {
    // Newer push: raised, sunk when pressed, an outline when default.
    { 3, 0, false, 0, 0, W, "top-left highlight" },
    { 3, 0, false, 39, 23, K, "bottom-right frame" },
    { 3, 0, false, 1, 1, F, "inner top-left face" },
    { 3, 0, false, 38, 22, S, "inner bottom-right shadow" },
    { 3, 0, false, 20, 12, F, "middle" },
    { 3, 3, false, 38, 22, S, "disabled keeps the raised edge" },
    { 3, 2, false, 0, 0, K, "pressed outer top-left" },
    { 3, 2, false, 39, 23, W, "pressed outer bottom-right" },
    { 3, 6, false, 1, 1, S, "pressed inner top-left" },
    { 3, 6, false, 38, 22, F, "pressed inner bottom-right" },
    { 3, 0, true, 0, 0, K, "default outline" },
    { 3, 0, true, 1, 1, W, "default highlight inside it" },
    { 3, 0, true, 38, 22, K, "default frame inside it" },
    { 3, 0, true, 37, 21, S, "default shadow" },
    // Older push: corners left out, two-pixel bevel.
    { 1, 0, false, 0, 0, kGreen, "corner untouched" },
    { 1, 0, false, 1, 0, K, "outline" },
    { 1, 0, false, 39, 22, K, "outline right" },
    { 1, 0, false, 2, 2, W, "second highlight line" },
    { 1, 0, false, 3, 3, F, "face" },
    { 1, 0, false, 37, 21, S, "second shadow line" },
    { 1, 0, true, 1, 1, K, "default second outline" },
    { 1, 0, true, 2, 2, W, "highlight inside the second outline" },
    { 1, 2, false, 1, 1, S, "pressed shadow" },
    { 1, 2, false, 2, 2, F, "pressed face" },
    { 1, 2, false, 38, 22, F, "pressed has no bottom shadow" },
    // Other platform's push: a ring when default, the inner round rectangle 4 pixels in.
    { 2, 0, false, 20, 4, K, "inner outline" },
    { 2, 0, false, 20, 12, W, "inner fill" },
    { 2, 0, false, 20, 1, kGreen, "no ring" },
    { 2, 2, false, 20, 12, K, "pressed fill" },
    { 2, 0, true, 20, 0, K, "ring" },
    { 2, 0, true, 20, 2, K, "ring third pixel" },
    { 2, 0, true, 20, 3, kGreen, "gap between ring and face" },
    { 2, 0, true, 0, 0, kGreen, "ring corner rounded" },
    // Newer check box: 13 x 13 at (13, 5), inside (15, 7)-(24, 16), tick of 7 columns.
    { 4, 0, false, 13, 5, S, "outer top-left" },
    { 4, 0, false, 25, 17, W, "outer bottom-right" },
    { 4, 0, false, 14, 6, K, "inner top-left" },
    { 4, 0, false, 24, 16, F, "inner bottom-right" },
    { 4, 0, false, 16, 10, W, "no tick" },
    { 4, 0, false, 12, 5, kGreen, "outside the box" },
    { 4, 2, false, 15, 7, F, "pressed inside" },
    { 4, 4, false, 16, 10, K, "tick first column" },
    { 4, 4, false, 18, 12, K, "tick lowest column" },
    { 4, 4, false, 18, 11, W, "above the tick" },
    { 4, 5, false, 22, 8, K, "hovered checked keeps the tick" },
    { 4, 7, false, 15, 7, F, "disabled inside" },
    { 4, 7, false, 16, 10, K, "disabled tick" },
    // Newer radio: 12 x 12 at (14, 6).
    { 5, 0, false, 18, 6, S, "outer top arc" },
    { 5, 0, false, 15, 10, K, "inner left arc" },
    { 5, 0, false, 25, 10, W, "outer right arc" },
    { 5, 0, false, 18, 17, W, "outer bottom arc" },
    { 5, 0, false, 14, 6, kGreen, "corner" },
    { 5, 0, false, 18, 8, W, "inside" },
    { 5, 0, false, 19, 10, W, "no dot" },
    { 5, 2, false, 18, 8, F, "pressed inside" },
    { 5, 4, false, 19, 10, K, "dot" },
    { 5, 4, false, 18, 10, W, "dot's short column" },
    // Older check box: an X of 3 x 3 squares.
    { 7, 0, false, 13, 5, S, "outer top-left" },
    { 7, 0, false, 15, 7, W, "inside" },
    { 7, 4, false, 15, 7, K, "X corner" },
    { 7, 4, false, 19, 11, K, "X centre" },
    { 7, 4, false, 23, 7, K, "X other corner" },
    { 7, 4, false, 19, 8, W, "between the arms" },
    { 7, 3, false, 24, 16, F, "disabled unmarked" },
    { 7, 7, false, 19, 8, F, "disabled keeps the face inside" },
    { 7, 7, false, 15, 7, S, "disabled X in the shadow colour" },
    { 7, 7, false, 24, 16, W, "disabled X's highlight" },
    // Older radio: 13 x 13 at (13, 5), a dot of three rectangles.
    { 8, 0, false, 17, 5, S, "outer top arc" },
    { 8, 0, false, 14, 9, K, "inner left arc" },
    { 8, 0, false, 25, 9, W, "right arc" },
    { 8, 0, false, 19, 11, W, "no dot" },
    { 8, 4, false, 19, 11, K, "dot" },
    { 8, 4, false, 17, 10, K, "dot's wide part" },
    { 8, 4, false, 16, 10, W, "beside the dot" },
    { 8, 7, false, 19, 11, S, "disabled dot" },
    { 8, 7, false, 17, 10, W, "disabled dot's edge" },
    { 8, 7, false, 16, 10, F, "disabled inside" },
    // Other platform's check box: 12 x 12 at (14, 6), diagonals when marked.
    { 9, 0, false, 14, 6, K, "outline" },
    { 9, 0, false, 25, 17, K, "outline far corner" },
    { 9, 0, false, 15, 7, W, "inside" },
    { 9, 4, false, 20, 12, K, "diagonal" },
    { 9, 4, false, 19, 12, K, "other diagonal" },
    { 9, 4, false, 17, 12, W, "off the diagonals" },
    { 9, 2, false, 15, 7, K, "pressed second outline" },
    { 9, 3, false, 14, 6, G, "disabled outline" },
    // Other platform's radio: stacked rectangles.
    { 10, 0, false, 14, 10, K, "left edge" },
    { 10, 0, false, 18, 6, K, "top edge" },
    { 10, 0, false, 14, 6, kGreen, "corner" },
    { 10, 0, false, 15, 10, W, "inside" },
    { 10, 2, false, 15, 10, K, "pressed thicker outline" },
    { 10, 4, false, 20, 12, K, "dot" },
    { 10, 4, false, 17, 9, W, "beside the dot" },
    { 10, 3, false, 14, 10, G, "disabled outline" },
};

class BtnLooksTest : public gditest::GdiTest { };

TEST_F(BtnLooksTest, NamedPixelsPerLookAndState)
{
    for (const Pixel& p : kPixels) {
        gditest::Canvas canvas(60, 40);
        plat::GdiObject green = plat::create_solid_brush(kGreen);
        plat::fill_rect(canvas.dc, { 0, 0, 60, 40 }, green);
        plat::delete_object(green);
        btn_draw_look(canvas.dc, p.look, p.state, kFace, p.is_default, 0);
        EXPECT_EQ(canvas.at(p.x, p.y), p.color)
            << "look " << p.look << " state " << p.state << (p.is_default ? " default " : " ")
            << p.what << " at " << p.x << "," << p.y;
    }
}

TEST_F(BtnLooksTest, EveryStateOfACheckBoxDrawsItsMarkOnlyWhenChecked)
{
    for (int look : { 4, 7, 9, 5, 8, 10 })
        for (int state = 0; state < 8; ++state) {
            gditest::Canvas marked(60, 40), plain(60, 40);
            btn_draw_look(marked.dc, look, state, kFace, false, 0);
            btn_draw_look(plain.dc, look, state & 3, kFace, false, 0);
            int changed = 0;
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 60; ++x)
                    changed += marked.at(x, y) != plain.at(x, y);
            if (state < 4)
                EXPECT_EQ(changed, 0) << look << " " << state;
            else if (look == 4)
                EXPECT_EQ(changed, 21) << "the tick is 21 pixels, state " << state;
            else
                EXPECT_GT(changed, 0) << look << " " << state;
        }
}

// Push faces have no mark: a checked state looks like its plain one, hovering and disabled like
// up (the label shows the difference), pressed differs; with and without the default flag.
TEST_F(BtnLooksTest, PushFacesByStateGroup)
{
    auto face = [](int look, int state, bool is_default) {
        gditest::Canvas canvas(60, 40);
        btn_draw_look(canvas.dc, look, state, kFace, is_default, 0);
        std::string rows;
        for (int32_t y = 0; y < 24; ++y)
            for (int32_t x = 0; x < 40; ++x)
                rows += std::to_string(canvas.at(x, y)) + ",";
        return rows;
    };
    for (int look : { 1, 2, 3 })
        for (bool is_default : { false, true }) {
            SCOPED_TRACE(std::to_string(look) + (is_default ? " default" : ""));
            std::string up = face(look, 0, is_default), pressed = face(look, 2, is_default);
            EXPECT_NE(up, pressed);
            for (int state : { 1, 3, 4, 5, 7 })
                EXPECT_EQ(face(look, state, is_default), up) << state;
            EXPECT_EQ(face(look, 6, is_default), pressed);
            EXPECT_NE(face(look, 0, !is_default), up);
        }
}

// Bitmap button 15 (resource 215, a triangle to the left): rows up, pressed, checked, disabled,
// copied whole (the strip's corners are white).
TEST_F(BtnLooksTest, BitmapButtonsDrawTheirStripRows)
{
    ASSERT_EQ(btn_init(), 1);
    const struct {
        int state;
        int32_t x, y;
        uint32_t color;
    } kPixels[] = {
        { 0, 1, 1, W }, { 0, 12, 11, K }, { 0, 0, 0, W }, { 0, 24, 11, kGreen }, { 0, 10, 0, K },
        { 1, 12, 11, K }, // hovering borrows state 0's row
        { 2, 1, 1, S }, { 2, 13, 12, K }, { 6, 1, 1, S }, // pressed: sunk, the mark moved
        { 4, 5, 5, 0xe0e0e0 }, { 3, 12, 11, S }, { 7, 12, 11, S }, // checked, disabled
    };
    for (const auto& p : kPixels) {
        gditest::Canvas canvas(40, 30);
        plat::GdiObject green = plat::create_solid_brush(kGreen);
        plat::fill_rect(canvas.dc, { 0, 0, 40, 30 }, green);
        plat::delete_object(green);
        btn_draw(canvas.dc, btn_make_ref(0, 15), "", p.state, 0, 0, 24, 22, 0x01, nullptr);
        EXPECT_EQ(canvas.at(p.x, p.y), p.color)
            << "state " << p.state << " at " << p.x << "," << p.y;
    }
    btn_term();
}

TEST_F(BtnLooksTest, ControlFrameKeepsSquareCornersAndFixedColours)
{
    gditest::Canvas canvas(60, 40);
    btn_draw_look(canvas.dc, 1, 0, kFace, false, 13);
    EXPECT_EQ(canvas.at(0, 0), K);
    EXPECT_EQ(canvas.at(39, 23), K);
    BtnColors c = btn_sys_colors();
    EXPECT_EQ(c.face, F);
    EXPECT_EQ(c.shadow, S);
    EXPECT_EQ(c.highlight, W);
    EXPECT_EQ(c.frame, K);
}

} // namespace
