// Any bytes as the stored record of an OLE object: read, converted into native order and out of
// it again, and assembled from what was read. A record that is taken must assemble to the same
// bytes, and one converted out of native order and back must be unchanged.
#include "runtime/plugins/ole_record.h"

#include <cstdint>
#include <span>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void read_and_assemble(const std::vector<uint8_t>& bytes)
{
    OleRecord record;
    if (!ole_record_read(bytes, record))
        return;
    std::vector<uint8_t> again = ole_record_assemble(record.header, record.storage, record.picture);
    OleRecord reread;
    check(ole_record_read(again, reread));
    check(ole_record_assemble(reread.header, reread.storage, reread.picture) == again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    read_and_assemble(bytes);
    // As a big-endian record brought into native order.
    std::vector<uint8_t> native = bytes;
    int answer = ole_record_swap(native.data(), native.size(), 1);
    check(answer == 0 || answer == 11 || (answer == 4 && !native.data()));
    if (answer == 0)
        read_and_assemble(native);
    // A native record out to the other order and back.
    std::vector<uint8_t> foreign = bytes;
    if (ole_record_swap(foreign.data(), foreign.size(), 0) == 0) {
        check(ole_record_swap(foreign.data(), foreign.size(), 1) == 0);
        check(foreign == bytes);
    }
    return 0;
}
