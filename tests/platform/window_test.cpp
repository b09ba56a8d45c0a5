/*
 * Tests the window layer: creation and its refusals, destruction order, stale handles, window and
 * class longs, properties, text, finding and enumerating, parent and owner links, coordinate
 * mapping, enabling, and the tree's own link checks. Most tests use the fixture's recorder class.
 * Its procedure logs each message as "name MESSAGE", take_seen returns that log, the `answer`
 * callback can supply a reply for a message, and messages still in `quiet` are kept out of the
 * log. `only` filters the log down to the messages a test cares about. The death test calls
 * wintree_link directly to check that bad links fail when they are made.
 */
#include "platform/kernel/codepage.h"
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/window.h"
#include "platform/window/wintree.h"
#include "tests/invariant_skip.h"
#include "window_test_support.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

class WindowLayerTest : public WindowTest {
protected:
    // Keeps, in log order, each entry whose text ends with one of the names. The leading space in
    // a name such as " WM_DESTROY" lets it match "T WM_DESTROY" but not "T WM_NCDESTROY". An entry
    // must also be longer than the name, so a bare message name with no window label is never
    // kept.
    Seen only(const Seen& all, std::initializer_list<const char*> names)
    {
        Seen kept;
        for (const std::string& entry : all) {
            for (const char* name : names) {
                if (entry.size() > std::strlen(name)
                    && entry.compare(entry.size() - std::strlen(name), std::string::npos, name)
                        == 0)
                    kept.push_back(entry);
            }
        }
        return kept;
    }
};

TEST_F(WindowLayerTest, DestructionReachesParentsFirstAndFreesChildrenFirst)
{
    WindowHandle top = make_top("T");
    WindowHandle c1 = make_child("C1", top, Rect { 0, 0, 50, 50 }, 1);
    WindowHandle g = make_child("G", c1, Rect { 0, 0, 10, 10 }, 2);
    WindowHandle c2 = make_child("C2", top, Rect { 60, 0, 90, 50 }, 3);
    // O is owned by T but is not its child, so it is destroyed as an owned window rather than
    // through the child list.
    WindowHandle owned = make("O", WS_POPUP | WS_VISIBLE, Rect { 0, 0, 50, 50 }, top);
    take_seen();
    ASSERT_TRUE(destroy_window(top));
    // Owned windows go before their owner. WM_DESTROY then reaches T before its children, depth
    // first (T, C1, G, C2), while WM_NCDESTROY frees the deepest windows first and T last.
    EXPECT_EQ(only(take_seen(), { " WM_DESTROY", " WM_NCDESTROY" }),
        (Seen { "O WM_DESTROY", "O WM_NCDESTROY", "T WM_DESTROY", "C1 WM_DESTROY", "G WM_DESTROY",
            "C2 WM_DESTROY", "G WM_NCDESTROY", "C1 WM_NCDESTROY", "C2 WM_NCDESTROY",
            "T WM_NCDESTROY" }));
    // Every handle in the tree is invalid afterwards, including the owned popup.
    for (WindowHandle window : { top, c1, g, c2, owned })
        EXPECT_FALSE(is_window(window));
}

TEST_F(WindowLayerTest, DestroyingTheActiveWindowDeactivatesItFirst)
{
    WindowHandle top = make_top("T");
    take_seen();
    destroy_window(top);
    // Deactivation messages and the loss of focus all come before WM_DESTROY.
    EXPECT_EQ(only(take_seen(),
                  { " WM_WINDOWPOSCHANGED", " WM_NCACTIVATE", " WM_ACTIVATE", " WM_ACTIVATEAPP",
                      " WM_KILLFOCUS", " WM_DESTROY", " WM_NCDESTROY" }),
        (Seen { "T WM_WINDOWPOSCHANGED", "T WM_NCACTIVATE", "T WM_ACTIVATE", "T WM_ACTIVATEAPP",
            "T WM_KILLFOCUS", "T WM_DESTROY", "T WM_NCDESTROY" }));
}

