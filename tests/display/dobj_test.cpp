// Display objects: the base handler's table, damage clipped to the stage, plane changes,
// forwarding by id, queries, the kind registry and the base drawing services.
#include "platform/gdi/palette.h"
#include "runtime/display/draw/gdi_draw.h"
#include "runtime/display/objects/group.h"
#include "tests/display/display_fixture.h"
#include "tests/platform/gdi_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace disptest;

// Fixture over DisplayTest that works on the stage list. Each helper locks the stage for one call
// only, so a test can send messages between lookups and still find the lock released afterwards.
class DobjTest : public DisplayTest {
protected:
    DisplayList& stage = dlist_stage();

    // Runs fn on the stage record with the id, the stage locked around it.
    template <typename Fn> void with(uint32_t id, Fn fn)
    {
        // The lock is taken before dlist_find so the record pointer is only used while the stage
        // is locked.
        dlist_lock(stage);
        uint8_t* record = dlist_find(stage, id);
        ASSERT_NE(record, nullptr);
        fn(record);
        dlist_unlock(stage);
    }
    int32_t send(uint32_t id, int message, DisplayMsgArg* arg = nullptr)
    {
        int32_t answer = 0;
        // The answer is carried out of the lambda by reference because with returns nothing.
        with(id, [&](uint8_t* r) { answer = dobj_send(r, message, arg); });
        return answer;
    }
    std::vector<uint8_t> bytes_of(uint32_t id)
    {
        std::vector<uint8_t> bytes;
        // Copies dobj_length(r) bytes starting at the record, so the snapshot outlives the unlock
        // and can be compared with later ones.
        with(id, [&](uint8_t* r) { bytes.assign(r, r + dobj_length(r)); });
        return bytes;
    }
};

TEST_F(DobjTest, AnswersOfTheBaseTableThatChangeNothing)
{
    // Each row pairs a message with the base handler's expected answer. Numbers the handler has no
    // case for, such as 300, 0x7FFFFFFF and -1, are expected to answer 0 like the rest.
    static const struct {
        int message;
        int32_t answer;
    } kRows[] = {
        { kMsgHitTest, 0 },
        { 3, 0 },
        { 4, 0 },
        { 6, 0 },
        { kMsgDestroy, 0 },
        { 15, 0 },
        { 20, 0 },
        { kMsgMoved, 0 },
        { kMsgWantsUpdate, 0 },
        { kMsgBeforePurge, 0 },
        { 38, 0 },
        { 41, 1 },
        { 42, 0 },
        { 43, 1 },
        { 44, 0 },
        { 45, 1 },
        { 46, 1 },
        { 48, 0 },
        { 62, 0 },
        { 65, 0 },
        { 66, 0 },
        { 67, 0 },
        { 78, 0 },
        { 79, 0 },
        { 80, 0 },
        { 81, 0 },
        { kMsgIdle, 0 },
        { kMsgDepthChanged, 0 },
        { 84, 0 },
        { kMsgLimit, 0 },
        { 87, 0 },
        { 300, 0 },
        { 0x7FFFFFFF, 0 },
        { -1, 0 },
    };
    // A visible bottom-plane object at 10,10-20,20, so the point 15,15 set in every argument lies
    // inside it.
    uint32_t id
        = append(stage, kDobjKindBase, kDobjVisible | kDobjPlaneBottom, Rect { 10, 10, 20, 20 });
    // Taken once and compared after every message, which proves that none of these messages writes
    // to the record.
    std::vector<uint8_t> before = bytes_of(id);
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.message);
        DisplayMsgArg arg;
        arg.x = 15;
        arg.y = 15;
        EXPECT_EQ(send(id, row.message, &arg), row.answer);
        EXPECT_EQ(bytes_of(id), before);
        // object_id stays 0, so none of these messages fills in the caller's argument the way
        // kMsgHitByPoint does.
        EXPECT_EQ(arg.object_id, 0);
    }
    EXPECT_FALSE(screen_refresh_needed());
}

