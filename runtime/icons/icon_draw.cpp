// Function pictures and the drawing functions: shapes a calculation draws (Line, Box, Circle, or
// dragged out by the learner with DrawLine, DrawBox, DrawCircle) join one group object of kind 10
// per icon, with the drawing state (mode, fill, frame, arrowheads, pen) that SetMode, SetFill,
// SetFrame, SetLine and SetLayer set, kept in slot 23 of the learner's records. Trace channel draw:
// "draw shape NODE KIND L T R B".
#include "runtime/icons/icon_draw.h"

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi_object.h"
#include "platform/gdi/rop.h"
#include "platform/gdi/shape.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "platform/window/message_loop.h"
#include "platform/window/message_types.h"
#include "platform/window/window.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/display/icon_display.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kModeMax = 4; // SetMode's accepted modes
constexpr uint8_t kModeErase = 4;

DrawStyle s_style;
int32_t s_layer = 0;

// The drawing state leaves its 4 bytes at 14 unused: they carry the layer for new shapes, so that
// SetLayer lasts across a resume as the rest of the state does.
constexpr size_t kLayerOffset = plat::field_offset(draw_style_fields, &DrawStyle::spare);

int32_t clamp_layer(int32_t layer) { return std::clamp(layer, -32768, 32767); }

uint32_t s_button_member = 0; // the member that took the last button-down

enum ShapeKind : int { kShapeLine = 0, kShapeBox = 1, kShapeEllipse = 2 };

// Bottom plane below layer 1, else the middle one.
uint16_t plane_for(int32_t layer) { return layer < 1 ? kDobjPlaneBottom : kDobjPlaneMiddle; }

// The icon's function picture, a drawing surface whose members the shapes join; empty when the
// pair's object is another kind's (a record restored from the learner's records may say so).
DlistRecord find_picture(IconId icon)
{
    return dobj_find_icon_record(
        icon, kFunctionPictureKind, kKindDrawingSurface, kDobjHeaderSize + kDlistHeaderSize);
}

// The icon's function picture at that plane and layer: moved when the layer changed (then put on
// the plane asked for when its actual plane differs), else made. Empty when it cannot be had.
DlistRecord function_picture(IconId icon, uint16_t plane, int32_t layer)
{
    bool exists = dobj_icon_exists(icon, kFunctionPictureKind), same_layer = false;
    if (exists) {
        DlistRecord object = find_picture(icon);
        if (!object)
            return {};
        same_layer = dobj_icon_layer(object.get()) == layer;
    }
    if (!exists) {
        DisplayList members;
        dlist_init(members);
        if (!group_create_for_icon(
                members, kKindDrawingSurface, icon, kFunctionPictureKind, plane, layer))
            return DlistRecord {};
        {
            DlistRecord made = dobj_find_icon(icon, kFunctionPictureKind);
            if (made)
                dobj_icon_set_erase_allowed(
                    made.get(), node_get_attr(icon, kAttrPreventErase) == 0);
        }
        return find_picture(icon);
    }
    if (same_layer)
        return find_picture(icon);
    (void)dobj_set_icon_layer(icon, kFunctionPictureKind, layer, kLayerModeFront);
    // The plane the object is on now (the screen plane too) against the one asked for.
    bool other_plane = false;
    {
        DlistRecord moved = dobj_find_icon(icon, kFunctionPictureKind);
        other_plane = moved
            && (dobj_flags(moved.get()) & (kDobjPlaneBottom | kDobjPlaneMiddle | kDobjPlaneScreen))
                != plane;
    }
    if (other_plane)
        dobj_set_icon_plane(icon, kFunctionPictureKind, plane);
    return find_picture(icon);
}

void set_last_point(IconId icon, int32_t x, int32_t y)
{
    ScriptValue v;
    val_set_integer(x, v);
    (void)var_set(icon, uint16_t(kSysVarFirstId + kSvLastX), 0, &v);
    val_set_integer(y, v);
    (void)var_set(icon, uint16_t(kSysVarFirstId + kSvLastY), 0, &v);
}

