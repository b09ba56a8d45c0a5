// Evaluating a path reference (runtime/pieces/varpath.h): its icon property's expression run in
// the icon's context and the value taken as a path the way pieces write them.
#pragma once
#include "runtime/files/fspec.h"
#include "runtime/pieces/varpath.h"

#include <cstddef>
#include <string>

// The expression's value as text: 0, or the calculation's error (1000 without the property).
[[nodiscard]] int pfs_varpath_eval(const VarPath* path, std::string& text);
// The value's native path (pfs_path_to_native) cut to the buffer; empty when the expression
// fails.
void pfs_varpath_text(const VarPath* path, char* buffer, size_t size);
// A new disk FileSpec of the native path, taken from the piece's folder; null when the
// expression fails, gives an empty text, or names no usable path.
FileSpec* pfs_varpath_resolve(const VarPath* path);
// The FileSpec the icon's property yields, copied into out: 0, 8004 when the
// expression yields no usable path, 8 without memory.
[[nodiscard]] int pfs_property_file_spec(IconId icon, uint16_t property, FileSpec* out);
// Nonzero when the value is an http or file address.
bool pfs_varpath_is_url(const VarPath* path);
// Makes the property's expression the quoted path text of fspec (empty without one) and drops
// the property 2000 above it: 0, or 8006 when the reference has no icon or anything fails.
[[nodiscard]] int pfs_varpath_set_path_text(VarPath* path, const FileSpec* fspec);
