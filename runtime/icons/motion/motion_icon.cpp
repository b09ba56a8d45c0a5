/*
 * Starts Motion icons and keeps their moves in step with property changes. motion_icon_start reads
 * the icon's target from property 12 and checks the move-when condition. It then fills a Plan with
 * the object's motion state, a path, start and end fractions and a duration. Finally it either
 * hands a timed MotionRun to the motion engine (start_run) or moves the object to the end at once
 * (jump). Everything shared lives in the target display object's motion block, read and written
 * through motion_get_state/motion_set_state and motion_run_get/motion_run_set. Perpetual icons
 * register property watches, so later changes arrive at motion_property_changed, which retimes,
 * relayers, follows the condition or restarts the motion.
 */
#include "runtime/icons/motion/motion_icon.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/taglist.h"
#include "runtime/base/trace.h"
#include "runtime/display/draw/curve.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/screen/fx.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/icons/display/icon_display_object.h"
#include "runtime/icons/display/icon_display_position.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Property 12 is exactly u16 node, u16 object kind, i16 corner x, i16 corner y; any other size
// means no target.
constexpr size_t kTargetSize = 8;
// With rate timing the rate is seconds per 72 pixels. For example, 144 pixels at rate 1 give 2000
// ms.
constexpr double kPixelsPerInch = 72;

// Property 12: the target's node in the icon's file, its object kind and a stored corner.
struct Target {
    IconId icon = 0;
    uint16_t kind = 0;
    Point corner;
};

bool read_target(IconId icon, Target& out)
{
    std::vector<uint8_t> bytes;
    if (!node_prop_bytes(icon, kPropPositionReference, bytes) || bytes.size() != kTargetSize)
        return false;
    // The node is signed, so zero or a negative value means no target. The target is made in the
    // same slot as the icon.
    int16_t node = int16_t(plat::load_u16le(bytes.data()));
    if (node <= 0)
        return false;
    out.icon = node_make_icon(node_icon_slot(icon), uint32_t(node));
    out.kind = plat::load_u16le(bytes.data() + 2);
    out.corner = Point { int16_t(plat::load_u16le(bytes.data() + 4)),
        int16_t(plat::load_u16le(bytes.data() + 6)) };
    return true;
}

// True only when the property list exists and the tag's item has a nonzero length.
bool has_property(IconId icon, uint16_t tag)
{
    size_t length = 0;
    const uint8_t* list = node_props(icon, &length);
    return list && taglist_item_length(list, length, tag) != 0;
}

// Concurrency attribute values 2 and 3 are the perpetual ones; they register watches and may loop.
bool is_perpetual(IconId icon)
{
    uint32_t concurrency = node_get_attr(icon, kAttrMotionConcurrency);
    return concurrency == 2 || concurrency == 3;
}

std::string node_text(IconId icon) { return std::to_string(node_icon_number(icon)); }

void trace(const std::string& line) { trace_line(kTraceMotion, line); }

// The icon's path (property 15); empty when it is missing or not whole records.
MotionPath load_path(IconId icon)
{
    MotionPath path;
    std::vector<uint8_t> bytes;
    // A missing property leaves the default empty path. Bytes that fail curve_set_segments also
    // reset it to empty, so callers only need to test for fewer than two segments.
    if (node_prop_bytes(icon, kPropPositionPath, bytes) && !curve_set_segments(path, bytes))
        path = MotionPath {};
    return path;
}

// Points 1 and 2 are inserted after clamping to the int16 range. For example, x 40000 becomes
// 32767.
MotionPath two_points(Point from, Point to)
{
    MotionPath path;
    (void)curve_insert_point(path, 1, int16_t(std::clamp(from.x, -32768, 32767)),
        int16_t(std::clamp(from.y, -32768, 32767)), 0);
    (void)curve_insert_point(path, 2, int16_t(std::clamp(to.x, -32768, 32767)),
        int16_t(std::clamp(to.y, -32768, 32767)), 0);
    return path;
}

// (value - start) / (end - start) in 16.16, not limited; 1 when the ends are equal.
Fixed range_fraction(IconId icon, uint16_t start, uint16_t value, uint16_t end)
{
    // For example, start 0, end 200 and value 50 give 0.25, which is 16384; value 300 gives 1.5,
    // which is 98304. Equal ends return one instead of dividing by zero.
    double s = icon_eval_property_real(icon, start, 0);
    double e = icon_eval_property_real(icon, end, 0);
    if (s == e)
        return kFixedOne;
    return fix_from_double((icon_eval_property_real(icon, value, 0) - s) / (e - s));
}

