// Groups of shapes on the stage, painted by the refresh, against the same shapes drawn straight
// through the drawing primitives in layer order: pixel for pixel.
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/modbus.h"
#include "tests/display/stage_window.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The stage starts at the origin, so its right and bottom also serve as the width and height of
// the window, the expected bitmap and the pixel loops.
constexpr Rect kStage { 0, 0, 200, 150 };

// One member shape, used both to build a group through the display modules and to draw the
// expected picture directly.
struct Shape {
    uint32_t kind; // kMemberLine, kMemberRect or kMemberOval
    Rect rect; // a line runs from (left, top) to (right, bottom)
    DrawStyle style;
};

// One group shown as an icon object: node picks the icon through node_make_icon(1, node), while
// layer and planes place it in the stacking.
struct Display {
    uint32_t node;
    int32_t layer;
    uint16_t planes;
    std::vector<Shape> shapes;
};

// 0xFFFFFFFF as fill or line turns that part off; any other value, 0 included, turns it on in that
// colour. The pen sets both line width and height.
DrawStyle style(uint32_t fill, uint32_t line, int16_t pen, uint8_t arrows = 0)
{
    DrawStyle s;
    gdi_style_init(&s);
    s.fill_on = fill != 0xFFFFFFFF;
    s.fill_color = fill;
    s.line_on = line != 0xFFFFFFFF;
    s.line_color = line;
    s.line_width = pen;
    s.line_height = pen;
    s.arrows = arrows;
    return s;
}

// Any kind other than a line or a rect is drawn as an ellipse, so kMemberOval needs no test of its
// own.
void draw_shape(plat::DcHandle dc, const Shape& shape)
{
    const Rect& r = shape.rect;
    if (shape.kind == kMemberLine)
        gdi_draw_line(dc, &shape.style, r.left, r.top, r.right, r.bottom, 0xFFFFFF);
    else if (shape.kind == kMemberRect)
        gdi_draw_rect(dc, &shape.style, r.left, r.top, r.right, r.bottom, 0xFFFFFF);
    else
        gdi_draw_ellipse(dc, &shape.style, r.left, r.top, r.right, r.bottom, 0xFFFFFF);
}

// Each test gets a stage window with the display modules freshly reset, and the stage is closed
// again after the test.
class ShapeDrawTest : public ::testing::Test {
protected:
    plat::WindowHandle window;

    void SetUp() override
    {
        // A null window means the desktop could not start; the assertion stops the test before
        // anything is shown.
        window = disptest::open_fresh_stage("ShapeDrawStage", kStage.right, kStage.bottom);
        ASSERT_TRUE(window);
    }
    void TearDown() override { disptest::close_fresh_stage(window); }

    // An icon object whose kind is the group itself, holding the shapes as members.
    uint32_t show(const Display& display)
    {
        DisplayList members;
        // Every member gets the visible flag plus the display's plane bits, so all shapes of one
        // group share a plane.
        uint16_t flags = uint16_t(kDobjVisible | display.planes);
        for (const Shape& shape : display.shapes) {
            // Lines pass the rect's corners as their two end points; rects and ovals pass their
            // kind on to shape_add_box.
            if (shape.kind == kMemberLine)
                shape_add_line(members, shape.style, Point { shape.rect.left, shape.rect.top },
                    Point { shape.rect.right, shape.rect.bottom }, flags);
            else
                shape_add_box(members, shape.kind, shape.style, shape.rect, flags);
        }
        // The tests treat a result of zero as a failure to show the group.
        return group_create_for_icon(members, kDobjKindGroup, node_make_icon(1, display.node), 0,
            display.planes, display.layer);
    }
    // The window's pixels after a refresh against the shapes drawn in the order given.
    void expect_same_as(const std::vector<const Display*>& in_order)
    {
        // The refresh runs first so the window holds what the display modules paint before it is
        // compared.
        screen_refresh();
        plat::DcHandle window_dc = plat::get_dc(window);
        // The expected picture is drawn off screen on a bitmap of the stage's size, cleared to
        // white first.
        plat::DcHandle expected = plat::create_compatible_dc(window_dc);
        plat::GdiObject bitmap
            = plat::create_compatible_bitmap(window_dc, kStage.right, kStage.bottom);
        // The previous object is kept so it can be selected back before the bitmap is deleted.
        plat::GdiObject old = plat::select_object(expected, bitmap);
        plat::GdiObject white = plat::create_solid_brush(0xFFFFFF);
        plat::fill_rect(expected, kStage, white);
        plat::delete_object(white);
        // Later displays are drawn over earlier ones, and shapes within a display in member order.
        for (const Display* display : in_order)
            for (const Shape& shape : display->shapes)
                draw_shape(expected, shape);
        // Only the low 24 bits are compared. Every differing pixel is counted, but only while the
        // count is below five is a position reported, so at most five failures are printed.
        int differing = 0;
        for (int32_t y = 0; y < kStage.bottom; y++)
            for (int32_t x = 0; x < kStage.right; x++)
                if ((plat::get_pixel(window_dc, x, y) & 0xFFFFFF)
                        != (plat::get_pixel(expected, x, y) & 0xFFFFFF)
                    && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y;
        EXPECT_EQ(differing, 0);
        plat::select_object(expected, old);
        plat::delete_object(bitmap);
        plat::delete_dc(expected);
        plat::release_dc(window, window_dc);
    }
};

// The back oval reaches into the front rect (x 100 to 150, y 30 to 70), so the order of the two
// groups shows in the pixels.
TEST_F(ShapeDrawTest, GroupsOfShapesPaintAsTheirShapesDrawnInLayerOrder)
{
    const Display front { 2, 5, kDobjPlaneMiddle,
        { { kMemberRect, { 100, 10, 180, 70 }, style(0x00FFFF, 0x000000, 1) },
            { kMemberLine, { 120, 140, 190, 80 }, style(0, 0x800080, 3, 2) } } };
    const Display back { 1, 0, kDobjPlaneBottom,
        { { kMemberRect, { 10, 10, 90, 60 }, style(0x0000FF, 0xFF0000, 3) },
            { kMemberOval, { 50, 30, 150, 120 }, style(0x00FF00, 0xFFFFFFFF, 1) },
            { kMemberLine, { 5, 140, 190, 20 }, style(0, 0x000000, 2, 3) },
            { kMemberOval, { 20, 80, 60, 140 }, style(0xFFFFFFFF, 0xFF00FF, 1) } } };
    // Shown front first: the layers, not the order of showing, decide.
    ASSERT_NE(show(front), 0u);
    ASSERT_NE(show(back), 0u);
    expect_same_as({ &back, &front });
}

TEST_F(ShapeDrawTest, AnErasedGroupLeavesTheOnesBelowAsIfItHadNeverBeenThere)
{
    // The grey oval fills the whole stage, so every pixel that gone covered must come back exactly
    // as below painted it.
    const Display below { 1, 0, kDobjPlaneBottom,
        { { kMemberOval, { 0, 0, 200, 150 }, style(0xC0C0C0, 0x000000, 1) } } };
    const Display gone { 2, 3, kDobjPlaneMiddle,
        { { kMemberRect, { 40, 40, 160, 110 }, style(0x0000FF, 0x000000, 5) } } };
    ASSERT_NE(show(below), 0u);
    ASSERT_NE(show(gone), 0u);
    // This refresh puts gone's pixels on the window first, so that the erase must repaint what
    // lies beneath it.
    screen_refresh();
    // Node 2 is gone's icon; the refresh inside expect_same_as must leave only below.
    dobj_erase_icon(node_make_icon(1, 2), 0);
    expect_same_as({ &below });
}

} // namespace
