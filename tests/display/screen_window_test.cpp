/*
 * Tests of the stage window's message handler, driven through a headless platform whose script
 * only waits. SetUp creates a stage window at (100, 50) and a sender window, resets the display
 * state, points the screen at the stage, drains queued messages, installs a close hook, and
 * registers the kernel module and a recording video module. Messages go through stage_proc, which
 * offers each to screen_window_message first and falls back to the default procedure, noting mouse
 * messages on the way. The tests check which messages the handler declines, relayed mouse data,
 * painting, module notices, closing, timer peeks, input flushing and the cover window.
 */
#include "platform/backend/backend.h"
#include "platform/backend/headless.h"
#include "platform/backend/script.h"
#include "platform/gdi/region.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/timer.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/display/draw/palette.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_window.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/kernel/kernel.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Its right and bottom give the stage window's width and height, 320 by 240.
constexpr Rect kStage { 0, 0, 320, 240 };

// What reached the services around the handler, in order.
struct Seen {
    // Texts noted by stage_proc and the close hook, in the order they happened.
    std::vector<std::string> calls;
    // Each module message type the recording video module received.
    std::vector<int> modules;
    // How many relay answers the sender window received.
    int relay_answers = 0;
};
Seen* g_seen = nullptr;

void note(const std::string& text) { g_seen->calls.push_back(text); }
std::string point_text(const char* name, int32_t x, int32_t y)
{
    return std::string(name) + " " + std::to_string(x) + "," + std::to_string(y);
}

// A message the handler takes returns its result unchanged; a declined mouse message is noted as
// "message x,y" and then handed to def_window_proc like everything else.
plat::LResult stage_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    plat::LResult result = 0;
    if (window == screen_window() && screen_window_message(window, message, wparam, lparam, result))
        return result;
    // Keys and the mouse are the program's: a replayed mouse message arrives here.
    if (window == screen_window() && screen_is_mouse_message(message))
        note(point_text(std::to_string(message).c_str(), plat::get_x_lparam(lparam),
            plat::get_y_lparam(lparam)));
    return plat::def_window_proc(window, message, wparam, lparam);
}

plat::LResult sender_proc(
    plat::WindowHandle window, uint32_t message, plat::WParam wparam, plat::LParam lparam)
{
    if (message == kMsgRelayMouseAnswer)
        g_seen->relay_answers++;
    return plat::def_window_proc(window, message, wparam, lparam);
}

// Registered in the video slot; it records every message type and answers 0.
int recording_module(ModuleMessage* message)
{
    g_seen->modules.push_back(message->message);
    return 0;
}

class ScreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::HeadlessOptions options;
        options.screen = plat::Size { 640, 480 };
        std::string error;
        // A script that ended would close the program: this one waits longer than any case.
        plat::ScriptCommand wait;
        // An hour, longer than any test runs.
        wait.ms = 3600000;
        ASSERT_TRUE(plat::headless_start_with(options, { wait }, error)) << error;
        register_window_class("ScreenWindowStage", stage_proc);
        register_window_class("ScreenWindowSender", sender_proc);
        window = plat::create_window_ex(0, "ScreenWindowStage", "Stage",
            plat::WS_POPUP | plat::WS_VISIBLE, 100, 50, kStage.right, kStage.bottom, {}, 0, {},
            nullptr);
        sender = plat::create_window_ex(0, "ScreenWindowSender", "Sender",
            plat::WS_POPUP | plat::WS_VISIBLE, 500, 300, 50, 50, {}, 0, {}, nullptr);
        ASSERT_TRUE(window && sender);
        dlist_reset();
        dobj_reset();
        screen_reset();
        pal_reset();
        screen_window_reset();
        screen_init();
        screen_set_window(window);
        plat::set_active_window(window);
        // Nothing waits: the windows need no paint, and what their creation posted is gone.
        plat::validate_rect(window, nullptr);
        plat::validate_rect(sender, nullptr);
        plat::Msg msg;
        for (int i = 0; i < 100 && plat::peek_message(msg, plat::PM_REMOVE); i++) { }
        g_seen = &seen;
        install_hooks();
        modmsg_register(kSlotKernel, exec_kernel_module);
        modmsg_register(kSlotVideo, recording_module);
        // Module messages are sent only once the records are marked open.
        exec_set_records_open(true);
    }
    void TearDown() override
    {
        // All modules are suspended before the module table and kernel are reset.
        modmsg_suspend_all(1);
        modmsg_reset();
        exec_kernel_reset_all();
        screen_window_reset();
        dlist_reset();
        screen_reset();
        dobj_reset();
        g_seen = nullptr;
        plat::window_system_reset();
        plat::script_reset();
        plat::backend_set(nullptr);
        plat::clock_set_wait_hook(nullptr);
        plat::clock_use_real();
    }

    static void register_window_class(const char* name, plat::WindowProc proc)
    {
        plat::WindowClass window_class;
        window_class.proc = proc;
        window_class.class_name = name;
        plat::register_class(window_class);
    }
    static void install_hooks()
    {
        struct Window final : ScreenWindowHooks {
            void request_close() override { note("close"); }
        };
        // Static, so the installed provider outlives install_hooks; request_close only notes
        // "close".
        static Window window;
        provider_install<ScreenWindowHooks>(&window);
    }

    plat::LResult send(uint32_t message, plat::WParam wparam = 0, plat::LParam lparam = 0)
    {
        return plat::send_message(window, message, wparam, lparam);
    }
    // A relayed mouse message of size bytes, from the window with the id.
    plat::LResult relay(uint32_t message, int16_t x, int16_t y, uint32_t size, uint32_t from)
    {
        // Layout: the message, the button state, x and y, each 16-bit little-endian, in a buffer
        // of kRelayMouseSize bytes.
        uint8_t data[kRelayMouseSize] = {};
        plat::store_u16le(data, uint16_t(message));
        plat::store_u16le(data + 2, 1); // MK_LBUTTON
        plat::store_u16le(data + 4, uint16_t(x));
        plat::store_u16le(data + 6, uint16_t(y));
        plat::CopyDataStruct copy;
        copy.dw_data = kCopyDataRelayMouse;
        // size may differ from the buffer, so short and longer declared lengths can be tried.
        copy.cb_data = size;
        copy.lp_data = data;
        // wparam carries the id of the window that sent the data; the answer goes to it.
        return send(plat::WM_COPYDATA, from, plat::LParam(&copy));
    }

    plat::WindowHandle window;
    plat::WindowHandle sender;
    Seen seen;
};

// Keys, the mouse and the mouse's capture are routed by the program above; the handler leaves
// them to it, and input-method messages go on to the window procedure too.
TEST_F(ScreenWindowTest, InputIsLeftToTheProgram)
{
    static const uint32_t kInput[]
        = { plat::WM_KEYDOWN, plat::WM_SYSKEYDOWN, plat::WM_KEYUP, plat::WM_CHAR, plat::WM_SYSKEYUP,
              plat::WM_MOUSEMOVE, plat::WM_LBUTTONDOWN, plat::WM_LBUTTONDBLCLK, plat::WM_RBUTTONUP,
              plat::WM_MBUTTONDBLCLK, plat::WM_CAPTURECHANGED, plat::WM_IME_COMPOSITION };
    for (uint32_t message : kInput) {
        SCOPED_TRACE(message);
        // Preset to 7 to show the handler writes 0 even when it declines the message.
        plat::LResult result = 7;
        EXPECT_FALSE(screen_window_message(window, message, 'A', plat::make_lparam(5, 5), result));
        EXPECT_EQ(result, 0);
        // Capture changes and input-method messages are neither key nor mouse messages, yet the
        // handler declines them as well.
        EXPECT_EQ(screen_is_key_message(message) || screen_is_mouse_message(message),
            message != plat::WM_CAPTURECHANGED && message != plat::WM_IME_COMPOSITION);
    }
    EXPECT_TRUE(seen.calls.empty());
}

