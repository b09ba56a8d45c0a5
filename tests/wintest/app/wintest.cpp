// wintest: a small program for end-to-end tests of the window layer. A captioned main window
// (blue) holds a panel (red; a click turns it green and back) and shows a black square for
// each character typed; a tool window (yellow) sits beside it; a timer ticks three times. It
// logs what it sees to the event log (each place a drag of its caption takes the main window
// through, too), so a script can check the program's reactions. For tests between programs it
// answers WM_USER+1 with wParam + lParam and WM_COPYDATA with its byte count; WM_USER+2 makes
// it send WM_USER+1 with the same parameters back to the sender's main window; WM_USER+3 keeps
// it busy for wParam ms of real time; WM_USER+4 keeps it busy for 300 ms (so that the sender's
// next send waits), then sends as WM_USER+2 does, crossing that send; WM_USER+5 logs the name of
// the global atom in wParam. Started with "--menu" the main window has a menu bar: File (Toggle
// panel, Exit) and Help (About); it logs each command. A press in the main window holds the
// capture until its release and logs each point the pointer passes through.
// Started with "--author N" (and "--busy K") it stands in for an authoring window: its main
// window is an SVXMainClass window titled "Author" that answers notifications (1228) with N and
// calls (WM_COPYDATA 1226) with a result packet (1227) sent back during the call, after
// answering 57 K times; asked whether a file is open there (WM_USER+12) it answers 2, not open.
#include "platform/backend/backend_start.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/atom.h"
#include "platform/kernel/log.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/keyboard.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/nonclient.h"
#include "platform/window/paint.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace plat;

namespace {

constexpr int kPanelId = 10;
constexpr uintptr_t kTickTimer = 1;
constexpr int kTicksWanted = 3;
constexpr uint32_t kTogglePanel = 1;
constexpr uint32_t kExit = 2;
constexpr uint32_t kAbout = 3;

struct App {
    WindowHandle main;
    WindowHandle panel;
    WindowHandle tool;
    bool panel_green = false;
    bool dragged = false; // between WM_ENTERSIZEMOVE and WM_EXITSIZEMOVE
    Rect drag_start; // the main window when the drag began
    bool held = false; // a press in the main window holds the capture until its release
    int ticks = 0;
    std::string typed;
    bool author = false;
    int author_answer = 1;
    int busy = 0; // calls answered 57 before the first is taken
};

App s_app;

void note(const std::string& text) { log_event("wintest: " + text); }

std::string point_text(LParam lparam)
{
    return std::to_string(get_x_lparam(lparam)) + "," + std::to_string(get_y_lparam(lparam));
}

void fill(DcHandle dc, const Rect& rect, uint32_t color)
{
    GdiObject brush = create_solid_brush(color);
    fill_rect(dc, rect, brush);
    delete_object(brush);
}

void paint_main(WindowHandle window)
{
    PaintStruct paint;
    DcHandle dc = begin_paint(window, paint);
    fill(dc, Rect { 200, 20, 380, 120 }, rgb(255, 255, 255));
    for (size_t i = 0; i < s_app.typed.size(); i++) {
        int32_t x = 10 + int32_t(i) * 12;
        fill(dc, Rect { x, 200, x + 8, 208 }, rgb(0, 0, 0));
    }
    end_paint(window, paint);
}

void on_char(WindowHandle window, WParam wparam)
{
    char c = char(wparam);
    if (c == '\r') {
        note("typed \"" + s_app.typed + "\"");
        return;
    }
    s_app.typed += c;
    note(std::string("char ") + c);
    invalidate_rect(window, nullptr, true);
}

// Each step of a drag is logged, so that a test can see the window never jump back.
void note_place(WindowHandle window, const char* what)
{
    Rect rect;
    get_window_rect(window, rect);
    note(std::string("main ") + what + " " + std::to_string(rect.left) + ","
        + std::to_string(rect.top));
}

std::string size_text(const Rect& rect)
{
    return std::to_string(rect.width()) + "x" + std::to_string(rect.height());
}

// After a drag: where the main window went and, when the drag was on its frame, its new size.
void note_drag_end(WindowHandle window)
{
    note_place(window, "moved to");
    Rect rect;
    get_window_rect(window, rect);
    if (rect.width() != s_app.drag_start.width() || rect.height() != s_app.drag_start.height())
        note("main sized to " + size_text(rect));
}

void on_timer(WindowHandle window)
{
    s_app.ticks++;
    note("tick " + std::to_string(s_app.ticks));
    if (s_app.ticks == kTicksWanted)
        kill_timer(window, kTickTimer);
}

constexpr uint32_t kAdd = WM_USER + 1;
constexpr uint32_t kSendBack = WM_USER + 2;
constexpr uint32_t kStayBusy = WM_USER + 3;
constexpr uint32_t kCross = WM_USER + 4;
constexpr uint32_t kAtomName = WM_USER + 5;
// The runtime asks every window of its main class whether a file it opens is open there; the
// author holds none of the runtime's files ("not open").
constexpr uint32_t kFileQuestion = WM_USER + 12;
constexpr LResult kFileNotOpen = 2;

struct SenderSearch {
    uint32_t pid = 0;
    WindowHandle found;
};

bool is_senders_main(WindowHandle window, LParam lparam)
{
    auto* search = reinterpret_cast<SenderSearch*>(lparam);
    uint32_t pid = 0;
    char name[64];
    get_window_thread_process_id(window, &pid);
    if (pid != search->pid || !get_class_name(window, name, sizeof name)
        || std::strcmp(name, "WinTestMain") != 0)
        return true;
    search->found = window;
    return false;
}

// Sends WM_USER+1 to the main window of the program the message came from.
LResult send_to_sender(WParam wparam, LParam lparam)
{
    SenderSearch search;
    search.pid = get_message_sender_process();
    if (search.pid)
        enum_windows(is_senders_main, reinterpret_cast<LParam>(&search));
    return search.found ? send_message(search.found, kAdd, wparam, lparam) : -1;
}

void stay_busy(WParam ms)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) { }
}

