/*
 * Judges characters as spaces, word characters or punctuation under the active code page, matches
 * wildcard patterns, and finds words, escaped characters, whole-word boundaries and comments.
 * Double-byte characters are told apart with str_is_single_byte and judged through their
 * single-byte forms where they have one. WildcardMatcher walks text and pattern together in match
 * and hands each run of stars to star. star tries text positions in turn and records each star
 * run's answer per position in a memo that lives as long as the matcher, so repeated sub-matches
 * are computed once. The memo is a dense vector while stars times text length stays within
 * kDenseMemoLimit, and a hash map past that.
 */
#include "runtime/calc/text/judge_text.h"

#include "platform/kernel/codepage.h"
#include "runtime/base/str.h"
#include "runtime/base/str_width.h"

#include <cstring>
#include <string>

namespace {

bool ascii_punct(uint8_t c)
{
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60)
        || (c >= 0x7B && c <= 0x7E);
}

// The Western code page's signs above 0x7F; its letters and digits there are no punctuation.
bool western_punct(uint8_t c)
{
    switch (c) {
    case 0x83:
    case 0x8A:
    case 0x8C:
    case 0x8E:
    case 0x9A:
    case 0x9C:
    case 0x9E:
    case 0x9F:
    case 0xA0:
    case 0xAA:
    case 0xB2:
    case 0xB3:
    case 0xB5:
    case 0xB9:
    case 0xBA: return false;
    default: return (c >= 0x80 && c <= 0xBF) || c == 0xD7 || c == 0xF7;
    }
}

// The single-byte form of a double-byte character: full-width signs and the ideographic
// space; 0 when it has none.
int single_form(const char* c)
{
    // Exactly two bytes are converted; any result other than one wide character has no single-byte
    // form.
    std::u16string wide
        = plat::multi_byte_to_wide(plat::get_active_code_page(), std::string_view(c, 2));
    if (wide.size() != 1)
        return 0;
    char16_t w = wide[0];
    if (w == 0x3000)
        return ' ';
    // Example: 0xFF01 gives 0x21 and 0xFF5E gives 0x7E.
    if (w >= 0xFF01 && w <= 0xFF5E)
        return int(w - 0xFEE0);
    return 0;
}

// A lead byte followed by the NUL counts as one byte.
bool is_two_byte(const char* c) { return c[0] && c[1] && !str_is_single_byte(c); }

} // namespace

bool judge_is_space(const char* c)
{
    if (is_two_byte(c))
        return single_form(c) == ' ';
    uint8_t b = uint8_t(*c);
    return b == ' ' || b == '\t' || b == '\n' || b == '\r';
}

bool judge_is_word_char(const char* c)
{
    // Every single-byte character is a word character. Double-byte characters are word characters
    // only under Japanese rules and only in the four wide classes.
    if (!is_two_byte(c))
        return true;
    if (!str_japanese_rules())
        return false;
    switch (str_char_class(c)) {
    case kStrClassWideLetter:
    case kStrClassWideSymbol:
    case kStrClassWideSpace:
    case kStrClassWideDigit: return true;
    default: return false;
    }
}

bool judge_is_punct(const char* c)
{
    if (is_two_byte(c)) {
        int form = single_form(c);
        return form && ascii_punct(uint8_t(form));
    }
    uint8_t b = uint8_t(*c);
    if (ascii_punct(b))
        return true;
    // The high Western signs count only with single-byte settings, where bytes above 0x7F are not
    // lead bytes.
    return !str_settings().double_byte && western_punct(b);
}

bool judge_all_punct(const char* text, size_t length)
{
    const char* end = text + length;
    for (const char* p = text; p < end && *p; p = str_next_char(p))
        if (!judge_is_punct(p))
            return false;
    return true;
}

// --- the wildcard matcher ---------------------------------------------------------------------

namespace {

constexpr size_t kDenseMemoLimit = size_t(8) << 20; // entries; past it the memo is a hash

} // namespace

WildcardMatcher::WildcardMatcher(const char* text, const char* end, const char* pattern,
    JudgeCase ignore_case, JudgePunct skip_punct, JudgeLongest longest)
    : WildcardMatcher(text, end, pattern, std::strlen(pattern), ignore_case, skip_punct, longest)
{
}

