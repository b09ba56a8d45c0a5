// Response judging: which response of the waiting interaction, or which active perpetual
// response of any interaction, a learner's action matches. Also the judging store (executor
// module slot 6) kept with the learner's records: per interaction the event last matched by a
// Continue response, and per TextEntry response its set of matched words.
#pragma once
#include "runtime/base/hook_table.h"
#include "runtime/base/idset.h"
#include "runtime/engine/bus/modbus.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/nodes/node_files.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A response's kind is the layout class of its node.
enum ResponseKind : int32_t {
    kRespTextEntry = 2,
    kRespHotSpot = 3,
    kRespTargetArea = 4,
    kRespMenu = 5,
    kRespKeypress = 6,
    kRespButton = 7,
    kRespConditional = 8,
    kRespTimeLimit = 9,
    kRespTriesLimit = 10,
    kRespHotObject = 11,
    kRespEvent = 12,
};

// Messages to a response's handler.
enum ResponseMessageType : int32_t {
    kRmActivate = 0,
    kRmDeactivate = 1,
    kRmJudgingStarts = 2,
    kRmRefresh = 3,
    kRmActiveTrue = 4, // the active condition became true
    kRmActiveFalse = 5,
    kRmMatchTest = 6,
    kRmStartClock = 7, // a TimeLimit response's clock starts
    kRmMatched = 9,
    kRmDisplayErased = 10,
    kRmSuspend = 11,
    kRmResume = 12,
    kRmRefreshAfterCall = 14,
    kRmAreaChanged = 15, // an area expression changed
    kRmConditionChanged = 16,
    kRmShowObject = 17,
    kRmEraseObject = 18,
};

constexpr uint32_t kAttrRespHighlight = 0x10B0640; // byte 11 bit 6: HotSpot, HotObject
constexpr uint16_t kPropRespActive = 1008;
constexpr uint16_t kPropRespTargets = 39;
// The area by expressions: left, top, width, height.
constexpr uint16_t kPropRespAreaLeft = 1040;
constexpr uint16_t kPropRespAreaHeight = 1043;
// The incremental records of an interaction sit under its node number plus this.
constexpr uint16_t kJudgeIncrementalTag = 0x4000;

// The event judged. Stored as 52 bytes (little-endian): kind 0, icon 4, reserved 8, x 12, y 16,
// double-click 20, key 24, drop x 28, drop y 32, object 36, object kind 40 (i16), text 42,
// reserved 46, plug-in event 48. The typed text exists only during a walk: it is stored as 0.
constexpr size_t kResponseEventSize = 52;
struct ResponseEvent {
    int32_t kind = 0;
    IconId icon = 0;
    int32_t x = 0, y = 0;
    int32_t double_click = 0;
    int32_t key = 0;
    int32_t drop_x = 0, drop_y = 0;
    IconId object = 0;
    int16_t object_kind = 0;
    const char* text = nullptr; // the interaction's EntryText, while judging
    int32_t plugin_event = 0;
};
void judge_event_encode(const ResponseEvent& event, uint8_t out[kResponseEventSize]);
ResponseEvent judge_event_decode(const uint8_t in[kResponseEventSize]);

struct JudgeResult {
    IconId matched = 0;
    IconId highlight = 0; // a hot spot or hot object that asks for press feedback
};

int resp_kind(IconId response);
int resp_branch_kind(IconId response);
bool resp_is_perpetual(IconId response);
// The active condition (property 1008, true without one).
bool resp_active_condition(IconId response);

// The full judging: the active perpetual responses, then the waiting interaction's.
bool judge_match_event(const ResponseEvent& event, JudgeResult* out);
// The responses of one interaction only.
bool judge_match_in_interaction(IconId interaction, const ResponseEvent& event, JudgeResult* out);
// How an event of one kind is judged by a response of another: whether the two compare, by the
// test of which kind, whether that test sees the try being made, and whether a match is soft
// (held while the walk looks on for a firmer one).
struct JudgePairing {
    bool compares = false;
    int tested_as = 0;
    bool counts_try = false;
    bool soft = false;
};
JudgePairing judge_pairing(int event_kind, int response_kind);
// The kind rules, the handler's test and the active condition; tries -1: not counted.
bool judge_types_compatible(
    IconId interaction, IconId response, const ResponseEvent& event, int tries);
// The next response after this one that matches the interaction's kept event, 0 when none.
IconId judge_match_after(IconId interaction, IconId response);
// The first TriesLimit response after the selected child whose test holds now, 0 when none.
IconId judge_tries_limit_after(IconId interaction);

// The judging store: keep (or with null drop) the interaction's event; read it back.
void judge_store_event(IconId interaction, const ResponseEvent* event);
bool judge_get_kept_event(IconId interaction, ResponseEvent* out);
void judge_drop_incremental(IconId interaction);
// A new copy of the response's matched words (null when none); storing an empty set deletes it.
IdSet judge_get_incremental(IconId response);
void judge_put_incremental(IconId response, IdSet words);
// Entries of the store, for the dump: tag and size.
int judge_store_count();

// One entry of a stored judging list: an interaction's kept event (its kind) or a TextEntry
// response's matched words (how many).
struct JudgeStoreEntry {
    uint16_t node = 0; // the interaction, or the response
    bool kept = false;
    int32_t kind = 0;
    int32_t words = 0;
};
// Reads a stored judging list as the module checks it: 0, or kErrStateSize when it does not fit.
[[nodiscard]] int judge_store_entries(
    const uint8_t* list, size_t size, std::vector<JudgeStoreEntry>* out);

// The entries of the list a saved state of the module names: 0, kErrStateSize, or
// kErrOutOfMemory (8) when its record cannot be read.
[[nodiscard]] int judge_store_read_stored(
    const uint8_t* state, size_t size, std::vector<JudgeStoreEntry>* out);
// Checks and takes a stored judging list (slot 6's record): 0, or kErrStateSize leaving it empty.
[[nodiscard]] int judge_store_load(const uint8_t* list, size_t size);
int judge_module(ModuleMessage* message);
void judge_install();
void judge_reset();
