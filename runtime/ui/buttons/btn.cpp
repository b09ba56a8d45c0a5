// Buttons: the built-in table, borrowing between states, layout, drawing, hit testing, state
// tracking, state sounds and the stored records' byte order.
#include "runtime/ui/buttons/btn.h"

#include "platform/gdi/dc.h"
#include "platform/kernel/invariant.h"
#include "platform/text/text.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/picture/pig_cache.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/display/picture/pig_hit.h"
#include "runtime/engine/sound/sound_player.h"
#include "runtime/engine/vars/fields.h"
#include "runtime/files/msg.h"
#include "runtime/files/util.h"
#include "runtime/nodes/node_files.h"
#include "runtime/nodes/node_group.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/store/rec_store.h"
#include "runtime/store/swap.h"
#include "runtime/ui/buttons/btn_looks.h"
#include "runtime/ui/windows/bitmap_res.h"

#include <algorithm>
#include <cstring>
#include <vector>

using plat::Point;
using plat::Rect;

namespace {

// Property of the piece's root node holding the default button's number in its first two bytes.
constexpr uint16_t kPropDefaultButton = 59;
// The stock font used when a caller passes 0.
constexpr int kDefaultStockFont = 13;
constexpr uint32_t kMsgButtonBadRecord = 117;
constexpr uint32_t kMsgButtonOldVersion = 122;
// Tag of the button-set record's header field; btn_lock reads other fields of that record by
// button number.
constexpr uint16_t kButtonSetHeaderTag = 1;

// table holds the built-in records btn_lock lends for numbers below kButtonBuiltInCount. sound is
// the hook play_sound calls, null until btn_init or btn_set_sound_hook sets it.
struct BtnModule {
    ButtonRecord* table = nullptr;
    BtnSoundStart sound = nullptr;
};
BtnModule s_btn;

// A property number 0, 1 or 2 picks the image, label or sound bit. A state either borrows that
// property from another state or owns it.
constexpr uint8_t kBorrowBit[3] = { kStateImageBorrowed, kStateLabelBorrowed, kStateSoundBorrowed };
constexpr uint8_t kOwnBit[3] = { kStateImageOwn, kStateLabelOwn, kStateSoundOwn };

int slot_of(ButtonRef ref)
{
    int file = btn_ref_file(ref);
    // File 0 in a reference stands for the piece now current.
    return file == 0 ? piece_slot() : file;
}

RecordId set_record(int file)
{
    // Gives 0 when the file's directory names no button set; every caller treats that as no
    // record.
    uint16_t number = node_dir_word(file, kDirButtonSet);
    return number ? rec_make_id(uint32_t(file), number) : RecordId(0);
}

// Builds a built-in push or check button. States 1 to 7 first borrow everything, then chosen
// states take their own image rows. Only state 0 owns the label, and no state owns a sound.
void fill_standard(ButtonRecord& record, uint8_t flags, uint16_t look, int16_t size, bool check)
{
    record = {};
    record.flags = flags;
    record.look = look;
    record.width = record.height = size;
    for (int s = 1; s < kButtonStates; ++s)
        record.states[s].flags = kStateImageBorrowed | kStateLabelBorrowed | kStateSoundBorrowed;
    // Each check state owns image row n for state n. State 0's label gets align 1, which
    // btn_layout places at the left, since only 0 centres.
    if (check) {
        for (int s = 0; s < kButtonStates; ++s) {
            ButtonState& state = record.states[s];
            state.flags = uint8_t((state.flags & ~kStateImageBorrowed) | kStateImageOwn);
            state.row = uint8_t(s);
        }
        record.states[0].flags |= kStateLabelOwn;
        record.states[0].align = 1;
        return;
    }
    // Push: states 1 and 5 borrow their image.
    constexpr int kPushRows[kButtonStates] = { 0, -1, 1, 2, 3, -1, 4, 5 };
    for (int s = 0; s < kButtonStates; ++s) {
        if (kPushRows[s] < 0)
            continue;
        ButtonState& state = record.states[s];
        state.flags = uint8_t((state.flags & ~kStateImageBorrowed) | kStateImageOwn);
        state.row = uint8_t(kPushRows[s]);
    }
    record.states[0].flags |= kStateLabelOwn;
}

// Only states 0, 2, 4 and 3 own images, on strip rows 0 to 3. Every other state's flags are
// replaced by image borrowing alone, so it borrows neither label nor sound.
void fill_bitmap(ButtonRecord& record, uint16_t number)
{
    record = {};
    record.flags = kBtnBitmap;
    record.look = uint16_t(kButtonBitmapBase + number);
    record.width = 24;
    record.height = 22;
    constexpr int kBitmapRows[4][2] = { { 0, 0 }, { 2, 1 }, { 4, 2 }, { 3, 3 } };
    for (const auto& [state, row] : kBitmapRows) {
        record.states[state].flags = kStateImageOwn;
        record.states[state].row = uint8_t(row);
    }
    for (int s = 1; s < kButtonStates; ++s)
        if (!(record.states[s].flags & kStateImageOwn))
            record.states[s].flags = kStateImageBorrowed;
}

// Without a file there is no style; a state's style of 0 means the file's default style.
int effective_style(const ButtonState& state, int file)
{
    if (file == 0)
        return 0;
    return state.style ? state.style : text_style_default(file);
}

// height is the ascent less leading and descent, clamped at 0, and it sizes the layout. cell is
// what vertical centring of the drawn text uses.
struct Measure {
    int32_t width = 0;
    int32_t height = 0; // the layout's text height
    int32_t space = 0;
    int32_t cell = 0; // what the text covers below the point it is drawn at: ascent + descent
};

Measure measure(plat::DcHandle dc, const char* label, int style, int file, int stock_font)
{
    Measure m;
    // A null label measures as empty, and the length is capped to fit the 16-bit count the width
    // routines take.
    int16_t length = int16_t(std::min<size_t>(label ? std::strlen(label) : 0, 32767));
    // A style is used only together with a file; otherwise the stock font is measured, falling
    // back to the default for 0.
    if (style != 0 && file != 0) {
        m.width = text_style_text_width(dc, style, file, label ? label : "", length);
        m.space = text_style_text_width(dc, style, file, " ", 1);
        m.height = text_style_ascent(style, file, 0) - text_style_leading(style, file, 0)
            - text_style_descent(style, file, 0);
        m.cell = text_style_ascent(style, file, 0) + text_style_descent(style, file, 0);
    } else {
        int font = stock_font ? stock_font : kDefaultStockFont;
        m.width = font_stock_text_width(dc, font, label ? label : "", length);
        m.space = font_stock_text_width(dc, font, " ", 1);
        m.height = font_stock_ascent(font) - font_stock_leading(font) - font_stock_descent(font);
        m.cell = font_stock_ascent(font) + font_stock_descent(font);
    }
    m.height = std::max(m.height, 0);
    return m;
}

Rect centred(const Rect& on, int32_t width, int32_t height)
{
    // Halving rounds toward zero, and a size larger than on gives negative margins, so the result
    // overhangs both sides.
    int32_t left = on.left + (on.right - on.left - width) / 2;
    int32_t top = on.top + (on.bottom - on.top - height) / 2;
    return { left, top, left + width, top + height };
}

Rect offset(Rect r, int32_t dx, int32_t dy)
{
    return { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy };
}

bool empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// An empty r adds nothing, and an empty into is replaced rather than stretched to include its old
// corner.
void unite(Rect& into, const Rect& r)
{
    if (empty(r))
        return;
    if (empty(into)) {
        into = r;
        return;
    }
    into = { std::min(into.left, r.left), std::min(into.top, r.top), std::max(into.right, r.right),
        std::max(into.bottom, r.bottom) };
}

// The property's state after borrowing, or -1 when the state borrows and resolving is off.
int supplier(const ButtonRecord& record, int state, int property, uint8_t draw_flags)
{
    INVARIANT(state >= 0 && state < kButtonStates); // the drawing states index the record
    // With kBtnDrawResolve the property follows borrowing. Without it, a borrowing state yields
    // -1, which owns() reads as nothing to draw.
    if (draw_flags & kBtnDrawResolve)
        return btn_state_source(record, state, property);
    return btn_state_inherits(record.states[state], property) ? -1 : state;
}

bool owns(const ButtonRecord& record, int supplier_state, int property)
{
    return supplier_state >= 0 && btn_state_has(record.states[supplier_state], property);
}

void play_sound(const ButtonRecord& record, int file, int state)
{
    // Only a state that owns its sound after borrowing plays. The record must also name a sound
    // record, and a hook must be set.
    int source = btn_state_source(record, state, kBtnPropSound);
    if (!btn_state_has(record.states[source], kBtnPropSound) || record.sound == 0 || !s_btn.sound)
        return;
    RecordId id = rec_make_id(uint32_t(file), record.sound);
    // Field s + 1 holds the sound and s + 8 its settings: field 8 is state 0's settings, so
    // state 7 never has a sound of its own.
    if (source == 7)
        return;
    // Both field sizes are fetched first. An empty sound field stops here, while missing settings
    // are passed on as null.
    std::vector<uint8_t> sound(fg_field_size(id, uint16_t(source + 1)));
    std::vector<uint8_t> settings(fg_field_size(id, uint16_t(source + 8)));
    if (sound.empty())
        return;
    fg_get_block(id, uint16_t(source + 1), sound.data(), uint32_t(sound.size()));
    if (!settings.empty())
        fg_get_block(id, uint16_t(source + 8), settings.data(), uint32_t(settings.size()));
    // The owner handed to the hook is node 1 of the file.
    s_btn.sound(node_make_icon(uint32_t(file), 1), sound.data(), sound.size(),
        settings.empty() ? nullptr : settings.data(), settings.size());
}

// Byte-order layouts.
constexpr uint8_t kHeaderLayout[] = { kSwapU16, kSwapU16, kSwapEnd };
// After a 2-byte skip and four u16 fields, each of the eight states is a 4-byte skip, two u32, a
// u32 and a u16: 154 bytes in all. A change to ButtonRecord's stored fields needs the same change
// here, since btn_swap_record turns exactly these.
constexpr uint8_t kRecordLayout[] = { kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU16, kSwapU16,
    // eight states
    kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16, kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16,
    kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16, kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16,
    kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16, kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16,
    kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16, kSwapSkip, 4, kSwapTwoU32, kSwapU32, kSwapU16,
    kSwapEnd };
// The header is a 2-byte skip, a u16, an 80-byte skip and a u32, 88 bytes. Eight 10-byte entries
// follow, each a 2-byte skip, two u16 and a u32: 168 bytes, the only length btn_swap_images turns.
constexpr uint8_t kSoundLayout[] = { kSwapSkip, 2, kSwapU16, kSwapSkip, 80, kSwapU32,
    // eight entries
    kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32, kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32,
    kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32, kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32,
    kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32, kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32,
    kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32, kSwapSkip, 2, kSwapU16, kSwapU16, kSwapU32,
    kSwapEnd };
constexpr size_t kSoundLayoutSize = 88 + 8 * 10;

// The sound plays once, without waiting; its play settings are not used by the player here.
void start_state_sound(uint32_t owner, const uint8_t* sound, size_t length, const uint8_t*, size_t)
{
    sound_start(IconId(owner), sound, length, false, true, 0, 0);
}

} // namespace

