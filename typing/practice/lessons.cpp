/*
 * Turns the lesson tables into key codes and answers the lesson screen's questions about them.
 * lessons_decode fills s_decoded from the four static tables, and lesson_keys, lesson_prepare and
 * word_filter_by_keys read it, so it must run first. key_place, key_rect and key_lighting map a
 * code through kKeyboardLegend to fixed rectangles on the keyboard picture, while syllable_keys
 * and next_key split a Johab syllable into the keys that type it. The word list lives in s_words:
 * word_list_load or word_list_set fills it, word_filter_by_keys picks the words a lesson allows,
 * and drill_line_build draws from them through word_list_random once the key drills end.
 */
#include "typing/practice/lessons.h"

#include "platform/controls/msgbox.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/file.h"
#include "typing/data/johab.h"
#include "typing/data/tutor_paths.h"
#include "typing/practice/keyboard_legend.h"
#include "typing/practice/tutor_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

struct LessonRow {
    const char* name; // UTF-8; the filler pads the columns
    const char* keys; // Korean: hex of Johab codes; English: the keys themselves
};

// clang-format off
const LessonRow kTwoSet[] = {
    {"기본ㅤ 자리", "A0419041B4419C4184E1846187A13B"},
    {"왼손ㅤ 윗줄", "A441A841B841BC419441984188418C41"},
    {"검지ㅤ 자리", "AC41B041D041866185A187418681"},
    {"오른손 윗줄", "856184A1848184C185418581"},
    {"왼손ㅤ 밑줄", "C441C841C041CC41"},
    {"오른손 밑줄", "87612C2E2F"},
    {"숫자ㅤ 익힘", "31323334353637383930"},
    {"기호ㅤ 익힘", "21402324255E262A28292D3D5F2B5B5D7B7D2C2E2F3C3E3F3A2227"},
};
// As in every table here, the last two rows are the lessons that kLessonNoWordStage keeps from a
// word stage in drill_line_build.
const LessonRow kThreeSet[] = {
    {"기본ㅤㅤ 자리", "8457844587A18461B4418841B841A441"},
    {"오른손ㅤ 윗줄", "9C419441A041C041CC41"},
    {"왼손ㅤㅤ 윗줄", "845584498561848184C184E1"},
    {"오른손 아랫줄", "AC41D0419041C841"},
    {"왼손ㅤ 아랫줄", "84518442854185A186818761"},
    {"오른손 맨윗줄", "85818781C4419C4185A1"},
    {"왼손ㅤ 맨윗줄", "845D845684538661874184A1"},
    {"윗받침ㅤ 익힘", "84488447844A84438458845C845B845A84598454844B8450"},
    {"숫자ㅤㅤ 익힘", "31323334353637383930"},
    {"기호ㅤㅤ 익힘", "21402324255E262A28292D3D5F2B5B5D7B7D2C2E2F3C3E3F3A2227"},
};
// English rows list the keys themselves; lessons_decode lowers the letters, so 'A' becomes the
// code of 'a' while other characters stay as written.
const LessonRow kQwerty[] = {
    {"기본ㅤ 자리", "ASDFJKL;"}, {"왼손ㅤ 윗줄", "QWER"}, {"검지ㅤ 자리", "TYGHBN"},
    {"오른손 윗줄", "UIOP"}, {"왼손ㅤ 밑줄", "ZXCV"}, {"오른손 밑줄", "M,<>./?"},
    {"숫자ㅤ 익힘", "1234567890"}, {"기호ㅤ 익힘", "!@#$%^&*()_+-=[]{},./<>?:\"'"},
};
const LessonRow kDvorak[] = {
    {"기본ㅤ 자리", "AOEUHTNS"}, {"오른손 윗줄", "GCRL"}, {"검지ㅤ 자리", "YFIDXB"},
    {"왼손ㅤ 윗줄", "',.P"}, {"오른손 밑줄", "MWVZ"}, {"왼손ㅤ 밑줄", ";QJK"},
    {"숫자ㅤ 익힘", "1234567890"}, {"기호ㅤ 익힘", "!@#$%^&*()_+-=[]{}/<>?:\""},
};
// clang-format on

