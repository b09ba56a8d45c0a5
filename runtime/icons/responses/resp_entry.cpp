/*
 * Shows and runs an interaction's text entry field: a display object whose record extends the text
 * object's record with its own i32 slots and wraps an edit field. create_field builds the field
 * from the interaction's stored text and rectangle; the engine's response messages, arriving
 * through resp_entry_message and the installed EntryFieldHooks, then arm it, deactivate it, keep
 * it or erase it. Keys and mouse events reach resp_entry_handler as display messages. Typed
 * characters must pass type_one's limit, capitals and height rules, and judge_commit_entry copies
 * each change into the icon's text variable, while an end key hands the text to the judge.
 * resp_entry_install must run before records of this handler kind get messages, and
 * resp_entry_reset undoes it; TextCopy, TextCut and TextPaste act on the field of the interaction
 * now executing.
 */
#include "runtime/icons/responses/resp_entry.h"

#include "platform/gdi/clip.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/rgb.h"
#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "platform/window/input.h"
#include "platform/window/keyboard.h"
#include "runtime/base/str.h"
#include "runtime/base/trace.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/draw/rect_list.h"
#include "runtime/display/objects/dobj_focus.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/bus/exec_hooks.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/kernel/key_queue.h"
#include "runtime/engine/records/icon_seq.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/records/urec.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/ui/edit/edit_edit.h"
#include "runtime/ui/edit/edit_layout.h"
#include "runtime/ui/edit_stored.h"
#include "runtime/ui/text/text_obj.h"
#include "runtime/ui/windows/bitmap_res.h"
#include "runtime/ui/windows/win_util.h"

#include <algorithm>
#include <cstring>
#include <vector>

using plat::load_u32le;
using plat::store_u32le;

