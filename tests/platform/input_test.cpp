/*
 * Tests a Win32-style input layer: where mouse clicks land in a window tree, what their messages
 * carry, capture, activation on click, double clicks, keyboard messages and key state,
 * pointer-leave tracking and child lookup by point. The fixture builds one top-level window with
 * nested children and records the messages they receive, skipping those listed in quiet. Each test
 * injects input, then pumps or peeks the queue, then drains the record with take_seen. Some tests
 * replace a window's answer to a message through answer before sending the input.
 */
#include "platform/window/input.h"
#include "platform/window/message_loop.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

// A top-level window with nested children:
//   Top (100,100)-(500,400), client from (104,123)
//     Panel at client (10,10)-(210,160)
//       Inner at (20,20)-(120,80), Hidden at (130,20)-(180,80), Disabled at (20,90)-(120,140)
class InputTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // These messages come with creation, painting and activation; silencing them leaves only
        // the input messages under test, and tests erase an entry when they want to see it.
        quiet.insert({ WM_NCPAINT, WM_ERASEBKGND, WM_PAINT, WM_ACTIVATE, WM_NCACTIVATE,
            WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING,
            WM_WINDOWPOSCHANGED, WM_CAPTURECHANGED, WM_MOUSEACTIVATE });
        top = make_top("Top", Rect { 100, 100, 500, 400 });
        panel = make_child("Panel", top, Rect { 10, 10, 210, 160 }, 1);
        inner = make_child("Inner", panel, Rect { 20, 20, 120, 80 }, 2);
        // Only WS_CHILD is passed, without WS_VISIBLE, so Hidden stays invisible while covering
        // panel (130,20)-(180,80).
        make_child("Hidden", panel, Rect { 130, 20, 180, 80 }, 3, WS_CHILD);
        WindowHandle disabled = make_child("Disabled", panel, Rect { 20, 90, 120, 140 }, 4);
        enable_window(disabled, false);
        pump();
        // Drains what creation and the pump recorded so each test starts from an empty record.
        take_seen();
    }

    // Client origin of Top is (104, 123): frame 4, caption 19.
    static Point in_panel(int32_t x, int32_t y) { return Point { 104 + 10 + x, 123 + 10 + y }; }

    // Press and release at one point, then pump so both messages are delivered and recorded.
    void click(Point at, MouseButton button = MouseButton::left)
    {
        input_mouse_button(button, true, at);
        input_mouse_button(button, false, at);
        pump();
    }

    WindowHandle top, panel, inner;
};

struct PointCase {
    const char* name;
    Point at;
    const char* window;
};

TEST_F(InputTest, ClicksReachTheDeepestEnabledVisibleWindow)
{
    // in_panel(150,50) lies in Hidden and in_panel(50,100) in Disabled, so both fall through to
    // Panel; (190,140) is inside Panel's 200 by 150 area but past every child; (450,350) is past
    // Panel's screen corner at (314,283).
    const PointCase cases[] = {
        { "inside the inner child", in_panel(50, 50), "Inner" },
        { "over a hidden child", in_panel(150, 50), "Panel" },
        { "over a disabled child", in_panel(50, 100), "Panel" },
        { "panel beside its children", in_panel(190, 140), "Panel" },
        { "top-level client area", Point { 450, 350 }, "Top" },
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(label(window_from_point(c.at)), c.window);
        click(c.at);
        EXPECT_EQ(take_seen(),
            (Seen { std::string(c.window) + " WM_LBUTTONDOWN",
                std::string(c.window) + " WM_LBUTTONUP" }));
    }
}

