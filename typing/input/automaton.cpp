#include "typing/input/automaton.h"

#include "platform/ime/ime.h"
#include "typing/data/johab.h"
#include "typing/practice/tutor_settings.h"

void automaton_select_table(int32_t keyboard)
{
    plat::ime_set_hangul_layout(
        keyboard == 1 ? plat::HangulLayout::three_set_390 : plat::HangulLayout::two_set);
}

void automaton_reselect() { automaton_select_table(settings_current().Keyboard); }

// A compatibility jamo's Johab code holds a consonant in its initial field where it can
// begin a syllable; a final needs the final field.
uint16_t automaton_as_final(uint16_t code)
{
    uint32_t jamo = johab_to_unicode(code);
    return jamo >= 0x3131 && jamo <= 0x314E ? johab_final_of_jamo(jamo) : 0;
}

uint16_t automaton_key_code(plat::HangulLayout layout, uint32_t vk, bool shift)
{
    plat::HangulKey key = plat::hangul_key(layout, vk, shift);
    switch (key.role) {
    case plat::JamoRole::none: return key.ch < 0x80 ? key.ch : 0;
    case plat::JamoRole::final: return johab_final_of_jamo(key.ch);
    case plat::JamoRole::initial:
    case plat::JamoRole::medial: return unicode_to_johab(key.ch);
    }
    return 0;
}
