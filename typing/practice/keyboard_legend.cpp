/*
 * Builds the fixed legend table that kKeyboardLegend declares: for each of four layouts, both
 * Shift states and five rows, the code each key types. Small constexpr helpers pack a jamo's Johab
 * field into a 16-bit code with the other two fields filled. Named constants give each jamo and
 * control key a short alias, and the table rows are written from those aliases. Entries past a
 * row's written keys are zero through aggregate initialisation. lessons.cpp reads the table to
 * place keys on the picture and to find home keys, matching codes exactly.
 */
#include "typing/practice/keyboard_legend.h"

namespace {

// Packs an initial into a Johab code: the top bit set, the field in bits 10 to 14, and the medial
// and final fields at the fixed values 2 and 1 that the header calls fill. For example initial(2)
// is 0x8000 | 0x800 | 0x40 | 1 = 0x8841. These fills must equal the ones that initial_code,
// medial_code and final_code in lessons.cpp use, because key_place finds a key only by an exact
// code match.
constexpr uint16_t initial(int field) { return uint16_t(0x8000 | field << 10 | 2 << 5 | 1); }
// Same packing, with the field in bits 5 to 9 and the initial field at 1: medial(3) is 0x8000 |
// 0x400 | 0x60 | 1 = 0x8461.
constexpr uint16_t medial(int field) { return uint16_t(0x8000 | 1 << 10 | field << 5 | 1); }
// The final field takes bits 0 to 4, with initial 1 and medial 2: final_(2) is 0x8000 | 0x400 |
// 0x40 | 2 = 0x8442. Every initial constant here has an initial field of 2 or more, and every
// vowel a medial field of 3 or more, so no final defined here shares a code with them.
constexpr uint16_t final_(int field) { return uint16_t(0x8000 | 1 << 10 | 2 << 5 | field); }

// Initial consonants by their Johab field.
constexpr uint16_t G = initial(2), KK = initial(3), N = initial(4), D = initial(5), TT = initial(6),
                   R = initial(7), M = initial(8), B = initial(9), PP = initial(10),
                   S = initial(11), SS = initial(12), NG = initial(13), J = initial(14),
                   JJ = initial(15), CH = initial(16), K = initial(17), T = initial(18),
                   P = initial(19), H = initial(20);
// Vowels.
constexpr uint16_t A = medial(3), AE = medial(4), YA = medial(5), YAE = medial(6), EO = medial(7),
                   E = medial(10), YEO = medial(11), YE = medial(12), O = medial(13),
                   YO = medial(19), U = medial(20), YU = medial(26), EU = medial(27),
                   UI = medial(28), I = medial(29);
// Final consonants (3-beolsik).
constexpr uint16_t fG = final_(2), fKK = final_(3), fN = final_(5), fNH = final_(7), fD = final_(8),
                   fL = final_(9), fLG = final_(10), fLM = final_(11), fLH = final_(16),
                   fM = final_(17), fB = final_(19), fBS = final_(20), fS = final_(21),
                   fSS = final_(22), fNG = final_(23), fJ = final_(24), fCH = final_(25),
                   fK = final_(26), fT = final_(27), fP = final_(28), fH = final_(29);

// Short aliases keep the rows readable. These header codes lie between 0x08 and 0x14, below every
// printable character and without the top bit that every jamo code has, so they can match no typed
// character.
constexpr uint16_t BS = kLegendBackspace, TAB = kLegendTab, CR = kLegendEnter, SH = kLegendShift,
                   CT = kLegendCtrl, AL = kLegendAlt, CL = kLegendCapsLock;

} // namespace

