/*
 * Runs the buttons that stand for response icons (Button kind) and Continue buttons (Continue
 * kind) as records in the stage display list, all served by resp_button_handler. A record is a
 * display-object header followed by button data: flags, a state 0–7 (0 rest, 1 hover, 2 pressed, 3
 * disabled, plus 4 for the checked forms), a style, a NUL-terminated label, a cursor and a guard
 * count. resp_button_create builds, sizes and places a record. The engine reaches the buttons
 * through the ButtonHooks that set_hooks installs. A press is recorded at mouse down and clicked
 * at mouse up only after the handler is done with the record. s_module shares the Enter focus, the
 * current press and a deferred-refresh flag between all of these.
 */
#include "runtime/icons/responses/resp_button.h"

#include "platform/gdi/blit.h"
#include "platform/gdi/clip.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/clock.h"
#include "runtime/base/module_bus.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dlist.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/display/screen/screen_state.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/text/charmap.h"
#include "runtime/ui/buttons/btn.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

// whole() checks records against this size; resp_button_create allocates it plus kIconTailSize.
constexpr uint32_t kButtonRecordSize = uint32_t(kDobjHeaderSize) + uint32_t(kButtonDataSize);
// The ring around a face: bounds grow by it on both sides, in create and in SetBounds, and face_of
// shrinks them by it again.
constexpr int32_t kRingMargin = 4;
// The checked system variable, marked as a trigger whenever a click toggles a button.
constexpr uint16_t kVarChecked = kSysVarFirstId + kSvChecked;
// Where a response button without an area is centred, and the Continue button's first place.
constexpr Rect kUnplacedButton { 32, 96, 112, 120 };
// The default Continue place is the stage's top-left plus (4, 24); cascade moves it 8 px right and
// down per step.
constexpr int32_t kContinueLeft = 4, kContinueTop = 24, kContinueStep = 8;

// focus is set only for a default response button, in create and restored. pressed is cleared by
// mouse_up and erase. refresh_pending says at least one record carries kButtonRefreshPending.
struct Module {
    IconObjectRef focus; // the button Enter presses
    IconObjectRef pressed; // a press recorded by message 6
    bool refresh_pending = false;
};
Module s_module;

// Every kButton* field offset counts from the end of the display-object header.
uint8_t* data_of(uint8_t* object) { return object + kDobjHeaderSize; }
const uint8_t* data_of(const uint8_t* object) { return object + kDobjHeaderSize; }

// A record restored from the learner's records may be short, or name a button's object kind
// under another kind's handler, whose fields are no button's to press: either is left alone.
bool whole(const uint8_t* object)
{
    return dobj_is_icon_record(object, kButtonHandlerKind, kButtonRecordSize);
}

uint16_t flags_of(const uint8_t* object) { return load_u16le(data_of(object) + kButtonFlags); }
void set_flags(uint8_t* object, uint16_t flags)
{
    store_u16le(data_of(object) + kButtonFlags, flags);
}
int state_of(const uint8_t* object) { return int(load_u32le(data_of(object) + kButtonState)); }
ButtonRef style_of(const uint8_t* object) { return load_u32le(data_of(object) + kButtonStyle); }
const char* label_of(const uint8_t* object)
{
    return reinterpret_cast<const char*>(data_of(object) + kButtonLabel);
}
bool has(const uint8_t* object, uint16_t flag) { return (flags_of(object) & flag) != 0; }
void set(uint8_t* object, uint16_t flag, bool on)
{
    set_flags(object, uint16_t(on ? flags_of(object) | flag : flags_of(object) & ~flag));
}

// The label is cut to kButtonLabelMax, and max+1 bytes are zeroed so a terminating NUL always
// follows it. restored relies on this rule to reject bad records.
void set_label(uint8_t* object, const std::string& text)
{
    size_t length = std::min<size_t>(text.size(), kButtonLabelMax);
    uint8_t* data = data_of(object);
    std::memset(data + kButtonLabel, 0, kButtonLabelMax + 1);
    std::memcpy(data + kButtonLabel, text.data(), length);
    store_u16le(data + kButtonLabelLength, uint16_t(length));
}

// The area drawn and hit-tested. Example: ringed bounds 10,10,100,40 give the face 14,14,96,36.
Rect face_of(const uint8_t* object)
{
    Rect r = dobj_rect(object, kDobjBounds);
    if (has(object, kButtonRing))
        r = { r.left + kRingMargin, r.top + kRingMargin, r.right - kRingMargin,
            r.bottom - kRingMargin };
    return r;
}

// Trace lines name the icon number and the object kind, and are built only while button tracing is
// on.
void trace(const uint8_t* object, const std::string& what)
{
    if (!trace_on(kTraceButtons))
        return;
    trace_line(kTraceButtons,
        "button " + std::to_string(node_icon_number(dobj_icon_of(object))) + " "
            + std::to_string(dobj_icon_object_kind(object)) + " " + what);
}

void trace_placed(const uint8_t* object)
{
    Rect r = dobj_rect(object, kDobjBounds);
    trace(object,
        "at " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right)
            + " " + std::to_string(r.bottom) + " state " + std::to_string(state_of(object)));
}

// Stores a new state: 1 when it differs.
bool store_state(uint8_t* object, int state)
{
    // An unchanged state answers false, which callers use to skip a redraw.
    if (state_of(object) == state)
        return false;
    store_u32le(data_of(object) + kButtonState, uint32_t(state));
    trace(object, "state " + std::to_string(state));
    return true;
}

