// Group objects and the line, rectangle and oval members: the group's message table, resizing
// by a handle, saving and restoring the member list, and the shapes' own answers.
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "tests/display/display_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace disptest;

// Hits inside its bounds; everything else as the recording kind.
constexpr uint32_t kHitKind = kDobjOtherKinds + 14;
int32_t hit_in_bounds(uint8_t* object, int message, DisplayMsgArg* arg)
{
    // Answers 7 for the three hit messages when the point lies in the record's bounds, and 0
    // otherwise. It does not record these hit messages; every other message goes to
    // recording_handler and so shows up in screen.sent.
    if (message == kMsgHitTest || message == 6 || message == kMsgHitByPoint)
        return plat::pt_in_rect(dobj_rect(object, kDobjBounds), Point { arg->x, arg->y }) ? 7 : 0;
    return recording_handler(object, message, arg);
}

DrawStyle solid_style()
{
    DrawStyle style;
    gdi_style_init(&style);
    return style;
}

// What a save wrote, and what a restore hands back.
struct Stream {
    // Each save call appends its tag and a copy of its bytes here. Reads are answered from piece
    // only when has_piece is set.
    std::vector<std::pair<int, std::vector<uint8_t>>> written;
    std::vector<uint8_t> piece; // read back; empty: none
    bool has_piece = false;
};

int32_t stream_io(int tag, void* data, int32_t size, void* context)
{
    auto& stream = *static_cast<Stream*>(context);
    // A non-null data pointer means a write, which is copied and answered with 0. A null pointer
    // means a read. Only the piece tag with a piece present answers, and then with the id of a
    // fresh memory copy of the piece; anything else answers 0, meaning nothing was found.
    if (data) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        stream.written.push_back({ tag, std::vector<uint8_t>(bytes, bytes + size) });
        return 0;
    }
    if (tag != kGroupPieceTag || !stream.has_piece)
        return 0;
    return int32_t(mem_alloc_copy(stream.piece.data(), stream.piece.size()).id);
}

class GroupTest : public DisplayTest {
protected:
    DisplayList& stage = dlist_stage();
    void SetUp() override
    {
        DisplayTest::SetUp();
        // The hit kind is registered again in every test, after the base fixture's setup.
        dobj_register_kind(kHitKind, hit_in_bounds);
    }

    // A group record on the stage (flags visible, bottom plane) holding the members that
    // add() put into members.
    DisplayList members;
    uint32_t add_member(
        uint32_t kind, Rect bounds, uint16_t flags = kDobjVisible | kDobjPlaneBottom)
    {
        // Members collect in the fixture's own list until make_group hands them to a group record.
        return append(members, kind, flags, bounds);
    }
    uint32_t make_group(
        Rect bounds = Rect { 0, 0, 100, 100 }, uint16_t flags = kDobjVisible | kDobjPlaneBottom)
    {
        // The record has room for the object header followed by a list header. group_set_members
        // writes the members' list header into it, so the group refers to the same block.
        std::vector<uint8_t> record
            = make_record(kDobjHeaderSize + kDlistHeaderSize, kDobjKindGroup, flags, bounds);
        group_set_members(record.data(), members);
        members = DisplayList {}; // the group owns them now
        return dlist_append(stage, record.data());
    }
    template <typename Fn> void with(uint32_t id, Fn fn)
    {
        // The stage stays locked while fn runs, so the record pointer cannot move during the
        // callback. A missing id fails the test before fn is called.
        dlist_lock(stage);
        uint8_t* record = dlist_find_top(stage, id);
        ASSERT_NE(record, nullptr);
        fn(record);
        dlist_unlock(stage);
    }
    int32_t send(uint32_t id, int message, DisplayMsgArg* arg = nullptr)
    {
        int32_t answer = 0;
        with(id, [&](uint8_t* group) { answer = dobj_send(group, message, arg); });
        return answer;
    }
    // The members' bounds, first to last.
    std::vector<Rect> member_bounds(uint32_t group_id)
    {
        std::vector<Rect> out;
        with(group_id, [&](uint8_t* group) {
            DisplayList list = group_members(group);
            // The member list has its own lock, separate from the stage's, and is held only for
            // the walk.
            dlist_lock(list);
            for (uint8_t* m = dlist_first(list); m; m = dlist_next(m))
                out.push_back(dobj_rect(m, kDobjBounds));
            dlist_unlock(list);
        });
        return out;
    }
    std::vector<uint8_t> member_block(uint32_t group_id)
    {
        std::vector<uint8_t> out;
        // Takes the raw bytes of the member block, so that saved and restored pieces can be
        // compared byte for byte.
        with(group_id, [&](uint8_t* group) { out = block_bytes(group_members(group)); });
        return out;
    }
    void TearDown() override
    {
        // Deleted records are purged first. Each record still on the stage then gets kMsgDestroy,
        // so groups free their member lists. Members that were never handed to a group are freed
        // last.
        dlist_purge_deleted(stage, DlistWalk::forward);
        // Groups free their members when destroyed.
        dlist_lock(stage);
        for (uint8_t* r = dlist_first(stage); r; r = dlist_next(r))
            dobj_send(r, kMsgDestroy, nullptr);
        dlist_unlock(stage);
        dlist_free(members);
        DisplayTest::TearDown();
    }
};