namespace {

// The entry parts after the text object's.
enum : uint32_t {
    // Each slot is 4 bytes, read and written little-endian by get_i32 and set_i32. The slots come
    // after the text object's own fields, so text_obj_common_handler still finds its part at the
    // start of the record.
    kEntryMarkerShown = kTextObjRecordSize, // i32
    kEntryFrameDrawn = kEntryMarkerShown + 4, // i32
    kEntryTyping = kEntryFrameDrawn + 4, // i32: the field takes mouse and keys
    kEntryLineHeight = kEntryTyping + 4, // i32
    kEntryActive = kEntryLineHeight + 4, // i32: the field accepts typing now
    // is_entry and find_entry accept records at least this long, so records without the saved
    // selection still count as fields; save and restore touch the selection only when dobj_length
    // reaches kEntryRecordSize.
    kEntryShortSize = kEntryActive + 4, // a record saved without the selection
    // i32 pair: the selection as the learner's records keep it (written when they are saved)
    kEntrySavedSelection = kEntryShortSize,
    kEntryRecordSize = kEntrySavedSelection + 8,
};

// Used when the interaction stores no rectangle: 170 pixels wide and 18 high, which with_minimums
// later grows to the line height plus 2.
constexpr Rect kDefaultRect { 150, 150, 320, 168 };
// The fallback when the layout gives fewer than one line, or a distance between the first two
// lines' tops that is not positive.
constexpr int32_t kDefaultLineHeight = 20;
constexpr int32_t kMarkerReach = 20; // the marker's strip: 20 to 2 pixels left of the field
constexpr int32_t kMarkerGap = 2;
// The marker glyph's point lies 3 pixels behind its tip: drawn this far left of the field, the
// arrow stays inside the strip.
constexpr int32_t kMarkerPoint = 8;
// A layer below 1 puts the field on the bottom plane, otherwise on the middle one; both keep the
// screen-plane bit, which resp_entry_handler also adds when a kMsgSetPlane asks for the plain
// middle plane.
constexpr uint16_t kPlaneBelowLayer = kDobjPlaneBottom | kDobjPlaneScreen; // 10
constexpr uint16_t kPlaneAtLayer = kDobjPlaneMiddle | kDobjPlaneScreen; // 12
using rgb::kBlack;
constexpr uint8_t kTab = 9;
constexpr uint8_t kBackspace = 8;

// The field whose last byte taken was a lead byte: the next byte there is its trail byte.
struct {
    // This is cleared on each character taken and at the end of each paste, so a lead byte pending
    // in one field never makes the first byte typed into another field a trail byte.
    EditHandle lead_field {};
} s_entry;

int32_t get_i32(const uint8_t* object, uint32_t at) { return int32_t(load_u32le(object + at)); }
void set_i32(uint8_t* object, uint32_t at, int32_t value)
{
    store_u32le(object + at, uint32_t(value));
}

// A record restored from the learner's records may be short, or name the entry's object kind
// under another kind's handler, whose fields are no field's to type into: either is left alone.
bool is_entry(const uint8_t* object)
{
    return dobj_is_icon_record(object, kEntryHandlerKind, kEntryShortSize)
        && dobj_icon_object_kind(object) == kObjectKindEntry;
}

DlistRecord find_entry(IconId interaction)
{
    // Only a record of the entry handler kind and at least the short size is found; every helper
    // below that goes through with_field does nothing when this lookup fails.
    return dobj_find_icon_record(interaction, kObjectKindEntry, kEntryHandlerKind, kEntryShortSize);
}

void trace_entry(IconId interaction, const std::string& what)
{
    if (trace_on(kTraceJudge))
        trace_line(kTraceJudge,
            "judge entry " + std::to_string(node_icon_number(interaction)) + " " + what);
}

Rect field_rect(EditHandle field)
{
    Rect display;
    edit_get_display_rect(field, &display);
    return display;
}

// The height and width minimums of the field.
Rect with_minimums(Rect rect, int32_t line_height)
{
    // Example: top 150 and line height 20 give a bottom of at least 172, so the default
    // 18-pixel-high rectangle becomes 22 high.
    rect.bottom = std::max(rect.bottom, rect.top + line_height + 2);
    rect.right = std::max(rect.right, rect.left + kEntryMinWidth);
    return rect;
}

// What the field repaints: its rectangle and one pixel round it, and the marker's strip.
Rect outer_rect(const uint8_t* object)
{
    Rect rect = field_rect(text_obj_field(object));
    // The marker strip reaches kMarkerReach pixels left of the field, so the repaint area widens
    // only while the marker is shown.
    int32_t left = get_i32(object, kEntryMarkerShown) ? kMarkerReach : 0;
    return Rect { rect.left - 1 - left, rect.top - 1, rect.right + 1, rect.bottom + 1 };
}

void repaint(uint8_t* object) { dobj_add_update(object, outer_rect(object)); }

std::string whole_text(EditHandle field)
{
    return edit_shown_text(field, 0, edit_text_length(field));
}

std::vector<KeyCode> end_keys(IconId interaction)
{
    std::vector<KeyCode> keys = resp_keys_of(interaction);
    // When the interaction defines no keys, 13, the carriage return, ends the entry.
    if (keys.empty())
        keys.push_back(13);
    return keys;
}

bool is_end_key(IconId interaction, KeyCode code)
{
    std::vector<KeyCode> keys = end_keys(interaction);
    return std::find(keys.begin(), keys.end(), code) != keys.end();
}

// A limit below 1 means no limit: such a field could take nothing at all.
int32_t char_limit(IconId interaction)
{
    int32_t limit = icon_eval_property_int(interaction, kPropEntryLimit, kEntryDefaultLimit);
    return limit < 1 ? kEntryDefaultLimit : limit;
}

// The count covers the whole shown text, the selection included, and is compared with char_limit
// both before a character is typed and after it, for judging when full.
int32_t char_count(EditHandle field) { return str_char_count(whole_text(field).c_str()); }

// --- the record -----------------------------------------------------------------------------

int32_t line_height_of(EditHandle field)
{
    // The layout must run first so that the line positions are current; the height is the distance
    // between the tops of the first two lines.
    edit_layout(field, {}, nullptr, 0);
    if (edit_line_count(field) < 1)
        return kDefaultLineHeight;
    int32_t height = edit_line(field, 1).top - edit_line(field, 0).top;
    return height > 0 ? height : kDefaultLineHeight;
}

void place_field(EditHandle field, const Rect& rect)
{
    // The layout rectangle has no bottom limit, so text can flow below the display rectangle;
    // type_one measures that overflow to refuse characters that make the text too tall.
    edit_set_layout_rect(field, Rect { rect.left, rect.top, rect.right, kEditUnlimitedBottom });
    edit_set_display_rect(field, rect);
}

EditHandle new_field(IconId interaction, const Rect& rect)
{
    int16_t slot = int16_t(node_icon_slot(interaction));
    std::vector<uint8_t> stored;
    EditHandle field {};
    // The interaction's stored edit bytes restore the earlier text when present; only when nothing
    // is stored or unpacking gives no field is an empty field created.
    if (node_prop_bytes(interaction, kPropEntryText, stored) && !stored.empty())
        field = edit_unpack(stored.data(), stored.size(), slot, win_presentation_window());
    if (!field)
        field = edit_create(rect, rect, slot, win_presentation_window());
    if (field)
        place_field(field, rect);
    return field;
}

void create_field(IconId interaction)
{
    Rect rect;
    resp_entry_rect(interaction, rect);
    EditHandle field = new_field(interaction, rect);
    if (!field)
        return;
    // The rectangle is placed once from the properties, measured, then grown to the minimums and
    // placed again, because the minimum height needs a line height that only a placed field can
    // give.
    int32_t line_height = line_height_of(field);
    rect = with_minimums(rect, line_height);
    place_field(field, rect);
    edit_layout(field, {}, nullptr, 0);

    // The buffer holds kIconTailSize extra zero bytes after the entry part; the length field
    // records the entry part alone.
    std::vector<uint8_t> record(kEntryRecordSize + kIconTailSize, 0);
    uint8_t* r = record.data();
    plat::store_u16le(r + kDobjLength, uint16_t(kEntryRecordSize));
    store_u32le(r + kTextObjField, field.id);
    store_u32le(r + kTextObjIcon, interaction);
    dobj_set_rect(r, kDobjBounds, rect);
    // While execution is suspended the field is drawn framed but takes no typing or mouse input;
    // resp_entry_arm turns typing on later.
    bool suspended = exec_suspended() != 0;
    set_i32(r, kEntryTyping, suspended ? 0 : 1);
    set_i32(r, kEntryFrameDrawn, suspended ? 1 : 0);
    set_i32(r, kEntryMarkerShown, node_get_attr(interaction, kAttrEntryMarker) ? 1 : 0);
    set_i32(r, kEntryLineHeight, line_height);
    int32_t layer = icon_eval_property_int16(interaction, kPropLayer);
    // Example: a layer of 0 gives the plane below the layer (10); a layer of 3 gives plane 12.
    uint16_t plane = layer < 1 ? kPlaneBelowLayer : kPlaneAtLayer;
    // If the display object cannot be made, the edit field is destroyed so that it is not left
    // without a display object.
    if (!dobj_create_for_icon(r, kEntryHandlerKind, interaction, kObjectKindEntry, plane, layer)) {
        edit_destroy(field);
        return;
    }
    trace_entry(interaction,
        "shown " + std::to_string(rect.left) + " " + std::to_string(rect.top) + " "
            + std::to_string(rect.right) + " " + std::to_string(rect.bottom));
    (void)dobj_set_focus(interaction, kObjectKindEntry);
}

// --- typing ---------------------------------------------------------------------------------

// Puts [start, caret) back to what was selected before the character came.
void take_back(EditHandle field, int32_t start, int32_t end, const std::string& replaced)
{
    int32_t caret = 0, ignored = 0;
    // After typing, the selection end is the caret just past the inserted bytes, so [start, caret)
    // is exactly what the character put in.
    edit_get_selection(field, &ignored, &caret);
    edit_set_selection(field, {}, start, caret);
    edit_replace_selection(field, replaced.data(), int32_t(replaced.size()));
    // The old selection comes back, so the field is in the same state as before the refused
    // character.
    edit_set_selection(field, {}, start, end);
}

// One character by the typing rules: 1 when it was taken.
int type_one(uint8_t* object, uint8_t byte)
{
    EditHandle field = text_obj_field(object);
    IconId interaction = text_obj_icon(object);
    // Tab and end keys never enter the text; key_down treats an end key as the signal to judge.
    if (byte == kTab || is_end_key(interaction, KeyCode(byte)))
        return 0;
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    // At the limit, a character is refused only when nothing is selected; when there is a
    // selection the character replaces it, so typing over a selection is still allowed.
    if (start == end && char_count(field) >= char_limit(interaction))
        return 0;
    bool double_byte = str_settings().double_byte;
    // A trail byte is recognised only in the same field where the lead byte was taken; the stored
    // field is cleared here and set again below only if this byte is a new lead.
    bool trail = double_byte && s_entry.lead_field == field;
    s_entry.lead_field = {};
    // A trail byte may look like a letter; it is never upper-cased.
    if (!trail && (!double_byte || byte < 0x80) && icon_stat_force_caps(interaction))
        byte = uint8_t(plat::char_upper(char(byte)));
    // The text under the selection is kept so that take_back can restore it if the new character
    // makes the text too tall.
    std::string replaced = edit_shown_text(field, start, end);
    if (!edit_type_char(field, {}, byte))
        return byte == kBackspace ? 1 : 0;
    if (double_byte && !trail && plat::is_dbcs_lead_byte(byte))
        s_entry.lead_field = field;
    Rect rect = field_rect(field);
    int32_t line_height = get_i32(object, kEntryLineHeight);
    // Example: top 150, bottom 172 and line height 20 give most = max(172, 180) = 180; a layout
    // result past 180 undoes the character.
    int32_t most = std::max(rect.bottom, rect.top + line_height * 3 / 2);
    if (edit_layout(field, {}, nullptr, 0) > most) {
        take_back(field, start, end, replaced);
        // Laying out again after take_back brings the line positions back in line with the
        // restored text.
        edit_layout(field, {}, nullptr, 0);
        return 0;
    }
    return 1;
}

void after_change(uint8_t* object)
{
    // Every change relays out the text object and repaints the outer rectangle, marker strip
    // included.
    text_obj_relayout(object, {});
    repaint(object);
}

bool typing_allowed(const uint8_t* object) { return get_i32(object, kEntryTyping) != 0; }

// An end key: its own character, next in the queue, goes; anything else is put back.
void drop_own_character(KeyCode code)
{
    KeyEvent next {};
    if (!exec_key_pop(next))
        return;
    // The end key's down event is usually followed in the queue by its character. Only a character
    // event with the same low 16 bits is dropped, so a different queued key is not lost.
    if (next.kind != kKeyEventChar || KeyCode(next.character) != (code & 0xFFFF))
        exec_key_unget(next);
}

// After a try that matched nothing the field is armed again with its text selected.
void judge_entry(IconId interaction)
{
    // judge_enter_text returning false means the text matched nothing; if the interaction still
    // waits, the field is armed with all its text selected so that the next typing replaces it.
    if (!judge_enter_text() && judge_is_waiting_in(interaction))
        (void)resp_entry_arm(interaction, false, true);
}

int32_t key_down(uint8_t* object, DisplayMsgArg& arg)
{
    if (!typing_allowed(object))
        return 0;
    IconId interaction = text_obj_icon(object);
    auto code = KeyCode(arg.word_param);
    // A key the editor acts on changes the text, so the text variable is updated; otherwise only
    // the caret or the selection moved.
    if (edit_key_down(text_obj_field(object), {}, int32_t(code))) {
        after_change(object);
        (void)judge_commit_entry(interaction);
    } else {
        repaint(object); // the caret or the selection moved
    }
    if (!is_end_key(interaction, code))
        return 1;
    // The paired character is dropped before judging so that it is not typed into the re-armed
    // field.
    drop_own_character(code);
    judge_entry(interaction); // last: the field may be gone afterwards
    return 1;
}

int32_t character(uint8_t* object, DisplayMsgArg& arg)
{
    if (!typing_allowed(object))
        return 0;
    IconId interaction = text_obj_icon(object);
    if (!type_one(object, uint8_t(arg.word_param)))
        return 0;
    after_change(object);
    EditHandle field = text_obj_field(object);
    // With the judge-when-full option, the character that reaches char_limit judges at once
    // instead of only updating the text variable.
    if (node_get_attr(interaction, kAttrEntryJudgeWhenFull)
        && char_count(field) >= char_limit(interaction)) {
        judge_entry(interaction);
        return 1;
    }
    (void)judge_commit_entry(interaction);
    return 1;
}

// --- messages -------------------------------------------------------------------------------

void draw_frame(plat::DcHandle dc, const Rect& rect)
{
    DrawStyle style;
    gdi_style_init(&style);
    // Only the outline is drawn, one pixel outside the field and within outer_rect's area.
    style.fill_on = 0;
    gdi_draw_rect(dc, &style, rect.left - 1, rect.top - 1, rect.right + 1, rect.bottom + 1, kBlack);
}

int32_t draw(uint8_t* object, DisplayMsgArg& arg)
{
    // The text object draws the text first; the selection, the marker and the frame are drawn over
    // it.
    int32_t answer = text_obj_common_handler(object, kMsgDraw, &arg);
    EditHandle field = text_obj_field(object);
    if (!field || !dobj_paints_on(object, arg.sub_code))
        return answer;
    Rect outer = outer_rect(object);
    // Clipping to the update list within outer_rect limits drawing to the damaged parts; nothing
    // more is drawn when no clip region is selected.
    if (!rlist_select_clip(dobj_list_word(object, kDobjUpdate), &outer, arg.dc))
        return answer;
    Rect rect = field_rect(field);
    int32_t start = 0, end = 0;
    edit_get_selection(field, &start, &end);
    // The selection is shown inverted only while the field is active, so an inactive field keeps
    // its selection invisible.
    if (get_i32(object, kEntryActive) && start != end)
        edit_invert_range(field, arg.dc, start, end);
    if (get_i32(object, kEntryMarkerShown)) {
        // The glyph is centred on the first line: middle = top + line height / 2, for example 150
        // + 20 / 2 = 160, with its point kMarkerPoint pixels left of the field.
        int32_t middle = rect.top + get_i32(object, kEntryLineHeight) / 2;
        glyph_draw(arg.dc, kEntryMarkerGlyph, kBlack, rect.left - kMarkerPoint, middle);
    }
    if (get_i32(object, kEntryFrameDrawn))
        draw_frame(arg.dc, rect);
    // The clip is cleared before returning so that later drawing on the same DC is not limited by
    // it.
    plat::select_clip_rgn(arg.dc, plat::GdiObject {});
    return answer;
}

int32_t hit_test(uint8_t* object, DisplayMsgArg& arg)
{
    // A field that takes no input hits like plain text; a typing field claims any point inside its
    // bounds and passes itself in caller_data.
    if (!typing_allowed(object))
        return text_obj_common_handler(object, kMsgHitTest, &arg);
    if (!plat::pt_in_rect(dobj_rect(object, kDobjBounds), Point { arg.x, arg.y }))
        return 0;
    arg.caller_data = object;
    return kAnswerHit;
}

int32_t mouse_down(uint8_t* object, DisplayMsgArg& arg)
{
    if (!typing_allowed(object))
        return 0;
    (void)dobj_set_focus(text_obj_icon(object), kObjectKindEntry);
    // The high bit of the key state means Shift is held now; in that case the press extends the
    // selection instead of placing the caret.
    bool shift = (plat::get_key_state(plat::VK_SHIFT) & 0x8000) != 0;
    edit_mouse_down(text_obj_field(object), {}, arg.x, arg.y, shift ? kEditExtend : kEditPlace,
        kEditByCharacter);
    repaint(object);
    return 1; // the press is the field's: its drag selects
}

void set_active(uint8_t* object, bool active)
{
    set_i32(object, kEntryActive, active ? 1 : 0);
    edit_set_active(text_obj_field(object), {}, active);
    repaint(object);
}

int32_t focus(uint8_t* object, DisplayMsgArg& arg)
{
    // Losing focus is always accepted; gaining it is refused while typing is off.
    if (!typing_allowed(object) && arg.sub_code)
        return 0;
    set_active(object, arg.sub_code != 0);
    return 1;
}

int32_t set_bounds(uint8_t* object, DisplayMsgArg& arg)
{
    // The minimums apply before the common handler, so the text object, the edit field and the
    // stored bounds all get the same grown rectangle.
    arg.rect = with_minimums(arg.rect, get_i32(object, kEntryLineHeight));
    int32_t answer = text_obj_common_handler(object, kMsgSetBounds, &arg);
    place_field(text_obj_field(object), arg.rect);
    dobj_set_rect(object, kDobjBounds, arg.rect);
    return answer;
}

// The stored text keeps no selection: the record keeps it, so that a learner who comes back
// finds the caret, or the answer a try left selected, where it was.
int32_t save(uint8_t* object, DisplayMsgArg& arg)
{
    // A short record has no room for the selection, so the selection is saved only when the record
    // is full-size.
    if (dobj_length(object) >= kEntryRecordSize) {
        int32_t start = 0, end = 0;
        edit_get_selection(text_obj_field(object), &start, &end);
        set_i32(object, kEntrySavedSelection, start);
        set_i32(object, kEntrySavedSelection + 4, end);
    }
    return text_obj_common_handler(object, kMsgSaveData, &arg);
}

// A record saved without the selection puts the caret after the text, where typing left it.
int32_t restore(uint8_t* object, DisplayMsgArg& arg)
{
    int32_t answer = text_obj_common_handler(object, kMsgRestoreData, &arg);
    EditHandle field = text_obj_field(object);
    if (!field)
        return answer;
    int32_t length = edit_text_length(field);
    int32_t start = length, end = length;
    if (dobj_length(object) >= kEntryRecordSize) {
        // Clamping keeps a saved selection inside the restored text with start no greater than
        // end: a saved 5..3 with a text length of 4 gives 4..4.
        start = std::clamp(get_i32(object, kEntrySavedSelection), 0, length);
        end = std::clamp(get_i32(object, kEntrySavedSelection + 4), start, length);
    }
    edit_set_selection(field, {}, start, end);
    return answer;
}

// Runs body on the interaction's field record while the stage list is held.
template <typename Body> bool with_field(IconId interaction, Body body)
{
    // The DlistRecord handle stays alive for the whole body, so the record pointer passed to it
    // remains valid.
    DlistRecord object = find_entry(interaction);
    if (!object)
        return false;
    body(object.get());
    return true;
}

// --- engine hooks ---------------------------------------------------------------------------

void preset_entry(IconId interaction, bool always)
{
    ScriptValue value;
    std::string preset;
    // Only a stored string value counts as a preset; any other type leaves the preset empty.
    if (var_get_stored(interaction, kVarPresetEntry, value) && val_type(value) == kValString) {
        const char* text = var_lock_value_data(value);
        preset = text ? text : "";
        var_unlock_value_data(value);
    }
    // When always is set, even an empty preset replaces the field's text and so clears it.
    if (preset.empty() && !always)
        return;
    resp_entry_set_text(interaction, preset.c_str());
    (void)judge_commit_entry(interaction);
    (void)resp_entry_arm(interaction, false, true);
}

// The interaction is left: the field goes, or stays as text the interaction's erases remove.
void leave(IconId interaction)
{
    if (!dobj_icon_exists(interaction, kObjectKindEntry))
        return;
    // An empty field, or one whose interaction asks for the entry to be erased, goes; otherwise
    // its text stays on screen.
    if (resp_entry_text(interaction).empty() || node_get_attr(interaction, kAttrEntryErase)) {
        dobj_erase_icon(interaction, kObjectKindEntry);
        trace_entry(interaction, "erased");
        return;
    }
    (void)resp_entry_deactivate(interaction);
    resp_entry_marker(interaction, false);
    with_field(interaction, [&](uint8_t* object) {
        set_i32(object, kEntryTyping, 0);
        // The kept text gets the next icon sequence number and becomes erasable, so later erase
        // icons can remove it as they remove other displayed objects.
        dobj_icon_set_sequence(object, int16_t(icon_seq_next()));
        dobj_icon_set_erase_allowed(object, 1);
        repaint(object);
    });
    trace_entry(interaction, "kept");
}

void refresh(IconId interaction, int message)
{
    Rect rect;
    resp_entry_rect(interaction, rect);
    // resp_entry_rect above has already moved an existing field to where the position expressions
    // now place it, before this check.
    bool made = !dobj_icon_exists(interaction, kObjectKindEntry);
    if (made)
        create_field(interaction);
    // Waiting again after a try: the field shows EntryText as the response's icons left it.
    if (made || message == kRmRefresh) {
        // The text variable may have been changed by the response's icons; the field takes that
        // text only when it differs, because setting the text also resets the selection.
        const char* kept = var_lock_icon_text(node_icon_number(interaction));
        std::string text = kept ? kept : "";
        var_unlock_icon_text(node_icon_number(interaction));
        if (text != resp_entry_text(interaction))
            resp_entry_set_text(interaction, text.c_str());
    }
    (void)resp_entry_arm(interaction, true, true);
    // On a refresh the preset is written even when empty, unless the judge has cleared it; on
    // other messages only a non-empty preset applies.
    preset_entry(interaction, message == kRmRefresh && !judge_preset_cleared());
    // Another try: typing replaces what was typed before.
    if (message == kRmRefresh)
        (void)resp_entry_arm(interaction, false, true);
}

void commit_hook(IconId interaction) { (void)judge_commit_entry(interaction); }

void suspend_hook(IconId interaction, bool suspend)
{
    // A suspension passes 0 and a resumption passes 1 to resp_entry_focus_changed.
    resp_entry_focus_changed(interaction, suspend ? 0 : 1);
}

int focus_key_hook(const KeyEvent& event, KeyCode code)
{
    DisplayMsgArg arg;
    int message = kMsgChar;
    // A character message carries only the low byte of the character; a key down or key up carries
    // the key code.
    arg.word_param = event.character & 0xFF;
    if (event.kind != kKeyEventChar) {
        message = event.kind == kKeyEventDown ? kMsgKeyDown : kMsgKeyUp;
        arg.word_param = int32_t(code);
    }
    int32_t answer = 0;
    // Returns the focused object's answer, or 0 when the message reaches no focused object.
    return dobj_send_to_focus(message, &arg, answer) ? answer : 0;
}

void set_hooks(bool on)
{
    struct Field final : EntryFieldHooks {
        void entry_commit(IconId interaction) override { commit_hook(interaction); }
        void entry_field_suspend(IconId interaction, bool suspend) override
        {
            suspend_hook(interaction, suspend);
        }
        void entry_field_message(IconId interaction, int message) override
        {
            resp_entry_message(interaction, message);
        }
        int focus_key(const KeyEvent& event, KeyCode code) override
        {
            return focus_key_hook(event, code);
        }
    };
    static Field field;
    // The single static instance is installed, or removed when on is false.
    provider_install<EntryFieldHooks>(on ? &field : nullptr);
}

// --- TextCopy, TextCut, TextPaste ---------------------------------------------------------

IconId current_interaction()
{
    IconId icon = exec_context().icon;
    // Outside an interaction this gives 0, for which with_field finds no field, so the calculation
    // does nothing.
    return node_kind(icon) == kKindInteraction ? icon : 0;
}

void fn_text_copy(int, ScriptValue*, ScriptValue& result)
{
    // Each of these calculations returns 0 whatever happens.
    val_set_integer(0, result);
    with_field(
        current_interaction(), [](uint8_t* object) { (void)edit_copy(text_obj_field(object)); });
}

void fn_text_cut(int, ScriptValue*, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId interaction = current_interaction();
    bool cut = false;
    with_field(interaction, [&](uint8_t* object) {
        EditHandle field = text_obj_field(object);
        // Nothing is deleted unless the copy to the clipboard succeeded.
        if (!edit_copy(field))
            return;
        edit_delete_selection(field);
        after_change(object);
        cut = true;
    });
    if (cut)
        (void)judge_commit_entry(interaction);
}

// The clipboard's text goes in character by character under the typing rules; end keys and
// Tab are left out, and the first character refused ends it.
void fn_text_paste(int, ScriptValue*, ScriptValue& result)
{
    val_set_integer(0, result);
    IconId interaction = current_interaction();
    bool pasted = false;
    with_field(interaction, [&](uint8_t* object) {
        std::string text;
        if (!edit_clipboard_text(text_obj_field(object), text))
            return;
        for (unsigned char c : text) {
            // A skipped character does not stop the paste, unlike the first character type_one
            // refuses.
            if (c == kTab || is_end_key(interaction, KeyCode(c)))
                continue;
            if (!type_one(object, c))
                break;
        }
        // A lead byte left pending by a cut-off double-byte character is forgotten in both the
        // editor and s_entry, so the next typed byte is not read as its trail.
        edit_clear_pending_lead();
        s_entry.lead_field = {};
        after_change(object);
        pasted = true;
    });
    if (pasted)
        (void)judge_commit_entry(interaction);
}

// Each pair binds a calculation function number to its handler through fn_bind_all.
const SysFnBinding kEntryFunctions[] = {
    { 101, fn_text_copy }, // TextCopy
    { 102, fn_text_cut }, // TextCut
    { 103, fn_text_paste }, // TextPaste
};

} // namespace

