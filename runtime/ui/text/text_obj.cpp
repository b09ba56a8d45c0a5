/*
 * Puts text objects on the display list and handles their messages, plus the text records drawn
 * inside pictures. Each record keeps an edit field's id, the owning icon, a text index, an
 * auto-height flag, a found-highlight flag and the state of a hot-text press. text_obj_create
 * unpacks stored text into a field, evaluates its embedded runs, applies the current page-search
 * highlight and appends the record. Messages pass down a chain: text_obj_hot_handler handles
 * clicks, hot text, pointer-over and the found highlight. text_obj_common_handler handles window
 * ownership, save and restore, text_obj_handler handles drawing, hits, bounds and destroy, and the
 * default handler takes the rest. Layout changes queue rectangles on the record's update or damage
 * list. The rollover state is shared by all objects, and each pointer-over pass is bracketed by
 * text_rollover_begin and text_rollover_end.
 */
#include "runtime/ui/text/text_obj.h"

#include "platform/gdi/dc.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "platform/window/window.h"
#include "runtime/base/errcode.h"
#include "runtime/base/str.h"
#include "runtime/base/trace.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/interp/embedded.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/navigate/nav_state.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/pieces/lib.h"
#include "runtime/ui/edit/edit_draw.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit/edit_scroll.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/presentation/cursor.h"
#include "runtime/ui/text/nav_windows.h"
#include "runtime/ui/windows/win_util.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

using plat::load_u16le;
using plat::load_u32le;
using plat::store_u16le;
using plat::store_u32le;

namespace {

// The narrowest a text object may be made, before the style value, the bar and the borders are
// added: with a style value of -3, a 16-pixel bar and a border, text_obj_set_bounds keeps at least
// 20+3+16+2 = 41 pixels.
constexpr int32_t kMinTextWidth = 20;
// Size of the buffer that edit_hit_info fills with the clicked word; it is passed with sizeof, so
// the word is cut to fit.
constexpr size_t kWordBuffer = 410;
// An embedded text record: opcode, length and rectangle before the stored text.
constexpr uint32_t kPictureTextHead = 14;

// The pointer-over passes: pointer-triggered hot text is under the pointer in this pass, and
// it was started already and stays started while the pointer does not leave all such text.
struct {
    // Set by pointer_over during the current pass only; text_rollover_begin clears it.
    bool over_hot = false;
    // Stays true across passes while the pointer stays on pointer-triggered hot text, so
    // start_hot_press runs once per entry, not on every pass.
    bool highlighted = false;
} s_rollover;

// --- the record -----------------------------------------------------------------------------

int32_t get_i32(const uint8_t* object, uint32_t at) { return int32_t(load_u32le(object + at)); }
// Little-endian store of the value's bits, so a negative value reads back the same through
// get_i32.
void set_i32(uint8_t* object, uint32_t at, int32_t value)
{
    store_u32le(object + at, uint32_t(value));
}
int16_t get_i16(const uint8_t* object, uint32_t at) { return int16_t(load_u16le(object + at)); }
// Only the low 16 bits are kept: 70000 is stored as 4464 and get_i16 reads 4464 back.
void set_i16(uint8_t* object, uint32_t at, int32_t value)
{
    store_u16le(object + at, uint16_t(value));
}

// The field is kept by its id; a record whose id is 0 has no field, and the message functions
// check that first.
void set_field(uint8_t* object, EditHandle field) { store_u32le(object + kTextObjField, field.id); }
// Nonzero means the field's bottom follows its text after each layout (set when the field has no
// scrollbar).
bool auto_height(const uint8_t* object) { return get_i32(object, kTextObjAutoHeight) != 0; }
Rect bounds_of(const uint8_t* object) { return dobj_rect(object, kDobjBounds); }

// The style slot of the object's icon's file.
int16_t icon_slot(const uint8_t* object)
{
    // A library-resolved icon gives the slot when there is one; a result of 0 falls back to the
    // object's own icon.
    IconId owner = lib_resolve_icon(text_obj_icon(object));
    return int16_t(node_icon_slot(owner ? owner : text_obj_icon(object)));
}

// A DC of the presentation window for a call's duration (the screen's without one).
class WindowDc {
public:
    // Gets the DC when constructed and releases it in the destructor; copying is deleted so the
    // release happens exactly once.
    WindowDc()
        : window_(win_presentation_window())
        , dc_(plat::get_dc(window_))
    {
    }
    ~WindowDc() { plat::release_dc(window_, dc_); }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    plat::DcHandle get() const { return dc_; }

private:
    plat::WindowHandle window_;
    plat::DcHandle dc_;
};

// For draw modes 0 and 4, relayout and bar tracking queue changed areas on the object's own update
// list; other modes queue them as damage for the planes below to repaint.
bool paints_background(EditHandle field)
{
    int32_t mode = edit_draw_mode(field);
    return mode == 0 || mode == 4;
}

// The icon's number as decimal text, for trace lines.
std::string node_of(const uint8_t* object)
{
    return std::to_string(node_icon_number(text_obj_icon(object)));
}

// Every trace line of this module starts with "text ".
void trace(const std::string& line) { trace_line(kTraceText, "text " + line); }

// The clicked-word variables live in the file of the object's icon.
uint32_t variable_context(const uint8_t* object) { return (uint32_t(icon_slot(object)) << 16) | 1; }
// System variables are numbered from kSysVarFirstId, so an index is just an offset from it.
VariableId sysvar(int index) { return VariableId(kSysVarFirstId + index); }

// --- layout ---------------------------------------------------------------------------------

void redraw_from_bar(EditHandle, void* context, const Rect* rect);

// Sets the bounds from the field after a layout; with auto height the field's bottom is the
// text's.
void take_field_bounds(uint8_t* object, int32_t text_bottom)
{
    // With auto height the outer rect's bottom moves to the text's bottom, but never above its
    // top: top 100 with text_bottom 80 gives bottom 100, an empty height rather than an inverted
    // rect.
    EditHandle field = text_obj_field(object);
    if (auto_height(object)) {
        Rect outer;
        edit_get_outer_rect(field, &outer);
        outer.bottom = std::max(outer.top, text_bottom);
        edit_set_outer_rect(field, outer);
    }
    // The record's bounds are always copied from the field afterwards, so they follow any change
    // the layout made.
    Rect bounds;
    edit_get_bounds(field, &bounds);
    dobj_set_rect(object, kDobjBounds, bounds);
}

// Adds nothing unless the field has a scrollbar and it is showing.
void add_scrollbar_rect(uint8_t* object, uint32_t list_word)
{
    EditHandle field = text_obj_field(object);
    if (!edit_has_scrollbar(field) || !edit_scrollbar_present(field))
        return;
    Rect bar;
    edit_scrollbar_rect(field, &bar);
    dobj_add_to_list(object, list_word, bar);
}

// The frame one pixel outside what the field shows: for a border other than 1, or a bar.
void draw_frame(EditHandle field, plat::DcHandle dc)
{
    // A one-pixel border without a bar draws no frame.
    if (edit_border_width(field) == 1 && !edit_scrollbar_present(field))
        return;
    Rect display;
    edit_get_display_rect(field, &display);
    // When the bar is showing, the frame reaches down by the scroll height delta as well as the
    // display rect.
    int32_t bottom = edit_scrollbar_present(field)
        ? display.bottom + edit_scroll_height_delta(field)
        : display.bottom;
    DrawStyle style;
    gdi_style_init(&style);
    // Fill off: only the outline is drawn, in the screen's background colour.
    style.fill_on = 0;
    gdi_draw_rect(dc, &style, display.left - 1, display.top - 1, display.right + 1, bottom + 1,
        screen_background_color());
}

} // namespace

