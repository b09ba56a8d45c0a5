// The window's mouse road: what a left-button press, move and release mean. An object may take
// the press itself; a press may be judged as a click on a response (a highlighted hot spot only
// at its release inside the area); a press that nothing took ends a wait or a pause at its
// release unless the pointer went more than 5 pixels away first (a drag-off). Pointer moves with
// no button held go to the cursor areas.
// A press on a movable object drags it (resp_drag.h). A highlighted press shows its area
// inverted while the pointer is inside it. With no button held, objects that ask for it hear
// the pointer enter (79), stay over (81) and leave (80).
// While a mode or a tracker holds the mouse, the presentation window keeps the capture.
#pragma once
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/records/icon_state.h"

#include <cstdint>

enum MouseMode : int32_t {
    kMouseIdle = 0,
    kMouseObject = 1, // an object took the press
    kMouseHighlight = 2, // a highlighted hot spot or hot object, taken at the release
    kMouseDragging = 3, // a movable object follows the pointer
    kMousePressed = 4, // press on an object whose icon keeps it a click however far it moves
    kMouseDrawing = 7, // interactive drawing: moves and the release go to callbacks
    kMouseClick = 8, // press on nothing yet moved at most 5 pixels
};

void resp_mouse_down(int32_t x, int32_t y, int double_click);
void resp_mouse_move(int32_t x, int32_t y);
void resp_mouse_up(int32_t x, int32_t y);
// The right and middle buttons' window messages: the object under a press gets 50 or 52 and,
// when it took it, 51 or 53 at the release.
void resp_track_other_buttons(uint32_t message, int32_t x, int32_t y);
// ObjectClicked and LastObjectClicked of the icon's piece become the icon's title.
void resp_set_object_clicked(IconId icon);
// ObjectMoved of the icon's piece becomes the icon's title.
void resp_set_object_moved(IconId icon);
// ObjectMatched of the response's interaction becomes the object, marked changed.
void resp_set_object_matched(IconId response, IconId object);
// The first object of the response's object list whose display object is hit at the point.
IconObjectRef resp_hot_object_at(IconId response, int32_t x, int32_t y);
// The cursor areas' question for a HotObject: true with the object under the point (found by the
// caller) when it is the first of the response's listed objects hit there.
bool resp_hot_object_under(
    IconId response, Point point, const IconObjectRef& under, IconId* icon, int16_t* kind);
// A hot spot's or hot object's press feedback: its area inverted for 150 ms.
void resp_area_blink(IconId response);
// Judges a click at the point: true when a response took the press.
bool resp_click_areas(int32_t x, int32_t y, int double_click);
int32_t resp_mouse_mode();
// The last press: the point, its tick count and the pressed icon; answers the double-click flag.
int resp_get_click_info(int32_t* x, int32_t* y, uint32_t* ticks, IconId* pressed);
void resp_mouse_reset();
// Interactive drawing: until the release, moves go to `move` and the release to `release`; a new
// press first ends the drawing as released there.
using MouseCallback = void (*)(int32_t x, int32_t y);
void resp_begin_mouse_capture(MouseCallback release, MouseCallback move);
// The window lost the mouse to another: a drawing ends as released where the pointer last was.
void resp_capture_lost();
void resp_capture_mouse();
// Keeps the capture while a mode or a tracker still holds the mouse.
void resp_release_capture();
// ClickX, ClickY, ClickSeconds and DoubleClick read the last press, ObjectMatched the title of
// the interaction's object matched last, ResponseTop, ResponseLeft, ResponseHeight and
// ResponseWidth the response's area.
void resp_mouse_bind_system_variables();
// Fills (on) or clears the hooks the mouse road serves: the cursor areas' hot objects, the
// hot keys' area blink, and the end of what a press holds when every icon object is erased.
void resp_mouse_install(bool on);