void resp_entry_rect(IconId interaction, Rect& out)
{
    Rect stored;
    // Each of the four position expressions falls back to the stored rectangle, or to
    // kDefaultRect, and is clamped to the 16-bit range.
    if (!node_get_prop_rect(interaction, kPropEntryRect, stored))
        stored = kDefaultRect;
    auto expr = [&](int n, int32_t fallback) {
        return std::clamp<int32_t>(
            icon_eval_property_int(interaction, uint16_t(kPropEntryX + n), fallback), -32768,
            32767);
    };
    int32_t x = expr(0, stored.left);
    int32_t y = expr(1, stored.top);
    int32_t width = expr(2, stored.right - stored.left);
    int32_t height = expr(3, stored.bottom - stored.top);
    out = Rect { x, y, x + width, y + height };
    // A width below kEntryMinWidth is widened here; the height is raised only later, by
    // with_minimums.
    if (width < kEntryMinWidth)
        out.right = x + kEntryMinWidth;
    // An existing field moves only if its rectangle differs from the wanted one. Damage is sent
    // before the new bounds and an update after them, so both the old and the new area repaint.
    DlistRecord object = find_entry(interaction);
    if (!object)
        return;
    Rect now = field_rect(text_obj_field(object.get()));
    Rect wanted = with_minimums(out, get_i32(object.get(), kEntryLineHeight));
    if (plat::equal_rect(now, wanted))
        return;
    dobj_send(object.get(), kMsgDamage, nullptr);
    DisplayMsgArg arg;
    arg.rect = out;
    dobj_send(object.get(), kMsgSetBounds, &arg);
    dobj_send(object.get(), kMsgUpdate, nullptr);
}