// Only perpetual icons call this. Path-to-point and on-line watch X and its range, in-area watches
// both axes, and every type watches time and layer.
void register_watches(IconId icon, int type)
{
    static const uint16_t kLine[] = { kPropPositionX, kPropRangeStartX, kPropRangeEndX };
    static const uint16_t kArea[] = { kPropPositionY, kPropRangeStartY, kPropRangeEndY,
        kPropPositionX, kPropRangeStartX, kPropRangeEndX };
    if (type == kMotionPathToPoint || type == kMotionOnLine)
        for (uint16_t property : kLine)
            (void)trig_register(kTrigKindMotion, icon, property, 0, 0);
    if (type == kMotionInArea)
        for (uint16_t property : kArea)
            (void)trig_register(kTrigKindMotion, icon, property, 0, 0);
    (void)trig_register(kTrigKindMotion, icon, kPropMotionTime, 0, 0);
    (void)trig_register(kTrigKindMotion, icon, kPropMotionLayer, 0, 0);
}

// What a start works out before anything moves.
struct Plan {
    Target target;
    int type = 0;
    int range = 0;
    bool perpetual = false;
    bool loop = false;
    MotionState state;
    MotionPath path;
    // By default a plan runs the whole path, from fraction 0 to one.
    Fixed start = 0;
    Fixed end = kFixedOne;
};

// The destination of types 0, 3 and 4 as a two-point path from the centre; types 1 and 2 the
// icon's path.
void plan_path(IconId icon, Plan& plan, const Rect& bounds)
{
    // The path starts at the centre of the object's current bounds.
    Point centre = rect_center(bounds);
    Rect ends;
    switch (plan.type) {
    case kMotionToPoint: {
        Point to = centre;
        // Either PositionX or PositionY gives the destination. Otherwise the bounds are moved so
        // their top-left sits on the stored corner, and their centre is used.
        if (has_property(icon, kPropPositionX) || has_property(icon, kPropPositionY)) {
            to = Point { icon_eval_property_int16(icon, kPropPositionX),
                icon_eval_property_int16(icon, kPropPositionY) };
        } else {
            Rect moved = bounds;
            rect_move_to(plan.target.corner.x, plan.target.corner.y, moved);
            to = rect_center(moved);
        }
        plan.path = two_points(centre, to);
        return;
    }
    case kMotionPathToEnd: plan.path = load_path(icon); return;
    case kMotionPathToPoint:
        plan.path = load_path(icon);
        // The end fraction comes from X within its range, limited by the range mode.
        plan.end = motion_limit_fraction(
            range_fraction(icon, kPropRangeStartX, kPropPositionX, kPropRangeEndX), plan.range);
        return;
    default: break;
    }
    // On-line and in-area end inside the position range rect; without that rect the destination is
    // the centre itself.
    Point to = centre;
    if (node_get_prop_rect(icon, kPropPositionRange, ends)) {
        Fixed fx = motion_limit_fraction(
            range_fraction(icon, kPropRangeStartX, kPropPositionX, kPropRangeEndX), plan.range);
        // On a line y uses x's fraction. For example, fx 0.5 with ends (0,0)-(100,50) gives
        // (50,25).
        Fixed fy = plan.type == kMotionOnLine
            ? fx
            : motion_limit_fraction(
                range_fraction(icon, kPropRangeStartY, kPropPositionY, kPropRangeEndY), plan.range);
        to = Point { icon_display_interpolate(ends.left, ends.right, fx),
            icon_display_interpolate(ends.top, ends.bottom, fy) };
    }
    plan.path = two_points(centre, to);
}

void keep_ranges(IconId icon, MotionState& state)
{
    // The four range ends ride in the object's motion state with the reached fraction.
    state.x_start = icon_eval_property_real(icon, kPropRangeStartX, 0);
    state.x_end = icon_eval_property_real(icon, kPropRangeEndX, 0);
    state.y_start = icon_eval_property_real(icon, kPropRangeStartY, 0);
    state.y_end = icon_eval_property_real(icon, kPropRangeEndY, 0);
}

