/*
 * Tests the Hangul composer and its key tables for two layouts, two_set (2-beolsik) and
 * three_set_390. Fixed tables check how jamo or keys compose, how Backspace takes keys back, the
 * key mappings both ways, hangul_keys_of and hangul_may_become. Loops over all 11,172 precomposed
 * syllables (U+AC00 to U+D7A3) check that each one's keys type it back. Two reference models,
 * ReferenceTyping and ReferenceThreeSet, share the text-and-block state of ReferenceText and are
 * compared with the composer over thousands of seeded random key runs. A death test checks that a
 * composer state no keystrokes could reach stops at the next keystroke.
 */
#include "platform/ime/hangul.h"
#include "platform/window/keyboard.h"
#include "tests/invariant_skip.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using namespace plat;

struct ComposeCase {
    const char* name;
    const char16_t* jamo; // typed in order
    const char16_t* committed; // finished on the way
    const char16_t* composing; // left in composition
};

// In these 2-beolsik cases jamo are fed straight in; committed is what the composer finishes along
// the way and composing is what it still holds.
static const ComposeCase kComposeCases[] = {
    { "syllable without final", u"ㄱㅏ", u"", u"가" },
    { "syllable with final", u"ㅎㅏㄴ", u"", u"한" },
    { "a consonant after a final starts the next syllable", u"ㅎㅏㄴㄱ", u"한", u"ㄱ" },
    { "a vowel after a final takes it along", u"ㅎㅏㄴㅏ", u"하", u"나" },
    { "compound final", u"ㄷㅏㄹㄱ", u"", u"닭" },
    { "a vowel takes the second part of a compound final", u"ㄷㅏㄹㄱㅣ", u"달", u"기" },
    { "compound vowel", u"ㄱㅗㅏㄴ", u"", u"관" },
    { "a vowel that does not combine starts anew", u"ㄱㅏㅏ", u"가", u"ㅏ" },
    { "lone vowel", u"ㅏ", u"", u"ㅏ" },
    { "two consonants stay apart", u"ㄱㄴ", u"ㄱ", u"ㄴ" },
    { "doubled consonant cannot end a syllable", u"ㄱㅏㄸ", u"가", u"ㄸ" },
    { "doubled final moves whole", u"ㄱㅏㅆㅓ", u"가", u"써" },
    { "a final that does not combine starts anew", u"ㄱㅏㄴㄴ", u"간", u"ㄴ" },
    { "a cluster typed alone", u"ㅂㅅ", u"", u"ㅄ" },
    { "another cluster typed alone", u"ㄹㄱ", u"", u"ㄺ" },
    { "a vowel takes the second consonant of a lone cluster", u"ㄱㅅㅏ", u"ㄱ", u"사" },
    { "a consonant after a lone cluster starts anew", u"ㄹㅎㄴ", u"ㅀ", u"ㄴ" },
    { "doubled consonants make no cluster", u"ㄱㄱ", u"ㄱ", u"ㄱ" },
};

TEST(HangulComposer, JamoBuildSyllablesAsTyped)
{
    for (const ComposeCase& c : kComposeCases) {
        SCOPED_TRACE(c.name);
        HangulComposer composer;
        std::u16string committed;
        for (const char16_t* at = c.jamo; *at; at++)
            hangul_feed(composer, *at, committed);
        EXPECT_TRUE(committed == c.committed);
        EXPECT_TRUE(hangul_composition(composer) == c.composing);
    }
}

TEST(HangulComposer, BackspaceTakesBackOneKeystroke)
{
    HangulComposer composer;
    std::u16string committed;
    for (char16_t jamo : std::u16string(u"ㄷㅏㄹㄱㅣ"))
        hangul_feed(composer, jamo, committed);
    // ㄷㅏㄹㄱㅣ commits 달 and leaves 기; taking back ㅣ leaves ㄱ, taking back ㄱ leaves nothing, and a
    // third Backspace does not reach into the committed 달.
    const char16_t* steps[] = { u"ㄱ", u"", u"" };
    for (const char16_t* expected : steps) {
        hangul_backspace(composer);
        EXPECT_TRUE(hangul_composition(composer) == expected);
    }
    EXPECT_FALSE(hangul_backspace(composer)) << "nothing left to take back";
    // A compound vowel and final come apart one key at a time.
    for (char16_t jamo : std::u16string(u"ㄱㅗㅏㄹㄱ"))
        hangul_feed(composer, jamo, committed);
    // ㄱㅗㅏㄹㄱ composes 괅; each Backspace removes one key, so the final cluster and the compound
    // vowel each come apart in two steps.
    const char16_t* more[] = { u"괄", u"과", u"고", u"ㄱ" };
    for (const char16_t* expected : more) {
        hangul_backspace(composer);
        EXPECT_TRUE(hangul_composition(composer) == expected);
    }
}