void resp_entry_show(IconId interaction)
{
    if (dobj_icon_exists(interaction, kObjectKindEntry)) {
        Rect rect;
        resp_entry_rect(interaction, rect);
        (void)resp_entry_arm(interaction, false, true);
        return;
    }
    create_field(interaction);
}

bool resp_entry_arm(IconId interaction, bool keep_text, bool focus_only_when_free)
{
    bool marker = false;
    // keep_text false selects the whole text so that the next typing replaces it.
    bool found = with_field(interaction, [&](uint8_t* object) {
        // A field kept as text after an exit takes keys again when its interaction comes back.
        set_i32(object, kEntryTyping, exec_suspended() ? 0 : 1);
        set_i32(object, kEntryActive, 1);
        EditHandle field = text_obj_field(object);
        if (!keep_text)
            edit_set_selection(field, {}, 0, edit_text_length(field));
        marker = node_get_attr(interaction, kAttrEntryMarker) != 0;
        repaint(object);
    });
    if (!found)
        return false;
    (void)dobj_set_icon_layer(interaction, kObjectKindEntry,
        icon_eval_property_int16(interaction, kPropLayer), kLayerModeFront);
    if (marker)
        resp_entry_marker(interaction, true);
    // With focus_only_when_free, another object that holds focus keeps it; when nothing holds
    // focus, or this field does, focus is set here.
    FocusObject holder = dobj_get_focus();
    bool taken_by_other
        = holder.icon != 0 && !(holder == FocusObject { interaction, kObjectKindEntry });
    if (!(focus_only_when_free && taken_by_other))
        (void)dobj_set_focus(interaction, kObjectKindEntry);
    // The field becomes active in the editor only if it actually ended up with focus.
    with_field(interaction, [](uint8_t* object) {
        if (dobj_get_focus() == FocusObject { text_obj_icon(object), kObjectKindEntry })
            set_active(object, true);
    });
    return true;
}

