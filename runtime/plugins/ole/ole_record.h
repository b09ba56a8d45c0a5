// The stored record of an OLE object, as it lies in a picture after opcode 153's 14-byte head:
// a 42-byte header (total size, bounds, click settings, where the storage and the picture
// lie), the storage bytes (a compound file, kept but never interpreted here) and the picture
// (a packed DIB). Every offset and size of the header is checked before use: a record that
// does not hold together is refused whole.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr uint32_t kOleHeaderSize = 42;

// The header's fields (native order). The two zero words at 4 and 6 are written back as 0.
struct OleRecordHeader {
    uint32_t total = 0;
    int16_t left = 0, top = 0, right = 0, bottom = 0;
    int16_t trigger = 0; // 1 single click, 2 double click, others: no click runs the verb
    int16_t trigger_verb = -1;
    int16_t option = 1; // stored and restored only
    int16_t as_icon = 0;
    uint32_t picture_offset = 0, picture_size = 0;
    uint32_t storage_offset = kOleHeaderSize, storage_size = 0;
};

// A record that holds together: its header and its two parts, pointing into the record.
struct OleRecord {
    OleRecordHeader header;
    std::span<const uint8_t> storage;
    std::span<const uint8_t> picture; // empty when the record has none
};

// Reads a native-order record from the bytes after opcode 153's head: false (out untouched)
// unless the total lies between 42 and the bytes there, the storage starts at 42, both parts
// lie within the total (the picture past the header), and the picture is absent or a packed DIB
// with a 40-byte header, a width and height of 1 to 4096, 1, 4, 8, 16, 24 or 32 bits, at most 256
// colours and its bits within the picture.
bool ole_record_read(std::span<const uint8_t> bytes, OleRecord& out);

// The record of the header's settings and bounds with the two parts placed after the header
// (storage at 42, picture after it); total and offsets follow from the parts.
std::vector<uint8_t> ole_record_assemble(const OleRecordHeader& settings,
    std::span<const uint8_t> storage, std::span<const uint8_t> picture);

// Byte-order conversion of a record of size bytes: into native order (to_native 1) the header
// first, then the picture's BITMAPINFOHEADER; out of it the picture header first. A picture of
// size 0 converts the header only. 0; 4 without a record; 11 when the record does not hold
// together (checked in native order: after the conversion into it, before the one out of it;
// what lies past the header is then left as it is).
[[nodiscard]] int ole_record_swap(uint8_t* record, size_t size, int to_native);
