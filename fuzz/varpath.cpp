// Path references as media records lead with them: any bytes give a size, a read that stays
// within them, and a reference that writes back to what it read.
#include "runtime/pieces/varpath.h"

#include "fuzz/pkernel_fuzz.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the bytes given, so a read past them is caught.
    uint8_t* bytes = new uint8_t[size ? size : 1];
    if (size)
        std::memcpy(bytes, data, size);
    uint64_t stored = pfs_varpath_stored_size_of(bytes, size);
    VarPath path;
    pfs_varpath_init(&path);
    int error = pfs_varpath_read(&path, bytes, size);
    if (error == 0) {
        check(stored <= size);
        uint8_t out[kVarPathStoredSize];
        check(pfs_varpath_write(&path, out, sizeof out, 0) == 0);
        VarPath back;
        check(pfs_varpath_read(&back, out, sizeof out) == 0);
        check(back.property == path.property);
    }
    delete[] bytes;
    return 0;
}
