// Presses on a display object: which messages the object gets and whether the release ends a
// click wait, by the icon's keep-the-click state and how far the pointer went.
#include "platform/kernel/clock.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/engine/records/icon_state.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/respond/resp_kinds.h"
#include "runtime/icons/responses/resp_mouse.h"
#include "tests/icons/icons_fixture.h"
#include "tests/icons/mouse_steps.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace iconstest {
namespace {

constexpr const char* kPressPiece = R"P(kind PCRS
icon map "Top" {
    icon calc "Box"
    icon wait "Hold" {
        attr 0x2000780 1
    }
}
)P";

class RespMouseObjectsTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        dobj_register_kind(kHitKind, hit_recording_handler);
        ASSERT_EQ(open_piece_file(kPressPiece), 0);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_mouse_reset();
        dobj_register_kind(kHitKind, nullptr);
        IconsTest::TearDown();
    }
};

TEST_F(RespMouseObjectsTest, APressOnAnObjectThatDoesNotTakeIt)
{
    struct Row {
        const char* name;
        bool keeps_click; // the icon's state word bit 11
        const char* steps;
        bool wait_ends;
        std::vector<int> messages; // press, move, release and tracker messages the object got
    };
    const Row rows[] = {
        { "kept however far it moves", true, "d5,5 m200,200 u200,200", true, { 6 } },
        { "else a far move leaves it behind", false, "d5,5 m200,200 u200,200", false, { 6, 84 } },
        { "a near release is still a click", false, "d5,5 m8,9 u8,9", true, { 6 } },
        { "a right press it refuses gets no release", true, "R5,5 r5,5", false, { 50 } },
        { "a press beside it reaches nothing", true, "d50,50 u50,50", true, {} },
        { "a push button that refuses it ends the press", true, "d25,5 u25,5", false, { 6 } },
    };
    IconId box = piece_icon("Box");
    std::vector<uint8_t> record
        = disptest::make_record(kDobjHeaderSize + 8, 0, kDobjVisible, Rect { 0, 0, 10, 10 });
    record.resize(record.size() + kIconTailSize);
    ASSERT_NE(dobj_create_for_icon(record.data(), kHitKind, box, 0, kDobjPlaneBottom, 0), 0u);
    // The box's push button (object kind 1) at 20,0-30,10.
    std::vector<uint8_t> button
        = disptest::make_record(kDobjHeaderSize + 8, 0, kDobjVisible, Rect { 20, 0, 30, 10 });
    button.resize(button.size() + kIconTailSize);
    ASSERT_NE(dobj_create_for_icon(button.data(), kHitKind, box, 1, kDobjPlaneBottom, 0), 0u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        uint16_t word = icon_state_word(box);
        icon_state_set_word(box, row.keeps_click ? word | kIconDragMode4 : word & ~kIconDragMode4);
        exec_set_current(piece_icon("Hold"), kStateWaiting);
        screen.sent.clear();
        play_mouse(row.steps);
        std::vector<int> got;
        for (const disptest::Sent& sent : screen.sent)
            if (sent.message == kMsgMouseDown || sent.message == kMsgTrackMove
                || sent.message == kMsgMouseUp || sent.message == kMsgClickReleased
                || (sent.message >= 50 && sent.message <= 53))
                got.push_back(sent.message);
        EXPECT_EQ(got, row.messages);
        EXPECT_EQ(exec_context().state != kStateWaiting, row.wait_ends);
    }
}

// A hit object that takes the right and middle buttons' presses (50, 52) and records the
// double-click flag they carry.
constexpr uint32_t kTakingKind = kHitKind + 1;
std::vector<int> g_double_clicks;
int32_t taking_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == 50 || message == 52) {
        g_double_clicks.push_back(arg ? arg->sub_code : -1);
        (void)hit_recording_handler(object, message, arg);
        return 1;
    }
    return hit_recording_handler(object, message, arg);
}