void tell_sync(IconId icon)
{
    // Both events go out together when nothing moves, so waiters see a start and an end.
    exec_sync_event(1, kKindMotion, icon);
    exec_sync_event(2, kKindMotion, icon);
}

int32_t motion_layer(IconId icon, const Target& target, uint8_t* object)
{
    // Without a layer property the object keeps its current layer. Otherwise the evaluated layer
    // is clamped for the target icon.
    if (!has_property(icon, kPropMotionLayer))
        return dobj_icon_layer(object);
    return icon_clamp_layer(target.icon, icon_eval_property_int(icon, kPropMotionLayer, 0));
}

// A timed run: the object lifted and moving, its clock released after the first paint.
int start_run(IconId icon, Plan& plan, int32_t duration, int32_t layer)
{
    {
        // The braces end this record before layering and flushing, and the object is looked up
        // again afterwards.
        DlistRecord object = dobj_find_icon(plan.target.icon, plan.target.kind);
        if (!object)
            return 0;
        plan.state.moving_icon = icon;
        motion_set_state(object.get(), plan.state);
        icon_picture_set_shown_by(object.get(), icon);
        MotionRun run;
        run.duration = duration;
        // The stopwatch starts under pause bit 0, so no time passes until the lift to the layer
        // has been painted.
        clock_stopwatch_control(run.stopwatch, kStopwatchStart);
        clock_stopwatch_control(run.stopwatch, kStopwatchPause0);
        run.start = run.current = plan.start;
        run.end = plan.end;
        run.loop = plan.loop ? 1 : 0;
        // The engine keeps a copy of the path; the run holds only its id.
        run.path = motion_path_keep(plan.path);
        motion_run_set(object.get(), &run);
    }
    trace("motion start " + node_text(icon) + " target " + node_text(plan.target.icon) + " "
        + std::to_string(plan.target.kind) + " ms " + std::to_string(duration));
    dobj_set_icon_layer(plan.target.icon, plan.target.kind, layer, kLayerModeFront);
    screen_flush();
    DlistRecord object = dobj_find_icon(plan.target.icon, plan.target.kind);
    MotionRun run;
    if (object && motion_run_get(object.get(), run)) {
        // After screen_flush, pause bit 0 is released and the run written back, so timing begins
        // from the first painted frame.
        clock_stopwatch_control(run.stopwatch, kStopwatchResume0);
        motion_run_set(object.get(), &run);
    }
    // Returns 1 only with concurrency attribute 0; jumps and failures return 0.
    return node_get_attr(icon, kAttrMotionConcurrency) == 0 ? 1 : 0;
}

// No time or no distance: the object goes to the end at once.
void jump(IconId icon, Plan& plan, int32_t layer)
{
    // Only perpetual motions of type path-to-point and later are lifted to the middle plane and
    // layered. They are also not stopped after the move, because motion_move_to gets end_motion
    // false.
    bool lifted = plan.perpetual && plan.type >= kMotionPathToPoint;
    // The destination is the path point at the end fraction.
    Point to = curve_point_at(plan.path, plan.end);
    {
        DlistRecord object = dobj_find_icon(plan.target.icon, plan.target.kind);
        if (!object)
            return;
        if (lifted) {
            DisplayMsgArg arg;
            arg.sub_code = kDobjPlaneMiddle;
            dobj_send(object.get(), kMsgSetPlane, &arg);
        }
        // Only path-to-point records that it reached its end.
        if (plan.type == kMotionPathToPoint)
            plan.state.reached = plan.end;
        plan.state.moving_icon = icon;
        motion_set_state(object.get(), plan.state);
        icon_picture_set_shown_by(object.get(), icon);
    }
    if (lifted)
        dobj_set_icon_layer(plan.target.icon, plan.target.kind, layer, kLayerModeFront);
    trace("motion jump " + node_text(icon) + " target " + node_text(plan.target.icon) + " "
        + std::to_string(plan.target.kind) + " " + std::to_string(to.x) + " "
        + std::to_string(to.y));
    motion_move_to(plan.target.icon, plan.target.kind, to.x, to.y, 0, !lifted);
    screen_flush();
}

