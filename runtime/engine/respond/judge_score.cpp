/*
 * Keeps the learner's score in one file-wide ScoreCounters, which is bumped as interactions are
 * counted and responses matched, read and written through numbered variables, and saved as a
 * 20-byte little-endian block by the scores slot's module handler. Each count is a 16-bit counter
 * that stops at 65535. The total is a double that grows by each matched response's finite score.
 * An interaction and its responses count only when some response of it carries a status option.
 * Clearing keeps the total, while Init and reset zero everything.
 */
#include "runtime/engine/respond/judge_score.h"

#include "platform/kernel/byte_io.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/icon_props.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The single set of counters every function here reads or changes; Init, Restore, clear and reset
// replace it whole.
ScoreCounters s_scores;

// Writes the layout judge_scores_decode reads: the six counters as u16 at bytes 0..11 in field
// order, then the total's bit pattern as two u32 halves, low half at 12 and high half at 16, 20
// bytes in all (kScoreSavedSize).
void encode(uint8_t* out)
{
    const uint16_t words[] = { s_scores.interactions, s_scores.responses, s_scores.correct,
        s_scores.wrong, s_scores.first_correct, s_scores.first_wrong };
    for (size_t n = 0; n < std::size(words); n++)
        plat::store_u16le(out + 2 * n, words[n]);
    uint64_t bits = 0;
    // Copies the bits rather than converting the value, so the total comes back from decode
    // exactly as it was.
    std::memcpy(&bits, &s_scores.total, sizeof bits);
    plat::store_u32le(out + 12, uint32_t(bits));
    plat::store_u32le(out + 16, uint32_t(bits >> 32));
}

void decode(const uint8_t* in) { s_scores = judge_scores_decode(in); }

// Saturating increment: at 0xFFFF the counter stays put instead of wrapping to 0.
void bump(uint16_t& counter)
{
    if (counter < 0xFFFF)
        counter++;
}

// Share of part in part + other, rounded down by integer division, and 0 when both are 0 so there
// is no division by zero. Example: 3 correct and 1 wrong gives 3 * 100 / 4 = 75, and the wrong
// share is 1 * 100 / 4 = 25.
int percent(int part, int other) { return part + other ? part * 100 / (part + other) : 0; }

} // namespace

ScoreCounters judge_scores_decode(const uint8_t* in)
{
    ScoreCounters out;
    uint16_t* words[] = { &out.interactions, &out.responses, &out.correct, &out.wrong,
        &out.first_correct, &out.first_wrong };
    for (size_t n = 0; n < std::size(words); n++)
        *words[n] = plat::load_u16le(in + 2 * n);
    // The high half is shifted into bits 32..63, the reverse of the split in encode.
    uint64_t bits = plat::load_u32le(in + 12) | uint64_t(plat::load_u32le(in + 16)) << 32;
    std::memcpy(&out.total, &bits, sizeof bits);
    return out;
}

bool judge_interaction_is_judged(IconId interaction)
{
    // Children are walked in order and the walk stops at the first nonzero status; an interaction
    // without children is not judged.
    for (IconId response = node_first_child(interaction); response; response = node_next(response))
        if (node_get_attr(response, kAttrRespStatus) != 0)
            return true;
    return false;
}

bool judge_count_interaction(IconId interaction)
{
    if (!judge_interaction_is_judged(interaction))
        return false;
    bump(s_scores.interactions);
    return true;
}

