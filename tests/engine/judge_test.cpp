// Judging and the Interaction icon: which response an event matches (one table over one piece,
// with handlers that answer the match test from the table and record what they were sent),
// the judging store with the learner's records, and the interaction's road through the kernel.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/calc/value.h"
#include "runtime/engine/goto.h"
#include "runtime/engine/icon_stats.h"
#include "runtime/engine/interaction.h"
#include "runtime/engine/judge.h"
#include "runtime/engine/judge_score.h"
#include "runtime/engine/resp_kinds.h"
#include "runtime/engine/var.h"
#include "runtime/nodes/node_attr.h"
#include "tests/engine/engine_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace enginetest {
namespace {

// Responses of "Q" in child order: a Conditional, a TextEntry, a TriesLimit, a highlighting
// HotSpot, a Keypress, a Button whose active condition is false, a TargetArea (its target:
// node 20, object kind 2), another HotSpot and a perpetual Keypress. "P" holds a perpetual
// Keypress of its own.
constexpr const char* kJudgePiece = R"(kind PCRS
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Q" {
        icon calc "C" class 8
        icon calc "T" class 2
        icon calc "L" class 10
        icon calc "H" class 3 {
            attr 0x10B0640 1
        }
        icon calc "K" class 6
        icon calc "B" class 7 {
            code 1008 "0"
        }
        icon calc "A" class 4 {
            prop 39 u16 20 2
        }
        icon calc "H2" class 3
        icon calc "QP" class 6 {
            attr 0x1000102 1
        }
    }
    icon interaction "P" {
        icon calc "PK" class 6 {
            attr 0x1000102 1
        }
    }
}
)";

std::string title_text(IconId icon)
{
    char text[kTitleKeyBytes + 1];
    node_title(icon, text, sizeof text);
    return text;
}

struct Recorder {
    std::set<std::string> accept; // titles whose match test holds
    std::vector<std::string> tests; // "TITLE KIND TRIES" per match test
    std::vector<std::string> messages; // "TITLE MESSAGE" for other messages
    std::vector<std::string> broadcasts; // "TITLE MESSAGE"
    std::vector<std::string> texts; // the typed text each match test saw
};
Recorder g_rec;

int record_handler(IconId response, int message, IconId interaction, const ResponseEvent* event)
{
    std::string title = title_text(response);
    if (message != kRmMatchTest) {
        g_rec.messages.push_back(title + " " + std::to_string(message));
        return 1;
    }
    if (event->text)
        g_rec.texts.push_back(event->text);
    g_rec.tests.push_back(title + " " + std::to_string(event->kind) + " "
        + std::to_string(icon_stat_tries(interaction)));
    return g_rec.accept.count(title) ? 1 : 0;
}

const RespHooks kRecording = {
    [](IconId interaction, int message) {
        g_rec.broadcasts.push_back(title_text(interaction) + " " + std::to_string(message));
    },
    record_handler,
    nullptr,
};

class JudgeTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        g_rec = Recorder {};
        resp_set_hooks(&kRecording);
    }
    void TearDown() override
    {
        resp_set_hooks(nullptr);
        EngineTest::TearDown();
    }
    std::string title(IconId icon) const { return icon ? title_of(icon) : "none"; }
    uint16_t node(const char* name) const { return uint16_t(node_icon_number(piece_icon(name))); }
    // Makes these nodes the perpetual list, in order, as the learner's records bring it back.
    static void set_perpetual(const std::vector<uint16_t>& nodes)
    {
        std::vector<uint8_t> list(2 + 2 * nodes.size());
        plat::store_u16le(list.data(), uint16_t(nodes.size()));
        for (size_t i = 0; i < nodes.size(); i++)
            plat::store_u16le(list.data() + 2 + 2 * i, nodes[i]);
        ASSERT_EQ(resp_perpetual_load(list.data(), list.size()), 0);
    }
};

ResponseEvent event_of(int kind)
{
    ResponseEvent event;
    event.kind = kind;
    return event;
}