bool resp_entry_deactivate(IconId interaction)
{
    bool found = with_field(interaction, [](uint8_t* object) { set_active(object, false); });
    if (!found)
        return false;
    // Focus is released only if this field held it.
    if (dobj_get_focus() == FocusObject { interaction, kObjectKindEntry })
        (void)dobj_set_focus(0, 0);
    return true;
}

void resp_entry_marker(IconId interaction, bool shown)
{
    with_field(interaction, [&](uint8_t* object) {
        // Nothing is damaged when the marker is already in the requested state.
        if ((get_i32(object, kEntryMarkerShown) != 0) == shown)
            return;
        set_i32(object, kEntryMarkerShown, shown ? 1 : 0);
        Rect rect = field_rect(text_obj_field(object));
        // Repainted from below: the field lives on the screen plane, where a damage would only
        // draw the field again.
        dobj_add_to_list(object, kDobjDamage,
            Rect { rect.left - kMarkerReach, rect.top, rect.left - kMarkerGap, rect.bottom });
    });
}

bool judge_commit_entry(IconId interaction)
{
    std::string text;
    if (!with_field(
            interaction, [&](uint8_t* object) { text = whole_text(text_obj_field(object)); }))
        return false;
    (void)var_set_icon_text(node_icon_number(interaction), text.c_str());
    // The variable is written even for empty text, but only non-empty text gives true.
    return !text.empty();
}

