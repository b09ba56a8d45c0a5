// The string functions. Positions and counts are in characters, never bytes, so a double-byte
// character is neither split nor counted twice.
#include "platform/kernel/codepage.h"
#include "runtime/base/key.h"
#include "runtime/base/mem.h"
#include "runtime/base/str.h"
#include "runtime/calc/fn/fn_common.h"
#include "runtime/calc/interp/interp_ops.h"
#include "runtime/calc/text/judge_text.h"
#include "runtime/text/charmap.h"
#include "runtime/text/intl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// RepeatString cuts larger counts down to this before it checks memory.
constexpr int kRepeatMaxCount = 32767;

// Text results are bounded by memory alone (only a join cuts its text): one that would take
// more than half the memory still free counts as memory running out. Memory is asked only of
// results past what a joined text may hold, once per result.
class TextRoom {
public:
    // Sizes up to kEvalJoinLimit pass without asking for memory. The first larger size reads free
    // memory once and keeps half of it, and every later call on the same object compares against
    // that kept half. Example: with 10 MB free, room_ becomes 5 MB, so a 6 MB result fails.
    bool fits(uint64_t bytes)
    {
        if (bytes <= uint64_t(kEvalJoinLimit))
            return true;
        if (!asked_) {
            room_ = mem_free_space() / 2;
            asked_ = true;
        }
        return bytes <= room_;
    }

private:
    // Meaningful only once asked_ is set.
    uint64_t room_ = 0;
    bool asked_ = false;
};

// Byte offsets of each character's start, and the text's length last.
std::vector<int> char_starts(const std::string& text)
{
    std::vector<int> starts;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // str_next_char steps one whole character. If it does not move forward, the loop steps one
    // byte instead. The step is clamped to end, so a lead byte in the last position cannot carry
    // the scan past the text. Example: "aXYb", where XY is one double-byte character, gives 0, 1,
    // 3 and then the closing 4. An empty text gives just {0}.
    for (const char* p = begin; p < end;) {
        starts.push_back(int(p - begin));
        const char* n = str_next_char(p);
        p = n > p ? std::min(n, end) : p + 1;
    }
    starts.push_back(int(text.size()));
    return starts;
}

// The first character of text (its bytes), empty for an empty text.
std::string first_char(const std::string& text)
{
    if (text.empty())
        return {};
    std::vector<int> starts = char_starts(text);
    // starts[1] is where the second character begins, so it is the byte length of the first.
    return text.substr(0, size_t(starts[1]));
}

// The characters first..last (1-based, inclusive), clamped to the text.
std::string char_range(const std::string& text, int first, int last)
{
    std::vector<int> starts = char_starts(text);
    // The closing entry is not a character, so the count is one less than the size. Example:
    // "hello" with 2..10 gives "ello". With 0..0, first rises to 1 and last stays 0, so the result
    // is empty.
    int count = int(starts.size()) - 1;
    first = std::max(first, 1);
    last = std::min(last, count);
    if (last < first)
        return {};
    return text.substr(size_t(starts[first - 1]), size_t(starts[last] - starts[first - 1]));
}

// Calls each(start, size) for every character of text.
template <typename Each> void for_each_char(const std::string& text, Each each)
{
    std::vector<int> starts = char_starts(text);
    for (size_t i = 0; i + 1 < starts.size(); ++i)
        each(starts[i], starts[i + 1] - starts[i]);
}

// A set character matches only when it has the same byte length and the same bytes as the text's
// character. A single byte therefore never matches half of a double-byte character. The whole set
// is scanned even after a hit.
bool set_has_char(const std::string& set, const std::string& text, int at, int size)
{
    bool found = false;
    for_each_char(set,
        [&](int s, int n) { found = found || (n == size && set.compare(s, n, text, at, n) == 0); });
    return found;
}

void fn_sub_str(int, ScriptValue* args, ScriptValue& result)
{
    fn_set_text(
        result, char_range(ArgText(args[0]).str(), val_integer(args[1]), val_integer(args[2])));
}

void fn_upper_case(int, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    plat::char_upper(text.data(), text.size());
    fn_set_text(result, text);
}

