// 10,000 typed answers of 1 to 8 words judged against a six-alternative pattern with "*", "?"
// and ignore-case, beside glibc's fnmatch (FNM_CASEFOLD) making the same word-against-pattern-
// word tests in a plain loop. The fair loop splits the pattern once; the earlier loop, which
// splits the pattern again with fresh strings for every answer, is kept as the line "against
// the re-splitting loop: X". The last line is
// "ratio: X", the matcher's time over the fair loop's.
#include "bench/bench_ratio.h"
#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/engine/respond/answer_match.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <string>
#include <vector>

namespace {

constexpr const char* kPattern
    = "red apple|gr?en pear|*berry jam|ban?na split|plum* tart|lemon ?ie";

std::vector<std::string> answers()
{
    static const char* const kWords[] = { "Red", "apple", "GREEN", "pear", "strawberry", "jam",
        "banana", "split", "plums", "tart", "lemon", "pie", "the", "a", "very", "ripe" };
    std::vector<std::string> out;
    uint32_t seed = 12345;
    for (int i = 0; i < 10000; i++) {
        seed = seed * 1103515245u + 12345u;
        int count = 1 + int((seed >> 16) % 8);
        std::string text;
        for (int w = 0; w < count; w++) {
            seed = seed * 1103515245u + 12345u;
            text += std::string(w ? " " : "") + kWords[(seed >> 16) % 16];
        }
        out.push_back(text);
    }
    return out;
}

void BM_AnswerMatch(benchmark::State& state)
{
    plat::set_active_code_page(1252);
    str_init_from_entry("E");
    std::vector<std::string> typed = answers();
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& text : typed)
            matched
                += answer_match_pattern(kPattern, kAnswerIgnoreCase, 0, 1, text.c_str(), IdSet {});
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_AnswerMatch)->Unit(benchmark::kMillisecond);

// The words of text between blanks, as fresh strings.
std::vector<std::string> split_words(const std::string& text)
{
    std::vector<std::string> words;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find(' ', at);
        end = end == std::string::npos ? text.size() : end;
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The words of the pattern's alternative from at up to bar, as fresh strings.
std::vector<std::string> alternative_words(const std::string& pattern, size_t at, size_t bar)
{
    std::vector<std::string> pattern_words;
    for (size_t p = at; p < bar;) {
        size_t end = pattern.find(' ', p);
        end = end == std::string::npos || end > bar ? bar : end;
        pattern_words.push_back(pattern.substr(p, end - p));
        p = end + 1;
    }
    return pattern_words;
}

// Whether every answer word matches a pattern word, in the pattern's order, and every pattern
// word is used.
bool words_fit(const std::vector<std::string>& words, const std::vector<std::string>& pattern_words)
{
    size_t fitted = 0;
    size_t last = 0;
    for (const std::string& word : words) {
        size_t n = 0;
        while (n < pattern_words.size()
            && fnmatch(pattern_words[n].c_str(), word.c_str(), FNM_CASEFOLD) != 0)
            n++;
        if (n == pattern_words.size() || n + 1 <= last)
            break;
        last = n + 1;
        fitted++;
    }
    return fitted == words.size() && fitted == pattern_words.size();
}

void BM_FnmatchLoop(benchmark::State& state)
{
    std::vector<std::string> typed = answers();
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& text : typed) {
            std::vector<std::string> words = split_words(text);
            std::string pattern = kPattern;
            for (size_t at = 0; at <= pattern.size();) {
                size_t bar = pattern.find('|', at);
                bar = bar == std::string::npos ? pattern.size() : bar;
                if (words_fit(words, alternative_words(pattern, at, bar))) {
                    matched++;
                    break;
                }
                at = bar + 1;
            }
        }
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_FnmatchLoop)->Unit(benchmark::kMillisecond);

// The same tests with the pattern split once, before timing; each answer's words are split as
// in the loop above.
void BM_FnmatchSplitOnce(benchmark::State& state)
{
    std::vector<std::string> typed = answers();
    const std::string pattern = kPattern;
    std::vector<std::vector<std::string>> alternatives;
    for (size_t at = 0; at <= pattern.size();) {
        size_t bar = pattern.find('|', at);
        bar = bar == std::string::npos ? pattern.size() : bar;
        alternatives.push_back(alternative_words(pattern, at, bar));
        at = bar + 1;
    }
    for (auto _ : state) {
        int matched = 0;
        for (const std::string& text : typed) {
            std::vector<std::string> words = split_words(text);
            for (const std::vector<std::string>& pattern_words : alternatives) {
                if (words_fit(words, pattern_words)) {
                    matched++;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_FnmatchSplitOnce)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    BenchTimes times = bench_run_timed(BenchKeep::last);
    double resplitting = 0;
    if (bench_ratio(times, "BM_AnswerMatch", "BM_FnmatchLoop", resplitting))
        bench_print("against the re-splitting loop", resplitting);
    return bench_print_ratio(times, "BM_AnswerMatch", "BM_FnmatchSplitOnce");
}