// --- table -----------------------------------------------------------------------------------

bool btn_init()
{
    // The table is allocated once and zero-filled; a second call keeps it and only rewrites the
    // bitmap entries and hooks.
    if (!s_btn.table)
        s_btn.table = new (std::nothrow) ButtonRecord[kButtonBuiltInCount]();
    if (!s_btn.table)
        return false;
    // Entries 15 to 23 are bitmap buttons from the start; entries 0 to 11 stay zero until
    // btn_build_standard_set fills them.
    for (uint16_t n = 15; n <= 23; ++n)
        fill_bitmap(s_btn.table[n], n);
    // From here the swap module converts button records and button sound settings through the two
    // routines at the end.
    swap_set_hook(kSwapHookButton, btn_swap_record);
    swap_set_hook(kSwapHookButtonImage, btn_swap_images);
    s_btn.sound = start_state_sound;
    return true;
}

void btn_term()
{
    // Afterwards btn_lock answers null for built-in numbers, and no state sound is started.
    delete[] s_btn.table;
    s_btn.table = nullptr;
    s_btn.sound = nullptr;
    swap_set_hook(kSwapHookButton, nullptr);
    swap_set_hook(kSwapHookButtonImage, nullptr);
}

int btn_set_version(int file)
{
    RecordId id = set_record(file);
    // No set record, or no header field, gives the current version.
    uint32_t size = id ? fg_field_size(id, kButtonSetHeaderTag) : 0;
    if (size == 0)
        return kButtonSetVersion;
    // A two-byte header counts as version 1; otherwise the four-byte header's first u16 is the
    // version.
    if (size == 2)
        return 1;
    uint16_t header[2] = {};
    fg_get_block(id, kButtonSetHeaderTag, header, sizeof header);
    return header[0];
}

