#include "runtime/icons/responses/resp_drag.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "runtime/base/trace.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/idle.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/files/clock.h"
#include "runtime/files/sched.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/motion/motion_icon.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/ui/presentation/win_place.h"
#include "runtime/ui/windows/win_util.h"

#include <algorithm>
#include <string>

namespace {

// The icon's movable option (class byte 3 bits 6-7): 2 follows the positioning, 3 keeps the
// object inside the window.
constexpr uint32_t kMovableByPositioning = 2;
constexpr uint32_t kMovableInWindow = 3;
constexpr int32_t kPutBackMs = 1500;
constexpr uint32_t kGlideSliceMs = 20;

struct DragState {
    IconObjectRef object;
    DragTrack track;
    Point start {}; // the centre before the drag
};
DragState s_drag;

std::string num(uint32_t n) { return std::to_string(n); }

void trace(const std::string& line)
{
    if (trace_on(kTraceMotion))
        trace_line(kTraceMotion, line);
}

// a + b within 32 bits.
int32_t offset(int64_t a, int64_t b)
{
    return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX));
}

// The width or height between two edges, within 32 bits.
int32_t extent(int32_t low, int32_t high) { return offset(high, -int64_t(low)); }

// The rectangle in which the centre keeps the whole object inside the client area; an object
// larger than the client area is pinned (left = right).
void keep_in_window(DragTrack& track, const Rect& bounds)
{
    Rect client = win_presentation_client_rect();
    int32_t width = extent(bounds.left, bounds.right), height = extent(bounds.top, bounds.bottom);
    track.left = width / 2;
    track.right = std::max(
        track.left, offset(track.left, offset(extent(client.left, client.right), -int64_t(width))));
    track.top = height / 2;
    track.bottom = std::max(
        track.top, offset(track.top, offset(extent(client.top, client.bottom), -int64_t(height))));
    IconId top = piece_top_icon();
    if (top && node_get_attr(top, kAttrMenuBar) && node_get_attr(top, kAttrMenuOverContent)) {
        track.top = offset(track.top, win_menu_height());
        track.bottom = offset(track.bottom, win_menu_height());
    }
}

void constrain(DragTrack& track, IconId icon, uint16_t object_kind, const Rect& bounds)
{
    if (object_kind != 0)
        return;
    switch (node_get_attr(icon, kAttrMovable)) {
    case kMovableInWindow:
        track.mode = kDragRect;
        keep_in_window(track, bounds);
        break;
    case kMovableByPositioning:
        switch (node_get_attr(icon, kAttrPositioning)) {
        case kPositionOnPath:
            track.mode = kDragPath;
            track.icon = icon;
            break;
        case kPositionInArea: {
            Rect area;
            if (!node_get_prop_rect(icon, kPropPositionRange, area))
                break;
            track.mode = kDragRect;
            track.left = std::min(area.left, area.right);
            track.right = std::max(area.left, area.right);
            track.top = std::min(area.top, area.bottom);
            track.bottom = std::max(area.top, area.bottom);
            break;
        }
        default: break;
        }
        break;
    default: break;
    }
}

// A dragged object moves on the middle plane, in front of the pictures below it, unless it
// lives on the screen plane; afterwards it goes back to its own plane.
void lift(const IconObjectRef& ref, bool up)
{
    DlistRecord object = dobj_find_icon(ref.icon, ref.object_kind);
    if (!object)
        return;
    uint16_t own = plat::load_u16le(dobj_icon_tail(object.get()) + kIconTailPlane);
    if (own & kDobjPlaneScreen)
        return;
    DisplayMsgArg arg;
    arg.sub_code = int16_t(up ? uint16_t(kDobjPlaneMiddle) : own);
    dobj_send(object.get(), kMsgSetPlane, &arg);
}

bool gliding(IconId icon, uint16_t kind)
{
    DlistRecord object = dobj_find_icon(icon, kind);
    MotionRun run;
    return object && motion_run_get(object.get(), run) != 0;
}