// --- public record access -------------------------------------------------------------------

EditHandle text_obj_field(const uint8_t* object)
{
    return EditHandle { load_u32le(object + kTextObjField) };
}
IconId text_obj_icon(const uint8_t* object) { return IconId(load_u32le(object + kTextObjIcon)); }

// Lays the field out keeping its height, takes the new bounds, and queues the changed area. It
// queues nothing when the layout reports no change, and nothing at all when the object has no
// field.
void text_obj_relayout(uint8_t* object, plat::DcHandle dc)
{
    EditHandle field = text_obj_field(object);
    if (!field)
        return;
    Rect old_bounds = bounds_of(object);
    Rect changed {};
    int32_t bottom = edit_layout(field, dc, &changed, kEditLayoutKeepHeight);
    take_field_bounds(object, bottom);
    if (plat::is_rect_empty(changed))
        return;
    Rect bounds = bounds_of(object);
    // A shorter object has uncovered part of what it drew before, which only the planes below can
    // repaint.
    bool shorter = bounds.bottom < old_bounds.bottom;
    if (paints_background(field) && !shorter) {
        dobj_add_to_list(object, kDobjUpdate, changed);
        add_scrollbar_rect(object, kDobjUpdate);
    } else {
        // What the text no longer covers is repainted from the planes below.
        if (shorter)
            changed.bottom = std::max(changed.bottom, old_bounds.bottom);
        dobj_add_to_list(object, kDobjDamage, changed);
        add_scrollbar_rect(object, kDobjDamage);
    }
}

// Applies requested bounds. The width is widened to the least allowed, the display rect is rebuilt
// inside the border and bar, and the layout rect keeps its side insets with an unlimited bottom.
// It returns the layout's error code, else 0; with no field it does nothing and returns 0.
int text_obj_set_bounds(uint8_t* object, const Rect& requested)
{
    EditHandle field = text_obj_field(object);
    if (!field)
        return 0;
    int32_t bar = edit_scrollbar_width(field);
    // Only a border wider than one pixel takes a pixel on each side; draw_frame draws the frame
    // outside the display rect.
    int32_t border = edit_border_width(field) > 1 ? 1 : 0;
    Rect r = requested;
    int32_t least
        = kMinTextWidth + std::abs(edit_style_value_at_selection(field)) + bar + 2 * border;
    if (r.right - r.left < least)
        r.right = r.left + least;

    Rect old_display, old_layout;
    edit_get_display_rect(field, &old_display);
    edit_get_layout_rect(field, &old_layout);
    bool scrolling = edit_has_scrollbar(field) && edit_scrollbar_present(field);
    int32_t position = scrolling ? edit_scroll_pos(field) : 0;

    Rect display { r.left + border, r.top + border, r.right - border - bar, r.bottom - border };
    // A scrolling field keeps its old visible height; only a field without a bar takes the
    // requested height here.
    if (scrolling)
        display.bottom = display.top + (old_display.bottom - old_display.top);
    // The layout's top sits above the display by the scroll position, so the text that was
    // scrolled into view stays where it was.
    Rect layout { display.left + (old_layout.left - old_display.left), display.top - position,
        display.right + (old_layout.right - old_display.right), kEditUnlimitedBottom };
    edit_set_layout_rect(field, layout);
    edit_set_outer_rect(field, display);

    int32_t bottom = 0;
    {
        // The DC is scoped so that it is released before the error check can return.
        WindowDc dc;
        bottom = edit_layout(field, dc.get(), nullptr, kEditLayoutKeepHeight);
    }
    // On a layout error the visible height and bounds are left as they were; kMsgSetBounds then
    // retries with the old bounds.
    if (int error = edit_last_error(); error != kEditLayoutOk)
        return error;
    if (scrolling) {
        // The visible height is the requested height less both borders, at least 1.
        edit_set_visible_height(field, std::max(1, r.bottom - r.top - 2 * border));
        // A field that was scrolled down and still has a positive scroll height delta is sent back
        // to the top.
        if (position > 0 && edit_scroll_height_delta(field) > 0)
            edit_set_scroll_pos(field, 0, false);
        edit_update_scrollbar(field);
    }
    take_field_bounds(object, bottom);
    return 0;
}

