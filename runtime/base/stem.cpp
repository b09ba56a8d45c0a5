/*
 * Reduces an English word to a lower-case stem. stem_word folds ASCII capitals, drops a final 's,
 * then applies at most one of the -ed, -ing or -s rules, and looks up only a word that no rule
 * changed in the irregular table. That table is two RCDATA resources that stem_init finds and
 * keeps in s_table; stem_term empties it, after which every lookup fails and only the rules apply.
 * A final pass trims a doubled l or a silent e, so hoped, hoping and hope all end as hope.
 */
#include "runtime/base/stem.h"

#include "platform/kernel/byte_io.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/resource.h"

#include <cstring>
#include <string>

namespace {

constexpr uint32_t kFormsResource = 100;
constexpr uint32_t kStemsResource = 101;
constexpr size_t kWordBytes = 16;
// A form row is a little-endian 16-bit index into the stems, then the 16-byte form; a form of 16
// characters has no terminator of its own, which word_of supplies.
constexpr size_t kFormRecord = 2 + kWordBytes;

// Pointers into the loaded resources and their counts of whole records; null forms mean the table
// is not loaded.
struct Table {
    const uint8_t* forms = nullptr;
    size_t form_count = 0;
    const uint8_t* stems = nullptr;
    size_t stem_count = 0;
};
Table s_table;

// A 16-byte word of a record, terminated.
const char* word_of(const uint8_t* bytes, char (&out)[17])
{
    std::memcpy(out, bytes, kWordBytes);
    out[kWordBytes] = 0;
    return out;
}

bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// A vowel where y after a consonant counts as one.
bool vowel_at(const std::string& w, size_t i)
{
    // A y at the start of a word or after a vowel is a consonant: both y in "yoyo" are consonants,
    // while the y of "fly" is a vowel.
    return vowel(w[i]) || (w[i] == 'y' && i > 0 && !vowel(w[i - 1]));
}

bool ends_with(const std::string& w, const char* tail)
{
    size_t n = std::strlen(tail);
    return w.size() >= n && w.compare(w.size() - n, n, tail) == 0;
}

int transitions(const std::string& w)
{
    // Counts each place where a vowel is followed by a non-vowel: "hope" gives 1 (o, p) and
    // "relate" gives 2.
    int count = 0;
    for (size_t i = 1; i < w.size(); i++)
        if (vowel_at(w, i - 1) && !vowel_at(w, i))
            count++;
    return count;
}

// Consonant, vowel, consonant at the end; the last consonant not w, x or y.
bool ends_cvc(const std::string& w)
{
    size_t n = w.size();
    if (n < 3)
        return false;
    char last = w[n - 1];
    return !vowel_at(w, n - 3) && vowel_at(w, n - 2) && !vowel_at(w, n - 1) && last != 'w'
        && last != 'x' && last != 'y';
}

// Two equal final letters that are not vowels or y: the last goes unless the word is short or
// ends in f, s or z. True when the rule applied.
bool undouble(std::string& w)
{
    size_t n = w.size();
    // "hopp" loses a p, while "fizz" and "add" keep both letters yet still report the rule as
    // applied, so the caller's further steps are skipped.
    if (n <= 2 || w[n - 1] != w[n - 2] || vowel(w[n - 1]) || w[n - 1] == 'y')
        return false;
    char last = w[n - 1];
    if (n > 3 && last != 'f' && last != 's' && last != 'z')
        w.pop_back();
    return true;
}

void s_rule(std::string& w)
{
    size_t n = w.size();
    // Reached only with four or more letters, so w[n - 2] exists. Without an e before the s only
    // the s goes ("cats" to "cat"); "flies" becomes "fly", "wishes" becomes "wish", and other -es
    // words lose only the s, leaving the e to the final pass.
    if (w[n - 2] != 'e') {
        w.pop_back();
        return;
    }
    if (ends_with(w, "ches") || ends_with(w, "shes") || ends_with(w, "sses")
        || ends_with(w, "zzes"))
        w.resize(n - 2);
    else if (ends_with(w, "ies"))
        w.replace(n - 3, 3, "y");
    else
        w.pop_back();
}

void ing_rule(std::string& w, size_t original_length)
{
    // What comes before -ing must hold a vowel, with y counting after its first letter, or the
    // word is left whole: "thing" keeps its ending because "th" has none.
    std::string rest = w.substr(0, w.size() - 3);
    bool has_vowel = !rest.empty() && vowel(rest[0]);
    for (size_t i = 1; i < rest.size() && !has_vowel; i++)
        has_vowel = vowel(rest[i]) || rest[i] == 'y';
    if (!has_vowel)
        return; // the word stays as it was
    w = rest;
    if (undouble(w) || w.empty())
        return;
    // A v becomes f, and a consonant-vowel-consonant ending gets its e back ("hoping" to "hope").
    // A five-letter word whose stem ends in y after d, h, l, t or v gets ie ("lying" to "lie").
    char last = w.back();
    if (last == 'v')
        w.back() = 'f';
    else if (last != 'y' && ends_cvc(w))
        w += 'e';
    else if (last == 'y' && original_length == 5 && w.size() >= 2
        && std::strchr("dhltv", w[w.size() - 2]))
        w.replace(w.size() - 1, 1, "ie");
}

void ed_rule(std::string& w)
{
    // Undoubles as undouble does ("stopped" to "stop"), turns a final i after other letters into y
    // ("tried" to "try"), and otherwise turns v into f or restores the e of a
    // consonant-vowel-consonant ending.
    w.resize(w.size() - 2);
    if (undouble(w) || w.empty())
        return;
    if (w.back() == 'i') {
        if (w.size() > 1)
            w.back() = 'y';
        return;
    }
    if (w.back() == 'v')
        w.back() = 'f';
    else if (ends_cvc(w))
        w += 'e';
}

// The stem of an irregular form; the last of several rows of one form counts.
bool irregular(const std::string& w, std::string& stem)
{
    if (!s_table.forms || w.size() >= kWordBytes)
        return false;
    // Binary search for the first row whose form sorts after w in plat::lstrcmp order, which the
    // rows must be sorted in; the row before it is the last one equal to w, if any.
    size_t low = 0, high = s_table.form_count;
    char form[17];
    while (low < high) {
        size_t mid = low + (high - low) / 2;
        if (plat::lstrcmp(word_of(s_table.forms + mid * kFormRecord + 2, form), w.c_str()) <= 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0
        || plat::lstrcmp(word_of(s_table.forms + (low - 1) * kFormRecord + 2, form), w.c_str())
            != 0)
        return false;
    uint16_t index = plat::load_u16le(s_table.forms + (low - 1) * kFormRecord);
    // An index past the stems resource counts as no entry.
    if (index >= s_table.stem_count)
        return false;
    char out[17];
    stem = word_of(s_table.stems + size_t(index) * kWordBytes, out);
    return true;
}

} // namespace

bool stem_init()
{
    plat::ResourceBytes forms
        = plat::find_resource(plat::ModuleHandle {}, plat::RT_RCDATA, kFormsResource);
    plat::ResourceBytes stems
        = plat::find_resource(plat::ModuleHandle {}, plat::RT_RCDATA, kStemsResource);
    if (!forms.data || !stems.data)
        return false;
    // Counts are of whole records; bytes after the last full record are ignored.
    s_table = { forms.data, forms.size / kFormRecord, stems.data, stems.size / kWordBytes };
    return true;
}

void stem_term() { s_table = Table {}; }

void stem_word(char* out, const char* word)
{
    std::string w;
    // Input past kStemRoom - 1 characters is dropped here, so done() always fits out.
    for (const char* p = word; *p && w.size() < kStemRoom - 1; p++)
        w += (*p >= 'A' && *p <= 'Z') ? char(*p - 'A' + 'a') : *p;
    auto done = [&] { std::memcpy(out, w.c_str(), w.size() + 1); };
    if (w.size() <= 2)
        return done();
    if (ends_with(w, "'s"))
        w.resize(w.size() - 2);
    if (w.size() <= 3)
        return done();
    // The length after the 's is removed; ing_rule needs it for the ie case.
    size_t length = w.size();
    bool applied = true;
    if (ends_with(w, "ed") && !ends_with(w, "eed"))
        ed_rule(w);
    else if (ends_with(w, "ing") && length >= 5)
        ing_rule(w, length);
    else if (ends_with(w, "s") && !ends_with(w, "ss"))
        s_rule(w);
    else
        applied = false;
    std::string stem;
    // An irregular form returns its stored stem and skips the final pass below.
    if (!applied && irregular(w, stem)) {
        w = stem;
        return done();
    }
    // A double l loses one l. A final e goes when the word has more than one vowel-to-consonant
    // step, or has one and no consonant-vowel-consonant before the e: "relate" becomes "relat",
    // while "hope" keeps its e.
    if (w.size() > 2) {
        if (ends_with(w, "ll")) {
            w.pop_back();
        } else if (w.back() == 'e') {
            std::string before = w.substr(0, w.size() - 1);
            int count = transitions(w);
            if (count > 1 || (count == 1 && !ends_cvc(before))) {
                w = before;
                if (!w.empty() && w.back() == 'v')
                    w.back() = 'f';
            }
        }
    }
    done();
}

size_t stem_form_count() { return s_table.form_count; }
size_t stem_count() { return s_table.stem_count; }

const char* stem_form_at(size_t n, char (&out)[17])
{
    // Row numbers past the table give the empty text.
    return n < s_table.form_count ? word_of(s_table.forms + n * kFormRecord + 2, out)
                                  : (out[0] = 0, out);
}

int stem_irregular(const char* form, char* out, size_t size)
{
    std::string stem;
    // Also fails when the stem and its NUL would not fit in size; the form is matched as given,
    // with no case folding.
    if (size == 0 || !irregular(form, stem) || stem.size() >= size)
        return 0;
    std::memcpy(out, stem.c_str(), stem.size() + 1);
    return 1;
}