const std::span<const LessonRow> kTables[kLessonLayouts] = { kTwoSet, kThreeSet, kQwerty, kDvorak };
// Chooses hex decoding in lessons_decode and jamo splitting in syllable_keys.
constexpr bool kKorean[kLessonLayouts] = { true, true, false, false };
// Caps the total number of keys across all of one layout's lessons; lessons_decode fails when a
// table exceeds it.
constexpr size_t kMaxLayoutKeys = 100;

struct Decoded {
    std::vector<std::vector<uint16_t>> lessons[kLessonLayouts];
};
// Shared by every lookup; empty until lessons_decode succeeds, and again after lessons_free.
Decoded s_decoded;

bool valid_layout(int layout) { return layout >= 0 && layout < kLessonLayouts; }

// Only digits and upper-case A to F count. Any other character, lower-case hex included, gives -1
// and makes decode_hex fail.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex text: 4 digits for a code with the top bit set, else 2.
bool decode_hex(const char* text, std::vector<uint16_t>& out)
{
    std::string_view s(text);
    // i advances by 2 or 4 per code, so well-formed text ends the loop exactly at its end, and a
    // dangling digit fails the length check instead.
    for (size_t i = 0; i < s.size();) {
        // Called only after both digits were checked, so a -1 never reaches the shift.
        auto byte_at = [&](size_t at) { return hex_digit(s[at]) << 4 | hex_digit(s[at + 1]); };
        if (i + 2 > s.size() || hex_digit(s[i]) < 0 || hex_digit(s[i + 1]) < 0)
            return false;
        int first = byte_at(i);
        // A first byte below 0x80 is a single-byte character, so "31" yields 0x31. Otherwise the
        // code is two bytes and needs four digits, with the first byte becoming the high one.
        if (!(first & 0x80)) {
            out.push_back(uint16_t(first));
            i += 2;
            continue;
        }
        if (i + 4 > s.size() || hex_digit(s[i + 2]) < 0 || hex_digit(s[i + 3]) < 0)
            return false;
        out.push_back(uint16_t(first << 8 | byte_at(i + 2)));
        i += 4;
    }
    return true;
}

uint16_t lower(uint16_t code) { return code < 0x80 ? uint16_t(std::tolower(code)) : code; }

// Johab jamo codes: an initial, a medial or a final alone.
uint16_t initial_code(int field)
{
    return uint16_t(0x8000 | field << 10 | kJohabMedialFill << 5 | kJohabFinalFill);
}
uint16_t medial_code(int field)
{
    return uint16_t(0x8000 | kJohabInitialFill << 10 | field << 5 | kJohabFinalFill);
}
uint16_t final_code(int field)
{
    return uint16_t(0x8000 | kJohabInitialFill << 10 | kJohabMedialFill << 5 | field);
}

// Compound vowels by medial field: the two vowels that type them.
struct Pair {
    int field;
    int first;
    int second;
};
constexpr Pair kCompoundVowels[] = { { 14, 13, 3 }, { 15, 13, 4 }, { 18, 13, 29 }, { 21, 20, 7 },
    { 22, 20, 10 }, { 23, 20, 29 }, { 28, 27, 29 } };
// 3-beolsik types this compound with a key of its own, so syllable_keys splits it only on
// 2-beolsik.
constexpr int kVowelUi = 28;
// Finals by field: on 2-beolsik the initials' fields that type them (second 0 for one key).
constexpr Pair kFinalsTwoSet[] = { { 2, 2, 0 }, { 3, 3, 0 }, { 4, 2, 11 }, { 5, 4, 0 },
    { 6, 4, 14 }, { 7, 4, 20 }, { 8, 5, 0 }, { 9, 7, 0 }, { 10, 7, 2 }, { 11, 7, 8 }, { 12, 7, 9 },
    { 13, 7, 11 }, { 14, 7, 18 }, { 15, 7, 19 }, { 16, 7, 20 }, { 17, 8, 0 }, { 19, 9, 0 },
    { 20, 9, 11 }, { 21, 11, 0 }, { 22, 12, 0 }, { 23, 13, 0 }, { 24, 14, 0 }, { 25, 16, 0 },
    { 26, 17, 0 }, { 27, 18, 0 }, { 28, 19, 0 }, { 29, 20, 0 } };