TEST_F(DobjTest, UpdateAndDamageAreClippedToTheStage)
{
    // kept lists the rectangles expected in the record's damage or update list after clipping. The
    // rows take the stage to end at 640,480, so 600,470-700,500 is cut to 600,470-640,480.
    static const struct {
        const char* name;
        Rect bounds;
        int message;
        uint32_t list_word;
        std::vector<Rect> kept;
    } kRows[] = {
        { "inside, damage", { 10, 10, 20, 20 }, kMsgDamage, kDobjDamage, { { 10, 10, 20, 20 } } },
        { "across the edge, update", { 600, 470, 700, 500 }, kMsgUpdate, kDobjUpdate,
            { { 600, 470, 640, 480 } } },
        { "wholly outside", { -50, -50, -10, -10 }, kMsgDamage, kDobjDamage, {} },
        { "touching the right edge", { 640, 0, 650, 10 }, kMsgDamage, kDobjDamage, {} },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Starts each row from a fresh refresh state, so screen_refresh_needed reflects only this
        // row's message.
        restart_refresh();
        uint32_t id = append(stage, kDobjKindBase, kDobjVisible | kDobjPlaneBottom, row.bounds);
        send(id, row.message);
        with(id, [&](uint8_t* r) {
            // dobj_list_word reads the list handle kept in the record, and screen.rects turns that
            // handle into its rectangles.
            EXPECT_EQ(screen.rects(dobj_list_word(r, row.list_word)), row.kept);
        });
        // A refresh is asked for only when something survived the clip. 640,0-650,10 lies wholly
        // past the right edge, so it keeps nothing and asks for nothing.
        EXPECT_EQ(screen_refresh_needed(), !row.kept.empty());
    }
}

TEST_F(DobjTest, ScreenObjectsTakeDamageAsUpdate)
{
    uint32_t id
        = append(stage, kDobjKindBase, kDobjVisible | kDobjPlaneScreen, Rect { 1, 1, 5, 5 });
    with(id, [&](uint8_t* r) {
        // On the screen plane, added damage goes to the update list, and the damage word stays 0.
        dobj_add_damage(r, Rect { 2, 2, 3, 3 });
        EXPECT_EQ(dobj_list_word(r, kDobjDamage), 0);
        EXPECT_EQ(
            screen.rects(dobj_list_word(r, kDobjUpdate)), (std::vector<Rect> { { 2, 2, 3, 3 } }));
    });
}

TEST_F(DobjTest, WithoutAStageNoDamageIsKept)
{
    // An empty stage rectangle clips away every rectangle.
    screen_set_stage(Rect {});
    uint32_t id
        = append(stage, kDobjKindBase, kDobjVisible | kDobjPlaneBottom, Rect { 10, 10, 20, 20 });
    send(id, kMsgDamage);
    send(id, kMsgUpdate);
    with(id, [](uint8_t* r) {
        EXPECT_EQ(dobj_list_word(r, kDobjDamage), 0);
        EXPECT_EQ(dobj_list_word(r, kDobjUpdate), 0);
    });
    ASSERT_FALSE(screen_refresh_needed()); // list 7 below is no real list to append to
    DisplayMsgArg arg;
    arg.list = 7;
    // With nothing kept, kMsgTakeDamage answers with the caller's list value, 7, unchanged.
    EXPECT_EQ(send(id, kMsgTakeDamage, &arg), 7);
}