constexpr WParam kCrossBusyMs = 300;

// The sender is left to end by itself: closing it from here would race with what its script
// does after the crossing send (a close that arrives first ends it before its next command).
void cross(WParam wparam, LParam lparam)
{
    stay_busy(kCrossBusyMs);
    note("crossed, answered " + std::to_string(send_to_sender(wparam, lparam)));
}

constexpr uint32_t kCallData = 1226;
constexpr uint32_t kResultData = 1227;
constexpr uint32_t kNotify = 1228;
constexpr uint32_t kHeader = 24;
constexpr uint32_t kValueSize = 16;

uint32_t read_u32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}
void put_u32(uint8_t* at, uint32_t x)
{
    for (int i = 0; i < 4; i++)
        at[i] = uint8_t(x >> 8 * i);
}

// A value's text (inline or in the text area), empty when it lies outside the packet.
std::string value_text(const uint8_t* bytes, uint32_t size, const uint8_t* value)
{
    uint32_t length = read_u32(value + 4);
    if (length == 0)
        return {};
    if (value[2] == 0)
        return length <= 8 ? std::string(reinterpret_cast<const char*>(value + 8), length - 1)
                           : std::string();
    uint32_t offset = read_u32(value + 8);
    if (offset > size || length > size - offset)
        return {};
    return std::string(reinterpret_cast<const char*>(bytes + offset), length - 1);
}

// "integer 5", "text \"...\"", "symbol #blue", "list \"[1, 2]\"".
std::string describe_value(const uint8_t* bytes, uint32_t size, const uint8_t* value)
{
    switch (value[1]) {
    case 0: return "text \"" + value_text(bytes, size, value) + "\"";
    case 1: return "integer " + std::to_string(int32_t(read_u32(value + 2)));
    case 20: return "symbol #" + value_text(bytes, size, value);
    case 19: return "list \"" + value_text(bytes, size, value) + "\"";
    default: return "type " + std::to_string(value[1]);
    }
}

// The result of a call: code 0, the text "from author", 0 and 0, the caller's tokens.
std::vector<uint8_t> result_packet(const uint8_t* call)
{
    const char text[] = "from author";
    std::vector<uint8_t> packet(kHeader + 3 * kValueSize + sizeof text, 0);
    put_u32(packet.data() + 4, uint32_t(packet.size()));
    put_u32(packet.data() + 8, 3);
    std::memcpy(packet.data() + 12, call + 12, 12);
    uint8_t* first = packet.data() + kHeader;
    first[2] = 5;
    put_u32(first + 4, sizeof text);
    put_u32(first + 8, kHeader + 3 * kValueSize);
    first[kValueSize + 1] = 1;
    first[2 * kValueSize + 1] = 1;
    std::memcpy(packet.data() + kHeader + 3 * kValueSize, text, sizeof text);
    return packet;
}

