// The word index of an icon: the stems of the words of its texts, hashed into 0..500008 and
// kept either as a bitmap of all hashes or, when shorter, in a coded form (buckets of the hash
// divided by M, a count per bucket, and the remainders). The page search asks it whether an
// icon can hold a word before reading the icon's text.
//
// An entry: u16 (0 for an icon without words), three bytes with the bitmap flag (bit 7 of the
// first) and the 23-bit word count (the first byte's low 7 bits most significant), then the bit
// data, most significant bit of each byte first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

constexpr uint32_t kIndexModulus = 500009;
constexpr size_t kIndexHeader = 5;
constexpr size_t kIndexBitmapBytes = (kIndexModulus + 7) / 8;

// The 8-bit hash of a word with a seed.
uint8_t page_index_hash8(const char* word, uint8_t seed);
// The word's hash: stemmed and lower-cased first, then three seeds modulo 500009.
uint32_t page_index_hash(const char* word);
// 1 when the entry holds the hash, 0 when not (an empty entry holds nothing), -1 when the
// entry is damaged (its count does not fit its bytes, a coded walk would leave them).
int page_index_entry_has(const uint8_t* entry, size_t size, uint32_t hash);
// An entry for these hashes (repeats count once): coded when that takes fewer bits than the
// bitmap, unless bitmap is asked for; no hashes give the entry of an icon without words.
std::vector<uint8_t> page_index_encode(std::vector<uint32_t> hashes, bool bitmap);

// A group's word-index (directory word 96 + 4g) and keyword (97 + 4g) records hold 257 u16
// offsets from the record's start, one per slot and a final one, then the slots' bytes.
constexpr uint32_t kDirWordIndexBase = 96;
constexpr uint32_t kDirKeywordsBase = 97;
constexpr size_t kIndexOffsetTable = 2 * 257;

// Slot n's bytes of such a record: false when the offsets do not rise from the table's end and
// stay inside the record.
bool page_index_record_slot(
    const uint8_t* record, size_t size, uint32_t slot, std::vector<uint8_t>& out);
// The icon's entry from its group's record (keywords or the word index) in the open file: 0, or
// 5002 when the group has no such record or it cannot be loaded or read.
int page_index_load_entry(uint32_t icon, bool keywords, std::vector<uint8_t>& out);

// What one search keeps between the icons it asks about: the last icon and text asked, the
// answer given, and the hashes of the text's words (stemming is most of a question's cost, and
// a search asks the same text of every icon), as typed and translated for the index.
struct PageIndexQuery {
    uint32_t icon = 0;
    std::string text;
    int answer = 0;
    std::string hashed; // the text the hashes are of
    std::vector<uint32_t> hashes;
    int translated = -1; // -1: not worked out yet; 0: the map leaves it; 1: in translated_hashes
    std::vector<uint32_t> translated_hashes;
};
constexpr size_t kIndexWordMax = 63; // longer words are dropped
constexpr size_t kIndexTextMax = 512; // bytes of words taken from a search text

// A query object; null on a double-byte system, where the index is not used.
std::unique_ptr<PageIndexQuery> page_index_create(uint32_t icon);
// 1 when every word of the text (split at blanks and punctuation; the apostrophe stays) is in
// the icon's index, -1 when one is not (and always on a double-byte system: query null), 0
// when the icon has no readable entry, so the text must be read. No word to test answers 1.
// Asked again for the same icon and text, the last answer is reused.
int page_index_query(PageIndexQuery* query, uint32_t icon, const char* text);

// The icon's keyword list (words each ended by a NUL, the list by an empty word), translated
// through the character-set map when it maps index words; empty without one.
std::vector<uint8_t> find_get_keywords(uint32_t icon);
// The icon's keywords one by one (find_get_keywords split at its NULs, up to the empty word).
std::vector<std::string> find_keyword_words(uint32_t icon);
// The offset after the count-th word of a keyword list of size bytes (the list's end when it
// holds fewer).
size_t find_keywords_end(const uint8_t* list, size_t count, size_t size);