// Steps the scheduler and flushes the screen until the put-back glide arrives. A glide that
// another motion took over may never end by itself: twice its time is the most it waits.
void glide_home(IconId icon, uint16_t kind)
{
    uint32_t started = clock_now_ms();
    while (gliding(icon, kind) && clock_now_ms() - started < 2u * kPutBackMs) {
        (void)sched_tick(kAllTaskKinds);
        screen_flush();
        if (gliding(icon, kind))
            plat::clock_wait(std::clamp<uint32_t>(sched_ms_to_next(0), 1, kGlideSliceMs));
    }
    screen_flush();
}

// The object dragged last glides back to where its drag started, by a timed run that reports no
// icon done; the layer applies again once it is home.
void put_back(IconId object, uint16_t kind)
{
    motion_move_to(object, kind, s_drag.start.x, s_drag.start.y, kPutBackMs, false);
    glide_home(object, kind);
    dobj_apply_icon_layer(object, kind);
}

// The TargetArea's drop action on the dropped object; the layer applies again after it.
void drop_action(IconId response, IconId object, int16_t object_kind, int action)
{
    uint16_t kind = uint16_t(object_kind);
    if (action == 1) {
        if (s_drag.object.icon != object || s_drag.object.object_kind != kind)
            return; // only the object dragged last has a place before its drag
        // The response's icons run after it is home, so that they see it where it went back to.
        put_back(object, kind);
    } else if (action == 2) {
        Rect area;
        if (!resp_get_rect(response, area))
            return;
        resp_move_object_centre(object, kind, rect_center(area));
        dobj_apply_icon_layer(object, kind);
    }
}

// The dragged object becomes the motion engine's track (mode 1): the engine moves it on each
// pointer move through resp_drag_position, and its motion state reads as dragged.
void track_in_motion_engine(const IconObjectRef& ref, const DragTrack& drag)
{
    DlistRecord object = dobj_find_icon(ref.icon, ref.object_kind);
    if (!object)
        return;
    TrackRecord track;
    track.mode = drag.mode;
    track.dx = drag.dx;
    track.dy = drag.dy;
    track.area = Rect { drag.left, drag.top, drag.right, drag.bottom };
    MotionPath path;
    if (drag.mode == kDragPath && motion_icon_path(drag.icon, path))
        track.path = motion_path_keep(path);
    motion_track_set(object.get(), track);
}

} // namespace

bool resp_drag_position(int32_t x, int32_t y, Point& out)
{
    if (!s_drag.object.icon)
        return false;
    out = resp_track_position(s_drag.track, x, y);
    return true;
}

bool resp_is_movable(IconId icon, uint16_t object_kind)
{
    return icon && (object_kind == 0 || object_kind == 2)
        && (icon_state_word(icon) & kIconMovable) != 0;
}

void resp_move_object_centre(IconId icon, uint16_t object_kind, Point centre)
{
    DlistRecord object = dobj_find_icon(icon, object_kind);
    if (!object)
        return;
    Rect bounds = dobj_rect(object.get(), kDobjBounds);
    int32_t width = extent(bounds.left, bounds.right), height = extent(bounds.top, bounds.bottom);
    Rect moved { offset(centre.x, -int64_t(width / 2)), offset(centre.y, -int64_t(height / 2)), 0,
        0 };
    moved.right = offset(moved.left, width);
    moved.bottom = offset(moved.top, height);
    if (moved.left == bounds.left && moved.top == bounds.top)
        return;
    dobj_send(object.get(), kMsgDamage, nullptr);
    // The picture maps its placement from the extent saved last.
    dobj_send(object.get(), kMsgComputeExtent, nullptr);
    DisplayMsgArg arg;
    arg.rect = moved;
    dobj_send(object.get(), kMsgSetBounds, &arg);
    dobj_send(object.get(), kMsgDamage, nullptr);
    trig_mark(kTrigDisplayObject, int32_t(icon));
}