void resp_entry_set_text(IconId interaction, const char* text)
{
    with_field(interaction, [&](uint8_t* object) {
        EditHandle field = text_obj_field(object);
        edit_set_selection(field, {}, 0, edit_text_length(field));
        edit_replace_selection(field, text, int32_t(std::strlen(text)));
        after_change(object);
    });
}

std::string resp_entry_text(IconId interaction)
{
    std::string text;
    with_field(interaction, [&](uint8_t* object) { text = whole_text(text_obj_field(object)); });
    return text;
}

void resp_entry_focus_changed(IconId interaction, int resumed)
{
    // On resumption the field is re-armed keeping its text, but only while the judge still waits
    // in the interaction.
    if (resumed) {
        if (judge_is_waiting_in(interaction))
            (void)resp_entry_arm(interaction, true, true);
        return;
    }
    // On suspension the field loses focus and moves behind its layer.
    if (resp_entry_deactivate(interaction))
        (void)dobj_set_icon_layer(interaction, kObjectKindEntry,
            icon_eval_property_int16(interaction, kPropLayer), kLayerModeBehind);
}

void resp_entry_message(IconId interaction, int message)
{
    switch (message) {
    case kRmActivate:
        resp_entry_show(interaction);
        // Activation resets the field's sequence to 0 and always applies the preset, even an empty
        // one.
        with_field(interaction, [](uint8_t* object) { dobj_icon_set_sequence(object, 0); });
        preset_entry(interaction, true);
        break;
    case kRmDeactivate: leave(interaction); break;
    case kRmJudgingStarts:
        (void)resp_entry_deactivate(interaction);
        resp_entry_marker(interaction, false);
        break;
    case kRmRefresh:
    case kRmRefreshAfterCall: refresh(interaction, message); break;
    case kRmShowObject: resp_entry_show(interaction); break;
    case kRmEraseObject: dobj_erase_icon(interaction, kObjectKindEntry); break;
    default: break;
    }
}

