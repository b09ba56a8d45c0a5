// Judging and the Interaction icon over the real response kinds: which response an event
// matches (each response matching or not by its own key, area, answer, condition or count), the
// kind each response is tested as and the try it sees, the judging store with the learner's
// records, and the interaction's road through the kernel.
#include "platform/kernel/byte_io.h"
#include "platform/kernel/log.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/judge_score.h"
#include "runtime/engine/respond/resp_hot_keys.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_group.h"
#include "runtime/nodes/node_title.h"
#include "tests/engine/engine_fixture.h"
#include "tools/piecemaker/pm_dump.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <gtest/gtest.h>

namespace enginetest {
namespace {

// Responses of "Q" in child order: a Conditional that holds while cond, a TextEntry answered by
// "yes", a TriesLimit of 2, a highlighting HotSpot of hot key x, a Keypress of k, q and x, a
// Button of hot key b whose active condition is false, a TargetArea whose target is Box (object
// kind 2), another HotSpot and a perpetual Keypress of q. "P" holds a perpetual Keypress of x.
// A Keypress's title is its key list and a TextEntry's its answer; what follows "--" is the name
// the tests give them.
constexpr const char* kJudgePiece = R"(kind PCRS
var cond 0
icon map "Top" {
    attr 0x2000308 1
    icon display "Box" node 40
    icon interaction "Q" {
        icon calc "C" response condition {
            condition "cond"
        }
        icon calc "yes--T" response text
        icon calc "L" response tries {
            tries-limit 2
        }
        icon calc "H" response hot-spot {
            area 0 0 50 50
            keys "x"
            attr 0x10B0640 1
        }
        icon calc "k|q|x--K" response key
        icon calc "B" response button {
            keys "b"
            active "0"
        }
        icon calc "A" response target {
            area 200 200 250 250
            prop 39 u16 40 2
        }
        icon calc "H2" response hot-spot {
            area 100 100 150 150
        }
        icon calc "q--QP" response key {
            perpetual
        }
    }
    icon interaction "P" {
        icon calc "x--PK" response key {
            perpetual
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

// A response's name in the tests: its title after the comment of its key list or answer.
std::string name_of(IconId icon)
{
    if (!icon)
        return "none";
    std::string title = title_text(icon);
    size_t comment = title.find("--");
    return comment == std::string::npos ? title : title.substr(comment + 2);
}

ResponseEvent event_of(int kind)
{
    ResponseEvent event;
    event.kind = kind;
    return event;
}

ResponseEvent key(char c)
{
    ResponseEvent event = event_of(kRespKeypress);
    event.key = c;
    return event;
}

ResponseEvent click(int32_t x, int32_t y)
{
    ResponseEvent event = event_of(kRespHotSpot);
    event.x = x;
    event.y = y;
    return event;
}

class JudgeTest : public EngineTest {
protected:
    // The system variables' table, as the program builds it: conditions read Tries.
    void SetUp() override
    {
        EngineTest::SetUp();
        sysvar_build_table();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        sysvar_reset_table();
    }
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
    static std::vector<uint16_t> perpetual()
    {
        std::vector<uint16_t> out;
        for (int n = 1; n <= resp_perpetual_count(); n++)
            out.push_back(resp_perpetual_node(n));
        return out;
    }
    static void set_number(const char* name, int32_t value)
    {
        ASSERT_EQ(var_set_int(0, var_find_id(0, name), 0, value), 1);
    }
    void set_typed(const char* interaction, const char* text)
    {
        ASSERT_EQ(var_set_icon_text(node_icon_number(piece_icon(interaction)), text), 1);
    }
    // Opens the piece with "Q" waiting, its entry text typed, after this many tries.
    void wait_in_q(const char* piece, const char* typed, int32_t tries)
    {
        ASSERT_EQ(open_piece_file(piece), 0);
        IconId q = piece_icon("Q");
        set_typed("Q", typed);
        icon_stat_set_tries(q, tries);
        exec_note_container(q, kKindInteraction);
        exec_set_current(q, kStateWaiting);
    }
    // The name of the response the event matches ("none"); judging's answer agrees.
    static std::string judged(const ResponseEvent& event, JudgeResult* out = nullptr)
    {
        JudgeResult result;
        bool matched = judge_match_event(event, &result);
        EXPECT_EQ(matched, result.matched != 0);
        if (out)
            *out = result;
        return name_of(result.matched);
    }
};

// A Conditional response is shown by its condition rebuilt from the compiled code (IconTitle,
// error messages, traces); other responses by their titles.
TEST_F(JudgeTest, AConditionalResponseShowsItsCondition)
{
    ASSERT_EQ(open_piece_file(kJudgePiece), 0);
    char text[64];
    EXPECT_EQ(node_title_text(piece_icon("C"), text, sizeof text), 4);
    EXPECT_STREQ(text, "cond");
    char cut[3];
    EXPECT_EQ(node_title_text(piece_icon("C"), cut, sizeof cut), 2);
    EXPECT_STREQ(cut, "co");
    EXPECT_EQ(node_title_text(piece_icon("yes--T"), text, sizeof text), 6);
    EXPECT_STREQ(text, "yes--T");
    // Without its compiled condition it shows nothing rather than a stale title.
    ASSERT_EQ(node_put_prop(piece_icon("C"), kPropRespCondition, "\x01", 1), 0);
    EXPECT_EQ(node_title_text(piece_icon("C"), text, sizeof text), 0);
    EXPECT_STREQ(text, "");
}

TEST_F(JudgeTest, TheFirstMatchWinsUnlessASoftMatchIsHeld)
{
    enum Also { kNothing, kOnBox, kPressB, kPerpetualListed };
    struct Row {
        const char* name;
        ResponseEvent event;
        const char* typed; // Q's entry text
        bool cond;
        bool limit_reached; // the try being made reaches L's limit
        Also also; // the click is on Box; the event is B's; QP and PK listed and active
        const char* matched;
    };
    const Row rows[] = {
        { "a key reaches the Keypress", key('k'), "", false, false, kNothing, "K" },
        { "a hot spot's hot key comes first in child order", key('x'), "", false, false, kNothing,
            "H" },
        { "a holding condition is taken at a later hard match", key('k'), "", true, false, kNothing,
            "C" },
        { "a holding condition alone is not taken by a key", key('z'), "", true, false, kNothing,
            "none" },
        { "with typed text a holding condition is taken alone", event_of(kRespTextEntry), "no",
            true, false, kNothing, "C" },
        { "typed text reaches the TextEntry", event_of(kRespTextEntry), "yes", false, false,
            kNothing, "T" },
        { "text judged at a key is soft", key('k'), "yes", false, false, kNothing, "T" },
        { "a tries limit is soft", key('k'), "", false, true, kNothing, "L" },
        { "a tries limit alone", key('z'), "", false, true, kNothing, "none" },
        { "the first soft match is the one held", key('k'), "yes", true, true, kNothing, "C" },
        { "a button activation ignores the active condition", event_of(kRespButton), "", false,
            false, kPressB, "B" },
        { "a button's hot key does not", key('b'), "", false, false, kNothing, "none" },
        { "a click on a hot spot", click(120, 120), "", false, false, kNothing, "H2" },
        { "a click on a target object ends the walk", click(120, 120), "", true, false, kOnBox,
            "none" },
        { "an active perpetual response of another interaction comes first", key('x'), "", false,
            false, kPerpetualListed, "PK" },
        { "the waiting interaction's own perpetual one keeps its place", key('q'), "", false, false,
            kPerpetualListed, "K" },
        { "nothing matches", key('z'), "", false, false, kPerpetualListed, "none" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wait_in_q(kJudgePiece, row.typed, row.limit_reached ? 1 : 0);
        set_number("cond", row.cond);
        if (row.also == kPerpetualListed) {
            set_perpetual({ node("q--QP"), node("x--PK") });
            icon_state_set_flags(piece_icon("x--PK"), kIconActive);
            icon_state_set_flags(piece_icon("q--QP"), kIconActive);
        }
        ResponseEvent event = row.event;
        if (row.also == kOnBox) {
            event.object = piece_icon("Box");
            event.object_kind = 2;
        }
        if (row.also == kPressB)
            event.icon = piece_icon("B");
        JudgeResult result;
        EXPECT_EQ(judged(event, &result), row.matched);
        EXPECT_EQ(name_of(result.highlight), std::string(row.matched) == "H" ? "H" : "none");
        piece_close(0);
    }
}

// "Q" again, each response holding alone: a Conditional at try "want" (Tries reads the kernel's
// interaction), the answer "yes" at try 3 only, a TriesLimit of "limit", and hot keys h
// (HotSpot), k (Keypress), b (Button), a (TargetArea) and q (perpetual Keypress). "P" holds a
// perpetual Keypress of p.
constexpr const char* kKindRulesPiece = R"(kind PCRS
var want -1
var limit 9
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Q" {
        icon calc "C" response condition {
            condition "Tries = want"
        }
        icon calc "#3yes--T" response text
        icon calc "L" response tries {
            tries-limit "limit"
        }
        icon calc "H" response hot-spot {
            area 100 100 150 150
            keys "h"
        }
        icon calc "k--K" response key
        icon calc "B" response button {
            keys "b"
        }
        icon calc "A" response target {
            area 0 0 50 50
            keys "a"
        }
        icon calc "q--QP" response key {
            perpetual
        }
    }
    icon interaction "P" {
        icon calc "p--PK" response key {
            perpetual
        }
    }
}
)";

// Typed text on try 3: conditions, answers and tries limits see the try being made (the tries
// read 2 again afterwards); hot spots, keys and buttons are tested as keys with the event's key;
// a TargetArea is not asked.
TEST_F(JudgeTest, EachKindSeesTheKindRulesAndTheTryBeingMade)
{
    struct Row {
        const char* name;
        int32_t want;
        const char* typed;
        int32_t limit;
        char key; // the typed text's event carries it
        const char* matched;
    };
    const Row rows[] = {
        { "a condition", 3, "no", 9, 0, "C" },
        { "an answer", -1, "yes", 9, 0, "T" },
        { "a tries limit", -1, "no", 3, 0, "L" },
        { "a hot spot as a key", -1, "no", 9, 'h', "H" },
        { "a Keypress as a key", -1, "no", 9, 'k', "K" },
        { "a button as a key", -1, "no", 9, 'b', "B" },
        { "a TargetArea is not asked", -1, "no", 9, 'a', "none" },
        { "the interaction's own perpetual key in its place", -1, "no", 9, 'q', "QP" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        wait_in_q(kKindRulesPiece, row.typed, 2);
        set_number("want", row.want);
        set_number("limit", row.limit);
        ResponseEvent typed = event_of(kRespTextEntry);
        typed.key = row.key;
        EXPECT_EQ(judged(typed), row.matched);
        EXPECT_EQ(icon_stat_tries(piece_icon("Q")), 2);
        piece_close(0);
    }
    // Not waiting: only the perpetual pass; Q's responses are not asked.
    ASSERT_EQ(open_piece_file(kKindRulesPiece), 0);
    set_perpetual({ node("p--PK") });
    icon_state_set_flags(piece_icon("p--PK"), kIconActive);
    exec_set_current(piece_icon("P"), kStateRunning);
    EXPECT_EQ(judged(key('p')), "PK");
    EXPECT_EQ(judged(key('k')), "none");
}

// Every event kind against every response kind (and layout classes that are no response kind):
// per event kind -1, 0 .. 13 and 40, "." when the two do not compare, else the kind tested as
// (T TextEntry, H HotSpot, A TargetArea, M Menu, K Keypress, B Button, C Conditional, W
// TimeLimit, R TriesLimit, O HotObject, E Event, ? the class's own number), lower case when the
// match is soft, then + when the test sees the try being made.
TEST(JudgePairingTest, EachEventKindMeetsEachResponseKindAsTheTableSays)
{
    auto cell = [](int event_kind, int response_kind) {
        JudgePairing pairing = judge_pairing(event_kind, response_kind);
        if (!pairing.compares)
            return std::string(".  ");
        const char* letters = "??THAMKBCWROE?";
        int tested = pairing.tested_as;
        char letter = tested >= 0 && tested <= 13 ? letters[tested] : '?';
        if (pairing.soft)
            letter = char(std::tolower(letter));
        return std::string(1, letter) + (pairing.counts_try ? "+ " : "  ");
    };
    const char* rows[] = {
        //  -1 0  1  2  3  4  5  6  7  8  9  10 11 12 13 40
        /* 0  */ ".  ?+ .  .  .  .  .  .  .  .  .  .  .  .  .  .  ",
        /* 1  */ ".  .  ?+ .  .  .  .  .  .  .  .  .  .  .  .  .  ",
        /* T  */ ".  .  .  T+ .  .  .  t+ .  .  .  .  .  .  .  .  ",
        /* H  */ ".  .  .  K  H  .  .  K  .  .  .  .  .  .  .  .  ",
        /* A  */ ".  .  .  .  .  A+ .  .  .  .  .  .  .  .  .  .  ",
        /* M  */ ".  .  .  .  .  .  M+ .  .  .  .  .  .  .  .  .  ",
        /* K  */ ".  .  .  K  .  .  .  K  .  .  .  .  .  .  .  .  ",
        /* B  */ ".  .  .  K  .  .  .  K  B+ .  .  .  .  .  .  .  ",
        /* C  */ "c+ c+ c+ c+ c+ c+ c+ c+ c+ c+ c+ .  c+ c+ c+ c+ ",
        /* W  */ ".  .  .  .  .  .  .  .  .  .  W+ .  .  .  .  .  ",
        /* R  */ "r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ r+ ",
        /* O  */ ".  .  .  K  O  .  .  K  .  .  .  .  O  .  .  .  ",
        /* E  */ ".  .  .  .  .  .  .  .  .  .  .  .  .  E+ .  .  ",
        /* 13 */ ".  .  .  .  .  .  .  .  .  .  .  .  .  .  ?+ .  ",
    };
    for (int response_kind = 0; response_kind <= 13; response_kind++) {
        std::string row;
        for (int event_kind = -1; event_kind <= 13; event_kind++)
            row += cell(event_kind, response_kind);
        row += cell(40, response_kind);
        EXPECT_EQ(row, rows[response_kind]) << "response kind " << response_kind;
    }
    EXPECT_EQ(cell(40, 40), "?+ ");
}

// The kinds' rows: a click is judged by HotSpot and HotObject only; the kinds that take hot keys.
TEST(JudgePairingTest, TheKindRowsSayWhatIsAClickAndWhatTakesHotKeys)
{
    std::string clicks, keyed;
    for (int kind = 0; kind <= 13; kind++) {
        const RespKindInfo* info = resp_kind_info(kind);
        EXPECT_EQ(info != nullptr, kind >= kRespTextEntry && kind <= kRespEvent) << kind;
        if (info && info->click)
            clicks += std::string(info->name) + " ";
        if (info && info->keyed)
            keyed += std::string(info->name) + " ";
        EXPECT_EQ(resp_kind_is_click(kind), info && info->click);
    }
    EXPECT_EQ(clicks, "HotSpot HotObject ");
    EXPECT_EQ(keyed, "HotSpot Menu Keypress Button HotObject ");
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
    judge_put_incremental(piece_icon("yes--T"), words);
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
    IdSet back = judge_get_incremental(piece_icon("yes--T"));
    ASSERT_TRUE(back);
    EXPECT_EQ(idset_count(back), 1);
    idset_free(back);
    judge_drop_incremental(q);
    EXPECT_FALSE(judge_get_incremental(piece_icon("yes--T")));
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
    judge_put_incremental(piece_icon("yes--T"), words);
    idset_free(words);
    icon_stat_set_tries(q, 3);
    icon_stat_set_selected_child(q, piece_icon("k|q|x--K"));
    icon_stat_set_stay(q, true);
    ScriptValue value;
    val_set_integer(2, value);
    ASSERT_TRUE(judge_set_score_var(kVarJudgedInteractions, value));
    val_set_integer(-5, value);
    ASSERT_TRUE(judge_set_score_var(kVarTotalWrong, value));
    const std::string q_node = std::to_string(node("Q"));
    const std::string k_node = std::to_string(node("k|q|x--K"));
    const std::string t_node = std::to_string(node("yes--T"));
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

// The interactions' attached calculations note in "ran" that they ran. Through holds perpetual
// responses only: a Keypress of any key that returns, active while any_on, and a TextEntry.
// Ask's: a Button, a TargetArea whose drop action puts Never back, Keypresses of g (a Continue
// and an exit), the answer "Typed", a TriesLimit of "limit" and a Keypress of any key, active
// while else_on.
constexpr const char* kFlowPiece = R"(kind PCRS
var ran ""
var limit 9
var any_on 0
var else_on 0
icon map "Top" {
    icon interaction "Through" {
        calc "ran := ran ^ \"Through,\""
        icon calc "?--Any" response key {
            perpetual
            branch return
            active "any_on"
        }
        icon calc "Through text" response text {
            perpetual
        }
    }
    icon interaction "Empty" {
        calc "ran := ran ^ \"Empty,\""
    }
    icon interaction "Ask" {
        calc "ran := ran ^ \"Ask,\""
        icon calc "Push" response button {
            status wrong
        }
        icon calc "Again" response target {
            status wrong
            prop 39 u16 50 0
            attr 0x10906C0 1
        }
        icon calc "g--Go on" response key {
            branch continue
            status correct
        }
        icon calc "g--Next" response key {
            branch exit
            status correct
        }
        icon calc "Typed" response text {
            branch exit
            answer ignore-surplus
        }
        icon calc "Limit" response tries {
            branch exit
            tries-limit "limit"
        }
        icon calc "?--Else" response key {
            active "else_on"
        }
    }
    icon calc "Never" node 50
    icon interaction "Halt" {
        attr 4 1
    }
    icon calc "After"
}
)";

// What the kinds tell the icons' part of the responses, which these tests stand in for: the
// push button's and the entry field's messages ("NAME MESSAGE") and the drop action.
std::vector<std::string> g_kinds_told;

struct EntryTelling final : EntryFieldHooks {
    void entry_field_message(IconId interaction, int message) override
    {
        g_kinds_told.push_back(name_of(interaction) + " " + std::to_string(message));
    }
} g_entry_telling;
struct DropsTelling final : DropActionHooks {
    void act(IconId response, IconId object, int16_t, int) override
    {
        g_kinds_told.push_back(name_of(response) + " drops " + name_of(object));
    }
} g_drops_telling;
void tell_button(IconId response, int message)
{
    g_kinds_told.push_back(name_of(response) + " " + std::to_string(message));
}
struct ButtonsTelling : ButtonHooks {
    void button_message(IconId response, int message) override { tell_button(response, message); }
} g_buttons_telling;

class InteractionTest : public JudgeTest {
protected:
    void SetUp() override
    {
        JudgeTest::SetUp();
        g_kinds_told.clear();
        provider_install<DropActionHooks>(&g_drops_telling);
        provider_install<EntryFieldHooks>(&g_entry_telling);
        provider_install<ButtonHooks>(&g_buttons_telling);
        ASSERT_EQ(open_piece_file(kFlowPiece), 0);
    }
    void TearDown() override
    {
        provider_install<DropActionHooks>(nullptr);
        provider_install<EntryFieldHooks>(nullptr);
        provider_install<ButtonHooks>(nullptr);
        JudgeTest::TearDown();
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
    bool active(const char* name) const
    {
        return (icon_state_flags(piece_icon(name)) & kIconActive) != 0;
    }
};

// Through and Empty are activated and left on the way (leaving drops an interaction's kept
// event); Ask is activated and waits with its hot keys.
TEST_F(InteractionTest, InteractionsWithoutRealResponsesAreWalkedThrough)
{
    IconId through = piece_icon("Through");
    IconId empty = piece_icon("Empty");
    IconId ask = piece_icon("Ask");
    ResponseEvent event = key('g');
    for (IconId interaction : { through, empty, ask })
        judge_store_event(interaction, &event);
    EXPECT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_EQ(calcs_ran(), "Through,Empty,Ask,"); // once each at entry
    EXPECT_EQ(judge_scores().interactions, 1); // only Ask has a status
    EXPECT_TRUE(icon_stat_stay(ask));
    EXPECT_EQ(icon_stat_tries(ask), 0);
    EXPECT_EQ(
        g_kinds_told, (std::vector<std::string> { "Through 0", "Through 1", "Push 0", "Ask 0" }));
    EXPECT_EQ(perpetual(), (std::vector<uint16_t> { node("?--Any"), node("Through text") }));
    EXPECT_TRUE(active("?--Any"));
    ResponseEvent kept;
    EXPECT_FALSE(judge_get_kept_event(through, &kept));
    EXPECT_FALSE(judge_get_kept_event(empty, &kept));
    EXPECT_TRUE(judge_get_kept_event(ask, &kept));
    EXPECT_TRUE(active("Push"));
    EXPECT_EQ(resp_hot_keys(false), (std::vector<KeyCode> { 'g', kKeyAny }));
    EXPECT_EQ(exec_input_event(nullptr, 13), 1); // a key is consumed while Ask waits
}

TEST_F(InteractionTest, ATryAgainCountsAndWaitsAgain)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    IconId ask = piece_icon("Ask");
    clear_calcs();
    g_kinds_told.clear();
    resp_take(piece_icon("Again"), 1);
    // Judging starts and the display is erased at once: the hot keys and the button go.
    EXPECT_TRUE(resp_hot_keys(false).empty());
    EXPECT_FALSE(active("Push"));
    EXPECT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_EQ(icon_stat_tries(ask), 1);
    EXPECT_EQ(icon_stat_selected_child(ask), piece_icon("Again"));
    EXPECT_EQ(icon_state_matches(piece_icon("Again")), 1);
    EXPECT_EQ(icon_stat_response_status(ask), kStatusWrong);
    EXPECT_EQ(judge_scores().wrong, 1);
    EXPECT_EQ(judge_scores().first_wrong, 1);
    EXPECT_EQ(calcs_ran(), "Ask,"); // the try again runs it again
    // A refresh, not a new activation: the keys come back, the button stays off.
    EXPECT_EQ(g_kinds_told,
        (std::vector<std::string> {
            "Push 2", "Ask 2", "Push 10", "Again drops Never", "Push 3", "Ask 3" }));
    EXPECT_EQ(resp_hot_keys(false), (std::vector<KeyCode> { 'g', kKeyAny }));
    EXPECT_FALSE(active("Push"));
    // The status stays that of the first response with one.
    resp_take(piece_icon("g--Go on"), 1);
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
    g_kinds_told.clear();
    JudgeResult result;
    ASSERT_TRUE(judge_match_event(key('g'), &result));
    ASSERT_EQ(name_of(result.matched), "Go on");
    resp_take(result.matched, 1);
    EXPECT_EQ(walk(),
        (std::vector<std::string> { "g--Go on 4", "g--Go on 1", "g--Next 0", "g--Next 4",
            "g--Next 1", "Ask 4", "Ask 1", "Never 0", "Never 4", "Never 1", "Halt 0", "Halt 4",
            "Halt 1", "Halt 5" }));
    EXPECT_EQ(icon_stat_tries(ask), 1);
    EXPECT_EQ(judge_scores().responses, 2);
    EXPECT_EQ(judge_scores().correct, 2);
    EXPECT_EQ(judge_scores().first_correct, 2);
    EXPECT_EQ(std::count(g_kinds_told.begin(), g_kinds_told.end(), "Ask 2"), 1);
    EXPECT_EQ(icon_stat_selected_child(ask), piece_icon("g--Next"));
}

// A try again seeks a TriesLimit response after the selected child; it is scored too.
TEST_F(InteractionTest, ATriesLimitFollowsOnAfterATryAgain)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    set_number("limit", 1);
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
    resp_take(piece_icon("Again"), 1);
    set_judge_string("Typed");
    (void)walk();
    EXPECT_EQ(icon_stat_selected_child(ask), piece_icon("Typed"));
    EXPECT_EQ(icon_stat_tries(ask), 2);
    const char* text = var_lock_icon_text(node_icon_number(ask));
    EXPECT_STREQ(text, "Typed"); // kept as the entry text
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

// A response chosen directly is judged as an event aimed at it, against every response, with
// one try; a perpetual response of another interaction is called at once, and its return brings
// the learner back.
TEST_F(InteractionTest, AResponseChosenDirectlyIsJudgedOrCalled)
{
    struct Row {
        const char* name;
        const char* chosen;
        const char* typed; // Ask's entry text
        int32_t limit;
        bool else_on;
        int ask_tries;
        const char* selected; // Ask's selected child afterwards
        int depth; // the perpetual call depth right after the choice
    };
    const Row rows[] = {
        { "its own test holds", "Push", "Typed", 9, false, 1, "Push", 0 },
        // The answer and the tries limit hold as soft matches: alone they are not taken.
        { "its own test fails", "g--Go on", "Typed", 1, false, 0, "none", 0 },
        // A key chosen reaches the answer as text, and the tries limit sees the try it would be.
        { "a key whose test holds takes the answer held before it", "?--Else", "Typed", 9, true, 1,
            "Typed", 0 },
        { "a key whose test holds takes the tries limit held before it", "?--Else", "nope", 1, true,
            1, "Limit", 0 },
        { "another interaction's perpetual response", "?--Any", "Typed", 9, false, 0, "none", 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(kFlowPiece), 0);
        ASSERT_EQ(walk_to_wait(), "Ask 2");
        set_typed("Ask", row.typed);
        set_number("limit", row.limit);
        set_number("else_on", row.else_on);
        resp_activate(piece_icon(row.chosen));
        EXPECT_EQ(exec_context().depth, row.depth);
        (void)walk();
        IconId ask = piece_icon("Ask");
        EXPECT_EQ(icon_stat_tries(ask), row.ask_tries);
        EXPECT_EQ(name_of(icon_stat_selected_child(ask)), row.selected);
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
        const char* typed;
        bool any_on; // Through's perpetual key, listed and active, would take any event
        bool taken;
        const char* selected;
    };
    const Row rows[] = {
        { "a text response", "Typed", false, true, "Typed" },
        { "no response", "nope", false, false, "none" },
        { "another interaction's perpetual key is not asked", "nope", true, false, "none" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(open_piece_file(kFlowPiece), 0);
        ASSERT_EQ(walk_to_wait(), "Ask 2");
        IconId ask = piece_icon("Ask");
        set_typed("Ask", row.typed);
        set_number("any_on", row.any_on);
        EXPECT_EQ(judge_enter_text(), row.taken);
        EXPECT_EQ(icon_stat_tries(ask), 1); // a try either way
        (void)walk();
        EXPECT_EQ(name_of(icon_stat_selected_child(ask)), row.selected);
        EXPECT_EQ(where(), row.taken ? "Halt 5" : "Ask 2");
        EXPECT_EQ(icon_stat_tries(piece_icon("Through")), 0); // its key was not called
        piece_close(0);
    }
    // Not at an interaction: nothing is judged.
    ASSERT_EQ(open_piece_file(kFlowPiece), 0);
    exec_set_current(piece_icon("Never"), kStateEnter);
    EXPECT_FALSE(judge_enter_text());
    EXPECT_EQ(icon_stat_tries(piece_icon("Never")), 0);
}

// A deferred erase keeps what the response showed, erased before the next wait, until the
// learner leaves the area: the next flush (or the next match) erases it once.
TEST_F(InteractionTest, ADeferredEraseWaitsForTheFlush)
{
    static std::vector<std::string> s_erased;
    s_erased.clear();
    struct Erased final : EraseHooks {
        void erase_on_exit(IconId icon, int moment) override
        {
            if (moment == 0)
                s_erased.push_back(title_text(icon));
        }
    };
    static Erased erased;
    provider_install<EraseHooks>(&erased);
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

struct CourseTold final : CourseHooks {
    void cmi_add_interaction(IconId interaction) override
    {
        g_told.push_back("report " + title_text(interaction));
    }
} s_course_told;
struct ButtonsTold final : ButtonsTelling {
    void continue_enable(IconId interaction, bool enable) override
    {
        g_told.push_back(std::string(enable ? "enable " : "disable ") + title_text(interaction));
    }
    bool press_focus_button() override
    {
        if (!g_pressed)
            return false;
        resp_activate(g_pressed);
        return true;
    }
} g_buttons_told;

class TellingTest : public InteractionTest {
protected:
    void SetUp() override
    {
        InteractionTest::SetUp();
        g_told.clear();
        g_pressed = 0;
        struct Clocks final : WaitClockHooks {
            void stop(IconId interaction) override
            {
                g_told.push_back("stop clocks " + title_text(interaction));
            }
        };
        static Clocks clocks;
        provider_install<WaitClockHooks>(&clocks);
        provider_install<CourseHooks>(&s_course_told);
        provider_install<ButtonHooks>(&g_buttons_told);
    }
    void TearDown() override
    {
        provider_install<WaitClockHooks>(nullptr);
        provider_install<CourseHooks>(nullptr);
        provider_install<ButtonHooks>(&g_buttons_telling);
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
    resp_take(piece_icon("g--Next"), 1);
    (void)walk();
    EXPECT_EQ(g_told, (std::vector<std::string> { "stop clocks Ask" }));
}

// While every interaction is tracked, those whose own bit is set are reported as they are left.
TEST_F(TellingTest, ATrackedInteractionIsReportedAsItIsLeft)
{
    exec_set_cmi_track_all(1);
    ASSERT_EQ(walk_to_wait(), "Ask 2"); // Through and Empty are left untracked
    EXPECT_TRUE(g_told.empty());
    IconId ask = piece_icon("Ask");
    icon_state_set_flags(ask, uint8_t(icon_state_flags(ask) | kIconTracking));
    resp_take(piece_icon("g--Next"), 1);
    (void)walk();
    exec_set_cmi_track_all(0);
    EXPECT_EQ(g_told, (std::vector<std::string> { "stop clocks Ask", "report Ask" }));
    // The taken response, fourth of Ask's, is what the learner's response is tracked as.
    const char* tracked = var_lock_icon_track_text(node_icon_number(ask));
    ASSERT_NE(tracked, nullptr);
    EXPECT_STREQ(tracked, "4");
    var_unlock_icon_track_text(node_icon_number(ask));
}

// While a perpetual response of another interaction runs, the waiting interaction's Continue
// button cannot be pressed.
TEST_F(TellingTest, APerpetualCallDisablesTheContinueButtonUntilItReturns)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    resp_activate(piece_icon("?--Any"));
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
    g_pressed = piece_icon("Push");
    EXPECT_TRUE(judge_press_focus_button());
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    EXPECT_EQ(icon_stat_tries(ask), 1);
    EXPECT_EQ(icon_state_matches(piece_icon("Push")), 1);
    EXPECT_EQ(judge_scores().responses, 1);
}

// A deferred erase of a returning response waits as the pending erase of its displays, from
// its own number on; the flush erases them and records the range.
TEST_F(InteractionTest, ADeferredReturnErasesTheResponsesDisplaysAtTheFlush)
{
    static std::vector<std::string> s_erased;
    s_erased.clear();
    struct Erased final : EraseHooks {
        void erase_by_sequence(int low, int high) override
        {
            s_erased.push_back(std::to_string(low) + ".." + std::to_string(high));
        }
    };
    static Erased erased;
    provider_install<EraseHooks>(&erased);
    IconId any = piece_icon("?--Any");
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

// The judge channel's lines are a contract (docs/conventions.md).
TEST_F(InteractionTest, TheJudgeTraceShowsJudgingTakingAndWhatFollows)
{
    ASSERT_EQ(walk_to_wait(), "Ask 2");
    ASSERT_TRUE(plat::log_open(host("trace.log")));
    trace_set(kTraceJudge);
    JudgeResult result;
    ASSERT_TRUE(judge_match_event(key('g'), &result));
    resp_take(result.matched, 1);
    (void)walk();
    ASSERT_EQ(exec_end_pause(1), 1);
    exec_set_current(piece_icon("Ask"), kStateEnter);
    resp_take(piece_icon("Again"), 0);
    set_judge_string("Typed \"b\"");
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
        (std::vector<std::string> { "judge 6 " + n("g--Go on"),
            "judge take " + n("g--Go on") + " 1",
            "judge after " + std::to_string(ask) + " " + n("g--Go on") + " 2 1",
            "judge after " + std::to_string(ask) + " " + n("g--Next") + " 1 1",
            "judge take " + n("Again") + " 0",
            "judge after " + std::to_string(ask) + " " + n("Again") + " 0 0",
            "judge text " + std::to_string(ask) + " \"Typed \\\"b\\\"\"", "judge 2 " + n("Typed"),
            "judge take " + n("Typed") + " 1",
            "judge after " + std::to_string(ask) + " " + n("Typed") + " 1 1" }));
}

} // namespace
} // namespace enginetest
