/*
 * Drives the window focus layer through the WindowTest fixture and checks the order of activation,
 * focus and capture messages against the Win32 sequence. Each test makes windows with make_top,
 * make_child or make, then clears the message record with take_seen. It then performs one change
 * and compares the recorded "label message" strings in order. Tests that need message arguments,
 * or a window that refuses, install an answer hook. The hook sees each message, and returning
 * nullopt leaves the default handling in place. SetUp adds the three painting messages to quiet,
 * and the expected sequences never list them.
 */
#include "platform/window/focus.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

class FocusTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // These three are added to quiet, and none of the expected sequences below lists them
        // among the show and activation messages.
        quiet.insert({ WM_NCPAINT, WM_ERASEBKGND, WM_PAINT });
    }
};

TEST_F(FocusTest, ActivationMovesInWin32Order)
{
    WindowHandle a = make_top("A");
    // B is made last, so it is the active window; the ASSERT below relies on that.
    WindowHandle b = make_top("B", Rect { 300, 300, 500, 500 });
    ASSERT_EQ(get_active_window(), b);
    // Discards the messages from creating A and B, so the comparison holds only what
    // set_active_window sends.
    take_seen();
    // set_active_window returns the window that was active before, here B.
    EXPECT_EQ(set_active_window(a), b);
    // Within one program no WM_ACTIVATEAPP: the program stays active.
    EXPECT_EQ(take_seen(),
        (Seen { "B WM_NCACTIVATE", "B WM_ACTIVATE", "A WM_NCACTIVATE", "A WM_ACTIVATE",
            "B WM_KILLFOCUS", "A WM_SETFOCUS" }));
    EXPECT_EQ(get_focus(), a);
    // GW_CHILD of the desktop is the first top-level window in z-order, so A must now be in front
    // of B.
    EXPECT_EQ(get_window(get_desktop_window(), GW_CHILD), a); // activation brings it to the front
}

TEST_F(FocusTest, ActivateMessagesCarryStateAndTheOtherWindow)
{
    WindowHandle a = make_top("A");
    WindowHandle b = make_top("B");
    std::vector<std::pair<std::string, std::pair<WParam, LParam>>> details;
    // The hook only records and always returns nullopt, so activation proceeds exactly as without
    // it.
    answer = [&](WindowHandle window, uint32_t message, WParam wparam,
                 LParam lparam) -> std::optional<LResult> {
        if (message == WM_ACTIVATE || message == WM_SETFOCUS || message == WM_KILLFOCUS)
            details.push_back({ label(window) + " " + message_name(message), { wparam, lparam } });
        return std::nullopt;
    };
    set_active_window(a);
    // Four entries arrive in the order of the first test: B WM_ACTIVATE, A WM_ACTIVATE, B
    // WM_KILLFOCUS, A WM_SETFOCUS.
    ASSERT_EQ(details.size(), 4u);
    // B is told it is going inactive, and lparam names A, the window taking activation; A's
    // message mirrors this with B's id.
    EXPECT_EQ(details[0].second, std::make_pair(WParam(WA_INACTIVE), LParam(a.id)));
    EXPECT_EQ(details[1].second, std::make_pair(WParam(WA_ACTIVE), LParam(b.id)));
    EXPECT_EQ(details[2].second.first, WParam(a.id)); // B loses the focus to A
    EXPECT_EQ(details[3].second.first, WParam(b.id)); // A gets it from B
}

TEST_F(FocusTest, HidingTheLastWindowDeactivatesTheProgram)
{
    WindowHandle a = make_top("A");
    take_seen();
    // A is the only top-level window, so after hiding it there is nothing left to activate; A gets
    // WM_ACTIVATEAPP and then loses the focus.
    show_window(a, SW_HIDE);
    EXPECT_EQ(take_seen(),
        (Seen { "A WM_SHOWWINDOW", "A WM_WINDOWPOSCHANGING", "A WM_WINDOWPOSCHANGED",
            "A WM_NCACTIVATE", "A WM_ACTIVATE", "A WM_ACTIVATEAPP", "A WM_KILLFOCUS" }));
    EXPECT_FALSE(get_active_window());
    EXPECT_FALSE(get_focus());
}

