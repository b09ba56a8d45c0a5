// Text answers: whether what the learner typed fits a TextEntry response's answer pattern. The
// pattern (the response's title) holds alternatives split by "|", each a run of words that may
// hold "*" and "?"; the response's options relax the comparison, and with incremental matching
// the words matched in earlier tries count.
#pragma once
#include "runtime/base/idset.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>

// The TextEntry options: the response's layout byte 1.
enum : uint8_t {
    kAnswerIgnoreCase = 0x80,
    kAnswerIgnorePunct = 0x40,
    kAnswerIgnoreSpaces = 0x20,
    kAnswerIgnoreSurplus = 0x10,
    kAnswerIgnoreOrder = 0x08,
    kAnswerIncremental = 0x04,
    kAnswerAnything = 0x02,
};

// Patterns are cut to this many bytes after cleaning (never inside a character).
constexpr size_t kAnswerPatternMax = 409;

// A set value: the alternative (numbered from 1, 6 bits, so alternatives past 63 share values
// with earlier ones) and the pattern word (from 1, 10 bits).
inline uint16_t answer_set_value(int alternative, int word)
{
    return uint16_t((unsigned(alternative) << 10) | (unsigned(word) & 0x3FF));
}

// The match on plain inputs: pattern is the raw title, min_words property 1035 (0: every word
// of the alternative), tries the try being made. Matched words go into set (null: a fresh one
// serves the call). 1 when some alternative applies.
int answer_match_pattern(
    const char* pattern, uint8_t options, int min_words, int tries, const char* text, IdSet set);

// The response's options, property 1035 and title. set may be null.
int answer_match(IconId response, const char* text, int tries, IdSet set);

// The number of typed words counted for one alternative (alternative..alternative_end, number
// alternative_number), or -1 when a surplus word makes it fail.
int judge_match_words(const char* text, size_t length, const char* alternative,
    const char* alternative_end, int alternative_number, IdSet set, uint8_t options);
// The number (from 1) of the first word of the alternative the typed word fits whose set value
// is not yet in set; 0 when none.
int judge_match_word(const char* word, size_t length, const char* alternative,
    const char* alternative_end, int alternative_number, IdSet set, bool ignore_case,
    bool ignore_punct);

// The TextEntry response's match test of the typed text: the matched-word set of an incremental
// response is read from the judging store, checked, and written back.
int resp_text_matches(IconId response, IconId interaction, const char* text);