void flush() { provider<RefreshHooks>().screen_flush(); }

// --- labels and styles ------------------------------------------------------------------------

std::string response_label(IconId response)
{
    // The buffer leaves room beyond the label maximum; set_label cuts the stripped result later.
    char title[kButtonLabelMax + 64] = {};
    (void)node_title(response, title, sizeof title);
    return judge_strip_comment(title);
}

// The label comes from icon 1 of the same slot, read up to its first NUL. When the charset
// property's first byte is 2 and a charmap exists, it is translated in a NUL-terminated copy.
// Without the property the label is empty.
std::string continue_label(IconId icon)
{
    IconId top = node_make_icon(node_icon_slot(icon), 1);
    std::vector<uint8_t> text;
    if (!node_prop_bytes(top, kPropContinueLabel, text))
        return {};
    std::string label(text.begin(), std::find(text.begin(), text.end(), uint8_t(0)));
    std::vector<uint8_t> code;
    if (node_prop_bytes(top, kPropContinueLabelCharset, code) && !code.empty() && code[0] == 2
        && str_charmap()) {
        std::vector<char> copy(label.begin(), label.end());
        copy.push_back(0);
        str_charmap_translate(str_charmap(), copy.data(), 2, 1);
        label = copy.data();
    }
    return label;
}

// A response button takes its style from the response's attribute; a Continue button takes the
// file's default style.
ButtonRef style_for(IconId icon, uint16_t kind)
{
    int file = int(node_icon_slot(icon));
    if (kind == kObjectKindButton)
        return btn_make_ref(file, uint16_t(node_get_attr(icon, kAttrRespButtonStyle)));
    ButtonRef ref = 0;
    btn_default_ref(file, &ref);
    return ref;
}

// Bits that come from the style: toggling (a custom toggle or a standard check box or radio
// button), hover images, the check look, the ring margin and custom faces.
uint16_t style_flags(ButtonRef style)
{
    // A style that cannot be locked contributes no flags. The record is unlocked once it has been
    // read.
    ButtonRecord* record = btn_lock(style);
    if (!record)
        return 0;
    uint16_t flags = 0;
    if (btn_is_toggle(*record) || btn_flag_bit4(*record))
        flags |= kButtonToggles;
    // Style states 1 and 5 are the unchecked and checked hover looks, matching button states 1 and
    // 5.
    if (btn_state_has(record->states[1], kBtnPropImage))
        flags |= kButtonHoverUnchecked;
    if (btn_state_has(record->states[5], kBtnPropImage))
        flags |= kButtonHoverChecked;
    if (btn_look_is_check_or_radio(*record))
        flags |= kButtonCheckLook;
    if (btn_label_inverts(*record))
        flags |= kButtonRing;
    if (btn_is_custom(*record))
        flags |= kButtonCustom;
    btn_unlock(style, record, 0);
    return flags;
}

// --- placing ----------------------------------------------------------------------------------

Rect label_sized(ButtonRef style, const std::string& label, bool is_default, Point top_left)
{
    // The size is at least 80×24, with 8 px and 6 px of padding plus 2 px each way for a default
    // button. Example: a 100×20 default label gives 110×28; a 50×12 plain label gives 80×24.
    int32_t width = 0, height = 0;
    btn_label_size(style, label.c_str(), &width, &height);
    int32_t extra = is_default ? 2 : 0;
    width = std::max<int32_t>(80, width + 8 + extra);
    height = std::max<int32_t>(24, height + 6 + extra);
    return { top_left.x, top_left.y, top_left.x + width, top_left.y + height };
}

bool in_rect(const Rect& r, Point p)
{
    // Right and bottom edges are excluded.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

Point centre(const Rect& r) { return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 }; }

// Equal rectangles, or one holding the other's centre.
bool covers(const Rect& a, const Rect& b)
{
    // Example: a at 10,10,90,34 and b at 14,14,94,38. b's centre (54,26) lies in a, so they cover
    // each other.
    return (a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom)
        || in_rect(a, centre(b)) || in_rect(b, centre(a));
}

bool covers_response_button(const Rect& rect)
{
    // The probe travels through the walk's void pointer. Only Button-kind objects count, so
    // Continue buttons never push one another.
    struct Probe {
        Rect rect;
        bool hit = false;
    } probe { rect };
    dobj_for_each_icon(
        [](uint8_t* object, void* data, void*) {
            auto& p = *static_cast<Probe*>(data);
            if (dobj_icon_object_kind(object) == kObjectKindButton
                && covers(dobj_rect(object, kDobjBounds), p.rect)) {
                p.hit = true;
                return 0;
            }
            return 1;
        },
        &probe, nullptr, nullptr);
    return probe.hit;
}

bool inside_stage(const Rect& rect, const Rect& stage)
{
    return rect.left >= stage.left && rect.top >= stage.top && rect.right <= stage.right
        && rect.bottom <= stage.bottom;
}