TEST_F(GroupTest, ResizingByAHandleMapsEveryMemberFromTheOldExtent)
{
    static const struct {
        const char* name;
        Rect from;
        int handle;
        Point dragged_to;
        Rect to;
        Rect member;
        Rect expected;
    } kRows[] = {
        { "bottom-right, wider and flatter", { 0, 0, 100, 100 }, kHandleBottomRight, { 200, 50 },
            { 0, 0, 200, 50 }, { 50, 50, 100, 100 }, { 100, 25, 200, 50 } },
        { "top-left, smaller", { 0, 0, 100, 100 }, kHandleTopLeft, { 50, 50 }, { 50, 50, 100, 100 },
            { 50, 50, 100, 100 }, { 75, 75, 100, 100 } },
        { "bottom-right dragged past the anchor: mirrored", { 100, 100, 200, 200 },
            kHandleBottomRight, { 50, 250 }, { 50, 100, 100, 250 }, { 150, 150, 200, 200 },
            { 50, 175, 75, 250 } },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        dlist_reset();
        // A rectangle and an oval with the same bounds must be mapped identically, whatever their
        // kind.
        shape_add_box(
            members, kMemberRect, solid_style(), row.member, kDobjVisible | kDobjPlaneBottom);
        shape_add_box(
            members, kMemberOval, solid_style(), row.member, kDobjVisible | kDobjPlaneBottom);
        uint32_t group = make_group(row.from);
        // Computes the group's extent before the drag; the mapping starts from this extent.
        send(group, kMsgComputeExtent);
        DisplayMsgArg arg;
        arg.sub_code = int16_t(row.handle);
        arg.x = row.dragged_to.x;
        arg.y = row.dragged_to.y;
        // For row 1, x runs from 0..100 to 0..200 and y from 0..100 to 0..50, so member
        // 50,50,100,100 becomes 100,25,200,50. For row 3, dragging past the anchor at x 100 flips
        // x: 150 maps to 75 and 200 to 50. Meanwhile y stretches from 100..200 to 100..250, taking
        // 150 to 175.
        arg.rect = row.to;
        EXPECT_EQ(send(group, kMsgSetBounds, &arg), 0);
        EXPECT_EQ(member_bounds(group), (std::vector<Rect> { row.expected, row.expected }));
        with(group, [&](uint8_t* g) {
            // After the resize, the group's bounds are the union of the mapped members, not
            // arg.rect.
            EXPECT_EQ(dobj_rect(g, kDobjBounds), row.expected) << "the members' union";
        });
        // Destroying the group frees its members before the next row's dlist_reset.
        send(group, kMsgDestroy);
    }
}

TEST_F(GroupTest, ALineMemberFollowsTheCornersItHeld)
{
    // Drawn from bottom-left to top-right: its start stays at the bottom-left corner.
    shape_add_line(members, solid_style(), Point { 50, 100 }, Point { 100, 50 },
        kDobjVisible | kDobjPlaneBottom);
    uint32_t group = make_group();
    send(group, kMsgComputeExtent);
    DisplayMsgArg arg;
    arg.sub_code = kHandleBottomRight;
    arg.x = 200;
    arg.y = 50;
    arg.rect = Rect { 0, 0, 200, 50 };
    // The same doubling in x and halving in y moves the start from (50,100) to (100,50) and the
    // end from (100,50) to (200,25).
    send(group, kMsgSetBounds, &arg);
    with(group, [](uint8_t* g) {
        DisplayList list = group_members(g);
        dlist_lock(list);
        uint8_t* line = dlist_first(list);
        // The points are stored as 32-bit little-endian x and y words, with y 4 bytes after x.
        EXPECT_EQ(plat::load_u32le(line + kLineStart), 100u);
        EXPECT_EQ(plat::load_u32le(line + kLineStart + 4), 50u);
        EXPECT_EQ(plat::load_u32le(line + kLineEnd), 200u);
        EXPECT_EQ(plat::load_u32le(line + kLineEnd + 4), 25u);
        EXPECT_EQ(dobj_rect(line, kDobjBounds), (Rect { 100, 25, 200, 50 }));
        dlist_unlock(list);
    });
}