void fn_lower_case(int, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    plat::char_lower(text.data(), text.size());
    fn_set_text(result, text);
}

// Set numbers 0 and 1 are set 1, 2 is set 2, anything else no translation.
int charset_of(int32_t number) { return number == 0 || number == 1 ? 1 : number == 2 ? 2 : 0; }

void fn_map_chars(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    int from = charset_of(val_integer(args[1]));
    int to = charset_of(fn_int_arg(argc, args, 2, 1));
    // Translation runs only when both sets are known, they differ and a character map is loaded;
    // otherwise the text comes back unchanged. The target set defaults to 1.
    if (from && to && from != to && str_charmap())
        str_charmap_translate_n(str_charmap(), text.data(), text.size(), from, to);
    fn_set_text(result, text);
}

void fn_char_count(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(str_char_count(ArgText(args[0]).c_str()), result);
}

void fn_strip(int, ScriptValue* args, ScriptValue& result)
{
    std::string set = ArgText(args[0]).str(), text = ArgText(args[1]).str(), out;
    // Each character of the text that is absent from the set is copied, whole.
    for_each_char(text, [&](int at, int size) {
        if (!set_has_char(set, text, at, size))
            out.append(text, size_t(at), size_t(size));
    });
    fn_set_text(result, out);
}

void fn_reduce(int, ScriptValue* args, ScriptValue& result)
{
    std::string set = ArgText(args[0]).str(), text = ArgText(args[1]).str(), out;
    // A character is dropped only when it equals the character just before it and is also in the
    // set, so runs of set characters shrink to one. The previous character is tracked even when it
    // was dropped. Example: with set " ", "a   b" becomes "a b", while "aa" stays as it is.
    int previous_at = -1, previous_size = 0;
    for_each_char(text, [&](int at, int size) {
        bool repeat = previous_at >= 0 && size == previous_size
            && text.compare(at, size, text, previous_at, size) == 0;
        if (!repeat || !set_has_char(set, text, at, size))
            out.append(text, size_t(at), size_t(size));
        previous_at = at, previous_size = size;
    });
    fn_set_text(result, out);
}

void fn_repeat_string(int, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str(), out;
    int32_t count = std::min(val_integer(args[1]), int32_t(kRepeatMaxCount));
    // A count of zero or less gives the empty text. The size is multiplied in 64 bits, so it
    // cannot overflow before the check. Example: a 3-byte text repeated 32767 times asks for 98301
    // bytes.
    if (count < 1 || !TextRoom().fits(uint64_t(text.size()) * uint64_t(count))) {
        fn_set_text(result, "");
        return;
    }
    out.reserve(text.size() * size_t(count));
    for (int32_t i = 0; i < count; ++i)
        out += text;
    fn_set_text(result, out);
}

// Find, RFind and Replace all build their matcher through this, with the same case, punctuation
// and end flags.
WildcardMatcher plain_matcher(const std::string& text, const std::string& pattern)
{
    return WildcardMatcher(text.c_str(), text.c_str() + text.size(), pattern.c_str(),
        kJudgeMatchCase, kJudgeKeepPunct, kJudgeFirstEnd);
}

void fn_find(int, ScriptValue* args, ScriptValue& result)
{
    std::string pattern = ArgText(args[0]).str(), text = ArgText(args[1]).str();
    WildcardMatcher matcher = plain_matcher(text, pattern);
    std::vector<int> starts = char_starts(text);
    // The pattern is tried only at character starts, so a match never begins inside a double-byte
    // character. The answer is the match's 1-based character position, or 0 when nothing matches.
    for (size_t i = 0; i + 1 < starts.size(); ++i) {
        if (matcher.match_at(text.c_str() + starts[i])) {
            val_set_integer(int32_t(i + 1), result);
            return;
        }
    }
    val_set_integer(0, result);
}

void fn_rfind(int, ScriptValue* args, ScriptValue& result)
{
    std::string pattern = ArgText(args[0]).str(), text = ArgText(args[1]).str();
    WildcardMatcher matcher = plain_matcher(text, pattern);
    std::vector<int> starts = char_starts(text);
    // i starts at the character count and is decremented before use, so the last character is
    // tried first. For an empty text the body never runs.
    for (size_t i = starts.size() - 1; i-- > 0;) {
        if (matcher.match_at(text.c_str() + starts[i])) {
            val_set_integer(int32_t(i + 1), result);
            return;
        }
    }
    val_set_integer(0, result);
}

