// Shared by the window layer's tests: a fixture that starts each case with an empty window
// system on a virtual clock, and a window class whose procedure records every message as
// "<label> <WM_NAME>" so that tests compare message orders as readable lists.
#pragma once
#include "platform/backend/backend.h"
#include "platform/backend/script.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace wintest {

using namespace plat;

// One row of the name table: a message number and the text that message_name gives for it.
struct MessageName {
    uint32_t message;
    const char* name;
};

// Searches the table row by row for a name. A message missing from the table still shows up in a
// recorded list as "WM_?" instead of being dropped. For example, WM_USER + 1 gives "WM_USER+1" but
// WM_USER + 3 gives "WM_?".
inline const char* message_name(uint32_t message)
{
    // A function-local static, so the table is built once, on the first call, and is shared by
    // every test.
    static const MessageName kNames[] = {
        { WM_CREATE, "WM_CREATE" },
        { WM_DESTROY, "WM_DESTROY" },
        { WM_MOVE, "WM_MOVE" },
        { WM_SIZE, "WM_SIZE" },
        { WM_ACTIVATE, "WM_ACTIVATE" },
        { WM_SETFOCUS, "WM_SETFOCUS" },
        { WM_KILLFOCUS, "WM_KILLFOCUS" },
        { WM_ENABLE, "WM_ENABLE" },
        { WM_SETTEXT, "WM_SETTEXT" },
        { WM_GETTEXT, "WM_GETTEXT" },
        { WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH" },
        { WM_PAINT, "WM_PAINT" },
        { WM_CLOSE, "WM_CLOSE" },
        { WM_QUIT, "WM_QUIT" },
        { WM_ERASEBKGND, "WM_ERASEBKGND" },
        { WM_SHOWWINDOW, "WM_SHOWWINDOW" },
        { WM_ACTIVATEAPP, "WM_ACTIVATEAPP" },
        { WM_SETCURSOR, "WM_SETCURSOR" },
        { WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE" },
        { WM_GETMINMAXINFO, "WM_GETMINMAXINFO" },
        { WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING" },
        { WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED" },
        { WM_STYLECHANGING, "WM_STYLECHANGING" },
        { WM_STYLECHANGED, "WM_STYLECHANGED" },
        { WM_NCCREATE, "WM_NCCREATE" },
        { WM_NCDESTROY, "WM_NCDESTROY" },
        { WM_NCCALCSIZE, "WM_NCCALCSIZE" },
        { WM_NCHITTEST, "WM_NCHITTEST" },
        { WM_NCPAINT, "WM_NCPAINT" },
        { WM_NCACTIVATE, "WM_NCACTIVATE" },
        { WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE" },
        { WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN" },
        { WM_NCLBUTTONUP, "WM_NCLBUTTONUP" },
        { WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK" },
        { WM_KEYDOWN, "WM_KEYDOWN" },
        { WM_KEYUP, "WM_KEYUP" },
        { WM_CHAR, "WM_CHAR" },
        { WM_DEADCHAR, "WM_DEADCHAR" },
        { WM_SYSKEYDOWN, "WM_SYSKEYDOWN" },
        { WM_SYSKEYUP, "WM_SYSKEYUP" },
        { WM_SYSCHAR, "WM_SYSCHAR" },
        { WM_SYSDEADCHAR, "WM_SYSDEADCHAR" },
        { WM_COMMAND, "WM_COMMAND" },
        { WM_SYSCOMMAND, "WM_SYSCOMMAND" },
        { WM_TIMER, "WM_TIMER" },
        { WM_MOUSEMOVE, "WM_MOUSEMOVE" },
        { WM_MOUSELEAVE, "WM_MOUSELEAVE" },
        { WM_LBUTTONDOWN, "WM_LBUTTONDOWN" },
        { WM_LBUTTONUP, "WM_LBUTTONUP" },
        { WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK" },
        { WM_RBUTTONDOWN, "WM_RBUTTONDOWN" },
        { WM_RBUTTONUP, "WM_RBUTTONUP" },
        { WM_PARENTNOTIFY, "WM_PARENTNOTIFY" },
        { WM_CAPTURECHANGED, "WM_CAPTURECHANGED" },
        { WM_ENTERSIZEMOVE, "WM_ENTERSIZEMOVE" },
        { WM_EXITSIZEMOVE, "WM_EXITSIZEMOVE" },
        { WM_USER, "WM_USER" },
        { WM_USER + 1, "WM_USER+1" },
        { WM_USER + 2, "WM_USER+2" },
        { WM_APP, "WM_APP" },
    };
    // A linear scan is enough for about sixty rows, and the first matching row wins.
    for (const MessageName& row : kNames) {
        if (row.message == message)
            return row.name;
    }
    return "WM_?";
}

// Presses the keys of a combination ("Shift+Tab") in order into the input queue and lets them
// go the other way round, as a person does; false when the text names no keys.
inline bool queue_combination(std::string_view combination)
{
    // The parser fills vks with virtual-key codes in the order the text names them.
    std::vector<uint32_t> vks;
    if (!keyboard_parse_combination(combination, vks))
        return false;
    for (uint32_t vk : vks)
        input_key(vk, true);
    // Releases in reverse order. "Shift+Tab" presses Shift and then Tab, releases Tab, and
    // releases Shift last, so Tab goes up while Shift is still held.
    for (auto it = vks.rbegin(); it != vks.rend(); ++it)
        input_key(*it, false);
    return true;
}

// The forward declaration lets g_window_test be defined before the class body, because record_proc
// needs it.
class WindowTest;
// record_proc is a plain function pointer with no context of its own, so it reaches the running
// fixture through this inline variable. Being inline, there is one instance even when several test
// files include this header.
inline WindowTest* g_window_test = nullptr;

// Each test case gets a fresh window system. Windows made with make() or its helpers get a label,
// and every message they receive is recorded in seen unless it is in quiet.
class WindowTest : public testing::Test {
protected:
    // Messages recorded by default; a test lists more with record().
    std::set<uint32_t> quiet { WM_NCHITTEST, WM_SETCURSOR, WM_GETTEXT, WM_GETTEXTLENGTH,
        WM_NCCALCSIZE, WM_GETMINMAXINFO, WM_STYLECHANGING, WM_STYLECHANGED, WM_PARENTNOTIFY,
        WM_MOUSEMOVE, WM_NCMOUSEMOVE };
    // One entry per recorded message, in the order the procedure received them. Messages listed in
    // quiet are never added here; a test erases a message from quiet to see it.
    std::vector<std::string> seen;
    // Maps a window id to its label. A window with no entry is printed as "?".
    std::map<uint32_t, std::string> labels;
    // A test may answer a message itself: return a value to skip the default processing.
    std::function<std::optional<LResult>(WindowHandle, uint32_t, WParam, LParam)> answer;

    // g_window_test is set first, because registering the class and making windows can already
    // reach record_proc. The backend is cleared, and the clock is reset and switched to a virtual
    // clock before the window system resets, so each case starts from the same clock state.
    void SetUp() override
    {
        g_window_test = this;
        backend_set(nullptr);
        clock_reset();
        clock_use_virtual(1000, 0);
        window_system_reset();
        script_reset();
        WindowClass recorder;
        // CS_DBLCLKS lets a second click in time arrive as WM_LBUTTONDBLCLK instead of a second
        // WM_LBUTTONDOWN.
        recorder.style = CS_DBLCLKS;
        recorder.proc = &WindowTest::record_proc;
        recorder.class_name = "Recorder";
        // Uses the usual convention that a system colour index plus one stands for that colour's
        // brush.
        recorder.background = GdiObject(uint32_t(COLOR_WINDOW + 1));
        // register_class returns 0 on failure. ASSERT_NE then stops the test, because no Recorder
        // window could be made.
        ASSERT_NE(register_class(recorder), 0);
    }

    // The window system is reset before g_window_test is cleared, because record_proc dereferences
    // the pointer without checking it. The keyboard layout and code page go back to their
    // defaults, since tests may change them.
    void TearDown() override
    {
        window_system_reset();
        backend_set(nullptr);
        clock_reset();
        keyboard_set_layout(KeyboardLayout::us);
        codepage_reset();
        g_window_test = nullptr;
    }

    // Static so that it can serve as the class's window procedure. In order, it labels a window on
    // its first message, records the message unless it is quiet, gives answer its chance, and
    // otherwise falls back to def_window_proc.
    static LResult record_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
    {
        WindowTest* test = g_window_test;
        // Only a window that has no label yet and is being created inside make() takes
        // pending_label. Windows created any other way keep printing as "?".
        if (!test->labels.count(window.id) && !test->pending_label.empty())
            test->labels[window.id] = test->pending_label; // its first message, during creation
        // Quiet messages are left out of seen, but answer still sees them.
        if (!test->quiet.count(message))
            test->seen.push_back(test->label(window) + " " + message_name(message));
        // If answer returns nullopt, def_window_proc handles the message as usual.
        if (test->answer) {
            if (std::optional<LResult> result = test->answer(window, message, wparam, lparam))
                return *result;
        }
        return def_window_proc(window, message, wparam, lparam);
    }

    std::string label(WindowHandle window) const
    {
        // Uses find rather than operator[] so that looking up an unlabelled window does not insert
        // an empty label.
        auto found = labels.find(window.id);
        return found == labels.end() ? "?" : found->second;
    }

    // Windows get their label before creation messages arrive: the next window made is named.
    WindowHandle make(const std::string& name, uint32_t style, const Rect& rect,
        WindowHandle parent = {}, uintptr_t id = 0, uint32_t ex_style = 0)
    {
        // Set before create_window_ex because the creation messages arrive inside that call. It is
        // cleared afterwards so a window created later elsewhere is not given this name.
        pending_label = name;
        // The Rect holds edges, while creation takes a size: Rect{100,100,400,300} becomes a 300
        // by 200 window at (100,100).
        WindowHandle window = create_window_ex(ex_style, "Recorder", name.c_str(), style, rect.left,
            rect.top, rect.width(), rect.height(), parent, id, {}, nullptr);
        pending_label.clear();
        return window;
    }

    WindowHandle make_top(const std::string& name, const Rect& rect = Rect { 100, 100, 400, 300 },
        uint32_t style = WS_OVERLAPPEDWINDOW | WS_VISIBLE)
    {
        // By default, a visible overlapped window covering Rect{100,100,400,300}.
        return make(name, style, rect);
    }

    WindowHandle make_child(const std::string& name, WindowHandle parent, const Rect& rect,
        uintptr_t id = 1, uint32_t style = WS_CHILD | WS_VISIBLE)
    {
        // The id defaults to 1. Tests that make several children pass distinct ids.
        return make(name, style, rect, parent, id);
    }

    // Takes and dispatches everything waiting, paints and due timers included.
    void pump()
    {
        // Removes and dispatches every queued message, including the paints and due timers that
        // are generated when the queue is read.
        Msg msg;
        // The guard caps the loop at 10000 messages, so a message that keeps coming back cannot
        // hang the test.
        for (int guard = 0; guard < 10000 && peek_message(msg, PM_REMOVE); guard++) {
            // Translation comes before dispatch so that key-down messages can add their WM_CHAR to
            // the queue.
            translate_message(msg);
            dispatch_message(msg);
        }
    }

    // A pixel of a window's client area as it stands in its top-level window's surface.
    static uint32_t client_pixel(WindowHandle window, int32_t x, int32_t y)
    {
        // Gets a device context for the window, reads one pixel through its target surface, and
        // releases the context on every path.
        DcHandle dc = get_dc(window);
        DcTarget target;
        // Returned unchanged when the DC has no target surface.
        uint32_t pixel = 0xDEADBEEF;
        if (dc_target(dc, target))
            pixel = surface_get_pixel(*target.surface, target.origin.x + x, target.origin.y + y);
        release_dc(window, dc);
        return pixel;
    }

    static void fill_client(WindowHandle window, uint32_t color)
    {
        DcHandle dc = get_dc(window);
        GdiObject brush = create_solid_brush(color);
        // The rectangle is far larger than any window these tests make, so the whole client area
        // is covered. The brush is deleted straight after use, and the DC is released.
        fill_rect(dc, Rect { 0, 0, 10000, 10000 }, brush);
        delete_object(brush);
        release_dc(window, dc);
    }

    std::vector<std::string> take_seen()
    {
        std::vector<std::string> out;
        // The swap hands back everything recorded and leaves seen empty in a single step.
        out.swap(seen);
        return out;
    }

    // Non-empty only while make() is creating a window.
    std::string pending_label;
};

} // namespace wintest