TEST_F(GroupTest, HitsAskTheMembersFromTheFirstUnlessTheGroupIsDeleted)
{
    // The two members overlap at the top left. Only the second one covers (80,80).
    add_member(kHitKind, Rect { 0, 0, 50, 50 });
    add_member(kHitKind, Rect { 0, 0, 100, 100 });
    uint32_t group = make_group();
    static const struct {
        const char* name;
        int message;
        Point at;
        int16_t sub_code;
        int32_t answer;
    } kRows[] = {
        { "the first member hits", kMsgHitTest, { 10, 10 }, 0, 7 },
        { "only the later one covers the point", kMsgHitTest, { 80, 80 }, 0, 7 },
        { "nothing there", kMsgHitTest, { 180, 80 }, 0, 0 },
        { "press, the same way", 6, { 80, 80 }, 0, 7 },
        { "47 with a sub-code answers 0", kMsgHitByPoint, { 10, 10 }, 1, 0 },
        { "47 at 0 asks the members", kMsgHitByPoint, { 10, 10 }, 0, 7 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        DisplayMsgArg arg;
        arg.x = row.at.x;
        arg.y = row.at.y;
        // Message kMsgHitByPoint answers 0 at once when a sub-code is set. Only a zero sub-code
        // makes the group ask its members.
        arg.sub_code = row.sub_code;
        EXPECT_EQ(send(group, row.message, &arg), row.answer);
    }
    // Once the group is flagged deleted, both hit messages answer 0 even where a member covers the
    // point.
    with(group, [](uint8_t* g) { dobj_set_flags(g, uint16_t(dobj_flags(g) | kDobjDeleted)); });
    screen.sent.clear();
    DisplayMsgArg arg;
    arg.x = 10;
    arg.y = 10;
    EXPECT_EQ(send(group, kMsgHitTest, &arg), 0);
    EXPECT_EQ(send(group, 6, &arg), 0);
    EXPECT_TRUE(screen.sent.empty()) << "no member was asked";
}

// A pointer walk passes by an object only where its hit-by-point answer cannot reach: never past
// a member outside the group's own bounds, nor an object of a kind that did not say.
TEST_F(GroupTest, PointReachHoldsWhereverAHitByPointCanAnswer)
{
    // Three groups cover the cases. The stale one has bounds that miss its member at 150..200. The
    // untold one holds a hit-kind member far from the probe points. The nested one holds a group
    // whose own member lies outside both groups' bounds.
    const uint16_t shown = kDobjVisible | kDobjPlaneBottom;
    const Rect outside { 150, 150, 200, 200 };
    shape_add_box(members, kMemberRect, solid_style(), outside, shown);
    uint32_t stale = make_group(Rect { 0, 0, 100, 100 }); // bounds from before the member moved
    add_member(kHitKind, Rect { 300, 0, 320, 20 });
    uint32_t untold = make_group(Rect { 300, 0, 320, 20 });
    DisplayList inner;
    shape_add_box(inner, kMemberRect, solid_style(), outside, shown);
    std::vector<uint8_t> record
        = make_record(kDobjHeaderSize + kDlistHeaderSize, kDobjKindGroup, shown, Rect {});
    group_set_members(record.data(), inner);
    dlist_append(members, record.data());
    uint32_t nested = make_group(Rect { 0, 0, 10, 10 });
    static const struct {
        const char* name;
        int group; // 0 stale, 1 untold, 2 nested
        Point at;
        bool reach;
        int32_t answer;
    } kRows[] = {
        { "inside the group's own bounds", 0, { 50, 50 }, true, 0 },
        { "on the member outside them", 0, { 160, 160 }, true, 1 },
        { "on neither", 0, { 300, 300 }, false, 0 },
        { "a kind that did not say, far away", 1, { 500, 500 }, true, 0 },
        { "a member of a member", 2, { 160, 160 }, true, 1 },
        { "nested, on nothing", 2, { 300, 300 }, false, 0 },
    };
    const uint32_t ids[] = { stale, untold, nested };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        bool reach = false;
        // Reach is checked separately from the hit answer. In every row with a nonzero answer,
        // reach must also be true. Where reach is false, the answer is 0.
        with(ids[row.group], [&](uint8_t* g) { reach = dobj_point_may_reach(g, row.at); });
        EXPECT_EQ(reach, row.reach);
        DisplayMsgArg arg;
        arg.x = row.at.x;
        arg.y = row.at.y;
        EXPECT_EQ(send(ids[row.group], kMsgHitByPoint, &arg), row.answer);
    }
}