void btn_build_standard_set(int file, int skip_version_check)
{
    // Only the current piece's set is built, into the shared table that every piece's built-in
    // numbers read.
    if (!s_btn.table || file != piece_slot())
        return;
    struct Standard {
        uint16_t number;
        uint16_t look;
        bool check;
        int16_t size;
    };
    static constexpr Standard kStandard[]
        = { { 0, 1, false, 0 }, { 1, 2, false, 0 }, { 2, 7, true, 13 }, { 3, 9, true, 12 },
              { 4, 8, true, 13 }, { 5, 10, true, 12 }, { 6, 3, false, 0 }, { 7, 4, true, 13 },
              { 8, 5, true, 12 }, { 9, 6, false, 0 }, { 10, 11, true, 13 }, { 11, 12, true, 13 } };
    for (const Standard& entry : kStandard) {
        // Check entries take fixed flags and push entries kBtnStandard. Push entries 0, 6 and 9,
        // but not 1, also shift their label when pressed. Push sizes of 0 leave the face to the
        // caller's rectangle or btn_layout's auto-size.
        uint8_t flags = entry.check ? uint8_t(0x72) : uint8_t(kBtnStandard);
        if (entry.number == 0 || entry.number == 6 || entry.number == 9)
            flags |= kBtnPressShift;
        fill_standard(s_btn.table[entry.number], flags, entry.look, entry.size, entry.check);
    }
    // An old set warns unless the caller skips the check; the built-ins are filled either way.
    if (!skip_version_check && btn_set_version(file) < 4)
        msg_show(kMsgButtonOldVersion, 1);
}

ButtonRecord* btn_lock(ButtonRef ref)
{
    uint16_t number = btn_ref_number(ref);
    // Built-in numbers lend the shared table entry without locking anything; callers still pair
    // the call with btn_unlock.
    if (number < kButtonBuiltInCount)
        return s_btn.table ? &s_btn.table[number] : nullptr;
    RecordId id = set_record(slot_of(ref));
    if (!id)
        return nullptr;
    uint32_t size = 0;
    uint8_t* data = fg_lock_field(id, number, &size);
    // A set field is locked in place. One whose size is not a button record's is unlocked at once
    // and refused, and a missing field gives null.
    if (data && size != sizeof(ButtonRecord)) {
        // A record of another size was never converted: it is not a button.
        fg_unlock_field(id, number, 0, data);
        return nullptr;
    }
    return reinterpret_cast<ButtonRecord*>(data);
}

void btn_unlock(ButtonRef ref, ButtonRecord* record, int changed)
{
    uint16_t number = btn_ref_number(ref);
    // A built-in button's unlock hands back the table entry btn_lock lent.
    INVARIANT(!record || number >= kButtonBuiltInCount
        || (s_btn.table && record == &s_btn.table[number]));
    // Built-ins and null records have nothing to unlock; for the rest, changed goes to
    // fg_unlock_field as given.
    if (!record || number < kButtonBuiltInCount)
        return;
    int file = slot_of(ref);
    RecordId id = set_record(file);
    if (id)
        fg_unlock_field(id, number, changed, reinterpret_cast<uint8_t*>(record));
}

