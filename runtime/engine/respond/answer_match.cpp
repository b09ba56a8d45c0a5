/*
 * Decides whether typed text fits a TextEntry response's answer pattern. parse_pattern cleans the
 * title and splits it into alternatives and their words, and keeps the last result. The typed text
 * is split into words once. For each alternative in turn, match_words_in hands every typed word to
 * match_word_in, which finds the first unused pattern word it fits. Matched words are kept as set
 * values (alternative, word) in a MatchedWords, which wraps the caller's IdSet or a small buffer
 * of its own. This lets repeated typed words pair off with later pattern words, and lets
 * incremental responses count words matched in earlier tries.
 */
#include "runtime/engine/respond/answer_match.h"

#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/calc/text/edit_words.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_title.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Only the low byte of this attribute is used: the kAnswer* option bits.
constexpr uint32_t kAttrAnswerOptions = 0x10100FF; // the response's layout byte 1
// The property is read as a signed 16-bit value. 0 asks for every word of the alternative; a
// negative value asks for none at all (see required in answer_match_pattern).
constexpr uint16_t kPropMinWords = 1035;
// Double-byte words: runs of one character class, other signs joining the letters.
constexpr uint32_t kAnswerWordRules = kWordByClass | kWordWideClasses;

// The next word at or after p (before end), its end in *word_end; null when only blanks are
// left. Double-byte text splits by the text engine's word rules.
const char* next_word(const char* p, const char* end, const char** word_end)
{
    size_t length = 0;
    const char* word = judge_next_word(p, end, &length);
    if (!word)
        return nullptr;
    // In double-byte text the word judge_next_word gives may hold several runs. edit_word_break
    // gives the length of the first run, so the next call starts at the following run.
    if (str_settings().double_byte)
        length = size_t(edit_word_break(kAnswerWordRules, word, 0, int32_t(length)));
    *word_end = word + length;
    return word;
}

// The first "|" at or after p that no backslash escapes, else end.
const char* alternative_end(const char* p, const char* end)
{
    while (p < end && *p != '|') {
        // A backslash skips the character after it, so an escaped bar stays inside the
        // alternative. The backslash itself is not removed here.
        if (*p == '\\' && p + 1 < end)
            p++;
        p = str_next_char(p);
    }
    // str_next_char can step past end on a character cut at the end; the result is clamped so
    // callers never read beyond end.
    return p < end ? p : end;
}

// The cleaned pattern, cut to the limit on a character start.
std::string clean_pattern(const char* raw)
{
    std::string cleaned = judge_strip_comment(raw);
    const char* start = cleaned.c_str();
    const char* p = start;
    while (*p) {
        const char* next = str_next_char(p);
        // Stops before the first character whose last byte would lie past kAnswerPatternMax. For
        // example, a double-byte character at bytes 408 and 409 (from 0) ends at 410, which
        // exceeds 409, so the pattern keeps 408 bytes.
        if (size_t(next - start) > kAnswerPatternMax)
            break;
        p = next;
    }
    cleaned.resize(size_t(p - start));
    return cleaned;
}

// The words matched so far: the caller's set, values of the call's own (when the caller keeps
// none, so that no set is made per answer), or none at all.
class MatchedWords {
public:
    // With a null set this holds nothing. contains is always false and add does nothing, so a
    // repeated typed word may match the same pattern word again.
    static MatchedWords in(IdSet set) { return MatchedWords(set, false); }
    // Used when the caller gives no set, so that within one call a pattern word is taken by one
    // typed word only.
    static MatchedWords own() { return MatchedWords({}, true); }
    bool contains(uint16_t value) const
    {
        if (set_)
            return idset_contains(set_, value);
        return std::find(own_.begin(), own_.end(), value) != own_.end();
    }
    void add(uint16_t value)
    {
        if (set_)
            (void)idset_add(set_, value); // full: not kept
        else if (keeps_own_ && !contains(value))
            own_.push_back(value);
    }
    // The values of the alternative.
    int count(int alternative) const
    {
        // A value's top 6 bits hold its alternative, and the alternative number is masked the same
        // way. So count(65) counts the same values as count(1).
        auto of = [&](uint16_t value) { return (value >> 10) == (unsigned(alternative) & 0x3F); };
        if (!set_)
            return int(std::count_if(own_.begin(), own_.end(), of));
        int count = 0;
        // IdSet members are indexed from 1 to the count.
        int32_t n = idset_count(set_);
        for (int32_t i = 1; i <= n; i++)
            if (of(idset_get(set_, i)))
                count++;
        return count;
    }

private:
    MatchedWords(IdSet set, bool keeps_own)
        : set_(set)
        , keeps_own_(keeps_own)
    {
    }
    IdSet set_;
    bool keeps_own_;
    // Filled only when keeps_own_ is set and no set was given.
    JudgeBuffer<uint16_t, 32> own_;
};

} // namespace