void resp_drag_begin(IconId icon, uint16_t object_kind, int32_t x, int32_t y)
{
    s_drag = DragState {};
    Rect bounds;
    if (!dobj_icon_rect(icon, object_kind, bounds))
        return;
    s_drag.object = IconObjectRef { icon, object_kind };
    s_drag.start = rect_center(bounds);
    DragTrack& track = s_drag.track;
    track.dx = offset(s_drag.start.x, -int64_t(x));
    track.dy = offset(s_drag.start.y, -int64_t(y));
    track.at = s_drag.start;
    constrain(track, icon, object_kind, bounds);
    lift(s_drag.object, true);
    // An interaction's buttons come up with its display, so that it does not hide them.
    if (node_kind(icon) == kKindInteraction)
        resp_buttons_set_plane(icon, kDobjPlaneMiddle);
    track_in_motion_engine(s_drag.object, track);
    trace("drag " + num(node_icon_number(icon)) + " " + num(object_kind) + " mode "
        + num(uint32_t(track.mode)));
}

Point resp_track_position(DragTrack& track, int32_t x, int32_t y)
{
    Point position { offset(x, track.dx), offset(y, track.dy) };
    switch (track.mode) {
    case kDragPath: {
        Point on {};
        Fixed fraction = 0;
        if (motion_icon_path_nearest(track.icon, position.x, position.y, on, fraction)) {
            position = on;
            track.at_end = fraction >= kFixedOne;
        } else {
            position = track.at; // no path to follow: it stays
        }
        break;
    }
    case kDragRect:
        position.x = std::clamp(position.x, track.left, std::max(track.left, track.right));
        position.y = std::clamp(position.y, track.top, std::max(track.top, track.bottom));
        break;
    default: break;
    }
    track.at = position;
    return position;
}

void resp_drag_move(int32_t x, int32_t y)
{
    if (!s_drag.object.icon)
        return;
    motion_drag_to(x, y, resp_drag_position); // the position comes from resp_track_position
}

void resp_drag_end(int32_t x, int32_t y)
{
    IconObjectRef object = s_drag.object;
    if (!object.icon)
        return;
    motion_end_tracking(); // a track along a path keeps the fraction it reached
    lift(object, false);
    if (node_kind(object.icon) == kKindInteraction)
        resp_buttons_set_plane(object.icon, 0); // the plane of their layer
    if (exec_suspended())
        return;
    Point centre;
    if (!dobj_icon_center(object.icon, object.object_kind, centre))
        return;
    if (centre.x != s_drag.start.x || centre.y != s_drag.start.y)
        resp_set_object_moved(object.icon);
    if (DlistRecord record = dobj_find_icon(object.icon, object.object_kind)) {
        DisplayMsgArg arg;
        arg.x = x;
        arg.y = y;
        dobj_send(record.get(), kMsgClickReleased, &arg);
    }
    trace("drop " + num(node_icon_number(object.icon)) + " " + num(object.object_kind) + " at "
        + std::to_string(centre.x) + " " + std::to_string(centre.y));
    ResponseEvent event;
    event.kind = kRespTargetArea;
    event.object = object.icon;
    event.object_kind = int16_t(object.object_kind);
    event.drop_x = centre.x;
    event.drop_y = centre.y;
    JudgeResult result;
    if (judge_match_event(event, &result)) {
        resp_set_object_matched(result.matched, object.icon);
        resp_take(result.matched, 1);
        return;
    }
    // The pointer may take a free object past the window's edge while the button is held; left
    // there, it could never be reached again.
    if (!pt_in_rect(win_presentation_client_rect(), centre))
        put_back(object.icon, object.object_kind);
}

const DragTrack& resp_drag_track() { return s_drag.track; }

void resp_drag_install(bool on)
{
    struct Drops final : DropActionHooks {
        void act(IconId response, IconId object, int16_t object_kind, int action) override
        {
            drop_action(response, object, object_kind, action);
        }
    };
    static Drops drops;
    provider_install<DropActionHooks>(on ? &drops : nullptr);
}

void resp_drag_reset() { s_drag = DragState {}; }