// The right and middle trackers with an object that takes their presses: the down message, then
// the up message at the release; a second press first releases the first.
TEST_F(RespMouseObjectsTest, TheOtherButtonsTrackAnObjectThatTakesThePress)
{
    struct Row {
        const char* name;
        std::vector<uint32_t> window_messages;
        std::vector<int> messages;
        std::vector<int> double_clicks;
    };
    const Row rows[] = {
        { "right press and release", { 516, 517 }, { 50, 51 }, { 0 } },
        { "right double-click", { 518, 517 }, { 50, 51 }, { 1 } },
        { "middle press and release", { 519, 520 }, { 52, 53 }, { 0 } },
        { "middle double-click", { 521, 520 }, { 52, 53 }, { 1 } },
        { "pressed twice", { 516, 516, 517 }, { 50, 51, 50, 51 }, { 0, 0 } },
        { "a release alone", { 517, 520 }, {}, {} },
    };
    dobj_register_kind(kTakingKind, taking_handler);
    std::vector<uint8_t> record
        = disptest::make_record(kDobjHeaderSize + 8, 0, kDobjVisible, Rect { 0, 0, 10, 10 });
    record.resize(record.size() + kIconTailSize);
    ASSERT_NE(
        dobj_create_for_icon(record.data(), kTakingKind, piece_icon("Box"), 0, kDobjPlaneBottom, 0),
        0u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        screen.sent.clear();
        g_double_clicks.clear();
        for (uint32_t message : row.window_messages)
            resp_track_other_buttons(message, 5, 5);
        std::vector<int> got;
        for (const disptest::Sent& sent : screen.sent)
            if (sent.message >= 50 && sent.message <= 53)
                got.push_back(sent.message);
        EXPECT_EQ(got, row.messages);
        EXPECT_EQ(g_double_clicks, row.double_clicks);
    }
    dobj_register_kind(kTakingKind, nullptr);
}

// A hit object that takes the left press (6) and the right one (50).
constexpr uint32_t kGrabbingKind = kHitKind - 1;
int32_t grabbing_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    int32_t answer = hit_recording_handler(object, message, arg);
    return message == kMsgMouseDown || message == 50 ? 1 : answer;
}

// Erasing every icon object ends what a press holds of them: the object the icon shows next
// hears no move or release of a press it never had, and a click that held nothing still ends
// the wait.
TEST_F(RespMouseObjectsTest, ErasingEveryObjectEndsThePressOnIt)
{
    struct Row {
        const char* name;
        bool takes; // the object takes the left and right presses
        bool keeps_click; // the icon's state word bit 11
        const char* before; // then every object is erased and Box shown again
        const char* after;
        bool wait_ends;
    };
    const Row rows[] = {
        { "an object's own press", true, true, "d5,5", "m6,6 u6,6", false },
        { "a right press", true, true, "R5,5", "r5,5", false },
        { "a press left behind", false, false, "d5,5 m200,200", "u200,200", false },
        { "a click that keeps its press", false, true, "d5,5", "u5,5", true },
    };
    IconId box = piece_icon("Box");
    dobj_register_kind(kGrabbingKind, grabbing_handler);
    auto show_box = [&](bool takes) {
        std::vector<uint8_t> record
            = disptest::make_record(kDobjHeaderSize + 8, 0, kDobjVisible, Rect { 0, 0, 10, 10 });
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(dobj_create_for_icon(
                      record.data(), takes ? kGrabbingKind : kHitKind, box, 0, kDobjPlaneBottom, 0),
            0u);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        show_box(row.takes);
        uint16_t word = icon_state_word(box);
        icon_state_set_word(box, row.keeps_click ? word | kIconDragMode4 : word & ~kIconDragMode4);
        exec_set_current(piece_icon("Hold"), kStateWaiting);
        play_mouse(row.before);
        dobj_erase_all();
        show_box(row.takes);
        screen.sent.clear();
        play_mouse(row.after);
        std::vector<int> got;
        for (const disptest::Sent& sent : screen.sent)
            if (sent.message == kMsgTrackMove || sent.message == kMsgMouseUp
                || sent.message == kMsgClickReleased || sent.message == 51)
                got.push_back(sent.message);
        EXPECT_EQ(got, std::vector<int> {});
        EXPECT_EQ(exec_context().state != kStateWaiting, row.wait_ends);
        dobj_erase_all();
    }
    dobj_register_kind(kGrabbingKind, nullptr);
}

