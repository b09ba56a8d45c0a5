// The response kinds over one piece holding a response of each kind: the match test of each
// kind, what activation leaves behind (active bits, the perpetual list, tasks), Conditional
// responses in both modes, and the perpetual list kept with the learner's records.
#include "runtime/base/errcode.h"
#include "runtime/calc/values/value.h"
#include "runtime/engine/kernel/icon_wait.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/interaction.h"
#include "runtime/engine/respond/judge.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/engine/tasks/exec_task.h"
#include "runtime/engine/vars/trig.h"
#include "runtime/engine/vars/var.h"
#include "runtime/nodes/node_attr.h"
#include "runtime/nodes/node_tree.h"
#include "tests/engine/engine_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace enginetest {
namespace {

// Node numbers: Q 7, then its responses 8 (Text) to 18 (Event), Odd 19; P 20, PK 21, PC 22;
// R 23, Expr 24.
constexpr const char* kKindsPiece = R"(kind PCRS
var flag 0
var ax 20
var ay 30
var aw 40
var ah 10
icon map "Top" {
    attr 0x2000308 1
    icon interaction "Q" {
        kind-block 12
        icon calc "Text" response text
        icon calc "Spot" response hot-spot {
            area 10 10 50 30
        }
        icon calc "Target" response target {
            area 100 100 140 140
            prop 39 u16 20 0
        }
        icon calc "Menu" response menu
        icon calc "Key" response key
        icon calc "Button" response button {
            active "flag"
        }
        icon calc "Cond" response condition {
            code 1011 "flag"
            deps 1011 1 flag
        }
        icon calc "Time" response time {
            time-limit "2" restart show interrupt 2
        }
        icon calc "Tries" response tries {
            code 1010 "3"
        }
        icon calc "Object" response hot-object {
            prop 30 u16 20 4
        }
        icon calc "Event" response event
        icon calc "Odd" class 13
    }
    icon interaction "P" {
        icon calc "PK" response key {
            perpetual
        }
        icon calc "PC" response condition {
            perpetual
            code 1011 "flag"
            deps 1011 1 flag
        }
    }
    icon interaction "R" {
        icon calc "Expr" response hot-spot {
            area 10 10 50 30
            area-expr left "ax"
            area-expr top "ay"
            area-expr width "aw"
            area-expr height "ah"
            deps 1040 1 ax
        }
    }
}
)";

class RespKindsTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        ASSERT_EQ(open_piece_file(kKindsPiece), 0);
    }
    IconId icon(const char* title) const { return piece_icon(title); }
    int test(const char* title, ResponseEvent event)
    {
        ResponseMessage m;
        m.message = kRmMatchTest;
        m.interaction = icon("Q");
        m.event = &event;
        if (event.kind == 0)
            event.kind = resp_kind(icon(title));
        return resp_call_type_handler(icon(title), &m);
    }
    static void set_flag(int value) { ASSERT_EQ(var_set_int(0, 1, 0, value), 1); }
    static int set_real(VariableId id, double x)
    {
        ScriptValue value;
        val_set_real(x, value);
        return var_set(0, id, 0, &value);
    }
    static std::vector<uint16_t> perpetual()
    {
        std::vector<uint16_t> out;
        for (int n = 1; n <= resp_perpetual_count(); n++)
            out.push_back(resp_perpetual_node(n));
        return out;
    }
};

ResponseEvent click(int x, int y, bool twice = false)
{
    ResponseEvent event;
    event.kind = kRespHotSpot;
    event.x = x;
    event.y = y;
    event.double_click = twice;
    return event;
}