namespace {

// --- messages of the common part ------------------------------------------------------------

int32_t save(uint8_t* object, DisplayMsgArg& arg)
{
    // Packs the whole text (range 0-0x7FFF) and writes it through the caller's stream with
    // selector 1. Failing to pack only sets the out-of-memory sub-code; the answer is 0 either
    // way.
    size_t length = 0;
    MemHandle packed = edit_pack(text_obj_field(object), 0, 0x7FFF, &length);
    if (!packed) {
        arg.sub_code = kErrOutOfMemory;
        return 0;
    }
    if (arg.stream) {
        void* bytes = mem_lock(packed);
        arg.stream(1, bytes, int32_t(length), arg.caller_data);
        mem_unlock(packed);
    }
    // The packed copy is freed whether or not there was a stream.
    mem_free(packed);
    return 0;
}

// The fields restores of this run made, by the object each went to. A record restored from
// saved bytes names a field of the run that saved it, whose number this run may have handed
// out again; only a field this run's restore made for the very same object is its own.
std::unordered_map<uint32_t, uint32_t> s_restored_fields;

// True only when this run's restore made the field for this very object, matched by display-object
// id.
bool owns_field(const uint8_t* object, EditHandle field)
{
    auto found = s_restored_fields.find(field.id);
    return found != s_restored_fields.end() && found->second == dobj_id(object);
}

int32_t restore(uint8_t* object, DisplayMsgArg& arg)
{
    MemHandle stored {};
    if (arg.stream)
        stored = MemHandle { uint32_t(arg.stream(1, nullptr, 0, arg.caller_data)) };
    EditHandle field {};
    if (stored) {
        field = edit_unpack_handle(stored, int16_t(arg.result), win_presentation_window());
        mem_free(stored);
    }
    // A record restored from saved bytes names a field of the run that saved it, unless this
    // run's restore already gave the object one (a group's member is restored twice).
    EditHandle old = text_obj_field(object);
    // A nonzero word_param marks a restore from saved bytes; there the old field id is trusted
    // only if owns_field confirms it.
    bool stale = arg.word_param != 0 && !owns_field(object, old);
    if (!field) {
        arg.sub_code = kErrOutOfMemory;
        // Without its text a restored member shows nothing; a live object keeps its own.
        if (stale) {
            // The stale id is cleared rather than destroyed, since it may now number another
            // object's field; the record is also flagged deleted and hidden.
            set_field(object, {});
            dobj_set_flags(object, uint16_t((dobj_flags(object) | kDobjDeleted) & ~kDobjVisible));
        }
        return 0;
    }
    if (!stale) {
        // The previous field is this object's own, so it is destroyed and its map entry dropped
        // before the new one replaces it.
        s_restored_fields.erase(old.id);
        edit_destroy(old);
    }
    s_restored_fields[field.id] = dobj_id(object);
    set_field(object, field);
    // Auto height is on exactly when the restored field has no scrollbar, and any press, inversion
    // or found state is reset.
    set_i32(object, kTextObjAutoHeight, edit_has_scrollbar(field) ? 0 : 1);
    set_i32(object, kTextObjHotPressed, 0);
    set_i32(object, kTextObjHotShown, 0);
    set_i32(object, kTextObjFound, 0);
    Rect bounds;
    edit_get_bounds(field, &bounds);
    dobj_set_rect(object, kDobjBounds, bounds);
    // Relaid out with a null DC, as text_obj_create does, so the changed area lands on the update
    // or damage list.
    text_obj_relayout(object, {});
    return 0;
}

// --- messages of the handler ----------------------------------------------------------------

int32_t draw(uint8_t* object, DisplayMsgArg& arg)
{
    // The caret update below also needs the field, so a record without one does nothing.
    EditHandle field = text_obj_field(object);
    if (!field)
        return 0;
    if (dobj_paints_on(object, arg.sub_code)) {
        Rect clip = bounds_of(object);
        Rect stage;
        bool shown = true;
        // When a stage rect exists the clip is cut to it, and nothing is painted if they do not
        // meet.
        if (screen_stage_rect(stage))
            shown = plat::intersect_rect(clip, clip, stage);
        // Painting happens only when the update list yields a clip; the frame and the bar are
        // drawn after the text so they sit on top.
        if (shown && rlist_select_clip(dobj_list_word(object, kDobjUpdate), &clip, arg.dc)) {
            edit_draw(field, arg.dc, nullptr);
            draw_frame(field, arg.dc);
            if (edit_scrollbar_present(field))
                edit_draw_scrollbar(field, arg.dc);
        }
    }
    // The caret is updated on the screen plane even when the text itself was not repainted in this
    // pass.
    if (edit_is_active(field) && (arg.sub_code & kDobjPlaneScreen))
        edit_update_caret(field, arg.dc);
    return 0;
}

// Only points inside the bounds can hit.
int32_t hit_test(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field || !plat::pt_in_rect(bounds_of(object), Point { arg.x, arg.y }))
        return 0;
    // A field that paints its background, or shows a bar, is hit anywhere inside its bounds;
    // otherwise only where edit_hit_info finds text under the point.
    bool hit = paints_background(field) || edit_scrollbar_present(field);
    if (!hit) {
        WindowDc dc;
        int32_t line = 0, paragraph = 0;
        hit = edit_hit_info(field, dc.get(), arg.x, arg.y, &line, &paragraph, nullptr, 0);
    }
    if (!hit)
        return 0;
    // A hit hands the object back to the caller through caller_data.
    arg.caller_data = object;
    return kAnswerHit;
}