WildcardMatcher::WildcardMatcher(const char* text, const char* end, const char* pattern,
    size_t pattern_length, JudgeCase ignore_case, JudgePunct skip_punct, JudgeLongest longest)
    : text_(text)
    , length_(int32_t(end - text))
    , pattern_(pattern)
    , pattern_length_(int32_t(pattern_length))
    , ignore_case_(ignore_case == kJudgeIgnoreCase)
    , skip_punct_(skip_punct == kJudgeSkipPunct)
    , longest_(longest == kJudgeLongestEnd)
{
}

// Numbers the pattern positions that follow a run of stars, walking as match does; done at the
// first star, so that a pattern without one costs nothing here.
void WildcardMatcher::number_stars()
{
    // There is one slot per pattern position plus the end, and -1 marks every position that no
    // star run precedes. This must step through the pattern exactly as match does, because star
    // reads the number at the position match reaches after the stars.
    star_number_.assign(size_t(pattern_length_) + 1, -1);
    int32_t i = 0;
    while (i < pattern_length_) {
        if (pattern_[i] == '*') {
            while (i < pattern_length_ && pattern_[i] == '*')
                ++i;
            // Example: a*b**c numbers position 2 as 0 and position 5 as 1, so star_count_ becomes
            // 2.
            star_number_[size_t(i)] = star_count_++;
            continue;
        }
        if (pattern_[i] == '\\')
            ++i;
        if (i < pattern_length_)
            i = int32_t(std::max(str_next_char(pattern_ + i) - pattern_, ptrdiff_t(i + 1)));
    }
}

int32_t WildcardMatcher::next(int32_t at) const
{
    // Each step moves at least one byte and never past length_, even when a lead byte sits at the
    // last position.
    if (at >= length_)
        return length_;
    int32_t n = int32_t(str_next_char(text_ + at) - text_);
    return n <= at ? at + 1 : (n > length_ ? length_ : n);
}

int32_t WildcardMatcher::chars_equal(int32_t at, int32_t pattern_at) const
{
    const char* t = text_ + at;
    const char* p = pattern_ + pattern_at;
    // Bytes below 0x80 are whole characters in every code page: most comparisons end here.
    // Two of them can differ in case only by the case bit.
    if (uint8_t(*t) < 0x80 && uint8_t(*p) < 0x80)
        return *t == *p
            || (ignore_case_ && (*t ^ *p) == 0x20 && plat::char_upper(*t) == plat::char_upper(*p));
    int32_t t_size = next(at) - at;
    int32_t p_size = int32_t(std::max(str_next_char(p) - p, ptrdiff_t(1)));
    // Identical bytes of equal length are one character. Otherwise up to two bytes of each go to
    // the locale comparison, case-blind when ignore_case_ is set.
    if (t_size == p_size && std::memcmp(t, p, size_t(t_size)) == 0)
        return 1;
    if (t_size == 1 && p_size == 1 && uint8_t(*t) < 0x80 && uint8_t(*p) < 0x80)
        return ignore_case_ && plat::char_upper(*t) == plat::char_upper(*p);
    char a[3] = {}, b[3] = {};
    std::memcpy(a, t, size_t(std::min(t_size, 2)));
    std::memcpy(b, p, size_t(std::min(p_size, 2)));
    return (ignore_case_ ? str_compare_nocase_locale(a, b) : str_compare_locale(a, b)) == 0;
}

// Returns the text position where the pattern runs out, or kNone. Text left over is not a failure,
// so the match is anchored at at but not at the end of the text.
int32_t WildcardMatcher::match(int32_t at, int32_t pattern_at)
{
    int32_t pi = pattern_at;
    while (at < length_ && pi < pattern_length_) {
        char c = pattern_[pi];
        if (c == '*')
            return star(at, pi);
        if (c == '?') {
            at = next(at);
            pi = int32_t(std::max(str_next_char(pattern_ + pi) - pattern_, ptrdiff_t(pi + 1)));
            continue;
        }
        // An escaped character is compared at its own position, but a skipped punctuation
        // mark leaves pi on the escape, so that the character stays escaped.
        int32_t ci = c == '\\' ? pi + 1 : pi;
        if (ci >= pattern_length_)
            return kNone;
        if (chars_equal(at, ci)) {
            at = next(at);
            pi = int32_t(std::max(str_next_char(pattern_ + ci) - pattern_, ptrdiff_t(ci + 1)));
        } else if (skip_punct_ && judge_is_punct(text_ + at)) {
            at = next(at);
        } else {
            return kNone;
        }
    }
    while (pi < pattern_length_ && pattern_[pi] == '*')
        ++pi;
    return pi >= pattern_length_ ? at : kNone;
}

