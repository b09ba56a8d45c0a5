// Moving a window by dragging its caption and resizing it by dragging its frame, and moving and
// sizing it by the keys from its system menu, driven the way a person does it: a headless script
// of presses, moves, releases and keys that runs while the program waits.
#include "platform/backend/end_request.h"
#include "platform/backend/headless.h"
#include "platform/kernel/process.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/nonclient.h"
#include "window_test_support.h"

#include <cstdio>
#include <filesystem>

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

class MoveTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        moves.clear();
        last_rect.clear();
        answer = [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
            note(window, message, wparam, lparam);
            return std::optional<LResult> {};
        };
    }

    void TearDown() override
    {
        process_reset();
        WindowTest::TearDown();
    }

    // The moving and what surrounds it, as "<label> <what>"; WM_MOVE with the client origin.
    void note(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
    {
        std::string what;
        switch (message) {
        case WM_SYSCOMMAND:
            if ((wparam & 0xFFF0) == SC_CLOSE)
                running = false; // the end of the script closes the program
            what = "sys " + hex(uint32_t(wparam));
            break;
        case WM_ENTERSIZEMOVE: what = "enter"; break;
        case WM_SIZE:
            what = "size " + std::to_string(get_x_lparam(lparam)) + "x"
                + std::to_string(get_y_lparam(lparam));
            break;
        case WM_EXITSIZEMOVE: what = "exit"; break;
        case WM_WINDOWPOSCHANGING: what = "changing"; break;
        case WM_MOVE:
            what = "move " + std::to_string(get_x_lparam(lparam)) + ","
                + std::to_string(get_y_lparam(lparam));
            break;
        case WM_CAPTURECHANGED: what = "capture lost"; break;
        case WM_ACTIVATE:
            if (loword(wparam) == WA_INACTIVE)
                return;
            what = "activated";
            break;
        case WM_DESTROY: get_window_rect(window, last_rect[label(window)]); return;
        default: return;
        }
        if (running)
            moves.push_back(label(window) + " " + what);
    }

    static std::string hex(uint32_t value)
    {
        char text[16];
        std::snprintf(text, sizeof text, "%X", value);
        return text;
    }

    // Runs the script as a program's loop would, until the end of the script closes it; then
    // last_rect holds where each window ended.
    void run(const std::string& script)
    {
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(script_parse(script, commands, error)) << error;
        ASSERT_TRUE(headless_start_with(HeadlessOptions {}, commands, error)) << error;
        running = true;
        Msg msg;
        for (int guard = 0; guard < 100000 && get_message(msg) > 0; guard++) {
            translate_message(msg);
            dispatch_message(msg);
        }
        running = false;
        for (const auto& [id, name] : labels) {
            if (is_window(WindowHandle(id)))
                get_window_rect(WindowHandle(id), last_rect[name]);
        }
    }

    // A press at offset from the window's top-left, moves along the travel, a release.
    static std::string drag_script(
        WindowHandle window, Point offset, const std::vector<Point>& travels)
    {
        Rect rect;
        get_window_rect(window, rect);
        Point at { rect.left + offset.x, rect.top + offset.y };
        std::string script = "down " + text(at) + "\n";
        Point last = at;
        for (Point travel : travels) {
            last = Point { at.x + travel.x, at.y + travel.y };
            script += "move " + text(last) + "\n";
        }
        return script + "up " + text(last) + "\n";
    }

    static std::string text(Point p) { return std::to_string(p.x) + " " + std::to_string(p.y); }

    Seen moves;
    bool running = false;
    std::map<std::string, Rect> last_rect; // as each window was when it was destroyed
};

// The caption: 4..21 down from the top, the system menu box up to x 21.
constexpr Point kOnCaption { 30, 10 };

enum class Setup { plain, maximised, child };

struct DragCase {
    const char* name;
    uint32_t style;
    uint32_t ex_style;
    Setup setup;
    Point travel;
    Point shift; // of the window's screen rectangle
};