// Records as the recording kind does, then notes whether the refresh is needed once the
// member has taken its bounds: its own request, apart from the group's after it.
constexpr uint32_t kNotingKind = kDobjOtherKinds + 13;
// The handler is a plain function, so its log is a global and is cleared for each row.
std::vector<bool> g_needed_after_member;
int32_t noting_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    int32_t answer = recording_handler(object, message, arg);
    // The flag is read just after the member has handled the message, before the group makes its
    // own request.
    g_needed_after_member.push_back(screen_refresh_needed());
    return answer;
}

TEST_F(GroupTest, UpdateAndDamageReachTheMembersUnlessHeldBack)
{
    static const struct {
        const char* name;
        uint16_t group_flags;
        int message;
        Rect member_bounds;
        bool members_hear;
        bool member_asks; // the member kept some of its bounds
    } kRows[] = {
        { "update", 0, kMsgUpdate, { 5, 5, 15, 15 }, true, true },
        { "damage", 0, kMsgDamage, { 5, 5, 15, 15 }, true, true },
        { "a member off the stage: the group asks", 0, kMsgUpdate, { 700, 5, 710, 15 }, true,
            false },
        { "flag 0x01 holds the members back", 0x01, kMsgUpdate, { 5, 5, 15, 15 }, false, false },
        { "a deleted group", kDobjDeleted, kMsgDamage, { 5, 5, 15, 15 }, false, false },
    };
    dobj_register_kind(kNotingKind, noting_handler);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        dlist_reset();
        // Each row starts with no refresh pending, an empty message log and an empty note list.
        restart_refresh();
        screen = Screen {};
        g_needed_after_member.clear();
        uint32_t member = add_member(kNotingKind, row.member_bounds);
        uint32_t group = make_group(
            Rect { 0, 0, 100, 100 }, uint16_t(kDobjVisible | kDobjPlaneBottom | row.group_flags));
        // Both messages answer 0. Only the member's log entry and the refresh flags tell the rows
        // apart.
        EXPECT_EQ(send(group, row.message), 0);
        std::vector<Sent> heard;
        if (row.members_hear)
            heard.push_back({ member, row.message });
        EXPECT_EQ(screen.sent, heard);
        std::vector<bool> asked;
        if (row.members_hear)
            asked.push_back(row.member_asks);
        EXPECT_EQ(g_needed_after_member, asked) << "the member's own request";
        // In the off-stage row, the member itself does not need a refresh, yet one is needed by
        // the end. With 0x01 or a deleted group, nothing is heard and nothing is needed.
        EXPECT_EQ(screen_refresh_needed(), row.members_hear) << "and the group's after it";
        with(group, [](uint8_t* g) {
            // The group passes the rectangles on to its members and keeps nothing in its own
            // update or damage words.
            EXPECT_EQ(dobj_list_word(g, kDobjUpdate), 0) << "the group keeps none of its own";
            EXPECT_EQ(dobj_list_word(g, kDobjDamage), 0);
        });
        send(group, kMsgDestroy);
    }
}

TEST_F(GroupTest, BroadcastsSkipADeletedGroupButTheBaseStillAnswers)
{
    // Each message here is broadcast: the single member hears it exactly once while the group is
    // live, and not at all once the group is deleted.
    static const int kMessages[] = { 3, 4, 14, 18, 19, 22, 24, kMsgMoved, 38, 39, 48, 54, 55, 56 };
    uint32_t member = add_member(kRecordingKind, Rect { 5, 5, 15, 15 });
    uint32_t group = make_group();
    for (int message : kMessages) {
        SCOPED_TRACE(message);
        screen.sent.clear();
        send(group, message);
        EXPECT_EQ(screen.sent, (std::vector<Sent> { { member, message } }));
    }
    // Erasing reaches the members too: they go with the group.
    send(group, kMsgErase);
    with(group, [](uint8_t* g) {
        EXPECT_TRUE(dobj_flags(g) & kDobjDeleted);
        DisplayList list = group_members(g);
        dlist_lock(list);
        EXPECT_TRUE(dobj_flags(dlist_first(list)) & kDobjDeleted);
        dlist_unlock(list);
    });
    for (int message : kMessages) {
        SCOPED_TRACE(message);
        screen.sent.clear();
        send(group, message);
        EXPECT_TRUE(screen.sent.empty());
    }
    screen.sent.clear();
    // The drop-update message still reaches the member after the group is deleted.
    send(group, kMsgDropUpdate);
    EXPECT_EQ(screen.sent, (std::vector<Sent> { { member, kMsgDropUpdate } }))
        << "23 reaches them even so";
}