void btn_default_ref(int file, ButtonRef* out)
{
    IconId root = node_make_icon(uint32_t(file), 1);
    uint16_t number = 0;
    uint16_t length = 0;
    bool given = false;
    // The property counts only when it holds at least two bytes, and it is unlocked unchanged.
    if (uint8_t* data = node_lock_prop(root, kPropDefaultButton, &length)) {
        if (length >= 2) {
            std::memcpy(&number, data, 2);
            given = true;
        }
        node_unlock_prop(root, kPropDefaultButton, 0, data);
    }
    // A piece that names no default button gets the shell's push button.
    bool valid = given && number < kButtonBuiltInCount;
    // A number past the built-ins is valid only when the set holds a field of exactly a button
    // record's size under it. Without the property, number 0 is tested that way.
    if (!valid) {
        RecordId id = set_record(file);
        valid = id && fg_field_size(id, number) == sizeof(ButtonRecord);
    }
    if (!valid) {
        // The fallback is button 6 under the newer shell and 0 otherwise. It is written into the
        // property only when one exists with room for it.
        number = util_os_new_shell() ? 6 : 0;
        // Only the node's memory changes: the piece file is never written for this.
        if (uint8_t* data = node_lock_prop(root, kPropDefaultButton, &length)) {
            if (length >= 2)
                std::memcpy(data, &number, 2);
            node_unlock_prop(root, kPropDefaultButton, 0, data);
        }
    }
    *out = btn_make_ref(file, number);
}

// --- properties ------------------------------------------------------------------------------

bool btn_state_inherits(const ButtonState& state, int property)
{
    // Property numbers outside 0..2 neither borrow nor own.
    return property >= 0 && property < 3 && (state.flags & kBorrowBit[property]);
}

bool btn_state_has(const ButtonState& state, int property)
{
    return property >= 0 && property < 3 && (state.flags & kOwnBit[property]);
}

// Borrowing is followed at most two steps: states 5 to 7 try state − 4, then state 4. Everything
// else ends at state 0, whether or not it owns. State 6 borrowing its label, with state 2
// borrowing too and state 4 owning, resolves to 4.
int btn_state_source(const ButtonRecord& record, int state, int property)
{
    // An out-of-range state answers 0 rather than failing.
    if (state < 0 || state >= kButtonStates)
        return 0;
    if (!btn_state_inherits(record.states[state], property))
        return state;
    if (state >= 5) {
        if (!btn_state_inherits(record.states[state - 4], property))
            return state - 4;
        if (!btn_state_inherits(record.states[4], property))
            return 4;
    }
    return 0;
}

// Takes the smallest x and y over owned image offsets and owned label rectangles' top-left
// corners, then negates them, so the lowest part lands at 0. Offsets of -3 and 2 shift by 3;
// offsets of 5 and 8 shift by -5; no owned part means no shift.
Point btn_origin_shift(const ButtonRecord& record)
{
    bool any = false;
    int32_t min_x = 0, min_y = 0;
    auto take = [&](int32_t x, int32_t y) {
        min_x = any ? std::min(min_x, x) : x;
        min_y = any ? std::min(min_y, y) : y;
        any = true;
    };
    for (const ButtonState& state : record.states) {
        if (btn_state_has(state, kBtnPropImage))
            take(state.offset_x, state.offset_y);
        if (btn_state_has(state, kBtnPropLabel))
            take(state.label[0], state.label[1]);
    }
    return any ? Point { -min_x, -min_y } : Point { 0, 0 };
}

bool btn_label_inside(const ButtonRecord& record) { return record.flags & kBtnStandard; }
bool btn_is_toggle(const ButtonRecord& record) { return record.flags & kBtnToggle; }
bool btn_is_custom(const ButtonRecord& record) { return record.flags & kBtnCustom; }
bool btn_flag_bit4(const ButtonRecord& record) { return record.flags & kBtnCheckKind; }

// Only a standard button whose mapped look is 2 inverts its label when pressed.
bool btn_label_inverts(const ButtonRecord& record)
{
    return (record.flags & kBtnStandard) && btn_mapped_look(record.look) == 2;
}

bool btn_look_is_check_or_radio(const ButtonRecord& record)
{
    int look = btn_mapped_look(record.look);
    return look == 4 || look == 5;
}

// --- layout ----------------------------------------------------------------------------------