TEST(HangulKeys, TwoBeolsikLayoutAndDecomposition)
{
    // hangul_key_jamo maps a letter's virtual key and Shift to its 2-beolsik jamo, and returns 0
    // for a key with none.
    EXPECT_EQ(hangul_key_jamo('R', false), u'ㄱ');
    EXPECT_EQ(hangul_key_jamo('R', true), u'ㄲ');
    EXPECT_EQ(hangul_key_jamo('K', true), u'ㅏ') << "Shift changes only some keys";
    EXPECT_EQ(hangul_key_jamo('P', true), u'ㅖ');
    EXPECT_EQ(hangul_key_jamo('1', false), 0);
    uint32_t vk = 0;
    bool shift = false;
    // hangul_jamo_key is the inverse: it reports the key and whether Shift is needed, and fails
    // for a jamo no single key types.
    ASSERT_TRUE(hangul_jamo_key(u'ㅃ', vk, shift));
    EXPECT_EQ(vk, uint32_t('Q'));
    EXPECT_TRUE(shift);
    EXPECT_FALSE(hangul_jamo_key(u'ㄳ', vk, shift)) << "clusters take two keys";
    // Decomposition gives the jamo in typing order, splitting compound vowels and clusters; a
    // character that is not Hangul gives an empty string.
    EXPECT_TRUE(hangul_decompose(u'닭') == u"ㄷㅏㄹㄱ");
    EXPECT_TRUE(hangul_decompose(u'왜') == u"ㅇㅗㅐ");
    EXPECT_TRUE(hangul_decompose(u'ㅢ') == u"ㅡㅣ");
    EXPECT_TRUE(hangul_decompose(u'A').empty());
    // Every syllable's keys compose back into the syllable.
    for (char16_t syllable = 0xAC00; syllable <= 0xD7A3; syllable++) {
        HangulComposer composer;
        std::u16string committed;
        for (char16_t jamo : hangul_decompose(syllable))
            hangul_feed(composer, jamo, committed);
        // Typing the whole decomposition must finish nothing early and leave exactly the syllable
        // composing.
        ASSERT_TRUE(
            committed.empty() && hangul_composition(composer) == std::u16string(1, syllable))
            << int(syllable);
    }
}

// 390 keys as the US keyboard's characters: "kf" is the initial ㄱ and the vowel ㅏ.
static HangulComposer type_390(const char* keys, std::u16string& committed)
{
    HangulComposer composer;
    for (const char* at = keys; *at; at++) {
        uint32_t vk = 0;
        bool shift = false;
        // '<' stands for Backspace; every other character is looked up as a key on the US
        // keyboard.
        if (*at == '<') {
            hangul_backspace(composer);
            continue;
        }
        // keyboard_key_for_char gives the virtual key and Shift state that type a US character, so
        // 'D' arrives as Shift plus the D key.
        EXPECT_TRUE(keyboard_key_for_char(uint8_t(*at), vk, shift)) << *at;
        hangul_feed(composer, HangulLayout::three_set_390,
            hangul_key(HangulLayout::three_set_390, vk, shift), committed);
    }
    return composer;
}

// Here the jamo field holds the US-keyboard characters typed, as type_390 reads them; committed
// and composing are the Hangul expected.
static const ComposeCase kThreeSetCases[] = {
    // jamo: the keys typed, '<' Backspace
    { "initial and vowel", u"kf", u"", u"가" },
    { "with a final", u"kfs", u"", u"간" },
    { "an initial typed twice doubles", u"kkf", u"", u"까" },
    { "only once", u"kkk", u"ㄲ", u"ㄱ" },
    { "an initial after a syllable starts the next", u"kfk", u"가", u"ㄱ" },
    { "a vowel after a final does not take it along", u"kfsf", u"간", u"ㅏ" },
    { "compound vowel with the right-hand ㅗ", u"k/f", u"", u"과" },
    { "compound vowel with the left-hand ㅗ", u"kvf", u"", u"과" },
    { "ㅢ has a key of its own", u"k8", u"", u"긔" },
    { "ㅢ typed as two vowels", u"kgd", u"", u"긔" },
    { "a cluster from two final keys", u"kfxq", u"", u"갃" },
    { "a cluster on a key of its own", u"kfD", u"", u"갉" },
    { "finals that do not combine", u"kfss", u"간", u"ㄴ" },
    { "a final without a vowel stands alone", u"ks", u"ㄱ", u"ㄴ" },
    { "a final after a lone vowel stands alone", u"fs", u"ㅏ", u"ㄴ" },
    { "a cluster typed alone", u"xq", u"", u"ㄳ" },
    { "a second vowel that does not combine", u"kff", u"가", u"ㅏ" },
    { "Backspace takes back one key at a time", u"kkfD<", u"", u"까" },
    { "down to the single initial", u"kkfD<<<", u"", u"ㄱ" },
    { "Shift+1 is the final ㅈ", u"if!uf", u"맞", u"다" },
    { "the final ㅅ typed twice doubles", u"kfqq", u"", u"갔" },
    { "the final ㄱ typed twice doubles", u"kfxx", u"", u"갂" },
    { "a doubled final takes no third", u"kfqqq", u"갔", u"ㅅ" },
    { "the doubled final comes apart with Backspace", u"kfxx<", u"", u"각" },
};