// Claims the press (answer 1) only when it falls inside the scrollbar rect of a field whose
// scrolling is enabled.
int32_t scrollbar_press(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field || !edit_scroll_enabled(field))
        return 0;
    Rect bar;
    edit_scrollbar_rect(field, &bar);
    if (!plat::pt_in_rect(bar, Point { arg.x, arg.y }))
        return 0;
    // The object may move with its list's block while the bar is tracked: the callback finds
    // it again by id.
    edit_set_redraw_callback(
        field, redraw_from_bar, reinterpret_cast<void*>(uintptr_t(dobj_id(object))));
    // Tracks the bar on the caller's DC, or on a temporary one of the presentation window when
    // none was given.
    if (arg.dc) {
        edit_scrollbar_mouse(field, arg.dc, arg.x, arg.y);
    } else {
        WindowDc dc;
        edit_scrollbar_mouse(field, dc.get(), arg.x, arg.y);
    }
    // The callback is removed once tracking returns, so later redraws of the field do not reach
    // this object.
    edit_set_redraw_callback(field, nullptr, nullptr);
    return 1;
}

// Evaluates the embedded runs again with the word parameter and the mode from sub_code, then
// relays out, since the values may change the text's length.
int32_t evaluate(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field)
        return 0;
    eval_embedded_text(edit_embed_text(field), uint32_t(arg.word_param), EmbedMode(arg.sub_code));
    text_obj_relayout(object, arg.dc);
    return 0;
}

// The characters of the first embedded run with the tag.
std::string run_text(EditHandle field, uint32_t tag)
{
    EditMark mark {};
    for (int32_t n = 1; edit_get_mark(field, n, &mark); n++)
        if ((mark.kind == kMarkEmbedded || mark.kind == kMarkNumbered) && mark.data == tag)
            return edit_shown_text(field, mark.start, mark.end);
    return "";
}

// caller_data must point at the new ScriptValue; without one nothing happens.
int32_t value_changed(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field || !arg.caller_data)
        return 0;
    uint32_t tag = uint32_t(arg.word_param);
    const ScriptValue& value = *static_cast<const ScriptValue*>(arg.caller_data);
    // The run's shown text is traced when setting the value returns nonzero.
    if (eval_embed_set_run_value(edit_embed_text(field), tag, value) != 0)
        trace("value " + node_of(object) + " " + std::to_string(tag) + " "
            + plat::log_quote(run_text(field, tag)));
    text_obj_relayout(object, arg.dc);
    return 0;
}

// A field being edited is left alone; otherwise the layout is invalidated so it is rebuilt whole
// before the redraw.
int32_t redraw_afresh(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field || edit_is_active(field))
        return 0;
    edit_invalidate_layout(field);
    text_obj_relayout(object, arg.dc);
    return draw(object, arg);
}

// Called during bar tracking. The object is found again by the id passed as context, and the rect
// is queued on its update or damage list by the same rule that relayout uses.
void redraw_from_bar(EditHandle field, void* context, const Rect* rect)
{
    if (!rect)
        return;
    DisplayList& stage = dlist_stage();
    // Nothing is queued if the stage list cannot be locked.
    if (!dlist_lock(stage))
        return;
    if (uint8_t* object = dlist_find(stage, uint32_t(reinterpret_cast<uintptr_t>(context))))
        dobj_add_to_list(object, paints_background(field) ? kDobjUpdate : kDobjDamage, *rect);
    dlist_unlock(stage);
}

// --- hot text -------------------------------------------------------------------------------

void toggle_inversion(uint8_t* object)
{
    WindowDc dc;
    edit_invert_range(text_obj_field(object), dc.get(), get_i16(object, kTextObjHotFrom),
        get_i16(object, kTextObjHotTo));
    set_i32(object, kTextObjHotShown, get_i32(object, kTextObjHotShown) ? 0 : 1);
}