TEST_F(JudgeTest, TheFirstMatchWinsUnlessASoftMatchIsHeld)
{
    struct Row {
        const char* name;
        std::set<std::string> accept;
        int kind;
        bool perpetual_listed; // QP and PK are in the perpetual list, PK active
        bool target_listed;
        const char* matched;
    };
    const Row rows[] = {
        { "a key reaches the Keypress", { "K" }, kRespKeypress, false, false, "K" },
        { "a hot spot's hot key comes first in child order", { "H", "K" }, kRespKeypress, false,
            false, "H" },
        { "a holding condition is taken at a later hard match", { "C", "K" }, kRespKeypress, false,
            false, "C" },
        { "a holding condition alone is not taken by a key", { "C" }, kRespKeypress, false, false,
            "none" },
        { "with typed text a holding condition is taken alone", { "C" }, kRespTextEntry, false,
            false, "C" },
        { "typed text reaches the TextEntry", { "T" }, kRespTextEntry, false, false, "T" },
        { "text judged at a key is soft", { "T", "K" }, kRespKeypress, false, false, "T" },
        { "a tries limit is soft", { "L", "K" }, kRespKeypress, false, false, "L" },
        { "a tries limit alone", { "L" }, kRespKeypress, false, false, "none" },
        { "the first soft match is the one held", { "C", "L", "K" }, kRespKeypress, false, false,
            "C" },
        { "a button activation ignores the active condition", { "B" }, kRespButton, false, false,
            "B" },
        { "a button's hot key does not", { "B" }, kRespKeypress, false, false, "none" },
        { "a click on a hot spot", { "H2" }, kRespHotSpot, false, false, "H2" },
        { "a click on a target object ends the walk", { "C", "H2" }, kRespHotSpot, false, true,
            "none" },
        { "an active perpetual response of another interaction comes first", { "K", "PK" },
            kRespKeypress, true, false, "PK" },
        { "the waiting interaction's own perpetual one keeps its place", { "K", "QP" },
            kRespKeypress, true, false, "K" },
        { "nothing matches", {}, kRespKeypress, true, false, "none" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(kJudgePiece), 0);
        g_rec = Recorder {};
        g_rec.accept = row.accept;
        set_perpetual(row.perpetual_listed ? std::vector<uint16_t> { node("QP"), node("PK") }
                                           : std::vector<uint16_t> {});
        if (row.perpetual_listed) {
            icon_state_set_flags(piece_icon("PK"), kIconActive);
            icon_state_set_flags(piece_icon("QP"), kIconActive);
        }
        exec_set_current(piece_icon("Q"), kStateWaiting);
        ResponseEvent event = event_of(row.kind);
        if (row.target_listed) {
            event.object = node_make_icon(piece_slot(), 20);
            event.object_kind = 2;
        }
        JudgeResult result;
        EXPECT_EQ(judge_match_event(event, &result), std::string(row.matched) != "none");
        EXPECT_EQ(title(result.matched), row.matched);
        EXPECT_EQ(title(result.highlight), std::string(row.matched) == "H" ? "H" : "none");
        piece_close(0);
    }
}

// The test sees the try being made, except for hot spots, keys and hot objects; a Button's hot
// key is tested as a key; typed text reaches key-like responses as a key.
TEST_F(JudgeTest, TheHandlerSeesTheKindRulesAndTheTryBeingMade)
{
    ASSERT_EQ(open_piece_file(kJudgePiece), 0);
    exec_set_current(piece_icon("Q"), kStateWaiting);
    icon_stat_set_tries(piece_icon("Q"), 2);
    EXPECT_FALSE(judge_match_event(event_of(kRespTextEntry), nullptr));
    EXPECT_EQ(g_rec.tests,
        (std::vector<std::string> {
            "C 8 3", "T 2 3", "L 10 3", "H 6 2", "K 6 2", "B 6 2", "H2 6 2", "QP 6 2" }));
    EXPECT_EQ(icon_stat_tries(piece_icon("Q")), 2);
    // Not waiting: only the perpetual pass, with tries not counted.
    g_rec = Recorder {};
    set_perpetual({ node("PK") });
    icon_state_set_flags(piece_icon("PK"), kIconActive);
    exec_set_current(piece_icon("P"), kStateRunning);
    EXPECT_FALSE(judge_match_event(event_of(kRespKeypress), nullptr));
    EXPECT_EQ(g_rec.tests, (std::vector<std::string> { "PK 6 0" }));
}