// The 390 arrangement, every key of the four rows with and without Shift.
TEST(HangulKeys, ThreeSetLayoutKeyByKey)
{
    // Short role names for the table; c marks a key that types its character as is, taking no part
    // in a syllable.
    const JamoRole f = JamoRole::final, m = JamoRole::medial, i = JamoRole::initial,
                   c = JamoRole::none;
    static const struct {
        char key; // the US keyboard's unshifted character
        // What the key gives without and with Shift: a character and the role it plays in a
        // syllable.
        HangulKey plain;
        HangulKey shifted;
    } kKeys[] = {
        { '`', { u'`', c }, { u'~', c } },
        { '1', { u'ㅎ', f }, { u'ㅈ', f } },
        { '2', { u'ㅆ', f }, { u'@', c } },
        { '3', { u'ㅂ', f }, { u'#', c } },
        { '4', { u'ㅛ', m }, { u'$', c } },
        { '5', { u'ㅠ', m }, { u'%', c } },
        { '6', { u'ㅑ', m }, { u'^', c } },
        { '7', { u'ㅖ', m }, { u'&', c } },
        { '8', { u'ㅢ', m }, { u'*', c } },
        { '9', { u'ㅜ', m }, { u'(', c } },
        { '0', { u'ㅋ', i }, { u')', c } },
        { '-', { u'-', c }, { u'_', c } },
        { '=', { u'=', c }, { u'+', c } },
        { 'q', { u'ㅅ', f }, { u'ㅍ', f } },
        { 'w', { u'ㄹ', f }, { u'ㅌ', f } },
        { 'e', { u'ㅕ', m }, { u'ㅋ', f } },
        { 'r', { u'ㅐ', m }, { u'ㅒ', m } },
        { 't', { u'ㅓ', m }, { u';', c } },
        { 'y', { u'ㄹ', i }, { u'<', c } },
        { 'u', { u'ㄷ', i }, { u'7', c } },
        { 'i', { u'ㅁ', i }, { u'8', c } },
        { 'o', { u'ㅊ', i }, { u'9', c } },
        { 'p', { u'ㅍ', i }, { u'>', c } },
        { '[', { u'[', c }, { u'{', c } },
        { ']', { u']', c }, { u'}', c } },
        { '\\', { u'\\', c }, { u'|', c } },
        { 'a', { u'ㅇ', f }, { u'ㄷ', f } },
        { 's', { u'ㄴ', f }, { u'ㄶ', f } },
        { 'd', { u'ㅣ', m }, { u'ㄺ', f } },
        { 'f', { u'ㅏ', m }, { u'ㄲ', f } },
        { 'g', { u'ㅡ', m }, { u'/', c } },
        { 'h', { u'ㄴ', i }, { u'\'', c } },
        { 'j', { u'ㅇ', i }, { u'4', c } },
        { 'k', { u'ㄱ', i }, { u'5', c } },
        { 'l', { u'ㅈ', i }, { u'6', c } },
        { ';', { u'ㅂ', i }, { u':', c } },
        { '\'', { u'ㅌ', i }, { u'"', c } },
        { 'z', { u'ㅁ', f }, { u'ㅊ', f } },
        { 'x', { u'ㄱ', f }, { u'ㅄ', f } },
        { 'c', { u'ㅔ', m }, { u'ㄻ', f } },
        { 'v', { u'ㅗ', m }, { u'ㅀ', f } },
        { 'b', { u'ㅜ', m }, { u'!', c } },
        { 'n', { u'ㅅ', i }, { u'0', c } },
        { 'm', { u'ㅎ', i }, { u'1', c } },
        { ',', { u',', c }, { u'2', c } },
        { '.', { u'.', c }, { u'3', c } },
        { '/', { u'ㅗ', m }, { u'?', c } },
    };
    for (const auto& row : kKeys) {
        SCOPED_TRACE(std::string(1, row.key));
        uint32_t vk = 0;
        bool shift = false;
        // The table is written by unshifted US characters, so each must map back to a virtual key
        // before both Shift states are checked.
        ASSERT_TRUE(keyboard_key_for_char(uint8_t(row.key), vk, shift));
        EXPECT_EQ(hangul_key(HangulLayout::three_set_390, vk, false), row.plain);
        EXPECT_EQ(hangul_key(HangulLayout::three_set_390, vk, true), row.shifted);
    }
}

