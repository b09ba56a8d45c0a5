// The system functions that act on the display: erasing, overlap of icons' objects, named
// properties and windows of display objects, waiting for the mouse button, the keyboard focus,
// showing and erasing a response's object.
#include "platform/kernel/clock.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_types.h"
#include "platform/window/message_loop.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/interp/interp.h"
#include "runtime/display/backdoor.h"
#include "runtime/display/display_sysvar.h"
#include "runtime/display/draw/palette_file.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>

namespace {

constexpr uint16_t kEntryFieldKind = 2;
constexpr uint32_t kMouseWaitSliceMs = 16;

void fn_erase_all(int, ScriptValue*, ScriptValue& result)
{
    dobj_erase_all();
    val_set_integer(0, result);
}

// -1 erases everything; the running icon is left alone; a Calc icon's object is its picture.
void fn_erase_icon(int, ScriptValue* args, ScriptValue& result)
{
    int32_t n = val_integer(args[0]);
    IconId icon = IconId(n);
    val_set_integer(0, result);
    if (n == -1) {
        dobj_erase_all();
        return;
    }
    if (!node_is_valid(icon) || node_icon_number(icon) < kFirstTitledNode
        || icon == exec_context().icon)
        return;
    dobj_erase_icon(icon, node_kind(icon) == kKindCalc ? kFunctionPictureKind : kIconObjectKind);
}

// DisplayResponse and EraseResponse: a response of an Interaction icon hears message 17 or 18.
// Each refuses to run inside itself, so a calculation the showing runs cannot recurse.
void tell_response(int message, ScriptValue* args, ScriptValue& result)
{
    static bool running[2] = {};
    bool& inside = running[message == kRmShowObject ? 0 : 1];
    val_set_integer(0, result);
    IconId response = IconId(val_integer(args[0]));
    if (inside || !node_is_valid(response) || node_icon_number(response) < kFirstTitledNode)
        return;
    IconId interaction = node_parent(response);
    if (node_kind(interaction) != kKindInteraction)
        return;
    inside = true;
    ResponseMessage m;
    m.message = message;
    m.interaction = interaction;
    (void)resp_call_type_handler(response, &m);
    screen_flush();
    inside = false;
}

void fn_display_response(int, ScriptValue* args, ScriptValue& result)
{
    tell_response(kRmShowObject, args, result);
}

void fn_erase_response(int, ScriptValue* args, ScriptValue& result)
{
    tell_response(kRmEraseObject, args, result);
}

// The union of the icon's objects of kinds 0 and 10; false when it has neither.
bool icon_bounds(IconId icon, Rect& out)
{
    bool any = false;
    for (uint16_t kind : { kIconObjectKind, kFunctionPictureKind }) {
        Rect r {};
        if (!dobj_icon_rect(icon, kind, r))
            continue;
        out = any ? Rect { std::min(out.left, r.left), std::min(out.top, r.top),
            std::max(out.right, r.right), std::max(out.bottom, r.bottom) }
                  : r;
        any = true;
    }
    return any;
}

void fn_overlapping(int, ScriptValue* args, ScriptValue& result)
{
    Rect a {}, b {};
    bool both = icon_bounds(IconId(val_integer(args[0])), a)
        && icon_bounds(IconId(val_integer(args[1])), b);
    bool meet
        = both && a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    val_set_integer(meet ? 1 : 0, result);
}

// Messages 54 to 56 go to the display objects from the front until one takes them.
struct ByName {
    int message;
    DobjNamedRequest request;
};

int ask_by_name(uint8_t* object, void* data, void*)
{
    auto* by_name = static_cast<ByName*>(data);
    DisplayMsgArg arg;
    arg.caller_data = &by_name->request;
    return dobj_send(object, by_name->message, &arg) == 0; // an object that takes it ends the walk
}

void send_by_name(int message, DobjNamedRequest& request)
{
    ByName by_name { message, request };
    IconObjectRef found;
    dobj_for_each_icon(ask_by_name, &by_name, nullptr, &found);
    request = by_name.request;
}

void fn_get_property(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string object = fn_text_arg(argc, args, 0), property = fn_text_arg(argc, args, 1), answer;
    DobjNamedRequest request { object.c_str(), property.c_str(), nullptr, &answer };
    send_by_name(kMsgGetPropertyByName, request);
    fn_set_text(result, answer);
}

void fn_set_property(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string object = fn_text_arg(argc, args, 0), property = fn_text_arg(argc, args, 1),
                value = fn_text_arg(argc, args, 2);
    DobjNamedRequest request { object.c_str(), property.c_str(), value.c_str(), nullptr };
    send_by_name(kMsgSetPropertyByName, request);
    val_set_integer(0, result);
}

void fn_close_window(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string window = fn_text_arg(argc, args, 0);
    DobjNamedRequest request { window.c_str(), nullptr, nullptr, nullptr };
    send_by_name(kMsgCloseByName, request);
    val_set_integer(0, result);
}

// Messages keep flowing while the left button is down and no release or double click waits; a
// close asked for meanwhile ends the wait and stops the calculation.
void fn_wait_mouse_up(int, ScriptValue*, ScriptValue& result)
{
    val_set_integer(0, result);
    screen_flush();
    while (plat::get_key_state(plat::VK_LBUTTON) < 0) {
        plat::Msg message;
        if (plat::peek_message(
                message, {}, plat::WM_LBUTTONUP, plat::WM_LBUTTONDBLCLK, plat::PM_NOREMOVE))
            return;
        int pumped = session_pump_one();
        if (pumped == kPumpCloseWaiting) {
            eval_set_error(kEvalStopped);
            return;
        }
        if (pumped == kPumpNothing)
            plat::clock_wait(
                kMouseWaitSliceMs); // the virtual clock moves on; a busy loop would not
    }
}

// From the icon up: an Interaction gives the focus to its entry field, a Movie or Sprite icon
// to its own object.
void fn_set_keyboard_focus(int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    if (argc != 1)
        return;
    IconId icon = IconId(val_integer(args[0]));
    for (int depth = 0; node_is_valid(icon) && depth < 65536; ++depth, icon = node_parent(icon)) {
        switch (node_kind(icon)) {
        case kKindInteraction: (void)dobj_set_focus(icon, kEntryFieldKind); return;
        case kKindMovie:
        case kKindSprite: (void)dobj_set_focus(icon, kIconObjectKind); return;
        default: break;
        }
    }
}

const SysFnBinding kDisplayFunctions[] = {
    { 17, fn_wait_mouse_up }, // WaitMouseUp
    { 75, fn_overlapping }, // Overlapping
    { 113, fn_erase_all }, // EraseAll
    { 116, fn_erase_icon }, // EraseIcon
    { 122, fn_set_property }, // SetProperty
    { 123, fn_get_property }, // GetProperty
    { 124, fn_close_window }, // CloseWindow
    { 240, fn_set_keyboard_focus }, // SetKeyboardFocus
    { 262, fn_display_response }, // DisplayResponse
    { 263, fn_erase_response }, // EraseResponse
};

} // namespace

void display_bind_calculations()
{
    display_bind_system_variables();
    fn_bind_all(kDisplayFunctions);
    palette_file_bind();
    backdoor_bind();
}