int32_t resp_entry_handler(uint8_t* object, int message, DisplayMsgArg* given)
{
    DisplayMsgArg blank;
    // A null argument is replaced by a blank one so that the handlers below can always write to
    // arg.
    DisplayMsgArg& arg = given ? *given : blank;
    // Records that are not entry fields, or whose edit field was never made, get the default
    // display handling.
    if (!is_entry(object) || !text_obj_field(object))
        return dobj_default_handler(object, message, &arg);
    switch (message) {
    case kMsgDraw: return draw(object, arg);
    case kMsgHitTest: return hit_test(object, arg);
    case kMsgTrackMove:
        // Dragging after a press in the field extends the selection through the editor, then
        // repaints.
        edit_mouse_drag(text_obj_field(object), {}, arg.x, arg.y);
        repaint(object);
        return 0;
    case kMsgMouseUp: return 0;
    case kMsgMouseDown: return mouse_down(object, arg);
    case kMsgUpdate:
    case kMsgDamage:
        // Damage and update cover outer_rect, which adds the frame and the marker strip to the
        // text object's own area.
        if (message == kMsgDamage)
            dobj_add_damage(object, outer_rect(object));
        else
            dobj_add_update(object, outer_rect(object));
        return text_obj_common_handler(object, message, &arg);
    case kMsgSetBounds: return set_bounds(object, arg);
    case kMsgGetBounds: {
        int32_t answer = text_obj_common_handler(object, message, &arg);
        Rect rect = field_rect(text_obj_field(object));
        (void)plat::union_rect(arg.rect, arg.rect, rect);
        return answer;
    }
    case kMsgErase:
        // An erased field stops being active in both the record and the editor.
        set_i32(object, kEntryActive, 0);
        edit_set_active(text_obj_field(object), {}, false);
        return text_obj_common_handler(object, message, &arg);
    case kMsgSaveData: return save(object, arg);
    case kMsgRestoreData: return restore(object, arg);
    case kMsgKeyDown: return key_down(object, arg);
    case kMsgFocus: return focus(object, arg);
    case kMsgChar: return character(object, arg);
    case kMsgSetPlane:
        // A request for the middle plane becomes the middle plane with the screen bit, the same
        // plane given to a field made at a layer.
        if (arg.sub_code == kDobjPlaneMiddle)
            arg.sub_code = kPlaneAtLayer;
        return text_obj_common_handler(object, message, &arg);
    default: return text_obj_common_handler(object, message, &arg);
    }
}

void resp_entry_bind_calculations() { fn_bind_all(kEntryFunctions); }

void resp_entry_install()
{
    // Registering the handler routes display records of kEntryHandlerKind to resp_entry_handler;
    // the hooks then let the engine reach the fields.
    dobj_register_kind(kEntryHandlerKind, resp_entry_handler);
    set_hooks(true);
}

void resp_entry_reset()
{
    // Reset clears the pending lead byte, removes the hooks and unregisters the handler, the
    // reverse of install.
    s_entry = {};
    set_hooks(false);
    dobj_register_kind(kEntryHandlerKind, nullptr);
}