void fn_replace(int, ScriptValue* args, ScriptValue& result)
{
    std::string pattern = ArgText(args[0]).str(), replacement = ArgText(args[1]).str(),
                text = ArgText(args[2]).str();
    // An empty pattern gives the text back unchanged.
    if (pattern.empty()) {
        fn_set_text(result, text);
        return;
    }
    WildcardMatcher matcher = plain_matcher(text, pattern);
    std::string out;
    TextRoom room;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end;) {
        // Checked before each step, for the output so far plus one replacement. Running out gives
        // the empty result, never a cut-short text.
        if (!room.fits(out.size() + replacement.size())) {
            fn_set_text(result, "");
            return;
        }
        // The next character's start: at least one byte on, and never past end.
        const char* next = std::min(std::max(str_next_char(p), p + 1), end);
        const char* m = matcher.match_at(p);
        if (m)
            out += replacement;
        // An empty match moves on one character, or it would match there for ever.
        if (m && m > p) {
            // After a non-empty match, scanning resumes behind the matched bytes, which are not
            // copied.
            p = m;
        } else {
            out.append(p, size_t(next - p));
            p = next;
        }
    }
    fn_set_text(result, out);
}

void fn_replace_word(int, ScriptValue* args, ScriptValue& result)
{
    std::string pattern = ArgText(args[0]).str(), replacement = ArgText(args[1]).str(),
                text = ArgText(args[2]).str(), out;
    TextRoom room;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* p = begin;
    size_t length = 0;
    for (const char* w = judge_next_word(p, end, &length); w;
         w = judge_next_word(p, end, &length)) {
        // Room is checked for the gap before the word plus the larger of the word and its
        // replacement, since either one may be written.
        if (!room.fits(out.size() + size_t(w - p) + std::max(length, replacement.size()))) {
            fn_set_text(result, "");
            return;
        }
        // The text between words is copied unchanged.
        out.append(p, size_t(w - p));
        const char* m = judge_wildcard_match(
            w, w + length, pattern.c_str(), kJudgeMatchCase, kJudgeKeepPunct, kJudgeLongestEnd);
        // Only a match that ends exactly at the word's end replaces the word; a match that stops
        // short keeps the word as it is.
        if (m == w + length)
            out += replacement;
        else
            out.append(w, length);
        p = w + length;
    }
    // Whatever follows the last word is kept.
    out.append(p, size_t(end - p));
    fn_set_text(result, out);
}

void fn_word_count(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(judge_word_count(ArgText(args[0]).c_str()), result);
}

void fn_get_word(int, ScriptValue* args, ScriptValue& result)
{
    int32_t n = val_integer(args[0]);
    std::string text = ArgText(args[1]).str();
    const char* end = text.c_str() + text.size();
    size_t length = 0;
    const char* w = judge_next_word(text.c_str(), end, &length);
    // Steps past n - 1 words. Example: n = 2 of "one two three" gives "two". An n below 1, or one
    // past the last word, gives the empty text.
    for (int32_t i = 1; w && i < n; ++i)
        w = judge_next_word(w + length, end, &length);
    fn_set_text(result, n >= 1 && w ? std::string(w, length) : std::string());
}

// --- numbers inside texts ---------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// The check for a nonzero c matters: strchr would find the terminator of the separator list for
// '\0'.
bool is_decimal(char c) { return c == '.' || (c && std::strchr(intl_decimal_chars(), c)); }
bool is_sign(char c) { return c == '+' || c == '-'; }

// The numbers of text, each as its characters with "." for the separator.
std::vector<std::string> numbers_in(const std::string& text)
{
    std::vector<std::string> numbers;
    const char* p = text.c_str();
    while (*p) {
        const char* q = is_sign(*p) ? p + 1 : p;
        bool starts = is_digit(*q) || (is_decimal(*q) && is_digit(q[1]));
        if (!starts) {
            p = std::max(str_next_char(p), p + 1);
            continue;
        }
        std::string number = *p == '-' ? "-" : "";
        while (is_digit(*q))
            number += *q++;
        if (is_decimal(*q)) {
            number += '.';
            ++q;
            while (is_digit(*q))
                number += *q++;
        }
        numbers.push_back(number);
        p = q;
    }
    return numbers;
}

