// The stored form of an edit field: a 76-byte header, then five parts (runs, lines, marks, a
// fourth that is always empty, the text), padded with one zero byte to an even length. Display
// icons, text objects in pictures and entry fields keep their text in this form. Packing takes
// the whole field or a range of it; unpacking checks every length, position and style id
// against the record, the text and the style table before it builds anything.
#pragma once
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

// Header offsets.
enum : size_t {
    kStoredAtVersion = 0,
    kStoredAtDisplay = 4,
    kStoredAtLayout = 12,
    kStoredAtSpacing = 22,
    kStoredAtDrawMode = 24,
    kStoredAtRunsLength = 26,
    kStoredAtTextLength = 38,
    kStoredAtBackground = 42,
    kStoredAtBorder = 48,
    kStoredAtDelta = 50,
    kStoredAtBarPresent = 52,
    kStoredAtScroll = 54,
    kStoredAtBarWanted = 56,
    kStoredAtLinesLength = 60,
    kStoredAtMarksLength = 64,
    kStoredAtFourthLength = 68,
    kStoredAtPlatform = 72,
    kStoredAtFlags = 73,
    kStoredAtSmooth = 74,
};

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
