// User code's untrusted bytes: the input is split into a library's header object, a function's
// four stored records (names, entries, signatures, file references) and a file judged as a
// library. Everything is read within its bytes; nothing is ever loaded.
#include "runtime/calc/fn/ucode.h"
#include "runtime/files/dll.h"
#include "runtime/pieces/fileref.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The next part: a 16-bit length, then that many bytes (fewer at the end), each in a buffer
// of its own so that a read past it is seen.
std::vector<uint8_t> part(const uint8_t*& data, size_t& size)
{
    size_t length = 0;
    if (size >= 2) {
        length = size_t(data[0] | data[1] << 8);
        data += 2;
        size -= 2;
    }
    if (length > size)
        length = size;
    std::vector<uint8_t> out(data, data + length);
    data += length;
    size -= length;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> header = part(data, size);
    UcodeHeader h = ucode_parse_header(header.data(), header.size());
    for (const UcodeHeaderFunction& f : h.functions) {
        (void)ucode_header_function(h, f.name);
        UcodeSignature signature;
        (void)ucode_parse_signature(f.result.substr(0, 1) + f.arguments, signature);
    }
    for (const auto& [name, entry] : h.names)
        (void)ucode_header_alias(h, name);

    std::vector<uint8_t> names = part(data, size), entries = part(data, size),
                         signatures = part(data, size), refs = part(data, size);
    int id = ucode_record_find(names.data(), names.size(), "Add");
    for (int tag : { id, 1, 2, 0x2FFF }) {
        std::string text;
        (void)ucode_record_text(names.data(), names.size(), tag, text);
        (void)ucode_record_text(entries.data(), entries.size(), tag, text);
        UcodeSignature signature;
        if (ucode_record_text(signatures.data(), signatures.size(), tag, text))
            (void)ucode_parse_signature(text, signature);
        std::vector<uint8_t> field;
        if (ucode_record_field(refs.data(), refs.size(), tag, field)) {
            FileRef* ref = pfs_fileref_new();
            (void)pfs_fileref_read(ref, field.data(), field.size());
            pfs_fileref_destroy(ref);
        }
    }

    std::vector<uint8_t> file(data, data + size);
    (void)dll_header_is_native(file.data(), file.size());
    return 0;
}