ButtonLayout btn_layout(plat::DcHandle dc, const ButtonRecord& record, int file, const char* label,
    int state, const Rect& rect, uint8_t draw_flags, int stock_font)
{
    // The layout stays not drawn for an out-of-range state, or for a state that owns neither image
    // nor label after borrowing.
    ButtonLayout out;
    if (state < 0 || state >= kButtonStates)
        return out;
    int image_from = supplier(record, state, kBtnPropImage, draw_flags);
    int label_from = supplier(record, state, kBtnPropLabel, draw_flags);
    out.has_image = owns(record, image_from, kBtnPropImage);
    out.has_label = owns(record, label_from, kBtnPropLabel);
    if (!out.has_image && !out.has_label)
        return out;
    out.drawn = true;
    out.file = file;
    // A part the state does not own falls back to the state's own entry, which is used only to
    // read its row, style and label fields.
    const ButtonState& image_state = record.states[out.has_image ? image_from : state];
    const ButtonState& label_state = record.states[out.has_label ? label_from : state];
    out.row = image_state.row;
    out.style = out.has_label ? effective_style(label_state, file) : 0;

    Measure m;
    if (out.has_label)
        m = measure(dc, label, out.style, file, stock_font);
    const bool custom = record.flags & kBtnCustom;
    Rect face = rect;
    // Auto-size and no-shift drawing size the face themselves, centred on rect. A non-custom face
    // is at least 32 × 20, or the text plus six spaces wide and 2.5 text heights high: a 4-pixel
    // space, 50-pixel label and 12-pixel text give 74 × 30. A custom face keeps the record's size.
    if (draw_flags & (kBtnDrawAutoSize | kBtnDrawNoShift)) {
        int32_t width = record.width, height = record.height;
        if (!custom) {
            width = out.has_label ? std::max(32, 6 * m.space + m.width) : 32;
            height = out.has_label ? std::max(20, m.height + m.height * 3 / 2) : 20;
        }
        face = centred(rect, width, height);
        // An inverting look grows by 4 on every side.
        if (btn_label_inverts(record))
            face = { face.left - 4, face.top - 4, face.right + 4, face.bottom + 4 };
    }
    out.face = face;
    out.image = face;
    Rect text_box {};
    // Label beside: the image takes the record's width at the left, and the text box starts one
    // space after it, filling the rest and centred vertically.
    if (record.flags & kBtnLabelBeside) {
        out.image.right = std::min(face.right, face.left + record.width);
        int32_t left = face.left + record.width + m.space;
        int32_t width = (face.right - face.left) - m.space - record.width;
        int32_t top = face.top + (face.bottom - face.top - m.height) / 2;
        text_box = { left, top, left + std::max(width, 0), top + m.height };
    } else if (record.flags & kBtnStandard) {
        int32_t width = std::max((face.right - face.left) - 2 * m.space, 0);
        text_box = centred(face, width, m.height);
    } else {
        out.image = { face.left, face.top, face.left + record.width, face.top + record.height };
        Point shift = btn_origin_shift(record);
        const int16_t* l = label_state.label;
        if (l[0] == l[2]) {
            text_box = centred(out.image, m.width, m.height);
        } else {
            Rect r = offset({ l[0], l[1], l[2], l[3] }, face.left, face.top);
            int32_t width = std::max(r.right - r.left, m.width);
            int32_t height = std::max(r.bottom - r.top, m.height);
            text_box = centred(r, width, height);
        }
        // The text always takes the origin shift; the image skips it under kBtnDrawNoShift, and
        // the face then becomes the image.
        text_box = offset(text_box, shift.x, shift.y);
        if (draw_flags & kBtnDrawNoShift)
            out.image = offset(out.image, image_state.offset_x, image_state.offset_y);
        else
            out.image
                = offset(out.image, image_state.offset_x + shift.x, image_state.offset_y + shift.y);
        out.face = out.image;
    }
    out.label = out.has_label ? text_box : Rect {};
    // Drawn from its top, the text is centred by all it covers, not by the layout's height.
    int32_t top = text_box.top + (text_box.bottom - text_box.top - m.cell) / 2;
    int32_t left = text_box.left;
    // Align 0 centres the text, 2 sets it against the right edge, and any other value leaves it at
    // the left.
    if (label_state.align == 0)
        left = text_box.left + (text_box.right - text_box.left - m.width) / 2;
    else if (label_state.align == 2)
        left = text_box.right - m.width;
    out.text = { left, top };
    return out;
}

// --- drawing ---------------------------------------------------------------------------------