// A Continue response keeps the event it matched (text reference 0) for the next response,
// with the learner's records; any other outcome drops it.
TEST_F(JudgeTest, TheKeptEventSurvivesAResumeWithoutItsText)
{
    ASSERT_EQ(open_piece_file(kJudgePiece), 0);
    IconId q = piece_icon("Q");
    ResponseEvent event = event_of(kRespHotSpot);
    event.x = -3;
    event.y = 70000;
    event.key = 0x41;
    event.object = piece_icon("H");
    event.object_kind = -2;
    event.plugin_event = 9;
    event.text = "typed";
    uint8_t bytes[kResponseEventSize];
    judge_event_encode(event, bytes);
    EXPECT_EQ(bytes[12], 0xFD);
    EXPECT_EQ(bytes[42], 0); // no text reference is ever stored
    judge_store_event(q, &event);
    IdSet words = idset_new();
    ASSERT_EQ(idset_add(words, 4), 1);
    judge_put_incremental(piece_icon("T"), words);
    idset_free(words);
    close_piece();
    judge_reset();
    ASSERT_EQ(reopen(), 0);
    ResponseEvent kept;
    ASSERT_TRUE(judge_get_kept_event(q, &kept));
    EXPECT_EQ(kept.kind, kRespHotSpot);
    EXPECT_EQ(kept.x, -3);
    EXPECT_EQ(kept.y, 70000);
    EXPECT_EQ(kept.key, 0x41);
    EXPECT_EQ(kept.object, piece_icon("H"));
    EXPECT_EQ(kept.object_kind, -2);
    EXPECT_EQ(kept.plugin_event, 9);
    EXPECT_EQ(kept.text, nullptr);
    IdSet back = judge_get_incremental(piece_icon("T"));
    ASSERT_TRUE(back);
    EXPECT_EQ(idset_count(back), 1);
    idset_free(back);
    judge_drop_incremental(q);
    EXPECT_FALSE(judge_get_incremental(piece_icon("T")));
    // A judging pass without a match drops the kept event.
    exec_set_current(q, kStateWaiting);
    EXPECT_FALSE(judge_match_event(event_of(kRespKeypress), nullptr));
    EXPECT_FALSE(judge_get_kept_event(q, &kept));
}

