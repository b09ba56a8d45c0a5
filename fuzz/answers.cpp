// Any answer pattern against any typed text, with any options, minimum, tries and stored
// matched-word set, in either code page: nothing is read outside the inputs, every value added
// to the set has the form alternative << 10 | word, and the same call on the same set answers
// the same.
#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/engine/respond/answer_match.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

IdSet set_of(const uint8_t* values, size_t count)
{
    IdSet set = idset_new();
    for (size_t i = 0; set && i < count; i++)
        (void)idset_add(set, uint16_t(values[2 * i] | values[2 * i + 1] << 8));
    return set;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint8_t options = data[0];
    int min_words = int8_t(data[1]);
    int tries = data[2] & 15;
    size_t stored = data[3] & 31;
    if (size < 4 + 2 * stored)
        return 0;
    const uint8_t* values = data + 4;
    std::string rest(reinterpret_cast<const char*>(values + 2 * stored), size - 4 - 2 * stored);
    size_t split = rest.find('\0');
    std::string pattern = rest.substr(0, std::min(split, kAnswerPatternMax));
    std::string text = split == std::string::npos ? std::string() : rest.substr(split + 1);
    text = text.substr(0, std::min(text.find('\0'), size_t(32766)));
    for (uint32_t code_page : { 1252u, 949u }) {
        plat::set_active_code_page(code_page);
        str_init_from_entry(code_page == 949 ? "K" : "E");
        IdSet first = set_of(values, stored);
        IdSet second = set_of(values, stored);
        if (first && second) {
            int a = answer_match_pattern(
                pattern.c_str(), options, min_words, tries, text.c_str(), first);
            int b = answer_match_pattern(
                pattern.c_str(), options, min_words, tries, text.c_str(), second);
            check(a == b && (a == 0 || a == 1));
            check(idset_count(first) == idset_count(second));
            for (int32_t i = int32_t(stored) + 1; i <= idset_count(first); i++) {
                uint16_t value = idset_get(first, i);
                check(value == idset_get(second, i) && (value & 0x3FF) != 0);
            }
        }
        idset_free(first);
        idset_free(second);
        plat::codepage_reset();
        str_reset();
    }
    return 0;
}