struct RelayCase {
    const char* name;
    uint32_t message;
    uint32_t size;
    bool from_sender; // else from a window that does not exist
    plat::LResult answer;
    const char* call; // the message replayed and its point ("" nothing replayed)
};

TEST_F(ScreenWindowTest, RelayedMouseMessagesAreAnsweredAndReplayedAtTheClientPoint)
{
    // The screen point (120, 80) minus the client origin (100, 50) gives (20, 30); 513 and 512 are
    // WM_LBUTTONDOWN and WM_MOUSEMOVE. Data of 9 bytes is refused while 16 is accepted, the wheel
    // is answered 0, and a sender id with no window is answered 0 and nothing is replayed.
    static const RelayCase kCases[] = {
        { "left press", plat::WM_LBUTTONDOWN, 10, true, 1, "513 20,30" },
        { "longer data", plat::WM_MOUSEMOVE, 16, true, 1, "512 20,30" },
        { "wheel is no mouse message", plat::WM_MOUSEWHEEL, 10, true, 0, "" },
        { "short data", plat::WM_LBUTTONDOWN, 9, true, 0, "" },
        { "sender gone", plat::WM_LBUTTONDOWN, 10, false, 0, "" },
    };
    for (const RelayCase& row : kCases) {
        SCOPED_TRACE(row.name);
        seen.calls.clear();
        seen.relay_answers = 0;
        // The window's client area starts at (100, 50) on the screen.
        plat::LResult answer
            = relay(row.message, 120, 80, row.size, row.from_sender ? sender.id : 0x7FFF);
        EXPECT_EQ(answer, row.answer);
        // The sender is sent an answer message only when the relay was accepted.
        EXPECT_EQ(seen.relay_answers, row.answer ? 1 : 0);
        std::vector<std::string> expected;
        if (*row.call)
            expected.push_back(row.call);
        EXPECT_EQ(seen.calls, expected);
    }
}

TEST_F(ScreenWindowTest, PaintGoesThroughTheRefreshAndNothingElseErases)
{
    // Erasing the background is answered 1 and damages nothing.
    EXPECT_EQ(send(plat::WM_ERASEBKGND), 1);
    EXPECT_FALSE(screen_refresh_needed());
    plat::LResult result = 0;
    // wparam 1 names no region, so nothing is damaged.
    EXPECT_FALSE(
        screen_window_message(window, plat::WM_NCPAINT, 1, 0, result)); // no region: nothing
    EXPECT_FALSE(screen_refresh_needed());

    // A frame region reaching 10 pixels into the client area damages the stage there.
    plat::GdiObject region = plat::create_rect_rgn(100, 50, 110, 60);
    screen_window_message(window, plat::WM_NCPAINT, region.id, 0, result);
    plat::delete_object(region);
    EXPECT_TRUE(screen_refresh_needed());

    plat::invalidate_rect(window, nullptr, true);
    // The paint is done by the refresh, which clears the pending need and leaves no update
    // rectangle.
    EXPECT_TRUE(plat::update_window(window));
    EXPECT_FALSE(screen_refresh_needed()); // painted by the refresh
    Rect update;
    EXPECT_FALSE(plat::get_update_rect(window, &update, false));
}

TEST_F(ScreenWindowTest, ActivationShowingAndMovesReachTheModules)
{
    // WM_SHOWWINDOW counts only after screen_send_first_messages has run, and then only once.
    send(plat::WM_SHOWWINDOW, 1); // not after a creation: nothing
    screen_send_first_messages(); // as a piece that opens does
    send(plat::WM_SHOWWINDOW, 1); // only the first one counts
    send(kMsgAppActivation, 1);
    send(kMsgAppActivation, 0);
    send(plat::WM_MOVE);
    // Activation 1 and 0 map to activate and deactivate, and WM_MOVE to window moved.
    EXPECT_EQ(seen.modules,
        (std::vector<int> {
            kModWindowShown, kModAppActivate, kModAppDeactivate, kModWindowMoved }));

    // With all modules suspended, activation reaches no module.
    modmsg_suspend_all(0);
    seen.modules.clear();
    send(kMsgAppActivation, 1);
    EXPECT_EQ(seen.modules, std::vector<int> {});
}