// Steps down and right away from response buttons; one restart at (8, 8) at most, so that a
// diagonal of buttons cannot keep it moving for ever.
Rect cascade(Rect rect, const Rect& stage)
{
    // Example: the start (4,24)-(84,48) moves by (8,8) for each response button it covers. When
    // the next step would leave the stage, it jumps once to stage+(8,8) with the same size. A
    // second overflow stops at the last rectangle even if it still covers a button.
    bool restarted = false;
    while (covers_response_button(rect)) {
        Rect next = { rect.left + kContinueStep, rect.top + kContinueStep,
            rect.right + kContinueStep, rect.bottom + kContinueStep };
        if (!inside_stage(next, stage)) {
            if (restarted)
                break;
            restarted = true;
            int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
            next = { stage.left + kContinueStep, stage.top + kContinueStep,
                stage.left + kContinueStep + width, stage.top + kContinueStep + height };
        }
        rect = next;
    }
    return rect;
}

Rect continue_rect(IconId icon, ButtonRef style, const std::string& label, bool is_default)
{
    // The placement property is read as signed 16-bit little-endian words.
    Rect stage;
    (void)screen_stage_rect(stage); // empty without a stage: the button sits at its offsets
    std::vector<uint8_t> place;
    (void)node_prop_bytes(icon, kPropContinuePlace, place);
    // Eight bytes give the whole rectangle as stored, not offset by the stage. Four bytes give
    // only a top-left relative to the stage, with the size taken from the label. Without either,
    // the default place is cascaded.
    if (place.size() >= 8) {
        return { int16_t(load_u16le(place.data())), int16_t(load_u16le(place.data() + 2)),
            int16_t(load_u16le(place.data() + 4)), int16_t(load_u16le(place.data() + 6)) };
    }
    if (place.size() >= 4) {
        Point at { stage.left + int16_t(load_u16le(place.data())),
            stage.top + int16_t(load_u16le(place.data() + 2)) };
        return label_sized(style, label, is_default, at);
    }
    Rect rect = label_sized(
        style, label, is_default, { stage.left + kContinueLeft, stage.top + kContinueTop });
    return cascade(rect, stage);
}

// Only the presence of an area property from left to height matters, so each handle found is freed
// at once.
bool area_by_expressions(IconId response)
{
    for (uint16_t tag = kPropRespAreaLeft; tag <= kPropRespAreaHeight; ++tag)
        if (MemHandle prop = node_get_prop(response, tag)) {
            mem_free(prop);
            return true;
        }
    return false;
}

Rect response_rect(IconId response, ButtonRef style, const std::string& label, bool is_default)
{
    Rect area {};
    // A missing or empty area gets a label-sized button centred on kUnplacedButton's centre, (72,
    // 108).
    if (!resp_get_rect(response, area) || area.right <= area.left || area.bottom <= area.top) {
        Rect rect = label_sized(style, label, is_default, { 0, 0 });
        rect_center_on(centre(kUnplacedButton), rect);
        return rect;
    }
    // An area not given by expressions is used exactly.
    if (!area_by_expressions(response))
        return area;
    Rect extent {};
    btn_get_extent(&extent, style, label.c_str(), area, 0);
    if (extent.right <= extent.left)
        return area;
    bool stretches = false;
    if (ButtonRecord* record = btn_lock(style)) {
        stretches = (record->flags & kBtnStandard) && !(record->flags & kBtnLabelBeside);
        btn_unlock(style, record, 0);
    }
    // The area wins only for a stretching style (standard, label not beside) whose area is at
    // least the extent in both directions; otherwise the style's own extent is used.
    bool larger = area.right - area.left >= extent.right - extent.left
        && area.bottom - area.top >= extent.bottom - extent.top;
    return stretches && larger ? area : extent;
}

// --- state ------------------------------------------------------------------------------------

int checked_form(int state, bool checked)
{
    // Moves a state between its unchecked (0–3) and checked (4–7) forms. Example: 2 becomes 6 when
    // checked; 5 becomes 1 when unchecked.
    if (checked && state < 4)
        return state + 4;
    if (!checked && state >= 4)
        return state - 4;
    return state;
}

// The hover form is used only while hovering and only when the style has a hover image for that
// checked state; otherwise the state is 0 or 4.
int rest_state(const uint8_t* object, bool hovering)
{
    bool checked = has(object, kButtonChecked);
    if (checked)
        return hovering && has(object, kButtonHoverChecked) ? 5 : 4;
    return hovering && has(object, kButtonHoverUnchecked) ? 1 : 0;
}

// Keeps the button's Hidden flag and the display object's Visible flag opposite.
void set_hidden(uint8_t* object, bool hidden)
{
    set(object, kButtonHidden, hidden);
    uint16_t flags = dobj_flags(object);
    dobj_set_flags(object, uint16_t(hidden ? flags & ~kDobjVisible : flags | kDobjVisible));
}

// A response's interaction is its parent; for a Continue button the icon itself is used.
IconId interaction_of(IconId icon, uint16_t kind)
{
    return kind == kObjectKindButton ? node_parent(icon) : icon;
}

// Only response buttons can be perpetual.
bool perpetual(const uint8_t* object)
{
    return has(object, kButtonForResponse) && resp_is_perpetual(dobj_icon_of(object));
}

void play_state_sound(const uint8_t* object, int state)
{
    btn_play_state_sound(style_of(object), state);
}

// 150 ms from now by tick differences, so a wrapped counter still waits the right time.
void wait_feedback()
{
    // clock_wait may return early, so the rest is waited out. Unsigned differences survive a
    // counter wrap: from 0xFFFFFFF0 to 0x60 is 0x70 ticks.
    uint32_t start = plat::get_tick_count();
    plat::clock_wait(kButtonFeedbackMs);
    uint32_t waited = plat::get_tick_count() - start;
    if (waited < kButtonFeedbackMs)
        plat::clock_wait(kButtonFeedbackMs - waited);
}

