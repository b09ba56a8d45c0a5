/*
 * Binds the display's system variables into the system-variable table. read_input answers the
 * keyboard, mouse, window and screen variables by asking the platform afresh on every read.
 * read_object answers a display object's variables from its bounds, layer and flags.
 * write_direct_to_screen is the one writer, and it moves an object between planes. Each reader
 * turns the id it is given into an index and switches on it; an index it does not handle leaves
 * the value untouched.
 */
#include "runtime/display/display_sysvar.h"

#include "platform/gdi/dc.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/metrics.h"
#include "platform/window/window.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/nodes/node_tree.h"

#include <iterator>

namespace {

// The display object of Display, Interaction, Movie and Sprite icons.
constexpr int kNoLayer = -1;

// The index that the kSv constants name, taken from the id the table passes in.
int index_of(uint16_t id) { return int(id) - kSysVarFirstId; }

// The key state is negative while the key is held; its low bit, which caps lock reads, is the
// toggle.
bool held(int vk) { return plat::get_key_state(vk) < 0; }

// Only these four kinds are looked up for an icon object; every other kind reads as having none.
bool has_display_object(uint32_t icon)
{
    switch (node_kind(icon)) {
    case kKindDisplay:
    case kKindInteraction:
    case kKindMovie:
    case kKindSprite: return true;
    default: return false;
    }
}

// The client area of the presentation window in screen coordinates; false without one.
bool window_area(Rect& out)
{
    plat::WindowHandle window = screen_window();
    if (!window || !plat::get_client_rect(window, out))
        return false;
    // The client rectangle starts at 0,0, so the screen position of the client origin is the
    // offset that moves it onto the screen.
    Point origin { 0, 0 };
    plat::client_to_screen(window, origin);
    plat::offset_rect(out, origin.x, origin.y);
    return true;
}

// The mouse in stage coordinates (screen coordinates without a window).
Point cursor_on_stage()
{
    Point point { 0, 0 };
    plat::get_cursor_pos(point);
    plat::WindowHandle window = screen_window();
    // When there is no window or the conversion fails, the screen position comes back unchanged.
    if (window && plat::screen_to_client(window, point))
        screen_point_to_stage(point);
    return point;
}

int screen_depth()
{
    // A DC of the null window is the screen's, and it gives the display's bits per pixel; it is
    // released against the same null window.
    plat::DcHandle dc = plat::get_dc(plat::WindowHandle {});
    int bits = plat::get_device_caps(dc, plat::BITSPIXEL);
    plat::release_dc(plat::WindowHandle {}, dc);
    return bits;
}

void read_input(uint16_t id, uint32_t, ScriptValue& out)
{
    // Only the window's own variables ask the platform for its area: reads are frequent.
    int index = index_of(id);
    Rect area {};
    // window is false both for every other variable and when there is no window, so the four
    // window variables read 0 without one.
    bool window = (index == kSvWindowWidth || index == kSvWindowHeight || index == kSvWindowLeft
                      || index == kSvWindowTop)
        && window_area(area);
    int32_t n = 0;
    switch (index) {
    case kSvShiftDown: n = held(plat::VK_SHIFT); break;
    // Command and Control both read the Control key.
    case kSvCommandDown:
    case kSvControlDown: n = held(plat::VK_CONTROL); break;
    case kSvAltDown: n = held(plat::VK_MENU); break;
    case kSvCapsLock: n = plat::get_key_state(plat::VK_CAPITAL) & 1; break;
    case kSvMouseDown: n = held(plat::VK_LBUTTON); break;
    case kSvRightMouseDown: n = held(plat::VK_RBUTTON); break;
    case kSvMiddleMouseDown: n = held(plat::VK_MBUTTON); break;
    case kSvCursorX: n = cursor_on_stage().x; break;
    case kSvCursorY: n = cursor_on_stage().y; break;
    case kSvWindowWidth: n = window ? area.right - area.left : 0; break;
    case kSvWindowHeight: n = window ? area.bottom - area.top : 0; break;
    case kSvWindowLeft: n = window ? area.left : 0; break;
    case kSvWindowTop: n = window ? area.top : 0; break;
    case kSvWindowHandle: n = int32_t(screen_window().id); break;
    case kSvScreenWidth: n = plat::get_system_metrics(plat::SM_CXSCREEN); break;
    case kSvScreenHeight: n = plat::get_system_metrics(plat::SM_CYSCREEN); break;
    case kSvScreenDepth: n = screen_depth(); break;
    case kSvKeyboardFocus: n = int32_t(dobj_get_focus().icon); break;
    // An index not handled here leaves out as it was.
    default: return;
    }
    val_set_integer(n, out);
}

void read_object(uint16_t id, uint32_t icon, ScriptValue& out)
{
    int index = index_of(id);
    // A kind without a display object and an object that is not found are treated alike: every
    // variable leaves out unchanged, except Layer, which reads kNoLayer.
    DlistRecord object
        = has_display_object(icon) ? dobj_find_icon(icon, kIconObjectKind) : DlistRecord {};
    if (!object) {
        if (index == kSvLayer)
            val_set_integer(kNoLayer, out);
        return;
    }
    Rect r = dobj_rect(object.get(), kDobjBounds);
    int32_t n = 0;
    switch (index) {
    // The centre is the mean of the edges, summed in 64 bits so the sum cannot overflow; left 10
    // and right 21 give 15.
    case kSvDisplayX: n = int32_t((int64_t(r.left) + r.right) / 2); break;
    case kSvDisplayY: n = int32_t((int64_t(r.top) + r.bottom) / 2); break;
    case kSvDisplayLeft: n = r.left; break;
    case kSvDisplayTop: n = r.top; break;
    case kSvDisplayWidth: n = r.right - r.left; break;
    case kSvDisplayHeight: n = r.bottom - r.top; break;
    case kSvLayer: n = dobj_icon_layer(object.get()); break;
    case kSvDirectToScreen: n = (dobj_flags(object.get()) & kDobjPlaneScreen) != 0; break;
    default: return;
    }
    val_set_integer(n, out);
}

// Onto the screen plane, or back to the middle plane when the object is layered above 0,
// else to the bottom plane. Movie objects keep theirs until the Movie icons are built.
void write_direct_to_screen(uint16_t, uint32_t icon, ScriptValue& value)
{
    // Movie icons and kinds without a display object ignore the write.
    if (!has_display_object(icon) || node_kind(icon) == kKindMovie)
        return;
    uint16_t plane = 0;
    int32_t layer = 0;
    {
        DlistRecord object = dobj_find_icon(icon, kIconObjectKind);
        if (!object)
            return;
        bool on_screen = (dobj_flags(object.get()) & kDobjPlaneScreen) != 0;
        // Any nonzero value means on screen; writing the state the object already has does
        // nothing.
        if (on_screen == (val_integer(value) != 0))
            return;
        layer = dobj_icon_layer(object.get());
        // An object on screen at layer 3 goes to the middle plane, one at layer 0 or below goes to
        // the bottom plane, and one off screen goes onto the screen plane.
        plane = on_screen ? (layer > 0 ? kDobjPlaneMiddle : kDobjPlaneBottom) : kDobjPlaneScreen;
    }
    dobj_set_icon_plane(icon, kIconObjectKind, plane);
    (void)dobj_set_icon_layer(
        icon, kIconObjectKind, layer, kLayerModeFront); // sorted again at its layer
    screen_flush();
}

// DirectToScreen is the only variable with a writer; every other one is read-only.
const SysVarBinding kBindings[] = {
    { kSvShiftDown, read_input, nullptr },
    { kSvCommandDown, read_input, nullptr },
    { kSvControlDown, read_input, nullptr },
    { kSvAltDown, read_input, nullptr },
    { kSvCapsLock, read_input, nullptr },
    { kSvMouseDown, read_input, nullptr },
    { kSvRightMouseDown, read_input, nullptr },
    { kSvMiddleMouseDown, read_input, nullptr },
    { kSvCursorX, read_input, nullptr },
    { kSvCursorY, read_input, nullptr },
    { kSvWindowWidth, read_input, nullptr },
    { kSvWindowHeight, read_input, nullptr },
    { kSvWindowLeft, read_input, nullptr },
    { kSvWindowTop, read_input, nullptr },
    { kSvWindowHandle, read_input, nullptr },
    { kSvScreenWidth, read_input, nullptr },
    { kSvScreenHeight, read_input, nullptr },
    { kSvScreenDepth, read_input, nullptr },
    { kSvKeyboardFocus, read_input, nullptr },
    { kSvDisplayX, read_object, nullptr },
    { kSvDisplayY, read_object, nullptr },
    { kSvDisplayLeft, read_object, nullptr },
    { kSvDisplayTop, read_object, nullptr },
    { kSvDisplayWidth, read_object, nullptr },
    { kSvDisplayHeight, read_object, nullptr },
    { kSvLayer, read_object, nullptr },
    { kSvDirectToScreen, read_object, write_direct_to_screen },
};

} // namespace

void display_bind_system_variables() { sysvar_bind_all(kBindings, std::size(kBindings)); }