// The piece maker shows the score counters, every statistics record and the judging store of
// saved records.
TEST_F(JudgeTest, PiecemakerDumpsScoresStatisticsAndTheStore)
{
    ASSERT_EQ(open_piece_file(kJudgePiece), 0);
    IconId q = piece_icon("Q");
    ResponseEvent event = event_of(kRespHotSpot);
    judge_store_event(q, &event);
    IdSet words = idset_new();
    ASSERT_EQ(idset_add(words, 4), 1);
    ASSERT_EQ(idset_add(words, 9), 1);
    judge_put_incremental(piece_icon("T"), words);
    idset_free(words);
    icon_stat_set_tries(q, 3);
    icon_stat_set_selected_child(q, piece_icon("K"));
    icon_stat_set_stay(q, true);
    ScriptValue value;
    val_set_integer(2, value);
    ASSERT_TRUE(judge_set_score_var(kVarJudgedInteractions, value));
    val_set_integer(-5, value);
    ASSERT_TRUE(judge_set_score_var(kVarTotalWrong, value));
    const std::string q_node = std::to_string(node("Q"));
    const std::string k_node = std::to_string(node("K"));
    const std::string t_node = std::to_string(node("T"));
    close_piece();
    std::string out;
    ASSERT_EQ(pm_dump_learner(host("piece.rec"), host("piece.v5r"), out), 0) << out;
    for (const std::string& line :
        { std::string("scores interactions 2 responses 0 correct 0 wrong 0 first-correct 0 "
                      "first-wrong 0 total 0\n"),
            "stats " + q_node + " selected " + k_node + " tries 3 paths 0 flags 0x0004\n",
            "kept " + q_node + " kind 3\n", "matched-words " + t_node + " 2\n" })
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

// Stored lists that do not fit are refused whole: a damaged list, an item that is neither a
// 52-byte event nor a list of whole word sets.
TEST_F(JudgeTest, AStoreThatDoesNotFitIsRefused)
{
    struct Row {
        const char* name;
        std::vector<uint8_t> list;
        int answer;
    };
    std::vector<uint8_t> event_item = { 9, 0, 52, 0 };
    event_item.resize(4 + 52, 0);
    event_item.push_back(0);
    event_item.push_back(0);
    const Row rows[] = {
        { "empty", { 0, 0 }, 0 },
        { "one event", event_item, 0 },
        { "cut short", { 9, 0, 52, 0, 1 }, kErrStateSize },
        { "an item of 3 bytes", { 9, 0, 3, 0, 1, 2, 3, 0, 0, 0 }, kErrStateSize },
        // Tag 0x4009: a nested list whose one set claims 9 values in 2 bytes.
        { "a damaged word set", { 9, 0x40, 10, 0, 7, 0, 2, 0, 9, 0, 0, 0, 0, 0, 0, 0 },
            kErrStateSize },
    };
    ASSERT_EQ(open_piece_file(kJudgePiece), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(judge_store_load(row.list.data(), row.list.size()), row.answer);
        EXPECT_EQ(judge_store_count(), row.answer == 0 && row.list.size() > 2 ? 1 : 0);
    }
    ModuleMessage message;
    uint8_t state[5] = {};
    message.message = kModRestore;
    message.size = 5;
    message.state = state;
    EXPECT_EQ(judge_module(&message), kErrStateSize);
}

// --- the Interaction icon through the kernel ------------------------------------------------

// The interactions' attached calculations note in "ran" that they ran.
constexpr const char* kFlowPiece = R"(kind PCRS
var ran ""
icon map "Top" {
    icon interaction "Through" {
        calc "ran := ran ^ \"Through,\""
        icon calc "Any" class 6 {
            attr 0x1000102 1
            attr 0x1000430 3
        }
    }
    icon interaction "Empty" {
        calc "ran := ran ^ \"Empty,\""
    }
    icon interaction "Ask" {
        calc "ran := ran ^ \"Ask,\""
        icon calc "Again" class 6 {
            attr 0x100020C 2
        }
        icon calc "Go on" class 6 {
            attr 0x1000430 2
            attr 0x100020C 1
        }
        icon calc "Next" class 6 {
            attr 0x1000430 1
            attr 0x100020C 1
        }
        icon calc "Typed" class 2 {
            attr 0x1000430 1
        }
        icon calc "Limit" class 10 {
            attr 0x1000430 1
        }
    }
    icon calc "Never"
    icon interaction "Halt" {
        attr 4 1
    }
    icon calc "After"
}
)";

class InteractionTest : public JudgeTest {
protected:
    void SetUp() override
    {
        JudgeTest::SetUp();
        ASSERT_EQ(open_piece_file(kFlowPiece), 0);
    }
    // The interactions whose attached calculation ran since the last clear, in order.
    static std::string calcs_ran() { return variable_text("ran"); }
    static void clear_calcs() { ASSERT_EQ(var_set_text(0, var_find_id(0, "ran"), 0, ""), 1); }
    // Sets Ask's JudgeString, as a response's calculation does.
    void set_judge_string(const char* text)
    {
        ScriptValue value;
        ASSERT_TRUE(val_set_string(value, text));
        ASSERT_EQ(var_set_stored(piece_icon("Ask"), kVarJudgeString, value), 1);
        val_free_owned(value);
    }
    // Walks to the first wait: the kernel's place.
    std::string walk_to_wait()
    {
        std::vector<std::string> steps = walk();
        return steps.empty() ? "" : steps.back();
    }
};

