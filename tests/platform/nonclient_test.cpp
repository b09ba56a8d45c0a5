/*
 * Tests the frame and caption layer. It checks how adjust_window_rect_ex grows a client rectangle,
 * what WM_NCHITTEST returns across a sizable window and a tool window, and which caption boxes are
 * drawn and hit. It also covers mouse clicks on those boxes, caption colours as activation moves,
 * and a replaceable caption text painter. Last come system metrics and colours, and non-client
 * metrics set through system_parameters_info. The fixture activates its window, pumps and clears
 * the seen messages, so each test starts with an empty record. Pixels outside the client area are
 * read with client_pixel at negative or shifted client coordinates.
 */
#include "platform/kernel/error.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/nonclient.h"
#include "window_test_support.h"

namespace {

using namespace wintest;

using Seen = std::vector<std::string>;

// Style bits, extended style and menu flag that adjust_window_rect_ex gets.
struct AdjustCase {
    const char* name;
    uint32_t style;
    uint32_t ex_style;
    bool menu;
    Rect expected; // for the client rectangle (0, 0, 100, 50)
};

// Worked figures: a sizable frame of 4 plus a 19-row caption puts the top at -23, and a menu moves
// it to -42. A dialog frame of 3 plus the caption gives -22, and the tool window's small caption
// gives -18.
static const AdjustCase kAdjustCases[] = {
    { "popup without frame", WS_POPUP, 0, false, { 0, 0, 100, 50 } },
    { "thin border", WS_POPUP | WS_BORDER, 0, false, { -1, -1, 101, 51 } },
    { "caption: dialog frame and caption", WS_POPUP | WS_CAPTION, 0, false, { -3, -22, 103, 53 } },
    { "sizable overlapped window", WS_OVERLAPPEDWINDOW, 0, false, { -4, -23, 104, 54 } },
    { "with a menu", WS_OVERLAPPEDWINDOW, 0, true, { -4, -42, 104, 54 } },
    { "tool window caption", WS_POPUP | WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, false,
        { -3, -18, 103, 53 } },
    { "client edge", WS_CHILD, WS_EX_CLIENTEDGE, false, { -2, -2, 102, 52 } },
    { "modal frame without caption bits", WS_POPUP, WS_EX_DLGMODALFRAME, false,
        { -3, -3, 103, 53 } },
};

TEST(NonClient, AdjustWindowRectAddsFrameCaptionAndMenu)
{
    for (const AdjustCase& c : kAdjustCases) {
        SCOPED_TRACE(c.name);
        Rect rect { 0, 0, 100, 50 };
        // Adjusts the rectangle in place.
        adjust_window_rect_ex(rect, c.style, c.menu, c.ex_style);
        EXPECT_EQ(rect, c.expected);
    }
}

class NonClientTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A sizable window at (100, 100), 300 x 200: frame 4, caption rows 4..21, close box
        // (16 x 14) at x 278..293, y 6..19; maximise and minimise boxes to its left.
        window = make_top("W", Rect { 100, 100, 400, 300 });
        // A tool window at (500, 100)-(600, 200) with a small caption, used for hit tests and for
        // an inactive caption.
        tool = make("T", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE,
            Rect { 500, 100, 600, 200 }, {}, 0, WS_EX_TOOLWINDOW);
        // Activates the main window and pumps, then drops the messages this caused, so tests see
        // only their own messages.
        set_active_window(window);
        pump();
        take_seen();
    }

    // Sends WM_NCHITTEST with screen coordinates packed into the lparam, x in the low half and y
    // in the high half.
    int32_t hit(WindowHandle target, int32_t x, int32_t y)
    {
        return int32_t(
            send_message(target, WM_NCHITTEST, 0, make_lparam(uint32_t(x), uint32_t(y))));
    }

    WindowHandle window, tool;
};

struct HitCase {
    const char* name;
    // Relative to the window's top-left corner; the tests add the window's screen origin.
    Point at; // window coordinates
    int32_t expected;
};

