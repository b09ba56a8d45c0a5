// A path given by an expression kept in an icon property, so the file can be computed while the
// piece runs (media elements, Sound icons, icon file properties). The reference holds no value
// of its own: it names the icon and the property and is evaluated each time it is asked
// (runtime/engine/vars/varpath_eval.h). Here: binding and the stored form.
//
// Stored form (little-endian): i32 2, u16 property (6 bytes). A record whose first word is 3
// is skipped whole: its second word is its size.
#pragma once
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>

struct VarPath {
    IconId icon = 0;
    uint16_t property = 0;
};

constexpr int kErrVarPathMissing = 8006; // no stored data, or the expression cannot be set
constexpr int32_t kVarPathKind = 2;
constexpr int32_t kVarPathSkipped = 3;
constexpr size_t kVarPathStoredSize = 6;
// What a write with flags 1 reserves.
constexpr size_t kVarPathReservedSize = 10;

void pfs_varpath_init(VarPath* path);
// Binds the reference to the icon's property.
void pfs_varpath_set(VarPath* path, IconId icon, uint16_t property);

// The size of the stored reference at the start of data: a skipped record's second word, else
// 6. Fewer bytes than the words it needs answer more than length, so a caller comparing with
// what it was given finds the fault.
uint64_t pfs_varpath_stored_size_of(const uint8_t* data, size_t length);
// Takes the property number (a skipped record changes nothing): 0, 8006 for null data, 8004
// for fewer bytes than the stored size.
[[nodiscard]] int pfs_varpath_read(VarPath* path, const uint8_t* data, size_t length);
// 6, or 10 with flags 1 (then nothing is written).
size_t pfs_varpath_size(const VarPath* path, int flags);
// Writes the stored form into out (size bytes): 0, 8004 for no output or no room.
[[nodiscard]] int pfs_varpath_write(const VarPath* path, uint8_t* out, size_t size, int flags);