namespace {

// The words of one alternative, split once for all the typed words.
std::vector<std::string> pattern_words(const char* alternative, const char* alternative_end)
{
    std::vector<std::string> words;
    const char* end = nullptr;
    for (const char* p = next_word(alternative, alternative_end, &end); p;
         p = next_word(end, alternative_end, &end))
        words.emplace_back(p, end);
    return words;
}

int match_word_in(const char* word, size_t length, const std::vector<std::string>& words,
    int alternative_number, const MatchedWords& matched, bool ignore_case, bool ignore_punct)
{
    const char* word_end = word + length;
    for (size_t i = 0; i < words.size(); i++) {
        int number = int(i) + 1;
        // The typed word is the text and the pattern word is the wildcard pattern.
        // kJudgeLongestEnd asks for the match that ends furthest into the typed word, so the word
        // fits only when that end is the word's end.
        WildcardMatcher matcher(word, word_end, words[i].c_str(), words[i].size(),
            ignore_case ? kJudgeIgnoreCase : kJudgeMatchCase,
            ignore_punct ? kJudgeSkipPunct : kJudgeKeepPunct, kJudgeLongestEnd);
        const char* m = matcher.match_at(word);
        // With ignore_punct a trailing punctuation tail is allowed: the typed word yes! fits the
        // pattern word yes, because the remaining "!" is all punctuation.
        bool fits
            = m == word_end || (m && ignore_punct && judge_all_punct(m, size_t(word_end - m)));
        // A pattern word already matched is passed over. So pattern "a a" with typed "a a" pairs
        // the first typed word with word 1 and the second with word 2.
        if (fits && !matched.contains(answer_set_value(alternative_number, number)))
            return number;
    }
    return 0;
}

} // namespace

int judge_match_word(const char* word, size_t length, const char* alternative,
    const char* alternative_end, int alternative_number, IdSet set, bool ignore_case,
    bool ignore_punct)
{
    // Splits the alternative on every call; answer_match_pattern uses the cached split instead.
    return match_word_in(word, length, pattern_words(alternative, alternative_end),
        alternative_number, MatchedWords::in(set), ignore_case, ignore_punct);
}

namespace {

struct TypedWord {
    const char* at;
    size_t size;
};
using TypedWords = JudgeBuffer<TypedWord, 16>;

// The typed words, split once for all the alternatives.
void typed_words(const char* text, size_t length, TypedWords& words)
{
    const char* end = text + length;
    const char* word_end = nullptr;
    for (const char* w = next_word(text, end, &word_end); w;
         w = next_word(word_end, end, &word_end))
        words.push_back({ w, size_t(word_end - w) });
}

int match_words_in(const TypedWords& typed, const std::vector<std::string>& words,
    int alternative_number, MatchedWords& matched, uint8_t options)
{
    bool ignore_case = options & kAnswerIgnoreCase;
    bool ignore_punct = options & kAnswerIgnorePunct;
    int last = 0;
    int count = 0;
    // Each typed word must either advance through the pattern or be excused. Without
    // kAnswerIgnoreOrder, a match must have a higher number than the last accepted one. Example:
    // pattern "red green" with typed "green red" accepts green (2), but red (1, not above 2) is
    // surplus, so the result is -1, or 1 with kAnswerIgnoreSurplus.
    for (const auto& [w, size] : typed) {
        int n
            = match_word_in(w, size, words, alternative_number, matched, ignore_case, ignore_punct);
        if (n > 0 && (n > last || (options & kAnswerIgnoreOrder))) {
            count++;
            // The word is recorded as soon as it is accepted. A later failing word does not take
            // it out again, so a caller's set keeps it.
            matched.add(answer_set_value(alternative_number, n));
            last = n;
            continue;
        }
        if (options & kAnswerIgnoreSurplus)
            continue;
        // A typed word of punctuation only is dropped without counting when punctuation is
        // ignored.
        if (ignore_punct && judge_all_punct(w, size))
            continue;
        // Any other unmatched word fails the whole alternative.
        return -1;
    }
    return count;
}

} // namespace

int judge_match_words(const char* text, size_t length, const char* alternative,
    const char* alternative_end, int alternative_number, IdSet set, uint8_t options)
{
    TypedWords typed;
    typed_words(text, length, typed);
    MatchedWords matched = MatchedWords::in(set);
    return match_words_in(
        typed, pattern_words(alternative, alternative_end), alternative_number, matched, options);
}