TEST_F(WindowLayerTest, DestroyingDuringDestructionIsHarmless)
{
    WindowHandle top = make_top("T");
    WindowHandle child = make_child("C", top, Rect { 0, 0, 10, 10 });
    // The reply hook re-enters destroy_window from inside WM_DESTROY, for the window being
    // destroyed and for its child.
    answer = [&](WindowHandle window, uint32_t message, WParam, LParam) -> std::optional<LResult> {
        if (message == WM_DESTROY) {
            EXPECT_TRUE(destroy_window(window)); // a second call during the first
            destroy_window(child);
        }
        return std::nullopt;
    };
    EXPECT_TRUE(destroy_window(top));
    Seen got = only(take_seen(), { " WM_NCDESTROY" });
    // Each window is still freed exactly once despite the nested calls.
    EXPECT_EQ(got, (Seen { "C WM_NCDESTROY", "T WM_NCDESTROY" }));
}

TEST_F(WindowLayerTest, RefusedCreationLeavesNoWindow)
{
    struct RefusalCase {
        const char* name;
        uint32_t message;
        LResult answer;
        Seen expected;
    };
    // Refusing WM_NCCREATE skips WM_DESTROY, because WM_CREATE never ran. Refusing WM_CREATE still
    // sends WM_DESTROY before WM_NCDESTROY.
    const RefusalCase cases[] = {
        { "WM_NCCREATE answers 0", WM_NCCREATE, 0, { "R WM_NCCREATE", "R WM_NCDESTROY" } },
        { "WM_CREATE answers -1", WM_CREATE, -1,
            { "R WM_NCCREATE", "R WM_CREATE", "R WM_DESTROY", "R WM_NCDESTROY" } },
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        answer = [&](WindowHandle, uint32_t message, WParam, LParam) -> std::optional<LResult> {
            return message == c.message ? std::optional<LResult>(c.answer) : std::nullopt;
        };
        take_seen();
        EXPECT_FALSE(make_top("R"));
        EXPECT_EQ(take_seen(), c.expected);
        // The refused window cannot be found afterwards.
        EXPECT_FALSE(find_window("Recorder", "R"));
    }
}