TEST_F(ScreenWindowTest, CloseAsksTheProgramAndIsAnswered)
{
    plat::LResult result = 5;
    // The close is handled with result 0 through the close hook only; the window is not destroyed.
    EXPECT_TRUE(screen_window_message(window, plat::WM_CLOSE, 0, 0, result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen.calls, std::vector<std::string> { "close" });
    EXPECT_TRUE(plat::is_window(window));
}

TEST_F(ScreenWindowTest, PeekingIgnoresATimerAfterATimer)
{
    // An empty queue gives false.
    EXPECT_FALSE(screen_peek_message(1));
    plat::set_timer(window, 2, 1, nullptr);
    // Each empty peek lets a millisecond pass: the timer comes due, and the first WM_TIMER
    // after an empty queue counts.
    int peeks = 1;
    // Loops until the timer's first WM_TIMER is seen, giving up after 50 peeks.
    while (peeks < 50 && !screen_peek_message(1))
        peeks++;
    EXPECT_LT(peeks, 50); // timers come 10 ms apart at the least
    // With 1, the same timer seen again counts as a repeat and gives false; with 0 it is reported.
    EXPECT_FALSE(screen_peek_message(1)); // the same one seen again: a repeat
    EXPECT_TRUE(screen_peek_message(0));
    plat::kill_timer(window, 2);
    plat::post_message(window, plat::WM_USER, 0, 0);
    // With the timer killed, a posted WM_USER counts as a message.
    EXPECT_TRUE(screen_peek_message(1));
}

TEST_F(ScreenWindowTest, FlushingInputRemovesOnlyTheKindsAsked)
{
    plat::post_message(window, plat::WM_MOUSEMOVE, 0, 0);
    plat::post_message(window, plat::WM_KEYDOWN, 'A', 0);
    plat::post_message(window, plat::WM_USER, 0, 0);
    // Only mouse messages go; the key and the user message stay, in their order.
    screen_flush_input(kFlushMouse);
    std::vector<uint32_t> left;
    plat::Msg msg;
    while (plat::peek_message(msg, window, 0, 0, plat::PM_REMOVE))
        left.push_back(msg.message);
    EXPECT_EQ(left, (std::vector<uint32_t> { plat::WM_KEYDOWN, plat::WM_USER }));

    plat::post_message(window, plat::WM_MOUSEMOVE, 0, 0);
    plat::post_message(window, plat::WM_KEYDOWN, 'A', 0);
    plat::post_message(window, plat::WM_CHAR, 'a', 0);
    // Mouse and keys together remove the mouse move, the key down and the character, leaving the
    // queue empty.
    screen_flush_input(kFlushMouse | kFlushKeys);
    EXPECT_FALSE(plat::peek_message(msg, plat::PM_REMOVE));
}

TEST_F(ScreenWindowTest, TheCoverLiesOverTheWindowWithoutTakingActivation)
{
    plat::WindowHandle cover = screen_create_cover(window);
    ASSERT_TRUE(cover);
    Rect frame;
    ASSERT_TRUE(plat::get_window_rect(cover, frame));
    // The cover starts at the client origin (100, 50) and reaches one pixel past the 320 by 240
    // stage on the right and bottom.
    EXPECT_EQ(frame, (Rect { 100, 50, 421, 291 }));
    EXPECT_TRUE(plat::is_window_visible(cover));
    EXPECT_EQ(plat::get_active_window(), window);
    // The cover answers 0 to erasing and to hit testing, while the stage window stays active.
    EXPECT_EQ(plat::send_message(cover, plat::WM_ERASEBKGND, 0, 0), 0);
    EXPECT_EQ(plat::send_message(cover, plat::WM_NCHITTEST, 0, 0), 0);
    // The class is registered once; a second cover uses it.
    plat::WindowHandle second = screen_create_cover(window);
    EXPECT_TRUE(second);
    plat::destroy_window(second);
    plat::destroy_window(cover);
}

} // namespace