// Ball (40) and Bat (41) are objects; Lit is a highlighted hot object, Enter one taken when the
// pointer enters it.
constexpr const char* kHotPiece = R"P(kind PCRS
icon map "Top" {
    icon display "Ball" node 40
    icon display "Bat" node 41
    icon interaction "Q" node 42 {
        icon calc "Plain" node 43 response hot-object {
            prop 30 u16 41 0
        }
        icon calc "Lit" node 44 response hot-object {
            prop 30 u16 40 0
            attr 0x10B0640 1
        }
        icon calc "Both" node 45 response hot-object {
            prop 30 u16 41 0 40 0
        }
        icon calc "Enter" node 46 response hot-object {
            prop 30 u16 40 0 41 0
            in-area
        }
    }
}
)P";

class RespHotObjectTest : public IconsTest {
protected:
    void SetUp() override
    {
        IconsTest::SetUp();
        plat::clock_use_virtual(5000, 0);
        dobj_register_kind(kHitKind, hit_recording_handler);
        ASSERT_EQ(open_piece_file(kHotPiece), 0);
        // Ball 0,0-20,20 asks for pointer messages; Bat 30,0-50,20 does not.
        place("Ball", Rect { 0, 0, 20, 20 }, kDobjTracking);
        place("Bat", Rect { 30, 0, 50, 20 }, 0);
    }
    void TearDown() override
    {
        piece_close(0);
        resp_mouse_reset();
        dobj_register_kind(kHitKind, nullptr);
        plat::clock_reset();
        IconsTest::TearDown();
    }
    void place(const char* title, Rect bounds, uint16_t flags)
    {
        std::vector<uint8_t> record
            = disptest::make_record(kDobjHeaderSize + 8, 0, uint16_t(kDobjVisible | flags), bounds);
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(dobj_create_for_icon(
                      record.data(), kHitKind, piece_icon(title), 0, kDobjPlaneBottom, 0),
            0u);
    }
    // "MESSAGE:TITLE" of what the objects were sent among the messages asked for.
    std::vector<std::string> sent(std::initializer_list<int> messages) const
    {
        std::vector<std::string> got;
        for (const disptest::Sent& one : screen.sent) {
            if (std::find(messages.begin(), messages.end(), one.message) == messages.end())
                continue;
            DlistRecord object = dobj_find_icon_by_id(one.id);
            char title[kTitleKeyBytes + 1] = {};
            if (object)
                node_title(dobj_icon_of(object.get()), title, sizeof title);
            got.push_back(std::to_string(one.message) + ":" + title);
        }
        return got;
    }
};

// With no button held the object under the pointer hears it enter (79), stay (81) and leave
// (80), each only when it asks for pointer messages; nothing while a press holds the mouse.
TEST_F(RespHotObjectTest, HoverMessagesFollowThePointer)
{
    struct Row {
        const char* name;
        const char* steps;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        { "enter, stay, leave to nothing", "m5,5 m6,6 m100,100",
            { "79:Ball", "81:Ball", "80:Ball" } },
        { "onto an object that does not ask", "m5,5 m40,5 m5,5",
            { "79:Ball", "80:Ball", "79:Ball" } },
        { "not while a press holds the mouse", "d40,5 m5,5 m6,6 u6,6", {} },
    };
    ASSERT_TRUE(dobj_pointer_tracking());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        exec_set_current(piece_icon("Top"), kStateWaiting);
        screen.sent.clear();
        play_mouse(row.steps);
        EXPECT_EQ(sent({ kMsgPointerEntered, kMsgPointerLeft, kMsgPointerOver }), row.messages);
    }
}