TEST_F(NonClientTest, HitTestingACaptionedSizableWindow)
{
    // The close box covers x 278..293, so 285 hits it and 295 falls in the caption. Right and
    // bottom edges are exclusive, so x 300 is outside a 300-wide window. Near the right end, the
    // top edge counts as the top-right corner.
    const HitCase cases[] = {
        { "client", { 150, 100 }, HTCLIENT },
        { "caption", { 150, 10 }, HTCAPTION },
        { "close box", { 285, 12 }, HTCLOSE },
        { "beside the close box", { 295, 12 }, HTCAPTION },
        { "maximise box", { 270, 12 }, HTMAXBUTTON },
        { "minimise box", { 254, 12 }, HTMINBUTTON },
        { "system menu", { 8, 12 }, HTSYSMENU },
        { "left edge", { 1, 100 }, HTLEFT },
        { "bottom edge", { 150, 198 }, HTBOTTOM },
        { "top-left corner", { 1, 1 }, HTTOPLEFT },
        { "bottom-right corner", { 299, 199 }, HTBOTTOMRIGHT },
        { "top edge near the right", { 290, 1 }, HTTOPRIGHT },
        { "outside", { 300, 100 }, HTNOWHERE },
    };
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Adds the window's screen origin (100, 100).
        EXPECT_EQ(hit(window, 100 + c.at.x, 100 + c.at.y), c.expected);
    }
}

TEST_F(NonClientTest, HitTestingAToolWindow)
{
    // Dialog frame 3, small caption rows 3..16, close box 12 x 10 at x 83..94.
    const HitCase cases[] = {
        { "close box", { 90, 8 }, HTCLOSE },
        { "caption where a normal window has its menu box", { 8, 8 }, HTCAPTION },
        { "no maximise box", { 75, 8 }, HTCAPTION },
        { "client below the small caption", { 50, 20 }, HTCLIENT },
        { "fixed frame", { 1, 50 }, HTBORDER },
    };
    // The tool window has a fixed dialog frame, so its edge reports HTBORDER, not a sizing edge.
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hit(tool, 500 + c.at.x, 100 + c.at.y), c.expected);
    }
}

// The caption shows the boxes the style has and no others; a missing maximise box leaves its
// place to the minimise box.
struct BoxCase {
    // boxes holds the minimise and maximise style bits the window is made with.
    const char* name;
    uint32_t boxes;
    int32_t at_maximize; // what a point at the maximise box's usual place hits
    int32_t at_minimize; // the same at the minimise box's usual place
};
static const BoxCase kBoxCases[] = {
    { "both", WS_MINIMIZEBOX | WS_MAXIMIZEBOX, HTMAXBUTTON, HTMINBUTTON },
    { "minimise only", WS_MINIMIZEBOX, HTMINBUTTON, HTCAPTION },
    { "maximise only", WS_MAXIMIZEBOX, HTMAXBUTTON, HTCAPTION },
    { "neither", 0, HTCAPTION, HTCAPTION },
};

TEST_F(NonClientTest, TheCaptionShowsOnlyTheBoxesTheWindowHas)
{
    uint32_t face = pixel_from_colorref(get_sys_color(COLOR_BTNFACE));
    uint32_t caption = pixel_from_colorref(get_sys_color(COLOR_ACTIVECAPTION));
    for (const BoxCase& c : kBoxCases) {
        SCOPED_TRACE(c.name);
        // Each case makes its own window and destroys it at the end, so the cases don't share
        // state.
        WindowHandle boxed = make_top("B", Rect { 100, 400, 400, 600 },
            WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | c.boxes);
        set_active_window(boxed);
        pump();
        // Window x 270 and 254 lie inside the usual maximise and minimise boxes; 263 and 247
        // are on their faces, clear of the glyphs. The client area starts at (4, 23).
        EXPECT_EQ(hit(boxed, 100 + 270, 400 + 12), c.at_maximize);
        EXPECT_EQ(hit(boxed, 100 + 254, 400 + 12), c.at_minimize);
        // Window (263, 12) is client (259, -11), since the client area starts at window (4, 23). A
        // box there shows button face; with no box there, caption colour shows.
        EXPECT_EQ(
            client_pixel(boxed, 263 - 4, 12 - 23), c.at_maximize == HTCAPTION ? caption : face);
        EXPECT_EQ(
            client_pixel(boxed, 247 - 4, 12 - 23), c.at_minimize == HTCAPTION ? caption : face);
        destroy_window(boxed);
    }
}