TEST_F(GroupTest, ForwardingAndQueriesFindTheGroupFirstThenItsMembers)
{
    uint32_t member = add_member(kRecordingKind, Rect { 5, 5, 15, 15 });
    uint32_t group = make_group();
    DisplayMsgArg inner;
    inner.rect = Rect {};
    // The rect is cleared before each send, so a bounds answer left over from an earlier send
    // cannot pass the check.
    EXPECT_EQ(dobj_send_by_id(member, kMsgGetBounds, &inner), 0);
    EXPECT_EQ(inner.rect, (Rect { 5, 5, 15, 15 }));
    inner.rect = Rect {};
    dobj_send_by_id(group, kMsgGetBounds, &inner);
    EXPECT_EQ(inner.rect, (Rect { 0, 0, 100, 100 }));
    // An id found neither on the stage nor in any group answers 0.
    EXPECT_EQ(dobj_send_by_id(4242, kMsgGetBounds, &inner), 0);
    // The query is a captureless lambda passed as a function, so the id it looks for lives in a
    // static.
    static uint32_t wanted;
    auto query
        = [](uint8_t* object, void*) -> int32_t { return dobj_id(object) == wanted ? 1 : 0; };
    wanted = member;
    // A null list makes the search walk the stage, going into group members. Both the member and
    // the group itself are found.
    EXPECT_EQ(dobj_find_first(nullptr, query, nullptr), member);
    wanted = group;
    EXPECT_EQ(dobj_find_first(nullptr, query, nullptr), group);
}

TEST_F(GroupTest, TakingDamageAlsoRedrawsTheMembersThere)
{
    add_member(kRecordingKind, Rect { 5, 5, 15, 15 });
    uint32_t group = make_group();
    // The group takes damage 0..30, and its member takes its own damage 5..15.
    with(group, [](uint8_t* g) { dobj_add_to_list(g, kDobjDamage, Rect { 0, 0, 30, 30 }); });
    with(group, [](uint8_t* g) {
        DisplayList list = group_members(g);
        dlist_lock(list);
        dobj_add_to_list(dlist_first(list), kDobjDamage, Rect { 5, 5, 15, 15 });
        dlist_unlock(list);
    });
    DisplayMsgArg arg;
    // The answer is a rect-list handle holding the group's damage first, then the member's.
    RectList collected = RectList(send(group, kMsgTakeDamage, &arg));
    EXPECT_EQ(screen.rects(collected), (std::vector<Rect> { { 0, 0, 30, 30 }, { 5, 5, 15, 15 } }));
    with(group, [&](uint8_t* g) {
        // Taking damage moves the group's damage into its update list and leaves its damage word
        // at 0.
        EXPECT_EQ(
            screen.rects(dobj_list_word(g, kDobjUpdate)), (std::vector<Rect> { { 0, 0, 30, 30 } }));
        EXPECT_EQ(dobj_list_word(g, kDobjDamage), 0);
    });
}

TEST_F(GroupTest, PropertyMessagesRecomputeTheBounds)
{
    add_member(kRecordingKind, Rect { 5, 5, 15, 15 });
    add_member(kRecordingKind, Rect { 40, -3, 60, 9 });
    uint32_t group = make_group(Rect { 0, 0, 1, 1 });
    // Message 21 recomputes the bounds as the union of the members: (5,5,15,15) and (40,-3,60,9)
    // give (5,-3,60,15), replacing the placeholder 0,0,1,1.
    send(group, 21);
    with(group, [](uint8_t* g) { EXPECT_EQ(dobj_rect(g, kDobjBounds), (Rect { 5, -3, 60, 15 })); });
}

