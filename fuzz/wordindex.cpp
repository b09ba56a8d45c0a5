// Arbitrary bytes (after a u16 length) as a word-index entry and as a group's word-index and
// keyword records, whose slots are read out; the entries are queried with the words of the rest
// of the input (split at blanks) and with hashes read from it, and the keyword lists walked.
// Every answer is -1, 0 or 1, and an entry written for the words holds each of them.
#include "runtime/base/stem.h"
#include "runtime/text/page_index.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = stem_init();
    if (!ready || size < 2)
        return 0;
    size_t length = std::min<size_t>(size_t(data[0] | data[1] << 8), size - 2);
    std::vector<uint8_t> entry(data + 2, data + 2 + length);
    std::string rest(reinterpret_cast<const char*>(data + 2 + length), size - 2 - length);
    std::vector<uint32_t> hashes;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); i++) {
        if (i < rest.size() && rest[i] != ' ' && rest[i] != 0)
            continue;
        std::string word = rest.substr(start, std::min<size_t>(i - start, 63));
        start = i + 1;
        if (word.empty())
            continue;
        hashes.push_back(page_index_hash(word.c_str()));
        if (hashes.size() >= 64)
            break;
    }
    for (size_t i = 0; i + 4 <= rest.size() && i < 64; i += 4)
        hashes.push_back(uint32_t(uint8_t(rest[i])) | uint32_t(uint8_t(rest[i + 1])) << 8
            | uint32_t(uint8_t(rest[i + 2])) << 16 | uint32_t(uint8_t(rest[i + 3])) << 24);
    std::vector<std::vector<uint8_t>> entries = { entry };
    for (uint32_t slot : { 0u, 1u, uint32_t(data[0]), 255u }) {
        std::vector<uint8_t> out;
        if (page_index_record_slot(entry.data(), entry.size(), slot, out)) {
            if (find_keywords_end(out.data(), 300, out.size()) > out.size())
                __builtin_trap();
            entries.push_back(out);
        }
    }
    for (const std::vector<uint8_t>& e : entries) {
        for (uint32_t h : hashes) {
            int answer = page_index_entry_has(e.data(), e.size(), h);
            if (answer < -1 || answer > 1)
                __builtin_trap();
        }
    }
    std::vector<uint8_t> written = page_index_encode(hashes, data[0] & 1);
    for (uint32_t h : hashes)
        if (page_index_entry_has(written.data(), written.size(), h % kIndexModulus) != 1)
            __builtin_trap();
    return 0;
}