// --- clicks -----------------------------------------------------------------------------------

void clicked(IconId icon, uint16_t kind)
{
    if (trace_on(kTraceButtons))
        trace_line(kTraceButtons,
            "button " + std::to_string(node_icon_number(icon)) + " " + std::to_string(kind)
                + " clicked");
    // A Continue click ends the pause only for the icon being executed, and not for a Wait icon
    // that is already done. Response buttons go to resp_activate.
    if (kind == kObjectKindContinue) {
        if (exec_context().icon != icon)
            return;
        if (node_kind(icon) == kKindWait && exec_wait_icon_done(icon))
            return;
        (void)exec_end_pause(1);
        return;
    }
    resp_activate(icon);
}

// The release of a press: a click toggles a toggling button; the rest state and its sound.
void release(uint8_t* object, bool click, bool hover)
{
    IconId icon = dobj_icon_of(object);
    // Only a real click on a toggling button flips it. The icon's checked flag is mirrored, and
    // the checked variable triggers.
    if (click && has(object, kButtonToggles)) {
        bool checked = !has(object, kButtonChecked);
        set(object, kButtonChecked, checked);
        uint8_t flags = icon_state_flags(icon);
        icon_state_set_flags(icon, uint8_t(checked ? flags | kIconChecked : flags & ~kIconChecked));
        trig_mark(kTrigVariable, kVarChecked);
    }
    int state = rest_state(object, hover);
    store_state(object, state);
    // The sound is the one for state 4 or 0, chosen by the new checked flag.
    play_state_sound(object, has(object, kButtonChecked) ? 4 : 0);
    resp_button_redraw(object, true);
}

// --- messages ---------------------------------------------------------------------------------

void draw(uint8_t* object, plat::DcHandle dc)
{
    if (has(object, kButtonHidden))
        return;
    Rect bounds = dobj_rect(object, kDobjBounds);
    // Drawing is clipped to the object's update list. The clip is cleared after btn_draw so later
    // drawing on the DC is unclipped.
    if (!rlist_select_clip(dobj_list_word(object, kDobjUpdate), &bounds, dc))
        return;
    Rect face = face_of(object);
    // A default button passes the extra 0x10 bit to btn_draw.
    uint8_t flags = has(object, kButtonDefault) ? 0x31 : 0x21;
    btn_draw(dc, style_of(object), label_of(object), state_of(object), face.left, face.top,
        face.right, face.bottom, flags, nullptr);
    plat::select_clip_rgn(dc, plat::GdiObject {});
}

int32_t hit_test(uint8_t* object, DisplayMsgArg& arg)
{
    // A hidden button falls to the default handler. A hit answers -1 and names this object in
    // caller_data.
    if (has(object, kButtonHidden))
        return dobj_default_handler(object, kMsgHitTest, &arg);
    if (!btn_hit_test(style_of(object), state_of(object), face_of(object), { arg.x, arg.y }))
        return 0;
    arg.caller_data = object;
    return -1;
}

int32_t mouse_down(uint8_t* object)
{
    // A disabled, hidden or refresh-pending button ignores the press and answers 0.
    if (!resp_button_enabled(object))
        return 0;
    if (store_state(object, has(object, kButtonChecked) ? 6 : 2))
        resp_button_redraw(object, true);
    // The press is remembered so mouse_up clicks only the button that was pressed.
    s_module.pressed = { dobj_icon_of(object), dobj_icon_object_kind(object) };
    return 1;
}

int32_t track(uint8_t* object, const DisplayMsgArg& arg)
{
    if (!resp_button_enabled(object))
        return 0;
    bool inside
        = btn_hit_test(style_of(object), state_of(object), face_of(object), { arg.x, arg.y });
    // Inside the face the pressed form shows; outside it, the rest form shows, in its hover look
    // when the style has one.
    int state = inside ? (has(object, kButtonChecked) ? 6 : 2) : rest_state(object, true);
    if (store_state(object, state))
        resp_button_redraw(object, true);
    return 1;
}

// Answers the icon and kind to click once the handler is done with the record.
IconObjectRef mouse_up(uint8_t* object, const DisplayMsgArg& arg)
{
    IconObjectRef me { dobj_icon_of(object), dobj_icon_object_kind(object) };
    // A mouse-up on a button other than the pressed one only clears the press.
    bool pressed
        = s_module.pressed.icon == me.icon && s_module.pressed.object_kind == me.object_kind;
    s_module.pressed = {};
    if (!pressed)
        return {};
    // It is a click only when the button is still enabled and the release lands inside the face.
    // The rest state is restored either way.
    bool click = resp_button_enabled(object)
        && btn_hit_test(style_of(object), state_of(object), face_of(object), { arg.x, arg.y });
    release(object, click, true);
    // The click is only answered here; resp_button_handler makes the call once the record is no
    // longer touched.
    return click ? me : IconObjectRef {};
}