LResult on_author_call(WParam caller, const CopyDataStruct& data)
{
    if (s_app.busy > 0) {
        s_app.busy--;
        return 57;
    }
    const auto* bytes = static_cast<const uint8_t*>(data.lp_data);
    uint32_t size = data.cb_data;
    if (!bytes || size < kHeader)
        return 18;
    uint32_t count = read_u32(bytes + 8);
    if (count > (size - kHeader) / kValueSize)
        return 18;
    std::string line
        = "author call " + std::to_string(read_u32(bytes)) + " " + std::to_string(count);
    for (uint32_t i = 0; i < count; i++)
        line += " " + describe_value(bytes, size, bytes + kHeader + i * kValueSize);
    note(line);
    std::vector<uint8_t> packet = result_packet(bytes);
    CopyDataStruct back { kResultData, uint32_t(packet.size()), packet.data() };
    LResult answer = 0;
    send_message_timeout(WindowHandle(uint32_t(caller)), WM_COPYDATA, WParam(s_app.main.id),
        reinterpret_cast<LParam>(&back), SMTO_ABORTIFHUNG, 10000, &answer);
    return 0;
}

LResult on_copy_data(WParam wparam, LParam lparam)
{
    auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
    if (data && s_app.author && data->dw_data == kCallData)
        return on_author_call(wparam, *data);
    return data ? LResult(data->cb_data) : 0;
}

LResult on_notify(WParam wparam, LParam lparam)
{
    note("author notified wparam " + std::to_string(wparam) + " lparam " + std::to_string(lparam)
        + " answered " + std::to_string(s_app.author_answer));
    return s_app.author_answer;
}

void note_atom(WParam atom)
{
    char name[300];
    if (global_get_atom_name(Atom(atom), name, sizeof name))
        note(std::string("atom ") + name);
    else
        note("no atom " + std::to_string(atom));
}

void on_command(WindowHandle window, WParam wparam)
{
    note("command " + std::to_string(loword(wparam)));
    if (loword(wparam) == kTogglePanel) {
        s_app.panel_green = !s_app.panel_green;
        invalidate_rect(s_app.panel, nullptr, false);
    } else if (loword(wparam) == kExit) {
        post_message(window, WM_CLOSE, 0, 0);
    }
}

MenuHandle make_menu_bar()
{
    MenuHandle file = create_popup_menu();
    append_menu(file, MF_STRING, kTogglePanel, "&Toggle panel\tF2");
    append_menu(file, MF_SEPARATOR, 0, nullptr);
    append_menu(file, MF_STRING, kExit, "E&xit");
    MenuHandle help = create_popup_menu();
    append_menu(help, MF_STRING, kAbout, "&About");
    MenuHandle bar = create_menu();
    append_menu(bar, MF_POPUP, file.id, "&File");
    append_menu(bar, MF_POPUP, help.id, "&Help");
    return bar;
}

LResult main_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    if (message == kNotify && s_app.author)
        return on_notify(wparam, lparam);
    if (message == kFileQuestion && s_app.author)
        return kFileNotOpen;
    switch (message) {
    case kAdd: return LResult(wparam) + lparam;
    case kSendBack: return send_to_sender(wparam, lparam);
    case kStayBusy: stay_busy(wparam); return 0;
    case kCross: cross(wparam, lparam); return 0;
    case kAtomName: note_atom(wparam); return 0;
    case WM_COPYDATA: return on_copy_data(wparam, lparam);
    case WM_COMMAND: on_command(window, wparam); return 0;
    case WM_PAINT: paint_main(window); return 0;
    case WM_CHAR: on_char(window, wparam); return 0;
    case WM_KEYDOWN:
        if (wparam == VK_F5)
            note("key F5");
        return 0;
    case WM_TIMER: on_timer(window); return 0;
    case WM_ENTERSIZEMOVE:
        s_app.dragged = true;
        get_window_rect(window, s_app.drag_start);
        return 0;
    case WM_MOVE:
        if (s_app.dragged)
            note_place(window, "moving to");
        return 0;
    case WM_EXITSIZEMOVE:
        s_app.dragged = false;
        note_drag_end(window);
        return 0;
    case WM_SIZE:
        if (s_app.dragged)
            note("main sizing to " + std::to_string(loword(lparam)) + "x"
                + std::to_string(hiword(lparam)));
        break;
    case WM_LBUTTONDOWN:
        note("main click " + point_text(lparam));
        set_capture(window);
        s_app.held = true;
        return 0;
    case WM_MOUSEMOVE:
        if (s_app.held)
            note("main drag " + point_text(lparam));
        return 0;
    case WM_LBUTTONUP:
        if (s_app.held)
            release_capture();
        s_app.held = false;
        return 0;
    case WM_RBUTTONDOWN: note("main right click " + point_text(lparam)); return 0;
    case WM_CLOSE: note("close requested"); break;
    case WM_DESTROY:
        note("bye after " + std::to_string(s_app.ticks) + " ticks");
        post_quit_message(0);
        return 0;
    default: break;
    }
    return def_window_proc(window, message, wparam, lparam);
}