TEST_F(NonClientTest, TheSystemBoxDrawsTheSystemMenuGlyph)
{
    // The box is (5, 5)-(21, 21) in window coordinates; the bar 7 x 3 at (9, 11), its
    // shadow one pixel down and right.
    auto at = [&](int32_t x, int32_t y) { return client_pixel(window, x - 4, y - 23); };
    // The bar covers x 9..15 and y 11..13, so its shadow's far corner is (16, 14). (12, 12) lies
    // inside the bar, and (17, 12) lies past the shadow.
    EXPECT_EQ(at(6, 6), pixel_from_colorref(get_sys_color(COLOR_BTNFACE)));
    EXPECT_EQ(at(9, 11), pixel_from_colorref(get_sys_color(COLOR_WINDOWFRAME)));
    EXPECT_EQ(at(12, 12), pixel_from_colorref(get_sys_color(COLOR_WINDOW)));
    EXPECT_EQ(at(16, 14), pixel_from_colorref(get_sys_color(COLOR_BTNSHADOW)));
    EXPECT_EQ(at(17, 12), pixel_from_colorref(get_sys_color(COLOR_BTNFACE)));
}

// Runs the message loop until the window is gone or the queue would block.
static void run_until_idle()
{
    Msg msg;
    // The guard bounds the loop at 1000 messages; otherwise it ends when the queue is empty.
    for (int guard = 0; guard < 1000 && peek_message(msg, PM_REMOVE); guard++) {
        translate_message(msg);
        dispatch_message(msg);
    }
}

TEST_F(NonClientTest, AClickOnTheCloseBoxClosesTheWindow)
{
    // Screen (385, 112) is window (285, 12), inside the close box; the release one pixel away is
    // still inside it.
    input_mouse_button(MouseButton::left, true, Point { 385, 112 });
    input_mouse_button(MouseButton::left, false, Point { 386, 113 });
    run_until_idle();
    EXPECT_FALSE(is_window(window));
    Seen got = take_seen();
    Seen expected { "W WM_NCLBUTTONDOWN", "W WM_CAPTURECHANGED", "W WM_SYSCOMMAND", "W WM_CLOSE" };
    ASSERT_GE(got.size(), expected.size());
    // Only the first four messages are compared in order, since more follow. WM_DESTROY need only
    // appear somewhere after them.
    EXPECT_EQ(Seen(got.begin(), got.begin() + long(expected.size())), expected);
    EXPECT_NE(std::find(got.begin(), got.end(), "W WM_DESTROY"), got.end());
}

TEST_F(NonClientTest, ReleasingAwayFromTheCloseBoxDoesNothing)
{
    input_mouse_button(MouseButton::left, true, Point { 385, 112 });
    // Moving into the client area before release cancels the close, and the capture is given up.
    input_mouse_move(Point { 200, 200 });
    input_mouse_button(MouseButton::left, false, Point { 200, 200 });
    run_until_idle();
    EXPECT_TRUE(is_window(window));
    Seen got = take_seen();
    EXPECT_EQ(std::count(got.begin(), got.end(), "W WM_SYSCOMMAND"), 0);
    EXPECT_FALSE(get_capture());
}