int32_t hover(uint8_t* object, DisplayMsgArg& arg)
{
    if (has(object, kButtonHidden))
        return 0;
    bool inside
        = btn_hit_test(style_of(object), state_of(object), face_of(object), { arg.x, arg.y });
    int state = state_of(object);
    // Pressed and disabled states (2, 3, 6, 7) keep their look. Hover changes only for styles with
    // a hover image.
    bool up = state != 2 && state != 6 && state != 3 && state != 7;
    if (up && (has(object, kButtonHoverUnchecked) || has(object, kButtonHoverChecked))) {
        int next = rest_state(object, inside);
        if (store_state(object, next)) {
            // The sound plays only when the pointer enters.
            if (inside)
                play_state_sound(object, next);
            resp_button_redraw(object, false);
        }
    }
    if (!inside)
        return 0;
    // The cursor number is passed back through arg.result, where resp_object_cursor_at reads it.
    arg.result = int32_t(load_u32le(data_of(object) + kButtonCursor));
    return 1;
}

void erase(uint8_t* object)
{
    // Drops the response trigger and any focus or press that names this object, so neither
    // outlives it.
    IconId icon = dobj_icon_of(object);
    uint16_t kind = dobj_icon_object_kind(object);
    if (has(object, kButtonForResponse))
        trig_unregister(icon, kTrigResponse);
    if (has(object, kButtonDefault) && s_module.focus.icon == icon
        && s_module.focus.object_kind == kind)
        s_module.focus = {};
    if (s_module.pressed.icon == icon && s_module.pressed.object_kind == kind)
        s_module.pressed = {};
}

// A restored record whose label or state cannot be its own is dropped.
void restored(uint8_t* object)
{
    uint16_t length = load_u16le(data_of(object) + kButtonLabelLength);
    int state = state_of(object);
    // Example: a length of 3 with a nonzero byte at label[3], or a state of 8, marks the record
    // deleted and invisible.
    if (length > kButtonLabelMax || data_of(object)[kButtonLabel + length] != 0 || state < 0
        || state > 7) {
        dobj_set_flags(object, uint16_t((dobj_flags(object) | kDobjDeleted) & ~kDobjVisible));
        return;
    }
    // A restored default response button takes the Enter focus again.
    if (has(object, kButtonDefault) && has(object, kButtonForResponse))
        s_module.focus = { dobj_icon_of(object), dobj_icon_object_kind(object) };
}

void relabel(uint8_t* object)
{
    IconId icon = dobj_icon_of(object);
    // The label is read again from the response's title or from the Continue label property, by
    // kind.
    set_label(object,
        dobj_icon_object_kind(object) == kObjectKindButton ? response_label(icon)
                                                           : continue_label(icon));
    resp_button_redraw(object, false);
}

// The live button object of the pair, its record whole; the answer holds the list locked.
DlistRecord find_button(IconId icon, uint16_t kind)
{
    return dobj_find_icon_record(icon, kind, kButtonHandlerKind, kButtonRecordSize);
}

// Runs f on every live button object, the stage list locked.
template <typename F> void for_each_button(F f)
{
    // Short or foreign records and deleted objects are skipped. Nothing is done when the stage
    // list cannot be locked.
    DisplayList& stage = dlist_stage();
    if (!dlist_lock(stage))
        return;
    for (uint8_t* object = dlist_first(stage); object; object = dlist_next(object)) {
        if (!whole(object) || (dobj_flags(object) & kDobjDeleted))
            continue;
        uint16_t kind = dobj_icon_object_kind(object);
        if (kind == kObjectKindButton || kind == kObjectKindContinue)
            f(object);
    }
    dlist_unlock(stage);
}

// The responses of the interaction that show a button; collected first, since moving an object
// in the list must not happen during the walk.
std::vector<IconId> response_buttons_of(IconId interaction)
{
    std::vector<IconId> mine;
    for_each_button([&](uint8_t* object) {
        if (dobj_icon_object_kind(object) == kObjectKindButton
            && node_parent(dobj_icon_of(object)) == interaction)
            mine.push_back(dobj_icon_of(object));
    });
    return mine;
}

// --- what the engine asks ----------------------------------------------------------------------

void button_message(IconId response, int message)
{
    // Activate creates the button with the response's active condition. Deactivate and both erase
    // messages remove it. Judging defers a refresh for non-perpetual responses. Refresh sets
    // waiting again, or creates a missing button. Show creates it enabled.
    switch (message) {
    case kRmActivate:
        (void)resp_button_create(response, kObjectKindButton, resp_active_condition(response));
        break;
    case kRmDeactivate:
    case kRmDisplayErased:
    case kRmEraseObject: dobj_erase_icon(response, kObjectKindButton); break;
    case kRmJudgingStarts:
        if (!resp_is_perpetual(response))
            (void)resp_button_set_waiting(response, 0);
        break;
    case kRmRefresh:
    case kRmRefreshAfterCall:
        // resp_button_set_waiting answers false when the response has no button yet.
        if (!resp_button_set_waiting(response, 1))
            (void)resp_button_create(response, kObjectKindButton, resp_active_condition(response));
        break;
    case kRmActiveTrue:
    case kRmActiveFalse: resp_button_set_active(response, message == kRmActiveTrue); break;
    case kRmShowObject: (void)resp_button_create(response, kObjectKindButton, 1); break;
    default: break;
    }
}

