/*
 * Handles the presentation window's messages and offers small services around the window.
 * screen_window_message gets each message, sets its result and answers whether it handled it. A
 * paint turns the update rectangle into stage coordinates, damages the screen plane and refreshes;
 * a frame repaint damages only the area under the frame's region. The first show after creation
 * broadcasts kModWindowShown once, while activation and input-method messages go to the modules
 * and the focus object. It also peeks at and drains the queue, tears the window down with the
 * engine and planes, makes a cover popup, and installs the presentation and calc window hooks.
 */
#include "runtime/display/screen/screen_window.h"

#include "platform/gdi/region.h"
#include "platform/kernel/byte_io.h"
#include "platform/window/cursor.h"
#include "platform/window/defproc.h"
#include "platform/window/focus.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "platform/window/wndclass.h"
#include "runtime/calc/values/calc_hooks.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/jumps/jump.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/engine/sysfn/engine_sysvar.h"
#include "runtime/pieces/piece.h"

using namespace plat;

namespace {

struct WindowState {
    // Set by WM_CREATE and cleared by the first WM_SHOWWINDOW, so only that first show is
    // broadcast.
    bool just_created = false; // WM_CREATE seen, its first WM_SHOWWINDOW not yet
    // Only screen_peek_message uses it, to spot a timer message following another.
    uint32_t last_peeked = 0; // the message the last peek saw (WM_NULL: the queue was empty)
};

WindowState s_window;

constexpr const char* kCoverClass = "SVX_COVER";

} // namespace

bool screen_is_mouse_message(uint32_t message)
{
    // The range covers moves, clicks and double-clicks of all three buttons.
    return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK;
}

bool screen_is_key_message(uint32_t message)
{
    switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYUP: return true;
    default: return false;
    }
}

// --- paint -------------------------------------------------------------------------------------

static void on_paint(WindowHandle window)
{
    // begin_paint and end_paint validate the area; the refresh runs after end_paint, with the
    // damage already recorded in stage coordinates.
    PaintStruct paint;
    begin_paint(window, paint);
    Rect rect = paint.paint;
    screen_rect_to_stage(rect);
    screen_damage_rect(rect, kPlaneScreen);
    screen_set_refresh_needed();
    end_paint(window, paint);
    screen_refresh();
}

// The frame was repainted over the client area's edge: the stage repaints what lies under it.
static void on_nc_paint(WindowHandle window, WParam wparam)
{
    // The wparam names the region of the frame repaint. Its bounding box goes from screen to
    // client to stage coordinates, and is only damaged here; a later refresh paints it. A region
    // error or empty box damages nothing.
    Rect box;
    int kind = get_rgn_box(GdiObject(uint32_t(wparam)), box);
    if (kind == REGION_ERROR || is_rect_empty(box))
        return;
    Point top_left { box.left, box.top };
    Point bottom_right { box.right, box.bottom };
    screen_to_client(window, top_left);
    screen_to_client(window, bottom_right);
    Rect rect { top_left.x, top_left.y, bottom_right.x, bottom_right.y };
    screen_rect_to_stage(rect);
    screen_damage_rect(rect, kPlaneScreen);
}

// --- place and size ----------------------------------------------------------------------------

static void on_size()
{
    // The stage rectangle is updated before the executor hears of the new size.
    screen_update_stage_rect();
    exec_on_window_size();
}

static void on_show_window()
{
    // Every later WM_SHOWWINDOW is ignored.
    if (!s_window.just_created)
        return;
    s_window.just_created = false;
    ModuleMessage message;
    message.message = kModWindowShown;
    modmsg_broadcast(&message);
}

static void write_resume_file() { jump_write_resume_file(); }

// --- input method ------------------------------------------------------------------------------

static void on_ime(uint32_t message, WParam wparam, LParam lparam)
{
    // Without a focus object nothing is sent. The DC is lent for this one call and released after,
    // and the focus object's answer is not used.
    if (dobj_get_focus().icon == 0)
        return;
    WindowHandle window = screen_window();
    DcHandle dc = screen_get_dc(window);
    if (!dc)
        return;
    DisplayMsgArg arg;
    arg.sub_code = int16_t(message);
    arg.dc = dc;
    arg.result = int32_t(lparam);
    arg.word_param = int32_t(wparam);
    int32_t answer = 0;
    dobj_send_to_focus(kMsgImeInput, &arg, answer);
    screen_release_dc(window, dc);
}