namespace {

struct Alternative {
    int digit = -1; // "#d": the try it applies to
    // A "~" alternative, which applies when its words are not reached.
    bool negative = false;
    std::vector<std::string> words;
};

// The last pattern split into alternatives and words. The split depends on the text settings
// too, so they are part of the key.
struct ParsedPattern {
    bool valid = false;
    std::string raw;
    uint32_t code_page = 0;
    bool double_byte = false;
    bool japanese = false;
    std::vector<Alternative> alternatives;
};

const ParsedPattern& parse_pattern(const char* raw)
{
    // There is only one entry. The returned reference changes on the next call with a different
    // pattern or different text settings, so callers use it before parsing again.
    static ParsedPattern cache;
    uint32_t code_page = plat::get_active_code_page();
    bool double_byte = str_settings().double_byte;
    bool japanese = str_japanese_rules();
    if (cache.valid && cache.raw == raw && cache.code_page == code_page
        && cache.double_byte == double_byte && cache.japanese == japanese)
        return cache;
    // The key is stored before parsing, and the alternatives start empty.
    cache = ParsedPattern { true, raw, code_page, double_byte, japanese, {} };
    std::string pattern = clean_pattern(raw);
    const char* p = pattern.c_str();
    const char* end = p + pattern.size();
    for (;;) {
        const char* stop = alternative_end(p, end);
        const char* a = p;
        // Leading spaces before a "#" or "~" marker are skipped.
        while (a < stop && *a == ' ')
            a++;
        Alternative alternative;
        if (a < stop && *a == '#') {
            a++;
            // Only the first digit is kept and further digits are dropped, so "#12" applies at try
            // 1. A "#" with no digit is dropped, and that alternative applies at every try.
            if (a < stop && *a >= '0' && *a <= '9') {
                alternative.digit = *a - '0';
                while (a < stop && *a >= '0' && *a <= '9')
                    a++;
            }
        } else if (a < stop && *a == '~') {
            alternative.negative = true;
            a++;
        }
        alternative.words = pattern_words(a, stop);
        cache.alternatives.push_back(std::move(alternative));
        // A trailing bar leaves an empty final alternative, and an empty pattern is one
        // alternative with no words.
        if (stop >= end)
            break;
        p = stop + 1;
    }
    return cache;
}

} // namespace

int answer_match_pattern(const char* raw_pattern, uint8_t options, int min_words, int tries,
    const char* typed, IdSet set)
{
    MatchedWords matched = set ? MatchedWords::in(set) : MatchedWords::own();
    const ParsedPattern& pattern = parse_pattern(raw_pattern ? raw_pattern : "");
    const char* text = typed ? typed : "";
    size_t length = std::strlen(text);
    std::string spaceless;
    // Removes every space, so the typed text becomes a single word for the matcher while the
    // pattern keeps its own split.
    if (options & kAnswerIgnoreSpaces) {
        for (const char* c = text; *c; c++)
            if (*c != ' ')
                spaceless.push_back(*c);
        text = spaceless.c_str();
        length = spaceless.size();
    }
    TypedWords typed_list;
    typed_words(text, length, typed_list);
    int found = 0;
    int number = 0;
    for (const Alternative& alternative : pattern.alternatives) {
        // Numbers count every alternative, skipped ones included, so a word's set value stays the
        // same from try to try.
        number++;
        // A "#d" alternative takes part only when tries equals its digit.
        if (alternative.digit >= 0 && alternative.digit != tries)
            continue;
        int count = match_words_in(typed_list, alternative.words, number, matched, options);
        if (count == -1)
            continue;
        // Incremental matching counts every word of this alternative in the set, earlier tries
        // included, not only this try's words.
        if (options & kAnswerIncremental)
            count = matched.count(number);
        // Example: pattern "red green" with min_words 0 and typed "red" counts 1 against 2, so it
        // is not reached, while a "~" alternative with those words would match. An empty
        // alternative with nothing typed counts 0 against 0 and matches.
        int required = min_words ? min_words : int(alternative.words.size());
        bool reached = required < 0 || count >= required;
        if (alternative.negative ? !reached : reached) {
            found = 1;
            break;
        }
    }
    return found;
}

int answer_match(IconId response, const char* text, int tries, IdSet set)
{
    char title[4096];
    // A title that cannot be read counts as an empty pattern.
    if (!node_title_text(response, title, sizeof title))
        title[0] = 0;
    uint8_t options = uint8_t(node_get_attr(response, kAttrAnswerOptions));
    // Read through int16_t so that a stored negative value stays negative.
    int min_words = int16_t(icon_eval_property_int16(response, kPropMinWords));
    return answer_match_pattern(title, options, min_words, tries, text, set);
}

namespace {

// Values with no alternative or no word never come from a match: a damaged record.
IdSet checked_words(IdSet stored)
{
    IdSet set = idset_new();
    // If no new set can be made, the stored set is used unchecked.
    if (!set)
        return stored;
    int32_t n = stored ? idset_count(stored) : 0;
    for (int32_t i = 1; i <= n; i++) {
        uint16_t value = idset_get(stored, i);
        // Keeps each value once, and only when both its alternative and its word are nonzero.
        if ((value >> 10) && (value & 0x3FF) && !idset_contains(set, value))
            (void)idset_add(set, value);
    }
    // The stored set is freed here; the caller owns only the returned set.
    if (stored)
        idset_free(stored);
    return set;
}

} // namespace

int resp_text_matches(IconId response, IconId interaction, const char* text)
{
    int tries = icon_stat_tries(interaction);
    uint8_t options = uint8_t(node_get_attr(response, kAttrAnswerOptions));
    if (!(options & kAnswerIncremental))
        return answer_match(response, text, tries, IdSet {});
    IdSet set = checked_words(judge_get_incremental(response));
    // No set could be made, so the answer counts as not matching.
    if (!set)
        return 0;
    int matched = answer_match(response, text, tries, set);
    // The words matched now are written back for the next try before the set is freed.
    judge_put_incremental(response, set);
    idset_free(set);
    return matched;
}
