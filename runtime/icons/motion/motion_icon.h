// Motion icons: move the display object of another icon (the target) from where it is to a
// destination computed from the icon's options, over a time or at a rate, along a straight line
// or an authored path; hold the kernel until it is done or let the piece go on; perpetual ones
// watch their expressions and move the object again when they change. The stepping itself is
// the motion engine's (motion.h).
//
// Trace channel "motion":
//   motion start NODE target NODE KIND ms D   a timed run of D ms starts
//   motion jump NODE target NODE KIND X Y     the object's centre goes to X Y at once
//   motion done NODE                          its run ended
#pragma once
#include "runtime/base/fix.h"
#include "runtime/base/rect.h"
#include "runtime/display/draw/curve.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

// Options of Motion icons.
constexpr uint32_t kAttrMotionConcurrency = 0x200020C; // 0 wait, 1 go on, 2 and 3 perpetual
constexpr uint32_t kAttrMotionRange = 0x2000003; // 0 stop, 1 wrap, 2 past the ends
constexpr uint32_t kAttrMotionTiming = 0x2010780; // 0 time in seconds, else seconds per inch
constexpr uint16_t kPropMotionTime = 1012;
constexpr uint16_t kPropMotionLayer = 1013;
constexpr uint16_t kPropMotionWhen = 1024;
// The trigger kind of Motion icons' watched properties.
constexpr int kTrigKindMotion = 6;

enum MotionType : int {
    kMotionToPoint = 0,
    kMotionPathToEnd = 1,
    kMotionPathToPoint = 2,
    kMotionOnLine = 3,
    kMotionInArea = 4,
};
enum MotionRange : int { kRangeStop = 0, kRangeWrap = 1, kRangePast = 2 };

// The kernel's entry: 1 when the kernel must wait for the run (concurrency 0, a timed run).
int motion_icon_start(IconId icon);
// The run of the icon ended: the target's own layer back, the icon completed.
void motion_icon_finished(IconId icon);

// What Display icons ask of motion. The point at the 16.16 fraction of the path the icon's
// property 15 holds (false without a path); the range the object's position keeps; the icon now
// moving the object (0: none); the end of any motion of the object.
struct DisplayRange;
bool motion_icon_path_point(IconId icon, int32_t fraction, Point& out);
void motion_icon_keep_range(IconId icon, const DisplayRange& range);
void motion_icon_set_mover(IconId icon, IconId mover);
void motion_icon_stop_target(IconId icon);
// Milliseconds of a run from the start to the end fraction of a path of that length: with
// timing 0 the time in seconds, else the rate in seconds per inch (72 px); 0 for negatives.
int32_t motion_duration(IconId icon, double time_or_rate, Fixed start, Fixed end, int32_t length);
// The fraction limited by the range mode: stopped at 0..1, wrapped into it, or left as it is.
Fixed motion_limit_fraction(Fixed fraction, int range_mode);
// The object's centre goes to (x, y): at once (duration 0 or less; with end_motion any motion
// of it ends), or gliding there in a timed run of that many ms (the put-back of a drop).
void motion_move_to(
    IconId icon, uint16_t object_kind, int32_t x, int32_t y, int32_t duration, bool end_motion);
// The point of the icon's path (property 15) nearest (x, y) and its fraction; false without a
// path (a drag along the path of its Display icon; at the end the fraction is one).
bool motion_icon_path_nearest(IconId icon, int32_t x, int32_t y, Point& out, Fixed& fraction);
// The icon's path (property 15): false when it has fewer than two points.
bool motion_icon_path(IconId icon, MotionPath& out);
// The handler of trigger kind 6.
void motion_property_changed(IconId icon, uint16_t property, struct ScriptValue* value, int32_t);

// Fills the Motion kind and trigger kind 6.
void motion_icon_install();
void motion_icon_reset();