// Screen 1024 x 768; the window starts at (100, 100), 300 x 200, its caption bar at 4..296
// across and 4..22 down, pressed at (30, 10).
static const DragCase kDragCases[] = {
    { "an overlapped window follows the pointer", WS_OVERLAPPEDWINDOW, 0, Setup::plain, { 60, 40 },
        { 60, 40 } },
    { "a popup with a caption moves too", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, Setup::plain,
        { -50, 30 }, { -50, 30 } },
    { "a tool window moves", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, Setup::plain,
        { 5, -7 }, { 5, -7 } },
    { "a press without travel moves nothing", WS_OVERLAPPEDWINDOW, 0, Setup::plain, { 0, 0 },
        { 0, 0 } },
    { "a maximised window stays", WS_OVERLAPPEDWINDOW, 0, Setup::maximised, { 60, 40 }, { 0, 0 } },
    { "a child window with a caption stays", WS_CHILD | WS_CAPTION | WS_SYSMENU, 0, Setup::child,
        { 60, 40 }, { 0, 0 } },
    // The pointer stops at the screen's edge; the caption itself must stay wholly below the
    // top (the pointer alone would leave its top 6 rows above the screen) ...
    { "the caption stays below the screen's top", WS_OVERLAPPEDWINDOW, 0, Setup::plain, { 0, -300 },
        { 0, -104 } },
    // ... wholly above the bottom (768 - 18 - 4) ...
    { "the caption stays above the screen's bottom", WS_OVERLAPPEDWINDOW, 0, Setup::plain,
        { 0, 1000 }, { 0, 646 } },
    // ... and 32 pixels of it inside the right edge (1024 - 32 - 4).
    { "32 pixels of the caption stay on the screen", WS_OVERLAPPEDWINDOW, 0, Setup::plain,
        { 2000, 0 }, { 888, 0 } },
};

TEST_F(MoveTest, DraggingTheCaptionMovesTheWindowByTheTravel)
{
    for (const DragCase& c : kDragCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WindowHandle parent;
        if (c.setup == Setup::child)
            parent = make_top("P", Rect { 20, 0, 700, 500 });
        Rect start { 100, 100, 400, 300 };
        if (parent) {
            // Placed so that its screen rectangle is the same as the others'.
            Point origin { 0, 0 };
            client_to_screen(parent, origin);
            offset_rect(start, -origin.x, -origin.y);
        }
        WindowHandle window
            = make("W", c.style | WS_VISIBLE, start, parent, parent ? 1 : 0, c.ex_style);
        if (c.setup == Setup::maximised)
            show_window(window, SW_MAXIMIZE);
        Rect before;
        get_window_rect(window, before);
        run(drag_script(
            window, kOnCaption, { Point { c.travel.x / 2, c.travel.y / 2 }, c.travel }));
        Rect expected = before;
        offset_rect(expected, c.shift.x, c.shift.y);
        EXPECT_EQ(last_rect["W"], expected);
    }
}

TEST_F(MoveTest, ADragSendsItsMessagesInWin32Order)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    run(drag_script(window, kOnCaption, { Point { 10, 5 }, Point { 30, 20 }, Point { 30, 20 } }));
    // The client area starts at (4, 23) in the window; the last move goes nowhere new.
    EXPECT_EQ(moves,
        (Seen { "W sys F012", "W enter", "W changing", "W move 114,128", "W changing",
            "W move 134,143", "W capture lost", "W exit" }));
}

TEST_F(MoveTest, APressWithoutTravelOnlyActivates)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    WindowHandle other = make_top("O", Rect { 500, 100, 700, 300 });
    set_active_window(other);
    run(drag_script(window, kOnCaption, {}) + "wait 10\n");
    EXPECT_EQ(moves, (Seen { "W activated", "W sys F012", "W capture lost" }));
    EXPECT_EQ(last_rect["W"], (Rect { 100, 100, 400, 300 }));
}

TEST_F(MoveTest, ADoubleClickOnTheCaptionStillMaximises)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    bool zoomed = false;
    answer = [&](WindowHandle target, uint32_t message, WParam, LParam) {
        if (target == window && message == WM_CLOSE)
            zoomed = is_zoomed(window);
        return std::optional<LResult> {};
    };
    run("dblclick 130 110\n");
    EXPECT_TRUE(zoomed);
}