TEST_F(FocusTest, TheFirstWindowShownActivatesTheProgram)
{
    WindowHandle a = make_top("A", Rect { 0, 0, 200, 200 }, WS_OVERLAPPEDWINDOW);
    take_seen();
    // Unlike hiding, activation happens between WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED, and
    // WM_ACTIVATEAPP comes first.
    show_window(a, SW_SHOW);
    EXPECT_EQ(take_seen(),
        (Seen { "A WM_SHOWWINDOW", "A WM_WINDOWPOSCHANGING", "A WM_ACTIVATEAPP", "A WM_NCACTIVATE",
            "A WM_ACTIVATE", "A WM_SETFOCUS", "A WM_WINDOWPOSCHANGED" }));
}

TEST_F(FocusTest, FocusOnAChildOfAnInactiveWindowActivatesItFirst)
{
    WindowHandle a = make_top("A");
    WindowHandle child = make_child("a1", a, Rect { 10, 10, 50, 50 });
    make_top("B");
    take_seen();
    // A is activated first and takes the focus from B; only then does A pass the focus on to a1,
    // which is why A gets both WM_SETFOCUS and WM_KILLFOCUS.
    set_focus(child);
    EXPECT_EQ(take_seen(),
        (Seen { "B WM_NCACTIVATE", "B WM_ACTIVATE", "A WM_NCACTIVATE", "A WM_ACTIVATE",
            "B WM_KILLFOCUS", "A WM_SETFOCUS", "A WM_KILLFOCUS", "a1 WM_SETFOCUS" }));
    EXPECT_EQ(get_active_window(), a);
    EXPECT_EQ(get_focus(), child);
}

TEST_F(FocusTest, AWindowRefusingToDeactivateKeepsActivation)
{
    WindowHandle a = make_top("A");
    WindowHandle b = make_top("B");
    answer = [&](WindowHandle window, uint32_t message, WParam wparam,
                 LParam) -> std::optional<LResult> {
        // Returning 0 to a deactivating WM_NCACTIVATE (wparam 0) refuses; set_active_window then
        // returns an empty handle and B stays active.
        if (window == b && message == WM_NCACTIVATE && wparam == 0)
            return 0;
        return std::nullopt;
    };
    EXPECT_FALSE(set_active_window(a));
    EXPECT_EQ(get_active_window(), b);
}

TEST_F(FocusTest, ClosingAPopupGivesActivationBackToItsOwner)
{
    WindowHandle owner = make_top("Owner");
    make_top("Other");
    WindowHandle popup
        = make("Popup", WS_POPUP | WS_CAPTION | WS_VISIBLE, Rect { 50, 50, 150, 150 }, owner);
    ASSERT_EQ(get_active_window(), popup);
    // "Other" was made after the owner and sits in front of it, yet activation goes to the owner.
    destroy_window(popup);
    EXPECT_EQ(get_active_window(), owner); // not the window in front of it
    EXPECT_EQ(get_focus(), owner);
}

TEST_F(FocusTest, HidingAFocusedChildGivesTheFocusToItsParent)
{
    WindowHandle a = make_top("A");
    WindowHandle child = make_child("a1", a, Rect { 10, 10, 50, 50 });
    set_focus(child);
    show_window(child, SW_HIDE);
    EXPECT_EQ(get_focus(), a);
    // Disabling the window that holds the focus clears the focus instead of moving it anywhere.
    enable_window(a, false);
    EXPECT_FALSE(get_focus()); // a disabled window loses the focus
}

TEST_F(FocusTest, CaptureChangesAreAnnounced)
{
    WindowHandle a = make_top("A");
    WindowHandle b = make_top("B");
    take_seen();
    // set_capture returns the previous capture holder; with none yet, the handle is empty.
    EXPECT_FALSE(set_capture(a));
    EXPECT_EQ(set_capture(b), a);
    EXPECT_TRUE(release_capture());
    EXPECT_FALSE(get_capture());
    // Each window that loses capture gets WM_CAPTURECHANGED: A when B takes it, and B on release.
    EXPECT_EQ(take_seen(), (Seen { "A WM_CAPTURECHANGED", "B WM_CAPTURECHANGED" }));
    set_capture(a);
    // Destroying the window that holds capture leaves no capture behind.
    destroy_window(a);
    EXPECT_FALSE(get_capture());
}

} // namespace
