// The stored form of an edit field: a 76-byte header, then five parts (runs, lines, marks, a
// fourth that is always empty, the text), padded with one zero byte to an even length. Display
// icons, text objects in pictures and entry fields keep their text in this form. Packing takes
// the whole field or a range of it; unpacking checks every length, position and style id
// against the record, the text and the style table before it builds anything.
#pragma once
#include "platform/kernel/record_fields.h"
#include "platform/kernel/window_types.h"
#include "runtime/base/mem.h"
#include "runtime/ui/edit/edit_field.h"

#include <cstddef>
#include <cstdint>

enum : int32_t {
    kStoredVersion = 10,
    kStoredOldVersion = 9, // upgraded when converted or read
    kStoredHeaderSize = 76,
    kStoredRunSize = 8,
    kStoredLineSize = 8,
    kStoredMarkSize = 10,
};

// The header as stored; the parts follow it.
struct EditStoredHeader {
    int32_t version = 0;
    Rect display; // each side 16 bits
    Rect layout;
    int16_t spacing = 0;
    int16_t draw_mode = 0;
    int32_t runs_length = 0;
    int32_t text_length = 0;
    uint32_t background = 0;
    int16_t border = 0;
    int16_t delta = 0;
    int16_t bar_present = 0;
    int16_t scroll = 0;
    int16_t bar_wanted = 0;
    int32_t lines_length = 0;
    int32_t marks_length = 0;
    int32_t fourth_length = 0;
    uint8_t platform = 0;
    uint8_t flags = 0;
    int16_t smooth = 0;
};

inline constexpr auto edit_stored_rect_fields = [](auto& s, auto& r) {
    s.u16le(r.left);
    s.u16le(r.top);
    s.u16le(r.right);
    s.u16le(r.bottom);
};

inline constexpr auto edit_stored_header_fields = [](auto& s, auto& h) {
    s.u32le(h.version);
    s.part(h.display, edit_stored_rect_fields);
    s.part(h.layout, edit_stored_rect_fields);
    s.pad(2);
    s.u16le(h.spacing);
    s.u16le(h.draw_mode);
    s.u32le(h.runs_length);
    s.pad(8);
    s.u32le(h.text_length);
    s.u32le(h.background);
    s.pad(2);
    s.u16le(h.border);
    s.u16le(h.delta);
    s.u16le(h.bar_present);
    s.u16le(h.scroll);
    s.u16le(h.bar_wanted);
    s.pad(2);
    s.u32le(h.lines_length);
    s.u32le(h.marks_length);
    s.u32le(h.fourth_length);
    s.u8(h.platform);
    s.u8(h.flags);
    s.u16le(h.smooth);
};
static_assert(
    plat::fields_size<EditStoredHeader>(edit_stored_header_fields) == size_t(kStoredHeaderSize));

// Header offsets: fields are read and written in place, where a record may be upgraded or
// converted without being unpacked.
template <class Field> consteval size_t edit_stored_at(Field EditStoredHeader::*member)
{
    return plat::field_offset(edit_stored_header_fields, member);
}
constexpr size_t kStoredAtVersion = edit_stored_at(&EditStoredHeader::version);
constexpr size_t kStoredAtDisplay = edit_stored_at(&EditStoredHeader::display);
constexpr size_t kStoredAtLayout = edit_stored_at(&EditStoredHeader::layout);
constexpr size_t kStoredAtSpacing = edit_stored_at(&EditStoredHeader::spacing);
constexpr size_t kStoredAtDrawMode = edit_stored_at(&EditStoredHeader::draw_mode);
constexpr size_t kStoredAtRunsLength = edit_stored_at(&EditStoredHeader::runs_length);
constexpr size_t kStoredAtTextLength = edit_stored_at(&EditStoredHeader::text_length);
constexpr size_t kStoredAtBackground = edit_stored_at(&EditStoredHeader::background);
constexpr size_t kStoredAtBorder = edit_stored_at(&EditStoredHeader::border);
constexpr size_t kStoredAtDelta = edit_stored_at(&EditStoredHeader::delta);
constexpr size_t kStoredAtBarPresent = edit_stored_at(&EditStoredHeader::bar_present);
constexpr size_t kStoredAtScroll = edit_stored_at(&EditStoredHeader::scroll);
constexpr size_t kStoredAtBarWanted = edit_stored_at(&EditStoredHeader::bar_wanted);
constexpr size_t kStoredAtLinesLength = edit_stored_at(&EditStoredHeader::lines_length);
constexpr size_t kStoredAtMarksLength = edit_stored_at(&EditStoredHeader::marks_length);
constexpr size_t kStoredAtFourthLength = edit_stored_at(&EditStoredHeader::fourth_length);
constexpr size_t kStoredAtPlatform = edit_stored_at(&EditStoredHeader::platform);
constexpr size_t kStoredAtFlags = edit_stored_at(&EditStoredHeader::flags);
constexpr size_t kStoredAtSmooth = edit_stored_at(&EditStoredHeader::smooth);

enum : uint8_t {
    kStoredPlatformOwn = 1, // the writer's platform; text of any other is translated
    kStoredNoHighChars = 0x01, // the text has no byte of 0x80 or above
    kStoredKeepLines = 0x02,
};

// A new block with the record of [from, to) (from clamped into the text, to between from and
// the length) and its length; null without memory. Lines are stored only for the whole text.
MemHandle edit_pack(EditHandle field, int32_t from, int32_t to, size_t* length);
// A new field (owned by owner) from a record in native order; null when the record is not a
// well-formed version-10 record whose parts fit its length and agree with its text and the
// slot's styles, or without memory. Nothing is left allocated then.
EditHandle edit_unpack(
    const uint8_t* record, size_t length, int16_t style_slot, plat::WindowHandle owner);
EditHandle edit_unpack_handle(MemHandle record, int16_t style_slot, plat::WindowHandle owner);
// The text part of a record in native order (a version-9 header is upgraded first) and its
// length; null when the parts do not fit the record.
const char* edit_stored_text(uint8_t* record, size_t length, int32_t* text_length);
// Converts a record between byte orders: the header, a version-9 header upgraded, and the
// parts unless the fourth part is not empty. 0, or kErrFileDamaged (nothing touched) when the
// header or the parts do not fit the length.
[[nodiscard]] int edit_swap_stored(uint8_t* record, size_t length, int to_native);