TEST(HangulComposer, ThreeSetKeysTypeTheirRoles)
{
    for (const ComposeCase& c : kThreeSetCases) {
        SCOPED_TRACE(c.name);
        std::string keys;
        for (const char16_t* at = c.jamo; *at; at++)
            keys += char(*at);
        std::u16string committed;
        HangulComposer composer = type_390(keys.c_str(), committed);
        EXPECT_TRUE(committed == c.committed);
        EXPECT_TRUE(hangul_composition(composer) == c.composing);
    }
}

// Every keystroke of hangul_keys_of is one the layout has, and they type the character back.
TEST(HangulKeys, ThreeSetKeysOfEverySyllableAndJamoTypeItBack)
{
    // A key counts as typeable when some virtual key from 1 to 255 gives it, with or without
    // Shift.
    auto typeable = [](HangulKey key) {
        for (uint32_t vk = 1; vk < 256; vk++) {
            if (hangul_key(HangulLayout::three_set_390, vk, false) == key
                || hangul_key(HangulLayout::three_set_390, vk, true) == key)
                return true;
        }
        return false;
    };
    std::vector<char16_t> all;
    // U+3131 to U+3163 are the compatibility jamo, consonants then vowels, so every lone jamo is
    // checked as well as every syllable.
    for (char16_t ch = 0x3131; ch <= 0x3163; ch++)
        all.push_back(ch);
    for (char16_t ch = 0xAC00; ch <= 0xD7A3; ch++)
        all.push_back(ch);
    for (char16_t ch : all) {
        std::vector<HangulKey> keys = hangul_keys_of(HangulLayout::three_set_390, ch);
        ASSERT_FALSE(keys.empty()) << int(ch);
        HangulComposer composer;
        std::u16string committed;
        for (HangulKey key : keys) {
            ASSERT_TRUE(typeable(key)) << int(ch) << " needs " << int(key.ch);
            hangul_feed(composer, HangulLayout::three_set_390, key, committed);
        }
        // The keys must compose the character exactly, committing nothing on the way.
        ASSERT_TRUE(committed.empty() && hangul_composition(composer) == std::u16string(1, ch))
            << int(ch);
    }
    // As the lessons teach them: doubled initials by repetition, ㅢ on one key, six clusters as
    // two.
    using K = std::vector<HangulKey>;
    const JamoRole i = JamoRole::initial, m = JamoRole::medial, f = JamoRole::final;
    // 꽉: the doubled initial ㄲ is typed as ㄱ twice, and ㅘ as ㅗ then ㅏ.
    EXPECT_EQ(hangul_keys_of(HangulLayout::three_set_390, u'꽉'),
        (K { { u'ㄱ', i }, { u'ㄱ', i }, { u'ㅗ', m }, { u'ㅏ', m }, { u'ㄱ', f } }));
    // Where a cluster has a key of its own, as ㄺ does, hangul_keys_of uses that key; ㄵ in 앉 has
    // none, so it takes ㄴ and ㅈ as two finals.
    EXPECT_EQ(hangul_keys_of(HangulLayout::three_set_390, u'읽'),
        (K { { u'ㅇ', i }, { u'ㅣ', m }, { u'ㄺ', f } }));
    EXPECT_EQ(hangul_keys_of(HangulLayout::three_set_390, u'앉'),
        (K { { u'ㅇ', i }, { u'ㅏ', m }, { u'ㄴ', f }, { u'ㅈ', f } }));
    EXPECT_EQ(
        hangul_keys_of(HangulLayout::three_set_390, u'의'), (K { { u'ㅇ', i }, { u'ㅢ', m } }));
    EXPECT_EQ(hangul_keys_of(HangulLayout::three_set_390, u'ㄶ'), (K { { u'ㄶ', f } }));
    // 2-beolsik has no single key for ㅢ, so it is typed as ㅡ then ㅣ.
    EXPECT_EQ(hangul_keys_of(HangulLayout::two_set, u'의'),
        (K { { u'ㅇ', i }, { u'ㅡ', m }, { u'ㅣ', m } }));
    EXPECT_TRUE(hangul_keys_of(HangulLayout::three_set_390, u'A').empty());
}