// A program that takes the capture away ends the drag: the window stops following.
TEST_F(MoveTest, LosingTheCaptureEndsTheDrag)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    answer = [&](WindowHandle target, uint32_t message, WParam wparam, LParam lparam) {
        note(target, message, wparam, lparam);
        if (message == WM_MOVE && running)
            release_capture();
        return std::optional<LResult> {};
    };
    run(drag_script(window, kOnCaption, { Point { 10, 5 }, Point { 30, 20 } }));
    EXPECT_EQ(moves,
        (Seen {
            "W sys F012", "W enter", "W changing", "W move 114,128", "W capture lost", "W exit" }));
    EXPECT_EQ(last_rect["W"], (Rect { 110, 105, 410, 305 }));
}

// The window at (100, 100), 300 x 200, with a sizing frame 4 wide; its corners reach 22 (the
// caption button's width and the frame) along each edge.
enum class Limits { none, program };

struct SizeCase {
    const char* name;
    uint32_t style;
    Limits limits;
    Point press; // from the window's top-left
    Point travel;
    Rect expected;
};

static const SizeCase kSizeCases[] = {
    { "the left edge", WS_OVERLAPPEDWINDOW, Limits::none, { 1, 100 }, { -30, 15 },
        { 70, 100, 400, 300 } },
    { "the right edge", WS_OVERLAPPEDWINDOW, Limits::none, { 298, 100 }, { 25, -40 },
        { 100, 100, 425, 300 } },
    { "the top edge", WS_OVERLAPPEDWINDOW, Limits::none, { 150, 1 }, { 9, 20 },
        { 100, 120, 400, 300 } },
    { "the bottom edge", WS_OVERLAPPEDWINDOW, Limits::none, { 150, 198 }, { 9, 33 },
        { 100, 100, 400, 333 } },
    { "the top-left corner", WS_OVERLAPPEDWINDOW, Limits::none, { 1, 1 }, { 10, -20 },
        { 110, 80, 400, 300 } },
    { "the top-right corner", WS_OVERLAPPEDWINDOW, Limits::none, { 298, 1 }, { 10, -20 },
        { 100, 80, 410, 300 } },
    { "the bottom-left corner", WS_OVERLAPPEDWINDOW, Limits::none, { 1, 198 }, { -10, 20 },
        { 90, 100, 400, 320 } },
    { "the bottom-right corner", WS_OVERLAPPEDWINDOW, Limits::none, { 298, 198 }, { 50, 60 },
        { 100, 100, 450, 360 } },
    { "the left edge near the top is the corner", WS_OVERLAPPEDWINDOW, Limits::none, { 1, 20 },
        { 5, 5 }, { 105, 105, 400, 300 } },
    // The system's least tracking size, 112 x 27, holds the edge not dragged.
    { "the top-left corner stops at the least size", WS_OVERLAPPEDWINDOW, Limits::none, { 1, 1 },
        { 500, 500 }, { 288, 273, 400, 300 } },
    // The program's answer: at least 200 x 150, at most 320 x 210.
    { "the program's least size holds the right edge", WS_OVERLAPPEDWINDOW, Limits::program,
        { 1, 100 }, { 150, 0 }, { 200, 100, 400, 300 } },
    { "the program's least size holds the top edge", WS_OVERLAPPEDWINDOW, Limits::program,
        { 150, 198 }, { 0, -100 }, { 100, 100, 400, 250 } },
    { "the program's largest size", WS_OVERLAPPEDWINDOW, Limits::program, { 298, 198 },
        { 100, 100 }, { 100, 100, 420, 310 } },
    { "a popup with a sizing frame", WS_POPUP | WS_THICKFRAME, Limits::none, { 298, 198 }, { 7, 8 },
        { 100, 100, 407, 308 } },
    { "a window without a sizing frame keeps its size", WS_POPUP | WS_CAPTION | WS_SYSMENU,
        Limits::none, { 298, 198 }, { 50, 60 }, { 100, 100, 400, 300 } },
    { "a press on the client area sizes nothing", WS_OVERLAPPEDWINDOW, Limits::none, { 150, 100 },
        { 50, 60 }, { 100, 100, 400, 300 } },
};