TEST_F(WindowLayerTest, CreationErrors)
{
    EXPECT_FALSE(
        create_window_ex(0, "NoSuchClass", "", WS_POPUP, 0, 0, 10, 10, {}, 0, {}, nullptr));
    EXPECT_EQ(get_last_error(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(create_window_ex(0, "Recorder", "", WS_CHILD, 0, 0, 10, 10, {}, 0, {}, nullptr));
    EXPECT_EQ(get_last_error(), ERROR_TLW_WITH_WSCHILD);
    WindowClass duplicate;
    duplicate.proc = def_window_proc;
    // "RECORDER" collides with the fixture's "Recorder" because class names compare without case,
    // which the lower-case unregister at the end also relies on.
    duplicate.class_name = "RECORDER";
    EXPECT_EQ(register_class(duplicate), 0);
    EXPECT_EQ(get_last_error(), ERROR_CLASS_ALREADY_EXISTS);
    WindowHandle window = make_top("W");
    // A class cannot be unregistered while a window of it exists.
    EXPECT_FALSE(unregister_class("Recorder", {}));
    EXPECT_EQ(get_last_error(), ERROR_CLASS_HAS_WINDOWS);
    destroy_window(window);
    EXPECT_TRUE(unregister_class("recorder", {}));
}

TEST_F(WindowLayerTest, StaleHandlesAreRefusedNotReused)
{
    WindowHandle first = make_top("A");
    destroy_window(first);
    WindowHandle second = make_top("B");
    // The new window gets a different handle from the freed one, so the old handle stays invalid
    // instead of naming B.
    EXPECT_NE(first, second);
    EXPECT_FALSE(is_window(first));
    EXPECT_FALSE(destroy_window(first));
    EXPECT_EQ(get_last_error(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(get_window_long(first, GWL_STYLE), 0);
    Rect rect;
    EXPECT_FALSE(get_window_rect(first, rect));
    // The desktop window can never be destroyed.
    EXPECT_FALSE(destroy_window(get_desktop_window()));
}

TEST_F(WindowLayerTest, WindowLongsAndExtraBytes)
{
    WindowClass with_extra;
    with_extra.proc = def_window_proc;
    with_extra.class_name = "Extra";
    // With 10 extra bytes, a 4-byte long fits at indexes 0 to 6 (6 + 4 = 10), and index 7 would
    // reach byte 11.
    with_extra.window_extra = 10;
    register_class(with_extra);
    WindowHandle window
        = create_window_ex(0, "Extra", "", WS_POPUP, 0, 0, 10, 10, {}, 0, {}, nullptr);
    ASSERT_TRUE(window);
    struct ExtraCase {
        const char* name;
        int index;
        bool fits;
    };
    const ExtraCase cases[] = {
        { "first long", 0, true },
        { "last long", 6, true },
        { "past the end", 7, false },
        { "unknown negative index", -99, false },
    };
    for (const ExtraCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The error is cleared before each case, so a success can be told apart from an error left
        // over by an earlier case.
        set_last_error(0);
        set_window_long(window, c.index, 0x12345678);
        EXPECT_EQ(get_window_long(window, c.index), c.fits ? 0x12345678 : 0);
        EXPECT_EQ(get_last_error(), c.fits ? 0u : ERROR_INVALID_INDEX);
    }
    // A 2-byte word at index 8 ends exactly at byte 10, while index 9 would run one byte past the
    // end and reads back 0.
    set_window_word(window, 8, 0xBEEF);
    EXPECT_EQ(get_window_word(window, 8), 0xBEEF);
    EXPECT_EQ(get_window_word(window, 9), 0);
    set_window_long_ptr(window, GWLP_USERDATA, 99);
    EXPECT_EQ(get_window_long_ptr(window, GWLP_USERDATA), 99);
    set_window_long(window, GWLP_ID, 7);
    EXPECT_EQ(get_window_long(window, GWLP_ID), 7);
    EXPECT_EQ(get_window_long(window, GWLP_WNDPROC), 0); // an address does not fit
}

// Holds the procedure that set_window_long_ptr replaced, so subclass_proc can pass other messages
// on to it.
static WindowProc g_original = nullptr;
static int g_subclass_calls = 0;

static LResult subclass_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    if (message == WM_USER) {
        g_subclass_calls++;
        return 5;
    }
    return call_window_proc(g_original, window, message, wparam, lparam);
}

TEST_F(WindowLayerTest, SubclassingReplacesTheProcedure)
{
    WindowHandle window = make_top("W");
    g_subclass_calls = 0;
    g_original = reinterpret_cast<WindowProc>(
        set_window_long_ptr(window, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&subclass_proc)));
    // set_window_long_ptr returns the previous procedure, here the fixture's record_proc.
    EXPECT_EQ(g_original, &WindowTest::record_proc);
    take_seen();
    EXPECT_EQ(send_message(window, WM_USER, 0, 0), 5);
    send_message(window, WM_USER + 1, 0, 0);
    EXPECT_EQ(g_subclass_calls, 1);
    // WM_USER is answered by the subclass and never reaches the recorder; WM_USER+1 is passed
    // through and logged.
    EXPECT_EQ(take_seen(), Seen { "W WM_USER+1" }); // passed on to the original procedure
}

TEST_F(WindowLayerTest, StyleChangesAreAnnounced)
{
    WindowHandle window = make_top("W");
    // Removing these messages from `quiet` lets them show up in the log.
    quiet.erase(WM_STYLECHANGING);
    quiet.erase(WM_STYLECHANGED);
    take_seen();
    uint32_t old_style = uint32_t(get_window_long(window, GWL_STYLE));
    set_window_long(window, GWL_STYLE, int32_t(old_style | WS_VSCROLL));
    EXPECT_EQ(take_seen(), (Seen { "W WM_STYLECHANGING", "W WM_STYLECHANGED" }));
    EXPECT_TRUE(uint32_t(get_window_long(window, GWL_STYLE)) & WS_VSCROLL);
}

TEST_F(WindowLayerTest, PropertiesByNameWithoutCase)
{
    WindowHandle window = make_top("W");
    EXPECT_TRUE(set_prop(window, "Owner", 11));
    // Names compare without case, so "OWNER" overwrites the value stored under "Owner".
    EXPECT_TRUE(set_prop(window, "OWNER", 12));
    EXPECT_EQ(get_prop(window, "owner"), 12u);
    EXPECT_EQ(remove_prop(window, "Owner"), 12u);
    EXPECT_EQ(get_prop(window, "Owner"), 0u);
    // An empty property name is refused.
    EXPECT_FALSE(set_prop(window, "", 1));
}

TEST_F(WindowLayerTest, TextIsCutWithoutSplittingDoubleByteCharacters)
{
    WindowHandle window = make_top("Title");
    char buffer[16];
    EXPECT_EQ(get_window_text(window, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "Title");
    // A 3-byte buffer holds two characters plus the terminator, and the return value counts only
    // the characters copied.
    EXPECT_EQ(get_window_text(window, buffer, 3), 2);
    EXPECT_STREQ(buffer, "Ti");
    EXPECT_EQ(get_window_text_length(window), 5);
    if (!set_active_code_page(CP_KOREAN))
        GTEST_SKIP() << "code page 949 not available";
    std::string korean = utf8_to_code_page(CP_KOREAN, "가나");
    // Each of the two characters takes two bytes in this code page.
    ASSERT_EQ(korean.size(), 4u);
    set_window_text(window, korean.c_str());
    EXPECT_EQ(get_window_text(window, buffer, 4), 2); // room for 3 bytes: one character fits
    EXPECT_EQ(std::string(buffer), korean.substr(0, 2));
}

TEST_F(WindowLayerTest, FindAndEnumerate)
{
    WindowHandle a = make_top("Alpha");
    WindowHandle b = make_top("Beta");
    WindowHandle child = make_child("Gamma", b, Rect { 0, 0, 10, 10 });
    EXPECT_EQ(find_window("Recorder", "beta"), b);
    EXPECT_EQ(find_window(nullptr, "ALPHA"), a);
    EXPECT_FALSE(find_window("Recorder", "Gamma")); // top-level windows only
    EXPECT_FALSE(find_window("Other", "Alpha"));
    EXPECT_EQ(find_window_ex(b, {}, nullptr, "Gamma"), child);
    EXPECT_EQ(find_window_ex({}, b, "Recorder", nullptr), a); // after Beta in z-order
    std::vector<WindowHandle> found;
    auto collect = [](WindowHandle window, LParam lparam) {
        reinterpret_cast<std::vector<WindowHandle>*>(lparam)->push_back(window);
        return true;
    };
    EXPECT_TRUE(enum_windows(collect, reinterpret_cast<LParam>(&found)));
    // Beta was created after Alpha and is in front, so it comes first.
    EXPECT_EQ(found, (std::vector<WindowHandle> { b, a })); // front first
    found.clear();
    enum_child_windows(b, collect, reinterpret_cast<LParam>(&found));
    EXPECT_EQ(found, std::vector<WindowHandle> { child });
    auto stop = [](WindowHandle, LParam) { return false; };
    // A callback that returns false stops the walk, and enum_windows then reports false.
    EXPECT_FALSE(enum_windows(stop, 0));
}

TEST_F(WindowLayerTest, ParentsOwnersAndAncestors)
{
    WindowHandle top = make_top("T");
    WindowHandle child = make_child("C", top, Rect { 0, 0, 50, 50 }, 21);
    WindowHandle inner = make_child("I", child, Rect { 0, 0, 10, 10 }, 22);
    WindowHandle popup = make("P", WS_POPUP, Rect { 0, 0, 10, 10 }, inner); // owned by T
    WindowHandle overlapped = make("O", WS_OVERLAPPED, Rect { 0, 0, 10, 10 }, popup);
    EXPECT_EQ(get_parent(child), top);
    // For a popup, get_parent returns its owner, which the layer resolved to T.
    EXPECT_EQ(get_parent(popup), top);
    EXPECT_FALSE(get_parent(overlapped)); // owned, but not a popup
    EXPECT_EQ(get_window(overlapped, GW_OWNER), popup);
    EXPECT_EQ(get_ancestor(inner, GA_ROOT), top);
    EXPECT_EQ(get_ancestor(top, GA_PARENT), get_desktop_window());
    // The owner chain runs overlapped to popup to T, and T owns nothing, so T is the root owner.
    EXPECT_EQ(get_ancestor(overlapped, GA_ROOTOWNER), top);
    EXPECT_TRUE(is_child(top, inner));
    EXPECT_FALSE(is_child(top, popup));
    // get_dlg_item looks up a direct child by its control id.
    EXPECT_EQ(get_dlg_item(child, 22), inner);
    EXPECT_EQ(get_dlg_ctrl_id(inner), 22);
    EXPECT_FALSE(get_dlg_item(top, 22)); // children only, not grandchildren
    EXPECT_FALSE(set_parent(child, inner)); // would make a cycle
    // set_parent returns the previous parent.
    EXPECT_EQ(set_parent(inner, top), child);
    EXPECT_EQ(get_parent(inner), top);
}

TEST_F(WindowLayerTest, CoordinatesMapThroughNestedWindows)
{
    WindowHandle top = make_top("T", Rect { 100, 100, 500, 400 });
    WindowHandle child = make_child("C", top, Rect { 10, 20, 110, 120 });
    WindowHandle inner = make_child("I", child, Rect { 5, 5, 25, 25 });
    Point point { 1, 2 };
    ASSERT_TRUE(client_to_screen(inner, point));
    // T's client area starts at (104, 123) on screen, so the point maps to 104 + 10 + 5 + 1 = 120
    // and 123 + 20 + 5 + 2 = 150.
    EXPECT_EQ(point, (Point { 104 + 10 + 5 + 1, 123 + 20 + 5 + 2 }));
    ASSERT_TRUE(screen_to_client(child, point));
    // C's client origin on screen is (114, 143), so (120, 150) becomes (6, 7).
    EXPECT_EQ(point, (Point { 6, 7 }));
    Point points[2] = { { 0, 0 }, { 3, 3 } };
    map_window_points(inner, top, points, 2);
    // I's client origin sits at (15, 25) inside T's client area, so (0, 0) maps there and (3, 3)
    // maps to (18, 28).
    EXPECT_EQ(points[0], (Point { 15, 25 }));
    EXPECT_EQ(points[1], (Point { 18, 28 }));
    Rect rect;
    get_window_rect(inner, rect);
    EXPECT_EQ(rect, (Rect { 119, 148, 139, 168 }));
    get_client_rect(top, rect);
    // T is 400 by 300 with a client area of 392 by 273, so its frame takes 8 pixels across and 27
    // down, 4 of them at the left and 23 at the top.
    EXPECT_EQ(rect, (Rect { 0, 0, 392, 273 }));
}

TEST_F(WindowLayerTest, EnablingSendsWmEnableOnChangesOnly)
{
    WindowHandle window = make_top("W");
    take_seen();
    // enable_window returns whether the window was disabled before the call.
    EXPECT_FALSE(enable_window(window, false)); // was enabled
    EXPECT_TRUE(enable_window(window, false)); // was disabled already: no message
    EXPECT_FALSE(is_window_enabled(window));
    EXPECT_TRUE(enable_window(window, true));
    Seen got = only(take_seen(), { " WM_ENABLE" });
    // Only the two real state changes send WM_ENABLE.
    EXPECT_EQ(got, (Seen { "W WM_ENABLE", "W WM_ENABLE" }));
}

TEST_F(WindowLayerTest, ClassLongsReachClassFieldsAndExtraBytes)
{
    WindowHandle window = make_top("W");
    EXPECT_EQ(get_class_long(window, GCL_STYLE), uint32_t(CS_DBLCLKS));
    set_class_long(window, GCL_STYLE, CS_DBLCLKS | CS_HREDRAW);
    EXPECT_EQ(get_class_long(window, GCL_STYLE), uint32_t(CS_DBLCLKS | CS_HREDRAW));
    // The class has no extra bytes, so index 0 is refused.
    EXPECT_EQ(get_class_long(window, 0), 0u);
    EXPECT_EQ(get_last_error(), ERROR_INVALID_INDEX); // the class has no extra bytes
    char name[8];
    // An 8-byte buffer holds 7 characters of "Recorder" plus the terminator.
    EXPECT_EQ(get_class_name(window, name, sizeof name), 7);
    EXPECT_STREQ(name, "Recorde");
    EXPECT_GE(get_class_long(window, GCW_ATOM), 0xC000u);
}

// The tree's links are kept by hand in each record: a module that links a window twice or
// under its own descendant is stopped there, not when a later walk loops or paints twice.
using WindowTreeDeathTest = WindowLayerTest;

TEST_F(WindowTreeDeathTest, BrokenLinksStopWhereTheyAreMade)
{
    SKIP_WITHOUT_INVARIANTS();
    // The threadsafe style re-runs the test binary for each death check instead of forking the
    // current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WindowHandle top = make_top("T");
    WindowHandle child = make_child("C", top, Rect { 0, 0, 10, 10 }, 1);
    // C is already in T's child list, so linking it again fails the duplicate check.
    EXPECT_DEATH(wintree_link(*wintree_find(child), HWND_TOP),
        "invariant failed: std::find\\(list.begin\\(\\), list.end\\(\\), window.handle\\) == "
        "list.end\\(\\)");
    WindowRecord& record = *wintree_find(top);
    // T is unlinked and given its own child C as parent, so relinking would put T under its own
    // descendant.
    wintree_unlink(record);
    record.parent = child;
    EXPECT_DEATH(wintree_link(record, HWND_TOP),
        "invariant failed: window.handle != window.parent && !wintree_is_ancestor");
}

} // namespace