TEST(HangulKeys, WhatASyllableBeingComposedMayStillBecome)
{
    const HangulLayout two = HangulLayout::two_set, three = HangulLayout::three_set_390;
    static const struct {
        const char* name;
        HangulLayout layout;
        char16_t composing;
        const char16_t* text;
        bool may;
    } kCases[] = {
        { "the syllable itself", two, u'한', u"한", true },
        { "on its way", two, u'하', u"한", true },
        { "a compound vowel on its way", two, u'고', u"과", true },
        { "2-beolsik: a final that moves on", two, u'한', u"하나", true },
        { "a compound final whose second part moves on", two, u'닭', u"달기", true },
        { "a final that cannot move on", two, u'한', u"하기", false },
        { "2-beolsik: ㄱ never becomes ㄲ", two, u'ㄱ', u"까", false },
        { "390: ㄱ typed twice is ㄲ", three, u'ㄱ', u"까", true },
        { "390: ㅅ typed twice as a final is ㅆ", three, u'갓', u"갔", true },
        { "390: ㅆ either way", three, u'갔', u"갔", true },
        { "390: a final never moves on", three, u'간', u"가나", false },
        { "nothing composed", two, 0, u"가", false },
        { "past the text", two, u'가', u"", false },
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        // hangul_may_become tells whether further keystrokes could turn the composing character
        // into what text begins with; nothing composed, or an empty text, gives false.
        EXPECT_EQ(hangul_may_become(row.layout, row.composing, row.text), row.may);
    }
}

// An independent model of 2-beolsik typing, to check the composer against: the jamo typed for
// the current block are kept as they are, and a jamo joins them when the longer run still reads
// as one block; else a vowel takes a trailing final consonant along, and anything else
// finishes the block. Blocks are drawn with the syllable arithmetic of the standard.
// What the reference models share: the finished text and the keys of the block being typed,
// which Backspace takes back one at a time before it deletes a character.
template <typename Block, typename Model> struct ReferenceText {
    std::u16string text;
    Block block;
    // Backspace takes back the last key of the block being typed, and only when the block is empty
    // deletes a finished character.
    void backspace()
    {
        if (!block.empty())
            block.pop_back();
        else if (!text.empty())
            text.pop_back();
    }
    // What the user sees: the finished text followed by the block drawn by the model's own draw.
    std::u16string shown() const { return text + Model::draw(block); }
};

class ReferenceTyping : public ReferenceText<std::u16string, ReferenceTyping> {
    // Lets the base class reach the private draw.
    friend struct ReferenceText<std::u16string, ReferenceTyping>;

public:
    void key(char letter, bool shift)
    {
        // Shift picks the shifted jamo only on keys that have one; a letter not in the table does
        // nothing.
        for (const LayoutKey& k : kLayout) {
            if (k.letter == letter)
                return feed(shift && k.shifted ? k.shifted : k.plain);
        }
    }
    void space()
    {
        // A space always ends the block, committing whatever it draws.
        finish();
        text += u' ';
    }

private:
    struct LayoutKey {
        char letter;
        char16_t plain;
        char16_t shifted; // 0: Shift types the plain jamo
    };
    // The 2-beolsik letter keys, the same layout hangul_key_jamo answers for, written out
    // independently.
    static constexpr LayoutKey kLayout[] = {
        { 'q', u'ㅂ', u'ㅃ' },
        { 'w', u'ㅈ', u'ㅉ' },
        { 'e', u'ㄷ', u'ㄸ' },
        { 'r', u'ㄱ', u'ㄲ' },
        { 't', u'ㅅ', u'ㅆ' },
        { 'y', u'ㅛ', 0 },
        { 'u', u'ㅕ', 0 },
        { 'i', u'ㅑ', 0 },
        { 'o', u'ㅐ', u'ㅒ' },
        { 'p', u'ㅔ', u'ㅖ' },
        { 'a', u'ㅁ', 0 },
        { 's', u'ㄴ', 0 },
        { 'd', u'ㅇ', 0 },
        { 'f', u'ㄹ', 0 },
        { 'g', u'ㅎ', 0 },
        { 'h', u'ㅗ', 0 },
        { 'j', u'ㅓ', 0 },
        { 'k', u'ㅏ', 0 },
        { 'l', u'ㅣ', 0 },
        { 'z', u'ㅋ', 0 },
        { 'x', u'ㅌ', 0 },
        { 'c', u'ㅊ', 0 },
        { 'v', u'ㅍ', 0 },
        { 'b', u'ㅠ', 0 },
        { 'n', u'ㅜ', 0 },
        { 'm', u'ㅡ', 0 },
    };
    // The 19 initial consonants in the standard's order, so a consonant's index is its initial
    // number in the syllable arithmetic.
    static constexpr std::u16string_view kLeads = u"ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ";
    // The 27 final consonants in the standard's order after '_' at index 0 for no final, so an
    // index is the final number directly.
    static constexpr std::u16string_view kTails
        = u"_ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ";
    // Pairs typed as two jamo, three characters each: first, second, joined.
    static constexpr std::u16string_view kVowelPairs
        = u"ㅗㅏㅘㅗㅐㅙㅗㅣㅚㅜㅓㅝㅜㅔㅞㅜㅣㅟㅡㅣㅢ";
    static constexpr std::u16string_view kTailPairs
        = u"ㄱㅅㄳㄴㅈㄵㄴㅎㄶㄹㄱㄺㄹㅁㄻㄹㅂㄼㄹㅅㄽㄹㅌㄾㄹㅍㄿㄹㅎㅀㅂㅅㅄ";