// The pen: 0 or more its width and height; negative an erasing shape in mode 4 (the state is
// put back by the caller).
void apply_pen(int32_t pen, int kind)
{
    if (pen >= 0) {
        s_style.line_width = s_style.line_height = int16_t(std::min(pen, 32767));
        return;
    }
    s_style.mode = kModeErase;
    if (kind == kShapeLine) {
        s_style.fill_on = 0;
        s_style.line_on = 1;
        s_style.line_color = 0;
        s_style.line_width = s_style.line_height = 1;
    } else {
        s_style.fill_on = 1;
        s_style.fill_color = 0;
        s_style.line_on = 0;
        s_style.line_width = s_style.line_height = 0;
    }
}

// A shape from start to end joins the icon's function picture, and the screen is flushed: only
// the new shape's area is painted (a loop of thousands of shapes would repaint all before it
// at every call, and an inverting shape would come and go).
void add_shape(IconId icon, int kind, Point start, Point end)
{
    if (!node_is_valid(icon))
        return;
    Rect bounds = rect_from_points(start.x, start.y, end.x, end.y);
    uint16_t plane = plane_for(s_layer);
    DlistRecord picture = function_picture(icon, plane, s_layer);
    if (picture) {
        uint8_t* object = picture.get();
        DisplayList members = group_members(object);
        uint16_t flags = uint16_t(kDobjVisible | plane);
        uint32_t added = kind == kShapeLine
            ? shape_add_line(members, s_style, start, end, flags)
            : shape_add_box(
                members, kind == kShapeBox ? kMemberRect : kMemberOval, s_style, bounds, flags);
        group_set_members(object, members);
        if (added) {
            // The picture is as new as its icon's run; later displays must be newer still.
            uint16_t sequence = icon_seq_live(icon);
            dobj_icon_set_sequence(object, int16_t(sequence));
            if (!node_is_container(icon) && sequence != 0 && sequence == icon_seq_counter())
                (void)icon_seq_next();
            group_show_last_member(object);
            if (trace_on(kTraceDraw))
                trace_line(kTraceDraw,
                    "draw shape " + std::to_string(node_icon_number(icon)) + " "
                        + std::to_string(kind) + " " + std::to_string(bounds.left) + " "
                        + std::to_string(bounds.top) + " " + std::to_string(bounds.right) + " "
                        + std::to_string(bounds.bottom));
        }
    }
    screen_flush();
}

// After a shape: an erasing call's state comes back; LastX and LastY hold the end point.
void finish_shape(IconId icon, bool erasing, const DrawStyle& saved, Point end)
{
    if (erasing)
        s_style = saved;
    set_last_point(icon, end.x, end.y);
}

void draw_shape(int kind, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId icon = sysfn_current_icon();
    int32_t pen = val_integer(args[0]);
    Point start { val_integer(args[1]), val_integer(args[2]) };
    Point end { val_integer(args[3]), val_integer(args[4]) };
    DrawStyle saved = s_style;
    apply_pen(pen, kind);
    add_shape(icon, kind, start, end);
    finish_shape(icon, pen < 0, saved, end);
}

// The learner drags a shape out: a rubber band inverted on the window's DC follows the pointer
// until the release, which adds the shape. Losing the mouse ends it the same way.
struct Drag {
    bool active = false;
    int kind = kShapeLine;
    IconId icon = 0;
    Point start, last;
    Rect limit {}; // empty: no constraint
    plat::WindowHandle window;
    plat::DcHandle dc;
    uint8_t author_mode = 0;
    bool erasing = false;
    DrawStyle saved; // the state before an erasing call's pen
};
Drag s_drag;

constexpr uint8_t kModeInvert = 2;

Point constrain(Point point)
{
    const Rect& limit = s_drag.limit;
    if (rect_is_empty(limit))
        return point;
    return Point { std::clamp(point.x, limit.left, limit.right),
        std::clamp(point.y, limit.top, limit.bottom) };
}