TEST_F(InputTest, ClientMessagesCarryClientCoordinatesAndKeys)
{
    Msg msg;
    input_key(VK_SHIFT, true);
    // in_panel(30,40) is screen (144,173); Inner's client area starts at screen (134,153), so the
    // click is client (10,20).
    input_mouse_button(MouseButton::left, true, in_panel(30, 40));
    // The Shift press was injected first, so its key message is at the head of the queue.
    ASSERT_TRUE(peek_message(msg, PM_REMOVE)); // the Shift key
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, inner);
    EXPECT_EQ(msg.message, uint32_t(WM_LBUTTONDOWN));
    EXPECT_EQ(get_x_lparam(msg.lparam), 10);
    EXPECT_EQ(get_y_lparam(msg.lparam), 20);
    // MK_SHIFT is set because Shift is still held from the key event above.
    EXPECT_EQ(msg.wparam, WParam(MK_LBUTTON | MK_SHIFT));
    EXPECT_EQ(msg.pt, in_panel(30, 40));
}

TEST_F(InputTest, ATransparentWindowPassesThePointBeneath)
{
    // Answering WM_NCHITTEST with HTTRANSPARENT for Inner only makes the hit test go on to the
    // window beneath, Panel.
    answer = [&](WindowHandle window, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        if (window == inner && message == WM_NCHITTEST)
            return HTTRANSPARENT;
        return std::nullopt;
    };
    click(in_panel(50, 50));
    EXPECT_EQ(take_seen(), (Seen { "Panel WM_LBUTTONDOWN", "Panel WM_LBUTTONUP" }));
}

TEST_F(InputTest, TheCaptureGetsEveryMouseMessage)
{
    set_capture(inner);
    // WM_NCHITTEST is made visible so the empty record below shows that no hit test was sent.
    quiet.erase(WM_NCHITTEST);
    Msg msg;
    input_mouse_button(MouseButton::left, true, Point { 20, 30 }); // far outside, on the desktop
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, inner);
    EXPECT_EQ(msg.message, uint32_t(WM_LBUTTONDOWN)); // a client message wherever the point is
    // x is 20 minus 134, or -114; a captured window gets client coordinates even when they are
    // negative.
    EXPECT_EQ(get_x_lparam(msg.lparam), 20 - 134); // Inner's client area starts at x 134
    EXPECT_TRUE(take_seen().empty()); // no hit testing while captured
}

// The display repeats the pointer's place when a grab starts or a window changes under it: a
// press followed by such a report must not look like a drag.
TEST_F(InputTest, OnlyAPointerThatMovedPostsAMove)
{
    quiet.erase(WM_MOUSEMOVE);
    input_mouse_button(MouseButton::left, true, in_panel(30, 40));
    // Same point as the press: a report with no movement posts nothing.
    input_mouse_move(in_panel(30, 40));
    pump();
    EXPECT_EQ(take_seen(), (Seen { "Inner WM_LBUTTONDOWN" }));
    input_mouse_move(in_panel(31, 40));
    // The second report repeats the first one's point, so only one WM_MOUSEMOVE is expected.
    input_mouse_move(in_panel(31, 40));
    pump();
    EXPECT_EQ(take_seen(), (Seen { "Inner WM_MOUSEMOVE" }));
    set_cursor_pos(in_panel(31, 40).x, in_panel(31, 40).y); // a program's own set always moves
    pump();
    EXPECT_EQ(take_seen(), (Seen { "Inner WM_MOUSEMOVE" }));
    // Releases the button so the held state does not outlast the test.
    input_mouse_button(MouseButton::left, false, in_panel(31, 40));
}

TEST_F(InputTest, NonClientClicksCarryTheHitCodeAndScreenPoint)
{
    Msg msg;
    // Top's frame and caption fill y 100 to 123, so (200,110) is on the caption.
    input_mouse_button(MouseButton::left, true, Point { 200, 110 });
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, top);
    EXPECT_EQ(msg.message, uint32_t(WM_NCLBUTTONDOWN));
    EXPECT_EQ(msg.wparam, WParam(HTCAPTION));
    EXPECT_EQ(get_x_lparam(msg.lparam), 200);
    EXPECT_EQ(get_y_lparam(msg.lparam), 110);
}

