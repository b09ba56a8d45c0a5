// Text matching shared by the string functions and the text-answer judging above calc: the
// wildcard matcher ("*" any run, "?" one character, a backslash makes the next character
// literal), words (runs of non-blank characters) and the blank and punctuation tests. All of it
// steps by whole characters, so a double-byte character is never split.
#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// True for a blank: tab, line feed, carriage return, space, and a double-byte character whose
// single-byte form is a space. c points at a character.
bool judge_is_space(const char* c);
// True when the character continues a word: every single-byte character; a double-byte one only
// under Japanese rules, for the wide letters, signs, space and digits.
bool judge_is_word_char(const char* c);
// True for punctuation: the single-byte punctuation class; a double-byte character only when its
// single-byte form is punctuation.
bool judge_is_punct(const char* c);
// True when every character of the length bytes is punctuation.
bool judge_all_punct(const char* text, size_t length);

enum JudgeCase { kJudgeMatchCase = 0, kJudgeIgnoreCase = 1 };
enum JudgePunct { kJudgeKeepPunct = 0, kJudgeSkipPunct = 1 };
enum JudgeLongest { kJudgeFirstEnd = 0, kJudgeLongestEnd = 1 };

// Matches the pattern at text..end: the end of the matched part, or null. A star tries the
// rest of the pattern from each later position; with kJudgeFirstEnd the first position that
// matches answers, with kJudgeLongestEnd a match reaching end at once, else the furthest one.
const char* judge_wildcard_match(const char* text, const char* end, const char* pattern,
    JudgeCase ignore_case, JudgePunct skip_punct, JudgeLongest longest);

// Up to N values in place, more on the heap: matching a word against a pattern word, the
// common case, allocates nothing. Values are left unset until written.
template <typename T, size_t N> class JudgeBuffer {
public:
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    T* begin() { return large_ ? heap_.data() : in_place_.data(); }
    T* end() { return begin() + size_; }
    const T* begin() const { return large_ ? heap_.data() : in_place_.data(); }
    const T* end() const { return begin() + size_; }
    T& operator[](size_t i) { return begin()[i]; }
    void assign(size_t count, T value)
    {
        large_ = count > N;
        if (large_)
            heap_.assign(count, value);
        else
            std::fill_n(in_place_.begin(), count, value);
        size_ = count;
    }
    void push_back(T value)
    {
        if (!large_ && size_ == N) {
            heap_.assign(in_place_.begin(), in_place_.end());
            large_ = true;
        }
        if (large_) {
            heap_.resize(size_);
            heap_.push_back(value);
        } else {
            in_place_[size_] = value;
        }
        size_++;
    }
    // Drops the values from count on (count at most the size).
    void cut(size_t count) { size_ = count; }

private:
    std::array<T, N> in_place_;
    std::vector<T> heap_;
    size_t size_ = 0;
    bool large_ = false;
};

// The matcher behind judge_wildcard_match, kept for many starts in one text: the results of
// the star rule are remembered by (star, position), so no pattern takes more than
// stars x characters steps however many starts are tried.
class WildcardMatcher {
public:
    WildcardMatcher(const char* text, const char* end, const char* pattern, JudgeCase ignore_case,
        JudgePunct skip_punct, JudgeLongest longest);
    // The same for a pattern of pattern_length bytes (no NUL among them) whose length is known.
    WildcardMatcher(const char* text, const char* end, const char* pattern, size_t pattern_length,
        JudgeCase ignore_case, JudgePunct skip_punct, JudgeLongest longest);
    // The end of a match that starts at start (within the text), or null.
    const char* match_at(const char* start);

private:
    static constexpr int32_t kNone = -1;
    static constexpr int32_t kUnknown = -2;
    struct Tried {
        int32_t at, answer;
    };
    int32_t match(int32_t at, int32_t pattern_at);
    int32_t star(int32_t at, int32_t pattern_at);
    bool candidate(int32_t at, int32_t pattern_at) const;
    int32_t next(int32_t at) const;
    int32_t chars_equal(int32_t at, int32_t pattern_at) const;
    void number_stars();

    const char* text_;
    int32_t length_;
    const char* pattern_;
    int32_t pattern_length_;
    bool ignore_case_, skip_punct_, longest_;
    JudgeBuffer<int32_t, 64> star_number_; // by pattern position after a star run: its number,
                                           // or -1 (empty until the first star)
    int32_t star_count_ = 0;
    JudgeBuffer<int32_t, 96> memo_; // star number x (length + 1)
    // The same for texts too long for memo_ (made when first needed).
    std::unique_ptr<std::unordered_map<int64_t, int32_t>> sparse_;
    JudgeBuffer<Tried, 32> tried_; // positions a star tried, and their answers
};

// The start of the next word at or after text (before end), its length in *length; null when
// only blanks are left.
const char* judge_next_word(const char* text, const char* end, size_t* length);
// The number of words of a NUL-terminated text.
int judge_word_count(const char* text);

// The first character at or after text that no backslash escapes (a backslash skips the
// character after it), or null.
const char* judge_find_char(const char* text, char character);
// Removes every occurrence of a single-byte character in place (never a trail byte).
void judge_remove_char(char* text, char character);
// True at the end of the text, for a blank, for punctuation and for any double-byte character.
bool judge_is_boundary_char(const char* c);
// True when the match match_start..match_end in the text from start is a whole word: in
// single-byte text a boundary character follows a non-empty match; in double-byte text each
// neighbour that is neither blank nor punctuation differs in class from the match's character
// on its side.
bool judge_is_whole_word(const char* start, const char* match_start, const char* match_end);

// A title cleaned of its comment: each backslash is dropped and the character after it kept
// as it is; the text ends at the first "--" no backslash escapes. Whole characters only.
std::string judge_strip_comment(const char* text);