TEST_F(InteractionTest, InteractionsWithoutRealResponsesAreWalkedThrough)
{
    EXPECT_EQ(walk_to_wait(), "Ask 2");
    IconId ask = piece_icon("Ask");
    EXPECT_EQ(calcs_ran(), "Through,Empty,Ask,"); // once each at entry
    EXPECT_EQ(judge_scores().interactions, 1); // only Ask has a status
    EXPECT_TRUE(icon_stat_stay(ask));
    EXPECT_EQ(icon_stat_tries(ask), 0);
    EXPECT_EQ(g_rec.broadcasts,
        (std::vector<std::string> { "Through 0", "Through 1", "Empty 0", "Empty 1", "Ask 0" }));
    EXPECT_EQ(exec_input_event(nullptr, 13), 1); // a key is consumed while Ask waits
}

TEST_F(InteractionTest, ATryAgainCountsAndWaitsAgain)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    IconId ask = piece_icon("Ask");
    clear_calcs();
    g_rec.broadcasts.clear();
    resp_take(piece_icon("Again"), 1);
    EXPECT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_EQ(icon_stat_tries(ask), 1);
    EXPECT_EQ(icon_stat_selected_child(ask), piece_icon("Again"));
    EXPECT_EQ(icon_state_matches(piece_icon("Again")), 1);
    EXPECT_EQ(icon_stat_response_status(ask), kStatusWrong);
    EXPECT_EQ(judge_scores().wrong, 1);
    EXPECT_EQ(judge_scores().first_wrong, 1);
    EXPECT_EQ(calcs_ran(), "Ask,"); // the try again runs it again
    EXPECT_EQ(g_rec.broadcasts, (std::vector<std::string> { "Ask 2", "Ask 10", "Ask 3" }));
    EXPECT_EQ(g_rec.messages, (std::vector<std::string> { "Again 9" }));
    // The status stays that of the first response with one.
    resp_take(piece_icon("Go on"), 1);
    (void)walk_to_wait();
    EXPECT_EQ(icon_stat_response_status(ask), kStatusWrong);
}

// The times-matched byte stops at 255: a wrap would make the 256th match look like the first.
TEST_F(InteractionTest, TheMatchCountStopsAt255)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    icon_state_set_matches(piece_icon("Again"), 254);
    for (int n = 0; n < 2; n++) {
        resp_take(piece_icon("Again"), 1);
        ASSERT_EQ(walk_to_wait(), "Ask 2");
    }
    EXPECT_EQ(icon_state_matches(piece_icon("Again")), 255);
}

// A Continue response follows on into the next response matching the same event: no second
// try, no second judging-starts, but scored.
TEST_F(InteractionTest, AContinueFollowsOnWithoutASecondTry)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    IconId ask = piece_icon("Ask");
    g_rec.accept = { "Go on", "Next" };
    g_rec.broadcasts.clear();
    JudgeResult result;
    ASSERT_TRUE(judge_match_event(event_of(kRespKeypress), &result));
    ASSERT_EQ(title(result.matched), "Go on");
    resp_take(result.matched, 1);
    EXPECT_EQ(walk(),
        (std::vector<std::string> { "Go on 4", "Go on 1", "Next 0", "Next 4", "Next 1", "Ask 4",
            "Ask 1", "Never 0", "Never 4", "Never 1", "Halt 0", "Halt 4", "Halt 1", "Halt 5" }));
    EXPECT_EQ(icon_stat_tries(ask), 1);
    EXPECT_EQ(judge_scores().responses, 2);
    EXPECT_EQ(judge_scores().correct, 2);
    EXPECT_EQ(judge_scores().first_correct, 2);
    EXPECT_EQ(std::count(g_rec.broadcasts.begin(), g_rec.broadcasts.end(), "Ask 2"), 1);
    EXPECT_EQ(icon_stat_selected_child(ask), piece_icon("Next"));
}

// A try again seeks a TriesLimit response after the selected child; it is scored too.
TEST_F(InteractionTest, ATriesLimitFollowsOnAfterATryAgain)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    g_rec.accept = { "Limit" };
    resp_take(piece_icon("Again"), 1);
    (void)walk();
    EXPECT_EQ(icon_stat_selected_child(piece_icon("Ask")), piece_icon("Limit"));
    EXPECT_EQ(judge_scores().responses, 2);
    EXPECT_EQ(exec_context().state, kStatePaused);
}