TEST_F(RespKindsTest, EachKindAnswersItsMatchTest)
{
    const char* typed = "yes";
    ResponseEvent text;
    text.kind = kRespTextEntry;
    ResponseEvent drop;
    drop.kind = kRespTargetArea;
    ResponseEvent object;
    object.kind = kRespHotObject;
    struct Row {
        const char* name;
        const char* title;
        std::function<void(ResponseEvent&)> event;
        int answer;
    };
    const Row rows[] = {
        { "typed text without a text test", "Text",
            [&](ResponseEvent& e) {
                e = text;
                e.text = typed;
            },
            0 },
        { "the perpetual pass attaches no text", "Text", [&](ResponseEvent& e) { e = text; }, 0 },
        { "a click in the area", "Spot", [&](ResponseEvent& e) { e = click(20, 20); }, 1 },
        { "the area's right edge is outside", "Spot", [&](ResponseEvent& e) { e = click(50, 20); },
            0 },
        { "a click outside", "Spot", [&](ResponseEvent& e) { e = click(60, 20); }, 0 },
        { "a drop of the target object", "Target",
            [&](ResponseEvent& e) {
                e = drop;
                e.drop_x = 120;
                e.drop_y = 120;
                e.object = icon("P");
            },
            1 },
        { "a drop of another object", "Target",
            [&](ResponseEvent& e) {
                e = drop;
                e.drop_x = 120;
                e.drop_y = 120;
                e.object = icon("Q");
            },
            0 },
        { "the target dropped outside", "Target",
            [&](ResponseEvent& e) {
                e = drop;
                e.drop_x = 20;
                e.drop_y = 20;
                e.object = icon("P");
            },
            0 },
        { "a menu command of this response", "Menu",
            [&](ResponseEvent& e) {
                e.kind = kRespMenu;
                e.icon = icon("Menu");
            },
            1 },
        { "a menu command of another", "Menu",
            [&](ResponseEvent& e) {
                e.kind = kRespMenu;
                e.icon = icon("Button");
            },
            0 },
        { "a key without key lists", "Key",
            [&](ResponseEvent& e) {
                e.kind = kRespKeypress;
                e.key = 65;
            },
            0 },
        { "its button pressed", "Button",
            [&](ResponseEvent& e) {
                e.kind = kRespButton;
                e.icon = icon("Button");
            },
            1 },
        { "a condition that is false", "Cond", [&](ResponseEvent& e) { e.kind = kRespConditional; },
            0 },
        { "tries below the limit", "Tries", [&](ResponseEvent& e) { e.kind = kRespTriesLimit; },
            0 },
        { "a click on a listed object", "Object",
            [&](ResponseEvent& e) {
                e = object;
                e.object = icon("P");
                e.object_kind = 4;
            },
            1 },
        { "a click on the object as another kind", "Object",
            [&](ResponseEvent& e) {
                e = object;
                e.object = icon("P");
                e.object_kind = 0;
            },
            0 },
        { "a plug-in event without the host", "Event",
            [&](ResponseEvent& e) { e.kind = kRespEvent; }, 0 },
        { "a layout class above 12 has no handler", "Odd", [&](ResponseEvent& e) { e.kind = 13; },
            1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResponseEvent event;
        row.event(event);
        EXPECT_EQ(test(row.title, event), row.answer);
    }
}

// Options change the answers: double clicks, matching in the area by the cursor, matching any
// text, an ignored empty entry, a condition that holds, tries reaching the limit once.
TEST_F(RespKindsTest, OptionsChangeTheAnswers)
{
    IconId spot = icon("Spot");
    node_set_attr(spot, 0x10B0780, 1); // double clicks only
    EXPECT_EQ(test("Spot", click(20, 20)), 0);
    EXPECT_EQ(test("Spot", click(20, 20, true)), 1);
    node_set_attr(spot, 0x10B0780, 0);
    node_set_attr(spot, 0x10B0520, 1); // the cursor in the area matches, not a click
    EXPECT_EQ(test("Spot", click(20, 20)), 0);

    ResponseEvent text;
    text.kind = kRespTextEntry;
    text.text = "";
    node_set_attr(icon("Text"), 0x1010102, 1); // match anything
    EXPECT_EQ(test("Text", text), 1);
    node_set_attr(icon("Q"), 0x2070102, 1); // ignore an empty entry
    EXPECT_EQ(test("Text", text), 0);
    text.text = "no";
    EXPECT_EQ(test("Text", text), 1);

    set_flag(1);
    ResponseEvent event;
    event.kind = kRespConditional;
    EXPECT_EQ(test("Cond", event), 1);

    event.kind = kRespTriesLimit;
    icon_stat_set_tries(icon("Q"), 3);
    EXPECT_EQ(test("Tries", event), 1);
    icon_state_set_matches(icon("Tries"), 1); // matched once since the entry
    EXPECT_EQ(test("Tries", event), 0);
}

// Activation: active bits by kind, perpetual responses listed in child order at the front of
// the list, each once; a deactivation passes them over.
TEST_F(RespKindsTest, ActivationListsPerpetualResponsesAndSetsActiveBits)
{
    resp_broadcast_message(icon("Q"), kRmActivate);
    for (const char* title : { "Target", "Menu", "Cond", "Key" })
        EXPECT_TRUE(icon_state_flags(icon(title)) & kIconActive) << title;
    for (const char* title : { "Button", "Spot" }) // the button's condition is false
        EXPECT_FALSE(icon_state_flags(icon(title)) & kIconActive) << title;
    EXPECT_TRUE(perpetual().empty());

    resp_broadcast_message(icon("P"), kRmActivate);
    EXPECT_EQ(perpetual(), (std::vector<uint16_t> { 21, 22 }));
    resp_broadcast_message(icon("P"), kRmActivate);
    EXPECT_EQ(perpetual(), (std::vector<uint16_t> { 21, 22 }));
    resp_broadcast_message(icon("P"), kRmDeactivate);
    EXPECT_EQ(perpetual(), (std::vector<uint16_t> { 21, 22 }));

    resp_broadcast_message(icon("Q"), kRmDeactivate);
    for (const char* title : { "Button", "Event", "Key" })
        EXPECT_FALSE(icon_state_flags(icon(title)) & kIconActive) << title;
}

// Mode 1: a task tests the condition at every run, so one true at activation is taken at the
// first run. Mode 2 (a perpetual Conditional is always mode 2): only a change from false to
// true takes it.
TEST_F(RespKindsTest, ConditionsTakeTheirResponseByTaskOrByChange)
{
    IconId cond = icon("Cond");
    EXPECT_EQ(resp_condition_mode(cond), kConditionOff);
    node_set_attr(cond, kAttrRespAutoMode, 1);
    EXPECT_EQ(resp_condition_mode(cond), kConditionTask);
    EXPECT_EQ(resp_condition_mode(icon("PC")), kConditionTrigger);

    exec_set_current(icon("Q"), kStateWaiting);
    set_flag(1);
    resp_broadcast_message(icon("Q"), kRmActivate);
    EXPECT_EQ(task_interval(kTaskConditional, cond, 0), 1u);
    EXPECT_EQ(resp_conditional_task(cond, 0), 0); // taken: the task ends
    EXPECT_EQ(exec_context().icon, cond);
    resp_broadcast_message(icon("Q"), kRmDeactivate);
    EXPECT_EQ(task_interval(kTaskConditional, cond, 0), 0u);

    // Mode 2: true at activation is not taken; false then true is.
    node_set_attr(cond, kAttrRespAutoMode, 2);
    exec_set_current(icon("Q"), kStateWaiting);
    resp_broadcast_message(icon("Q"), kRmActivate);
    trig_update();
    EXPECT_EQ(exec_context().icon, icon("Q"));
    set_flag(0);
    trig_update();
    EXPECT_EQ(exec_context().icon, icon("Q"));
    set_flag(1);
    trig_update();
    EXPECT_EQ(exec_context().icon, cond);
}

// While judging runs (message 2) a mode-2 condition is not evaluated; one that became true
// meanwhile is reported when the interaction waits again.
TEST_F(RespKindsTest, AConditionThatBecameTrueWhileRefusedIsTakenAtTheRefresh)
{
    IconId cond = icon("Cond");
    node_set_attr(cond, kAttrRespAutoMode, 2);
    exec_set_current(icon("Q"), kStateWaiting);
    resp_broadcast_message(icon("Q"), kRmActivate);
    resp_broadcast_message(icon("Q"), kRmJudgingStarts);
    set_flag(1);
    trig_update();
    EXPECT_EQ(exec_context().icon, icon("Q"));
    resp_broadcast_message(icon("Q"), kRmRefresh);
    trig_update();
    EXPECT_EQ(exec_context().icon, cond);
}

// What the kinds' handlers do with the messages that are not the match test, in the order a
// response lives through them: each row is one message to one response of Q, with what the
// later modules are told and the active bit after it.
std::vector<std::string>* s_told;
bool s_clock_made;
TEST_F(RespKindsTest, TheKindsAnswerTheirMessages)
{
    std::vector<std::string> told;
    s_told = &told;
    s_clock_made = false;
    struct Buttons final : ButtonHooks {
        void button_message(IconId, int message) override
        {
            s_told->push_back("button " + std::to_string(message));
        }
    };
    static Buttons buttons;
    provider_install<ButtonHooks>(&buttons);
    struct Menus final : PulldownMenuHooks {
        void menu_message(IconId, int message) override
        {
            s_told->push_back("menu " + std::to_string(message));
        }
    };
    static Menus menus;
    provider_install<PulldownMenuHooks>(&menus);
    struct Areas final : CursorAreaHooks {
        void message(IconId, int message, int) override
        {
            s_told->push_back("area " + std::to_string(message));
        }
    };
    static Areas areas;
    provider_install<CursorAreaHooks>(&areas);
    struct Clocks final : WaitClockHooks {
        int create(IconId, int32_t limit, int shown, int for_response) override
        {
            s_told->push_back("create " + std::to_string(limit) + " " + std::to_string(shown) + " "
                + std::to_string(for_response));
            return std::exchange(s_clock_made, true) ? 1 : 0;
        }
        void restart(IconId, int32_t limit, int spare) override
        {
            s_told->push_back("restart " + std::to_string(limit) + " " + std::to_string(spare));
        }
        void erase(IconId) override { s_told->push_back("erase"); }
        void hold(IconId) override { s_told->push_back("hold"); }
        void unhold(IconId) override { s_told->push_back("unhold"); }
    };
    static Clocks clocks;
    WaitClockHooks* kept = &provider<WaitClockHooks>();
    provider_install<WaitClockHooks>(&clocks);
    node_set_attr(icon("Spot"), 0x3090002, 3); // a cursor over the area

    struct Row {
        const char* response;
        int message;
        std::vector<std::string> told;
        bool active;
    };
    const Row rows[] = {
        { "Menu", kRmActivate, {}, true },
        { "Menu", kRmJudgingStarts, { "menu 2" }, true },
        { "Menu", kRmActiveFalse, { "menu 5" }, true },
        { "Menu", kRmDeactivate, {}, true },
        { "Button", kRmActivate, { "button 0" }, false }, // flag is 0: its condition is false
        { "Button", kRmActiveTrue, { "button 4" }, true },
        { "Button", kRmRefresh, { "button 3" }, true },
        { "Button", kRmDisplayErased, { "button 10" }, false },
        { "Button", kRmMatched, {}, false },
        { "Spot", kRmActivate, { "area 0" }, false },
        { "Spot", kRmJudgingStarts, { "area 2" }, false },
        { "Spot", kRmDeactivate, { "area 1" }, false },
        { "Time", kRmActivate, { "create 2000 1 1" }, true },
        { "Time", kRmRefresh, { "create 2000 1 1", "restart 2000 0" }, true },
        { "Time", kRmSuspend, { "hold" }, true },
        { "Time", kRmResume, { "unhold", "restart 2000 0" }, true },
        { "Time", kRmShowObject, { "create 2000 1 0" }, true },
        { "Time", kRmDeactivate, { "erase" }, true },
        { "Event", kRmActivate, {}, true },
        { "Event", kRmActiveFalse, {}, false },
        { "Event", kRmActiveTrue, {}, true },
        { "Event", kRmDeactivate, {}, false },
        { "Key", kRmActivate, {}, true },
        { "Key", kRmDeactivate, {}, false },
        { "Odd", kRmActivate, {}, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.response << " " << row.message);
        told.clear();
        ResponseMessage m;
        m.message = row.message;
        m.interaction = icon("Q");
        EXPECT_EQ(resp_call_type_handler(icon(row.response), &m), 1);
        EXPECT_EQ(told, row.told);
        EXPECT_EQ((icon_state_flags(icon(row.response)) & kIconActive) != 0, row.active);
    }
    // The active condition answers a TimeLimit's message 9: a limit running out takes it.
    EXPECT_EQ(resp_time_limit_active(icon("Time")), 1);
    provider_install<WaitClockHooks>(kept);
    provider_install<CursorAreaHooks>(nullptr);
    provider_install<PulldownMenuHooks>(nullptr);
}

// A response's stored area is read from one read of its header and one of its parent's: for
// every node of the piece, node 0 and past the end it answers as the parent test, the flag and
// the stored rectangle read one by one did.
TEST_F(RespKindsTest, StoredAreasAnswerAsTheSeparateReads)
{
    int slot = int(node_icon_slot(icon("Q")));
    int areas = 0, flagged = 0;
    for (uint32_t node = 0; node < node_file_node_count(slot) + 2; node++) {
        IconId response = node_make_icon(uint32_t(slot), node);
        SCOPED_TRACE(node);
        Rect got;
        bool has = resp_get_rect(response, got);
        if (!node_parent_is_interaction(response)) {
            EXPECT_FALSE(has);
            EXPECT_EQ(got, Rect {});
        } else if (node_class_flag_bits(response) == 0) {
            Rect expected;
            EXPECT_EQ(has, node_get_rect(response, expected));
            EXPECT_EQ(got, expected);
            areas += has;
        } else {
            flagged++;
        }
    }
    EXPECT_EQ(areas, 2); // Spot and Target
    EXPECT_EQ(flagged, 1); // Expr, whose area its expressions give
}

// Areas from expressions: each value within -32767..32767, then the edges within -1000..2000; a
// negative width or height leaves an empty area at the left or top edge.
TEST_F(RespKindsTest, AreasFromExpressionsAreClampedAndFollowTheirExpressions)
{
    IconId expr = icon("Expr");
    struct Row {
        double left, top, width, height;
        Rect area;
    };
    const Row rows[] = {
        { 20, 30, 40, 10, { 20, 30, 60, 40 } },
        { -5000, 0, 100, 10, { -1000, 0, -1000, 10 } },
        { 100000, -100000, 10, 10, { 2000, -1000, 2000, -1000 } },
        { 1900, 0, 500, 40000, { 1900, 0, 2000, 2000 } },
        { 50, 50, -20, -5, { 50, 50, 50, 50 } },
        { -40000, 0, 40000, 1, { -1000, 0, 0, 1 } },
        { 10.9, 0.5, 5.9, 1, { 10, 0, 15, 1 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
            << row.left << " " << row.top << " " << row.width << " " << row.height);
        ASSERT_EQ(set_real(2, row.left), 1);
        ASSERT_EQ(set_real(3, row.top), 1);
        ASSERT_EQ(set_real(4, row.width), 1);
        ASSERT_EQ(set_real(5, row.height), 1);
        Rect area;
        (void)resp_area_from_expressions(expr, &area);
        EXPECT_EQ(area, row.area);
        Rect got;
        (void)resp_get_rect(expr, got);
        EXPECT_EQ(got, row.area);
    }

    // Activated, the area follows a changed expression through its trigger (message 15); it is
    // computed once per change and dropped at the deactivation.
    std::vector<Rect> moved;
    static std::vector<Rect>* s_moved;
    s_moved = &moved;
    struct Buttons final : ButtonHooks {
        void area_moved(IconId, const Rect& area) override { s_moved->push_back(area); }
    };
    static Buttons buttons;
    provider_install<ButtonHooks>(&buttons);
    ASSERT_EQ(set_real(2, 20), 1);
    ASSERT_EQ(set_real(3, 30), 1);
    ASSERT_EQ(set_real(4, 40), 1);
    ASSERT_EQ(set_real(5, 10), 1);
    exec_set_current(icon("R"), kStateWaiting);
    resp_broadcast_message(icon("R"), kRmActivate);
    ResponseEvent event = click(25, 35);
    EXPECT_EQ(test("Expr", event), 1);
    ASSERT_EQ(set_real(2, 200), 1);
    trig_update();
    EXPECT_EQ(test("Expr", event), 0);
    EXPECT_EQ(test("Expr", click(205, 35)), 1);
    resp_broadcast_message(icon("R"), kRmRefresh); // the same area: no move
    EXPECT_EQ(moved, (std::vector<Rect> { { 20, 30, 60, 40 }, { 200, 30, 240, 40 } }));
    resp_broadcast_message(icon("R"), kRmDeactivate);
    ASSERT_EQ(set_real(2, 300), 1);
    trig_update();
    EXPECT_EQ(moved.size(), 2u);
    provider_install<CursorAreaHooks>(nullptr);
}

TEST_F(RespKindsTest, ThePerpetualListIsKeptWithTheRecords)
{
    resp_broadcast_message(icon("P"), kRmActivate);
    close_piece();
    ASSERT_EQ(reopen(), 0);
    EXPECT_EQ(perpetual(), (std::vector<uint16_t> { 21, 22 }));

    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        int answer;
    };
    const Row rows[] = {
        { "empty", { 0, 0 }, 0 },
        { "two entries", { 2, 0, 20, 0, 21, 0 }, 0 },
        { "a count past the end", { 3, 0, 20, 0 }, kErrStateSize },
        { "bytes after the entries", { 1, 0, 20, 0, 9 }, kErrStateSize },
        { "nothing", {}, kErrStateSize },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(resp_perpetual_load(row.bytes.data(), row.bytes.size()), row.answer);
        EXPECT_EQ(resp_perpetual_count(), row.answer == 0 ? int(row.bytes[0]) : 0);
    }
    ModuleMessage message;
    uint8_t state[5] = {};
    message.message = kModRestore;
    message.size = 5;
    message.state = state;
    EXPECT_EQ(resp_perpetual_module(&message), kErrStateSize);
}

} // namespace
} // namespace enginetest
