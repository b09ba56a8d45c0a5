/*
 * Scores one typed line against its model line and adds the counts into PracticeStats. line_judge
 * walks both lines by screen columns, with code_width giving each code one or two columns. Every
 * typed code is counted once by count_typed, and one that lands on an equal model code is also
 * counted by count_correct, together with its key times. Syllables are counted for each jamo
 * field, and single-byte codes for each key slot.
 */
#include "typing/practice/line_judge.h"

#include "typing/data/johab.h"

#include <algorithm>

// The marker is checked first and takes one column whatever its value; other codes from 0x100 up
// take two.
int code_width(uint16_t code)
{
    if (code == kTypedSecondColumn)
        return 1;
    return code >= 0x100 ? 2 : 1;
}

static bool is_syllable(uint16_t code)
{
    return code >= 0x8000 && johab_classify(code) == kJohabHangul;
}

// Per-jamo counters lie in blocks of kJamoFields for each kind after the array's base index: field
// f of kind k is at array + k * kJamoFields + f.
static int32_t& jamo_word(PracticeStats& stats, size_t array, JamoKind kind, int field)
{
    return stats.at(array + size_t(kind) * kJamoFields + size_t(field));
}

// The key a single-byte code counts under; the marker counts as a blank typed.
static size_t key_slot(uint16_t code)
{
    return code < 0x100 ? size_t(stats_key_slot(uint8_t(code))) : 0;
}

static void count_typed(uint16_t code, PracticeStats& stats)
{
    stats.at(kStatsTyped)++;
    if (is_syllable(code)) {
        // Fill fields are counted as well, under their own field index.
        jamo_word(stats, kStatsJamoTyped, kJamoInitial, johab_initial(code))++;
        jamo_word(stats, kStatsJamoTyped, kJamoMedial, johab_medial(code))++;
        jamo_word(stats, kStatsJamoTyped, kJamoFinal, johab_final(code))++;
    } else if (code < 0x100 || code == kTypedSecondColumn)
        stats.at(kStatsKeyTyped + key_slot(code))++;
}

static int32_t capped(int32_t ms) { return std::clamp(ms, 0, kKeyIntervalCap); }

static void count_correct(uint16_t code, const KeyTimes& times, PracticeStats& stats)
{
    stats.at(kStatsCorrect)++;
    if (is_syllable(code)) {
        // A syllable with a final counts three strokes, otherwise two.
        stats.at(kStatsStrokes) += johab_final(code) != kJohabFinalFill ? 3 : 2;
        const struct {
            JamoKind kind;
            int field;
            int32_t ms;
        } fields[] = {
            { kJamoInitial, johab_initial(code), times.initial_ms },
            { kJamoMedial, johab_medial(code), times.medial_ms },
            { kJamoFinal, johab_final(code), times.final_ms },
        };
        for (const auto& f : fields) {
            jamo_word(stats, kStatsJamoTime, f.kind, f.field) += capped(f.ms);
            jamo_word(stats, kStatsJamoCorrect, f.kind, f.field)++;
        }
    } else if (code < 0x100) {
        stats.at(kStatsStrokes)++;
        stats.at(kStatsKeyCorrect + key_slot(code))++;
        stats.at(kStatsKeyTime + key_slot(code)) += capped(times.initial_ms);
    }
}

void line_judge(std::span<const uint16_t> typed, std::span<const uint16_t> model,
    std::span<const KeyTimes> times, PracticeStats& stats)
{
    size_t i = 0;
    size_t j = 0;
    int32_t wt = 0; // columns of the typed codes consumed
    int32_t wm = 0; // columns of the model codes consumed
    size_t counted = 0; // typed codes counted so far: a code met again is not counted again
    while (j < typed.size() && i < model.size()) {
        uint16_t code = typed[j];
        if (counted == j) {
            count_typed(code, stats);
            counted++;
        }
        // While the column counts agree, both cursors advance. The typed code counts as correct
        // only when it equals the model code there, using its times, or zero times when none were
        // recorded.
        if (wt == wm) {
            if (code == model[i])
                count_correct(code, j < times.size() ? times[j] : KeyTimes {}, stats);
            i++;
            j++;
            wt += code_width(code);
            wm = wt;
        } else if (wt < wm) {
            j++;
            wt += code_width(code);
        } else {
            wm += code_width(model[i]);
            i++;
        }
    }
}