void judge_response_scored(IconId interaction, IconId response)
{
    if (judge_interaction_is_judged(interaction)) {
        bump(s_scores.responses);
        // First try means the interaction's tries statistic is exactly 1 now. On a second try (2)
        // the response counts only in correct or wrong.
        bool first = icon_stat_tries(interaction) == 1;
        switch (node_get_attr(response, kAttrRespStatus)) {
        case kStatusCorrect:
            bump(s_scores.correct);
            if (first)
                bump(s_scores.first_correct);
            break;
        case kStatusWrong:
            bump(s_scores.wrong);
            if (first)
                bump(s_scores.first_wrong);
            break;
        // A status other than correct or wrong still counted in responses above, but in neither
        // total.
        default: break;
        }
    }
    // The score is read even for an interaction that is not judged, with 0 when the property gives
    // nothing. A NaN or infinite result is left out so one bad expression cannot spoil the running
    // total.
    double score = icon_eval_property_real(response, kPropRespScore, 0);
    if (std::isfinite(score))
        s_scores.total += score;
}

bool judge_get_score_var(uint32_t id, ScriptValue& out)
{
    int value = 0;
    switch (id) {
    case kVarJudgedInteractions: value = s_scores.interactions; break;
    case kVarJudgedResponses: value = s_scores.responses; break;
    case kVarTotalCorrect: value = s_scores.correct; break;
    case kVarTotalWrong: value = s_scores.wrong; break;
    case kVarFirstTryCorrect: value = s_scores.first_correct; break;
    case kVarFirstTryWrong: value = s_scores.first_wrong; break;
    case kVarPercentCorrect: value = percent(s_scores.correct, s_scores.wrong); break;
    case kVarPercentWrong: value = percent(s_scores.wrong, s_scores.correct); break;
    // The total is the only real variable, so it returns before the integer setting below.
    case kVarTotalScore: val_set_real(s_scores.total, out); return true;
    default: return false;
    }
    val_set_integer(value, out);
    return true;
}

bool judge_set_score_var(uint32_t id, const ScriptValue& value)
{
    // PercentCorrect, PercentWrong and TotalScore are not in this switch, so writing them returns
    // false and changes nothing.
    uint16_t* counter = nullptr;
    switch (id) {
    case kVarJudgedInteractions: counter = &s_scores.interactions; break;
    case kVarJudgedResponses: counter = &s_scores.responses; break;
    case kVarTotalCorrect: counter = &s_scores.correct; break;
    case kVarTotalWrong: counter = &s_scores.wrong; break;
    case kVarFirstTryCorrect: counter = &s_scores.first_correct; break;
    case kVarFirstTryWrong: counter = &s_scores.first_wrong; break;
    default: return false;
    }
    // A real is taken as it is and an integer converted; the next line turns any other type into
    // 0.
    double number = val_type(value) == kValReal ? val_real(value) : double(val_integer(value));
    if (val_type(value) != kValReal && val_type(value) != kValInteger)
        number = 0;
    *counter = uint16_t(std::isnan(number) ? 0 : std::clamp(number, 0.0, 65535.0));
    return true;
}

const ScoreCounters& judge_scores() { return s_scores; }

void judge_scores_clear()
{
    // The total survives the clear; every counter goes back to 0.
    double total = s_scores.total;
    s_scores = ScoreCounters {};
    s_scores.total = total;
}

int judge_score_module(ModuleMessage* message)
{
    switch (message->message) {
    case kModInit:
        // Init zeroes the counters and reports the state size. A null state is a size query only;
        // a buffer gets the zeroed block.
        s_scores = ScoreCounters {};
        message->size = kScoreSavedSize;
        if (message->state)
            encode(message->state);
        return 0;
    case kModRestore:
        // Restore and Save both need exactly kScoreSavedSize bytes and a buffer, or return
        // kErrStateSize and leave the counters untouched.
        if (message->size != kScoreSavedSize || !message->state)
            return kErrStateSize;
        decode(message->state);
        return 0;
    case kModSave:
        if (message->size != kScoreSavedSize || !message->state)
            return kErrStateSize;
        encode(message->state);
        return 0;
    default: return 0;
    }
}

// Makes judge_score_module the handler of the scores slot.
void judge_score_install() { modmsg_register(kSlotScores, judge_score_module); }
void judge_score_reset() { s_scores = ScoreCounters {}; }
