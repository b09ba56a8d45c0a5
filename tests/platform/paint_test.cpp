/*
 * Exercises invalidation and painting on one top-level window that the fixture creates at { 100,
 * 100, 400, 300 } and pumps until idle. Each test invalidates or validates rectangles, then reads
 * the update region back or drives begin_paint, end_paint, update_window or redraw_window. It then
 * compares client pixels, queued messages, or the message names that take_seen has gathered. Each
 * test starts from an empty seen list because SetUp drains whatever creating the window produced.
 */
#include "platform/window/message_loop.h"
#include "platform/window/paint.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0x000000;

class PaintTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Creation, showing, activation and sizing traffic goes into quiet, so the seen lists the
        // tests compare hold only the erase and paint messages they expect.
        quiet.insert({ WM_NCPAINT, WM_ACTIVATE, WM_NCACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS,
            WM_KILLFOCUS, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE,
            WM_MOVE, WM_CREATE, WM_NCCREATE });
        window = make_top("W", Rect { 100, 100, 400, 300 });
        // Pumping first delivers the window's initial paint, and take_seen then discards it, so no
        // test sees leftovers from creation.
        pump();
        take_seen();
    }

    // Adds up the pixel areas of the rectangles, so overlapping rectangles would be counted twice;
    // the 175 check below therefore also shows that the list is disjoint.
    static int area(const RectList& list)
    {
        int total = 0;
        for (const Rect& r : list)
            total += r.width() * r.height();
        return total;
    }

    WindowHandle window;
};

TEST_F(PaintTest, TheUpdateRegionIsTheExactUnionClippedToTheClientArea)
{
    // Each rectangle covers 100 pixels and they share the 5 by 5 square at 5,5, so the union is
    // 100 + 100 - 25 = 175, while the bounding box would be 225.
    Rect a { 0, 0, 10, 10 }, b { 5, 5, 15, 15 };
    invalidate_rect(window, &a, false);
    invalidate_rect(window, &b, false);
    Rect bounds;
    ASSERT_TRUE(get_update_rect(window, &bounds, false));
    EXPECT_EQ(bounds, (Rect { 0, 0, 15, 15 }));
    RectList region;
    get_update_rects(window, region);
    EXPECT_EQ(area(region), 175); // not the bounding box
    // The point 12,2 lies inside the 15 by 15 bounding box but in neither rectangle, so a region
    // kept as a bounding box would wrongly contain it.
    EXPECT_FALSE(rects_contain(region, Point { 12, 2 }));

    Rect client;
    get_client_rect(window, client);
    // This rectangle sticks out above the client area and past its right edge. After clipping it
    // becomes { right - 5, 0, right, 5 }, which widens the bounds to the client's right edge but
    // leaves the bottom at 15.
    Rect beyond { client.right - 5, -20, client.right + 50, 5 };
    invalidate_rect(window, &beyond, false);
    get_update_rect(window, &bounds, false);
    EXPECT_EQ(bounds, (Rect { 0, 0, client.right, 15 }));

    // Validating { 0, 0, 10, 15 } removes all of the first rectangle, so 5,5 leaves the region
    // while 12,12, which only the second rectangle covered, stays.
    Rect left { 0, 0, 10, 15 };
    validate_rect(window, &left);
    get_update_rects(window, region);
    EXPECT_FALSE(rects_contain(region, Point { 5, 5 }));
    EXPECT_TRUE(rects_contain(region, Point { 12, 12 }));
    // A null rectangle validates the whole client area, so the region becomes empty and
    // get_update_rect reports false even without an output rectangle.
    validate_rect(window, nullptr);
    EXPECT_FALSE(get_update_rect(window, nullptr, false));
}

TEST_F(PaintTest, BeginPaintErasesTheRegionWithTheClassBrushAndValidatesIt)
{
    // The client starts black so that the white erase inside the dirty rectangle can be told apart
    // from the untouched pixels around it.
    fill_client(window, rgb(0, 0, 0));
    Rect dirty { 10, 10, 20, 20 };
    invalidate_rect(window, &dirty, true);
    PaintStruct paint;
    DcHandle dc = begin_paint(window, paint);
    ASSERT_TRUE(dc);
    EXPECT_EQ(paint.paint, dirty);
    // The default WM_ERASEBKGND handling erased the background, so the paint structure does not
    // ask the window to erase again.
    EXPECT_FALSE(paint.erase);
    EXPECT_EQ(client_pixel(window, 15, 15), kWhite); // COLOR_WINDOW + 1 erased it
    EXPECT_EQ(client_pixel(window, 25, 25), kBlack); // outside the region: untouched
    // The DC draws only inside the region.
    fill_rect(dc, Rect { 0, 0, 100, 100 }, get_stock_object(BLACK_BRUSH));
    EXPECT_EQ(client_pixel(window, 15, 15), kBlack);
    end_paint(window, paint);
    // end_paint leaves nothing to repaint, and no WM_PAINT is left in the queue either.
    EXPECT_FALSE(get_update_rect(window, nullptr, false));
    Msg msg;
    EXPECT_FALSE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(take_seen(), (Seen { "W WM_ERASEBKGND" }));
}