// Only where the pattern's next plain character occurs can the rest match, so only those
// positions are tried.
bool WildcardMatcher::candidate(int32_t at, int32_t pattern_at) const
{
    // A '?', an escape or a double-byte pattern character may match anywhere, so those positions
    // are always tried. A plain single-byte pattern character needs an equal single-byte text
    // character, folded for case when ignore_case_ is set.
    uint8_t q = uint8_t(pattern_[pattern_at]);
    if (q == '?' || q == '\\' || is_two_byte(pattern_ + pattern_at))
        return true;
    if (next(at) - at != 1)
        return false;
    uint8_t t = uint8_t(text_[at]);
    if (t == q)
        return true;
    return ignore_case_ && plat::char_upper(char(t)) == plat::char_upper(char(q));
}

int32_t WildcardMatcher::star(int32_t at, int32_t pattern_at)
{
    int32_t pi = pattern_at;
    while (pi < pattern_length_ && pattern_[pi] == '*')
        ++pi;
    if (pi >= pattern_length_)
        return length_;
    if (star_number_.empty())
        number_stars();
    size_t stride = size_t(length_) + 1;
    // Each star run owns a row of length_ + 1 slots. Example: 2 runs over 10 bytes of text take 22
    // slots.
    size_t base = size_t(star_number_[size_t(pi)]) * stride;
    bool dense = size_t(star_count_) * stride <= kDenseMemoLimit;
    if (dense && memo_.empty())
        memo_.assign(size_t(star_count_) * stride, kUnknown);
    if (!dense && !sparse_)
        sparse_ = std::make_unique<std::unordered_map<int64_t, int32_t>>();
    std::unordered_map<int64_t, int32_t>* sparse = sparse_.get();
    auto known = [&](int32_t t) -> int32_t {
        if (dense)
            return memo_[base + size_t(t)];
        auto it = sparse->find(int64_t(base) + t);
        return it == sparse->end() ? kUnknown : it->second;
    };
    auto remember = [&](int32_t t, int32_t value) {
        if (dense)
            memo_[base + size_t(t)] = value;
        else
            (*sparse)[int64_t(base) + t] = value;
    };
    // Forward over the positions until an answer is certain, then backward to remember each
    // position's own answer (the first match after it, or the furthest).
    // The positions tried go on one stack shared by the nested stars (each takes its own off
    // again before it returns), so that a match allocates it once.
    size_t mark = tried_.size();
    int32_t tail = kNone;
    for (int32_t t = at; t < length_; t = next(t)) {
        int32_t seen = known(t);
        if (seen != kUnknown) {
            tail = seen;
            break;
        }
        int32_t r = candidate(t, pi) ? match(t, pi) : kNone;
        tried_.push_back({ t, r });
        // Shortest mode stops at the first matching position. Longest mode goes on until a match
        // reaches the end of the text, which no later position can beat.
        if ((!longest_ && r != kNone) || r == length_) {
            tail = r;
            break;
        }
    }
    int32_t running = tail;
    // Walking back, running becomes each position's answer: in shortest mode the nearest match at
    // or after it, in longest mode the furthest end among it and the positions after it.
    // Remembering these lets a later star at the same position stop at once.
    for (size_t k = tried_.size(); k-- > mark;) {
        if (longest_)
            running = std::max(running, tried_[k].answer);
        else if (tried_[k].answer != kNone)
            running = tried_[k].answer;
        remember(tried_[k].at, running);
    }
    // Removes only this call's entries, leaving the enclosing stars' entries in place.
    tried_.cut(mark);
    return running;
}

const char* WildcardMatcher::match_at(const char* start)
{
    int32_t r = match(int32_t(start - text_), 0);
    return r == kNone ? nullptr : text_ + r;
}