// Another window relays a mouse message: its sender hears 1225 and the message is replayed
// here at the point in client coordinates.
static bool on_copy_data(WindowHandle window, WParam wparam, LParam lparam, LResult& result)
{
    // Only relays of kCopyDataRelayMouse are handled. The relay holds u16 message, u16 wparam and
    // i16 x and y at offsets 0, 2, 4 and 6. A relay that is short, empty, from a lost window or
    // not a mouse message is still handled, with result 0.
    const auto* data = reinterpret_cast<const CopyDataStruct*>(lparam);
    if (!data || data->dw_data != kCopyDataRelayMouse)
        return false;
    result = 0;
    if (data->cb_data < kRelayMouseSize || !data->lp_data)
        return true;
    const auto* bytes = static_cast<const uint8_t*>(data->lp_data);
    uint32_t message = load_u16le(bytes);
    uint32_t mouse_wparam = load_u16le(bytes + 2);
    // The casts to int16_t keep negative screen coordinates negative.
    Point point { int16_t(load_u16le(bytes + 4)), int16_t(load_u16le(bytes + 6)) };
    WindowHandle sender { uint32_t(wparam) };
    if (!is_window(sender) || !screen_is_mouse_message(message))
        return true;
    // The sender gets its answer before the message is replayed, and result becomes 1 only after
    // the replay.
    send_message(sender, kMsgRelayMouseAnswer, 0, 0);
    screen_to_client(window, point);
    send_message(window, message, mouse_wparam, make_lparam(uint32_t(point.x), uint32_t(point.y)));
    result = 1;
    return true;
}

static void on_app_activation(WParam wparam)
{
    // While the piece is suspended, activation changes reach no module; a non-zero wparam means
    // activation.
    if (exec_suspended())
        return;
    ModuleMessage message;
    message.message = wparam ? kModAppActivate : kModAppDeactivate;
    modmsg_broadcast(&message);
}

// --- the handler -------------------------------------------------------------------------------

bool screen_window_message(
    WindowHandle window, uint32_t message, WParam wparam, LParam lparam, LResult& result)
{
    // Every message starts with result 0; answering false leaves it to the caller's own handling.
    result = 0;
    switch (message) {
    case WM_CREATE: s_window.just_created = true; return false;
    case WM_MOVE: exec_on_window_move(); return false;
    case WM_SIZE: on_size(); return false;
    case WM_PAINT: on_paint(window); return true;
    case WM_CLOSE: provider<ScreenWindowHooks>().request_close(); return true;
    case WM_ERASEBKGND: result = 1; return true; // the stage is painted by the refresh only
    case WM_ENDSESSION:
        // The main window procedure goes on to release the program.
        if (wparam) {
            write_resume_file();
            screen_destroy_window(window);
        }
        return false;
    case WM_SHOWWINDOW: on_show_window(); return false;
    case WM_COPYDATA: return on_copy_data(window, wparam, lparam, result);
    case WM_NCPAINT: on_nc_paint(window, wparam); return false;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION: on_ime(message, wparam, lparam); return false;
    case WM_SYSCOMMAND:
        // The low four bits of the command are masked off before comparing; the resume file is
        // written and the close itself goes on.
        if ((wparam & 0xFFF0) == SC_CLOSE)
            write_resume_file();
        return false;
    case kMsgAppActivation: on_app_activation(wparam); return false;
    default: return false;
    }
}

// WM_CREATE must come first, since it sets the flag that lets this WM_SHOWWINDOW broadcast
// kModWindowShown.
void screen_send_first_messages()
{
    WindowHandle window = screen_window();
    if (!window)
        return;
    LResult result = 0;
    screen_window_message(window, WM_CREATE, 0, 0, result);
    screen_window_message(window, WM_SHOWWINDOW, 0, 0, result);
}

// --- services around the window ----------------------------------------------------------------

bool screen_peek_message(int ignore_repeated_timer)
{
    // The message stays in the queue; an empty queue resets the memory, so the next timer counts
    // afresh.
    Msg msg;
    if (!peek_message(msg, PM_NOREMOVE)) {
        s_window.last_peeked = WM_NULL;
        return false;
    }
    // When asked, a timer right after a timer reads as no message: peeks seeing TIMER, TIMER,
    // KEYDOWN answer true, false, true.
    bool repeated
        = ignore_repeated_timer && msg.message == WM_TIMER && s_window.last_peeked == WM_TIMER;
    s_window.last_peeked = msg.message;
    return !repeated;
}

