// Display objects and the base message handler. Everything shown on the stage is a record in a
// display list (dlist.h) driven by numbered messages; each kind handles what it knows and
// hands the rest to dobj_default_handler. Handlers are found through a registry of kind ids:
// the issues that build a kind register it at start-up, and an empty entry gives the base.
#pragma once
#include "platform/kernel/window_types.h"
#include "runtime/display/objects/dobj_record.h"

#include <cstdint>

struct DrawStyle;

// Display messages: the one numbering every kind's handler answers (what a kind does not
// handle goes to dobj_default_handler). Codes not named here are not used yet.
enum : int {
    kMsgDraw = 0,
    kMsgHitTest = 1,
    kMsgTrackMove = 3,
    kMsgMouseUp = 4,
    kMsgMouseDown = 6,
    kMsgUpdate = 7,
    kMsgDamage = 8,
    kMsgTakeDamage = 9,
    kMsgDrawAlways = 10,
    kMsgSetBounds = 11,
    kMsgDestroy = 12,
    kMsgComputeExtent = 13,
    kMsgFrameStep = 15,
    kMsgMoveTo = 16,
    kMsgForward = 17,
    kMsgRefreshMember = 20, // a group hands it to its members and takes their bounds again
    kMsgPropertyChanged = 21, // a changed property, handed to the members
    kMsgDropUpdate = 23,
    kMsgGetBounds = 25,
    kMsgMoved = 26,
    kMsgErase = 27,
    kMsgCustomCall = 28,
    kMsgQuery = 29,
    kMsgWantsUpdate = 32,
    kMsgDrawRect = 33,
    kMsgBeforePurge = 37,
    kMsgWindowShown = 38,
    kMsgWindowClosing = 39,
    kMsgHighlight = 40,
    kMsgHitByPoint = 47,
    kMsgRedrawText = 48,
    kMsgRightDown = 50, // data word nonzero: a double click
    kMsgRightUp = 51,
    kMsgSetPropertyByName = 54,
    kMsgGetPropertyByName = 55,
    kMsgCloseByName = 56,
    kMsgGetExtent = 58,
    kMsgExtentRect = 59,
    kMsgRelabel = 60,
    kMsgKeyDown = 61,
    kMsgFocus = 62, // sub-code 1 gained, 0 lost
    kMsgKeyUp = 63,
    kMsgChar = 64,
    kMsgSuspendResume = 65, // sub-code 0 suspend, 1 resume
    kMsgSaveData = 66,
    kMsgRestoreData = 67,
    kMsgSetMediaProperty = 74,
    kMsgSetPlane = 77,
    kMsgImeInput = 78, // sub-code the window message
    kMsgPointerEntered = 79,
    kMsgPointerLeft = 80,
    kMsgPointerOver = 81,
    kMsgIdle = 82,
    kMsgDepthChanged = 83,
    kMsgClickReleased = 84,
    kMsgAfterScreen = 85,
    kMsgLimit = 86, // this and above answer 0
};

struct DisplayMsgArg;
using DisplayHandler = int32_t (*)(uint8_t* object, int message, DisplayMsgArg* arg);
// kMsgQuery's callback: nonzero ends the search at that object.
using DisplayQuery = int32_t (*)(uint8_t* object, void* data);
// kMsgComputeExtent's notice: (2, {u32 object id, RECT extent} as 20 bytes, 20).
using DisplayExtentNotice = void (*)(int code, const uint8_t* record, int size);
// kMsgSaveData's and kMsgRestoreData's reader or writer of the kind's own data.
using DisplayStream = int32_t (*)(int tag, void* data, int32_t size, void* context);

// What an object answers kMsgHitByPoint when the point lands on it.
constexpr int32_t kAnswerHit = -1;

// The argument of a display message: a typed record, cleared (dobj_arg_clear) before each send.
struct DisplayMsgArg {
    int32_t x = 0; // point of kMsgHitTest, kMsgHitByPoint, kMsgPointerOver
    int32_t y = 0;
    RectList list = 0; // carried in and out (kMsgTakeDamage, kMsgAfterScreen, plane walks)
    // Plane mask of plane walks; inner message of kMsgForward; new plane of kMsgSetPlane;
    // kMsgFocus gained/lost; kMsgSuspendResume; kMsgHitByPoint hits only at 0.
    int16_t sub_code = 0;
    plat::DcHandle dc; // target of drawing messages
    // In for kMsgSetBounds and kMsgDrawRect, out for kMsgGetBounds, kMsgGetExtent, kMsgExtentRect.
    Rect rect;
    // Target of kMsgForward; answer of kMsgQuery; -1 after a hit by kMsgHitByPoint.
    int32_t object_id = 0;
    DisplayQuery query = nullptr; // callback of kMsgQuery
    int32_t result = 0; // answer of kMsgForward's inner message
    uint8_t draw_mode = 0; // mode of kMsgDraw's placeholder box
    // kMsgQuery's data; kMsgMoveTo's record (a RECT at byte 4); kMsgSaveData's and
    // kMsgRestoreData's context; kMsgPropertyChanged's value.
    void* caller_data = nullptr;
    DisplayMsgArg* inner = nullptr; // argument of kMsgForward's inner message
    const DrawStyle* style = nullptr; // draw style of kMsgDrawRect
    DisplayExtentNotice extent_notice = nullptr; // notice of kMsgComputeExtent
    DisplayStream stream = nullptr; // reader or writer of kMsgSaveData and kMsgRestoreData
    // kMsgImeInput's wParam; kMsgRefreshMember's icon; kMsgPropertyChanged's property.
    int32_t word_param = 0;
};