namespace {

void draw_face(plat::DcHandle dc, const ButtonRecord& record, const ButtonLayout& layout, int state,
    int file, uint8_t draw_flags, int stock_font, PigDrawRequest* request)
{
    // Nothing is drawn when the state owns no image after borrowing.
    if (!layout.has_image)
        return;
    if (record.flags & kBtnStandard) {
        // Standard buttons draw their look into the image rectangle, marked when kBtnDrawDefault
        // is set.
        btn_draw_look(
            dc, record.look, state, layout.image, (draw_flags & kBtnDrawDefault) != 0, stock_font);
        return;
    }
    const int32_t width = record.width, height = record.height;
    if (record.flags & kBtnBitmap) {
        // Bitmap strips stack rows of the record's height with no gap; beside a label, the image
        // is centred vertically on the face.
        Rect source { 0, layout.row * height, width, (layout.row + 1) * height };
        int32_t top = layout.image.top;
        if (record.flags & kBtnLabelBeside)
            top = layout.face.top + (layout.face.bottom - layout.face.top - height) / 2;
        Rect dest { layout.image.left, top, layout.image.left + width, top + height };
        bitmap_draw_part(dc, record.look, dest, source, (record.flags & kBtnPixelHit) ? 0 : 3);
        return;
    }
    // Only custom buttons with a picture record and a file draw a picture face; any other button
    // draws none here.
    if (!(record.flags & kBtnCustom) || record.look == 0 || file == 0)
        return;
    // Rows after the first start one pixel lower: the strips carry a separating line.
    int32_t row_top = layout.row * height + (layout.row > 0 ? 1 : 0);
    Rect source { 0, row_top, width, row_top + height };
    RecordId id = rec_make_id(uint32_t(file), record.look);
    // A caller's request draws through the record-level routine with the request's handlers copied
    // across. Otherwise the picture record is held only while it is drawn, stretched or clipped to
    // the image rectangle.
    if ((draw_flags & kBtnDrawRequest) && request) {
        // The caller's routines and embedded handlers, over the picture record.
        PigRecordDrawRequest cached;
        cached.rect_routine = request->rect_routine;
        cached.further[0] = request->further[0];
        cached.further[1] = request->further[1];
        cached.text = request->text;
        cached.ole = request->ole;
        cached.media = request->media;
        cached.element = request->element;
        cached.caller_data = request->caller_data;
        cached.icon = request->icon;
        cached.text_mode = request->text_mode;
        (void)pig_draw_record_clipped(dc, id, &source, &layout.image, &cached);
        return;
    }
    MemHandle picture = rec_get(id);
    if (!picture)
        return;
    PigDrawRequest plain;
    if (draw_flags & kBtnDrawStretch)
        (void)pig_draw_stretched(dc, picture, file, &source, &layout.image);
    else
        (void)pig_draw_clipped(dc, picture, file, &source, &layout.image, &plain);
    rec_release(id, kReleaseOne);
}

void draw_label(plat::DcHandle dc, const ButtonRecord& record, const ButtonLayout& layout,
    const char* label, int state, int stock_font)
{
    // A missing or empty label draws nothing.
    if (!layout.has_label || !label || !*label)
        return;
    int source = btn_state_source(record, state, kBtnPropLabel);
    if (record.states[source].flags & kStateSmoothLabel)
        return; // smooth text needs the plug-in graphics context, which is not here
    // States 2 and 6 are pressed, and 3 and 7 disabled, checked or not.
    const bool pressed = state == 2 || state == 6;
    const bool disabled = state == 3 || state == 7;
    Point at = layout.text;
    if (pressed && (record.flags & kBtnPressShift)) {
        at.x += 1;
        at.y += 1;
    }
    // 0 also stands for no style colour in the colour rules that follow.
    uint32_t color = layout.style ? text_style_color(layout.style, layout.file) : 0;
    const int look = (record.flags & kBtnStandard) ? btn_mapped_look(record.look) : 0;
    const bool windows_look = look >= 3 && look <= 5;
    BtnColors colors = btn_sys_colors();
    uint32_t second = color;
    // Windows looks (mapped 3 to 5) switch to system colours when disabled or without a style
    // colour. The first pass uses the highlight when disabled, button text otherwise; the second
    // uses the style colour or the shadow. Other non-custom buttons turn a pressed inverting
    // label's 0 into 0xFFFFFF and any other colour into 0, and a disabled 0 into grey. Custom
    // buttons keep the style colour.
    if (windows_look && (disabled || color == 0)) {
        second = color != 0 ? color : colors.shadow;
        color = disabled ? colors.highlight : colors.button_text;
    } else if (!(record.flags & kBtnCustom)) {
        if (pressed && btn_label_inverts(record))
            color = color == 0 ? 0xffffff : 0;
        else if (disabled && color == 0)
            color = 0x7f7f7f;
    }
    plat::set_bk_mode(dc, plat::TRANSPARENT);
    plat::set_text_align(dc, plat::TA_TOP);
    StockFont font {};
    // A style creates its own font, released after drawing; otherwise a stock font is selected.
    if (layout.style)
        text_style_create_font(layout.style, layout.file, &font);
    plat::GdiObject selected
        = font.font ? font.font : font_stock_handle(stock_font ? stock_font : kDefaultStockFont);
    plat::GdiObject previous = plat::select_object(dc, selected);
    int length = int(std::min<size_t>(std::strlen(label), 32767));
    if (windows_look && disabled) {
        // Embossed: the highlight one pixel down and right, then the shadow in place.
        plat::set_text_color(dc, color);
        plat::text_out(dc, at.x + 1, at.y + 1, label, length);
        plat::set_text_color(dc, second);
        plat::text_out(dc, at.x, at.y, label, length);
    } else {
        plat::set_text_color(dc, color);
        plat::text_out(dc, at.x, at.y, label, length);
    }
    // The previous font goes back before the created one is released.
    plat::select_object(dc, previous);
    if (font.font)
        font_release(&font);
}

void draw_record(plat::DcHandle dc, const ButtonRecord& record, int file, const char* label,
    int state, const Rect& rect, uint8_t draw_flags, int stock_font, PigDrawRequest* request)
{
    // The layout comes first, so a state with nothing to draw leaves the context untouched.
    ButtonLayout layout = btn_layout(dc, record, file, label, state, rect, draw_flags, stock_font);
    if (!layout.drawn)
        return;
    // Saving and restoring the context undoes the background mode, alignment, colour and font that
    // draw_label sets.
    int saved = plat::save_dc(dc);
    // kBtnDrawLabelOnly skips the face but still draws the label.
    if (!(draw_flags & kBtnDrawLabelOnly))
        draw_face(dc, record, layout, state, file, draw_flags, stock_font, request);
    draw_label(dc, record, layout, label, state, stock_font);
    plat::restore_dc(dc, saved);
}

} // namespace

void btn_draw_record(plat::DcHandle dc, const ButtonRecord& record, int file, const char* label,
    int state, const Rect& rect, uint8_t draw_flags, int stock_font)
{
    // Without a request, custom faces draw through the plain picture path.
    draw_record(dc, record, file, label, state, rect, draw_flags, stock_font, nullptr);
}