void fn_num_count(int, ScriptValue* args, ScriptValue& result)
{
    val_set_integer(int32_t(numbers_in(ArgText(args[0]).str()).size()), result);
}

void fn_get_number(int, ScriptValue* args, ScriptValue& result)
{
    int32_t n = val_integer(args[0]);
    std::vector<std::string> numbers = numbers_in(ArgText(args[1]).str());
    // A position below 1 or past the last number gives 0.
    if (n < 1 || size_t(n) > numbers.size()) {
        val_set_integer(0, result);
        return;
    }
    const std::string& number = numbers[size_t(n - 1)];
    double x = std::strtod(number.c_str(), nullptr);
    // Integer only when there is no separator and the value fits in 32 bits. Example: "12" gives
    // 12 and "12.0" gives the real 12.0. "3000000000" also becomes a real.
    bool whole = number.find('.') == std::string::npos && x >= -2147483648.0 && x <= 2147483647.0;
    if (whole)
        val_set_integer(int32_t(x), result);
    else
        val_set_real(x, result);
}

// --- characters -------------------------------------------------------------------------------

// The character a key types: its own for a character key, the control character of Enter,
// Tab, Escape, Backspace and Space, none for other keys.
std::string key_character(KeyCode code)
{
    // The low 16 bits hold the key's character. A non-virtual code above 0xFF becomes two bytes,
    // high byte first; a code of zero gives no character.
    uint32_t base = code & 0xFFFF;
    if (!(code & kKeyVirtual)) {
        if (base > 0xFF)
            return std::string { char(base >> 8), char(base & 0xFF) };
        return base ? std::string(1, char(base)) : std::string();
    }
    switch (base) {
    case 8:
    case 9:
    case 13:
    case 27:
    case 32: return std::string(1, char(base));
    // One further virtual code gives the byte 127.
    case 46: return std::string(1, char(127));
    default: return {};
    }
}

void fn_char(int, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    std::string out;
    // A leading digit makes the text a number, and only its low byte is used. Example: "321" gives
    // 321 & 0xFF = 65. A result of 0 gives the empty text.
    if (!text.empty() && is_digit(text[0])) {
        int32_t code = val_text_to_integer(text.c_str()) & 0xFF;
        if (code)
            out = std::string(1, char(code));
    } else if (!text.empty() && uint8_t(text[0]) < 32) {
        out = text.substr(0, 1);
    } else if (!text.empty()) {
        out = key_character(key_code_from_name(text.c_str()));
    }
    fn_set_text(result, out);
}

void fn_code(int, ScriptValue* args, ScriptValue& result)
{
    std::string c = first_char(ArgText(args[0]).str());
    // Only a single-byte character yields its code; a double-byte or empty first character gives
    // 0.
    val_set_integer(c.size() == 1 ? uint8_t(c[0]) : 0, result);
}

void fn_capitalize(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    bool first_only = fn_int_arg(argc, args, 1, 0) == 1;
    char* begin = text.data();
    const char* end = begin + text.size();
    size_t length = 0;
    // Upper-cases the first character, passed as a whole, of each word. A second argument of 1
    // stops after the first word.
    for (const char* w = judge_next_word(begin, end, &length); w;
         w = judge_next_word(w + length, end, &length)) {
        // Turns the const word pointer back into a writable one into the same buffer.
        char* c = begin + (w - begin);
        plat::char_upper(
            c, size_t(std::max(str_next_char(c), static_cast<const char*>(c + 1)) - c));
        if (first_only)
            break;
    }
    fn_set_text(result, text);
}

// --- lines ------------------------------------------------------------------------------------

// The lines of a text: each line's start and end (before its delimiter); a text of n
// delimiters has n + 1 lines.
struct Lines {
    std::string delimiter;
    std::vector<std::pair<size_t, size_t>> spans;
};