void area_moved(IconId response, const Rect& area)
{
    // The old place is damaged before the bounds change, and the new place updated after, unless
    // the button is hidden.
    DlistRecord found = find_button(response, kObjectKindButton);
    if (!found)
        return;
    uint8_t* object = found.get();
    bool hidden = has(object, kButtonHidden);
    dobj_send(object, kMsgDamage, nullptr);
    DisplayMsgArg arg;
    arg.rect = area;
    // SetBounds passes through resp_button_handler, which adds the ring margin to the new area.
    dobj_send(object, kMsgSetBounds, &arg);
    if (!hidden)
        dobj_send(object, kMsgUpdate, nullptr);
    trace_placed(object);
}

void continue_create(IconId icon) { (void)resp_button_create(icon, kObjectKindContinue, 1); }

int continue_exists()
{
    int found = 0;
    for_each_button([&found](uint8_t* object) {
        found |= dobj_icon_object_kind(object) == kObjectKindContinue ? 1 : 0;
    });
    return found;
}

void continue_erase()
{
    // Icons are collected first, since erasing changes the list during the walk.
    std::vector<IconId> icons;
    for_each_button([&icons](uint8_t* object) {
        if (dobj_icon_object_kind(object) == kObjectKindContinue)
            icons.push_back(dobj_icon_of(object));
    });
    for (IconId icon : icons)
        dobj_erase_icon(icon, kObjectKindContinue);
}

void continue_enable(IconId interaction, bool enable)
{
    resp_continue_button_enable(interaction, enable ? 1 : 0);
}

bool press_focus_button()
{
    // Answers false when there is no focus or its button is missing or disabled. The lookup is
    // scoped so the list is unlocked before resp_button_feedback finds the button again.
    IconObjectRef focus = s_module.focus;
    if (!focus.icon)
        return false;
    {
        DlistRecord found = find_button(focus.icon, focus.object_kind);
        if (!found || !resp_button_enabled(found.get()))
            return false;
    }
    resp_button_feedback(focus.icon, focus.object_kind);
    return true;
}

void hot_key_feedback(IconId response) { resp_button_feedback(response, kObjectKindButton); }

// A Wait icon's Continue button during a perpetual call: hidden, then shown again.
void buttons_show(IconId icon, int shown)
{
    DlistRecord found = find_button(icon, kObjectKindContinue);
    if (!found)
        return;
    uint8_t* object = found.get();
    // The area is damaged before hiding so the old face is repainted.
    if (!shown) {
        dobj_send(object, kMsgDamage, nullptr);
        set_hidden(object, true);
    } else {
        set_hidden(object, false);
        dobj_send(object, kMsgUpdate, nullptr);
    }
}

void set_hooks(bool on)
{
    // The overrides share the helpers' names, hence the qualified calls.
    struct Buttons final : ButtonHooks {
        void continue_button_create(IconId icon) override { continue_create(icon); }
        int continue_button_exists() override { return continue_exists(); }
        void continue_button_erase() override { continue_erase(); }
        void continue_enable(IconId interaction, bool enable) override
        {
            ::continue_enable(interaction, enable);
        }
        void buttons_refresh_pending() override { resp_buttons_refresh_pending(); }
        void button_message(IconId response, int message) override
        {
            ::button_message(response, message);
        }
        void area_moved(IconId response, const Rect& area) override
        {
            ::area_moved(response, area);
        }
        bool press_focus_button() override { return ::press_focus_button(); }
        void button_feedback(IconId response) override { hot_key_feedback(response); }
        void buttons_show(IconId icon, int shown) override { ::buttons_show(icon, shown); }
    };
    // One static instance is installed; turning the hooks off installs null in its place.
    static Buttons buttons;
    provider_install<ButtonHooks>(on ? &buttons : nullptr);
    // When the stage is released, the Enter focus is forgotten.
    if (on)
        bus_listen({ BusEvent::stage_released, kStageRankButtons, "resp_button",
            [](int) { resp_button_forget_current(); } });
    else
        bus_forget(BusEvent::stage_released, "resp_button");
}

} // namespace

bool resp_object_cursor_at(Point point, int32_t& number)
{
    DisplayMsgArg arg;
    if (!dobj_icon_hit_by_point(point, arg))
        return false;
    number = arg.result;
    return true;
}

