// The system functions of the interface: moving and sizing the presentation window, the menu
// bar and the task bar; and the interface's one binding entry.
#include "runtime/ui/presentation/ui_fn.h"

#include "platform/window/window.h"
#include "platform/window/winpos.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/ui/presentation/cursor.h"
#include "runtime/ui/presentation/menu.h"
#include "runtime/ui/presentation/print.h"
#include "runtime/ui/presentation/win_place.h"

#include <algorithm>

namespace {

constexpr int32_t kSmallestWidth = 200;
constexpr int32_t kSmallestHeight = 50;

bool s_clear_of_task_bar = false;

// The frame around the client area: left and top insets, and the whole extra width and height.
struct Frame {
    plat::Rect window;
    int32_t left = 0, top = 0, extra_width = 0, extra_height = 0;
};

bool frame_of(plat::WindowHandle window, Frame& out)
{
    plat::Rect client;
    plat::Point origin { 0, 0 };
    if (!window || !plat::get_window_rect(window, out.window)
        || !plat::get_client_rect(window, client) || !plat::client_to_screen(window, origin))
        return false;
    out.left = origin.x - out.window.left;
    out.top = origin.y - out.window.top;
    out.extra_width = out.window.width() - client.width();
    out.extra_height = out.window.height() - client.height();
    return true;
}

// The piece keeps its window's size when the menu bar comes or goes.
bool keeps_size_with_menu()
{
    IconId top = piece_top_icon();
    return top && node_get_attr(top, kAttrMenuOverContent) != 0;
}

// (top, left): the client area's top-left corner goes there.
void fn_move_window(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    plat::WindowHandle window = screen_window();
    Frame frame;
    if (!frame_of(window, frame))
        return;
    int32_t top = val_integer(args[0]), left = val_integer(args[1]);
    plat::set_window_pos(window, {}, left - frame.left, top - frame.top, 0, 0,
        plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
}

// The client area becomes width x height (at least 200 x 50). A shown menu bar is no part of the
// frame; its height is added unless the piece keeps its size with the menu.
void fn_resize_window(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    plat::WindowHandle window = screen_window();
    Frame frame;
    if (!frame_of(window, frame))
        return;
    int32_t width = std::max(val_integer(args[0]), kSmallestWidth);
    int32_t height = std::max(val_integer(args[1]), kSmallestHeight);
    int32_t extra_height = frame.extra_height;
    if (menu_bar_state()) {
        extra_height -= win_menu_height();
        if (!keeps_size_with_menu())
            height += win_menu_height();
    }
    plat::set_window_pos(window, {}, 0, 0, width + frame.extra_width, height + extra_height,
        plat::SWP_NOMOVE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
}

void fn_show_menu_bar(int, ScriptValue* args, ScriptValue& result)
{
    menu_show_bar(val_integer(args[0]) != 0, keeps_size_with_menu());
    val_set_integer(0, result);
}

// There is no task bar to keep clear of here: the wish is kept, nothing more.
void fn_show_task_bar(int, ScriptValue* args, ScriptValue& result)
{
    s_clear_of_task_bar = val_integer(args[0]) != 0;
    val_set_integer(0, result);
}

const SysFnBinding kInterfaceFunctions[] = {
    { 91, fn_move_window }, // MoveWindow
    { 92, fn_resize_window }, // ResizeWindow
    { 108, fn_show_menu_bar }, // ShowMenuBar
    { 181, fn_show_task_bar }, // ShowTaskBar
};

} // namespace

void ui_bind_calculations()
{
    curs_bind_functions();
    fn_bind_all(kInterfaceFunctions);
    print_bind_calculations();
}

bool ui_clear_of_task_bar() { return s_clear_of_task_bar; }