// Reads what the start needs; false when there is nothing to move (the clock already told).
bool plan_motion(IconId icon, Plan& plan, Rect& bounds, int32_t& layer)
{
    DlistRecord object = dobj_find_icon(plan.target.icon, plan.target.kind);
    // A target that vanished still gets both sync events.
    if (!object) {
        tell_sync(icon);
        return false;
    }
    motion_get_state(object.get(), plan.state);
    IconId displaying = icon_picture_shown_by(object.get());
    bounds = dobj_rect(object.get(), kDobjBounds);
    layer = motion_layer(icon, plan.target, object.get());
    // When this icon last showed the object, the new start is where it got to. Otherwise reached
    // is reset to 0 and written back.
    if (displaying == icon) {
        plan.start = plan.state.reached;
    } else {
        plan.state.reached = 0;
        motion_set_state(object.get(), plan.state);
    }
    return true;
}

// 1 when the run may go on, from the move-when expression of type 1.
bool move_when(IconId icon, Plan& plan)
{
    // Only the path-to-end type consults a move-when expression.
    if (plan.type != kMotionPathToEnd || !has_property(icon, kPropMotionWhen))
        return true;
    bool value = icon_eval_property_bool(icon, kPropMotionWhen, 0) != 0;
    // The logical watch is registered when the icon is perpetual or the value is true. So a
    // perpetual icon whose condition is false stays watched, and a later true reaches
    // condition_changed and starts it.
    if (plan.perpetual || value)
        (void)trig_register(kTrigKindMotion, icon, kPropMotionWhen, kTrigLogical, 0);
    // Looping needs both a perpetual icon and a true condition.
    plan.loop = plan.perpetual && value;
    return value;
}

void end_target_motion(const Target& target)
{
    DlistRecord object = dobj_find_icon(target.icon, target.kind);
    // An object with mode none is left as it is.
    if (object && motion_mode(object.get()) != kMotionNone)
        motion_stop(object.get());
}

// The icon's target object while this icon moves it, else empty.
DlistRecord moved_by(IconId icon, Target& target)
{
    if (!read_target(icon, target))
        return {};
    DlistRecord object = dobj_find_icon(target.icon, target.kind);
    // The object counts only while a timed run is going and this icon shows it.
    if (!object || motion_mode(object.get()) != kMotionRunning
        || icon_picture_shown_by(object.get()) != icon)
        return {};
    return object;
}

double value_real(const ScriptValue* value, IconId icon, uint16_t property)
{
    (void)value; // the trigger's value is the property's; evaluated again the same way
    return icon_eval_property_real(icon, property, 0);
}

void retime(IconId icon, uint8_t* object, double time_or_rate)
{
    MotionRun run;
    motion_run_get(object, run);
    const MotionPath* path = motion_path_find(run.path);
    int32_t duration
        = motion_duration(icon, time_or_rate, run.start, run.end, path ? path->total_length : 0);
    if (run.duration != 0) {
        // The place on the path stays: the elapsed time scales with the duration.
        int64_t elapsed = int64_t(clock_stopwatch_elapsed(run.stopwatch)) * duration / run.duration;
        clock_stopwatch_set_elapsed(
            run.stopwatch, uint32_t(std::clamp<int64_t>(elapsed, 0, INT32_MAX)));
    }
    run.duration = duration;
    motion_run_set(object, &run);
}

void condition_changed(IconId icon, bool value)
{
    Target target;
    DlistRecord object = moved_by(icon, target);
    // For a non-perpetual icon, false ends looping so the run stops at its end, and every motion
    // watch of the icon goes; true changes nothing.
    if (!is_perpetual(icon)) {
        if (!value) {
            if (object) {
                MotionRun run;
                motion_run_get(object.get(), run);
                run.loop = 0;
                motion_run_set(object.get(), &run);
            }
            object.unlock();
            trig_unregister(icon, kTrigKindMotion);
        }
        return;
    }
    // For a perpetual icon that is not moving, true starts it; while moving, the condition sets
    // the loop flag.
    if (!object) {
        if (value)
            motion_icon_start(icon);
        return;
    }
    MotionRun run;
    motion_run_get(object.get(), run);
    run.loop = value ? 1 : 0;
    motion_run_set(object.get(), &run);
}

void set_hooks(bool on)
{
    // With on false both the kind's start and the trigger handler are cleared.
    IconKindStart start = [](IconId icon, int) { return motion_icon_start(icon); };
    icon_kind_register(kKindMotion, on ? start : nullptr);
    trig_set_handler(kTrigKindMotion, on ? motion_property_changed : nullptr);
}

} // namespace

// --- what Display icons ask of motion ----------------------------------------------------------