// Stores the whole hot run's shown text in the hot-text-clicked variable of the icon's file, then
// goes to its link if the runs carry one.
void navigate_from(uint8_t* object, int32_t position)
{
    EditHandle field = text_obj_field(object);
    int32_t from = 0, to = 0;
    edit_hot_text_extent(field, position, &from, &to);
    std::string text = edit_shown_text(field, from, to);
    (void)var_set_text(variable_context(object), sysvar(kSvHotTextClicked), 0, text.c_str());
    trace("hot " + node_of(object) + " " + plat::log_quote(text));
    // The link rides on the hot text's runs; without one the click only sets the variable.
    NavRequest request;
    if (nav_hot_text_link(text_obj_icon(object), edit_embed_text(field), from, to, request))
        (void)nav_go(request);
}

// A hot style without the inverted attribute navigates at once on the press. Otherwise the run's
// extent is recorded, the press is marked, and the run is inverted; mouse_up decides whether to
// navigate. Without an extent nothing happens.
void start_hot_press(uint8_t* object, int32_t position, int style)
{
    EditHandle field = text_obj_field(object);
    if (!(text_style_attr_mask(style, edit_style_slot(field)) & kStyleHotInverted)) {
        navigate_from(object, position);
        return;
    }
    int32_t from = 0, to = 0;
    if (!edit_hot_text_extent(field, position, &from, &to))
        return;
    set_i32(object, kTextObjHotPressed, 1);
    set_i16(object, kTextObjHotFrom, from);
    set_i16(object, kTextObjHotTo, to);
    set_i32(object, kTextObjHotShown, 0);
    toggle_inversion(object);
}

// Both ends are included, matching the stored extent whose end is the last character.
bool within_hot(const uint8_t* object, int32_t position)
{
    return position >= get_i16(object, kTextObjHotFrom)
        && position <= get_i16(object, kTextObjHotTo);
}

// The style's own cursor as a stored number, 0 without one.
int16_t cursor_number(int style, int slot)
{
    const TextStyle* found = text_style_get(style, slot);
    return found && (found->mask & kStyleCursor) ? found->cursor : 0;
}

// The exact character under the point, on a temporary DC.
int32_t position_under(uint8_t* object, int32_t x, int32_t y)
{
    WindowDc dc;
    return edit_char_at_point(text_obj_field(object), dc.get(), x, y, kEditPointExact, nullptr);
}

// Each pair of variables is set only when edit_hit_info gave a nonzero line, paragraph or a
// non-empty word, so a click on empty space keeps their earlier values.
void set_clicked_words(uint8_t* object, int32_t x, int32_t y)
{
    EditHandle field = text_obj_field(object);
    int32_t line = 0, paragraph = 0;
    char word[kWordBuffer] = {};
    {
        WindowDc dc;
        edit_hit_info(field, dc.get(), x, y, &line, &paragraph, word, sizeof word);
    }
    uint32_t context = variable_context(object);
    if (line != 0) {
        (void)var_set_int(context, sysvar(kSvLineClicked), 0, line);
        (void)var_set_int(context, sysvar(kSvLastLineClicked), 0, line);
    }
    if (paragraph != 0) {
        (void)var_set_int(context, sysvar(kSvParagraphClicked), 0, paragraph);
        (void)var_set_int(context, sysvar(kSvLastParagraphClicked), 0, paragraph);
    }
    if (word[0] != '\0') {
        (void)var_set_text(context, sysvar(kSvWordClicked), 0, word);
        (void)var_set_text(context, sysvar(kSvLastWordClicked), 0, word);
    }
    if (line != 0 || paragraph != 0 || word[0] != '\0')
        trace("click " + node_of(object) + " line " + std::to_string(line) + " paragraph "
            + std::to_string(paragraph) + " " + plat::log_quote(word));
}

// Stores the clicked words and the click point for every press.
int32_t mouse_down(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field)
        return 0;
    set_clicked_words(object, arg.x, arg.y);
    set_i32(object, kTextObjClickX, arg.x);
    set_i32(object, kTextObjClickY, arg.y);
    int style = 0;
    int32_t position
        = text_obj_hot_style_at(field, arg.x, arg.y, int16_t(edit_style_slot(field)), &style);
    if (position >= 0 && (text_style_attr_mask(style, edit_style_slot(field)) & kStyleHotText)) {
        int trigger = text_style_hot_trigger(style, edit_style_slot(field));
        // A nonzero sub_code is a double click: trigger 0 fires on a single click, trigger 1 on a
        // double click.
        bool double_click = arg.sub_code != 0;
        if ((trigger == 0 && !double_click) || (trigger == 1 && double_click)) {
            start_hot_press(object, position, style);
            return 1;
        }
    }
    // Any other press goes down the chain to text_obj_handler, where it may start scrollbar
    // tracking.
    return text_obj_common_handler(object, kMsgMouseDown, &arg);
}

int32_t pointer_moved(uint8_t* object, DisplayMsgArg& arg)
{
    // Only matters while a hot press is held.
    if (!get_i32(object, kTextObjHotPressed))
        return 0;
    bool within = within_hot(object, position_under(object, arg.x, arg.y));
    // The inversion follows the pointer: it is turned on when the pointer comes back inside the
    // extent and off when it leaves.
    if (within != (get_i32(object, kTextObjHotShown) != 0))
        toggle_inversion(object);
    return 0;
}

// Ends a held press: the inversion is removed first, then the press is cleared, and navigation
// happens only when the release is inside the extent.
int32_t mouse_up(uint8_t* object, DisplayMsgArg& arg)
{
    if (!get_i32(object, kTextObjHotPressed))
        return 0;
    if (get_i32(object, kTextObjHotShown))
        toggle_inversion(object);
    set_i32(object, kTextObjHotPressed, 0);
    if (within_hot(object, position_under(object, arg.x, arg.y)))
        navigate_from(object, get_i16(object, kTextObjHotFrom));
    return 0;
}