// clang-format off
const uint16_t kKeyboardLegend[kLegendLayouts][kLegendShifts][kLegendRows][kLegendColumns] = {
    { // 2-beolsik: consonants on the left hand, vowels on the right
        {
            {'`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', BS},
            {TAB, B, J, D, G, S, YO, YEO, YA, AE, E, '[', ']', '\\'},        // ㅂㅈㄷㄱㅅ ㅛㅕㅑㅐㅔ
            {CL, M, N, NG, R, H, O, EO, A, I, ';', '\'', CR},                 // ㅁㄴㅇㄹㅎ ㅗㅓㅏㅣ
            {SH, K, T, CH, P, YU, U, EU, ',', '.', '/', SH},                  // ㅋㅌㅊㅍ ㅠㅜㅡ
            {CT, AL, ' ', AL, CT},
        },
        {
            {'~', '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', BS},
            {TAB, PP, JJ, TT, KK, SS, YO, YEO, YA, YAE, YE, '{', '}', '|'},   // ㅃㅉㄸㄲㅆ ... ㅒㅖ
            {CL, M, N, NG, R, H, O, EO, A, I, ':', '"', CR},
            {SH, K, T, CH, P, YU, U, EU, '<', '>', '?', SH},
            {CT, AL, ' ', AL, CT},
        },
    },
    { // 3-beolsik 390: finals on the left, vowels in the middle, initials on the right
        {
            {'`', fH, fSS, fB, YO, YU, YA, YE, UI, U, K, '-', '=', BS},       // ㅎㅆㅂ(f) ㅛㅠㅑㅖㅢㅜ ㅋ
            {TAB, fS, fL, YEO, AE, EO, R, D, M, CH, P, '[', ']', '\\'},       // ㅅㄹ(f) ㅕㅐㅓ ㄹㄷㅁㅊㅍ
            {CL, fNG, fN, I, A, EU, N, NG, G, J, B, T, CR},                   // ㅇㄴ(f) ㅣㅏㅡ ㄴㅇㄱㅈㅂㅌ
            {SH, fM, fG, E, O, U, S, H, ',', '.', O, SH},                     // ㅁㄱ(f) ㅔㅗㅜ ㅅㅎ ㅗ
            {CT, AL, ' ', AL, CT},
        },
        {
            {'~', fJ, '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', BS},  // ㅈ(f)
            {TAB, fP, fT, fK, YAE, ';', '<', '7', '8', '9', '>', '{', '}', '|'}, // ㅍㅌㅋ(f) ㅒ
            {CL, fD, fNH, fLG, fKK, '/', '\'', '4', '5', '6', ':', '"', CR},      // ㄷㄶㄺㄲ(f)
            {SH, fCH, fBS, fLM, fLH, '!', '0', '1', '2', '3', '?', SH},          // ㅊㅄㄻㅀ(f)
            {CT, AL, ' ', AL, CT},
        },
    },
    { // QWERTY
        {
            {'`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', BS},
            {TAB, 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', '\\'},
            {CL, 'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', CR},
            {SH, 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', SH},
            {CT, AL, ' ', AL, CT},
        },
        {
            {'~', '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', BS},
            {TAB, 'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', '|'},
            {CL, 'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', CR},
            {SH, 'Z', 'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', SH},
            {CT, AL, ' ', AL, CT},
        },
    },
    { // Dvorak
        {
            {'`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '[', ']', BS},
            {TAB, '\'', ',', '.', 'p', 'y', 'f', 'g', 'c', 'r', 'l', '/', '=', '\\'},
            {CL, 'a', 'o', 'e', 'u', 'i', 'd', 'h', 't', 'n', 's', '-', CR},
            {SH, ';', 'q', 'j', 'k', 'x', 'b', 'm', 'w', 'v', 'z', SH},
            {CT, AL, ' ', AL, CT},
        },
        {
            {'~', '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '{', '}', BS},
            {TAB, '"', '<', '>', 'P', 'Y', 'F', 'G', 'C', 'R', 'L', '?', '+', '|'},
            {CL, 'A', 'O', 'E', 'U', 'I', 'D', 'H', 'T', 'N', 'S', '_', CR},
            {SH, ':', 'Q', 'J', 'K', 'X', 'B', 'M', 'W', 'V', 'Z', SH},
            {CT, AL, ' ', AL, CT},
        },
    },
};
// clang-format on