bool resp_button_create(IconId icon, uint16_t kind, int enabled)
{
    // There is at most one button per icon and kind; a second create answers false.
    if (dobj_icon_exists(icon, kind))
        return false;
    // The record is zero-filled, and its first 16-bit word holds its own size.
    std::vector<uint8_t> record(kButtonRecordSize + kIconTailSize, 0);
    store_u16le(record.data(), uint16_t(kButtonRecordSize));
    uint8_t* object = record.data();
    ButtonRef style = style_for(icon, kind);
    // Every new button starts waiting, with the style's bits added.
    uint16_t flags = uint16_t(kButtonWaiting | style_flags(style));
    if (enabled)
        flags |= kButtonActive;
    if (icon_state_flags(icon) & kIconChecked)
        flags |= kButtonChecked;
    bool is_default = false;
    std::string label;
    if (kind == kObjectKindButton) {
        flags |= kButtonForResponse;
        if (node_get_attr(icon, kAttrRespShowInactive))
            flags |= kButtonShowInactive;
        // A response button becomes default only while no focus exists, so the first default
        // response button shown keeps Enter.
        is_default = node_get_attr(icon, kAttrRespDefaultButton) && !s_module.focus.icon;
        label = response_label(icon);
        store_u32le(data_of(object) + kButtonCursor, node_get_attr(icon, 0x3090002));
    } else {
        // A Continue button is default unless it belongs to a Wait icon without the default
        // attribute.
        is_default = node_kind(icon) != kKindWait || node_get_attr(icon, kAttrWaitDefaultButton);
        label = continue_label(icon);
    }
    if (is_default)
        flags |= kButtonDefault;
    set_flags(object, flags);
    store_u32le(data_of(object) + kButtonStyle, style);
    set_label(object, label);
    Rect rect = kind == kObjectKindButton ? response_rect(icon, style, label, is_default)
                                          : continue_rect(icon, style, label, is_default);
    if (flags & kButtonRing)
        rect = { rect.left - kRingMargin, rect.top - kRingMargin, rect.right + kRingMargin,
            rect.bottom + kRingMargin };
    dobj_set_rect(object, kDobjBounds, rect);
    bool checked = flags & kButtonChecked;
    // Enabled buttons start at rest (0 or 4), disabled ones at 3 or 7.
    int state = enabled ? (checked ? 4 : 0) : (checked ? 7 : 3);
    store_u32le(data_of(object) + kButtonState, uint32_t(state));
    bool hidden = !enabled && !(flags & kButtonShowInactive);
    if (hidden)
        set_flags(object, uint16_t(flags | kButtonHidden));
    IconId interaction = interaction_of(icon, kind);
    // The plane is middle when the interaction's layer is above 0, otherwise bottom.
    uint16_t plane = icon_eval_property_int16(interaction, kPropLayer) > 0 ? kDobjPlaneMiddle
                                                                           : kDobjPlaneBottom;
    if (dobj_create_for_icon(object, kButtonHandlerKind, icon, kind, plane, 0) == 0)
        return false;
    if (kind == kObjectKindButton)
        dobj_apply_icon_layer(icon, kind);
    // The live record is found again in the list; hiding and the trace use that record.
    DlistRecord made = find_button(icon, kind);
    if (!made)
        return false;
    if (hidden)
        dobj_set_flags(made.get(), uint16_t(dobj_flags(made.get()) & ~kDobjVisible));
    if (is_default && kind == kObjectKindButton)
        s_module.focus = { icon, kind };
    trace_placed(made.get());
    return true;
}

void resp_button_redraw(uint8_t* object, bool now)
{
    // A hidden button only damages its area; a shown one is updated. Flushing shows it at once.
    dobj_send(object, has(object, kButtonHidden) ? kMsgDamage : kMsgUpdate, nullptr);
    if (now)
        flush();
}

// Waiting 1 refreshes now. Waiting 0 defers the refresh to resp_buttons_refresh_pending by marking
// the record and the module.
bool resp_button_set_waiting(IconId response, int waiting)
{
    DlistRecord found = find_button(response, kObjectKindButton);
    if (!found)
        return false;
    uint8_t* object = found.get();
    set(object, kButtonWaiting, waiting != 0);
    if (waiting) {
        (void)resp_button_refresh(object);
    } else {
        set(object, kButtonRefreshPending, true);
        s_module.refresh_pending = true;
    }
    return true;
}

void resp_button_set_active(IconId response, int active)
{
    DlistRecord found = find_button(response, kObjectKindButton);
    if (!found)
        return;
    uint8_t* object = found.get();
    set(object, kButtonActive, active != 0);
    // A change in activity is shown now unless a refresh is already pending.
    if (!has(object, kButtonRefreshPending))
        (void)resp_button_refresh(object);
}

bool resp_button_refresh(uint8_t* object)
{
    set(object, kButtonRefreshPending, false);
    bool checked = has(object, kButtonChecked);
    bool was_hidden = has(object, kButtonHidden);
    int state = checked_form(state_of(object), checked);
    bool hidden;
    // Active and either waiting or perpetual: disabled forms return to rest. Example: state 7
    // checked becomes 4. Otherwise the disabled form is used, hidden if already hidden or not
    // shown while inactive.
    if (has(object, kButtonActive) && (has(object, kButtonWaiting) || perpetual(object))) {
        if (state == 3)
            state = 0;
        else if (state == 7)
            state = 4;
        hidden = false;
    } else {
        state = checked ? 7 : 3;
        hidden = was_hidden || !has(object, kButtonShowInactive);
    }
    // Nothing changed, so the answer is false and no redraw happens.
    if (hidden == was_hidden && state == state_of(object))
        return false;
    if (hidden) {
        // Only a button that was showing is damaged.
        if (!was_hidden)
            dobj_send(object, kMsgDamage, nullptr);
        set_hidden(object, true);
        store_state(object, state);
        return true;
    }
    set_hidden(object, false);
    store_state(object, state);
    resp_button_redraw(object, false);
    return true;
}

void resp_buttons_refresh_pending()
{
    // The flag is cleared before the walk; each pending record is refreshed once.
    if (!s_module.refresh_pending)
        return;
    s_module.refresh_pending = false;
    for_each_button([](uint8_t* object) {
        if (has(object, kButtonRefreshPending))
            (void)resp_button_refresh(object);
    });
}

void resp_button_update_checked(IconId icon, uint16_t kind)
{
    DlistRecord found = find_button(icon, kind);
    if (!found)
        return;
    uint8_t* object = found.get();
    // The checked flag follows the icon state, and the state moves to the matching form.
    bool checked = (icon_state_flags(icon) & kIconChecked) != 0;
    set(object, kButtonChecked, checked);
    store_state(object, checked_form(state_of(object), checked));
    resp_button_redraw(object, false);
}