// Ignored when sub_code is nonzero, when there is no field, or when the point is outside the
// bounds.
int32_t pointer_over(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (arg.sub_code != 0 || !field || !plat::pt_in_rect(bounds_of(object), Point { arg.x, arg.y }))
        return 0;
    int slot = edit_style_slot(field);
    int style = 0;
    int32_t position = text_obj_hot_style_at(field, arg.x, arg.y, int16_t(slot), &style);
    if (position < 0)
        return 0;
    uint32_t mask = text_style_attr_mask(style, slot);
    if (mask & kStyleHotText) {
        // Trigger 2 is pointer-triggered hot text: it starts a press once when the pointer enters
        // and is not restarted while s_rollover.highlighted stays set.
        if (text_style_hot_trigger(style, slot) == 2) {
            s_rollover.over_hot = true;
            if (!s_rollover.highlighted) {
                s_rollover.highlighted = true;
                start_hot_press(object, position, style);
            }
        } else if (int16_t number = cursor_number(style, slot)) {
            CursorSpec cursor = curs_from_number(slot, number);
            arg.object_id = cursor.kind;
            arg.result = cursor.value;
            return 1;
        }
    }
    // Every other case over a character answers 1 with object_id -1.
    arg.object_id = -1;
    return 1;
}

// --- found words ----------------------------------------------------------------------------

uint32_t highlight_colour(const DisplayMsgArg* arg)
{
    if (arg && arg->result)
        return uint32_t(arg->result);
    return find_highlight_colour();
}

// Every match of every term over the whole text as it shows, character by character; a match
// of no characters still steps on, so the scan ends. A match is marked from its first
// character's place in the field to its last one's.
void highlight_terms(uint8_t* object, const std::string& query,
    const std::vector<TextQueryTerm>& terms, uint32_t colour)
{
    // places maps each byte of the shown text to its position in the field, so a match found in
    // the text can be marked in the field.
    EditHandle field = text_obj_field(object);
    std::vector<int32_t> places;
    std::string text = edit_shown_text(field, 0, edit_text_length(field), &places);
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    int32_t first = -1, first_end = -1;
    for (const TextQueryTerm& term : terms) {
        // A term whose offset and length do not fit inside the query string is skipped.
        if (term.offset < 0 || term.length <= 0
            || size_t(term.offset) + size_t(term.length) > query.size())
            continue;
        std::string pattern = query.substr(size_t(term.offset), size_t(term.length));
        for (const char* at = begin; at < end;) {
            const char* matched = judge_wildcard_match(
                at, end, pattern.c_str(), kJudgeIgnoreCase, kJudgeKeepPunct, kJudgeFirstEnd);
            if (matched && matched > at) {
                // Example: a match over bytes 4-7 returns matched at byte 8, so the mark runs from
                // places[4] to places[7]+1.
                int32_t from = places[size_t(at - begin)];
                int32_t to = places[size_t(matched - begin) - 1] + 1;
                edit_set_hot_mark(field, from, to, kEditHotAdd, colour);
                set_i32(object, kTextObjFound, 1);
                // The earliest match over all terms is kept, to be selected and scrolled into view
                // afterwards.
                if (first < 0 || from < first) {
                    first = from;
                    first_end = to;
                }
                at = matched;
            } else {
                // Stepping by a character rather than a byte keeps the scan on character
                // boundaries.
                at = str_next_char(at);
            }
        }
    }
    // Only a field with a showing scrollbar is scrolled to the first match.
    if (first >= 0 && edit_has_scrollbar(field) && edit_scrollbar_present(field)) {
        edit_set_selection(field, {}, first, first_end);
        edit_scroll_to_caret(field);
    }
}

// Does nothing when the found-word highlight is off or there are no pages.
void apply_found(uint8_t* object, uint32_t colour)
{
    std::vector<TextFoundPage> pages;
    if (!nav_text_found_pages(pages))
        return;
    IconId icon = text_obj_icon(object);
    EditHandle field = text_obj_field(object);
    int16_t index = get_i16(object, kTextObjIndex);
    for (const TextFoundPage& page : pages) {
        if (page.icon != icon)
            continue;
        // An entry with text index -1 for this icon means the whole page matched by query terms;
        // it is handled by highlighting the terms and ends the loop.
        if (page.text_index == -1) {
            std::string query;
            std::vector<TextQueryTerm> terms;
            if (nav_text_search_string(query) && nav_text_query_terms(icon, query, terms))
                highlight_terms(object, query, terms, colour);
            return;
        }
        // Only entries for this object's text index are marked, and kind 4 is left unhighlighted.
        if (page.text_index != index || page.kind == 4)
            continue;
        eval_embedded_text(edit_embed_text(field), icon, kEmbedEvaluate);
        // The stored extent includes its last character, so 3-7 marks 3 up to 8.
        edit_set_hot_mark(field, page.from, page.to + 1, kEditHotAdd, colour);
        set_i32(object, kTextObjFound, 1);
    }
}