// 3-beolsik: the clusters typed as two final keys.
constexpr Pair kFinalsThreeSet[]
    = { { 4, 2, 21 }, { 6, 5, 24 }, { 12, 9, 19 }, { 13, 9, 21 }, { 14, 9, 27 }, { 15, 9, 28 } };
// 3-beolsik: double initials typed as the single one twice.
constexpr Pair kDoubleInitials[]
    = { { 3, 2, 2 }, { 6, 5, 5 }, { 10, 9, 9 }, { 12, 11, 11 }, { 15, 14, 14 } };

// Linear search that returns the entry for field, or nullptr. Each field appears at most once in
// each of these tables.
template <size_t N> const Pair* find_pair(const Pair (&table)[N], int field)
{
    for (const Pair& p : table)
        if (p.field == field)
            return &p;
    return nullptr;
}

} // namespace

int layout_index()
{
    const TutorSettings& settings = settings_current();
    // Language 0 picks the Korean pair of layouts and any other value the English pair; Keyboard 1
    // picks the second of the pair. For example, Language 1 with Keyboard 1 gives 2 + 1 = 3
    // (Dvorak), and Language 0 with Keyboard 2 gives 0.
    return (settings.Language == 0 ? 0 : 2) + (settings.Keyboard == 1 ? 1 : 0);
}

int lesson_count(int layout) { return valid_layout(layout) ? int(kTables[layout].size()) : 0; }

bool lessons_decode()
{
    // Decodes into a local copy and replaces s_decoded only when every layout succeeds, so a
    // broken table leaves the earlier lessons in place.
    Decoded decoded;
    for (int layout = 0; layout < kLessonLayouts; ++layout) {
        size_t total = 0;
        for (const LessonRow& row : kTables[layout]) {
            std::vector<uint16_t> keys;
            if (kKorean[layout]) {
                if (!decode_hex(row.keys, keys))
                    return false;
            } else {
                for (const char* p = row.keys; *p; ++p)
                    keys.push_back(lower(uint8_t(*p)));
            }
            total += keys.size();
            decoded.lessons[layout].push_back(std::move(keys));
        }
        // Checked once all of a layout's rows are decoded, against the sum of their keys.
        if (total > kMaxLayoutKeys)
            return false;
    }
    s_decoded = std::move(decoded);
    return true;
}

void lessons_free() { s_decoded = {}; }

std::span<const uint16_t> lesson_keys(int layout, int lesson)
{
    // Bounded by the decoded vectors rather than the tables, so calls made before lessons_decode
    // return an empty span.
    if (!valid_layout(layout) || lesson < 0 || size_t(lesson) >= s_decoded.lessons[layout].size())
        return {};
    // The span points into s_decoded and becomes invalid once lessons_decode or lessons_free
    // replaces it.
    return s_decoded.lessons[layout][size_t(lesson)];
}

const char* lesson_name(int layout, int lesson)
{
    if (!valid_layout(layout) || lesson < 0 || lesson >= lesson_count(layout))
        return "";
    return kTables[layout][size_t(lesson)].name;
}

std::string lesson_keys_text(int layout, int lesson)
{
    std::vector<uint16_t> codes;
    // A blank goes between keys but not before the first, so keys 'a' and 's' give "a s".
    for (uint16_t key : lesson_keys(layout, lesson)) {
        if (!codes.empty())
            codes.push_back(' ');
        codes.push_back(key);
    }
    return codes_to_dbcs(codes);
}

KeyPlace key_place(int layout, uint16_t code)
{
    if (!valid_layout(layout) || code == 0)
        return {};
    // Unshifted rows are searched before shifted ones and the first match wins. A key whose legend
    // is the same in both states, such as a 2-beolsik vowel on the upper letter row, therefore
    // reports shift false.
    for (int shift = 0; shift < kLegendShifts; ++shift)
        for (int row = 0; row < kLegendRows; ++row)
            for (int column = 0; column < kLegendRowLength[row]; ++column)
                if (kKeyboardLegend[layout][shift][row][column] == code)
                    return { row, column, shift == 1 };
    if (code == ' ')
        return { kLegendRows - 1, kLegendSpaceColumn, false };
    return {};
}