LResult panel_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    switch (message) {
    case WM_PAINT: {
        PaintStruct paint;
        DcHandle dc = begin_paint(window, paint);
        Rect client;
        get_client_rect(window, client);
        fill(dc, client, s_app.panel_green ? rgb(0, 255, 0) : rgb(255, 0, 0));
        end_paint(window, paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        note("panel click " + point_text(lparam));
        s_app.panel_green = !s_app.panel_green;
        invalidate_rect(window, nullptr, false);
        return 0;
    case WM_LBUTTONDBLCLK: note("panel double click"); return 0;
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

LResult tool_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    if (message == WM_LBUTTONDOWN)
        note("tool click " + point_text(lparam));
    return def_window_proc(window, message, wparam, lparam);
}

bool register_classes()
{
    WindowClass main_class;
    main_class.proc = main_proc;
    main_class.class_name = "WinTestMain";
    main_class.background = create_solid_brush(rgb(0, 0, 255));
    WindowClass panel_class;
    panel_class.style = CS_DBLCLKS;
    panel_class.proc = panel_proc;
    panel_class.class_name = "WinTestPanel";
    WindowClass tool_class;
    tool_class.proc = tool_proc;
    tool_class.class_name = "WinTestTool";
    tool_class.background = create_solid_brush(rgb(255, 255, 0));
    if (s_app.author)
        main_class.class_name = "SVXMainClass";
    return register_class(main_class) && register_class(panel_class) && register_class(tool_class);
}

bool create_windows(bool with_menu)
{
    MenuHandle bar = with_menu ? make_menu_bar() : MenuHandle();
    s_app.main = create_window_ex(0, s_app.author ? "SVXMainClass" : "WinTestMain",
        s_app.author ? "Author" : "Win Test", WS_OVERLAPPEDWINDOW, 100, 80, 400, 300, {}, bar.id,
        {}, nullptr);
    if (!s_app.main)
        return false;
    if (s_app.author)
        note("author window " + std::to_string(s_app.main.id));
    s_app.panel = create_window_ex(0, "WinTestPanel", "", WS_CHILD | WS_VISIBLE, 20, 20, 120, 80,
        s_app.main, kPanelId, {}, nullptr);
    s_app.tool = create_window_ex(WS_EX_TOOLWINDOW, "WinTestTool", "Tools",
        WS_POPUP | WS_CAPTION | WS_SYSMENU, 560, 80, 160, 120, s_app.main, 0, {}, nullptr);
    if (!s_app.panel || !s_app.tool)
        return false;
    show_window(s_app.main, SW_SHOW);
    update_window(s_app.main);
    show_window(s_app.tool, SW_SHOWNA);
    set_timer(s_app.main, kTickTimer, 250, nullptr);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool with_menu = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--menu") == 0)
            with_menu = true;
        else if (std::strcmp(argv[i], "--author") == 0 && i + 1 < argc)
            s_app.author = true, s_app.author_answer = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--busy") == 0 && i + 1 < argc)
            s_app.busy = std::atoi(argv[++i]);
    }
    std::string error;
    if (!backend_start_from_environment(error)) {
        std::fprintf(stderr, "wintest: %s\n", error.c_str());
        return 2;
    }
    if (!register_classes() || !create_windows(with_menu)) {
        std::fprintf(stderr, "wintest: cannot make the windows\n");
        return 1;
    }
    Msg msg;
    int got = 0;
    while ((got = get_message(msg)) > 0) {
        translate_message(msg);
        dispatch_message(msg);
    }
    note(got == 0 ? "quit" : "run ended");
    return got == 0 ? int(msg.wparam) : 3;
}