// A JudgeString set while a response runs is judged as typed text when the interaction waits
// again.
TEST_F(InteractionTest, AJudgeStringIsTakenAtOnce)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    IconId ask = piece_icon("Ask");
    g_rec.accept = { "Typed" };
    resp_take(piece_icon("Again"), 1);
    set_judge_string("yes");
    (void)walk();
    EXPECT_EQ(icon_stat_selected_child(ask), piece_icon("Typed"));
    EXPECT_EQ(icon_stat_tries(ask), 2);
    const char* text = var_lock_icon_text(node_icon_number(ask));
    EXPECT_STREQ(text, "yes"); // kept as the entry text
    var_unlock_icon_text(node_icon_number(ask));
}

// An interaction without responses and the pause option pauses; the next icon is not entered.
TEST_F(InteractionTest, ThePauseOptionHoldsAnInteractionWithoutResponses)
{
    exec_set_current(piece_icon("Halt"), kStateEnter);
    EXPECT_EQ(node_get_attr(piece_icon("Halt"), kAttrPauseOption), 1u);
    EXPECT_EQ(walk_to_wait(), "Halt 5");
    EXPECT_EQ(walk_to_wait(), "Halt 5"); // After is not entered while it pauses
    EXPECT_EQ(exec_end_pause(1), 1);
    std::vector<std::string> steps = walk();
    EXPECT_NE(std::find(steps.begin(), steps.end(), "After 0"), steps.end());
}

// A response chosen directly is judged as an event aimed at it, with one try; a perpetual
// response of another interaction is called at once, and its return brings the learner back.
TEST_F(InteractionTest, AResponseChosenDirectlyIsJudgedOrCalled)
{
    struct Row {
        const char* name;
        const char* chosen;
        std::set<std::string> accept;
        const char* tested; // the match tests seen
        int ask_tries;
        const char* selected; // Ask's selected child afterwards
        int depth; // the perpetual call depth right after the choice
    };
    const Row rows[] = {
        { "its own test holds", "Again", { "Again" }, "Again 6 0", 1, "Again", 0 },
        // Every response is asked; a key-like choice reaches a text response as text.
        { "its own test fails", "Go on", {}, "Again 6 0,Go on 6 0,Next 6 0,Typed 2 1,Limit 10 1", 0,
            "none", 0 },
        { "another interaction's perpetual response", "Any", {}, "", 0, "none", 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(kFlowPiece), 0);
        ASSERT_EQ(walk_to_wait(), "Ask 2");
        g_rec = Recorder {};
        g_rec.accept = row.accept;
        resp_activate(piece_icon(row.chosen));
        std::string tested;
        for (const std::string& test : g_rec.tests)
            tested += (tested.empty() ? "" : ",") + test;
        EXPECT_EQ(tested, row.tested);
        EXPECT_EQ(exec_context().depth, row.depth);
        (void)walk();
        IconId ask = piece_icon("Ask");
        EXPECT_EQ(icon_stat_tries(ask), row.ask_tries);
        EXPECT_EQ(title(icon_stat_selected_child(ask)), row.selected);
        if (row.depth) {
            EXPECT_EQ(where(), "Ask 2"); // back at the interrupted wait
            EXPECT_EQ(exec_context().depth, 0);
            EXPECT_EQ(icon_stat_tries(piece_icon("Through")), 1);
        }
        piece_close(0);
    }
}