// The delimiter is the first character of the argument, "\r" by default, and it is compared as a
// whole character. Example: "a\rb\r" gives the spans (0,1), (2,3) and (4,4), three lines with an
// empty last one.
Lines split_lines(const std::string& text, int argc, const ScriptValue* args, int delimiter_arg)
{
    Lines lines;
    lines.delimiter = first_char(fn_text_arg(argc, args, delimiter_arg));
    if (lines.delimiter.empty())
        lines.delimiter = "\r";
    size_t start = 0;
    for_each_char(text, [&](int at, int size) {
        if (text.compare(size_t(at), size_t(size), lines.delimiter) == 0) {
            lines.spans.emplace_back(start, size_t(at));
            start = size_t(at + size);
        }
    });
    lines.spans.emplace_back(start, text.size());
    return lines;
}

// from..to as the line functions take them: to defaults to from, the two swapped when from
// is larger, from 0 counting as 1; false when both are 0 or the range ends before line 1.
bool line_range(int argc, const ScriptValue* args, int32_t* from, int32_t* to)
{
    *from = val_integer(args[1]);
    *to = fn_int_arg(argc, args, 2, *from);
    // Example: 5 and 2 become 2..5; 3 alone becomes 3..3; 0 and 4 become 1..4; -3 and -1 fail
    // because -1 is below the raised 1.
    if (*from > *to)
        std::swap(*from, *to);
    if (*from == 0 && *to == 0)
        return false;
    *from = std::max(*from, 1);
    return *to >= *from; // lines before the first are none
}

void fn_get_line(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    Lines lines = split_lines(text, argc, args, 3);
    int32_t from = 0, to = 0;
    int32_t count = int32_t(lines.spans.size());
    // A range starting past the last line gives the empty text. An overlong range is cut to the
    // last line. The delimiters between the chosen lines are kept.
    if (!line_range(argc, args, &from, &to) || from > count) {
        fn_set_text(result, "");
        return;
    }
    to = std::min(to, count);
    size_t start = lines.spans[size_t(from - 1)].first, stop = lines.spans[size_t(to - 1)].second;
    fn_set_text(result, std::string_view(text).substr(start, stop - start));
}

void fn_delete_line(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    Lines lines = split_lines(text, argc, args, 3);
    int32_t from = 0, to = 0;
    int32_t count = int32_t(lines.spans.size());
    if (!line_range(argc, args, &from, &to) || from > count) {
        fn_set_text(result, text);
        return;
    }
    to = std::min(to, count);
    size_t start = lines.spans[size_t(from - 1)].first;
    size_t stop = to < count ? lines.spans[size_t(to)].first : text.size();
    fn_set_text(result, text.substr(0, start) + text.substr(stop));
}

// Delimiters appended until the text has at least n lines.
void pad_lines(std::string& text, Lines& lines, int32_t n)
{
    // Each delimiter appended opens one more empty line at the end of the text.
    while (int32_t(lines.spans.size()) < n) {
        text += lines.delimiter;
        lines.spans.emplace_back(text.size(), text.size());
    }
}

// The text and the new line of ReplaceLine and InsertLine, with line N (from 1) made to exist;
// false, with the empty text, when memory cannot hold the lines up to N.
static bool line_to_edit(int argc, ScriptValue* args, ScriptValue& result, std::string& text,
    std::string& line, Lines& lines, int32_t& n)
{
    text = ArgText(args[0]).str();
    line = ArgText(args[2]).str();
    lines = split_lines(text, argc, args, 3);
    // A line number below 1 counts as 1.
    n = std::max(val_integer(args[1]), 1);
    // Missing lines are counted in 64 bits, and the count is 0 when the text already has n lines.
    // The estimate adds one delimiter and one span per padded line, plus one more. Example: two
    // lines and n = 5 pad with three delimiters.
    uint64_t missing = uint64_t(std::max<int64_t>(int64_t(n) - int64_t(lines.spans.size()), 0));
    uint64_t per_line = lines.delimiter.size() + sizeof lines.spans[0]; // padding takes both
    if (!TextRoom().fits(text.size() + line.size() + (missing + 1) * per_line)) {
        fn_set_text(result, "");
        return false;
    }
    pad_lines(text, lines, n);
    return true;
}