TEST_F(MoveTest, DraggingTheSizingFrameResizesTheWindow)
{
    for (const SizeCase& c : kSizeCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (c.limits == Limits::program) {
            answer = [this](WindowHandle window, uint32_t message, WParam wparam, LParam lparam) {
                note(window, message, wparam, lparam);
                if (message == WM_GETMINMAXINFO) {
                    auto* info = reinterpret_cast<MinMaxInfo*>(lparam);
                    info->min_track_size = Point { 200, 150 };
                    info->max_track_size = Point { 320, 210 };
                }
                return std::optional<LResult> {};
            };
        }
        WindowHandle window = make("W", c.style | WS_VISIBLE, Rect { 100, 100, 400, 300 });
        run(drag_script(window, c.press, { Point { c.travel.x / 2, c.travel.y / 2 }, c.travel }));
        EXPECT_EQ(last_rect["W"], c.expected);
    }
}

TEST_F(MoveTest, ASizingDragSendsItsMessagesInWin32Order)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    run(drag_script(
        window, Point { 1, 1 }, { Point { 10, 5 }, Point { 30, 20 }, Point { 30, 20 } }));
    // The client area starts 4 across and 23 down into the window, and is 8 narrower and 27
    // lower than it.
    EXPECT_EQ(moves,
        (Seen { "W sys F004", "W enter", "W changing", "W move 114,128", "W size 282x168",
            "W changing", "W move 134,143", "W size 262x153", "W capture lost", "W exit" }));
}

// Moving and sizing by the keys, chosen from the system menu (Alt+Space, then M or S). The
// window starts at (100, 100), 300 x 200; an arrow's step is 8 pixels.
struct KeyCase {
    const char* name;
    uint32_t style;
    Setup setup;
    const char* script;
    Rect expected; // empty: where the window was
};