// Sub-code 0 turns the highlight off; any other sub-code applies it.
int32_t found_highlight(uint8_t* object, DisplayMsgArg& arg)
{
    EditHandle field = text_obj_field(object);
    if (!field)
        return 0;
    if (arg.sub_code == 0) {
        // Removing runs only when the object had a highlight; it clears all hot marks, resets the
        // flag, sends damage and answers 1.
        if (!get_i32(object, kTextObjFound))
            return 0;
        edit_set_hot_mark(field, 0, 0x7FFF, kEditHotRemove, 0);
        set_i32(object, kTextObjFound, 0);
        dobj_send(object, kMsgDamage, nullptr);
        return 1;
    }
    // After applying, damage is sent only when the number of marks changed.
    int32_t marks = edit_mark_count(field);
    apply_found(object, highlight_colour(&arg));
    if (edit_mark_count(field) != marks)
        dobj_send(object, kMsgDamage, nullptr);
    return 0;
}

} // namespace

// --- handlers -------------------------------------------------------------------------------

int32_t text_obj_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    // A missing argument is replaced with a blank one, so every handler can write to arg.
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    switch (message) {
    case kMsgDraw: return draw(object, arg);
    case kMsgHitTest: return hit_test(object, arg);
    case kMsgMouseDown: return scrollbar_press(object, arg);
    // A visible object that paints on the damaged plane is relaid out before the default handling.
    case kMsgTakeDamage:
        if ((dobj_flags(object) & kDobjVisible) && dobj_paints_on(object, arg.sub_code))
            text_obj_relayout(object, arg.dc);
        return dobj_default_handler(object, message, &arg);
    case kMsgSetBounds: {
        Rect old = bounds_of(object);
        // A layout with too many lines for the new bounds is undone by applying the old bounds
        // again.
        if (text_obj_set_bounds(object, arg.rect) == kEditLayoutTooManyLines)
            return text_obj_set_bounds(object, old);
        return 0;
    }
    case kMsgDestroy:
        // The field id is cleared after the destroy, so later messages to the record see no field.
        edit_destroy(text_obj_field(object));
        set_field(object, {});
        return dobj_default_handler(object, message, &arg);
    case kMsgRefreshMember: return evaluate(object, arg);
    case kMsgPropertyChanged: return value_changed(object, arg);
    case kMsgGetBounds: {
        EditHandle field = text_obj_field(object);
        if (!field)
            return dobj_default_handler(object, message, &arg);
        edit_get_bounds(field, &arg.rect);
        return 0;
    }
    case 49: return 2;
    case kMsgRelabel: return redraw_afresh(object, arg);
    // The bottom and middle planes are answered 1 here without reaching the default handler.
    case kMsgSetPlane:
        if (arg.sub_code & (kDobjPlaneBottom | kDobjPlaneMiddle))
            return 1;
        return dobj_default_handler(object, message, &arg);
    default: return dobj_default_handler(object, message, &arg);
    }
}

int32_t text_obj_common_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    switch (message) {
    // Window shown and closing give the field an owner window or take it away, then still fall
    // through to text_obj_handler.
    case kMsgWindowShown: edit_set_owner(text_obj_field(object), win_presentation_window()); break;
    case kMsgWindowClosing: edit_set_owner(text_obj_field(object), {}); break;
    case kMsgSaveData: return save(object, arg);
    case kMsgRestoreData: return restore(object, arg);
    default: break;
    }
    return text_obj_handler(object, message, &arg);
}

int32_t text_obj_hot_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    DisplayMsgArg& arg = given ? *given : blank;
    // A record too short for the kind's fields (a damaged restore) is a plain object.
    if (dobj_length(object) < kTextObjRecordSize)
        return dobj_default_handler(object, message, &arg);
    switch (message) {
    case kMsgMouseDown: return mouse_down(object, arg);
    case kMsgTrackMove: return pointer_moved(object, arg);
    case kMsgMouseUp: return mouse_up(object, arg);
    case kMsgHitByPoint: return pointer_over(object, arg);
    case kMsgRedrawText: return found_highlight(object, arg);
    case kMsgRestoreData: {
        // During a restore arg.result is swapped for the icon's style slot that restore reads, and
        // the caller's value is put back afterwards.
        int32_t kept = arg.result;
        arg.result = icon_slot(object);
        int32_t answer = text_obj_common_handler(object, message, &arg);
        arg.result = kept;
        return answer;
    }
    default: return text_obj_common_handler(object, message, &arg);
    }
}

// Returns the character position under the point and its style, or -1 when there is no character
// there.
int32_t text_obj_hot_style_at(EditHandle field, int32_t x, int32_t y, int16_t slot, int* style_out)
{
    int justified = 0;
    WindowDc dc;
    int32_t position = edit_char_at_point(field, dc.get(), x, y, kEditPointExact, &justified);
    if (position < 0)
        return -1;
    int style = edit_style_at(field, position);
    // In a justified line the point may fall in a widened gap. When the character before the gap
    // has a different style whose hot trigger or cursor differs, the result is -1, so no hot
    // action is started from the gap.
    if (justified) {
        int32_t spaced = edit_char_at_point(field, dc.get(), x, y, kEditPointBeforeGap, nullptr);
        if (spaced >= 0 && spaced != position) {
            int other = edit_style_at(field, spaced);
            if (other != style
                && (text_style_hot_trigger(style, slot) != text_style_hot_trigger(other, slot)
                    || cursor_number(style, slot) != cursor_number(other, slot)))
                return -1;
        }
    }
    if (style_out)
        *style_out = style;
    return position;
}