TEST_F(InputTest, AClickActivatesAnInactiveWindowAsItsAnswerSays)
{
    struct ActivateCase {
        const char* name;
        LResult answer;
        bool activated;
        bool delivered;
    };
    const ActivateCase cases[] = {
        { "activate", MA_ACTIVATE, true, true },
        { "activate and eat", MA_ACTIVATEANDEAT, true, false },
        { "no activation", MA_NOACTIVATE, false, true },
        { "no activation, eaten", MA_NOACTIVATEANDEAT, false, false },
    };
    WindowHandle other = make_top("Other", Rect { 600, 100, 800, 300 });
    for (const ActivateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Waiting a full double-click time keeps this press from pairing with the last case's
        // press.
        clock_advance(get_double_click_time()); // each case a single click
        set_active_window(other);
        pump();
        // Every window answers WM_MOUSEACTIVATE with this case's value; nullopt leaves all other
        // messages to normal handling.
        answer = [&](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
            return message == WM_MOUSEACTIVATE ? std::optional<LResult>(c.answer) : std::nullopt;
        };
        take_seen();
        input_mouse_button(MouseButton::left, true, Point { 450, 350 });
        pump();
        answer = nullptr;
        EXPECT_EQ(get_active_window() == top, c.activated);
        Seen got = take_seen();
        // A delivered press shows up exactly once; an eaten one not at all.
        EXPECT_EQ(std::count(got.begin(), got.end(), "Top WM_LBUTTONDOWN") == 1, c.delivered);
        // Releases the button so the next case starts with it up.
        input_mouse_button(MouseButton::left, false, Point { 450, 350 });
        pump();
    }
}

TEST_F(InputTest, ChildrenAskTheirParentAboutActivationAndCursor)
{
    WindowHandle other = make_top("Other", Rect { 600, 100, 800, 300 });
    set_active_window(other);
    quiet.erase(WM_MOUSEACTIVATE);
    quiet.erase(WM_SETCURSOR);
    pump();
    take_seen();
    input_mouse_button(MouseButton::left, true, in_panel(50, 50));
    pump();
    Seen got = take_seen();
    // Each message climbs from Inner to its ancestors before the press itself reaches Inner.
    Seen expected_start { "Inner WM_MOUSEACTIVATE", "Panel WM_MOUSEACTIVATE",
        "Top WM_MOUSEACTIVATE", "Inner WM_SETCURSOR", "Panel WM_SETCURSOR", "Top WM_SETCURSOR",
        "Inner WM_LBUTTONDOWN" };
    ASSERT_GE(got.size(), expected_start.size());
    // Only this prefix is compared; whatever follows the press is not checked.
    EXPECT_EQ(Seen(got.begin(), got.begin() + long(expected_start.size())), expected_start);
}

TEST_F(InputTest, DoubleClicksNeedTheClassStyleAndQuickPresses)
{
    click(in_panel(50, 50));
    // The second press is within the double-click time and one pixel away, so it becomes
    // WM_LBUTTONDBLCLK.
    click(in_panel(51, 50));
    // After a double click the count restarts, so the third press is a plain WM_LBUTTONDOWN.
    click(in_panel(50, 50)); // a third press starts a new sequence
    EXPECT_EQ(take_seen(),
        (Seen { "Inner WM_LBUTTONDOWN", "Inner WM_LBUTTONUP", "Inner WM_LBUTTONDBLCLK",
            "Inner WM_LBUTTONUP", "Inner WM_LBUTTONDOWN", "Inner WM_LBUTTONUP" }));
    clock_advance(get_double_click_time());
    click(in_panel(50, 50));
    EXPECT_EQ(take_seen(), (Seen { "Inner WM_LBUTTONDOWN", "Inner WM_LBUTTONUP" }));

    // Plain is registered with no class style, so its presses never become double clicks.
    WindowClass plain;
    plain.proc = &WindowTest::record_proc;
    plain.class_name = "Plain";
    register_class(plain);
    pending_label = "Plain";
    create_window_ex(0, "Plain", "", WS_CHILD | WS_VISIBLE, 300, 10, 50, 50, top, 9, {}, nullptr);
    pump();
    take_seen();
    // Plain sits at client (300,10) with size 50 by 50; screen (414,143) is its client point
    // (310,20).
    click(Point { 104 + 310, 123 + 20 });
    click(Point { 104 + 310, 123 + 20 });
    EXPECT_EQ(take_seen(),
        (Seen { "Plain WM_LBUTTONDOWN", "Plain WM_LBUTTONUP", "Plain WM_LBUTTONDOWN",
            "Plain WM_LBUTTONUP" }));
}