void btn_draw(plat::DcHandle dc, ButtonRef ref, const char* label, int state, int32_t left,
    int32_t top, int32_t right, int32_t bottom, uint8_t draw_flags, PigDrawRequest* request)
{
    ButtonRecord* record = btn_lock(ref);
    if (!record)
        return;
    // Stock font 0 lets measure() and draw_label fall back to the default stock font.
    draw_record(dc, *record, slot_of(ref), label, state, { left, top, right, bottom }, draw_flags,
        0, request);
    btn_unlock(ref, record, 0);
}

void btn_draw_in(plat::DcHandle dc, ButtonRef ref, const char* label, int state, const Rect& rect,
    int enabled, int checked, uint8_t draw_flags, int stock_font)
{
    // Maps the flags onto the eight states: disabled gives 3 or 7, checked moves 0..3 up by 4, and
    // unchecked moves 4..7 down. State 1 checked becomes 5.
    if (!enabled)
        state = checked ? 7 : 3;
    else if (checked && state < 4)
        state += 4;
    else if (!checked && state >= 4)
        state -= 4;
    ButtonRecord* record = btn_lock(ref);
    if (!record)
        return;
    // File 0 means no text style, so the label uses the stock font and custom picture faces are
    // not drawn; standard and bitmap faces still are.
    draw_record(dc, *record, 0, label, state, rect, draw_flags,
        stock_font ? stock_font : kDefaultStockFont, nullptr);
    btn_unlock(ref, record, 0);
}

void btn_label_size(ButtonRef ref, const char* label, int32_t* width, int32_t* height)
{
    *width = *height = 0;
    int file = slot_of(ref);
    int style = file ? text_style_default(file) : 0;
    if (ButtonRecord* record = btn_lock(ref)) {
        // The style is whatever state 0's label resolves to; without a record it is the file's
        // default style.
        const ButtonState& state = record->states[btn_state_source(*record, 0, kBtnPropLabel)];
        style = effective_style(state, file);
        btn_unlock(ref, record, 0);
    }
    // Measured on a context got without a window; the height given is the layout height, not
    // ascent plus descent.
    plat::DcHandle dc = plat::get_dc({});
    Measure m = measure(dc, label, style, file, 0);
    plat::release_dc({}, dc);
    *width = m.width;
    *height = m.height;
}

void btn_state_layout(ButtonRef ref, int state, uint8_t draw_flags, Rect* row_rect, Point* shift)
{
    *row_rect = {};
    *shift = {};
    ButtonRecord* record = btn_lock(ref);
    if (!record)
        return;
    // Both outputs stay zero for a state out of range or a missing record. Without kBtnDrawResolve
    // a borrowing state takes row 0. The row rectangle is that row's place in a strip of
    // record-sized rows.
    if (state >= 0 && state < kButtonStates) {
        int from = supplier(*record, state, kBtnPropImage, draw_flags);
        int row = from >= 0 ? record->states[from].row : 0;
        *row_rect = { 0, row * record->height, record->width, (row + 1) * record->height };
        *shift = btn_origin_shift(*record);
    }
    btn_unlock(ref, record, 0);
}

void btn_get_extent(Rect* out, ButtonRef ref, const char* label, const Rect& rect, int fixed_size)
{
    *out = {};
    ButtonRecord* record = btn_lock(ref);
    if (!record)
        return;
    // The copy lets the record unlock before measuring, and its label rectangles can change
    // without touching the store.
    ButtonRecord own = *record;
    btn_unlock(ref, record, 0);
    // A state that owns a label without a rectangle takes the image's.
    for (ButtonState& state : own.states)
        if (btn_state_has(state, kBtnPropLabel) && state.label[0] == state.label[2]
            && state.label[1] == state.label[3])
            state.label[2] = own.width, state.label[3] = own.height, state.label[0] = 0,
            state.label[1] = 0;
    plat::DcHandle dc = plat::get_dc({});
    // Without fixed_size the layouts auto-size as they would when drawn.
    uint8_t flags = fixed_size ? 0 : kBtnDrawAutoSize;
    Rect all {};
    // The union covers every drawn state's face when it has an image, its label box, and the face
    // of a label-only state whose box came out empty.
    for (int s = 0; s < kButtonStates; ++s) {
        ButtonLayout layout = btn_layout(dc, own, slot_of(ref), label, s, rect, flags, 0);
        if (!layout.drawn)
            continue;
        unite(all, layout.has_image ? layout.face : Rect {});
        unite(all, layout.label);
        if (!layout.has_image && empty(layout.label))
            unite(all, layout.face);
    }
    plat::release_dc({}, dc);
    // Only the union's size is kept: the result is that size centred on rect, and stays zero when
    // no state draws anything.
    if (empty(all))
        return;
    *out = centred(rect, all.right - all.left, all.bottom - all.top);
}