bool motion_icon_path(IconId icon, MotionPath& out)
{
    out = load_path(icon);
    // A path needs at least two segments to count.
    return out.segments.size() >= 2;
}

bool motion_icon_path_point(IconId icon, int32_t fraction, Point& out)
{
    MotionPath path = load_path(icon);
    if (path.segments.size() < 2)
        return false;
    out = curve_point_at(path, fraction);
    return true;
}

void motion_icon_keep_range(IconId icon, const DisplayRange& range)
{
    // Display icons keep their range in their own object, kind 0.
    DlistRecord object = dobj_find_icon(icon, 0);
    if (!object)
        return;
    MotionState state;
    motion_get_state(object.get(), state);
    state.x_start = range.x_start;
    state.x_end = range.x_end;
    state.y_start = range.y_start;
    state.y_end = range.y_end;
    state.reached = range.reached;
    motion_set_state(object.get(), state);
}

void motion_icon_set_mover(IconId icon, IconId mover)
{
    DlistRecord object = dobj_find_icon(icon, 0);
    if (!object)
        return;
    MotionState state;
    motion_get_state(object.get(), state);
    state.moving_icon = mover;
    motion_set_state(object.get(), state);
}

void motion_icon_stop_target(IconId icon) { end_target_motion(Target { icon, 0, {} }); }

// The order matters: target, condition, watches, state, ranges, path, duration; then either a run
// or a jump.
int motion_icon_start(IconId icon)
{
    Plan plan;
    // A target without an object is answered with both sync events.
    if (!read_target(icon, plan.target) || !dobj_icon_exists(plan.target.icon, plan.target.kind)) {
        tell_sync(icon);
        return 0;
    }
    plan.type = int(node_get_attr(icon, kAttrPositioning));
    plan.range = int(node_get_attr(icon, kAttrMotionRange));
    plan.perpetual = is_perpetual(icon);
    // A false condition returns without sync events; its watch may already be registered.
    if (!move_when(icon, plan))
        return 0;
    if (plan.perpetual)
        register_watches(icon, plan.type);
    Rect bounds;
    int32_t layer = 0;
    if (!plan_motion(icon, plan, bounds, layer))
        return 0;
    // The >= test relies on the type order: path-to-point and every later type keep ranges.
    if (plan.type >= kMotionPathToPoint)
        keep_ranges(icon, plan.state);
    plan_path(icon, plan, bounds);
    // Only path-to-point resumes from the reached fraction; every other type restarts at 0.
    if (plan.type != kMotionPathToPoint)
        plan.start = 0;
    // Fewer than two points: any motion the target had is stopped and both sync events go.
    if (plan.path.segments.size() < 2) {
        end_target_motion(plan.target);
        tell_sync(icon);
        return 0;
    }
    // Lengths must be computed before motion_duration reads total_length.
    curve_update_lengths(plan.path);
    int32_t duration = motion_duration(icon, icon_eval_property_real(icon, kPropMotionTime, 0),
        plan.start, plan.end, plan.path.total_length);
    exec_sync_event(1, kKindMotion, icon);
    // Zero duration or no distance means a jump.
    if (duration != 0 && plan.end != plan.start)
        return start_run(icon, plan, duration, layer);
    jump(icon, plan, layer);
    return 0;
}

void motion_icon_finished(IconId icon)
{
    trace("motion done " + node_text(icon));
    Target target;
    if (read_target(icon, target))
        dobj_apply_icon_layer(target.icon, target.kind);
    exec_icon_completed(icon);
    exec_sync_event(2, kKindMotion, icon);
}

int32_t motion_duration(IconId icon, double time_or_rate, Fixed start, Fixed end, int32_t length)
{
    double ms;
    // Attribute 0 means time_or_rate is seconds. Otherwise it is seconds per inch over the
    // distance covered.
    if (node_get_attr(icon, kAttrMotionTiming) == 0) {
        ms = time_or_rate * 1000;
    } else {
        // The distance rounds to whole pixels, in 64 bits however long the path.
        int64_t span = std::llabs(int64_t(end) - start) * std::max(0, length);
        // For example, from 0 to 0x8000 on a 300-pixel path the span is 9830400, which rounds to
        // 150 pixels. At rate 0.5 that gives 150 × 0.5 × 1000 / 72, truncated to 1041 ms.
        int64_t pixels = (span + 0x8000) >> 16;
        ms = double(pixels) * time_or_rate * 1000 / kPixelsPerInch;
    }
    if (!(ms > 0)) // negatives and NaN: at once
        return 0;
    // Very long durations saturate instead of overflowing.
    return ms >= double(INT32_MAX) ? INT32_MAX : int32_t(ms);
}