TEST_F(InputTest, KeysGoToTheFocusWithWin32Bits)
{
    set_focus(inner);
    input_key('A', true);
    input_key('A', true); // held: a repeat
    input_key('A', false);
    std::vector<Msg> got;
    Msg msg;
    while (peek_message(msg, PM_REMOVE))
        got.push_back(msg);
    ASSERT_EQ(got.size(), 3u);
    for (const Msg& m : got)
        EXPECT_EQ(m.hwnd, inner);
    EXPECT_EQ(got[0].message, uint32_t(WM_KEYDOWN));
    // Bits 0 to 15 hold the repeat count 1 and bits 16 to 23 the scan code.
    EXPECT_EQ(uint32_t(got[0].lparam), 0x001E0001u); // repeat 1, scan code 0x1E
    // Bit 30 says the key was already down, which marks the repeat.
    EXPECT_EQ(uint32_t(got[1].lparam), 0x401E0001u); // was down
    EXPECT_EQ(got[2].message, uint32_t(WM_KEYUP));
    // Bit 31 (being released) and bit 30 (was down) are both set on the release.
    EXPECT_EQ(uint32_t(got[2].lparam), 0xC01E0001u);
}

TEST_F(InputTest, AltKeysAndKeysWithoutFocusAreSystemKeys)
{
    set_focus(inner);
    // While VK_MENU is held, the key messages for F are system keys, and so is Alt's own press and
    // release.
    input_key(VK_MENU, true);
    input_key('F', true);
    input_key('F', false);
    input_key(VK_MENU, false);
    std::vector<std::string> got;
    Msg msg;
    while (peek_message(msg, PM_REMOVE))
        got.push_back(label(msg.hwnd) + " " + message_name(msg.message));
    // The target is the focus when the message is taken, as in Win32.
    set_focus({});
    // With no focus the key goes to Top as a system key.
    input_key('B', true);
    while (peek_message(msg, PM_REMOVE))
        got.push_back(label(msg.hwnd) + " " + message_name(msg.message));
    EXPECT_EQ(got,
        (Seen { "Inner WM_SYSKEYDOWN", "Inner WM_SYSKEYDOWN", "Inner WM_SYSKEYUP",
            "Inner WM_SYSKEYUP", "Top WM_SYSKEYDOWN" }));
}

TEST_F(InputTest, KeyStateFollowsTheMessagesTakenAsyncStateTheEvents)
{
    input_key(VK_LSHIFT, true);
    // The async state follows the injected event at once, before any message is taken.
    EXPECT_LT(get_async_key_state(VK_SHIFT), 0);
    EXPECT_EQ(get_key_state(VK_SHIFT), 0); // not taken yet
    Msg msg;
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.wparam, WParam(VK_SHIFT)); // messages carry the generic key
    EXPECT_LT(get_key_state(VK_SHIFT), 0);
    EXPECT_LT(get_key_state(VK_LSHIFT), 0);
    EXPECT_EQ(get_key_state(VK_RSHIFT), 0);
    // The low bit, pressed since the last read, was cleared by the async read earlier in this
    // test.
    EXPECT_EQ(get_async_key_state(VK_SHIFT) & 1, 0); // the pressed-since bit was read above

    // Three press and release pairs leave Caps Lock toggled an odd number of times.
    for (int press = 0; press < 3; press++) {
        input_key(VK_CAPITAL, true);
        input_key(VK_CAPITAL, false);
    }
    pump();
    // 1 means the toggle bit is on and the high (down) bit clear.
    EXPECT_EQ(get_key_state(VK_CAPITAL), 1); // toggled on, up
}

TEST_F(InputTest, ADisabledTopLevelWindowGetsNoMouseInput)
{
    enable_window(top, false);
    take_seen();
    click(in_panel(50, 50));
    EXPECT_TRUE(take_seen().empty());
}