// Starts a pointer-over pass: no hot text has been found under the pointer yet.
void text_rollover_begin() { s_rollover.over_hot = false; }
void text_rollover_end()
{
    // A pass that found no pointer-triggered hot text ends the rollover, so the next entry starts
    // a new press.
    if (!s_rollover.over_hot)
        s_rollover.highlighted = false;
}

// Returns the new object's id, or 0 when the field cannot be unpacked or the record cannot be
// appended; the field is destroyed in the second case.
uint32_t text_obj_create(MemHandle stored, IconId icon, int16_t style_slot, uint16_t plane,
    bool register_triggers, DisplayList& list, Rect* bounds_out, int16_t text_index)
{
    EditHandle field = edit_unpack_handle(stored, style_slot, win_presentation_window());
    if (!field)
        return 0;
    // The record is built in a local buffer with its length, kind, field, auto-height flag, icon
    // and text index before it is handed to dlist_append.
    uint8_t record[kTextObjRecordSize] = {};
    store_u16le(record + kDobjLength, uint16_t(kTextObjRecordSize));
    dobj_set_kind(record, kTextObjKind);
    set_field(record, field);
    bool scrolling = edit_has_scrollbar(field) && edit_scrollbar_present(field);
    set_i32(record, kTextObjAutoHeight, scrolling ? 0 : 1);
    store_u32le(record + kTextObjIcon, icon);
    set_i16(record, kTextObjIndex, text_index);

    if (scrolling) {
        // The visible bottom stays where the stored text had it.
        Rect before;
        edit_get_display_rect(field, &before);
        int32_t delta = edit_scroll_height_delta(field);
        // Example: display bottom 300 with delta 10 before the layout, 290 after: the delta
        // becomes 20, so bottom plus delta stays at 310.
        edit_layout(field, {}, nullptr, 0);
        Rect after;
        edit_get_display_rect(field, &after);
        if (after.bottom != before.bottom)
            edit_set_scroll_height_delta(field, before.bottom + delta - after.bottom);
    }
    // The current find highlight is applied before the object is shown, in the default colour.
    apply_found(record, highlight_colour(nullptr));
    EmbedText embed = edit_embed_text(field);
    if (eval_embed_count_runs(embed) > 0) {
        // A scrolling field's layout is invalidated before evaluation, since the values may change
        // the text.
        if (scrolling)
            edit_invalidate_layout(field);
        eval_embedded_text(embed, icon, kEmbedEvaluate);
        // Run ids are stored words: only those that can be property tags are registered, so a
        // damaged text never loops over the ids beyond them.
        uint32_t first = 0, last = 0;
        if (register_triggers && eval_embed_id_range(embed, &first, &last))
            for (uint32_t id = std::max(first, 1u); id <= std::min(last, kTrigPropertyMax); id++)
                (void)trig_register(kTrigDisplay, icon, uint16_t(id), 0, 0);
    }
    Rect outer;
    edit_get_bounds(field, &outer);
    dobj_set_rect(record, kDobjBounds, outer);
    // No damage yet: the new object is drawn whole anyway.
    take_field_bounds(record, edit_layout(field, {}, nullptr, kEditLayoutKeepHeight));
    Rect bounds = bounds_of(record);
    if (bounds_out)
        *bounds_out = bounds;
    // Without a plane the object goes on the bottom plane; it is visible from the start.
    dobj_set_flags(record, uint16_t((plane ? plane : uint16_t(kDobjPlaneBottom)) | kDobjVisible));
    uint32_t id = dlist_append(list, record);
    if (id == 0) {
        edit_destroy(field);
        return 0;
    }
    trace("shown " + std::to_string(node_icon_number(icon)) + " " + std::to_string(text_index) + " "
        + std::to_string(bounds.left) + " " + std::to_string(bounds.top) + " "
        + std::to_string(bounds.right) + " " + std::to_string(bounds.bottom));
    return id;
}

// Draws a text record inside a picture. It skips the 14-byte head, unpacks the text without a
// window, evaluates it with the stream's mode limited to 0-2, lays it out, draws it and destroys
// the field in the same call.
int text_obj_draw_picture_text(PigStream* stream)
{
    // A record shorter than its head is reported as an overrun.
    if (stream->record_length < kPictureTextHead)
        return kPigOverrun;
    auto* run = static_cast<PigDrawRun*>(stream);
    EditHandle field = edit_unpack(stream->record + kPictureTextHead,
        stream->record_length - kPictureTextHead, int16_t(stream->file_slot), {});
    // A stored text that cannot be read shows nothing; the rest of the picture still draws.
    if (!field)
        return 0;
    eval_embedded_text(
        edit_embed_text(field), run->icon, EmbedMode(std::clamp(run->text_mode, 0, 2)));
    edit_layout(field, run->dc, nullptr, 0);
    edit_draw(field, run->dc, nullptr);
    edit_destroy(field);
    return 0;
}

void text_obj_install()
{
    // Registers the hot handler as the kind's handler, so all messages enter at the top of the
    // chain.
    dobj_register_kind(kTextObjKind, text_obj_hot_handler);
    pig_draw_set_text_handler(text_obj_draw_picture_text);
}

void text_obj_reset()
{
    // Unregisters both handlers and clears the rollover state, so a later install starts without a
    // pending rollover.
    dobj_register_kind(kTextObjKind, nullptr);
    pig_draw_set_text_handler(nullptr);
    s_rollover = {};
}