// The end of an entry judges the typed text against the waiting interaction's own responses
// only; a miss still counts a try.
TEST_F(InteractionTest, TheEndOfAnEntryJudgesTheTypedText)
{
    struct Row {
        const char* name;
        std::set<std::string> accept;
        bool perpetual_listed; // "Any" active in the perpetual list
        bool taken;
        const char* selected;
    };
    const Row rows[] = {
        { "a text response", { "Typed" }, false, true, "Typed" },
        { "no response", {}, false, false, "none" },
        { "another interaction's perpetual key is not asked", { "Any" }, true, false, "none" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(kFlowPiece), 0);
        ASSERT_EQ(walk_to_wait(), "Ask 2");
        IconId ask = piece_icon("Ask");
        ASSERT_EQ(var_set_icon_text(node_icon_number(ask), "oui"), 1);
        g_rec = Recorder {};
        g_rec.accept = row.accept;
        if (row.perpetual_listed) {
            set_perpetual({ node("Any") });
            icon_state_set_flags(piece_icon("Any"), kIconActive);
        }
        EXPECT_EQ(judge_enter_text(), row.taken);
        EXPECT_EQ(icon_stat_tries(ask), 1); // a try either way
        for (const std::string& test : g_rec.tests)
            EXPECT_NE(test.substr(0, 4), "Any ");
        EXPECT_EQ(g_rec.texts.empty() ? "" : g_rec.texts.front(), "oui");
        (void)walk();
        EXPECT_EQ(title(icon_stat_selected_child(ask)), row.selected);
        EXPECT_EQ(where(), row.taken ? "Halt 5" : "Ask 2");
        piece_close(0);
    }
    // Not at an interaction: nothing is judged.
    ASSERT_EQ(open_piece_file(kFlowPiece), 0);
    exec_set_current(piece_icon("Never"), kStateEnter);
    g_rec = Recorder {};
    EXPECT_FALSE(judge_enter_text());
    EXPECT_TRUE(g_rec.tests.empty());
}

// A deferred erase keeps what the response showed, erased before the next wait, until the
// learner leaves the area: the next flush (or the next match) erases it once.
TEST_F(InteractionTest, ADeferredEraseWaitsForTheFlush)
{
    static std::vector<std::string> s_erased;
    s_erased.clear();
    ExecHooks hooks = exec_hooks();
    hooks.erase_on_exit = [](IconId icon, int moment) {
        if (moment == 0)
            s_erased.push_back(title_text(icon));
    };
    exec_set_hooks(&hooks);
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    resp_take(piece_icon("Again"), 1);
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_EQ(s_erased, (std::vector<std::string> { "Ask" })); // not deferred: at once
    s_erased.clear();
    resp_take(piece_icon("Again"), 1);
    judge_defer_erase(piece_icon("Again"));
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_TRUE(s_erased.empty());
    judge_flush_deferred_erase();
    judge_flush_deferred_erase();
    EXPECT_EQ(s_erased, (std::vector<std::string> { "Ask" }));
    // A match flushes it first.
    s_erased.clear();
    resp_take(piece_icon("Again"), 1);
    judge_defer_erase(piece_icon("Again"));
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    resp_take(piece_icon("Again"), 1);
    EXPECT_EQ(s_erased, (std::vector<std::string> { "Ask" }));
}

// What the interaction tells the push buttons and the clocks.
std::vector<std::string> g_told;
IconId g_pressed = 0; // the response the focused button activates

const InteractionHooks kTelling = {
    nullptr,
    nullptr,
    nullptr,
    [](IconId interaction) { g_told.push_back("stop clocks " + title_text(interaction)); },
    [](IconId interaction, bool enable) {
        g_told.push_back(std::string(enable ? "enable " : "disable ") + title_text(interaction));
    },
    []() {
        if (!g_pressed)
            return false;
        resp_activate(g_pressed);
        return true;
    },
};

class TellingTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        g_told.clear();
        g_pressed = 0;
        interaction_set_hooks(&kTelling);
    }
    void TearDown() override
    {
        interaction_set_hooks(nullptr);
        InteractionTest::TearDown();
    }
};

// An exit stops the interaction's clocks for good; a try again leaves them running.
TEST_F(TellingTest, AnExitStopsTheClocks)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    resp_take(piece_icon("Again"), 1);
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_TRUE(g_told.empty());
    resp_take(piece_icon("Next"), 1);
    (void)walk();
    EXPECT_EQ(g_told, (std::vector<std::string> { "stop clocks Ask" }));
}

// While a perpetual response of another interaction runs, the waiting interaction's Continue
// button cannot be pressed.
TEST_F(TellingTest, APerpetualCallDisablesTheContinueButtonUntilItReturns)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    resp_activate(piece_icon("Any"));
    (void)walk();
    ASSERT_EQ(where(), "Ask 2");
    ASSERT_FALSE(g_told.empty());
    EXPECT_EQ(g_told.front(), "disable Ask");
    EXPECT_EQ(g_told.back(), "enable Ask");
    EXPECT_EQ(std::count(g_told.begin(), g_told.end(), "disable Ask"),
        std::count(g_told.begin(), g_told.end(), "enable Ask"));
}

