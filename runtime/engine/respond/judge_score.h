// The learner's score: judged interactions and responses, correct and wrong ones, those on the
// first try and a running total, kept with the learner's records (executor module slot 17) and
// read through the system variables of the interaction category.
#pragma once
#include "runtime/engine/bus/modbus.h"
#include "runtime/nodes/node_files.h"

#include <cstdint>

struct ScriptValue;

// A response's options in byte 0 of its layout block.
constexpr uint32_t kAttrRespPerpetual = 0x1000102;
constexpr uint32_t kAttrRespStatus = 0x100020C;
// The score a matched response adds (a real expression, default 0).
constexpr uint16_t kPropRespScore = 1056;

// The variables the counters stand for.
enum ScoreVariable : uint32_t {
    kVarJudgedInteractions = 8219,
    kVarJudgedResponses = 8220,
    kVarTotalCorrect = 8221,
    kVarTotalWrong = 8222,
    kVarFirstTryCorrect = 8223,
    kVarFirstTryWrong = 8224,
    kVarPercentCorrect = 8225,
    kVarPercentWrong = 8226,
    kVarTotalScore = 8409,
};

constexpr int16_t kScoreSavedSize = 20;

struct ScoreCounters {
    uint16_t interactions = 0;
    uint16_t responses = 0;
    uint16_t correct = 0;
    uint16_t wrong = 0;
    uint16_t first_correct = 0;
    uint16_t first_wrong = 0;
    double total = 0;
};

// Whether some response of the interaction has a status option (only those count).
bool judge_interaction_is_judged(IconId interaction);
// At Enter of the interaction: true when it was counted.
bool judge_count_interaction(IconId interaction);
// A matched response: counted by its status option, first-try ones while the interaction's
// tries are 1; its score property is added in every case.
void judge_response_scored(IconId interaction, IconId response);
// The counters' variables: true when id is one of them (out set). PercentCorrect and
// PercentWrong are computed from the totals.
bool judge_get_score_var(uint32_t id, ScriptValue& out);
// 8219..8224 only, the value as an integer clamped to 0..65535: true when id is one of them.
bool judge_set_score_var(uint32_t id, const ScriptValue& value);
const ScoreCounters& judge_scores();
// The counters as slot 17 stores them (kScoreSavedSize bytes).
ScoreCounters judge_scores_decode(const uint8_t* state);
// Initialize: every counter but the total score back to 0.
void judge_scores_clear();

// Slot 17.
int judge_score_module(ModuleMessage* message);
void judge_score_install();
void judge_score_reset();