Fixed motion_limit_fraction(Fixed fraction, int range_mode)
{
    switch (range_mode) {
    // Stop clamps the fraction to 0..1.
    case kRangeStop: return std::clamp(fraction, 0, kFixedOne);
    case kRangeWrap:
        // With wrap, exactly 1.0 stays 1.0. For example, 1.25 (81920) wraps to 0.25 (16384), and
        // −0.25 (−16384) wraps to 0.75 (49152).
        if (fraction >= 0 && fraction <= kFixedOne)
            return fraction;
        return Fixed(((int64_t(fraction) % kFixedOne) + kFixedOne) % kFixedOne);
    default: return fraction;
    }
}

void motion_move_to(
    IconId icon, uint16_t object_kind, int32_t x, int32_t y, int32_t duration, bool end_motion)
{
    DlistRecord object = dobj_find_icon(icon, object_kind);
    if (!object)
        return;
    Rect bounds = dobj_rect(object.get(), kDobjBounds);
    Point centre = rect_center(bounds);
    // A timed move runs from the centre with the stopwatch started and not paused. No moving icon
    // is set, so its end reports to nobody.
    if (duration > 0) {
        // No icon moves it: its end is nobody's to report.
        MotionState state;
        motion_get_state(object.get(), state);
        state.moving_icon = 0;
        motion_set_state(object.get(), state);
        MotionRun run;
        run.duration = duration;
        clock_stopwatch_control(run.stopwatch, kStopwatchStart);
        run.end = kFixedOne;
        MotionPath path = two_points(centre, Point { x, y });
        curve_update_lengths(path);
        run.path = motion_path_keep(path);
        motion_run_set(object.get(), &run);
        return;
    }
    // An instant move recomputes the extent and moves the corner only when the centre actually
    // changes.
    if (centre.x != x || centre.y != y) {
        (void)fx_clear_pending();
        dobj_send(object.get(), kMsgComputeExtent, nullptr);
        Rect moved = bounds;
        rect_center_on(Point { x, y }, moved);
        motion_move_object(object.get(), moved.left, moved.top);
    }
    // Stopping happens even when the object did not move.
    if (end_motion && motion_mode(object.get()) != kMotionNone)
        motion_stop(object.get());
}

bool motion_icon_path_nearest(IconId icon, int32_t x, int32_t y, Point& out, Fixed& fraction)
{
    MotionPath path = load_path(icon);
    if (path.segments.size() < 2)
        return false;
    // The nearest point's segment is passed on, so the fraction is taken on that segment.
    int segment = curve_nearest(path, x, y, out);
    fraction = curve_param_at(path, out.x, out.y, segment);
    return true;
}

void motion_property_changed(IconId icon, uint16_t property, ScriptValue* value, int32_t)
{
    Target target;
    DlistRecord object = moved_by(icon, target);
    // For an icon that is not moving its target, a when change goes through condition_changed and
    // any other property restarts the motion.
    if (!object) {
        object.unlock();
        if (property == kPropMotionWhen)
            condition_changed(icon, icon_eval_property_bool(icon, kPropMotionWhen, 0) != 0);
        else
            motion_icon_start(icon);
        return;
    }
    // While moving, time retimes in place and layer relayers. The record is released before calls
    // that look the object up again.
    switch (property) {
    case kPropMotionTime:
        retime(icon, object.get(), value_real(value, icon, kPropMotionTime));
        break;
    case kPropMotionLayer:
        object.unlock();
        dobj_set_icon_layer(target.icon, target.kind,
            icon_clamp_layer(target.icon, icon_eval_property_int(icon, kPropMotionLayer, 0)),
            kLayerModeFront);
        break;
    case kPropMotionWhen:
        object.unlock();
        condition_changed(icon, icon_eval_property_bool(icon, kPropMotionWhen, 0) != 0);
        break;
    default:
        object.unlock();
        motion_icon_start(icon);
        break;
    }
}

void motion_icon_install() { set_hooks(true); }

void motion_icon_reset() { set_hooks(false); }
