// OLE members without OLE: loaded from stored records, drawn from their pictures (stretched,
// cut to the stage and the update list), hit, moved, destroyed, saved as the record they came
// from and restored from it, alone and inside a group.
#include "platform/kernel/byte_io.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/picture/pig_draw.h"
#include "runtime/plugins/ole/ole_item.h"
#include "runtime/plugins/ole/ole_member.h"
#include "runtime/plugins/ole/ole_record.h"
#include "tests/display/display_fixture.h"
#include "tests/display/pig_fixture.h"
#include "tests/typing/test_util.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kBlue = 0x0000FF, kYellow = 0xFFFF00, kRed = 0xFF0000;

// A 2 x 2 24-bit DIB: top row blue, yellow; bottom row red, red (stored bottom row first).
std::vector<uint8_t> quarter_dib()
{
    std::vector<uint8_t> out;
    plat::ByteWriter w(out);
    w.u32le(40), w.u32le(2), w.u32le(2), w.u16le(1), w.u16le(24);
    for (int i = 0; i < 6; i++)
        w.u32le(0);
    for (uint8_t b : { 0, 0, 0xFF, 0, 0, 0xFF, 0, 0 }) // red, red (BGR), padding
        w.u8(b);
    for (uint8_t b : { 0xFF, 0, 0, 0, 0xFF, 0xFF, 0, 0 }) // blue, yellow
        w.u8(b);
    return out;
}

OleRecordHeader settings(Rect bounds)
{
    OleRecordHeader h;
    h.left = int16_t(bounds.left), h.top = int16_t(bounds.top);
    h.right = int16_t(bounds.right), h.bottom = int16_t(bounds.bottom);
    h.trigger = 2, h.trigger_verb = 1, h.option = 3, h.as_icon = 1;
    return h;
}

