// Arbitrary bytes as a query (up to the first NUL) compiled and evaluated, with and without
// hits, over the rest of the input as a subject of blank-separated words; and every word of the
// input stemmed. Hits must lie inside the query.
#include "runtime/base/query.h"
#include "runtime/base/stem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

struct Subject {
    std::string query;
    std::string text;
};

int contains(const void* subject, uint16_t offset, uint16_t length, void*, int)
{
    const auto& s = *static_cast<const Subject*>(subject);
    if (size_t(offset) + length > s.query.size())
        __builtin_trap();
    return s.text.find(s.query.substr(offset, length)) != std::string::npos ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int ready = stem_init();
    if (!ready)
        return 0;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t nul = input.find('\0');
    Subject subject { input.substr(0, std::min<size_t>(nul, 409)),
        nul == std::string::npos ? "" : input.substr(nul + 1) };
    QueryProgram program;
    (void)util_query_compile(subject.query.c_str(), program);
    (void)util_query_eval(&subject, program, contains, contains, nullptr);
    std::vector<QueryHit> hits;
    (void)util_query_eval_hits(&subject, program, contains, contains, nullptr, hits);
    for (const QueryHit& hit : hits)
        if (size_t(hit.offset) + hit.length > subject.query.size())
            __builtin_trap();
    char stem[kStemRoom];
    size_t start = 0;
    for (size_t i = 0; i <= input.size(); i++) {
        if (i < input.size() && input[i] != ' ' && input[i] != 0)
            continue;
        std::string word = input.substr(start, i - start);
        start = i + 1;
        stem_word(stem, word.c_str());
        if (std::strlen(stem) >= kStemRoom)
            __builtin_trap();
    }
    return 0;
}