// Top is tracked with the pointer in its client area; the pointer then moves to the point.
TEST_F(InputTest, ATrackedWindowHearsOnceThatThePointerLeftItsClientArea)
{
    static const struct {
        const char* name;
        Point to;
        uint32_t flags;
        Seen seen;
    } kCases[] = {
        { "within its client area", Point { 460, 360 }, TME_LEAVE, {} },
        { "onto its own child", in_panel(190, 140), TME_LEAVE, { "Top WM_MOUSELEAVE" } },
        { "onto its caption", Point { 300, 110 }, TME_LEAVE, { "Top WM_MOUSELEAVE" } },
        { "onto no window", Point { 20, 30 }, TME_LEAVE, { "Top WM_MOUSELEAVE" } },
        { "tracking cancelled", in_panel(190, 140), TME_LEAVE | TME_CANCEL, {} },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // Each case starts with the pointer inside Top's client area and clear of Panel.
        input_mouse_move(Point { 450, 350 });
        pump();
        // Tracking is asked for on every pass, so each case starts with Top tracked.
        ASSERT_TRUE(track_mouse_event(TME_LEAVE, top));
        if (row.flags & TME_CANCEL) {
            ASSERT_TRUE(track_mouse_event(row.flags, top));
        }
        take_seen();
        input_mouse_move(row.to);
        pump();
        // The leave ended the tracking, so leaving a second time must not post another.
        input_mouse_move(Point { 450, 350 }); // back, and away again: the tracking has ended
        input_mouse_move(row.to);
        pump();
        EXPECT_EQ(take_seen(), row.seen);
    }
}

TEST_F(InputTest, TrackingAWindowThePointerIsNotOverPostsTheLeaveAtOnce)
{
    input_mouse_move(in_panel(30, 40)); // over Inner
    pump();
    take_seen();
    ASSERT_TRUE(track_mouse_event(TME_LEAVE, inner));
    // Only one window is tracked at a time: Inner gets its leave, and Top gets one at once because
    // the pointer is over a child, not Top's own client area.
    ASSERT_TRUE(track_mouse_event(TME_LEAVE, top)); // one at a time: Inner is left for Top
    pump();
    EXPECT_EQ(take_seen(), (Seen { "Inner WM_MOUSELEAVE", "Top WM_MOUSELEAVE" }));
    // A null window handle is refused.
    EXPECT_FALSE(track_mouse_event(TME_LEAVE, WindowHandle {}));
}

// A move onto no window is no message, but the leave it posts is there for the same look.
TEST_F(InputTest, TheLeaveOfAMoveNoWindowTakesComesAtOnce)
{
    input_mouse_move(Point { 450, 350 });
    pump();
    ASSERT_TRUE(track_mouse_event(TME_LEAVE, top));
    // (20,30) is over no window, so no move is posted there, yet Top's leave is queued straight
    // away.
    input_mouse_move(Point { 20, 30 });
    Msg msg;
    ASSERT_TRUE(peek_message(msg, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, top);
    EXPECT_EQ(msg.message, uint32_t(WM_MOUSELEAVE));
}

TEST_F(InputTest, ChildWindowFromPointLooksOneLevelDown)
{
    // Only direct children are checked, and hidden ones count unless CWP_SKIPINVISIBLE is given,
    // in which case Panel itself is returned.
    EXPECT_EQ(label(child_window_from_point(panel, Point { 150, 50 })), "Hidden");
    EXPECT_EQ(child_window_from_point_ex(panel, Point { 150, 50 }, CWP_SKIPINVISIBLE), panel);
    EXPECT_EQ(label(child_window_from_point_ex(panel, Point { 50, 100 }, CWP_ALL)), "Disabled");
    EXPECT_EQ(child_window_from_point_ex(panel, Point { 50, 100 }, CWP_SKIPDISABLED), panel);
    // x 500 is outside Panel's 200-wide area, so nothing is found and the handle is null.
    EXPECT_FALSE(child_window_from_point(panel, Point { 500, 50 }));
}

} // namespace
