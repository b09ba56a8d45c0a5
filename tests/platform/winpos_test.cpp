/*
 * Checks how windows are placed, sized, shown and stacked, and which messages each change
 * produces. Every test builds its windows through the WindowTest helpers, so each window's
 * procedure records "<label> <WM_NAME>" lines that take_seen() returns and clears. Some tests
 * install answer to read or rewrite a message's parameters while the change is in progress. Others
 * ask for extreme sizes and positions and check that the results stay within fixed limits.
 */
#include "platform/window/winpos.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

// An empty subclass, so these tests are reported under their own fixture name.
class WinposTest : public WindowTest { };

TEST_F(WinposTest, CreatingAVisibleWindowSendsWin32sSequence)
{
    // These two are quiet by default. Erasing them lets the expected list show where they fall in
    // creation.
    quiet.erase(WM_GETMINMAXINFO);
    quiet.erase(WM_NCCALCSIZE);
    make_top("W", Rect { 100, 100, 400, 300 });
    // A visible top-level window is activated, focused and drawn while it is created.
    // WM_GETMINMAXINFO comes before WM_NCCREATE, and everything up to WM_WINDOWPOSCHANGED is sent
    // before make_top returns.
    EXPECT_EQ(take_seen(),
        (Seen { "W WM_GETMINMAXINFO", "W WM_NCCREATE", "W WM_NCCALCSIZE", "W WM_CREATE",
            "W WM_SIZE", "W WM_MOVE", "W WM_SHOWWINDOW", "W WM_WINDOWPOSCHANGING",
            "W WM_ACTIVATEAPP", "W WM_NCACTIVATE", "W WM_ACTIVATE", "W WM_SETFOCUS", "W WM_NCPAINT",
            "W WM_ERASEBKGND", "W WM_WINDOWPOSCHANGED" }));
    // WM_PAINT is not sent during creation. It is produced only when the queue is read.
    pump();
    EXPECT_EQ(take_seen(), (Seen { "W WM_PAINT" }));
}

TEST_F(WinposTest, AChildIsCreatedQuietlyAndAtTheBottom)
{
    WindowHandle top = make_top("T");
    // Drops the top-level window's own creation messages, so only the children's are compared.
    take_seen();
    WindowHandle first = make_child("C1", top, Rect { 0, 0, 10, 10 }, 1);
    WindowHandle second = make_child("C2", top, Rect { 0, 0, 10, 10 }, 2);
    // Unlike the top-level window, a child gets no activation, focus or WM_NCPAINT messages, and
    // each child finishes before the next is made.
    EXPECT_EQ(take_seen(),
        (Seen { "C1 WM_NCCREATE", "C1 WM_CREATE", "C1 WM_SIZE", "C1 WM_MOVE", "C1 WM_SHOWWINDOW",
            "C1 WM_WINDOWPOSCHANGING", "C1 WM_ERASEBKGND", "C1 WM_WINDOWPOSCHANGED",
            "C2 WM_NCCREATE", "C2 WM_CREATE", "C2 WM_SIZE", "C2 WM_MOVE", "C2 WM_SHOWWINDOW",
            "C2 WM_WINDOWPOSCHANGING", "C2 WM_ERASEBKGND", "C2 WM_WINDOWPOSCHANGED" }));
    // Creation order is z-order from the top, as dialogs rely on for their tab order.
    EXPECT_EQ(get_window(top, GW_CHILD), first);
    EXPECT_EQ(get_window(first, GW_HWNDNEXT), second);
    // HWND_BOTTOM with SWP_NOMOVE | SWP_NOSIZE only changes the stacking order, so C1 goes below
    // C2 and C2 becomes the parent's first child.
    set_window_pos(first, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(get_window(top, GW_CHILD), second);
}

TEST_F(WinposTest, MovingAndSizingSendsMoveAndSize)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    pump();
    take_seen();
    std::vector<LParam> sizes;
    // Collects the lparams of WM_MOVE and WM_SIZE in the order they arrive, which is WM_MOVE
    // first.
    answer = [&](WindowHandle, uint32_t message, WParam, LParam lparam) -> std::optional<LResult> {
        if (message == WM_SIZE || message == WM_MOVE)
            sizes.push_back(lparam);
        return std::nullopt;
    };
    ASSERT_TRUE(move_window(window, 50, 60, 200, 150, true));
    // Both the size and the position change, so the window repaints before WM_WINDOWPOSCHANGED,
    // and WM_MOVE and WM_SIZE come after it.
    EXPECT_EQ(take_seen(),
        (Seen { "W WM_WINDOWPOSCHANGING", "W WM_NCPAINT", "W WM_ERASEBKGND",
            "W WM_WINDOWPOSCHANGED", "W WM_MOVE", "W WM_SIZE" }));
    Rect rect;
    get_window_rect(window, rect);
    // move_window(50,60,200,150) gives the edges 50, 60, 50+200 and 60+150.
    EXPECT_EQ(rect, (Rect { 50, 60, 250, 210 }));
    ASSERT_EQ(sizes.size(), 2u);
    // Worked out: x is 50 plus the 4-pixel frame, giving 54, and y is 60 plus the frame and the
    // 19-pixel caption, giving 83.
    EXPECT_EQ(sizes[0], make_lparam(54, 83)); // client origin: frame 4, caption 19
    // Worked out: the width is 200 minus two 4-pixel frame edges, giving 192. The height is 150
    // minus the two edges, giving 142, minus the caption, giving 123.
    EXPECT_EQ(sizes[1], make_lparam(192, 142 - 19)); // client size
    take_seen();
    move_window(window, 70, 60, 200, 150, true); // a move alone: no WM_SIZE, no repaint
    EXPECT_EQ(
        take_seen(), (Seen { "W WM_WINDOWPOSCHANGING", "W WM_WINDOWPOSCHANGED", "W WM_MOVE" }));
    move_window(window, 70, 60, 200, 150, true); // nothing changes: no message
    EXPECT_TRUE(take_seen().empty());
}