// Inverts the band from the start to the point; nothing when the two are the same point.
void invert_band(Point to)
{
    Point from = s_drag.start;
    if (from.x == to.x && from.y == to.y)
        return;
    uint32_t background = screen_background_color();
    if (s_drag.kind == kShapeLine) {
        gdi_draw_line(s_drag.dc, &s_style, from.x, from.y, to.x, to.y, background);
        return;
    }
    Rect r = rect_from_points(from.x, from.y, to.x, to.y);
    if (s_drag.kind == kShapeBox)
        gdi_draw_rect(s_drag.dc, &s_style, r.left, r.top, r.right, r.bottom, background);
    else
        gdi_draw_ellipse(s_drag.dc, &s_style, r.left, r.top, r.right, r.bottom, background);
}

void drag_move(int32_t x, int32_t y)
{
    if (!s_drag.active)
        return;
    Point point = constrain(Point { x, y });
    invert_band(s_drag.last);
    invert_band(point);
    s_drag.last = point;
}

// The band goes in the mode it was drawn in (inverting it away); then the author's mode is back
// and the DC let go.
void drag_stop()
{
    invert_band(s_drag.last);
    s_style.mode = s_drag.author_mode;
    screen_release_dc(s_drag.window, s_drag.dc);
    s_drag.active = false;
}

void drag_release(int32_t x, int32_t y)
{
    if (!s_drag.active)
        return;
    Point end = constrain(Point { x, y });
    drag_stop();
    add_shape(s_drag.icon, s_drag.kind, s_drag.start, end);
    finish_shape(s_drag.icon, s_drag.erasing, s_drag.saved, end);
    (void)exec_wait_drawing_end();
}

// The left button is down now and its release not yet queued.
bool button_held()
{
    if (plat::get_key_state(plat::VK_LBUTTON) >= 0)
        return false;
    plat::Msg message;
    return !plat::peek_message(
        message, {}, plat::WM_LBUTTONUP, plat::WM_LBUTTONUP, plat::PM_NOREMOVE);
}

// DrawLine, DrawBox, DrawCircle (pen [, x1, y1, x2, y2]): from the last press, kept inside the
// rectangle of the optional points. A call while a drag holds the mouse does nothing.
void drag_shape(int kind, int argc, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId icon = sysfn_current_icon();
    plat::WindowHandle window = screen_window();
    if (s_drag.active || !window || !node_is_valid(icon) || node_is_container(icon)
        || !button_held())
        return;
    plat::DcHandle dc = screen_get_dc(window);
    if (!dc)
        return;
    int32_t pen = val_integer(args[0]);
    s_drag = Drag {};
    s_drag.kind = kind;
    s_drag.icon = icon;
    s_drag.window = window;
    s_drag.dc = dc;
    if (argc >= 5)
        s_drag.limit = rect_from_points(
            val_integer(args[1]), val_integer(args[2]), val_integer(args[3]), val_integer(args[4]));
    int32_t x = 0, y = 0;
    (void)resp_get_click_info(&x, &y, nullptr, nullptr);
    s_drag.start = s_drag.last = constrain(Point { x, y });
    s_drag.saved = s_style;
    s_drag.erasing = pen < 0;
    apply_pen(pen, kind);
    s_drag.author_mode = s_style.mode;
    s_style.mode = kModeInvert;
    s_drag.active = true;
    resp_begin_mouse_capture(drag_release, drag_move);
    exec_wait_drawing_begin();
}

// A drag cut off from outside (a restore, a reset): the DC goes back and no shape is added.
void drag_abandon()
{
    if (!s_drag.active)
        return;
    s_style.mode = s_drag.author_mode;
    screen_release_dc(s_drag.window, s_drag.dc);
    s_drag.active = false;
    if (s_drag.erasing)
        s_style = s_drag.saved;
    (void)exec_wait_drawing_end();
}

void fn_draw_line(int argc, ScriptValue* args, ScriptValue& result)
{
    drag_shape(kShapeLine, argc, args, result);
}
void fn_draw_box(int argc, ScriptValue* args, ScriptValue& result)
{
    drag_shape(kShapeBox, argc, args, result);
}
void fn_draw_circle(int argc, ScriptValue* args, ScriptValue& result)
{
    drag_shape(kShapeEllipse, argc, args, result);
}