const char* judge_wildcard_match(const char* text, const char* end, const char* pattern,
    JudgeCase ignore_case, JudgePunct skip_punct, JudgeLongest longest)
{
    // A fresh matcher per call, so its memo serves this one match only.
    WildcardMatcher matcher(text, end, pattern, ignore_case, skip_punct, longest);
    return matcher.match_at(text);
}

// --- words ------------------------------------------------------------------------------------

const char* judge_next_word(const char* text, const char* end, size_t* length)
{
    // Bytes below 0x80 are whole characters in every code page, and answers are mostly them.
    auto ascii_space = [](uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; };
    const char* p = text;
    while (p < end && *p && (uint8_t(*p) < 0x80 ? ascii_space(uint8_t(*p)) : judge_is_space(p)))
        p = uint8_t(*p) < 0x80 ? p + 1 : str_next_char(p);
    if (p >= end || !*p) {
        *length = 0;
        return nullptr;
    }
    const char* word = p;
    // The word runs to the next space, end or NUL. A last multi-byte step may pass end, so the
    // length is clamped to end.
    while (p < end && *p && !(uint8_t(*p) < 0x80 ? ascii_space(uint8_t(*p)) : judge_is_space(p)))
        p = uint8_t(*p) < 0x80 ? p + 1 : str_next_char(p);
    *length = size_t((p > end ? end : p) - word);
    return word;
}

int judge_word_count(const char* text)
{
    const char* end = text + std::strlen(text);
    int count = 0;
    size_t length = 0;
    // Each search starts after the previous word, so blank or empty text gives 0.
    for (const char* w = judge_next_word(text, end, &length); w;
         w = judge_next_word(w + length, end, &length))
        ++count;
    return count;
}

// --- find helpers ---------------------------------------------------------------------------

const char* judge_find_char(const char* text, char character)
{
    for (const char* p = text; *p; p = str_next_char(p)) {
        // A backslash hides the next character, because the loop step then moves past it. Example:
        // in a\,b, a search for the comma finds the last one; a backslash at the very end gives no
        // match.
        if (*p == '\\') {
            if (!*++p)
                return nullptr;
            continue;
        }
        if (*p == character)
            return p;
    }
    return nullptr;
}

void judge_remove_char(char* text, char character)
{
    char* out = text;
    for (const char* p = text; *p;) {
        const char* next = str_next_char(p);
        // Only single-byte occurrences are removed, so a trail byte equal to character stays with
        // its double-byte character. The text shrinks in place and is terminated again.
        if (!(next - p == 1 && *p == character))
            while (p < next)
                *out++ = *p++;
        p = next;
    }
    *out = 0;
}

bool judge_is_boundary_char(const char* c)
{
    // The end of the text, a space, punctuation or any double-byte character ends a word.
    return !*c || judge_is_space(c) || judge_is_punct(c) || is_two_byte(c);
}

bool judge_is_whole_word(const char* start, const char* match_start, const char* match_end)
{
    if (match_end <= match_start)
        return false;
    // With single-byte settings only the character after the match decides; the one before it is
    // not checked.
    if (!str_settings().double_byte)
        return judge_is_boundary_char(match_end);
    auto differs = [](const char* neighbour, const char* inside) {
        if (judge_is_space(neighbour) || judge_is_punct(neighbour))
            return true;
        return (str_char_class(neighbour) & 0x3F) != (str_char_class(inside) & 0x3F);
    };
    if (match_start > start) {
        // The step back runs from match_start within the text, so a trail byte is never taken for
        // a character.
        const char* before = str_prev_char(start, match_start, int(match_start - start));
        if (!differs(before, match_start))
            return false;
    }
    if (*match_end) {
        const char* last = str_prev_char(match_start, match_end, int(match_end - match_start));
        if (!differs(match_end, last))
            return false;
    }
    return true;
}

// --- comments ---------------------------------------------------------------------------------

std::string judge_strip_comment(const char* text)
{
    std::string out;
    const char* p = text;
    while (*p) {
        if (p[0] == '-' && p[1] == '-')
            break;
        // The backslash is dropped and the next character is copied as it is, so an escaped dash
        // cannot start a comment: a\--b becomes a--b.
        if (*p == '\\') {
            if (!*++p)
                break; // a trailing backslash escapes nothing
        }
        const char* next = str_next_char(p);
        out.append(p, size_t(next - p));
        p = next;
    }
    return out;
}
