// The English stemmer: a word reduced to its stem (lower case), so that a search for a word
// finds its inflected forms. Endings -s, -ed and -ing follow rules; irregular forms (went, ate,
// children ...) come from the runtime's RCDATA 100 (the forms, sorted, with their stems'
// indexes) and 101 (the stems).
#pragma once
#include <cstddef>

constexpr size_t kStemRoom = 64; // a stem buffer: 63 characters and the NUL

// Finds the two resources: true only when both are there. A required start-up step.
[[nodiscard]] bool stem_init();
void stem_term();
// Writes the stem of word into out (kStemRoom bytes); words past 63 characters are cut.
void stem_word(char* out, const char* word);

// The irregular table as loaded: its counts, row n's form, and the stem the lookup gives for a
// form (1 when the table holds it). Short words and words with a regular ending never reach the
// lookup in stem_word.
size_t stem_form_count();
size_t stem_count();
const char* stem_form_at(size_t n, char (&out)[17]);
int stem_irregular(const char* form, char* out, size_t size);