TEST_F(PaintTest, ARefusedEraseIsReportedAndNoEraseMeansNoMessage)
{
    // Answering 0 to WM_ERASEBKGND means the window did not erase, and every other message falls
    // through to default handling.
    answer = [](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        return message == WM_ERASEBKGND ? std::optional<LResult>(0) : std::nullopt;
    };
    invalidate_rect(window, nullptr, true);
    PaintStruct paint;
    begin_paint(window, paint);
    end_paint(window, paint);
    // Because the erase was refused, begin_paint sets erase to tell the painter that the
    // background is still dirty.
    EXPECT_TRUE(paint.erase);
    invalidate_rect(window, nullptr, false);
    // Drops the WM_ERASEBKGND from the first round, so the emptiness check below covers only the
    // second paint.
    take_seen();
    begin_paint(window, paint);
    end_paint(window, paint);
    EXPECT_FALSE(paint.erase);
    // The invalidation asked for no erase, so begin_paint sends no WM_ERASEBKGND at all.
    EXPECT_TRUE(take_seen().empty());
}

TEST_F(PaintTest, ParentsPaintBeforeChildrenWhichShareTheirInvalidation)
{
    WindowHandle child = make_child("C", window, Rect { 10, 10, 60, 60 });
    WindowHandle clipping = make_child(
        "Q", window, Rect { 100, 10, 200, 100 }, 2, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN);
    make_child("D", clipping, Rect { 5, 5, 20, 20 }, 3);
    pump();
    take_seen();
    // The whole parent is invalidated without erasing. Child C has no WS_CLIPCHILDREN above it, so
    // it shares the invalidation; D sits under Q, which clips its children.
    invalidate_rect(window, nullptr, false);
    pump();
    // Q takes part, but keeps its own child out: each level's WS_CLIPCHILDREN decides.
    EXPECT_EQ(take_seen(), (Seen { "W WM_PAINT", "C WM_PAINT", "Q WM_PAINT" }));
    invalidate_rect(clipping, nullptr, false); // WS_CLIPCHILDREN: its child is not included
    pump();
    EXPECT_EQ(take_seen(), (Seen { "Q WM_PAINT" }));
    Rect part { 0, 0, 20, 20 };
    invalidate_rect(window, &part, false); // touches the child at 10, 10 only
    RectList region;
    get_update_rects(child, region);
    // The parent's { 0, 0, 20, 20 } meets the child, which starts at 10,10, in { 10, 10, 20, 20 }.
    // In child coordinates that is { 0, 0, 10, 10 }.
    EXPECT_EQ(rects_bounds(region), (Rect { 0, 0, 10, 10 }));
}

TEST_F(PaintTest, HiddenWindowsWaitUntilShown)
{
    // The style has no WS_VISIBLE, so the window is created hidden and its pending invalidation
    // produces no paint while pumping.
    WindowHandle hidden = make_top("H", Rect { 0, 0, 100, 100 }, WS_OVERLAPPEDWINDOW);
    pump();
    take_seen();
    invalidate_rect(hidden, nullptr, false);
    pump();
    EXPECT_TRUE(take_seen().empty());
    show_window(hidden, SW_SHOWNA);
    pump();
    // Showing the window repaints it with an erase, even though the earlier invalidation asked for
    // none.
    EXPECT_EQ(take_seen(), (Seen { "H WM_ERASEBKGND", "H WM_PAINT" }));
}

TEST_F(PaintTest, UpdateWindowPaintsAtOnce)
{
    invalidate_rect(window, nullptr, false);
    // No pump is needed here, because update_window delivers WM_PAINT directly when an update
    // region exists.
    update_window(window);
    EXPECT_EQ(take_seen(), (Seen { "W WM_PAINT" }));
    update_window(window); // nothing left to paint
    EXPECT_TRUE(take_seen().empty());
}

TEST_F(PaintTest, RedrawWindowWithInternalPaintSendsAnEmptyPaint)
{
    // Queues a WM_PAINT without adding any update region, so begin_paint then reports an empty
    // paint rectangle.
    redraw_window(window, nullptr, RDW_INTERNALPAINT);
    Msg msg;
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, uint32_t(WM_PAINT));
    PaintStruct paint;
    begin_paint(window, paint);
    EXPECT_TRUE(is_rect_empty(paint.paint));
    end_paint(window, paint);
    // end_paint clears the internal paint request, so no second WM_PAINT is queued.
    EXPECT_FALSE(peek_message(msg, PM_REMOVE));
}

} // namespace