static void remove_messages(WindowHandle window, uint32_t first, uint32_t last)
{
    Msg msg;
    // Removes every matching message for the window until none is left.
    while (peek_message(msg, window, first, last, PM_REMOVE)) { }
}

void screen_flush_input(int flags)
{
    // Without a window nothing is removed; each flag bit drains its own range.
    WindowHandle window = screen_window();
    if (!window)
        return;
    if (flags & kFlushMouse)
        remove_messages(window, WM_MOUSEMOVE, WM_MBUTTONDBLCLK);
    if (flags & kFlushKeys)
        remove_messages(window, WM_KEYFIRST, WM_KEYLAST);
}

bool screen_is_active()
{
    WindowHandle window = screen_window();
    // False when there is no window, as well as when another window is active.
    return window && get_active_window() == window;
}

static int send_idle(uint8_t* object, void*, void*)
{
    DisplayMsgArg arg;
    dobj_send(object, kMsgIdle, &arg);
    return 1;
}

// Every icon object hears kMsgIdle.
void dobj_send_idle() { dobj_for_each_icon(send_idle, nullptr, nullptr, nullptr); }

void screen_destroy_window(WindowHandle window)
{
    // The engine hears of the closing, the planes and window are forgotten, the list drops the
    // window and the piece closes, all before the window itself is destroyed.
    engine_window_closing();
    screen_release_planes();
    provider<ScreenWindowHooks>().win_list_forget(window);
    piece_close(0);
    destroy_window(window);
}

static LResult cover_proc(WindowHandle window, uint32_t message, WParam wparam, LParam lparam)
{
    // The cover paints nothing: a paint is only validated, and erase, hit test and frame paint
    // answer 0.
    switch (message) {
    case WM_PAINT: validate_rect(window, nullptr); return 0;
    case WM_ERASEBKGND:
    case WM_NCHITTEST:
    case WM_NCPAINT: return 0;
    default: return def_window_proc(window, message, wparam, lparam);
    }
}

static bool register_cover_class()
{
    WindowClass existing;
    // A class already registered is reused, so repeated covers register it once.
    if (get_class_info(ModuleHandle(), kCoverClass, existing))
        return true;
    WindowClass cover;
    cover.proc = cover_proc;
    cover.cursor = load_cursor(ModuleHandle(), IDC_ARROW);
    cover.class_name = kCoverClass;
    return register_class(cover) != 0;
}

WindowHandle screen_create_cover(WindowHandle window)
{
    Rect frame;
    if (!register_cover_class() || !get_window_rect(window, frame))
        return WindowHandle();
    // An owned popup over the window's frame, one pixel wider and taller, shown without taking
    // activation. If registration or the frame fails, the answer is an empty handle.
    WindowHandle cover = create_window_ex(0, kCoverClass, "", WS_POPUP, frame.left, frame.top,
        frame.width() + 1, frame.height() + 1, window, 0, ModuleHandle(), nullptr);
    if (cover)
        show_window(cover, SW_SHOWNOACTIVATE);
    return cover;
}

// --- start-up ----------------------------------------------------------------------------------

static int peek_ignoring_timer_repeats() { return screen_peek_message(1); }
static void destroy_presentation() { screen_destroy_window(screen_window()); }
static uint32_t presentation_window_id() { return screen_window().id; }

static void set_hooks(bool on)
{
    struct Presentation final : PresentationHooks {
        plat::WindowHandle presentation_window() override { return screen_window(); }
        int peek_message() override { return peek_ignoring_timer_repeats(); }
        void destroy_presentation() override { ::destroy_presentation(); }
        void dobj_send_idle() override { ::dobj_send_idle(); }
    };
    // One static object serves every install. With on false both the provider and the calc window
    // hook are removed.
    static Presentation presentation;
    provider_install<PresentationHooks>(on ? &presentation : nullptr);
    static constexpr CalcWindowHooks kCalcWindow { .presentation_window = presentation_window_id };
    hook_install(on ? &kCalcWindow : nullptr);
}

void screen_window_init() { set_hooks(true); }

// Removes the hooks, forgets the window flags and uninstalls the window provider, so a later init
// starts fresh.
void screen_window_reset()
{
    set_hooks(false);
    s_window = WindowState {};
    provider_install<ScreenWindowHooks>(nullptr);
}