void fn_line(int, ScriptValue* args, ScriptValue& result) { draw_shape(kShapeLine, args, result); }
void fn_box(int, ScriptValue* args, ScriptValue& result) { draw_shape(kShapeBox, args, result); }
void fn_circle(int, ScriptValue* args, ScriptValue& result)
{
    draw_shape(kShapeEllipse, args, result);
}

constexpr int kZoomSteps = 23;
constexpr int kZoomLastGrowth = 16;
constexpr int kZoomLag = 6;
constexpr int64_t kZoomWhole = 136;
constexpr uint32_t kZoomStepMs = 16;

// From the stage point to the whole client area of the presentation window, inverted on its DC
// (its rectangles stay in the client area); each step lasts 16 ms of the platform's clock.
void fn_zoom_rect(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(0, result);
    plat::WindowHandle window = screen_window();
    Rect client;
    if (!window || !plat::get_client_rect(window, client))
        return;
    int32_t x = val_integer(args[0]), y = val_integer(args[1]);
    std::vector<ZoomStep> steps = sysfn_zoom_steps(Rect { x, y, x, y }, client, true);
    plat::DcHandle dc = plat::get_dc(window);
    int old_rop = plat::set_rop2(dc, plat::R2_NOT);
    plat::GdiObject old_pen = plat::select_object(dc, plat::get_stock_object(plat::BLACK_PEN));
    plat::GdiObject old_brush = plat::select_object(dc, plat::get_stock_object(plat::NULL_BRUSH));
    size_t at = 0;
    for (int step = 0; step < kZoomSteps; ++step) {
        uint32_t start = plat::get_tick_count();
        for (; at < steps.size() && steps[at].step == step; ++at)
            (void)plat::rectangle(dc, steps[at].rect.left, steps[at].rect.top, steps[at].rect.right,
                steps[at].rect.bottom);
        // The virtual clock moves only when asked to: a busy wait on it would never end.
        for (uint32_t spent = 0; spent < kZoomStepMs; spent = plat::get_tick_count() - start)
            plat::clock_wait(kZoomStepMs - spent);
    }
    plat::select_object(dc, old_brush);
    plat::select_object(dc, old_pen);
    plat::set_rop2(dc, old_rop);
    plat::release_dc(window, dc);
}

void fn_set_mode(int, ScriptValue* args, ScriptValue& result)
{
    int32_t mode = val_integer(args[0]);
    if (mode >= 0 && mode <= kModeMax)
        s_style.mode = uint8_t(mode);
    val_set_integer(0, result);
}

void fn_set_fill(int argc, ScriptValue* args, ScriptValue& result)
{
    s_style.fill_on = int16_t(val_integer(args[0]));
    if (argc >= 2)
        s_style.fill_color = uint32_t(val_integer(args[1]));
    val_set_integer(0, result);
}

void fn_set_frame(int argc, ScriptValue* args, ScriptValue& result)
{
    s_style.line_on = int16_t(val_integer(args[0]));
    if (argc >= 2)
        s_style.line_color = uint32_t(val_integer(args[1]));
    val_set_integer(0, result);
}

void fn_set_line(int, ScriptValue* args, ScriptValue& result)
{
    s_style.arrows = uint8_t(val_integer(args[0]));
    val_set_integer(0, result);
}

void fn_set_layer(int, ScriptValue* args, ScriptValue& result)
{
    s_layer = clamp_layer(val_integer(args[0]));
    val_set_integer(0, result);
}

