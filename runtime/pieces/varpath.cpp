/*
 * Binds and stores references to an icon property. The stored form is a little-endian kind word
 * followed by a u16 property, 6 bytes in all. Reading accepts that form, or a skipped record whose
 * second word gives its whole size. Writing with flags 1 only reserves room.
 */
#include "runtime/pieces/varpath.h"

#include "platform/kernel/byte_io.h"
#include "runtime/base/errcode.h"

void pfs_varpath_init(VarPath* path)
{
    if (path)
        *path = VarPath {};
}

void pfs_varpath_set(VarPath* path, IconId icon, uint16_t property)
{
    if (path) {
        path->icon = icon;
        path->property = property;
    }
}

uint64_t pfs_varpath_stored_size_of(const uint8_t* data, size_t length)
{
    // Fewer than 4 bytes, or any kind other than skipped, means the usual 6 bytes.
    if (!data || length < 4)
        return kVarPathStoredSize;
    plat::ByteReader r(data, length);
    if (r.i32le() != kVarPathSkipped)
        return kVarPathStoredSize;
    uint32_t size = r.u32le();
    // A kind word without a size word answers length + 1, for example 8 for 7 bytes, so a
    // comparison with length fails.
    if (r.failed())
        return uint64_t(length) + 1;
    return size;
}

int pfs_varpath_read(VarPath* path, const uint8_t* data, size_t length)
{
    if (!data)
        return kErrVarPathMissing;
    plat::ByteReader r(data, length);
    int32_t kind = r.i32le();
    // A skipped record changes nothing and is accepted only when its declared size fits in length.
    if (!r.failed() && kind == kVarPathSkipped)
        return pfs_varpath_stored_size_of(data, length) <= length ? kErrOk : kErrBadValue;
    // Any other kind word is followed by the property at bytes 4 and 5.
    uint16_t property = r.u16le();
    // Fewer than 6 bytes returns kErrBadValue and leaves path untouched.
    if (r.failed())
        return kErrBadValue;
    if (path)
        path->property = property;
    return kErrOk;
}

size_t pfs_varpath_size(const VarPath*, int flags)
{
    return flags == 1 ? kVarPathReservedSize : kVarPathStoredSize;
}

int pfs_varpath_write(const VarPath* path, uint8_t* out, size_t size, int flags)
{
    if (!out)
        return kErrBadValue;
    // Flags 1 succeeds without writing anything.
    if (flags == 1)
        return kErrOk;
    if (size < kVarPathStoredSize)
        return kErrBadValue;
    plat::store_u32le(out, uint32_t(kVarPathKind));
    // A null path writes property 0.
    plat::store_u16le(out + 4, path ? path->property : 0);
    return kErrOk;
}
