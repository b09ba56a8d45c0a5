#include "runtime/icons/responses/resp_mouse.h"

#include "platform/gdi/blit.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/clock.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/objects/dobj.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/kernel/session.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/motion/motion.h"
#include "runtime/icons/responses/resp_button.h"
#include "runtime/icons/responses/resp_cursor.h"
#include "runtime/icons/responses/resp_drag.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/plugins/ole/ole.h"
#include "runtime/ui/windows/win_util.h"

#include <iterator>
#include <vector>

namespace {

// A highlighted press is taken no sooner than this after the press.
constexpr uint32_t kHighlightHoldMs = 150;
// The object kinds of push buttons: a Button response's button and a Continue button.
constexpr uint16_t kObjectKindResponseButton = 1;
constexpr uint16_t kObjectKindContinueButton = 4;
// A press on nothing becomes a drag-off once the pointer is this far (squared) from it.
constexpr int64_t kDragOffSquared = 26;

struct MouseState {
    int32_t mode = kMouseIdle;
    IconObjectRef pressed;
    IconObjectRef left_behind;
    int32_t x = 0, y = 0;
    uint32_t ticks = 0;
    int double_click = 0;
    bool clicked = false; // a press happened since start-up
    // The highlighted press: inside says whether the area shows inverted now.
    Rect area;
    IconId matched = 0;
    bool hot_object = false;
    bool inside = false;
    // The object under the pointer while no button is held.
    IconObjectRef hover;
    // Interactive drawing.
    MouseCallback on_release = nullptr;
    MouseCallback on_move = nullptr;
    int32_t draw_x = 0, draw_y = 0; // where the pointer last was while drawing
};
MouseState s_mouse;

int32_t send_to(const IconObjectRef& ref, int message, int32_t x, int32_t y, int double_click = 0)
{
    if (ref.icon == 0)
        return 0;
    DlistRecord object = dobj_find_icon(ref.icon, ref.object_kind);
    if (!object)
        return 0;
    DisplayMsgArg arg;
    arg.x = x;
    arg.y = y;
    arg.sub_code = int16_t(double_click);
    return dobj_send(object.get(), message, &arg);
}

bool in_rect(const Rect& rect, int32_t x, int32_t y)
{
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The click variables belong to the piece of the icon.
uint32_t piece_context(IconId icon) { return (node_icon_slot(icon) << 16) | 1; }
VariableId sysvar(int index) { return VariableId(kSysVarFirstId + index); }

// A new press forgets what the last one clicked.
void clear_clicked()
{
    uint32_t context = piece_context(exec_context().icon);
    (void)var_set_text(context, sysvar(kSvObjectClicked), 0, "");
    (void)var_set_text(context, sysvar(kSvWordClicked), 0, "");
    (void)var_set_int(context, sysvar(kSvLineClicked), 0, 0);
    (void)var_set_int(context, sysvar(kSvParagraphClicked), 0, 0);
}

// A release that nothing else took: the waiting icon, a pause, the click latch, in turn.
bool offer_click(int32_t x, int32_t y)
{
    KernelInput input;
    input.a = x;
    input.b = y;
    return exec_input_event(&input, 0) || exec_end_pause(1) || exec_click_latch_take();
}

// Whether the object exists and answers the hit test at the point.
bool hits(const IconObjectRef& ref, int32_t x, int32_t y)
{
    DlistRecord object = ref.icon ? dobj_find_icon(ref.icon, ref.object_kind) : DlistRecord {};
    if (!object)
        return false;
    DisplayMsgArg arg;
    arg.x = x;
    arg.y = y;
    return dobj_send(object.get(), kMsgHitTest, &arg) != 0;
}

// Waits until ms have passed since the tick count; a wait may end early (an event), so it
// waits again. Tick differences, so a wrapped counter still waits the right time.
void wait_since(uint32_t since, uint32_t ms)
{
    for (uint32_t held; (held = plat::get_tick_count() - since) < ms;)
        plat::clock_wait(ms - held);
}

// Inverts the area on the window (a hot object's own highlight, message 40, for a HotObject);
// a second call shows it as before.
void invert_area(const Rect& area, const IconObjectRef* object)
{
    plat::WindowHandle window = win_presentation_window();
    plat::DcHandle dc = plat::get_dc(window);
    if (!dc)
        return;
    if (object) {
        if (DlistRecord record = dobj_find_icon(object->icon, object->object_kind)) {
            DisplayMsgArg arg;
            arg.dc = dc;
            dobj_send(record.get(), kMsgHighlight, &arg);
        }
    } else {
        (void)plat::invert_rect(dc, area);
    }
    plat::release_dc(window, dc);
}

void invert_highlight()
{
    invert_area(s_mouse.area, s_mouse.hot_object ? &s_mouse.pressed : nullptr);
}

void end_highlight(int32_t x, int32_t y)
{
    bool inside = in_rect(s_mouse.area, x, y);
    if (inside)
        wait_since(s_mouse.ticks, kHighlightHoldMs);
    if (s_mouse.inside)
        invert_highlight();
    s_mouse.inside = false;
    task_suspend_all(1);
    if (!inside)
        return;
    if (s_mouse.hot_object)
        resp_set_object_matched(s_mouse.matched, s_mouse.pressed.icon);
    resp_take(s_mouse.matched, 1);
}

// The object under the pointer with no button held hears it enter, stay and leave, when it
// asks for pointer messages.
void hover(int32_t x, int32_t y)
{
    IconObjectRef under;
    dobj_icon_at_point(x, y, under);
    auto tell = [&](const IconObjectRef& ref, int message) {
        DlistRecord object = ref.icon ? dobj_find_icon(ref.icon, ref.object_kind) : DlistRecord {};
        if (!object || !(dobj_flags(object.get()) & kDobjTracking))
            return;
        DisplayMsgArg arg;
        arg.x = x;
        arg.y = y;
        dobj_send(object.get(), message, &arg);
    };
    if (under.icon == s_mouse.hover.icon && under.object_kind == s_mouse.hover.object_kind) {
        tell(under, kMsgPointerOver);
        return;
    }
    tell(s_mouse.hover, kMsgPointerLeft);
    tell(under, kMsgPointerEntered);
    s_mouse.hover = under;
}

// The right and middle buttons: the object under a press gets the down message and, when it
// took it, the up message at the release.
struct ButtonTracker {
    int pressed = 0;
    IconObjectRef object;
    int down_message = 0, up_message = 0;
};
ButtonTracker s_right { 0, {}, 50, 51 };
ButtonTracker s_middle { 0, {}, 52, 53 };

void tracker_up(ButtonTracker& tracker, int32_t x, int32_t y)
{
    int pressed = tracker.pressed;
    tracker.pressed = 0;
    resp_release_capture();
    if (pressed)
        send_to(tracker.object, tracker.up_message, x, y);
}

void tracker_down(ButtonTracker& tracker, int32_t x, int32_t y, int double_click)
{
    tracker_up(tracker, x, y);
    tracker.object = {};
    dobj_icon_at_point(x, y, tracker.object);
    tracker.pressed = send_to(tracker.object, tracker.down_message, x, y, double_click) ? 1 : 0;
    if (tracker.pressed)
        resp_capture_mouse();
}

// ClickSeconds counts from the session's start until the first press.
void read_click(uint16_t id, uint32_t, ScriptValue& out)
{
    int32_t x = 0, y = 0;
    uint32_t ticks = 0;
    int double_click = resp_get_click_info(&x, &y, &ticks, nullptr);
    switch (int(id) - kSysVarFirstId) {
    case kSvClickX: val_set_integer(x, out); break;
    case kSvClickY: val_set_integer(y, out); break;
    case kSvDoubleClick: val_set_integer(double_click ? 1 : 0, out); break;
    case kSvClickSeconds: {
        if (!s_mouse.clicked) {
            uint8_t bytes[kSessionBlockSize];
            exec_get_session_info(bytes);
            ticks = session_decode(bytes).session_start;
        }
        // Tick differences stay right across a wrapped counter.
        val_set_real((plat::get_tick_count() - ticks) / 1000.0, out);
        break;
    }
    default: break;
    }
}

// ObjectMatched: the title of the object the interaction matched last.
void read_object_matched(uint16_t, uint32_t icon, ScriptValue& out)
{
    char title[kTitleKeyBytes + 1] = {};
    if (IconId object = icon ? icon_stat_object_matched(icon) : 0)
        (void)node_title(object, title, sizeof title);
    (void)val_set_string(out, title);
}

// The response's area: a HotObject's is its first listed object on the stage, others' the
// area the responses keep (by expressions too); false without one.
bool response_area(IconId response, Rect& out)
{
    out = Rect {};
    if (resp_kind(response) != kRespHotObject)
        return resp_get_rect(response, out);
    for (const auto& [icon, kind] : resp_listed_objects(response, kPropRespObjects))
        if (icon && dobj_icon_rect(icon, uint16_t(kind), out))
            return true;
    return false;
}

// ResponseTop, ResponseLeft, ResponseHeight and ResponseWidth: 0 without an area.
void read_response_area(uint16_t id, uint32_t icon, ScriptValue& out)
{
    Rect area;
    if (!response_area(icon, area))
        area = Rect {};
    int32_t value = 0;
    switch (int(id) - kSysVarFirstId) {
    case kSvResponseTop: value = area.top; break;
    case kSvResponseLeft: value = area.left; break;
    case kSvResponseHeight: value = area.bottom - area.top; break;
    case kSvResponseWidth: value = area.right - area.left; break;
    default: break;
    }
    val_set_integer(value, out);
}

const SysVarBinding kClickBindings[] = {
    { kSvClickX, read_click, nullptr },
    { kSvClickY, read_click, nullptr },
    { kSvClickSeconds, read_click, nullptr },
    { kSvDoubleClick, read_click, nullptr },
    { kSvObjectMatched, read_object_matched, nullptr },
    { kSvResponseTop, read_response_area, nullptr },
    { kSvResponseLeft, read_response_area, nullptr },
    { kSvResponseHeight, read_response_area, nullptr },
    { kSvResponseWidth, read_response_area, nullptr },
};

// Every icon object is about to be erased (dobj_erase_all): a press, drag or tracker that holds
// one ends now, or its move and release would reach whatever object the icon shows next (a drop
// judged for an object nobody dragged). The stage is redrawn under an inverted area, so it goes
// back first, while a hot object still answers. A click on nothing and a drawing go on: their
// release still ends a wait.
void forget_objects()
{
    switch (s_mouse.mode) {
    case kMouseHighlight:
        if (s_mouse.inside)
            invert_highlight();
        task_suspend_all(1);
        s_mouse.inside = false;
        s_mouse.matched = 0;
        s_mouse.mode = kMouseIdle;
        break;
    case kMouseDragging:
        resp_drag_reset();
        s_mouse.mode = kMouseIdle;
        break;
    case kMouseObject: s_mouse.mode = kMouseIdle; break;
    default: break;
    }
    s_mouse.pressed = s_mouse.left_behind = s_mouse.hover = {};
    for (ButtonTracker* tracker : { &s_right, &s_middle }) {
        tracker->pressed = 0;
        tracker->object = {};
    }
    resp_release_capture();
}

} // namespace

void resp_mouse_bind_system_variables()
{
    sysvar_bind_all(kClickBindings, std::size(kClickBindings));
}

void resp_track_other_buttons(uint32_t message, int32_t x, int32_t y)
{
    enum : uint32_t {
        kRightDown = 516,
        kRightUp = 517,
        kRightTwice = 518,
        kMiddleDown = 519,
        kMiddleUp = 520,
        kMiddleTwice = 521
    };
    switch (message) {
    case kRightDown:
    case kRightTwice: tracker_down(s_right, x, y, message == kRightTwice); break;
    case kRightUp: tracker_up(s_right, x, y); break;
    case kMiddleDown:
    case kMiddleTwice: tracker_down(s_middle, x, y, message == kMiddleTwice); break;
    case kMiddleUp: tracker_up(s_middle, x, y); break;
    default: break;
    }
}

void resp_set_object_clicked(IconId icon)
{
    char title[kTitleKeyBytes + 1] = {};
    (void)node_title(icon, title, sizeof title);
    uint32_t context = piece_context(icon);
    (void)var_set_text(context, sysvar(kSvObjectClicked), 0, title);
    (void)var_set_text(context, sysvar(kSvLastObjectClicked), 0, title);
}

void resp_set_object_moved(IconId icon)
{
    char title[kTitleKeyBytes + 1] = {};
    (void)node_title(icon, title, sizeof title);
    (void)var_set_text(piece_context(icon), sysvar(kSvObjectMoved), 0, title);
}

void resp_set_object_matched(IconId response, IconId object)
{
    IconId interaction = node_parent(response);
    if (!interaction)
        return;
    icon_stat_set_object_matched(interaction, object);
    trig_mark_variable(interaction, uint16_t(kSysVarFirstId + kSvObjectMatched));
}

// The cursor areas' question: the object under the point, when it is the first of the
// response's listed objects hit there (a listed object before it must not be hit).
bool resp_hot_object_under(
    IconId response, Point point, const IconObjectRef& under, IconId* icon, int16_t* kind)
{
    if (!under.icon
        || !resp_object_in_list(response, kPropRespObjects, under.icon, under.object_kind))
        return false;
    for (const auto& [listed, listed_kind] : resp_listed_objects(response, kPropRespObjects)) {
        if (listed == under.icon && uint16_t(listed_kind) == under.object_kind)
            break;
        if (hits(IconObjectRef { listed, uint16_t(listed_kind) }, point.x, point.y))
            return false;
    }
    if (icon)
        *icon = under.icon;
    if (kind)
        *kind = int16_t(under.object_kind);
    return true;
}

IconObjectRef resp_hot_object_at(IconId response, int32_t x, int32_t y)
{
    for (const auto& [icon, kind] : resp_listed_objects(response, kPropRespObjects))
        if (hits(IconObjectRef { icon, uint16_t(kind) }, x, y))
            return IconObjectRef { icon, uint16_t(kind) };
    return {};
}

void resp_area_blink(IconId response)
{
    int kind = resp_kind(response);
    if (!resp_kind_is_click(kind) || !node_get_attr(response, kAttrRespHighlight))
        return;
    std::vector<IconObjectRef> objects;
    Rect area;
    if (kind == kRespHotObject) {
        for (const auto& [icon, object_kind] : resp_listed_objects(response, kPropRespObjects))
            if (icon && dobj_icon_exists(icon, uint16_t(object_kind)))
                objects.push_back(IconObjectRef { icon, uint16_t(object_kind) });
    } else if (!resp_get_rect(response, area)) {
        return;
    }
    for (int pass = 0; pass < 2; pass++) {
        if (kind == kRespHotObject)
            for (const IconObjectRef& object : objects)
                invert_area(area, &object);
        else
            invert_area(area, nullptr);
        if (pass == 0)
            wait_since(plat::get_tick_count(), kHighlightHoldMs);
    }
}

bool resp_click_areas(int32_t x, int32_t y, int double_click)
{
    ResponseEvent event;
    event.kind = kRespHotSpot;
    event.x = x;
    event.y = y;
    event.double_click = double_click;
    event.object = s_mouse.pressed.icon;
    event.object_kind = int16_t(s_mouse.pressed.object_kind);
    JudgeResult result;
    if (!judge_match_event(event, &result))
        return false;
    bool hot_object = resp_kind(result.matched) == kRespHotObject;
    if (result.highlight
        && (hot_object
                ? dobj_icon_rect(s_mouse.pressed.icon, s_mouse.pressed.object_kind, s_mouse.area)
                : resp_get_rect(result.highlight, s_mouse.area))) {
        s_mouse.mode = kMouseHighlight;
        s_mouse.matched = result.matched;
        s_mouse.hot_object = hot_object;
        s_mouse.inside = true;
        invert_highlight();
        task_suspend_all(0);
        resp_capture_mouse();
        return true;
    }
    if (hot_object)
        resp_set_object_matched(result.matched, s_mouse.pressed.icon);
    resp_take(result.matched, 1);
    return true;
}

void resp_mouse_down(int32_t x, int32_t y, int double_click)
{
    if (s_mouse.mode != kMouseIdle)
        resp_mouse_up(x, y);
    else
        (void)ole_inplace_deactivate();
    s_mouse.double_click = double_click;
    s_mouse.ticks = plat::get_tick_count();
    s_mouse.clicked = true;
    s_mouse.x = x;
    s_mouse.y = y;
    s_mouse.pressed = {};
    s_mouse.left_behind = {};
    clear_clicked();
    dobj_icon_at_point(x, y, s_mouse.pressed);
    if (s_mouse.pressed.icon)
        resp_set_object_clicked(s_mouse.pressed.icon);
    if (send_to(s_mouse.pressed, kMsgMouseDown, x, y, double_click)) {
        s_mouse.mode = kMouseObject;
        resp_capture_mouse();
        return;
    }
    if (resp_click_areas(x, y, double_click))
        return;
    if (double_click) {
        motion_end_tracking();
        if (s_mouse.pressed.icon && node_kind(s_mouse.pressed.icon) == kKindInteraction)
            resp_buttons_set_plane(s_mouse.pressed.icon, 0); // the plane of their layer
        resp_release_capture();
        return;
    }
    // A push button that refused the press (disabled) ends it.
    if (s_mouse.pressed.icon
        && (s_mouse.pressed.object_kind == kObjectKindResponseButton
            || s_mouse.pressed.object_kind == kObjectKindContinueButton))
        return;
    if (resp_is_movable(s_mouse.pressed.icon, s_mouse.pressed.object_kind)) {
        resp_drag_begin(s_mouse.pressed.icon, s_mouse.pressed.object_kind, x, y);
        s_mouse.mode = kMouseDragging;
    } else {
        bool keeps_click
            = s_mouse.pressed.icon && (icon_state_word(s_mouse.pressed.icon) & kIconDragMode4);
        s_mouse.mode = keeps_click ? kMousePressed : kMouseClick;
    }
    resp_capture_mouse();
}

void resp_mouse_move(int32_t x, int32_t y)
{
    switch (s_mouse.mode) {
    case kMouseIdle: {
        Point point { x, y };
        if (!resp_cursor_in_area(&point, true, true) && dobj_pointer_tracking())
            hover(x, y);
        break;
    }
    case kMouseObject: send_to(s_mouse.pressed, kMsgTrackMove, x, y); break;
    case kMouseHighlight:
        if (in_rect(s_mouse.area, x, y) != s_mouse.inside) {
            invert_highlight();
            s_mouse.inside = !s_mouse.inside;
        }
        break;
    case kMouseDragging: resp_drag_move(x, y); break;
    case kMouseDrawing:
        s_mouse.draw_x = x;
        s_mouse.draw_y = y;
        if (s_mouse.on_move)
            s_mouse.on_move(x, y);
        break;
    case kMouseClick: {
        int64_t dx = int64_t(x) - s_mouse.x, dy = int64_t(y) - s_mouse.y;
        if (dx * dx + dy * dy >= kDragOffSquared) {
            s_mouse.mode = kMouseIdle;
            s_mouse.left_behind = s_mouse.pressed;
        }
        break;
    }
    default: break;
    }
    // A cursor an object or an area chose stays; the default one is shown again.
    if (!exec_suspended())
        resp_cursor_show_default_again();
}

void resp_mouse_up(int32_t x, int32_t y)
{
    int32_t mode = s_mouse.mode;
    s_mouse.mode = kMouseIdle;
    resp_release_capture();
    switch (mode) {
    case kMouseIdle:
        send_to(s_mouse.left_behind, kMsgClickReleased, x, y);
        s_mouse.left_behind = {};
        break;
    case kMouseObject: send_to(s_mouse.pressed, kMsgMouseUp, x, y); break;
    case kMouseHighlight: end_highlight(x, y); break;
    case kMouseDragging: resp_drag_end(x, y); break;
    case kMousePressed:
    case kMouseClick:
        if (!offer_click(x, y))
            send_to(s_mouse.pressed, kMsgClickReleased, x, y);
        break;
    case kMouseDrawing: {
        MouseCallback release = s_mouse.on_release;
        s_mouse.on_release = s_mouse.on_move = nullptr;
        if (release)
            release(x, y);
        break;
    }
    default: break;
    }
}

int32_t resp_mouse_mode() { return s_mouse.mode; }

int resp_get_click_info(int32_t* x, int32_t* y, uint32_t* ticks, IconId* pressed)
{
    if (x)
        *x = s_mouse.x;
    if (y)
        *y = s_mouse.y;
    if (ticks)
        *ticks = s_mouse.ticks;
    if (pressed)
        *pressed = s_mouse.pressed.icon;
    return s_mouse.double_click;
}

void resp_begin_mouse_capture(MouseCallback release, MouseCallback move)
{
    s_mouse.mode = kMouseDrawing;
    s_mouse.on_release = release;
    s_mouse.on_move = move;
    s_mouse.draw_x = s_mouse.x;
    s_mouse.draw_y = s_mouse.y;
    resp_capture_mouse();
}

void resp_capture_lost()
{
    if (s_mouse.mode == kMouseDrawing)
        resp_mouse_up(s_mouse.draw_x, s_mouse.draw_y);
}

void resp_capture_mouse() { win_set_capture(win_presentation_window()); }

void resp_release_capture()
{
    if (s_mouse.mode != kMouseIdle || s_right.pressed || s_middle.pressed)
        return;
    if (win_capture_window())
        win_release_capture();
}

void resp_mouse_install(bool on)
{
    static constexpr KeyBlinkHooks kBlink { .area_blink = resp_area_blink };
    hook_install(on ? &kBlink : nullptr);
    resp_drag_install(on);
    struct Reset final : InteractionResetHooks {
        void interaction_reset() override { forget_objects(); }
    };
    static Reset reset;
    provider_install<InteractionResetHooks>(on ? &reset : nullptr);
}

void resp_mouse_reset()
{
    if (s_mouse.mode == kMouseHighlight)
        task_suspend_all(1);
    resp_drag_reset();
    s_mouse = MouseState {};
    s_right.pressed = s_middle.pressed = 0;
    s_right.object = s_middle.object = {};
}