// The members of a function picture: the mouse goes to the member that took the button-down,
// frame steps and window messages to every member, deleted members leave before a purge.
int32_t function_picture_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    if (dobj_length(object) < kDobjHeaderSize + kDlistHeaderSize)
        return group_handler(object, message, given);
    switch (message) {
    case kMsgTrackMove:
    case kMsgMouseUp:
    case kMsgMouseDown:
    case kMsgFrameStep:
    case kMsgWindowShown:
    case kMsgWindowClosing: break;
    case kMsgBeforePurge: {
        DisplayList members = group_members(object);
        if (dlist_purge_deleted(members, DlistWalk::forward))
            group_set_members(object, members);
        return group_handler(object, message, given);
    }
    default: return group_handler(object, message, given);
    }
    DisplayList members = group_members(object);
    if (!dlist_lock(members))
        return 0;
    int32_t answer = 0;
    if (message == kMsgTrackMove || message == kMsgMouseUp) {
        if (uint8_t* member = s_button_member ? dlist_find_top(members, s_button_member) : nullptr)
            answer = dobj_send(member, message, &arg);
    } else if (message == kMsgMouseDown) {
        s_button_member = 0;
        DlistOrder order(members, DlistWalk::backward); // from the front
        for (uint8_t* member = order.first(); member; member = order.next(member)) {
            DisplayMsgArg hit = arg;
            if (!dobj_send(member, kMsgHitTest, &hit))
                continue;
            answer = dobj_send(member, kMsgMouseDown, &arg);
            if (answer)
                s_button_member = dobj_id(member);
            break;
        }
    } else {
        DlistOrder order(members, DlistWalk::backward);
        for (uint8_t* member = order.first(); member; member = order.next(member))
            (void)dobj_send(member, message, &arg);
    }
    dlist_unlock(members);
    return answer;
}

const SysFnBinding kDrawFunctions[] = {
    { 41, fn_zoom_rect }, // ZoomRect
    { 45, fn_set_layer }, // SetLayer
    { 53, fn_line }, // Line
    { 66, fn_box }, // Box
    { 67, fn_circle }, // Circle
    { 81, fn_draw_line }, // DrawLine
    { 82, fn_draw_box }, // DrawBox
    { 83, fn_draw_circle }, // DrawCircle
    { 173, fn_set_mode }, // SetMode
    { 174, fn_set_fill }, // SetFill
    { 175, fn_set_frame }, // SetFrame
    { 176, fn_set_line }, // SetLine
};

} // namespace

std::vector<ZoomStep> sysfn_zoom_steps(const Rect& from, const Rect& to, bool growing)
{
    auto at = [&](int i) {
        int64_t a = growing ? int64_t(i) * (i + 1) / 2 : int64_t(i) * (33 - i) / 2;
        auto between
            = [&](int32_t p, int32_t q) { return int32_t(p + (int64_t(q) - p) * a / kZoomWhole); };
        return Rect { between(from.left, to.left), between(from.top, to.top),
            between(from.right, to.right), between(from.bottom, to.bottom) };
    };
    std::vector<ZoomStep> steps;
    for (int i = 0; i < kZoomSteps; ++i) {
        if (i <= kZoomLastGrowth)
            steps.push_back({ i, at(i) });
        if (i >= kZoomLag)
            steps.push_back({ i, at(i - kZoomLag) });
    }
    return steps;
}

void sysfn_draw_state_reset()
{
    gdi_style_init(&s_style);
    s_layer = 0;
}

void sysfn_draw_state_get(uint8_t* out48)
{
    gdi_style_store(s_style, out48);
    plat::store_u32le(out48 + kLayerOffset, uint32_t(s_layer));
}

void sysfn_draw_state_set(const uint8_t* in48)
{
    drag_abandon();
    s_style = gdi_style_load(in48);
    s_style.spare = 0;
    s_layer = clamp_layer(int32_t(plat::load_u32le(in48 + kLayerOffset)));
}

void icon_draw_bind() { fn_bind_all(kDrawFunctions); }

void icon_draw_install()
{
    dobj_register_kind(
        kKindDrawingSurface, function_picture_handler, DobjPointReach::bounds_and_members);
    // The learner's records keep the drawing state.
    struct Draw final : MiscDrawHooks {
        void reset() override { sysfn_draw_state_reset(); }
        void get(uint8_t* out48) override { sysfn_draw_state_get(out48); }
        void set(const uint8_t* in48) override { sysfn_draw_state_set(in48); }
    };
    static Draw draw;
    provider_install<MiscDrawHooks>(&draw);
    sysfn_draw_state_reset();
}

void icon_draw_reset()
{
    drag_abandon();
    s_button_member = 0;
    provider_install<MiscDrawHooks>(nullptr);
    sysfn_draw_state_reset();
}
