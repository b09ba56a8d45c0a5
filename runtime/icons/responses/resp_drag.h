// Dragging movable objects: a press on one starts a drag, the object's centre follows the
// pointer (free, along its icon's path, or kept inside a rectangle) as the motion engine's track
// (so that the object's motion state reads as dragged), and the release drops it:
// ObjectMoved, the release message, and a drop event judged at the object's centre, not at the
// pointer. A matched TargetArea puts the object back or snaps it to the area's centre.
// The path geometry and the timed glide belong to the Motion icons' module: a drag along an
// icon without a path leaves the object where it was.
#pragma once
#include "runtime/base/rect.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

enum DragMode : int32_t {
    kDragFree = 0,
    kDragPath = 1,
    kDragRect = 2,
};

// The constraint of a dragged object (the track record of a drag). Positions are of the
// object's centre.
struct DragTrack {
    int32_t mode = kDragFree;
    int32_t dx = 0, dy = 0; // the centre minus the pointer
    int32_t left = 0, top = 0, right = 0, bottom = 0; // kDragRect, inclusive
    IconId icon = 0; // kDragPath: the icon whose property 15 is the path
    Point at {}; // the position answered last
    bool at_end = false; // kDragPath: the position is the path's end
};

// The icon's movable bit, for the object kinds that can move (an icon's own display, a movie).
bool resp_is_movable(IconId icon, uint16_t object_kind);
// Starts dragging the object pressed at (x, y) with the constraint its icon's options give.
void resp_drag_begin(IconId icon, uint16_t object_kind, int32_t x, int32_t y);
// The constrained centre for the pointer at (x, y).
Point resp_track_position(DragTrack& track, int32_t x, int32_t y);
// The dragged object's constrained centre for the pointer at (x, y), where the motion engine
// moves it on each pointer move; false while nothing is dragged.
bool resp_drag_position(int32_t x, int32_t y, Point& out);
// The pointer moved while dragging: the object follows.
void resp_drag_move(int32_t x, int32_t y);
// The release: the drag ends and, unless the kernel is suspended, the drop is judged.
void resp_drag_end(int32_t x, int32_t y);
// The dragged object's constraint (tests).
const DragTrack& resp_drag_track();
// Moves the object so that its centre is the point: damage, new bounds, damage.
void resp_move_object_centre(IconId icon, uint16_t object_kind, Point centre);
// Fills (on) or clears the TargetArea's drop action.
void resp_drag_install(bool on);
// Forgets the drag.
void resp_drag_reset();