TEST_F(DobjTest, EraseLeavesADeletedInvisibleRecordWithItsDamage)
{
    // A screen-plane object draws straight on the screen: its place there is damaged too, so
    // the plane below is copied back over it.
    static const struct {
        const char* name;
        uint16_t plane;
        bool screen_damaged;
    } kRows[] = {
        { "bottom plane", kDobjPlaneBottom, false },
        { "screen plane", kDobjPlaneScreen, true },
    };
    // Used both as the object's bounds and as the one damage rectangle expected after the erase.
    const Rect bounds { 10, 10, 20, 20 };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        restart_refresh();
        uint32_t id = append(stage, kDobjKindBase, uint16_t(kDobjVisible | row.plane), bounds);
        // The erase runs under one lock and the checks under another, so its effects hold past the
        // unlock.
        with(id, [](uint8_t* r) { dobj_erase(r); });
        with(id, [&](uint8_t* r) {
            // The erase drops kDobjVisible and sets kDobjDeleted, and the plane bit is kept.
            EXPECT_EQ(dobj_flags(r), kDobjDeleted | row.plane);
            EXPECT_EQ(screen.rects(dobj_list_word(r, kDobjDamage)), (std::vector<Rect> { bounds }));
        });
        // Bottom-plane damage stays empty in both rows. Only a screen-plane object puts its bounds
        // into the screen plane's damage.
        EXPECT_TRUE(screen.rects(screen_plane_damage(kPlaneBottom)).empty());
        EXPECT_EQ(screen.rects(screen_plane_damage(kPlaneScreen)),
            row.screen_damaged ? std::vector<Rect> { bounds } : std::vector<Rect> {});
        DisplayMsgArg arg;
        arg.list = 0;
        // With list 0, the object's own damage list comes back as the answer, and the record's
        // damage word is cleared afterwards.
        RectList handed = RectList(send(id, kMsgTakeDamage, &arg));
        EXPECT_EQ(screen.rects(handed), (std::vector<Rect> { bounds }));
        with(id, [](uint8_t* r) { EXPECT_EQ(dobj_list_word(r, kDobjDamage), 0); });
        // A forward purge removes the deleted record, which leaves the stage empty.
        EXPECT_TRUE(dlist_purge_deleted(stage, DlistWalk::forward));
        EXPECT_TRUE(ids_of(stage).empty());
    }
}

