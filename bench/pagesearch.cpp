// Page search over 2,000 Display icons of a 300-word text each (a Calc icon after each, so
// that a group's index entries fit their record), every icon with its word-index entry: a
// whole-word search with details for a word that 1 % of them hold, against a plain case-insensitive
// substring scan with boundary checks over the same texts already unpacked in memory (the search
// reads them through its text hook, from the same memory). The scan folds case through a table
// made once; the earlier scan, which calls std::tolower per byte, is kept as the lines "against
// the tolower scan: X" and "index-only against the tolower scan: X". Prints "index-only: X" (the
// search without details over the scan) and last "ratio: X". The piece and its records are written
// into a folder of the run's own at start-up and removed at the end.
#include "bench/bench_piece.h"
#include "bench/bench_ratio.h"
#include "runtime/base/stem.h"
#include "runtime/base/trace.h"
#include "runtime/engine/navigate/find.h"
#include "runtime/nodes/node_tree.h"
#include "runtime/pieces/piece_current.h"

#include <benchmark/benchmark.h>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kIcons = 2000;
constexpr int kWords = 300;
constexpr int kEvery = 100; // one icon in a hundred holds the word searched for
const char* const kNeedle = "needle";
// Calc icons after each Display: a group's index entries must fit its 64 KB record.
constexpr int kSpacers = 1;

std::string s_folder;
std::vector<std::string> s_texts; // by icon, in piece order
std::unordered_map<IconId, size_t> s_text_of;

// A word of lower-case letters from a number, never the needle: a vocabulary of 1,000 words
// used as texts use theirs, a few often and most rarely.
std::string word(uint32_t n)
{
    uint32_t h = n * 2654435761u;
    uint32_t rank = (h % 1000) * ((h >> 12) % 1000) / 1000;
    std::string out;
    for (uint32_t c = 0, r = rank + 1; c < 6 && r; c++, r /= 23)
        out += char('b' + r % 23);
    return out;
}

std::string description()
{
    std::string text = "kind PCRS\nicon map \"Top\" {\n";
    for (int i = 0; i < kIcons; i++) {
        std::string words, listed;
        std::set<std::string> distinct;
        for (int w = 0; w < kWords; w++) {
            std::string next
                = (i % kEvery == 0 && w == kWords / 2) ? kNeedle : word(uint32_t(i * kWords + w));
            words += (w ? " " : "") + next;
            if (distinct.insert(next).second)
                listed += " \"" + next + "\"";
        }
        s_texts.push_back(words);
        text += " icon display {\n  word-index" + listed + "\n }\n";
        for (int c = 0; c < kSpacers; c++)
            text += " icon calc\n";
    }
    return text + "}\n";
}

int texts_of(IconId icon, std::vector<std::string>& out)
{
    auto found = s_text_of.find(icon);
    if (found != s_text_of.end())
        out.push_back(s_texts[found->second]);
    return 1;
}
const FindHooks kHooks { texts_of };

int32_t search(bool details)
{
    FindParams params;
    params.text = kNeedle;
    params.details = details;
    return find_run(params);
}

bool is_word_byte(char c) { return std::isalnum(uint8_t(c)) || uint8_t(c) >= 0x80; }

// Case-insensitive occurrences of the needle that start and end at word boundaries.
int32_t scan()
{
    int32_t hits = 0;
    std::string needle = kNeedle;
    for (const std::string& text : s_texts) {
        for (size_t at = 0; at + needle.size() <= text.size(); at++) {
            size_t n = 0;
            while (n < needle.size() && std::tolower(uint8_t(text[at + n])) == needle[n])
                n++;
            if (n == needle.size() && (at == 0 || !is_word_byte(text[at - 1]))
                && (at + n == text.size() || !is_word_byte(text[at + n])))
                hits++;
        }
    }
    return hits;
}

// The same occurrences, folding case and telling word bytes by tables made once.
int32_t scan_folded()
{
    static const auto kTables = [] {
        struct {
            uint8_t fold[256];
            bool word[256];
        } t {};
        for (int c = 0; c < 256; c++) {
            t.fold[c] = uint8_t(std::tolower(c));
            t.word[c] = is_word_byte(char(c));
        }
        return t;
    }();
    int32_t hits = 0;
    const std::string needle = kNeedle;
    for (const std::string& text : s_texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (size_t at = 0; at + needle.size() <= text.size(); at++) {
            size_t n = 0;
            while (n < needle.size() && kTables.fold[bytes[at + n]] == uint8_t(needle[n]))
                n++;
            if (n == needle.size() && (at == 0 || !kTables.word[bytes[at - 1]])
                && (at + n == text.size() || !kTables.word[bytes[at + n]]))
                hits++;
        }
    }
    return hits;
}

void BM_SearchDetails(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(search(true));
}
BENCHMARK(BM_SearchDetails)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_SearchIndexOnly(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(search(false));
}
BENCHMARK(BM_SearchIndexOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Scan(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scan());
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_ScanFolded(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(scan_folded());
}
BENCHMARK(BM_ScanFolded)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The pieces' Display icons in order, tied to their texts; every search finds the 20 icons.
bool ready()
{
    if (!bench_open_piece(s_folder, "pagesearch"))
        return false;
    size_t n = 0;
    for (IconId icon = node_first_child(piece_top_icon()); icon; icon = node_next(icon))
        if (node_kind(icon) == kKindDisplay)
            s_text_of[icon] = n++;
    find_set_hooks(&kHooks);
    int32_t expected = kIcons / kEvery;
    int32_t details = search(true), index_only = search(false), scanned = scan();
    return n == s_texts.size() && details == expected && index_only == expected
        && scanned == expected && scan_folded() == expected;
}

} // namespace

int main(int argc, char** argv)
{
    if (!bench_start(&argc, argv))
        return 1;
    trace_set(0);
    bool started = bench_start_engine() && stem_init() == 1;
    if (started)
        s_folder = bench_write_piece("storvel_pagesearch_bench", description(), "pagesearch.v5r");
    int result = 1;
    if (started && !s_folder.empty() && ready()) {
        BenchTimes times = bench_run_timed(BenchKeep::fastest);
        double ratio = 0;
        if (bench_ratio(times, "BM_SearchDetails", "BM_Scan", ratio))
            bench_print("against the tolower scan", ratio);
        if (bench_ratio(times, "BM_SearchIndexOnly", "BM_Scan", ratio))
            bench_print("index-only against the tolower scan", ratio);
        if (bench_ratio(times, "BM_SearchIndexOnly", "BM_ScanFolded", ratio))
            bench_print("index-only", ratio);
        result = bench_print_ratio(times, "BM_SearchDetails", "BM_ScanFolded");
    } else {
        std::fprintf(stderr, "the piece could not be made, opened or searched\n");
    }
    find_reset();
    stem_term();
    bench_stop_engine(s_folder);
    return result;
}