int key_finger_position(const KeyPlace& place)
{
    // The bottom row and a missing place (row -1) have no finger position.
    if (place.row < 0 || place.row >= kLegendRows - 1)
        return 0;
    // Column 0 counts as position 1, and columns past 10 count as 10, so Backspace, Enter and the
    // bracket keys fall to position 10.
    return std::clamp(place.column, 1, 10);
}

uint16_t home_key(int layout, uint16_t code)
{
    int position = key_finger_position(key_place(layout, code));
    if (position == 0)
        return 'a';
    // The home key is the unshifted home-row key in the column of the finger position: on QWERTY,
    // 'q' at row 1 column 1 gives position 1 and so 'a'. Korean home keys are Johab codes, which
    // lower leaves unchanged.
    return lower(kKeyboardLegend[layout][0][2][position]);
}

std::vector<uint16_t> syllable_keys(int layout, uint16_t code)
{
    // Non-Korean layouts and single-byte codes are their own key; code 0 gives no keys.
    if (code < 0x80 || !kKorean[layout])
        return code ? std::vector<uint16_t> { code } : std::vector<uint16_t> {};
    bool three = layout == 1;
    std::vector<uint16_t> keys;
    int initial = johab_initial(code);
    int medial = johab_medial(code);
    int final = johab_final(code);
    if (initial != kJohabInitialFill) {
        // On 3-beolsik a double initial is typed as its single initial twice. 2-beolsik keeps it
        // as one code, which its legend has on the shifted row.
        const Pair* twice = three ? find_pair(kDoubleInitials, initial) : nullptr;
        keys.push_back(initial_code(twice ? twice->first : initial));
        if (twice)
            keys.push_back(initial_code(twice->second));
    }
    if (medial != kJohabMedialFill) {
        const Pair* two
            = three && medial == kVowelUi ? nullptr : find_pair(kCompoundVowels, medial);
        keys.push_back(medial_code(two ? two->first : medial));
        if (two)
            keys.push_back(medial_code(two->second));
    }
    // A final field of 0 is skipped just like the fill.
    if (final != kJohabFinalFill && final != 0) {
        if (three) {
            const Pair* two = find_pair(kFinalsThreeSet, final);
            keys.push_back(final_code(two ? two->first : final));
            if (two)
                keys.push_back(final_code(two->second));
        } else if (const Pair* p = find_pair(kFinalsTwoSet, final)) {
            keys.push_back(initial_code(p->first));
            if (p->second)
                keys.push_back(initial_code(p->second));
        }
    }
    return keys;
}

uint16_t next_key(
    int layout, uint16_t model_under_last, uint16_t model_next, uint16_t last_typed, bool interim)
{
    // While a syllable is still being composed, its keys so far are compared with the model
    // syllable's keys. If they are a strict prefix, the model's next key is due: wanted G, A, fN
    // against typed G, A gives fN. A mismatch or a finished syllable falls through to the next
    // model code.
    if (interim && model_under_last) {
        std::vector<uint16_t> wanted = syllable_keys(layout, model_under_last);
        std::vector<uint16_t> typed = syllable_keys(layout, last_typed);
        if (typed.size() < wanted.size() && std::equal(typed.begin(), typed.end(), wanted.begin()))
            return wanted[typed.size()];
    }
    std::vector<uint16_t> keys = syllable_keys(layout, model_next);
    // Only the first key of the next code is returned; its later keys are found once that syllable
    // is being composed.
    return keys.empty() ? 0 : keys.front();
}

plat::Rect key_rect(const KeyPlace& place)
{
    if (place.row < 0)
        return {};
    // The bottom row lights one fixed rectangle, whatever the column.
    if (place.row == kLegendRows - 1)
        return { 196, 371, 444, 402 };
    // Rows are 36 pixels apart and keys are 34 pixels high and wide. Column 0 runs from x 49 to
    // the row's offset, and the last column stretches to x 588. For row 1 column 3: top 224 + 36 =
    // 260, bottom 294, left 104 + 36 * 2 = 176, right 210.
    int32_t top = 224 + 36 * place.row;
    int32_t bottom = top + 34;
    if (place.column == 0)
        return { 49, top, kLegendRowOffset[place.row], bottom };
    int32_t left = kLegendRowOffset[place.row] + 36 * (place.column - 1);
    int32_t right = place.column == kLegendRowLength[place.row] - 1 ? 588 : left + 34;
    return { left, top, right, bottom };
}