// A hot object click sets its interaction's ObjectMatched to the object pressed; a highlighted
// one shows the object's highlight (40) while the pointer is over it and is taken only at a
// release inside, 150 ms after the press at the soonest.
TEST_F(RespHotObjectTest, HotObjectsMatchThePressedObject)
{
    struct Row {
        const char* name;
        const char* steps;
        const char* taken;
        const char* matched;
        int highlights;
    };
    const Row rows[] = {
        { "taken at the press", "d40,5", "Plain", "Bat", 0 },
        { "highlighted: taken at the release", "d5,5 u6,6", "Lit", "Ball", 2 },
        { "highlighted, left and back", "d5,5 m100,5 m5,5 u5,5", "Lit", "Ball", 4 },
        { "highlighted, released outside", "d5,5 m100,5 u100,5", "Q", "", 2 },
    };
    IconId q = piece_icon("Q");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        resp_mouse_reset();
        icon_stat_set_object_matched(q, 0);
        exec_set_current(q, kStateWaiting);
        resp_broadcast_message(q, kRmActivate);
        screen.sent.clear();
        uint32_t start = plat::get_tick_count();
        play_mouse(row.steps);
        char title[kTitleKeyBytes + 1] = {};
        node_title(exec_context().icon, title, sizeof title);
        EXPECT_EQ(std::string(title), row.taken);
        IconId matched = icon_stat_object_matched(q);
        EXPECT_EQ(matched, *row.matched ? piece_icon(row.matched) : 0u);
        EXPECT_EQ(sent({ kMsgHighlight }).size(), size_t(row.highlights));
        if (row.highlights && *row.matched) {
            EXPECT_GE(plat::get_tick_count() - start, 150u);
        }
        resp_broadcast_message(q, kRmDeactivate);
    }
}

// Erasing every icon object ends a highlighted press on a hot object: its highlight goes back
// while the object is there, and a release over the object shown next takes nothing.
TEST_F(RespHotObjectTest, ErasingEveryObjectEndsAHighlightedPress)
{
    IconId q = piece_icon("Q");
    exec_set_current(q, kStateWaiting);
    resp_broadcast_message(q, kRmActivate);
    screen.sent.clear();
    play_mouse("d5,5");
    ASSERT_EQ(resp_mouse_mode(), kMouseHighlight);
    EXPECT_EQ(sent({ kMsgHighlight }), (std::vector<std::string> { "40:Ball" }));
    screen.sent.clear();
    dobj_erase_all();
    EXPECT_EQ(std::count_if(screen.sent.begin(), screen.sent.end(),
                  [](const disptest::Sent& one) { return one.message == kMsgHighlight; }),
        1);
    place("Ball", Rect { 0, 0, 20, 20 }, kDobjTracking);
    screen.sent.clear();
    play_mouse("u6,6");
    char title[kTitleKeyBytes + 1] = {};
    node_title(exec_context().icon, title, sizeof title);
    EXPECT_EQ(std::string(title), "Q");
    EXPECT_EQ(icon_stat_object_matched(q), 0u);
    EXPECT_TRUE(sent({ kMsgHighlight }).empty());
    resp_broadcast_message(q, kRmDeactivate);
}

// Entering a listed object takes the in-area hot object and sets ObjectMatched to that object.
TEST_F(RespHotObjectTest, EnteringAListedObjectTakesTheInAreaHotObject)
{
    IconId q = piece_icon("Q");
    exec_set_current(q, kStateWaiting);
    resp_broadcast_message(q, kRmActivate);
    play_mouse("m100,100 m40,5");
    char title[kTitleKeyBytes + 1] = {};
    node_title(exec_context().icon, title, sizeof title);
    EXPECT_EQ(std::string(title), "Enter");
    EXPECT_EQ(icon_stat_object_matched(q), piece_icon("Bat"));
    resp_broadcast_message(q, kRmDeactivate);
}

// The first listed object hit at the point, in list order; a hot key's blink highlights a hot
// object's objects for 150 ms.
TEST_F(RespHotObjectTest, HotObjectAtAndBlink)
{
    IconId both = piece_icon("Both");
    EXPECT_EQ(resp_hot_object_at(both, 45, 5).icon, piece_icon("Bat"));
    EXPECT_EQ(resp_hot_object_at(both, 5, 5).icon, piece_icon("Ball"));
    EXPECT_EQ(resp_hot_object_at(both, 25, 5).icon, 0u);
    screen.sent.clear();
    uint32_t start = plat::get_tick_count();
    resp_area_blink(piece_icon("Lit"));
    EXPECT_EQ(sent({ kMsgHighlight }), (std::vector<std::string> { "40:Ball", "40:Ball" }));
    EXPECT_EQ(plat::get_tick_count() - start, 150u);
    screen.sent.clear();
    resp_area_blink(both); // no highlight option: nothing
    EXPECT_TRUE(sent({ kMsgHighlight }).empty());
}

} // namespace
} // namespace iconstest