// The Enter key presses the focused button, whose click takes its response with one try; the
// response is not taken a second time (it would be scored twice).
TEST_F(TellingTest, TheEnterKeyPressesTheFocusedButtonOnce)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    IconId ask = piece_icon("Ask");
    EXPECT_FALSE(judge_press_focus_button()); // no focused button: the key goes on
    g_rec.accept = { "Again" };
    g_pressed = piece_icon("Again");
    EXPECT_TRUE(judge_press_focus_button());
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_EQ(icon_stat_tries(ask), 1);
    EXPECT_EQ(icon_state_matches(piece_icon("Again")), 1);
    EXPECT_EQ(judge_scores().responses, 1);
}

// A deferred erase of a returning response waits as the pending erase of its displays, from
// its own number on; the flush erases them and records the range.
TEST_F(InteractionTest, ADeferredReturnErasesTheResponsesDisplaysAtTheFlush)
{
    static std::vector<std::string> s_erased;
    s_erased.clear();
    GotoHooks go = goto_hooks();
    go.erase_by_sequence = [](int low, int high) {
        s_erased.push_back(std::to_string(low) + ".." + std::to_string(high));
    };
    goto_set_hooks(&go);
    IconId any = piece_icon("Any");
    uint16_t number = icon_seq_next();
    icon_state_set_seq(any, number);
    (void)icon_seq_next(); // one display after it
    judge_defer_erase(any);
    EXPECT_TRUE(s_erased.empty());
    EXPECT_FALSE(icon_seq_is_erased(number));
    judge_flush_deferred_erase();
    EXPECT_EQ(s_erased,
        (std::vector<std::string> {
            std::to_string(number) + ".." + std::to_string(icon_seq_counter()) }));
    EXPECT_TRUE(icon_seq_is_erased(number));
    EXPECT_TRUE(icon_seq_is_erased(number + 1));
    judge_flush_deferred_erase(); // forgotten once done
    EXPECT_EQ(s_erased.size(), 1u);
}

// The judge channel's lines are a contract (README).
TEST_F(InteractionTest, TheJudgeTraceShowsJudgingTakingAndWhatFollows)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    ASSERT_TRUE(plat::log_open(host("trace.log")));
    exec_trace_set(kTraceJudge);
    g_rec.accept = { "Go on", "Next" };
    JudgeResult result;
    ASSERT_TRUE(judge_match_event(event_of(kRespKeypress), &result));
    resp_take(result.matched, 1);
    (void)walk();
    ASSERT_EQ(exec_end_pause(1), 1);
    exec_set_current(piece_icon("Ask"), kStateEnter);
    g_rec.accept = { "Typed" };
    resp_take(piece_icon("Again"), 0);
    set_judge_string("a \"b\"");
    (void)walk();
    plat::log_close();
    std::vector<std::string> lines;
    std::ifstream in(host("trace.log"));
    for (std::string line; std::getline(in, line);)
        if (line.find(" judge ") != std::string::npos)
            lines.push_back(line.substr(line.find(' ') + 1));
    uint32_t ask = node_icon_number(piece_icon("Ask"));
    auto n = [&](const char* name) { return std::to_string(node_icon_number(piece_icon(name))); };
    EXPECT_EQ(lines,
        (std::vector<std::string> { "judge 6 " + n("Go on"), "judge take " + n("Go on") + " 1",
            "judge after " + std::to_string(ask) + " " + n("Go on") + " 2 1",
            "judge after " + std::to_string(ask) + " " + n("Next") + " 1 1",
            "judge take " + n("Again") + " 0",
            "judge after " + std::to_string(ask) + " " + n("Again") + " 0 0",
            "judge text " + std::to_string(ask) + " \"a \\\"b\\\"\"", "judge 2 " + n("Typed"),
            "judge take " + n("Typed") + " 1",
            "judge after " + std::to_string(ask) + " " + n("Typed") + " 1 1" }));
}

} // namespace
} // namespace enginetest