void resp_continue_button_enable(IconId icon, int enabled)
{
    DlistRecord found = find_button(icon, kObjectKindContinue);
    if (!found)
        return;
    uint8_t* object = found.get();
    bool checked = has(object, kButtonChecked);
    // Keeps the checked form; only a real state change redraws.
    int state = enabled ? (checked ? 4 : 0) : (checked ? 7 : 3);
    if (store_state(object, state))
        resp_button_redraw(object, false);
}

// Shows the pressed form at once and waits. The button is looked up again and nothing more is done
// if it is gone. It is then released as a click, which may toggle it, before clicked runs.
void resp_button_feedback(IconId icon, uint16_t kind)
{
    {
        DlistRecord found = find_button(icon, kind);
        if (!found)
            return;
        uint8_t* object = found.get();
        if (store_state(object, has(object, kButtonChecked) ? 6 : 2))
            resp_button_redraw(object, true);
    }
    wait_feedback();
    {
        DlistRecord found = find_button(icon, kind);
        if (!found)
            return;
        uint8_t* object = found.get();
        release(object, true, false);
    }
    clicked(icon, kind);
}

bool resp_button_enabled(const uint8_t* object)
{
    int state = state_of(object);
    // Disabled states, hidden buttons and response buttons with a pending refresh are not enabled.
    if (state == 3 || state == 7 || has(object, kButtonHidden))
        return false;
    return !(has(object, kButtonForResponse) && has(object, kButtonRefreshPending));
}

IconObjectRef resp_focus_button() { return s_module.focus; }

void resp_button_forget_current() { s_module.focus = {}; }

void resp_buttons_relayer(IconId interaction)
{
    for (IconId icon : response_buttons_of(interaction))
        dobj_apply_icon_layer(icon, kObjectKindButton);
}

void resp_buttons_set_plane(IconId interaction, int plane)
{
    // Plane 0 means the interaction's default: 4 when its layer is above 0, otherwise 2.
    if (plane == 0)
        plane = icon_eval_property_int16(interaction, kPropLayer) > 0 ? 4 : 2;
    for (IconId icon : response_buttons_of(interaction))
        dobj_set_icon_plane(icon, kObjectKindButton, uint16_t(plane));
}

int32_t resp_button_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    // A missing argument is replaced by a blank one, so handlers can always write to arg.
    DisplayMsgArg& arg = given ? *given : blank;
    if (!whole(object))
        return dobj_default_handler(object, message, &arg);
    // Nested messages (a redraw while a press is handled) are left alone.
    int16_t guard = int16_t(load_u16le(data_of(object) + kButtonGuard));
    // The guard count in the record makes mouse messages nested inside one on the same object
    // answer 0. The count is put back afterwards.
    bool guarded = message == kMsgHitTest || message == kMsgMouseDown || message == kMsgTrackMove
        || message == kMsgMouseUp || message == kMsgHitByPoint;
    if (guarded && guard > 0)
        return 0;
    if (guarded)
        store_u16le(data_of(object) + kButtonGuard, uint16_t(guard + 1));
    int32_t answer = 0;
    IconObjectRef click {};
    switch (message) {
    case kMsgDraw: draw(object, arg.dc); break;
    case kMsgHitTest: answer = hit_test(object, arg); break;
    case kMsgMouseDown: answer = mouse_down(object); break;
    case kMsgTrackMove: answer = track(object, arg); break;
    case kMsgMouseUp:
        click = mouse_up(object, arg);
        answer = 1;
        break;
    case kMsgHitByPoint: answer = hover(object, arg); break;
    case kMsgUpdate:
        answer = has(object, kButtonHidden) ? 0 : dobj_default_handler(object, message, &arg);
        break;
    case kMsgSetBounds:
        if (has(object, kButtonRing))
            arg.rect = { arg.rect.left - kRingMargin, arg.rect.top - kRingMargin,
                arg.rect.right + kRingMargin, arg.rect.bottom + kRingMargin };
        answer = dobj_default_handler(object, message, &arg);
        break;
    case kMsgErase:
        erase(object);
        answer = dobj_default_handler(object, message, &arg);
        break;
    case kMsgWantsUpdate:
        // Hidden buttons and buttons with the check look answer that they need no update.
        answer = has(object, kButtonHidden) || has(object, kButtonCheckLook) ? 0 : 1;
        break;
    case 49: answer = 1; break;
    case kMsgRelabel: relabel(object); break;
    case kMsgRestoreData:
        restored(object);
        answer = dobj_default_handler(object, message, &arg);
        break;
    default: answer = dobj_default_handler(object, message, &arg); break;
    }
    // The guard is restored before the click, and the click is made last.
    if (guarded)
        store_u16le(data_of(object) + kButtonGuard, uint16_t(guard));
    // The click may erase the object: its record is not touched after this.
    if (click.icon)
        clicked(click.icon, click.object_kind);
    return answer;
}

void resp_button_install()
{
    // The handler kind is registered before the hooks that create buttons through it.
    dobj_register_kind(kButtonHandlerKind, resp_button_handler);
    set_hooks(true);
}

void resp_button_reset()
{
    // Undoes the install in reverse order and clears focus, press and the pending flag.
    set_hooks(false);
    dobj_register_kind(kButtonHandlerKind, nullptr);
    s_module = Module {};
}