TEST_F(GroupTest, SavingStoresTableIndexesAndRestoringTrustsOnlyASoundPiece)
{
    shape_add_line(
        members, solid_style(), Point { 1, 2 }, Point { 30, 40 }, kDobjVisible | kDobjPlaneBottom);
    shape_add_box(members, kMemberOval, solid_style(), Rect { 5, 5, 25, 25 },
        kDobjVisible | kDobjPlaneBottom);
    add_member(kRecordingKind, Rect { 0, 0, 3, 3 }); // a kind the table lacks: saved as a line
    // This recording-kind record is padded to the length of a line, unlike the one above, which
    // has the test kind's own size.
    append(members, kRecordingKind, kDobjVisible, Rect {}, kLineRecordSize); // as long as a line
    uint32_t group = make_group();
    std::vector<uint8_t> live = member_block(group);
    Stream stream;
    DisplayMsgArg arg;
    arg.stream = stream_io;
    arg.caller_data = &stream;
    // Message 66 saves: it answers 0, clears sub_code, and writes one piece, the same size as the
    // live block.
    EXPECT_EQ(send(group, 66, &arg), 0);
    EXPECT_EQ(arg.sub_code, 0);
    ASSERT_EQ(stream.written.size(), 1u);
    EXPECT_EQ(stream.written[0].first, kGroupPieceTag);
    std::vector<uint8_t> saved = stream.written[0].second;
    ASSERT_EQ(saved.size(), live.size());
    static const uint32_t kSavedKinds[] = { kMemberLine, kMemberOval, kMemberLine, kMemberLine };
    // The block starts with a 2-byte word. Each record is followed by a 2-byte trailer, so the
    // walk steps by its length plus 2.
    uint32_t offset = 2;
    // Kinds are saved as table indexes. Both recording-kind members fall back to index 0, the
    // line's, because group_handler_to_index gives 0 for kinds missing from the table.
    for (uint32_t kind : kSavedKinds) {
        EXPECT_EQ(dobj_kind(saved.data() + offset), kind);
        offset += dobj_length(saved.data() + offset) + 2u;
    }
    // The save converts only the copy it writes; the live records keep their handler kinds.
    EXPECT_EQ(member_block(group), live) << "the live list keeps its kinds";

    // As in a later run: the header names a block that is gone.
    with(group, [](uint8_t* g) {
        // The list is freed, but its old header is put back in the group. The restore must
        // therefore work from the piece alone and not reuse the block id the header still names.
        DisplayList list = group_members(g);
        DisplayList stale = list;
        dlist_free(list);
        group_set_members(g, stale);
    });
    // The short "line" (the test kind's 60 bytes) comes back deleted; a long enough one as a
    // line; the others as saved.
    stream.piece = saved;
    stream.has_piece = true;
    arg = DisplayMsgArg {};
    arg.stream = stream_io;
    arg.caller_data = &stream;
    // Message 67 restores: the indexes turn back into handler kinds. The 60-byte record saved as a
    // line is too short to be one, so it comes back as the base kind with the deleted flag set.
    EXPECT_EQ(send(group, 67, &arg), 0);
    EXPECT_EQ(arg.sub_code, 0);
    std::vector<uint8_t> restored = member_block(group);
    ASSERT_EQ(restored.size(), saved.size());
    static const struct {
        uint32_t kind;
        bool deleted;
    } kRestored[]
        = { { kDobjMemberKinds + kMemberLine, false }, { kDobjMemberKinds + kMemberOval, false },
              { kDobjKindBase, true }, { kDobjMemberKinds + kMemberLine, false } };
    offset = 2;
    for (const auto& member : kRestored) {
        EXPECT_EQ(dobj_kind(restored.data() + offset), member.kind);
        EXPECT_EQ((dobj_flags(restored.data() + offset) & kDobjDeleted) != 0, member.deleted);
        offset += dobj_length(restored.data() + offset) + 2u;
    }
}