TEST_F(NonClientTest, CaptionButtonsMaximiseAndMinimise)
{
    // Screen (370, 112) is window (270, 12), the maximise box.
    input_mouse_button(MouseButton::left, true, Point { 370, 112 });
    input_mouse_button(MouseButton::left, false, Point { 370, 112 });
    run_until_idle();
    EXPECT_TRUE(is_zoomed(window));
    // Restore and minimise are sent as WM_SYSCOMMAND directly, not clicked.
    send_message(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(is_zoomed(window));
    send_message(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_TRUE(is_iconic(window));
}

TEST_F(NonClientTest, TheCaptionShowsActivation)
{
    uint32_t active = pixel_from_colorref(get_sys_color(COLOR_ACTIVECAPTION));
    uint32_t inactive = pixel_from_colorref(get_sys_color(COLOR_INACTIVECAPTION));
    set_active_window(window);
    // For the tool window, client y -6 is window y 12, inside its caption rows 3..16.
    EXPECT_EQ(client_pixel(window, 150, -10), active); // the caption lies above the client area
    EXPECT_EQ(client_pixel(tool, 40, -6), inactive);
    set_active_window(tool);
    EXPECT_EQ(client_pixel(window, 150, -10), inactive);
    EXPECT_EQ(client_pixel(tool, 40, -6), active);
    // Client x -4 is window x 0, the outermost frame column.
    EXPECT_EQ(client_pixel(window, -4, 50),
        pixel_from_colorref(get_sys_color(COLOR_3DLIGHT))); // outer frame
}

static int g_caption_calls = 0;
static Rect g_caption_area;

// Only counts calls and keeps the caption area; it draws nothing.
static void note_caption(WindowHandle, Surface&, const RectList&, const Rect& area, uint32_t)
{
    g_caption_calls++;
    g_caption_area = area;
}

TEST_F(NonClientTest, TheTextLayerDrawsCaptionTitles)
{
    g_caption_calls = 0;
    // The painter is installed only around set_window_text, so exactly one caption repaint comes
    // from the title change.
    nonclient_set_caption_text_painter(note_caption);
    set_window_text(window, "New title");
    nonclient_set_caption_text_painter(nullptr);
    // The area runs from 2 pixels right of the system box's right edge (21) to 2 pixels left of
    // the minimise box (244), over caption rows 4..21.
    EXPECT_EQ(g_caption_calls, 1);
    // Between the system menu box and the minimise box, in surface coordinates.
    EXPECT_EQ(g_caption_area, (Rect { 21 + 2, 4, 244 - 2, 22 }));
}

TEST(Metrics, FollowTheScreenOfTheBackend)
{
    // The headless backend has one 1024 x 768 screen. An unknown metric index returns 0, and so
    // does an invalid colour index.
    EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(get_system_metrics(SM_CYSCREEN), 768);
    EXPECT_EQ(get_system_metrics(SM_CXVIRTUALSCREEN), 1024);
    EXPECT_EQ(get_system_metrics(SM_CMONITORS), 1);
    EXPECT_EQ(get_system_metrics(SM_CYCAPTION), 19);
    EXPECT_EQ(get_system_metrics(9999), 0);
    EXPECT_EQ(get_sys_color(COLOR_BTNFACE), rgb(192, 192, 192));
    EXPECT_EQ(get_sys_color(-1), 0u);
    int index = COLOR_BTNFACE;
    uint32_t color = 0;
    // set_sys_colors reports success but leaves the colour scheme as it was.
    EXPECT_TRUE(set_sys_colors(1, &index, &color));
    EXPECT_EQ(get_sys_color(COLOR_BTNFACE), rgb(192, 192, 192)); // the scheme is fixed
}

// Compact metrics are this program's own: its frames follow them and its windows hear of them.
TEST_F(NonClientTest, NonClientMetricsSetByTheProgramShapeItsFrames)
{
    NonClientMetrics metrics;
    ASSERT_TRUE(system_parameters_info(SPI_GETNONCLIENTMETRICS, metrics.size, &metrics, 0));
    // The stored caption height is one less than SM_CYCAPTION, 18 against 19; likewise 12 becomes
    // 13, 10 becomes 11 and 14 becomes 15 below.
    EXPECT_EQ(metrics.caption_height, get_system_metrics(SM_CYCAPTION) - 1);
    Rect before;
    get_client_rect(window, before);

    NonClientMetrics bad = metrics;
    // A negative menu height is rejected with error 87, and none of the structure is applied.
    bad.menu_height = -1;
    EXPECT_FALSE(system_parameters_info(SPI_SETNONCLIENTMETRICS, bad.size, &bad, SPIF_SENDCHANGE));
    EXPECT_EQ(get_last_error(), 87u);

    metrics.caption_height = 12;
    metrics.sm_caption_height = 10;
    metrics.menu_height = 14;
    int changes = 0;
    // Counts the setting-change notices that reach the main window, and returns nullopt for every
    // message.
    answer = [&](WindowHandle target, uint32_t message, WParam wparam,
                 LParam) -> std::optional<LResult> {
        if (target == window && message == WM_SETTINGCHANGE && wparam == SPI_SETNONCLIENTMETRICS)
            changes++;
        return std::nullopt;
    };
    ASSERT_TRUE(
        system_parameters_info(SPI_SETNONCLIENTMETRICS, metrics.size, &metrics, SPIF_SENDCHANGE));
    EXPECT_EQ(get_system_metrics(SM_CYCAPTION), 13);
    EXPECT_EQ(get_system_metrics(SM_CYSMCAPTION), 11);
    EXPECT_EQ(get_system_metrics(SM_CYMENU), 15);
    Rect after;
    get_client_rect(window, after);
    // The window keeps its outer size, so shrinking the caption from 19 to 13 rows gives 6 rows to
    // the client area.
    EXPECT_EQ(after.height(), before.height() + 6);
    EXPECT_EQ(changes, 1);
    answer = nullptr;
    NonClientMetrics read_back;
    ASSERT_TRUE(system_parameters_info(SPI_GETNONCLIENTMETRICS, read_back.size, &read_back, 0));
    EXPECT_EQ(read_back.menu_height, 14);

    // Resetting the window system restores the default metrics.
    window_system_reset();
    EXPECT_EQ(get_system_metrics(SM_CYCAPTION), 19);
}

} // namespace