bool btn_hit_test(ButtonRef ref, int state, const Rect& rect, Point point)
{
    bool inside = point.x >= rect.left && point.x < rect.right && point.y >= rect.top
        && point.y < rect.bottom;
    // Built-in buttons, and any point outside rect, are answered by the rectangle alone.
    if (btn_ref_number(ref) < kButtonBuiltInCount || !inside)
        return inside;
    ButtonRecord* locked = btn_lock(ref);
    // A record that cannot be locked, a non-custom button or a state out of range counts the whole
    // rectangle.
    if (!locked)
        return true;
    ButtonRecord record = *locked;
    btn_unlock(ref, locked, 0);
    if (!(record.flags & kBtnCustom) || state < 0 || state >= kButtonStates)
        return true;
    // The point is made relative to rect and tried against the label rectangle, moved by the
    // origin shift, before the image.
    Point at { point.x - rect.left, point.y - rect.top };
    Point shift = btn_origin_shift(record);
    const ButtonState& label = record.states[btn_state_source(record, state, kBtnPropLabel)];
    if (btn_state_has(label, kBtnPropLabel)) {
        Rect r = offset(
            { label.label[0], label.label[1], label.label[2], label.label[3] }, shift.x, shift.y);
        if (!empty(r) && at.x >= r.left && at.x < r.right && at.y >= r.top && at.y < r.bottom)
            return true;
    }
    const ButtonState& image = record.states[btn_state_source(record, state, kBtnPropImage)];
    if (!btn_state_has(image, kBtnPropImage))
        return false;
    // Removing the shift and the image offset gives image coordinates; without kBtnPixelHit the
    // image's bounds decide.
    int32_t x = at.x - shift.x - image.offset_x;
    int32_t y = at.y - shift.y - image.offset_y;
    if (!(record.flags & kBtnPixelHit))
        return x >= 0 && y >= 0 && x < record.width && y < record.height;
    if (x < 0 || y < 0 || x >= record.width || y >= record.height || record.look == 0)
        return false;
    int file = slot_of(ref);
    RecordId id = rec_make_id(uint32_t(file), record.look);
    MemHandle picture = rec_get(id);
    if (!picture)
        return false;
    // Pixel testing reads the picture's rows height + 1 apart and tests a 3 × 3 area around the
    // point. Only a result of 13 counts as a hit.
    int32_t py = y + image.row * (record.height + 1);
    Rect test { x - 1, py - 1, x + 2, py + 2 };
    bool hit = pig_hit_test(picture, file, x, py, &test, 0) == 13;
    rec_release(id, kReleaseOne);
    return hit;
}

int btn_state_change(int* state, int new_state)
{
    // Returns 1 only when the state changes, after storing the new state.
    if (*state == new_state)
        return 0;
    *state = new_state;
    return 1;
}

bool btn_track(ButtonRef ref, int* state, uint8_t* mode, Point point, const Rect& rect)
{
    bool inside = point.x >= rect.left && point.x < rect.right && point.y >= rect.top
        && point.y < rect.bottom;
    *mode = uint8_t(inside ? (*mode | kTrackInside) : (*mode & ~kTrackInside));
    // Press answers 2 inside and 0 outside, hover 1 or 0, and neither flag gives 0. Checked adds
    // 4, so a checked press inside is 6.
    int next = 0;
    if (*mode & kTrackPress)
        next = inside ? 2 : 0;
    else if (*mode & kTrackHover)
        next = inside ? 1 : 0;
    if (*mode & kTrackChecked)
        next += 4;
    int changed = btn_state_change(state, next);
    // The new state's sound plays only on a change, and only with kTrackSound.
    if (changed && (*mode & kTrackSound))
        btn_play_state_sound(ref, next);
    return changed;
}

void btn_play_state_sound(ButtonRef ref, int state)
{
    if (state < 0 || state >= kButtonStates)
        return;
    ButtonRecord* locked = btn_lock(ref);
    if (!locked)
        return;
    // The record is copied and unlocked before playing, so the hook runs with no field locked.
    ButtonRecord record = *locked;
    btn_unlock(ref, locked, 0);
    play_sound(record, slot_of(ref), state);
}

void btn_set_sound_hook(BtnSoundStart hook) { s_btn.sound = hook; }
BtnSoundStart btn_sound_hook() { return s_btn.sound; }

// --- byte order ------------------------------------------------------------------------------

int btn_swap_record(uint16_t tag, uint8_t* data, size_t length, int to_native)
{
    // The header field must be four bytes. Its version is read in native order whichever way the
    // swap runs; any version other than kButtonSetVersion is swapped back and reported. Every path
    // returns 0.
    if (tag == kButtonSetHeaderTag) {
        if (length != 4) {
            msg_show(kMsgButtonBadRecord, 12);
            return 0;
        }
        uint16_t version = 0;
        if (!to_native)
            std::memcpy(&version, data, 2);
        swap_by_descriptor(data, length, kHeaderLayout);
        if (to_native)
            std::memcpy(&version, data, 2);
        if (version != kButtonSetVersion) {
            swap_by_descriptor(data, length, kHeaderLayout); // back as it was
            msg_show(kMsgButtonBadRecord, 12);
        }
        return 0;
    }
    // Any other field must be exactly a button record's size to be turned.
    if (length != sizeof(ButtonRecord)) {
        msg_show(kMsgButtonBadRecord, 11);
        return 0;
    }
    swap_by_descriptor(data, length, kRecordLayout);
    return 0;
}

int btn_swap_images(uint16_t tag, uint8_t* data, size_t length, int)
{
    // Item 1 and the sounds themselves keep their bytes; only the settings layout turns.
    if (tag == 1 || length != kSoundLayoutSize)
        return 0;
    swap_by_descriptor(data, length, kSoundLayout);
    return 0;
}