TEST_F(GroupTest, ADamagedOrMissingPieceEmptiesTheMembers)
{
    // A block of one 60-byte record, then its damages.
    std::vector<uint8_t> sound(4 + 62, 0);
    plat::store_u16le(sound.data() + 2, 60);
    plat::store_u32le(sound.data() + 2 + kDobjKind, 9); // an index the table lacks: the base kind
    plat::store_u16le(sound.data() + 62, 60);
    // Each damaged row copies the sound block and overwrites one 16-bit word.
    auto with_word = [&](size_t at, uint16_t value) {
        std::vector<uint8_t> bytes = sound;
        plat::store_u16le(bytes.data() + at, value);
        return bytes;
    };
    std::vector<uint8_t> cut = sound;
    cut.resize(40);
    static const int16_t kFailed = kGroupNoMemory;
    const struct {
        const char* name;
        bool had_block;
        bool has_piece;
        std::vector<uint8_t> piece;
        int16_t sub_code;
        bool members;
    } rows[] = {
        { "sound", true, true, sound, 0, true },
        { "no leading zero", true, true, with_word(0, 2), kFailed, false },
        { "trailer does not match", true, true, with_word(62, 58), kFailed, false },
        { "length past the end", true, true, with_word(2, 200), kFailed, false },
        { "odd length", true, true, with_word(2, 59), kFailed, false },
        { "no terminator", true, true, with_word(64, 7), kFailed, false },
        { "cut short", true, true, cut, kFailed, false },
        { "shorter than a header", true, true, with_word(2, 10), kFailed, false },
        { "none, after a block", true, false, {}, kFailed, false },
        { "none, and none before", false, false, {}, 0, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        dlist_reset();
        std::vector<uint8_t> record = make_record(kDobjHeaderSize + kDlistHeaderSize,
            kDobjKindGroup, kDobjVisible | kDobjPlaneBottom, Rect {});
        // A header as the saving run left it: its block id means nothing in this run.
        DisplayList stale;
        // The nonzero id only marks that the saving run had a block; it names nothing in this run.
        stale.block = MemHandle { row.had_block ? 0x7777u : 0u };
        stale.used = 66;
        group_set_members(record.data(), stale);
        uint32_t group = dlist_append(stage, record.data());
        Stream stream;
        stream.piece = row.piece;
        stream.has_piece = row.has_piece;
        DisplayMsgArg arg;
        arg.stream = stream_io;
        arg.caller_data = &stream;
        send(group, 67, &arg);
        // Every failure reports kGroupNoMemory in sub_code. A missing piece is a failure only when
        // the header shows there had been a block.
        EXPECT_EQ(arg.sub_code, row.sub_code);
        with(group, [&](uint8_t* g) {
            DisplayList list = group_members(g);
            // On failure, the group is left with no block and a used count of 0.
            EXPECT_EQ(bool(list.block), row.members);
            if (row.members) {
                // On success, the list takes the piece's full size, is left unlocked, and its
                // single record has become the base kind.
                EXPECT_EQ(list.used, row.piece.size());
                EXPECT_EQ(list.lock_count, 0);
                ASSERT_TRUE(dlist_lock(list));
                EXPECT_EQ(dobj_kind(dlist_first(list)), kDobjKindBase);
                dlist_unlock(list);
            } else {
                EXPECT_EQ(list.used, 0u);
            }
        });
        send(group, kMsgDestroy);
    }
}

TEST_F(GroupTest, MemberTableIndexes)
{
    static const struct {
        int32_t index;
        uint32_t kind;
    } kRows[] = {
        { 0, kDobjMemberKinds },
        { 1, kDobjMemberKinds + 1 },
        { 3, kDobjMemberKinds + 3 },
        { 6, kDobjMemberKinds + 6 },
        { 7, kDobjKindBase },
        { -1, kDobjKindBase },
        { 300, kDobjKindBase },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(group_index_to_handler(row.index), row.kind);
    }
    // The reverse map gives a member kind its index. The group kind and any unlisted kind give 0.
    EXPECT_EQ(group_handler_to_index(kDobjMemberKinds + 5), 5u);
    EXPECT_EQ(group_handler_to_index(kDobjKindGroup), 0u);
    EXPECT_EQ(group_handler_to_index(kRecordingKind), 0u);
}

// --- the shapes' own answers ------------------------------------------------------------------

class ShapeTest : public DisplayTest {
protected:
    DisplayList list;
    void TearDown() override
    {
        // Every shape the tests add lives in this one list, which is freed after each test.
        dlist_free(list);
        DisplayTest::TearDown();
    }
    template <typename Fn> void with(uint32_t id, Fn fn)
    {
        dlist_lock(list);
        uint8_t* record = dlist_find_top(list, id);
        ASSERT_NE(record, nullptr);
        fn(record);
        dlist_unlock(list);
    }
};

TEST_F(ShapeTest, ALineKeepsTheCornerOfItsStart)
{
    DrawStyle style = solid_style();
    // Moving an end recomputes the corner word and the bounds from the two points. The line
    // (10,10)-(50,40) starts at 1, moving the end to (0,0) gives 5, and moving the start to
    // (20,-6) gives 3.
    uint32_t id = shape_add_line(
        list, style, Point { 10, 10 }, Point { 50, 40 }, kDobjVisible | kDobjPlaneBottom);
    with(id, [](uint8_t* line) {
        EXPECT_EQ(dobj_length(line), kLineRecordSize);
        EXPECT_EQ(plat::load_u16le(line + kLineCorner), 1);
        DisplayMsgArg arg;
        arg.sub_code = kLineMoveEnd;
        arg.x = 0;
        arg.y = 0;
        dobj_send(line, kMsgSetBounds, &arg);
        EXPECT_EQ(plat::load_u16le(line + kLineCorner), 5);
        EXPECT_EQ(dobj_rect(line, kDobjBounds), (Rect { 0, 0, 10, 10 }));
        arg.sub_code = kLineMoveStart;
        arg.x = 20;
        arg.y = -6;
        dobj_send(line, kMsgSetBounds, &arg);
        EXPECT_EQ(plat::load_u16le(line + kLineCorner), 3)
            << "the end lies left of the start, below it";
        EXPECT_EQ(dobj_rect(line, kDobjBounds), (Rect { 0, -6, 20, 0 }));
    });
}

TEST_F(ShapeTest, ALinesBoundsForOthersIncludeItsPen)
{
    DrawStyle style = solid_style();
    style.line_width = 3;
    uint32_t id = shape_add_line(
        list, style, Point { 10, 10 }, Point { 20, 10 }, kDobjVisible | kDobjPlaneBottom);
    with(id, [&](uint8_t* line) {
        DisplayMsgArg arg;
        dobj_send(line, kMsgGetBounds, &arg);
        // The bounds reported to others include the pen. Width 3 adds 1 before and 2 after, as in
        // gdi_line_bounds and the 3 by 3 line body.
        EXPECT_EQ(arg.rect, (Rect { 9, 9, 22, 12 }));
        dobj_send(line, kMsgComputeExtent, nullptr);
        // The extent keeps the bare end points, so a horizontal line has zero height.
        EXPECT_EQ(dobj_rect(line, kDobjExtent), (Rect { 10, 10, 20, 10 }));
        // Message 41 answers the line's width.
        EXPECT_EQ(dobj_send(line, 41, nullptr), 3);
        dobj_send(line, kMsgUpdate, nullptr);
        // The update request uses the pen-inclusive bounds, not the extent.
        EXPECT_EQ(screen.rects(dobj_list_word(line, kDobjUpdate)),
            (std::vector<Rect> { { 9, 9, 22, 12 } }));
    });
}

TEST_F(ShapeTest, OnlyASolidRectangleAsksForAnUpdate)
{
    static const struct {
        const char* name;
        uint32_t kind;
        int16_t fill_on;
        uint8_t mode;
        int32_t answer;
    } kRows[] = {
        { "rectangle, filled, mode 4", kMemberRect, 1, 4, 1 },
        { "rectangle, filled, mode 0", kMemberRect, 1, 0, 1 },
        { "rectangle, filled, mode 2", kMemberRect, 1, 2, 0 },
        { "rectangle, fill off", kMemberRect, 0, 4, 0 },
        { "oval, filled, mode 4", kMemberOval, 1, 4, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        DrawStyle style = solid_style();
        style.fill_on = row.fill_on;
        style.mode = row.mode;
        uint32_t id = shape_add_box(
            list, row.kind, style, Rect { 0, 0, 10, 10 }, kDobjVisible | kDobjPlaneBottom);
        with(id, [&](uint8_t* box) {
            // Only a filled rectangle in mode 4 or 0 asks for an update. Mode 2, an unfilled
            // rectangle and an oval all answer 0.
            EXPECT_EQ(dobj_send(box, kMsgWantsUpdate, nullptr), row.answer);
            // Every box answers 1 to messages 41 and 42 and 0 to 43, whatever its fill or mode.
            EXPECT_EQ(dobj_send(box, 41, nullptr), 1);
            EXPECT_EQ(dobj_send(box, 42, nullptr), 1);
            EXPECT_EQ(dobj_send(box, 43, nullptr), 0);
        });
    }
    // shape_add_box refuses the line kind and answers 0 instead of an id.
    EXPECT_EQ(shape_add_box(list, kMemberLine, solid_style(), Rect {}, 0), 0u);
}

TEST_F(ShapeTest, HitsFollowTheShapeAndNameTheMember)
{
    DrawStyle filled = solid_style();
    DrawStyle framed = solid_style();
    framed.fill_on = 0;
    uint32_t rect = shape_add_box(list, kMemberRect, framed, Rect { 0, 0, 100, 100 }, kDobjVisible);
    uint32_t solid
        = shape_add_box(list, kMemberRect, filled, Rect { 0, 0, 100, 100 }, kDobjVisible);
    uint32_t oval = shape_add_box(list, kMemberOval, filled, Rect { 0, 0, 100, 100 }, kDobjVisible);
    uint32_t line = shape_add_line(list, filled, Point { 0, 0 }, Point { 100, 100 }, kDobjVisible);
    static const struct {
        const char* name;
        uint32_t* id;
        Point at;
        bool hit;
    } kRows[] = {
        { "frame: on the edge", &rect, { 1, 50 }, true },
        { "frame: inside", &rect, { 50, 50 }, false },
        { "filled: inside", &solid, { 50, 50 }, true },
        { "oval: its corner is outside", &oval, { 3, 3 }, false },
        { "oval: inside", &oval, { 50, 50 }, true },
        { "line: on it", &line, { 50, 51 }, true },
        { "line: away from it", &line, { 50, 80 }, false },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        with(*row.id, [&](uint8_t* object) {
            DisplayMsgArg arg;
            arg.x = row.at.x;
            arg.y = row.at.y;
            // A hit answers -1 and points caller_data at the record that was hit. A miss answers 0
            // and leaves caller_data null. The unfilled frame hits only near its edge. The oval's
            // corner at (3,3) misses. The line hits at (50,51), one pixel off its diagonal.
            EXPECT_EQ(dobj_send(object, kMsgHitTest, &arg), row.hit ? -1 : 0);
            EXPECT_EQ(arg.caller_data, row.hit ? object : nullptr);
        });
    }
}

} // namespace