void fn_replace_line(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text, line;
    Lines lines;
    int32_t n;
    if (!line_to_edit(argc, args, result, text, line, lines, n))
        return;
    auto [start, stop] = lines.spans[size_t(n - 1)];
    // Only line n's content is swapped; the delimiters around it stay.
    fn_set_text(result, text.substr(0, start) + line + text.substr(stop));
}

void fn_insert_line(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text, line;
    Lines lines;
    int32_t n;
    if (!line_to_edit(argc, args, result, text, line, lines, n))
        return;
    size_t start = lines.spans[size_t(n - 1)].first;
    // The new line and a delimiter go in before line n's start, so the old line n becomes line n +
    // 1. Example: inserting "x" at 2 in "a\rb" gives "a\rx\rb".
    fn_set_text(result, text.substr(0, start) + line + lines.delimiter + text.substr(start));
}

void fn_replace_string(int, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str(), insert = ArgText(args[3]).str();
    std::vector<int> starts = char_starts(text);
    int32_t count_chars = int32_t(starts.size()) - 1;
    // start is clamped to 1..count + 1, where count + 1 appends at the end, and count to the
    // characters that remain. Example: "hello" with start 2 and count 10 keeps "h" and then the
    // insert. A count of 0 inserts without deleting.
    int32_t start = std::clamp(val_integer(args[1]), int32_t(1), count_chars + 1);
    int32_t count = std::clamp(val_integer(args[2]), int32_t(0), count_chars + 1 - start);
    size_t from = size_t(starts[size_t(start - 1)]), to = size_t(starts[size_t(start - 1 + count)]);
    fn_set_text(result, text.substr(0, from) + insert + text.substr(to));
}

void fn_line_count(int argc, ScriptValue* args, ScriptValue& result)
{
    std::string text = ArgText(args[0]).str();
    // Empty text counts as no lines, though split_lines would report one.
    if (text.empty()) {
        val_set_integer(0, result);
        return;
    }
    Lines lines = split_lines(text, argc, args, 1);
    int32_t count = int32_t(lines.spans.size());
    // Delimiters at the very end close lines; they open none.
    while (
        count > 1 && lines.spans[size_t(count - 1)].first == lines.spans[size_t(count - 1)].second)
        --count;
    // Example: "a\rb\r\r" splits into four spans, and the two trailing empty ones are dropped,
    // giving 2. A lone "\r" gives 1. Empty lines inside the text still count.
    val_set_integer(count, result);
}

// Pairs each function index with its handler for fn_bind_all.
const SysFnBinding kStringFunctions[] = {
    { 12, fn_sub_str }, // SubStr
    { 19, fn_upper_case }, // UpperCase
    { 20, fn_lower_case }, // LowerCase
    { 21, fn_char_count }, // CharCount
    { 22, fn_strip }, // Strip
    { 23, fn_reduce }, // Reduce
    { 24, fn_repeat_string }, // RepeatString
    { 25, fn_find }, // Find
    { 26, fn_rfind }, // RFind
    { 27, fn_replace }, // Replace
    { 28, fn_replace_word }, // ReplaceWord
    { 29, fn_word_count }, // WordCount
    { 30, fn_get_word }, // GetWord
    { 31, fn_num_count }, // NumCount
    { 32, fn_get_number }, // GetNumber
    { 62, fn_char }, // Char
    { 72, fn_capitalize }, // Capitalize
    { 73, fn_get_line }, // GetLine
    { 76, fn_delete_line }, // DeleteLine
    { 77, fn_replace_line }, // ReplaceLine
    { 78, fn_insert_line }, // InsertLine
    { 93, fn_line_count }, // LineCount
    { 118, fn_replace_string }, // ReplaceString
    { 171, fn_code }, // Code
    { 196, fn_map_chars }, // MapChars
};

} // namespace

void fn_bind_string_functions() { fn_bind_all(kStringFunctions); }

// Gives code elsewhere the same number scan that NumCount and GetNumber use.
std::vector<std::string> fn_numbers_in(const std::string& text) { return numbers_in(text); }