std::vector<uint8_t> record(Rect bounds, size_t storage_size = 16, bool with_picture = true)
{
    std::vector<uint8_t> storage(storage_size);
    for (size_t i = 0; i < storage_size; i++)
        storage[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> dib = with_picture ? quarter_dib() : std::vector<uint8_t> {};
    return ole_record_assemble(settings(bounds), storage, dib);
}

// What a save wrote, by tag; a restore reads it back.
struct Pieces {
    std::map<int, std::vector<uint8_t>> by_tag;
    static int32_t write(int tag, void* bytes, int32_t size, void* context)
    {
        auto* p = static_cast<const uint8_t*>(bytes);
        static_cast<Pieces*>(context)->by_tag[tag].assign(p, p + size);
        return 0;
    }
    static int32_t read(int tag, void*, int32_t, void* context)
    {
        auto& pieces = static_cast<Pieces*>(context)->by_tag;
        auto found = pieces.find(tag);
        if (found == pieces.end())
            return 0;
        return int32_t(mem_alloc_copy(found->second.data(), found->second.size()).id);
    }
};

class OleMemberTest : public disptest::DisplayTest {
protected:
    DisplayList list {};

    void SetUp() override
    {
        DisplayTest::SetUp();
        ole_member_install(true);
        dlist_init(list);
    }
    void TearDown() override
    {
        destroy_all(list);
        dlist_free(list);
        EXPECT_EQ(ole_item_count(), 0u) << "an item outlived its member";
        ole_item_reset();
        ole_member_install(false);
        DisplayTest::TearDown();
    }

    static void destroy_all(DisplayList& members)
    {
        if (!dlist_lock(members))
            return;
        for (uint8_t* m = dlist_first(members); m; m = dlist_next(m))
            dobj_send(m, kMsgDestroy, nullptr);
        dlist_unlock(members);
    }

    uint32_t add(const std::vector<uint8_t>& bytes, uint16_t plane = 0)
    {
        Held block(bytes);
        return ole_member_append(block.handle, 0x10005, plane, list);
    }

    // The member's record, the list held locked while it lives (blocks move when unlocked).
    DlistRecord member(uint32_t id)
    {
        DlistLock lock(list);
        uint8_t* m = lock ? dlist_find(list, id) : nullptr;
        return DlistRecord(std::move(lock), m);
    }

    // Draws the member for the planes, its update list being the rectangle.
    void draw(Canvas& canvas, uint32_t id, Rect update, int16_t planes = kDobjPlaneBottom)
    {
        dlist_lock(list);
        uint8_t* m = dlist_find(list, id);
        dobj_add_update(m, update);
        DisplayMsgArg arg;
        arg.dc = canvas.dc;
        arg.sub_code = planes;
        dobj_send(m, kMsgDraw, &arg);
        dobj_set_list_word(m, kDobjUpdate, 0);
        dlist_unlock(list);
    }

    std::vector<uint8_t> save(uint32_t id, int32_t* answer = nullptr)
    {
        Pieces pieces;
        DisplayMsgArg arg;
        arg.stream = Pieces::write;
        arg.caller_data = &pieces;
        dlist_lock(list);
        int32_t result = dobj_send(dlist_find(list, id), kMsgSaveData, &arg);
        dlist_unlock(list);
        if (answer)
            *answer = result;
        return pieces.by_tag[1];
    }

    struct Held {
        MemHandle handle;
        explicit Held(const std::vector<uint8_t>& bytes)
            : handle(mem_alloc_copy(bytes.data(), bytes.size()))
        {
        }
        ~Held() { mem_free(handle); }
    };
};

// The picture is stretched over the bounds, only where the update list and the stage let it,
// and only for the planes the member paints in.
TEST_F(OleMemberTest, DrawsItsPictureStretchedAndCut)
{
    const Rect bounds { 100, 100, 300, 200 };
    struct Case {
        const char* name;
        Rect update;
        int16_t planes;
        uint16_t member_plane;
        std::vector<std::pair<Point, uint32_t>> expect;
    } cases[] = {
        { "whole", bounds, kDobjPlaneBottom, 0,
            { { { 150, 125 }, kBlue }, { { 250, 125 }, kYellow }, { { 200, 175 }, kRed },
                { { 305, 150 }, kWhite }, { { 95, 150 }, kWhite } } },
        { "cut to the update list", Rect { 100, 100, 200, 150 }, kDobjPlaneBottom, 0,
            { { { 150, 125 }, kBlue }, { { 250, 125 }, kWhite }, { { 200, 175 }, kWhite } } },
        { "screen plane walk, member below", bounds, kDobjPlaneScreen, 0,
            { { { 150, 125 }, kWhite } } },
        { "screen plane walk, member on it", bounds, kDobjPlaneScreen, kDobjPlaneScreen,
            { { { 150, 125 }, kBlue } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(700, 500, kWhite);
        uint32_t id = add(record(bounds), c.member_plane);
        ASSERT_NE(id, 0u);
        draw(canvas, id, c.update, c.planes);
        for (auto [point, colour] : c.expect)
            EXPECT_EQ(canvas.at(point.x, point.y), colour) << point.x << "," << point.y;
    }
    // Past the stage's right edge nothing is drawn.
    Canvas canvas(700, 500, kWhite);
    uint32_t id = add(record(Rect { 600, 100, 680, 140 }));
    draw(canvas, id, Rect { 600, 100, 680, 140 });
    EXPECT_EQ(canvas.at(610, 110), kBlue);
    EXPECT_EQ(canvas.at(660, 130), kWhite);
}

// Each stored record as a member: what it keeps, whether it draws, hits and saves.
TEST_F(OleMemberTest, RecordsMakeMembersWithOrWithoutItems)
{
    const Rect bounds { 10, 20, 110, 70 };
    std::vector<uint8_t> past_total = record(bounds);
    plat::store_u32le(past_total.data() + 26, uint32_t(past_total.size())); // picture offset
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool item, drawn;
        int32_t save_answer;
    } cases[] = {
        { "good", record(bounds), true, true, 0 },
        { "picture size 0", record(bounds, 16, false), true, false, 0 },
        { "storage size 0", record(bounds, 0), false, false, 1223 },
        { "picture past the total", past_total, false, false, 1223 },
        { "shorter than a header", std::vector<uint8_t>(30, 0), false, false, 1223 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = add(c.bytes);
        ASSERT_NE(id, 0u);
        DlistRecord held = member(id);
        uint8_t* m = held.get();
        EXPECT_EQ(ole_member_item(m) != 0, c.item);
        if (c.item) {
            EXPECT_EQ(dobj_rect(m, kDobjBounds), bounds);
            EXPECT_EQ(int16_t(plat::load_u16le(m + kOleMemberTrigger)), 2);
            EXPECT_EQ(int16_t(plat::load_u16le(m + kOleMemberTriggerVerb)), 1);
            EXPECT_EQ(int32_t(plat::load_u32le(m + kOleMemberOption)), 3);
            EXPECT_EQ(int32_t(plat::load_u32le(m + kOleMemberAsIcon)), 1);
        }
        held.unlock();
        Canvas canvas(200, 100, kWhite);
        draw(canvas, id, bounds);
        EXPECT_EQ(canvas.at(30, 30), c.drawn ? kBlue : kWhite);
        DisplayMsgArg hit;
        hit.x = 50, hit.y = 40;
        EXPECT_EQ(dobj_send(member(id).get(), kMsgHitTest, &hit), c.item ? -1 : 0);
        hit.x = 5;
        EXPECT_EQ(dobj_send(member(id).get(), kMsgHitTest, &hit), 0);
        int32_t answer = -5;
        std::vector<uint8_t> saved = save(id, &answer);
        EXPECT_EQ(answer, c.save_answer);
        EXPECT_EQ(saved.empty(), !c.item);
    }
}

// 66 writes the record loaded byte for byte; 67 from it gives the same member again, releasing
// only an item this run made for that object. Moved, the member saves its new bounds.
TEST_F(OleMemberTest, SavedAndRestoredUnchanged)
{
    const Rect bounds { 100, 100, 300, 200 };
    std::vector<uint8_t> original = record(bounds);
    uint32_t id = add(original);
    std::vector<uint8_t> saved = save(id);
    EXPECT_EQ(saved, original);

    uint32_t other = add(record(Rect { 0, 0, 10, 10 }));
    // A record from another run: its item id names this run's item of another member.
    uint32_t restored = add(std::vector<uint8_t>(1, 0));
    uint32_t others_item = ole_member_item(member(other).get());
    plat::store_u32le(member(restored).get() + kOleMemberItem, others_item);
    Pieces pieces;
    pieces.by_tag[1] = saved;
    for (int time = 0; time < 2; time++) { // a group's member is restored twice
        DisplayMsgArg arg;
        arg.stream = Pieces::read;
        arg.caller_data = &pieces;
        arg.word_param = 1;
        dobj_send(member(restored).get(), kMsgRestoreData, &arg);
    }
    EXPECT_NE(ole_item_find(others_item), nullptr) << "another's item freed";
    EXPECT_EQ(ole_item_count(), 3u);
    EXPECT_EQ(save(restored), original);
    Canvas canvas(400, 300, kWhite);
    draw(canvas, restored, bounds);
    EXPECT_EQ(canvas.at(150, 125), kBlue);
    EXPECT_EQ(canvas.at(200, 175), kRed);

    DisplayMsgArg move;
    move.rect = Rect { 0, 0, 100, 50 };
    EXPECT_EQ(dobj_send(member(id).get(), kMsgSetBounds, &move), 0);
    std::vector<uint8_t> moved = save(id);
    ASSERT_EQ(moved.size(), original.size());
    EXPECT_EQ(plat::load_u16le(moved.data() + 14), 100); // right
    EXPECT_EQ(plat::load_u16le(moved.data() + 16), 50); // bottom
}

// Inside a group the member's record is a piece of the group's save: a resumed group draws it
// again; a member without item writes no piece and comes back without one.
TEST_F(OleMemberTest, GroupsSaveAndRestoreTheirOleMembers)
{
    const Rect bounds { 100, 100, 300, 200 };
    add(record(bounds, 0)); // refused: no piece
    add(record(bounds));
    std::vector<uint8_t> group(kDobjHeaderSize + kDlistHeaderSize, 0);
    plat::store_u16le(group.data(), uint16_t(group.size()));
    dobj_set_kind(group.data(), kDobjKindGroup);
    group_set_members(group.data(), list);
    list = DisplayList {};

    Pieces pieces;
    DisplayMsgArg arg;
    arg.stream = Pieces::write;
    arg.caller_data = &pieces;
    dobj_send(group.data(), kMsgSaveData, &arg);
    EXPECT_EQ(arg.sub_code, 0);
    EXPECT_EQ(pieces.by_tag.count(2), 0u);
    ASSERT_EQ(pieces.by_tag.count(3), 1u);
    EXPECT_EQ(pieces.by_tag[3], record(bounds));
    dobj_send(group.data(), kMsgDestroy, nullptr);
    EXPECT_EQ(ole_item_count(), 0u);

    arg = DisplayMsgArg {};
    arg.stream = Pieces::read;
    arg.caller_data = &pieces;
    arg.word_param = 1;
    dobj_send(group.data(), kMsgRestoreData, &arg);
    EXPECT_EQ(ole_item_count(), 1u);
    list = group_members(group.data());
    ASSERT_NE(dlist_lock(list), nullptr);
    uint8_t* second = dlist_next(dlist_first(list));
    uint32_t id = second ? dobj_id(second) : 0;
    dlist_unlock(list);
    ASSERT_NE(id, 0u);
    Canvas canvas(400, 300, kWhite);
    draw(canvas, id, bounds);
    EXPECT_EQ(canvas.at(250, 125), kYellow);
}

// Plain picture drawing (into bitmaps and the like) draws an OLE element as a temporary member
// in the element's rectangle, released after; a broken element draws nothing and the picture
// goes on.
TEST_F(OleMemberTest, PicturesDrawnPlainlyShowTheirOleObjects)
{
    std::string folder = testing::TempDir() + "ole-plain";
    std::filesystem::create_directories(folder);
    pigtest::write_bmp(folder + "/q.bmp", 2, 2, 24, {}, [](int32_t x, int32_t y) -> uint32_t {
        return y == 1 ? kRed : x == 0 ? kBlue : kYellow;
    });
    std::ofstream(folder + "/s.bin", std::ios::binary) << "storage";
    // The broken element's record: total 42, a picture of 40 bytes at 42.
    const char* broken
        = "pic raw \"\\x99\\0\\x38\\0\\0\\0\\0\\0\\0\\0\\x0a\\0\\x0a\\0"
          "\\x2a\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x0a\\0\\x0a\\0\\0\\0\\xff\\xff"
          "\\x01\\0\\0\\0\\x2a\\0\\0\\0\\x28\\0\\0\\0\\x2a\\0\\0\\0\\0\\0\\0\\0\"";
    std::vector<uint8_t> bytes = pigtest::picture(std::string("pic header 0 0 60 30\n") + broken
            + "\npic ole 0 0 40 20 storage \"s.bin\" picture \"q.bmp\"\n" + broken
            + "\npic fill-color 0 255 0\npic line-off\npic rect 45 0 60 10",
        folder);
    pigtest::Block picture(bytes);
    Canvas canvas(60, 30, kWhite);
    Point origin { 0, 0 };
    EXPECT_EQ(pig_draw_into(picture.handle, 0, canvas.dc, 0, 0, 0, &origin), 0);
    EXPECT_EQ(canvas.at(5, 3), kBlue);
    EXPECT_EQ(canvas.at(30, 3), kYellow);
    EXPECT_EQ(canvas.at(20, 15), kRed);
    EXPECT_EQ(canvas.at(50, 25), kWhite);
    EXPECT_EQ(canvas.at(50, 5), 0x00FF00u) << "the picture stopped at the broken element";
    EXPECT_EQ(ole_item_count(), 0u);
    std::filesystem::remove_all(folder);
}

} // namespace