// The procedure narrows the tracking sizes to 150 by 100 up to 500 by 400. A request for 900 by 50
// is clamped to 500 wide and 100 high.
TEST_F(WinposTest, ResizableWindowsKeepWithinTheirTrackingSizes)
{
    WindowHandle window = make_top("W", Rect { 0, 0, 300, 200 });
    answer = [](WindowHandle, uint32_t message, WParam, LParam lparam) -> std::optional<LResult> {
        if (message == WM_GETMINMAXINFO) {
            auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
            info->min_track_size = Point { 150, 100 };
            info->max_track_size = Point { 500, 400 };
        }
        return std::nullopt;
    };
    Rect rect;
    move_window(window, 0, 0, 900, 50, true);
    get_window_rect(window, rect);
    EXPECT_EQ(rect, (Rect { 0, 0, 500, 100 }));
    // A popup without a sizing frame takes any size.
    WindowHandle popup = make("P", WS_POPUP | WS_VISIBLE, Rect { 0, 0, 10, 10 });
    move_window(popup, 0, 0, 900, 50, true);
    get_window_rect(popup, rect);
    EXPECT_EQ(rect, (Rect { 0, 0, 900, 50 }));
}

TEST_F(WinposTest, MinimiseMaximiseAndRestore)
{
    // A second top-level window exists so that minimising has a window to pass activation to.
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    WindowHandle other = make_top("O", Rect { 500, 100, 700, 300 });
    set_active_window(window);
    std::vector<WParam> kinds;
    // Records only the main window's WM_SIZE wparam kinds.
    answer
        = [&](WindowHandle w, uint32_t message, WParam wparam, LParam) -> std::optional<LResult> {
        if (w == window && message == WM_SIZE)
            kinds.push_back(wparam);
        return std::nullopt;
    };
    Rect rect;
    show_window(window, SW_MAXIMIZE);
    EXPECT_TRUE(is_zoomed(window));
    get_window_rect(window, rect);
    // -4 to 1028 is a 1024-pixel-wide area widened by the 4-pixel frame on each side, and -4 to
    // 772 works the same way vertically.
    EXPECT_EQ(rect, (Rect { -4, -4, 1028, 772 })); // the frame lies beyond the screen
    show_window(window, SW_MINIMIZE);
    EXPECT_TRUE(is_iconic(window));
    EXPECT_FALSE(is_zoomed(window));
    EXPECT_EQ(get_active_window(), other); // minimising gives activation away
    show_window(window, SW_RESTORE);
    EXPECT_FALSE(is_iconic(window));
    get_window_rect(window, rect);
    // Restoring brings back the rectangle the window had before it was maximised.
    EXPECT_EQ(rect, (Rect { 100, 100, 400, 300 }));
    EXPECT_EQ(get_active_window(), window);
    // Each of the three show_window calls sent exactly one WM_SIZE to the window, carrying its
    // kind.
    EXPECT_EQ(kinds, (std::vector<WParam> { SIZE_MAXIMIZED, SIZE_MINIMIZED, SIZE_RESTORED }));
}