plat::Rect finger_rect(int finger)
{
    // Fingers 0 to 3 are 28-pixel squares starting at x 43, and fingers 4 to 7 start at x 486, so
    // finger 5 gives left 486 + 28 = 514.
    int32_t left = finger < 4 ? 43 + 28 * finger : 486 + 28 * (finger - 4);
    return { left, 155, left + 28, 155 + 28 };
}

Lighting key_lighting(int layout, uint16_t key)
{
    Lighting lighting;
    KeyPlace place = key_place(layout, key);
    if (place.row < 0)
        return lighting;
    lighting.keys.push_back(key_rect(place));
    int position = key_finger_position(place);
    bool left_hand = position >= 1 && position <= 5;
    // A shifted key also lights a Shift rectangle. Positions 1 to 5, the left part of the picture,
    // light the rectangle at x 498, and all other positions light the one at x 50.
    if (place.shift)
        lighting.keys.push_back(left_hand ? plat::Rect { 498, 332, 498 + 88, 332 + 34 }
                                          : plat::Rect { 50, 332, 50 + 79, 332 + 34 });
    // Maps positions 1..10 to the eight finger pictures: positions 4 and 5 share finger 3,
    // positions 6 and 7 share finger 4, and position 0 gives -1.
    static constexpr int kFingerOfPosition[11] = { -1, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7 };
    lighting.finger = kFingerOfPosition[position];
    return lighting;
}

// --- the word list ------------------------------------------------------------------------------

namespace {

// filtered and ends run in parallel, with one entry for each kept word.
struct WordList {
    // -1 until a list is set. word_list_load reloads only when the settings' language differs from
    // this or the list is empty.
    int language = -1;
    std::vector<std::string> words; // Johab
    std::vector<uint32_t> filtered; // indexes into words
    std::vector<size_t> ends; // running byte count of the filtered words
    size_t shortest = 0;
};
WordList s_words;

constexpr char kWordFile[2][9] = { "WORD.KOR", "WORD.ENG" };
constexpr size_t kWordFileMaxBytes = 1 << 24;

} // namespace

std::vector<std::string> word_list_parse(std::string_view bytes, bool korean)
{
    std::vector<std::string> words;
    size_t at = 0;
    while (at < bytes.size()) {
        // Any run of tab, blank, CR or LF separates words. Consecutive separators give empty runs,
        // which are skipped, and words that become empty after conversion are dropped.
        size_t end = bytes.find_first_of("\t \r\n", at);
        if (end == std::string_view::npos)
            end = bytes.size();
        if (end > at) {
            std::string word(bytes.substr(at, end - at));
            if (korean)
                word = wansung_to_johab(word);
            if (!word.empty())
                words.push_back(std::move(word));
        }
        at = end + 1;
    }
    return words;
}

