// Any bytes as a received link packet, as they come and with the size word made theirs: the
// header and values checked, the values unpacked, packed again and unpacked once more to the
// same count, and all freed. No system function exists here, so a literal never calls one.
#include "runtime/base/symdict.h"
#include "runtime/calc/interp/link_packet.h"
#include "runtime/calc/values/list_table.h"

#include <cstdint>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

void free_all(std::vector<ScriptValue>& values)
{
    for (ScriptValue& v : values)
        val_free(v);
    values.clear();
}

void receive(const std::vector<uint8_t>& bytes)
{
    std::vector<ScriptValue> values;
    if (link_unpack(bytes, 0, values) == kLinkOk) {
        LinkHeader header;
        check(link_read_header(bytes, header) == kLinkOk && values.size() == header.count);
        std::vector<uint8_t> again;
        if (link_pack(header, values.data(), int(values.size()), again) == kLinkOk) {
            std::vector<ScriptValue> back;
            check(link_unpack(again, 0, back) == kLinkOk && back.size() == values.size());
            free_all(back);
        }
    }
    free_all(values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = ((void)symdict_create(), (void)list_tables_init(), true);
    (void)ready;
    std::vector<uint8_t> bytes(data, data + size);
    receive(bytes);
    if (bytes.size() >= 8) {
        plat::store_u32le(bytes.data() + 4, uint32_t(bytes.size()));
        receive(bytes);
    }
    return 0;
}