    // U+314F (ㅏ) to U+3163 (ㅣ) are the compatibility vowels; v - 0x314F is the vowel number.
    static bool vowel(char16_t j) { return j >= 0x314F && j <= 0x3163; }
    static char16_t pair(std::u16string_view pairs, char16_t a, char16_t b)
    {
        // Scans the list three characters at a time; anything not listed as a pair gives 0.
        for (size_t i = 0; i + 2 < pairs.size(); i += 3) {
            if (pairs[i] == a && pairs[i + 1] == b)
                return pairs[i + 2];
        }
        return 0;
    }
    // The vowel of jamo[from..], one or a pair, and how many jamo it took; 0 when none.
    static char16_t vowel_at(const std::u16string& jamo, size_t from, size_t& used)
    {
        // For ㄱㅗㅏ from 1, two vowels are taken and ㅘ returned; two vowels that do not pair, as ㅏㅏ,
        // return 0 with used still 2.
        used = 0;
        if (from >= jamo.size() || !vowel(jamo[from]))
            return 0;
        used = 1;
        if (from + 1 < jamo.size() && vowel(jamo[from + 1])) {
            used = 2;
            return pair(kVowelPairs, jamo[from], jamo[from + 1]);
        }
        return jamo[from];
    }
    // What a run of jamo shows as one block; 0 when it is not one block.
    static char16_t block_of(const std::u16string& jamo)
    {
        // Runs are read as one vowel or vowel pair alone, a lone consonant, two consonants forming
        // a cluster, or an initial, a vowel and up to two finals.
        if (jamo.empty())
            return 0;
        size_t used = 0;
        if (vowel(jamo[0])) {
            char16_t v = vowel_at(jamo, 0, used);
            return used == jamo.size() ? v : 0;
        }
        if (jamo.size() == 1)
            return jamo[0];
        char16_t v = vowel_at(jamo, 1, used);
        if (!v)
            return jamo.size() == 2 ? pair(kTailPairs, jamo[0], jamo[1]) : 0;
        size_t rest = jamo.size() - 1 - used;
        // A final that is itself a vowel, such as the extra ㅏ in ㄱㅗㅏㅏ, or a consonant missing from
        // kTails, such as ㄸ, makes find fail or vowel(tail) reject it.
        char16_t tail = rest == 0 ? u'_'
            : rest == 1           ? jamo.back()
            : rest == 2           ? pair(kTailPairs, jamo[jamo.size() - 2], jamo.back())
                                  : 0;
        size_t lead = kLeads.find(jamo[0]);
        size_t t = tail ? kTails.find(tail) : std::u16string_view::npos;
        if (lead == std::u16string_view::npos || t == std::u16string_view::npos || vowel(tail))
            return 0;
        // ㄷㅏㄹㄱ: initial 3, vowel 0, ㄹㄱ pairs to ㄺ at final 9, so 0xAC00 + (3 * 21 + 0) * 28 + 9 =
        // U+B2ED, 닭.
        return char16_t(0xAC00 + (lead * 21 + (v - 0x314F)) * 28 + t);
    }
    static std::u16string draw(const std::u16string& jamo)
    {
        char16_t one = block_of(jamo);
        // A run that is not one block draws as nothing; feed never keeps such a run.
        return one ? std::u16string(1, one) : std::u16string();
    }
    void feed(char16_t jamo)
    {
        // A jamo joins the block whenever the longer run still draws as one block.
        if (block_of(block + jamo)) {
            block += jamo;
            return;
        }
        // A vowel that cannot join takes the block's last consonant along: 한 + ㅏ commits 하 and
        // starts 나, and from 닭 only ㄱ moves, giving 달 and 기. The size test keeps a lone consonant
        // from being moved out of its own block.
        if (vowel(jamo) && block.size() >= 2 && !vowel(block.back())) {
            char16_t moving = block.back();
            block.pop_back();
            // The shortened block is committed before the moved consonant and the vowel start a
            // new one, as ㄱㅅ + ㅏ commits ㄱ and starts 사.
            finish();
            block = { moving, jamo };
            return;
        }
        finish();
        block = jamo;
    }
    void finish()
    {
        // A block is only ever a run that draws, so nothing typed is lost here.
        text += draw(block);
        block.clear();
    }
};

// The composer driven as an edit field would drive it: a backspace with nothing composed
// deletes a character, a space finishes the syllable.
struct ComposerTyping {
    HangulComposer composer;
    std::u16string text;