TEST_F(DobjTest, HitByPoint)
{
    // All rows use bounds 10,10-20,20. x 10 hits because the left edge is inside, and x 20 misses
    // because the right edge is outside. A deleted record or a nonzero sub_code gives no hit even
    // at 15,15.
    static const struct {
        const char* name;
        uint16_t flags;
        int16_t sub_code;
        int32_t x, y;
        int32_t answer;
    } kRows[] = {
        { "inside", kDobjVisible, 0, 10, 19, 1 },
        { "right edge is outside", kDobjVisible, 0, 20, 15, 0 },
        { "deleted", kDobjVisible | kDobjDeleted, 0, 15, 15, 0 },
        { "nonzero sub-code", kDobjVisible, 1, 15, 15, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        uint32_t id = append(stage, kDobjKindBase, row.flags, Rect { 10, 10, 20, 20 });
        DisplayMsgArg arg;
        arg.x = row.x;
        arg.y = row.y;
        arg.sub_code = row.sub_code;
        EXPECT_EQ(send(id, kMsgHitByPoint, &arg), row.answer);
        // A hit writes -1 into object_id, and a miss leaves it at 0.
        EXPECT_EQ(arg.object_id, row.answer ? -1 : 0);
    }
}

TEST_F(DobjTest, ForwardByIdReachesOnlyTheObjectWithTheId)
{
    uint32_t a = append(stage, kRecordingKind, kDobjVisible, Rect { 1, 2, 3, 4 });
    uint32_t b = append(stage, kRecordingKind, kDobjVisible, Rect { 5, 6, 7, 8 });
    DisplayMsgArg arg;
    arg.object_id = int32_t(b);
    arg.sub_code = 41;
    arg.result = 1234;
    // kMsgForward sent to a with b's id answers 0 and leaves result at 1234, so a does not act on
    // a message addressed to b.
    EXPECT_EQ(send(a, kMsgForward, &arg), 0);
    EXPECT_EQ(arg.result, 1234);

    DisplayMsgArg inner;
    screen.sent.clear();
    // dobj_send_by_id looks up the record itself. kMsgGetBounds fills inner.rect with b's bounds.
    EXPECT_EQ(dobj_send_by_id(b, kMsgGetBounds, &inner), 0);
    EXPECT_EQ(inner.rect, (Rect { 5, 6, 7, 8 }));
    EXPECT_EQ(dobj_send_by_id(b, 41, nullptr), 1);
    // An id with no record answers 0.
    EXPECT_EQ(dobj_send_by_id(9999, 41, nullptr), 0);
    // Every dobj_send_by_id call, the miss included, leaves the stage unlocked.
    EXPECT_EQ(stage.lock_count, 0);
}

TEST_F(DobjTest, FindFirstAsksFromTheBack)
{
    // Right edges are 1, 100 and 200, appended in that order.
    append(stage, kDobjKindBase, 0, Rect { 0, 0, 1, 1 });
    uint32_t wide = append(stage, kDobjKindBase, 0, Rect { 0, 0, 100, 1 });
    append(stage, kDobjKindBase, 0, Rect { 0, 0, 200, 1 });
    DisplayQuery wider_than = [](uint8_t* object, void* data) -> int32_t {
        return dobj_rect(object, kDobjBounds).right > *static_cast<int32_t*>(data);
    };
    int32_t limit = 50;
    // A null list searches the stage. With limit 50, both the 100-wide and the 200-wide objects
    // pass the query, and the id expected is the 100-wide one's.
    EXPECT_EQ(dobj_find_first(nullptr, wider_than, &limit), wide);
    limit = 500;
    // No match answers 0, and so does a search of an empty list.
    EXPECT_EQ(dobj_find_first(nullptr, wider_than, &limit), 0u);
    DisplayList empty;
    EXPECT_EQ(dobj_find_first(&empty, wider_than, &limit), 0u);
}

TEST_F(DobjTest, PlaneChanges)
{
    static const struct {
        const char* name;
        uint16_t from, to;
        int32_t answer_32;
        std::vector<int> messages; // after the bounds query
        // Compared by value with the plane constants in the loop below.
        int damaged_plane; // 0: none
    } kRows[] = {
        { "up: old plane damaged, then an update", kDobjPlaneBottom, kDobjPlaneScreen, 0,
            { kMsgUpdate }, 2 },
        { "down: damage", kDobjPlaneScreen, kDobjPlaneBottom, 0, { kMsgWantsUpdate, kMsgDamage },
            0 },
        { "down, asking for an update", kDobjPlaneScreen, kDobjPlaneBottom, 1,
            { kMsgWantsUpdate, kMsgUpdate }, 0 },
        { "same plane: nothing", kDobjPlaneMiddle, kDobjPlaneMiddle, 0, {}, 0 },
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Set per row. With 1, moving down is expected to send kMsgUpdate after kMsgWantsUpdate
        // instead of kMsgDamage.
        screen.answer_32 = row.answer_32;
        restart_refresh();
        uint32_t id
            = append(stage, kRecordingKind, kDobjVisible | row.from, Rect { 10, 10, 20, 20 });
        screen.sent.clear();
        DisplayMsgArg arg;
        arg.sub_code = int16_t(row.to);
        // kMsgSetPlane answers 1 in every row, even when the plane stays the same.
        EXPECT_EQ(send(id, kMsgSetPlane, &arg), 1);
        std::vector<int> messages;
        // Drops the set-plane message itself and the bounds query, leaving only the follow-up
        // messages that each row lists.
        for (const Sent& s : screen.sent)
            if (s.message != kMsgSetPlane && s.message != kMsgGetBounds)
                messages.push_back(s.message);
        EXPECT_EQ(messages, row.messages);
        // Only the plane bits change, and kDobjVisible stays set.
        with(id, [&](uint8_t* r) { EXPECT_EQ(dobj_flags(r), kDobjVisible | row.to); });
        // Damage on a plane reaches every plane above it.
        for (int plane : { kPlaneBottom, kPlaneMiddle, kPlaneScreen }) {
            SCOPED_TRACE(plane);
            std::vector<Rect> damaged;
            // With damaged_plane 2 in the first row, the bounds are expected on every plane whose
            // constant is 2 or more. The value 0 expects no damage on any plane.
            if (row.damaged_plane && plane >= row.damaged_plane)
                damaged.push_back(Rect { 10, 10, 20, 20 });
            EXPECT_EQ(screen.rects(screen_plane_damage(plane)), damaged);
        }
    }
}

TEST_F(DobjTest, BoundsExtentAndMove)
{
    uint32_t id
        = append(stage, kRecordingKind, kDobjVisible | kDobjPlaneBottom, Rect { 10, 10, 20, 20 });
    // Static so that the captureless lambda below can reach them.
    static uint8_t notice[20];
    static int notice_code = 0;
    DisplayMsgArg arg;
    arg.extent_notice = [](int code, const uint8_t* record, int size) {
        notice_code = code;
        ASSERT_EQ(size, 20);
        std::memcpy(notice, record, 20);
    };
    send(id, kMsgComputeExtent, &arg);
    // The notice arrives with code 2 and a 20-byte record. Its first word is the object's id, and
    // the word at byte 12 is 20, the right edge of 10,10-20,20, matching the move record's layout.
    EXPECT_EQ(notice_code, 2);
    EXPECT_EQ(plat::load_u32le(notice), id);
    EXPECT_EQ(int32_t(plat::load_u32le(notice + 12)), 20);
    DisplayMsgArg got;
    send(id, kMsgGetExtent, &got);
    EXPECT_EQ(got.rect, (Rect { 10, 10, 20, 20 }));

    // Five little-endian 32-bit words: the first is left 0 here, then left, top, right and bottom
    // at bytes 4, 8, 12 and 16.
    uint8_t move_record[20] = {};
    Rect target { 100, 100, 130, 140 };
    plat::store_u32le(move_record + 4, 100);
    plat::store_u32le(move_record + 8, 100);
    plat::store_u32le(move_record + 12, 130);
    plat::store_u32le(move_record + 16, 140);
    DisplayMsgArg move;
    move.caller_data = move_record;
    screen.sent.clear();
    send(id, kMsgMoveTo, &move);
    std::vector<int> messages;
    for (const Sent& s : screen.sent)
        messages.push_back(s.message);
    // The move damages the old place, sets the new bounds, damages the new place and then sends
    // kMsgMoved. That order leaves old then new in the damage list.
    EXPECT_EQ(messages,
        (std::vector<int> { kMsgMoveTo, kMsgDamage, kMsgSetBounds, kMsgDamage, kMsgMoved }));
    with(id, [&](uint8_t* r) {
        EXPECT_EQ(dobj_rect(r, kDobjBounds), target);
        EXPECT_EQ(screen.rects(dobj_list_word(r, kDobjDamage)),
            (std::vector<Rect> { { 10, 10, 20, 20 }, target }));
    });
    DisplayMsgArg drop;
    // An update is queued first, so kMsgDropUpdate has a list to clear.
    send(id, kMsgUpdate);
    send(id, kMsgDropUpdate, &drop);
    with(id, [](uint8_t* r) { EXPECT_EQ(dobj_list_word(r, kDobjUpdate), 0); });
}

TEST_F(DobjTest, KindRegistry)
{
    static const struct {
        int32_t index;
        uint32_t kind;
    } kIndexRows[] = { { 0, 0 }, { 3, 3 }, { 10, 10 }, { 11, 0 }, { -1, 0 }, { 300, 0 },
        { int32_t(kDobjMemberKinds + kMemberExternal), kDobjMemberKinds + kMemberExternal },
        { int32_t(kDobjMemberKinds + kMemberRect), 0 } };
    // Indices 0 to 10 map to themselves. 11, -1 and 300 map to 0. Past kDobjMemberKinds, only the
    // kMemberExternal offset maps, and the kMemberRect offset gives 0.
    for (const auto& row : kIndexRows) {
        SCOPED_TRACE(row.index);
        EXPECT_EQ(dobj_index_to_handler(row.index), row.kind);
    }
    // The reverse mapping agrees: kDobjMemberKinds + 1 gives 0 and 7 gives 7.
    EXPECT_EQ(dobj_handler_to_index(kDobjMemberKinds + 1), 0u);
    EXPECT_EQ(dobj_handler_to_index(kDobjMemberKinds + kMemberExternal),
        kDobjMemberKinds + kMemberExternal);
    EXPECT_EQ(dobj_handler_to_index(7), 7u);
    // Empty entries and unknown ids answer as the base.
    EXPECT_EQ(dobj_handler_of(3), &dobj_default_handler);
    EXPECT_EQ(dobj_handler_of(0xFFFFFFFF), &dobj_default_handler);
    EXPECT_EQ(dobj_handler_of(kRecordingKind), &recording_handler);
    // Registering null for a kind sends it back to the default handler.
    dobj_register_kind(kRecordingKind, nullptr);
    EXPECT_EQ(dobj_handler_of(kRecordingKind), &dobj_default_handler);
}

class DobjDrawTest : public DobjTest { };

TEST_F(DobjDrawTest, PlaceholderIsAGreyCheckeredBoxAndOthersDrawNothing)
{
    gditest::Canvas canvas(40, 40);
    uint32_t plain = append(stage, kDobjKindBase, kDobjVisible, Rect { 2, 2, 12, 12 });
    uint32_t box
        = append(stage, kDobjKindBase, kDobjVisible | kDobjPlaceholder, Rect { 20, 20, 30, 30 });
    DisplayMsgArg arg;
    arg.dc = canvas.dc;
    arg.draw_mode = 0;
    EXPECT_EQ(send(plain, kMsgDraw, &arg), 0);
    // A plain base object draws nothing, so all 1600 pixels stay white.
    EXPECT_EQ(canvas.count(gditest::kWhite), 40 * 40);
    EXPECT_EQ(send(box, kMsgDraw, &arg), 0);
    EXPECT_EQ(canvas.at(20, 20), 0x7F7F7Fu); // the outline
    EXPECT_EQ(canvas.at(29, 25), 0x7F7F7Fu);
    // The outline spans x 20 to 29. x 30 is the right edge, which is outside, and stays white.
    EXPECT_EQ(canvas.at(30, 25), gditest::kWhite);
    std::string row = canvas.row(25, 21, 29, 0x7F7F7F);
    // Row 25 inside the outline alternates pixel by pixel. Either phase is accepted because the
    // test does not fix which pixel starts the pattern.
    EXPECT_TRUE(row == "#.#.#.#." || row == ".#.#.#.#") << row;
}

TEST_F(DobjDrawTest, HighlightInvertsTheBoundsAndMessage33DrawsTheCallersRect)
{
    gditest::Canvas canvas(40, 40);
    uint32_t id = append(stage, kDobjKindBase, kDobjVisible, Rect { 5, 5, 15, 15 });
    DisplayMsgArg arg;
    arg.dc = canvas.dc;
    send(id, kMsgHighlight, &arg);
    // The highlight inverts the 10 by 10 bounds, so 100 white pixels turn black.
    EXPECT_EQ(canvas.count(gditest::kBlack), 100);
    EXPECT_EQ(canvas.at(5, 5), gditest::kBlack);
    EXPECT_EQ(canvas.at(14, 14), gditest::kBlack);
    send(id, kMsgHighlight, &arg);
    // A second highlight inverts them back to all white.
    EXPECT_EQ(canvas.count(gditest::kWhite), 40 * 40);

    DrawStyle style;
    gdi_style_init(&style);
    // With the line switched off, kMsgDrawRect fills the caller's 0,0-4,4 rather than the object's
    // bounds, which gives 16 black pixels.
    style.line_on = 0;
    DisplayMsgArg rect_arg;
    rect_arg.dc = canvas.dc;
    rect_arg.style = &style;
    rect_arg.rect = Rect { 0, 0, 4, 4 };
    send(id, kMsgDrawRect, &rect_arg);
    EXPECT_EQ(canvas.count(gditest::kBlack), 16);
}

} // namespace
