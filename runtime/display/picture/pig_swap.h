// Byte-order conversion of picture streams. Pieces written on the other platform store their
// pictures big-endian, with rectangles as top, left, bottom, right and points as y, x:
// reversing each half of a rectangle and each point as one 32-bit unit gives the native
// order, and back. Counts and offsets that steer the walk are read in native form. Palette
// maps are recomputed for the piece's palette on the way.
#pragma once
#include "runtime/display/picture/pig_stream.h"

#include <cstddef>
#include <cstdint>

// 0, 3 when the picture cannot be opened, 11 on overrun (the stream is then partly
// converted), or a converter's result. from_foreign 1: big-endian to native; 0: back.
[[nodiscard]] int pig_swap(MemHandle picture, int32_t file_slot, int32_t unused, int from_foreign);
// The same over bytes the caller holds.
[[nodiscard]] int pig_swap_bytes(uint8_t* bytes, size_t size, int from_foreign);
void pig_table_init_swap(PigHandlerTable* table);

// Converts the stored text of a text object (the bytes after its rectangle): 0 or an error.
// Lent by the edit fields while they are up; without one the text stays as it is.
using PigTextConverter = int (*)(uint8_t* bytes, size_t size, int to_native);
void pig_swap_set_text_converter(PigTextConverter converter);
PigTextConverter pig_swap_text_converter();
// The same for the stored record of an OLE object (opcode 153, after its 14-byte head), lent by
// the OLE container; without one the record stays as it is.
void pig_swap_set_ole_converter(PigTextConverter converter);
PigTextConverter pig_swap_ole_converter();