TEST_F(WinposTest, HidingAChildRepaintsWhatItCovered)
{
    // WS_CLIPCHILDREN keeps the parent from drawing over the child, so the area the child covered
    // needs a repaint once the child is hidden.
    WindowHandle top = make_top(
        "T", Rect { 0, 0, 400, 300 }, WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN);
    WindowHandle child = make_child("C", top, Rect { 10, 10, 60, 60 });
    // The pump paints everything first, so the only update region left afterwards is the one the
    // hide creates.
    pump();
    // show_window reports whether the window was visible before. The first hide gives true, and
    // hiding it again gives false.
    EXPECT_TRUE(show_window(child, SW_HIDE));
    EXPECT_FALSE(show_window(child, SW_HIDE));
    RectList region;
    get_update_rects(top, region);
    // The region is in the parent's client coordinates, and its bounds are exactly the child's
    // former rectangle.
    EXPECT_EQ(rects_bounds(region), (Rect { 10, 10, 60, 60 }));
    EXPECT_FALSE(is_window_visible(child));
    show_window(top, SW_HIDE);
    show_window(child, SW_SHOW);
    // The child has its own visible flag set again, but is_window_visible also requires every
    // parent to be visible.
    EXPECT_FALSE(is_window_visible(child)); // its parent is hidden
}

TEST_F(WinposTest, AProgramMayChangeThePositionWhileItChanges)
{
    WindowHandle window = make_top("W", Rect { 0, 0, 300, 200 });
    // Rewrites the proposed x while the change is still being made.
    answer = [](WindowHandle, uint32_t message, WParam, LParam lparam) -> std::optional<LResult> {
        if (message == WM_WINDOWPOSCHANGING)
            reinterpret_cast<WindowPos*>(lparam)->x = 77;
        return std::nullopt;
    };
    move_window(window, 10, 10, 300, 200, true);
    Rect rect;
    get_window_rect(window, rect);
    // The 10 the caller asked for loses to the 77 written in WM_WINDOWPOSCHANGING.
    EXPECT_EQ(rect.left, 77);
}

TEST_F(WinposTest, AbsurdSizeLimitsFromTheProgramStayInBounds)
{
    // Installed before make_top, so the WM_GETMINMAXINFO sent during creation receives these
    // values too.
    answer = [](WindowHandle, uint32_t message, WParam, LParam lparam) -> std::optional<LResult> {
        if (message == WM_GETMINMAXINFO) {
            auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
            info->max_size = Point { INT32_MAX, INT32_MAX };
            info->max_position = Point { INT32_MAX, INT32_MIN };
            info->min_track_size = Point { INT32_MAX, -5 };
            info->max_track_size = Point { INT32_MIN, INT32_MAX };
        }
        return std::nullopt;
    };
    WindowHandle window = make_top("W", Rect { 0, 0, 300, 200 });
    // Creation has to succeed even with these limits.
    ASSERT_TRUE(window);
    show_window(window, SW_MAXIMIZE);
    Rect rect;
    get_window_rect(window, rect);
    // At most 32768 pixels each way, whatever the program answered.
    EXPECT_LE(rect.width(), 1 << 15);
    EXPECT_LE(rect.height(), 1 << 15);
}

TEST_F(WinposTest, HugeSizesAreKeptWithinBounds)
{
    WindowHandle popup = make("P", WS_POPUP | WS_VISIBLE, Rect { 0, 0, 10, 10 });
    // SWP_NOZORDER makes the empty insert-after handle irrelevant. The request is 2000000000
    // pixels wide at an x of -2000000000.
    set_window_pos(popup, {}, -2000000000, 0, 2000000000, 2000000000, SWP_NOZORDER);
    Rect rect;
    get_window_rect(popup, rect);
    // The left edge is kept at or after -2^20, and the width at or below 2^15.
    EXPECT_GE(rect.left, -(1 << 20));
    EXPECT_LE(rect.width(), 1 << 15);
    fill_client(popup, rgb(1, 2, 3)); // the surface stays capped: this must not exhaust memory
}

} // namespace