inline void dobj_arg_clear(DisplayMsgArg& arg) { arg = DisplayMsgArg {}; }
// A blank argument, defined in a file of its own: a copy of it compiles to plain moves, where
// a record cleared in place is a string store that costs more at this size (a refresh sends
// thousands of messages without an argument).
extern const DisplayMsgArg kDobjBlankArg;

// Where a kind's kMsgHitByPoint can answer or act: anywhere (unknown, or hovering with side
// effects), or only inside its own bounds and where its members' answers reach.
enum class DobjPointReach : uint8_t { anywhere, bounds_and_members };
// The handler of a kind id from now on (null: back to the base handler).
void dobj_register_kind(
    uint32_t kind, DisplayHandler handler, DobjPointReach reach = DobjPointReach::anywhere);
// False only when kMsgHitByPoint at the point answers 0 and changes nothing, so a walk may
// pass the object by without sending it.
bool dobj_point_may_reach(const uint8_t* object, Point point);
// The handler that answers for the kind id: the registered one, else the library's own (group,
// icon wrapper, line, rectangle, oval), else the base handler.
DisplayHandler dobj_handler_of(uint32_t kind);
// Sends a message through the object's kind; a null argument gets a cleared one.
int32_t dobj_send(uint8_t* object, int message, DisplayMsgArg* arg);

// The base handler: damage bookkeeping, bounds, forwarding by id, erasing, plane changes.
int32_t dobj_default_handler(uint8_t* object, int message, DisplayMsgArg* arg);

// The rectangle, clipped to the stage, joins the object's update list (refresh flagged).
void dobj_add_update(uint8_t* object, const Rect& rect);
// The same into the damage list; a screen-plane object takes it as an update.
void dobj_add_damage(uint8_t* object, const Rect& rect);
// An object on the screen plane draws straight onto the screen, and its damage only asks it to
// draw again: once it is erased or hidden its bounds are damaged on the screen plane, so the
// plane below is copied back there.
void dobj_uncover_screen_plane(uint8_t* object);
// The rectangle, clipped to the stage, joins the list word at kDobjUpdate or kDobjDamage as
// messages 7 and 8 of the base put the bounds there (refresh flagged when kept).
void dobj_add_to_list(uint8_t* object, uint32_t list_word, const Rect& rect);
// Moves the object to other plane bits, damaging or updating its old place.
void dobj_set_plane(uint8_t* object, uint16_t plane_bits);
// Sends message 17 (id, message, argument) along the stage list; the inner answer, 0 when no
// object has the id.
int32_t dobj_send_by_id(uint32_t object_id, int message, DisplayMsgArg* inner);
// The id of the first object (from the back) whose query callback answers nonzero; 0 when
// none. A null list means the stage list.
struct DisplayList;
uint32_t dobj_find_first(DisplayList* list, DisplayQuery query, void* data);
void dobj_erase(uint8_t* object);
// The kind table index of a kind id (0 when the table does not hold it), and back (an index
// outside 0..10 gives the base kind).
uint32_t dobj_handler_to_index(uint32_t kind);
uint32_t dobj_index_to_handler(int32_t index);
// The library's own kinds, which answer without being registered: the group (group.cpp), the
// icon objects' wrapper (dobj_icon.cpp), lines, rectangles and ovals (shapes.cpp).
int32_t group_handler(uint8_t* group, int message, DisplayMsgArg* arg);
int32_t dobj_icon_wrapper_handler(uint8_t* object, int message, DisplayMsgArg* arg);
int32_t dobj_line_handler(uint8_t* object, int message, DisplayMsgArg* arg);
int32_t dobj_rect_handler(uint8_t* object, int message, DisplayMsgArg* arg);
int32_t dobj_oval_handler(uint8_t* object, int message, DisplayMsgArg* arg);
// The group member table (group.cpp): the index of a member kind id (0 when absent), and back (an
// index outside 0..6 gives the base kind).
uint32_t group_handler_to_index(uint32_t kind);
uint32_t group_index_to_handler(int32_t index);

// Whether a drawing message for these planes is one the object paints in: the middle or bottom
// plane, or any plane for an object that lives on the screen plane alone.
inline bool dobj_paints_on(const uint8_t* object, int16_t sub_code)
{
    return (sub_code & (kDobjPlaneBottom | kDobjPlaneMiddle)) != 0
        || (dobj_flags(object) & kDobjPlaneBits) == kDobjPlaneScreen;
}

// Forgets the registered kinds (tests call it).
void dobj_reset();