    void key(char letter, bool shift)
    {
        // Letter keys' virtual codes are their uppercase ASCII, so the lowercase letter is shifted
        // up to 'A' to 'Z'.
        hangul_feed(composer, hangul_key_jamo(uint32_t(letter - 'a' + 'A'), shift), text);
    }
    void space()
    {
        // Space commits the composition and starts a fresh composer, as ReferenceTyping::space
        // does.
        text += hangul_composition(composer);
        composer = HangulComposer {};
        text += u' ';
    }
    void backspace()
    {
        // The composer takes back a key first; only when it has nothing to take back is a
        // character deleted.
        if (!hangul_backspace(composer) && !text.empty())
            text.pop_back();
    }
    std::u16string shown() const { return text + hangul_composition(composer); }
};

static std::string utf8_of(const std::u16string& text)
{
    std::string out;
    // Each non-ASCII unit is written as a three-byte sequence, which covers the Hangul compared
    // here, so a failure prints readable text.
    for (char16_t ch : text) {
        if (ch < 0x80)
            out += char(ch);
        else {
            out += char(0xE0 | ch >> 12);
            out += char(0x80 | (ch >> 6 & 0x3F));
            out += char(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

TEST(HangulComposer, AgreesWithAReferenceOverRandomTyping)
{
    // Keys weighted towards what makes the hard cases: clusters (r s f q then t g w ...),
    // compound vowels (h n m then k o l j p), Shift for the doubled consonants, backspaces.
    const std::string keys = "qwertyuiopasdfghjklzxcvbnmrrsffqqttgghhnnmmkkollj";
    // 3000 seeds of 40 steps each; a seed's run is fixed, so the logged keys reproduce a failure.
    for (uint32_t seed = 1; seed <= 3000; seed++) {
        std::mt19937 random(seed);
        ReferenceTyping reference;
        ComposerTyping typed;
        std::string log;
        for (int step = 0; step < 40; step++) {
            // Rolls below 8 press Backspace, 8 to 12 a space, the rest a letter, with Shift for
            // rolls 13 to 22.
            uint32_t roll = random() % 100;
            if (roll < 8) {
                reference.backspace();
                typed.backspace();
                log += '<';
            } else if (roll < 13) {
                reference.space();
                typed.space();
                log += ' ';
            } else {
                char letter = keys[random() % keys.size()];
                bool shift = roll < 23;
                reference.key(letter, shift);
                typed.key(letter, shift);
                // Shifted letters are logged in uppercase, so the log reads as the keys pressed.
                log += shift ? char(letter - 'a' + 'A') : letter;
            }
            // Both sides must show the same text after every step, not just at the end.
            ASSERT_EQ(utf8_of(typed.shown()), utf8_of(reference.shown()))
                << "seed " << seed << " keys \"" << log << "\"";
        }
    }
}

// An independent model of 390 typing: the keys of the current block are kept with their roles,
// and a key joins them when the longer run still reads as one block (initials, then vowels,
// then finals, each at most two that pair up, ㄱ and ㅅ doubling as finals too; finals only
// after an initial and a vowel, or alone); else it begins the next block.
class ReferenceThreeSet : public ReferenceText<std::vector<HangulKey>, ReferenceThreeSet> {
    friend struct ReferenceText<std::vector<HangulKey>, ReferenceThreeSet>;

public:
    void key(HangulKey k)
    {
        // Keys that play no part in a syllable leave the model unchanged.
        if (k.role == JamoRole::none)
            return;
        std::vector<HangulKey> longer = block;
        longer.push_back(k);
        // A key that cannot join ends the block; unlike 2-beolsik, nothing moves on to the next
        // one.
        if (draw(longer).empty()) {
            text += draw(block);
            block.clear();
        }
        block.push_back(k);
    }
    void space()
    {
        text += draw(block) + u" ";
        block.clear();
    }

private:
    // One jamo, or two that pair (three characters each: first, second, both); 0 for none.
    static char16_t part(const std::vector<char16_t>& jamo, std::u16string_view pairs)
    {
        // Two jamo are looked up three characters at a time; three or more, or an unlisted pair,
        // give 0.
        if (jamo.size() == 1)
            return jamo[0];
        for (size_t i = 0; jamo.size() == 2 && i + 2 < pairs.size(); i += 3) {
            if (pairs[i] == jamo[0] && pairs[i + 1] == jamo[1])
                return pairs[i + 2];
        }
        return 0;
    }
    static std::u16string draw(const std::vector<HangulKey>& keys)
    {
        std::vector<char16_t> parts[3];
        int last = 0;
        for (const HangulKey& k : keys) {
            // Keys reaching draw have a role, so any not initial or medial is a final.
            int at = k.role == JamoRole::initial ? 0 : k.role == JamoRole::medial ? 1 : 2;
            // Roles must come in the order initial, vowel, final; a vowel after a final, for
            // example, means the run is not one block.
            if (at < last)
                return u"";
            last = at;
            parts[at].push_back(k.ch);
        }
        if (keys.empty())
            return u"";
        // Initial pairs are the five doubled consonants typed by repetition.
        char16_t lead = parts[0].empty() ? 0 : part(parts[0], u"ㄱㄱㄲㄷㄷㄸㅂㅂㅃㅅㅅㅆㅈㅈㅉ");
        char16_t vowel
            = parts[1].empty() ? 0 : part(parts[1], u"ㅗㅏㅘㅗㅐㅙㅗㅣㅚㅜㅓㅝㅜㅔㅞㅜㅣㅟㅡㅣㅢ");
        char16_t tail = parts[2].empty()
            ? 0
            : part(parts[2],
                u"ㄱㅅㄳㄴㅈㄵㄴㅎㄶㄹㄱㄺㄹㅁㄻㄹㅂㄼㄹㅅㄽㄹㅌㄾㄹㅍㄿㄹㅎㅀㅂㅅㅄㄱㄱㄲㅅㅅㅆ");
        if ((!parts[0].empty() && !lead) || (!parts[1].empty() && !vowel)
            || (!parts[2].empty() && !tail))
            return u"";
        int present = (lead != 0) + (vowel != 0) + (tail != 0);
        // A single jamo or pair with no other part stands alone, as a lone ㄳ or ㅏ does.
        if (present == 1)
            return std::u16string(1, lead ? lead : vowel ? vowel : tail);
        if (!lead || !vowel)
            return u""; // a final needs both, a vowel after a lone final starts anew
        size_t l = std::u16string_view(u"ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ").find(lead);
        size_t t = tail
            ? std::u16string_view(u"_ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ")
                  .find(tail)
            : 0;
        // t is 0 with no final because '_' sits at index 0; with ㄲ typed as two ㄱ and ㅏ this gives
        // 0xAC00 + (1 * 21 + 0) * 28 = U+AE4C, 까.
        return std::u16string(1, char16_t(0xAC00 + (l * 21 + (vowel - 0x314F)) * 28 + t));
    }
};

TEST(HangulComposer, ThreeSetAgreesWithAReferenceOverRandomTyping)
{
    // The keys of the four rows, each with and without Shift.
    const std::string keys = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./kkkjjfff/9xq";
    for (uint32_t seed = 1; seed <= 2000; seed++) {
        std::mt19937 random(seed);
        ReferenceThreeSet reference;
        HangulComposer composer;
        std::u16string text;
        std::string log;
        for (int step = 0; step < 40; step++) {
            uint32_t roll = random() % 100;
            if (roll < 8) {
                reference.backspace();
                // Backspace goes to the composer first and deletes a character only when it had
                // nothing to take back.
                if (!hangul_backspace(composer) && !text.empty())
                    text.pop_back();
                log += '<';
            } else if (roll < 13) {
                reference.space();
                text += hangul_composition(composer) + u" ";
                composer = HangulComposer {};
                log += '_';
            } else {
                uint32_t vk = 0;
                bool shift = false;
                ASSERT_TRUE(
                    keyboard_key_for_char(uint8_t(keys[random() % keys.size()]), vk, shift));
                // Shift comes from the roll, not from the character picked, so rolls 13 to 29
                // press each key shifted.
                shift = roll < 30;
                HangulKey key = hangul_key(HangulLayout::three_set_390, vk, shift);
                reference.key(key);
                hangul_feed(composer, HangulLayout::three_set_390, key, text);
                // The log records the virtual key, '^' for Shift, '<' for Backspace and '_' for a
                // space.
                log += char(vk) + std::string(shift ? "^" : "");
            }
            ASSERT_EQ(utf8_of(text + hangul_composition(composer)), utf8_of(reference.shown()))
                << "seed " << seed << " keys \"" << log << "\"";
        }
    }
}

// The composer is a plain record its owner may write: a state no keystrokes lead to is stopped
// at the next one, naming the rule, before it is drawn as some other syllable.
TEST(HangulComposerDeathTest, AnIllegalStateStopsTheNextKeystroke)
{
    SKIP_WITHOUT_INVARIANTS();
    // The threadsafe style runs each death statement in a freshly started copy of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct BrokenCase {
        HangulComposer state;
        const char* rule;
    };
    // The first state has a consonant where the rule wants a vowel in medial; the second has jamo
    // but an empty key list. The rule texts are regular expressions, so their parentheses and bars
    // are escaped.
    const BrokenCase cases[] = {
        { { u'ㄱ', u'ㄴ', 0, { { u'ㄱ', JamoRole::initial }, { u'ㄴ', JamoRole::initial } } },
            "!c.medial \\|\\| is_vowel\\(c.medial\\)" },
        { { u'ㄱ', u'ㅏ', 0, {} }, "hangul_composing\\(c\\) == !c.keys.empty\\(\\)" },
    };
    for (const BrokenCase& c : cases) {
        SCOPED_TRACE(c.rule);
        HangulComposer composer = c.state;
        std::u16string committed;
        EXPECT_DEATH(hangul_feed(composer, u'ㅣ', committed), c.rule);
    }
}

} // namespace