static const KeyCase kKeyCases[] = {
    { "Move: the arrows move it, Enter keeps it there", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey M\nkey Right\nkey Right\nkey Down\nkey Enter\n",
        { 116, 108, 416, 308 } },
    { "Move: Esc puts it back", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey M\nkey Left\nkey Up\nkey Up\nkey Escape\n", {} },
    { "Move: after Enter the arrows are the window's again", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey M\nkey Right\nkey Enter\nkey Right\nkey Right\n",
        { 108, 100, 408, 300 } },
    // 13 steps up reach the top's limit (the caption wholly on the screen, at -4); a 14th goes
    // nowhere, and the first step back comes down at once.
    { "Move: the caption stays on the screen, the way back starts at once", WS_OVERLAPPEDWINDOW,
        Setup::plain,
        "key Alt+Space\nkey M\nkey Up\nkey Up\nkey Up\nkey Up\nkey Up\nkey Up\nkey Up\n"
        "key Up\nkey Up\nkey Up\nkey Up\nkey Up\nkey Up\nkey Up\nkey Down\nkey Enter\n",
        { 100, 4, 400, 204 } },
    { "Move: the pointer's travel moves it too, a click keeps it", WS_OVERLAPPEDWINDOW,
        Setup::plain,
        "move 500 500\nkey Alt+Space\nkey M\nmove 530 520\nkey Right\nclick 530 520\n",
        { 138, 120, 438, 320 } },
    { "Move: greyed on a maximised window", WS_OVERLAPPEDWINDOW, Setup::maximised,
        "key Alt+Space\nkey M\nkey Escape\nkey Right\nkey Enter\n", {} },
    { "Size: the first arrow chooses the edge, the next ones move it", WS_OVERLAPPEDWINDOW,
        Setup::plain, "key Alt+Space\nkey S\nkey Right\nkey Right\nkey Right\nkey Enter\n",
        { 100, 100, 416, 300 } },
    { "Size: an arrow across the edge chooses the corner", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey S\nkey Left\nkey Up\nkey Left\nkey Up\nkey Enter\n",
        { 92, 92, 400, 300 } },
    { "Size: the bottom edge goes up", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey S\nkey Down\nkey Up\nkey Up\nkey Enter\n", { 100, 100, 400, 284 } },
    // 112 wide at least: the right edge stops at 212 and the first step back leaves it.
    { "Size: the least size holds, the way back starts at once", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey S\nkey Right\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\n"
        "key Left\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\n"
        "key Left\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\nkey Left\n"
        "key Left\nkey Left\nkey Left\nkey Left\nkey Right\nkey Enter\n",
        { 100, 100, 220, 300 } },
    { "Size: Esc puts it back", WS_OVERLAPPEDWINDOW, Setup::plain,
        "key Alt+Space\nkey S\nkey Right\nkey Right\nkey Down\nkey Down\nkey Escape\n", {} },
    { "Size: the pointer's travel moves the chosen edge", WS_OVERLAPPEDWINDOW, Setup::plain,
        "move 500 500\nkey Alt+Space\nkey S\nkey Down\nmove 510 530\nkey Enter\n",
        { 100, 100, 400, 330 } },
    { "Size: greyed on a window without a sizing frame", WS_POPUP | WS_CAPTION | WS_SYSMENU,
        Setup::plain, "key Alt+Space\nkey S\nkey Escape\nkey Right\nkey Enter\n", {} },
    { "Size: greyed on a maximised window", WS_OVERLAPPEDWINDOW, Setup::maximised,
        "key Alt+Space\nkey S\nkey Escape\nkey Down\nkey Enter\n", {} },
};

TEST_F(MoveTest, TheSystemMenusMoveAndSizeTakeTheArrowKeys)
{
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        WindowHandle window = make("W", c.style | WS_VISIBLE, Rect { 100, 100, 400, 300 });
        if (c.setup == Setup::maximised)
            show_window(window, SW_MAXIMIZE);
        set_active_window(window);
        set_focus(window);
        Rect expected = c.expected;
        if (is_rect_empty(expected))
            get_window_rect(window, expected);
        run(c.script);
        EXPECT_EQ(last_rect["W"], expected);
    }
}

TEST_F(MoveTest, AMoveByTheKeysSendsItsMessagesInWin32Order)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    set_focus(window);
    run("key Alt+Space\nkey M\nkey Right\nkey Escape\n");
    // The client area starts at (4, 23) in the window.
    EXPECT_EQ(moves,
        (Seen { "W sys F100", "W capture lost", "W sys F010", "W enter", "W changing",
            "W move 112,123", "W changing", "W move 104,123", "W capture lost", "W exit" }));
}

TEST_F(MoveTest, SizeSentToAWindowWithoutASizingFrameDoesNothing)
{
    WindowHandle window
        = make("W", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, Rect { 100, 100, 400, 300 });
    running = true;
    send_message(window, WM_SYSCOMMAND, SC_SIZE, 0);
    EXPECT_EQ(moves, (Seen { "W sys F000" }));
    EXPECT_EQ(get_capture(), WindowHandle {});
}

// An end asked from outside (a signal) while the keys move the window: the move ends as Esc
// ends it, then the window closes (the close is the last thing noted: the script's further
// Right moves nothing).
TEST_F(MoveTest, AnEndRequestEndsAMoveByTheKeysAndThenClosesTheWindow)
{
    WindowHandle window = make_top("W", Rect { 100, 100, 400, 300 });
    set_focus(window);
    bool asked = false;
    answer = [&](WindowHandle target, uint32_t message, WParam wparam, LParam lparam) {
        note(target, message, wparam, lparam);
        if (message == WM_MOVE && running && !asked) {
            asked = true;
            backend_request_end();
        }
        return std::optional<LResult> {};
    };
    run("key Alt+Space\nkey M\nkey Right\nwait 100\nkey Right\n");
    EXPECT_EQ(moves,
        (Seen { "W sys F100", "W capture lost", "W sys F010", "W enter", "W changing",
            "W move 112,123", "W changing", "W move 104,123", "W capture lost", "W exit" }));
    EXPECT_EQ(last_rect["W"], (Rect { 100, 100, 400, 300 }));
}

} // namespace