namespace {

bool read_all(const std::string& path, std::string& bytes)
{
    plat::FileHandle file = plat::create_file(
        path, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    if (!file)
        return false;
    int64_t size = plat::get_file_size(file);
    // A negative size or one above 1 << 24 bytes fails. The file is read in a single call that
    // must deliver every byte; an empty file succeeds with no bytes.
    bool ok = size >= 0 && size_t(size) <= kWordFileMaxBytes;
    if (ok) {
        bytes.resize(size_t(size));
        uint32_t got = 0;
        ok = bytes.empty()
            || (plat::read_file(file, bytes.data(), uint32_t(bytes.size()), &got)
                && got == bytes.size());
    }
    plat::close_handle(file);
    return ok;
}

} // namespace

bool word_list_load()
{
    int language = settings_current().Language == 0 ? 0 : 1;
    if (s_words.language == language && !s_words.words.empty())
        return true;
    std::string path = path_in_data_folder(kWordFile[language]);
    std::string bytes;
    // A file that cannot be read, or that holds fewer than kWordFileMinBytes bytes, counts as
    // missing: the user is told and the list is cleared.
    if (!read_all(path, bytes) || bytes.size() < kWordFileMinBytes) {
        std::string format = plat::utf8_to_code_page(949, "%s 구성요소가 없습니다.");
        // The buffer fits the format with its %s replaced by the path, plus the terminator. A
        // negative snprintf result leaves the text empty.
        std::string text(format.size() + path.size() + 1, '\0');
        int length = std::snprintf(text.data(), text.size(), format.c_str(), path.c_str());
        text.resize(length > 0 ? size_t(length) : 0);
        plat::message_box(
            {}, text.c_str(), plat::utf8_to_code_page(949, "뷔렌타자교사").c_str(), plat::MB_OK);
        word_list_free();
        return false;
    }
    std::vector<std::string> words = word_list_parse(bytes, language == 0);
    word_list_set(language, words);
    // True only when the file held at least one word.
    return !s_words.words.empty();
}

void word_list_set(int language, std::span<const std::string> words)
{
    // Also resets filtered, ends and shortest, so word_filter_by_keys must run again before any
    // word is drawn.
    s_words = {};
    s_words.language = language;
    s_words.words.assign(words.begin(), words.end());
}

void word_list_free() { s_words = {}; }
size_t word_list_size() { return s_words.words.size(); }
size_t word_filtered_count() { return s_words.filtered.size(); }
size_t word_filtered_shortest() { return s_words.shortest; }

size_t word_filter_by_keys(int layout, int lesson)
{
    s_words.filtered.clear();
    s_words.ends.clear();
    s_words.shortest = 0;
    // The last lesson and an invalid layout keep every word without checking its codes.
    bool all = !valid_layout(layout) || lesson >= lesson_count(layout) - 1;
    bool initials[32] = {}, medials[32] = {}, finals[32] = {}, bytes[128] = {};
    // Collects what lessons 0 through lesson teach: single-byte keys are lowered, and jamo keys
    // mark each field that is not a fill. Fields are 5 bits wide, so 32 entries cover them.
    for (int i = 0; !all && i <= lesson; ++i) {
        for (uint16_t key : lesson_keys(layout, i)) {
            if (key < 0x80) {
                bytes[lower(key)] = true;
                continue;
            }
            // a key teaches the fields it does not leave filled
            initials[johab_initial(key)] |= johab_initial(key) != kJohabInitialFill;
            medials[johab_medial(key)] |= johab_medial(key) != kJohabMedialFill;
            finals[johab_final(key)] |= johab_final(key) != kJohabFinalFill;
        }
    }
    auto fits = [&](const std::string& word) {
        // A word fits when every code's parts were taught: a byte by its lowered value, and a
        // syllable by its initial and medial, then by its final if it has one.
        for (uint16_t code : dbcs_to_codes(word)) {
            if (code < 0x80) {
                if (!bytes[lower(code)])
                    return false;
                continue;
            }
            int final = johab_final(code);
            if (!initials[johab_initial(code)] || !medials[johab_medial(code)])
                return false;
            if (final == kJohabFinalFill)
                continue;
            // 3-beolsik needs the final itself to have been taught. Other layouts need the initial
            // keys that kFinalsTwoSet types the final with, and a final missing from that table
            // rejects the word.
            if (layout == 1) {
                if (!finals[final])
                    return false;
                continue;
            }
            const Pair* p = find_pair(kFinalsTwoSet, final);
            if (!p || !initials[p->first] || (p->second && !initials[p->second]))
                return false;
        }
        return true;
    };
    size_t total = 0;
    for (size_t i = 0; i < s_words.words.size(); ++i) {
        const std::string& word = s_words.words[i];
        if (!all && !fits(word))
            continue;
        s_words.filtered.push_back(uint32_t(i));
        total += word.size();
        s_words.ends.push_back(total);
        // 0 means no word yet, so the first kept word sets shortest.
        s_words.shortest = s_words.shortest ? std::min(s_words.shortest, word.size()) : word.size();
    }
    return s_words.filtered.size();
}

std::string word_list_random()
{
    if (s_words.ends.empty() || s_words.ends.back() == 0)
        return {};
    // Picks a random byte offset below the total length and takes the first word whose running end
    // exceeds it, so longer words are more likely. Lengths 4, 2 and 6 give ends 4, 6 and 12, and
    // offset 5 lands in the second word.
    size_t offset = size_t(std::rand()) % s_words.ends.back();
    size_t at = size_t(
        std::upper_bound(s_words.ends.begin(), s_words.ends.end(), offset) - s_words.ends.begin());
    return s_words.words[s_words.filtered[at]];
}

// --- drills -------------------------------------------------------------------------------------

void lesson_prepare(LessonRun& run, int layout, int lesson)
{
    if (lesson < 0 || lesson >= lesson_count(layout))
        lesson = 0;
    run.layout = layout;
    run.lesson = lesson;
    run.pairs.clear();
    std::span<const uint16_t> keys = lesson_keys(layout, lesson);
    for (size_t i = 0; i < keys.size(); ++i) {
        // Lesson 0 pairs each key with the next one, wrapping around: keys a, s, d give (a, s),
        // (s, d), (d, a). Later lessons pair each key with its finger's home key.
        uint16_t partner = lesson == 0 ? keys[(i + 1) % keys.size()] : home_key(layout, keys[i]);
        run.pairs.emplace_back(keys[i], partner);
    }
    run.pair_position = 0;
    run.line_count = 0;
    // Filtered now so that the word stage can check word_filtered_shortest.
    word_filter_by_keys(layout, lesson);
}

bool drill_line_build(std::string& out, LessonRun& run, size_t width, int32_t repeats)
{
    if (repeats <= 0)
        repeats = 2;
    out.clear();
    if (run.stage == 0) {
        if (run.line_count >= repeats) {
            ++run.pair_position;
            run.line_count = 0;
        }
        if (run.pair_position < 0 || size_t(run.pair_position) >= run.pairs.size()) {
            run.pair_position = 0;
            run.line_count = 0;
            // After the last pair the drill restarts. The word stage follows only for lessons
            // before the last kLessonNoWordStage ones, and only when the shortest filtered word
            // fits the width; false tells the caller to read run.stage.
            bool words = run.lesson < lesson_count(run.layout) - kLessonNoWordStage
                && word_filtered_shortest() > 0 && word_filtered_shortest() <= width;
            run.stage = words ? 1 : 0;
            return false;
        }
        // Each order holds the key twice and the partner twice, so pair (a, s) with "kpkp" gives
        // "asas".
        static constexpr char kOrders[6][5] = { "kkpp", "kpkp", "kppk", "ppkk", "pkpk", "pkkp" };
        auto [key, partner] = run.pairs[size_t(run.pair_position)];
        std::vector<uint16_t> codes;
        for (const char* p = kOrders[std::rand() % 6]; *p; ++p)
            codes.push_back(*p == 'k' ? key : partner);
        out = codes_to_dbcs(codes);
        ++run.line_count;
        return true;
    }
    // Words drawn at random while they fit; a bounded number of draws, so a list of long
    // words cannot hold the line up, and no line at all when no word fits.
    size_t shortest = word_filtered_shortest();
    // The word stage gives twice as many lines as one key pair, and ends at once when no filtered
    // word fits.
    if (run.line_count >= 2 * repeats || shortest == 0 || shortest > width) {
        run.stage = 0;
        run.line_count = 0;
        return false;
    }
    constexpr int kDraws = 64;
    // Drawing stops once even the shortest word plus a blank would not fit. A word too long for
    // the room left is skipped, not cut.
    for (int draw = 0; draw < kDraws && out.size() + (out.empty() ? 0 : 1) + shortest <= width;
         ++draw) {
        std::string word = word_list_random();
        size_t need = out.size() + (out.empty() ? 0 : 1) + word.size();
        if (need > width)
            continue;
        if (!out.empty())
            out += ' ';
        out += word;
    }
    // A line can still be empty when every draw was too long; the stage then returns to key
    // drills.
    if (out.empty()) {
        run.stage = 0;
        run.line_count = 0;
        return false;
    }
    ++run.line_count;
    return true;
}
